/* Seed records of random-number call sites and the distribution functions
 * of the older runtime release.
 *
 * Integer forms draw on a copy of the seed (the call site's or the record's
 * working seed), keep their result in the record and store the advanced
 * seed in the working seed and the call site's variable. The real forms are
 * built on $random draws, except normal, chi-square and t, which draw from
 * the host's generator: the seed is handed to the host, and one further
 * host draw becomes the new seed. */
#include <cmath>

#include "distrib_internal.h"
#include "vkr/assert.h"
#include "vkr/random.h"

namespace {

const char kDistChiSquare[] = "In $dist_chi_square(degree_of_freedom), degree_of_freedom must be positive";
const char kDistT[] = "In $dist_t(degree_of_freedom), degree_of_freedom must be positive";
const char kDistErlang[] = "In $dist_erlang, 'k' must be positive";
const char kRdistChiSquare[] = "In $rdist_chi_square(degree_of_freedom), degree_of_freedom must be positive";
const char kRdistT[] = "In $rdist_t(degree_of_freedom), degree_of_freedom must be positive";
const char kRdistErlang[] = "In $rdist_erlang, 'k_stage' must be positive";


void requireSeed(const int32_t *seed)
{
    VKR_ASSERT_MSG(seed != nullptr, "seed != 0", "VKR_rdist");
}

/* An integer form: the draw runs on a copy of the seed, which then flows
 * back to the working seed and the call site's variable. */
template <class Draw>
int32_t drawInt(VKR_RandomDesc *desc, int32_t *seed, Draw draw)
{
    int32_t s = seed ? *seed : desc->workingSeed;
    const int32_t r = draw(&s);
    desc->lastInt = r;
    desc->workingSeed = s;
    if (seed)
        *seed = s;
    return r;
}

/* The host's generator, seeded from the call site; every draw is one 32-bit
 * value scaled by 1/2147483647. */
class HostDraws {
public:
    HostDraws(VKR_RandomDesc *desc, int32_t *seed) : desc_(desc), seed_(seed), si_(vkr::simOf(desc))
    {
        si_->pSetRandomSeed(si_, *seed);
    }
    /* The new seed is one further draw of the host's generator. */
    ~HostDraws()
    {
        const int32_t next = si_->pGetInitialSeed(si_);
        desc_->workingSeed = next;
        *seed_ = next;
    }
    int32_t raw() { return si_->pGetInitialSeed(si_); }
    double scaled() { return raw() / 2147483647.0; }

    /* Polar method; sums of squares >= 1 or < 1e-30 are drawn again. */
    double normal(double mean, double deviation)
    {
        double v1, v2, s;
        do {
            v1 = scaled();
            v2 = scaled();
            s = v1 * v1 + v2 * v2;
        } while (s >= 1.0 || s < 1e-30);
        return mean + v1 * std::sqrt(-2.0 * std::log(s) / s) * deviation;
    }

    /* -2 ln of a product of degrees / 2 unit draws, plus the square of a
     * normal deviate for odd degrees. */
    double chiSquare(int32_t degrees)
    {
        double product = 1.0;
        for (int32_t i = 0; i < degrees / 2; ++i)
            product *= vkr::unitFromRandom(raw());
        double x = -2.0 * std::log(product);
        if (degrees & 1) {
            const double z = normal(0.0, 1.0);
            x += z * z;
        }
        return x;
    }

private:
    VKR_RandomDesc *desc_;
    int32_t *seed_;
    VKR_SimInterface *si_;
};


}  // namespace

