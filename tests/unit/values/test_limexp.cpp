// Soft exponentials, exponential guards, the junction and FET limiters and
// $limit with host limiters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "host/instance.h"
#include "host/sim.h"
#include "vkr/limexp.h"
#include "vkr/memory.h"

namespace {

// Comparisons with NaN are false, so which side of a limit it lands on depends on how the test is
// written; the cases below pin that down.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SoftExp, LinearBeyond300)
{
    double d = 0.0;
    // The constant is e^300. Above 300 the curve goes on as its tangent, e^300 * (1 + x - 300), so
    // 301 gives 2 * e^300 with the constant slope e^300.
    EXPECT_EQ(VKR_softExp(&d, 301.0), 2.0 * 1.9424263952412558e130);
    EXPECT_EQ(d, 1.9424263952412558e130);
    EXPECT_EQ(VKR_softExp(&d, 1.0), std::exp(1.0));
    EXPECT_EQ(d, std::exp(1.0));
    // 300 itself still belongs to the exponential branch.
    EXPECT_EQ(VKR_softExp(&d, 300.0), std::exp(300.0));

    s_VKR_LimexpDesc *desc = VKR_createLimexp(nullptr, 3, &d, nullptr);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->userInt, 3);
    EXPECT_EQ(desc->userPtr1, &d);
    EXPECT_EQ(desc->limFn, &VKR_defaultSoftExp);
    EXPECT_EQ(desc->reserved, nullptr);
    // limFn gets its own descriptor as second argument and leaves the slope in deriv. 302 gives (1
    // + 2) * e^300.
    EXPECT_EQ(desc->limFn(302.0, desc), 3.0 * 1.9424263952412558e130);
    EXPECT_EQ(desc->deriv, 1.9424263952412558e130);
    VKR_free(desc);
}

#if VKR_NEWER_RELEASE
// Unlike the soft exponential, these stay flat above the limit, so the slope there is 0. 500
// itself is still computed exactly, and NaN ends up at the clamp value instead of spreading.
TEST(ExpGuards, ClampAtE500)
{
    const double e500 = 1.4035922178528375e217;
    EXPECT_EQ(VKR_exp_FP(500.0), std::exp(500.0));
    EXPECT_EQ(VKR_exp_FP(500.0001), e500);
    EXPECT_EQ(VKR_exp_FP(kNaN), e500);
    EXPECT_EQ(VKR_exp_FP(-3.0), std::exp(-3.0));
    // Preset to -1 so that the expected 0 proves the derivative was written.
    double d = -1.0;
    EXPECT_EQ(VKR_exp_FP_deriv(&d, 500.0001), e500);
    EXPECT_EQ(d, 0.0);
    d = -1.0;
    EXPECT_EQ(VKR_exp_FP_deriv(&d, kNaN), e500);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(VKR_exp_FP_deriv(&d, 2.0), std::exp(2.0));
    EXPECT_EQ(d, std::exp(2.0));
}

TEST(ExpGuards, LinExpIsContinuousAtTheLimit)
{
    const double e = std::exp(1.0);
    // The arguments are x, the limit and e^limit. Above the limit the result is e^limit * (1 + x -
    // limit), here e * (1 + 2 - 1) = 2e. The third argument has to be the exponential of the
    // second, or the curve would jump at the limit.
    EXPECT_EQ(VKR_linExp(2.0, 1.0, e), 2.0 * e);
    EXPECT_EQ(VKR_linExp(0.5, 1.0, e), std::exp(0.5));
    double d;
    EXPECT_EQ(VKR_linExp_deriv(&d, 2.0, 1.0, e), 2.0 * e);
    EXPECT_EQ(d, e);
    // At x equal to the limit both branches give e for value and slope, so this holds whichever
    // one is taken.
    EXPECT_EQ(VKR_linExp_deriv(&d, 1.0, 1.0, e), e);
    EXPECT_EQ(d, e);
}
#endif

