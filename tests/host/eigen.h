// The host's eigenvalue routine, reached by the runtime through
// pEigenSolve: a record whose first word is a dgeev-style routine taking
// every integer argument as a 64-bit signed value by address.
#ifndef VKR_TESTHOST_EIGEN_H
#define VKR_TESTHOST_EIGEN_H

#include <cstdint>

namespace host {

using EigenRoutine = void (*)(const char *jobvl, const char *jobvr, const int64_t *n, double *a,
                              const int64_t *lda, double *wr, double *wi, double *vl,
                              const int64_t *ldvl, double *vr, const int64_t *ldvr, double *work,
                              const int64_t *lwork, int64_t *info);

struct EigenRecord {
    EigenRoutine routine;
};

// dgeev through LAPACK (32-bit integers) with 64-bit integer arguments.
// Sizes that do not fit LAPACK's int give info = -3 (n) and nothing else.
void eigenDgeev64(const char *jobvl, const char *jobvr, const int64_t *n, double *a,
                  const int64_t *lda, double *wr, double *wi, double *vl, const int64_t *ldvl,
                  double *vr, const int64_t *ldvr, double *work, const int64_t *lwork,
                  int64_t *info);

// The record installed in pEigenSolve.
EigenRecord *eigenRecord();

}  // namespace host

#endif
