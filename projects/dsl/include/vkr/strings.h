/* String values and bit selects of generated code.
 *
 * A string value is a zero-terminated heap text; a string variable is a text
 * pointer owned by the module, null meaning no value. Every function that
 * returns a text returns a new one, which the caller releases with VKR_free. */
#ifndef VKR_STRINGS_H
#define VKR_STRINGS_H

#include <stdint.h>

#include "vkr/api.h"
#include "vkr/array.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The count texts joined; a null text counts as empty. Count 0 gives an
 * empty text, a negative count null. */
VKR_API char *VKR_StringConcatenate(VKR_DeviceInst *inst, int32_t count, ...);
/* replNum copies of text; null for a null text or after the error of a
 * negative replNum. */
VKR_API char *VKR_StringReplicate(VKR_DeviceInst *inst, int32_t replNum, const char *text);
/* Stores a copy of text (null for null) and releases the old value. */
VKR_API void VKR_StringAssign(char **var, const char *text, VKR_DeviceInst *inst);

VKR_API int32_t VKR_rfc_len(VKR_DeviceInst *inst, const char *text);
/* Characters start..end (0-based, inclusive), else the text "\"\"". */
VKR_API char *VKR_rfc_substr(VKR_DeviceInst *inst, const char *text, int32_t start, int32_t end);
VKR_API double VKR_rfc_atoreal(VKR_DeviceInst *inst, const char *text);
VKR_API int32_t VKR_rfc_atoi(VKR_DeviceInst *inst, const char *text);

/* An empty character result: four zero bytes. */
typedef struct VKR_CharResult {
    char bytes[4];
} VKR_CharResult;
VKR_API VKR_CharResult VKR_charFromInt(...);

/* Bit selects of 32-bit integers: one selector is a bit number (modulo 32),
 * two form a range of rangeType. Surplus or out-of-range selectors warn. */
VKR_API int32_t VKR_extractBits(VKR_DeviceInst *inst, int32_t value, RangeTypeE rangeType,
                                int32_t count, ...);
VKR_API void VKR_setBits(VKR_DeviceInst *inst, int32_t *var, int32_t value, RangeTypeE rangeType,
                         int32_t count, ...);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VKR_STRINGS_H */
