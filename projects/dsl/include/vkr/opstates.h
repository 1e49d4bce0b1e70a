/* Saved states of the transition, slew, Laplace, z-domain, absolute-delay
 * and last_crossing operators.
 *
 * A save function takes a state record from a live operator (the caller
 * owns it, inside a VKR_DeviceState); a restore function puts a state back
 * by copying from it. The states' serialise functions (stored in their
 * headers) move them through the saved-state stream; last_crossing has no
 * state slot and is moved from the module's block serialiser with
 * VKR_serializeLastCrossing.
 */
#ifndef VKR_OPSTATES_H
#define VKR_OPSTATES_H

#include <stdio.h>

#include "vkr/crossing.h"
#include "vkr/delay.h"
#include "vkr/laplace.h"
#include "vkr/slew.h"
#include "vkr/transition.h"
#include "vkr/zfilter.h"

#ifdef __cplusplus
extern "C" {
#endif

VKR_API VKR_GenericOperatorState *VKR_lapSaveState(VKR_OpBranch_lap *pOp);
VKR_API void VKR_lapRestoreState(VKR_OpBranch_lap *pOp, VKR_GenericOperatorState *pState);
VKR_API VKR_GenericOperatorState *VKR_transitionSaveState(VKR_OpBranch_transition *pOp);
VKR_API void VKR_transitionRestoreState(VKR_OpBranch_transition *pOp, VKR_GenericOperatorState *pState);
VKR_API VKR_GenericOperatorState *VKR_slewSaveState(VKR_OpBranch_slew *pOp);
VKR_API void VKR_slewRestoreState(VKR_OpBranch_slew *pOp, VKR_GenericOperatorState *pState);
VKR_API VKR_GenericOperatorState *VKR_ziSaveState(VKR_OpBranch_zi *pOp);
VKR_API void VKR_ziRestoreState(VKR_OpBranch_zi *pOp, VKR_GenericOperatorState *pState);
VKR_API VKR_GenericOperatorState *VKR_delaySaveState(VKR_OpBranch_delay *pOp);
VKR_API void VKR_delayRestoreState(VKR_OpBranch_delay *pOp, VKR_GenericOperatorState *pState);

/* _prevTime, _prevExprVal, _cacheExprVal, _lastPosCrossing, _lastNegCrossing
 * as doubles. */
#if VKR_NEWER_RELEASE
VKR_API void VKR_serializeLastCrossing(VKR_LastCrossing *lc, VKR_DeviceInst *inst, int32_t *dir);
#else
VKR_API void VKR_serializeLastCrossing(VKR_LastCrossing *lc, FILE *file, int32_t *dir);
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VKR_OPSTATES_H */
