/* Laplace filters: topology, stamps, direct-form coefficients and the loads
 * of both realisations. The section coefficients come from polyroots.cpp. */
#include "vkr/laplace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "opsupport.h"
#include "vkr/arith.h"
#include "vkr/assert.h"
#include "vkr/memory.h"
#include "vkr/polyroots.h"

namespace {

// Elements come from VKR_calloc, so a new table starts out zeroed. A count of zero or less gives
// null, the same answer as a failed allocation, so callers can't tell the two apart.
template <class T>
T *allocTable(int32_t n, VKR_OpBranch_lap *op)
{
    if (n <= 0)
        return nullptr;
    return static_cast<T *>(VKR_calloc(static_cast<size_t>(n), sizeof(T), op->inst->pSimInterface, op->inst, op->name));
}

// The copy is bytewise: pointers held inside the elements still point at the source's data.
// VKR_OpClone_lap therefore replaces the name of each section it copies this way.
template <class T>
T *copyTable(const T *src, int32_t n, VKR_OpBranch_lap *op)
{
    if (!src || n <= 0)
        return nullptr;
    T *t = allocTable<T>(n, op);
    if (t)
        std::memcpy(t, src, sizeof(T) * static_cast<size_t>(n));
    return t;
}

bool isDirect(const VKR_OpBranch_lap *op)
{
    return (op->_flags & VKR_LAP_DIRECT_FORM) != 0;
}

/* A polynomial side without its array: the filter has nothing to do. */
bool missingPolynomial(const VKR_OpBranch_lap *op)
{
    // Only a side given as a polynomial needs its array here; a side given by roots passes without
    // one.
    return ((op->_flags & VKR_LAP_DENOM_POLY) && !op->_pDenom) || ((op->_flags & VKR_LAP_NUMER_POLY) && !op->_pNumer);
}

/* Topology made its variables (an error stops it before). */
bool realised(const VKR_OpBranch_lap *op)
{
    // The form flag picks which table counts. Both tables are null until VKR_lapFinalizeTopology
    // has run, so loads and stamps before that, or after a rejected topology, do nothing.
    return isDirect(op) ? op->_pStateVars != nullptr : op->_pBiquads != nullptr;
}

void freeJacTable(VKR_OpBranch_lap *op)
{
    if (op->_pJacStamps) {
        // The row count comes from _order, so _order must still hold the value it had when the
        // table was built.
        for (int32_t j = 0; j <= op->_order; ++j)
            VKR_free(op->_pJacStamps[j]);
        VKR_free(op->_pJacStamps);
        op->_pJacStamps = nullptr;
    }
}

// Nulling the pointers lets VKR_lapSetStamp call this before building new tables and again when an
// allocation fails halfway, without freeing anything twice.
void freeStampTables(VKR_OpBranch_lap *op)
{
    VKR_free(op->_pOutJacStamps);
    VKR_free(op->_pRhsStamps);
    VKR_free(op->_pQRhsStamps);
    op->_pOutJacStamps = op->_pRhsStamps = op->_pQRhsStamps = nullptr;
    freeJacTable(op);
}

bool allZero(const VKR_Array *a)
{
    for (int32_t i = 0; i < vkr::arrayLength(a); ++i)
        if (vkr::arrayValue(a, i) != 0.0)
            return false;
    return true;
}

/* Direct or section form, from the denominator's kind and order and the
 * two simulator parameters. */
bool chooseDirectForm(VKR_OpBranch_lap *op)
{
    // This reads _denomN, which has to be set beforehand. The numerator's order plays no part in
    // the choice.
    VKR_SimParamEntry *pd = VKR_getSimParamCallback(op->inst, "maxLaplace_d_Order");
    VKR_SimParamEntry *pp = VKR_getSimParamCallback(op->inst, "maxLaplace_p_Order");
    const int32_t D = pd ? vkr::truncToInt32(vkr::simParamValue(pd, nullptr, 0.0)) : 0;
    const int32_t P = pp ? vkr::truncToInt32(vkr::simParamValue(pp, nullptr, 0.0)) : 0;
    const bool dActive = pd && D > 0;
    const bool pActive = !pp || P >= 0;
    // A polynomial denominator uses sections only from order D upward. With D = 4, order 3 is
    // direct and order 4 uses sections; a missing parameter or D <= 0 leaves every order direct.
    if (op->_flags & VKR_LAP_DENOM_POLY)
        return !(dActive && op->_denomN >= D);
    // For poles the sense is reversed: low orders use sections. With P = 3, two poles give
    // sections and three give the direct form. A missing parameter counts as 0 and gives the
    // direct form, while a negative P gives sections.
    return pActive && P <= op->_denomN;
}

void createDirectForm(VKR_OpBranch_lap *op, void *data, int32_t keepName)
{
    // A set _branchVar means the variables already exist; the topology is to be made once per
    // operator.
    VKR_ASSERT_MSG(op->_branchVar == 0, "pOp->_branchVar == 0", "VKR_lapFinalizeTopology");
    op->_branchVar = createSystemStateVar(op->name, op->inst, nullptr, data, keepName);
    // There is one variable more than the order: x0 carries the input equation and x1 to xR are
    // scaled derivatives of it, tied together by the rows in loadDirect. The filter's output is
    // the separate _branchVar.
    op->_pStateVars = allocTable<VKR_StateVar *>(op->_order + 1, op);
    if (!op->_pStateVars)
        return;
    char buf[2048];
    for (int32_t k = 0; k <= op->_order; ++k) {
        vkr::opName(buf, "%s_x%d", op->name, k);
        op->_pStateVars[k] = createSystemStateVar(buf, op->inst, nullptr, data, keepName);
    }
    // The filter's argument is added to the row of x0, so x0 serves as the input variable in this
    // form.
    op->_inputVar = op->_pStateVars[0];
}

// Builds a chain in which each section's input is the output variable of the one before. For order
// 3 the path is aux, section 0, section 1, and the output of section 1 is also the filter's
// output, so no extra variable or equation is needed for it.
void createSectionForm(VKR_OpBranch_lap *op, void *data, int32_t keepName)
{
    VKR_ASSERT_MSG(op->_branchVar == 0, "pOp->_branchVar == 0", "VKR_lapFinalizeTopology");
    char buf[2048];
    vkr::opName(buf, "%s_aux", op->name);
    op->_inputVar = createSystemStateVar(buf, op->inst, nullptr, data, keepName);
    VKR_ASSERT_MSG(op->_numBiquads > 0, "pOp->_numBiquads > 0", "VKR_lapFinalizeTopology");
    op->_pBiquads = allocTable<VKR_Biquad *>(op->_numBiquads, op);
    if (!op->_pBiquads)
        return;
    VKR_StateVar *in = op->_inputVar;
    for (int32_t k = 0; k < op->_numBiquads; ++k) {
        /* Zero-filled so that a filter whose coefficients could not be
         * computed loads defined values. */
        auto *bq = static_cast<VKR_Biquad *>(
            VKR_calloc(1, sizeof(VKR_Biquad), op->inst->pSimInterface, op->inst, op->name));
        // The entry is stored before the null test. If the allocation fails, this and the later
        // entries stay null, and the loops that load, stamp, clone and free sections test for
        // that.
        op->_pBiquads[k] = bq;
        if (!bq)
            return;
        vkr::opName(buf, "%s_%d", op->name, k);
        // The name is a separate allocation owned by the section, because buf is reused for the
        // next name; freeSections releases it.
        bq->name = VKR_strdup(buf, op->inst->pSimInterface, op->inst);
        bq->inst = op->inst;
        bq->_inVar = in;
        bq->_outVar = createSystemStateVar(buf, op->inst, nullptr, data, keepName);
        vkr::opName(buf, "%s_i", bq->name ? bq->name : "");
        bq->_intVar = createSystemStateVar(buf, op->inst, nullptr, data, keepName);
        in = bq->_outVar;
    }
    op->_branchVar = in;
}

void freeSections(VKR_OpBranch_lap *op)
{
    if (!op->_pBiquads)
        return;
    for (int32_t k = 0; k < op->_numBiquads; ++k) {
        if (op->_pBiquads[k])
            VKR_free(op->_pBiquads[k]->name);
        VKR_free(op->_pBiquads[k]);
    }
    VKR_free(op->_pBiquads);
    op->_pBiquads = nullptr;
}

// Takes ownership of value and frees what the slot held before, so recomputing coefficients
// neither leaks nor leaves the slot pointing at freed memory.
void replaceBuffer(double *&slot, double *value)
{
    VKR_free(slot);
    slot = value;
}

/* Coefficients of one side as an ascending polynomial of `count` entries:
 * the array's own values, or the polynomial of its roots. */
double *polynomialOf(VKR_OpBranch_lap *op, VKR_Array *a, bool isPoly, int32_t count)
{
    // The buffer is at least as long as the source array, which for roots holds two numbers per
    // root and can exceed count. Four roots need 5 coefficients but come as 8 numbers, so room is
    // 8. Entries past count are not used by computeCoeffs_lap_d.
    const int32_t room = std::max(count, std::max(vkr::arrayLength(a), 1));
    double *p = allocTable<double>(room, op);
    if (!p)
        return nullptr;
    if (isPoly) {
        for (int32_t k = 0; k < count; ++k)
            p[k] = vkr::arrayValue(a, k);
    } else {
        computePolyFromRootsArray(p, a);
    }
    return p;
}

void loadRhs(VKR_LoadFn slot, VKR_StampHandle h, double v, VKR_ContribLoader *ldr, VKR_DeviceInst *inst)
{
    VKR_opLoad1(slot, h, v, ldr, inst);
}

// With w, y and v the section's input, output and inner variable, the rows are a0*y - b0*w -
// d/dt(f*v) = 0 and v + a1*y - b1*w + d/dt(f*(a2*y - b2*w)) = 0. Eliminating v and writing p for f
// times d/dt gives y/w = (b0 + b1*p + b2*p*p) / (a0 + a1*p + a2*p*p).
void loadSections(VKR_OpBranch_lap *op, VKR_ContribLoader *ldr, bool jacobian)
{
    VKR_DeviceInst *inst = op->inst;
    const double aux = ldr->pGetSol(op->_inputVar, ldr, inst);
    // This row holds only aux; VKR_lapSetArg adds the scaled input to the same row with a minus
    // sign, which makes aux follow the input.
    loadRhs(ldr->pLoadStaticRhs, op->_inputStamp, aux, ldr, inst);
    if (jacobian)
        loadRhs(ldr->pLoadStaticDoublet, op->_diagStamp, 1.0, ldr, inst);
    for (int32_t k = 0; k < op->_numBiquads; ++k) {
        const VKR_Biquad *bq = op->_pBiquads[k];
        if (!bq)
            continue;
        const double w = ldr->pGetSol(bq->_inVar, ldr, inst);
        const double v = ldr->pGetSol(bq->_intVar, ldr, inst);
        const double y = ldr->pGetSol(bq->_outVar, ldr, inst);
        const double f = bq->f;
        loadRhs(ldr->pLoadStaticRhs, bq->_outRhs, bq->a0 * y - bq->b0 * w, ldr, inst);
        loadRhs(ldr->pLoadReactiveRhs, bq->_outQRhs, -f * v, ldr, inst);
        if (jacobian) {
            loadRhs(ldr->pLoadStaticDoublet, bq->_yy, bq->a0, ldr, inst);
            loadRhs(ldr->pLoadStaticDoublet, bq->_yw, -bq->b0, ldr, inst);
            loadRhs(ldr->pLoadReactiveDoublet, bq->_yv, -f, ldr, inst);
        }
        // The inner variable collects the first- and second-order terms. The reactive term of the
        // output row differentiates it once more, so the second derivative needs no further
        // variable.
        loadRhs(ldr->pLoadStaticRhs, bq->_intRhs, v + bq->a1 * y - bq->b1 * w, ldr, inst);
        loadRhs(ldr->pLoadReactiveRhs, bq->_intQRhs, f * (bq->a2 * y - bq->b2 * w), ldr, inst);
        if (jacobian) {
            loadRhs(ldr->pLoadStaticDoublet, bq->_vv, 1.0, ldr, inst);
            loadRhs(ldr->pLoadStaticDoublet, bq->_vy, bq->a1, ldr, inst);
            loadRhs(ldr->pLoadStaticDoublet, bq->_vw, -bq->b1, ldr, inst);
            // _vy and _vw each receive a static and a reactive part through one handle. Each value
            // must stay the derivative of the matching right-hand side term above, or Newton
            // iterations converge badly.
            loadRhs(ldr->pLoadReactiveDoublet, bq->_vy, f * bq->a2, ldr, inst);
            loadRhs(ldr->pLoadReactiveDoublet, bq->_vw, -f * bq->b2, ldr, inst);
        }
    }
}

// Row 0 sums the x[k] whose denominator coefficient is nonzero, row j states x[j] = s[j] * d/dt
// x[j-1], and the output row sets _branchVar to the numerator's weighted sum of the x[k]. The
// signs match VKR_lapSetArg, which subtracts the input from row 0.
void loadDirect(VKR_OpBranch_lap *op, VKR_ContribLoader *ldr, bool jacobian)
{
    VKR_DeviceInst *inst = op->inst;
    const int32_t R = op->_order, M = op->_denomN, N = op->_numerN;
    VKR_StateVar **x = op->_pStateVars;
    auto sol = [&](int32_t k) { return ldr->pGetSol(x[k], ldr, inst); };

    double f0 = 0.0;
    // The weight is 1 for each term kept, since computeCoeffs_lap_d has moved the denominator's
    // values into the scales. Without the nonzero table no term is added.
    for (int32_t k = 0; k <= M; ++k)
        if (op->_pDenomNonZero && op->_pDenomNonZero[k])
            f0 += sol(k);
    loadRhs(ldr->pLoadStaticRhs, op->_pRhsStamps[0], f0, ldr, inst);
    if (jacobian)
        for (int32_t k = 0; k <= M; ++k)
            if (op->_pDenomNonZero && op->_pDenomNonZero[k])
                loadRhs(ldr->pLoadStaticDoublet, op->_pJacStamps[0][k], 1.0, ldr, inst);

    // The rows run to _order, not just the denominator's order, because a numerator of higher
    // order needs the further derivatives as well.
    for (int32_t j = 1; j <= R; ++j) {
        const double s = op->_pScale ? op->_pScale[j] : 1.0;
        loadRhs(ldr->pLoadStaticRhs, op->_pRhsStamps[j], sol(j), ldr, inst);
        loadRhs(ldr->pLoadReactiveRhs, op->_pQRhsStamps[j], -s * sol(j - 1), ldr, inst);
        if (jacobian) {
            loadRhs(ldr->pLoadStaticDoublet, op->_pJacStamps[j][1], 1.0, ldr, inst);
            loadRhs(ldr->pLoadReactiveDoublet, op->_pJacStamps[j][0], -s, ldr, inst);
        }
    }

    double out = ldr->pGetSol(op->_branchVar, ldr, inst);
    for (int32_t k = 0; k <= N; ++k)
        out -= (op->_pNumerCoeffs ? op->_pNumerCoeffs[k] : 0.0) * sol(k);
    loadRhs(ldr->pLoadStaticRhs, op->_outRhsStamp, out, ldr, inst);
    if (jacobian) {
        for (int32_t k = 0; k <= N; ++k)
            loadRhs(ldr->pLoadStaticDoublet, op->_pOutJacStamps[k],
                    -(op->_pNumerCoeffs ? op->_pNumerCoeffs[k] : 0.0), ldr, inst);
        loadRhs(ldr->pLoadStaticDoublet, op->_diagStamp, 1.0, ldr, inst);
    }
}

void load(VKR_OpBranch_lap *op, VKR_ContribLoader *ldr, bool jacobian)
{
    if (missingPolynomial(op) || !realised(op))
        return;
    // The arrays are refreshed before the coefficients are tested, so a changed value takes effect
    // in this same load.
    const bool changed = vkr::refreshArrays(op->_pNumer, op->_pDenom, op->inst, ldr);
    if (!(op->_flags & VKR_LAP_COEFFS_DONE) || changed) {
        if (isDirect(op))
            computeCoeffs_lap_d(op);
        else
            computeCoeffs_lap_p(op);
        // The flag is set after the first computation and the change marks are cleared, so later
        // loads reuse the coefficients until an array changes again.
        op->_flags |= VKR_LAP_COEFFS_DONE;
        if (op->_pNumer)
            op->_pNumer->_changed = 0;
        if (op->_pDenom)
            op->_pDenom->_changed = 0;
    }
    if (isDirect(op))
        loadDirect(op, ldr, jacobian);
    else
        loadSections(op, ldr, jacobian);
}

/* The module's variable array against the operator's copy of it. */
void refreshCopy(VKR_Array *moduleArray, VKR_Array *copy, bool owned)
{
    // Only a variable module array with a separate copy owned by the operator needs this. If both
    // pointers are the same array there is nothing to copy.
    if (!moduleArray || !moduleArray->_isVariable || !owned || !copy || copy == moduleArray)
        return;
    if (arrayDiff(moduleArray, copy)) {
        VKR_assignArray(copy, moduleArray);
        // Marks the copy as changed; load clears the mark once it has recomputed the coefficients.
        copy->_changed = 1;
    }
}

}  // namespace

