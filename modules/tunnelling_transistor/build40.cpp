// One tunnelling transistor build without gate branches, with 118 variables
// or of the older form; the library machinery compiles this source once per
// build, naming the build in VKR_BUILD_ID.
#include "builds_40.h"

#define VKR_TFET40_CAT2(a, b) a##b
#define VKR_TFET40_CAT(a, b) VKR_TFET40_CAT2(a, b)

VKR_TFET_MODULE_DEFINE(VKR_TFET40_CAT(vkr::tfet::Frame_, VKR_BUILD_ID))
