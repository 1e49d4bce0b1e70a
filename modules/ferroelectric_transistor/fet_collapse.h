// Ferroelectric transistor, the node collapse of the gate pair g-gfe, a
// capability a frame takes on: the nodes g and gfe count as collapsed when
// feThick is 0.0 at instantiation (-0.0 too; not a number is not 0.0), a
// state fixed once in one byte of the local state; every load, full or
// residual-only, compares the feThick of the load with it and reports a
// disagreement as an error message followed by the "exit" request, then
// completes and loads its values as usual, for as long as it lasts.
//
// A frame that has it declares
//     static constexpr int numFrameBytes = GateCollapse::kBytes;
//     template <class LS>
//     static void finalizeHook(VKR_DeviceInst *inst, LS &ls) { GateCollapse::fix(inst, ls.frameBytes); }
// and, in its evaluate, calls GateCollapse::check(f, f.ls->frameBytes) in
// each form of the gate branch at the point where the check stands.
#pragma once

#include <cstdint>

#include "vkr/memory.h"
#include "vkr/records.h"

namespace vkr::fet {

struct GateCollapse {
    // The local-state byte (the frame's first own byte); bit 0: collapsed.
    static constexpr int kBytes = 1;
    static constexpr int kFeThick = 29;  // real parameter

    static constexpr const char *kSweptText =
        "A node was collapsed during instantiation, and now its resistance has been swept to a non-zero value "
        "(nodes 'g' and 'gfe').";
    static constexpr const char *kZeroText = "Zero resistance on non-collapsed node (nodes 'g' and 'gfe').";

    static bool collapsedNow(const VKR_DeviceInst *inst) { return inst->pRealParamVals[kFeThick] == 0.0; }

    // finalizeAnalogTopology: the state of the pair from feThick.
    template <class Bytes>
    static void fix(const VKR_DeviceInst *inst, Bytes &bytes) {
        if (collapsedNow(inst)) {
            bytes[0] = static_cast<uint8_t>(bytes[0] | 1u);
        } else {
            bytes[0] = static_cast<uint8_t>(bytes[0] & ~1u);
        }
    }

    // A load: the message and the "exit" request (with the running loader)
    // when feThick disagrees with the state fixed at instantiation.
    template <class F, class Bytes>
    static void check(F &f, const Bytes &bytes) {
        const bool collapsed = (bytes[0] & 1u) != 0;
        const bool zero = collapsedNow(f.inst);
        if (collapsed == zero) return;
        VKR_SimInterface *si = f.inst->pSimInterface;
        VKR_Message(si, f.inst, nullptr, VKR_MSG_ERROR, zero ? kZeroText : kSweptText);
        if (si && si->pSimControl) si->pSimControl("exit", 1, f.inst, f.ldr, si);
    }
};

}  // namespace vkr::fet
