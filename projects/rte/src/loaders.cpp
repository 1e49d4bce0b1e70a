/* The runtime's loader tables, null rows and the reset of the per-load
 * instance records. */
#include "vkr/loaders.h"

#include <cstring>
#include <new>

#include "vkr/events.h"
#include "vkr/memory.h"

namespace {

/* Rows whose slot type is the generic VKR_HostFn are stored through this
 * cast; a plain cast of a function address keeps the tables statically
 * initialised (no start-up code runs before a host reads them). */
#define HOST_FN(f) reinterpret_cast<VKR_HostFn>(f)

/* ---- static-check rows: the answers of a static (DC) check point ---- */
double staticCheckDummyGetSol(VKR_StateVar *, VKR_ContribLoader *, VKR_DeviceInst *)
{
    return 0.0;
}

// Reads none of its arguments and writes nothing through the pointer ones, so the answer is 0 for
// any signal values and the caller's state stays as it was.
int32_t staticCheckCrossEventSignal(VKR_EventDesc *, double, double, double, double, double, int32_t,
                                    VKR_StateVar **, double *, uint32_t *, double, int32_t, int32_t,
                                    VKR_ContribLoader *, VKR_DeviceInst *)
{
    return 0;
}

// Answers 1 where VKR_NullIsInitialStep answers 0. Code guarded by an initial-step test therefore
// runs under the static-check table, while the final-step row below keeps its guarded code off.
int32_t staticCheckInitialStep(VKR_ContribLoader *, VKR_DeviceInst *) { return 1; }
int32_t staticCheckFinalStep(VKR_ContribLoader *, VKR_DeviceInst *) { return 0; }
double staticCheckGetDefault(int32_t, VKR_ContribLoader *, VKR_DeviceInst *) { return 0.0; }

uint64_t staticCheckQueryMask(VKR_ContribLoader *, VKR_DeviceInst *)
{
    // The mask is built from the analysis names "dc" and "static" at call time.
    // VKR_NullGetAnalysisQueryMask differs in that it returns an empty mask, so the two rows are
    // not interchangeable.
    return VKR_DefaultFormAnalysisQueryMask(nullptr, 2, "dc", "static");
}

/* ---- null mixed-signal rows ---- */
VKR_LogicValue logicZero()
{
    // One bit wide, with value 0 and no undef bits. The reserved field is set as well, so each
    // caller gets the same contents in every field.
    VKR_LogicValue v;
    v.width = 1;
    v.valueBits = 0;
    v.undefBits = 0;
    v.reserved = 0;
    return v;
}

// The rows from here to VKR_A2D_Null ignore their arguments and return the zero of their result
// type. They fill the function slots of DefaultAMS_ContribLoader, so a call through such a slot
// reaches a real function and has no effect.
int32_t VKR_D2A_EventSignal_Null(VKR_EventDesc *, double, VKR_ContribLoader *) { return 0; }
int32_t VKR_D2A_IntFromLogic_Null(VKR_DeviceInst *, int32_t, VKR_ContribLoader *) { return 0; }
VKR_LogicValue VKR_D2A_Logic_Null(int32_t, VKR_ContribLoader *) { return logicZero(); }
double VKR_D2A_Real_Null(int32_t, VKR_ContribLoader *) { return 0.0; }
// The arguments after the six fixed ones are never read, so their number and types make no
// difference here. The element rows below work the same way.
int32_t VKR_D2A_Integer_Null(VKR_DeviceInst *, VKR_ContribLoader *, int32_t, int32_t, int32_t,
                             int32_t, ...)
{
    return 0;
}
int32_t VKR_D2A_IntFromLogicElement_Null(VKR_DeviceInst *, VKR_ContribLoader *, int32_t, int32_t,
                                         int32_t, int32_t, ...)
{
    return 0;
}
VKR_LogicValue VKR_D2A_LogicElement_Null(VKR_DeviceInst *, VKR_ContribLoader *, int32_t, int32_t,
                                         int32_t, int32_t, ...)
{
    return logicZero();
}
double VKR_D2A_RealElement_Null(VKR_DeviceInst *, VKR_ContribLoader *, int32_t, int32_t, int32_t,
                                int32_t, ...)
{
    return 0.0;
}
int32_t VKR_D2A_IntegerElement_Null(VKR_DeviceInst *, VKR_ContribLoader *, int32_t, int32_t,
                                    int32_t, int32_t, ...)
{
    return 0;
}
double VKR_A2D_Null(int32_t, VKR_ContribLoader *) { return 0.0; }

/* Reset values of the time-control record's scalar fields. */
constexpr double kTimeReset = -1.0;
// Goes into i8 only; the d fields of the record take kTimeReset and i28 takes kModeReset.
constexpr int32_t kCountReset = 0;
constexpr int32_t kModeReset = -999;

// Empties a circular list but keeps its sentinel, which stays with the caller. Nodes are released
// with the global operator delete, so they must have come from the matching operator new and not
// from VKR_malloc. A null sentinel is accepted and means there is nothing to clear.
void clearHostList(VKR_TimeControlListNode *sentinel)
{
    if (!sentinel)
        return;
    VKR_TimeControlListNode *n = sentinel->next;
    // The walk ends when it is back at the sentinel. The null test also ends it on a chain that
    // was never closed into a ring, such as a zeroed sentinel whose next is null.
    while (n && n != sentinel) {
        // The successor has to be read before the node is deleted, because n->next is gone
        // afterwards.
        VKR_TimeControlListNode *next = n->next;
        ::operator delete(static_cast<void *>(n));
        n = next;
    }
    // An empty list is a sentinel linked to itself in both directions. Without this, next and prev
    // would still point at deleted nodes, and a second clear would walk into them.
    sentinel->next = sentinel;
    sentinel->prev = sentinel;
}

} // namespace

