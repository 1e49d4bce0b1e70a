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
}

}  // namespace
