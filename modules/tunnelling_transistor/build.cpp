// One tunnelling transistor build; the library machinery compiles this
// source once per build, naming the build in VKR_BUILD_ID.
#include "tfet_builds.h"

#define VKR_TFET_CAT2(a, b) a##b
#define VKR_TFET_CAT(a, b) VKR_TFET_CAT2(a, b)

VKR_TFET_MODULE_DEFINE(VKR_TFET_CAT(vkr::tfet::Frame_, VKR_BUILD_ID))