/* ------------------------------------------------------------------ */
/* Direct-form coefficients                                             */
/* ------------------------------------------------------------------ */

void computeCoeffs_lap_d(VKR_OpBranch_lap *op)
{
    // Rescales both polynomials so that each denominator coefficient kept becomes 1 up to
    // rounding, with its size moved into the scales s[j]. Denominator {2, 4, 6} becomes {1, 2, 3},
    // then s[1] = 2 leaves {1, 1, 1.5} and s[2] = 1.5 leaves {1, 1, 1}. So x1 is 2 times the
    // derivative of x0 and x2 is 3 times its second derivative.
    const int32_t M = op->_denomN, N = op->_numerN, R = op->_order;
    double *a = polynomialOf(op, op->_pDenom, op->_flags & VKR_LAP_DENOM_POLY, M + 1);
    double *b = polynomialOf(op, op->_pNumer, op->_flags & VKR_LAP_NUMER_POLY, N + 1);
    double *s = allocTable<double>(R + 1, op);
    uint8_t *nonZero = allocTable<uint8_t>(M + 1, op);
    // On failure the new buffers are dropped and the operator keeps the coefficients it already
    // had.
    if (!a || !b || !s || !nonZero) {
        VKR_free(a);
        VKR_free(b);
        VKR_free(s);
        VKR_free(nonZero);
        return;
    }

    // Dividing both sides by a[0] leaves the ratio unchanged. When a[0] is zero the factor is 1,
    // a[0] stays zero, and x0 drops out of the row 0 sum.
    const double c = a[0] != 0.0 ? 1.0 / a[0] : 1.0;
    for (int32_t k = 0; k <= M; ++k)
        a[k] = c * a[k];
    for (int32_t k = 0; k <= N; ++k)
        b[k] = c * b[k];

    s[0] = 1.0;
    for (int32_t j = 1; j <= M; ++j) {
        double r;
        if (a[j] != 0.0) {
            s[j] = a[j];
            r = 1.0 / a[j];
        } else {
            // A zero coefficient cannot serve as a scale. This substitute keeps row j solvable and
            // the factor r makes up for it in the higher coefficients; a[j] itself stays zero and
            // is left out of row 0.
            s[j] = 1e-6;
            r = 1e6;
        }
        // Scale j is contained in x[j] and in every later x[k], so all coefficients from j upward
        // are divided by it, in the numerator as well. The loop must run upward because each scale
        // uses values already reduced by the earlier ones.
        for (int32_t k = j; k <= M; ++k)
            a[k] *= r;
        for (int32_t k = j; k <= N; ++k)
            b[k] *= r;
    }
    for (int32_t k = 0; k <= M; ++k)
        nonZero[k] = a[k] != 0.0;

    // Derivatives above the denominator's order occur only in the numerator, so their scales come
    // from b. Together the two loops fill s[1] to s[R].
    for (int32_t j = (M > 0 ? M : 0) + 1; j <= N; ++j) {
        double r;
        if (b[j] != 0.0) {
            s[j] = b[j];
            r = 1.0 / b[j];
        } else {
            s[j] = 1e-6;
            r = 1e6;
        }
        for (int32_t k = j; k <= N; ++k)
            b[k] *= r;
    }

    // Starting at 1 means the numerator is only ever scaled down. With b = {0, 50} the gain is 50
    // and b becomes {0, 1}; with b = {0.2} the gain stays 1. VKR_lapSetArg multiplies the input by
    // the gain, which restores the size of the output.
    double dmax = 1.0;
    for (int32_t k = 0; k <= N; ++k)
        if (std::fabs(b[k]) > dmax)
            dmax = std::fabs(b[k]);
    for (int32_t k = 0; k <= N; ++k)
        b[k] = b[k] / dmax;
    op->_gain = dmax;

    // The new tables are handed over only after all of them are complete; a was needed for the
    // computation alone and is freed.
    replaceBuffer(op->_pScale, s);
    replaceBuffer(op->_pNumerCoeffs, b);
    VKR_free(op->_pDenomNonZero);
    op->_pDenomNonZero = nonZero;
    VKR_free(a);
}

