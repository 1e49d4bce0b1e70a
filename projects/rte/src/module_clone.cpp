// The host's entry for copying an instance's private data: the module keeps
// its own clone function in word 0 of its local state.
#include "vkr/module.h"

extern "C" VKR_API void *VKR_ClonePrivateInfo(void *oldLocalState, VKR_DeviceInst *allocInst,
                                              VKR_DeviceInst *newInst) {
    VKR_CloneFn clone = *static_cast<VKR_CloneFn *>(oldLocalState);
    return clone(oldLocalState, allocInst, newInst);
}
