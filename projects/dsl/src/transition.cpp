/* Transition operator: evaluation, accepted points, the pending-event queue
 * and the pseudo-transient filter. */
#include "vkr/transition.h"

#include <cmath>
#include <cstring>

#include "opsupport.h"
#include "vkr/arith.h"
#include "vkr/assert.h"
#include "vkr/memory.h"

namespace {

// Produces an output that follows its input in straight ramps after an optional delay. At each
// evaluation VKR_transitionSetArg caches the arguments and interpolates the output between the
// last accepted point and the end of the ramp. VKR_transitionAcceptTimePoint then reads those
// cached values, so it must follow an evaluation at the same time: it detects target changes,
// queues them as events, starts due ramps and records the point that the next evaluation starts
// from. All of this state sits in one VKR_TransitionSpec per operator. Outside the transient the
// output equals the input, or a filtered form of it.
constexpr double kNoTimeTol = 1e-16;

double timeTol(VKR_ContribLoader *ldr, VKR_DeviceInst *inst)
{
    return ldr->pGetTimeTol ? ldr->pGetTimeTol(ldr, inst) : kNoTimeTol;
}

bool disabled(const VKR_TransitionSpec *s, VKR_DeviceInst *inst)
{
    return s->_pDisableParam && vkr::truncToInt32(vkr::simParamValue(s->_pDisableParam, inst, 0.0)) != 0;
}

/* Relative tolerance of the change test, by the number of accepted points
 * the target stayed exactly constant. */
double changeTolerance(const VKR_TransitionSpec *s)
{
    if (s->_cacheDelay == 0.0)
        return 1e-10;
    // Only a delayed transition gets here. The longer the target has stood still, the smaller the
    // change that counts: 5 constant points give 1e-12, and beyond 31 the tolerance is zero, so
    // that the slightest change is an event.
    const int32_t n = s->_numConstantVals;
    if (n <= 0)
        return 1.0000000000000001e-07;
    if (n == 1)
        return 1e-9;
    if (n <= 3)
        return 1e-10;
    if (n <= 7)
        return 1e-12;
    if (n <= 15)
        return 1e-13;
    if (n <= 31)
        return 1.0000000000000002e-14;
    return 0.0;
}

int32_t bumped(int32_t n)
{
    // Saturates at 100, well above the thresholds the counters are compared with, so a long run
    // cannot overflow them.
    return n < 100 ? n + 1 : 100;
}

VKR_TransitionEvent *newEvent(VKR_TransitionSpec *s)
{
    return static_cast<VKR_TransitionEvent *>(
        VKR_calloc(1, sizeof(VKR_TransitionEvent), s->_pSimInterface, nullptr, "transitionScheduleInsert"));
}

void fillEvent(VKR_TransitionEvent *e, const VKR_TransitionSpec *s, double target, double start, int32_t kind)
{
    // The ramp times are copied into the event, so later argument changes do not alter a queued
    // one. _pNext is left alone on purpose, because reusable events may hang behind this one.
    e->_targetVal = target;
    e->_evtStartTime = start;
    e->_evtRiseTime = s->_cacheRiseTime;
    e->_evtFallTime = s->_cacheFallTime;
    e->_timeTol = s->_cacheTimeTol;
    e->_type = kind;
}

/* A new target during a ramp: continue at the slope of a full transition
 * from the old destination (reversal) or from the current output. */
void computeInterruptSlope(VKR_TransitionSpec *s, const VKR_TransitionEvent *e, double t)
{
    const double c = s->_cacheOpVal;
    const double y = e->_targetVal;
    // The running direction comes from the old destination relative to the present output. The new
    // direction comes from the new target and also selects the fall or the rise time.
    const int curDir = s->_destination >= c ? 1 : -1;
    int newDir;
    double dt;
    if (y < c) {
        newDir = -1;
        dt = e->_evtFallTime;
    } else {
        newDir = 1;
        dt = e->_evtRiseTime;
    }
    // Example of a reversal: a ramp from 0 to 1 is interrupted at 0.4 by target 0 with fall time
    // 10. The base is 1, the slope (0 - 1) / 10 = -0.1, and the remaining 0.4 takes 4 time units
    // instead of 10. In the same direction the base is the present output, so the full time is
    // used.
    double base = (curDir == newDir) ? c : s->_destination;
    double dest, duration;
    // Without a ramp time the new target is reached at once, and the ramp ends at the present
    // time.
    if (dt <= 0.0) {
        dest = y;
        duration = 0.0;
    } else {
        VKR_ASSERT_MSG(!(dt < 0.0), "deltaTime >= 0", "computeInterruptSlope");
        const double slope = (y - base) / dt;
        // The target equals the base, so there is no slope to divide by; the output is held where
        // it is.
        if (slope == 0.0) {
            dest = c;
            duration = 0.0;
        } else {
            duration = (y - c) / slope;
            if (duration < 0.0) {
                base = c;
                dest = c;
                duration = 0.0;
            } else {
                dest = y;
            }
        }
    }
    // Holds because fireEvent comes here only while the old ramp is still running; _stopTime is
    // overwritten below.
    VKR_ASSERT_MSG(t < s->_stopTime, "currentTime < pSpec->_stopTime", "computeInterruptSlope");
    VKR_ASSERT_MSG(!(duration < 0.0), "newDeltaTime >= 0.0", "computeInterruptSlope");
    s->_startTime = e->_evtStartTime;
    s->_origin = base;
    s->_destination = dest;
    s->_type = e->_type;
    s->_stopTime = t + duration;
}

/* Starts the ramp of the first pending event (only one fires per point). */
void fireEvent(VKR_TransitionSpec *s, const VKR_TransitionEvent *e, double t, double res)
{
    // An interruption needs an active ramp with more than the time resolution left. A ramp closer
    // to its end than that counts as finished, and the new one starts from its destination.
    if (t > 0.0 && s->_startTime >= 0.0 && t >= s->_startTime && t < s->_stopTime - res && t < s->_stopTime) {
        computeInterruptSlope(s, e, t);
        return;
    }
    const double dt = e->_targetVal > s->_cacheOpVal ? e->_evtRiseTime : e->_evtFallTime;
    s->_startTime = e->_evtStartTime;
    s->_stopTime = e->_evtStartTime + dt;
    s->_type = e->_type;
    // The old destination becomes the origin, so this has to precede the assignment of the new
    // target.
    s->_origin = s->_destination;
    s->_destination = e->_targetVal;
}

/* Moves a fired first event out of the pending part of the chain. */
void recycleFirst(VKR_TransitionSpec *s)
{
    VKR_TransitionEvent *e = s->_pPendingFirst;
    // The only pending event becomes the head of the spare list and keeps the reusable events
    // already linked behind it.
    if (e == s->_pPendingLast) {
        transitionFreeChain(s->_pSpareEvents); /* empty while events are pending */
        s->_pSpareEvents = e;
        s->_pPendingFirst = nullptr;
        s->_pPendingLast = nullptr;
        return;
    }
    VKR_ASSERT_MSG(e->_pNext != 0, "pEvt->_pNext != 0", "VKR_transitionAcceptTimePoint");
    s->_pPendingFirst = e->_pNext;
    // The fired event is relinked directly behind the last pending one, where
    // transitionScheduleInsert looks for an event to reuse. With A and B pending and X spare, the
    // chain A, B, X becomes B, A, X with only B pending.
    e->_pNext = s->_pPendingLast->_pNext;
    s->_pPendingLast->_pNext = e;
}

void endRampIfPassed(VKR_TransitionSpec *s, double t)
{
    // A point exactly on the end still belongs to the ramp. The start time of -1 marks that no
    // ramp is active; evaluations then return _destination, since any positive time lies past a
    // stop time of 0.
    if (t > s->_stopTime) {
        s->_stopTime = 0.0;
        s->_startTime = -1.0;
    }
}

void recordPoint(VKR_TransitionSpec *s, double x, double t)
{
    // Stores the output from the last evaluation, not a new one. Together with _prevTime it is the
    // point from which the next evaluation draws its line to the ramp end.
    s->_prevExprVal = x;
    s->_prevOpVal = s->_cacheOpVal;
    s->_prevTime = t;
}

/* Step bound that lets the host hit the end of a large ramp. */
void boundRampEnd(VKR_TransitionSpec *s, VKR_ContribLoader *ldr, VKR_DeviceInst *inst, double t, double res)
{
    // Applies only to a ramp that has begun, with the same 0.49 margin that lets an event fire
    // slightly early.
    if (!(s->_startTime >= 0.0 && t >= s->_startTime - 0.49 * res))
        return;
    const double rem = s->_stopTime - t;
    if (!(rem > 0.0))
        return;
    // The reason code changes once less than 80 percent of the ramp is left: for a ramp of length
    // 10, 9 left gives 1 and 7 left gives 2.
    const int32_t reason = rem < 0.8 * (s->_stopTime - s->_startTime) ? 2 : 1;
    const double step = rem > res ? rem : res;
    // Small changes (type 1) and ramp times derived from the host's time tolerance do not restrict
    // the step.
    if (s->_zeroDefault == 0 && s->_type == 2)
        ldr->pDoBoundStep(reason, ldr, inst, step);
}

/* Pseudo-transient filter of an operating point: the output approaches the
 * target as the host steps the factor parameter towards 1. */
void pseudoTransient(VKR_OpBranch_transition *op, double expr)
{
    VKR_TransitionSpec *s = op->_pSpec;
    VKR_DeviceInst *inst = op->inst;
    // On this and the other early returns the output stays at the unfiltered value the caller has
    // just set.
    if (!s->_pFilterTauParam)
        return;
    const double tau0 = vkr::simParamValue(s->_pFilterTauParam, inst, 0.0);
    if (tau0 == 0.0 || !s->_pFactorParam)
        return;
    const double f = vkr::simParamValue(s->_pFactorParam, inst, 1.0);
    if (f == 0.0) {
        s->_destination = s->_origin = s->_prevExprVal = s->_prevOpVal = 0.0;
        s->_cacheRiseTime = expr > 0.0 ? expr : 0.0;
        s->_cacheFallTime = expr < 0.0 ? expr : 0.0;
        return;
    }
    // At a factor of 1 the filter ends and the output is the target itself.
    if (f < 0.0 || f >= 1.0)
        return;
    if (expr > s->_cacheRiseTime)
        s->_cacheRiseTime = expr;
    if (expr < s->_cacheFallTime)
        s->_cacheFallTime = expr;
    const double upper = s->_cacheRiseTime, lower = s->_cacheFallTime;
    // During this phase _destination holds the last factor seen and _origin the one before it.
    // When the factor advances, the last output becomes the new starting value; repeated
    // evaluations at the same factor keep the old start, so iterating does not move the filter on.
    // A negative tau also accepts a factor that goes back.
    if ((tau0 > 0.0 && f > s->_destination) || (tau0 < 0.0 && f != s->_destination)) {
        s->_origin = s->_destination;
        s->_prevExprVal = s->_prevOpVal;
    }
    const double tau = std::fabs(tau0);
    double out, deriv;
    if (tau < 1000.0) {
        // Example: with tau 0.1, a factor step from 0 to 0.1 gives a = 1 - exp(-1) = 0.632, so an
        // output starting at 0 with target 5 moves to about 3.16, before the limits below.
        const double e = std::exp(-(f - s->_origin) / tau);
        const double a = 1.0 - e;
        out = s->_prevExprVal * (1.0 - a) + expr * a;
        deriv = a;
    } else {
        // From a tau of 1000 on, plain proportion to the factor replaces the exponential.
        out = expr * f;
        deriv = f;
    }
    if (out > upper)
        out = upper;
    if (out < lower)
        out = lower;
    op->_value = out;
    op->_derivCoeff = deriv;
    s->_prevOpVal = out;
    s->_destination = f;
}

}  // namespace

