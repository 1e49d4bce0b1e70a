/* Older release: parameter lookup through the module descriptor and the
 * simulator probe stub. */
#include <cstring>

#include "vkr/paramdesc.h"

namespace {

VKR_TaggedValue noValue()
{
    VKR_TaggedValue v{};
    v.tag = VKR_TAG_NONE;
    return v;
}

/* The instance's parameter array of a kind, or null when the kind has none. */
const void *paramArray(const VKR_DeviceInst *inst, int32_t kind)
{
    switch (kind) {
    case VKR_TAG_INT: return inst->pIntParamVals;
    case VKR_TAG_REAL: return inst->pRealParamVals;
    case VKR_TAG_STRING: return inst->pStrParamVals;
    case VKR_TAG_KIND3: return inst->pParamKind3Vals;
    case VKR_TAG_KIND4: return inst->pParamKind4Vals;
    default: return nullptr;
    }
}

}  // namespace

/* The descriptor comes from the host: a missing descriptor, a kind without
 * an array and a negative index give no value instead of a read outside the
 * instance's arrays. */
extern "C" VKR_TaggedValue VKR_getParamValueByDesc(VKR_DeviceInst *inst, const VKR_ParamDesc *desc)
{
    if (!inst || !desc || desc->index < 0)
        return noValue();
    const void *array = paramArray(inst, desc->kind);
    if (!array)
        return noValue();
    VKR_TaggedValue v{};
    const int32_t i = desc->index;
    switch (desc->kind) {
    case VKR_TAG_INT:
        v.payload.intVal = static_cast<const int32_t *>(array)[i];
        break;
    case VKR_TAG_REAL:
        v.payload.realVal = static_cast<const double *>(array)[i];
        break;
    case VKR_TAG_STRING: {
        const char *text = static_cast<char *const *>(array)[i];
        v.payload.strVal = text ? strdup(text) : nullptr;
        break;
    }
    default: /* kinds 3 and 4: the 8-byte entry */
        std::memcpy(&v.payload, static_cast<const char *>(array) + 8 * static_cast<size_t>(i), 8);
        break;
    }
    v.tag = desc->kind;
    return v;
}

extern "C" VKR_TaggedValue VKR_getParamValue(VKR_DeviceInst *inst, const char *name)
{
    if (!inst || !inst->pMD || !inst->pMD->pHostParamDesc)
        return noValue();
    auto lookup = reinterpret_cast<VKR_GetParamDescFn>(inst->pMD->pHostParamDesc);
    return VKR_getParamValueByDesc(inst, lookup(inst, name));
}

extern "C" double VKR_SimProbe(void)
{
    return 0.0;
}