// ------------------------------------------------------------------
// Built-in limiters against the pnjlim and fetlim formulas
// ------------------------------------------------------------------
TEST(PnjLim, ClosedForms)
{
    struct Case {
        double vnew, vold, vt, vcrit;
        int32_t limited;
        double expect;
    };
    const double vt = 0.025;
    // In the first row 0.9 is above vcrit and the step of 0.4 exceeds 2 vt = 0.05, so the log
    // argument is 1 + 0.4 / 0.025 = 17. In the third it would be 1 - 1.3 / 0.025 = -51, which has
    // no logarithm, hence vcrit. The row with vt 0.25 uses values that binary floating point holds
    // exactly, so its step is 2 vt without rounding and shows that the bound itself is not
    // limited.
    const Case cases[] = {
        // vold > 0: vold + vt ln(1 + (vnew - vold)/vt)
        {0.9, 0.5, vt, 0.6, 1, 0.5 + vt * std::log(17.0)},
        {3.0, 0.7, vt, 0.6, 1, 0.7 + vt * std::log(1.0 + (3.0 - 0.7) / vt)},
        // vold > 0 with 1 + (vnew - vold)/vt <= 0: vcrit
        {0.7, 2.0, vt, 0.6, 1, 0.6},
        // vold <= 0: vt ln(vnew/vt)
        {0.9, 0.0, vt, 0.6, 1, vt * std::log(0.9 / vt)},
        {0.9, -1.0, vt, 0.6, 1, vt * std::log(0.9 / vt)},
        // below vcrit, or a step within 2 vt: unchanged
        {0.5, 0.0, vt, 0.6, 0, 0.5},
        {0.9, 0.86, vt, 0.6, 0, 0.9},
        {1.5, 1.0, 0.25, 0.6, 0, 1.5},  // |step| = 2 vt exactly
        // a NaN proposal: 300 vt
        {kNaN, 0.5, vt, 0.6, 1, 7.5},
    };
    for (const auto &c : cases) {
        // Starts at -1 so that an unlimited row has to write 0 and cannot pass on a leftover.
        int32_t limited = -1;
        double r = VKR_pnjLim(&limited, c.vnew, c.vold, c.vt, c.vcrit);
        SCOPED_TRACE(testing::Message() << "vnew " << c.vnew << " vold " << c.vold);
        EXPECT_EQ(limited, c.limited);
        EXPECT_EQ(r, c.expect);
    }
}

// The rows are grouped by where vold lies relative to vto = 1. The step bounds grow with that
// distance: vold 0 gives vtsthi = 2 * 1 + 2 = 4 and vtstlo = 4 / 2 + 2 = 4, while vold 10 gives 2
// * 9 + 2 = 20 and 20 / 2 + 2 = 12. Rows that sit on a boundary fix which side it belongs to.
TEST(FetLim, ClosedForms)
{
    struct Case {
        double vnew, vold, vto, expect;
    };
    // vtsthi = |2 (vold - vto)| + 2, vtstlo = vtsthi/2 + 2, vtox = vto + 3.5
    const Case cases[] = {
        // off (vold < vto)
        {10.0, 0.0, 1.0, 1.5},            // increasing beyond vto + 0.5
        {1.2, 0.0, 1.0, 1.2},             // increasing below vto + 0.5, step <= vtstlo
        {-10.0, 0.0, 1.0, 0.0 - 4.0},     // decreasing by more than vtsthi = 4
        {-2.0, 0.0, 1.0, -2.0},
        // middle (vto <= vold < vtox = 4.5)
        {0.0, 2.0, 1.0, 0.5},             // max(vnew, vto - 0.5)
        {1.0, 2.0, 1.0, 1.0},
        {10.0, 2.0, 1.0, 5.0},            // min(vnew, vto + 4)
        {3.0, 2.0, 1.0, 3.0},
        {0.0, 1.0, 1.0, 0.5},             // vold exactly vto counts as middle
        // on (vold >= vtox); vold 10: vtsthi 20, vtstlo 12
        {0.0, 10.0, 1.0, 3.0},            // going off below vtox: max(vnew, vto + 2)
        {4.0, 10.0, 1.0, 4.0},
        {5.0, 10.0, 1.0, 5.0},            // stays above vtox, step <= vtstlo
        {40.0, 10.0, 1.0, 30.0},          // increasing by >= vtsthi: vold + vtsthi
        {30.0, 10.0, 1.0, 30.0},          // exactly vtsthi
        {20.0, 10.0, 1.0, 20.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "vnew " << c.vnew << " vold " << c.vold);
        EXPECT_EQ(VKR_fetLim(c.vnew, c.vold, c.vto), c.expect);
    }
}

