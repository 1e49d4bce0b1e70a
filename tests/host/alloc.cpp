#include "host/alloc.h"

#include <atomic>
#include <cstddef>

#include <dlfcn.h>

#if defined(__SANITIZE_ADDRESS__)
#define VKR_TESTHOST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VKR_TESTHOST_SANITIZED 1
#endif
#endif

namespace {
std::atomic<int> g_failures{0};
std::atomic<const void *> g_scopeBase{nullptr};  // base address of the object in scope, or none

thread_local bool t_inLookup = false;

// Takes one armed failure for a call from `caller` (a malloc call only
// with a scope), if the scope admits it (an allocation made while the scope
// is looked up is never failed).
bool takeFailure(const void *caller, bool isMalloc) {
    int n = g_failures.load(std::memory_order_relaxed);
    if (n <= 0 || t_inLookup) return false;
    const void *base = g_scopeBase.load();
    if (isMalloc && !base) return false;
    if (base) {
        t_inLookup = true;
        Dl_info info{};
        const bool inScope = dladdr(caller, &info) && info.dli_fbase == base;
        t_inLookup = false;
        if (!inScope) return false;
    }
    while (n > 0) {
        if (g_failures.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}
}  // namespace

#if !defined(VKR_TESTHOST_SANITIZED)
// glibc's own allocators, which the definitions below stand in front of.
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_malloc(size_t size);

extern "C" void *calloc(size_t count, size_t size) {
    if (takeFailure(__builtin_return_address(0), false)) return nullptr;
    return __libc_calloc(count, size);
}
extern "C" void *malloc(size_t size) {
    if (takeFailure(__builtin_return_address(0), true)) return nullptr;
    return __libc_malloc(size);
}
#endif

namespace host {

bool failNextAllocations(int n, const void *scope) {
#if defined(VKR_TESTHOST_SANITIZED)
    (void)n;
    (void)scope;
    return false;
#else
    const void *base = nullptr;
    if (scope) {
        Dl_info info{};
        if (dladdr(scope, &info)) base = info.dli_fbase;
    }
    g_failures.store(0);
    g_scopeBase.store(base);
    g_failures.store(n);
    return true;
#endif
}

int pendingAllocationFailures() { return g_failures.load(); }

}  // namespace host
