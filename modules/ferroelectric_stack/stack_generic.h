// Ferroelectric-dielectric stack: the callbacks every stack frame shares
// unchanged (frame entry, invariant forcing, output variables, mixed-signal
// indices) and the registration entry's descriptor fill.
#pragma once

#include <cstdint>

#include "stack_frame_util.h"

// Output-variable descriptor (40 bytes) and value record (16 bytes) shared
// with the host.
struct OutVarDesc {
    const void* ref;      // 0x00: null in the end sentinel
    int32_t kind;         // 0x08: 0 real, 1 integer, 3/4 eight bytes, 5 end
    uint8_t _zero0c[0x14];
    int32_t index;        // 0x20: -1 in the end sentinel
    uint8_t _zero24[4];
};
struct OutVarValue {
    const OutVarDesc* desc;
    union {
        double real;
        int32_t integer;
        uint64_t bytes;
    } value;
};
static_assert(sizeof(OutVarDesc) == 40 && offsetof(OutVarDesc, kind) == 0x08 &&
                  offsetof(OutVarDesc, index) == 0x20,
              "OutVarDesc layout");
static_assert(sizeof(OutVarValue) == 16 && offsetof(OutVarValue, value) == 8, "OutVarValue layout");

namespace vkr::stack {

// Module data tables (the same contents in every module).
inline const OutVarDesc kOutVarDescs[1] = {{nullptr, 5, {}, -1, {}}};
inline const char* const kD2A_ImportNames[1] = {""};
inline const int32_t kD2A_ImportEvents[1] = {-1};
inline const int32_t kD2A_ImportTypes[1] = {0};
inline const int32_t kAMS_Sizes[4] = {0, 0, 0, 0};

// Load frame entry: reset the host's time-control and terminate records and
// clear instance flag bit 0.
inline void frameEntry(VKR_DeviceInst* inst) {
    if (inst->pTimeControl) VKR_InitTimeControlData(static_cast<VKR_TimeControlData*>(inst->pTimeControl));
    if (inst->pTerminateRequest)
        VKR_InitTerminateRequest(static_cast<VKR_TerminateRequest*>(inst->pTerminateRequest));
    inst->instFlags &= ~1u;
}

// The callbacks whose behaviour is the same in every frame; Frame::local
// gives the local state with its _RV array, execInvarFlag and amsIndex.
template <class Frame>
struct Common {
    static void doAnalogInitial(VKR_DeviceInst* inst) { inst->instFlags &= ~1u; }
    static void doAnalogStrobe(VKR_DeviceInst*, VKR_ContribLoader*) {}
    static void forceExecInvarCode(VKR_DeviceInst* inst, int32_t flag) {
        Frame::local(inst)->execInvarFlag = flag != 0 ? 1 : 0;
    }
    static void getOutVarInfo(int32_t n, OutVarDesc* descs, OutVarValue* vals, VKR_DeviceInst* inst) {
        const double* rv = Frame::local(inst)->rv;
        for (int32_t i = 0; i < n; ++i) {
            vals[i].desc = &descs[i];
            if (descs[i].kind == 0) vals[i].value.real = rv[descs[i].index];
        }
    }
    static void setAMS_Indices(VKR_DeviceInst* inst, int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
        const int32_t idx[4] = {i0, i1, i2, i3};
        for (int k = 0; k < 4; ++k)
            if (kAMS_Sizes[k] > 0) Frame::local(inst)->amsIndex[k] = idx[k];
    }
    static void AMS_GetArraySizes() {}
};

// Registration entry of an older-release module: the descriptor's module
// fields and callbacks, in the order the entry writes them.
template <class Frame>
void fillDescriptor(VKR_ModuleDesc* pMD, int32_t moduleFlags) {
    VKR_ASSERT_MSG(pMD, "pMD", "registerCallbacks");
    using C = Common<Frame>;
    pMD->numOutVars = 0;
    pMD->moduleFlags = moduleFlags;
    pMD->pOutVarDescs = kOutVarDescs;
    pMD->finalizeAnalogTopology = &Frame::finalizeAnalogTopology;
    pMD->createSystemStateVars = &Frame::createSystemStateVars;
    pMD->reportTopology = &Frame::reportTopology;
    pMD->createBranches = &Frame::createBranches;
    pMD->setAnalogStamp = &Frame::setAnalogStamp;
    pMD->doAnalogInitial = &C::doAnalogInitial;
    pMD->genericAnalogLoad = &Frame::genericAnalogLoad;
    pMD->genericAnalogLoadRHS = &Frame::genericAnalogLoadRHS;
    pMD->doAnalogStrobe = &C::doAnalogStrobe;
    pMD->setMemoryStates = &Frame::setMemoryStates;
    pMD->resetMemoryStates = &Frame::resetMemoryStates;
    pMD->tranAcceptPoint = &Frame::tranAcceptPoint;
    pMD->forceExecInvarCode = &C::forceExecInvarCode;
    pMD->getOutVarInfo = &C::getOutVarInfo;
    pMD->setAMS_Indices = &C::setAMS_Indices;
    pMD->AMS_GetArraySizes = &C::AMS_GetArraySizes;
    pMD->pD2A_ImportNames = kD2A_ImportNames;
    pMD->pD2A_ImportEvents = kD2A_ImportEvents;
    pMD->pD2A_ImportTypes = kD2A_ImportTypes;
    pMD->pAMS_Sizes = kAMS_Sizes;
    pMD->stateSave = reinterpret_cast<VKR_HostFn>(&Frame::getDeviceState);
    pMD->restoreDeviceState = reinterpret_cast<VKR_HostFn>(&Frame::restoreDeviceState);
    pMD->slot138 = reinterpret_cast<VKR_HostFn>(&Frame::destroyInst);
}

}  // namespace vkr::stack
