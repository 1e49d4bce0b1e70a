// Ferroelectric transistor, frame of the eight-term builds (A027 and its
// builds): the leakage-integral frame (fet_leak_frame.h) whose time
// derivative _opddt4 takes the layer's charge feArea*feGain*(V(g) - V(gfe))
// as its argument, so that the flow value of the g-gfe branch is that
// derivative plus the leakage term:
// - eight doublets of the time derivative after the integral's three, one
//   per partial of the charge: against V(gfe), V(si), V(di), V(d), V(s),
//   V(b) and the integral's variable (through the polarisation) and against
//   V(g) - V(gfe) (feArea*feGain), each a varying dependency;
// - the branch row's Jacobian keeps only its entries against (g, gfe), the
//   time derivative's variable and the branch current (14 static entries),
//   and its residual is requested with flag 0.
// Whether Qginit is kept, reset or parameter-only is the record's (its
// heldSlots and parameterOnlyOffset).
#pragma once

#include "fet_leak_frame.h"

namespace vkr::fet {

template <class B>
struct EightTermFrame : LeakIntegralFrame<B, DdtArgument::Charge> {
    using Shape = SwitchGateShape<B>;
    using Leak = LeakIntegralFrame<B, DdtArgument::Charge>;

    static constexpr std::array<DoubletSpec, 11> doublets = concat(
        head<3>(Leak::doublets), std::array<DoubletSpec, 8>{{
                                     {kOpDdt, cGfe, DDT_ENTRY, VKR_VARYING_DEP},
                                     {kOpDdt, cSi, DDT_ENTRY, VKR_VARYING_DEP},
                                     {kOpDdt, cDi, DDT_ENTRY, VKR_VARYING_DEP},
                                     {kOpDdt, cD, DDT_ENTRY, VKR_VARYING_DEP},
                                     {kOpDdt, cS, DDT_ENTRY, VKR_VARYING_DEP},
                                     {kOpDdt, cB, DDT_ENTRY, VKR_VARYING_DEP},
                                     {kOpDdt, cPair, DDT_ENTRY, VKR_VARYING_DEP},
                                     {kOpDdt, cIdt, DDT_ENTRY, VKR_VARYING_DEP},
                                 }});

    // The branch row's residual: linear in the solution here.
    static constexpr auto staticRhs = [] {
        auto r = Shape::staticRhs;
        r[6].flag = 0;
        return r;
    }();
    // The channel and series-resistance entries (0-9), then the g-gfe
    // branch: ibr x (g, gfe), ibr x ddtVar, (g, gfe) x ibr, ibr x ibr.
    static constexpr std::array<JacStamp, 14> staticJac = concat(
        head<10>(Shape::staticJac), std::array<JacStamp, 4>{{{6, cPair, 0}, {6, cDdt, 0}, {7, cIbr, 0}, {6, cIbr, 0}}});
    static constexpr std::array<uint8_t, 14> staticJacOrder{11, 13, 10, 7, 6, 5, 3, 2, 0, 4, 1, 12, 9, 8};
};

}  // namespace vkr::fet
