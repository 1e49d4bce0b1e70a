/* Save and restore of the transition, slew, Laplace and z-domain operator
 * states (the delay history's are in delay.cpp). Restores copy from the
 * given state and never take it over. */
#include <cstring>

#include "vkr/assert.h"
#include "vkr/memory.h"
#include "vkr/opstates.h"

namespace {

// Saves operator states as independent heap copies behind a generic header and copies them back on
// restore, so a saved state remains the caller's to free. Transition and slew operators replace
// their whole spec, the z-domain filter copies fields and histories into its existing buffers, and
// the Laplace operator has nothing to save.
VKR_GenericOperatorState *header(void *state)
{
    return static_cast<VKR_GenericOperatorState *>(state);
}

// Returns null for a null source, a count of 0 or less, or a failed allocation, so callers must
// derive the stored length from the result.
double *copyDoubles(const double *src, int32_t n, VKR_SimInterface *si)
{
    if (!src || n <= 0)
        return nullptr;
    auto *d = static_cast<double *>(VKR_malloc(sizeof(double) * static_cast<size_t>(n), si, nullptr, "VKR_ziSaveState"));
    if (d)
        std::memcpy(d, src, sizeof(double) * static_cast<size_t>(n));
    return d;
}

// Copies the shorter of the two lengths: with 3 destination and 2 source elements, the third
// destination element keeps its value.
void copyBack(double *dst, int32_t dstN, const double *src, int32_t srcN)
{
    const int32_t n = dstN < srcN ? dstN : srcN;
    if (dst && src && n > 0)
        std::memcpy(dst, src, sizeof(double) * static_cast<size_t>(n));
}

}  // namespace

// Releases the histories and the nested transition copy before the state that points to them. The
// filter in _pFilter is not freed, since the state does not own it.
void freeZiState(VKR_GenericOperatorState *pState)
{
    auto *s = reinterpret_cast<VKR_ziState *>(pState);
    if (!s)
        return;
    VKR_free(s->_xHist);
    VKR_free(s->_yHist);
    freeTransitionSpec(header(s->_pTransitionState));
    VKR_free(s);
}

extern "C" {

VKR_GenericOperatorState *VKR_lapSaveState(VKR_OpBranch_lap *)
{
    return nullptr;
}

void VKR_lapRestoreState(VKR_OpBranch_lap *, VKR_GenericOperatorState *pState)
{
    // Matches VKR_lapSaveState, which returns null.
    VKR_ASSERT(pState == 0);
}

VKR_GenericOperatorState *VKR_transitionSaveState(VKR_OpBranch_transition *op)
{
    return header(copyTransitionSpec(op->_pSpec));
}

void VKR_transitionRestoreState(VKR_OpBranch_transition *op, VKR_GenericOperatorState *pState)
{
    VKR_ASSERT_MSG(pState && pState->opStateType == VKR_TRANSITION_SPEC,
                   "p->_opState.opStateType == VKR_TRANSITION_SPEC", "VKR_transitionRestoreState");
    // The old spec is freed before the copy is made, so pState must not be the operator's own
    // spec.
    freeTransitionSpec(header(op->_pSpec));
    op->_pSpec = copyTransitionSpec(pState);
}

VKR_GenericOperatorState *VKR_slewSaveState(VKR_OpBranch_slew *op)
{
    return header(copySlewSpec(op->_pSpec));
}

void VKR_slewRestoreState(VKR_OpBranch_slew *op, VKR_GenericOperatorState *pState)
{
    VKR_ASSERT_MSG(pState && pState->opStateType == VKR_SLEW_SPEC, "p->_opState.opStateType == VKR_SLEW_SPEC",
                   "VKR_slewRestoreState");
    // As with transitions, pState must be separate from the spec being freed here.
    freeSlewSpec(header(op->_pSpec));
    op->_pSpec = copySlewSpec(reinterpret_cast<VKR_SlewSpec *>(pState));
}

VKR_GenericOperatorState *VKR_ziSaveState(VKR_OpBranch_zi *op)
{
    // Before the coefficients are computed, null stands for the state; restoring null clears
    // _coeffsComputed again.
    if (!op->_coeffsComputed)
        return nullptr;
    VKR_SimInterface *si = op->inst->pSimInterface;
    auto *s = static_cast<VKR_ziState *>(VKR_calloc(1, sizeof(VKR_ziState), si, op->inst, op->name));
    if (!s)
        return nullptr;
    // The type tag and the two function pointers let generic code serialize and free this state
    // without knowing its type.
    s->_opState.opStateType = VKR_ZI_STATE;
    s->_opState.serialize = serialize_ziState;
    s->_opState.free = freeZiState;
    s->_targetVal = op->_targetVal;
    s->_nextSampleTime = op->_nextSampleTime;
    s->_xHist = copyDoubles(op->_xHist, op->numerOrder, si);
    // A missing or failed copy records length 0, so a restore leaves that history alone.
    s->_numXHist = s->_xHist ? op->numerOrder : 0;
    s->_yHist = copyDoubles(op->_yHist, op->denomOrder, si);
    s->_numYHist = s->_yHist ? op->denomOrder : 0;
    s->_pTransitionState =
        op->_pTransition ? reinterpret_cast<VKR_TransitionSpec *>(VKR_transitionSaveState(op->_pTransition)) : nullptr;
    s->_inputVal = op->_inputVal;
    s->_period = op->_period;
    s->_firstSampleTime = op->_firstSampleTime;
    s->_transitionTime = op->_transitionTime;
    // The serializer reads the present orders through this pointer, so the operator must still
    // exist when the state is serialized.
    s->_pFilter = op;
    return &s->_opState;
}

void VKR_ziRestoreState(VKR_OpBranch_zi *op, VKR_GenericOperatorState *pState)
{
    if (!pState) {
        op->_coeffsComputed = 0;
        return;
    }
    VKR_ASSERT_MSG(pState->opStateType == VKR_ZI_STATE, "p->_opState.opStateType == VKR_ZI_STATE",
                   "VKR_ziRestoreState");
    auto *s = reinterpret_cast<VKR_ziState *>(pState);
    copyBack(op->_xHist, op->numerOrder, s->_xHist, s->_numXHist);
    copyBack(op->_yHist, op->denomOrder, s->_yHist, s->_numYHist);
    // Needs a transition on both sides; otherwise the operator's transition stays as it is.
    if (op->_pTransition && s->_pTransitionState)
        VKR_transitionRestoreState(op->_pTransition, header(s->_pTransitionState));
    op->_targetVal = s->_targetVal;
    op->_nextSampleTime = s->_nextSampleTime;
    op->_inputVal = s->_inputVal;
    op->_period = s->_period;
    op->_firstSampleTime = s->_firstSampleTime;
    op->_transitionTime = s->_transitionTime;
}

}  // extern "C"
