/* Steps shared by the operators that carry an equation row of their own.
 * Such records begin with {name, inst, _branchVar, _rhsStamp, _qRhsStamp,
 * _diagStamp}; the templates work on any record of that shape. */
#ifndef VKR_OP_BRANCH_H
#define VKR_OP_BRANCH_H

#include "vkr/assert.h"
#include "vkr/operators.h"

namespace vkr {

/* Creates the operator's solution variable, once. */
template <class Op>
void opFinalizeTopology(Op *pOp, VKR_NodalInfo *info, void *data, int32_t keepName, const char *func)
{
    VKR_ASSERT_MSG(pOp->_branchVar == 0, "pOp->_branchVar == 0", func);
    pOp->_branchVar = createSystemStateVar(pOp->name, pOp->inst, info, data, keepName);
}

/* Static and reactive right-hand-side handles of the row and its diagonal. */
template <class Op>
void opSetRowStamps(Op *pOp, int32_t diagTarget, void *data)
{
    VKR_SimInterface *si = pOp->inst->pSimInterface;
    pOp->_rhsStamp = si->pGetRhsStamp(pOp->_branchVar, nullptr, 0, pOp->inst, data);
    pOp->_qRhsStamp = si->pGetReactiveRhsStamp(pOp->_branchVar, nullptr, 0, pOp->inst, data);
    pOp->_diagStamp = si->pGetDerivDoubletStamp(pOp->_branchVar, pOp->_branchVar, nullptr,
                                                diagTarget, VKR_CONST_DEP, pOp->inst, data);
}

/* Jacobian handle of the row against a dependency of the argument. */
template <class Op>
VKR_StampHandle opDerivDoublet(Op *pOp, VKR_StateVar *col, VKR_StateVar *col2, int32_t target,
                               int32_t depKind, void *data)
{
    return pOp->inst->pSimInterface->pGetDerivDoubletStamp(pOp->_branchVar, col, col2, target,
                                                           depKind, pOp->inst, data);
}

} // namespace vkr

#endif
