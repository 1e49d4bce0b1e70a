// Crossing and above events (forwarded to the host) and last_crossing.
#include "vkr/crossing.h"

#include "vkr/assert.h"
#include "vkr/events.h"
#include "vkr/memory.h"

namespace {

// Zero of the straight line through (t0, p) and (t, v).
double crossingTime(double t0, double p, double t, double v)
{
    // With t0 = 1, p = -1, t = 2 and v = 3 the slope is 4 and the zero lies at 1 + 1/4 = 1.25. The
    // times must differ, and so must the values; the callers ensure the latter by testing for a
    // change of sign first.
    return t0 - p / ((v - p) / (t - t0));
}

VKR_EventDesc *createCrossEvent(VKR_DeviceInst *inst, int32_t dir, double timeTol, double exprTol)
{
    VKR_SimInterface *si = inst->pSimInterface;
    // The interface holds the hook under a general function type, so it is cast back before the
    // call. The cast hides mismatches from the compiler: VKR_CreateCrossEventFn has to agree with
    // what the host installed.
    auto create = reinterpret_cast<VKR_CreateCrossEventFn>(si->pCreateCrossEvent);
    return create(inst, si, dir, timeTol, exprTol);
}

VKR_SimInterface *eventInterface(const VKR_EventDesc *event)
{
    return event->owner->pSimInterface;
}

} // namespace

