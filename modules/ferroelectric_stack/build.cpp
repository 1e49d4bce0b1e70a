// One stack build; the library machinery compiles this source once per
// build, naming the build in VKR_BUILD_ID.
#include "stack_frames.h"

#define VKR_STACK_CAT2(a, b) a##b
#define VKR_STACK_CAT(a, b) VKR_STACK_CAT2(a, b)

#define VKR_STACK_FRAME VKR_STACK_CAT(vkr::stack::Frame_, VKR_BUILD_ID)

VKR_MODULE_DEFINE(VKR_STACK_FRAME)
