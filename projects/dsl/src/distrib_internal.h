/* Shared parts of the distribution functions of both releases, and the seed
 * a value form draws on. */
#ifndef VKR_DISTRIB_INTERNAL_H
#define VKR_DISTRIB_INTERNAL_H

#include "vkr/distrib.h"

namespace vkr {

inline VKR_SimInterface *simOf(VKR_RandomDesc *desc)
{
    return desc->inst ? desc->inst->pSimInterface : nullptr;
}

/* A new seed record of a call site: the host's initial seed accepted, the
 * working seed 0, every other field zero. */
VKR_RandomDesc *newRandomDesc(VKR_DeviceInst *inst);

/* Errors of the distributions: error message, then the "exit" request. */
void distError(VKR_RandomDesc *desc, const char *text);
/* Degrees of freedom of the real forms, truncated toward zero; below 1 the
 * error text is reported and the value is returned as it is. */
int32_t checkedDegrees(VKR_RandomDesc *desc, double degrees, const char *error);
/* The Erlang k rounded to an integer, with the once-per-instance warning
 * when it was not one. */
int32_t roundedErlangK(VKR_RandomDesc *desc, double k);

/* A $random draw mapped to [0, 1]. */
inline double unitFromRandom(int32_t r)
{
    return (r / 2147483647.0 + 1) * 0.5;
}

#if VKR_NEWER_RELEASE
/* The model's seed value is loaded into the working seed until a point has
 * been accepted; from then on the record's own sequence goes on. */
class ValueSeed {
public:
    ValueSeed(VKR_RandomDesc *desc, int32_t value) : seed_(&desc->workingSeed)
    {
        if (!(desc->flags & VKR_RANDOM_ACCEPTED))
            desc->workingSeed = value;
    }
    int32_t *get() { return seed_; }

private:
    int32_t *seed_;
};
#else
/* A private copy of the model's seed value; only what the pointer form
 * stores reaches the record. */
class ValueSeed {
public:
    ValueSeed(VKR_RandomDesc *, int32_t value) : copy_(value) {}
    int32_t *get() { return &copy_; }

private:
    int32_t copy_;
};
#endif

}  // namespace vkr

#endif /* VKR_DISTRIB_INTERNAL_H */
