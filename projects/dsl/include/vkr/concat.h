/* Concatenation and replication values: counted heap lists of reals or
 * integers built by generated code for {a, b} and {n{a, b}}. The buffer
 * belongs to whoever holds the value; the operations read item buffers and
 * never release them. */
#ifndef VKR_CONCAT_H
#define VKR_CONCAT_H

#include <stddef.h>
#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VKR_REAL_DATA = 0,
    VKR_INT_DATA = 1
};

typedef struct VKR_Data {
    int32_t dataType;   /* VKR_REAL_DATA or VKR_INT_DATA */
    int32_t arrayLen;   /* number of elements */
    union {
        double *pReal;
        int32_t *pInt;
        void *ptr;
    } data;             /* null when arrayLen is 0 */
} VKR_Data;

VKR_API VKR_Data VKR_Real(VKR_DeviceInst *inst, double value);
VKR_API VKR_Data VKR_Int(VKR_DeviceInst *inst, int32_t value);
/* replNum copies of the concatenation of concatCount VKR_Data items. */
VKR_API VKR_Data VKR_RealReplicate(VKR_DeviceInst *inst, int32_t replNum, int32_t concatCount, ...);
VKR_API VKR_Data VKR_IntReplicate(VKR_DeviceInst *inst, int32_t replNum, int32_t concatCount, ...);
/* Not provided in the analog domain: warn once per instance, give 0. */
VKR_API int32_t VKR_BitwiseConcatenate(VKR_DeviceInst *inst, ...);
VKR_API int32_t VKR_BitwiseReplicate(VKR_DeviceInst *inst, ...);

#ifdef __cplusplus
}

static_assert(sizeof(VKR_Data) == 16, "VKR_Data is passed by value in 16 bytes");
#endif

#endif