/* ------------------------------------------------------------------ */
/* Queue                                                                */
/* ------------------------------------------------------------------ */

void transitionFreeChain(VKR_TransitionEvent *e)
{
    while (e) {
        // The link must be read before the event that holds it is released.
        VKR_TransitionEvent *next = e->_pNext;
        VKR_free(e);
        e = next;
    }
}

void transitionNormalizeChain(VKR_TransitionSpec *s)
{
    // The queue relies on both ends being set or both being null. A first event without a last one
    // arises when copyTransitionSpec runs out of memory before the last pending event; the whole
    // chain then becomes spare.
    if (s->_pPendingFirst && !s->_pPendingLast) {
        transitionFreeChain(s->_pSpareEvents);
        s->_pSpareEvents = s->_pPendingFirst;
        s->_pPendingFirst = nullptr;
    }
}

void transitionScheduleInsert(VKR_TransitionSpec *s, double target, double start, int32_t kind)
{
    // Remembers the last scheduled target for the drift test in VKR_transitionAcceptTimePoint. It
    // is set even if no event can be allocated.
    s->_prevOpInVal = target;
    VKR_TransitionEvent *e;
    if (!s->_pPendingFirst) {
        e = s->_pSpareEvents;
        if (e) {
            s->_pSpareEvents = nullptr; /* its chain stays behind it */
        } else if (!(e = newEvent(s))) {
            return;
        }
        s->_pPendingFirst = e;
    } else {
        VKR_ASSERT_MSG(s->_pPendingLast != 0, "pSpec->_pPendingLast != 0", "transitionScheduleInsert");
        // Pending events are kept in order of start time, and the chain may continue behind
        // _pPendingLast with events free for reuse.
        if (s->_pPendingFirst->_evtStartTime >= start) {
            /* replaces the first and cancels every later pending event */
            e = s->_pPendingFirst;
        } else if (start > s->_pPendingLast->_evtStartTime) {
            // The new event starts last, so the first reusable one behind the queue is taken
            // before any memory is requested.
            e = s->_pPendingLast->_pNext;
            if (!e) {
                if (!(e = newEvent(s)))
                    return;
                s->_pPendingLast->_pNext = e;
            }
        } else {
            /* The first pending event that starts at or after the new one; the
             * walk stops at the last pending event whatever the times hold
             * (not-a-number starts included). */
            e = s->_pPendingFirst;
            while (e != s->_pPendingLast && !(e->_evtStartTime >= start))
                e = e->_pNext;
        }
    }
    fillEvent(e, s, target, start, kind);
    // This assignment alone cancels all later events, which stay linked as spares. With starts 1,
    // 2 and 3 pending, a new start at 2 overwrites the second event and leaves the third reusable.
    s->_pPendingLast = e;
}

