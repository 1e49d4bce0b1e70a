// Ferroelectric transistor (family A): the helpers over the number type that
// the core's stages use (`double` or `vkr::Dual<N>`): the channel's
// exponential, softplus, the runtime's power function, integer power and the
// sum over a value's own columns.
#pragma once

#include "../template/dual.h"
#include "../template/guarded_exp.h"

#if __has_include("vkr/arith.h")
#include "vkr/arith.h"
#else
extern "C" double VKR_pow(double *dBase, double *dExp, double base, double exp);
#endif

namespace vkr::fet {

inline constexpr double kSoftplusCut = 40.0;

// The exponential of the channel and charges: the math library's, or
// (Guarded, builds of the newer release) the runtime's guarded one.
template <bool Guarded, class T>
T channelExp(const T &x) {
    if constexpr (Guarded) {
        return expFP(x);
    } else {
        return exp(x);
    }
}

// ln(one + exp(x)) while x <= 40; x above it and for not-a-number.
template <bool Guarded = false, class T>
T softplus(const T &x, double one) {
    if (val(x) <= kSoftplusCut) return log(one + channelExp<Guarded>(x));
    return x;
}

// The runtime's power function; in the full load its base derivative (the
// exponent is a constant, so its derivative is not asked for).
template <class T>
T powr(const T &base, double e) {
    if constexpr (is_dual_v<T>) {
        double dBase = 0.0;
        const double r = VKR_pow(&dBase, nullptr, val(base), e);
        return dual_detail::chain(base, r, dBase);
    } else {
        return VKR_pow(nullptr, nullptr, base, e);
    }
}

// Integer power as the model source spells it: x^n = x * x^(n-1) (a loop,
// so that a constant n unrolls where it is inlined).
template <class T>
T ipow(const T &x, int n) {
    T r = x;
    for (int k = 1; k < n; ++k) r = x * r;
    return r;
}

// y + x where y depends on its own few columns (a zero-weighted integral's
// value, say): y's partials are added on those columns only, x's stay as
// they are on the others, as in a symbolic sum (a dense one would add y's
// +0.0 to a -0.0 partial of x).
inline double ownColumnsSum(double y, double x) { return y + x; }
template <int N>
Dual<N> ownColumnsSum(const Dual<N> &y, const Dual<N> &x) {
    Dual<N> r = x;
    r.v = y.v + x.v;
    r.m = x.m | y.m;
    dual_detail::forColumns(y.m, [&](int i) { r.d[i] = x.dependsOn(i) ? y.d[i] + x.d[i] : y.d[i]; });
    return r;
}

}  // namespace vkr::fet
