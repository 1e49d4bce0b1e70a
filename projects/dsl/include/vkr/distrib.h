/* $random and the $dist_* / $rdist_* distributions of generated code.
 *
 * Each call site owns a seed record. Every evaluation of a time point
 * restarts from the seed of the last accepted point (VKR_randomInitPoint),
 * so re-evaluations repeat their numbers; VKR_randomAcceptPoint moves the
 * sequence on once per accepted point.
 *
 * Pointer forms draw on the seed the pointer names, or on the record's
 * working seed for a null pointer. Value forms (a 2 in the name) take the
 * call site's seed value instead. The real forms of normal, exponential,
 * Poisson, chi-square, t and Erlang take an unused pointer-sized argument. */
#ifndef VKR_DISTRIB_H
#define VKR_DISTRIB_H

#include <stddef.h>
#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if VKR_NEWER_RELEASE
typedef struct VKR_RandomDesc {
    VKR_DeviceInst *inst;   /* messages and the simulator interface */
    int32_t acceptedSeed;   /* seed at the last accepted point */
    int32_t workingSeed;    /* seed the current evaluation advances */
    uint8_t flags;          /* bit 0 accepted mark, bit 1 option bit */
} VKR_RandomDesc;

enum {
    VKR_RANDOM_ACCEPTED = 0x1,
    VKR_RANDOM_OPTION = 0x2
};

VKR_API VKR_RandomDesc *VKR_createRandomDesc(int32_t option, VKR_DeviceInst *inst);
VKR_API void VKR_randomResetSeed(VKR_RandomDesc *desc);
#else
typedef struct VKR_RandomDesc {
    VKR_DeviceInst *inst;
    int32_t acceptedSeed;
    int32_t workingSeed;
    int32_t lastInt;        /* last integer result */
    double lastReal;        /* last real result */
} VKR_RandomDesc;

VKR_API VKR_RandomDesc *VKR_createRandomDesc(VKR_DeviceInst *inst);
#endif

VKR_API int32_t VKR_randomInitPoint(VKR_RandomDesc *desc);
VKR_API int32_t VKR_randomAcceptPoint(VKR_RandomDesc *desc);

/* Pointer forms */
VKR_API int32_t VKR_random(VKR_RandomDesc *desc, int32_t *seed);
VKR_API int32_t VKR_dist_uniform(VKR_RandomDesc *desc, int32_t *seed, int32_t start, int32_t end);
VKR_API double VKR_rdist_uniform(VKR_RandomDesc *desc, int32_t *seed, double start, double end);
VKR_API double VKR_rdist_normal(VKR_RandomDesc *desc, int32_t *seed, void *unused, double mean,
                                double deviation);
VKR_API int32_t VKR_dist_normal(VKR_RandomDesc *desc, int32_t *seed, int32_t mean, int32_t deviation);
VKR_API double VKR_rdist_exponential(VKR_RandomDesc *desc, int32_t *seed, void *unused, double mean);
VKR_API int32_t VKR_dist_exponential(VKR_RandomDesc *desc, int32_t *seed, int32_t mean);
VKR_API double VKR_rdist_poisson(VKR_RandomDesc *desc, int32_t *seed, void *unused, double mean);
VKR_API int32_t VKR_dist_poisson(VKR_RandomDesc *desc, int32_t *seed, int32_t mean);
VKR_API double VKR_rdist_chi_square(VKR_RandomDesc *desc, int32_t *seed, void *unused, double degrees);
VKR_API int32_t VKR_dist_chi_square(VKR_RandomDesc *desc, int32_t *seed, int32_t degrees);
VKR_API double VKR_rdist_t(VKR_RandomDesc *desc, int32_t *seed, void *unused, double degrees);
VKR_API int32_t VKR_dist_t(VKR_RandomDesc *desc, int32_t *seed, int32_t degrees);
VKR_API double VKR_rdist_erlang(VKR_RandomDesc *desc, int32_t *seed, void *unused, double k, double mean);
VKR_API int32_t VKR_dist_erlang(VKR_RandomDesc *desc, int32_t *seed, int32_t k, int32_t mean);

/* Value forms */
VKR_API int32_t VKR_random2(VKR_RandomDesc *desc, int32_t seed);
VKR_API int32_t VKR_dist2_uniform(VKR_RandomDesc *desc, int32_t seed, int32_t start, int32_t end);
VKR_API double VKR_rdist2_uniform(VKR_RandomDesc *desc, int32_t seed, double start, double end);
VKR_API double VKR_rdist2_normal(VKR_RandomDesc *desc, int32_t seed, void *unused, double mean,
                                 double deviation);
VKR_API int32_t VKR_dist2_normal(VKR_RandomDesc *desc, int32_t seed, int32_t mean, int32_t deviation);
VKR_API double VKR_rdist2_exponential(VKR_RandomDesc *desc, int32_t seed, void *unused, double mean);
VKR_API int32_t VKR_dist2_exponential(VKR_RandomDesc *desc, int32_t seed, int32_t mean);
VKR_API double VKR_rdist2_poisson(VKR_RandomDesc *desc, int32_t seed, void *unused, double mean);
VKR_API int32_t VKR_dist2_poisson(VKR_RandomDesc *desc, int32_t seed, int32_t mean);
VKR_API double VKR_rdist2_chi_square(VKR_RandomDesc *desc, int32_t seed, void *unused, double degrees);
VKR_API int32_t VKR_dist2_chi_square(VKR_RandomDesc *desc, int32_t seed, int32_t degrees);
VKR_API double VKR_rdist2_t(VKR_RandomDesc *desc, int32_t seed, void *unused, double degrees);
VKR_API int32_t VKR_dist2_t(VKR_RandomDesc *desc, int32_t seed, int32_t degrees);
VKR_API double VKR_rdist2_erlang(VKR_RandomDesc *desc, int32_t seed, void *unused, double k, double mean);
VKR_API int32_t VKR_dist2_erlang(VKR_RandomDesc *desc, int32_t seed, int32_t k, int32_t mean);

#ifdef __cplusplus
} /* extern "C" */

#if VKR_NEWER_RELEASE
static_assert(sizeof(VKR_RandomDesc) == 24, "VKR_RandomDesc is 24 bytes");
static_assert(offsetof(VKR_RandomDesc, flags) == 16, "flags follow the two seeds");
#else
static_assert(sizeof(VKR_RandomDesc) == 32, "VKR_RandomDesc is 32 bytes");
static_assert(offsetof(VKR_RandomDesc, lastReal) == 24, "last real result at 24");
#endif
static_assert(offsetof(VKR_RandomDesc, acceptedSeed) == 8 && offsetof(VKR_RandomDesc, workingSeed) == 12,
              "seeds follow the instance");
#endif

#endif /* VKR_DISTRIB_H */
