/* Allocation wrappers, the message sender with per-instance warning
 * deduplication, and a few small host entries of the same service. */
#include "vkr/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

const char kOutOfMemory[] = "Out of memory.";
const char kEncryptedText[] = "On encrypted instance, output is disabled.\n";

/* The hash array grows by this many entries at a time. */
constexpr uint64_t kHashGrowth = 16;

// Without a simulator interface there is no one to report to, so the failure shows only as the
// null result of the allocator.
void reportOutOfMemory(VKR_SimInterface *si, VKR_DeviceInst *inst, const char *location)
{
    if (si)
        vkr::fatalError(si, inst, kOutOfMemory, location);
}

/* Rotate-and-xor hash over the text including its terminating NUL; each
 * byte enters as a sign-extended 32-bit value, zero-extended to 64 bits. */
uint64_t warningHash(const char *text)
{
    uint64_t hash = 0;
    const char *p = text;
    for (;;) {
        // The detour through int8_t makes the hash the same whether plain char is signed or not:
        // byte 0xE9 enters as 0xFFFFFFE9 on either kind of platform.
        const int8_t c = static_cast<int8_t>(*p);
        const uint64_t v = static_cast<uint32_t>(static_cast<int32_t>(c));
        // A rotation left by 5 bits, then the xor. For "A" the first round gives 65; the NUL round
        // rotates it to 65 * 32 = 2080 and xors 0, so the result is 2080.
        hash = ((hash << 5) | (hash >> 59)) ^ v;
        if (*p == '\0')
            break;
        ++p;
    }
    return hash;
}

int32_t compareSign(int r)
{
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// The record must begin with a pointer to its name, and that name must not be null because the
// comparers pass it straight to the string functions.
const char *recordName(const void *record)
{
    return *static_cast<const char *const *>(record);
}

} // namespace

namespace vkr {

// The message goes out before the exit request, so the text is delivered even if the host ends the
// run at once. If pSimControl returns, or there is none, control comes back to the caller, which
// must still handle the failure.
void fatalError(VKR_SimInterface *si, VKR_DeviceInst *inst, const char *text, const char *location)
{
    VKR_Message(si, inst, location, VKR_MSG_ERROR, text);
    if (si && si->pSimControl)
        si->pSimControl("exit", 1, inst, nullptr, si);
}

} // namespace vkr

