/* Path names and run-time loading of compiled model libraries.
 *
 * Paths are "/"-separated. Every buffer that receives a path holds
 * VKR_PATH_BUF bytes (at most VKR_PATH_BUF - 1 characters and the zero);
 * no function writes beyond it. */
#ifndef VKR_PATH_H
#define VKR_PATH_H

#include <stdint.h>

#include "vkr/api.h"

#define VKR_PATH_BUF 4096

#ifdef __cplusplus
extern "C" {
#endif

/* 1 for a regular file / a directory / either (links followed), else 0;
 * a null or empty path gives 0. */
VKR_API int32_t VKR_IsFile(const char *path);
VKR_API int32_t VKR_IsDir(const char *path);
VKR_API int32_t VKR_PathExists(const char *path);
/* 1 when the path starts with "/". */
VKR_API int32_t VKR_IsAbsPath(const char *path);

/* Joins two paths into out; 1 when the result fits, 0 when it was cut. */
VKR_API int32_t VKR_JoinPath(const char *first, const char *second, char *out);
/* Root and extension; head and tail. Either output may be null; parts
 * longer than VKR_PATH_BUF - 1 characters are cut. */
VKR_API void VKR_SplitExt(const char *path, char *root, char *ext);
VKR_API void VKR_SplitPath(const char *path, char *head, char *tail);
/* Creates the path and its missing parents (mode 0755 before the umask);
 * 1 on success or when it exists, 0 on failure. */
VKR_API int32_t VKR_MakeDirectories(const char *path);

/* Loads a shared library with immediate binding after checking that the
 * file can be read; null on failure. */
VKR_API void *VKR_DynLibOpen(const char *path);
VKR_API int32_t VKR_DynLibClose(void *handle);
VKR_API char *VKR_DynLibError(void);
VKR_API void *VKR_DynLibSymbol(void *handle, const char *name);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VKR_PATH_H */
