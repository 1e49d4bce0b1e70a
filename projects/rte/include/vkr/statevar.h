/* State variables and branch-current variables of an instance.
 *
 * Every variable the runtime creates for an instance is linked into the
 * instance's list (pStateVarList, nodes of VKR_StateVarNode). A null
 * VKR_StateVar* stands for ground. Repeated requests for the same branch
 * return the same variable and raise its branch information's refCount. */
#ifndef VKR_STATEVAR_H
#define VKR_STATEVAR_H

#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kind flags of svFlags (bit numbers). */
enum {
    VKR_SV_STRUCTURAL = 1u << 0,
    VKR_SV_ANALOG_USER = 1u << 1,
    VKR_SV_ANALOG_SYSTEM = 1u << 2,
    VKR_SV_BRANCH = 1u << 3,
    VKR_SV_ISOLATED = 1u << 4,
    VKR_SV_INDEP_SOURCE = 1u << 5,
    VKR_SV_PORT = 1u << 6,
    VKR_SV_PROBE = 1u << 7
};

/* branchBits of VKR_BranchInfo: bit 0 marks an unnamed branch ("_ub..."). */
enum { VKR_BRANCH_UNNAMED = 1u << 0 };

/* Branch kinds as modules pass them; stored, never used for matching. */
typedef enum VKR_BranchTypeE {
    VKR_BRANCH_POTENTIAL = 0, /* a branch with a potential contribution */
    VKR_BRANCH_SWITCH = 2     /* switches between potential and flow contributions */
} VKR_BranchTypeE;

/* Ids of branch variables whose end is a probe. The host is not asked for a
 * variable on that path, so the runtime numbers them itself, counting up
 * from INT32_MIN per instance: negative, distinct within an instance, and
 * never equal to an id the host hands out (host ids are non-negative) nor to
 * the id -99999999 that marks an operator variable without a host slot. */
#define VKR_PROBE_BRANCH_ID_FIRST INT32_MIN

#if VKR_NEWER_RELEASE
VKR_API VKR_StateVar *createVKR_StateVar(VKR_DeviceInst *inst, int32_t id, int32_t atHead);
#else
VKR_API VKR_StateVar *createVKR_StateVar(VKR_DeviceInst *inst, int32_t id);
#endif

VKR_API VKR_StateVar *VKR_GetStateVar(VKR_DeviceInst *inst, int32_t id);
VKR_API int32_t VKR_svPosMatch(const VKR_StateVar *a, const VKR_StateVar *b);
VKR_API int32_t VKR_KeepStateVarName(const VKR_SimInterface *si);
VKR_API VKR_StateVar *VKR_CreateBranchStateVar(const char *name, VKR_BranchTypeE type,
                                               VKR_StateVar *a, VKR_StateVar *b,
                                               VKR_DeviceInst *inst, void *data);

VKR_API int32_t VKR_StateVarIsStructural(const VKR_StateVar *sv);
VKR_API int32_t VKR_StateVarIsAnalogUser(const VKR_StateVar *sv);
VKR_API int32_t VKR_StateVarIsAnalogSystem(const VKR_StateVar *sv);
VKR_API int32_t VKR_StateVarIsBranch(const VKR_StateVar *sv);
VKR_API int32_t VKR_StateVarIsIsolated(const VKR_StateVar *sv);
VKR_API int32_t VKR_StateVarIsIndepSource(const VKR_StateVar *sv);
VKR_API int32_t VKR_StateVarIsPort(const VKR_StateVar *sv);
VKR_API int32_t VKR_StateVarIsProbe(const VKR_StateVar *sv);

VKR_API const char *VKR_GetHierName(const VKR_DeviceInst *inst);

#if VKR_NEWER_RELEASE
VKR_API int32_t VKR_DeviceNumOfBranches(VKR_DeviceInst *inst);
#endif

#ifdef __cplusplus
} /* extern "C" */

/* Branch lookup keeps its C++ name. First variable in list order carrying
 * branch information with the same unnamed bit, matching ends and, for a
 * named branch, an equal name; null when there is none. */
VKR_API VKR_StateVar *findDuplicateBranch(const char *name, int32_t unnamed, VKR_BranchTypeE type,
                                          VKR_StateVar *a, VKR_StateVar *b, VKR_DeviceInst *inst);

#if !VKR_NEWER_RELEASE
/* The older release exports the branch count under its C++ name. */
VKR_API int32_t VKR_DeviceNumOfBranches(s_VKR_DeviceInst *inst);
#endif
#endif /* __cplusplus */

#endif /* VKR_STATEVAR_H */
