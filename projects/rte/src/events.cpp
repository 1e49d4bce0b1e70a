/* Initial-step, final-step and timer events, and the default mapping of
 * analysis names to mask bits. */
#include "vkr/events.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>

#include "vkr/assert.h"
#include "vkr/memory.h"

namespace {

struct AnalysisName {
    const char *name;
    uint64_t bit;
};

// Names are matched exactly and case-sensitively by VKR_DefaultFormAnalysisQueryMask, which ORs in
// the bit of a matching entry.
const AnalysisName kAnalysisNames[] = {
    {"ac", VKR_ANALYSIS_AC},       {"dc", VKR_ANALYSIS_DC},           {"noise", VKR_ANALYSIS_NOISE},
    {"tran", VKR_ANALYSIS_TRAN},   {"ic", VKR_ANALYSIS_IC},           {"static", VKR_ANALYSIS_STATIC},
    {"nodeset", VKR_ANALYSIS_NODESET}, {"hb", VKR_ANALYSIS_HB},       {"env", VKR_ANALYSIS_ENV},
    {"pss", VKR_ANALYSIS_PSS},     {"xf", VKR_ANALYSIS_XF},           {"all", VKR_ANALYSIS_ALL},
};

/* Time resolution used when the loader has no time-tolerance slot. */
constexpr double kDefaultTimeRes = 1e-16;
/* Relative part of the firing window and of the step-bound threshold. */
constexpr double kRelTimeWindow = 1e-12;
/* Steps of one period tried while catching the next firing up past the last
 * accepted time. The first firing time is found arithmetically, so one or
 * two steps normally suffice; more only happen when the period is close to
 * the spacing of doubles near that time. */
constexpr int kMaxCatchUpSteps = 64;

VKR_SimInterface *ownerInterface(const VKR_EventDesc *event)
{
    return event->owner ? event->owner->pSimInterface : nullptr;
}

VKR_TimerInfo *timerInfo(const VKR_EventDesc *event)
{
    return static_cast<VKR_TimerInfo *>(event->info);
}

double timeResolution(VKR_ContribLoader *loader, VKR_DeviceInst *inst)
{
    return loader->pGetTimeTol ? loader->pGetTimeTol(loader, inst) : kDefaultTimeRes;
}

// Builds the event shared by the initial-step and final-step creators. A count below 1 selects
// VKR_ANALYSIS_ANY_STEP and leaves the argument list unread. The mask is a separate heap object
// owned through info.
VKR_EventDesc *newStepEvent(VKR_DeviceInst *inst, int32_t type, int32_t count, va_list names)
{
    VKR_SimInterface *si = inst->pSimInterface;
    uint64_t mask = 0;
    if (count < 1) {
        mask = VKR_ANALYSIS_ANY_STEP;
    } else {
        for (int32_t i = 0; i < count; ++i) {
            const char *name = va_arg(names, const char *);
            // Asking for one name at a time avoids having to forward the va_list to a variadic
            // callback.
            mask |= si->pFormAnalysisQueryMask(si, 1, name);
        }
    }

    auto *event = static_cast<VKR_EventDesc *>(VKR_calloc(1, sizeof(VKR_EventDesc), si, inst, nullptr));
    if (!event)
        return nullptr;
    // Allocated with new, so it must be released with delete, as VKR_destroyXstepInfo does; the
    // event itself comes from VKR_calloc and goes back through VKR_free.
    auto *maskCopy = new (std::nothrow) uint64_t(mask);
    if (!maskCopy) {
        VKR_free(event);
        vkr::fatalError(si, inst, "Out of memory.");
        return nullptr;
    }
    event->owner = inst;
    event->eventType = type;
    event->info = maskCopy;
    return event;
}

/* First firing strictly after the last accepted time, never before start.
 * A period below the smallest normal double makes a one-shot timer. */
double nextTimerEvent(const VKR_TimerInfo &ti)
{
    const double period = ti.period;
    const double start = ti.start;
    const double last = ti.lastAcceptedTime;
    if (std::fabs(period) < DBL_MIN)
        return start;
    // When the previous accepted point fired and the arguments have changed since, the stored
    // firing time is kept instead of being recomputed from the new start and period.
    if (ti.firedAtAccept && ti.changed)
        return ti.nextEventTime;

    // Jumps to the last grid point at or before the last accepted time. With start 0, period 2 and
    // last 5, k is 2 and n is 4; the loop then steps once to 6. If last is 4, n equals it and is
    // also stepped to 6.
    double k = std::floor((last - start) / period);
    // The negated test also catches NaN, and a start still ahead of the last accepted time gives k
    // = 0, so n is start itself.
    if (!(k > 0.0))
        k = 0.0;
    double n = start + k * period;
    for (int i = 0; n <= last; ++i) {
        const double stepped = n + period;
        if (!(stepped > n) || i == kMaxCatchUpSteps) {
            /* The period vanishes against the spacing of doubles at this
             * time: the next firing lies within one period after the last
             * accepted time, which is the next representable time. */
            return std::nextafter(last, HUGE_VAL);
        }
        n = stepped;
    }
    return n;
}

} // namespace

