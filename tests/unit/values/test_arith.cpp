// Power with derivatives, integer power, guarded arithmetic with diagnostic
// codes, and simulator-parameter lookup.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "host/instance.h"
#include "host/loader.h"
#include "host/sim.h"
#include "vkr/arith.h"

namespace {

// Largest finite float, held as a double. The tests below expect it, with a sign, where a quotient
// overflows or a logarithm or power has no finite value.
constexpr double kFltMax = 3.4028234663852886e38;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One row of the table: the inputs, the expected power and its partials by base and by exponent.
// For 4^0.5 the value is 2, dBase is 0.5 * 2 / 4 = 0.25 and dExp is ln(4) * 2.
struct PowCase {
    double base, exp, value, dBase, dExp;
};

TEST(Pow, EdgeCasesGiveValueAndBothPartials)
{
    const PowCase cases[] = {
        {-8.0, 1.0 / 3.0, 0.0, 0.0, 0.0},            // negative base, fractional exponent
        {-2.0, 3.0, -8.0, 12.0, 0.0},                // negative base, integer exponent
        {0.0, -1.0, 0.0, 0.0, 0.0},                  // zero base, negative exponent
        {4.0, 0.5, 2.0, 0.25, std::log(4.0) * 2.0},  // square-root path
        {0.0, 2.0, 0.0, 0.0, 0.0},                   // zero base: no dBase division
        {0.0, 0.5, 0.0, 0.0, 0.0},
        {-3.0, 1.0, -3.0, 1.0, 0.0},                 // exponent 1: base itself, dBase 1
        {-2.0, 2.0, 4.0, -4.0, 0.0},
        {-2.0, 2.5, 0.0, 0.0, 0.0},
        {-2.0, 4294967296.0, 0.0, 0.0, 0.0},         // outside int32: non-integer
        {-2.0, kNaN, 0.0, 0.0, 0.0},
    };
    for (const auto &c : cases) {
        // No row expects -1, so a partial that VKR_pow leaves unwritten fails the comparison
        // instead of passing by luck.
        double db = -1.0, de = -1.0;
        double r = VKR_pow(&db, &de, c.base, c.exp);
        SCOPED_TRACE(testing::Message() << "base " << c.base << " exp " << c.exp);
        EXPECT_DOUBLE_EQ(r, c.value);
        EXPECT_DOUBLE_EQ(db, c.dBase);
        EXPECT_DOUBLE_EQ(de, c.dExp);
    }
    // Null pointers ask for the value alone; the difference quotients in the next test depend on
    // this.
    EXPECT_EQ(VKR_pow(nullptr, nullptr, 2.0, 10.0), 1024.0);
}

TEST(Pow, DerivativesMatchCentralDifferences)
{
    // All bases are positive, so the shifted points keep a real power for fractional exponents
    // too.
    const double bases[] = {0.3, 1.7, 12.5, 1e-3};
    const double exps[] = {-2.3, -1.0, 0.5, 1.0, 1.5, 2.0, 3.7};
    for (double b : bases)
        for (double e : exps) {
            double db, de;
            VKR_pow(&db, &de, b, e);
            // The base step is relative: at 1e-3 it is 1e-9, whereas a fixed 1e-6 would be a
            // thousandth of the base and distort steep powers. Shifting the exponents 1.0 and 2.0
            // makes them fractional, so whole-exponent results are checked against nearby
            // fractional ones.
            double hb = 1e-6 * b, he = 1e-6;
            double fdb = (VKR_pow(nullptr, nullptr, b + hb, e) - VKR_pow(nullptr, nullptr, b - hb, e)) / (2 * hb);
            double fde = (VKR_pow(nullptr, nullptr, b, e + he) - VKR_pow(nullptr, nullptr, b, e - he)) / (2 * he);
            SCOPED_TRACE(testing::Message() << "base " << b << " exp " << e);
            // The tolerance is absolute for slopes up to 1 and relative beyond. With base 1e-3 and
            // exponent -2.3 the slope is about -1.8e10, where an absolute 1e-6 could not be met.
            EXPECT_NEAR(db, fdb, 1e-6 * std::max(1.0, std::fabs(fdb)));
            EXPECT_NEAR(de, fde, 1e-6 * std::max(1.0, std::fabs(fde)));
        }
    // Negative base with an integer exponent: dBase by differences, dExp 0.
    double db, de;
    VKR_pow(&db, &de, -1.5, 3.0);
    double h = 1e-6;
    // Only the base is shifted (the slope is 3 * 1.5^2 = 6.75). Shifting the exponent would make
    // it fractional, and VKR_pow returns 0 for a negative base there.
    EXPECT_NEAR(db, (VKR_pow(nullptr, nullptr, -1.5 + h, 3.0) - VKR_pow(nullptr, nullptr, -1.5 - h, 3.0)) / (2 * h),
                1e-6);
    EXPECT_EQ(de, 0.0);
}

TEST(IntPow, TableOfCases)
{
    // The exponent comes first and the base second, the reverse of VKR_pow: this is 2^3.
    EXPECT_EQ(VKR_intPow(3, 2.0), 8.0);
    EXPECT_EQ(VKR_intPow(5, 2.0), 32.0);
    EXPECT_EQ(VKR_intPow(-2, 2.0), 0.25);
    // The plain reciprocal would be 1e40; the expected result stops at 1e36 and keeps the sign of
    // the base.
    EXPECT_EQ(VKR_intPow(-1, 1e-40), 1e36);
    EXPECT_EQ(VKR_intPow(-1, -1e-40), -1e36);
    EXPECT_EQ(VKR_intPow(0, 0.0), 1.0);
    EXPECT_EQ(VKR_intPow(1, -7.5), -7.5);
    EXPECT_EQ(VKR_intPow(7, -1.0), -1.0);
    EXPECT_EQ(VKR_intPow(10, 3.0), 59049.0);
    // Compared with a tolerance because 1.1 is not exact in binary and the two routines may round
    // differently.
    EXPECT_NEAR(VKR_intPow(13, 1.1), std::pow(1.1, 13), 1e-12);
}

TEST(IntPow, ExtremeExponentsStayDefined)
{
    // INT32_MIN cannot be negated in 32 bits and the doubled exponent of
    // INT32_MAX leaves the int32 range: both must run without overflow.
    EXPECT_EQ(VKR_intPow(INT32_MIN, 2.0), 0.0);
    EXPECT_EQ(VKR_intPow(INT32_MIN, 0.5), kInf);
    // INT32_MIN is even, so -1 gives +1; the odd INT32_MAX below gives -1.
    EXPECT_EQ(VKR_intPow(INT32_MIN, -1.0), 1.0);
    EXPECT_EQ(VKR_intPow(INT32_MAX, 2.0), kInf);
    EXPECT_EQ(VKR_intPow(INT32_MAX, -2.0), -kInf);  // odd exponent keeps the sign
    EXPECT_EQ(VKR_intPow(INT32_MAX - 1, -2.0), kInf);
    EXPECT_EQ(VKR_intPow(INT32_MAX, -1.0), -1.0);
    EXPECT_EQ(VKR_intPow(INT32_MAX, 1.0), 1.0);
    EXPECT_EQ(VKR_intPow(INT32_MAX, 0.5), 0.0);
    double z = VKR_intPow(INT32_MAX, -0.5);
    EXPECT_EQ(z, 0.0);
    // The result underflows to negative zero, which compares equal to 0.0, so only the sign bit
    // shows that the odd exponent kept the sign.
    EXPECT_TRUE(std::signbit(z));
    EXPECT_TRUE(std::isnan(VKR_intPow(INT32_MAX, kNaN)));
}

TEST(HypotDeriv, RatioOrOne)
{
    // First argument over second, 3 / 5; a second argument of zero or below gives 1 instead of a
    // division.
    EXPECT_EQ(VKR_hypotDeriv(3.0, 5.0), 0.6);
    EXPECT_EQ(VKR_hypotDeriv(3.0, 0.0), 1.0);
    EXPECT_EQ(VKR_hypotDeriv(3.0, -1.0), 1.0);
}

// GoogleTest builds a new fixture for each test, so diagnostics and loader defaults never carry
// over. The instance and loader are constructed from sim, so sim must stay declared before them.
class ArithChecks : public ::testing::Test {
protected:
    host::Sim sim;
    host::Instance inst{sim, nullptr, host::InstanceSpec{}};
    host::Loader ldr{sim};

