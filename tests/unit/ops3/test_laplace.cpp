// Laplace filters: realisation choice, variables, stamps and loads of the
// direct and section forms, topology errors, coefficient edge cases, array
// changes, step responses of every coefficient form in both realisations
// against closed forms, clone and destroy.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "ops3_fixture.h"
#include "vkr/laplace.h"
#include "vkr/polyroots.h"

namespace {

// Simulator parameters read with a null instance: values from globals.
double g_dOrder = 0.0, g_pOrder = 0.0;
// Both functions ignore the default the caller passes and return their global, so params() can
// change the value between filters.
double dOrder(VKR_DeviceInst *, double) { return g_dOrder; }
double pOrder(VKR_DeviceInst *, double) { return g_pOrder; }

// Unlike a fixture with a ready operator, op starts null and each test builds what it needs
// through make(). Teardown destroys whatever is left in op, null included. Because make()
// overwrites op, a test that builds several filters must destroy the previous one first.
class Laplace : public ops3::Ops3Test {
protected:
    void TearDown() override
    {
        VKR_destroyOpBranch_lap(op);
        Ops3Test::TearDown();
    }
    // Call this before make(): the choice between direct form and sections is settled by the time
    // make() returns. Without this call the simulator has neither parameter, which is a case of
    // its own and gives the direct form in these tests.
    void params(double d, double p)
    {
        g_dOrder = d;
        g_pOrder = p;
        sim.setSimParamFn("maxLaplace_d_Order", &dOrder);
        sim.setSimParamFn("maxLaplace_p_Order", &pOrder);
    }
    // Creates, hands the arrays, makes the topology and the stamps.
    void make(int32_t numerIsZeros, int32_t denomIsPoles, VKR_Array *numer, VKR_Array *denom)
    {
        op = VKR_createOpBranch_lap("_lap1", di(), numerIsZeros, denomIsPoles);
        ASSERT_NE(op, nullptr);
        VKR_lapInitArrayArg(op, numer, denom);
        VKR_lapFinalizeTopology(op, data(), 0);
        VKR_lapSetStamp(op, data());
        clearLoads();
    }
    // An empty list becomes a null array. For a side given by roots that means no roots; for a
    // polynomial side it means the array is missing.
    VKR_Array *arr(const std::vector<double> &v) { return v.empty() ? nullptr : realArray(v); }
    std::string nameOf(const VKR_StateVar *sv) const { return sim.unknown(sv->svId).name; }
    // The null arrays leave the coefficients from make() in force. The load is also where derived
    // values such as _pScale, _gain and the section coefficients are worked out, so tests read
    // them only after this.
    void loadAt(double u)
    {
        VKR_lapSetArg(op, nullptr, nullptr, L(), u);
        VKR_lapGenericLoad(op, L());
    }
    int id(const VKR_StateVar *sv) const { return sv->svId; }

