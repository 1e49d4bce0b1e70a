/* Polynomial roots through the host's eigenvalue routine, conjugate pairs,
 * polynomials from root lists, and the grouping of poles and zeros into
 * normalised second-order sections. */
#include "vkr/polyroots.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "opsupport.h"
#include "vkr/assert.h"
#include "vkr/memory.h"
#include "vkr/statevar.h"

namespace {

// Gives null for a count of zero or less as well as for a failed allocation, so callers have to
// tell an empty polynomial from an error by their own count.
double *allocDoubles(int64_t n, VKR_SimInterface *si)
{
    return n > 0 ? static_cast<double *>(VKR_malloc(sizeof(double) * static_cast<size_t>(n), si, nullptr,
                                                    "findPolyRootsEigensolve"))
                 : nullptr;
}

/* p <- p * (c0 + c1 s + c2 s^2), truncated to len coefficients. */
void multiplyBy(double *p, int32_t len, double c0, double c1, double c2)
{
    // Works in place from the highest power down, because p[k] needs the old p[k - 1] and p[k -
    // 2]. For example {1, 2, 0} times (1 + 3s) gives 6, then 5, then 1, that is 1 + 5s + 6s^2;
    // going upward would feed new values back in.
    for (int32_t k = len - 1; k >= 0; --k) {
        double v = c0 * p[k];
        if (k >= 1)
            v += c1 * p[k - 1];
        if (k >= 2)
            v += c2 * p[k - 2];
        p[k] = v;
    }
}

bool emptySlot(const double *factor, int slot)
{
    // Only the real part is tested, so code that fills a slot has to write the real part, and
    // clearFactor has to run before a factor is reused.
    return factor[2 * slot] == VKR_FACTOR_EMPTY;
}

void clearFactor(double *factor)
{
    for (int i = 0; i < 4; ++i)
        factor[i] = VKR_FACTOR_EMPTY;
}

/* First non-zero value of a coefficient array from the constant term up;
 * 1 when all are zero. */
double firstNonZero(const VKR_Array *a)
{
    // This is the factor taken out when a polynomial is written as a product of normalised
    // sections. For {0, 3, 6} it is 3, since 3s + 6s^2 = 3 * s * (1 + 2s), and
    // convertBiquadPoleToPoly yields exactly s + 2s^2 for the roots 0 and -0.5.
    for (int32_t i = 0; i < vkr::arrayLength(a); ++i) {
        const double v = vkr::arrayValue(a, i);
        if (v != 0.0)
            return v;
    }
    return 1.0;
}

/* Roots of a polynomial coefficient array into a root list of `count`
 * entries. False (after the error) when the count found differs. */
bool polyRootsInto(VKR_OpBranch_lap *op, const VKR_Array *a, int32_t count, RootInfo *list, bool mirrorOn,
                   int32_t *mirrored, const char *errorFmt)
{
    const int32_t n = vkr::arrayLength(a);
    double *c = allocDoubles(n, op->inst->pSimInterface);
    auto *roots = count > 0 ? static_cast<VKR_ComplexNumber *>(VKR_malloc(
                                  sizeof(VKR_ComplexNumber) * static_cast<size_t>(count), op->inst->pSimInterface,
                                  op->inst, op->name))
                            : nullptr;
    for (int32_t i = 0; c && i < n; ++i)
        c[i] = vkr::arrayValue(a, i);
    int32_t mirror = mirrorOn ? 1 : 0;
    // At most `count` roots can come back, which is what `roots` has room for. A zero top
    // coefficient lowers the degree: {1, 2, 0} with a count of 2 yields one root and so ends in
    // the error. A failed allocation leaves found at 0 and, for a positive count, takes the same
    // path.
    const int32_t found = (c && (roots || count == 0))
                              ? findPolyRootsEigensolve(c, count + 1, roots, op->inst->pSimInterface, &mirror)
                              : 0;
    const bool ok = found == count;
    if (ok)
        for (int32_t i = 0; i < count; ++i)
            initRootInfo(&list[i], roots[i].re, roots[i].im);
    else
        vkr::opError(op->inst->pSimInterface, op->inst, errorFmt, op->name);
    *mirrored = ok ? mirror : 0;
    VKR_free(c);
    VKR_free(roots);
    return ok;
}

/* (re, im) pairs of a root array into a root list, after the conjugate
 * check on a copy of the values. */
bool rootPairsInto(VKR_OpBranch_lap *op, const VKR_Array *a, int32_t count, RootInfo *list, const char *errorFmt)
{
    const int32_t len = vkr::arrayLength(a);
    double *x = allocDoubles(len, op->inst->pSimInterface);
    for (int32_t i = 0; x && i < len; ++i)
        x[i] = vkr::arrayValue(a, i);
    // The check also reorders the values so that conjugates become neighbours, which is why it is
    // given a copy and not the operator's array. An empty array passes without a check and leaves
    // the list untouched.
    if (len > 0 && (!x || !VKR_checkConjugateZeros(x, len))) {
        vkr::opError(op->inst->pSimInterface, op->inst, errorFmt, op->name);
        VKR_free(x);
        return false;
    }
    for (int32_t i = 0; i < count && 2 * i + 1 < len; ++i)
        initRootInfo(&list[i], x[2 * i], x[2 * i + 1]);
    VKR_free(x);
    return true;
}

// The coefficient part of a section, held by value so that two sections can trade contents while
// the biquad objects and the pointers to them stay where they are.
struct Coeffs {
    double f, a0, a1, a2, b0, b1, b2;
};

Coeffs coeffsOf(const VKR_Biquad *b)
{
    return {b->f, b->a0, b->a1, b->a2, b->b0, b->b1, b->b2};
}

void setCoeffs(VKR_Biquad *b, const Coeffs &c)
{
    b->f = c.f;
    b->a0 = c.a0;
    b->a1 = c.a1;
    b->a2 = c.a2;
    b->b0 = c.b0;
    b->b1 = c.b1;
    b->b2 = c.b2;
}

}  // namespace

