// The test host's allocation failures on request.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/alloc.h"
#include "host/sim.h"
#include "vkr/memory.h"

namespace {

TEST(HostAlloc, TheNextCallocsFailThenAllocationsGoOn) {
    host::Sim sim;
    if (!host::failNextCallocs(2)) GTEST_SKIP() << "no allocation failures under the sanitizer";
    EXPECT_EQ(host::pendingCallocFailures(), 2);
    EXPECT_EQ(VKR_calloc(1, 16, sim.si(), nullptr, nullptr), nullptr);
    EXPECT_EQ(std::calloc(4, 4), nullptr);
    EXPECT_EQ(host::pendingCallocFailures(), 0);
    void *p = VKR_calloc(1, 16, sim.si(), nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<unsigned char *>(p)[15], 0);
    VKR_free(p);
    // The runtime reported the one failure it saw.
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].text, "Out of memory.");
    EXPECT_TRUE(sim.exitRequested());
    // Disarmed, nothing fails.
    host::failNextCallocs(3);
    host::failNextCallocs(0);
    void *q = std::calloc(1, 8);
    EXPECT_NE(q, nullptr);
    std::free(q);
    // Without a scope malloc goes on.
    host::failNextAllocations(1);
    void *r = VKR_malloc(8, sim.si(), nullptr, nullptr);
    EXPECT_NE(r, nullptr);
    VKR_free(r);
    host::failNextAllocations(0);
}

// A scope: only calls from inside the given object fail; the test's own
// (the executable's) go on, and the failure stays armed for the object.
TEST(HostAlloc, AScopedFailureSkipsCallersOutsideIt) {
    host::Sim sim;
    // libc's own code is the scope: a direct call from the test is not in it.
    if (!host::failNextAllocations(1, reinterpret_cast<const void *>(&std::qsort)))
        GTEST_SKIP() << "no allocation failures under the sanitizer";
    void *p = std::malloc(16);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(host::pendingAllocationFailures(), 1);
    std::free(p);
    host::failNextAllocations(0);
}

}  // namespace
