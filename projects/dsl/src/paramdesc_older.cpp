/* Older release: parameter lookup through the module descriptor and the
 * simulator probe stub. */
#include <cstring>

#include "vkr/paramdesc.h"

extern "C" VKR_TaggedValue VKR_getParamValueByDesc(VKR_DeviceInst *inst, const VKR_ParamDesc *desc)
{
    VKR_TaggedValue v{};
    const int32_t i = desc->index;
    switch (desc->kind) {
    case VKR_TAG_INT:
        v.payload.intVal = inst->pIntParamVals[i];
        break;
    case VKR_TAG_REAL:
        v.payload.realVal = inst->pRealParamVals[i];
        break;
    case VKR_TAG_STRING: {
        const char *text = inst->pStrParamVals[i];
        v.payload.strVal = text ? strdup(text) : nullptr;
        break;
    }
    case VKR_TAG_KIND3:
        std::memcpy(&v.payload, static_cast<const char *>(inst->pParamKind3Vals) + 8 * i, 8);
        break;
    case VKR_TAG_KIND4:
        std::memcpy(&v.payload, static_cast<const char *>(inst->pParamKind4Vals) + 8 * i, 8);
        break;
    default:
        v.tag = VKR_TAG_NONE;
        return v;
    }
    v.tag = desc->kind;
    return v;
}

extern "C" VKR_TaggedValue VKR_getParamValue(VKR_DeviceInst *inst, const char *name)
{
    auto lookup = reinterpret_cast<VKR_GetParamDescFn>(inst->pMD->pHostParamDesc);
    const VKR_ParamDesc *desc = lookup(inst, name);
    if (!desc) {
        VKR_TaggedValue none{};
        none.tag = VKR_TAG_NONE;
        return none;
    }
    return VKR_getParamValueByDesc(inst, desc);
}

extern "C" double VKR_SimProbe(void)
{
    return 0.0;
}
