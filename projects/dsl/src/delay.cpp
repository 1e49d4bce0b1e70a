/* Absolute-delay operator. The delayed input is the host's: the operator
 * feeds the host's history and loads the -y part of its row. */
#include "vkr/delay.h"

#include <cmath>
#include <cstdio>

#include "vkr/assert.h"
#include "vkr/memory.h"
#include "vkr/opstates.h"
#include "vkr/statevar.h"

namespace {

VKR_GenericOperatorState *createHistory(VKR_SimInterface *si)
{
    auto fn = reinterpret_cast<VKR_CreateDelaySpecFn>(si->pCreateDelaySpec);
    // Without the host hook the operator runs with a null history, which the helpers below accept.
    return fn ? fn(si) : nullptr;
}

VKR_GenericOperatorState *copyHistory(VKR_SimInterface *si, VKR_GenericOperatorState *h)
{
    auto fn = reinterpret_cast<VKR_CopyDelaySpecFn>(si->pCopyDelaySpec);
    // Null can mean a missing hook or that there was no history to copy; the callers do not tell
    // these apart.
    return (fn && h) ? fn(h) : nullptr;
}

void releaseHistory(VKR_GenericOperatorState *h)
{
    if (!h)
        return;
    // A history that brings its own free function is released by it, since the host made it.
    // VKR_free is used only where none is set.
    if (h->free)
        h->free(h);
    else
        VKR_free(h);
}

double branchValue(VKR_OpBranch_delay *op, VKR_ContribLoader *ldr)
{
    return ldr->pGetSol(op->_branchVar, ldr, op->inst);
}

}  // namespace

void delayFreqResponse(void *pOp, double omega, VKR_Cmplx *result)
{
    // The response is exp(-j * omega * td), with magnitude 1 and a phase that falls with
    // frequency: omega * td = pi/2 gives 0 - 1j. The delay is read at each call, so it follows the
    // latest VKR_delaySetArg.
    const double td = static_cast<VKR_OpBranch_delay *>(pOp)->_lastDelay;
    result->re = std::cos(omega * td);
    result->im = -std::sin(omega * td);
}

