/* Number texts, formatted model messages, parameter-setting errors and the
 * AC stimulus record. */
#include "vkr/format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vkr/assert.h"
#include "vkr/memory.h"

namespace {

const char kZeroText[] = "0";

/* Writes the lowest n bits of v, most significant first. */
char *writeDigits(char *out, uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        *out++ = ((v >> i) & 1u) ? '1' : '0';
    return out;
}

int significantBits(uint32_t v)
{
    // Zero has no significant bits and gives 0, so callers treat it separately; 5 gives 3.
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

/* The runtime's fatal parameter-setting errors: one name in a fixed text. */
void reportParamError(const char *format, const char *name, VKR_DeviceInst *inst)
{
    char text[VKR_ERROR_BUF];
    std::snprintf(text, sizeof text, format, name ? name : "");
    vkr::fatalError(inst ? inst->pSimInterface : nullptr, inst, text);
}

}  // namespace

namespace vkr {

// Longer text is cut to size - 1 characters and stays terminated. A failed conversion leaves an
// empty string, so size must be at least 1.
void formatInto(char *buf, size_t size, const char *format, va_list ap)
{
    if (std::vsnprintf(buf, size, format, ap) < 0)
        buf[0] = '\0';
}

}  // namespace vkr

extern "C" {

// Signed binary text without padding: -5 becomes "-101". Zero returns a constant and leaves buf
// untouched, so callers must use the returned pointer. The longest results have 32 characters, so
// buf needs 33 bytes.
const char *VKR_ConvertToBinary(int32_t value, char *buf)
{
    if (value == 0)
        return kZeroText;
    char *out = buf;
    uint32_t magnitude = static_cast<uint32_t>(value);
    // INT32_MIN gets no minus sign and is written as its bit pattern, a 1 followed by 31 zeros.
    if (value < 0 && value != INT32_MIN) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    out = writeDigits(out, magnitude, significantBits(magnitude));
    *out = '\0';
    return buf;
}

char *VKR_ConvertToUnsignedBinary(int32_t value, char *buf, size_t width)
{
    const uint32_t v = static_cast<uint32_t>(value);
    const size_t n = v ? static_cast<size_t>(significantBits(v)) : 1;
    // Zeros pad up to 32 digits and spaces fill the rest, but significant digits are not cut. The
    // value 5 gives "00000101" for width 8 and "101" for width 2; width 40 puts 8 spaces before 32
    // digits. The buffer needs the larger of width and the digit count, plus one byte.
    const size_t digits = width < n ? n : (width < 32 ? width : 32);
    char *out = buf;
    if (width > digits) {
        std::memset(out, ' ', width - digits);
        out += width - digits;
    }
    out = writeDigits(out, v, static_cast<int>(digits));
    *out = '\0';
    return buf;
}

char *VKR_ConvertToEngFormat(double value, char *buf)
{
    const double a = std::fabs(value);
    // The negated test also sends infinities and not-a-number values to the plain exponent form.
    if (!(a >= 1e-18 && a < 1e15)) {
        if (value == 0.0)
            std::snprintf(buf, VKR_ENG_BUF, "0");
        else
            std::snprintf(buf, VKR_ENG_BUF, "%e", value);
        return buf;
    }
    /* d.dddddde+XX: seven digits around the point, then the exponent. */
    char t[32];
    std::snprintf(t, sizeof t, "%e", a);
    char *e = std::strchr(t, 'e');
    VKR_ASSERT(e && e - t == 8);
    // Skipping two characters passes the 'e' and the exponent's sign, so exp10 is a magnitude;
    // whether a is below 1 tells the two directions apart.
    const int exp10 = std::atoi(e + 2);
    int shift;
    char prefix;
    if (a >= 1) {
        // For 12345 the text is 1.234500e+04: exponent 4 gives shift 1 and index 1, so the result
        // is "12.34500K". Values from 1 to below 1000 end in a space.
        shift = exp10 % 3;
        const int idx = (exp10 - shift) / 3;
        /* A value just below 1e15 that the six-digit rounding carries to the
         * exponent 15 has no prefix: its text is that of 1e15. */
        if (idx > 4) {
            std::snprintf(buf, VKR_ENG_BUF, "%e", value);
            return buf;
        }
        prefix = " KMGT"[idx];
    } else {
        // Below 1 the exponent is rounded up to a multiple of 3. For 0.00012 the text is
        // 1.200000e-04: shift 2 and index 2 give "120.0000u". Index 0 occurs when rounding carries
        // a value just below 1 up to 1.000000e+00.
        shift = (3 - exp10 % 3) % 3;
        prefix = " munpfa"[(exp10 + shift) / 3];
    }
    /* Move the point shift places to the right and cut at the 'e'. */
    char mantissa[9];
    mantissa[0] = t[0];
    int m = 1;
    for (int i = 0; i < shift; ++i)
        mantissa[m++] = t[2 + i];
    mantissa[m++] = '.';
    for (int i = 2 + shift; i < 8; ++i)
        mantissa[m++] = t[i];
    mantissa[m] = '\0';
    // The digits came from the absolute value, so the sign is put back here.
    std::snprintf(buf, VKR_ENG_BUF, "%s%s%c", value < 0 ? "-" : "", mantissa, prefix);
    return buf;
}

void VKR_WriteMsg(int32_t type, VKR_DeviceInst *inst, const char *format, ...)
{
    VKR_ASSERT_MSG(inst != nullptr, "pInst != 0", __func__);
    char text[VKR_FORMAT_BUF];
    va_list ap;
    va_start(ap, format);
    vkr::formatInto(text, sizeof text, format, ap);
    va_end(ap);
    /* A protected instance prints nothing, not even a replacement text. */
    if (inst->isEncrypted)
        return;
    VKR_Message(inst->pSimInterface, inst, nullptr, type, text);
}

void VKR_reportAliasClash(const char *name, VKR_DeviceInst *inst)
{
    reportParamError("Illegal attempt to set '%s' -- this parameter was previously set via a different alias.",
                     name, inst);
}

void VKR_reportLocalParamError(const char *name, VKR_DeviceInst *inst)
{
    reportParamError("Attempt to explicitly set localparam '%s'.", name, inst);
}

// The variable arguments are count analysis names, whose masks are combined so that the stimulus
// acts in each of them. A count of zero or less selects "ac" alone.
VKR_AcStim *VKR_create_acStim(VKR_DeviceInst *inst, int32_t kind, int32_t count, ...)
{
    VKR_SimInterface *si = inst ? inst->pSimInterface : nullptr;
    auto *stim = static_cast<VKR_AcStim *>(VKR_malloc(sizeof(VKR_AcStim), si, inst, nullptr));
    if (!stim)
        return nullptr;
    std::memset(stim, 0, sizeof *stim);
    stim->inst = inst;
    stim->kind = kind;
    // The flag starts raised, so a first third value of 0, which equals the cleared field, needs
    // no change to be noticed.
    stim->flags = 1;
    uint64_t mask = 0;
    if (count <= 0) {
        mask = si->pFormAnalysisQueryMask(si, 1, "ac");
    } else {
        va_list ap;
        va_start(ap, count);
        for (int32_t i = 0; i < count; ++i)
            mask |= si->pFormAnalysisQueryMask(si, 1, va_arg(ap, const char *));
        va_end(ap);
    }
    stim->mask = mask;
    return stim;
}

// The flag is raised only by a change of the third value and is not lowered here; the other values
// are stored without comparison.
void VKR_set_acStim(VKR_AcStim *stim, int32_t i, double first, double second, double third)
{
    stim->value1 = first;
    stim->value2 = second;
    /* A not-a-number value always counts as a change. */
    if (!(third == stim->value3)) {
        stim->flags |= 1;
        stim->value3 = third;
    }
    stim->ivalue = i;
}

void VKR_acContrib(VKR_AcStim *stim, VKR_StateVar *a, VKR_StateVar *b, VKR_ContribLoader *ldr, double x)
{
    // Loads nothing unless the running analysis shares a bit with the mask formed at creation.
    if (!(ldr->pGetAnalysisQueryMask(ldr, stim->inst) & stim->mask))
        return;
    reinterpret_cast<VKR_LoadRhsACFn>(ldr->pLoadRhsAC)(stim, a, b, ldr, x);
}

}  // extern "C"
