// The gate-dummy builds through their libraries when the runtime cannot
// make a branch variable (an allocation in the library fails):
// createBranches stores none and returns, the loads read the missing
// currents as 0.0 and complete.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fet_library_rig.h"

namespace {

TEST(GateBulkLibraries, AGateDummyBranchLostToAFailedAllocation) {
    for (const char *b : {"A104", "A110"}) {
        host::Library lib(fetrig::libraryPath(std::string("modlib-") + b + "x2"));
        modtest::Rig rig(lib, 0);
        auto x = rig.make("X1", fetrig::deviceReals(), {2, 1});
        ASSERT_EQ(rig.m.finalize(*x), 1);
        x->finalized = true;
        if (!fetrig::createBranchesFailingOnce(lib, rig, *x, 0)) {
            rig.m.destroy(*x);
            GTEST_SKIP() << "no allocation failures under the sanitizer";
        }
        EXPECT_EQ(x->aux(4), nullptr) << b;
        EXPECT_EQ(x->aux(5), nullptr) << b;
        host::Loader ldr(rig.sim);
        fetrig::completeSetup(rig, *x, ldr);
        const double vg = 0.7, vgdum = 0.2, vgfe = 0.45;
        ldr.set(x->port(1), vg);
        ldr.set(x->aux(1), vgdum);
        ldr.set(x->aux(2), vgfe);
        rig.m.load(*x, ldr);
        bool rhs = false;
        for (const host::LoadBatch &batch : ldr.batches) {
            if (batch.inst != x->raw() || batch.slot != 1 || batch.values.size() != 11) continue;
            rhs = true;
            // The branch rows without their currents: -V(a, gdum) alone; the
            // node pairs get the missing currents' 0.0.
            EXPECT_EQ(batch.values[7], -(vg - vgdum)) << b;
            EXPECT_EQ(batch.values[8], -(vgfe - vgdum)) << b;
            EXPECT_EQ(batch.values[9], 0.0) << b;
            EXPECT_EQ(batch.values[10], 0.0) << b;
        }
        EXPECT_TRUE(rhs) << b;
        EXPECT_EQ(ldr.badGetSol, 0) << b;
        rig.m.destroy(*x);
    }
}

}  // namespace