extern "C" {

VKR_EventDesc *VKR_createSimEvent_cross(VKR_DeviceInst *inst, int32_t dir, double timeTol, double exprTol)
{
    return createCrossEvent(inst, dir, timeTol, exprTol);
}

VKR_EventDesc *VKR_createSimEvent_above(VKR_DeviceInst *inst, int32_t dir, double timeTol, double exprTol)
{
    VKR_EventDesc *ev = createCrossEvent(inst, dir, timeTol, exprTol);
    // The host makes an ordinary cross event, and only this tag turns it into an above event.
    // VKR_resetSimEvent_above asserts on it.
    if (ev)
        ev->eventType = VKR_EVT_ABOVE;
    return ev;
}

int32_t VKR_crossEventSignal(VKR_EventDesc *event, double a0, double a1, double a2, double a3, double a4,
                             int32_t n, VKR_StateVar **pairs, double *pd, uint32_t *pu, double d,
                             VKR_CrossArgTypeE argType, int32_t k, VKR_ContribLoader *loader)
{
    auto signal = reinterpret_cast<VKR_CrossEventSignalFn>(loader->pCrossEventSignal);
    // All arguments go on unchanged, with the event's owner added as the instance, and the result
    // is the host's own.
    return signal(event, a0, a1, a2, a3, a4, n, pairs, pd, pu, d, argType, k, loader, event->owner);
}

int32_t VKR_aboveEventSignal(VKR_EventDesc *event, double a0, double a1, double a2, double a3, double a4,
                             int32_t n, VKR_StateVar **pairs, double *pd, uint32_t *pu, double d,
                             VKR_CrossArgTypeE argType, int32_t k, VKR_ContribLoader *loader)
{
    return VKR_crossEventSignal(event, a0, a1, a2, a3, a4, n, pairs, pd, pu, d, argType, k, loader);
}

void VKR_acceptSimEvent_cross(VKR_EventDesc *event, VKR_ContribLoader *loader)
{
    // The accept hook is optional: a loader without it simply has nothing to do at an accepted
    // point.
    if (!loader->pAcceptCrossEvent)
        return;
    auto accept = reinterpret_cast<VKR_AcceptCrossEventFn>(loader->pAcceptCrossEvent);
    accept(event, loader, event->owner);
}

void VKR_acceptSimEvent_above(VKR_EventDesc *event, VKR_ContribLoader *loader)
{
    VKR_acceptSimEvent_cross(event, loader);
}

void VKR_resetSimEvent_cross(VKR_EventDesc *event)
{
    // No loader is passed in here, so the hook is found through the interface of the event's
    // owner.
    auto reset = reinterpret_cast<VKR_ResetCrossEventFn>(eventInterface(event)->pResetCrossEvent);
    reset(event);
}

void VKR_resetSimEvent_above(VKR_EventDesc *event)
{
    VKR_ASSERT_MSG(event->eventType == VKR_EVT_ABOVE, "pEventDesc->eventType == VKR_EVT_ABOVE", __func__);
    VKR_resetSimEvent_cross(event);
}

// ------------------------------------------------------------------
// last_crossing
// ------------------------------------------------------------------
VKR_LastCrossing *VKR_createLastCrossing(VKR_DeviceInst *inst)
{
    VKR_SimInterface *si = inst ? inst->pSimInterface : nullptr;
    auto *lc = static_cast<VKR_LastCrossing *>(VKR_malloc(sizeof(VKR_LastCrossing), si, inst, nullptr));
    if (!lc)
        return nullptr;
    lc->inst = inst;
    // A time of -1 means that no crossing has been seen. It is also what VKR_LastCrossingVal gives
    // back in that case.
    lc->_prevTime = -1.0;
    lc->_prevExprVal = 0.0;
    lc->_cacheExprVal = 0.0;
    lc->_lastPosCrossing = -1.0;
    lc->_lastNegCrossing = -1.0;
    return lc;
}

void VKR_resetLastCrossing(VKR_LastCrossing *lc)
{
    // The expression values are left alone. The next accept copies the cached one into
    // _prevExprVal.
    lc->_prevTime = -1.0;
    lc->_lastPosCrossing = -1.0;
    lc->_lastNegCrossing = -1.0;
}

double VKR_LastCrossingVal(VKR_LastCrossing *lc, VKR_ContribLoader *loader, double x, double direction)
{
    double t = loader->pGetTime(loader, lc->inst);
    // The value is kept for VKR_acceptLastCrossing, which gets no expression of its own. This
    // function stores nothing else, so it can be called repeatedly at one time point without
    // changing the recorded crossings.
    lc->_cacheExprVal = x;
    if (!(t > 0.0))
        return -1.0;
    double p = lc->_prevExprVal;
    // A direction of 0 accepts both senses. The new value must be strictly past zero while the old
    // one may be exactly zero: going from -1 to 0 reports nothing yet, and from 0 to 1 then
    // reports the time of the earlier point.
    if ((direction >= 0.0 && p <= 0.0 && x > 0.0) || (direction <= 0.0 && p >= 0.0 && x < 0.0))
        return crossingTime(lc->_prevTime, p, t, x);
    // For either direction the later of the two recorded times wins, which is still -1 if neither
    // has happened.
    if (direction == 0.0)
        return lc->_lastPosCrossing > lc->_lastNegCrossing ? lc->_lastPosCrossing : lc->_lastNegCrossing;
    if (direction < 0.0)
        return lc->_lastNegCrossing;
    return lc->_lastPosCrossing;
}

void VKR_acceptLastCrossing(VKR_LastCrossing *lc, VKR_ContribLoader *loader)
{
    double t = loader->pGetTime(loader, lc->inst);
    // This is the x of the latest VKR_LastCrossingVal call, so the expression must be evaluated at
    // this time point before it is accepted.
    double c = lc->_cacheExprVal;
    double p = lc->_prevExprVal;
    // At time 0 there is no earlier point to draw a line from, so the values are only stored as
    // the start of the next interval.
    if (t > 0.0) {
        if (p <= 0.0 && c > 0.0)
            lc->_lastPosCrossing = crossingTime(lc->_prevTime, p, t, c);
        else if (p >= 0.0 && c < 0.0)
            lc->_lastNegCrossing = crossingTime(lc->_prevTime, p, t, c);
    }
    // Stored last, because the crossing times above are computed from the previous time and value.
    lc->_prevTime = t;
    lc->_prevExprVal = c;
}

} // extern "C"