    VKR_OpBranch_lap *op = nullptr;
};

TEST_F(Laplace, CreationFlags)
{
    // A side given by roots loses its polynomial bit, so zeros alone leave VKR_LAP_DENOM_POLY and
    // both together leave 0.
    struct Case {
        int32_t zeros, poles;
        uint8_t flags;
    } cases[] = {{0, 0, VKR_LAP_NUMER_POLY | VKR_LAP_DENOM_POLY},
                 {1, 0, VKR_LAP_DENOM_POLY},
                 {0, 1, VKR_LAP_NUMER_POLY},
                 {1, 1, 0}};
    for (const Case &c : cases) {
        VKR_OpBranch_lap *p = VKR_createOpBranch_lap("_lapx", di(), c.zeros, c.poles);
        EXPECT_EQ(p->_flags, c.flags);
        EXPECT_EQ(p->_gain, 1.0);
        VKR_destroyOpBranch_lap(p);
    }
}

// 1/(1 + s), no simulator parameters: direct form with y, x0, x1.
TEST_F(Laplace, FirstOrderLowPassDirectForm)
{
    make(0, 0, realArray({1.0}), realArray({1.0, 1.0}));
    ASSERT_TRUE(op->_flags & VKR_LAP_DIRECT_FORM);
    EXPECT_EQ(op->_numerN, 0);
    EXPECT_EQ(op->_denomN, 1);
    // The order is the larger of the two degrees, here max(0, 1) = 1, and the direct form has
    // order + 1 state variables, x0 and x1.
    EXPECT_EQ(op->_order, 1);
    EXPECT_EQ(op->_numBiquads, 0);
    VKR_StateVar *y = op->_branchVar, *x0 = op->_pStateVars[0], *x1 = op->_pStateVars[1];
    EXPECT_EQ(nameOf(y), "X1._lap1");
    EXPECT_EQ(nameOf(x0), "X1._lap1_x0");
    EXPECT_EQ(nameOf(x1), "X1._lap1_x1");
    EXPECT_EQ(op->_inputVar, x0);
    EXPECT_EQ(VKR_getBranchVar_lap(op), y);
    EXPECT_EQ(op->_inputStamp, op->_pRhsStamps[0]);
    EXPECT_EQ(host::Stamp::from(op->_pJacStamps[1][0])->target, DDT_ENTRY);

    // These values do not solve the filter, so each row leaves a residual to check, such as 0.25 +
    // 0.5 - 3.0 = -2.25 in the x0 row. They are binary fractions, so the sums are exact and
    // EXPECT_EQ is enough.
    ldr->set(x0, 0.25);
    ldr->set(x1, 0.5);
    ldr->set(y, 2.0);
    ldr->clearAssembly();
    loadAt(3.0);
    EXPECT_EQ(op->_pScale[1], 1.0);
    const host::DenseAssembly &d = ldr->dense();
    EXPECT_EQ(d.F(id(x0)), 0.25 + 0.5 - 3.0); // x0 + x1 - u
    EXPECT_EQ(d.F(id(x1)), 0.5);              // x1 - d(x0)/dt
    EXPECT_EQ(d.Q(id(x1)), -0.25);
    EXPECT_EQ(d.F(id(y)), 2.0 - 0.25);        // y - x0
    EXPECT_EQ(d.G(id(x0), id(x0)), 1.0);
    EXPECT_EQ(d.G(id(x0), id(x1)), 1.0);
    EXPECT_EQ(d.G(id(x1), id(x1)), 1.0);
    EXPECT_EQ(d.C(id(x1), id(x0)), -1.0);
    EXPECT_EQ(d.G(id(y), id(x0)), -1.0);
    EXPECT_EQ(d.G(id(y), id(y)), 1.0);
    EXPECT_EQ(ldr->wrongKindLoads, 0);

    // The right-hand-side form loads the same residuals and nothing else.
    std::vector<double> F = d.staticRhs, Q = d.reactiveRhs;
    // F and Q are copies, so they outlive this clearing and can be compared with the second load.
    ldr->clearAssembly();
    clearLoads();
    VKR_lapSetArg(op, nullptr, nullptr, L(), 3.0);
    VKR_lapGenericLoadRHS(op, L());
    // Slots 4 and 6 take Jacobian loads, which the right-hand-side form must leave out.
    EXPECT_TRUE(ldr->batchesOf(4).empty() && ldr->batchesOf(6).empty());
    EXPECT_EQ(ldr->dense().staticRhs, F);
    EXPECT_EQ(ldr->dense().reactiveRhs, Q);
}

// The same filter with "maxLaplace_d_Order" = 1: one section.
TEST_F(Laplace, FirstOrderLowPassSectionForm)
{
    // This 1.0 is not an upper bound on the degree: the same value gives sections for the second-
    // and third-order polynomial denominators in LaplaceStep.
    params(1.0, -1.0);
    make(0, 0, realArray({1.0}), realArray({1.0, 1.0}));
    ASSERT_FALSE(op->_flags & VKR_LAP_DIRECT_FORM);
    ASSERT_EQ(op->_numBiquads, 1);
    const VKR_Biquad *bq = op->_pBiquads[0];
    EXPECT_STREQ(bq->name, "_lap1_0");
    EXPECT_EQ(nameOf(op->_inputVar), "X1._lap1_aux");
    EXPECT_EQ(nameOf(bq->_outVar), "X1._lap1_0");
    EXPECT_EQ(nameOf(bq->_intVar), "X1._lap1_0_i");
    // The auxiliary variable feeds the section and the section's output is the filter's own branch
    // variable, so one section needs three unknowns.
    EXPECT_EQ(bq->_inVar, op->_inputVar);
    EXPECT_EQ(op->_branchVar, bq->_outVar);
    EXPECT_EQ(host::Stamp::from(bq->_yv)->target, DDT_ENTRY);
    EXPECT_EQ(host::Stamp::from(bq->_vw)->target, VKR_IDT_ENTRY);
    EXPECT_EQ(host::Stamp::from(bq->_vy)->target, VKR_IDT_ENTRY);

    VKR_StateVar *w = bq->_inVar, *v = bq->_intVar, *y = bq->_outVar;
    ldr->set(w, 2.0);
    ldr->set(v, 0.5);
    ldr->set(y, 0.75);
    ldr->clearAssembly();
    loadAt(3.0);
    EXPECT_EQ(bq->a0, 1.0);
    EXPECT_EQ(bq->a1, 1.0);
    EXPECT_EQ(bq->a2, 0.0);
    EXPECT_EQ(bq->f, 1.0);
    EXPECT_EQ(bq->b0, 1.0);
    EXPECT_EQ(bq->b1, 0.0);
    EXPECT_EQ(bq->b2, 0.0);
    EXPECT_EQ(op->_gain, 1.0);
    const host::DenseAssembly &d = ldr->dense();
    // The section solves a0 y - b0 w - f dv/dt = 0 and v + a1 y - b1 w + f d(a2 y - b2 w)/dt = 0.
    // Eliminating v with the coefficients above gives y + dy/dt = w, which is 1/(1 + s). With w =
    // 2, v = 0.5 and y = 0.75 the static residuals are -1 for w, -1.25 for y and 1.25 for v.
    EXPECT_EQ(d.F(id(w)), 2.0 - 3.0);       // aux - g u
    EXPECT_EQ(d.G(id(w), id(w)), 1.0);
    EXPECT_EQ(d.F(id(y)), 0.75 - 2.0);      // a0 y - b0 w
    EXPECT_EQ(d.Q(id(y)), -0.5);            // -f v
    EXPECT_EQ(d.F(id(v)), 0.5 + 0.75);      // v + a1 y - b1 w
    EXPECT_EQ(d.Q(id(v)), 0.0);             // f (a2 y - b2 w)
    EXPECT_EQ(d.G(id(y), id(y)), 1.0);
    EXPECT_EQ(d.G(id(y), id(w)), -1.0);
    EXPECT_EQ(d.C(id(y), id(v)), -1.0);
    EXPECT_EQ(d.G(id(v), id(v)), 1.0);
    EXPECT_EQ(d.G(id(v), id(y)), 1.0);
    EXPECT_EQ(ldr->wrongKindLoads, 0);
}

TEST_F(Laplace, RootFormDenominatorRealisation)
{
    // laplace_zp with no zeros and the pole (-1, 0): direct without the
    // parameter (P = 0), one section with "maxLaplace_p_Order" = 5.
    make(1, 1, nullptr, realArray({-1.0, 0.0}));
    EXPECT_TRUE(op->_flags & VKR_LAP_DIRECT_FORM);
    VKR_destroyOpBranch_lap(op);
    op = nullptr;
    // With the d parameter at 0, the change to sections can come only from the p parameter, which
    // governs a denominator given by its poles.
    params(0.0, 5.0);
    make(1, 1, nullptr, realArray({-1.0, 0.0}));
    EXPECT_FALSE(op->_flags & VKR_LAP_DIRECT_FORM);
    EXPECT_EQ(op->_numBiquads, 1);
}

TEST_F(Laplace, TopologyErrorsCreateNothing)
{
    // Roots are listed as pairs of real and imaginary part, so an odd count is an error; the other
    // two cases have a polynomial whose coefficients are all zero.
    struct Case {
        int32_t zeros, poles;
        std::vector<double> numer, denom;
        const char *text;
    } cases[] = {
        {1, 1, {}, {-1.0, 0.0, 2.0}, "Operator '_lap1' expects an even number of denominator coefficients."},
        {1, 0, {-1.0}, {1.0, 1.0}, "Operator '_lap1' expects an even number of numerator coefficients."},
        {0, 0, {1.0}, {0.0, 0.0}, "In laplace operators, the denominator polynomial cannot be 0"},
        {0, 0, {0.0}, {1.0, 1.0}, "In laplace operators, the numerator polynomial should not be 0"},
    };
    for (const Case &c : cases) {
        sim.messages.clear();
        sim.controls.clear();
        // Unknowns and stamps are counted before make(), since a rejected filter must add neither
        // to the simulator.
        const int unknowns = sim.numUnknowns();
        const size_t stamps = sim.stamps().size();
        make(c.zeros, c.poles, arr(c.numer), arr(c.denom));
        EXPECT_EQ(texts(2), std::vector<std::string>{c.text});
        EXPECT_TRUE(sim.exitRequested()) << c.text;
        EXPECT_EQ(sim.numUnknowns(), unknowns) << c.text;
        EXPECT_EQ(sim.stamps().size(), stamps) << c.text;
        EXPECT_EQ(op->_branchVar, nullptr);
        // A rejected operator still receives its calls, and they must load nothing.
        loadAt(1.0);
        EXPECT_TRUE(ldr->batches.empty());
        VKR_destroyOpBranch_lap(op);
        op = nullptr;
    }
    // A polynomial side without its array: nothing, silently.
    sim.messages.clear();
    // Compare the root form in RootFormDenominatorRealisation, where a null numerator is valid and
    // simply means no zeros.
    make(0, 0, nullptr, realArray({1.0, 1.0}));
    EXPECT_EQ(op->_branchVar, nullptr);
    EXPECT_TRUE(sim.messages.empty());
}

// 1/s: a0 = 0 is left out of row 0, so x0 integrates g u.
TEST_F(Laplace, IntegratorLeavesTheZeroTermOut)
{
    make(0, 0, realArray({1.0}), realArray({0.0, 1.0}));
    VKR_StateVar *x0 = op->_pStateVars[0], *x1 = op->_pStateVars[1];
    ldr->set(x0, 0.25);
    ldr->set(x1, 0.5);
    ldr->clearAssembly();
    loadAt(2.0);
    EXPECT_EQ(op->_pDenomNonZero[0], 0);
    EXPECT_EQ(op->_pDenomNonZero[1], 1);
    // The row is x1 - g u = 0.5 - 2.0 = -1.5; had the a0 term been kept with a coefficient other
    // than zero, the 0.25 in x0 would show up here.
    EXPECT_EQ(ldr->dense().F(id(x0)), 0.5 - 2.0);
    EXPECT_EQ(ldr->dense().G(id(x0), id(x0)), 0.0);
    EXPECT_EQ(ldr->dense().G(id(x0), id(x1)), 1.0);
}

// {0, 0, 1}/{1}: y is the second derivative of u.
TEST_F(Laplace, NumeratorOfHigherOrder)
{
    make(0, 0, realArray({0.0, 0.0, 1.0}), realArray({1.0}));
    // The numerator's degree 2 sets the order, although the denominator is a constant.
    EXPECT_EQ(op->_order, 2);
    loadAt(0.0);
    EXPECT_EQ(op->_pScale[0], 1.0);
    // The scales of steps 1 and 2 cancel, 1e-6 times 1e6, so the coefficient of the second
    // derivative and the gain both stay 1.
    EXPECT_EQ(op->_pScale[1], 1e-6);
    EXPECT_EQ(op->_pScale[2], 1e6);
    EXPECT_EQ(op->_pNumerCoeffs[0], 0.0);
    EXPECT_EQ(op->_pNumerCoeffs[1], 0.0);
    EXPECT_EQ(op->_pNumerCoeffs[2], 1.0);
    EXPECT_EQ(op->_gain, 1.0);
}

TEST_F(Laplace, LargeNumeratorMovesIntoTheGain)
{
    make(0, 0, realArray({4.0, 8.0}), realArray({2.0, 1.0}));
    loadAt(0.0);
    // c = 1/2: a^ = {1, 0.5}; b^ = {2, 4} / 0.5 at j = 1 -> {2, 8}; dmax 8.
    EXPECT_EQ(op->_pScale[1], 0.5);
    // The largest scaled coefficient becomes the gain and divides the rest: 2/8 = 0.25 and 8/8 =
    // 1. The filter itself is unchanged; at s = 0 it gives 8 * 0.25 = 2, the same as 4/2.
    EXPECT_EQ(op->_gain, 8.0);
    EXPECT_EQ(op->_pNumerCoeffs[0], 0.25);
    EXPECT_EQ(op->_pNumerCoeffs[1], 1.0);
}

TEST_F(Laplace, ChangedVariableArrayRecomputesOnce)
{
    VKR_Array *num = realArray({1.0}, true);
    make(0, 0, num, realArray({1.0, 1.0}));
    ASSERT_NE(op->_pNumer, num); // the operator keeps its own copy
    loadAt(1.0);
    EXPECT_EQ(op->_gain, 1.0);
    const double *scale = op->_pScale;

    // Unchanged: no recomputation.
    VKR_lapSetArg(op, num, nullptr, L(), 1.0);
    VKR_lapGenericLoad(op, L());
    EXPECT_EQ(op->_pScale, scale);

    num->_data._pReal[0] = 4.0;
    // The work is split over two calls: this one copies the new value into the operator's array
    // and marks it changed, and the next load recomputes the coefficients and clears the mark.
    // Swapping them would load with the old gain of 1.
    VKR_lapSetArg(op, num, nullptr, L(), 1.0);
    EXPECT_EQ(op->_pNumer->_data._pReal[0], 4.0);
    EXPECT_TRUE(op->_pNumer->_changed);
    VKR_lapGenericLoad(op, L());
    EXPECT_EQ(op->_gain, 4.0);
    EXPECT_FALSE(op->_pNumer->_changed);
}

TEST_F(Laplace, ArrayDiff)
{
    VKR_Array *a = realArray({1.0, 2.0}), *b = realArray({1.0, 2.0});
    EXPECT_EQ(arrayDiff(a, b), 0);
    b->_data._pReal[1] = 3.0;
    EXPECT_EQ(arrayDiff(a, b), 1);
    EXPECT_EQ(arrayDiff(a, realArray({1.0})), 1);
    VKR_Array *n1 = realArray({std::nan("")}), *n2 = realArray({std::nan("")});
    // NaN is unequal to itself, so an array that holds one always counts as changed.
    EXPECT_EQ(arrayDiff(n1, n2), 1);
    VKR_Array *i = VKR_createArray(VKR_INT_ARRAY, "i", sim.si());
    VKR_setArrayBounds(i, 0, 1);
    arrays_.push_back(i);
    i->_data._pInt[0] = 1;
    i->_data._pInt[1] = 2;
    // The integers are the same 1 and 2 that a holds, so only the element type can make the
    // difference.
    EXPECT_EQ(arrayDiff(a, i), 1); // types differ
}

TEST_F(Laplace, DependencyHandlesAndNoise)
{
    make(0, 0, realArray({1.0}), realArray({1.0, 1.0}));
    const host::Stamp *h = host::Stamp::from(VKR_getDerivDoubletOpBranch_lap(op, a, nullptr, 0, 1, data()));
    // A dependency of the input belongs in the row of the input variable, not in that of the
    // output y.
    EXPECT_EQ(h->row[0], op->_inputVar->svId);
    EXPECT_EQ(h->col[0], a->svId);
    EXPECT_EQ(h->depKind, 1);
    // The absdelay operator replaces the caller's target with its own; here a DDT_ENTRY target
    // stops the program.
    EXPECT_DEATH(VKR_getDerivDoubletOpBranch_lap(op, a, nullptr, DDT_ENTRY, 0, data()), "target != DDT_ENTRY");

    clearLoads();
    VKR_lapSetArg_dwrt(op, const_cast<host::Stamp *>(h)->handle(), L(), 0.5);
    ASSERT_EQ(loads().size(), 1u);
    EXPECT_EQ(loads()[0].slot, 4);
    // The input enters its row as -g u, so a derivative of 0.5 is loaded as -0.5. No load has run
    // yet, so the gain is still the 1.0 set at creation.
    EXPECT_EQ(loads()[0].value, -0.5);

    VKR_NoiseSrc src{};
    src.inst = di();
    const double p = VKR_addNoiseForOp_lap(&src, op, 4.0);
#if VKR_NEWER_RELEASE
    EXPECT_EQ(p, 4.0);
#else
    EXPECT_EQ(p, 1.0);
#endif
    ASSERT_NE(src.pContribs, nullptr);
    // The noise is keyed to the input stamp, ahead of the filter's equations, and carries no
    // separate frequency response.
    EXPECT_EQ(src.pContribs->key, op->_inputStamp);
    EXPECT_EQ(src.pContribs->pFreqResp, nullptr);
    VKR_free(src.pContribs);
    // The filter's memory lies in solver unknowns, so there is nothing to save, and restore has to
    // accept the null that save returns.
    EXPECT_EQ(VKR_lapSaveState(op), nullptr);
    VKR_lapRestoreState(op, nullptr);
    VKR_lapAcceptTimePoint(op, L());
    VKR_lapReset(op);
}

TEST_F(Laplace, ClonesLoadTheSameAndOwnTheirBuffers)
{
    for (bool sections : {false, true}) {
        if (sections)
            params(1.0, 5.0);
        // The first pass destroys a null op, the second the clone kept from the first pass.
        VKR_destroyOpBranch_lap(op);
        make(0, 0, realArray({1.0, 0.5}, true), realArray({2.0, 3.0, 1.0}));
        // Loading before the clone is made fills in the computed coefficients, so the comparison
        // covers copied values as well as copied structure.
        loadAt(1.0);
        VKR_DeviceInst other{};
        other.pSimInterface = sim.si();
        VKR_OpBranch_lap *c = VKR_OpClone_lap(op, &other);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->inst, &other);
        EXPECT_EQ(c->_branchVar, op->_branchVar);
        EXPECT_NE(c->_pNumer, op->_pNumer);
        if (sections) {
            ASSERT_NE(c->_pBiquads, op->_pBiquads);
            EXPECT_NE(c->_pBiquads[0], op->_pBiquads[0]);
            EXPECT_NE(c->_pBiquads[0]->name, op->_pBiquads[0]->name);
            EXPECT_STREQ(c->_pBiquads[0]->name, op->_pBiquads[0]->name);
            EXPECT_EQ(c->_pBiquads[0]->a1, op->_pBiquads[0]->a1);
        } else {
            EXPECT_NE(c->_pScale, op->_pScale);
            EXPECT_NE(c->_pJacStamps, op->_pJacStamps);
            // The clone has its own table of handles, but the handles in it name the same stamps.
            EXPECT_EQ(c->_pJacStamps[1][0], op->_pJacStamps[1][0]);
        }
        ldr->clearAssembly();
        loadAt(1.0);
        const std::vector<double> F1 = ldr->dense().staticRhs, J1 = ldr->dense().staticJac;
        // The original is destroyed before the clone loads, so a buffer the two still shared would
        // already be freed. F1 and J1 are copies and are not affected.
        VKR_destroyOpBranch_lap(op);
        op = c;
        ldr->clearAssembly();
        loadAt(1.0);
        EXPECT_EQ(ldr->dense().staticRhs, F1) << sections;
        EXPECT_EQ(ldr->dense().staticJac, J1) << sections;
    }
}

