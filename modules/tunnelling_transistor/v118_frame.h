// The 118-variable tunnelling transistor frames: the core's topology over a
// record of 118 real variables. Their band-to-band function has no window of
// its own, so the four core slots that held the window, its width, its centre
// and the blend are gone and the slots above them move down.
//
//   Var118Frame        the core's 21 stamps and gate charges.
//   Var118StaticFrame  no gate charges: 13 stamps, the g-s and g-d rows get
//                      their zero static parts only; no operator-state slots.
#pragma once

#include <array>
#include <cstdint>

#include "ds_frame.h"
#include "remap.h"
#include "tfet_frames.h"

namespace vkr::tfet {

// Core slots 0-62 keep their index; the window (63), the blend (65), the
// window width (77) and its centre (83) have none; the rest move down.
constexpr Layout layout118() {
    Layout l = identityLayout();
    l.numRV = 118;
    int shift = 0;
    for (int i = 0; i < kNumRV; ++i) {
        if (i == btOcc || i == btPhi || i == btKT3 || i == btEcPlus) {
            l.slot[i] = -1;
            ++shift;
        } else {
            l.slot[i] = static_cast<int16_t>(i - shift);
        }
    }
    return l;
}
inline constexpr Layout kLayout118 = layout118();
static_assert(kLayout118.slot[rvQg] == 109 && kLayout118.slot[rvVthermal] == 117 &&
              kLayout118.slot[btPhiW] == 64 && kLayout118.slot[btW] == 82);

template <Build B>
struct Var118Frame : CoreFrame<B> {
    static constexpr int numRV = kLayout118.numRV;
    static constexpr int numShared = 7;

    template <class T, class F>
    static void evaluate(F &f) {
        auto c = remapped<kLayout118>(f);
        evaluateLoad<Var118Frame, T>(c);
    }
};

template <Build B>
struct Var118StaticFrame
    : StaticShape<Var118StaticFrame<B>, B, StaticRows{true, true, false}, kLayout118> {
    using Core = CoreFrame<B>;
    enum : uint8_t { rDS = Core::rDS, rGS = Core::rGS, rGD = Core::rGD, rNodeB = Core::rNodeB };
    static constexpr auto branches = Core::branches;
    static constexpr int numShared = 7;
    static constexpr auto staticRhs = Core::staticRhs;
    static constexpr auto staticRhsOrder = Core::staticRhsOrder;
    static constexpr auto staticJac = Core::staticJac;
};

}  // namespace vkr::tfet
