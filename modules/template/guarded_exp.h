// The newer runtime release's guarded exponential over the number type:
// e^x up to an argument of 500, e^500 above it and for a NaN; in the full
// load its derivative is 0 there (the runtime's derivative output is the
// chain-rule factor). Only builds of the newer release call it: the older
// release's runtime has no guarded exponential.
#pragma once

#include "vkr/api.h"

#include "dual.h"

// The newer release's runtime declares them (vkr/limexp.h) only for its
// own builds; the same declarations here let one header serve both.
extern "C" VKR_API double VKR_exp_FP(double x);
extern "C" VKR_API double VKR_exp_FP_deriv(double *deriv, double x);

namespace vkr {

inline double expFP(double x) { return VKR_exp_FP(x); }
template <int N>
Dual<N> expFP(const Dual<N> &u) {
    double d = 0.0;
    const double e = VKR_exp_FP_deriv(&d, u.v);
    return dual_detail::chain(u, e, d);
}

}  // namespace vkr
