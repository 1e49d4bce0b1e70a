// z-domain filters: variables and stamps, the sample sequence with its step
// bounds, the first sample time and the sample grid, coefficient shifts and
// root forms with their errors, the inner transition, recomputation with
// carried histories, clone and destroy.
#include "ops3_fixture.h"
#include "vkr/zfilter.h"

namespace {

// The sample period that eval passes on every call.
constexpr double T = 1e-6;

// Drives one filter through the host's order of calls: create, hand over the arrays, finalize,
// stamp, then evaluate and accept. A sample enters the histories only on accept, so tests can
// evaluate between samples without disturbing the sequence.
class ZFilter : public ops3::Ops3Test {
protected:
    void SetUp() override
    {
        Ops3Test::SetUp();
        ldr->setTimeTol(true, 1e-12);
    }
    void TearDown() override
    {
        VKR_destroyOpBranch_zi(op);
        Ops3Test::TearDown();
    }
    // A nonzero zeros or poles marks that array as roots, given as pairs of real and imaginary
    // part; 0 means plain coefficients in rising powers of 1/z. The loads are cleared last so a
    // test sees only what its own calls cause.
    void make(int32_t zeros, int32_t poles, VKR_Array *numer, VKR_Array *denom, double dflt = 0.0)
    {
        op = VKR_createOpBranch_zi("_zi1", di(), zeros, poles, dflt);
        ASSERT_NE(op, nullptr);
        VKR_ziInitArrayArg(op, numer, denom);
        VKR_ziFinalizeTopology(op, data(), 0);
        VKR_ziSetStamp(op, data());
        clearLoads();
    }
    // The helper takes t0 before tt, but VKR_ziSetArg wants the transition time first and the
    // first sample time last.
    void eval(double t, double x, double t0 = 0.0, double tt = 1e-9)
    {
        ldr->time = t;
        VKR_ziSetArg(op, L(), x, T, tt, t0);
    }
    void sample(double t, double x, double t0 = 0.0, double tt = 1e-9)
    {
        eval(t, x, t0, tt);
        VKR_ziAcceptTimePoint(op, L());
    }
    std::vector<double> coeffs(const double *c, int32_t n) const { return std::vector<double>(c, c + n); }

