// Vector and branch checks, the unnamed-branch test, vector element names,
// the digital-to-analog event, logic values and the analog export.
#include "vkr/branchcheck.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "vkr/assert.h"
#include "vkr/events.h"
#include "vkr/memory.h"
#include "vkr/statevar.h"

namespace {

// Both checks below format into a stack buffer of this size. snprintf cuts a longer name short, so
// a long net or branch name loses its tail and cannot overrun the buffer.
constexpr size_t kCheckMessageSize = 2048;

const char *orEmpty(const char *s)
{
    return s ? s : "";
}

VKR_SimInterface *interfaceOf(VKR_DeviceInst *inst)
{
    return inst ? inst->pSimInterface : nullptr;
}

// A null state variable is ground: its potential reads 0 without a call.
double potential(VKR_StateVar *sv, VKR_ContribLoader *loader, VKR_DeviceInst *inst)
{
    return sv ? loader->pGetSol(sv, loader, inst) : 0.0;
}

} // namespace

extern "C" {

// vector selects a row of the instance's bounds table and is used as it comes, so it must be a
// valid row number. The function returns silently for an index in range and reports through
// vkr::fatalError otherwise.
void VKR_VectorCheck(VKR_DeviceInst *inst, const char *netName, int32_t vector, int32_t index)
{
    const auto *bounds = static_cast<const VKR_NetVectorBounds *>(inst->pNetVectorBounds);
    int32_t left = bounds[vector].left;
    int32_t right = bounds[vector].right;
    // A vector may be declared in either direction, so the bounds are sorted before the test:
    // [7:0] and [0:7] both give lo 0 and hi 7 and accept the indices 0 to 7. The message still
    // prints them as declared.
    int32_t lo = left < right ? left : right;
    int32_t hi = left < right ? right : left;
    if (index >= lo && index <= hi)
        return;
    char text[kCheckMessageSize];
    std::snprintf(text, sizeof text, "Invalid net vector access of '%s[%d] with bounds '[%d:%d]' \n",
                  orEmpty(netName), index, left, right);
    vkr::fatalError(interfaceOf(inst), inst, text);
}

void VKR_CheckBranchBounds(VKR_DeviceInst *inst, const char *branchName, int32_t branchLeft,
                           int32_t branchRight, const char *nodeName, int32_t nodeLeft, int32_t nodeRight)
{
    // 64-bit differences: bounds at the ends of the int32 range stay defined.
    int64_t branchLen = static_cast<int64_t>(branchRight) - branchLeft;
    // A branch declared downwards gives a negative difference: [3:0] gives 0 - 3 = -3, which
    // becomes 3 and matches a node [0:3]. The values compared are differences of the bounds, one
    // less than the element counts.
    if (branchLen < 0)
        branchLen = -branchLen;
    int64_t nodeLen = static_cast<int64_t>(nodeRight) - nodeLeft;
    if (branchLen == nodeLen)
        return;
    char text[kCheckMessageSize];
    std::snprintf(text, sizeof text, "Mismatch between branch '%s' vector length and node '%s' vector length.\n",
                  orEmpty(branchName), orEmpty(nodeName));
    vkr::fatalError(interfaceOf(inst), inst, text);
}

// The match is ordered: a is tested against the positive variable and b against the negative one,
// so a caller that accepts either direction has to ask twice. A null or named branch gives 0.
int32_t VKR_UBranchMatch(const VKR_BranchInfo *bi, const VKR_StateVar *a, const VKR_StateVar *b)
{
    if (!bi || !(bi->branchBits & VKR_BRANCH_UNNAMED))
        return 0;
    return VKR_svPosMatch(a, bi->pPosVar) && VKR_svPosMatch(b, bi->pNegVar) ? 1 : 0;
}

char *VKR_EncodeVector(VKR_DeviceInst *inst, const char *name, int32_t index)
{
    const char *n = orEmpty(name);
    double mag = std::fabs(static_cast<double>(index));
    // The log term covers the decimal digits with at least one byte to spare, and the 3 covers
    // "_i" and the terminator. For index 12 and a name of 3 characters this is 3 + 3 + 3 = 9
    // bytes, while "12net_i" needs 8. Adding 1 to mag keeps log10 away from zero.
    size_t size = std::strlen(n) + static_cast<size_t>(std::ceil(std::log10(mag + 1.0) + 1.001)) + 3;
    // A negative index is written with a leading underscore in place of the minus sign, which
    // takes one more byte.
    if (index < 0)
        size += 1;
    char *text = static_cast<char *>(VKR_malloc(size, interfaceOf(inst), inst, nullptr));
    if (!text)
        return nullptr;
    // The index comes first in the name: 3 with "bus" gives "3bus_i", and -3 gives "_3bus_i".
    // Negating as long long keeps INT32_MIN defined.
    if (index >= 0)
        std::snprintf(text, size, "%d%s_i", index, n);
    else
        std::snprintf(text, size, "_%lld%s_i", -static_cast<long long>(index), n);
    return text;
}

VKR_EventDesc *VKR_createSimEvent_D2A(VKR_DeviceInst *inst)
{
    auto *ev = static_cast<VKR_EventDesc *>(VKR_malloc(sizeof(VKR_EventDesc), interfaceOf(inst), inst, nullptr));
    if (!ev)
        return nullptr;
    // Clears the fields that are not assigned below, so the event starts with no leftover data
    // from the allocation.
    std::memset(ev, 0, sizeof *ev);
    ev->_reserved0 = 0;
    ev->owner = inst;
    ev->eventType = VKR_EVT_D2A;
    ev->info = nullptr;
    return ev;
}

// ------------------------------------------------------------------
// Logic values
// ------------------------------------------------------------------
VKR_LogicValue VKR_initLogic(int32_t width, int32_t valueBits, int32_t undefBits)
{
    VKR_LogicValue v{};
    v.width = width;
    v.valueBits = valueBits;
    v.undefBits = undefBits;
    return v;
}

int32_t VKR_compareLogic(VKR_LogicValue a, VKR_LogicValue b, int32_t kind)
{
    int32_t w = a.width > b.width ? a.width : b.width;
    // The wider operand decides how many low bits count: width 4 gives 0xF. Widths above 31 and
    // negative widths take all 32 bits, because shifting a 32-bit value by 32 or more is
    // undefined.
    uint32_t mask = (w > 31 || w < 0) ? 0xFFFFFFFFu : (1u << w) - 1u;
    uint32_t av = static_cast<uint32_t>(a.valueBits), au = static_cast<uint32_t>(a.undefBits);
    uint32_t bv = static_cast<uint32_t>(b.valueBits), bu = static_cast<uint32_t>(b.undefBits);
    // Only the undefined bits of a drop out here. A bit that is undefined in b alone still counts
    // as a difference.
    if (kind == VKR_LOGIC_CMP_IGNORE_A)
        mask &= ~au;
    else if (kind == VKR_LOGIC_CMP_IGNORE_Z)
        mask &= ~((au & ~av) | (bu & ~bv));
    // A bit is equal only if both its value and its undefined flag agree. With all bits counted,
    // 0101 against 0100 differs in bit 0 and gives 0.
    return (((av ^ bv) | (au ^ bu)) & mask) == 0 ? 1 : 0;
}

int32_t VKR_compareLogInt(VKR_LogicValue a, int32_t n, int32_t kind)
{
    // The integer is given width 31 and no undefined bits. Unless a is wider than 31, bits 0 to 30
    // are compared and the sign bit of n stays out.
    return VKR_compareLogic(a, VKR_initLogic(31, n, 0), kind);
}

// ------------------------------------------------------------------
// Export of an analog potential difference
// ------------------------------------------------------------------
void VKR_ExportNet(int32_t position, VKR_StateVar *pos, VKR_StateVar *neg, VKR_ContribLoader *loader,
                   VKR_DeviceInst *inst)
{
    // The table is tested before any of its rows is read.
    VKR_AMS_ContribLoader *ams = loader ? loader->pAMS : nullptr;
    if (ams && ams->pExportCtx1 && ams->pExportCtx2) {
        // The product is formed in 64 bits and then narrowed, so the slot itself still has to fit
        // an int32. Position 3 with stride 4 gives slot 12.
        auto slot = static_cast<int32_t>(static_cast<int64_t>(position) * ams->exportStride);
        ams->pExportNet(slot, pos, neg, loader, inst);
        return;
    }
    // Without both export contexts the value goes straight into pA2D_SM, so that table must be
    // there.
    VKR_ASSERT_MSG(ams && ams->pA2D_SM, "pldr->pAMS && pldr->pAMS->pA2D_SM", __func__);
    double v = 0.0;
    // A missing side counts as ground. With only neg given the result is its negated potential,
    // and with neither it stays 0.
    if (pos && neg)
        v = potential(pos, loader, inst) - potential(neg, loader, inst);
    else if (pos)
        v = potential(pos, loader, inst);
    else if (neg)
        v = -potential(neg, loader, inst);
    ams->pA2D_SM[position] = v;
}

} // extern "C"


