// Hand-written fake modules for testing the test host: written directly
// against the descriptor callbacks, without the runtime.
//   resistor  (a, b; mult, R, k):  I = V/R + k V^3 into the a-b rows
//   capacitor (a, b; mult, C):     branch-current unknown I with the rows
//                                  a, b: +I   branch: d/dt(C V) - I = 0
//   timekeeper (a; mult, tCross, bound, tFail): asks for a time point at
//       tCross, bounds the step after every accepted point, and loads a NaN
//       once at the first load after tFail
#ifndef VKR_TEST_FAKE_MODULE_H
#define VKR_TEST_FAKE_MODULE_H

#include <stdint.h>

#include "vkr/records.h"

#define FAKE_MAX_ORDER 8

struct FakeState {
    void *clone;               /* word 0: the clone function */
    VKR_StampHandle rhs[3];
    VKR_StampHandle qrhs[1];
    VKR_StampHandle jac[3];
    VKR_StampHandle qjac[1];
    VKR_StateVar branch;       /* capacitor: its branch-current variable */
    int32_t kind;
    int32_t accepts;
    int32_t loads;
    int32_t order[FAKE_MAX_ORDER]; /* callbacks seen, by number (1 finalize, 2 branches, 3 sysvars, 4 report, 5 stamp) */
    int32_t numOrder;
    int32_t crossDone, failed;
    double lastAcceptTime;
    double saved;              /* value a save writes (real parameter 1) */
    unsigned char buffer[8];   /* newer-form save buffer */
    int32_t serializerFreed[2];/* flags the host passed to the serializer release, in order */
    int32_t numSerializerFreed;
    VKR_DeviceInst *allocInst; /* allocating instance the clone saw */
};

#ifdef __cplusplus
extern "C" {
#endif
#if defined(FAKE_EXPORT)
#define FAKE_API __attribute__((visibility("default")))
#else
#define FAKE_API
#endif
FAKE_API void registerCallbacks_fake_resistor(VKR_ModuleDesc *md);
FAKE_API void registerCallbacks_fake_capacitor(VKR_ModuleDesc *md);
FAKE_API void registerCallbacks_fake_timekeeper(VKR_ModuleDesc *md);
/* Older-release form: releases a record made by the fake's save callback. */
void fake_freeDeviceState(VKR_DeviceState *state);
#ifdef __cplusplus
}
#endif

#endif
