/* Allocation wrappers and the message sender.
 * An exhausted heap is reported to the host as an error followed by the
 * "exit" request; warnings are sent once per instance. */
#ifndef VKR_MEMORY_H
#define VKR_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum VKR_MessageTypeE {
    VKR_MSG_WARNING = 1,
    VKR_MSG_ERROR = 2,
    VKR_MSG_TEXT = 5
} VKR_MessageTypeE;

VKR_API void *VKR_malloc(size_t size, VKR_SimInterface *si, VKR_DeviceInst *inst, const char *location);
VKR_API void *VKR_calloc(size_t count, size_t size, VKR_SimInterface *si, VKR_DeviceInst *inst,
                         const char *location);
VKR_API void *VKR_realloc(void *block, size_t size, VKR_SimInterface *si, VKR_DeviceInst *inst,
                          const char *location);
VKR_API void VKR_free(void *block);
VKR_API char *VKR_strdup(const char *text, VKR_SimInterface *si, VKR_DeviceInst *inst);

VKR_API void VKR_Message(VKR_SimInterface *si, VKR_DeviceInst *inst, const char *location, int32_t type,
                         const char *text);
VKR_API int32_t VKR_IsMessageDuplicate(const char *text, VKR_DeviceInst *inst);

VKR_API char *VKR_GetConfigName(VKR_DeviceInst *inst);
VKR_API int32_t VKR_paramCompare(const void *a, const void *b);
VKR_API int32_t VKR_paramCompareIgnoreCase(const void *a, const void *b);
VKR_API void VKR_SetStamp(VKR_DeviceInst *inst, void *data);

#ifdef __cplusplus
}

namespace vkr {
/* The fatal-error pattern: error message (type 2) with the text, then the
 * host's "exit" request. The caller goes on with its neutral value if the
 * host returns. */
void fatalError(VKR_SimInterface *si, VKR_DeviceInst *inst, const char *text,
                const char *location = nullptr);
}
#endif

#endif
