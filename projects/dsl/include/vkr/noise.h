/* Noise sources of an instance (white, flicker, table) and the noise_table
 * data files. VKR_NoiseSrc and the contribution list nodes are declared
 * with the operator framework (vkr/operators.h). */
#ifndef VKR_NOISE_H
#define VKR_NOISE_H

#include <stdint.h>

#include "vkr/api.h"
#include "vkr/array.h"
#include "vkr/operators.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VKR_WHITE_NOISE_SRC = 0,
    VKR_FLICKER_NOISE_SRC = 1,
    VKR_TABLE_NOISE_SRC = 2
};

VKR_API void VKR_setNoiseSrcInfo(VKR_NoiseSrc *src, int32_t type, int32_t hostValue, const char *name,
                                 VKR_DeviceInst *inst);
VKR_API void VKR_setWhiteNoisePwr(VKR_NoiseSrc *src, double power);
VKR_API void VKR_setFlickerNoiseExpr(VKR_NoiseSrc *src, double power, double exponent);
/* Attaches a whole array, or the elements first..last (array indices), of
 * frequency and value pairs. */
VKR_API void VKR_setNoiseTableArg(VKR_NoiseSrc *src, VKR_Array *array);
VKR_API void VKR_setNoiseTableArgs(VKR_NoiseSrc *src, VKR_Array *array, int32_t first, int32_t last);
/* Reads the data file into *cache once, then attaches it; 0 when the file
 * cannot be read (the cache stays empty), else 1. */
VKR_API int32_t VKR_setNoiseTableFile(VKR_NoiseSrc *src, VKR_Array **cache, const char *file);
VKR_API void VKR_destroyNoiseTableFile(VKR_Array *array);
VKR_API void VKR_reportStaticFlickerCoeff(VKR_DeviceInst *inst, int32_t index, double coeff);
VKR_API void VKR_addNoise(VKR_NoiseSrc *src, void *key, double power);
VKR_API void VKR_clearNoiseSrc(VKR_NoiseSrc *src);
VKR_API void VKR_reportNoiseContrib(VKR_DeviceInst *inst, int32_t value, VKR_StampHandle handle, void *ptr);

#ifdef __cplusplus
} /* extern "C" */

/* Shared by both table setters: checks the array and attaches it, the
 * elements first..last when subset is set. */
void setNoiseTableArg(VKR_NoiseSrc *src, VKR_Array *array, bool subset, int32_t first, int32_t last);
/* Reads a noise_table data file into a new real array; null after a
 * reported error. */
VKR_Array *readNoiseTableFile(VKR_NoiseSrc *src, const char *file);
#endif

#endif /* VKR_NOISE_H */