TEST(BuiltinLimit, StateCarriesTheReferenceAndGivesTheCorrection)
{
    // The zeroed state makes 0 the first reference, so the limiter sees vold 0 below vto 1 and
    // stops at vto + 0.5 = 1.5.
    VKR_BuiltinLimitState st{};
    EXPECT_EQ(VKR_callFetLimitFunction(&st, 10.0, 1.0), 1.5);
    EXPECT_EQ(st.limited, 1);
    EXPECT_EQ(st.newVal, 10.0);
    EXPECT_EQ(st.limitedVal, 1.5);
    EXPECT_EQ(st.prevLimitedVal, 1.5);
    int32_t applied = -1;
    // The correction is the factor times what limiting took away: 2 * (10 - 1.5) = 17.
    EXPECT_EQ(VKR_calcBuiltinLimitCorrTerm(&st, &applied, 2.0), 17.0);
    EXPECT_EQ(applied, 1);
    // A factor this small yields no term, and applied is set back to 0 although the state is still
    // marked as limited.
    EXPECT_EQ(VKR_calcBuiltinLimitCorrTerm(&st, &applied, 1e-100), 0.0);
    EXPECT_EQ(applied, 0);

    // Next iteration limits against 1.5 (middle region now): min(10, 5).
    EXPECT_EQ(VKR_callFetLimitFunction(&st, 10.0, 1.0), 5.0);
    // The reference is now 5, so proposing 5 is a step of zero. It passes unchanged and clears the
    // limited flag, which in turn makes the correction 0.
    EXPECT_EQ(VKR_callFetLimitFunction(&st, 5.0, 1.0), 5.0);
    EXPECT_EQ(st.limited, 0);
    EXPECT_EQ(VKR_calcBuiltinLimitCorrTerm(&st, &applied, 2.0), 0.0);
    EXPECT_EQ(applied, 0);

    VKR_BuiltinLimitState pn{};
    // Presets the reference to reach the vold > 0 formula, with the numbers of the first PnjLim
    // row.
    pn.prevLimitedVal = 0.5;
    double r = VKR_callPnjLimitFunction(&pn, 0.9, 0.025, 0.6);
    EXPECT_EQ(r, 0.5 + 0.025 * std::log(17.0));
    EXPECT_EQ(pn.limited, 1);
    EXPECT_EQ(pn.prevLimitedVal, r);
    EXPECT_EQ(VKR_calcBuiltinLimitCorrTerm(&pn, &applied, 3.0), 3.0 * (0.9 - r));
    // Within 2 vt of the new reference: unchanged.
    EXPECT_EQ(VKR_callPnjLimitFunction(&pn, r + 0.01, 0.025, 0.6), r + 0.01);
    EXPECT_EQ(pn.limited, 0);
    EXPECT_EQ(pn.prevLimitedVal, r + 0.01);
}

// ------------------------------------------------------------------
// $limit with the host's limiter table
// ------------------------------------------------------------------
struct LimiterCall {
    double newVal, prev;
    int32_t nArgs;
    double arg0;
};
// Global because the limiters are plain functions without a context pointer. It is not reset
// between tests, so read it after a limiter call in the same test.
LimiterCall g_lastCall;

// Never limits (the simulator's default).
int32_t passLimiter(VKR_DeviceInst *, double *out, double *, int32_t n, double v, double prev)
{
    // args is not read here: a descriptor that fell back to this limiter has no arguments and a
    // null pArgs.
    g_lastCall = {v, prev, n, 0.0};
    *out = v;
    return 0;
}

// Limits the rise from the previous value to args[0].
int32_t clampLimiter(VKR_DeviceInst *, double *out, double *args, int32_t n, double v, double prev)
{
    // Reading args[0] relies on the table entry declaring one argument; descriptor creation
    // refuses another count.
    g_lastCall = {v, prev, n, args[0]};
    if (v > prev + args[0]) {
        *out = prev + args[0];
        return 1;
    }
    // *out is left unwritten here, so on a return of 0 the caller has to use the proposed value
    // itself.
    return 0;
}

class LimitCall : public ::testing::Test {
protected:
    LimitCall()
    {
        // The table lives here so that its entries stay put.
        sim.raw().pLimiters = table;
        // Must match the length of table, since a bare pointer does not carry it.
        sim.raw().numLimiters = 2;
    }
    // A row is the name, the argument count and the function. Declared before sim, the table is
    // also destroyed after it, so the simulator's pointer stays valid for its whole life.
    VKR_LimiterEntry table[2] = {
        {"default", 0, reinterpret_cast<VKR_HostFn>(&passLimiter)},
        {"clamp", 1, reinterpret_cast<VKR_HostFn>(&clampLimiter)},
    };
    host::Sim sim;
    host::Instance inst{sim, nullptr, host::InstanceSpec{}};
    VKR_DeviceInst *I() { return inst.raw(); }

