// One ferroelectric capacitor build; the library machinery compiles this
// source once per build, naming the build in VKR_BUILD_ID.
#include "builds.h"

VKR_MODULE_DEFINE(vkr::cap::VKR_BUILD_ID)
