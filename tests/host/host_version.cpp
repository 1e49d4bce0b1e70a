// Identifies which runtime release this copy of the test host was built for.
#include "vkr/records.h"

extern "C" int vkrTestHostRelease(void) { return VKR_NEWER_RELEASE; }