extern "C" {

// A size of 0 gives null without any report, so null alone does not mean that memory ran out.
void *VKR_malloc(size_t size, VKR_SimInterface *si, VKR_DeviceInst *inst, const char *location)
{
    if (size == 0)
        return nullptr;
    void *p = std::malloc(size);
    if (!p)
        reportOutOfMemory(si, inst, location);
    return p;
}

void *VKR_calloc(size_t count, size_t size, VKR_SimInterface *si, VKR_DeviceInst *inst,
                 const char *location)
{
    if (count == 0 || size == 0)
        return nullptr;
    void *p = std::calloc(count, size);
    if (!p)
        reportOutOfMemory(si, inst, location);
    return p;
}

// When growing fails, the old block is still valid and still belongs to the caller; overwriting
// the only pointer to it with the null result would lose it.
void *VKR_realloc(void *block, size_t size, VKR_SimInterface *si, VKR_DeviceInst *inst,
                  const char *location)
{
    /* Size 0 leaves the block untouched and the caller's. */
    if (size == 0)
        return nullptr;
    void *p = std::realloc(block, size);
    if (!p)
        reportOutOfMemory(si, inst, location);
    return p;
}

void VKR_free(void *block)
{
    if (block)
        std::free(block);
}

// The copy belongs to the caller and is released with VKR_free. Null text gives null, while an
// empty string gives a one-byte copy.
char *VKR_strdup(const char *text, VKR_SimInterface *si, VKR_DeviceInst *inst)
{
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(VKR_malloc(n, si, inst, nullptr));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// Asks and records in one step: the first call with a text returns 0 and stores its hash, the next
// one returns 1. Only hashes are kept, so two texts with equal hashes count as the same. Without
// an instance nothing is remembered.
int32_t VKR_IsMessageDuplicate(const char *text, VKR_DeviceInst *inst)
{
    if (!inst)
        return 0;
    const uint64_t hash = warningHash(text);
    for (uint64_t i = 0; i < inst->numMsgHashes; ++i)
        if (inst->pMsgHashes[i] == hash)
            return 1;
    // Capacity goes 0, 16, 32 and so on; the 17th distinct text triggers the second growth. If
    // growing fails the text counts as new and is not stored, so the warning is still shown.
    if (inst->numMsgHashes >= inst->maxMsgHashes) {
        const uint64_t newMax = inst->maxMsgHashes + kHashGrowth;
        void *grown = VKR_realloc(inst->pMsgHashes, newMax * sizeof(uint64_t), inst->pSimInterface,
                                  nullptr, "");
        if (!grown)
            return 0;
        inst->pMsgHashes = static_cast<uint64_t *>(grown);
        for (uint64_t i = inst->maxMsgHashes; i < newMax; ++i)
            inst->pMsgHashes[i] = 0;
        inst->maxMsgHashes = newMax;
    }
    inst->pMsgHashes[inst->numMsgHashes++] = hash;
    return 0;
}

void VKR_Message(VKR_SimInterface *si, VKR_DeviceInst *inst, const char *location, int32_t type,
                 const char *text)
{
    (void)location;
    // Must come before the encrypted text is substituted. The hash is then taken from the real
    // text, so each distinct warning on an encrypted instance yields its own notice once.
    if (type == VKR_MSG_WARNING && VKR_IsMessageDuplicate(text, inst))
        return;
    // Only warnings and errors get through for an encrypted instance, and with their text
    // replaced; other types are dropped.
    if (inst && inst->isEncrypted) {
        if (type != VKR_MSG_WARNING && type != VKR_MSG_ERROR)
            return;
        text = kEncryptedText;
    }
    if (si && si->pMessage)
        si->pMessage(type, text, inst, si);
}

// Returns a new string that the caller releases, "lib.module" or just the module name when there
// is no library name. Null means no instance, no descriptor or no memory.
char *VKR_GetConfigName(VKR_DeviceInst *inst)
{
    if (!inst || !inst->pMD)
        return nullptr;
    const VKR_ModuleDesc *md = inst->pMD;
    const char *module = md->pModuleName ? md->pModuleName : "";
    if (md->pLibName) {
        // The 2 covers the dot and the NUL: "lib" and "res" need 3 + 3 + 2 = 8 bytes.
        const size_t n = std::strlen(module) + std::strlen(md->pLibName) + 2;
        char *name = static_cast<char *>(VKR_malloc(n, inst->pSimInterface, inst, nullptr));
        if (name)
            std::snprintf(name, n, "%s.%s", md->pLibName, module);
        return name;
    }
    return VKR_strdup(module, inst->pSimInterface, inst);
}

// Takes pointers to records, as qsort and bsearch pass them, and narrows the result to -1, 0 or 1.
int32_t VKR_paramCompare(const void *a, const void *b)
{
    return compareSign(std::strcmp(recordName(a), recordName(b)));
}

int32_t VKR_paramCompareIgnoreCase(const void *a, const void *b)
{
    return compareSign(strcasecmp(recordName(a), recordName(b)));
}

void VKR_SetStamp(VKR_DeviceInst *inst, void *data)
{
    if (!inst || !inst->pMD)
        return;
    // Both the flag and the function pointer are required; otherwise the data is ignored silently.
    if ((inst->pMD->mdFlags & 0x10) && inst->pMD->setAnalogStamp)
        inst->pMD->setAnalogStamp(inst, data);
}

} // extern "C"
