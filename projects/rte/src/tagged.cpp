/* Conversions of tagged values and the runtime's real-to-integer rounding. */
#include "vkr/tagged.h"

#include <cmath>

#include "vkr/memory.h"

namespace {

VKR_SimInterface *interfaceOf(s_VKR_DeviceInst *inst)
{
    // A null instance gives a null interface, so the conversions can report an error without
    // reading through a null pointer.
    return inst ? inst->pSimInterface : nullptr;
}

} // namespace

extern "C" {

int32_t VKR_doubleToInt(double x)
{
    // Half is added away from zero and the cast below drops the fraction, so ties round away from
    // zero: 2.5 becomes 3.0 and gives 3, -2.5 becomes -3.0 and gives -3.
    const double y = x > 0.0 ? x + 0.5 : x - 0.5;
#if VKR_NEWER_RELEASE
    if (y >= 2147483647.0)
        return INT32_MAX;
    if (y <= -2147483648.0)
        return INT32_MIN;
    // NaN fails both range tests above, so it is caught here; casting it or an out-of-range value
    // to int32_t would be undefined.
    if (std::isnan(y))
        return INT32_MIN;
#else
    /* Truncation outside the 32-bit range (and NaN) gives INT32_MIN. */
    if (!(y > -2147483649.0 && y < 2147483648.0))
        return INT32_MIN;
#endif
    return static_cast<int32_t>(y);
}

int convToInt(VKR_TaggedValue value, s_VKR_DeviceInst *inst)
{
    switch (value.tag) {
    case VKR_TAG_INT:
        return value.payload.intVal;
    case VKR_TAG_REAL:
        return VKR_doubleToInt(value.payload.realVal);
    default:
        vkr::fatalError(interfaceOf(inst), inst, "Unable to convert to integer.");
        return 0;
    }
}

double convToReal(VKR_TaggedValue value, s_VKR_DeviceInst *inst)
{
    switch (value.tag) {
    case VKR_TAG_INT:
        return static_cast<double>(value.payload.intVal);
    case VKR_TAG_REAL:
        return value.payload.realVal;
    default:
        vkr::fatalError(interfaceOf(inst), inst, "Unable to convert to real.");
        return 0.0;
    }
}

char *convToStr(VKR_TaggedValue value, s_VKR_DeviceInst *inst)
{
    (void)inst;
    return value.payload.strVal;
}

} // extern "C"
