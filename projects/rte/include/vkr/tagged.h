/* Tagged values exchanged with the host by a module's published analog
 * functions, and the runtime's real-to-integer rounding. */
#ifndef VKR_TAGGED_H
#define VKR_TAGGED_H

#include <stddef.h>
#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum VKR_TagE { VKR_TAG_INT = 0, VKR_TAG_REAL = 1 } VKR_TagE;

/* 16 bytes: tag, four reserved bytes, an 8-byte payload. */
typedef struct VKR_TaggedValue {
    int32_t tag;
    int32_t _reserved4;
    union {
        int32_t intVal;  /* tag 0: low four bytes */
        double realVal;  /* tag 1 */
        char *strVal;    /* a string value */
    } payload;
} VKR_TaggedValue;

VKR_API int convToInt(VKR_TaggedValue value, s_VKR_DeviceInst *inst);
VKR_API double convToReal(VKR_TaggedValue value, s_VKR_DeviceInst *inst);
VKR_API char *convToStr(VKR_TaggedValue value, s_VKR_DeviceInst *inst);

/* Nearest integer, ties away from zero. The newer release saturates to the
 * 32-bit range; in the older release a result outside it (and NaN in both)
 * gives INT32_MIN. */
VKR_API int32_t VKR_doubleToInt(double x);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(VKR_TaggedValue) == 16, "VKR_TaggedValue is 16 bytes");
static_assert(offsetof(VKR_TaggedValue, tag) == 0, "tag at 0");
static_assert(offsetof(VKR_TaggedValue, payload) == 8, "payload at 8");
#endif

#endif /* VKR_TAGGED_H */