extern "C" {

// The null loaders keep the parameter lists of the rows they stand in for, so calling code can go
// through a table slot without testing whether that load is wanted. Their bodies are empty:
// nothing is written to the stamp or value pointers, which keep what they held.
void VKR_NullLoad(int32_t, VKR_StampHandle *, double *, VKR_ContribLoader *, VKR_DeviceInst *) {}
void VKR_NullLoadRhsAC(void *, VKR_StateVar *, VKR_StateVar *, VKR_ContribLoader *, double) {}
void VKR_NullLoadDelay(void *, VKR_StampHandle, VKR_ContribLoader *, VKR_DeviceInst *, double, double,
                       double)
{
}
void VKR_NullLoadDelay_dwrt(void *, VKR_StampHandle, VKR_ContribLoader *, VKR_DeviceInst *, double) {}
void VKR_NullAcceptDelay(void *, VKR_ContribLoader *, VKR_DeviceInst *) {}
void VKR_NullLoadZ_Transform(void *, VKR_StampHandle, VKR_ContribLoader *, VKR_DeviceInst *, double) {}
void VKR_NullLoadZ_Transform_dwrt(void *, VKR_StampHandle, VKR_ContribLoader *, VKR_DeviceInst *, ...) {}
double VKR_NullGetSol(VKR_StateVar *, VKR_ContribLoader *, VKR_DeviceInst *) { return 0.0; }
int32_t VKR_NullDoNoise(void) { return 0; }
int32_t VKR_NullDoStrobe(void) { return 0; }
void VKR_NullReportDiscontinuity(int32_t, VKR_ContribLoader *, VKR_DeviceInst *, int32_t, VKR_StateVar *) {}
void VKR_NullDoBoundStep(int32_t, VKR_ContribLoader *, VKR_DeviceInst *, double) {}
void VKR_NullReportCrossViolation(int32_t, int32_t, VKR_ContribLoader *, VKR_DeviceInst *, double) {}
// Both step queries say no here. The static-check table uses its own initial-step row instead,
// since it has to answer 1.
int32_t VKR_NullIsInitialStep(VKR_ContribLoader *, VKR_DeviceInst *) { return 0; }
int32_t VKR_NullIsFinalStep(VKR_ContribLoader *, VKR_DeviceInst *) { return 0; }
double VKR_NullGetTime(VKR_ContribLoader *, VKR_DeviceInst *) { return 0.0; }
double VKR_NullGetFreq(VKR_ContribLoader *, VKR_DeviceInst *) { return 0.0; }
uint64_t VKR_NullGetAnalysisQueryMask(VKR_ContribLoader *, VKR_DeviceInst *) { return 0; }

// The table below uses this row in slots 15 and 16, so both strobe questions are answered with 0;
// VKR_yesStrobe is the counterpart with the opposite answer.
int32_t VKR_noStrobe(void) { return 0; }
int32_t VKR_yesStrobe(void) { return 1; }

// Initialised by position, so the order of the rows must follow the member order of the record.
// The generic cast hides the real signatures, which means the compiler will not notice two swapped
// rows. The context pointers are null and the stride is 0.
VKR_AMS_ContribLoader DefaultAMS_ContribLoader = {
    {
        HOST_FN(&VKR_D2A_EventSignal_Null),
        HOST_FN(&VKR_D2A_IntFromLogic_Null),
        HOST_FN(&VKR_D2A_Logic_Null),
        HOST_FN(&VKR_D2A_Real_Null),
        HOST_FN(&VKR_D2A_Integer_Null),
        HOST_FN(&VKR_D2A_IntFromLogicElement_Null),
        HOST_FN(&VKR_D2A_LogicElement_Null),
        HOST_FN(&VKR_D2A_RealElement_Null),
        HOST_FN(&VKR_D2A_IntegerElement_Null),
        HOST_FN(&VKR_A2D_Null),
    },
    nullptr, /* 10 pA2D_SM */
    nullptr, /* 11 first export context */
    0,       /* 12 export stride */
    {},
    nullptr, /* 13 second export context */
    nullptr, /* 14 pExportNet */
};

VKR_ContribLoader VKR_StaticCheckLoader = {
    nullptr,                                /* 0 */
    &VKR_NullLoad,                          /* 1 */
    &VKR_NullLoad,                          /* 2 */
    &VKR_NullLoad,                          /* 3 */
    &VKR_NullLoad,                          /* 4 */
    &VKR_NullLoad,                          /* 5 */
    &VKR_NullLoad,                          /* 6 */
    HOST_FN(&VKR_NullLoadRhsAC),             /* 7 */
    HOST_FN(&VKR_NullLoadDelay),             /* 8 */
    HOST_FN(&VKR_NullLoadDelay_dwrt),        /* 9 */
    nullptr,                                /* 10 */
    nullptr,                                /* 11 */
    nullptr,                                /* 12 */
    &staticCheckDummyGetSol,                /* 13 */
    nullptr,                                /* 14 */
    &VKR_noStrobe,                          /* 15 */
    &VKR_noStrobe,                          /* 16 */
    &VKR_NullReportDiscontinuity,           /* 17 */
    &VKR_NullDoBoundStep,                   /* 18 */
    HOST_FN(&staticCheckCrossEventSignal),   /* 19 */
    nullptr,                                /* 20 */
    nullptr,                                /* 21 */
    &staticCheckInitialStep,                /* 22 */
    &staticCheckFinalStep,                  /* 23 */
    &VKR_NullGetTime,                       /* 24 */
    nullptr,                                /* 25 */
    &VKR_NullGetFreq,                       /* 26 */
    nullptr,                                /* 27 */
    &staticCheckGetDefault,                 /* 28 */
    &staticCheckQueryMask,                  /* 29 */
    nullptr,                                /* 30 */
    &DefaultAMS_ContribLoader,              /* 31 */
    nullptr,                                /* 32 */
    nullptr,                                /* 33 */
};

// Derives a loader that keeps the rows of src but drops the derivative contributions. The caller
// supplies dst, which must not overlap src because the copy uses memcpy. The copy is shallow:
// tables and contexts that src points to are shared by both loaders.
VKR_ContribLoader *VKR_getPureRhsLoader(VKR_ContribLoader *dst, const VKR_ContribLoader *src)
{
    std::memcpy(dst, src, sizeof *dst);
    // The overrides must follow the copy, or it would overwrite them. Both Jacobian rows, both
    // doublet rows and the two dwrt rows become no-ops; each other row still calls what src calls.
    dst->pLoadStaticJacobian = &VKR_NullLoad;
    dst->pLoadReactiveJacobian = &VKR_NullLoad;
    dst->pLoadStaticDoublet = &VKR_NullLoad;
    dst->pLoadReactiveDoublet = &VKR_NullLoad;
    dst->pLoadDelay_dwrt = HOST_FN(&VKR_NullLoadDelay_dwrt);
    dst->pLoadZ_Transform_dwrt = HOST_FN(&VKR_NullLoadZ_Transform_dwrt);
    return dst;
}

// Creates the request on first use and hands back the same block from then on. If the allocation
// fails the field stays null, so this call returns null and the next one tries again. A fresh
// block has no defined contents until VKR_InitTerminateRequest has filled it.
VKR_TerminateRequest *VKR_GetTerminateRequest(VKR_DeviceInst *inst)
{
    if (!inst->pTerminateRequest)
        inst->pTerminateRequest = VKR_malloc(sizeof(VKR_TerminateRequest), inst->pSimInterface,
                                             nullptr, nullptr);
    return static_cast<VKR_TerminateRequest *>(inst->pTerminateRequest);
}

// Frees the nodes of both lists before resetting the scalars, so it can be used again on a record
// that has been in use. The list pointers must be either null or valid sentinels; the sentinels
// themselves survive.
void VKR_InitTimeControlData(VKR_TimeControlData *tc)
{
    clearHostList(tc->list1);
    clearHostList(tc->list2);
    tc->d0 = kTimeReset;
    tc->i8 = kCountReset;
    tc->d10 = kTimeReset;
    tc->d18 = kTimeReset;
    tc->d20 = kTimeReset;
    tc->i28 = kModeReset;
}

// Sets the three words to their idle values. Only w4 starts at -1, so zeroing the record is not an
// equal replacement.
void VKR_InitTerminateRequest(VKR_TerminateRequest *req)
{
    req->w0 = 0;
    req->w4 = -1;
    req->w8 = 0;
}

} // extern "C"
