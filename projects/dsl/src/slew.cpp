/* Slew operator: rate limiting between accepted points. */
#include "vkr/slew.h"

#include "vkr/memory.h"

VKR_SlewSpec *createSlewSpec(VKR_SimInterface *si)
{
    auto *s = static_cast<VKR_SlewSpec *>(VKR_calloc(1, sizeof(VKR_SlewSpec), si, nullptr, "createSlewSpec"));
    if (!s)
        return nullptr;
    s->_opState.opStateType = VKR_SLEW_SPEC;
    s->_opState.serialize = serializeSlewSpec;
    s->_opState.free = freeSlewSpec;
    s->_prevTime = -1.0;
    s->_pSimInterface = si;
    return s;
}

VKR_SlewSpec *copySlewSpec(VKR_SlewSpec *src)
{
    if (!src)
        return nullptr;
    auto *s = static_cast<VKR_SlewSpec *>(
        VKR_malloc(sizeof(VKR_SlewSpec), src->_pSimInterface, nullptr, "copySlewSpec"));
    if (s)
        *s = *src;
    return s;
}

void freeSlewSpec(VKR_GenericOperatorState *pState)
{
    VKR_free(pState);
}

extern "C" {

VKR_OpBranch_slew *VKR_createOpBranch_slew(const char *name, VKR_DeviceInst *inst)
{
    VKR_SimInterface *si = inst->pSimInterface;
    auto *op = static_cast<VKR_OpBranch_slew *>(VKR_calloc(1, sizeof(VKR_OpBranch_slew), si, inst, name));
    if (!op)
        return nullptr;
    op->name = name;
    op->inst = inst;
    op->_pSpec = createSlewSpec(si);
    return op;
}

void VKR_slewSetArg(VKR_OpBranch_slew *op, VKR_ContribLoader *ldr, double expr, double maxPosSlope,
                    double maxNegSlope)
{
    VKR_SlewSpec *s = op->_pSpec;
    if (!s)
        return;
    const double t = ldr->pGetTime(ldr, op->inst);
    if (t <= 0.0) {
        s->_cacheTime = 0.0;
        s->_cacheExprVal = expr;
        s->_cacheDerivCoeff = 1.0;
    } else {
        double h = t - s->_prevTime;
        if (!(h > 1e-15 * t))
            h = 1e-15 * t;
        const double dx = expr - s->_prevExprVal;
        const double slope = dx / h;
        double out = expr, factor = 1.0;
        if (maxPosSlope > 0.0 && dx > 0.0 && slope > maxPosSlope) {
            out = s->_prevExprVal + h * maxPosSlope;
            factor = 0.0;
        } else if (maxNegSlope < 0.0 && dx < 0.0 && slope < maxNegSlope) {
            out = s->_prevExprVal + h * maxNegSlope;
            factor = 0.0;
        }
        s->_cacheTime = t;
        s->_cacheExprVal = out;
        s->_cacheDerivCoeff = factor;
    }
    op->_value = s->_cacheExprVal;
    op->_derivCoeff = s->_cacheDerivCoeff;
}

void VKR_slewAcceptTimePoint(VKR_OpBranch_slew *op)
{
    VKR_SlewSpec *s = op->_pSpec;
    if (!s)
        return;
    s->_prevTime = s->_cacheTime;
    s->_prevExprVal = s->_cacheExprVal;
}

VKR_SlewSpec *VKR_slewReset(VKR_OpBranch_slew *op)
{
    freeSlewSpec(reinterpret_cast<VKR_GenericOperatorState *>(op->_pSpec));
    op->_pSpec = createSlewSpec(op->inst->pSimInterface);
    return op->_pSpec;
}

VKR_OpBranch_slew *VKR_OpClone_slew(VKR_OpBranch_slew *op, VKR_DeviceInst *newInst)
{
    auto *c = static_cast<VKR_OpBranch_slew *>(
        VKR_calloc(1, sizeof(VKR_OpBranch_slew), op->inst->pSimInterface, op->inst, op->name));
    if (!c)
        return nullptr;
    c->name = op->name;
    c->inst = newInst;
    c->_value = op->_value;
    c->_derivCoeff = op->_derivCoeff;
    c->_pSpec = copySlewSpec(op->_pSpec);
    return c;
}

void VKR_destroyOpBranch_slew(VKR_OpBranch_slew *op)
{
    if (!op)
        return;
    freeSlewSpec(reinterpret_cast<VKR_GenericOperatorState *>(op->_pSpec));
    VKR_free(op);
}

void VKR_slewFinalizeTopology(VKR_OpBranch_slew *, void *, int32_t) {}
void VKR_slewSetStamp(VKR_OpBranch_slew *, void *) {}
void VKR_slewGenericLoad(VKR_OpBranch_slew *, VKR_ContribLoader *) {}
void VKR_slewGenericLoadRHS(VKR_OpBranch_slew *, VKR_ContribLoader *) {}
void VKR_reportNoiseContribForOp_slew(VKR_OpBranch_slew *, int32_t, void *) {}
double VKR_addNoiseForOp_slew(VKR_NoiseSrc *, VKR_OpBranch_slew *, double)
{
    return 0.0;
}

}  // extern "C"
