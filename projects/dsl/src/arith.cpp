// Power with partial derivatives, integer power, guarded arithmetic that
// reports to the host's diagnostics entry, and simulator-parameter lookup.
#include "vkr/arith.h"

#include <cmath>
#include <cstring>

#include "vkr/tagged.h"

namespace {

// The host's diagnostics entry, or null when the instance cannot reach one.
auto diagnosticOf(const VKR_DeviceInst *inst) -> decltype(VKR_SimInterface::pDiagnostic)
{
    if (!inst || !inst->pSimInterface)
        return nullptr;
    return inst->pSimInterface->pDiagnostic;
}

bool hasDefaults(const VKR_ContribLoader *ldr)
{
    return ldr && ldr->pGetDefault;
}

// The value is truncated to int32_t and converted back: 2.5 returns as 2.0 and is rejected, while
// -3.0 survives the round trip.
bool isInt32Valued(double x)
{
    // Out-of-range and NaN exponents count as non-integer; the range test
    // comes first so that the conversion is always defined.
    return x >= -2147483648.0 && x <= 2147483647.0 && static_cast<double>(static_cast<int32_t>(x)) == x;
}

double passThroughCallback(VKR_DeviceInst *, double dflt)
{
    return dflt;
}

// One entry shared by all callers of VKR_getSimParamPassThroughCallback, which hands out its
// address.
VKR_SimParamEntry passThrough = {nullptr, passThroughCallback};

} // namespace

