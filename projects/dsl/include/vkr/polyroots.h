/* Polynomial roots and second-order sections behind the Laplace and
 * z-domain filters (runtime-internal; nothing here is exported).
 *
 * Roots come from the host's eigenvalue routine (pEigenSolve: a record whose
 * first word is a dgeev-style routine with 64-bit integer arguments by
 * address) applied to the companion matrix. Poles and zeros of a Laplace
 * filter in section form are matched, paired and grouped into sections, each
 * normalised to a time scale f.
 */
#ifndef VKR_POLYROOTS_H
#define VKR_POLYROOTS_H

#include <stdint.h>

#include "vkr/array.h"
#include "vkr/laplace.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VKR_ComplexNumber {
    double re;
    double im;
} VKR_ComplexNumber;

/* The host's eigenvalue routine: LAPACK dgeev's argument list, every integer
 * a 64-bit signed value by address. */
typedef void (*VKR_EigenSolveFn)(const char *jobvl, const char *jobvr, const int64_t *n, double *a,
                                 const int64_t *lda, double *wr, double *wi, double *vl, const int64_t *ldvl,
                                 double *vr, const int64_t *ldvr, double *work, const int64_t *lwork,
                                 int64_t *info);
typedef struct VKR_EigenSolveRec {
    VKR_EigenSolveFn routine;
} VKR_EigenSolveRec;

/* RootInfo flag bits. */
enum {
    VKR_ROOT_COMPLEX = 1u << 0, /* _isCpx: imaginary part not 0 */
    VKR_ROOT_MATCHED = 1u << 1,
    VKR_ROOT_PAIRED = 1u << 2,
    VKR_ROOT_PLACED = 1u << 3
};

typedef struct RootInfo {
    double re;
    double im;
    int32_t match;   /* index in the other list, -1 none */
    int32_t partner; /* index of the paired real root in this list, -1 none */
    uint8_t flags;   /* VKR_ROOT_* */
} RootInfo;

/* Empty factor slot. */
#define VKR_FACTOR_EMPTY 3.567891321e193

/* Roots of c[0] + c[1] s + ... + c[n-1] s^(n-1). With *mirror non-zero on
 * entry, roots with a positive real part are mirrored and *mirror receives
 * their count (else 0). Returns the number of roots, 0 when the host offers
 * no routine or it fails. */
int32_t findPolyRootsEigensolve(const double *coeffs, int32_t n, VKR_ComplexNumber *roots, VKR_SimInterface *si,
                                int32_t *mirror);
/* 1 when every complex (re, im) pair of x[0..K) has its conjugate; moves
 * each conjugate right behind its partner. */
int32_t VKR_checkConjugateZeros(double *x, int32_t K);
/* s-domain polynomial (each factor with constant term 1) of a root array,
 * into out[0 .. length-1] (out[0] = 1 for a missing or empty array). */
void computePolyFromRootsArray(double *out, VKR_Array *roots);

void initRootInfo(RootInfo *r, double re, double im);
int32_t matchPoleZeros(int32_t numZeros, int32_t numPoles, RootInfo *zeros, RootInfo *poles,
                       int32_t zerosComplexOnly, int32_t polesComplexOnly);
int32_t pairRealRoots(RootInfo *other, RootInfo *roots, int32_t count);
void addFactor(RootInfo *list, double *factor, int32_t index);
void convertBiquadPoleToPoly(const double *factor, double *poly);
void VKR_setBiquadCoeffs(VKR_Biquad *section, const double *zeroFactor, const double *poleFactor, double *gain);
/* All section coefficients and the gain of a section-form Laplace filter. */
void computeCoeffs_lap_p(VKR_OpBranch_lap *pOp);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VKR_POLYROOTS_H */
