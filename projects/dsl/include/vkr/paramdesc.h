/* Older release: instance parameter lookup through the module descriptor,
 * and the simulator probe entry. Nothing inside the runtime calls these;
 * they serve the host and generated modules. */
#ifndef VKR_PARAMDESC_H
#define VKR_PARAMDESC_H

#include <stddef.h>
#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"
#include "vkr/tagged.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result tags of a parameter lookup beyond integer (0) and real (1). */
enum {
    VKR_TAG_STRING = 2,   /* new strdup copy, released by the caller with VKR_free */
    VKR_TAG_KIND3 = 3,    /* 8-byte entry of the instance's kind-3 parameters */
    VKR_TAG_KIND4 = 4,    /* 8-byte entry of the instance's kind-4 parameters */
    VKR_TAG_NONE = 6      /* no value */
};

/* Parameter descriptor made by the host. */
typedef struct VKR_ParamDesc {
    uint64_t hostWord;    /* 0: the host's, not read */
    int32_t kind;         /* 8: 0 int, 1 real, 2 string, 3, 4 */
    int32_t index;        /* 12: entry in the array of that kind */
} VKR_ParamDesc;

/* The host's lookup behind the descriptor slot after getOutVarInfo
 * (pHostParamDesc): (instance, parameter name) -> descriptor. */
typedef VKR_ParamDesc *(*VKR_GetParamDescFn)(VKR_DeviceInst *inst, const char *name);

#if !VKR_NEWER_RELEASE
/* The value the descriptor names; tag 6 for a null descriptor, a kind
 * outside 0..4 or without an array on the instance, and a negative index.
 * The host's index must lie within its array (its length is not known). */
VKR_API VKR_TaggedValue VKR_getParamValueByDesc(VKR_DeviceInst *inst, const VKR_ParamDesc *desc);
/* Asks the descriptor's host lookup for the named parameter's descriptor
 * and returns its value; tag 6 when the host knows no such parameter or the
 * descriptor holds no lookup. */
VKR_API VKR_TaggedValue VKR_getParamValue(VKR_DeviceInst *inst, const char *name);
/* Probe entry: always 0.0. */
VKR_API double VKR_SimProbe(void);
#endif

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(VKR_ParamDesc) == 16, "VKR_ParamDesc is 16 bytes");
#endif
VKR_CHECK_OFFSET(VKR_ParamDesc, kind, 8);
VKR_CHECK_OFFSET(VKR_ParamDesc, index, 12);

#endif /* VKR_PARAMDESC_H */
