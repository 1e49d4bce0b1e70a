/* Integral operators idt and idtmod.
 *
 * The argument setter of each load decides the row of y (_loadType) and loads
 * the argument's part of it; the load functions add y's own terms; the
 * accept commits the history that the explicit forms integrate from. */
#include "vkr/idt.h"

#include <cmath>
#include <cstdarg>

#include "vkr/assert.h"
#include "vkr/memory.h"
#include "op_branch.h"

namespace {

bool meets(uint64_t running, uint64_t mask)
{
    return (running & mask) != 0;
}

uint64_t runningMask(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr)
{
    return ldr->pGetAnalysisQueryMask(ldr, pOp->inst);
}

double solution(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr)
{
    return pOp->_branchVar ? ldr->pGetSol(pOp->_branchVar, ldr, pOp->inst) : 0.0;
}

// The setters load the negated target and loadOwnTerms adds y, so a static row reads y - v = 0.
void loadStaticRhs(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr, double v)
{
    VKR_opLoad1(ldr->pLoadStaticRhs, pOp->_rhsStamp, v, ldr, pOp->inst);
}

/* Half the step since the last accepted point, the trapezoid weight. Zero
 * when the step is not positive and before the first accepted point, where
 * there is no history to integrate from. */
double halfStep(const VKR_OpBranch_idt *pOp, double t)
{
    // A negative _prevTime marks that nothing has been accepted yet. With a last point at 1e-6 and
    // t at 3e-6 the result is 1e-6.
    if (pOp->_prevTime < 0.0)
        return 0.0;
    double h = t - pOp->_prevTime;
    return h > 0.0 ? 0.5 * h : 0.0;
}

/* idt(x): the integrating row, with the host's integral scale when it
 * offers a positive one. */
void integrate(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr, double x)
{
    if (ldr->pGetDefault) {
        double s = ldr->pGetDefault(7, ldr, pOp->inst); /* integral scale */
        // The scale is kept in the record because loadOwnTerms and the derivative setter must use
        // the same factor as this load. If the host offers no positive value, the earlier one
        // stays.
        if (s > 0.0)
            pOp->_scale = s;
    }
    // Together with the reactive term scale * y from loadOwnTerms the row reads d(scale * y)/dt -
    // scale * x = 0, so the scale changes the size of the row but not its solution.
    loadStaticRhs(pOp, ldr, -pOp->_scale * x);
    pOp->_loadType = INTEGRATE_LOAD;
}

void reportWrap(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr)
{
    ldr->pReportDiscontinuity(0, ldr, pOp->inst, 2, pOp->_branchVar);
}

} // namespace

extern "C" double getModValue(double value, double modulus, double offset)
{
    if (modulus <= 0.0)
        return 0.0;
    // A value already in range is returned unchanged, with no rounding; VKR_idtSetArgMod relies on
    // this when it compares the result with its input to detect a wrap.
    if (offset <= value && value < offset + modulus)
        return value;
    double r = std::fmod(value - offset, modulus);
    // fmod keeps the sign of its first operand, so a value below offset leaves a negative
    // remainder that has to be moved up by one modulus.
    while (r < 0.0)
        r = r + modulus;
    return offset + r;
}

extern "C" VKR_OpBranch_idt *VKR_createOpBranch_idt(const char *name, VKR_DeviceInst *inst)
{
    VKR_SimInterface *si = inst->pSimInterface;
    auto *p = static_cast<VKR_OpBranch_idt *>(
        VKR_calloc(1, sizeof(VKR_OpBranch_idt), si, inst, name));
    if (!p)
        return nullptr;
    inst->instFlags |= 0x2; /* the instance has an integral operator */
    p->name = name;
    p->inst = inst;
    // Marks that there is no accepted point; the zero left by calloc would look like a point
    // accepted at time 0.
    p->_prevTime = -1.0;
    p->_loadType = NO_LOAD;
    p->_scale = 1.0;
    p->_staticMask = si->pFormAnalysisQueryMask(si, 1, "static");
    p->_acNoiseMask = si->pFormAnalysisQueryMask(si, 2, "ac", "noise");
    return p;
}

