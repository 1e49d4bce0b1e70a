// The drain-source builds B159, B228, B233, B160 and B158 through their
// libraries: no gate stamps and no gate values, the model against B138 and
// against B159, the node-b quantities, the leading "cmin" query and the
// saved state without operator slots.
#include "tfet40.h"

#include <vector>

namespace tfet40 {
namespace {

// _RV slots of the 122-variable builds.
enum : int {
    kW = 0, kVds = 1, kVgs = 4, kMode = 92, kX = 98, kIbtbt = 101, kItat = 102, kCmin = 105, kGdev = 106,
    kQg = 113, kQ0 = 114, kNumRV = 122,
};

struct Bias {
    double vd, vg, vs;
    int32_t polarity;
};
// Mode +1 and mode -1 in both polarities, above and below threshold.
const std::vector<Bias> kBiases = {{0.5, 0.8, 0.0, 1},  {0.0, 0.8, 0.5, 1},  {0.3, 0.2, 0.0, 1},
                                   {-0.5, -0.8, 0.0, -1}, {0.0, -0.8, -0.5, -1}};

TEST(DrainSource, StampRequestsAndReports) {
    const std::vector<Request> ds = {
        {'R', "br", "-", "", "", 0, 1},         {'R', "b", "-", "", "", 0, 0},
        {'R', "d", "s", "", "", 0, 1},          {'J', "br", "-", "b", "-", 0, 0},
        {'J', "br", "-", "d", "-", 0, 1},       {'J', "br", "-", "g", "-", 0, 1},
        {'J', "br", "-", "s", "-", 0, 1},       {'J', "b", "-", "br", "-", 0, 0},
        {'J', "d", "s", "d", "-", 0, 1},        {'J', "d", "s", "g", "-", 0, 1},
        {'J', "d", "s", "s", "-", 0, 1},
    };
    for (const char *build : {"B159", "B233", "B160", "B158"}) {
        Dev t(build, coreParams());
        expectRequests(t, ds, build);
        ASSERT_EQ(t.sim.unnamedBranches.size(), 2u) << build;
        EXPECT_EQ(t.sim.unnamedBranches[0].name, "_ub_b__gnd_i");
        EXPECT_EQ(t.sim.unnamedBranches[1].name, "_ub_d_s_i");
    }
    Dev t("B228", coreParams());
    expectRequests(t,
                   {{'R', "br", "-", "", "", 0, 1},
                    {'R', "b", "-", "", "", 0, 0},
                    {'J', "br", "-", "b", "-", 0, 0},
                    {'J', "br", "-", "d", "-", 0, 1},
                    {'J', "br", "-", "g", "-", 0, 1},
                    {'J', "br", "-", "s", "-", 0, 1},
                    {'J', "b", "-", "br", "-", 0, 0}},
                   "B228");
    ASSERT_EQ(t.sim.unnamedBranches.size(), 1u);
    EXPECT_EQ(t.sim.unnamedBranches[0].name, "_ub_b__gnd_i");
}

// Nothing reaches the gate (and, for B228, neither d nor s): their rows of
// the assembled system stay exactly zero; no reactive batch is loaded.
TEST(DrainSource, GateRowsStayEmpty) {
    for (const char *build : {"B159", "B228", "B233", "B160", "B158"}) {
        for (const Bias &bs : kBiases) {
            Dev t(build, coreParams(), bs.polarity);
            t.bias(bs.vd, bs.vg, bs.vs);
            t.load();
            EXPECT_TRUE(t.ldr->batchesOf(2).empty() && t.ldr->batchesOf(5).empty()) << build;
            std::vector<int> silent = {host::Sim::idOf(t.g)};
            if (std::string(build) == "B228") silent = {host::Sim::idOf(t.g), host::Sim::idOf(t.d), host::Sim::idOf(t.s)};
            const host::DenseAssembly &A = t.ldr->dense();
            for (int r : silent) {
                EXPECT_EQ(A.F(r), 0.0) << build;
                EXPECT_EQ(A.Q(r), 0.0) << build;
                for (int c = 0; c < A.n; ++c) {
                    EXPECT_EQ(A.G(r, c), 0.0) << build;
                    EXPECT_EQ(A.C(r, c), 0.0) << build;
                }
            }
            EXPECT_EQ(t.ldr->batchesOf(1).size(), 1u);
            EXPECT_EQ(t.batch(1).size(), std::string(build) == "B228" ? 2u : 3u) << build;
            EXPECT_EQ(t.batch(3).size(), std::string(build) == "B228" ? 5u : 8u) << build;
        }
    }
}

// B159 is B138 without gate branches, with both currents scaled by 1e6 and
// node b at the window: every other _RV slot, the gate charge included, is
// B138's; the drain-source row is 1e6 times B138's.
TEST(DrainSource, ReferenceAgainstB138) {
    for (const Bias &bs : kBiases) {
        SCOPED_TRACE(bs.vd + 10 * bs.vs);
        const Loaded ref = loadAt("B138", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs, bs.polarity);
        const Loaded l = loadAt("B159", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs, bs.polarity);
        for (int i = 0; i < kNumRV; ++i) {
            if (i == kIbtbt || i == kItat) {
                EXPECT_LE(rel(l.rv[i], 1e6 * ref.rv[i]), 1e-15) << "slot " << i;
            } else {
                EXPECT_TRUE(sameBits(l.rv[i], ref.rv[i])) << "slot " << i;
            }
        }
        ASSERT_EQ(l.rhs.size(), 3u);
        EXPECT_TRUE(sameBits(l.rhs[0], l.rv[kW] - 0.02));        // node b driven to w
        EXPECT_TRUE(sameBits(l.rhs[2], 1e-9));                   // the branch current on node b
        EXPECT_LE(rel(l.rhs[1], 1e6 * ref.rhs[1]), 1e-14);
        const double I0m = bs.polarity * l.rv[kMode];
        EXPECT_TRUE(sameBits(l.rhs[1], I0m * (l.rv[kIbtbt] + l.rv[kItat])));
        for (int k = 3; k < 6; ++k) EXPECT_LE(std::fabs(l.jac[k] - 1e6 * ref.jac[k]), 1e-13 * std::fabs(1e6 * ref.jac[k]) + 1e-300);
        EXPECT_EQ(l.jac[6], 1.0);
        EXPECT_EQ(l.jac[7], -1.0);
    }
}

// B160 drops the factors 1e6: its _RV slots and drain-source values are
// B138's bit for bit; B159's node-b values stay.
TEST(DrainSource, B160HasTheCoreCurrents) {
    for (const Bias &bs : kBiases) {
        const Loaded ref = loadAt("B138", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs, bs.polarity);
        const Loaded b159 = loadAt("B159", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs, bs.polarity);
        const Loaded l = loadAt("B160", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs, bs.polarity);
        EXPECT_TRUE(sameBits(l.rv, ref.rv));
        EXPECT_TRUE(sameBits(l.rhs[1], ref.rhs[1]));
        for (int k = 3; k < 6; ++k) EXPECT_TRUE(sameBits(l.jac[k], ref.jac[k])) << k;
        for (int k : {0, 2}) EXPECT_TRUE(sameBits(l.rhs[k], b159.rhs[k])) << k;
        for (int k : {0, 1, 2, 6, 7}) EXPECT_TRUE(sameBits(l.jac[k], b159.jac[k])) << k;
    }
}

// B233 weighs the band-to-band current by 0.0 in the drain current only.
TEST(DrainSource, B233DropsTheBandToBandCurrent) {
    for (const Bias &bs : kBiases) {
        const Loaded b159 = loadAt("B159", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs, bs.polarity);
        const Loaded l = loadAt("B233", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs, bs.polarity);
        EXPECT_TRUE(sameBits(l.rv, b159.rv));
        const double I0m = bs.polarity * l.rv[kMode];
        EXPECT_TRUE(sameBits(l.rhs[1], I0m * (0.0 * l.rv[kIbtbt] + l.rv[kItat])));
        for (int k : {0, 2}) EXPECT_TRUE(sameBits(l.rhs[k], b159.rhs[k]));
        for (int k : {0, 1, 2, 6, 7}) EXPECT_TRUE(sameBits(l.jac[k], b159.jac[k]));
    }
    Dev t("B233", coreParams());
    t.bias(0.5, 0.8, 0.0);
    expectJacobianMatchesDifferences(t, "B233");
}

// B228 evaluates everything and loads node b alone, with B159's values.
TEST(DrainSource, B228LoadsNodeBOnly) {
    for (const Bias &bs : kBiases) {
        const Loaded b159 = loadAt("B159", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs, bs.polarity);
        const Loaded l = loadAt("B228", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs, bs.polarity);
        EXPECT_TRUE(sameBits(l.rv, b159.rv));
        EXPECT_TRUE(sameBits(l.rhs, {b159.rhs[0], b159.rhs[2]}));
        EXPECT_TRUE(sameBits(l.jac, {b159.jac[0], b159.jac[1], b159.jac[2], b159.jac[6], b159.jac[7]}));
    }
    // At vds = 0 the window is 0: node b is driven to 0.
    const Loaded l = loadAt("B228", coreParams(), kNumRV, 0.3, 0.8, 0.3);
    EXPECT_EQ(l.rv[kW], 0.0);
    EXPECT_TRUE(sameBits(l.rhs[0], -0.02));
}

// A host "cmin" that records the defaults it is asked with.
std::vector<double> cminDefaults;
double recordCminDefault(VKR_DeviceInst *, double dflt) {
    cminDefaults.push_back(dflt);
    return dflt == 0.0 ? 3e-18 : 7e-18;
}

// B158: the currents of B160, node b at a thousandth of the gate charge as
// a softplus without cut, and "cmin" asked once more at the start.
TEST(DrainSource, B158GateChargeOnNodeB) {
    for (const Bias &bs : {Bias{0.5, 0.8, 0.0, 1}, Bias{0.5, -0.8, 0.0, 1}, Bias{0.5, 4.0, 0.0, 1},
                           Bias{0.0, -0.8, -0.5, -1}, Bias{0.5, 30.0, 0.0, 1}}) {
        const Loaded b160 = loadAt("B160", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs, bs.polarity);
        const Loaded l = loadAt("B158", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs, bs.polarity);
        const double x = l.rv[kX], q0 = l.rv[kQ0];
        const double e = x > 500.0 ? 1.4035922178528375e217 : std::exp(x);
        EXPECT_TRUE(sameBits(l.rv[kQg], (0.001 * q0) * std::log(e + 1.0))) << x;
        for (int i = 0; i < kNumRV; ++i) {
            if (i == kQg) continue;
            EXPECT_TRUE(sameBits(l.rv[i], b160.rv[i])) << i;
        }
        EXPECT_TRUE(sameBits(l.rhs[0], l.rv[kQg] - 0.02));
        EXPECT_TRUE(sameBits(l.rhs[1], b160.rhs[1]));
        for (int k = 3; k < 8; ++k) EXPECT_TRUE(sameBits(l.jac[k], b160.jac[k])) << k;
        if (x > 500.0) {
            EXPECT_EQ(l.jac[0], 0.0);
            EXPECT_EQ(l.jac[2], 0.0);
        }
    }
    // Below -34, where B138's gate charge is cut to 0, it stays positive.
    const Loaded sub = loadAt("B158", coreParams(), kNumRV, 0.1, -0.5, 0.0);
    EXPECT_LT(sub.rv[kX], -34.0);
    EXPECT_GT(sub.rv[kQg], 0.0);

    Dev t("B158", coreParams(), 1, false);
    t.sim.setSimParamFn("cmin", &recordCminDefault);
    t.setup();
    t.bias(0.5, 0.8, 0.0);
    cminDefaults.clear();
    t.load();
    EXPECT_EQ(cminDefaults, (std::vector<double>{1e-19, 0.0}));
    EXPECT_EQ(t.rv(kCmin), 3e-18);
    EXPECT_EQ(t.rv(kGdev), 1e-12);   // no "gmin", no "gdev": the defaults
    expectJacobianMatchesDifferences(t, "B158");

    Dev u("B159", coreParams(), 1, false);
    u.sim.setSimParamFn("cmin", &recordCminDefault);
    u.setup();
    cminDefaults.clear();
    u.loadRhs();
    EXPECT_EQ(cminDefaults, (std::vector<double>{0.0}));
}

// The saved state is the 122 _RV values with no operator-state slots; a
// state saved by B159 restores into B228 and B233, one saved by B138
// (two operator slots) does not restore.
TEST(DrainSource, SavedStateHasNoOperatorSlots) {
    for (const char *build : {"B159", "B228", "B233", "B160", "B158"}) {
        Dev t(build, coreParams());
        t.bias(0.5, 0.8, 0.0);
        t.load();
        const host::Snapshot snap = t.m.save(*t.inst);
        ASSERT_TRUE(snap.ok) << build;
        expectStream(snap.bytes, kNumRV, 0, t.rvs(kNumRV), build);
    }
    Dev src("B159", coreParams());
    src.bias(0.5, 0.8, 0.0);
    src.load();
    const host::Snapshot snap = src.m.save(*src.inst);
    for (const char *build : {"B228", "B233"}) {
        Dev dst(build, coreParams());
        ASSERT_TRUE(dst.m.restore(*dst.inst, snap)) << build;
        EXPECT_TRUE(sameBits(dst.rvs(kNumRV), src.rvs(kNumRV))) << build;
        dst.bias(0.5, 0.8, 0.0);
        dst.load();
        EXPECT_TRUE(sameBits(dst.rvs(kNumRV), src.rvs(kNumRV))) << build;
    }
    Dev core("B138", coreParams());
    core.bias(0.5, 0.8, 0.0);
    core.load();
    const host::Snapshot coreSnap = core.m.save(*core.inst);
    Dev dst("B159", coreParams());
    const std::vector<double> before = dst.rvs(kNumRV);
    EXPECT_FALSE(dst.m.restore(*dst.inst, coreSnap));
    EXPECT_TRUE(sameBits(dst.rvs(kNumRV), before));
    Dev back("B138", coreParams());
    EXPECT_FALSE(back.m.restore(*back.inst, snap));
}

TEST(DrainSource, JacobianAgainstDifferences) {
    for (const char *build : {"B159", "B228", "B233", "B160", "B158"}) {
        for (const Bias &bs : kBiases) {
            Dev t(build, coreParams(), bs.polarity);
            t.bias(bs.vd, bs.vg, bs.vs);
            expectJacobianMatchesDifferences(t, build);
        }
    }
}

}  // namespace
}  // namespace tfet40
