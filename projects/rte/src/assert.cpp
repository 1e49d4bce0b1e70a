/*
 * Prints a failed assertion to stderr, flushes it and aborts, so callers never resume.
 */
#include "vkr/assert.h"

#include <cstdio>
#include <cstdlib>

extern "C" void VKR_assertFail(const char *expr, const char *file, int line, const char *func)
{
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, func, expr);
    std::fflush(stderr);
    std::abort();
}
