// The switching-gate frame's builds (fet_switch_frame.h): A002 and its
// edits A041, A124, A125, A127.
#pragma once

#include "fet_core.h"
#include "fet_switch_frame.h"

namespace vkr::fet {

// ---------------------------------------------------------------------------
// Switching-gate frame: edits of A002.
// ---------------------------------------------------------------------------

// The reference build.
struct A002Traits : FetReference {};

// Evaluates and loads exactly what A002 does.
struct A041Traits : A002Traits {};

// Loads the primed charges, whose source and drain sides carry the added
// overlap capacitance; they also set the polarisation.
struct A124Traits : A002Traits {
    static constexpr bool loadsPrimedCharges = true;
    template <class E>
    static void primedCharges(E &e) {
        const double gW = e.P.gateWidth();
        const double cAdd = e.P.overlapCapAdd();
        e.qsi = -gW * (e.qchS + e.qfS + cAdd * (e.V.gfe - e.V.si));
        e.qdi = -gW * (e.qchD + e.qfD + cAdd * (e.V.gfe - e.V.di));
    }
};

// Loads the charges with overlap less the added-capacitance part of it; the
// same charges set the polarisation.
struct A125Traits : A002Traits {
    static constexpr bool loadsPrimedCharges = true;
    template <class E>
    static void primedCharges(E &e) {
        chargesLessAddedOverlap(e);
    }
};

// Loads the charges without overlap, which A002 already uses for the layer.
struct A127Traits : A002Traits {
    static constexpr bool loadsPrimedCharges = true;
};

using A002 = SwitchGateFrame<A002Traits>;
using A041 = SwitchGateFrame<A041Traits>;
using A124 = SwitchGateFrame<A124Traits>;
using A125 = SwitchGateFrame<A125Traits>;
using A127 = SwitchGateFrame<A127Traits>;

}  // namespace vkr::fet
