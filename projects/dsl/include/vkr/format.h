/* Number texts (base 2, engineering notation), formatted model messages,
 * the two parameter-setting errors and the AC stimulus record. */
#ifndef VKR_FORMAT_H
#define VKR_FORMAT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

/* Formatted messages, file and string output: at most 19999 characters. */
#define VKR_FORMAT_BUF 20000
/* Runtime error texts: at most 2047 characters. */
#define VKR_ERROR_BUF 2048
/* Buffer sizes of the number texts. */
#define VKR_BINARY_BUF 33
#define VKR_ENG_BUF 15

#ifdef __cplusplus
extern "C" {
#endif

/* AC stimulus of an ac_stim source, handed to the host's pLoadRhsAC
 * (88 bytes, layout shared with the host). */
typedef struct VKR_AcStim {
    VKR_DeviceInst *inst;  /* 0 */
    int32_t i08;           /* 8: 0 at creation */
    uint8_t _pad0c[4];
    uint64_t w10;          /* 16: 0 at creation */
    int32_t kind;          /* 24 */
    uint8_t _pad1c[4];
    double value1;         /* 32 */
    double value2;         /* 40 */
    double value3;         /* 48 */
    int32_t ivalue;        /* 56 */
    uint8_t _pad3c[4];
    uint64_t w40;          /* 64: 0 at creation */
    int32_t i48;           /* 72: 0 at creation */
    uint8_t flags;         /* 76: bit 0 set at creation and when value3 changes */
    uint8_t _pad4d[3];
    uint64_t mask;         /* 80: analyses in which the stimulus is loaded */
} VKR_AcStim;

/* Loader slot 7 as the runtime calls it. */
typedef void (*VKR_LoadRhsACFn)(VKR_AcStim *stim, VKR_StateVar *a, VKR_StateVar *b,
                                VKR_ContribLoader *ldr, double x);

/* Signed base-2 text in buf (33 bytes); the constant "0" for 0. */
VKR_API const char *VKR_ConvertToBinary(int32_t value, char *buf);
/* Unsigned base-2 digits padded to width (buf of max(width, 32) + 1 bytes). */
VKR_API char *VKR_ConvertToUnsignedBinary(int32_t value, char *buf, size_t width);
/* Engineering notation with a one-letter scale prefix (buf of 15 bytes). */
VKR_API char *VKR_ConvertToEngFormat(double value, char *buf);

/* A model's formatted message of the given type (5 for printed text). */
VKR_API void VKR_WriteMsg(int32_t type, VKR_DeviceInst *inst, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
VKR_API void VKR_reportAliasClash(const char *name, VKR_DeviceInst *inst);
VKR_API void VKR_reportLocalParamError(const char *name, VKR_DeviceInst *inst);

/* count analysis-name texts follow; no names means "ac". */
VKR_API VKR_AcStim *VKR_create_acStim(VKR_DeviceInst *inst, int32_t kind, int32_t count, ...);
VKR_API void VKR_set_acStim(VKR_AcStim *stim, int32_t i, double first, double second, double third);
VKR_API void VKR_acContrib(VKR_AcStim *stim, VKR_StateVar *a, VKR_StateVar *b, VKR_ContribLoader *ldr,
                           double x);

#ifdef __cplusplus
} /* extern "C" */

namespace vkr {
/* printf-style text into buf of size bytes, cut to size - 1 characters. */
void formatInto(char *buf, size_t size, const char *format, va_list ap);
}  // namespace vkr

static_assert(sizeof(VKR_AcStim) == 88, "VKR_AcStim is 88 bytes");
#endif

VKR_CHECK_OFFSET(VKR_AcStim, inst, 0);
VKR_CHECK_OFFSET(VKR_AcStim, i08, 8);
VKR_CHECK_OFFSET(VKR_AcStim, w10, 16);
VKR_CHECK_OFFSET(VKR_AcStim, kind, 24);
VKR_CHECK_OFFSET(VKR_AcStim, value1, 32);
VKR_CHECK_OFFSET(VKR_AcStim, value2, 40);
VKR_CHECK_OFFSET(VKR_AcStim, value3, 48);
VKR_CHECK_OFFSET(VKR_AcStim, ivalue, 56);
VKR_CHECK_OFFSET(VKR_AcStim, w40, 64);
VKR_CHECK_OFFSET(VKR_AcStim, i48, 72);
VKR_CHECK_OFFSET(VKR_AcStim, flags, 76);
VKR_CHECK_OFFSET(VKR_AcStim, mask, 80);

#endif /* VKR_FORMAT_H */