extern "C" {

VKR_RandomDesc *VKR_createRandomDesc(VKR_DeviceInst *inst)
{
    return vkr::newRandomDesc(inst);
}

/* ---------------------------------------------------------------- */
/* Integer forms                                                      */
/* ---------------------------------------------------------------- */
int32_t VKR_random(VKR_RandomDesc *desc, int32_t *seed)
{
    return drawInt(desc, seed, [](int32_t *s) { return __VKR_rtl_dist_uniform(s, INT32_MIN, INT32_MAX); });
}

int32_t VKR_dist_uniform(VKR_RandomDesc *desc, int32_t *seed, int32_t start, int32_t end)
{
    return drawInt(desc, seed, [&](int32_t *s) { return __VKR_rtl_dist_uniform(s, start, end); });
}

int32_t VKR_dist_normal(VKR_RandomDesc *desc, int32_t *seed, int32_t mean, int32_t deviation)
{
    return drawInt(desc, seed, [&](int32_t *s) { return vkr::roundHalfAway(__VKR_normal(s, mean, deviation)); });
}

int32_t VKR_dist_exponential(VKR_RandomDesc *desc, int32_t *seed, int32_t mean)
{
    if (mean <= 0)
        return 0;
    return drawInt(desc, seed, [&](int32_t *s) { return vkr::roundHalfAway(__VKR_exponential(s, mean)); });
}

int32_t VKR_dist_poisson(VKR_RandomDesc *desc, int32_t *seed, int32_t mean)
{
    if (mean <= 0)
        return 0;
    return drawInt(desc, seed, [&](int32_t *s) { return vkr::roundHalfAway(__VKR_poisson(s, mean)); });
}

int32_t VKR_dist_chi_square(VKR_RandomDesc *desc, int32_t *seed, int32_t degrees)
{
    if (degrees <= 0) {
        vkr::distError(desc, kDistChiSquare);
        return 0;
    }
    return drawInt(desc, seed, [&](int32_t *s) { return vkr::roundHalfAway(__VKR_chi_square(s, degrees)); });
}

int32_t VKR_dist_t(VKR_RandomDesc *desc, int32_t *seed, int32_t degrees)
{
    if (degrees <= 0) {
        vkr::distError(desc, kDistT);
        return 0;
    }
    return drawInt(desc, seed, [&](int32_t *s) { return vkr::roundHalfAway(__VKR_t(s, degrees)); });
}

int32_t VKR_dist_erlang(VKR_RandomDesc *desc, int32_t *seed, int32_t k, int32_t mean)
{
    if (k <= 0) {
        vkr::distError(desc, kDistErlang);
        return 0;
    }
    return drawInt(desc, seed, [&](int32_t *s) { return vkr::roundHalfAway(__VKR_erlangian(s, k, mean)); });
}

/* ---------------------------------------------------------------- */
/* Real forms                                                         */
/* ---------------------------------------------------------------- */
double VKR_rdist_exponential(VKR_RandomDesc *desc, int32_t *seed, void *, double mean)
{
    const double u = vkr::unitFromRandom(VKR_random(desc, seed));
    return -mean * std::log(u + 1e-300);
}

double VKR_rdist_erlang(VKR_RandomDesc *desc, int32_t *seed, void *, double k, double mean)
{
    requireSeed(seed);
    const int32_t kr = vkr::roundedErlangK(desc, k);
    if (kr < 1)
        vkr::distError(desc, kRdistErlang);
    double product = 1.0;
    for (int32_t i = 0; i < kr; ++i)
        product *= vkr::unitFromRandom(VKR_random(desc, seed));
    if (product <= 0)
        product = 1e-300;
    return -(mean / kr) * std::log(product);
}

double VKR_rdist_poisson(VKR_RandomDesc *desc, int32_t *seed, void *, double mean)
{
    requireSeed(seed);
    const double x = vkr::unitFromRandom(VKR_random(desc, seed)) + 1e-300;
    if (x >= 1.0)
        return 2147483647.0;
    /* The smallest n whose cumulative probability exceeds x. */
    const double p0 = std::exp(-mean);
    double term = 1.0, sum = 1.0;
    int64_t n = 0;
    while (p0 * sum <= x) {
        ++n;
        term = term * mean / static_cast<double>(n);
        sum += term;
    }
    return static_cast<double>(n);
}

double VKR_rdist_normal(VKR_RandomDesc *desc, int32_t *seed, void *, double mean, double deviation)
{
    requireSeed(seed);
    HostDraws host(desc, seed);
    return host.normal(mean, deviation);
}

double VKR_rdist_chi_square(VKR_RandomDesc *desc, int32_t *seed, void *, double degrees)
{
    requireSeed(seed);
    const int32_t d = vkr::checkedDegrees(desc, degrees, kRdistChiSquare);
    HostDraws host(desc, seed);
    return host.chiSquare(d);
}

double VKR_rdist_t(VKR_RandomDesc *desc, int32_t *seed, void *, double degrees)
{
    requireSeed(seed);
    const int32_t d = vkr::checkedDegrees(desc, degrees, kRdistT);
    HostDraws host(desc, seed);
    const double chi = host.chiSquare(d);
    return host.normal(0.0, 1.0) / std::sqrt(chi / d);
}

}  // extern "C"