    VKR_DeviceInst *I() { return inst.raw(); }
    VKR_ContribLoader *L() { return ldr.raw(); }
    // Expects exactly one report since the last clear, so tests clear the list between checks. The
    // returned reference points into that list and must not be used after a clear.
    const host::Diagnostic &only()
    {
        EXPECT_EQ(sim.diagnostics.size(), 1u);
        return sim.diagnostics.back();
    }
};

TEST_F(ArithChecks, DivisionByZeroReportsCode0AndSubstitutes)
{
    double r = VKR_RealChkDiv(1.0, 0.0, I(), 7, L(), 1);
    const auto &d = only();
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(d.id, 7);
    EXPECT_FALSE(d.hasName);
    EXPECT_EQ(d.loader, L());
    EXPECT_EQ(d.values, (std::vector<double>{1.0, 0.0}));
    // The substitute denominator is the reciprocal of kFltMax, so 1/0 comes out near 3.4e38 rather
    // than infinite.
    EXPECT_EQ(r, 1.0 / 2.938736052218037e-39);

    // 0/0: reported, then 0 (older release: 1).
    sim.diagnostics.clear();
    EXPECT_EQ(VKR_RealChkDiv(0.0, 0.0, I(), 1, L(), 1), VKR_NEWER_RELEASE ? 0.0 : 1.0);
    EXPECT_EQ(only().code, 0);

    // The loader's zero-denominator value replaces the denominator by its reciprocal.
    ldr.defaults[13] = 4.0;
    // The denominator becomes 1 / 4, so the result is 2 / 0.25 = 8.
    EXPECT_EQ(VKR_RealChkDiv(2.0, 0.0, I(), 1, L(), 1), 8.0);
    // An infinite zero-denominator value would give 0 again; the built-in
    // substitute is kept instead of dividing by zero.
    ldr.defaults[13] = kInf;
    EXPECT_EQ(VKR_RealChkDiv(-2.0, 0.0, I(), 1, L(), 1), -2.0 / 2.938736052218037e-39);
}

TEST_F(ArithChecks, DivisionThresholdsReportCodes5And6)
{
    ldr.defaults[11] = 1e-3;
    ldr.defaults[12] = 1e3;
    // One call crosses both limits: the denominator 1e-4 is below 1e-3, and the quotient 1e8 is
    // above 1e3. The reports come in the order 5, 6, each holding the limit and the denominator,
    // and the quotient itself is returned unchanged.
    EXPECT_DOUBLE_EQ(VKR_RealChkDiv(1e4, 1e-4, I(), 3, L(), 1), 1e4 / 1e-4);
    ASSERT_EQ(sim.diagnostics.size(), 2u);
    EXPECT_EQ(sim.diagnostics[0].code, 5);
    EXPECT_EQ(sim.diagnostics[0].values, (std::vector<double>{1e-3, 1e-4}));
    EXPECT_EQ(sim.diagnostics[1].code, 6);
    EXPECT_EQ(sim.diagnostics[1].values, (std::vector<double>{1e3, 1e-4}));

    // report = 0 silences the thresholds; non-positive thresholds never report.
    sim.diagnostics.clear();
    VKR_RealChkDiv(1e4, 1e-4, I(), 3, L(), 0);
    ldr.defaults[11] = 0.0;
    ldr.defaults[12] = -1.0;
    VKR_RealChkDiv(1e4, 1e-4, I(), 3, L(), 1);
    EXPECT_TRUE(sim.diagnostics.empty());
}

TEST_F(ArithChecks, OverflowingQuotientIsClampedWithSign)
{
    // The true quotient, 1e600, does not fit a double; the clamp brings it to the float maximum.
    // NaN must pass through unclamped.
    EXPECT_EQ(VKR_RealChkDiv(1e300, 1e-300, I(), 0, L(), 0), kFltMax);
    EXPECT_EQ(VKR_RealChkDiv(-1e300, 1e-300, I(), 0, L(), 0), -kFltMax);
    EXPECT_TRUE(std::isnan(VKR_RealChkDiv(kNaN, 2.0, I(), 0, L(), 0)));
    // The substitution works without an instance or loader, even with reporting requested.
    EXPECT_EQ(VKR_RealChkDiv(1.0, 0.0, nullptr, 0, nullptr, 1), 1.0 / 2.938736052218037e-39);
}

TEST_F(ArithChecks, IntegerDivisionByZero)
{
    // A zero numerator gives 1; the others give the numerator times 10000, sign included. All
    // three calls report.
    EXPECT_EQ(VKR_IntDivByZero(0, I(), 2, L(), 1), 1);
    EXPECT_EQ(VKR_IntDivByZero(5, I(), 2, L(), 1), 50000);
    EXPECT_EQ(VKR_IntDivByZero(-5, I(), 2, L(), 1), -50000);
    ASSERT_EQ(sim.diagnostics.size(), 3u);
    EXPECT_EQ(sim.diagnostics[1].code, 0);
    EXPECT_EQ(sim.diagnostics[1].id, 2);
    sim.diagnostics.clear();
    VKR_IntDivByZero(5, I(), 2, nullptr, 1);
    // With a null loader the newer release stays silent, while the older one still reports.
    EXPECT_EQ(sim.diagnostics.size(), VKR_NEWER_RELEASE ? 0u : 1u);
    sim.diagnostics.clear();
    VKR_IntDivByZero(5, I(), 2, L(), 0);
    EXPECT_TRUE(sim.diagnostics.empty());
}

TEST_F(ArithChecks, DomainErrorsReportCodes1_2_4AndSubstitute)
{
    struct Case {
        double (*fn)(VKR_DeviceInst *, int32_t, VKR_ContribLoader *, double);
        int32_t code;
        double x, result;
    };
    const Case cases[] = {
        {VKR_LogDomainErr, 1, -1.0, -kFltMax},
        {VKR_Log10DomainErr, 2, 0.0, -kFltMax},
        {VKR_SqrtDomainErr, 4, -9.0, 9.0},
    };
    for (const auto &c : cases) {
        sim.diagnostics.clear();
        // The square root case returns 9 for -9, the magnitude of the argument and not its root.
        EXPECT_EQ(c.fn(I(), 11, L(), c.x), c.result);
        const auto &d = only();
        EXPECT_EQ(d.code, c.code);
        EXPECT_EQ(d.id, 11);
        EXPECT_EQ(d.values, (std::vector<double>{c.x}));
    }
    // Without the diagnostic callback the substitutes stay the same and only the reports vanish,
    // unlike VKR_checkPow below, whose results change.
    sim.setDiagnostic(false);
    sim.diagnostics.clear();
    for (const auto &c : cases)
        EXPECT_EQ(c.fn(I(), 11, L(), c.x), c.result);
    EXPECT_TRUE(sim.diagnostics.empty());
}

TEST_F(ArithChecks, PowDomainReportsCode3)
{
    double r = VKR_checkPow(I(), 4, L(), -2.0, 2.5);
    EXPECT_TRUE(std::isnan(r));
    EXPECT_EQ(only().code, 3);
    // The exponent precedes the base in the reported values, although the call takes the base
    // first.
    EXPECT_EQ(only().values, (std::vector<double>{3.0, 2.5, -2.0}));

    sim.diagnostics.clear();
    EXPECT_EQ(VKR_checkPow(I(), 4, L(), 0.0, -1.0), kInf);
    EXPECT_EQ(only().code, 3);
    EXPECT_EQ(only().values[0], 0.0);
    EXPECT_EQ(only().values[1], -1.0);

    sim.diagnostics.clear();
    EXPECT_EQ(VKR_checkPow(I(), 4, L(), 0.0, 0.0), 1.0);
    EXPECT_EQ(VKR_checkPow(I(), 4, L(), -2.0, 3.0), -8.0);  // integer exponent: no report
    EXPECT_EQ(VKR_checkPow(I(), 4, L(), 2.0, 0.5), std::sqrt(2.0));
    // Only 0^0 reported; the other two calls are within the domain.
    EXPECT_EQ(sim.diagnostics.size(), 1u);

    // Without pDiagnostic: the nearest integer exponent, and the float maximum.
    sim.setDiagnostic(false);
    // 2.5 rounds to 3, and (-2)^3 = -8; with the callback present the same call gave NaN.
    EXPECT_EQ(VKR_checkPow(I(), 4, L(), -2.0, 2.5), -8.0);
    EXPECT_EQ(VKR_checkPow(I(), 4, L(), 0.0, 0.0), kFltMax);
    EXPECT_EQ(VKR_checkPow(I(), 4, L(), 0.0, -2.0), kFltMax);
    // An exponent beyond int32 reaches the integer power at the saturated
    // (older release: wrapped) exponent, which must stay defined.
    EXPECT_EQ(VKR_checkPow(I(), 4, L(), -2.0, 3e9 + 0.25), VKR_NEWER_RELEASE ? -kInf : 0.0);
}

TEST_F(ArithChecks, CheckVarReportsCodes8And7)
{
    VKR_CheckVar("vx", I(), 5, L(), kInf);
    EXPECT_EQ(only().code, 8);
    EXPECT_EQ(only().name, "vx");
    EXPECT_EQ(only().values, (std::vector<double>{kInf, kInf}));

    sim.diagnostics.clear();
    ldr.defaults[14] = 10.0;
    // The limit is inclusive and applies to the magnitude: -10 reaches 10 and is reported as 10.
    VKR_CheckVar("vx", I(), 5, L(), -10.0);
    EXPECT_EQ(only().code, 7);
    EXPECT_EQ(only().values, (std::vector<double>{10.0, 10.0}));

    sim.diagnostics.clear();
    // Three silent cases share one check: a value just under the limit, no loader, and a loader
    // that offers no defaults.
    VKR_CheckVar("vx", I(), 5, L(), 9.99);
    VKR_CheckVar("vx", I(), 5, nullptr, 1e300);
    ldr.setGetDefault(false);
    VKR_CheckVar("vx", I(), 5, L(), 1e300);
    EXPECT_TRUE(sim.diagnostics.empty());
}

TEST_F(ArithChecks, DebugReportPassesTheCallersCode)
{
    VKR_DebugReport(I(), 9, 42, "q", L());
    EXPECT_EQ(only().code, 42);
    EXPECT_EQ(only().id, 9);
    EXPECT_EQ(only().name, "q");
    sim.setDiagnostic(false);
    VKR_DebugReport(I(), 9, 42, "q", L());
    // The list was not cleared, so the single entry is the first report and the second call added
    // nothing.
    EXPECT_EQ(sim.diagnostics.size(), 1u);
}

TEST_F(ArithChecks, SimulatorParameterLookup)
{
    sim.setSimParam("gmin", 1e-12);
    sim.setSimParam("gdev", 2e-12);
    // "gdev" was set second, so the lookup has to get past an entry that does not match.
    VKR_SimParamEntry *e = VKR_getSimParamCallback(I(), "gdev");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "gdev");
    EXPECT_EQ(e->valueFn(I(), 0.0), 2e-12);
    EXPECT_EQ(VKR_getSimParamCallback(I(), "GMIN"), nullptr);  // exact comparison
    EXPECT_EQ(VKR_getSimParamCallback(I(), "cmin"), nullptr);

    VKR_SimParamEntry *p = VKR_getSimParamPassThroughCallback();
    ASSERT_NE(p, nullptr);
    // The pass-through entry is one shared object. Each call returns the same pointer and resets
    // the name, so a caller's change does not survive the next call, and its valueFn hands back
    // the second argument.
    p->name = "tampered";
    p = VKR_getSimParamPassThroughCallback();
    EXPECT_EQ(p->name, nullptr);
    EXPECT_EQ(p->valueFn(I(), 0.125), 0.125);
    EXPECT_EQ(VKR_getSimParamPassThroughCallback(), p);
}

} // namespace
