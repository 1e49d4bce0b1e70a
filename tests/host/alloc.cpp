#include "host/alloc.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VKR_TESTHOST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VKR_TESTHOST_SANITIZED 1
#endif
#endif

namespace {
std::atomic<int> g_failures{0};
}  // namespace

#if !defined(VKR_TESTHOST_SANITIZED)
// glibc's own calloc, which the definition below stands in front of.
extern "C" void *__libc_calloc(size_t count, size_t size);

extern "C" void *calloc(size_t count, size_t size) {
    int n = g_failures.load(std::memory_order_relaxed);
    while (n > 0) {
        if (g_failures.compare_exchange_weak(n, n - 1)) return nullptr;
    }
    return __libc_calloc(count, size);
}
#endif

namespace host {

bool failNextCallocs(int n) {
#if defined(VKR_TESTHOST_SANITIZED)
    (void)n;
    return false;
#else
    g_failures.store(n);
    return true;
#endif
}

int pendingCallocFailures() { return g_failures.load(); }

}  // namespace host