void VKR_TimerInfo::init()
{
    tag = VKR_EVT_TIMER;
#if VKR_NEWER_RELEASE
    _reserved4 = 0;
#else
    _reserved4 = static_cast<int32_t>(sizeof(VKR_TimerInfo));
#endif
    start = -1.0;
    period = -1.0;
    timeTol = 0.0;
    enabled = 0.0;
    nextEventTime = -1.0;
    lastFiringTime = -1.0;
    lastAcceptedTime = 0.0;
    changed = 0;
    fired = 0;
    evaluated = 0;
    firedAtAccept = 0;
    std::memset(_reserved44, 0, sizeof _reserved44);
}

extern "C" {

// Combines the bits of count names, which must be passed as C strings. Null and unknown names add
// nothing, so a count of zero or less, or no match, yields 0.
uint64_t VKR_DefaultFormAnalysisQueryMask(VKR_SimInterface *si, int32_t count, ...)
{
    (void)si;
    uint64_t mask = 0;
    va_list ap;
    va_start(ap, count);
    for (int32_t i = 0; i < count; ++i) {
        const char *name = va_arg(ap, const char *);
        if (!name)
            continue;
        for (const AnalysisName &entry : kAnalysisNames)
            if (std::strcmp(name, entry.name) == 0)
                mask |= entry.bit;
    }
    va_end(ap);
    return mask;
}

VKR_EventDesc *VKR_createSimEvent_initial_step(VKR_DeviceInst *inst, int32_t count, ...)
{
    va_list ap;
    va_start(ap, count);
    VKR_EventDesc *event = newStepEvent(inst, VKR_EVT_INITIAL_STEP, count, ap);
    va_end(ap);
    return event;
}

VKR_EventDesc *VKR_createSimEvent_final_step(VKR_DeviceInst *inst, int32_t count, ...)
{
    va_list ap;
    va_start(ap, count);
    VKR_EventDesc *event = newStepEvent(inst, VKR_EVT_FINAL_STEP, count, ap);
    va_end(ap);
    return event;
}

// Returns 0 without asking about the step when the event's mask shares no bit with the loader's
// current analysis mask; otherwise the loader's answer is passed on.
int32_t VKR_eventSignal(VKR_EventDesc *event, VKR_ContribLoader *loader)
{
    /* Only step events carry a mask; check the kind before reading it. */
    const bool initial = event->eventType == VKR_EVT_INITIAL_STEP;
    VKR_ASSERT_MSG(initial || event->eventType == VKR_EVT_FINAL_STEP, "0", "VKR_eventSignal");
    VKR_DeviceInst *inst = event->owner;
    const uint64_t mask = *static_cast<const uint64_t *>(event->info);
    if ((mask & loader->pGetAnalysisQueryMask(loader, inst)) == 0)
        return 0;
    return initial ? loader->pIsInitialStep(loader, inst) : loader->pIsFinalStep(loader, inst);
}

void VKR_destroyXstepInfo(VKR_EventDesc *event)
{
    delete static_cast<uint64_t *>(event->info);
    event->info = nullptr;
}

VKR_EventDesc *VKR_createSimEvent_timer(VKR_DeviceInst *inst)
{
    VKR_SimInterface *si = inst->pSimInterface;
    auto *event = static_cast<VKR_EventDesc *>(VKR_calloc(1, sizeof(VKR_EventDesc), si, inst, nullptr));
    if (!event)
        return nullptr;
    auto *ti = static_cast<VKR_TimerInfo *>(VKR_calloc(1, sizeof(VKR_TimerInfo), si, inst, nullptr));
    if (!ti) {
        VKR_free(event);
        return nullptr;
    }
    ti->init();
    event->owner = inst;
    event->eventType = VKR_EVT_TIMER;
    event->info = ti;
    return event;
}

// Decides whether the timer fires at the loader's current time and stores the result in fired,
// which VKR_acceptSimEvent_timer reads later. It may run several times before a point is accepted;
// changed stays set until accept or reset clears it.
int32_t VKR_timerEventSignal(VKR_EventDesc *event, VKR_ContribLoader *loader, double start,
                             double period, double ttol, double enable)
{
    VKR_TimerInfo &ti = *timerInfo(event);
    VKR_DeviceInst *inst = event->owner;
    const double t = loader->pGetTime(loader, inst);
    const bool en = enable != 0.0; /* NaN counts as enabled */
    const double res = timeResolution(loader, inst);

    if (t < ti.lastAcceptedTime) {
        if (t == 0.0) {
            VKR_resetSimEvent_timer(event);
        } else {
            // Time moved back to a nonzero point, so all three times shift equally and keep their
            // spacing. With last accepted 5, next 6, last firing 4 and t = 3, they become 3, 4 and
            // 2.
            const double shift = t - ti.lastAcceptedTime;
            ti.lastAcceptedTime += shift;
            ti.nextEventTime += shift;
            ti.lastFiringTime += shift;
        }
    }

    ti.evaluated = 1;
    if (start != ti.start || period != ti.period)
        ti.changed = 1;
    ti.start = start;
    ti.timeTol = ttol;
    // Zero, negative and NaN periods are stored as 0, which nextTimerEvent treats as one-shot.
    ti.period = period > 0.0 ? period : 0.0;
    ti.enabled = en ? 1.0 : 0.0;
    if (en)
        ti.nextEventTime = nextTimerEvent(ti);

    const double next = ti.nextEventTime;
    if (t > 0.0) {
        // Changed arguments can place the firing inside the step already taken, after the last
        // accepted time but more than the resolution before t; the loader is then told the time
        // that was passed.
        if (ti.changed && next > ti.lastAcceptedTime && t - res > next && next > 0.0 &&
            loader->pReportCrossViolation)
            loader->pReportCrossViolation(0, 0, loader, inst, next);
        const double w = kRelTimeWindow * t + ttol;
        // Fires once t reaches next less the window w. With t = 6, ttol = 0.01 and next = 6.005,
        // the threshold is about 5.995. The last condition keeps a firing already accepted within
        // w from counting twice.
        if (next + w > 0.0 && t >= next - w && next > ti.lastFiringTime + w) {
            ti.fired = (t > ti.lastFiringTime && en) ? 1 : 0;
            return ti.fired;
        }
        ti.fired = 0;
        return 0;
    }
    // At time zero only the start argument decides: it must lie within one resolution below zero,
    // or be zero.
    if (t == 0.0 && -res <= start && start <= 0.0) {
        ti.fired = en ? 1 : 0;
        return ti.fired;
    }
    ti.fired = 0;
    return 0;
}

// Commits the outcome of the last VKR_timerEventSignal call and limits the coming step.
// lastAcceptedTime must be set first because nextTimerEvent searches from it.
void VKR_acceptSimEvent_timer(VKR_EventDesc *event, VKR_ContribLoader *loader)
{
    VKR_TimerInfo &ti = *timerInfo(event);
    VKR_DeviceInst *inst = event->owner;
    const double t = loader->pGetTime(loader, inst);
    ti.lastAcceptedTime = t;
    // No signal call since the previous accept: the firing times are discarded and no step bound
    // is requested.
    if (!ti.evaluated) {
        ti.nextEventTime = -1.0;
        ti.lastFiringTime = -1.0;
        return;
    }
    if (ti.fired)
        ti.lastFiringTime = t;
    if (ti.enabled != 0.0)
        ti.nextEventTime = nextTimerEvent(ti);
    // Bounds the step so it ends no later than next plus tolerance: next 6, ttol 0.01 and t 5 give
    // 1.01. A gap already used up requests nothing, and a tiny one is raised to the resolution.
    const double gap = ti.nextEventTime + ti.timeTol - t;
    if (gap > kRelTimeWindow * t) {
        const double res = timeResolution(loader, inst);
        loader->pDoBoundStep(5, loader, inst, res > gap ? res : gap);
    }
    // Updated only after nextTimerEvent has run above, since that call needs the previous accept's
    // firedAtAccept and the current changed flag.
    ti.firedAtAccept = ti.fired;
    ti.evaluated = 0;
    ti.changed = 0;
}

void VKR_resetSimEvent_timer(VKR_EventDesc *event)
{
    VKR_TimerInfo &ti = *timerInfo(event);
    ti.evaluated = 0;
    ti.changed = 0;
    ti.nextEventTime = -1.0;
    ti.lastFiringTime = -1.0;
    // Placing the last accepted time before zero lets a start of 0 count as still ahead, whereas
    // the 0 set by init makes nextTimerEvent move on by one period.
    ti.lastAcceptedTime = -1.0;
}

void VKR_destroyTimerInfo(VKR_EventDesc *event)
{
    VKR_free(event->info);
    event->info = nullptr;
}

// Overwrites the existing info block in place, so info must already be allocated. The saved block
// must hold a whole VKR_TimerInfo and stays with the caller.
void VKR_restoreSimEvent_timer(VKR_EventDesc *event, const void *saved)
{
    std::memcpy(event->info, saved, sizeof(VKR_TimerInfo));
}

} // extern "C"

// The copy is made with new and belongs to the caller; null means the allocation failed. Info must
// not be null here, unlike in VKR_copyTimerInfo.
uint64_t *VKR_copyXstepInfo(VKR_EventDesc *event)
{
    return new (std::nothrow) uint64_t(*static_cast<const uint64_t *>(event->info));
}

// Returns an independent copy from VKR_calloc, to be released with VKR_free, or null if there is
// no info or no memory.
VKR_TimerInfo *VKR_copyTimerInfo(VKR_EventDesc *event)
{
    if (!event->info)
        return nullptr;
    auto *copy = static_cast<VKR_TimerInfo *>(
        VKR_calloc(1, sizeof(VKR_TimerInfo), ownerInterface(event), event->owner, nullptr));
    if (copy)
        std::memcpy(copy, event->info, sizeof(VKR_TimerInfo));
    return copy;
}

VKR_TimerInfo *VKR_saveSimEvent_timer(VKR_EventDesc *event)
{
    return VKR_copyTimerInfo(event);
}
