/* The standard's reference random-number generators: a 32-bit linear
 * congruential generator and the uniform, normal, exponential, Poisson,
 * chi-square, Student t and Erlang deviates built on it.
 *
 * Each generator advances the caller's 32-bit seed in place; the order of
 * draws is fixed, so that one seed always gives one sequence of deviates.
 * Arguments are not checked (the distribution functions do that).
 *
 * The newer runtime release exports these names; the older release keeps
 * them inside the runtime. */
#ifndef VKR_RANDOM_H
#define VKR_RANDOM_H

#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

#if VKR_NEWER_RELEASE
#define VKR_RANDOM_API VKR_API
#else
#define VKR_RANDOM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

VKR_RANDOM_API double __VKR_uniform(int32_t *seed, double start, double end);
VKR_RANDOM_API int32_t __VKR_rtl_dist_uniform(int32_t *seed, int32_t start, int32_t end);
VKR_RANDOM_API int32_t __VKR_random(int32_t *seed);
VKR_RANDOM_API double __VKR_normal(int32_t *seed, double mean, double deviation);
VKR_RANDOM_API double __VKR_exponential(int32_t *seed, double mean);
VKR_RANDOM_API double __VKR_poisson(int32_t *seed, double mean);
VKR_RANDOM_API double __VKR_chi_square(int32_t *seed, int32_t degrees);
VKR_RANDOM_API double __VKR_t(int32_t *seed, int32_t degrees);
VKR_RANDOM_API double __VKR_erlangian(int32_t *seed, int32_t k, double mean);

#ifdef __cplusplus
} /* extern "C" */

namespace vkr {
/* Truncation toward zero to int32; a value outside the int32 range (or NaN)
 * becomes INT32_MIN, as the processor's conversion gives it. */
int32_t truncToInt32(double x);
/* Rounding of the integer distributions: halves away from zero. */
int32_t roundHalfAway(double x);
}  // namespace vkr
#endif

#endif /* VKR_RANDOM_H */
