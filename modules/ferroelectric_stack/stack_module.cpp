// One stack module: the build named by VKR_MODULE_BUILD (for example D235)
// registered under the entry named by VKR_MODULE_ENTRY.
#include "stack_frames.h"

#include "vkr/api.h"

#if !defined(VKR_MODULE_BUILD) || !defined(VKR_MODULE_ENTRY)
#error "VKR_MODULE_BUILD and VKR_MODULE_ENTRY name the build and its registration entry"
#endif

#define VKR_STACK_CAT2(a, b) a##b
#define VKR_STACK_CAT(a, b) VKR_STACK_CAT2(a, b)

extern "C" VKR_API void VKR_MODULE_ENTRY(VKR_ModuleDesc *pMD)
{
    VKR_STACK_CAT(vkr::stack::Frame_, VKR_MODULE_BUILD)::registerEntry(pMD);
}
