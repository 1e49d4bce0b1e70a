/* Per-instance file records.
 *
 * Each instance owns numFileDescs (module descriptor) records, one per slot of
 * the host-provided pFileDescs array. The host fills handle and mode when it
 * opens a file for the instance; the runtime only keeps the read position of
 * files opened for reading, so that a re-evaluated time point reads the same
 * input again. The layout is shared with the host.
 */
#ifndef VKR_FILEDESC_H
#define VKR_FILEDESC_H

#include <stddef.h>
#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VKR_FileDesc {
    int64_t handle;         /* 0x00: host file handle; 0 when no file is open */
    const char *mode;       /* 0x08: mode text; a leading 'r' marks a read file */
    int64_t savedPos;       /* 0x10: pFileTell result at the last accepted point */
    uint64_t _reserved18;   /* 0x18: not used by the runtime */
} VKR_FileDesc;

/* Host file-position slots of the simulator interface (pFileTell, pFileSeek). */
typedef int64_t (*VKR_FileTellFn)(int64_t handle, VKR_DeviceInst *inst, VKR_SimInterface *si);
typedef int32_t (*VKR_FileSeekFn)(int64_t handle, int64_t pos, VKR_DeviceInst *inst,
                                  VKR_SimInterface *si);

/* One zeroed record per pFileDescs slot; nothing when numFileDescs <= 0. */
VKR_API void VKR_initFileDescs(VKR_DeviceInst *inst);
/* At an accepted point: remember the position of every open read file. */
VKR_API void VKR_acceptFileDescs(VKR_DeviceInst *inst);
/* Before re-reading from the last accepted point: seek every open read file back. */
VKR_API void VKR_positionFileDescs(VKR_DeviceInst *inst);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
static_assert(sizeof(VKR_FileDesc) == 32, "VKR_FileDesc is 32 bytes");
#endif
VKR_CHECK_OFFSET(VKR_FileDesc, handle, 0x00);
VKR_CHECK_OFFSET(VKR_FileDesc, mode, 0x08);
VKR_CHECK_OFFSET(VKR_FileDesc, savedPos, 0x10);

#endif /* VKR_FILEDESC_H */
