/* Internal consistency checks that stay on in every build type.
 * A failed check prints the expression and the function, then aborts. */
#ifndef VKR_ASSERT_H
#define VKR_ASSERT_H

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((noreturn)) void VKR_assertFail(const char *expr, const char *file, int line,
                                              const char *func);

#ifdef __cplusplus
}
#endif

/* VKR_ASSERT(cond) checks cond and reports its text; VKR_ASSERT_MSG(cond, text, func)
 * reports a given expression text and function name; VKR_ASSERT_MSG_FILE_AT(cond, text,
 * file, func, line) also a given file name and line (where they are data of the code's
 * build). */
#define VKR_ASSERT(cond) \
    ((cond) ? (void)0 : VKR_assertFail(#cond, __FILE__, __LINE__, __func__))
#define VKR_ASSERT_MSG(cond, text, func) \
    ((cond) ? (void)0 : VKR_assertFail((text), __FILE__, __LINE__, (func)))
#define VKR_ASSERT_MSG_FILE_AT(cond, text, file, func, line) \
    ((cond) ? (void)0 : VKR_assertFail((text), (file), (line), (func)))

#endif