extern "C" {

VKR_OpBranch_delay *VKR_createOpBranch_delay(const char *name, VKR_DeviceInst *inst)
{
    VKR_SimInterface *si = inst->pSimInterface;
    auto *op = static_cast<VKR_OpBranch_delay *>(VKR_calloc(1, sizeof(VKR_OpBranch_delay), si, inst, name));
    if (!op)
        return nullptr;
    inst->instFlags |= 0x2;
    op->name = name;
    op->inst = inst;
    // The operator owns this history: reset and restore replace it, and destroy releases it.
    op->_pHistory = createHistory(si);
    return op;
}

void VKR_delayFinalizeTopology(VKR_OpBranch_delay *op, void *data, int32_t)
{
    // The branch variable is made once per operator, and a second call trips this assert. This has
    // to run before VKR_delaySetStamp, which uses the variable as the row and as the diagonal
    // column.
    VKR_ASSERT_MSG(op->_branchVar == 0, "pOp->_branchVar == 0", "VKR_delayFinalizeTopology");
    op->_branchVar = VKR_CreateBranchStateVar(op->name, VKR_BRANCH_POTENTIAL, nullptr, nullptr, op->inst, data);
}

void VKR_delaySetStamp(VKR_OpBranch_delay *op, void *data)
{
    VKR_SimInterface *si = op->inst->pSimInterface;
    op->_rhsStamp = si->pGetRhsStamp(op->_branchVar, nullptr, 0, op->inst, data);
    // The delayed input gets its own entry, apart from the plain right-hand side that takes -y, so
    // that the host can load it from its history.
    op->_delayStamp = si->pGetTargetRhsStamp(op->_branchVar, VKR_DELAY_ENTRY, 1, op->inst, data);
    op->_diagStamp = si->pGetDerivDoubletStamp(op->_branchVar, op->_branchVar, nullptr, VKR_PLAIN_ENTRY,
                                               VKR_CONST_DEP, op->inst, data);
}

VKR_StampHandle VKR_getDerivDoubletOpBranch_delay(VKR_OpBranch_delay *op, VKR_StateVar *col, VKR_StateVar *col2,
                                                  int32_t, int32_t depKind, void *data)
{
    // Derivatives of the input use the same VKR_DELAY_ENTRY kind as the input itself. The unnamed
    // target argument has no effect.
    return op->inst->pSimInterface->pGetDerivDoubletStamp(op->_branchVar, col, col2, VKR_DELAY_ENTRY, depKind,
                                                          op->inst, data);
}

VKR_StateVar *VKR_getBranchVar_delay(VKR_OpBranch_delay *op)
{
    return op ? op->_branchVar : nullptr;
}

void VKR_delaySetArg(VKR_OpBranch_delay *op, VKR_ContribLoader *ldr, double x, double td, double maxDelay)
{
    if (td < 0.0) {
        // The flag is kept per operator and survives VKR_delayReset. A clone copies it, so the
        // clone of an operator that has already warned stays quiet.
        if (!op->_warned) {
            char text[2048];
            std::snprintf(text, sizeof text,
                          "A negative delay (%e) was supplied to the absdelay operator.\nA zero-valued delay will "
                          "be used instead; future warnings will be suppressed.",
                          td);
            VKR_Message(op->inst->pSimInterface, op->inst, nullptr, VKR_MSG_WARNING, text);
            op->_warned = 1;
        }
        // Clamped before the load and before _lastDelay is stored, so both see the same delay: td
        // = -1e-9 is loaded as 0 and gives the noise response no phase shift.
        td = 0.0;
    }
    // The current x goes to the host together with the delay, and the host looks up the delayed
    // value and loads it. The argument order here is td, maxDelay, x, unlike this function's own.
    reinterpret_cast<VKR_LoadDelayFn>(ldr->pLoadDelay)(op->_pHistory, op->_delayStamp, ldr, op->inst, td,
                                                       maxDelay, x);
    op->_lastDelay = td;
}

void VKR_delaySetArg_dwrt(VKR_OpBranch_delay *op, VKR_StampHandle handle, double deriv, VKR_ContribLoader *ldr)
{
    reinterpret_cast<VKR_LoadDelayDwrtFn>(ldr->pLoadDelay_dwrt)(op->_pHistory, handle, ldr, op->inst, deriv);
}

void VKR_delayGenericLoadRHS(VKR_OpBranch_delay *op, VKR_ContribLoader *ldr)
{
    // The row reads delayed x minus y, so y enters with a minus sign, the opposite of the ddt
    // operator.
    VKR_opLoad1(ldr->pLoadStaticRhs, op->_rhsStamp, -branchValue(op, ldr), ldr, op->inst);
}

void VKR_delayGenericLoad(VKR_OpBranch_delay *op, VKR_ContribLoader *ldr)
{
    VKR_delayGenericLoadRHS(op, ldr);
    // The derivative of -y with respect to y; its sign must follow the one in
    // VKR_delayGenericLoadRHS.
    VKR_opLoad1(ldr->pLoadStaticDoublet, op->_diagStamp, -1.0, ldr, op->inst);
}

void VKR_delayAcceptTimePoint(VKR_OpBranch_delay *op, VKR_ContribLoader *ldr)
{
    // Accepting is optional for the loader, while the load hooks used above are called without
    // such a test and must be set.
    if (ldr->pAcceptDelay)
        reinterpret_cast<VKR_AcceptDelayFn>(ldr->pAcceptDelay)(op->_pHistory, ldr, op->inst);
}

void VKR_delayReset(VKR_OpBranch_delay *op)
{
    // The old history is released before its pointer is overwritten, and the operator goes on with
    // a new one, so past inputs are forgotten.
    releaseHistory(op->_pHistory);
    op->_pHistory = createHistory(op->inst->pSimInterface);
    op->_lastDelay = 0.0;
}

void VKR_reportNoiseContribForOp_delay(VKR_OpBranch_delay *op, int32_t source, void *value)
{
    if (op)
        VKR_opReportNoise(op->inst, source, op->_rhsStamp, value);
}

double VKR_addNoiseForOp_delay(VKR_NoiseSrc *src, VKR_OpBranch_delay *op, double power)
{
    if (!op->_pFreqResp) {
        op->_pFreqResp = static_cast<VKR_FreqResponse *>(VKR_calloc(
            1, sizeof(VKR_FreqResponse), src->inst->pSimInterface, src->inst, "VKR_addNoiseForOp_delay"));
        // If this allocation fails, the noise is still added, with a null response, and the next
        // call tries again.
        if (op->_pFreqResp) {
            op->_pFreqResp->pOp = op;
            op->_pFreqResp->pFn = delayFreqResponse;
        }
    }
#if !VKR_NEWER_RELEASE
    power = 1.0; /* the older release adds unit power */
#endif
    return VKR_addColoredNoise(src, op->_rhsStamp, power, op->_pFreqResp);
}

VKR_OpBranch_delay *VKR_OpClone_delay(VKR_OpBranch_delay *op, VKR_DeviceInst *newInst)
{
    VKR_SimInterface *si = op->inst->pSimInterface;
    auto *c = static_cast<VKR_OpBranch_delay *>(VKR_calloc(1, sizeof(VKR_OpBranch_delay), si, op->inst, op->name));
    if (!c)
        return nullptr;
    *c = *op;
    c->inst = newInst;
    // The structure copy has just placed the source's history pointer in the clone. It is replaced
    // by a copy, because both operators release their history and would otherwise free the same
    // one twice.
    c->_pHistory = copyHistory(si, op->_pHistory);
    // The source's record names the source as its operator and would give the clone the wrong
    // delay, so the clone makes its own on first use.
    c->_pFreqResp = nullptr;
    return c;
}

void VKR_destroyOpBranch_delay(VKR_OpBranch_delay *op)
{
    if (!op)
        return;
    // An operator without a history is valid here, so the type check applies only when there is
    // one.
    if (VKR_GenericOperatorState *h = op->_pHistory) {
        VKR_ASSERT_MSG(h && h->opStateType == VKR_DELAY_SPEC,
                       "pExistingState && (((VKR_GenericOperatorState *)pExistingState)->opStateType == "
                       "VKR_DELAY_SPEC)",
                       "VKR_destroyOpBranch_delay");
        releaseHistory(h);
    }
    VKR_free(op);
}

/* ------------------------------------------------------------------ */
/* Saved states                                                         */
/* ------------------------------------------------------------------ */

VKR_GenericOperatorState *VKR_delaySaveState(VKR_OpBranch_delay *op)
{
    // The saved state is a separate copy, so later time points do not change it. It is null if
    // there is no history or no copy hook.
    return copyHistory(op->inst->pSimInterface, op->_pHistory);
}

void VKR_delayRestoreState(VKR_OpBranch_delay *op, VKR_GenericOperatorState *pState)
{
    VKR_ASSERT_MSG(pState && pState->opStateType == VKR_DELAY_SPEC, "pState->opStateType == VKR_DELAY_SPEC",
                   "VKR_delayRestoreState");
    // The current history goes first, so pState must not be that same object. The operator then
    // takes a copy, which leaves pState with the caller and lets it be restored more than once.
    releaseHistory(op->_pHistory);
    op->_pHistory = copyHistory(op->inst->pSimInterface, pState);
}

}  // extern "C"
