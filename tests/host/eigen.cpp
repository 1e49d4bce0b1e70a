// The eigenvalue routine behind pEigenSolve: LAPACK dgeev, called with the
// runtime's 64-bit integer arguments narrowed to LAPACK's int.
#include "host/eigen.h"

#include <climits>
#include <cstddef>

// Adapts a dgeev signature with 64-bit integers to LAPACK's int version. Sizes are range-checked
// and narrowed, arrays pass through untouched, and the resulting info is widened back for the
// caller.
extern "C" void dgeev_(const char *jobvl, const char *jobvr, const int *n, double *a, const int *lda,
                       double *wr, double *wi, double *vl, const int *ldvl, double *vr,
                       const int *ldvr, double *work, const int *lwork, int *info, size_t lenJobvl,
                       size_t lenJobvr);

namespace host {

namespace {
// Null and out-of-range values both fail and leave out unset. Negative values in range pass, so a
// workspace query with lwork = -1 still reaches LAPACK.
bool narrow(const int64_t *p, int &out) {
    if (!p || *p < INT_MIN || *p > INT_MAX) return false;
    out = static_cast<int>(*p);
    return true;
}
}  // namespace

void eigenDgeev64(const char *jobvl, const char *jobvr, const int64_t *n, double *a, const int64_t *lda,
                  double *wr, double *wi, double *vl, const int64_t *ldvl, double *vr,
                  const int64_t *ldvr, double *work, const int64_t *lwork, int64_t *info) {
    int n32, lda32, ldvl32, ldvr32, lwork32, info32 = 0;
    // Argument numbers as LAPACK reports them (negative info).
    if (!narrow(n, n32)) { *info = -3; return; }
    if (!narrow(lda, lda32)) { *info = -5; return; }
    if (!narrow(ldvl, ldvl32)) { *info = -9; return; }
    if (!narrow(ldvr, ldvr32)) { *info = -11; return; }
    if (!narrow(lwork, lwork32)) { *info = -13; return; }
    // The two trailing ones are the lengths of the character arguments, which Fortran compilers
    // commonly expect as hidden parameters at the end.
    dgeev_(jobvl, jobvr, &n32, a, &lda32, wr, wi, vl, &ldvl32, vr, &ldvr32, work, &lwork32, &info32, 1, 1);
    *info = info32;
}

// The record is static and shared by callers, who must not free it.
EigenRecord *eigenRecord() {
    static EigenRecord rec{&eigenDgeev64};
    return &rec;
}

}  // namespace host
