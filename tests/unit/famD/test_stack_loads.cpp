// Stack loads: Jacobians against finite differences for every build, the
// right-hand-side load against the full load, the loaded values of the
// reference builds, and the polarisation each build's edits give.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <cmath>
#include <cstring>

#include "stack_fixture.h"
#include "vkr/events.h"

namespace famd {
namespace {

// Compares representations, so a NaN equals the same NaN and 0.0 differs from -0.0, the reverse of
// what EXPECT_EQ would say in both cases.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A transient loader (the integral integrates) with non-trivial operator
// scales, at a bias where the layer is in its flow form.
void bias(Stack& st, host::Loader& ldr, double vg = 1.3, double vgfe = 0.4, double vs = -0.1) {
    ldr.analysisMask = st.sim.formMask({"tran"});
    // This scale returns in the expected numbers below as the factor 1.0 / 2.0 on the derivative's
    // unknown: the 2e-7 set further down enters the branch row as 1e-7. Changing it means changing
    // those expectations.
    ldr.defaults[5] = 2.0;
    ldr.defaults[7] = 3.0;
    // Every unknown is zeroed before the named ones are set, so nothing is carried over from an
    // earlier bias. The initialStep flag is not touched, which lets tests set it before or after
    // this call.
    ldr.solution.assign(st.sim.numUnknowns(), 0.0);
    ldr.set(st.g, vg);
    ldr.set(st.gfe, vgfe);
    ldr.set(st.s, vs);
    ldr.set(st.branchId(), 1e-6);
    // The operator ids are -1 in node builds, so they may be set only for this kind.
    if (st.build.kind == Kind::Ops) {
        ldr.set(st.ddtId(), 2e-7);
        ldr.set(st.idtId(), 3e-9);
    } else if (st.idum) {
        ldr.set(st.idum, 0.25);
    }
}

// Each test of this suite runs once for every row of allBuilds(), so a build added to that table
// is covered without a change here.
class EveryBuild : public ::testing::TestWithParam<BuildInfo> {};

TEST_P(EveryBuild, JacobianMatchesFiniteDifferences) {
    Stack st(GetParam());
    host::Loader ldr(st.sim);
    bias(st, ldr);
    st.module->loadRhs(*st.inst, ldr);   // runs the parameter-only statements
    expectJacobianMatchesDifferences(st, ldr);
}

// No load comes ahead of the comparison here, so the very first full load already sees the initial
// step. The flag then stays set for all the difference loads, which keeps both sides on the same
// branch of the build's code.
TEST_P(EveryBuild, JacobianMatchesFiniteDifferencesOnTheInitialStep) {
    Stack st(GetParam());
    host::Loader ldr(st.sim);
    bias(st, ldr, 0.9, 0.2, 0.0);
    ldr.initialStep = true;
    expectJacobianMatchesDifferences(st, ldr);
}

TEST_P(EveryBuild, RhsLoadGivesTheFullLoadsResiduals) {
    // The first thickness selects the flow form of the layer, the second the potential form, so
    // both are compared.
    for (double thick : {10e-9, 0.0}) {
        StackParams p;
        p.feThick = thick;
        p.mult = 1.5;
        // Two separate instances are needed because a load changes what the instance holds; with
        // one, the second load would not start from the same state as the first.
        Stack full(GetParam(), p), rhs(GetParam(), p);
        host::Loader lf(full.sim), lr(rhs.sim);
        bias(full, lf);
        bias(rhs, lr);
        lf.clearAssembly();
        lr.clearAssembly();
        full.module->load(*full.inst, lf);
        rhs.module->loadRhs(*rhs.inst, lr);
        for (int r = 0; r < full.sim.numUnknowns(); ++r) {
            // Bits are compared, not values within a tolerance: both loads have to evaluate the
            // residuals with the same operations in the same order, and a NaN on both sides
            // passes.
            EXPECT_TRUE(sameBits(lf.dense().F(r), lr.dense().F(r))) << GetParam().name << " row " << r;
            EXPECT_TRUE(sameBits(lf.dense().Q(r), lr.dense().Q(r))) << GetParam().name << " row " << r;
        }
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(sameBits(full.rv(i), rhs.rv(i))) << GetParam().name << " _RV " << i;
        // Slots 3 and 5 carry the static and reactive Jacobian, so a right-hand-side load must
        // leave them empty, for the operators as well as for the module.
        EXPECT_EQ(lr.batchesOf(3).size(), 0u);
        EXPECT_EQ(lr.batchesOf(5).size(), 0u);
    }
}

TEST_P(EveryBuild, MultiplierScalesTheModulesOwnValuesOnly) {
    StackParams p1, p2;
    // Doubling is exact in binary floating point, which is why the values can be compared below
    // without a tolerance; a factor such as 1.5 could round.
    p2.mult = 2.0;
    Stack a(GetParam(), p1), b(GetParam(), p2);
    host::Loader la(a.sim), lb(b.sim);
    bias(a, la);
    bias(b, lb);
    a.module->load(*a.inst, la);
    b.module->load(*b.inst, lb);
    // The module's own batches double; the operators' own loads do not.
    ASSERT_EQ(la.batches.size(), lb.batches.size());
    int own = 0;
    for (size_t k = 0; k < la.batches.size(); ++k) {
        const host::LoadBatch &x = la.batches[k], &y = lb.batches[k];
        ASSERT_EQ(x.slot, y.slot);
        ASSERT_EQ(x.values.size(), y.values.size());
        // The batch has to be classified with the stack that produced it, because isModuleBatch
        // compares variable pointers and those of b are different objects.
        const bool mine = isModuleBatch(x, a);
        own += mine;
        for (size_t i = 0; i < x.values.size(); ++i)
            EXPECT_EQ(y.values[i], mine ? 2.0 * x.values[i] : x.values[i])
                << GetParam().name << " slot " << x.slot;
    }
    // One batch of the module's own is expected for each of the slots 1, 2, 3 and 5.
    EXPECT_EQ(own, 4);
}

// The build name becomes the test name, so a single build can be picked with a filter such as
// *D249.
INSTANTIATE_TEST_SUITE_P(Stack, EveryBuild, ::testing::ValuesIn(allBuilds()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// D235 values, flow and potential form.
// ---------------------------------------------------------------------------
TEST(StackD235, FlowFormLoadsTheBranchEquation) {
    StackParams p;
    Stack st(buildInfo("D235"), p);
    host::Loader ldr(st.sim);
    bias(st, ldr);
    st.module->load(*st.inst, ldr);
    const double A = p.feArea(), vggfe = 1.3 - 0.4;
    // The values are copied out of the batch, so they do not depend on the loader's list staying
    // as it is. The three entries do not map to nodes one by one: the second is the residual of
    // the branch equation, and the third carries the branch current.
    const auto rhs = moduleBatch(ldr, 1, st)->values;
    ASSERT_EQ(rhs.size(), 3u);
    EXPECT_EQ(rhs[0], 0.0);
    // Leakage plus scaled derivative: 0.9 / 1e9 + 1e-7 = 1.009e-7. Taking off the branch current
    // of 1e-6 leaves -8.991e-7 in the branch row.
    const double iflow = vggfe / p.leakRes + 2e-7 * (1.0 / 2.0);
    EXPECT_DOUBLE_EQ(rhs[1], iflow - 1e-6);
    EXPECT_EQ(rhs[2], 1e-6);
    const auto q = moduleBatch(ldr, 2, st)->values;
    // With vgfe - vs = 0.5, a capacitance of 0.017 per area and an area of 1e-8, the charge is
    // 8.5e-11.
    EXPECT_DOUBLE_EQ(q.at(0), ((0.4 + 0.1) * p.dielCapArea) * A);
    const auto jac = moduleBatch(ldr, 3, st)->values;
    ASSERT_EQ(jac.size(), 4u);
    // The first two entries are the slopes of the branch residual against the voltage and the
    // derivative's unknown. The last two belong to the branch current: +1 where it is loaded as it
    // stands, -1 where it is subtracted.
    EXPECT_EQ(jac[0], 1.0 / p.leakRes);
    EXPECT_EQ(jac[1], 1.0 / 2.0);
    EXPECT_EQ(jac[2], 1.0);
    EXPECT_EQ(jac[3], -1.0);
    EXPECT_EQ(moduleBatch(ldr, 5, st)->values.at(0), p.dielCapArea * A);
    // Stored quantities: Qinit = σ·feArea, Pfe from the integral.
    const double sigma = p.sigma();
    EXPECT_DOUBLE_EQ(st.rv(12), sigma * A);
    const double qlin = ((0.4 + 0.1) * p.dielCapArea) * A;
    // With the default parameters σ is about 0.2828, so this is 0.3 from the integral plus 0.0085
    // from the linear charge minus 0.2828, or about 0.0257.
    EXPECT_DOUBLE_EQ(st.rv(8), (3e-9 + (qlin - sigma * A)) / A);
    EXPECT_DOUBLE_EQ(st.rv(3), vggfe / p.feThick);
    EXPECT_EQ(ldr.discontinuities.size(), 0u);
}

TEST(StackD235, PotentialFormShortsTheLayerAndReportsTheSwitch) {
    StackParams p;
    p.feThick = 0.0;
    Stack st(buildInfo("D235"), p);
    host::Loader ldr(st.sim);
    bias(st, ldr);
    st.module->load(*st.inst, ldr);
    const auto rhs = moduleBatch(ldr, 1, st)->values;
    // The row now forces the voltage across the layer to zero, so it holds only -0.9: leakage,
    // derivative and branch current have all dropped out, which the zero Jacobian entries below
    // confirm.
    EXPECT_EQ(rhs[1], -(1.3 - 0.4));
    const auto jac = moduleBatch(ldr, 3, st)->values;
    EXPECT_EQ(jac[0], -1.0);
    EXPECT_EQ(jac[1], 0.0);
    EXPECT_EQ(jac[3], 0.0);
    EXPECT_EQ(st.rv(3), 0.0);
    // The derivative got no argument: its reactive right-hand side is empty.
    EXPECT_EQ(ldr.dense().Q(st.ddtId()), 0.0);
    ASSERT_EQ(ldr.discontinuities.size(), 1u);
    EXPECT_EQ(ldr.discontinuities[0].var, st.raw()->pAuxVars[0]);
    // Every load until an accepted point reports; after it, none.
    st.module->loadRhs(*st.inst, ldr);
    EXPECT_EQ(ldr.discontinuities.size(), 2u);
    // Accepting stores the present form as the one later loads are compared with, so the count
    // stays at 2 in the next load.
    st.module->accept(*st.inst, ldr);
    st.module->load(*st.inst, ldr);
    EXPECT_EQ(ldr.discontinuities.size(), 2u);
    // Back to the flow form: reported against the accepted potential form.
    st.inst->real(11) = 10e-9;
    st.module->load(*st.inst, ldr);
    EXPECT_EQ(ldr.discontinuities.size(), 3u);
}

TEST(StackD235, NegativeZeroThicknessIsPotentialNaNThicknessIsFlow) {
    // Both values sit at the edge of a comparison with zero: -0.0 equals 0.0 and gives the
    // potential form, while NaN equals nothing and falls through to the flow form.
    for (double thick : {-0.0, std::nan("")}) {
        StackParams p;
        p.feThick = thick;
        Stack st(buildInfo("D235"), p);
        host::Loader ldr(st.sim);
        bias(st, ldr);
        st.module->load(*st.inst, ldr);
        // The first Jacobian entry is enough to tell the forms apart: 1e-9 in the flow form, -1 in
        // the potential form.
        const double jac0 = moduleBatch(ldr, 3, st)->values.at(0);
        if (std::isnan(thick)) EXPECT_EQ(jac0, 1.0 / p.leakRes);
        else EXPECT_EQ(jac0, -1.0);
    }
}

TEST(StackD235, SharedBranchLeavesOutTheBranchTerms) {
    Stack st(buildInfo("D235"));
    st.module->createBranches(*st.inst);   // the same branch again: shared
    host::Loader ldr(st.sim);
    bias(st, ldr);
    st.module->load(*st.inst, ldr);
    const auto rhs = moduleBatch(ldr, 1, st)->values;
    // Only the flow is left, 9e-10 + 1e-7 = 1.009e-7; the -1e-6 of the unshared case is gone, and
    // so are both Jacobian entries of the branch current.
    EXPECT_DOUBLE_EQ(rhs[1], (1.3 - 0.4) / 1e9 + 2e-7 / 2.0);
    EXPECT_EQ(rhs[2], 0.0);
    const auto jac = moduleBatch(ldr, 3, st)->values;
    EXPECT_EQ(jac[2], 0.0);
    EXPECT_EQ(jac[3], 0.0);
}

TEST(StackD235, ZeroCoefficientMakesTheRemanentChargeNaN) {
    StackParams p;
    // Both coefficients of the polynomial become zero, so σ is the root of 0 / 0. The NaN must
    // reach the stored charge and, through the polarisation, the field, without being replaced by
    // a default.
    p.feCoeffE = 0.0;
    Stack st(buildInfo("D235"), p);
    host::Loader ldr(st.sim);
    bias(st, ldr);
    st.module->load(*st.inst, ldr);
    EXPECT_TRUE(std::isnan(st.rv(12)));
    EXPECT_TRUE(std::isnan(st.rv(1)));
}

// ---------------------------------------------------------------------------
// The builds' edits: Pfe and Efe on the initial step and on other loads.
// ---------------------------------------------------------------------------
struct PolCase {
    const char* build;
    // Expected Pfe with q = Qlin/feArea, i = idt/feArea, s = σ, q0 = Qlin
    // of the last initial step divided by feArea (nan: before any).
    std::function<double(double q, double i, double s)> onStep;
    // Where q0 appears, the build measures charge from the last initial step: with q0 = 0.0085 and
    // q = 0.0119, D245 gives 0.0034.
    std::function<double(double q, double i, double s, double q0)> later;
    // Efe minus the polynomial, from σ and feArea.
    std::function<double(double s, double A)> tail;
};

const double kNaN = std::nan("");

// Lists the operator builds by hand, so a new one needs its own row here. Node builds have none.
// Where onStep and later are the same formula, the initial step makes no difference to the
// polarisation.
std::vector<PolCase> polCases() {
    auto none = [](double, double) { return 0.0; };
    return {
        {"D235", [](double, double i, double s) { return i - s; },
         [](double q, double i, double s, double) { return (q + i) - s; }, none},
        {"D243", [](double, double i, double s) { return i - s; },
         [](double q, double i, double s, double) { return (q + i) - s; }, none},
        {"D236", [](double q, double, double) { return q; }, [](double q, double, double, double) { return q; }, none},
        {"D237", [](double, double, double) { return 0.0; }, [](double q, double, double, double) { return q; }, none},
        {"D238", [](double, double, double s) { return -s; }, [](double q, double, double, double) { return q; },
         [](double s, double A) { return s * A; }},
        {"D239", [](double, double, double s) { return -s; }, [](double q, double, double, double) { return q; },
         [](double s, double) { return s; }},
        {"D240", [](double, double, double s) { return -s; },
         [](double q, double, double s, double) { return q - s; }, none},
        {"D241", [](double, double, double s) { return s; }, [](double q, double, double, double) { return q; },
         [](double s, double) { return -s; }},
        {"D242", [](double, double, double s) { return s; },
         [](double q, double, double s, double) { return q + s; }, none},
        {"D244", [](double, double, double s) { return -s; }, [](double q, double, double, double) { return q; }, none},
        {"D245", [](double, double, double) { return 0.0; },
         [](double q, double, double, double q0) { return q - q0; }, none},
        {"D246", [](double, double, double) { return 0.0; },
         [](double q, double, double, double q0) { return q - q0; }, none},
        {"D247", [](double, double, double s) { return -s; },
         [](double q, double, double s, double q0) { return (q - q0) - s; }, none},
        {"D248", [](double q, double, double) { return q; }, [](double q, double, double, double) { return q; }, none},
        {"D249", [](double, double, double s) { return s; },
         [](double q, double, double s, double q0) { return (q - q0) + s; }, none},
        {"D250", [](double, double i, double s) { return s + i; },
         [](double q, double i, double s, double q0) { return (q - q0 + i) + s; }, none},
        {"D251", [](double q, double i, double s) { return (q + i) - s; },
         [](double q, double i, double s, double) { return (q + i) - s; }, none},
        {"D254", [](double q, double, double) { return q; }, [](double q, double, double, double) { return q; },
         [](double s, double) { return s; }},
        {"D255", [](double q, double, double) { return q; }, [](double q, double, double, double) { return q; }, none},
        {"D252", [](double q, double, double s) { return q - s; },
         [](double q, double, double s, double) { return q - s; }, none},
        {"D253", [](double q, double, double s) { return q + s; },
         [](double q, double, double s, double) { return q + s; }, none},
        {"D256", [](double q, double, double) { return q; }, [](double q, double, double, double) { return q; }, none},
    };
}

double landauPoly(const StackParams& p, double P) {
    const double a = (-0.75 * p.feCoeffE) / p.feCoeffP;
    const double b = (0.1875 * p.feCoeffE) / ((p.feCoeffP * p.feCoeffP) * p.feCoeffP);
    return 2 * a * P + 4 * b * P * P * P;
}

TEST(StackBuildEdits, PolarisationAndFieldOfEveryOperatorBuild) {
    StackParams p;
    // The 3e-9 has to match the integral's value set by bias(); divided by the area of 1e-8 it
    // adds 0.3 to the polarisation.
    const double A = p.feArea(), s = p.sigma(), z = 3e-9;
    for (const PolCase& c : polCases()) {
        SCOPED_TRACE(c.build);
        Stack st(buildInfo(c.build), p);
        host::Loader ldr(st.sim);
        // A first load before any initial step, then the initial step at one
        // bias, then a load at another bias.
        bias(st, ldr, 1.0, 0.3, 0.0);
        st.module->load(*st.inst, ldr);
        // Multiplying by the area and dividing it out again follows the path of a charge that is
        // turned into a polarisation; the result is 0.3 · 0.017 = 0.0051.
        const double q1 = ((0.3 * p.dielCapArea) * A) / A;
        // Without a held value, Qinit is 0 until the first initial step.
        const std::string name = c.build;
        // Comparing the names as text gives the numeric range because all of them are a D and
        // three digits. In these builds the ±σ term is part of Qinit too, so with Qinit at 0 only
        // q is left, plus the integral's share in D250.
        if (name >= "D245" && name <= "D250") {
            EXPECT_NEAR(st.rv(8), name == "D250" ? q1 + z / A : q1, 1e-9) << "before the initial step";
        }
        ldr.initialStep = true;
        bias(st, ldr, 1.0, 0.5, 0.0);
        st.module->load(*st.inst, ldr);
        const double q2 = ((0.5 * p.dielCapArea) * A) / A;
        EXPECT_NEAR(st.rv(8), c.onStep(q2, z / A, s), 1e-9) << "initial step";
        ldr.initialStep = false;
        bias(st, ldr, 1.0, 0.7, 0.0);
        st.module->load(*st.inst, ldr);
        const double q3 = ((0.7 * p.dielCapArea) * A) / A;
        const double pfe = st.rv(8);
        // The loads share one instance, so q2 is the charge held from the step before. For D250
        // this is (0.0119 - 0.0085 + 0.3) + 0.2828, about 0.5862.
        EXPECT_NEAR(pfe, c.later(q3, z / A, s, q2), 1e-9) << "after the initial step";
        // The polynomial is taken at the polarisation actually read, so an error there is not
        // reported a second time as a field error. The tolerance is mostly relative because the
        // coefficients are of the order of 1e8 and more.
        EXPECT_NEAR(st.rv(1), landauPoly(p, pfe) + c.tail(s, A), 1e-6 * std::fabs(st.rv(1)) + 1e-3);
    }
}

TEST(StackBuildEdits, ZeroedLeakageLeavesTheDerivativeAloneOnTheBranchRow) {
    for (const char* b : {"D236", "D244", "D249", "D252", "D254", "D256"}) {
        Stack st(buildInfo(b));
        host::Loader ldr(st.sim);
        bias(st, ldr);
        st.module->load(*st.inst, ldr);
        // Without leakage the row is exactly 1e-7 - 1e-6, and the voltage has no slope in it.
        EXPECT_EQ(moduleBatch(ldr, 1, st)->values[1], 2e-7 / 2.0 - 1e-6) << b;
        EXPECT_EQ(moduleBatch(ldr, 3, st)->values[0], 0.0) << b;
    }
}

TEST(StackBuildEdits, ZeroLeakResistanceIsNaNDespiteTheZeroFactor) {
    StackParams p;
    p.leakRes = 0.0;
    for (const char* b : {"D252", "D253", "D254", "D255", "D256"}) {
        Stack st(buildInfo(b), p);
        host::Loader ldr(st.sim);
        bias(st, ldr);
        st.module->load(*st.inst, ldr);
        // The leakage is still computed and then multiplied by zero: 0.9 / 0 is infinite, and
        // infinity times 0 is NaN. Leaving the term out as a simplification would give a finite
        // row and fail here.
        EXPECT_TRUE(std::isnan(moduleBatch(ldr, 1, st)->values[1])) << b;
        EXPECT_TRUE(std::isnan(moduleBatch(ldr, 3, st)->values[0])) << b;
    }
}

TEST(StackBuildEdits, InitialStepChangesNothingWithoutTheEvent) {
    for (const char* b : {"D251", "D254", "D252", "D256"}) {
        Stack a(buildInfo(b)), c(buildInfo(b));
        host::Loader la(a.sim), lc(c.sim);
        bias(a, la);
        bias(c, lc);
        // Set after bias() and only on the second loader, so the flag is the single difference
        // between the two loads.
        lc.initialStep = true;
        a.module->load(*a.inst, la);
        c.module->load(*c.inst, lc);
        ASSERT_EQ(la.batches.size(), lc.batches.size());
        for (size_t k = 0; k < la.batches.size(); ++k) EXPECT_EQ(la.batches[k].values, lc.batches[k].values) << b;
    }
}

TEST(StackBuildEdits, RemanentChargeOfTheBuildsWithoutHeldValue) {
    // D245–D250 assign Qinit only on the initial step; it survives reset
    // only as zero.
    StackParams p;
    Stack st(buildInfo("D249"), p);
    host::Loader ldr(st.sim);
    bias(st, ldr);
    st.module->load(*st.inst, ldr);
    EXPECT_EQ(st.rv(12), 0.0);
    ldr.initialStep = true;
    st.module->load(*st.inst, ldr);
    const double qinit = st.rv(12);
    // The stored charge combines the linear charge and -σ times the area: (0.0085 - 0.2828) ·
    // 1e-8, about -2.743e-9. Subtracting it from the present charge is what gives D249 its (q -
    // q0) + σ.
    EXPECT_DOUBLE_EQ(qinit, ((0.5 * p.dielCapArea) * p.feArea()) + ((-1e-4 * p.areaSide1) * p.areaSide2) * p.sigma());
    ldr.initialStep = false;
    // Forces the parameter-only statements to run again. They must not reassign Qinit, hence the
    // exact comparison that follows.
    st.module->forceExecInvarCode(*st.inst, 1);
    st.module->load(*st.inst, ldr);
    EXPECT_EQ(st.rv(12), qinit);
    st.module->resetMemoryStates(*st.inst);
    // This load is not an initial step, so nothing assigns the charge again and the zero left by
    // the reset stays visible.
    st.module->load(*st.inst, ldr);
    EXPECT_EQ(st.rv(12), 0.0);
}

// ---------------------------------------------------------------------------
// Memory-variable builds.
// ---------------------------------------------------------------------------
TEST(StackMemoryVariables, HeldIntegrandIgnoresTheTerminals) {
    for (const char* b : {"D252", "D253", "D256"}) {
        Stack st(buildInfo(b));
        host::Loader ldr(st.sim);
        bias(st, ldr);
        st.module->load(*st.inst, ldr);
        EXPECT_EQ(st.rv(6), 0.0) << b;
        // The integral's row carries −scale·0 and no Jacobian against g, gfe.
        EXPECT_EQ(ldr.dense().F(st.idtId()), 0.0) << b;
        EXPECT_EQ(ldr.dense().G(st.idtId(), st.id(st.g)), 0.0) << b;
        // Accepting a point is where a held value could move on, so the integrand is read again
        // after it and has to be zero still.
        st.module->accept(*st.inst, ldr);
        st.module->load(*st.inst, ldr);
        EXPECT_EQ(st.rv(6), 0.0) << b;
    }
}

TEST(StackMemoryVariables, D256HoldsTheRemanentCharge) {
    Stack st(buildInfo("D256"));
    host::Loader ldr(st.sim);
    bias(st, ldr);
    st.module->load(*st.inst, ldr);
    const double A = StackParams{}.feArea();
    // Entry 12 stays 0 here although a load has run, whereas D235 reports σ times the area in it
    // after its first load.
    EXPECT_EQ(st.rv(12), 0.0);
    // The linear charge appears in entry 13 instead: 0.5 · 0.017 · 1e-8 = 8.5e-11, with 0.5 being
    // vgfe - vs at the default bias.
    EXPECT_DOUBLE_EQ(st.rv(13), ((0.5 * 0.017) * A));
}

}  // namespace
}  // namespace famd

#endif
