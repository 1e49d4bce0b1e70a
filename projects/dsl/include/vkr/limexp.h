/* Exponentials kept in range and $limit.
 *
 * The soft exponentials continue exp(x) linearly beyond a threshold and give
 * their derivative; the guards clamp exp(x) at e^500. $limit limits the
 * change of a value between Newton iterations with the built-in junction
 * (pnjlim) and field-effect (fetlim) rules or with a limiter the host
 * publishes by name, and yields the correction term of the limited step. */
#ifndef VKR_LIMEXP_H
#define VKR_LIMEXP_H

#include <stddef.h>
#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* e^300 and e^500 as the soft exponential and the guard use them. */
#define VKR_EXP_300 1.9424263952412558e130
#define VKR_EXP_500 1.4035922178528375e217

typedef struct s_VKR_LimexpDesc s_VKR_LimexpDesc;
typedef double (*VKR_LimexpFn)(double x, s_VKR_LimexpDesc *desc);

/* One limexp call site. */
struct s_VKR_LimexpDesc {
    VKR_DeviceInst *inst;   /* 0x00 */
    int32_t userInt;        /* 0x08: stored for the caller */
    void *userPtr1;         /* 0x10: stored for the caller */
    void *userPtr2;         /* 0x18: stored for the caller */
    double deriv;           /* 0x20: derivative of the last evaluation */
    VKR_LimexpFn limFn;     /* 0x28: VKR_defaultSoftExp at creation */
    void *reserved;         /* 0x30: 0 */
};

/* Host limiter as published in VKR_LimiterEntry::limiter. */
typedef int32_t (*VKR_HostLimiterFn)(VKR_DeviceInst *inst, double *limited, double *args, int32_t nArgs,
                                     double newVal, double prevLimited);
/* pNotifyLimiting of the simulator interface. */
typedef void (*VKR_NotifyLimitingFn)(VKR_DeviceInst *inst, VKR_SimInterface *si, double x, double newVal,
                                     double limitedVal);

/* One $limit call site with a named or default host limiter. */
typedef struct VKR_LimitCallDesc {
    VKR_DeviceInst *inst;         /* 0x00 */
    int32_t nArgs;                /* 0x08 */
    VKR_LimiterEntry *pLimiter;   /* 0x10: null for a descriptor made without a name */
    double newVal;                /* 0x18 */
    double limitedVal;            /* 0x20 */
    int32_t limited;              /* 0x28 */
    double prevLimitedVal;        /* 0x30 */
    double *pArgs;                /* 0x38: nArgs doubles, null when nArgs is 0 */
} VKR_LimitCallDesc;

/* State a caller keeps for one use of a built-in limiter. */
typedef struct VKR_BuiltinLimitState {
    double newVal;
    double limitedVal;
    double prevLimitedVal;
    int32_t limited;
} VKR_BuiltinLimitState;

VKR_API double VKR_softExp(double *deriv, double x);
VKR_API double VKR_defaultSoftExp(double x, s_VKR_LimexpDesc *desc);
#if VKR_NEWER_RELEASE
VKR_API double VKR_linExp(double x, double limit, double slope);
VKR_API double VKR_linExp_deriv(double *deriv, double x, double limit, double slope);
VKR_API double VKR_exp_FP(double x);
VKR_API double VKR_exp_FP_deriv(double *deriv, double x);
#endif
VKR_API s_VKR_LimexpDesc *VKR_createLimexp(VKR_DeviceInst *inst, int32_t userInt, void *userPtr1,
                                           void *userPtr2);

VKR_API VKR_LimitCallDesc *VKR_createLimitCallDesc(VKR_DeviceInst *inst, const char *limiterName,
                                                   int32_t nArgs);
VKR_API double VKR_callLimitFunction(void *unused, VKR_LimitCallDesc *desc, double newVal, ...);
VKR_API void VKR_setLimitState(VKR_LimitCallDesc *desc, double newVal, double limitedVal);
VKR_API double VKR_getPrevLimitVal(VKR_LimitCallDesc *desc);
VKR_API double VKR_calcLimitCorrTerm(VKR_LimitCallDesc *desc, double x);

VKR_API double VKR_pnjLim(int32_t *limited, double vnew, double vold, double vt, double vcrit);
VKR_API double VKR_fetLim(double vnew, double vold, double vto);
VKR_API double VKR_callPnjLimitFunction(VKR_BuiltinLimitState *st, double vnew, double vt, double vcrit);
VKR_API double VKR_callFetLimitFunction(VKR_BuiltinLimitState *st, double vnew, double vto);
VKR_API double VKR_calcBuiltinLimitCorrTerm(VKR_BuiltinLimitState *st, int32_t *applied, double x);

#ifdef __cplusplus
}

static_assert(offsetof(s_VKR_LimexpDesc, deriv) == 0x20, "limexp derivative slot");
static_assert(offsetof(s_VKR_LimexpDesc, limFn) == 0x28, "limexp function slot");
static_assert(sizeof(s_VKR_LimexpDesc) == 0x38, "limexp descriptor size");
static_assert(offsetof(VKR_LimitCallDesc, pArgs) == 0x38, "limit descriptor argument buffer");
static_assert(offsetof(VKR_BuiltinLimitState, limited) == 0x18, "built-in limit state flag");
#endif

#endif