    // pArgs is a separate allocation and has to be freed before the descriptor that holds it. The
    // check covers a failed creation, which returns null.
    static void release(VKR_LimitCallDesc *d)
    {
        if (d)
            VKR_free(d->pArgs);
        VKR_free(d);
    }
};

TEST_F(LimitCall, NamedLimiterWithArguments)
{
    VKR_LimitCallDesc *d = VKR_createLimitCallDesc(I(), "clamp", 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->inst, I());
    EXPECT_EQ(d->pLimiter, &table[1]);
    EXPECT_EQ(d->nArgs, 1);
    ASSERT_NE(d->pArgs, nullptr);
    EXPECT_TRUE(sim.messages.empty());

    // The trailing values are the limiter's own arguments. The previous value starts at 0 and the
    // allowed rise is 1, so 5 is cut to 0 + 1 = 1.
    EXPECT_EQ(VKR_callLimitFunction(nullptr, d, 5.0, 1.0), 1.0);
    EXPECT_EQ(g_lastCall.prev, 0.0);
    EXPECT_EQ(g_lastCall.arg0, 1.0);
    EXPECT_EQ(g_lastCall.nArgs, 1);
    EXPECT_EQ(d->limited, 1);
    EXPECT_EQ(d->newVal, 5.0);
    EXPECT_EQ(d->limitedVal, 1.0);
    EXPECT_EQ(VKR_getPrevLimitVal(d), 1.0);

    // The reference is now the limited 1 and not the proposed 5, and the rise is given anew with
    // the call: 1 + 2.5 = 3.5.
    EXPECT_EQ(VKR_callLimitFunction(nullptr, d, 5.0, 2.5), 3.5);
    EXPECT_EQ(g_lastCall.prev, 1.0);
    // 2 * (5 - 3.5) = 3. Computing a term is also what notifies the host, once, with the factor
    // and both values.
    EXPECT_EQ(VKR_calcLimitCorrTerm(d, 2.0), 2.0 * (5.0 - 3.5));
    ASSERT_EQ(sim.limitingNotices.size(), 1u);
    EXPECT_EQ(sim.limitingNotices[0].inst, I());
    EXPECT_EQ(sim.limitingNotices[0].x, 2.0);
    EXPECT_EQ(sim.limitingNotices[0].newValue, 5.0);
    EXPECT_EQ(sim.limitingNotices[0].limitedValue, 3.5);
    // |x| at 1e-100: no term, nobody notified.
    EXPECT_EQ(VKR_calcLimitCorrTerm(d, -1e-100), 0.0);
    EXPECT_EQ(sim.limitingNotices.size(), 1u);

    // Not limited: both values become the proposal.
    EXPECT_EQ(VKR_callLimitFunction(nullptr, d, 4.0, 10.0), 4.0);
    EXPECT_EQ(d->limited, 0);
    EXPECT_EQ(d->limitedVal, 4.0);
    EXPECT_EQ(VKR_getPrevLimitVal(d), 4.0);
    EXPECT_EQ(VKR_calcLimitCorrTerm(d, 2.0), 0.0);
    release(d);
}

TEST_F(LimitCall, UnknownNameFallsBackToTheDefaultWithTwoWarnings)
{
    VKR_LimitCallDesc *d = VKR_createLimitCallDesc(I(), "fancy", 2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->pLimiter, &table[0]);
    EXPECT_EQ(d->nArgs, 0);
    EXPECT_EQ(d->pArgs, nullptr);
    auto warnings = sim.messageTexts(1);
    // One warning for the unknown name and a second because two arguments were given; without
    // arguments the second is absent, as the next creation shows.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "\nIn $limit(), The specified limit function 'fancy' is not supported. The simulator "
                           "default limit function will be used.");
    EXPECT_EQ(warnings[1], "\nIn $limit(), the default limiter will ignore arguments intended for the "
                           "unsupported limiter 'fancy'.");
    EXPECT_FALSE(sim.exitRequested());
    // The extra arguments are ignored: the default sees none.
    EXPECT_EQ(VKR_callLimitFunction(nullptr, d, 3.0, 1.0, 2.0), 3.0);
    EXPECT_EQ(g_lastCall.nArgs, 0);
    release(d);

    sim.messages.clear();
    d = VKR_createLimitCallDesc(I(), "other", 0);
    EXPECT_EQ(sim.messageTexts(1).size(), 1u);
    release(d);

    // A name longer than the 5008-byte message buffer is cut, not overrun.
    sim.messages.clear();
    std::string longName(6000, 'q');
    d = VKR_createLimitCallDesc(I(), longName.c_str(), 0);
    ASSERT_EQ(sim.messageTexts(1).size(), 1u);
    // 5008 bytes less the terminating zero leave 5007 characters.
    EXPECT_EQ(sim.messageTexts(1)[0].size(), 5007u);
    release(d);
}

