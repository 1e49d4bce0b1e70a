/* Time-derivative operator: row y - d/dt(scale * x) = 0. */
#include "vkr/ddt.h"

#include "vkr/assert.h"
#include "vkr/memory.h"
#include "op_branch.h"

extern "C" VKR_OpBranch_ddt *VKR_createOpBranch_ddt(const char *name, VKR_DeviceInst *inst)
{
    auto *p = static_cast<VKR_OpBranch_ddt *>(
        VKR_calloc(1, sizeof(VKR_OpBranch_ddt), inst->pSimInterface, inst, name));
    if (!p)
        return nullptr;
    // The pointer is stored, not the text, so the string has to live as long as the operator and
    // its clones.
    p->name = name;
    p->inst = inst;
    // The memory is zeroed, so the scale needs an explicit start value: a loader without
    // pGetDefault never sets it, and a scale of 0 would wipe out the argument.
    p->_scale = 1.0;
    return p;
}

extern "C" void VKR_ddtFinalizeTopology(VKR_OpBranch_ddt *pOp, void *data, int32_t keepName)
{
    vkr::opFinalizeTopology(pOp, nullptr, data, keepName, "VKR_ddtFinalizeTopology");
}

extern "C" void VKR_ddtSetStamp(VKR_OpBranch_ddt *pOp, void *data)
{
    vkr::opSetRowStamps(pOp, VKR_PLAIN_ENTRY, data);
}

extern "C" VKR_StampHandle VKR_getDerivDoubletOpBranch_ddt(VKR_OpBranch_ddt *pOp, VKR_StateVar *col,
                                                           VKR_StateVar *col2, int32_t target,
                                                           int32_t depKind, void *data)
{
    return vkr::opDerivDoublet(pOp, col, col2, target, depKind, data);
}

extern "C" VKR_StateVar *VKR_getBranchVar_ddt(VKR_OpBranch_ddt *pOp)
{
    return pOp ? pOp->_branchVar : nullptr;
}

extern "C" double VKR_getDefaultBranch_ddt_scale(VKR_DeviceInst *inst, VKR_ContribLoader *ldr)
{
    if (ldr->pGetDefault) {
        double s = ldr->pGetDefault(5, ldr, inst); /* time-derivative scale */
        // Zero, negative and NaN answers fail this test and fall back to 1.0.
        if (s > 0.0)
            return s;
    }
    return 1.0;
}

extern "C" void VKR_OpBranch_ddt_setArg(VKR_OpBranch_ddt *pOp, VKR_ContribLoader *ldr, double x)
{
    /* Without pGetDefault the scale of the previous load stays. */
    if (ldr->pGetDefault)
        pOp->_scale = VKR_getDefaultBranch_ddt_scale(pOp->inst, ldr);
    // This loads the charge-like part of the row, -scale * x, through the reactive hook. With a
    // scale of 2 and x = 3 it loads -6.
    VKR_opLoad1(ldr->pLoadReactiveRhs, pOp->_qRhsStamp, -pOp->_scale * x, ldr, pOp->inst);
}

extern "C" void VKR_OpBranch_ddt_setArg_dwrt(VKR_OpBranch_ddt *pOp, VKR_StampHandle handle,
                                             double deriv, VKR_ContribLoader *ldr)
{
    // Uses the scale left by VKR_OpBranch_ddt_setArg and the same minus sign, so the argument has
    // to be set first in a load; otherwise the derivative would not belong to the loaded value.
    VKR_opLoad1(ldr->pLoadReactiveDoublet, handle, -pOp->_scale * deriv, ldr, pOp->inst);
}

extern "C" void VKR_ddtGenericLoadRHS(VKR_OpBranch_ddt *pOp, VKR_ContribLoader *ldr)
{
#if VKR_NEWER_RELEASE
    if (!pOp->_branchVar)
        return;
#endif
    /* The older release asks the loader even for a missing variable. */
    double y = ldr->pGetSol(pOp->_branchVar, ldr, pOp->inst);
    // The y term of the row enters with a plus sign, as a static part, while the argument is
    // loaded separately by VKR_OpBranch_ddt_setArg.
    VKR_opLoad1(ldr->pLoadStaticRhs, pOp->_rhsStamp, y, ldr, pOp->inst);
}

extern "C" void VKR_ddtGenericLoad(VKR_OpBranch_ddt *pOp, VKR_ContribLoader *ldr)
{
    VKR_ddtGenericLoadRHS(pOp, ldr);
    // The derivative of the row with respect to y is 1. It must keep the sign used for y in
    // VKR_ddtGenericLoadRHS, so the two change together.
    VKR_opLoad1(ldr->pLoadStaticDoublet, pOp->_diagStamp, 1.0, ldr, pOp->inst);
}

// The operator stores no past values of its own, so accepting a time point and resetting both
// leave it untouched.
extern "C" void VKR_ddtAcceptTimePoint(VKR_OpBranch_ddt *, VKR_ContribLoader *) {}

extern "C" void VKR_ddtReset(VKR_OpBranch_ddt *) {}

extern "C" void VKR_reportNoiseContribForOp_ddt(VKR_OpBranch_ddt *pOp, int32_t source, void *value)
{
    if (pOp)
        VKR_opReportNoise(pOp->inst, source, pOp->_rhsStamp, value);
}

extern "C" void ddtFreqResponse(void *, double omega, VKR_Cmplx *result)
{
    // A time derivative multiplies by j * omega in the frequency domain: omega = 10 gives 0 + 10j.
    result->re = 0.0;
    result->im = omega;
}

extern "C" double VKR_addNoiseForOp_ddt(VKR_NoiseSrc *src, VKR_OpBranch_ddt *pOp, void *key,
                                        double power)
{
    // The response record is made on the first noise call and reused afterwards. If the allocation
    // fails, the pointer stays null and the next call tries again.
    if (!pOp->_pFreqResp) {
        pOp->_pFreqResp = static_cast<VKR_FreqResponse *>(VKR_calloc(
            1, sizeof(VKR_FreqResponse), src->inst->pSimInterface, src->inst, pOp->name));
        if (pOp->_pFreqResp) {
            pOp->_pFreqResp->pOp = pOp;
            pOp->_pFreqResp->pFn = ddtFreqResponse;
        }
    }
    // A null key falls back to the operator's own right-hand-side stamp.
    return VKR_addColoredNoise(src, key ? key : pOp->_rhsStamp, power * pOp->_scale,
                               pOp->_pFreqResp);
}

extern "C" VKR_OpBranch_ddt *VKR_OpClone_ddt(VKR_OpBranch_ddt *pOp, VKR_DeviceInst *newInst)
{
    auto *p = static_cast<VKR_OpBranch_ddt *>(VKR_calloc(
        1, sizeof(VKR_OpBranch_ddt), pOp->inst->pSimInterface, pOp->inst, pOp->name));
    if (!p)
        return nullptr;
    *p = *pOp;
    // The structure copy also takes over the name, branch variable, stamps and scale of the
    // source, so only the fields that must differ are set here.
    p->inst = newInst;
    // A shared record would point back to the source operator through its pOp field.
    p->_pFreqResp = nullptr; /* the clone makes its own on first noise use */
    return p;
}

extern "C" void VKR_destroyOpBranch_ddt(VKR_OpBranch_ddt *pOp)
{
    VKR_free(pOp);
}
