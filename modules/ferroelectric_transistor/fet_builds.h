// Ferroelectric transistor builds of the switching-gate frame (ddt and idt
// operators, initial-step event): each is the reference build A002 plus its
// edits of the model equations.
#pragma once

#include "fet_core.h"

namespace vkr::fet {

// The reference build.
struct A002 : FetReference {};

// Evaluates and loads exactly what A002 does.
struct A041 : A002 {};

// Loads the primed charges, whose source and drain sides carry the added
// overlap capacitance; they also set the polarisation.
struct A124 : A002 {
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
struct A125 : A002 {
    static constexpr bool loadsPrimedCharges = true;
    template <class E>
    static void primedCharges(E &e) {
        const double gW = e.P.gateWidth();
        const double cAdd = e.P.overlapCapAdd();
        e.qsi = e.qs + gW * ((e.V.gfe - e.V.si) * cAdd);
        e.qdi = (e.V.gfe - e.V.di) * cAdd * gW + e.qd;
    }
};

// Loads the charges without overlap, which A002 already uses for the layer.
struct A127 : A002 {
    static constexpr bool loadsPrimedCharges = true;
};

}  // namespace vkr::fet
