/* z-domain filters: coefficients from the arrays, sampling at accepted
 * points, and the inner transition that shapes the output. */
#include "vkr/zfilter.h"

#include <cstring>
#include <initializer_list>

#include "opsupport.h"
#include "vkr/assert.h"
#include "vkr/memory.h"
#include "vkr/polyroots.h"
#include "vkr/statevar.h"

namespace {

// Runs a discrete-time filter given by numerator and denominator coefficients in powers of 1/z.
// VKR_ziSetArg refreshes the coefficients when needed, stores the input and drives an inner
// transition towards the last computed sample. VKR_ziAcceptTimePoint takes a new sample when one
// is due, shifts the input and output histories and passes the new target to the inner transition
// before accepting its point. The branch variable from VKR_ziFinalizeTopology must exist before
// VKR_ziSetStamp asks for stamps on it.
constexpr int32_t kOwnsNumer = 1, kOwnsDenom = 2;

double timeTol(VKR_ContribLoader *ldr, VKR_DeviceInst *inst)
{
    return ldr->pGetTimeTol ? ldr->pGetTimeTol(ldr, inst) : 1e-16;
}

/* Buffers hold at least one entry, so that a filter whose coefficients
 * could not be made reads zeros rather than nothing. */
double *newBuffer(int32_t n, VKR_OpBranch_zi *op)
{
    return static_cast<double *>(VKR_calloc(static_cast<size_t>(n > 1 ? n : 1), sizeof(double),
                                            op->inst->pSimInterface, op->inst, op->name));
}

double innerOutput(const VKR_OpBranch_zi *op)
{
    // Reads as zero when the inner transition could not be created.
    return op->_pTransition ? op->_pTransition->_value : 0.0;
}

/* Coefficients of one side as values in powers of 1/z. */
double *sideCoefficients(VKR_OpBranch_zi *op, VKR_Array *a, int32_t &order, int32_t &rootForm, const char *kind,
                         const char *assertText)
{
    if (a) {
        a->_changed = 0;
        order = vkr::arrayLength(a);
    } else {
        // A missing array stands for the constant 1. Its root form flag, a reference into the
        // operator, is cleared because a single value is already a polynomial and the conversion
        // would reject its odd length.
        order = 1;
        VKR_ASSERT_MSG(rootForm, assertText, "VKR_ziComputeCoeffs");
        rootForm = 0;
    }
    double *c = newBuffer(order, op);
    if (!c)
        return nullptr;
    for (int32_t k = 0; k < order; ++k)
        c[k] = a ? vkr::arrayValue(a, k) : 1.0;
    // Converts in place and keeps the length, so the order stays valid.
    if (rootForm)
        VKR_ziConvertToPoly(c, order, op->inst->pSimInterface, op->inst, kind, op->name);
    return c;
}

/* Index of the first non-zero value at or after `from`; -1 when none. */
int32_t firstNonZero(const double *c, int32_t from, int32_t n)
{
    for (int32_t i = from; i < n; ++i)
        if (c[i] != 0.0)
            return i;
    return -1;
}

void shiftLeft(double *c, int32_t n, int32_t by)
{
    // The last entries keep their old values, so the caller has to reduce its order by the same
    // amount.
    for (int32_t i = 0; i + by < n; ++i)
        c[i] = c[i + by];
}

/* A history of `n` entries: the newest entries of the old one carried
 * over, the rest filled with `fill`. */
double *newHistory(VKR_OpBranch_zi *op, const double *old, int32_t oldN, int32_t n, double fill)
{
    double *h = newBuffer(n, op);
    if (!h)
        return nullptr;
    // Growing from 2 to 4 entries, for example, keeps the two newest values and fills the other
    // two.
    for (int32_t k = 0; k < (n > 1 ? n : 1); ++k)
        h[k] = (old && k < oldN) ? old[k] : fill;
    return h;
}

void shiftHistory(double *h, int32_t n)
{
    // Runs from the oldest entry down so that no value is overwritten before it has moved. Entry 0
    // is left for the caller to set.
    for (int32_t k = n - 1; k >= 1; --k)
        h[k] = h[k - 1];
}

double *copyBuffer(const double *src, int32_t n, VKR_OpBranch_zi *op)
{
    if (!src)
        return nullptr;
    double *c = newBuffer(n, op);
    // Uses the same minimum of one entry as newBuffer, so an order of 0 still copies the entry
    // that exists.
    if (c)
        std::memcpy(c, src, sizeof(double) * static_cast<size_t>(n > 1 ? n : 1));
    return c;
}

}  // namespace

