/* Run-time arithmetic: the power function with both partial derivatives,
 * integer power, guarded division, log, log10, sqrt and pow that substitute
 * a finite value and report to the host's diagnostics entry, and the lookup
 * of simulator parameters by name. */
#ifndef VKR_ARITH_H
#define VKR_ARITH_H

#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* First argument of pDiagnostic (code, inst, id, name, loader, doubles...). */
typedef enum VKR_DiagnosticCodeE {
    VKR_DIAG_DIV_BY_ZERO = 0,     /* (numerator, 0) for a real division */
    VKR_DIAG_LOG_DOMAIN = 1,      /* (argument) */
    VKR_DIAG_LOG10_DOMAIN = 2,    /* (argument) */
    VKR_DIAG_POW_DOMAIN = 3,      /* (nearest int, exp, base) or (base, exp) */
    VKR_DIAG_SQRT_DOMAIN = 4,     /* (argument) */
    VKR_DIAG_SMALL_DENOM = 5,     /* (threshold, denominator) */
    VKR_DIAG_LARGE_NUMER = 6,     /* (threshold, denominator) */
    VKR_DIAG_VAR_LIMIT = 7,       /* (limit, |value|) */
    VKR_DIAG_VAR_NOT_FINITE = 8   /* (value, |value|) */
} VKR_DiagnosticCodeE;

/* Kinds asked from the loader's pGetDefault by the checks. */
enum {
    VKR_DEFAULT_DENOM_THRESHOLD = 11,
    VKR_DEFAULT_NUMER_THRESHOLD = 12,
    VKR_DEFAULT_ZERO_DENOM_VALUE = 13,
    VKR_DEFAULT_VAR_LIMIT = 14
};

/* Substitutes: the largest float, the denominator that replaces 0, and the
 * quotient of a non-zero integer divided by 0. */
#define VKR_FLT_MAX_SUBST 3.4028234663852886e38
#define VKR_DENOM_SUBST 2.938736052218037e-39
#define VKR_INT_QUOTIENT_SUBST 50000

VKR_API double VKR_pow(double *dBase, double *dExp, double base, double exp);
VKR_API double VKR_intPow(int32_t n, double x);
VKR_API double VKR_hypotDeriv(double a, double h);

VKR_API void VKR_CheckVar(const char *name, VKR_DeviceInst *inst, int32_t id, VKR_ContribLoader *ldr,
                          double value);
VKR_API double VKR_RealChkDiv(double num, double den, VKR_DeviceInst *inst, int32_t id,
                              VKR_ContribLoader *ldr, int32_t report);
VKR_API int32_t VKR_IntDivByZero(int32_t num, VKR_DeviceInst *inst, int32_t id, VKR_ContribLoader *ldr,
                                 int32_t report);
VKR_API double VKR_LogDomainErr(VKR_DeviceInst *inst, int32_t id, VKR_ContribLoader *ldr, double x);
VKR_API double VKR_Log10DomainErr(VKR_DeviceInst *inst, int32_t id, VKR_ContribLoader *ldr, double x);
VKR_API double VKR_SqrtDomainErr(VKR_DeviceInst *inst, int32_t id, VKR_ContribLoader *ldr, double x);
VKR_API double VKR_checkPow(VKR_DeviceInst *inst, int32_t id, VKR_ContribLoader *ldr, double base,
                            double exp);
VKR_API void VKR_DebugReport(VKR_DeviceInst *inst, int32_t id, int32_t code, const char *name,
                             VKR_ContribLoader *ldr);

/* Simulator parameters: the host's entry of that exact name, or null; the
 * pass-through entry returns the default it is given. */
VKR_API VKR_SimParamEntry *VKR_getSimParamCallback(VKR_DeviceInst *inst, const char *name);
VKR_API VKR_SimParamEntry *VKR_getSimParamPassThroughCallback(void);

#ifdef __cplusplus
}
#endif

#endif
