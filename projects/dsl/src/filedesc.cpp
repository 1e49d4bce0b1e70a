/* Per-instance file records and the read positions of accepted points. */
#include "vkr/filedesc.h"

#include "vkr/memory.h"

namespace {

/* Records of open files that are read: a handle and a mode beginning with 'r'. */
template <class Fn>
void forEachReadFile(VKR_DeviceInst *inst, Fn fn)
{
    const int32_t n = inst->pMD->numFileDescs;
    for (int32_t i = 0; i < n; ++i) {
        auto *fd = static_cast<VKR_FileDesc *>(inst->pFileDescs[i]);
        if (fd && fd->handle != 0 && fd->mode && fd->mode[0] == 'r')
            fn(fd);
    }
}

}  // namespace

extern "C" void VKR_initFileDescs(VKR_DeviceInst *inst)
{
    const int32_t n = inst->pMD->numFileDescs;
    for (int32_t i = 0; i < n; ++i)
        inst->pFileDescs[i] = VKR_calloc(1, sizeof(VKR_FileDesc), inst->pSimInterface, inst, nullptr);
}

extern "C" void VKR_acceptFileDescs(VKR_DeviceInst *inst)
{
    VKR_SimInterface *si = inst->pSimInterface;
    auto tell = reinterpret_cast<VKR_FileTellFn>(si->pFileTell);
    forEachReadFile(inst, [&](VKR_FileDesc *fd) { fd->savedPos = tell(fd->handle, inst, si); });
}

extern "C" void VKR_positionFileDescs(VKR_DeviceInst *inst)
{
    VKR_SimInterface *si = inst->pSimInterface;
    auto seek = reinterpret_cast<VKR_FileSeekFn>(si->pFileSeek);
    forEachReadFile(inst, [&](VKR_FileDesc *fd) { seek(fd->handle, fd->savedPos, inst, si); });
}
