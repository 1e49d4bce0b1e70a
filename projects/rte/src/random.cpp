/* The standard's reference random-number generators, step for step, with
 * the uniform variate taken from the seed's bits by an integer formula and
 * double-valued bounds, means and deviations. */
#include "vkr/random.h"

#include <climits>
#include <cmath>

namespace {

/* The double nearest to 1 / 4294967295: maps the 32-bit pattern to [0, 1]. */
constexpr double kInvMaxU32 = 2.3283064370807974e-10;
/* A zero seed is never kept: it draws as this seed. */
constexpr uint32_t kZeroSeedReplacement = 259341593u;

/* Advances the seed and returns the uniform variate in [0, 1]. */
double nextUnit(int32_t *seed)
{
    uint32_t s = static_cast<uint32_t>(*seed);
    if (s == 0)
        s = kZeroSeedReplacement;
    s = 69069u * s + 1u;
    /* The top 23 bits in place, the low 9 bits filled with the top 9 bits. */
    const uint32_t v = (s & 0xFFFFFE00u) | (s >> 23);
    *seed = static_cast<int32_t>(s);
    return static_cast<double>(v) * kInvMaxU32;
}

/* trunc(r) for r >= 0, else trunc(r - 1). */
double floorish(double r)
{
    return r >= 0 ? r : r - 1;
}

}  // namespace

namespace vkr {

int32_t truncToInt32(double x)
{
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

int32_t roundHalfAway(double x)
{
    if (x >= 0)
        return truncToInt32(x + 0.5);
    const int32_t m = truncToInt32(0.5 - x);
    return m == INT32_MIN ? INT32_MIN : -m;
}

}  // namespace vkr

extern "C" {

double __VKR_uniform(int32_t *seed, double start, double end)
{
    const double u = nextUnit(seed);
    if (start < end)
        return start + (end - start) * u;
    /* An empty range is replaced by [0, 2147483647]. */
    return 2147483647.0 * u;
}

int32_t __VKR_rtl_dist_uniform(int32_t *seed, int32_t start, int32_t end)
{
    if (start >= end)
        return start;
    if (end != INT32_MAX) {
        const double r = __VKR_uniform(seed, start, static_cast<double>(end) + 1.0);
        int32_t i = vkr::truncToInt32(floorish(r));
        if (i < start)
            i = start;
        if (static_cast<int64_t>(i) >= static_cast<int64_t>(end) + 1)
            return end;
        return i;
    }
    if (start != INT32_MIN) {
        const double r = __VKR_uniform(seed, static_cast<double>(start) - 1.0, 2147483647.0) + 1.0;
        const int32_t i = vkr::truncToInt32(floorish(r));
        return static_cast<int64_t>(i) > static_cast<int64_t>(start) - 1 ? i : start;
    }
    double r = (__VKR_uniform(seed, -2147483648.0, 2147483647.0) + 2147483648.0) / 4294967295.0;
    r = r * 4294967296.0 - 2147483648.0;
    const int64_t i = static_cast<int64_t>(floorish(r));
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(i)));
}

int32_t __VKR_random(int32_t *seed)
{
    return __VKR_rtl_dist_uniform(seed, INT32_MIN, INT32_MAX);
}

double __VKR_normal(int32_t *seed, double mean, double deviation)
{
    double v1, v2, s;
    do {
        v1 = __VKR_uniform(seed, -1.0, 1.0);
        v2 = __VKR_uniform(seed, -1.0, 1.0);
        s = v1 * v1 + v2 * v2;
    } while (s >= 1.0 || s == 0.0);
    return (v1 * std::sqrt(-2.0 * std::log(s) / s)) * deviation + mean;
}

double __VKR_exponential(int32_t *seed, double mean)
{
    const double u = __VKR_uniform(seed, 0.0, 1.0);
    if (u == 0.0)
        return 0.0;
    return -std::log(u) * mean;
}

double __VKR_poisson(int32_t *seed, double mean)
{
    const double p = std::exp(-mean);
    double q = __VKR_uniform(seed, 0.0, 1.0);
    int64_t n = 0;
    while (q > p) {
        ++n;
        q = q * __VKR_uniform(seed, 0.0, 1.0);
    }
    return static_cast<double>(n);
}

double __VKR_chi_square(int32_t *seed, int32_t degrees)
{
    double x = 0.0;
    if (degrees & 1) {
        x = __VKR_normal(seed, 0.0, 1.0);
        x = x * x;
    }
    for (int64_t k = 2; k <= degrees; k += 2)
        x = x + 2.0 * __VKR_exponential(seed, 1.0);
    return x;
}

double __VKR_t(int32_t *seed, int32_t degrees)
{
    const double c = __VKR_chi_square(seed, degrees);
    const double root = std::sqrt(c / static_cast<double>(degrees));
    return __VKR_normal(seed, 0.0, 1.0) / root;
}

double __VKR_erlangian(int32_t *seed, int32_t k, double mean)
{
    double x = 1.0;
    for (int64_t i = 1; i <= k; ++i)
        x = x * __VKR_uniform(seed, 0.0, 1.0);
    return std::log(x) * (-mean) / static_cast<double>(k);
}

}  // extern "C"
