/* Slew operator slew(expr, maxPosSlope, maxNegSlope).
 *
 * Limits the rate of change of a value. No solution variable and no loads:
 * each evaluation writes the output value and its derivative factor (1 while
 * the output follows the input, 0 while it is limited) into the record; each
 * accepted point commits the time and the output.
 */
#ifndef VKR_SLEW_H
#define VKR_SLEW_H

#include <stdio.h>

#include "vkr/operators.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operator state (VKR_SLEW_SPEC). */
typedef struct VKR_SlewSpec {
    VKR_GenericOperatorState _opState;
    double _prevTime;                 /* last accepted time; -1 before the first */
    double _prevExprVal;              /* output there */
    double _cacheTime;                /* time of the current evaluation */
    double _cacheExprVal;             /* output of the current evaluation */
    double _cacheDerivCoeff;          /* derivative factor of the current evaluation */
    VKR_SimInterface *_pSimInterface; /* allocation */
} VKR_SlewSpec;

typedef struct VKR_OpBranch_slew {
    const char *name; /* text not copied */
    VKR_DeviceInst *inst;
    double _value;      /* output of the last VKR_slewSetArg */
    double _derivCoeff; /* its derivative factor */
    VKR_SlewSpec *_pSpec; /* owned */
} VKR_OpBranch_slew;

VKR_API VKR_OpBranch_slew *VKR_createOpBranch_slew(const char *name, VKR_DeviceInst *inst);
VKR_API void VKR_slewSetArg(VKR_OpBranch_slew *pOp, VKR_ContribLoader *ldr, double expr, double maxPosSlope,
                            double maxNegSlope);
VKR_API void VKR_slewAcceptTimePoint(VKR_OpBranch_slew *pOp);
VKR_API VKR_SlewSpec *VKR_slewReset(VKR_OpBranch_slew *pOp);
VKR_API VKR_OpBranch_slew *VKR_OpClone_slew(VKR_OpBranch_slew *pOp, VKR_DeviceInst *newInst);
VKR_API void VKR_destroyOpBranch_slew(VKR_OpBranch_slew *pOp);

/* Framework entry points without work for this operator. */
VKR_API void VKR_slewFinalizeTopology(VKR_OpBranch_slew *pOp, void *data, int32_t keepName);
VKR_API void VKR_slewSetStamp(VKR_OpBranch_slew *pOp, void *data);
VKR_API void VKR_slewGenericLoad(VKR_OpBranch_slew *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_slewGenericLoadRHS(VKR_OpBranch_slew *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_reportNoiseContribForOp_slew(VKR_OpBranch_slew *pOp, int32_t source, void *value);
VKR_API double VKR_addNoiseForOp_slew(VKR_NoiseSrc *src, VKR_OpBranch_slew *pOp, double power);

/* State records (runtime-internal). */
VKR_SlewSpec *createSlewSpec(VKR_SimInterface *si);
VKR_SlewSpec *copySlewSpec(VKR_SlewSpec *pSpec);
void freeSlewSpec(VKR_GenericOperatorState *pState);
#if VKR_NEWER_RELEASE
void serializeSlewSpec(VKR_GenericOperatorState *pState, VKR_DeviceInst *inst, int32_t *dir);
#else
void serializeSlewSpec(VKR_GenericOperatorState *pState, FILE *file, int32_t *dir);
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

VKR_CHECK_OFFSET(VKR_SlewSpec, _prevTime, 24);
VKR_CHECK_OFFSET(VKR_SlewSpec, _pSimInterface, 64);

#endif /* VKR_SLEW_H */
