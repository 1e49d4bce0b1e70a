/* Checks around a module's topology and its digital connections: vector
 * index and branch-length checks, the unnamed-branch test, names of vector
 * elements' internal variables, the digital-to-analog event descriptor,
 * four-state logic values and the export of an analog potential difference
 * to the host's mixed-signal export array. */
#ifndef VKR_BRANCHCHECK_H
#define VKR_BRANCHCHECK_H

#include <stddef.h>
#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One 16-byte entry of the instance's pNetVectorBounds. */
typedef struct VKR_NetVectorBounds {
    uint8_t _pad00[8];
    int32_t left;   /* 8 */
    int32_t right;  /* 12 */
} VKR_NetVectorBounds;

/* Logic comparison kinds of VKR_compareLogic. */
enum {
    VKR_LOGIC_CMP_EXACT = 0,     /* every bit of the mask compared */
    VKR_LOGIC_CMP_IGNORE_A = 1,  /* bits undefined in a are ignored */
    VKR_LOGIC_CMP_IGNORE_Z = 2   /* bits undefined with value 0, in a or b, are ignored */
};


VKR_API void VKR_VectorCheck(VKR_DeviceInst *inst, const char *netName, int32_t vector, int32_t index);
VKR_API void VKR_CheckBranchBounds(VKR_DeviceInst *inst, const char *branchName, int32_t branchLeft,
                                   int32_t branchRight, const char *nodeName, int32_t nodeLeft,
                                   int32_t nodeRight);
VKR_API int32_t VKR_UBranchMatch(const VKR_BranchInfo *bi, const VKR_StateVar *a, const VKR_StateVar *b);
VKR_API char *VKR_EncodeVector(VKR_DeviceInst *inst, const char *name, int32_t index);
VKR_API VKR_EventDesc *VKR_createSimEvent_D2A(VKR_DeviceInst *inst);

VKR_API VKR_LogicValue VKR_initLogic(int32_t width, int32_t valueBits, int32_t undefBits);
VKR_API int32_t VKR_compareLogic(VKR_LogicValue a, VKR_LogicValue b, int32_t kind);
VKR_API int32_t VKR_compareLogInt(VKR_LogicValue a, int32_t n, int32_t kind);

VKR_API void VKR_ExportNet(int32_t position, VKR_StateVar *pos, VKR_StateVar *neg, VKR_ContribLoader *loader,
                           VKR_DeviceInst *inst);

#ifdef __cplusplus
}

static_assert(sizeof(VKR_NetVectorBounds) == 16, "net vector bounds entries are 16 bytes");
static_assert(offsetof(VKR_NetVectorBounds, left) == 8 && offsetof(VKR_NetVectorBounds, right) == 12,
              "net vector bounds at 8 and 12");
#endif

#endif