TEST_F(LimitCall, WrongArgumentCountIsAnError)
{
    // The name is found, so there is no fallback: a count of 2 against the table's 1 is an error.
    // The exit is just requested, so execution goes on with a null descriptor.
    VKR_LimitCallDesc *d = VKR_createLimitCallDesc(I(), "clamp", 2);
    EXPECT_EQ(d, nullptr);
    auto errors = sim.messageTexts(2);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "\nIn $limit(), incorrect argument count. Limiter 'clamp' accepts 1 arguments. 2 given.");
    EXPECT_TRUE(sim.exitRequested());

    // The null descriptor the host continues with is harmless.
    EXPECT_EQ(VKR_callLimitFunction(nullptr, d, 4.0, 1.0, 2.0), 4.0);
    VKR_setLimitState(d, 1.0, 2.0);
    EXPECT_EQ(VKR_getPrevLimitVal(d), 0.0);
    EXPECT_EQ(VKR_calcLimitCorrTerm(d, 2.0), 0.0);
}

TEST_F(LimitCall, EmptyLimiterTablePassesValuesThrough)
{
    // With no entries there is not even a default to fall back on. The descriptor is still created
    // with a null limiter, and both warnings appear because the name is unknown and an argument
    // was given.
    sim.raw().numLimiters = 0;
    VKR_LimitCallDesc *d = VKR_createLimitCallDesc(I(), "clamp", 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->pLimiter, nullptr);
    EXPECT_EQ(sim.messageTexts(1).size(), 2u);
    EXPECT_EQ(VKR_callLimitFunction(nullptr, d, 7.0, 1.0), 7.0);
    EXPECT_EQ(d->limited, 0);
    // The value is tracked as the previous one even though no limiter ran.
    EXPECT_EQ(VKR_getPrevLimitVal(d), 7.0);
    EXPECT_EQ(VKR_calcLimitCorrTerm(d, 1.0), 0.0);
    release(d);

    // The null table has to be noticed before the count is used, or the name search would read
    // through a null pointer.
    sim.raw().pLimiters = nullptr;
    sim.raw().numLimiters = 3;   // a count without a table
    d = VKR_createLimitCallDesc(I(), "x", 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(VKR_callLimitFunction(nullptr, d, -2.0), -2.0);
    release(d);
}

TEST_F(LimitCall, UnnamedDescriptorRecordsTheCallersLimiting)
{
    // Without a name no limiter is looked up: the caller limits by itself and reports the proposed
    // and the limited value through VKR_setLimitState.
    VKR_LimitCallDesc *d = VKR_createLimitCallDesc(I(), nullptr, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->pLimiter, nullptr);
    VKR_setLimitState(d, 0.9, 0.7);
    EXPECT_EQ(d->limited, 1);
    EXPECT_EQ(VKR_getPrevLimitVal(d), 0.7);
    EXPECT_DOUBLE_EQ(VKR_calcLimitCorrTerm(d, 2.0), 2.0 * (0.9 - 0.7));
    EXPECT_TRUE(sim.limitingNotices.empty());   // no host limiter: nobody told
    // The flag follows from comparing the two values. Equal ones mean not limited; NaN differs
    // from itself, so the NaN pair below counts as limited.
    VKR_setLimitState(d, 0.7, 0.7);
    EXPECT_EQ(d->limited, 0);
    VKR_setLimitState(d, kNaN, kNaN);
    EXPECT_EQ(d->limited, 1);
    release(d);

    // Arguments make no sense without a limiter to receive them, so this combination is an
    // assertion and not a reported error.
    EXPECT_DEATH(VKR_createLimitCallDesc(I(), nullptr, 1), "nArgs == 0");
}

} // namespace