// Stores count state variables for VKR_idtFinalizeTopology, so it has to run first. A count below
// 1 or a failed allocation leaves the list null, and the finalizer then passes no nodal
// information.
extern "C" void VKR_idtSetArgInfo(VKR_OpBranch_idt *pOp, int32_t count, ...)
{
    pOp->_pArgs = nullptr;
    if (count >= 1) {
        pOp->_pArgs = static_cast<VKR_StateVar **>(VKR_calloc(
            (size_t)count, sizeof(VKR_StateVar *), pOp->inst->pSimInterface, pOp->inst, pOp->name));
        if (pOp->_pArgs) {
            va_list ap;
            va_start(ap, count);
            for (int32_t i = 0; i < count; i++)
                pOp->_pArgs[i] = va_arg(ap, VKR_StateVar *);
            va_end(ap);
        }
    }
    pOp->_numArgs = count;
}

extern "C" void VKR_idtFinalizeTopology(VKR_OpBranch_idt *pOp, void *data, int32_t keepName)
{
    // The topology may be finalized only while the operator has no branch variable.
    VKR_ASSERT_MSG(pOp->_branchVar == 0, "pOp->_branchVar == 0", "VKR_idtFinalizeTopology");
    VKR_NodalInfo *info = nullptr;
    if (pOp->_pArgs) {
        /* Handed to the host, which owns it from here. */
        info = static_cast<VKR_NodalInfo *>(VKR_calloc(
            1, sizeof(VKR_NodalInfo), pOp->inst->pSimInterface, pOp->inst, pOp->name));
        if (info) {
            info->kind = 1;
            info->count = pOp->_numArgs;
            info->pVars = pOp->_pArgs;
        }
    }
    vkr::opFinalizeTopology(pOp, info, data, keepName, "VKR_idtFinalizeTopology");
}

extern "C" void VKR_idtSetStamp(VKR_OpBranch_idt *pOp, void *data)
{
    vkr::opSetRowStamps(pOp, VKR_IDT_ENTRY, data);
}

extern "C" VKR_StampHandle VKR_getDerivDoubletOpBranch_idt(VKR_OpBranch_idt *pOp, VKR_StateVar *col,
                                                           VKR_StateVar *col2, int32_t target,
                                                           int32_t depKind, void *data)
{
    return vkr::opDerivDoublet(pOp, col, col2, target, depKind, data);
}

extern "C" VKR_StateVar *VKR_getBranchVar_idt(VKR_OpBranch_idt *pOp)
{
    return pOp ? pOp->_branchVar : nullptr;
}

/* ------------------------------------------------------------------ */
/* Argument setters                                                     */
/* ------------------------------------------------------------------ */
extern "C" void VKR_idtSetArg2(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr, double x)
{
    // Every setter keeps the argument here; the accept moves it to _prevF, where it becomes the
    // left end of the next trapezoid.
    pOp->_cacheF = x;
    integrate(pOp, ldr, x);
}

extern "C" void VKR_idtSetArg3(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr, double x, double ic)
{
    pOp->_cacheF = x;
    // A static analysis has no time to integrate over, so the row fixes y at ic; other analyses
    // integrate x.
    if (meets(runningMask(pOp, ldr), pOp->_staticMask)) {
        loadStaticRhs(pOp, ldr, -ic);
        pOp->_loadType = IC_LOAD;
    } else {
        integrate(pOp, ldr, x);
    }
}

extern "C" void VKR_idtSetArg4(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr, double x, double ic,
                               double assertVal)
{
    pOp->_cacheF = x;
    uint64_t mask = runningMask(pOp, ldr);
    // The order of the tests matters: a static analysis wins over the assert, and the assert wins
    // over the small-signal analyses. Only what is left takes the explicit step.
    if (meets(mask, pOp->_staticMask)) {
        loadStaticRhs(pOp, ldr, -ic);
        // This type keeps the charge of y out of the row even at time zero, where IC_LOAD adds it.
        pOp->_loadType = IC_LOAD_NO_Q;
    } else if (assertVal != 0.0) { /* true for not-a-number too */
        loadStaticRhs(pOp, ldr, -ic);
        pOp->_loadType = IC_LOAD;
    } else if (meets(mask, pOp->_acNoiseMask)) {
        integrate(pOp, ldr, x);
    } else {
        /* Explicit trapezoid step from the last accepted point. */
        double t = ldr->pGetTime(ldr, pOp->inst);
        double c = halfStep(pOp, t);
        // With _prevVal 2, _prevF 3, x 5 and a step of 0.1 the weight is 0.05 and v is 2 + 0.05 *
        // 8 = 2.4. Without a positive step v stays at _prevVal.
        double v = pOp->_prevVal + c * (x + pOp->_prevF);
        loadStaticRhs(pOp, ldr, -v);
        // The accept commits this value rather than the solver's y.
        pOp->_heldVal = v;
        pOp->_loadType = EXPLICIT_LOAD;
    }
}