/* ------------------------------------------------------------------ */
/* State records                                                        */
/* ------------------------------------------------------------------ */

VKR_TransitionSpec *createTransitionSpec(VKR_SimInterface *si, VKR_DeviceInst *inst)
{
    auto *s = static_cast<VKR_TransitionSpec *>(
        VKR_calloc(1, sizeof(VKR_TransitionSpec), si, inst, "createTransitionSpec"));
    if (!s)
        return nullptr;
    // The header carries a type tag and callbacks, so a holder of the generic state can serialize
    // or release the record without knowing its layout.
    s->_opState.opStateType = VKR_TRANSITION_SPEC;
    s->_opState.serialize = serializeTransitionSpec;
    s->_opState.free = freeTransitionSpec;
    // Negative start means no ramp is active; fireEvent and boundRampEnd test for this.
    s->_startTime = -1.0;
    s->_prevTime = -1.0;
    // The three parameter handles may be null, and the code that reads them treats null as the
    // feature being off.
    s->_pFactorParam = VKR_getSimParamCallback(inst, "__transition_pseudotran_factor");
    s->_pFilterTauParam = VKR_getSimParamCallback(inst, "__transition_pseudotran_filter_tau");
    s->_pDisableParam = VKR_getSimParamCallback(inst, "_transitionDisable");
    s->_pSimInterface = si;
    return s;
}

