// Ferroelectric transistor, frame of the builds whose integral _opidt3
// integrates the leakage current through the layer (A036 and its builds):
// the shared switching-gate shape (fet_shape.h) with
// - the integrand (V(g) - V(gfe))/leakRes plus zero-weighted node-pair
//   terms, set at every load, with its three derivatives against the node
//   pairs (gfe, si), (gfe, di), (g, gfe) passed through the integral's
//   doublets as given values (three pairs share gfe, so no nodal column can
//   carry them; the first two are signed zeros);
// - the integral's argument list di, g, gfe, si;
// - the leakage term (V(g) - V(gfe))/leakRes in the flow value of the g-gfe
//   branch (weight 1);
// - the held reset of the initial gate-charge offset in the builds whose
//   held table has it (the record's heldSlots).
// A is the time derivative's argument in the flow form (a frame that is
// this one with the layer's charge as that argument derives from
// LeakIntegralFrame<B, DdtArgument::Charge>).
#pragma once

#include "fet_shape.h"

namespace vkr::fet {

template <class B, DdtArgument A = DdtArgument::Voltage>
struct LeakIntegralFrame : SwitchGateShape<B> {
    using Shape = SwitchGateShape<B>;

    // Request-only columns (after the dual's): the node pairs of the
    // integral's first two doublets. No Jacobian entry uses them.
    enum : uint8_t { cGfeSi = 10, cGfeDi = 11 };
    static constexpr auto columns = concat(Shape::columns, std::array<Column, 2>{{{vGfe, vSi}, {vGfe, vDi}}});
    static constexpr int numDualColumns = static_cast<int>(Shape::columns.size());

    static constexpr std::array<OpSpec, 2> ops{{
        {OpKind::Ddt, kOpDdt, "_opddt4"},
        {OpKind::Idt, kOpIdt, "_opidt3", 4, {vDi, vG, vGfe, vSi}},
    }};
    static constexpr std::array<EventSpec, 1> events{{{EventKind::InitialStep}}};
    // The integral's doublets first, in the order of its given derivatives.
    static constexpr std::array<DoubletSpec, 4> doublets{{
        {kOpIdt, cGfeSi, VKR_PLAIN_ENTRY, VKR_CONST_DEP},
        {kOpIdt, cGfeDi, VKR_PLAIN_ENTRY, VKR_CONST_DEP},
        {kOpIdt, cPair, VKR_PLAIN_ENTRY, VKR_CONST_DEP},
        Shape::ddtDoublet,
    }};
    // Weight of (V(g) - V(gfe))/leakRes in the flow value.
    static constexpr double kLeakWeight = 1.0;

    template <class T, class F>
    static void evaluate(F &f) {
        typename Shape::template Evaluation<T> x(f);
        auto &e = x.e;
        const auto &n = x.n;
        Shape::template beforeIntegral<T>(f, e);
        e.leakIntegrand(val(n.gfe), val(n.si), val(n.di), val(n.gPair));
        Shape::initialStep(f, e);
        f.idtSetArg3(kOpIdt, e.idtArg(), 0.0, e.leakIntegrandPairDerivatives());
        Shape::template afterIntegral<T, A>(f, e, kLeakWeight);
    }
};

}  // namespace vkr::fet
