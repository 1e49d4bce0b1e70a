/* Analog operator framework.
 *
 * Operators that keep history or need solution variables of their own (ddt,
 * idt/idtmod, absdelay, transition, slew, Laplace and z-domain filters) are
 * operator branches: one record per call site and instance. Every record
 * begins with {const char *name; VKR_DeviceInst *inst;}; operators with an
 * equation row continue with VKR_StateVar *_branchVar and their stamp handles.
 *
 * This header holds what all operators share: the saved-state header, the
 * stamp targets and dependency kinds of handle requests, the nodal info handed
 * to the host with an operator variable, frequency responses and the noise
 * contribution list the host walks.
 */
#ifndef VKR_OPERATORS_H
#define VKR_OPERATORS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "vkr/api.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* Saved operator states                                                */
/* ------------------------------------------------------------------ */
typedef enum VKR_OpStateTypeE {
    VKR_DELAY_SPEC = 11,      /* absolute-delay history, kept by the host */
    VKR_SLEW_SPEC = 12,       /* slew state */
    VKR_TRANSITION_SPEC = 13, /* transition state */
    VKR_IDT_STATE = 15,       /* saved integral state */
    VKR_ZI_STATE = 16         /* saved z-domain filter state */
} VKR_OpStateTypeE;

typedef struct VKR_GenericOperatorState VKR_GenericOperatorState;

/* Writes or reads a state in the saved-state stream. The direction is a
 * VKR_SrlzDirE (32-bit: 0 output, 1 input, 2 failed) passed by address.
 * The newer release passes the instance (its serializer carries the stream),
 * the older release the host's state file handle. */
#if VKR_NEWER_RELEASE
typedef void (*VKR_OpStateSerializeFn)(VKR_GenericOperatorState *state, VKR_DeviceInst *inst,
                                       int32_t *dir);
#else
typedef void (*VKR_OpStateSerializeFn)(VKR_GenericOperatorState *state, FILE *file, int32_t *dir);
#endif
/* Releases a state; null where a plain VKR_free suffices. */
typedef void (*VKR_OpStateFreeFn)(VKR_GenericOperatorState *state);

/* Header of every saved operator state and of the history records operators
 * keep apart from their own record. */
struct VKR_GenericOperatorState {
    int32_t opStateType;              /* VKR_OpStateTypeE */
    VKR_OpStateSerializeFn serialize; /* may be null */
    VKR_OpStateFreeFn free;           /* may be null */
};

/* ------------------------------------------------------------------ */
/* Handle requests                                                      */
/* ------------------------------------------------------------------ */
/* Where an operator's matrix or right-hand-side entry goes. */
typedef enum VKR_StampTargetE {
    VKR_PLAIN_ENTRY = 0, /* static entries: own diagonals, integrand Jacobians */
    DDT_ENTRY = 1,       /* Jacobian of a time-derivative argument, loaded reactive */
    VKR_IDT_ENTRY = 2,   /* integral diagonal, loaded static and reactive */
    VKR_DELAY_ENTRY = 3, /* absolute-delay entries */
    VKR_ZI_ENTRY = 4     /* z-domain filter entries */
} VKR_StampTargetE;

/* Dependency kind of a Jacobian handle request, passed through unchanged:
 * modules pass 0 where the argument's derivative is constant, 1 otherwise. */
typedef enum VKR_DepTypeE {
    VKR_CONST_DEP = 0,
    VKR_VARYING_DEP = 1
} VKR_DepTypeE;

/* Handed to the host with a new operator variable: the solution variables
 * the operator's argument depends on. The host reads it. */
struct VKR_NodalInfo {
    int32_t kind;           /* 0: always 1 */
    int32_t count;          /* 4 */
    VKR_StateVar **pVars;   /* 8: count entries */
};

/* ------------------------------------------------------------------ */
/* Frequency responses and noise contributions                          */
/* ------------------------------------------------------------------ */
typedef struct VKR_Cmplx {
    double re; /* 0 */
    double im; /* 8 */
} VKR_Cmplx;

typedef void (*VKR_FreqResponseFn)(void *pOp, double omega, VKR_Cmplx *result);

/* Frequency response of an operator, attached to noise contributions and
 * called by the host during noise analysis. */
typedef struct VKR_FreqResponse {
    void *pOp;              /* 0: the operator record */
    VKR_FreqResponseFn pFn; /* 8 */
} VKR_FreqResponse;

/* One node of a noise source's contribution list; the host walks it. */
typedef struct s_VKR_NoiseContrib {
    uint64_t zero;                     /* 0: always 0 */
    void *key;                         /* 8: a stamp handle */
    double power;                      /* 16 */
    VKR_FreqResponse *pFreqResp;       /* 24: null for white contributions */
    struct s_VKR_NoiseContrib *pNext;  /* 32 */
} s_VKR_NoiseContrib;
typedef s_VKR_NoiseContrib VKR_NoiseContrib;

/* One noise source of an instance (96 bytes, host-allocated array at
 * pNoiseSrcs, layout shared with the host). */