// The modular integral. A non-zero branchFlag lets the row of y carry the result; with 0 the
// module reads it from _heldVal through VKR_IBR_idt.
extern "C" void VKR_idtSetArgMod(VKR_OpBranch_idt *pOp, int32_t branchFlag, VKR_ContribLoader *ldr,
                                 double x, double ic, double modulus, double offset)
{
    double t = ldr->pGetTime(ldr, pOp->inst);
    uint64_t mask = runningMask(pOp, ldr);
    pOp->_cacheF = x;
    pOp->_modulus = modulus;
    pOp->_offset = offset;

    if (pOp->_prevTime >= 0.0 && pOp->_prevTime > t) {
        /* The host went back before the last accepted point. */
        pOp->_timeReversed = 1;
        // Moving the last time to t makes the step zero, so the prediction falls back to _prevVal.
        // The flag also stops requests for earlier time points until VKR_idtReset clears it.
        pOp->_prevTime = t;
    }

    if (meets(mask, pOp->_staticMask)) {
        loadStaticRhs(pOp, ldr, -getModValue(ic, modulus, offset));
        // With a branch, IC_LOAD also sets up the charge of y at time zero; the branchless form
        // leaves it out.
        pOp->_loadType = branchFlag != 0 ? IC_LOAD : IDTMOD_IC_LOAD;
        return;
    }
    // Small-signal analyses use the plain integrating row, with no wrap.
    if (meets(mask, pOp->_acNoiseMask)) {
        integrate(pOp, ldr, x);
        return;
    }

    double c = halfStep(pOp, t);
    double s = x + pOp->_prevF;
    double increment = c * s;
    double p = pOp->_prevVal + increment;

    /* Ask for a time point before the increment reaches a quarter of the
     * modulus. */
    if (modulus > 0.0 && std::fabs(increment) > 0.25 * modulus && ldr->pReportCrossViolation &&
        pOp->_timeReversed == 0 && pOp->_prevTime >= 0.0) {
        // An increment above the limit implies that s is not zero, so the division is defined.
        // From time 1 with s 8 and modulus 4 the request is for 1 + 0.945321 * 0.25, about 1.236;
        // with the same s the increment there is about 0.945, just under a quarter of the modulus.
        double tReq = pOp->_prevTime + 0.945321 * (0.5 * modulus / std::fabs(s));
        ldr->pReportCrossViolation(0, 0, ldr, pOp->inst, tReq);
    }

    double w = getModValue(p, modulus, offset);
    // A host with pRequestIntStep is left out here because its branch form compares the wrapped
    // solution with the last accepted value further down.
    if (!(w == p) && !ldr->pRequestIntStep)
        reportWrap(pOp, ldr);

    if (branchFlag == 0) {
        /* y stays at the value accepted at time 0; the module reads the
         * wrapped prediction. */
        pOp->_heldVal = w;
        pOp->_loadType = IDTMOD_BRANCHLESS_LOAD;
        // The row holds y constant, so wraps of the held value do not appear as jumps in the
        // solution.
        loadStaticRhs(pOp, ldr, -pOp->_initVal);
        return;
    }
    if (ldr->pRequestIntStep) {
        double y = solution(pOp, ldr);
        // This sets _loadType to INTEGRATE_LOAD, so the assignment of IDTMOD_LOAD has to come
        // after it; otherwise readers would get the unwrapped y and the accept would skip the host
        // request.
        integrate(pOp, ldr, x);
        double v = getModValue(y, modulus, offset);
        pOp->_heldVal = v;
        // A move of more than half the modulus since the last accepted point is taken as a wrap:
        // with modulus 1, going from 0.95 to 0.05 is a move of 0.9 and is reported.
        if (std::fabs(v - pOp->_prevVal) > std::fabs(0.5 * modulus))
            reportWrap(pOp, ldr);
        pOp->_loadType = IDTMOD_LOAD;
        return;
    }
    loadStaticRhs(pOp, ldr, -w);
    pOp->_heldVal = w;
    pOp->_loadType = EXPLICIT_LOAD;
}

