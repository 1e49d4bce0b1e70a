/* The runtime's own contribution loaders and loader rows, and the two
 * per-instance records every load resets.
 *
 * VKR_StaticCheckLoader answers as at a static (DC) check point;
 * DefaultAMS_ContribLoader is a mixed-signal table whose rows do nothing.
 * The null rows are loader defaults a host may place in its own loaders. */
#ifndef VKR_LOADERS_H
#define VKR_LOADERS_H

#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

VKR_API extern VKR_ContribLoader VKR_StaticCheckLoader;
VKR_API extern VKR_AMS_ContribLoader DefaultAMS_ContribLoader;

/* Null rows (slot numbers in brackets). */
VKR_API void VKR_NullLoad(int32_t count, VKR_StampHandle *handles, double *values,
                          VKR_ContribLoader *loader, VKR_DeviceInst *inst);            /* 1-6 */
VKR_API void VKR_NullLoadRhsAC(void *stim, VKR_StateVar *a, VKR_StateVar *b,
                               VKR_ContribLoader *loader, double value);              /* 7 */
VKR_API void VKR_NullLoadDelay(void *history, VKR_StampHandle target, VKR_ContribLoader *loader,
                               VKR_DeviceInst *inst, double td, double maxDelay,
                               double x);                                              /* 8 */
VKR_API void VKR_NullLoadDelay_dwrt(void *history, VKR_StampHandle handle,
                                    VKR_ContribLoader *loader, VKR_DeviceInst *inst,
                                    double deriv);                                     /* 9 */
VKR_API void VKR_NullAcceptDelay(void *history, VKR_ContribLoader *loader,
                                 VKR_DeviceInst *inst);                                /* 10 */
VKR_API void VKR_NullLoadZ_Transform(void *op, VKR_StampHandle target, VKR_ContribLoader *loader,
                                     VKR_DeviceInst *inst, double value);             /* 11 */
VKR_API void VKR_NullLoadZ_Transform_dwrt(void *op, VKR_StampHandle handle,
                                          VKR_ContribLoader *loader, VKR_DeviceInst *inst,
                                          ...);                                        /* 12 */
VKR_API double VKR_NullGetSol(VKR_StateVar *sv, VKR_ContribLoader *loader,
                              VKR_DeviceInst *inst);                                   /* 13 */
VKR_API int32_t VKR_NullDoNoise(void);                                                 /* 14 */
VKR_API int32_t VKR_NullDoStrobe(void);                                                /* 15 */
VKR_API void VKR_NullReportDiscontinuity(int32_t zero, VKR_ContribLoader *loader,
                                         VKR_DeviceInst *inst, int32_t kind,
                                         VKR_StateVar *sv);                            /* 17 */
VKR_API void VKR_NullDoBoundStep(int32_t reason, VKR_ContribLoader *loader, VKR_DeviceInst *inst,
                                 double maxStep);                                      /* 18 */
VKR_API void VKR_NullReportCrossViolation(int32_t zero, int32_t zero2, VKR_ContribLoader *loader,
                                          VKR_DeviceInst *inst, double time);         /* 21 */
VKR_API int32_t VKR_NullIsInitialStep(VKR_ContribLoader *loader, VKR_DeviceInst *inst); /* 22 */
VKR_API int32_t VKR_NullIsFinalStep(VKR_ContribLoader *loader, VKR_DeviceInst *inst);   /* 23 */
VKR_API double VKR_NullGetTime(VKR_ContribLoader *loader, VKR_DeviceInst *inst);        /* 24 */
VKR_API double VKR_NullGetFreq(VKR_ContribLoader *loader, VKR_DeviceInst *inst);        /* 26 */
VKR_API uint64_t VKR_NullGetAnalysisQueryMask(VKR_ContribLoader *loader,
                                              VKR_DeviceInst *inst);                   /* 29 */

/* Strobe predicates for slots 15 and 16. */
VKR_API int32_t VKR_noStrobe(void);
VKR_API int32_t VKR_yesStrobe(void);

/* Copies the 34 slots of src into dst, then points the Jacobian load slots
 * (3 to 6) at VKR_NullLoad and slots 9 and 12 at their null rows, so that a
 * callback given dst loads right-hand sides only. Returns dst; the two may
 * not overlap. */
VKR_API VKR_ContribLoader *VKR_getPureRhsLoader(VKR_ContribLoader *dst, const VKR_ContribLoader *src);

/* The instance's terminate request, created (uninitialised) on first use;
 * null when it cannot be allocated. */
VKR_API VKR_TerminateRequest *VKR_GetTerminateRequest(VKR_DeviceInst *inst);

/* Empties both host lists of the record (their element nodes come from the
 * standard operator new and are released with operator delete) and writes
 * the reset values of the scalar fields. */
VKR_API void VKR_InitTimeControlData(VKR_TimeControlData *tc);
VKR_API void VKR_InitTerminateRequest(VKR_TerminateRequest *req);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VKR_LOADERS_H */