typedef struct VKR_NoiseSrc {
    uint64_t word0;                 /* 0: cleared at initialisation */
    const char *name;               /* 8 */
    VKR_DeviceInst *inst;           /* 16 */
    int32_t noiseSrcType;           /* 24: 0 white, 1 flicker, 2 table */
    uint8_t _pad1c[4];
    double power;                   /* 32 */
    double exponent;                /* 40 */
    void *pTable;                   /* 48: VKR_Array*, not owned */
    int32_t staticFlickerGiven;     /* 56 */
    uint8_t _pad3c[4];
    double staticFlickerCoeff;      /* 64 */
    s_VKR_NoiseContrib *pContribs;  /* 72: contribution list head */
    int32_t numContribs;            /* 80: contribution count */
    int32_t firstElem;              /* 84 */
    int32_t lastElem;               /* 88 */
    int32_t hostValue;              /* 92 */
} VKR_NoiseSrc;

/* ------------------------------------------------------------------ */
/* Shared functions (runtime-internal, not exported)                    */
/* ------------------------------------------------------------------ */

/* Creates an operator's internal solution variable: asks the host for its id
 * (-99999999 without pCreateSystemVar), links it at the head of the
 * instance's list, marks it analog-system and, with keepName, names it
 * "<instance>.<operator>". Null when the variable cannot be allocated. */
VKR_StateVar *createSystemStateVar(const char *name, VKR_DeviceInst *inst, VKR_NodalInfo *info,
                                   void *data, int32_t keepName);

/* Adds power to a contribution list: to the node with the same key and
 * response, else to a new head node. Returns the node's new total. */
double VKR_insertNoiseVal(s_VKR_NoiseContrib **head, void *key, double power,
                          VKR_FreqResponse *resp, VKR_SimInterface *si);

/* Counts one contribution of a source and, with a non-null key, adds it to
 * the source's list. */
double VKR_addColoredNoise(VKR_NoiseSrc *src, void *key, double power, VKR_FreqResponse *resp);

/* Loads one value through a loader load slot: count 1, one handle, one value. */
void VKR_opLoad1(VKR_LoadFn slot, VKR_StampHandle handle, double value, VKR_ContribLoader *ldr,
                 VKR_DeviceInst *inst);

/* Reports a noise contribution at an operator's static residual handle
 * through the interface's pReportNoise, when it has one. */
void VKR_opReportNoise(VKR_DeviceInst *inst, int32_t source, VKR_StampHandle handle, void *value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
static_assert(offsetof(VKR_GenericOperatorState, opStateType) == 0, "opStateType first");
static_assert(offsetof(VKR_GenericOperatorState, serialize) == 8, "serialise function at 8");
static_assert(offsetof(VKR_GenericOperatorState, free) == 16, "free function at 16");
static_assert(sizeof(VKR_StampTargetE) == 4 && sizeof(VKR_DepTypeE) == 4, "32-bit enums");
#endif
VKR_CHECK_OFFSET(VKR_NodalInfo, kind, 0);
VKR_CHECK_OFFSET(VKR_NodalInfo, count, 4);
VKR_CHECK_OFFSET(VKR_NodalInfo, pVars, 8);
VKR_CHECK_OFFSET(VKR_Cmplx, re, 0);
VKR_CHECK_OFFSET(VKR_Cmplx, im, 8);
VKR_CHECK_OFFSET(VKR_FreqResponse, pOp, 0);
VKR_CHECK_OFFSET(VKR_FreqResponse, pFn, 8);
VKR_CHECK_OFFSET(s_VKR_NoiseContrib, zero, 0);
VKR_CHECK_OFFSET(s_VKR_NoiseContrib, key, 8);
VKR_CHECK_OFFSET(s_VKR_NoiseContrib, power, 16);
VKR_CHECK_OFFSET(s_VKR_NoiseContrib, pFreqResp, 24);
VKR_CHECK_OFFSET(s_VKR_NoiseContrib, pNext, 32);
VKR_CHECK_OFFSET(VKR_NoiseSrc, name, 8);
VKR_CHECK_OFFSET(VKR_NoiseSrc, inst, 16);
VKR_CHECK_OFFSET(VKR_NoiseSrc, noiseSrcType, 24);
VKR_CHECK_OFFSET(VKR_NoiseSrc, power, 32);
VKR_CHECK_OFFSET(VKR_NoiseSrc, exponent, 40);
VKR_CHECK_OFFSET(VKR_NoiseSrc, pTable, 48);
VKR_CHECK_OFFSET(VKR_NoiseSrc, staticFlickerGiven, 56);
VKR_CHECK_OFFSET(VKR_NoiseSrc, staticFlickerCoeff, 64);
VKR_CHECK_OFFSET(VKR_NoiseSrc, pContribs, 72);
VKR_CHECK_OFFSET(VKR_NoiseSrc, numContribs, 80);
VKR_CHECK_OFFSET(VKR_NoiseSrc, firstElem, 84);
VKR_CHECK_OFFSET(VKR_NoiseSrc, lastElem, 88);
VKR_CHECK_OFFSET(VKR_NoiseSrc, hostValue, 92);
#ifdef __cplusplus
static_assert(sizeof(s_VKR_NoiseContrib) == 40, "noise contribution nodes are 40 bytes");
static_assert(sizeof(VKR_NoiseSrc) == 96, "VKR_NoiseSrc is 96 bytes");
static_assert(sizeof(VKR_NodalInfo) == 16, "VKR_NodalInfo is 16 bytes");
static_assert(sizeof(VKR_FreqResponse) == 16, "VKR_FreqResponse is 16 bytes");
#endif

#endif /* VKR_OPERATORS_H */