/* ------------------------------------------------------------------ */
/* Derivative setters                                                   */
/* ------------------------------------------------------------------ */
extern "C" void VKR_idtSetArg_dwrt(VKR_OpBranch_idt *pOp, VKR_StampHandle handle, double deriv,
                                   VKR_ContribLoader *ldr)
{
    // The load type left by the argument setter selects the entry, so the setter must run first in
    // the same load. Each entry is the derivative of what that setter put into the row.
    switch (pOp->_loadType) {
    case INTEGRATE_LOAD:
    case IDTMOD_LOAD:
        VKR_opLoad1(ldr->pLoadStaticDoublet, handle, -pOp->_scale * deriv, ldr, pOp->inst);
        break;
    case EXPLICIT_LOAD: {
        double t = ldr->pGetTime(ldr, pOp->inst);
        // _prevTime does not change between the setter and this call, so the weight equals the one
        // used for the value. With no step a finite derivative gives a zero entry, which is still
        // loaded.
        double c = halfStep(pOp, t);
        double v = c > 0.0 ? -c * deriv : -0.0 * deriv;
        VKR_opLoad1(ldr->pLoadStaticDoublet, handle, v, ldr, pOp->inst);
        break;
    }
    // In these rows the right-hand side does not depend on x, so there is no entry to load.
    default:
        VKR_ASSERT_MSG(pOp->_loadType == IC_LOAD || pOp->_loadType == IC_LOAD_NO_Q ||
                           pOp->_loadType == IDTMOD_IC_LOAD ||
                           pOp->_loadType == IDTMOD_BRANCHLESS_LOAD,
                       "pOp->_loadType == IC_LOAD || pOp->_loadType == IC_LOAD_NO_Q || "
                       "pOp->_loadType == IDTMOD_IC_LOAD || "
                       "pOp->_loadType == IDTMOD_BRANCHLESS_LOAD",
                       "VKR_idtSetArg_dwrt");
        break;
    }
}

extern "C" void VKR_idtSetArgIC_dwrt(VKR_OpBranch_idt *pOp, VKR_StampHandle handle, double deriv,
                                     VKR_ContribLoader *ldr)
{
    VKR_ASSERT_MSG(pOp->_loadType != NO_LOAD, "pOp->_loadType != NO_LOAD", "VKR_idtSetArgIC_dwrt");
    // Only these rows contain ic. The modular form may use the same entry because, for a positive
    // modulus, wrapping shifts ic by whole periods and leaves its slope at 1 between wraps.
    if (pOp->_loadType == IC_LOAD || pOp->_loadType == IC_LOAD_NO_Q ||
        pOp->_loadType == IDTMOD_IC_LOAD)
        VKR_opLoad1(ldr->pLoadStaticDoublet, handle, -deriv, ldr, pOp->inst);
}

/* ------------------------------------------------------------------ */
/* y's own terms                                                        */
/* ------------------------------------------------------------------ */
namespace {

// Completes the row begun by the argument setter: the setter supplied the target or the integrand,
// and this adds the terms in y. With jacobian set the matching diagonal entries are loaded too.
void loadOwnTerms(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr, bool jacobian)
{
    double y = solution(pOp, ldr);
    VKR_DeviceInst *inst = pOp->inst;
    bool staticRow = false, reactiveRow = false;
    switch (pOp->_loadType) {
    // A load before any setter, or after a reset, is treated as an integrating row.
    case NO_LOAD:
    case INTEGRATE_LOAD:
    case IDTMOD_LOAD:
        reactiveRow = true;
        break;
    case IC_LOAD:
        staticRow = true;
        /* At exactly time zero the charge of y is set up too. */
        reactiveRow = ldr->pGetTime(ldr, inst) == 0.0;
        break;
    default: /* IC_LOAD_NO_Q, IDTMOD_IC_LOAD, EXPLICIT_LOAD, IDTMOD_BRANCHLESS_LOAD */
        staticRow = true;
        break;
    }
    if (staticRow) {
        // Adding y to the negated target makes the residual y - v, whose derivative with respect
        // to y is the 1.0 on the diagonal.
        VKR_opLoad1(ldr->pLoadStaticRhs, pOp->_rhsStamp, y, ldr, inst);
        if (jacobian)
            VKR_opLoad1(ldr->pLoadStaticDoublet, pOp->_diagStamp, 1.0, ldr, inst);
    }
    if (reactiveRow) {
        // Uses the same scale as the static part from integrate, without which y would not be the
        // integral of x.
        VKR_opLoad1(ldr->pLoadReactiveRhs, pOp->_qRhsStamp, pOp->_scale * y, ldr, inst);
        if (jacobian)
            VKR_opLoad1(ldr->pLoadReactiveDoublet, pOp->_diagStamp, pOp->_scale, ldr, inst);
    }
}

} // namespace

