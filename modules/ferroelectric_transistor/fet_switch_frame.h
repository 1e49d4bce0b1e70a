// Ferroelectric transistor, switching-gate frame of A002 and its builds:
// the shared switching-gate shape (fet_shape.h) with the integral _opidt3
// of a parameter-only zero integrand, the doublet of the time derivative
// only, one initial-step event that fixes the initial gate-charge offset,
// and no leakage term in the flow value of the g-gfe branch.
//
// The frame is a module description for the module template plus the load
// sequence around the model core; a build is SwitchGateFrame<its traits>.
#pragma once

#include "fet_shape.h"

namespace vkr::fet {

template <class B>
struct SwitchGateFrame : SwitchGateShape<B> {
    using Shape = SwitchGateShape<B>;

    static constexpr std::array<OpSpec, 2> ops{{{OpKind::Ddt, kOpDdt, "_opddt4"}, {OpKind::Idt, kOpIdt, "_opidt3"}}};
    static constexpr std::array<EventSpec, 1> events{{{EventKind::InitialStep}}};
    static constexpr std::array<DoubletSpec, 1> doublets{{Shape::ddtDoublet}};
    // Weight of (V(g) - V(gfe))/leakRes in the flow value.
    static constexpr double kLeakWeight = 0.0;

    template <class T, class F>
    static void evaluate(F &f) {
        typename Shape::template Evaluation<T> x(f);
        auto &e = x.e;
        Shape::template beforeIntegral<T>(f, e);
        e.invariantIntegrand();
        Shape::initialStep(f, e);
        f.idtSetArg3(kOpIdt, T(e.idtArg()), 0.0);
        Shape::template afterIntegral<T>(f, e, kLeakWeight);
    }
};

}  // namespace vkr::fet