    VKR_OpBranch_zi *op = nullptr;
};

TEST_F(ZFilter, VariableAndStamps)
{
    make(0, 0, realArray({1.0}), realArray({1.0, -0.5}));
    ASSERT_NE(op->_branchVar, nullptr);
    EXPECT_EQ(sim.unknown(op->_branchVar->svId).name, "X1._zi1");
    EXPECT_EQ(VKR_getBranchVar_zi(op), op->_branchVar);
    EXPECT_EQ(VKR_getBranchVar_zi(nullptr), nullptr);
    const host::Stamp *z = host::Stamp::from(op->_zStamp);
    EXPECT_EQ(z->kind, host::StampKind::TargetRhs);
    // The same target as the input derivative handle below, so the inner output and its
    // derivatives land in one row.
    EXPECT_EQ(z->target, 4);
    EXPECT_EQ(z->flag, 1);
    EXPECT_EQ(host::Stamp::from(op->_diagStamp)->target, 0);
    const host::Stamp *dep = host::Stamp::from(VKR_getDerivDoubletOpBranch_zi(op, a, nullptr, 2, 1, data()));
    EXPECT_EQ(dep->target, 4);
    EXPECT_EQ(dep->depKind, 1);
    ASSERT_NE(op->_pTransition, nullptr);
    EXPECT_EQ(op->_pTransition->name, op->name);

    // The row reads y - (inner output): the host loads the output at the
    // z-domain handle, the operator -y and -1.
    ldr->clearAssembly();
    ldr->set(op->_branchVar, 0.25);
    sample(0.0, 1.0);
    eval(0.5 * T, 1.0);
    VKR_ziGenericLoad(op, L());
    const int y = op->_branchVar->svId;
    // The first sample gives 1.0 * 1.0 = 1, and the inner transition still holds it half a period
    // later. The 0.25 set for the branch variable plays no part in this value.
    EXPECT_EQ(ldr->log.of("pLoadZ_Transform").back()->reals[0], 1.0);
    EXPECT_EQ(ldr->log.of("pLoadZ_Transform").back()->ptrs[0], op);
    EXPECT_EQ(ldr->dense().G(y, y), -1.0);

    VKR_StampHandle h = VKR_getDerivDoubletOpBranch_zi(op, a, nullptr, 0, 0, data());
    VKR_ziSetArg_dwrt(op, h, L(), 2.5);
    auto dw = ldr->log.of("pLoadZ_Transform_dwrt");
    ASSERT_EQ(dw.size(), 1u);
    EXPECT_EQ(dw[0]->reals[0], 2.5);
    EXPECT_EQ(dw[0]->ptrs[1], h);
    // A null operator is ignored, so the count of derivative loads stays at 1.
    VKR_ziSetArg_dwrt(nullptr, h, L(), 2.5);
    EXPECT_EQ(ldr->log.count("pLoadZ_Transform_dwrt"), 1u);
}

// y_n = x_n + 0.5 y_{n-1}, constant input 1: 1, 1.5, 1.75, ... -> 2.
TEST_F(ZFilter, SampleSequenceApproachesTheSteadyState)
{
    make(0, 0, realArray({1.0}), realArray({1.0, -0.5}));
    sample(0.0, 1.0);
    EXPECT_EQ(op->numerOrder, 1);
    EXPECT_EQ(op->denomOrder, 2);
    // The output history lags by one sample: the new output 1 is in _targetVal, and _yHist[0]
    // receives it only when the next sample is taken.
    EXPECT_EQ(op->_xHist[0], 1.0);
    EXPECT_EQ(op->_yHist[0], 0.0);
    EXPECT_EQ(op->_targetVal, 1.0);
    EXPECT_EQ(op->_nextSampleTime, T);
    ASSERT_FALSE(ldr->boundSteps.empty());
    EXPECT_EQ(ldr->boundSteps.back().reason, 4);
    EXPECT_EQ(ldr->boundSteps.back().maxStep, T);

    double expected = 1.0;
    for (int n = 1; n <= 30; ++n) {
        clearLoads();
        // Evaluating halfway must already limit the step to the 0.5 T left, so that the host does
        // not step over the sample time.
        eval((n - 0.5) * T, 1.0);
        ASSERT_EQ(bounds().size(), 1u);
        EXPECT_EQ(bounds()[0].first, 4);
        EXPECT_NEAR(bounds()[0].second, 0.5 * T, 1e-18);
        sample(n * T, 1.0);
        expected = 1.0 + 0.5 * expected;
        EXPECT_NEAR(op->_targetVal, expected, 1e-15) << n;
        EXPECT_NEAR(op->_nextSampleTime, (n + 1) * T, 1e-18);
    }
    // The distance to 2 halves with each sample, so after n = 30 it is 0.5^30, about 1e-9, within
    // the tolerance.
    EXPECT_NEAR(op->_targetVal, 2.0, 1e-8);
}

TEST_F(ZFilter, OutputRampsToEachSampleOverTheTransitionTime)
{
    make(0, 0, realArray({1.0}), realArray({1.0, -0.5}));
    sample(0.0, 1.0);
    eval(0.5 * T, 1.0);
    // The time zero sample appears at once, without a ramp. Later samples ramp, starting when
    // their point is accepted.
    EXPECT_EQ(op->_pTransition->_value, 1.0);
    sample(T, 1.0);
    eval(T + 0.5e-9, 1.0);
    // The second sample moves the target from 1 to 1.5. Half of the 1 ns transition time gives
    // 1.25.
    EXPECT_NEAR(op->_pTransition->_value, 1.25, 1e-9);
    eval(T + 2e-9, 1.0);
    EXPECT_NEAR(op->_pTransition->_value, 1.5, 1e-12);
}

TEST_F(ZFilter, FirstSampleTimeAndTheGrid)
{
    const double t0 = 5e-6, res = 1e-12;
    make(0, 0, realArray({1.0}), realArray({1.0}));
    // Time zero is sampled even though t0 lies later: the target becomes 1 and the next sample is
    // due at t0.
    sample(0.0, 1.0, t0);
    EXPECT_EQ(op->_nextSampleTime, t0);
    sample(2e-6, 2.0, t0); // no sample due
    EXPECT_EQ(op->_targetVal, 1.0);
    sample(t0 - 0.5 * res, 3.0, t0); // within the resolution: taken
    EXPECT_EQ(op->_targetVal, 3.0);
    // Counted from the grid point t0, not from the slightly earlier time at which the sample was
    // taken.
    EXPECT_EQ(op->_nextSampleTime, t0 + T);
    sample(t0 + 1.3 * T, 4.0, t0); // late: taken, the grid is kept
    EXPECT_EQ(op->_targetVal, 4.0);
    // The sample due at t0 + T came 0.3 T late. The next one is due at t0 + 2 T = 7e-6, not one
    // period after the late point, so lateness does not add up.
    EXPECT_NEAR(op->_nextSampleTime, t0 + 2 * T, 1e-18);
}

TEST_F(ZFilter, LeadingZeroDenominatorShiftsBothSides)
{
    // Both sides share a factor 1/z, which cancels: 2/z over 1/z is a gain of 2, so input 3 gives
    // 6 and both orders drop from 2 to 1.
    make(0, 0, realArray({0.0, 2.0}), realArray({0.0, 1.0}));
    sample(0.0, 3.0);
    EXPECT_EQ(op->numerOrder, 1);
    EXPECT_EQ(op->denomOrder, 1);
    EXPECT_EQ(op->_pNumerCoeffs[0], 2.0);
    EXPECT_EQ(op->_pDenomCoeffs[0], 1.0);
    EXPECT_EQ(op->_targetVal, 6.0);
    EXPECT_TRUE(sim.messages.empty());
}

TEST_F(ZFilter, CoefficientErrors)
{
    // In the first row the denominator starts with 0 but the numerator does not, so no common
    // shift exists and the output would need a future input. In the second, shifting never finds a
    // nonzero leading value. The last two are root forms: three values cannot form pairs, and 0.5
    // + 0.3i lacks its conjugate.
    struct Case {
        int32_t zeros, poles;
        std::vector<double> numer, denom;
        const char *text;
    } cases[] = {
        {0, 0, {1.0}, {0.0, 1.0}, "Non-causal z-transform operator."},
        {0, 0, {1.0}, {0.0, 0.0}, "Leading denominator coefficient must be non-zero for operator '_zi1'."},
        {0, 1, {1.0}, {0.5, 0.0, 0.2}, "The denominator array for operator '_zi1' must have even size."},
        {1, 0, {0.5, 0.3}, {1.0}, "Complex numerator coefficients must have corresponding conjugates for '_zi1'."},
    };
    for (const Case &c : cases) {
        // Cleared for each row, so that neither the text nor the exit request of an earlier row
        // can satisfy this one.
        sim.messages.clear();
        sim.controls.clear();
        make(c.zeros, c.poles, realArray(c.numer), realArray(c.denom));
        sample(0.0, 1.0);
        EXPECT_EQ(texts(2), std::vector<std::string>{c.text});
        EXPECT_TRUE(sim.exitRequested()) << c.text;
        VKR_destroyOpBranch_zi(op);
        op = nullptr;
    }
    // An odd root array is used as it stands.
    make(0, 1, realArray({1.0}), realArray({0.5, 0.0, 0.2}));
    sample(0.0, 1.0);
    EXPECT_EQ(coeffs(op->_pDenomCoeffs, op->denomOrder), (std::vector<double>{0.5, 0.0, 0.2}));
}

// Arrays without elements leave orders of 0: the filter reports the
// missing leading coefficient and samples without reading past its
// buffers.
TEST_F(ZFilter, EmptyArraysReadNothingBeyondTheirBuffers)
{
    VKR_Array *none = VKR_createArray(VKR_REAL_ARRAY, "empty", sim.si());
    arrays_.push_back(none);
    make(0, 0, none, none);
    sample(0.0, 1.0);
    sample(T, 1.0);
    EXPECT_EQ(op->numerOrder, 0);
    EXPECT_EQ(op->denomOrder, 0);
    // Two samples yield one message, since the coefficients are checked when they are computed and
    // not at each sample.
    EXPECT_EQ(texts(2), std::vector<std::string>{"Leading denominator coefficient must be non-zero for operator '_zi1'."});
    EXPECT_TRUE(std::isnan(op->_targetVal)); // 0 / 0
}

TEST_F(ZFilter, RootFormsBecomePolynomialsInOneOverZ)
{
    // A root r contributes the factor 1 - r/z. The pair 0.2 ± 0.3i multiplies to 1 - 0.4/z + (0.04
    // + 0.09)/z^2, which gives the -0.4 and 0.13 below.
    make(1, 1, realArray({0.5, 0.0}), realArray({0.2, 0.3, 0.2, -0.3}));
    sample(0.0, 1.0);
    EXPECT_EQ(coeffs(op->_pNumerCoeffs, op->numerOrder), (std::vector<double>{1.0, -0.5}));
    // The order stays at the array's size of 4, although two roots need three coefficients; the
    // last one is filled with 0.
    ASSERT_EQ(op->denomOrder, 4);
    EXPECT_EQ(op->_pDenomCoeffs[0], 1.0);
    EXPECT_NEAR(op->_pDenomCoeffs[1], -0.4, 1e-15);
    EXPECT_NEAR(op->_pDenomCoeffs[2], 0.13, 1e-15);
    EXPECT_EQ(op->_pDenomCoeffs[3], 0.0);
    EXPECT_TRUE(sim.messages.empty());

    // Without a numerator array the root form is the constant 1.
    VKR_destroyOpBranch_zi(op);
    make(1, 1, nullptr, realArray({0.5, 0.0}));
    sample(0.0, 1.0);
    EXPECT_EQ(op->numerOrder, 1);
    EXPECT_EQ(op->_pNumerCoeffs[0], 1.0);
    // The root flag passed as 1 is dropped here, so the constant 1 is read as a coefficient and
    // not as a root.
    EXPECT_EQ(op->_numerZeroForm, 0);
    EXPECT_EQ(coeffs(op->_pDenomCoeffs, 2), (std::vector<double>{1.0, -0.5}));
}

TEST_F(ZFilter, ChangedArrayRecomputesAndCarriesTheHistories)
{
    VKR_Array *den = realArray({1.0, -0.5}, true);
    make(0, 0, realArray({1.0}), den);
    sample(0.0, 1.0);
    sample(T, 1.0);
    const double newest = op->_yHist[0];
    den->_data._pReal[1] = -0.25;
    eval(1.5 * T, 1.0); // the module's array is not the operator's copy
    EXPECT_EQ(op->_pDenomCoeffs[1], -0.5);

    // Handed over again, the new copy carries its changed flag and is
    // picked up at the next evaluation.
    VKR_ziInitArrayArg(op, op->_pNumer, den);
    eval(1.6 * T, 1.0);
    EXPECT_EQ(op->_pDenomCoeffs[1], -0.25);
    // Recomputing replaces the coefficients only. With the order unchanged, the stored outputs
    // carry over.
    EXPECT_EQ(op->_yHist[0], newest);
    sample(2 * T, 1.0);
    // The output before this sample was 1.5, still computed with the old coefficient. The new one
    // applies from here: 1 + 0.25 * 1.5 = 1.375.
    EXPECT_NEAR(op->_targetVal, 1.0 + 0.25 * 1.5, 1e-15);
}

TEST_F(ZFilter, CloneIsIndependent)
{
    make(0, 0, realArray({1.0}), realArray({1.0, -0.5}, true));
    sample(0.0, 1.0);
    sample(T, 1.0);
    VKR_DeviceInst other{};
    other.pSimInterface = sim.si();
    VKR_OpBranch_zi *c = VKR_OpClone_zi(op, &other);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->inst, &other);
    // The clone refers to the same branch variable, while histories, coefficient arrays and inner
    // transition are its own.
    EXPECT_EQ(c->_branchVar, op->_branchVar);
    EXPECT_NE(c->_xHist, op->_xHist);
    EXPECT_NE(c->_pDenom, op->_pDenom);
    EXPECT_NE(c->_pTransition, op->_pTransition);
    EXPECT_EQ(c->_pTransition->inst, &other);
    EXPECT_EQ(c->_targetVal, op->_targetVal);
    sample(2 * T, 1.0);
    EXPECT_NE(c->_targetVal, op->_targetVal);
    // The source has moved on to 1 + 0.5 * 1.5 = 1.75. The clone still has target 1.5, with the
    // first output, 1, as its newest history entry.
    EXPECT_EQ(c->_yHist[0], 1.0);
    VKR_destroyOpBranch_zi(c);
    VKR_destroyOpBranch_zi(nullptr);
}

}  // namespace