VKR_TransitionSpec *copyTransitionSpec(void *pState)
{
    auto *src = static_cast<VKR_TransitionSpec *>(pState);
    if (!src)
        return nullptr;
    auto *s = static_cast<VKR_TransitionSpec *>(
        VKR_malloc(sizeof(VKR_TransitionSpec), src->_pSimInterface, nullptr, "copyTransitionSpec"));
    if (!s)
        return nullptr;
    std::memcpy(s, src, sizeof *s);
    // The byte copy also duplicated the source's list pointers. They must be cleared, or both
    // records would own and release the same events.
    s->_pPendingFirst = nullptr;
    s->_pPendingLast = nullptr;
    s->_pSpareEvents = nullptr;
    VKR_TransitionEvent **link = &s->_pPendingFirst;
    // The walk runs to the end of the chain, past the last pending event, so reusable events
    // behind it are copied too. The separate spare list is not.
    for (const VKR_TransitionEvent *e = src->_pPendingFirst; e; e = e->_pNext) {
        VKR_TransitionEvent *c = newEvent(s);
        if (!c)
            break;
        *c = *e;
        c->_pNext = nullptr;
        *link = c;
        link = &c->_pNext;
        // Translates the end of the queue to the matching copy; without it
        // transitionNormalizeChain would discard the queue.
        if (e == src->_pPendingLast)
            s->_pPendingLast = c;
    }
    transitionNormalizeChain(s);
    return s;
}

