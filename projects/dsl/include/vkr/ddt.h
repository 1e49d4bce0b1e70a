/* Time-derivative operator ddt(x).
 *
 * An operator branch with its own solution variable y and the row
 *     y - d/dt(scale * x) = 0:
 * x enters as a reactive contribution so that the host's integration method
 * forms the derivative; the module reads ddt(x) back as y / scale.
 */
#ifndef VKR_DDT_H
#define VKR_DDT_H

#include "vkr/operators.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VKR_OpBranch_ddt {
    const char *name;             /* operator name; text not copied */
    VKR_DeviceInst *inst;         /* owning instance */
    VKR_StateVar *_branchVar;     /* y; null until FinalizeTopology */
    VKR_StampHandle _rhsStamp;    /* row y, static part */
    VKR_StampHandle _qRhsStamp;   /* row y, reactive part */
    VKR_StampHandle _diagStamp;   /* (y, y) */
    double _scale;                /* conditioning factor; read by generated modules */
    VKR_FreqResponse *_pFreqResp; /* created on the first noise contribution */
} VKR_OpBranch_ddt;

VKR_API VKR_OpBranch_ddt *VKR_createOpBranch_ddt(const char *name, VKR_DeviceInst *inst);
VKR_API void VKR_ddtFinalizeTopology(VKR_OpBranch_ddt *pOp, void *data, int32_t keepName);
VKR_API void VKR_ddtSetStamp(VKR_OpBranch_ddt *pOp, void *data);
/* target: VKR_StampTargetE (modules pass DDT_ENTRY); depKind: VKR_DepTypeE. */
VKR_API VKR_StampHandle VKR_getDerivDoubletOpBranch_ddt(VKR_OpBranch_ddt *pOp, VKR_StateVar *col,
                                                        VKR_StateVar *col2, int32_t target,
                                                        int32_t depKind, void *data);
VKR_API VKR_StateVar *VKR_getBranchVar_ddt(VKR_OpBranch_ddt *pOp);
VKR_API double VKR_getDefaultBranch_ddt_scale(VKR_DeviceInst *inst, VKR_ContribLoader *ldr);

VKR_API void VKR_OpBranch_ddt_setArg(VKR_OpBranch_ddt *pOp, VKR_ContribLoader *ldr, double x);
VKR_API void VKR_OpBranch_ddt_setArg_dwrt(VKR_OpBranch_ddt *pOp, VKR_StampHandle handle,
                                          double deriv, VKR_ContribLoader *ldr);
VKR_API void VKR_ddtGenericLoadRHS(VKR_OpBranch_ddt *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_ddtGenericLoad(VKR_OpBranch_ddt *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_ddtAcceptTimePoint(VKR_OpBranch_ddt *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_ddtReset(VKR_OpBranch_ddt *pOp);

VKR_API void VKR_reportNoiseContribForOp_ddt(VKR_OpBranch_ddt *pOp, int32_t source, void *value);
VKR_API double VKR_addNoiseForOp_ddt(VKR_NoiseSrc *src, VKR_OpBranch_ddt *pOp, void *key,
                                     double power);
/* The factor j*omega. */
void ddtFreqResponse(void *pOp, double omega, VKR_Cmplx *result);

VKR_API VKR_OpBranch_ddt *VKR_OpClone_ddt(VKR_OpBranch_ddt *pOp, VKR_DeviceInst *newInst);
VKR_API void VKR_destroyOpBranch_ddt(VKR_OpBranch_ddt *pOp);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VKR_DDT_H */
