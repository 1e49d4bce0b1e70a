/* File input and output of generated code through the host's file slots,
 * and the string forms of formatted output and input.
 *
 * File descriptor values are those the host's pFileOpen returns; 0 means
 * that no file is meant. Formatted text is built in a buffer of
 * VKR_FORMAT_BUF bytes; longer output is cut. */
#ifndef VKR_FILEIO_H
#define VKR_FILEIO_H

#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

VKR_API int32_t VKR_FileOpen(VKR_DeviceInst *inst, const char *name, const char *mode, int32_t flag);
VKR_API int32_t VKR_FileClose(VKR_DeviceInst *inst, int32_t fd);
VKR_API int32_t VKR_FileFlush(VKR_DeviceInst *inst, int32_t fd);
VKR_API void VKR_WriteFile(int32_t fd, VKR_DeviceInst *inst, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
VKR_API int32_t VKR_feof(VKR_DeviceInst *inst, int32_t fd);
VKR_API int32_t VKR_ferror(VKR_DeviceInst *inst, char **str, int32_t fd);

/* One item of a scan statement; once *errorFlag is set, later items read
 * nothing and give 0. */
VKR_API int32_t VKR_scanSingle(int32_t fd, VKR_DeviceInst *inst, const char *format, void *dest,
                               int32_t *errorFlag);
/* One base-2 number (optional leading '-'); format is not used. */
VKR_API int32_t VKR_scanSingleBinary(int32_t fd, VKR_DeviceInst *inst, const char *format,
                                     int32_t *dest, int32_t *errorFlag);
/* One line without its newline into *dest (a new text); the number of
 * characters stored. */
VKR_API int32_t VKR_fgets(VKR_DeviceInst *inst, char **dest, int32_t fd);

VKR_API void VKR_WriteString(char **var, VKR_DeviceInst *inst, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
/* Formats (despite the name) into a new text. */
VKR_API char *VKR_ssscanf(VKR_DeviceInst *inst, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
VKR_API int32_t VKR_sscanf(const char *text, VKR_DeviceInst *inst, const char *format, ...);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VKR_FILEIO_H */
