// Concatenation and replication values.
#include "vkr/concat.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "vkr/assert.h"
#include "vkr/memory.h"

namespace {

VKR_SimInterface *interfaceOf(VKR_DeviceInst *inst)
{
    return inst ? inst->pSimInterface : nullptr;
}

// Length 0 and a null pointer go together here. The functions below return this value for errors
// and failed allocations as well as for results that really have no elements.
VKR_Data emptyValue(int32_t type)
{
    VKR_Data d{};
    d.dataType = type;
    d.arrayLen = 0;
    d.data.ptr = nullptr;
    return d;
}

// Any type other than VKR_REAL_DATA is sized as int32_t, so a new data type needs its own case
// here before it can be stored.
size_t elementSize(int32_t type)
{
    return type == VKR_REAL_DATA ? sizeof(double) : sizeof(int32_t);
}

VKR_Data scalarValue(VKR_DeviceInst *inst, int32_t type, const void *value)
{
    VKR_Data d = emptyValue(type);
    d.data.ptr = VKR_calloc(1, elementSize(type), interfaceOf(inst), inst, nullptr);
    // The length becomes 1 only once the buffer exists, so a failed allocation yields an empty
    // value and not a length with no data behind it.
    if (d.data.ptr) {
        std::memcpy(d.data.ptr, value, elementSize(type));
        d.arrayLen = 1;
    }
    return d;
}

// The concatenation of the items, repeated replNum times. After a reported
// error the value is empty: it never claims more elements than it holds.
VKR_Data replicate(VKR_DeviceInst *inst, int32_t type, int32_t replNum, int32_t concatCount, va_list ap)
{
    VKR_SimInterface *si = interfaceOf(inst);
    static const char kNegative[] = "Attempt to use a negative-valued replication constant.";
    if (replNum < 0) {
        vkr::fatalError(si, inst, kNegative);
        return emptyValue(type);
    }
    if (concatCount < 1)
        return emptyValue(type);

    // First pass: check the items and sum their lengths.
    va_list scan;
    // The items are read twice, and a va_list cannot be rewound. The first pass uses up the copy
    // and leaves ap at the first item for the second pass.
    va_copy(scan, ap);
    int64_t concatLen = 0;
    bool ok = true;
    for (int32_t i = 0; i < concatCount; ++i) {
        VKR_Data e = va_arg(scan, VKR_Data);
        if (type == VKR_REAL_DATA)
            VKR_ASSERT_MSG(e.dataType == VKR_REAL_DATA, "e.dataType == VKR_REAL_DATA", __func__);
        else
            VKR_ASSERT_MSG(e.dataType == VKR_INT_DATA, "e.dataType == VKR_INT_DATA", __func__);
        // A negative item length gets the same message as a negative count. The loop is left with
        // break, not return, so that va_end still runs on the copy.
        if (e.arrayLen < 0) {
            vkr::fatalError(si, inst, kNegative);
            ok = false;
            break;
        }
        concatLen += e.arrayLen;
    }
    va_end(scan);
    if (!ok)
        return emptyValue(type);
    // A length the value cannot count is rejected before any buffer is made.
    if (concatLen > INT32_MAX || concatLen * replNum > INT32_MAX) {
        vkr::fatalError(si, inst, "Out of memory.");
        return emptyValue(type);
    }
    int64_t total = concatLen * replNum;
    VKR_Data result = emptyValue(type);
    // A count of 0, or items that are all empty, is a valid empty result and needs no buffer.
    if (total == 0)
        return result;
    size_t es = elementSize(type);
    auto *buf = static_cast<char *>(VKR_calloc(static_cast<size_t>(total), es, si, inst, nullptr));
    if (!buf)
        return result;
    // Second pass: element i of the item at offset o goes to o + i + j * concatLen.
    int64_t k = 0;
    // Each item is written to all its places before the next is read. For items {1,2} and {3} with
    // replNum 2, concatLen is 3: the first goes to offsets 0 and 3, the second to 2 and 5, giving
    // 1 2 3 1 2 3.
    for (int32_t i = 0; i < concatCount; ++i) {
        VKR_Data e = va_arg(ap, VKR_Data);
        size_t bytes = static_cast<size_t>(e.arrayLen) * es;
        // The bytes test skips empty items, whose pointer may be null and must not reach memcpy.
        for (int64_t j = 0; j < replNum && bytes > 0; ++j)
            std::memcpy(buf + static_cast<size_t>(k + j * concatLen) * es, e.data.ptr, bytes);
        k += e.arrayLen;
    }
    VKR_ASSERT_MSG(k == concatLen, "k == concatLen", __func__);
    result.data.ptr = buf;
    result.arrayLen = static_cast<int32_t>(total);
    return result;
}

} // namespace

extern "C" {

VKR_Data VKR_Real(VKR_DeviceInst *inst, double value)
{
    return scalarValue(inst, VKR_REAL_DATA, &value);
}

VKR_Data VKR_Int(VKR_DeviceInst *inst, int32_t value)
{
    return scalarValue(inst, VKR_INT_DATA, &value);
}

// The caller must pass exactly concatCount further arguments, each a VKR_Data by value, since
// nothing in the call lets replicate check the number.
VKR_Data VKR_RealReplicate(VKR_DeviceInst *inst, int32_t replNum, int32_t concatCount, ...)
{
    va_list ap;
    va_start(ap, concatCount);
    VKR_Data d = replicate(inst, VKR_REAL_DATA, replNum, concatCount, ap);
    // replicate has read from ap, so its position is no longer known here and va_end is the one
    // thing left to do with it.
    va_end(ap);
    return d;
}

VKR_Data VKR_IntReplicate(VKR_DeviceInst *inst, int32_t replNum, int32_t concatCount, ...)
{
    va_list ap;
    va_start(ap, concatCount);
    VKR_Data d = replicate(inst, VKR_INT_DATA, replNum, concatCount, ap);
    va_end(ap);
    return d;
}

// The extra arguments are not read. Each call posts the warning and returns 0, and the caller gets
// no other sign that no value was formed.
int32_t VKR_BitwiseConcatenate(VKR_DeviceInst *inst, ...)
{
    VKR_Message(interfaceOf(inst), inst, nullptr, VKR_MSG_WARNING,
                "Bitwise concatenation within the analog domain is not currently supported.");
    return 0;
}

int32_t VKR_BitwiseReplicate(VKR_DeviceInst *inst, ...)
{
    VKR_Message(interfaceOf(inst), inst, nullptr, VKR_MSG_WARNING,
                "Bitwise replication within the analog domain is not currently supported.");
    return 0;
}

} // extern "C"
