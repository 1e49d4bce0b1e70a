/* Transition operator transition(expr, delay, rise, fall, tol).
 *
 * Turns a piecewise-constant target into a signal that ramps linearly
 * between targets. No solution variable and no loads: every evaluation
 * writes the output value and its derivative factor into the operator
 * record, and every accepted time point decides whether the target changed,
 * schedules the change after the delay and starts or bends the ramp.
 * Outside transient analysis (or with "_transitionDisable" set) the output
 * follows the target, optionally through a pseudo-transient filter.
 *
 * Pending target changes form one chain through _pNext from _pPendingFirst:
 * the nodes up to _pPendingLast are pending (strictly increasing start
 * times), the nodes behind it are recycled. When the last pending event
 * fires the whole chain is parked as the spare chain and both pending
 * pointers become null; scheduling reuses recycled and spare nodes before
 * it allocates.
 */
#ifndef VKR_TRANSITION_H
#define VKR_TRANSITION_H

#include <stdio.h>

#include "vkr/operators.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VKR_TransitionEvent {
    double _targetVal;     /* new target */
    double _evtStartTime;  /* time the ramp starts */
    double _evtRiseTime;
    double _evtFallTime;
    double _timeTol;       /* copied, not used */
    int32_t _type;         /* 1 small change, 2 large change */
    struct VKR_TransitionEvent *_pNext;
} VKR_TransitionEvent;

/* Operator state (VKR_TRANSITION_SPEC). */
typedef struct VKR_TransitionSpec {
    VKR_GenericOperatorState _opState;
    double _cacheExprVal;     /* target of the current evaluation */
    double _cacheDelay;       /* delay after the resolution adjustment */
    double _cacheRiseTime;    /* rise time; pseudo-transient upper clamp bound */
    double _cacheFallTime;    /* fall time; pseudo-transient lower clamp bound */
    double _cacheTimeTol;     /* time tolerance argument */
    int32_t _numBreak;        /* consecutive accepted points that scheduled a change, <= 100 */
    int32_t _type;            /* current ramp: 0 settled, 1 small, 2 large change */
    double _cacheOpVal;       /* output of the current transient evaluation */
    double _startTime;        /* start of the current ramp; negative: no ramp */
    double _stopTime;         /* end of the current ramp */
    double _origin;           /* ramp start value; pseudo-transient: factor at the step start */
    double _destination;      /* ramp end value; pseudo-transient: last factor */
    int32_t _zeroDefault;     /* rise or fall time came from the time resolution */
    double _prevTime;         /* last accepted time; -1 before the first */
    double _prevExprVal;      /* target there; pseudo-transient: filtered output at the step start */
    double _prevOpVal;        /* output there; pseudo-transient: last filtered output */
    double _prevOpInVal;      /* target at the last scheduled change */
    int32_t _numConstantVals; /* consecutive accepted points with an unchanged target, <= 100 */
    VKR_TransitionEvent *_pPendingFirst;
    VKR_TransitionEvent *_pPendingLast;
    VKR_TransitionEvent *_pSpareEvents;   /* chain parked while nothing is pending */
    VKR_SimParamEntry *_pFactorParam;     /* "__transition_pseudotran_factor" or null */
    VKR_SimParamEntry *_pFilterTauParam;  /* "__transition_pseudotran_filter_tau" or null */
    VKR_SimParamEntry *_pDisableParam;    /* "_transitionDisable" or null */
    int32_t _initDone;                    /* set at the first accepted point */
    VKR_SimInterface *_pSimInterface;     /* every allocation of the state */
    void *_pCustomInfo;                   /* the caller's, never read */
} VKR_TransitionSpec;

typedef struct VKR_OpBranch_transition {
    const char *name;           /* text not copied */
    VKR_DeviceInst *inst;
    double _defaultTransition;  /* used for rise/fall times that are not positive */
    double _value;              /* output of the last VKR_transitionSetArg */
    double _derivCoeff;         /* d output / d target of that evaluation */
    VKR_TransitionSpec *_pSpec; /* owned */
} VKR_OpBranch_transition;

