/* cross, above and last_crossing.
 *
 * Crossing and above events are created, tested and remembered by the host;
 * the runtime forwards to the host's slots with the event and its instance
 * and relabels above events (eventType 4). last_crossing is computed here
 * from the expression values at the last accepted point and at the current
 * point, by linear interpolation in time. */
#ifndef VKR_CROSSING_H
#define VKR_CROSSING_H

#include <stddef.h>
#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kind argument of the crossing test, passed to the host unchanged. */
typedef int32_t VKR_CrossArgTypeE;

/* Host slots of the crossing events (simulator interface and loader). The
 * creation parameters are those of cross(expr, dir, time_tol, expr_tol):
 * direction, time tolerance and expression tolerance. */
typedef VKR_EventDesc *(*VKR_CreateCrossEventFn)(VKR_DeviceInst *inst, VKR_SimInterface *si, int32_t dir,
                                                 double timeTol, double exprTol);
typedef void (*VKR_ResetCrossEventFn)(VKR_EventDesc *event);
typedef int32_t (*VKR_CrossEventSignalFn)(VKR_EventDesc *event, double a0, double a1, double a2, double a3,
                                          double a4, int32_t n, VKR_StateVar **pairs, double *pd,
                                          uint32_t *pu, double d, VKR_CrossArgTypeE argType, int32_t k,
                                          VKR_ContribLoader *loader, VKR_DeviceInst *inst);
typedef void (*VKR_AcceptCrossEventFn)(VKR_EventDesc *event, VKR_ContribLoader *loader,
                                       VKR_DeviceInst *inst);

VKR_API VKR_EventDesc *VKR_createSimEvent_cross(VKR_DeviceInst *inst, int32_t dir, double timeTol,
                                                double exprTol);
VKR_API VKR_EventDesc *VKR_createSimEvent_above(VKR_DeviceInst *inst, int32_t dir, double timeTol,
                                                double exprTol);
/* pairs: n pairs of state variables, 2n pointers. */
VKR_API int32_t VKR_crossEventSignal(VKR_EventDesc *event, double a0, double a1, double a2, double a3,
                                     double a4, int32_t n, VKR_StateVar **pairs, double *pd, uint32_t *pu,
                                     double d, VKR_CrossArgTypeE argType, int32_t k,
                                     VKR_ContribLoader *loader);
VKR_API int32_t VKR_aboveEventSignal(VKR_EventDesc *event, double a0, double a1, double a2, double a3,
                                     double a4, int32_t n, VKR_StateVar **pairs, double *pd, uint32_t *pu,
                                     double d, VKR_CrossArgTypeE argType, int32_t k,
                                     VKR_ContribLoader *loader);
VKR_API void VKR_acceptSimEvent_cross(VKR_EventDesc *event, VKR_ContribLoader *loader);
VKR_API void VKR_acceptSimEvent_above(VKR_EventDesc *event, VKR_ContribLoader *loader);
VKR_API void VKR_resetSimEvent_cross(VKR_EventDesc *event);
VKR_API void VKR_resetSimEvent_above(VKR_EventDesc *event);

/* One last_crossing call site of an instance; its saved state is the five
 * doubles in member order. */
typedef struct VKR_LastCrossing {
    VKR_DeviceInst *inst;
    double _prevTime;         /* time of the last accepted point; -1 at start */
    double _prevExprVal;      /* expression value there; 0 at start */
    double _cacheExprVal;     /* expression value of the current evaluation */
    double _lastPosCrossing;  /* last rising crossing; -1 while none */
    double _lastNegCrossing;  /* last falling crossing; -1 while none */
} VKR_LastCrossing;

VKR_API VKR_LastCrossing *VKR_createLastCrossing(VKR_DeviceInst *inst);
VKR_API void VKR_resetLastCrossing(VKR_LastCrossing *lc);
VKR_API double VKR_LastCrossingVal(VKR_LastCrossing *lc, VKR_ContribLoader *loader, double x,
                                   double direction);
VKR_API void VKR_acceptLastCrossing(VKR_LastCrossing *lc, VKR_ContribLoader *loader);

#ifdef __cplusplus
}

static_assert(offsetof(VKR_LastCrossing, _prevTime) == 8, "last-crossing doubles follow the instance");
static_assert(sizeof(VKR_LastCrossing) == 48, "last-crossing record size");
#endif

#endif
