// The loads of the reference build B138: what each batch holds, polarity and
// mode, the b-ground branch terms, multiplicity, the exec-invariant flag, the
// residual-only load, the solution reads and the simulator parameters.
#include "tfet_fixture.h"
#if VKR_NEWER_RELEASE

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace famb {
namespace {

constexpr double kVt = kBoltzmannOverQ * 300.0;

TEST(TfetLoads, BatchesOfTheReferenceBuild) {
    Tfet t("B138");
    t.bias(0.5, 0.6, 0.0, 0.01, 1e-9);
    t.load();
    std::vector<int> slots;
    for (const host::LoadBatch &b : t.ldr->batches) slots.push_back(b.slot);
    EXPECT_EQ(slots, (std::vector<int>{1, 2, 3, 5}));
    const std::vector<double> rhs = t.batch(1), q = t.batch(2), jac = t.batch(3), qjac = t.batch(5);
    ASSERT_EQ(rhs.size(), 5u);
    ASSERT_EQ(q.size(), 2u);
    ASSERT_EQ(jac.size(), 8u);
    ASSERT_EQ(qjac.size(), 6u);
    EXPECT_EQ(t.rv(rvMode), 1.0);
    EXPECT_TRUE(sameBits(rhs[0], t.rv(rvZ) - 0.01));
    EXPECT_TRUE(sameBits(rhs[1], (1.0 * t.rv(rvMode)) * (t.rv(rvIbtbt) + t.rv(rvItat))));
    EXPECT_TRUE(sameBits(rhs[2], 0.0));
    EXPECT_TRUE(sameBits(rhs[3], 0.0));
    EXPECT_EQ(rhs[4], 1e-9);
    EXPECT_TRUE(sameBits(q[0], 0.0));   // mode +1: the whole charge on g-d
    EXPECT_EQ(q[1], t.rv(rvQg));
    // Node b: z_g = I0/Vt; z_s = (-I0 - P25·(-I0))/Vt; z_d = (0 - P25·I0)/Vt.
    EXPECT_EQ(jac[0], 1.0 / kVt);
    EXPECT_EQ(jac[1], (-1.0 - 0.05 * -1.0) / kVt);
    EXPECT_EQ(jac[2], (0.0 - 0.05 * 1.0) / kVt);
    EXPECT_EQ(jac[6], 1.0);
    EXPECT_EQ(jac[7], -1.0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(qjac[k], 0.0);
    EXPECT_NE(qjac[3], 0.0);

    // The residual-only load: the first two batches only, the same values.
    t.loadRhs();
    slots.clear();
    for (const host::LoadBatch &b : t.ldr->batches) slots.push_back(b.slot);
    EXPECT_EQ(slots, (std::vector<int>{1, 2}));
    EXPECT_TRUE(sameBits(t.batch(1), rhs));
    EXPECT_TRUE(sameBits(t.batch(2), q));
}

TEST(TfetLoads, ModeFollowsTheComputedDifferences) {
    {   // V(d) = V(s): mode +1, vds = 0, the charge on g-d.
        Tfet t("B138");
        t.bias(0.2, 0.7, 0.2);
        t.load();
        EXPECT_EQ(t.rv(rvMode), 1.0);
        EXPECT_TRUE(sameBits(t.rv(rvVds), 0.0));
        EXPECT_EQ(t.batch(2)[1], t.rv(rvQg));
        EXPECT_EQ(t.batch(1)[1], 0.0);
    }
    {   // A tie of the two computed differences selects mode +1 with a
        // slightly negative vds.
        Tfet t("B138");
        t.bias(0.3, 1.0, 0.30000000000000004);
        t.load();
        EXPECT_EQ(t.rv(rvModeGS), t.rv(rvModeGD));
        EXPECT_EQ(t.rv(rvMode), 1.0);
        EXPECT_EQ(t.rv(rvVds), -5.551115123125783e-17);
    }
    {   // V(d) below V(s): mode -1, vds measured from the external drain.
        Tfet t("B138");
        t.bias(0.0, 0.9, 0.5);
        t.load();
        EXPECT_EQ(t.rv(rvMode), -1.0);
        EXPECT_EQ(t.rv(rvVds), 0.5);
        EXPECT_EQ(t.rv(rvVgs), 0.9);
        EXPECT_TRUE(sameBits(t.batch(1)[1], -(t.rv(rvIbtbt) + t.rv(rvItat))));
        EXPECT_EQ(t.batch(2)[0], t.rv(rvQg));
        EXPECT_TRUE(sameBits(t.batch(2)[1], 0.0));
        // Mode -1 exchanges the s and d columns of the node-b entries.
        const std::vector<double> jac = t.batch(3);
        EXPECT_EQ(jac[0], 1.0 / kVt);
        EXPECT_EQ(jac[1], (0.0 - 0.05 * 1.0) / kVt);
        EXPECT_EQ(jac[2], (-1.0 - 0.05 * -1.0) / kVt);
    }
}

TEST(TfetLoads, NegativePolarityMirrorsThePositiveOne) {
    struct P {
        double vd, vg, vs;
    };
    for (const P p : {P{0.5, 0.6, 0.0}, P{0.0, 0.9, 0.5}, P{1.2, -0.8, 0.1}}) {
        Params pn = baseParams();
        pn.polarity = -1;
        Tfet a("B138"), n("B138", pn);
        a.bias(p.vd, p.vg, p.vs);
        n.bias(-p.vd, -p.vg, -p.vs);
        a.load();
        n.load();
        for (int slot : {rvVds, rvVgd, rvVgs, rvMode, rvZ, rvIbtbt, rvItat}) EXPECT_TRUE(sameBits(a.rv(slot), n.rv(slot)));
        EXPECT_TRUE(sameBits(n.batch(1)[0], a.batch(1)[0]));
        EXPECT_TRUE(sameBits(n.batch(1)[1], -a.batch(1)[1]));
        EXPECT_EQ(n.rv(rvQg), -a.rv(rvQg));
        EXPECT_EQ(n.batch(2)[0], -a.batch(2)[0]);
        EXPECT_EQ(n.batch(2)[1], -a.batch(2)[1]);
    }
}

// Every value of every batch is scaled by P0 unless it is exactly 1.0, the
// unit entries and zeros included.
TEST(TfetLoads, MultiplicityScalesEveryValue) {
    for (const BuildRef &b : allBuilds()) {
        std::vector<std::vector<double>> unit;
        for (double m : {1.0, 2.0, 0.0}) {
            Params p = baseParams();
            p.r[0] = m;
            Tfet t(b.name, p);
            t.bias(0.5, 0.7, 0.0, 0.02, 1e-9);
            t.load();
            std::vector<std::vector<double>> got = {t.batch(1), t.batch(2), t.batch(3), t.batch(5)};
            if (m == 1.0) {
                unit = got;
                continue;
            }
            for (size_t k = 0; k < got.size(); ++k) {
                ASSERT_EQ(got[k].size(), unit[k].size());
                for (size_t i = 0; i < got[k].size(); ++i)
                    EXPECT_TRUE(sameBits(got[k][i], unit[k][i] * m))
                        << b.name << " P0 " << m << " batch " << k << " value " << i;
            }
        }
    }
}

TEST(TfetLoads, SharedGroundBranchCarriesTheQuantityAlone) {
    for (const char *build : {"B138", "B133", "B148"}) {
        SCOPED_TRACE(build);
        Tfet t(build, baseParams(), false);
        ASSERT_EQ(t.module->finalize(*t.inst), 1);
        t.module->createBranches(*t.inst);
        t.module->createBranches(*t.inst);   // the branch is now shared
        t.module->createSystemStateVars(*t.inst);
        t.module->reportTopology(*t.inst);
        t.module->setAnalogStamp(*t.inst);
        t.bias(0.5, 0.7, 0.0, 0.02, 1e-9);
        t.load();
        const std::vector<double> rhs = t.batch(1), jac = t.batch(3);
        const double node = std::string(build) == "B138" ? t.rv(rvZ) : t.rv(rvQg);
        EXPECT_TRUE(sameBits(rhs[0], node));
        EXPECT_TRUE(sameBits(rhs.back(), 0.0));
        EXPECT_TRUE(sameBits(jac[6], 0.0));
        EXPECT_TRUE(sameBits(jac[7], 0.0));
        const long reads = t.ldr->getSolCalls;
        EXPECT_EQ(reads, std::string(build) == "B138" ? 8 : std::string(build) == "B133" ? 12 : 10);
    }
}

// The solution reads of one load, in order.
TEST(TfetLoads, SolutionReadsInTheirOrder) {
    struct Recorder {
        static double getSol(VKR_StateVar *sv, VKR_ContribLoader *l, VKR_DeviceInst *inst) {
            seq().push_back(sv);
            return original()(sv, l, inst);
        }
        static std::vector<VKR_StateVar *> &seq() {
            static std::vector<VKR_StateVar *> s;
            return s;
        }
        static decltype(VKR_ContribLoader::pGetSol) &original() {
            static decltype(VKR_ContribLoader::pGetSol) f = nullptr;
            return f;
        }
    };
    struct Case {
        const char *build;
        double vd, vs;
        const char *reads;
    };
    for (const Case c : {Case{"B138", 0.5, 0.0, "gsgddsgsXb"}, Case{"B138", 0.0, 0.5, "gsgdsdgdXb"},
                         Case{"B133", 0.5, 0.0, "gsgddsgsgsgdXb"}, Case{"B148", 0.5, 0.0, "gsgddsgsgdXb"}}) {
        Tfet t(c.build);
        t.bias(c.vd, 0.7, c.vs);
        Recorder::original() = t.ldr->rawSlots().pGetSol;
        t.ldr->rawSlots().pGetSol = &Recorder::getSol;
        Recorder::seq().clear();
        t.load();
        std::string got;
        for (VKR_StateVar *sv : Recorder::seq())
            got += sv == t.d ? 'd' : sv == t.g ? 'g' : sv == t.s ? 's' : sv == t.b ? 'b' : 'X';
        EXPECT_EQ(got, c.reads) << c.build;
        t.ldr->rawSlots().pGetSol = Recorder::original();
    }
}

// A missing state variable reads 0.0 without a loader call.
TEST(TfetLoads, NullGateReadsZeroWithoutACall) {
    Tfet a("B138");
    a.bias(0.5, 0.0, 0.1);
    a.load();
    Tfet n("B138", baseParams(), false);
    n.inst->connect(1, nullptr);
    n.setup();
    n.bias(0.5, 0.0, 0.1);
    n.load();
    EXPECT_TRUE(sameBits(n.batch(1), a.batch(1)));
    EXPECT_TRUE(sameBits(n.batch(2), a.batch(2)));
    EXPECT_EQ(n.ldr->getSolCalls, a.ldr->getSolCalls - 3);
    EXPECT_EQ(n.ldr->badGetSol, 0);
}

// A load with the flag clear reproduces, bit for bit, what a load with the
// flag set gives at that solution; changed parameters wait for the flag.
TEST(TfetLoads, FlagClearLoadsReuseTheParameterOnlyValues) {
    for (const BuildRef &b : allBuilds()) {
        SCOPED_TRACE(b.name);
        Tfet a(b.name), fresh(b.name);
        a.bias(0.3, 0.2, 0.0);
        a.load();
        ASSERT_EQ(a.flag(), 0);
        a.bias(0.0, 0.8, 0.4);   // other mode, other region
        a.load();
        fresh.bias(0.0, 0.8, 0.4);
        fresh.load();
        const auto ra = a.rvs(), rf = fresh.rvs();
        for (int i = 0; i < kNumRV; ++i) EXPECT_TRUE(sameBits(ra[i], rf[i])) << "slot " << i;
        for (int slot : {1, 2, 3, 5}) EXPECT_TRUE(sameBits(a.batch(slot), fresh.batch(slot))) << "slot " << slot;
        EXPECT_TRUE(sameBits(std::vector<double>(a.cache(), a.cache() + kCacheSize),
                             std::vector<double>(fresh.cache(), fresh.cache() + kCacheSize)));

        // A temperature change is seen only once the flag is forced.
        a.inst->real(31) = 350.0;
        a.load();
        EXPECT_TRUE(sameBits(a.batch(1)[1], fresh.batch(1)[1]));
        a.module->forceExecInvarCode(*a.inst, 1);
        a.load();
        EXPECT_NE(a.batch(1)[1], fresh.batch(1)[1]);
        EXPECT_EQ(a.rv(tatT), 350.0);
    }
}

// Both loads carry the same statements: the same _RV values and residuals.
TEST(TfetLoads, ResidualLoadLeavesWhatTheFullLoadLeaves) {
    struct P {
        double vd, vg, vs;
    };
    for (const BuildRef &b : allBuilds()) {
        for (const P p : {P{0.5, 0.6, 0.0}, P{0.0, 0.8, 0.4}, P{0.5, -1.0, 0.0}, P{1.5, 1.8, 0.0}, P{0.2, -0.3, 0.2}}) {
            Tfet f(b.name), r(b.name);
            for (int pass = 0; pass < 2; ++pass) {   // flag set, then clear
                f.bias(p.vd, p.vg, p.vs, 0.01, 2e-9);
                r.bias(p.vd, p.vg, p.vs, 0.01, 2e-9);
                f.load();
                r.loadRhs();
                const auto rf = f.rvs(), rr = r.rvs();
                for (int i = 0; i < kNumRV; ++i)
                    EXPECT_TRUE(sameBits(rf[i], rr[i])) << b.name << " slot " << i << " at vg " << p.vg;
                EXPECT_TRUE(sameBits(f.batch(1), r.batch(1))) << b.name;
                EXPECT_TRUE(sameBits(f.batch(2), r.batch(2))) << b.name;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Simulator parameters
// ---------------------------------------------------------------------------

struct Asked {
    std::string name;
    double dflt;
};
std::vector<Asked> &asked() {
    static std::vector<Asked> a;
    return a;
}
template <int K>
double recorded(VKR_DeviceInst *, double dflt) {
    static const char *names[] = {"gmin", "gdev", "cmin"};
    static const double values[] = {4e-11, 7e-12, 5e-15};
    asked().push_back({names[K], dflt});
    return values[K];
}

// An instance on a host whose three parameters record every question.
void recordingHost(Tfet &t) {
    t.sim.setSimParamFn("gmin", &recorded<0>);
    t.sim.setSimParamFn("gdev", &recorded<1>);
    t.sim.setSimParamFn("cmin", &recorded<2>);
    t.setup();
    asked().clear();
    t.bias(0.5, 0.6, 0.0);
}

TEST(TfetLoads, SimulatorParametersThroughThePassThroughEntry) {
    {   // The host knows none: the defaults come back.
        Tfet t("B138");
        t.bias(0.5, 0.6, 0.0);
        t.load();
        EXPECT_EQ(t.rv(rvGdev), 1e-12);
        EXPECT_TRUE(sameBits(t.rv(rvCmin), 0.0));
    }
    {   // Only "gmin": the pass-through "gdev" returns it.
        Tfet t("B138", baseParams(), false);
        t.sim.setSimParam("gmin", 3e-11);
        t.setup();
        t.bias(0.5, 0.6, 0.0);
        t.load();
        EXPECT_EQ(t.rv(rvGdev), 3e-11);
    }
    {   // All three asked, in order, at every load, with their defaults.
        Tfet t("B138", baseParams(), false);
        recordingHost(t);
        t.load();
        t.loadRhs();
        ASSERT_EQ(asked().size(), 6u);
        for (int k : {0, 3}) {
            EXPECT_EQ(asked()[k].name, "gmin");
            EXPECT_EQ(asked()[k].dflt, 1e-12);
            EXPECT_EQ(asked()[k + 1].name, "gdev");
            EXPECT_EQ(asked()[k + 1].dflt, 4e-11);
            EXPECT_EQ(asked()[k + 2].name, "cmin");
            EXPECT_EQ(asked()[k + 2].dflt, 0.0);
        }
        EXPECT_EQ(t.rv(rvGdev), 7e-12);
        EXPECT_EQ(t.rv(rvCmin), 5e-15);
        // Neither value reaches a loaded value of the core build.
        Tfet plain("B138");
        plain.bias(0.5, 0.6, 0.0);
        plain.load();
        EXPECT_TRUE(sameBits(t.batch(1), plain.batch(1)));
        EXPECT_TRUE(sameBits(t.batch(2), plain.batch(2)));
    }
    {   // A capacitance build asks "cmin" first for its capacitance.
        Tfet t("B133", baseParams(), false);
        recordingHost(t);
        t.load();
        ASSERT_EQ(asked().size(), 4u);
        EXPECT_EQ(asked()[0].name, "cmin");
        EXPECT_EQ(asked()[0].dflt, 1e-19);
        EXPECT_EQ(asked()[1].name, "gmin");
        EXPECT_EQ(asked()[3].name, "cmin");
        EXPECT_EQ(asked()[3].dflt, 0.0);
    }
}

// Degenerate parameters are not checked: the batches still go out whole.
TEST(TfetLoads, ZeroOxideThicknessStillLoadsEveryValue) {
    Params p = baseParams();
    p.r[32] = 0.0;
    Tfet t("B138", p);
    t.bias(0.5, 0.6, 0.0);
    t.load();
    EXPECT_TRUE(std::isinf(t.rv(rvCox)));
    EXPECT_EQ(t.rv(rvLambda), 0.0);
    EXPECT_EQ(t.batch(1).size(), 5u);
    EXPECT_EQ(t.batch(3).size(), 8u);
    EXPECT_EQ(t.batch(5).size(), 6u);
    EXPECT_FALSE(std::isfinite(t.batch(1)[1]));
}

}  // namespace
}  // namespace famb

#endif