VKR_API VKR_OpBranch_transition *VKR_createOpBranch_transition(const char *name, VKR_DeviceInst *inst,
                                                               double defaultTransition);
VKR_API void VKR_transitionSetArg(VKR_OpBranch_transition *pOp, VKR_ContribLoader *ldr, double expr,
                                  double delay, double rise, double fall, double tol);
VKR_API void VKR_transitionAcceptTimePoint(VKR_OpBranch_transition *pOp, VKR_ContribLoader *ldr);
VKR_API VKR_TransitionSpec *VKR_transitionReset(VKR_OpBranch_transition *pOp);
VKR_API VKR_OpBranch_transition *VKR_OpClone_transition(VKR_OpBranch_transition *pOp,
                                                        VKR_DeviceInst *newInst);
VKR_API void VKR_destroyOpBranch_transition(VKR_OpBranch_transition *pOp);
VKR_API void VKR_setTransitionCustomInfo(VKR_TransitionSpec *pSpec, void *info);
VKR_API void *VKR_getTransitionCustomInfo(VKR_TransitionSpec *pSpec);

/* Framework entry points without work for this operator. */
VKR_API void VKR_transitionFinalizeTopology(VKR_OpBranch_transition *pOp, void *data, int32_t keepName);
VKR_API void VKR_transitionSetStamp(VKR_OpBranch_transition *pOp, void *data);
VKR_API void VKR_transitionGenericLoad(VKR_OpBranch_transition *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_transitionGenericLoadRHS(VKR_OpBranch_transition *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_reportNoiseContribForOp_transition(VKR_OpBranch_transition *pOp, int32_t source,
                                                    void *value);
VKR_API double VKR_addNoiseForOp_transition(VKR_NoiseSrc *src, VKR_OpBranch_transition *pOp,
                                            double power);

/* State records (runtime-internal). */
VKR_TransitionSpec *createTransitionSpec(VKR_SimInterface *si, VKR_DeviceInst *inst);
/* Deep copy: every field, the chain node by node; no spare chain. */
VKR_TransitionSpec *copyTransitionSpec(void *pState);
void freeTransitionSpec(VKR_GenericOperatorState *pState);
#if VKR_NEWER_RELEASE
void serializeTransitionSpec(VKR_GenericOperatorState *pState, VKR_DeviceInst *inst, int32_t *dir);
#else
void serializeTransitionSpec(VKR_GenericOperatorState *pState, FILE *file, int32_t *dir);
void serializeTransitionEvent(VKR_TransitionEvent *pEvt, FILE *file, int32_t *dir);
#endif

#ifdef __cplusplus
} /* extern "C" */

/* Internal steps, exposed for tests. */
double getDefaultTransition(VKR_OpBranch_transition *pOp, VKR_ContribLoader *ldr, int32_t *fromResolution);
void transitionScheduleInsert(VKR_TransitionSpec *pSpec, double target, double startTime, int32_t kind);

/* Makes a chain whose last pending pointer is missing (a damaged saved
 * state) consistent: the chain becomes the spare chain and nothing is
 * pending. */
void transitionNormalizeChain(VKR_TransitionSpec *pSpec);
/* Releases a chain of events along _pNext. */
void transitionFreeChain(VKR_TransitionEvent *pEvt);
#endif

VKR_CHECK_OFFSET(VKR_TransitionEvent, _targetVal, 0);
VKR_CHECK_OFFSET(VKR_TransitionEvent, _type, 40);
VKR_CHECK_OFFSET(VKR_TransitionEvent, _pNext, 48);
VKR_CHECK_OFFSET(VKR_TransitionSpec, _cacheExprVal, 24);

#endif /* VKR_TRANSITION_H */