// ------------------------------------------------------------------
// Step responses
// ------------------------------------------------------------------
struct StepCase {
    const char *name;
    int32_t zeros, poles;
    std::vector<double> numer, denom;
    std::function<double(double)> exact;
};

const double third = 1.0 / 3.0;
// 1 - 2 e^-t + e^-2t for 1/((1+s)(1+s/2)), and its relatives.
double lowPass2(double t) { return 1.0 - 2.0 * std::exp(-t) + std::exp(-2.0 * t); }
// Step response of (1 + s/3)/((1 + s)(1 + s/2)). The weights are the partial fraction residues at
// the poles -1 and -2, and 1 - 4/3 + 1/3 = 0 gives the start from rest.
double leadLag(double t) { return 1.0 - 4.0 * third * std::exp(-t) + third * std::exp(-2.0 * t); }
// Poles at -1, -2 and -4 with unit gain at s = 0; the residues again add up to zero at t = 0: 1 -
// 8/3 + 2 - 1/3.
double lowPass3(double t) { return 1.0 - 8.0 * third * std::exp(-t) + 2.0 * std::exp(-2.0 * t) - third * std::exp(-4.0 * t); }
// Poles at -1 + 2j and -1 - 2j, that is 5/((s + 1)^2 + 4) = 1/(1 + 0.4 s + 0.2 s^2).
double resonant(double t) { return 1.0 - std::exp(-t) * (std::cos(2.0 * t) + 0.5 * std::sin(2.0 * t)); }
double lowPass1(double t) { return 1.0 - std::exp(-t); }