extern "C" {

// Either derivative pointer may be null. Both outputs are zeroed first, so the early returns below
// leave defined values. For base 2 and exp 3 the result is 8, with dBase = 3 * 8 / 2 = 12 and dExp
// = ln 2 * 8, about 5.545.
double VKR_pow(double *dBase, double *dExp, double base, double exp)
{
    if (dBase)
        *dBase = 0.0;
    if (dExp)
        *dExp = 0.0;
    // A negative base has no real power for a fractional exponent, so the result and both
    // derivatives are 0. This also keeps negative bases away from the square root below.
    if (base < 0.0 && !isInt32Valued(exp))
        return 0.0;
    if (base == 0.0 && exp < 0.0)
        return 0.0;
    double r;
    if (exp == 1.0)
        r = base;
    else if (exp == 0.5)
        r = std::sqrt(base);
    else
        r = std::pow(base, exp);
    // The logarithm needs a positive base; for zero or negative bases this derivative stays 0.
    if (dExp && base > 0.0)
        *dExp = std::log(base) * r;
    if (dBase) {
        // An exponent of 1 has slope 1 even at base 0, where the general formula would divide by
        // zero. Other exponents at base 0 keep the 0 stored above.
        if (exp == 1.0)
            *dBase = 1.0;
        else if (base != 0.0)
            *dBase = exp * r / base;
    }
    return r;
}

// Squares repeatedly up to the largest power of two not above |n|, then multiplies in the
// remaining factors. For x = 2 and n = 5, p goes 4, 16 and one more factor gives 32. A negative n
// works on the reciprocal: x = 4, n = -2 squares 0.25 to 0.0625.
double VKR_intPow(int32_t n, double x)
{
    if (n == 0)
        return 1.0;
    if (n == 1)
        return x;
    // 64-bit counts: -INT32_MIN and the doubled exponent stay defined.
    int64_t m = n;
    double base = x;
    if (m < 0) {
        // Magnitudes below 1e-36 take 1e36 with the sign of x as their reciprocal, so x = 0 never
        // divides by zero.
        base = std::fabs(x) < 1e-36 ? std::copysign(1e36, x) : 1.0 / x;
        m = -m;
        if (m == 1)
            return base;
    }
    // Exponents 0, 1 and -1 have returned by now, so m is at least 2 and starting from the square
    // is valid.
    double p = base * base;
    int64_t e = 2;
    while (2 * e <= m) {
        p = p * p;
        e *= 2;
    }
    for (int64_t i = e; i < m; ++i) {
        // Once p is 0, infinite or NaN, or the base is exactly +-1, every
        // further product only flips the sign; finish without the loop.
        if (p == 0.0 || !std::isfinite(p) || std::fabs(base) == 1.0) {
            // The parity of the factors still to come decides the sign: base -1 with n = 3 has p =
            // 1 and one factor left, giving -1.
            if (!std::isnan(p) && std::signbit(base) && ((m - i) & 1))
                p = -p;
            break;
        }
        p = p * base;
    }
    return p;
}

// Partial derivative of a hypotenuse h with respect to its side a: a = 3, h = 5 gives 0.6. At h =
// 0 the quotient is undefined and 1 is used instead.
double VKR_hypotDeriv(double a, double h)
{
    if (h <= 0.0)
        return 1.0;
    return a / h;
}

// Only reports; the caller's value is not altered. Without a diagnostics entry nothing is tested.
void VKR_CheckVar(const char *name, VKR_DeviceInst *inst, int32_t id, VKR_ContribLoader *ldr, double value)
{
    auto diag = diagnosticOf(inst);
    if (!diag)
        return;
    // Infinite and NaN values end here, so they do not also produce a limit report.
    if (!std::isfinite(value)) {
        diag(VKR_DIAG_VAR_NOT_FINITE, inst, id, name, ldr, value, std::fabs(value));
        return;
    }
    if (hasDefaults(ldr)) {
        // The host supplies the limit, and a limit of 0 or less turns the test off. Reaching the
        // limit exactly already counts.
        double lim = ldr->pGetDefault(VKR_DEFAULT_VAR_LIMIT, ldr, inst);
        if (lim > 0.0 && std::fabs(value) >= lim)
            diag(VKR_DIAG_VAR_LIMIT, inst, id, name, ldr, lim, std::fabs(value));
    }
}

double VKR_RealChkDiv(double num, double den, VKR_DeviceInst *inst, int32_t id, VKR_ContribLoader *ldr,
                      int32_t report)
{
    // A zero report flag silences the messages only; the substitutions below still take place.
    auto diag = report ? diagnosticOf(inst) : nullptr;
    const char *noName = nullptr;
    if (den == 0.0) {
        if (diag)
            diag(VKR_DIAG_DIV_BY_ZERO, inst, id, noName, ldr, num, 0.0);
        if (num == 0.0)
            return VKR_NEWER_RELEASE ? 0.0 : 1.0;
        den = VKR_DENOM_SUBST;
        if (hasDefaults(ldr)) {
            // q is the value the host wants for 1/0, so its reciprocal becomes the denominator: q
            // = 1e12 makes 5/0 come out near 5e12.
            double q = ldr->pGetDefault(VKR_DEFAULT_ZERO_DENOM_VALUE, ldr, inst);
            // An infinite zero-denominator value would give 0 again; keep
            // the built-in substitute then.
            if (q != 0.0 && 1.0 / q != 0.0)
                den = 1.0 / q;
        }
    }
    // These tests see the denominator after any substitution, so a division by zero can be
    // followed by a small-denominator report as well.
    if (diag && hasDefaults(ldr)) {
        double q11 = ldr->pGetDefault(VKR_DEFAULT_DENOM_THRESHOLD, ldr, inst);
        if (q11 > 0.0 && std::fabs(den) < q11)
            diag(VKR_DIAG_SMALL_DENOM, inst, id, noName, ldr, q11, den);
        double q12 = ldr->pGetDefault(VKR_DEFAULT_NUMER_THRESHOLD, ldr, inst);
        if (q12 > 0.0 && std::fabs(num) > q12)
            diag(VKR_DIAG_LARGE_NUMER, inst, id, noName, ldr, q12, den);
    }
    // An overflowing quotient is replaced: 1e300 / 1e-300 gives VKR_FLT_MAX_SUBST. NaN passes
    // through unchanged.
    double r = num / den;
    if (std::isinf(r))
        return num * den >= 0.0 ? VKR_FLT_MAX_SUBST : -VKR_FLT_MAX_SUBST;
    return r;
}

// Takes no divisor, as the caller must already have found it to be zero. The return value stands
// in for the quotient: 1 for 0/0, otherwise a fixed magnitude with the numerator's sign.
int32_t VKR_IntDivByZero(int32_t num, VKR_DeviceInst *inst, int32_t id, VKR_ContribLoader *ldr, int32_t report)
{
    auto diag = report ? diagnosticOf(inst) : nullptr;
    if (diag && (ldr || !VKR_NEWER_RELEASE)) {
        // The numerator and 0 as for a real division, so that a host reading
        // the code's doubles reads defined values.
        const char *noName = nullptr;
        diag(VKR_DIAG_DIV_BY_ZERO, inst, id, noName, ldr, static_cast<double>(num), 0.0);
    }
    if (num == 0)
        return 1;
    return num > 0 ? VKR_INT_QUOTIENT_SUBST : -VKR_INT_QUOTIENT_SUBST;
}

double VKR_LogDomainErr(VKR_DeviceInst *inst, int32_t id, VKR_ContribLoader *ldr, double x)
{
    if (auto diag = diagnosticOf(inst)) {
        const char *noName = nullptr;
        diag(VKR_DIAG_LOG_DOMAIN, inst, id, noName, ldr, x);
    }
    return -VKR_FLT_MAX_SUBST;
}

double VKR_Log10DomainErr(VKR_DeviceInst *inst, int32_t id, VKR_ContribLoader *ldr, double x)
{
    if (auto diag = diagnosticOf(inst)) {
        const char *noName = nullptr;
        diag(VKR_DIAG_LOG10_DOMAIN, inst, id, noName, ldr, x);
    }
    return -VKR_FLT_MAX_SUBST;
}

// Returns the magnitude of x, not its root: x = -4 gives 4.
double VKR_SqrtDomainErr(VKR_DeviceInst *inst, int32_t id, VKR_ContribLoader *ldr, double x)
{
    if (auto diag = diagnosticOf(inst)) {
        const char *noName = nullptr;
        diag(VKR_DIAG_SQRT_DOMAIN, inst, id, noName, ldr, x);
    }
    return std::fabs(x);
}

double VKR_checkPow(VKR_DeviceInst *inst, int32_t id, VKR_ContribLoader *ldr, double base, double exp)
{
    auto diag = diagnosticOf(inst);
    const char *noName = nullptr;
    if (base < 0.0) {
        int32_t n = VKR_doubleToInt(exp);
        if (static_cast<double>(n) != exp) {
            // Without a diagnostics entry the power is taken with the converted integer exponent.
            // With one, the error is reported and std::pow below gets the original exponent, which
            // yields NaN for a finite fractional one.
            if (!diag)
                return VKR_intPow(n, base);
            diag(VKR_DIAG_POW_DOMAIN, inst, id, noName, ldr, static_cast<double>(n), exp, base);
        }
        return std::pow(base, exp);
    }
    // A zero exponent is included here: 0 to the power 0 is reported too, although std::pow then
    // returns 1 for it.
    if (base == 0.0 && exp <= 0.0) {
        if (!diag)
            return VKR_FLT_MAX_SUBST;
        diag(VKR_DIAG_POW_DOMAIN, inst, id, noName, ldr, base, exp);
    }
    return std::pow(base, exp);
}

void VKR_DebugReport(VKR_DeviceInst *inst, int32_t id, int32_t code, const char *name, VKR_ContribLoader *ldr)
{
    if (auto diag = diagnosticOf(inst))
        diag(code, inst, id, name, ldr);
}

// Returns a pointer into the host's own table, not a copy. Unnamed entries are skipped, the first
// match wins, and null means not found.
VKR_SimParamEntry *VKR_getSimParamCallback(VKR_DeviceInst *inst, const char *name)
{
    if (!inst || !inst->pSimInterface || !name)
        return nullptr;
    VKR_SimInterface *si = inst->pSimInterface;
    if (!si->pSimParams)
        return nullptr;
    for (int32_t i = 0; i < si->numSimParams; ++i) {
        VKR_SimParamEntry *e = &si->pSimParams[i];
        if (e->name && std::strcmp(e->name, name) == 0)
            return e;
    }
    return nullptr;
}

VKR_SimParamEntry *VKR_getSimParamPassThroughCallback(void)
{
    // Both fields are rewritten on every request, so changes a previous caller made through the
    // pointer do not persist.
    passThrough.name = nullptr;
    passThrough.valueFn = passThroughCallback;
    return &passThrough;
}

} // extern "C"
