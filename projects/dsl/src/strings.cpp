/* String values and bit selects of generated code. */
#include "vkr/strings.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "vkr/memory.h"

namespace {

const char kNegativeReplication[] = "Attempt to use a negative-valued replication constant.";
const char kTooManyExtract[] = "Too many dimensions specified for bit extraction.";
const char kTooManySet[] = "Too many dimensions specified for bit set.";
const char kSelectorRange[] = "Dimension specified is outside supported range of 0 to 31.";

VKR_SimInterface *simOf(VKR_DeviceInst *inst)
{
    return inst ? inst->pSimInterface : nullptr;
}

char *newText(VKR_DeviceInst *inst, size_t len)
{
    return static_cast<char *>(VKR_malloc(len + 1, simOf(inst), inst, nullptr));
}

void warn(VKR_DeviceInst *inst, const char *text)
{
    VKR_Message(simOf(inst), inst, nullptr, VKR_MSG_WARNING, text);
}

/* The selectors of a bit select: the first two are used, every one used is
 * checked against 0..31. */
struct Selectors {
    int32_t count = 0;
    int32_t a = 0, b = 0;
};

Selectors readSelectors(VKR_DeviceInst *inst, int32_t count, va_list ap, const char *tooMany)
{
    Selectors s;
    if (count <= 0)
        return s;
    if (count > 2)
        warn(inst, tooMany);
    s.count = count > 2 ? 2 : count;
    s.a = va_arg(ap, int32_t);
    if (s.count == 2)
        s.b = va_arg(ap, int32_t);
    const int32_t used[2] = {s.a, s.b};
    for (int32_t i = 0; i < s.count; ++i)
        if (used[i] < 0 || used[i] > 31)
            warn(inst, kSelectorRange);
    return s;
}

uint32_t bitOf(int32_t selector)
{
    return static_cast<uint32_t>(selector) & 31u;
}

}  // namespace

extern "C" {

char *VKR_StringConcatenate(VKR_DeviceInst *inst, int32_t count, ...)
{
    if (count < 0)
        return nullptr;
    va_list ap;
    va_start(ap, count);
    char *result = nullptr;
    size_t len = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char *t = va_arg(ap, const char *);
        const size_t tl = t ? std::strlen(t) : 0;
        char *next = newText(inst, len + tl);
        if (!next) {
            VKR_free(result);
            va_end(ap);
            return nullptr;
        }
        if (len)
            std::memcpy(next, result, len);
        if (tl)
            std::memcpy(next + len, t, tl);
        next[len + tl] = '\0';
        VKR_free(result);
        result = next;
        len += tl;
    }
    va_end(ap);
    if (!result) {
        result = newText(inst, 0);
        if (result)
            result[0] = '\0';
    }
    return result;
}

char *VKR_StringReplicate(VKR_DeviceInst *inst, int32_t replNum, const char *text)
{
    if (!text)
        return nullptr;
    if (replNum < 0) {
        vkr::fatalError(simOf(inst), inst, kNegativeReplication);
        return nullptr;
    }
    const size_t len = std::strlen(text);
    const size_t total = static_cast<size_t>(replNum) * len;
    char *out = newText(inst, total);
    if (!out)
        return nullptr;
    for (size_t i = 0; i < len; ++i)
        for (size_t at = i; at < total; at += len)
            out[at] = text[i];
    out[total] = '\0';
    return out;
}

void VKR_StringAssign(char **var, const char *text, VKR_DeviceInst *inst)
{
    /* Copy first: the old value may be the text being assigned. */
    char *copy = text ? VKR_strdup(text, simOf(inst), inst) : nullptr;
    VKR_free(*var);
    *var = copy;
}

int32_t VKR_rfc_len(VKR_DeviceInst *, const char *text)
{
    return text ? static_cast<int32_t>(std::strlen(text)) : 0;
}

char *VKR_rfc_substr(VKR_DeviceInst *inst, const char *text, int32_t start, int32_t end)
{
    const int64_t len = text ? static_cast<int64_t>(std::strlen(text)) : 0;
    if (!text || start < 0 || start > end || end >= len)
        return VKR_strdup("\"\"", simOf(inst), inst);
    const size_t n = static_cast<size_t>(end - start) + 1;
    char *out = newText(inst, n);
    if (!out)
        return nullptr;
    std::memcpy(out, text + start, n);
    out[n] = '\0';
    return out;
}

double VKR_rfc_atoreal(VKR_DeviceInst *, const char *text)
{
    return text ? std::strtod(text, nullptr) : 0.0;
}

int32_t VKR_rfc_atoi(VKR_DeviceInst *, const char *text)
{
    if (!text)
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(std::strtol(text, nullptr, 10)));
}

VKR_CharResult VKR_charFromInt(...)
{
    return VKR_CharResult{};
}

int32_t VKR_extractBits(VKR_DeviceInst *inst, int32_t value, RangeTypeE rangeType, int32_t count, ...)
{
    va_list ap;
    va_start(ap, count);
    const Selectors s = readSelectors(inst, count, ap, kTooManyExtract);
    va_end(ap);
    if (s.count == 0)
        return value;
    if (s.count == 1)
        return static_cast<int32_t>((static_cast<uint32_t>(value) >> bitOf(s.a)) & 1u);
    return extractBits(value, rangeType, s.a, s.b);
}

void VKR_setBits(VKR_DeviceInst *inst, int32_t *var, int32_t value, RangeTypeE rangeType, int32_t count, ...)
{
    va_list ap;
    va_start(ap, count);
    const Selectors s = readSelectors(inst, count, ap, kTooManySet);
    va_end(ap);
    if (s.count == 0)
        return;
    if (s.count == 1) {
        const uint32_t bit = 1u << bitOf(s.a);
        const uint32_t old = static_cast<uint32_t>(*var);
        *var = static_cast<int32_t>((old & ~bit) | ((static_cast<uint32_t>(value) & 1u) ? bit : 0u));
        return;
    }
    setBits(var, value, rangeType, s.a, s.b);
}

}  // extern "C"