// The same few filters are written with coefficients and with roots, so the forms check one
// another. Coefficients go in ascending powers of s. A root r stands for the factor 1 - s/r, which
// keeps the gain at s = 0 equal to 1: the pole -2 gives 1 + s/2, and (1 + s)(1 + s/2) = 1 + 1.5 s
// + 0.5 s^2. Complex roots are listed together with their conjugates.
std::vector<StepCase> stepCases()
{
    return {
        {"nd 1/(1+s)", 0, 0, {1.0}, {1.0, 1.0}, lowPass1},
        {"nd second order", 0, 0, {1.0}, {1.0, 1.5, 0.5}, lowPass2},
        {"zd second order", 1, 0, {}, {1.0, 1.5, 0.5}, lowPass2},
        {"np second order", 0, 1, {1.0}, {-1.0, 0.0, -2.0, 0.0}, lowPass2},
        {"zp second order", 1, 1, {}, {-1.0, 0.0, -2.0, 0.0}, lowPass2},
        {"nd lead-lag", 0, 0, {1.0, third}, {1.0, 1.5, 0.5}, leadLag},
        {"zd lead-lag", 1, 0, {-3.0, 0.0}, {1.0, 1.5, 0.5}, leadLag},
        {"np lead-lag", 0, 1, {1.0, third}, {-1.0, 0.0, -2.0, 0.0}, leadLag},
        {"zp lead-lag", 1, 1, {-3.0, 0.0}, {-1.0, 0.0, -2.0, 0.0}, leadLag},
        {"zp third order", 1, 1, {}, {-1.0, 0.0, -2.0, 0.0, -4.0, 0.0}, lowPass3},
        {"nd third order", 0, 0, {1.0}, {1.0, 1.75, 0.875, 0.125}, lowPass3},
        {"zp complex poles", 1, 1, {}, {-1.0, 2.0, -1.0, -2.0}, resonant},
        {"nd complex poles", 0, 0, {1.0}, {1.0, 0.4, 0.2}, resonant},
    };
}