void freeTransitionSpec(VKR_GenericOperatorState *pState)
{
    auto *s = reinterpret_cast<VKR_TransitionSpec *>(pState);
    if (!s)
        return;
    // Reusable events linked behind the last pending one are released by this same walk.
    transitionFreeChain(s->_pPendingFirst);
    transitionFreeChain(s->_pSpareEvents);
    VKR_free(s);
}

/* ------------------------------------------------------------------ */
/* Operator                                                             */
/* ------------------------------------------------------------------ */

double getDefaultTransition(VKR_OpBranch_transition *op, VKR_ContribLoader *ldr, int32_t *fromResolution)
{
    *fromResolution = 0;
    // A positive default given at creation wins over the host's tolerance. Otherwise ten times the
    // tolerance is used, for example 1e-11 for 1e-12.
    if (op->_defaultTransition > 0.0)
        return op->_defaultTransition;
    if (!ldr || !ldr->pGetTimeTol)
        return 0.0;
    const double r = ldr->pGetTimeTol(ldr, op->inst);
    *fromResolution = 1;
    return r > 0.0 ? 10.0 * ldr->pGetTimeTol(ldr, op->inst) : 0.0;
}

extern "C" {

VKR_OpBranch_transition *VKR_createOpBranch_transition(const char *name, VKR_DeviceInst *inst,
                                                       double defaultTransition)
{
    VKR_SimInterface *si = inst->pSimInterface;
    auto *op = static_cast<VKR_OpBranch_transition *>(
        VKR_calloc(1, sizeof(VKR_OpBranch_transition), si, inst, name));
    if (!op)
        return nullptr;
    // Only the pointer is kept, so the name must outlive the operator.
    op->name = name;
    op->inst = inst;
    op->_defaultTransition = defaultTransition;
    // The record may be null when memory runs out; evaluation and acceptance then return without
    // doing anything.
    op->_pSpec = createTransitionSpec(si, inst);
    return op;
}

void VKR_transitionSetArg(VKR_OpBranch_transition *op, VKR_ContribLoader *ldr, double expr, double delay,
                          double rise, double fall, double tol)
{
    VKR_TransitionSpec *s = op->_pSpec;
    VKR_DeviceInst *inst = op->inst;
    if (!s)
        return;

    int32_t zeroDefault = 0;
    if (rise <= 0.0)
        rise = getDefaultTransition(op, ldr, &zeroDefault);
    if (fall <= 0.0)
        fall = getDefaultTransition(op, ldr, &zeroDefault);

    const double t = ldr->pGetTime(ldr, inst);
    // The ramp logic needs the starting state that VKR_transitionAcceptTimePoint sets at its first
    // call, hence the test of _initDone.
    const bool transient = s->_initDone != 0 && t > 0.0 && !disabled(s, inst);

    const double res = timeTol(ldr, inst);
    // A ramp shorter than the time resolution is stretched to it, while exactly zero is kept
    // because it means a jump.
    if (rise > 0.0 && rise < res)
        rise = res;
    if (fall > 0.0 && fall < res)
        fall = res;
    // Delays are rounded to zero or to one resolution: with a resolution of 1e-12, 0.4e-12 becomes
    // 0 and 0.6e-12 becomes 1e-12.
    if (delay > 0.0 && delay < 0.5 * res)
        delay = 0.0;
    else if (delay >= 0.5 * res && delay < res)
        delay = res;

    // The accept call has no arguments of its own and works from these cached values.
    s->_zeroDefault = zeroDefault;
    s->_cacheExprVal = expr;
    s->_cacheDelay = delay;
    s->_cacheRiseTime = rise;
    s->_cacheFallTime = fall;
    s->_cacheTimeTol = tol;

    if (!transient) {
        op->_value = expr;
        op->_derivCoeff = 1.0;
        pseudoTransient(op, expr);
        return;
    }

    const bool jumps =
        s->_cacheDelay == 0.0 && ((rise == 0.0 && expr > s->_prevExprVal) || (fall == 0.0 && expr < s->_prevExprVal));
    if (jumps) {
        s->_cacheOpVal = expr;
    } else {
        if (t < s->_prevTime) {
            /* the host stepped back behind the last accepted point */
            const double h = t - s->_prevTime;
            // The time base moves with the host so that the ramp keeps its shape: from 10 back to
            // 8, a ramp from 9 to 12 becomes one from 7 to 10.
            s->_prevTime += h;
            s->_startTime += h;
            s->_stopTime += h;
            if (s->_pPendingFirst)
                s->_pPendingFirst->_evtStartTime += h;
        }
        double out;
        if (t < s->_startTime || t > s->_stopTime) {
            // Between ramps _destination is the settled output.
            out = s->_destination;
        } else if (std::fabs(s->_stopTime - s->_prevTime) <= 1e-15 * t) {
            // The ramp ends practically at the last accepted point, so the slope below would
            // divide by almost zero.
            out = s->_prevOpVal;
        } else {
            // The line runs from the last accepted point, not from the ramp's origin. With 0.2
            // accepted at time 2 and the end 1 at time 10, the slope is 0.1 and time 5 gives 0.5.
            const double slope = (s->_destination - s->_prevOpVal) / (s->_stopTime - s->_prevTime);
            out = s->_prevOpVal + slope * (t - s->_prevTime);
            // Keeps rounding from carrying the output past the destination.
            if (slope > 0.0 && out > s->_destination)
                out = s->_destination;
            if (slope < 0.0 && out < s->_destination)
                out = s->_destination;
        }
        s->_cacheOpVal = out;
    }

    op->_value = s->_cacheOpVal;
    // Only an undelayed jump makes the output depend on the present input. On a ramp it depends on
    // time and earlier points, so the derivative is zero.
    const bool follows = s->_cacheDelay == 0.0 && ((expr > s->_prevExprVal && s->_cacheRiseTime == 0.0) ||
                                                   (expr < s->_prevExprVal && s->_cacheFallTime == 0.0));
    op->_derivCoeff = follows ? 1.0 : 0.0;
}

void VKR_transitionAcceptTimePoint(VKR_OpBranch_transition *op, VKR_ContribLoader *ldr)
{
    VKR_TransitionSpec *s = op->_pSpec;
    VKR_DeviceInst *inst = op->inst;
    if (!s)
        return;
    const double t = ldr->pGetTime(ldr, inst);

    if (t == 0.0 || disabled(s, inst) || s->_initDone == 0) {
        // The first accepted point, time zero and a disabled operator all restart from the present
        // input without scheduling anything.
        s->_initDone = 1;
        s->_prevTime = t;
        s->_prevOpInVal = s->_destination = s->_origin = s->_prevOpVal = s->_prevExprVal = s->_cacheExprVal;
        return;
    }

    const double res = timeTol(ldr, inst);
    const double x = s->_cacheExprVal;
    const double diff = std::fabs(x - s->_prevExprVal);
    const double ax = std::fabs(x), ap = std::fabs(s->_prevExprVal);
    const double mag = ax > ap ? ax : ap;
    // Must be read before the counter is updated on the next line, so that a change is judged by
    // the constant points that came before it.
    const double tol = changeTolerance(s);
    s->_numConstantVals = diff == 0.0 ? bumped(s->_numConstantVals) : 0;
    // A relative part plus an absolute part, so that values near zero still get a threshold:
    // magnitude 5 with tolerance 1e-10 gives 6e-10.
    const double thr = tol * mag + tol;

    // A not-a-number difference fails every comparison and has to be caught separately to count as
    // a change.
    if (diff > thr || std::isnan(diff)) {
        // Kind 2, which may bound the time step, is for the first changes of a run and for large
        // ones; at magnitude 5 that is above 0.6. An input that keeps moving in small steps
        // becomes kind 1.
        const int32_t kind = (s->_numBreak <= 1 || diff > 0.1 * mag + 0.1) ? 2 : 1;
        s->_type = kind;
        s->_numBreak = bumped(s->_numBreak);
        // Without a delay the event starts at the present time and fires further down in this same
        // call.
        transitionScheduleInsert(s, x, t + s->_cacheDelay, kind);
    } else if (s->_cacheDelay != 0.0 && std::fabs(s->_prevOpInVal - x) > 1000.0 * thr) {
        /* the target drifted away from the last scheduled change */
        s->_type = 1;
        s->_numBreak = bumped(s->_numBreak);
        transitionScheduleInsert(s, x, t + s->_cacheDelay, 1);
    } else {
        s->_numBreak = 0;
        if (!s->_pPendingFirst) {
            // With no delay and no ramp running, a change below the threshold is taken over
            // directly, so small changes do not pile up.
            if (s->_cacheDelay == 0.0 && t > s->_stopTime) {
                s->_type = 0;
                s->_destination = x;
            }
            endRampIfPassed(s, t);
            recordPoint(s, x, t);
            boundRampEnd(s, ldr, inst, t, res);
            return;
        }
    }

    VKR_TransitionEvent *e = s->_pPendingFirst;
    // Fires up to 0.49 of the resolution early, since the host may land just short of the
    // scheduled time.
    if (e && t >= e->_evtStartTime - 0.49 * res) {
        fireEvent(s, e, t, res);
        // Comes after fireEvent has read the event, because recycling frees it for reuse by a
        // later insertion.
        recycleFirst(s);
    }
    endRampIfPassed(s, t);
    recordPoint(s, x, t);
    e = s->_pPendingFirst;
    if (e && s->_cacheDelay > 0.0 && e->_evtStartTime > t) {
        const double step = e->_evtStartTime - t;
        // Asks the host to land on the next delayed event, but with no step smaller than the
        // resolution.
        ldr->pDoBoundStep(3, ldr, inst, res > step ? res : step);
    }
    boundRampEnd(s, ldr, inst, t, res);
}

VKR_TransitionSpec *VKR_transitionReset(VKR_OpBranch_transition *op)
{
    // Pending events, ramp state and the custom info pointer are all dropped with the old record.
    freeTransitionSpec(reinterpret_cast<VKR_GenericOperatorState *>(op->_pSpec));
    op->_pSpec = createTransitionSpec(op->inst->pSimInterface, op->inst);
    return op->_pSpec;
}

VKR_OpBranch_transition *VKR_OpClone_transition(VKR_OpBranch_transition *op, VKR_DeviceInst *newInst)
{
    auto *c = static_cast<VKR_OpBranch_transition *>(
        VKR_calloc(1, sizeof(VKR_OpBranch_transition), op->inst->pSimInterface, op->inst, op->name));
    if (!c)
        return nullptr;
    c->name = op->name;
    c->inst = newInst;
    c->_defaultTransition = op->_defaultTransition;
    c->_value = op->_value;
    c->_derivCoeff = op->_derivCoeff;
    // The clone gets a record and queue of its own, so either operator can be destroyed first.
    c->_pSpec = copyTransitionSpec(op->_pSpec);
    return c;
}

void VKR_destroyOpBranch_transition(VKR_OpBranch_transition *op)
{
    if (!op)
        return;
    freeTransitionSpec(reinterpret_cast<VKR_GenericOperatorState *>(op->_pSpec));
    VKR_free(op);
}

void VKR_setTransitionCustomInfo(VKR_TransitionSpec *s, void *info)
{
    // The pointer is only stored: freeTransitionSpec does not release it, and a copied record
    // shares it.
    s->_pCustomInfo = info;
}

void *VKR_getTransitionCustomInfo(VKR_TransitionSpec *s)
{
    return s->_pCustomInfo;
}

// The operator hands over its result through _value and _derivCoeff, so there is nothing to stamp,
// load or report as noise.
void VKR_transitionFinalizeTopology(VKR_OpBranch_transition *, void *, int32_t) {}
void VKR_transitionSetStamp(VKR_OpBranch_transition *, void *) {}
void VKR_transitionGenericLoad(VKR_OpBranch_transition *, VKR_ContribLoader *) {}
void VKR_transitionGenericLoadRHS(VKR_OpBranch_transition *, VKR_ContribLoader *) {}
void VKR_reportNoiseContribForOp_transition(VKR_OpBranch_transition *, int32_t, void *) {}
double VKR_addNoiseForOp_transition(VKR_NoiseSrc *, VKR_OpBranch_transition *, double)
{
    return 0.0;
}

}  // extern "C"
