/* z-domain filters zi_nd, zi_np, zi_zd and zi_zp.
 *
 * The input is sampled every period T from a first sample time on, the
 * difference equation with coefficients in powers of 1/z gives the next
 * output sample, and an inner transition operator ramps the output to it.
 * One solution variable y with the row y - (inner output) = 0: the operator
 * loads -y, the host receives the inner output through the loader's
 * z-transform slot. Samples are taken at accepted points; the host is asked
 * to bound its steps to the next sample time.
 */
#ifndef VKR_ZFILTER_H
#define VKR_ZFILTER_H

#include <stdio.h>

#include "vkr/array.h"
#include "vkr/operators.h"
#include "vkr/transition.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VKR_OpBranch_zi {
    const char *name;
    VKR_DeviceInst *inst;
    VKR_Array *_pNumer;
    VKR_Array *_pDenom;
    VKR_StateVar *_branchVar;     /* y */
    VKR_StampHandle _rhsStamp;    /* row y */
    VKR_StampHandle _zStamp;      /* row y, target 4: the host loads the output here */
    VKR_StampHandle _diagStamp;   /* (y, y) */
    int32_t _coeffsComputed;
    int32_t numerOrder;           /* number of numerator coefficients */
    int32_t _numerZeroForm;       /* numerator given as roots */
    double *_pNumerCoeffs;        /* b_0 .. b_{numerOrder-1} */
    double *_xHist;               /* input history, entry 0 newest */
    int32_t denomOrder;           /* number of denominator coefficients */
    int32_t _denomPoleForm;       /* denominator given as roots */
    double *_pDenomCoeffs;        /* a_0 .. a_{denomOrder-1} */
    double *_yHist;               /* output history, entry 0 newest */
    VKR_OpBranch_transition *_pTransition; /* owned */
    double _targetVal;            /* current output sample */
    double _nextSampleTime;
    double _inputVal;             /* arguments of the latest VKR_ziSetArg */
    double _period;
    double _firstSampleTime;
    double _transitionTime;
    int32_t _ownedArrays;         /* bit 0: numerator copy, bit 1: denominator copy */
} VKR_OpBranch_zi;

/* Saved filter state (VKR_ZI_STATE). */
typedef struct VKR_ziState {
    VKR_GenericOperatorState _opState;
    double _targetVal;
    double _nextSampleTime;
    double *_xHist;               /* copy, _numXHist entries */
    double *_yHist;               /* copy, _numYHist entries */
    VKR_TransitionSpec *_pTransitionState; /* copy of the inner transition's state, or null */
    double _inputVal;             /* sampling values of the filter, not in the stream */
    double _period;
    double _firstSampleTime;
    double _transitionTime;
    VKR_OpBranch_zi *_pFilter;    /* the filter the state was taken from, not owned */
    int32_t _numXHist;
    int32_t _numYHist;
} VKR_ziState;

/* Host slots of the z-domain entries. */
typedef void (*VKR_LoadZTransformFn)(void *pOp, VKR_StampHandle target, VKR_ContribLoader *ldr,
                                     VKR_DeviceInst *inst, double value);
typedef void (*VKR_LoadZTransformDwrtFn)(void *pOp, VKR_StampHandle handle, VKR_ContribLoader *ldr,
                                         VKR_DeviceInst *inst, ...);

VKR_API VKR_OpBranch_zi *VKR_createOpBranch_zi(const char *name, VKR_DeviceInst *inst, int32_t numerZeroForm,
                                               int32_t denomPoleForm, double defaultTransition);
VKR_API void VKR_ziInitArrayArg(VKR_OpBranch_zi *pOp, VKR_Array *numer, VKR_Array *denom);
VKR_API void VKR_ziFinalizeTopology(VKR_OpBranch_zi *pOp, void *data, int32_t keepName);
VKR_API void VKR_ziSetStamp(VKR_OpBranch_zi *pOp, void *data);
VKR_API VKR_StampHandle VKR_getDerivDoubletOpBranch_zi(VKR_OpBranch_zi *pOp, VKR_StateVar *col,
                                                       VKR_StateVar *col2, int32_t target, int32_t depKind,
                                                       void *data);
VKR_API void VKR_ziSetArg(VKR_OpBranch_zi *pOp, VKR_ContribLoader *ldr, double input, double period,
                          double transitionTime, double firstSampleTime);
/* The further argument, a derivative, is handed to the host unchanged. */
VKR_API void VKR_ziSetArg_dwrt(VKR_OpBranch_zi *pOp, VKR_StampHandle handle, VKR_ContribLoader *ldr,
                               double deriv);
VKR_API void VKR_ziGenericLoad(VKR_OpBranch_zi *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_ziGenericLoadRHS(VKR_OpBranch_zi *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_ziAcceptTimePoint(VKR_OpBranch_zi *pOp, VKR_ContribLoader *ldr);
VKR_API VKR_StateVar *VKR_getBranchVar_zi(VKR_OpBranch_zi *pOp);
VKR_API void VKR_ziReset(VKR_OpBranch_zi *pOp);
VKR_API void VKR_reportNoiseContribForOp_zi(VKR_OpBranch_zi *pOp, int32_t source, void *value);
VKR_API double VKR_addNoiseForOp_zi(VKR_NoiseSrc *src, VKR_OpBranch_zi *pOp, double power);
VKR_API VKR_OpBranch_zi *VKR_OpClone_zi(VKR_OpBranch_zi *pOp, VKR_DeviceInst *newInst);
VKR_API void VKR_destroyOpBranch_zi(VKR_OpBranch_zi *pOp);

#if VKR_NEWER_RELEASE
void serialize_ziState(VKR_GenericOperatorState *pState, VKR_DeviceInst *inst, int32_t *dir);
#else
void serialize_ziState(VKR_GenericOperatorState *pState, FILE *file, int32_t *dir);
#endif
void freeZiState(VKR_GenericOperatorState *pState);

#ifdef __cplusplus
} /* extern "C" */

/* Coefficients and histories from the arrays (runtime-internal). */
void VKR_ziComputeCoeffs(VKR_OpBranch_zi *pOp);
/* count values as (re, im) root pairs turned into a polynomial in 1/z of the
 * same length; kind is "numerator" or "denominator" for the messages. */
void VKR_ziConvertToPoly(double *values, int32_t count, VKR_SimInterface *si, VKR_DeviceInst *inst,
                         const char *kind, const char *opName);
#endif

#endif /* VKR_ZFILTER_H */
