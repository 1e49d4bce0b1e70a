/* The parts of $random and the distributions that both releases share: the
 * seed records' time points, the real uniform distribution over $random, and
 * the value forms, where the call site passes its seed variable's value and
 * the pointer form draws on the seed the release gives for it. */
#include "distrib_internal.h"

#include <cmath>

#include "vkr/memory.h"
#include "vkr/random.h"

namespace vkr {

VKR_RandomDesc *newRandomDesc(VKR_DeviceInst *inst)
{
    VKR_SimInterface *si = inst ? inst->pSimInterface : nullptr;
    auto *desc = static_cast<VKR_RandomDesc *>(VKR_malloc(sizeof(VKR_RandomDesc), si, inst, nullptr));
    if (!desc)
        return nullptr;
    *desc = VKR_RandomDesc{};
    desc->inst = inst;
    // The host supplies the starting seed. It becomes the working seed when VKR_randomInitPoint
    // runs.
    desc->acceptedSeed = si->pGetInitialSeed(si);
    return desc;
}

void distError(VKR_RandomDesc *desc, const char *text)
{
    fatalError(simOf(desc), desc->inst, text);
}

int32_t checkedDegrees(VKR_RandomDesc *desc, double degrees, const char *error)
{
    // The fraction is dropped before the test, so 2.9 counts as 2 and 0.9 becomes 0 and is
    // reported. If the error call returns, the value below 1 is still handed back.
    const int32_t d = truncToInt32(degrees);
    if (d < 1)
        distError(desc, error);
    return d;
}

int32_t roundedErlangK(VKR_RandomDesc *desc, double k)
{
    // Adding a half before truncating rounds a positive k to the nearest integer: 2.7 gives 3 with
    // a warning. A k of 2.0000001 gives 2 silently, as the difference is under the 1e-6 tolerance.
    const int32_t kr = truncToInt32(k + 0.5);
    if (std::fabs(k - kr) > 1e-6)
        VKR_Message(simOf(desc), desc->inst, nullptr, VKR_MSG_WARNING,
                    "In $rdist_erlang, 'k_stage' is rounded to an integer.");
    return kr;
}

}  // namespace vkr

extern "C" {

int32_t VKR_randomInitPoint(VKR_RandomDesc *desc)
{
    // Rewinds to the last accepted seed, so a time point that is tried again starts from the same
    // seed. With 5 accepted and the working seed moved on to 9, this puts back 5.
    desc->workingSeed = desc->acceptedSeed;
    return desc->workingSeed;
}

int32_t VKR_randomAcceptPoint(VKR_RandomDesc *desc)
{
    // Makes the working seed the new starting point; until this runs, changes to it are lost at
    // the next VKR_randomInitPoint.
    desc->acceptedSeed = desc->workingSeed;
#if VKR_NEWER_RELEASE
    desc->flags |= VKR_RANDOM_ACCEPTED;
#endif
    return desc->acceptedSeed;
}

double VKR_rdist_uniform(VKR_RandomDesc *desc, int32_t *seed, double start, double end)
{
    // The draw comes before the range test, so a call with start > end still uses up one random
    // number. Moving it below the test would shift every later value of the sequence.
    const int32_t r = VKR_random(desc, seed);
    if (start > end)
        return 0.0;
    const double d = vkr::unitFromRandom(r);
    // A weighted mean of the two ends: d = 0.25 with start 2 and end 6 gives 1.5 + 1.5 = 3.
    return start * (1 - d) + end * d;
}

int32_t VKR_random2(VKR_RandomDesc *desc, int32_t seed)
{
    // The temporary ValueSeed lives until the whole call has returned. The pointer from get() must
    // therefore be used inside this expression and not kept in a variable first. The same holds
    // for the value forms below.
    return VKR_random(desc, vkr::ValueSeed(desc, seed).get());
}

int32_t VKR_dist2_uniform(VKR_RandomDesc *desc, int32_t seed, int32_t start, int32_t end)
{
    return VKR_dist_uniform(desc, vkr::ValueSeed(desc, seed).get(), start, end);
}

double VKR_rdist2_uniform(VKR_RandomDesc *desc, int32_t seed, double start, double end)
{
    // Goes through VKR_rdist_uniform above, so start > end gives 0.0 here too, after a draw.
    return VKR_rdist_uniform(desc, vkr::ValueSeed(desc, seed).get(), start, end);
}

double VKR_rdist2_normal(VKR_RandomDesc *desc, int32_t seed, void *unused, double mean, double deviation)
{
    // The unused argument is passed along untouched, to keep the parameter lists of the two forms
    // in step.
    return VKR_rdist_normal(desc, vkr::ValueSeed(desc, seed).get(), unused, mean, deviation);
}

int32_t VKR_dist2_normal(VKR_RandomDesc *desc, int32_t seed, int32_t mean, int32_t deviation)
{
    // The integer forms call the integer pointer form and not the real value form above, so
    // rounding and argument checks are whatever that pointer form does.
    return VKR_dist_normal(desc, vkr::ValueSeed(desc, seed).get(), mean, deviation);
}

double VKR_rdist2_exponential(VKR_RandomDesc *desc, int32_t seed, void *unused, double mean)
{
    return VKR_rdist_exponential(desc, vkr::ValueSeed(desc, seed).get(), unused, mean);
}

int32_t VKR_dist2_exponential(VKR_RandomDesc *desc, int32_t seed, int32_t mean)
{
    return VKR_dist_exponential(desc, vkr::ValueSeed(desc, seed).get(), mean);
}

double VKR_rdist2_poisson(VKR_RandomDesc *desc, int32_t seed, void *unused, double mean)
{
    return VKR_rdist_poisson(desc, vkr::ValueSeed(desc, seed).get(), unused, mean);
}

int32_t VKR_dist2_poisson(VKR_RandomDesc *desc, int32_t seed, int32_t mean)
{
    return VKR_dist_poisson(desc, vkr::ValueSeed(desc, seed).get(), mean);
}

double VKR_rdist2_chi_square(VKR_RandomDesc *desc, int32_t seed, void *unused, double degrees)
{
    return VKR_rdist_chi_square(desc, vkr::ValueSeed(desc, seed).get(), unused, degrees);
}

int32_t VKR_dist2_chi_square(VKR_RandomDesc *desc, int32_t seed, int32_t degrees)
{
    return VKR_dist_chi_square(desc, vkr::ValueSeed(desc, seed).get(), degrees);
}

double VKR_rdist2_t(VKR_RandomDesc *desc, int32_t seed, void *unused, double degrees)
{
    return VKR_rdist_t(desc, vkr::ValueSeed(desc, seed).get(), unused, degrees);
}

int32_t VKR_dist2_t(VKR_RandomDesc *desc, int32_t seed, int32_t degrees)
{
    // The seed arrives by value, so the caller's own variable is not changed by the draw.
    return VKR_dist_t(desc, vkr::ValueSeed(desc, seed).get(), degrees);
}

double VKR_rdist2_erlang(VKR_RandomDesc *desc, int32_t seed, void *unused, double k, double mean)
{
    // k stays a real number here and is passed on unrounded.
    return VKR_rdist_erlang(desc, vkr::ValueSeed(desc, seed).get(), unused, k, mean);
}

int32_t VKR_dist2_erlang(VKR_RandomDesc *desc, int32_t seed, int32_t k, int32_t mean)
{
    // No check of k or mean is made at this level; both reach the pointer form as given.
    return VKR_dist_erlang(desc, vkr::ValueSeed(desc, seed).get(), k, mean);
}

}  // extern "C"