/* Root pairs into a polynomial in 1/z of the same length. */
void VKR_ziConvertToPoly(double *v, int32_t count, VKR_SimInterface *si, VKR_DeviceInst *inst, const char *kind,
                         const char *opName)
{
    // Roots come as pairs of real and imaginary part; an odd count is reported and the values stay
    // unchanged.
    if (count % 2 != 0) {
        vkr::opError(si, inst, "The %s array for operator '%s' must have even size.", kind, opName);
        return;
    }
    if (count == 0)
        return;
    if (!VKR_checkConjugateZeros(v, count))
        vkr::opError(si, inst, "Complex %s coefficients must have corresponding conjugates for '%s'.", kind, opName);
    auto *roots = static_cast<double *>(VKR_malloc(sizeof(double) * static_cast<size_t>(count), si, inst, opName));
    if (!roots)
        return;
    // The result is built in the array that holds the roots, so they have to be saved first.
    std::memcpy(roots, v, sizeof(double) * static_cast<size_t>(count));
    v[0] = 1.0;
    for (int32_t k = 1; k < count; ++k)
        v[k] = 0.0;
    auto multiply = [&](double c1, double c2) {
        // Multiplies the polynomial by 1 + c1/z + c2/z^2 in place. Going from the highest power
        // down leaves the lower entries at their old values until they have been used.
        for (int32_t k = count - 1; k >= 1; --k) {
            double x = v[k] + c1 * v[k - 1];
            if (k >= 2)
                x += c2 * v[k - 2];
            v[k] = x;
        }
    };
    for (int32_t i = 0; i + 1 < count; i += 2) {
        const double re = roots[i], im = roots[i + 1];
        // Skipped because the partner with positive imaginary part contributes the factor for both
        // roots.
        if (im < 0.0)
            continue;
        if (im == 0.0) {
            // A real root gives the factor 1 - re/z. A root at zero gives 1 and needs no
            // multiplication.
            if (re != 0.0)
                multiply(-re, 0.0);
            continue;
        }
        VKR_ASSERT_MSG(im > 0.0, "im > 0.0", "VKR_ziConvertToPoly");
        // Example: the pairs 0.5, 0.5 and 0.5, -0.5 give the factor 1 - 1/z + 0.5/z^2, so the four
        // entries become 1, -1, 0.5, 0.
        multiply(-2.0 * re, re * re + im * im);
    }
    VKR_free(roots);
}

void VKR_ziComputeCoeffs(VKR_OpBranch_zi *op)
{
    int32_t nOrder = 0, dOrder = 0;
    double *b = sideCoefficients(op, op->_pNumer, nOrder, op->_numerZeroForm, "numerator", "pOp->_numerZeroForm");
    double *a = sideCoefficients(op, op->_pDenom, dOrder, op->_denomPoleForm, "denominator", "pOp->_denomPoleForm");
    // Both sides are needed; if either allocation fails, the previous coefficients and histories
    // stay in use.
    if (!a || !b) {
        VKR_free(a);
        VKR_free(b);
        return;
    }

    bool computed = true;
    if (a[0] == 0.0) {
        if (dOrder > 1) {
            // A leading zero is removed by cancelling a common power of 1/z from both sides.
            // Denominator 0, 2, 1 with numerator 0, 4 becomes 2, 1 with 4.
            const int32_t i = firstNonZero(a, 1, dOrder);
            if (i > 0) {
                shiftLeft(a, dOrder, i);
                dOrder -= i;
                const int32_t j = nOrder > 0 ? firstNonZero(b, 0, nOrder) : -1;
                if (j < 0) {
                    // A numerator of zeros is cut to a single zero coefficient.
                    nOrder = 1;
                } else if (j < i) {
                    // The numerator starts at a lower power than the denominator, so the output
                    // would depend on input that is still to come.
                    vkr::opError(op->inst->pSimInterface, op->inst, "Non-causal z-transform operator.");
                } else {
                    shiftLeft(b, nOrder, i);
                    nOrder -= i;
                }
            }
        }
        if (a[0] == 0.0) {
            if (op->_pDenom && op->_pDenom->_digID >= 0) {
                // Keeps the division by the leading coefficient in VKR_ziAcceptTimePoint defined.
                a[0] = 1.0;
                computed = false; /* again at the next evaluation */
            } else {
                vkr::opError(op->inst->pSimInterface, op->inst,
                             "Leading denominator coefficient must be non-zero for operator '%s'.", op->name);
            }
        }
    }

    // The new histories read the old ones and their old orders, so they are made before the
    // buffers are released and the orders updated below. Added entries take the present input or
    // output, as if the filter had rested there.
    double *xh = newHistory(op, op->_xHist, op->numerOrder, nOrder, op->_inputVal);
    double *yh = newHistory(op, op->_yHist, op->denomOrder, dOrder, innerOutput(op));
    VKR_free(op->_pNumerCoeffs);
    VKR_free(op->_pDenomCoeffs);
    VKR_free(op->_xHist);
    VKR_free(op->_yHist);
    op->_pNumerCoeffs = b;
    op->_pDenomCoeffs = a;
    op->_xHist = xh;
    op->_yHist = yh;
    op->numerOrder = nOrder;
    op->denomOrder = dOrder;
    // Without both histories the flag is not raised, and an operator that has not got it set tries
    // again at the next VKR_ziSetArg.
    if (computed && xh && yh)
        op->_coeffsComputed = 1;
}

