/* Events of an instance: initial step, final step and timer, and the
 * analysis masks with which events and operators filter by analysis.
 *
 * Step events carry a heap uint64 analysis mask (standard allocator); a
 * timer carries a VKR_TimerInfo whose 72 bytes travel unchanged through
 * save and restore. */
#ifndef VKR_EVENTS_H
#define VKR_EVENTS_H

#include <stddef.h>
#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* eventType of VKR_EventDesc. */
typedef enum VKR_EventTypeE {
    VKR_EVT_INITIAL_STEP = 0,
    VKR_EVT_FINAL_STEP = 1,
    VKR_EVT_TIMER = 2,
    VKR_EVT_CROSS = 3,
    VKR_EVT_ABOVE = 4,
    VKR_EVT_D2A = 5
} VKR_EventTypeE;

/* Bits of an analysis mask as the default mapping forms them. */
#define VKR_ANALYSIS_AC      (UINT64_C(1) << 0)
#define VKR_ANALYSIS_DC      (UINT64_C(1) << 1)
#define VKR_ANALYSIS_NOISE   (UINT64_C(1) << 2)
#define VKR_ANALYSIS_TRAN    (UINT64_C(1) << 3)
#define VKR_ANALYSIS_IC      (UINT64_C(1) << 4)
#define VKR_ANALYSIS_STATIC  (UINT64_C(1) << 5)
#define VKR_ANALYSIS_NODESET (UINT64_C(1) << 6)
#define VKR_ANALYSIS_HB      (UINT64_C(1) << 7)
#define VKR_ANALYSIS_ENV     (UINT64_C(1) << 8)
#define VKR_ANALYSIS_PSS     (UINT64_C(1) << 9)
#define VKR_ANALYSIS_XF      (UINT64_C(1) << 10)
#define VKR_ANALYSIS_ALL     (UINT64_C(1) << 11)

/* Mask of a step event created without analysis names. */
#define VKR_ANALYSIS_ANY_STEP UINT64_C(0xffffffff)

/* State of one timer event; saved as its 72 raw bytes. */
typedef struct VKR_TimerInfo {
    int32_t tag;               /* 0x00: event kind, 2 */
    int32_t _reserved4;        /* 0x04: the older release writes the record size here */
    double start;              /* 0x08: start given at the last evaluation */
    double period;             /* 0x10: period given at the last evaluation, never negative */
    double timeTol;            /* 0x18 */
    double enabled;            /* 0x20: 0.0 or 1.0 */
    double nextEventTime;      /* 0x28: -1 when none */
    double lastFiringTime;     /* 0x30 */
    double lastAcceptedTime;   /* 0x38 */
    uint8_t changed;           /* 0x40: start or period changed since the last accept */
    uint8_t fired;             /* 0x41: result of the last evaluation */
    uint8_t evaluated;         /* 0x42: evaluated since the last accept */
    uint8_t firedAtAccept;     /* 0x43: fired at the last accepted point */
    uint8_t _reserved44[4];    /* 0x44 */
#ifdef __cplusplus
    /* Writes the initial values. */
    void init();
#endif
} VKR_TimerInfo;

VKR_API uint64_t VKR_DefaultFormAnalysisQueryMask(VKR_SimInterface *si, int32_t count, ...);

/* Step events; with count < 1 the mask covers bits 0 to 31, else it is the
 * OR of the host's mask of each name. */
VKR_API VKR_EventDesc *VKR_createSimEvent_initial_step(VKR_DeviceInst *inst, int32_t count, ...);
VKR_API VKR_EventDesc *VKR_createSimEvent_final_step(VKR_DeviceInst *inst, int32_t count, ...);
/* Initial or final step event fires when its mask meets the running
 * analysis and the loader reports the initial (final) step. Any other
 * event kind is a consistency failure. */
VKR_API int32_t VKR_eventSignal(VKR_EventDesc *event, VKR_ContribLoader *loader);
VKR_API void VKR_destroyXstepInfo(VKR_EventDesc *event);

VKR_API VKR_EventDesc *VKR_createSimEvent_timer(VKR_DeviceInst *inst);
VKR_API int32_t VKR_timerEventSignal(VKR_EventDesc *event, VKR_ContribLoader *loader, double start,
                                     double period, double ttol, double enable);
VKR_API void VKR_acceptSimEvent_timer(VKR_EventDesc *event, VKR_ContribLoader *loader);
VKR_API void VKR_resetSimEvent_timer(VKR_EventDesc *event);
VKR_API void VKR_destroyTimerInfo(VKR_EventDesc *event);
VKR_API void VKR_restoreSimEvent_timer(VKR_EventDesc *event, const void *saved);

#ifdef __cplusplus
} /* extern "C" */

/* Event copy and save keep their C++ names. */
/* New heap uint64 holding the step event's mask (standard allocator). */
VKR_API uint64_t *VKR_copyXstepInfo(VKR_EventDesc *event);
/* New copy of the timer's info (VKR_calloc), null when it has none. */
VKR_API VKR_TimerInfo *VKR_copyTimerInfo(VKR_EventDesc *event);
/* New 72-byte copy of the timer's info for a saved device state. */
VKR_API VKR_TimerInfo *VKR_saveSimEvent_timer(VKR_EventDesc *event);

static_assert(sizeof(VKR_TimerInfo) == 72, "VKR_TimerInfo is 72 bytes");
static_assert(offsetof(VKR_TimerInfo, tag) == 0x00, "timer tag at 0x00");
static_assert(offsetof(VKR_TimerInfo, _reserved4) == 0x04, "timer reserved word at 0x04");
static_assert(offsetof(VKR_TimerInfo, start) == 0x08, "timer start at 0x08");
static_assert(offsetof(VKR_TimerInfo, period) == 0x10, "timer period at 0x10");
static_assert(offsetof(VKR_TimerInfo, timeTol) == 0x18, "timer tolerance at 0x18");
static_assert(offsetof(VKR_TimerInfo, enabled) == 0x20, "timer enabled at 0x20");
static_assert(offsetof(VKR_TimerInfo, nextEventTime) == 0x28, "timer next event at 0x28");
static_assert(offsetof(VKR_TimerInfo, lastFiringTime) == 0x30, "timer last firing at 0x30");
static_assert(offsetof(VKR_TimerInfo, lastAcceptedTime) == 0x38, "timer last accepted at 0x38");
static_assert(offsetof(VKR_TimerInfo, changed) == 0x40, "timer changed flag at 0x40");
static_assert(offsetof(VKR_TimerInfo, fired) == 0x41, "timer fired flag at 0x41");
static_assert(offsetof(VKR_TimerInfo, evaluated) == 0x42, "timer evaluated flag at 0x42");
static_assert(offsetof(VKR_TimerInfo, firedAtAccept) == 0x43, "timer fired-at-accept flag at 0x43");
#endif /* __cplusplus */

#endif /* VKR_EVENTS_H */