/* ------------------------------------------------------------------ */
/* Entry points                                                         */
/* ------------------------------------------------------------------ */

extern "C" {

// Returns 1 for a difference and 0 for equality. Two null arrays are equal, and a null array
// differs from one that is not. Length and type are compared first, so the value loop runs over
// equal lengths.
int32_t arrayDiff(VKR_Array *a, VKR_Array *b)
{
    if (!a || !b)
        return a != b;
    if (a->_dataLen != b->_dataLen || a->_arrayType != b->_arrayType)
        return 1;
    for (int32_t i = 0; i < a->_dataLen; ++i)
        if (vkr::realDiffers(vkr::arrayValue(a, i), vkr::arrayValue(b, i)))
            return 1;
    return 0;
}

VKR_OpBranch_lap *VKR_createOpBranch_lap(const char *name, VKR_DeviceInst *inst, int32_t numerIsZeros,
                                         int32_t denomIsPoles)
{
    auto *op = static_cast<VKR_OpBranch_lap *>(
        VKR_calloc(1, sizeof(VKR_OpBranch_lap), inst->pSimInterface, inst, name));
    if (!op)
        return nullptr;
    // The pointer is kept, not copied, and VKR_destroyOpBranch_lap does not free it, so the string
    // must outlive the operator and its clones.
    op->name = name;
    op->inst = inst;
    if (!numerIsZeros)
        op->_flags |= VKR_LAP_NUMER_POLY;
    if (!denomIsPoles)
        op->_flags |= VKR_LAP_DENOM_POLY;
    // A gain of 1 leaves the input unscaled until coefficients have been computed.
    op->_gain = 1.0;
    return op;
}

void VKR_lapInitArrayArg(VKR_OpBranch_lap *op, VKR_Array *numer, VKR_Array *denom)
{
    // Arrays owned from an earlier call are released and their flags cleared first. The flags are
    // then set anew from what adoptArray reports, since cloning and destruction rely on them to
    // know what belongs to the operator.
    vkr::freeOwnedArray(op->_pNumer, op->_flags & VKR_LAP_OWNS_NUMER);
    vkr::freeOwnedArray(op->_pDenom, op->_flags & VKR_LAP_OWNS_DENOM);
    op->_flags &= static_cast<uint8_t>(~(VKR_LAP_OWNS_NUMER | VKR_LAP_OWNS_DENOM));
    bool ownN, ownD;
    op->_pNumer = vkr::adoptArray(numer, ownN);
    op->_pDenom = vkr::adoptArray(denom, ownD);
    if (ownN)
        op->_flags |= VKR_LAP_OWNS_NUMER;
    if (ownD)
        op->_flags |= VKR_LAP_OWNS_DENOM;
}

void VKR_lapFinalizeTopology(VKR_OpBranch_lap *op, void *data, int32_t keepName)
{
    if (missingPolynomial(op))
        return;
    VKR_SimInterface *si = op->inst->pSimInterface;
    const bool numerPoly = op->_flags & VKR_LAP_NUMER_POLY;
    const bool denomPoly = op->_flags & VKR_LAP_DENOM_POLY;
    const int32_t n = vkr::arrayLength(op->_pNumer);
    const int32_t d = vkr::arrayLength(op->_pDenom);

    // Roots are given as pairs of numbers, so an odd count cannot be split into roots. Returning
    // here leaves no variables, and realised then keeps the later calls from doing anything.
    if (!denomPoly && d % 2 != 0) {
        vkr::opError(si, op->inst, "Operator '%s' expects an even number of denominator coefficients.", op->name);
        return;
    }
    if (!numerPoly && n % 2 != 0) {
        vkr::opError(si, op->inst, "Operator '%s' expects an even number of numerator coefficients.", op->name);
        return;
    }
    // An empty or all-zero polynomial is rejected only when _digID is negative; for other arrays
    // this test is skipped.
    if (denomPoly && op->_pDenom->_digID < 0 && (d <= 0 || allZero(op->_pDenom))) {
        vkr::opError(si, op->inst, "In laplace operators, the denominator polynomial cannot be 0");
        return;
    }
    if (numerPoly && op->_pNumer->_digID < 0 && (n <= 0 || allZero(op->_pNumer))) {
        vkr::opError(si, op->inst, "In laplace operators, the numerator polynomial should not be 0");
        return;
    }

    // A polynomial of n entries has order n - 1, while n numbers describe n / 2 roots. Three
    // denominator coefficients give order 2, as do four numbers for two poles.
    op->_numerN = numerPoly ? n - 1 : n / 2;
    op->_denomN = denomPoly ? d - 1 : d / 2;
    const bool direct = chooseDirectForm(op);
    if (direct)
        op->_flags |= VKR_LAP_DIRECT_FORM;
    else
        op->_flags &= static_cast<uint8_t>(~VKR_LAP_DIRECT_FORM);
    op->_order = op->_numerN > op->_denomN ? op->_numerN : op->_denomN;
    // Each section covers two orders, with odd orders rounded up: order 3 and order 4 both take 2
    // sections.
    op->_numBiquads = direct ? 0 : (op->_order + 1) / 2;
    VKR_ASSERT_MSG(op->_denomN >= 0, "pOp->_denomN >= 0", "VKR_lapFinalizeTopology");
    VKR_ASSERT_MSG(op->_numerN >= 0, "pOp->_numerN >= 0", "VKR_lapFinalizeTopology");

    if (direct)
        createDirectForm(op, data, keepName);
    else
        createSectionForm(op, data, keepName);
}

// Fetches the handles that the load functions write through, so it has to run after
// VKR_lapFinalizeTopology and before the first load.
void VKR_lapSetStamp(VKR_OpBranch_lap *op, void *data)
{
    if (missingPolynomial(op) || !realised(op))
        return;
    VKR_DeviceInst *inst = op->inst;
    VKR_SimInterface *si = inst->pSimInterface;
    auto rhs = [&](VKR_StateVar *v) { return si->pGetRhsStamp(v, nullptr, 0, inst, data); };
    auto qrhs = [&](VKR_StateVar *v) { return si->pGetReactiveRhsStamp(v, nullptr, 0, inst, data); };
    auto jac = [&](VKR_StateVar *r, VKR_StateVar *c, int32_t target) {
        return si->pGetDerivDoubletStamp(r, c, nullptr, target, VKR_CONST_DEP, inst, data);
    };

    if (!isDirect(op)) {
        op->_inputStamp = rhs(op->_inputVar);
        op->_diagStamp = jac(op->_inputVar, op->_inputVar, VKR_PLAIN_ENTRY);
        for (int32_t k = 0; k < op->_numBiquads; ++k) {
            VKR_Biquad *bq = op->_pBiquads[k];
            if (!bq)
                continue;
            bq->_outRhs = rhs(bq->_outVar);
            bq->_outQRhs = qrhs(bq->_outVar);
            bq->_yy = jac(bq->_outVar, bq->_outVar, VKR_PLAIN_ENTRY);
            bq->_yw = jac(bq->_outVar, bq->_inVar, VKR_PLAIN_ENTRY);
            bq->_yv = jac(bq->_outVar, bq->_intVar, DDT_ENTRY);
            bq->_intRhs = rhs(bq->_intVar);
            bq->_intQRhs = qrhs(bq->_intVar);
            bq->_vv = jac(bq->_intVar, bq->_intVar, VKR_PLAIN_ENTRY);
            // The entry kind follows what loadSections writes: _vw and _vy get static and reactive
            // parts, _yv only a reactive one, and the plain entries only static ones. A new load
            // term must keep to this.
            bq->_vw = jac(bq->_intVar, bq->_inVar, VKR_IDT_ENTRY);
            bq->_vy = jac(bq->_intVar, bq->_outVar, VKR_IDT_ENTRY);
        }
        return;
    }

    const int32_t R = op->_order;
    VKR_StateVar **x = op->_pStateVars;
    // Drops the tables of an earlier call, so stamps can be set again without a leak.
    freeStampTables(op);
    op->_outRhsStamp = rhs(op->_branchVar);
    op->_pRhsStamps = allocTable<VKR_StampHandle>(R + 1, op);
    op->_pQRhsStamps = allocTable<VKR_StampHandle>(R + 1, op);
    op->_pJacStamps = allocTable<VKR_StampHandle *>(R + 1, op);
    op->_pOutJacStamps = allocTable<VKR_StampHandle>(op->_numerN + 1, op);
    if (!op->_pRhsStamps || !op->_pQRhsStamps || !op->_pJacStamps || !op->_pOutJacStamps) {
        freeStampTables(op);
        return;
    }
    for (int32_t k = 0; k <= R; ++k)
        op->_pRhsStamps[k] = rhs(x[k]);
    // Row 0 has no reactive part, so entry 0 of this table stays zero and is not used.
    for (int32_t k = 1; k <= R; ++k)
        op->_pQRhsStamps[k] = qrhs(x[k]);
    // Row 0 touches every denominator variable and has _denomN + 1 entries; each later row touches
    // just x[j-1] and x[j], in that order. VKR_OpClone_lap relies on the same sizes.
    op->_pJacStamps[0] = allocTable<VKR_StampHandle>(op->_denomN + 1, op);
    for (int32_t j = 1; j <= R; ++j)
        op->_pJacStamps[j] = allocTable<VKR_StampHandle>(2, op);
    for (int32_t j = 0; j <= R; ++j)
        if (!op->_pJacStamps[j]) {
            freeStampTables(op);
            return;
        }
    for (int32_t k = 0; k <= op->_denomN; ++k)
        op->_pJacStamps[0][k] = jac(x[0], x[k], VKR_PLAIN_ENTRY);
    for (int32_t j = 1; j <= R; ++j) {
        op->_pJacStamps[j][0] = jac(x[j], x[j - 1], DDT_ENTRY);
        op->_pJacStamps[j][1] = jac(x[j], x[j], VKR_PLAIN_ENTRY);
    }
    for (int32_t k = 0; k <= op->_numerN; ++k)
        op->_pOutJacStamps[k] = jac(op->_branchVar, x[k], VKR_PLAIN_ENTRY);
    op->_diagStamp = jac(op->_branchVar, op->_branchVar, VKR_PLAIN_ENTRY);
    op->_inputStamp = op->_pRhsStamps[0];
}

VKR_StampHandle VKR_getDerivDoubletOpBranch_lap(VKR_OpBranch_lap *op, VKR_StateVar *col, VKR_StateVar *col2,
                                                int32_t target, int32_t depKind, void *data)
{
    // The filter's argument enters its input row as a static term only, so a derivative entry of
    // the DDT kind has no place there.
    VKR_ASSERT_MSG(target != DDT_ENTRY, "target != DDT_ENTRY", "VKR_getDerivDoubletOpBranch_lap");
    return op->inst->pSimInterface->pGetDerivDoubletStamp(op->_inputVar, col, col2, target, depKind, op->inst,
                                                          data);
}

void VKR_lapSetArg(VKR_OpBranch_lap *op, VKR_Array *numer, VKR_Array *denom, VKR_ContribLoader *ldr, double u)
{
    // The copies are brought up to date even when the filter has no variables; only the input load
    // depends on them.
    refreshCopy(numer, op->_pNumer, op->_flags & VKR_LAP_OWNS_NUMER);
    refreshCopy(denom, op->_pDenom, op->_flags & VKR_LAP_OWNS_DENOM);
    if (realised(op))
        VKR_opLoad1(ldr->pLoadStaticRhs, op->_inputStamp, -op->_gain * u, ldr, op->inst);
}

void VKR_lapSetArg_dwrt(VKR_OpBranch_lap *op, VKR_StampHandle handle, VKR_ContribLoader *ldr, double du)
{
    // Uses the same sign and gain as VKR_lapSetArg, so that the Jacobian entry matches the input
    // term it belongs to.
    VKR_opLoad1(ldr->pLoadStaticDoublet, handle, -op->_gain * du, ldr, op->inst);
}

void VKR_lapGenericLoad(VKR_OpBranch_lap *op, VKR_ContribLoader *ldr)
{
    load(op, ldr, true);
}

void VKR_lapGenericLoadRHS(VKR_OpBranch_lap *op, VKR_ContribLoader *ldr)
{
    load(op, ldr, false);
}

VKR_StateVar *VKR_getBranchVar_lap(VKR_OpBranch_lap *op)
{
    return op ? op->_branchVar : nullptr;
}

void VKR_reportNoiseContribForOp_lap(VKR_OpBranch_lap *op, int32_t source, void *value)
{
    // Noise is reported at the input row, the same place where VKR_addNoiseForOp_lap injects it.
    if (op)
        VKR_opReportNoise(op->inst, source, op->_inputStamp, value);
}

double VKR_addNoiseForOp_lap(VKR_NoiseSrc *src, VKR_OpBranch_lap *op, double power)
{
#if !VKR_NEWER_RELEASE
    power = 1.0; /* the older release adds unit power */
#endif
    return VKR_addColoredNoise(src, op->_inputStamp, power, nullptr);
}

// These hooks have no work to do, because the filter's state is held in simulator variables and
// the operator stores no history of its own.
void VKR_lapAcceptTimePoint(VKR_OpBranch_lap *, VKR_ContribLoader *) {}
void VKR_lapReset(VKR_OpBranch_lap *) {}
void VKR_lapReportLinearScale(VKR_OpBranch_lap *) {}

VKR_OpBranch_lap *VKR_OpClone_lap(VKR_OpBranch_lap *op, VKR_DeviceInst *newInst)
{
    auto *c = static_cast<VKR_OpBranch_lap *>(
        VKR_calloc(1, sizeof(VKR_OpBranch_lap), op->inst->pSimInterface, op->inst, op->name));
    if (!c)
        return nullptr;
    *c = *op;
    // The struct copy above shares every pointer with the source, so each owned table must be
    // replaced below; otherwise destroying both operators would free it twice. A new owned field
    // needs a line here and one in VKR_destroyOpBranch_lap.
    c->inst = newInst;
    c->_pNumer = vkr::cloneOwnedArray(op->_pNumer, op->_flags & VKR_LAP_OWNS_NUMER);
    c->_pDenom = vkr::cloneOwnedArray(op->_pDenom, op->_flags & VKR_LAP_OWNS_DENOM);
    if (op->_pBiquads) {
        c->_pBiquads = allocTable<VKR_Biquad *>(op->_numBiquads, op);
        for (int32_t k = 0; c->_pBiquads && k < op->_numBiquads; ++k) {
            if (!op->_pBiquads[k])
                continue;
            VKR_Biquad *bq = copyTable<VKR_Biquad>(op->_pBiquads[k], 1, op);
            if (bq) {
                bq->inst = newInst;
                bq->name = VKR_strdup(op->_pBiquads[k]->name, op->inst->pSimInterface, op->inst);
            }
            c->_pBiquads[k] = bq;
        }
    }
    const int32_t R = op->_order;
    c->_pOutJacStamps = copyTable(op->_pOutJacStamps, op->_numerN + 1, op);
    // The table is duplicated but its entries are not: the clone refers to the same simulator
    // variables, just as it keeps the same stamp handles.
    c->_pStateVars = copyTable(op->_pStateVars, R + 1, op);
    c->_pRhsStamps = copyTable(op->_pRhsStamps, R + 1, op);
    c->_pQRhsStamps = copyTable(op->_pQRhsStamps, R + 1, op);
    c->_pJacStamps = nullptr;
    if (op->_pJacStamps) {
        c->_pJacStamps = allocTable<VKR_StampHandle *>(R + 1, op);
        for (int32_t j = 0; c->_pJacStamps && j <= R; ++j)
            c->_pJacStamps[j] = copyTable(op->_pJacStamps[j], j == 0 ? op->_denomN + 1 : 2, op);
    }
    // The copied flags may say that the coefficients are done, so the clone needs these tables to
    // load without computing them again.
    c->_pScale = copyTable(op->_pScale, R + 1, op);
    c->_pNumerCoeffs = copyTable(op->_pNumerCoeffs, op->_numerN + 1, op);
    c->_pDenomNonZero = copyTable(op->_pDenomNonZero, op->_denomN + 1, op);
    return c;
}

void VKR_destroyOpBranch_lap(VKR_OpBranch_lap *op)
{
    if (!op)
        return;
    // Sections and stamp tables are freed through _numBiquads and _order, so this has to happen
    // while the operator still exists. The simulator variables themselves are not freed here.
    freeSections(op);
    freeStampTables(op);
    VKR_free(op->_pStateVars);
    VKR_free(op->_pScale);
    VKR_free(op->_pNumerCoeffs);
    VKR_free(op->_pDenomNonZero);
    vkr::freeOwnedArray(op->_pNumer, op->_flags & VKR_LAP_OWNS_NUMER);
    vkr::freeOwnedArray(op->_pDenom, op->_flags & VKR_LAP_OWNS_DENOM);
    VKR_free(op);
}

}  // extern "C"
