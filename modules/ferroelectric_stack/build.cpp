// One stack build; the library machinery compiles this source once per
// build, naming the build in VKR_BUILD_ID.
#include "stack_frames.h"

#define VKR_STACK_CAT2(a, b) a##b
#define VKR_STACK_CAT(a, b) VKR_STACK_CAT2(a, b)

#define VKR_STACK_FRAME VKR_STACK_CAT(vkr::stack::Frame_, VKR_BUILD_ID)

VKR_MODULE_MANIFEST_CHECK(VKR_STACK_FRAME)

extern "C" __attribute__((visibility("hidden"))) void VKR_MODULE_REGISTER_FN(VKR_ModuleDesc *pMD)
{
    vkr::stack::registerStack<VKR_STACK_FRAME>(pMD);
}
