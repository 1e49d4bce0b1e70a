/* Seed records of random-number call sites and the distribution functions.
 *
 * Each record keeps the seed of the last accepted time point and a working
 * seed that the evaluations of the current point advance. Value forms load
 * the model's seed value into the working seed until a point is accepted;
 * from then on they continue the record's own sequence. */
#include "distrib_internal.h"

#include "vkr/random.h"

namespace {

const char kPoissonMean[] = "poisson distribution must have a positive mean.";
const char kChiSquareDegrees[] = "chi_square distribution must have a positive degree_of_freedom.";
const char kTDegrees[] = "t distribution must have a positive degree of freedom";
const char kErlangK[] = "k-stage erlangian distribution must have a positive k";

/* The seed a pointer form draws on: the call site's, else the working seed. */
int32_t *seedOf(VKR_RandomDesc *desc, int32_t *seed)
{
    return seed ? seed : &desc->workingSeed;
}

}  // namespace

extern "C" {

VKR_RandomDesc *VKR_createRandomDesc(int32_t option, VKR_DeviceInst *inst)
{
    VKR_RandomDesc *desc = vkr::newRandomDesc(inst);
    if (desc)
        desc->flags = (option & 1) ? VKR_RANDOM_OPTION : 0;
    return desc;
}

void VKR_randomResetSeed(VKR_RandomDesc *desc)
{
    desc->flags &= static_cast<uint8_t>(~VKR_RANDOM_ACCEPTED);
}

/* ---------------------------------------------------------------- */
/* Pointer forms                                                      */
/* ---------------------------------------------------------------- */
int32_t VKR_random(VKR_RandomDesc *desc, int32_t *seed)
{
    return __VKR_rtl_dist_uniform(seedOf(desc, seed), INT32_MIN, INT32_MAX);
}

int32_t VKR_dist_uniform(VKR_RandomDesc *desc, int32_t *seed, int32_t start, int32_t end)
{
    return __VKR_rtl_dist_uniform(seedOf(desc, seed), start, end);
}

double VKR_rdist_normal(VKR_RandomDesc *desc, int32_t *seed, void *, double mean, double deviation)
{
    return __VKR_normal(seedOf(desc, seed), mean, deviation);
}

int32_t VKR_dist_normal(VKR_RandomDesc *desc, int32_t *seed, int32_t mean, int32_t deviation)
{
    return vkr::roundHalfAway(VKR_rdist_normal(desc, seed, nullptr, mean, deviation));
}

double VKR_rdist_exponential(VKR_RandomDesc *desc, int32_t *seed, void *, double mean)
{
    return __VKR_exponential(seedOf(desc, seed), mean);
}

int32_t VKR_dist_exponential(VKR_RandomDesc *desc, int32_t *seed, int32_t mean)
{
    return vkr::roundHalfAway(VKR_rdist_exponential(desc, seed, nullptr, mean));
}

double VKR_rdist_poisson(VKR_RandomDesc *desc, int32_t *seed, void *, double mean)
{
    if (mean <= 0)
        vkr::distError(desc, kPoissonMean);
    return __VKR_poisson(seedOf(desc, seed), mean);
}

int32_t VKR_dist_poisson(VKR_RandomDesc *desc, int32_t *seed, int32_t mean)
{
    return vkr::roundHalfAway(VKR_rdist_poisson(desc, seed, nullptr, mean));
}

double VKR_rdist_chi_square(VKR_RandomDesc *desc, int32_t *seed, void *, double degrees)
{
    const int32_t d = vkr::checkedDegrees(desc, degrees, kChiSquareDegrees);
    return __VKR_chi_square(seedOf(desc, seed), d);
}

int32_t VKR_dist_chi_square(VKR_RandomDesc *desc, int32_t *seed, int32_t degrees)
{
    return vkr::roundHalfAway(VKR_rdist_chi_square(desc, seed, nullptr, degrees));
}

double VKR_rdist_t(VKR_RandomDesc *desc, int32_t *seed, void *, double degrees)
{
    const int32_t d = vkr::checkedDegrees(desc, degrees, kTDegrees);
    return __VKR_t(seedOf(desc, seed), d);
}

int32_t VKR_dist_t(VKR_RandomDesc *desc, int32_t *seed, int32_t degrees)
{
    return vkr::roundHalfAway(VKR_rdist_t(desc, seed, nullptr, degrees));
}

double VKR_rdist_erlang(VKR_RandomDesc *desc, int32_t *seed, void *, double k, double mean)
{
    const int32_t kr = vkr::roundedErlangK(desc, k);
    if (kr <= 0)
        vkr::distError(desc, kErlangK);
    return __VKR_erlangian(seedOf(desc, seed), kr, mean);
}

int32_t VKR_dist_erlang(VKR_RandomDesc *desc, int32_t *seed, int32_t k, int32_t mean)
{
    return vkr::roundHalfAway(VKR_rdist_erlang(desc, seed, nullptr, k, mean));
}

}  // extern "C"