extern "C" void VKR_idtGenericLoadRHS(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr)
{
    loadOwnTerms(pOp, ldr, false);
}

extern "C" void VKR_idtGenericLoad(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr)
{
    loadOwnTerms(pOp, ldr, true);
}

extern "C" double VKR_IBR_idt(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr)
{
    if (!pOp)
        return 0.0;
    // In these two types y is unwrapped or held constant, so the result is taken from _heldVal. In
    // an explicit row y itself is solved to the held value.
    if (pOp->_loadType == IDTMOD_LOAD || pOp->_loadType == IDTMOD_BRANCHLESS_LOAD)
        return pOp->_heldVal;
    return solution(pOp, ldr);
}

/* ------------------------------------------------------------------ */
/* Accept, reset, noise, clone                                          */
/* ------------------------------------------------------------------ */
extern "C" void VKR_idtAcceptTimePoint(VKR_OpBranch_idt *pOp, VKR_ContribLoader *ldr)
{
    double t = ldr->pGetTime(ldr, pOp->inst);
    // The held types commit the computed value: the wrapped one for the modular loads, the
    // trapezoid result for an explicit step. Other types commit the solution y.
    bool held = pOp->_loadType == IDTMOD_LOAD || pOp->_loadType == EXPLICIT_LOAD ||
                pOp->_loadType == IDTMOD_BRANCHLESS_LOAD;
    double v = held ? pOp->_heldVal : solution(pOp, ldr);
    // IDTMOD_LOAD is chosen only when the host has this slot, so the assertion fails only if the
    // slot has gone since the load. The host gets the modulus and offset for the integrated branch
    // variable.
    if (pOp->_modulus != 0.0 && pOp->_loadType == IDTMOD_LOAD) {
        VKR_ASSERT_MSG(ldr->pRequestIntStep, "ldr->pRequestIntStep", "VKR_idtAcceptTimePoint");
        ldr->pRequestIntStep(1, 1, pOp->_branchVar, ldr, pOp->inst, 0.0, pOp->_modulus,
                             pOp->_offset);
    }
    // Value, argument and time are committed together, since the next explicit step combines all
    // three.
    pOp->_prevVal = v;
    pOp->_prevF = pOp->_cacheF;
    pOp->_prevTime = t;
    // The value at time zero is what the branchless form later holds y at.
    if (t == 0.0)
        pOp->_initVal = v;
}

// The negative time is enough to discard the history for integration: _prevVal and _prevF stay,
// but the weight is zero until the next accept, so an explicit step returns _prevVal.
extern "C" void VKR_idtReset(VKR_OpBranch_idt *pOp)
{
    pOp->_timeReversed = 0;
    pOp->_loadType = NO_LOAD;
    pOp->_prevTime = -1.0;
}

extern "C" void VKR_reportNoiseContribForOp_idt(VKR_OpBranch_idt *pOp, int32_t source, void *value)
{
    // Noise is filed on the right-hand-side stamp of the operator's own row.
    if (pOp)
        VKR_opReportNoise(pOp->inst, source, pOp->_rhsStamp, value);
}

extern "C" double VKR_addNoiseForOp_idt(VKR_NoiseSrc *src, VKR_OpBranch_idt *pOp, void *,
                                        double power)
{
#if VKR_NEWER_RELEASE
    return VKR_addColoredNoise(src, pOp->_rhsStamp, power, nullptr);
#else
    (void)power; /* the older release files every contribution with power 1 */
    return VKR_addColoredNoise(src, pOp->_rhsStamp, 1.0, nullptr);
#endif
}

extern "C" VKR_OpBranch_idt *VKR_OpClone_idt(VKR_OpBranch_idt *pOp, VKR_DeviceInst *newInst)
{
    auto *p = static_cast<VKR_OpBranch_idt *>(VKR_calloc(
        1, sizeof(VKR_OpBranch_idt), pOp->inst->pSimInterface, pOp->inst, pOp->name));
    if (!p)
        return nullptr;
    *p = *pOp; /* the argument list is shared */
    // Only the instance differs from the source; the branch variable, stamps, history and load
    // type carry over.
    p->inst = newInst;
    return p;
}

extern "C" void VKR_destroyOpBranch_idt(VKR_OpBranch_idt *pOp)
{
    // Frees the record alone. Clones share the argument list, and finalizing hands it to the host,
    // so it must not be freed here.
    VKR_free(pOp);
}
