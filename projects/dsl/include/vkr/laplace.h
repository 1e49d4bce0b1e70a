/* Laplace filters laplace_nd, laplace_zd, laplace_np and laplace_zp.
 *
 * H(s) = N(s)/D(s) with numerator and denominator given as coefficients in
 * ascending powers of s or as (real, imaginary) root pairs. The operator
 * adds solution variables and rows to the circuit in one of two forms:
 *  - direct form: x0 obeys sum a_k x0^(k) = a0 g u, x_j = s_j dx_{j-1}/dt,
 *    and the output row y = sum b^_k x_k;
 *  - section form: an auxiliary input aux = g u followed by a chain of
 *    second-order sections (b0 + b1 fs + b2 (fs)^2) / (a0 + a1 fs + a2 (fs)^2).
 * The choice follows the denominator's kind and order and the simulator
 * parameters "maxLaplace_d_Order" and "maxLaplace_p_Order".
 */
#ifndef VKR_LAPLACE_H
#define VKR_LAPLACE_H

#include "vkr/array.h"
#include "vkr/operators.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flag bits of VKR_OpBranch_lap::_flags. */
enum {
    VKR_LAP_DIRECT_FORM = 1u << 0,
    VKR_LAP_NUMER_POLY = 1u << 1,
    VKR_LAP_DENOM_POLY = 1u << 2,
    VKR_LAP_COEFFS_DONE = 1u << 3,
    VKR_LAP_OWNS_NUMER = 1u << 4, /* the numerator array is the operator's copy */
    VKR_LAP_OWNS_DENOM = 1u << 5  /* the denominator array is the operator's copy */
};

/* One second-order section. */
typedef struct VKR_Biquad {
    char *name;               /* "<operator>_<k>", owned */
    VKR_DeviceInst *inst;
    VKR_StateVar *_inVar;     /* w: aux for section 0, else the previous output */
    VKR_StateVar *_intVar;    /* v */
    VKR_StateVar *_outVar;    /* y */
    double b0, b1, b2, a0, a1, a2;
    double f;                 /* time scale */
    VKR_StampHandle _outRhs, _outQRhs; /* row y */
    VKR_StampHandle _yy, _yw;          /* (y, y), (y, w) */
    VKR_StampHandle _yv;               /* (y, v), DDT_ENTRY */
    VKR_StampHandle _intRhs, _intQRhs; /* row v */
    VKR_StampHandle _vv;               /* (v, v) */
    VKR_StampHandle _vw, _vy;          /* (v, w), (v, y), integral target */
} VKR_Biquad;

typedef struct VKR_OpBranch_lap {
    const char *name;
    VKR_DeviceInst *inst;
    VKR_Array *_pNumer;
    VKR_Array *_pDenom;
    int32_t _numerN;             /* polynomial: coefficients - 1; roots: number of roots */
    int32_t _denomN;
    uint8_t _flags;              /* VKR_LAP_* */
    VKR_StateVar *_branchVar;    /* the output y */
    VKR_StateVar *_inputVar;     /* x0 (direct form) or aux (section form) */
    VKR_StampHandle _inputStamp; /* right-hand side of the input row */
    VKR_StampHandle _diagStamp;  /* (aux, aux) or (y, y) */
    VKR_Biquad **_pBiquads;
    int32_t _numBiquads;
    double _gain;                /* g: scale of the input */
    /* Direct form */
    VKR_StampHandle _outRhsStamp;     /* row y */
    VKR_StampHandle *_pOutJacStamps;  /* (y, x_k), k = 0 .. _numerN */
    int32_t _order;                   /* R = max(_numerN, _denomN) */
    VKR_StateVar **_pStateVars;       /* x_0 .. x_R */
    VKR_StampHandle *_pRhsStamps;     /* static right-hand side of x_0 .. x_R */
    VKR_StampHandle *_pQRhsStamps;    /* reactive right-hand side of x_1 .. x_R; entry 0 unused */
    VKR_StampHandle **_pJacStamps;    /* row 0: (x0, x_k), k <= _denomN; row j: {(x_j, x_j-1), (x_j, x_j)} */
    double *_pScale;                  /* s_0 .. s_R */
    double *_pNumerCoeffs;            /* b^_0 .. b^_N */
    uint8_t *_pDenomNonZero;          /* a^_k != 0, k = 0 .. _denomN */
} VKR_OpBranch_lap;

VKR_API VKR_OpBranch_lap *VKR_createOpBranch_lap(const char *name, VKR_DeviceInst *inst, int32_t numerIsZeros,
                                                 int32_t denomIsPoles);
VKR_API void VKR_lapInitArrayArg(VKR_OpBranch_lap *pOp, VKR_Array *numer, VKR_Array *denom);
VKR_API void VKR_lapFinalizeTopology(VKR_OpBranch_lap *pOp, void *data, int32_t keepName);
VKR_API void VKR_lapSetStamp(VKR_OpBranch_lap *pOp, void *data);
VKR_API VKR_StampHandle VKR_getDerivDoubletOpBranch_lap(VKR_OpBranch_lap *pOp, VKR_StateVar *col,
                                                        VKR_StateVar *col2, int32_t target, int32_t depKind,
                                                        void *data);
VKR_API void VKR_lapSetArg(VKR_OpBranch_lap *pOp, VKR_Array *numer, VKR_Array *denom, VKR_ContribLoader *ldr,
                           double u);
VKR_API void VKR_lapSetArg_dwrt(VKR_OpBranch_lap *pOp, VKR_StampHandle handle, VKR_ContribLoader *ldr, double du);
VKR_API void VKR_lapGenericLoad(VKR_OpBranch_lap *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_lapGenericLoadRHS(VKR_OpBranch_lap *pOp, VKR_ContribLoader *ldr);
VKR_API VKR_StateVar *VKR_getBranchVar_lap(VKR_OpBranch_lap *pOp);
VKR_API void VKR_reportNoiseContribForOp_lap(VKR_OpBranch_lap *pOp, int32_t source, void *value);
VKR_API double VKR_addNoiseForOp_lap(VKR_NoiseSrc *src, VKR_OpBranch_lap *pOp, double power);
VKR_API void VKR_lapAcceptTimePoint(VKR_OpBranch_lap *pOp, VKR_ContribLoader *ldr);
VKR_API void VKR_lapReset(VKR_OpBranch_lap *pOp);
VKR_API void VKR_lapReportLinearScale(VKR_OpBranch_lap *pOp);
VKR_API VKR_OpBranch_lap *VKR_OpClone_lap(VKR_OpBranch_lap *pOp, VKR_DeviceInst *newInst);
VKR_API void VKR_destroyOpBranch_lap(VKR_OpBranch_lap *pOp);

/* 1 when the data lengths or array types differ or any element differs
 * (a not-a-number element always differs), else 0. */
int32_t arrayDiff(VKR_Array *a, VKR_Array *b);

#ifdef __cplusplus
} /* extern "C" */

/* Coefficients of the direct form (runtime-internal, exposed for tests). */
void computeCoeffs_lap_d(VKR_OpBranch_lap *pOp);
#endif

#endif /* VKR_LAPLACE_H */
