// The 118-variable builds B152, B232, B154, B155 and B161 through their
// libraries: the slot layout against B138, the switched factor of
// btbtcurrent and its divisor, the gate charge without the polarity, the
// builds against B152 and the saved state of 118 reals.
#include "tfet40.h"

#include <set>
#include <vector>

namespace tfet40 {
namespace {

// _RV slots of the 118-variable builds.
enum : int {
    kField = 0, kKT = 51, kP = 52, kE1 = 56, kB = 63, kF = 64, kEs = 67, kD = 68, kPsiCopy = 70, kA = 71,
    kE0 = 78, kSoftplus = 80, kMode = 88, kEmag = 89, kPsi2 = 92, kX = 94, kIbtbt = 97, kItat = 98,
    kQg = 109, kQ0 = 110, kNumRV = 118,
};
constexpr int kCoreRV = 122;

// The slot of a core slot in the 118-variable record (-1: none).
int slot118(int core) {
    if (core == 63 || core == 65 || core == 77 || core == 83) return -1;
    if (core < 63) return core;
    if (core < 65) return core - 1;
    if (core < 77) return core - 2;
    if (core < 83) return core - 3;
    return core - 4;
}

struct Bias {
    double vd, vg, vs;
};
// Mode +1 and -1, above threshold (psi above the band edge E0 = 0.35 V) and
// below it (psi below E0).
const std::vector<Bias> kAbove = {{0.5, 0.8, 0.0}, {0.0, 0.8, 0.5}};
const std::vector<Bias> kBelow = {{0.3, 0.2, 0.0}, {0.0, 0.25, 0.3}};

std::vector<Bias> allBiases() {
    std::vector<Bias> v = kAbove;
    v.insert(v.end(), kBelow.begin(), kBelow.end());
    return v;
}

TEST(Var118, StampRequests) {
    const std::vector<Request> core = {
        {'R', "br", "-", "", "", 0, 1},   {'R', "b", "-", "", "", 0, 0},    {'R', "d", "s", "", "", 0, 1},
        {'R', "g", "d", "", "", 0, 0},    {'R', "g", "s", "", "", 0, 0},    {'Q', "g", "d", "", "", 0, 1},
        {'Q', "g", "s", "", "", 0, 1},    {'J', "br", "-", "b", "-", 0, 0}, {'J', "br", "-", "d", "-", 0, 1},
        {'J', "br", "-", "g", "-", 0, 1}, {'J', "br", "-", "s", "-", 0, 1}, {'J', "b", "-", "br", "-", 0, 0},
        {'J', "d", "s", "d", "-", 0, 1},  {'J', "d", "s", "g", "-", 0, 1},  {'J', "d", "s", "s", "-", 0, 1},
        {'J', "g", "d", "d", "-", 1, 1},  {'J', "g", "d", "g", "-", 1, 1},  {'J', "g", "d", "s", "-", 1, 1},
        {'J', "g", "s", "d", "-", 1, 1},  {'J', "g", "s", "g", "-", 1, 1},  {'J', "g", "s", "s", "-", 1, 1},
    };
    for (const char *build : {"B152", "B232", "B154", "B155"}) {
        Dev t(build, coreParams());
        expectRequests(t, core, build);
        EXPECT_EQ(t.sim.unnamedBranches.size(), 4u);
    }
    std::vector<Request> noCharge(core.begin(), core.begin() + 5);
    noCharge.insert(noCharge.end(), core.begin() + 7, core.begin() + 15);
    Dev t("B161", coreParams());
    expectRequests(t, noCharge, "B161");
    EXPECT_EQ(t.sim.unnamedBranches.size(), 4u);
}

// Every core slot that the edits leave alone holds B138's value in its
// place of the smaller record; Itat is scaled by 1e6; node b shows I0·Qg
// with a gate charge formed without I0.
TEST(Var118, ReferenceAgainstB138) {
    const std::set<int> edited = {0, 52, 66, 70, 96, 101, 102, 113, 114};
    for (int32_t pol : {1, -1}) {
        for (const Bias &bs : allBiases()) {
            SCOPED_TRACE(bs.vg * pol);
            const Loaded ref = loadAt("B138", coreParams(), kCoreRV, pol * bs.vd, pol * bs.vg, pol * bs.vs, pol);
            const Loaded l = loadAt("B152", coreParams(), kNumRV, pol * bs.vd, pol * bs.vg, pol * bs.vs, pol);
            for (int c = 0; c < kCoreRV; ++c) {
                if (slot118(c) < 0 || edited.count(c)) continue;
                EXPECT_TRUE(sameBits(l.rv[slot118(c)], ref.rv[c])) << "core slot " << c;
            }
            EXPECT_LE(rel(l.rv[kItat], 1e6 * ref.rv[102]), 1e-15);
            EXPECT_TRUE(sameBits(l.rv[kQ0], pol * ref.rv[114]));
            EXPECT_TRUE(sameBits(l.rv[kQg], pol * ref.rv[113]));
            EXPECT_TRUE(sameBits(l.rv[kField], l.rv[kEmag]));
            EXPECT_EQ(l.rv[kPsi2], 0.0);   // the psi copy is never written
            EXPECT_TRUE(sameBits(l.rhs[0], pol * l.rv[kQg] - 0.02));
            // The reactive gate charges keep their sign with the polarity.
            EXPECT_TRUE(sameBits(l.q, {((1.0 - l.rv[kMode]) * l.rv[kQg]) * 0.5, ((1.0 + l.rv[kMode]) * l.rv[kQg]) * 0.5}));
            const double I0m = pol * l.rv[kMode];
            EXPECT_TRUE(sameBits(l.rhs[1], I0m * (l.rv[kIbtbt] + l.rv[kItat])));
        }
    }
}

// btbtcurrent's factor F: exactly 1.0 while E0 lies above psi, else the
// logarithmic factor (kT/D)·ln(A·B), D = E1 for P4 > 0 and Es - E1 else.
TEST(Var118, SwitchedFactorAndItsDivisor) {
    for (double offset : {-0.05, 0.0, 0.05}) {
        std::vector<double> p = coreParams();
        p[4] = offset;
        for (const Bias &bs : allBiases()) {
            const Loaded l = loadAt("B152", p, kNumRV, bs.vd, bs.vg, bs.vs);
            const std::vector<double> &r = l.rv;
            EXPECT_TRUE(sameBits(r[kD], offset > 0.0 ? r[kE1] : r[kEs] - r[kE1]));
            if (r[kE0] > r[kPsiCopy]) {
                EXPECT_EQ(r[kF], 1.0);
            } else {
                EXPECT_TRUE(sameBits(r[kF], std::log(r[kA] * r[kB]) * (r[kKT] / r[kD])));
            }
            EXPECT_TRUE(sameBits(r[kP], r[kF] * r[kSoftplus]));
        }
    }
    // The biases cover both sides of E0.
    const Loaded below = loadAt("B152", coreParams(), kNumRV, 0.3, 0.2, 0.0);
    const Loaded above = loadAt("B152", coreParams(), kNumRV, 0.5, 0.8, 0.0);
    EXPECT_GT(below.rv[kE0], below.rv[kPsiCopy]);
    EXPECT_LE(above.rv[kE0], above.rv[kPsiCopy]);
}

// B155 takes the logarithmic factor at every bias: below E0 only F, _RV[52]
// and Ibtbt and the drain-source values differ from B152.
TEST(Var118, B155AgainstB152) {
    for (const Bias &bs : allBiases()) {
        const Loaded ref = loadAt("B152", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs);
        const Loaded l = loadAt("B155", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs);
        const bool below = ref.rv[kE0] > ref.rv[kPsiCopy];
        const std::set<int> changed = below ? std::set<int>{kP, kF, kIbtbt} : std::set<int>{};
        for (int i = 0; i < kNumRV; ++i) {
            if (changed.count(i)) continue;
            EXPECT_TRUE(sameBits(l.rv[i], ref.rv[i])) << "slot " << i;
        }
        EXPECT_TRUE(sameBits(l.rv[kF], std::log(l.rv[kA] * l.rv[kB]) * (l.rv[kKT] / l.rv[kD])));
        for (int k : {0, 2, 3, 4}) EXPECT_TRUE(sameBits(l.rhs[k], ref.rhs[k]));
        for (int k : {0, 1, 2, 6, 7}) EXPECT_TRUE(sameBits(l.jac[k], ref.jac[k]));
        EXPECT_TRUE(sameBits(l.q, ref.q));
        EXPECT_TRUE(sameBits(l.qjac, ref.qjac));
        if (!below) {
            EXPECT_TRUE(sameBits(l.rhs, ref.rhs));
            EXPECT_TRUE(sameBits(l.jac, ref.jac));
        }
    }
}

// B154 is B155 with I0 in the gate-charge scale: equal for I0 = +1; for
// I0 = -1 the gate charge, its scale and the reactive values change sign.
TEST(Var118, B154AgainstB155) {
    for (int32_t pol : {1, -1}) {
        for (const Bias &bs : allBiases()) {
            const Loaded ref = loadAt("B155", coreParams(), kNumRV, pol * bs.vd, pol * bs.vg, pol * bs.vs, pol);
            const Loaded l = loadAt("B154", coreParams(), kNumRV, pol * bs.vd, pol * bs.vg, pol * bs.vs, pol);
            for (int i = 0; i < kNumRV; ++i) {
                const double want = (i == kQg || i == kQ0) ? pol * ref.rv[i] : ref.rv[i];
                EXPECT_TRUE(sameBits(l.rv[i], want)) << "slot " << i;
            }
            EXPECT_TRUE(sameBits(l.rhs, ref.rhs));
            EXPECT_TRUE(sameBits(l.jac, ref.jac));
            // The value batches start at +0.0, so a negated zero charge still
            // loads +0.0; the partials are the charge's own.
            for (size_t k = 0; k < ref.q.size(); ++k) EXPECT_TRUE(sameBits(l.q[k], 0.0 + pol * ref.q[k]));
            for (size_t k = 0; k < ref.qjac.size(); ++k) EXPECT_TRUE(samePartial(l.qjac[k], pol * ref.qjac[k]));
        }
    }
}

// B232 weighs Ibtbt by 0.0 in the drain current; B161 loads no gate charge
// and takes the logarithmic factor everywhere (its static values are
// B155's).
TEST(Var118, B232AndB161) {
    for (const Bias &bs : allBiases()) {
        const Loaded b152 = loadAt("B152", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs);
        const Loaded l = loadAt("B232", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs);
        EXPECT_TRUE(sameBits(l.rv, b152.rv));
        EXPECT_TRUE(sameBits(l.rhs[1], l.rv[kMode] * (0.0 * l.rv[kIbtbt] + l.rv[kItat])));
        for (int k : {0, 2, 3, 4}) EXPECT_TRUE(sameBits(l.rhs[k], b152.rhs[k]));
        EXPECT_TRUE(sameBits(l.q, b152.q));
        EXPECT_TRUE(sameBits(l.qjac, b152.qjac));

        const Loaded b155 = loadAt("B155", coreParams(), kNumRV, bs.vd, bs.vg, bs.vs);
        Dev t("B161", coreParams());
        t.bias(bs.vd, bs.vg, bs.vs);
        t.load();
        EXPECT_TRUE(t.ldr->batchesOf(2).empty() && t.ldr->batchesOf(5).empty());
        EXPECT_TRUE(sameBits(t.rvs(kNumRV), b155.rv));
        EXPECT_TRUE(sameBits(t.batch(1), b155.rhs));
        EXPECT_TRUE(sameBits(t.batch(3), b155.jac));
        const host::DenseAssembly &A = t.ldr->dense();
        const int g = host::Sim::idOf(t.g);
        EXPECT_EQ(A.F(g), 0.0);
        EXPECT_EQ(A.Q(g), 0.0);
    }
}

// The saved module block holds the 118 reals; B161 keeps no operator slots.
TEST(Var118, SavedStateOf118Reals) {
    for (const char *build : {"B152", "B232", "B154", "B155", "B161"}) {
        Dev t(build, coreParams());
        t.bias(0.5, 0.8, 0.0);
        t.load();
        const host::Snapshot snap = t.m.save(*t.inst);
        ASSERT_TRUE(snap.ok) << build;
        expectStream(snap.bytes, kNumRV, std::string(build) == "B161" ? 0 : 2, t.rvs(kNumRV), build);

        Dev fresh(build, coreParams());
        ASSERT_TRUE(fresh.m.restore(*fresh.inst, snap)) << build;
        EXPECT_TRUE(sameBits(fresh.rvs(kNumRV), t.rvs(kNumRV)));
        fresh.bias(0.5, 0.8, 0.0);
        fresh.load();
        t.load();
        EXPECT_TRUE(sameBits(fresh.batch(1), t.batch(1)));
        EXPECT_TRUE(sameBits(fresh.batch(3), t.batch(3)));
    }
    // A B138 state (122 reals) does not restore, nor a B152 state into B138.
    Dev core("B138", coreParams());
    const host::Snapshot coreSnap = core.m.save(*core.inst);
    Dev t("B152", coreParams());
    EXPECT_FALSE(t.m.restore(*t.inst, coreSnap));
    const host::Snapshot snap = t.m.save(*t.inst);
    EXPECT_FALSE(core.m.restore(*core.inst, snap));
    // B152, B155 and B154 states share one layout.
    Dev u("B155", coreParams());
    EXPECT_TRUE(u.m.restore(*u.inst, snap));
}

TEST(Var118, JacobianAgainstDifferences) {
    for (const char *build : {"B152", "B232", "B154", "B155", "B161"}) {
        for (int32_t pol : {1, -1}) {
            for (const Bias &bs : allBiases()) {
                Dev t(build, coreParams(), pol);
                t.bias(pol * bs.vd, pol * bs.vg, pol * bs.vs);
                expectJacobianMatchesDifferences(t, build);
            }
        }
    }
}

}  // namespace
}  // namespace tfet40
