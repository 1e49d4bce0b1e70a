/* Absolute-delay operator absdelay(x, td [, maxdelay]).
 *
 * An operator branch with a solution variable y and the row
 *     x(t - td) - y = 0,
 * of which the operator loads only -y: the host keeps the time history of
 * x and loads the delayed input itself at the delay-target handle. Every
 * argument setter hands x, td and maxdelay to the host's history; accepted
 * points commit it. The history record is made, copied and released by the
 * host; its layout is shared (VKR_DelaySpec).
 */
#ifndef VKR_DELAY_H
#define VKR_DELAY_H

#include "vkr/operators.h"
#include "vkr/serialize.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The host's delay history (VKR_DELAY_SPEC), 80 bytes. */
typedef struct VKR_DelaySpec {
    VKR_GenericOperatorState _opState; /* 0: type 11, serialise and free functions set by the host */
    double _hostVals[4];               /* 24, 32, 40, 48: the host's history values */
    VKR_SimInterface *_pSimInterface;  /* 56: allocation of the history on input */
    double _hostVal5;                  /* 64: a fifth host value */
    TimeValHist *_pHist;               /* 72: the time and value history, or null */
} VKR_DelaySpec;

/* Host slots of the delay history. */
typedef VKR_GenericOperatorState *(*VKR_CreateDelaySpecFn)(VKR_SimInterface *si);
typedef VKR_GenericOperatorState *(*VKR_CopyDelaySpecFn)(VKR_GenericOperatorState *pSpec);
typedef void (*VKR_LoadDelayFn)(VKR_GenericOperatorState *pSpec, VKR_StampHandle target,
                                VKR_ContribLoader *ldr, VKR_DeviceInst *inst, double td, double maxDelay,
                                double x);
typedef void (*VKR_LoadDelayDwrtFn)(VKR_GenericOperatorState *pSpec, VKR_StampHandle handle,
                                    VKR_ContribLoader *ldr, VKR_DeviceInst *inst, double deriv);
typedef void (*VKR_AcceptDelayFn)(VKR_GenericOperatorState *pSpec, VKR_ContribLoader *ldr,
                                  VKR_DeviceInst *inst);

typedef struct VKR_OpBranch_delay {
    const char *name;                    /* also the name of the branch variable */
    VKR_DeviceInst *inst;
    VKR_StateVar *_branchVar;            /* y */
    VKR_StampHandle _rhsStamp;           /* row y, static */
    VKR_StampHandle _delayStamp;         /* row y, target 3: the host loads x(t - td) here */
    VKR_StampHandle _diagStamp;          /* (y, y) */
    VKR_GenericOperatorState *_pHistory; /* the host's history of x */
    double _lastDelay;                   /* td of the last argument setter */
    VKR_FreqResponse *_pFreqResp;        /* created on the first noise contribution */
    int32_t _warned;                     /* negative-delay warning sent */
} VKR_OpBranch_delay;

VKR_API VKR_OpBranch_delay *VKR_createOpBranch_delay(const char *name, VKR_DeviceInst *inst);
VKR_API void VKR_delayFinalizeTopology(VKR_OpBranch_delay *pOp, void *data, int32_t keepName);
VKR_API void VKR_delaySetStamp(VKR_OpBranch_delay *pOp, void *data);
VKR_API VKR_StampHandle VKR_getDerivDoubletOpBranch_delay(VKR_OpBranch_delay *pOp, VKR_StateVar *col,
                                                          VKR_StateVar *col2, int32_t target,
                                                          int32_t depKind, void *data);
VKR_API VKR_StateVar *VKR_getBranchVar_delay(VKR_OpBranch_delay *pOp);
VKR_API void VKR_delaySetArg(VKR_OpBranch_delay *pOp, VKR_ContribLoader *ldr, double x, double td,
                             double maxDelay);
VKR_API void VKR_delaySetArg_dwrt(VKR_OpBranch_delay *pOp, VKR_StampHandle handle, double deriv,
                                  VKR_ContribLoader *ldr);
VKR_API void VKR_delayGenericLoadRHS(VKR_OpBranch_delay *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_delayGenericLoad(VKR_OpBranch_delay *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_delayAcceptTimePoint(VKR_OpBranch_delay *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_delayReset(VKR_OpBranch_delay *pOp);
VKR_API void VKR_reportNoiseContribForOp_delay(VKR_OpBranch_delay *pOp, int32_t source, void *value);
VKR_API double VKR_addNoiseForOp_delay(VKR_NoiseSrc *src, VKR_OpBranch_delay *pOp, double power);
VKR_API VKR_OpBranch_delay *VKR_OpClone_delay(VKR_OpBranch_delay *pOp, VKR_DeviceInst *newInst);
VKR_API void VKR_destroyOpBranch_delay(VKR_OpBranch_delay *pOp);

/* The factor exp(-j omega td) with the last delay. */
void delayFreqResponse(void *pOp, double omega, VKR_Cmplx *result);

#if VKR_NEWER_RELEASE
/* Serialise function of a delay history; the host stores it in the
 * records it makes. */
VKR_API void serializeDelaySpec(VKR_GenericOperatorState *pState, VKR_DeviceInst *inst, int32_t *dir);
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

VKR_CHECK_OFFSET(VKR_DelaySpec, _hostVals, 24);
VKR_CHECK_OFFSET(VKR_DelaySpec, _pSimInterface, 56);
VKR_CHECK_OFFSET(VKR_DelaySpec, _hostVal5, 64);
VKR_CHECK_OFFSET(VKR_DelaySpec, _pHist, 72);
#ifdef __cplusplus
static_assert(sizeof(VKR_DelaySpec) == 80, "VKR_DelaySpec is 80 bytes");
#endif

#endif /* VKR_DELAY_H */
