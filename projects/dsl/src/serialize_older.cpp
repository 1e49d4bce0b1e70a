/* Device-state serialisation of the older release: the host opens a FILE and
 * hands it with each piece of a saved state to that piece's serialiser. The
 * primitives move raw values with fwrite/fread (labels are never stored) and
 * compare markers byte by byte on input. They never seek, flush or close. */
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "serialize_internal.h"
#include "vkr/assert.h"
#include "vkr/memory.h"

namespace {

/* A text read from a file is taken in blocks of at most this many bytes. */
constexpr size_t kStringChunk = 4096;

/* One item of width bytes. A read goes through a local copy so that a short
 * read leaves the variable as it was. */
long transferItem(void *p, size_t width, FILE *file, int32_t *dir)
{
    if (*dir == VKR_SRLZ_OUTPUT) {
        size_t n = std::fwrite(p, width, 1, file);
        if (n != 1)
            *dir = VKR_SRLZ_FAILED;
        return static_cast<long>(n);
    }
    if (*dir == VKR_SRLZ_INPUT) {
        unsigned char tmp[8];
        size_t n = std::fread(tmp, width, 1, file);
        if (n != 1)
            *dir = VKR_SRLZ_FAILED;
        else
            std::memcpy(p, tmp, width);
        return static_cast<long>(n);
    }
    *dir = VKR_SRLZ_FAILED;
    return *dir;
}

}  // namespace

extern "C" long VKR_serializeDouble(const char *, double *pVal, FILE *file, int32_t *dir)
{
    return transferItem(pVal, sizeof(double), file, dir);
}

extern "C" long VKR_serializeInt(const char *, int32_t *pVal, FILE *file, int32_t *dir)
{
    return transferItem(pVal, sizeof(int32_t), file, dir);
}

extern "C" long VKR_serializeChar(const char *, char *pVal, FILE *file, int32_t *dir)
{
    return transferItem(pVal, 1, file, dir);
}

extern "C" long VKR_serializeString(const char *, char **pText, FILE *file, int32_t *dir)
{
    if (*dir == VKR_SRLZ_OUTPUT) {
        const char *text = *pText ? *pText : "";
        uint64_t n = std::strlen(text);
        size_t w = std::fwrite(&n, sizeof n, 1, file);
        if (w != 1) {
            *dir = VKR_SRLZ_FAILED;
            return static_cast<long>(w);
        }
        w = std::fwrite(text, 1, n, file);
        if (w < n)
            *dir = VKR_SRLZ_FAILED;
        return static_cast<long>(w);
    }
    if (*dir == VKR_SRLZ_INPUT) {
        uint64_t n = 0;
        size_t r = std::fread(&n, sizeof n, 1, file);
        if (r != 1) {
            *dir = VKR_SRLZ_FAILED;
            return static_cast<long>(r);
        }
        /* The length comes from the file and may be damaged: the block grows
         * with the characters actually read, so a length beyond the file's
         * end fails the read without ever asking for n + 1 bytes at once. */
        size_t got = 0;
        size_t cap = n < kStringChunk ? static_cast<size_t>(n) : kStringChunk;
        auto *text = static_cast<char *>(VKR_malloc(cap + 1, nullptr, nullptr, nullptr));
        for (r = 0; text && got < n;) {
            if (got == cap) {
                cap = (n - got < cap) ? static_cast<size_t>(n) : 2 * cap;
                auto *grown = static_cast<char *>(VKR_realloc(text, cap + 1, nullptr, nullptr, nullptr));
                if (!grown)
                    break;
                text = grown;
            }
            r = std::fread(text + got, 1, cap - got, file);
            got += r;
            if (got < cap)
                break;
        }
        if (!text || got < n) {
            VKR_free(text);
            *dir = VKR_SRLZ_FAILED;
            return static_cast<long>(r);
        }
        text[n] = '\0';
        *pText = text;
        return static_cast<long>(r);
    }
    *dir = VKR_SRLZ_FAILED;
    return *dir;
}

extern "C" long VKR_serializeArray(const char *, VKR_Array *pArray, FILE *file, int32_t *dir)
{
    long last = *dir;
    vkr::serializeArrayFields(
        pArray, dir, [&](const char *label, int32_t *p) { last = VKR_serializeInt(label, p, file, dir); },
        [&](const char *label, double *p) { last = VKR_serializeDouble(label, p, file, dir); });
    return last;
}

extern "C" long VKR_serializeMarker(const char *marker, FILE *file, int32_t *dir)
{
    const size_t n = std::strlen(marker);
    if (*dir == VKR_SRLZ_OUTPUT) {
        size_t w = std::fwrite(marker, 1, n, file);
        if (w < n)
            *dir = VKR_SRLZ_FAILED;
        return static_cast<long>(w);
    }
    if (*dir == VKR_SRLZ_INPUT) {
        size_t r = 0;
        for (size_t i = 0; i < n; ++i) {
            char c = 0;
            r = std::fread(&c, 1, 1, file);
            if (r != 1 || c != marker[i]) {
                *dir = VKR_SRLZ_FAILED;
                break;
            }
        }
        return static_cast<long>(r);
    }
    return *dir;
}

void serialize_idtState(VKR_GenericOperatorState *p, FILE *file, int32_t *dir)
{
    VKR_ASSERT_MSG(p->opStateType == VKR_IDT_STATE, "p->_opState.opStateType == VKR_IDT_STATE",
                   __func__);
    auto *s = reinterpret_cast<VKR_idtState *>(p);
    VKR_serializeDouble("p->_prevVal", &s->_prevVal, file, dir);
    VKR_serializeDouble("p->_prevF", &s->_prevF, file, dir);
    VKR_serializeDouble("p->_prevTime", &s->_prevTime, file, dir);
    VKR_serializeDouble("p->_cacheF", &s->_cacheF, file, dir);
}

extern "C" int32_t VKR_SaveEvents(VKR_DeviceInst *inst, VKR_DeviceState *pState)
{
    return vkr::fillEventStates(inst, pState);
}

extern "C" void VKR_freeDeviceState(VKR_DeviceState *pState)
{
    vkr::releaseStates(pState, false);
    VKR_free(pState->pModuleBlock);
    VKR_free(pState->pOpStates);
    VKR_free(pState->pEventState);
    VKR_free(pState);
}