class LaplaceStep : public Laplace {
protected:
    // Output samples at the given times of a unit step from zero, with the
    // filter realised directly or as sections.
    std::vector<double> response(const StepCase &c, bool sections, const std::vector<double> &at)
    {
        // Removes the parameters an earlier run with sections installed; they would otherwise turn
        // a direct run into sections.
        sim.clearSimParams();
        if (sections)
            params(1.0, 50.0);
        make(c.zeros, c.poles, arr(c.numer), arr(c.denom));
        EXPECT_EQ(!(op->_flags & VKR_LAP_DIRECT_FORM), sections) << c.name;
        double u = 0.0;
        // Either variable may have been made first, depending on the form, so the lower index
        // marks where the filter's unknowns begin.
        const int first = std::min(op->_inputVar->svId, op->_branchVar->svId);
        // The lambda holds u by reference, so the integrator sees the step when u changes after
        // the operating point at zero input.
        ops3::Integrator integ(*ldr, first, [&] { loadAt(u); });
        ldr->time = 0.0;
        integ.dc();
        std::vector<double> out;
        const double h = 1e-3;
        size_t next = 0;
        u = 1.0;
        for (int k = 1; next < at.size(); ++k) {
            integ.step(k * h, h);
            // The half-step window picks the nearest step for each time, for example k = 250 for
            // 0.25.
            if (std::fabs(k * h - at[next]) < 0.5 * h) {
                out.push_back(integ.value(op->_branchVar));
                ++next;
            }
        }
        VKR_destroyOpBranch_lap(op);
        op = nullptr;
        // Clears the solution left by this run so that the next filter starts from zero.
        ldr->solution.assign(ldr->solution.size(), 0.0);
        return out;
    }
};

TEST_F(LaplaceStep, EveryFormMatchesItsClosedFormInBothRealisations)
{
    const std::vector<double> at = {0.25, 0.5, 1.0, 2.0, 4.0};
    for (const StepCase &c : stepCases()) {
        const std::vector<double> direct = response(c, false, at);
        const std::vector<double> chain = response(c, true, at);
        ASSERT_EQ(direct.size(), at.size()) << c.name;
        ASSERT_EQ(chain.size(), at.size()) << c.name;
        for (size_t i = 0; i < at.size(); ++i) {
            // Backward Euler is first-order accurate, so with a step of 1e-3 the error against the
            // closed form is of that order; the tolerance leaves room for it.
            EXPECT_NEAR(direct[i], c.exact(at[i]), 2e-3) << c.name << " direct t=" << at[i];
            EXPECT_NEAR(chain[i], c.exact(at[i]), 2e-3) << c.name << " sections t=" << at[i];
            // Backward Euler maps s alike in both realisations: the
            // discrete responses agree to rounding.
            EXPECT_NEAR(direct[i], chain[i], 1e-9) << c.name << " t=" << at[i];
        }
        EXPECT_TRUE(texts(2).empty()) << c.name;
    }
}

}  // namespace
