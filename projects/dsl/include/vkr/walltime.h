/* Wall-clock time of a model. */
#ifndef VKR_WALLTIME_H
#define VKR_WALLTIME_H

#include "vkr/api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Local time in seconds since 1970-01-01 00:00:00 local time (microsecond
 * resolution), minus offset. NaN when the clock cannot be converted to the
 * local calendar. */
VKR_API double VKR_system_time(double offset);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VKR_WALLTIME_H */
