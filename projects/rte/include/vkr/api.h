/* Symbol visibility of the runtime. The runtime is compiled with hidden
 * visibility; the names a module or the host reaches are marked VKR_API. */
#ifndef VKR_API_H
#define VKR_API_H

#define VKR_API __attribute__((visibility("default")))

#endif