extern "C" {

// Takes the coefficients with the constant term first and returns the number of roots, or 0 on
// failure or for a constant. `mirror` works both ways: on entry non-zero asks for roots with a
// positive real part to be reflected, on return it holds how many were. `roots` may be null,
// otherwise it needs room for n - 1 entries.
int32_t findPolyRootsEigensolve(const double *c, int32_t n, VKR_ComplexNumber *roots, VKR_SimInterface *si,
                                int32_t *mirror)
{
    const int32_t mirrorOn = *mirror;
    *mirror = 0;
    if (n <= 1)
        return 0;
    // Zero top coefficients are dropped because the companion matrix divides by the highest one.
    // What remains has c[n - 1] != 0 and a true degree of n - 1.
    while (n > 1 && c[n - 1] == 0.0)
        --n;
    if (n <= 1)
        return 0;
    auto *rec = si ? static_cast<VKR_EigenSolveRec *>(si->pEigenSolve) : nullptr;
    if (!rec || !rec->routine)
        return 0;

    // The sizes passed to the routine by address are 64-bit integers, so these variables must keep
    // that width.
    const int64_t m = n - 1;
    double *A = allocDoubles(m * m, si);
    double *wr = allocDoubles(m, si);
    double *wi = allocDoubles(m, si);
    double *vl = allocDoubles(m * m, si);
    double *vr = allocDoubles(m * m, si);
    double *work = allocDoubles(4 * m, si);
    int32_t result = 0;
    if (A && wr && wi && vl && vr && work) {
        /* Companion matrix, column-major: ones above the diagonal, the
         * negated monic coefficients in the last row. */
        std::memset(A, 0, sizeof(double) * static_cast<size_t>(m * m));
        for (int64_t i = 0; i + 1 < m; ++i)
            A[i + (i + 1) * m] = 1.0;
        // The eigenvalues of this matrix are the roots. For 2 + 3s + s^2 the rows are (0, 1) and
        // (-2, -3), with eigenvalues -1 and -2.
        for (int64_t j = 0; j < m; ++j)
            A[(m - 1) + j * m] = -(c[j] / c[m]);
        const char jobvl = 'N', jobvr = 'N';
        const int64_t lda = m, ldvl = m, ldvr = m, lwork = 4 * m;
        int64_t info = 0;
        rec->routine(&jobvl, &jobvr, &m, A, &lda, wr, wi, vl, &ldvl, vr, &ldvr, work, &lwork, &info);
        // A non-zero info means that the eigenvalues are not all available, so the result stays 0
        // and the caller sees a wrong root count.
        if (info == 0) {
            int32_t count = 0;
            if (roots) {
                for (int64_t j = 0; j < m; ++j) {
                    roots[j].re = wr[j];
                    roots[j].im = wi[j];
                    // Reflection changes only the sign of the real part. Both members of a complex
                    // pair are reflected and counted, so the pair stays conjugate; a real part of
                    // exactly 0 is left alone.
                    if (mirrorOn && wr[j] > 0.0) {
                        roots[j].re = -wr[j];
                        ++count;
                    }
                }
            }
            *mirror = mirrorOn ? count : 0;
            result = static_cast<int32_t>(m);
        }
    }
    VKR_free(A);
    VKR_free(wr);
    VKR_free(wi);
    VKR_free(vl);
    VKR_free(vr);
    VKR_free(work);
    return result;
}

// Returns 1 when each non-real (re, im) pair has an exact conjugate of its own, else 0, and moves
// that conjugate next to its partner. {1, 2, 3, 0, 1, -2} becomes {1, 2, 1, -2, 3, 0}. K counts
// doubles, not roots, and must be even because the values are read in twos.
int32_t VKR_checkConjugateZeros(double *x, int32_t K)
{
    VKR_ASSERT_MSG(K % 2 == 0, "K%2 == 0", "VKR_checkConjugateZeros");
    int32_t i = 0;
    while (i < K) {
        if (x[i + 1] == 0.0) {
            i += 2;
            continue;
        }
        int32_t j = i + 2;
        while (j < K && !(x[j] == x[i] && x[j + 1] == -x[i + 1]))
            j += 2;
        if (j >= K)
            return 0;
        // Swapping the conjugate into the following slot and then stepping over both means that it
        // cannot serve a second time, so repeated roots need as many conjugates.
        const double re = x[j], im = x[j + 1];
        x[j] = x[i + 2];
        x[j + 1] = x[i + 3];
        x[i + 2] = re;
        x[i + 3] = im;
        i += 4;
    }
    return 1;
}

// `out` needs room for one coefficient per double in the array, and at least one even without
// roots, when the result is the constant 1. Each factor is scaled to 1 in its lowest power, so no
// overall gain is carried.
void computePolyFromRootsArray(double *out, VKR_Array *roots)
{
    out[0] = 1.0;
    const int32_t len = roots ? vkr::arrayLength(roots) : 0;
    if (!roots || !roots->_boundsSet || len == 0)
        return;
    for (int32_t k = 1; k < len; ++k)
        out[k] = 0.0;
    for (int32_t i = 0; i + 1 < len; i += 2) {
        const double re = vkr::arrayValue(roots, i);
        const double im = vkr::arrayValue(roots, i + 1);
        // The member with the positive imaginary part contributes the factor for both, so its
        // conjugate is skipped to avoid counting the pair twice.
        if (im < 0.0)
            continue;
        if (im == 0.0) {
            if (re == 0.0)
                multiplyBy(out, len, 0.0, 1.0, 0.0);
            else
                multiplyBy(out, len, 1.0, -1.0 / re, 0.0);
            continue;
        }
        VKR_ASSERT_MSG(im > 0.0, "im > 0.0", "computePolyFromRootsArray");
        const double q = re * re + im * im;
        // Product of the two conjugate factors: -1 + 2i gives q = 5 and therefore 1 + 0.4s +
        // 0.2s^2.
        multiplyBy(out, len, 1.0, -(2.0 * re / q), 1.0 / q);
    }
}

void initRootInfo(RootInfo *r, double re, double im)
{
    r->re = re;
    r->im = im;
    r->match = -1;
    r->partner = -1;
    r->flags = 0;
    // A complex root already has its conjugate as partner, so it counts as paired from the start
    // and pairRealRoots passes over it.
    if (im != 0.0 || std::isnan(im))
        r->flags |= VKR_ROOT_COMPLEX | VKR_ROOT_PAIRED;
    // The lower half of a conjugate pair is marked as done at once. The matching and the section
    // loops then handle only the upper root, which stands for both.
    if (im < 0.0)
        r->flags |= VKR_ROOT_MATCHED | VKR_ROOT_PLACED;
}

// Matches the closest free pole and zero and returns 1, or 0 when no candidates are left, so
// callers repeat it until it returns 0. Each success marks one of each, which bounds the
// repetition. With poles -1 and -10 and zeros -9 and -2, the first call joins -1 to -2, the next
// -10 to -9.
int32_t matchPoleZeros(int32_t numZeros, int32_t numPoles, RootInfo *zeros, RootInfo *poles,
                       int32_t zerosComplexOnly, int32_t polesComplexOnly)
{
    double best = 1e100;
    int32_t bp = -1, bz = -1;
    for (int32_t p = 0; p < numPoles; ++p) {
        if (poles[p].flags & VKR_ROOT_MATCHED)
            continue;
        if (polesComplexOnly && !(poles[p].flags & VKR_ROOT_COMPLEX))
            continue;
        for (int32_t z = 0; z < numZeros; ++z) {
            if (zeros[z].flags & VKR_ROOT_MATCHED)
                continue;
            if (zerosComplexOnly && !(zeros[z].flags & VKR_ROOT_COMPLEX))
                continue;
            const double d = std::fabs(poles[p].im - zeros[z].im) + std::fabs(poles[p].re - zeros[z].re);
            if (d < best) {
                best = d;
                bp = p;
                bz = z;
            }
        }
    }
    if (bp < 0)
        return 0;
    poles[bp].flags |= VKR_ROOT_MATCHED;
    zeros[bz].flags |= VKR_ROOT_MATCHED;
    poles[bp].match = bz;
    zeros[bz].match = bp;
    return 1;
}

// Joins the two closest unpaired real entries of `roots` into one second-order factor and returns
// 1, or 0 when no pair fits. `other` is the opposite list, into which the match indexes point, so
// matchPoleZeros has to run first. Poles -1, -2 and -9 give the pair (-1, -2) and leave -9 single.
int32_t pairRealRoots(RootInfo *other, RootInfo *roots, int32_t count)
{
    // Valid only for a matched root with a real match index. The lower conjugates have a match of
    // -1, but they are flagged as paired and skipped before this is called.
    auto matchFree = [&](const RootInfo &r) {
        const RootInfo &m = other[r.match];
        return !(m.flags & VKR_ROOT_COMPLEX) && !(m.flags & VKR_ROOT_PAIRED);
    };
    double best = 1e100;
    int32_t bp = -1, bq = -1;
    for (int32_t p = 0; p < count; ++p) {
        if (roots[p].flags & VKR_ROOT_PAIRED)
            continue;
        const bool pMatched = roots[p].flags & VKR_ROOT_MATCHED;
        // Counts how much of the opposite factor the root already claims: 0 for no match, 1 for a
        // single real match, 2 for a match that is complex or already paired. A section holds two
        // roots on each side, so the claims of p and q together may not exceed 2.
        const int load = !pMatched ? 0 : (matchFree(roots[p]) ? 1 : 2);
        for (int32_t q = 0; q < count; ++q) {
            if (q == p || (roots[q].flags & VKR_ROOT_PAIRED))
                continue;
            bool candidate;
            if (!(roots[q].flags & VKR_ROOT_MATCHED))
                candidate = true;
            else if (matchFree(roots[q]))
                candidate = load <= 1;
            else
                candidate = load == 0;
            if (!candidate)
                continue;
            const double d = std::fabs(roots[p].re - roots[q].re);
            if (d < best) {
                best = d;
                bp = p;
                bq = q;
            }
        }
    }
    if (bp < 0)
        return 0;
    roots[bp].flags |= VKR_ROOT_PAIRED;
    roots[bq].flags |= VKR_ROOT_PAIRED;
    roots[bp].partner = bq;
    roots[bq].partner = bp;
    // When both roots bring a real match, those matches land in the same section and are paired
    // here too. Otherwise they could later be joined to different partners and no longer fit.
    if ((roots[bp].flags & VKR_ROOT_MATCHED) && (roots[bq].flags & VKR_ROOT_MATCHED)) {
        RootInfo &mp = other[roots[bp].match];
        RootInfo &mq = other[roots[bq].match];
        mp.flags |= VKR_ROOT_PAIRED;
        mq.flags |= VKR_ROOT_PAIRED;
        mp.partner = roots[bq].match;
        mq.partner = roots[bp].match;
    }
    return 1;
}

// Puts root k into a factor of two (re, im) slots, together with its conjugate or real partner,
// and marks what was used as placed. A complex root needs both slots empty.
void addFactor(RootInfo *list, double *factor, int32_t k)
{
    RootInfo &r = list[k];
    if (r.flags & VKR_ROOT_COMPLEX) {
        VKR_ASSERT_MSG(factor[0] == VKR_FACTOR_EMPTY && factor[2] == VKR_FACTOR_EMPTY,
                       "pole[0] == 3.567891321e193 && pole[2] == 3.567891321e193", "addFactor");
        factor[0] = r.re;
        factor[1] = r.im;
        factor[2] = r.re;
        factor[3] = -r.im;
    } else if (!emptySlot(factor, 0)) {
        VKR_ASSERT_MSG(factor[2] == VKR_FACTOR_EMPTY, "pole[2] == 3.567891321e193", "addFactor");
        factor[2] = r.re;
        factor[3] = 0.0;
    } else {
        factor[0] = r.re;
        factor[1] = 0.0;
        if ((r.flags & VKR_ROOT_PAIRED) && r.partner >= 0) {
            RootInfo &q = list[r.partner];
            VKR_ASSERT_MSG(!(q.flags & VKR_ROOT_COMPLEX), "!pPoleInfo[k]._isCpx", "addFactor");
            VKR_ASSERT_MSG(factor[2] == VKR_FACTOR_EMPTY, "pole[2] == 3.567891321e193", "addFactor");
            factor[2] = q.re;
            factor[3] = 0.0;
            // Marking the partner keeps the section loops from opening a second section for it.
            q.flags |= VKR_ROOT_PLACED;
        }
    }
    r.flags |= VKR_ROOT_PLACED;
}

// Turns a factor into p[0] + p[1] s + p[2] s^2 with the lowest non-zero coefficient equal to 1.
// Empty slots lower the degree, and a root at the origin contributes a plain s, because dividing
// by it is impossible.
void convertBiquadPoleToPoly(const double *z, double *p)
{
    const bool e1 = emptySlot(z, 0), e2 = emptySlot(z, 1);
    if (e1 && e2) {
        p[0] = 1.0;
        p[1] = 0.0;
        p[2] = 0.0;
        return;
    }
    if (e1 || e2) {
        const double re = e1 ? z[2] : z[0];
        if (e1)
            VKR_ASSERT_MSG(z[3] == 0.0, "zero[3] == 0.0", "convertBiquadPoleToPoly");
        else
            VKR_ASSERT_MSG(z[1] == 0.0, "zero[1] == 0.0", "convertBiquadPoleToPoly");
        p[2] = 0.0;
        if (re == 0.0) {
            p[0] = 0.0;
            p[1] = 1.0;
        } else {
            p[0] = 1.0;
            // A root r becomes 1 - s/r, so -2 gives 1 + 0.5s.
            p[1] = -1.0 / re;
        }
        return;
    }
    const bool z1 = z[0] == 0.0 && z[1] == 0.0, z2 = z[2] == 0.0 && z[3] == 0.0;
    if (z1 && z2) {
        p[0] = 0.0;
        p[1] = 0.0;
        p[2] = 1.0;
        return;
    }
    if (z1 || z2) {
        if (z1)
            VKR_ASSERT_MSG(z[3] == 0.0, "zero[3] == 0.0", "convertBiquadPoleToPoly");
        else
            VKR_ASSERT_MSG(z[1] == 0.0, "zero[1] == 0.0", "convertBiquadPoleToPoly");
        // One root at the origin and one real root r: s * (1 - s/r) = s - s^2/r.
        const double r = z1 ? z[2] : z[0];
        p[0] = 0.0;
        p[1] = 1.0;
        p[2] = -1.0 / r;
        return;
    }
    // The product of the roots is real for two real roots as well as for a conjugate pair. For -1
    // + 2i and -1 - 2i it is 1 + 4 = 5, so p[2] = 0.2 and p[1] = -0.2 * -2 = 0.4.
    p[0] = 1.0;
    p[2] = 1.0 / (z[2] * z[0] - z[3] * z[1]);
    p[1] = -p[2] * (z[0] + z[2]);
}

void VKR_setBiquadCoeffs(VKR_Biquad *bq, const double *zeroFactor, const double *poleFactor, double *gain)
{
    double b[3], a[3];
    convertBiquadPoleToPoly(zeroFactor, b);
    convertBiquadPoleToPoly(poleFactor, a);
    // The scale f is taken from the poles where they define one, otherwise from the zeros,
    // otherwise a fixed value. A negative f2 means that the square still has to be derived from f.
    double f, f2 = -1.0;
    if (a[2] != 0.0 && a[0] != 0.0)
        f = std::sqrt(std::fabs(a[2] / a[0]));
    else if (a[2] != 0.0 && a[0] == 0.0 && a[1] != 0.0)
        f = std::fabs(a[2] / a[1]);
    else if (a[2] == 0.0 && a[1] != 0.0 && a[0] != 0.0)
        f = std::fabs(a[1] / a[0]);
    else if (b[2] != 0.0 && b[0] != 0.0)
        f = std::sqrt(std::fabs(b[2] / b[0]));
    else if (b[2] != 0.0 && b[0] == 0.0 && b[1] != 0.0)
        f = std::fabs(b[2] / b[1]);
    else if (b[2] == 0.0 && b[1] != 0.0 && b[0] != 0.0)
        f = std::fabs(b[1] / b[0]);
    else {
        f = 1e-6;
        f2 = 1e-12;
    }
    if (f2 < 0.0)
        f2 = f * f;
    // The section is rewritten in the variable f * s, which is why the first-order terms are
    // divided by f and the second-order ones by f^2. Poles 1 + 0.4s + 0.2s^2 give f = 0.447, a1 =
    // 0.894 and a2 = 1.
    bq->f = f;
    bq->a0 = a[0];
    bq->a1 = a[1] / f;
    bq->a2 = a[2] / f2;
    bq->b0 = b[0];
    bq->b1 = b[1] / f;
    bq->b2 = b[2] / f2;
    const double ab1 = std::fabs(bq->b1), ab2 = std::fabs(bq->b2);
    // Limits the scaled numerator terms to 1.5 and moves the excess into the gain, which keeps the
    // product unchanged. With b1 = 3 and b2 = 1, r is 2: b1 becomes 1.5, b2 0.5, b0 is halved and
    // the gain doubles.
    if (ab2 > 1.5 || ab1 > 1.5) {
        const double r = (ab2 > ab1 ? ab2 : ab1) / 1.5;
        bq->b0 /= r;
        bq->b1 /= r;
        bq->b2 /= r;
        *gain *= r;
    }
}

// Factors numerator and denominator, groups the roots into sections and stores the sections and
// the overall gain. A failed step clears ok, which skips the rest but still reaches the two frees;
// the biquads and _gain then keep their former values.
void computeCoeffs_lap_p(VKR_OpBranch_lap *op)
{
    VKR_SimInterface *si = op->inst->pSimInterface;
    const int32_t N = op->_numerN, M = op->_denomN;
    auto *zeros = N > 0 ? static_cast<RootInfo *>(VKR_malloc(sizeof(RootInfo) * N, si, op->inst, op->name)) : nullptr;
    auto *poles = M > 0 ? static_cast<RootInfo *>(VKR_malloc(sizeof(RootInfo) * M, si, op->inst, op->name)) : nullptr;
    double gain = 1.0;
    bool ok = (N == 0 || zeros) && (M == 0 || poles);

    if (ok && (op->_flags & VKR_LAP_NUMER_POLY)) {
        const int32_t len = vkr::arrayLength(op->_pNumer);
        if (len >= 1)
            gain = firstNonZero(op->_pNumer);
        int32_t unused = 0;
        if (len >= 2)
            ok = polyRootsInto(op, op->_pNumer, N, zeros, false, &unused,
                               "Unable to accurately factor numerator polynomial for operator '%s'. Please use an "
                               "alternate formulation");
    } else if (ok) {
        ok = rootPairsInto(op, op->_pNumer, N, zeros, "Complex zeros must have corresponding conjugates for '%s'.");
    }

    if (ok && (op->_flags & VKR_LAP_DENOM_POLY)) {
        const int32_t len = vkr::arrayLength(op->_pDenom);
        // The sections start from 1, so the factor left out of the denominator is divided out
        // here: 4 + 2s becomes 1 + 0.5s with a gain of 1/4.
        gain = gain / firstNonZero(op->_pDenom);
        int32_t mirrored = 0;
        if (len >= 2)
            ok = polyRootsInto(op, op->_pDenom, M, poles, true, &mirrored,
                               "Unable to accurately factor denominator polynomial for operator '%s'. Please use "
                               "an alternate formulation");
        if (ok && mirrored > 0) {
            char text[2048];
            std::snprintf(text, sizeof text,
                          "During factorization of the denominator for %s.%s,\n     (%d) unstable roots were "
                          "mirrored to the left half plane.",
                          VKR_GetHierName(op->inst), op->name, mirrored);
            VKR_Message(si, op->inst, nullptr, VKR_MSG_WARNING, text);
        }
    } else if (ok) {
        ok = rootPairsInto(op, op->_pDenom, M, poles, "Complex poles must have corresponding conjugates for '%s'.");
    }

    if (ok) {
        // Complex poles take complex zeros first, since both fill a whole factor; only then is the
        // rest matched by distance alone. Pairing comes last because it depends on the matches.
        while (matchPoleZeros(N, M, zeros, poles, 1, 1)) {
        }
        while (matchPoleZeros(N, M, zeros, poles, 0, 0)) {
        }
        while (pairRealRoots(zeros, poles, M)) {
        }
        while (pairRealRoots(poles, zeros, N)) {
        }

        int32_t biquadNum = 0;
        double zf[4], pf[4];
        // Uses the current zf and pf and adds any numerator scaling to the shared gain. The index
        // advances even without a biquad object, so the final count check still holds.
        auto section = [&]() {
            VKR_ASSERT_MSG(biquadNum < op->_numBiquads, "biquadNum < pOp->_numBiquads", "computeCoeffs_lap_p");
            if (op->_pBiquads && op->_pBiquads[biquadNum])
                VKR_setBiquadCoeffs(op->_pBiquads[biquadNum], zf, pf, &gain);
            ++biquadNum;
        };
        for (int32_t p = 0; p < M; ++p) {
            if (poles[p].flags & VKR_ROOT_PLACED)
                continue;
            clearFactor(zf);
            clearFactor(pf);
            addFactor(poles, pf, p);
            // If both real poles have zeros, those zeros were paired with each other, so adding
            // one brings in the other. The second branch covers a pair in which only the partner
            // has a match.
            if (poles[p].flags & VKR_ROOT_MATCHED) {
                addFactor(zeros, zf, poles[p].match);
            } else if (!(poles[p].flags & VKR_ROOT_COMPLEX) && (poles[p].flags & VKR_ROOT_PAIRED) &&
                       poles[p].partner >= 0 && (poles[poles[p].partner].flags & VKR_ROOT_MATCHED)) {
                addFactor(zeros, zf, poles[poles[p].partner].match);
            }
            section();
        }
        // Zeros that found no pole get sections of their own, with an empty pole factor that
        // converts to the constant 1.
        for (int32_t z = 0; z < N; ++z) {
            if (zeros[z].flags & VKR_ROOT_PLACED)
                continue;
            clearFactor(zf);
            clearFactor(pf);
            addFactor(zeros, zf, z);
            section();
        }
        VKR_ASSERT_MSG(biquadNum == op->_numBiquads, "biquadNum == pOp->_numBiquads", "computeCoeffs_lap_p");

        /* The most damped section (largest normalised a1) first. */
        bool swapped = op->_pBiquads && biquadNum >= 2;
        while (swapped) {
            swapped = false;
            for (int32_t k = 0; k + 1 < biquadNum; ++k) {
                VKR_Biquad *x = op->_pBiquads[k], *y = op->_pBiquads[k + 1];
                // The strict comparison leaves equal sections in place; swapping those too would
                // keep the loop running forever.
                if (x && y && y->a1 > x->a1) {
                    const Coeffs cx = coeffsOf(x);
                    setCoeffs(x, coeffsOf(y));
                    setCoeffs(y, cx);
                    swapped = true;
                }
            }
        }
        // Stored only now, because each section may have moved part of its numerator scale into
        // the gain.
        op->_gain = gain;
    }
    VKR_free(zeros);
    VKR_free(poles);
}

}  // extern "C"
