// One ferroelectric transistor build; the library machinery compiles this
// source once per build, naming the build in VKR_BUILD_ID.
#include "fet_builds.h"

VKR_MODULE_DEFINE(vkr::fet::VKR_BUILD_ID)
