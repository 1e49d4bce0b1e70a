/* Integral operators idt(x), idt(x, ic), idt(x, ic, assert) and
 * idtmod(x, ic, modulus, offset).
 *
 * One operator branch with its own solution variable y. In time-domain use
 * its row is d/dt(scale * y) - scale * x = 0; in "static" analyses it holds
 * y at the initial condition; an asserted reset and the modular form load
 * values the operator computes itself. _loadType records which equation the
 * current load carries: set by the argument setter, read by the loads, the
 * derivative setters and the accept.
 */
#ifndef VKR_IDT_H
#define VKR_IDT_H

#include "vkr/operators.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum VKR_IdtLoadTypeE {
    NO_LOAD = 0,                /* no argument set in this load */
    IC_LOAD = 1,                /* y = ic (idtmod: ic wrapped) */
    IC_LOAD_NO_Q = 2,           /* y = ic without reactive part */
    INTEGRATE_LOAD = 3,         /* d/dt(scale*y) = scale*x */
    IDTMOD_LOAD = 4,            /* as 3; the value read back is y wrapped */
    IDTMOD_IC_LOAD = 5,         /* y = ic wrapped */
    EXPLICIT_LOAD = 6,          /* y = held value */
    IDTMOD_BRANCHLESS_LOAD = 7  /* y = initial value; read back: held value */
} VKR_IdtLoadTypeE;

typedef struct VKR_OpBranch_idt {
    const char *name;           /* operator name; text not copied */
    VKR_DeviceInst *inst;       /* owning instance */
    VKR_StateVar *_branchVar;   /* y; null until FinalizeTopology */
    VKR_StampHandle _rhsStamp;  /* row y, static part */
    VKR_StampHandle _qRhsStamp; /* row y, reactive part */
    VKR_StampHandle _diagStamp; /* (y, y), stamp target 2 */
    double _prevVal;            /* integral at the last accepted point */
    double _prevF;              /* integrand at the last accepted point */
    double _prevTime;           /* time of the last accepted point; -1 before the first */
    int32_t _loadType;          /* VKR_IdtLoadTypeE of the current load */
    double _cacheF;             /* integrand of the current load */
    double _scale;              /* conditioning factor of the integrating row */
    double _initVal;            /* value accepted at time 0 */
    double _heldVal;            /* value computed for load types 4, 6 and 7 */
    double _modulus;            /* idtmod modulus of the current load */
    double _offset;             /* idtmod offset of the current load */
    int32_t _timeReversed;      /* a modular load found the time before _prevTime */
    uint64_t _staticMask;       /* analysis mask of ("static") */
    uint64_t _acNoiseMask;      /* analysis mask of ("ac", "noise") */
    int32_t _numArgs;           /* entries of _pArgs */
    VKR_StateVar **_pArgs;      /* solution variables the integrand depends on */
} VKR_OpBranch_idt;

/* Saved integral state (VKR_IDT_STATE): the history members of the operator.
 * The stream carries _prevVal, _prevF, _prevTime and _cacheF; _loadType is
 * kept from the restoring operator. */
typedef struct VKR_idtState {
    VKR_GenericOperatorState _opState;
    double _prevVal;
    double _prevF;
    double _prevTime;
    int32_t _loadType;
    double _cacheF;
} VKR_idtState;

VKR_API VKR_OpBranch_idt *VKR_createOpBranch_idt(const char *name, VKR_DeviceInst *inst);
/* count further arguments of type VKR_StateVar*. */
VKR_API void VKR_idtSetArgInfo(VKR_OpBranch_idt *pOp, int32_t count, ...);
VKR_API void VKR_idtFinalizeTopology(VKR_OpBranch_idt *pOp, void *data, int32_t keepName);
VKR_API void VKR_idtSetStamp(VKR_OpBranch_idt *pOp, void *data);
/* target: VKR_StampTargetE (modules pass VKR_PLAIN_ENTRY); depKind: VKR_DepTypeE. */
VKR_API VKR_StampHandle VKR_getDerivDoubletOpBranch_idt(VKR_OpBranch_idt *pOp, VKR_StateVar *col,
                                                        VKR_StateVar *col2, int32_t target,
                                                        int32_t depKind, void *data);
VKR_API VKR_StateVar *VKR_getBranchVar_idt(VKR_OpBranch_idt *pOp);

VKR_API void VKR_idtSetArg2(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr, double x);
VKR_API void VKR_idtSetArg3(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr, double x, double ic);
VKR_API void VKR_idtSetArg4(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr, double x, double ic,
                            double assertVal);
VKR_API void VKR_idtSetArgMod(VKR_OpBranch_idt *pOp, int32_t branchFlag, VKR_ContribLoader *ldr,
                              double x, double ic, double modulus, double offset);
VKR_API void VKR_idtSetArg_dwrt(VKR_OpBranch_idt *pOp, VKR_StampHandle handle, double deriv,
                                VKR_ContribLoader *ldr);
VKR_API void VKR_idtSetArgIC_dwrt(VKR_OpBranch_idt *pOp, VKR_StampHandle handle, double deriv,
                                  VKR_ContribLoader *ldr);

VKR_API void VKR_idtGenericLoadRHS(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_idtGenericLoad(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr);
VKR_API double VKR_IBR_idt(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_idtAcceptTimePoint(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_idtReset(VKR_OpBranch_idt *pOp);

VKR_API void VKR_reportNoiseContribForOp_idt(VKR_OpBranch_idt *pOp, int32_t source, void *value);
VKR_API double VKR_addNoiseForOp_idt(VKR_NoiseSrc *src, VKR_OpBranch_idt *pOp, void *key,
                                     double power);

VKR_API VKR_OpBranch_idt *VKR_OpClone_idt(VKR_OpBranch_idt *pOp, VKR_DeviceInst *newInst);
VKR_API void VKR_destroyOpBranch_idt(VKR_OpBranch_idt *pOp);

/* Wraps value into [offset, offset + modulus); a modulus <= 0 gives 0. */
double getModValue(double value, double modulus, double offset);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VKR_IDT_H */
