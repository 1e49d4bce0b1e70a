/* Integral, derivative and event states of a saved device state, and the
 * bookkeeping of the state record shared by both releases. */
#include <cstring>

#include "serialize_internal.h"
#include "vkr/assert.h"
#include "vkr/events.h"
#include "vkr/memory.h"

namespace {

using SaveCrossFn = void *(*)(VKR_EventDesc *event);
using RestoreCrossFn = void (*)(VKR_EventDesc *event, void *state);

VKR_SimInterface *simOf(VKR_DeviceInst *inst)
{
    return inst ? inst->pSimInterface : nullptr;
}

}  // namespace

/* ------------------------------------------------------------------ */
/* Operator states                                                      */
/* ------------------------------------------------------------------ */

extern "C" VKR_GenericOperatorState *VKR_ddtSaveState(VKR_OpBranch_ddt *)
{
    return nullptr;
}

extern "C" void VKR_ddtRestoreState(VKR_OpBranch_ddt *, VKR_GenericOperatorState *pState)
{
    VKR_ASSERT(pState == 0);
}

extern "C" VKR_GenericOperatorState *VKR_idtSaveState(VKR_OpBranch_idt *pOp)
{
    auto *p = static_cast<VKR_idtState *>(
        VKR_calloc(1, sizeof(VKR_idtState), simOf(pOp->inst), pOp->inst, nullptr));
    if (!p)
        return nullptr;
    p->_opState.opStateType = VKR_IDT_STATE;
    p->_opState.serialize = serialize_idtState;
    p->_opState.free = nullptr;
    p->_prevVal = pOp->_prevVal;
    p->_prevF = pOp->_prevF;
    p->_prevTime = pOp->_prevTime;
    p->_loadType = pOp->_loadType;
    p->_cacheF = pOp->_cacheF;
    return &p->_opState;
}

extern "C" void VKR_idtRestoreState(VKR_OpBranch_idt *pOp, VKR_GenericOperatorState *pState)
{
    VKR_ASSERT_MSG(pState && pState->opStateType == VKR_IDT_STATE,
                   "p->_opState.opStateType == VKR_IDT_STATE", __func__);
    const auto *p = reinterpret_cast<const VKR_idtState *>(pState);
    pOp->_prevVal = p->_prevVal;
    pOp->_prevF = p->_prevF;
    pOp->_prevTime = p->_prevTime;
    pOp->_loadType = p->_loadType;
    pOp->_cacheF = p->_cacheF;
}

/* ------------------------------------------------------------------ */
/* Event states                                                         */
/* ------------------------------------------------------------------ */

extern "C" void *VKR_saveSimEvent_cross(VKR_EventDesc *pEvent)
{
    auto fn = reinterpret_cast<SaveCrossFn>(pEvent->owner->pSimInterface->pSaveCrossEvent);
    return fn(pEvent);
}

extern "C" void VKR_restoreSimEvent_cross(VKR_EventDesc *pEvent, void *pState)
{
    auto fn = reinterpret_cast<RestoreCrossFn>(pEvent->owner->pSimInterface->pRestoreCrossEvent);
    fn(pEvent, pState);
}

extern "C" void VKR_RestoreEvents(VKR_DeviceInst *inst, VKR_DeviceState *pState)
{
    for (int32_t e = 0; vkr::hasEventSlot(inst, pState, e); ++e) {
        VKR_EventDesc *ev = inst->pEvents[e];
        switch (ev ? ev->eventType : -1) {
        case VKR_EVT_TIMER:
            VKR_restoreSimEvent_timer(ev, pState->pEventState[e]);
            break;
        case VKR_EVT_CROSS:
        case VKR_EVT_ABOVE:
            VKR_restoreSimEvent_cross(ev, pState->pEventState[e]);
            break;
        default:
            VKR_ASSERT_MSG(pState->pEventState[e] == 0, "pState->pEventState[e] == 0", __func__);
            break;
        }
    }
}

namespace vkr {

bool hasEventSlot(const VKR_DeviceInst *inst, const VKR_DeviceState *pState, int32_t e)
{
    return e < inst->pMD->numEvents && e < pState->numEventStates && pState->pEventState;
}

int32_t fillEventStates(VKR_DeviceInst *inst, VKR_DeviceState *pState)
{
    int32_t e = 0;
    for (; hasEventSlot(inst, pState, e); ++e) {
        VKR_EventDesc *ev = inst->pEvents[e];
        switch (ev ? ev->eventType : -1) {
        case VKR_EVT_TIMER:
            pState->pEventState[e] = VKR_saveSimEvent_timer(ev);
            break;
        case VKR_EVT_CROSS:
        case VKR_EVT_ABOVE:
            pState->pEventState[e] = VKR_saveSimEvent_cross(ev);
            break;
        default:
            pState->pEventState[e] = nullptr;
            break;
        }
    }
    return e;
}

void releaseStates(VKR_DeviceState *pState, bool clearSlots)
{
    if (pState->pEventState) {
        for (int32_t e = 0; e < pState->numEventStates; ++e) {
            VKR_free(pState->pEventState[e]);
            if (clearSlots)
                pState->pEventState[e] = nullptr;
        }
    }
    if (pState->pOpStates) {
        for (int32_t k = 0; k < pState->numOpStates; ++k) {
            VKR_GenericOperatorState *s = pState->pOpStates[k];
            if (!s)
                continue;
            if (s->free)
                s->free(s);
            else
                VKR_free(s);
            if (clearSlots)
                pState->pOpStates[k] = nullptr;
        }
    }
}

}  // namespace vkr