extern "C" {

VKR_OpBranch_zi *VKR_createOpBranch_zi(const char *name, VKR_DeviceInst *inst, int32_t numerZeroForm,
                                       int32_t denomPoleForm, double defaultTransition)
{
    auto *op = static_cast<VKR_OpBranch_zi *>(
        VKR_calloc(1, sizeof(VKR_OpBranch_zi), inst->pSimInterface, inst, name));
    if (!op)
        return nullptr;
    op->name = name;
    op->inst = inst;
    op->_numerZeroForm = numerZeroForm;
    op->_denomPoleForm = denomPoleForm;
    // May be null when memory runs out; the calls that evaluate and accept check for that.
    op->_pTransition = VKR_createOpBranch_transition(name, inst, defaultTransition);
    return op;
}

void VKR_ziInitArrayArg(VKR_OpBranch_zi *op, VKR_Array *numer, VKR_Array *denom)
{
    // The ownership bits still describe the previous arrays here, so these must be released before
    // the new ones are adopted and the bits rewritten.
    vkr::freeOwnedArray(op->_pNumer, op->_ownedArrays & kOwnsNumer);
    vkr::freeOwnedArray(op->_pDenom, op->_ownedArrays & kOwnsDenom);
    bool ownN, ownD;
    op->_pNumer = vkr::adoptArray(numer, ownN);
    op->_pDenom = vkr::adoptArray(denom, ownD);
    op->_ownedArrays = (ownN ? kOwnsNumer : 0) | (ownD ? kOwnsDenom : 0);
}

void VKR_ziFinalizeTopology(VKR_OpBranch_zi *op, void *data, int32_t keepName)
{
    op->_branchVar = VKR_CreateBranchStateVar(op->name, VKR_BRANCH_POTENTIAL, nullptr, nullptr, op->inst, data);
    VKR_transitionFinalizeTopology(op->_pTransition, data, keepName);
}

void VKR_ziSetStamp(VKR_OpBranch_zi *op, void *data)
{
    VKR_SimInterface *si = op->inst->pSimInterface;
    op->_rhsStamp = si->pGetRhsStamp(op->_branchVar, nullptr, 0, op->inst, data);
    op->_zStamp = si->pGetTargetRhsStamp(op->_branchVar, VKR_ZI_ENTRY, 1, op->inst, data);
    // This entry receives the fixed -1 that VKR_ziGenericLoad writes, which is why it is requested
    // as a constant dependency.
    op->_diagStamp = si->pGetDerivDoubletStamp(op->_branchVar, op->_branchVar, nullptr, VKR_PLAIN_ENTRY,
                                               VKR_CONST_DEP, op->inst, data);
}

VKR_StampHandle VKR_getDerivDoubletOpBranch_zi(VKR_OpBranch_zi *op, VKR_StateVar *col, VKR_StateVar *col2, int32_t,
                                               int32_t depKind, void *data)
{
    return op->inst->pSimInterface->pGetDerivDoubletStamp(op->_branchVar, col, col2, VKR_ZI_ENTRY, depKind,
                                                          op->inst, data);
}

void VKR_ziSetArg(VKR_OpBranch_zi *op, VKR_ContribLoader *ldr, double input, double period, double transitionTime,
                  double firstSampleTime)
{
    VKR_DeviceInst *inst = op->inst;
    const double t = ldr->pGetTime(ldr, inst);
    const double res = timeTol(ldr, inst);
    // Has to precede the rest of the evaluation, so that a sample accepted at this point uses the
    // present coefficients.
    if (vkr::refreshArrays(op->_pNumer, op->_pDenom, inst, ldr) || !op->_coeffsComputed)
        VKR_ziComputeCoeffs(op);
    // These values are kept for VKR_ziAcceptTimePoint, which receives only the operator and the
    // loader.
    op->_inputVal = input;
    op->_period = period;
    op->_transitionTime = transitionTime;
    op->_firstSampleTime = firstSampleTime;

    VKR_OpBranch_transition *tr = op->_pTransition;
    // The target is the last sample computed at an accepted point, so a changed input does not
    // reach the output before the next sample.
    if (tr)
        VKR_transitionSetArg(tr, ldr, op->_targetVal, 0.0, transitionTime, transitionTime, 0.0);
    if (ldr->pLoadZ_Transform)
        reinterpret_cast<VKR_LoadZTransformFn>(ldr->pLoadZ_Transform)(op, op->_zStamp, ldr, inst, innerOutput(op));
    // At time zero the inner transition is fed its own output, so the cached input from which its
    // accept call initialises matches the value present after the load.
    if (tr && t == 0.0)
        VKR_transitionSetArg(tr, ldr, tr->_value, 0.0, transitionTime, transitionTime, 0.0);
    const double rem = op->_nextSampleTime - t;
    // Keeps the host from stepping over the next sample time.
    if (rem > res)
        ldr->pDoBoundStep(4, ldr, inst, rem);
}

void VKR_ziSetArg_dwrt(VKR_OpBranch_zi *op, VKR_StampHandle handle, VKR_ContribLoader *ldr, double deriv)
{
    if (op && ldr->pLoadZ_Transform_dwrt)
        reinterpret_cast<VKR_LoadZTransformDwrtFn>(ldr->pLoadZ_Transform_dwrt)(op, handle, ldr, op->inst, deriv);
}

void VKR_ziGenericLoadRHS(VKR_OpBranch_zi *op, VKR_ContribLoader *ldr)
{
    const double y = ldr->pGetSol(op->_branchVar, ldr, op->inst);
    VKR_opLoad1(ldr->pLoadStaticRhs, op->_rhsStamp, -y, ldr, op->inst);
}

void VKR_ziGenericLoad(VKR_OpBranch_zi *op, VKR_ContribLoader *ldr)
{
    VKR_ziGenericLoadRHS(op, ldr);
    // The derivative of the -y loaded by VKR_ziGenericLoadRHS; the two must keep the same sign.
    VKR_opLoad1(ldr->pLoadStaticDoublet, op->_diagStamp, -1.0, ldr, op->inst);
}

void VKR_ziAcceptTimePoint(VKR_OpBranch_zi *op, VKR_ContribLoader *ldr)
{
    VKR_DeviceInst *inst = op->inst;
    const double t = ldr->pGetTime(ldr, inst);
    const double res = timeTol(ldr, inst);
    // If any buffer is missing, no sample is taken, but the inner transition still accepts its
    // point.
    const bool ready = op->_xHist && op->_yHist && op->_pNumerCoeffs && op->_pDenomCoeffs;

    if (t == 0.0) {
        if (ready) {
            // Time zero fills both histories as though the present input and output had been there
            // for good, so the filter starts without a false step.
            for (int32_t k = 0; k < op->numerOrder; ++k)
                op->_xHist[k] = op->_inputVal;
            for (int32_t k = 0; k < op->denomOrder; ++k)
                op->_yHist[k] = innerOutput(op);
            op->_targetVal = op->_yHist[0];
        } else {
            op->_targetVal = innerOutput(op);
        }
        // Makes the test below succeed, so a first sample is taken at time zero whatever the first
        // sample time is.
        op->_nextSampleTime = 0.0;
    }

    // The resolution is added so that a point landing just short of the sample time still counts.
    if (ready && t + res >= op->_nextSampleTime) {
        shiftHistory(op->_xHist, op->numerOrder);
        shiftHistory(op->_yHist, op->denomOrder);
        op->_xHist[0] = op->_inputVal;
        // The target still holds the previous sample here, so entry 0 is the output one sample
        // back. This is why the sum below pairs coefficient j with entry j - 1.
        op->_yHist[0] = op->_targetVal;
        double y = 0.0;
        for (int32_t k = 0; k < op->numerOrder; ++k)
            y += op->_pNumerCoeffs[k] * op->_xHist[k];
        for (int32_t j = 1; j < op->denomOrder; ++j)
            y -= op->_pDenomCoeffs[j] * op->_yHist[j - 1];
        // Example: numerator 0.5, denominator 1, -0.5, input 1 and previous output 0.5 give (0.5 +
        // 0.25) / 1 = 0.75.
        y = y / op->_pDenomCoeffs[0];
        op->_targetVal = y;
        if (t == 0.0 && op->_firstSampleTime > 0.0)
            op->_nextSampleTime = op->_firstSampleTime;
        else
            op->_nextSampleTime += op->_period;
        if (op->_pTransition)
            VKR_transitionSetArg(op->_pTransition, ldr, y, 0.0, op->_transitionTime, op->_transitionTime, 0.0);
    }
    if (op->_pTransition)
        VKR_transitionAcceptTimePoint(op->_pTransition, ldr);
    const double rem = op->_nextSampleTime - t;
    if (rem > res)
        ldr->pDoBoundStep(4, ldr, inst, rem);
}

VKR_StateVar *VKR_getBranchVar_zi(VKR_OpBranch_zi *op)
{
    return op ? op->_branchVar : nullptr;
}

// A reset leaves coefficients, histories and the inner transition as they are, and the filter adds
// no noise.
void VKR_ziReset(VKR_OpBranch_zi *) {}
void VKR_reportNoiseContribForOp_zi(VKR_OpBranch_zi *, int32_t, void *) {}
double VKR_addNoiseForOp_zi(VKR_NoiseSrc *, VKR_OpBranch_zi *, double)
{
    return 0.0;
}

VKR_OpBranch_zi *VKR_OpClone_zi(VKR_OpBranch_zi *op, VKR_DeviceInst *newInst)
{
    auto *c = static_cast<VKR_OpBranch_zi *>(
        VKR_calloc(1, sizeof(VKR_OpBranch_zi), op->inst->pSimInterface, op->inst, op->name));
    if (!c)
        return nullptr;
    *c = *op;
    // The assignment above copied every pointer. The ones this operator releases are replaced
    // below, while the branch variable and stamps stay those of the source until topology and
    // stamps are set again.
    c->inst = newInst;
    c->_pNumer = vkr::cloneOwnedArray(op->_pNumer, op->_ownedArrays & kOwnsNumer);
    c->_pDenom = vkr::cloneOwnedArray(op->_pDenom, op->_ownedArrays & kOwnsDenom);
    // Numerator buffers are sized by numerOrder and denominator buffers by denomOrder; swapping
    // them would read past the end.
    c->_pNumerCoeffs = copyBuffer(op->_pNumerCoeffs, op->numerOrder, op);
    c->_xHist = copyBuffer(op->_xHist, op->numerOrder, op);
    c->_pDenomCoeffs = copyBuffer(op->_pDenomCoeffs, op->denomOrder, op);
    c->_yHist = copyBuffer(op->_yHist, op->denomOrder, op);
    c->_pTransition = op->_pTransition ? VKR_OpClone_transition(op->_pTransition, newInst) : nullptr;
    return c;
}

void VKR_destroyOpBranch_zi(VKR_OpBranch_zi *op)
{
    if (!op)
        return;
    VKR_destroyOpBranch_transition(op->_pTransition);
    VKR_free(op->_pNumerCoeffs);
    VKR_free(op->_xHist);
    VKR_free(op->_pDenomCoeffs);
    VKR_free(op->_yHist);
    // Only arrays marked as owned are to be released; the others belong to the caller of
    // VKR_ziInitArrayArg.
    vkr::freeOwnedArray(op->_pNumer, op->_ownedArrays & kOwnsNumer);
    vkr::freeOwnedArray(op->_pDenom, op->_ownedArrays & kOwnsDenom);
    VKR_free(op);
}

}  // extern "C"
