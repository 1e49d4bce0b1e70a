// Loads of the switching-gate transistor builds through the test host: the
// full load's Jacobian against finite differences of the residual load in
// every operating region, the residual load equal to the full load's
// residuals, the gate branch in its two modes, multiplicity, the initial
// offset of the gate charge and the build differences from A002.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <cmath>
#include <limits>

#include "fet_fixture.h"

namespace fama {
namespace {


// Static right-hand side indices (storage order).
enum { rCh, rDrain, rSource, rSiB, rDiB, rGfeB, rBranch, rPair };

struct Region {
    const char *name;
    Bias v;
    double ibr, ddt, idt;
};

const Region kRegions[] = {
    {"subthreshold", {0.62, 0.35, 0.0, 0.0, 0.15, 0.6, 0.01}, 1e-9, 1e3, 1e-17},
    {"linear", {0.07, 1.1, 0.0, 0.0, 1.2, 0.06, 0.01}, -1e-9, -2e2, 0.0},
    {"saturation", {1.15, 1.3, 0.0, -0.2, 1.0, 1.1, 0.02}, 2e-9, 5e2, 2e-17},
    {"reverse mode", {0.0, 1.05, 1.15, -0.1, 1.0, 0.02, 1.1}, 0.0, 1e2, 0.0},
    {"reverse subthreshold", {0.0, 0.1, 0.52, 0.0, 0.1, 0.01, 0.5}, 0.0, 1e2, 0.0},
};

TEST(FetLoads, JacobianMatchesDifferencesInEveryRegionAndBuild) {
    for (const BuildRef &bld : allBuilds()) {
        for (const Region &rg : kRegions) {
            for (double thick : {1e-8, 0.0}) {
                FetParams p = baseParams();
                p.r[29] = thick;
                Fet f(bld.name, p);
                host::Loader ldr(f.sim);
                f.apply(ldr, rg.v, rg.ibr, rg.ddt, rg.idt);
                expectJacobianMatchesDifferences(
                    f, ldr, bld.name + " " + rg.name + (thick != 0.0 ? " flow" : " potential"));
            }
        }
    }
}

TEST(FetLoads, JacobianMatchesDifferencesForOtherDevices) {
    struct Case {
        const char *name;
        void (*edit)(FetParams &);
        Bias v;
    };
    const Case cases[] = {
        {"drift-diffusion partition", [](FetParams &p) { p.chargeModel = 1; }, {0.52, 1.1, 0.0, 0.0, 1.0, 0.5, 0.02}},
        {"zero body factor", [](FetParams &p) { p.r[23] = 0.0; }, {0.52, 1.0, 0.0, 0.0, 0.9, 0.5, 0.02}},
        {"p-type", [](FetParams &p) { p.polarity = -1; }, {-0.82, -1.1, 0.0, 0.0, -1.0, -0.8, -0.02}},
        {"multiplicity 3", [](FetParams &p) { p.r[0] = 3.0; }, {1.15, 1.3, 0.0, -0.2, 1.0, 1.1, 0.02}},
    };
    for (const Case &c : cases) {
        FetParams p = baseParams();
        c.edit(p);
        Fet f("A002", p);
        host::Loader ldr(f.sim);
        f.apply(ldr, c.v, 1e-9, 3e2, 1e-17);
        expectJacobianMatchesDifferences(f, ldr, c.name);
    }
}

TEST(FetLoads, JacobianAtTheInitialStepLoad) {
    // The offset follows the gate charge at this load, so the polarisation
    // (and the branch row through it) has no node derivatives there. The
    // builds start the layer at 0, +-Pc or +-sqrt(3) Pc, Pc the turning
    // point of the law (an infinite capacitance there, where A028 and A029
    // start): the integral shifts P by 0.37 Pc, at least that far from it.
    const FetParams p = baseParams();
    const double Pc = std::sqrt(2.0 / 3.0) * p.r[11], area = (p.r[10] - p.r[20]) * 1e-4 * p.r[17];
    for (const BuildRef &b : allBuilds()) {
        Fet f(b.name);
        host::Loader ldr(f.sim);
        ldr.initialStep = true;
        f.apply(ldr, kRegions[2].v, 1e-9, 4e2, 0.37 * Pc * area);
        expectJacobianMatchesDifferences(f, ldr, b.name + " initial step");
        ldr.clearAssembly();
        f.module->load(*f.inst, ldr);
        // The branch row's node entries (the eight-term frame has none: its
        // time derivative's doublets carry them).
        const host::LoadBatch *jac = moduleBatch(ldr, 3, f);
        if (jac->values.size() == 21) {
            for (int k = 10; k <= 15; ++k) EXPECT_EQ(jac->values[k], 0.0) << b.name << " " << k;
        }
    }
}

TEST(FetLoads, ResidualLoadHandsOverTheFullLoadsResiduals) {
    for (const BuildRef &bld : allBuilds()) {
        for (const Region &rg : kRegions) {
            Fet full(bld.name), rhs(bld.name);
            host::Loader l1(full.sim), l2(rhs.sim);
            full.apply(l1, rg.v, rg.ibr, rg.ddt, rg.idt);
            rhs.apply(l2, rg.v, rg.ibr, rg.ddt, rg.idt);
            for (int k = 0; k < 2; ++k) {
                l1.clearRecords();
                l2.clearRecords();
                full.module->load(*full.inst, l1);
                rhs.module->loadRhs(*rhs.inst, l2);
                for (int slot : {1, 2}) {
                    EXPECT_EQ(moduleBatch(l1, slot, full)->values, moduleBatch(l2, slot, rhs)->values)
                        << bld.name << " " << rg.name << " slot " << slot;
                }
                for (size_t i = 0; i < full.ls().RV.size(); ++i) {
                    const double a = full.rv(i), b = rhs.rv(i);
                    EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << bld.name << " _RV " << i;
                }
            }
        }
    }
}

TEST(FetLoads, BatchesHaveTheStampCountsAndTheLoadEndsWithTheFlagClear) {
    Fet f("A002");
    host::Loader ldr(f.sim);
    f.apply(ldr, kRegions[2].v);
    ASSERT_EQ(f.ls().execInvarFlag, 1);
    f.module->load(*f.inst, ldr);
    EXPECT_EQ(f.ls().execInvarFlag, 0);
    EXPECT_EQ(moduleBatch(ldr, 1, f)->values.size(), 8u);
    EXPECT_EQ(moduleBatch(ldr, 2, f)->values.size(), 3u);
    EXPECT_EQ(moduleBatch(ldr, 3, f)->values.size(), 21u);
    EXPECT_EQ(moduleBatch(ldr, 5, f)->values.size(), 18u);
    // Order of the slots: the module's four batches, then the operators'
    // own loads (time derivative first).
    std::vector<int> slots;
    for (const host::LoadBatch &b : ldr.batches) slots.push_back(b.slot);
    ASSERT_GE(slots.size(), 4u);
    // Series resistances: (V(d) - V(di))/rd and its two derivatives.
    const double rd = 1e-4 / 1e-6 * 100.0;
    const Bias &v = kRegions[2].v;
    EXPECT_DOUBLE_EQ(moduleBatch(ldr, 1, f)->values[rDrain], (v.d - v.di) / rd);
    EXPECT_DOUBLE_EQ(moduleBatch(ldr, 1, f)->values[rSource], (v.si - v.s) / rd);
    EXPECT_DOUBLE_EQ(moduleBatch(ldr, 3, f)->values[6], -1.0 / rd);
    EXPECT_DOUBLE_EQ(moduleBatch(ldr, 3, f)->values[7], 1.0 / rd);
    for (int k : {rSiB, rDiB, rGfeB}) EXPECT_EQ(moduleBatch(ldr, 1, f)->values[k], 0.0);

    // A second load at the same solution hands over the same values from
    // the cached parameter-only quantities.
    const auto first = moduleBatch(ldr, 1, f)->values;
    const auto firstJ = moduleBatch(ldr, 3, f)->values;
    ldr.clearRecords();
    f.module->load(*f.inst, ldr);
    EXPECT_EQ(moduleBatch(ldr, 1, f)->values, first);
    EXPECT_EQ(moduleBatch(ldr, 3, f)->values, firstJ);
}

TEST(FetLoads, MultiplicityScalesTheModulesValuesOnly) {
    auto loadWith = [](double mult, std::vector<std::vector<double>> &mod, std::vector<std::vector<double>> &ops) {
        FetParams p = baseParams();
        p.r[0] = mult;
        Fet f("A002", p);
        host::Loader ldr(f.sim);
        f.apply(ldr, kRegions[2].v, 1e-9, 3e2, 1e-17);
        f.module->load(*f.inst, ldr);
        for (int slot : {1, 2, 3, 5}) mod.push_back(moduleBatch(ldr, slot, f)->values);
        for (const host::LoadBatch &b : ldr.batches)
            if (!b.stamps.empty() && (b.stamps[0]->args[0] == f.ddtVar() || b.stamps[0]->args[0] == f.idtVar()))
                ops.push_back(b.values);
    };
    std::vector<std::vector<double>> m1, o1, m2, o2, m0, o0;
    loadWith(1.0, m1, o1);
    loadWith(2.0, m2, o2);
    loadWith(0.0, m0, o0);
    ASSERT_EQ(m1.size(), m2.size());
    for (size_t k = 0; k < m1.size(); ++k) {
        for (size_t i = 0; i < m1[k].size(); ++i) {
            EXPECT_EQ(m2[k][i], 2.0 * m1[k][i]) << k << "," << i;
            EXPECT_EQ(m0[k][i], 0.0 * m1[k][i]) << k << "," << i;
        }
    }
    // The operators' own loads are unscaled.
    EXPECT_FALSE(o1.empty());
    EXPECT_EQ(o1, o2);
    EXPECT_EQ(o1, o0);
}

TEST(FetLoads, ShortedGateBranchWhileTheLayerThicknessIsZero) {
    FetParams p = baseParams();
    p.r[29] = 0.0;
    Fet f("A002", p);
    host::Loader ldr(f.sim);
    const Bias v = kRegions[2].v;
    f.apply(ldr, v, 2e-6, 3e2, 1e-17);
    f.module->load(*f.inst, ldr);
    const auto &rhs = moduleBatch(ldr, 1, f)->values;
    const auto &jac = moduleBatch(ldr, 3, f)->values;
    EXPECT_EQ(rhs[rBranch], -(v.g - v.gfe));
    EXPECT_EQ(rhs[rPair], 2e-6);
    EXPECT_EQ(jac[16], -1.0);
    for (int k : {10, 11, 12, 13, 14, 15, 17, 18, 20}) EXPECT_EQ(jac[k], 0.0) << k;
    EXPECT_EQ(jac[19], 1.0);
    // No time-derivative argument is set while the branch is a short.
    for (const host::LoadBatch &b : ldr.batches)
        if (b.slot == 2 && !b.stamps.empty()) {
            EXPECT_NE(b.stamps[0]->args[0], f.ddtVar());
        }
    EXPECT_EQ(f.rv(6), 0.0);  // feField
}

TEST(FetLoads, FlowModeBranchRow) {
    Fet f("A002");
    host::Loader ldr(f.sim);
    const Bias v = kRegions[2].v;
    const double ibr = 3e-9, y = 250.0;
    f.apply(ldr, v, ibr, y, 1e-17);
    f.module->load(*f.inst, ldr);
    const auto &rhs = moduleBatch(ldr, 1, f)->values;
    const auto &jac = moduleBatch(ldr, 3, f)->values;
    const double A = (1e-6 - 1e-7) * 1e-4 * 1e-6;
    const double feGain = f.rv(0);
    EXPECT_NEAR(rhs[rBranch], A * feGain * y - ibr, 1e-12 * std::fabs(A * feGain * y));
    EXPECT_EQ(rhs[rPair], ibr);
    EXPECT_EQ(jac[16], 0.0 / 1e6);
    EXPECT_NEAR(jac[17], A * feGain, 1e-14 * std::fabs(A * feGain));
    EXPECT_EQ(jac[19], 1.0);
    EXPECT_EQ(jac[20], -1.0);
    // feGain = 1/(feThick*(2a + 12 b pol^2)).
    const double a = f.rv(79), b = f.rv(80), pol = f.rv(28);
    EXPECT_DOUBLE_EQ(feGain, 1.0 / (1e-8 * (2 * a + 12 * b * pol * pol)));
    EXPECT_DOUBLE_EQ(f.rv(6), (v.g - v.gfe) / 1e-8);   // feField
}

TEST(FetLoads, ZeroLeakResistanceMakesTheFlowBranchNotANumber) {
    FetParams p = baseParams();
    p.r[13] = 0.0;
    Fet f("A002", p);
    host::Loader ldr(f.sim);
    f.apply(ldr, kRegions[2].v, 1e-9, 3e2);
    f.module->load(*f.inst, ldr);
    EXPECT_TRUE(std::isnan(moduleBatch(ldr, 1, f)->values[rBranch]));
    EXPECT_TRUE(std::isnan(moduleBatch(ldr, 3, f)->values[16]));
    // The unloaded gate leaks with gateLeakRes = 0 change nothing loaded.
    FetParams q = baseParams();
    q.r[30] = 0.0;
    Fet g("A002", q), ref("A002");
    host::Loader lg(g.sim), lr(ref.sim);
    g.apply(lg, kRegions[2].v, 1e-9, 3e2);
    ref.apply(lr, kRegions[2].v, 1e-9, 3e2);
    g.module->load(*g.inst, lg);
    ref.module->load(*ref.inst, lr);
    EXPECT_TRUE(std::isinf(g.rv(7)));  // igS
    for (int slot : {1, 2, 3, 5}) EXPECT_EQ(moduleBatch(lg, slot, g)->values, moduleBatch(lr, slot, ref)->values);
}

TEST(FetLoads, InitialStepSetsTheOffsetAndTheRemanentPolarisation) {
    Fet f("A002");
    host::Loader ldr(f.sim);
    f.apply(ldr, kRegions[2].v);
    f.module->load(*f.inst, ldr);
    EXPECT_EQ(f.rv(34), 0.0);  // no initial step yet
    ldr.initialStep = true;
    f.module->load(*f.inst, ldr);
    const double a = f.rv(79), b = f.rv(80);
    const double pol0 = std::sqrt(-a / (2 * b));
    EXPECT_NEAR(f.rv(28), pol0, 1e-9 * pol0);
    const double qginit = f.rv(34);
    EXPECT_NE(qginit, 0.0);
    // Later loads keep the offset; the polarisation moves with the gate charge.
    ldr.initialStep = false;
    Bias v = kRegions[2].v;
    v.gfe += 0.05;
    f.apply(ldr, v);
    f.module->load(*f.inst, ldr);
    EXPECT_EQ(f.rv(34), qginit);
    const double A = (1e-6 - 1e-7) * 0.0001 * 1e-6;
    EXPECT_DOUBLE_EQ(f.rv(28), (f.rv(32) - qginit) / A);
    // Without ferroelectric coefficients (feCoeffE = 0: feA = feB = 0) the
    // offset is not a number.
    FetParams p = baseParams();
    p.r[9] = 0.0;
    Fet g("A002", p);
    host::Loader lg(g.sim);
    lg.initialStep = true;
    g.apply(lg, kRegions[2].v);
    g.module->load(*g.inst, lg);
    EXPECT_TRUE(std::isnan(g.rv(34)));
}

TEST(FetLoads, SwitchingTheLayerThicknessReportsUntilAPointIsAccepted) {
    FetParams p = baseParams();
    p.r[29] = 0.0;
    Fet f("A002", p);
    host::Loader ldr(f.sim);
    f.apply(ldr, kRegions[1].v);
    // A fresh instance holds the flow form, so every potential-form load reports.
    for (int k = 0; k < 3; ++k) {
        ldr.clearRecords();
        f.module->load(*f.inst, ldr);
        ASSERT_EQ(ldr.discontinuities.size(), 1u) << k;
        EXPECT_EQ(ldr.discontinuities[0].kind, 1);
        EXPECT_EQ(ldr.discontinuities[0].var, f.ibr());
    }
    f.module->accept(*f.inst, ldr);
    ldr.clearRecords();
    f.module->load(*f.inst, ldr);
    EXPECT_TRUE(ldr.discontinuities.empty());
    // Back to the flow form: reported in both loads until the next accept.
    f.inst->real(29) = 1e-8;
    for (int k = 0; k < 2; ++k) {
        ldr.clearRecords();
        k == 0 ? f.module->load(*f.inst, ldr) : f.module->loadRhs(*f.inst, ldr);
        EXPECT_EQ(ldr.discontinuities.size(), 1u) << k;
    }
    f.module->setMemoryStates(*f.inst);
    ldr.clearRecords();
    f.module->load(*f.inst, ldr);
    EXPECT_TRUE(ldr.discontinuities.empty());
}

TEST(FetLoads, SharedGateBranchLoadsNoBranchTerms) {
    for (const char *build : {"A002", "A036"}) {
        Fet f(build);
        // A second request for the same branch on this instance shares it.
        f.module->createBranches(*f.inst);
        ASSERT_EQ(f.ibr()->pBranchInfo->refCount, 2);
        ASSERT_EQ(f.ls().branchShared[6], 1);
        host::Loader ldr(f.sim);
        const Bias v = kRegions[2].v;
        f.apply(ldr, v, 3e-9, 250.0);
        f.module->load(*f.inst, ldr);
        const auto &rhs = moduleBatch(ldr, 1, f)->values;
        const auto &jac = moduleBatch(ldr, 3, f)->values;
        EXPECT_EQ(rhs[rPair], 0.0) << build;
        EXPECT_EQ(jac[19], 0.0) << build;
        EXPECT_EQ(jac[20], 0.0) << build;
        // Only the flow value: A = feArea, with the leakage term in A036's frame.
        const double A = (1e-6 - 1e-7) * 1e-4 * 1e-6;
        const double leak = f.ref.frame == "leak" ? (v.g - v.gfe) / 1e6 : 0.0;
        const double flow = A * f.rv(0) * 250.0 + leak;
        EXPECT_NEAR(rhs[rBranch], flow, 1e-12 * std::fabs(flow)) << build;
        EXPECT_EQ(jac[16], f.ref.frame == "leak" ? 1.0 / 1e6 : 0.0) << build;
        // Reported branches skip the shared one.
        f.sim.unnamedBranches.clear();
        f.module->reportTopology(*f.inst);
        EXPECT_EQ(f.sim.unnamedBranches.size(), 6u) << build;
        for (const auto &r : f.sim.unnamedBranches) EXPECT_NE(r.name, "_ub_g_gfe_i");
    }
}

TEST(FetLoads, ParameterOnlyValuesWaitForTheFlag) {
    Fet f("A002");
    host::Loader ldr(f.sim);
    f.apply(ldr, kRegions[2].v);
    f.module->load(*f.inst, ldr);
    const double leff = f.rv(22), vdsatV = f.rv(59);
    f.inst->real(10) = 2e-6;
    f.module->load(*f.inst, ldr);
    EXPECT_EQ(f.rv(22), leff);
    EXPECT_EQ(f.rv(59), vdsatV);
    f.module->forceExecInvarCode(*f.inst, 1);
    f.module->load(*f.inst, ldr);
    EXPECT_DOUBLE_EQ(f.rv(22), 2e-6 - 1e-7);
    EXPECT_NE(f.rv(59), vdsatV);
}

// --- Builds against A002 ----------------------------------------------------

struct Loaded {
    std::vector<std::vector<double>> batches;  // slots 1, 2, 3, 5
    std::vector<double> rv;
};

Loaded loadSequence(const std::string &build, const FetParams &p, const std::vector<Bias> &seq,
                    int eventAt = 0) {
    Fet f(build, p);
    host::Loader ldr(f.sim);
    Loaded out;
    for (size_t k = 0; k < seq.size(); ++k) {
        f.apply(ldr, seq[k], 1e-9 * k, 100.0 * k, 1e-18 * k);
        ldr.initialStep = static_cast<int>(k) == eventAt;
        ldr.clearRecords();
        f.module->load(*f.inst, ldr);
        f.module->accept(*f.inst, ldr);
    }
    for (int slot : {1, 2, 3, 5}) out.batches.push_back(moduleBatch(ldr, slot, f)->values);
    out.rv = elements(f.ls().RV);
    return out;
}

const std::vector<Bias> kSequence = {
    {0.8, 1.0, 0.0, 0.0, 0.9, 0.75, 0.03},
    {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03},
    {0.0, 1.1, 0.9, 0.0, 1.0, 0.03, 0.85},
};

TEST(FetBuilds, A041LoadsWhatA002Loads) {
    const Loaded a = loadSequence("A002", baseParams(), kSequence);
    const Loaded b = loadSequence("A041", baseParams(), kSequence);
    EXPECT_EQ(a.batches, b.batches);
    EXPECT_EQ(a.rv, b.rv);
}

TEST(FetBuilds, A127LoadsChargesWithoutOverlap) {
    for (double thick : {1e-8, 0.0}) {
        FetParams p = baseParams();
        p.r[29] = thick;
        const Loaded a = loadSequence("A002", p, kSequence);
        const Loaded c = loadSequence("A127", p, kSequence);
        // Same state and static loads; reactive values differ by the overlap charges.
        EXPECT_EQ(a.rv, c.rv);
        EXPECT_EQ(a.batches[0], c.batches[0]);
        EXPECT_EQ(a.batches[2], c.batches[2]);
        const double W = 1e-6, qovS = a.rv[45], qovD = a.rv[27];
        EXPECT_NEAR(c.batches[1][0], a.batches[1][0] + W * qovS, 1e-12 * std::fabs(a.batches[1][0]) + 1e-30);
        EXPECT_NEAR(c.batches[1][1], a.batches[1][1] + W * qovD, 1e-12 * std::fabs(a.batches[1][1]) + 1e-30);
        EXPECT_NEAR(c.batches[1][2], a.batches[1][2] - W * (qovS + qovD), 1e-12 * std::fabs(a.batches[1][2]) + 1e-30);
        EXPECT_EQ(c.batches[1][0], a.rv[43]);
        EXPECT_EQ(c.batches[1][1], a.rv[25]);
        EXPECT_EQ(c.batches[1][2], a.rv[32]);
        // Reactive Jacobian: seven entries move by multiples of W*Cov.
        const double cov = a.rv[3];
        const auto &ja = a.batches[3], &jc = c.batches[3];
        const double tol = 1e-9 * W * cov;
        EXPECT_NEAR(jc[0], ja[0] + W * cov, tol);     // si-b, gfe
        EXPECT_NEAR(jc[1], ja[1] - W * cov, tol);     // si-b, si
        EXPECT_NEAR(jc[6], ja[6] + W * cov, tol);     // di-b, gfe
        EXPECT_NEAR(jc[8], ja[8] - W * cov, tol);     // di-b, di
        EXPECT_NEAR(jc[12], ja[12] - 2 * W * cov, tol);
        EXPECT_NEAR(jc[13], ja[13] + W * cov, tol);
        EXPECT_NEAR(jc[14], ja[14] + W * cov, tol);
        for (int k : {2, 3, 4, 5, 7, 9, 10, 11, 15, 16, 17}) EXPECT_EQ(jc[k], ja[k]) << k;
    }
    // The added overlap capacitance changes nothing A127 loads.
    FetParams p = baseParams();
    p.r[8] = 0.0;
    const Loaded c0 = loadSequence("A127", p, kSequence);
    const Loaded c1 = loadSequence("A127", baseParams(), kSequence);
    EXPECT_EQ(c0.batches, c1.batches);
    EXPECT_NE(c0.rv[3], c1.rv[3]);
}

TEST(FetBuilds, A124WithoutAddedOverlapLoadsThePrimedCharges) {
    FetParams p = baseParams();
    p.r[8] = 0.0;
    const Loaded a = loadSequence("A002", p, kSequence);
    const Loaded c = loadSequence("A124", p, kSequence);
    EXPECT_EQ(a.rv, c.rv);
    EXPECT_EQ(a.batches[0], c.batches[0]);
    EXPECT_EQ(a.batches[2], c.batches[2]);
    EXPECT_EQ(c.batches[1][0], a.rv[43]);
    EXPECT_EQ(c.batches[1][1], a.rv[25]);
    EXPECT_EQ(c.batches[1][2], a.rv[32]);
    // The three reactive residuals sum to -qb.
    EXPECT_NEAR(c.batches[1][0] + c.batches[1][1] + c.batches[1][2], -c.rv[23], 1e-12 * std::fabs(c.rv[23]));
}

TEST(FetBuilds, A124AddedOverlapMovesTheGateCharge) {
    // At one solution, qgi exceeds A002's by W*Cadd*(2 V(gfe) - V(si) - V(di)).
    const std::vector<Bias> one = {kSequence[1]};
    const Loaded a = loadSequence("A002", baseParams(), one, -1);
    const Loaded c = loadSequence("A124", baseParams(), one, -1);
    const Bias &v = kSequence[1];
    const double W = 1e-6, cAdd = 1e-11;
    EXPECT_NEAR(c.rv[32] - a.rv[32], W * cAdd * (2 * v.gfe - v.si - v.di), 1e-6 * W * cAdd);
    EXPECT_NEAR(c.batches[1][0] + c.batches[1][1] + c.batches[1][2], -c.rv[23], 1e-12 * std::fabs(c.rv[23]));
    // Reactive Jacobian: the overlap terms through qsi, qdi, qgi.
    Fet fa("A002"), fc("A124");
    host::Loader la(fa.sim), lc(fc.sim);
    fa.apply(la, v);
    fc.apply(lc, v);
    fa.module->load(*fa.inst, la);
    fc.module->load(*fc.inst, lc);
    const auto &ja = moduleBatch(la, 5, fa)->values, &jc = moduleBatch(lc, 5, fc)->values;
    const double cov = fa.rv(3), tol = 1e-9 * W * cov;
    EXPECT_NEAR(jc[0], ja[0] + W * cov - W * cAdd, tol);
    EXPECT_NEAR(jc[1], ja[1] - W * cov + W * cAdd, tol);
    EXPECT_NEAR(jc[12], ja[12] - 2 * W * cov + 2 * W * cAdd, tol);
}

TEST(FetBuilds, A125LoadsTheGeometricOverlapOnly) {
    const Bias v = kSequence[1];
    const double W = 1e-6, cAdd = 1e-11;
    Fet fa("A002"), fc("A125");
    host::Loader la(fa.sim), lc(fc.sim);
    fa.apply(la, v);
    fc.apply(lc, v);
    fa.module->load(*fa.inst, la);
    fc.module->load(*fc.inst, lc);
    const auto &qa = moduleBatch(la, 2, fa)->values, &qc = moduleBatch(lc, 2, fc)->values;
    EXPECT_EQ(qc[0], fa.rv(42) + W * ((v.gfe - v.si) * cAdd));
    EXPECT_EQ(qc[1], (v.gfe - v.di) * cAdd * W + fa.rv(24));
    EXPECT_EQ(qc[0], fc.rv(43));
    EXPECT_EQ(qc[1], fc.rv(25));
    EXPECT_EQ(qc[2], fc.rv(32));
    EXPECT_NE(qa[0], qc[0]);
    // Reactive Jacobian: the seven entries move by W*Cadd.
    const auto &ja = moduleBatch(la, 5, fa)->values, &jc = moduleBatch(lc, 5, fc)->values;
    const double tol = 1e-9 * W * fa.rv(3);
    EXPECT_EQ(jc[0], W * cAdd + ja[0]);
    EXPECT_EQ(jc[1], ja[1] - W * cAdd);
    EXPECT_EQ(jc[6], W * cAdd + ja[6]);
    EXPECT_EQ(jc[8], ja[8] - W * cAdd);
    EXPECT_NEAR(jc[12], ja[12] - 2 * W * cAdd, tol);
    EXPECT_NEAR(jc[13], ja[13] + W * cAdd, tol);
    EXPECT_NEAR(jc[14], ja[14] + W * cAdd, tol);
    for (int k : {2, 3, 4, 5, 7, 9, 10, 11, 15, 16, 17}) EXPECT_EQ(jc[k], ja[k]) << k;

    // With Cadd = 0 and no geometric overlap every loaded value is A002's.
    FetParams p = baseParams();
    p.r[8] = 0.0;
    p.r[20] = 0.0;
    EXPECT_EQ(loadSequence("A002", p, kSequence).batches, loadSequence("A125", p, kSequence).batches);
    // With Cadd = 0 the reactive values are A002's, the polarisation is not.
    FetParams q = baseParams();
    q.r[8] = 0.0;
    const Loaded a0 = loadSequence("A002", q, kSequence), c0 = loadSequence("A125", q, kSequence);
    EXPECT_EQ(a0.batches[1], c0.batches[1]);
    EXPECT_NE(a0.rv[28], c0.rv[28]);
    // Potential mode: the static loads are A002's.
    FetParams r = baseParams();
    r.r[29] = 0.0;
    const Loaded ap = loadSequence("A002", r, kSequence), cp = loadSequence("A125", r, kSequence);
    EXPECT_EQ(ap.batches[0], cp.batches[0]);
    EXPECT_EQ(ap.batches[2], cp.batches[2]);
}

TEST(FetBuilds, A125PolarisationEqualsA002sAtTheInitialStep) {
    const std::vector<Bias> one = {kSequence[1]};
    const Loaded a = loadSequence("A002", baseParams(), one, 0);
    const Loaded c = loadSequence("A125", baseParams(), one, 0);
    EXPECT_NEAR(a.rv[28], c.rv[28], 1e-9 * std::fabs(a.rv[28]));
    EXPECT_NE(a.rv[34], c.rv[34]);
}

}  // namespace
}  // namespace fama

#endif
