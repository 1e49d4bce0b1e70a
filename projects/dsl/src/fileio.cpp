/* File input and output through the host's file slots; the runtime formats
 * the text and the host moves it. */
#include "vkr/fileio.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "vkr/assert.h"
#include "vkr/format.h"
#include "vkr/memory.h"
#include "vkr/strings.h"

namespace {

/* One read through the host's scan slot; a host without one reads nothing. */
int32_t hostScan(int32_t fd, const char *format, void *dest, VKR_DeviceInst *inst)
{
    VKR_SimInterface *si = inst->pSimInterface;
    return si->pFileScan ? si->pFileScan(fd, format, dest, inst, si) : 0;
}

/* Base-2 digits with an optional leading '-', in 32-bit arithmetic. */
bool parseBinary(const char *token, int32_t &out)
{
    const char *p = token;
    uint32_t sign = 1;
    if (*p == '-') {
        // The factor is all ones, so the unsigned product at the end is a two's complement
        // negation. "-101" gives the value 5, the product 4294967291 and the result -5.
        sign = 0u - 1u;
        ++p;
    }
    uint32_t value = 0;
    for (; *p; ++p) {
        if (*p != '0' && *p != '1')
            return false;
        // Beyond 32 digits the leading ones are shifted out of the word, so the last 32 digits
        // decide the result.
        value = value * 2u + static_cast<uint32_t>(*p - '0');
    }
    out = static_cast<int32_t>(sign * value);
    return true;
}

}  // namespace

extern "C" {

// Returns the host's handle. A null name or a host without an open slot gives 0, which closing,
// flushing and writing take as no file.
int32_t VKR_FileOpen(VKR_DeviceInst *inst, const char *name, const char *mode, int32_t flag)
{
    VKR_SimInterface *si = inst->pSimInterface;
    if (!name || !si->pFileOpen)
        return 0;
    int64_t cell1 = 0, cell2 = 0;
    return si->pFileOpen(name, mode, &cell1, &cell2, flag, inst, si);
}

int32_t VKR_FileClose(VKR_DeviceInst *inst, int32_t fd)
{
    if (fd == 0)
        return 0;
    VKR_SimInterface *si = inst->pSimInterface;
    // A host without a close slot gets the handle itself returned, which is not 0 at this point.
    return si->pFileClose ? si->pFileClose(fd, inst, si) : fd;
}

int32_t VKR_FileFlush(VKR_DeviceInst *inst, int32_t fd)
{
    if (fd == 0)
        return 0;
    VKR_SimInterface *si = inst->pSimInterface;
    return si->pFileFlush ? si->pFileFlush(fd, inst, si) : fd;
}

void VKR_WriteFile(int32_t fd, VKR_DeviceInst *inst, const char *format, ...)
{
    VKR_SimInterface *si = inst->pSimInterface;
    if (fd == 0 || !si->pFileWrite)
        return;
    // Text that does not fit is cut to VKR_FORMAT_BUF - 1 characters before the host sees it.
    char text[VKR_FORMAT_BUF];
    va_list ap;
    va_start(ap, format);
    vkr::formatInto(text, sizeof text, format, ap);
    va_end(ap);
    si->pFileWrite(fd, text, inst, si);
}

int32_t VKR_feof(VKR_DeviceInst *inst, int32_t fd)
{
    VKR_SimInterface *si = inst->pSimInterface;
    if (fd == 0 || !si->pFileEof)
        return 0;
    return si->pFileEof(fd, inst, si);
}

int32_t VKR_ferror(VKR_DeviceInst *inst, char **str, int32_t fd)
{
    VKR_SimInterface *si = inst->pSimInterface;
    if (fd == 0 || !si->pFileError)
        return 0;
    return si->pFileError(fd, str, inst, si);
}

// The caller shares one error flag among several reads: once it is set, later reads return 0
// without touching the file. A failed read sets it only if there is a destination. Any positive
// host count becomes 1; zero and negative results pass through.
int32_t VKR_scanSingle(int32_t fd, VKR_DeviceInst *inst, const char *format, void *dest, int32_t *errorFlag)
{
    if (*errorFlag)
        return 0;
    const int32_t n = hostScan(fd, format, dest, inst);
    if (n <= 0 && dest)
        *errorFlag = 1;
    return n > 0 ? 1 : n;
}

int32_t VKR_scanSingleBinary(int32_t fd, VKR_DeviceInst *inst, const char *, int32_t *dest, int32_t *errorFlag)
{
    if (*errorFlag)
        return 0;
    char *token = nullptr;
    const int32_t n = hostScan(fd, "%as", &token, inst);
    if (n <= 0) {
        if (dest)
            *errorFlag = 1;
        VKR_free(token);
        return n;
    }
    int32_t value = 0;
    const bool ok = parseBinary(token ? token : "", value);
    /* The host allocated the token for this read. */
    VKR_free(token);
    // A token with a digit other than 0 or 1 sets the flag even without a destination, unlike a
    // failed read above.
    if (!ok) {
        *errorFlag = 1;
        return 0;
    }
    if (dest)
        *dest = value;
    return 1;
}

int32_t VKR_fgets(VKR_DeviceInst *inst, char **dest, int32_t fd)
{
    char line[VKR_FORMAT_BUF];
    int32_t n = 0;
    // One character is fetched per host call, and the last place is kept for the terminator. A
    // longer line is therefore split, and the next call goes on with its rest.
    while (n < VKR_FORMAT_BUF - 1) {
        if (hostScan(fd, "%c", &line[n], inst) <= 0)
            break;
        // The newline is consumed but not stored, so an empty line returns 0 just as the end of
        // the file does.
        if (line[n] == '\n')
            break;
        ++n;
    }
    line[n] = '\0';
    *dest = VKR_strdup(line, inst->pSimInterface, inst);
    return n;
}

void VKR_WriteString(char **var, VKR_DeviceInst *inst, const char *format, ...)
{
    VKR_ASSERT_MSG(inst != nullptr, "pInst != 0", __func__);
    char text[VKR_FORMAT_BUF];
    va_list ap;
    va_start(ap, format);
    vkr::formatInto(text, sizeof text, format, ap);
    va_end(ap);
    // The text is complete before the variable is replaced, so the arguments may include the
    // variable's old string.
    VKR_StringAssign(var, text, inst);
}

char *VKR_ssscanf(VKR_DeviceInst *inst, const char *format, ...)
{
    char text[VKR_FORMAT_BUF];
    va_list ap;
    va_start(ap, format);
    vkr::formatInto(text, sizeof text, format, ap);
    va_end(ap);
    return VKR_strdup(text, inst ? inst->pSimInterface : nullptr, inst);
}

// Returns the count of vsscanf, which is EOF when the text ends before the first conversion. Null
// text returns 0.
int32_t VKR_sscanf(const char *text, VKR_DeviceInst *, const char *format, ...)
{
    if (!text)
        return 0;
    va_list ap;
    va_start(ap, format);
    const int32_t n = std::vsscanf(text, format, ap);
    va_end(ap);
    return n;
}

}  // extern "C"
