// The builds against their references: the core builds and B229/B230 against
// B138, the capacitance builds against B133, on the same inputs.
#include "tfet_fixture.h"
#if VKR_NEWER_RELEASE

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace famb {
namespace {

struct Loaded {
    std::array<double, kNumRV> rv;
    std::vector<double> rhs, q, jac, qjac;
};

Loaded loadAt(const std::string &build, double vd, double vg, double vs, double vb = 0.02,
              const Params &p = baseParams()) {
    Tfet t(build, p);
    t.bias(vd, vg, vs, vb, 1e-9);
    t.load();
    return {t.rvs(), t.batch(1), t.batch(2), t.batch(3), t.batch(5)};
}

void expectSlotsEqualExcept(const Loaded &a, const Loaded &b, std::set<int> except, const std::string &what) {
    for (int i = 0; i < kNumRV; ++i)
        if (!except.count(i)) {
            EXPECT_TRUE(sameBits(a.rv[i], b.rv[i])) << what << ": slot " << i;
        }
}

// The node-b quantity of each core build, with B138's other values.
TEST(TfetBuilds, CoreBuildsDriveNodeBToTheirQuantity) {
    struct Case {
        const char *build;
        int quantity;   // the _RV slot node b is driven to
    };
    for (const Case c : {Case{"B138", rvZ}, Case{"B143", rvOccupancy}, Case{"B144", rvQg}, Case{"B145", rvOccupancy},
                         Case{"B146", rvOccupancy}, Case{"B147", rvQg}, Case{"B229", rvQg}, Case{"B230", rvOccupancy}}) {
        for (double vs : {0.0, 0.6}) {   // mode +1 and mode -1
            const Loaded l = loadAt(c.build, 0.5, 0.8, vs);
            EXPECT_TRUE(sameBits(l.rhs[0], l.rv[c.quantity] - 0.02)) << c.build;
            EXPECT_EQ(l.jac[6], 1.0);
            EXPECT_EQ(l.jac[7], -1.0);
        }
    }
    // B146 at V(d) = V(s): f = 0, so node b settles at 0.
    const Loaded l = loadAt("B146", 0.3, 0.8, 0.3, 0.02);
    EXPECT_EQ(l.rv[rvOccupancy], 0.0);
    EXPECT_TRUE(sameBits(l.rhs[0], 0.0 - 0.02));
}

TEST(TfetBuilds, NodeBOnlyBuildsKeepEveryOtherValueOfB138) {
    const Loaded ref = loadAt("B138", 0.5, 0.8, 0.0);
    for (const char *build : {"B144", "B146", "B147"}) {
        const Loaded l = loadAt(build, 0.5, 0.8, 0.0);
        expectSlotsEqualExcept(l, ref, {}, build);
        for (size_t i = 1; i < ref.rhs.size(); ++i) EXPECT_TRUE(sameBits(l.rhs[i], ref.rhs[i])) << build;
        EXPECT_TRUE(sameBits(l.q, ref.q)) << build;
        EXPECT_TRUE(sameBits(l.qjac, ref.qjac)) << build;
        for (size_t i = 3; i < ref.jac.size(); ++i) EXPECT_TRUE(sameBits(l.jac[i], ref.jac[i])) << build;
    }
}

// B143 and B145: both currents 1e6 times larger inside, Ibtbt weighed 10 and
// 100 in the drain current; B230: the width factor with the weight 1e-6.
TEST(TfetBuilds, ScaledCurrentBuildsAgainstB138) {
    struct Case {
        const char *build;
        double weight;
    };
    for (double vs : {0.0, 0.6}) {
        const Loaded ref = loadAt("B138", 0.5, 0.8, vs);
        const double I0mode = 1.0 * ref.rv[rvMode];
        for (const Case c : {Case{"B143", 10.0}, Case{"B145", 100.0}, Case{"B230", 1e-6}}) {
            SCOPED_TRACE(c.build);
            const Loaded l = loadAt(c.build, 0.5, 0.8, vs);
            EXPECT_NEAR(l.rv[rvIbtbt], 1e6 * ref.rv[rvIbtbt], 1e-14 * 1e6 * ref.rv[rvIbtbt]);
            EXPECT_NEAR(l.rv[rvItat], 1e6 * ref.rv[rvItat], 1e-14 * 1e6 * ref.rv[rvItat]);
            expectSlotsEqualExcept(l, ref, {rvIbtbt, rvItat}, c.build);
            EXPECT_TRUE(sameBits(l.rhs[1], I0mode * (c.weight * l.rv[rvIbtbt] + l.rv[rvItat])));
            const double want = I0mode * 1e6 * (c.weight * ref.rv[rvIbtbt] + ref.rv[rvItat]);
            EXPECT_NEAR(l.rhs[1], want, 1e-13 * std::fabs(want));
            EXPECT_TRUE(sameBits(l.q, ref.q));
        }
        // B230's drain current: the reference's BTBT plus 1e6 times its TAT.
        const Loaded b230 = loadAt("B230", 0.5, 0.8, vs);
        const double want = I0mode * (ref.rv[rvIbtbt] + 1e6 * ref.rv[rvItat]);
        EXPECT_NEAR(b230.rhs[1], want, 1e-13 * std::fabs(want));
    }
}

TEST(TfetBuilds, B229AgainstB138) {
    for (double delta : {0.0, -0.05}) {
        Params p = baseParams();
        p.r[4] = delta;
        const Loaded ref = loadAt("B138", 0.5, 0.8, 0.0, 0.02, p);
        const Loaded l = loadAt("B229", 0.5, 0.8, 0.0, 0.02, p);
        // The second psi output is never written; _RV[0] holds the field.
        EXPECT_TRUE(sameBits(l.rv[rvPsi2], 0.0));
        EXPECT_TRUE(sameBits(l.rv[rvOccupancy], l.rv[btF2]));
        EXPECT_EQ(l.rv[btF2], ref.rv[rvEmag]);
        EXPECT_EQ(l.rv[btKT3], 10.0 * l.rv[btKT]);
        // ΔE = Es - E1 = P4 + psi - Eg/2: the reference's when P4 = 0.
        EXPECT_EQ(l.rv[btDE] == ref.rv[btDE], delta == 0.0) << delta;
        EXPECT_NEAR(l.rv[rvItat], 1e6 * ref.rv[rvItat], 1e-14 * 1e6 * ref.rv[rvItat]);
        EXPECT_TRUE(sameBits(l.rhs[1], (1.0 * l.rv[rvMode]) * (l.rv[rvIbtbt] + l.rv[rvItat])));
        EXPECT_TRUE(sameBits(l.rhs[0], l.rv[rvQg] - 0.02));
        // The rest of the evaluation is the reference's.
        for (int s : {rvVds, rvVgs, rvPsi, rvEmag, rvVth, rvZ, rvQg}) EXPECT_TRUE(sameBits(l.rv[s], ref.rv[s]));
    }
    // With z below -34 node b settles at 0 with zero entries; above 34 at Cg·z.
    const Loaded off = loadAt("B229", 0.5, -1.0, 0.0);
    EXPECT_TRUE(sameBits(off.rhs[0], 0.0 - 0.02));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(off.jac[k], 0.0);
    const Loaded on = loadAt("B229", 0.4, 1.6, 0.0);
    EXPECT_TRUE(sameBits(on.rhs[0], on.rv[rvZ] * on.rv[rvCg] - 0.02));
}

// Gate charge without the cut (B147) against the cut of B138 and B144.
TEST(TfetBuilds, UncutGateChargeOfB147) {
    const Loaded hi138 = loadAt("B138", 0.5, 16.0, 0.0), hi147 = loadAt("B147", 0.5, 16.0, 0.0),
                 hi144 = loadAt("B144", 0.5, 16.0, 0.0);
    ASSERT_GT(hi147.rv[rvZ], 500.0);
    EXPECT_EQ(hi147.rv[rvQg], 500.0 * hi147.rv[rvCg]);
    EXPECT_EQ(hi138.rv[rvQg], hi138.rv[rvZ] * hi138.rv[rvCg]);
    EXPECT_EQ(hi144.rv[rvQg], hi138.rv[rvQg]);
    for (int k = 3; k < 6; ++k) EXPECT_EQ(hi147.qjac[k], 0.0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(hi147.jac[k], 0.0);

    const Loaded lo138 = loadAt("B138", 0.5, -0.5, 0.0), lo147 = loadAt("B147", 0.5, -0.5, 0.0);
    ASSERT_LT(lo147.rv[rvZ], -34.0);
    ASSERT_GT(lo147.rv[rvZ], -36.7);
    EXPECT_EQ(lo138.rv[rvQg], 0.0);
    EXPECT_GT(lo147.rv[rvQg], 0.0);
    EXPECT_EQ(lo147.rv[rvQg], lo147.rv[rvCg] * std::log(1.0 + std::exp(lo147.rv[rvZ])));

    // Mode -1: node b still gets the whole charge, the reactive one g-s only.
    const Loaded rev = loadAt("B147", 0.0, 0.9, 0.5);
    EXPECT_EQ(rev.rv[rvMode], -1.0);
    EXPECT_TRUE(sameBits(rev.rhs[0], rev.rv[rvQg] - 0.02));
    EXPECT_EQ(rev.q[0], rev.rv[rvQg]);
    EXPECT_EQ(rev.q[1], 0.0);
}

TEST(TfetBuilds, CoreBuildStampFlags) {
    for (const char *build : {"B143", "B144", "B145", "B146", "B147", "B229", "B230"}) {
        Tfet t(build), ref("B138");
        const auto got = t.sim.stampsOf(t.raw()), want = ref.sim.stampsOf(ref.raw());
        ASSERT_EQ(got.size(), 21u);
        for (size_t i = 0; i < got.size(); ++i) {
            const bool changed = i == 0 || i == 8 || i == 9 || i == 10;   // requests 1, 9, 10, 11
            EXPECT_EQ(got[i]->flag, changed ? 1 : want[i]->flag) << build << " request " << i + 1;
        }
        EXPECT_EQ(got[7]->flag, 0);
        EXPECT_EQ(got[11]->flag, 0);
    }
}

// ---------------------------------------------------------------------------
// Capacitance builds
// ---------------------------------------------------------------------------

TEST(TfetBuilds, B133LinearCapacitanceFromTheHost) {
    {   // No "cmin": the capacitance 1e-19 during the load, 0.0 after it.
        const Loaded l = loadAt("B133", 1.0, 0.8, 0.0);
        EXPECT_EQ(l.rv[rvMode], 1.0);
        EXPECT_TRUE(sameBits(l.q[0], 1e-19 * 0.8));
        EXPECT_TRUE(sameBits(l.q[1], 1e-19 * (0.8 - 1.0) + l.rv[rvQg]));
        ASSERT_EQ(l.qjac.size(), 8u);
        EXPECT_EQ(l.qjac[3], 1e-19);
        EXPECT_EQ(l.qjac[7], 1e-19);
        EXPECT_TRUE(sameBits(l.rv[rvCmin], 0.0));
        EXPECT_TRUE(sameBits(l.rhs[0], l.rv[rvQg] - 0.02));
    }
    {   // The host's "cmin" for both fetches.
        Tfet t("B133", baseParams(), false);
        t.sim.setSimParam("cmin", 3e-15);
        t.setup();
        t.bias(1.0, 0.8, 0.0, 0.02);
        t.load();
        EXPECT_TRUE(sameBits(t.batch(2)[0], 3e-15 * 0.8));
        EXPECT_EQ(t.batch(5)[3], 3e-15);
        EXPECT_EQ(t.batch(5)[7], 3e-15);
        EXPECT_EQ(t.rv(rvCmin), 3e-15);
    }
}

TEST(TfetBuilds, B139TakesP17) {
    Params p = baseParams();
    p.r[17] = 0.0;
    Tfet t("B139", p, false);
    t.sim.setSimParam("cmin", 3e-15);   // asked, but not used
    t.setup();
    t.bias(1.0, 0.8, 0.0, 0.02);
    t.load();
    const std::vector<double> q = t.batch(2), qjac = t.batch(5);
    ASSERT_EQ(qjac.size(), 8u);
    EXPECT_TRUE(sameBits(qjac[3], 0.0));
    EXPECT_TRUE(sameBits(qjac[7], 0.0));
    EXPECT_EQ(q[1], t.rv(rvQg));
    EXPECT_EQ(t.rv(rvCmin), 3e-15);

    const Loaded l = loadAt("B139", 1.0, 0.8, 0.0);   // P17 = 2e-16
    EXPECT_TRUE(sameBits(l.q[0], 2e-16 * 0.8));
    EXPECT_EQ(l.qjac[3], 2e-16);
}

TEST(TfetBuilds, CapacitanceBuildsAgainstB133) {
    for (double vs : {0.0, 0.6}) {
        const Loaded ref = loadAt("B133", 0.5, 0.8, vs);
        const double mode = ref.rv[rvMode];
        // B134: a thousandth of the charge, the capacitance terms unchanged.
        const Loaded l134 = loadAt("B134", 0.5, 0.8, vs);
        EXPECT_NEAR(l134.rv[rvQg], 0.001 * ref.rv[rvQg], 1e-15 * ref.rv[rvQg]);
        expectSlotsEqualExcept(l134, ref, {rvQg}, "B134");
        EXPECT_EQ(l134.qjac[3], ref.qjac[3]);
        EXPECT_EQ(l134.qjac[7], ref.qjac[7]);

        // B148 and B149: the whole charge and one capacitance on g-d.
        for (const char *build : {"B148", "B149"}) {
            const Loaded l = loadAt(build, 0.5, 0.8, vs);
            ASSERT_EQ(l.rhs.size(), 4u);
            ASSERT_EQ(l.q.size(), 1u);
            ASSERT_EQ(l.jac.size(), 8u);
            ASSERT_EQ(l.qjac.size(), 4u);
            const double qg = l.rv[rvQg];
            EXPECT_TRUE(sameBits(l.q[0], 1e-19 * (0.8 - 0.5) + qg)) << build;
            EXPECT_EQ(l.qjac[3], 1e-19);
            EXPECT_TRUE(sameBits(l.rhs[0], qg - 0.02));
            EXPECT_TRUE(sameBits(l.rhs[1], ref.rhs[1]));
            EXPECT_TRUE(sameBits(l.rhs[3], 1e-9));
            if (mode > 0) {   // forward: the g-d value equals B133's (B149)
                if (std::string(build) == "B149") {
                    EXPECT_TRUE(sameBits(l.q[0], ref.q[1]));
                }
            } else {          // reverse: B133 puts the charge on g-s
                EXPECT_TRUE(sameBits(ref.q[1], 1e-19 * (0.8 - 0.5) + 0.0));
                EXPECT_NE(l.q[0], ref.q[1]);
            }
        }
        const Loaded l149 = loadAt("B149", 0.5, 0.8, vs);
        EXPECT_TRUE(sameBits(l149.rv[rvQg], ref.rv[rvQg]));
        const Loaded l148 = loadAt("B148", 0.5, 0.8, vs);
        EXPECT_TRUE(sameBits(l148.rv[rvQg], l134.rv[rvQg]));
    }
}

TEST(TfetBuilds, CapacitanceBuildsUncutCharge) {
    const Loaded hi = loadAt("B133", 0.5, 16.0, 0.0), lo = loadAt("B133", 0.5, -0.6, 0.0);
    EXPECT_EQ(hi.rv[rvQg], 500.0 * hi.rv[rvCg]);
    EXPECT_EQ(hi.jac[0], 0.0);
    ASSERT_LT(lo.rv[rvZ], -36.74);
    EXPECT_EQ(lo.rv[rvQg], 0.0);
    EXPECT_NE(lo.jac[0], 0.0);   // the slope stays while the charge rounds to 0
}

TEST(TfetBuilds, CapacitanceBuildsWithASharedGroundBranch) {
    Tfet t("B133", baseParams(), false);
    ASSERT_EQ(t.module->finalize(*t.inst), 1);
    t.module->createBranches(*t.inst);
    t.module->createBranches(*t.inst);
    t.module->reportTopology(*t.inst);
    t.module->setAnalogStamp(*t.inst);
    t.bias(1.0, 0.8, 0.0, 0.02, 1e-9);
    t.load();
    const Loaded plain = loadAt("B133", 1.0, 0.8, 0.0);
    EXPECT_TRUE(sameBits(t.batch(1)[0], t.rv(rvQg)));
    EXPECT_TRUE(sameBits(t.batch(2), plain.q));
    EXPECT_TRUE(sameBits(t.batch(5), plain.qjac));
}

}  // namespace
}  // namespace famb

#endif
