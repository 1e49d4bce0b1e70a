// Ferroelectric transistor, potential-branch frame of the integral-derivative
// builds (A179 and its builds): the shared integral-derivative part
// (fet_idt_shape.h) with the layer g-gfe as a potential branch whose current
// Ibr is a solution variable (the next aux entry after the internal nodes,
// stored by createBranches), obeying
//     V(g) - V(gfe) = Vfe + leakRes*Ibr
// (the series term as the build weights it), Vfe = E(P)*feThick with its
// derivatives against the nodes and the integral. No time derivative, no
// flow flags, no discontinuity report; nBody and uBal held. A build
// without the layer's terms in the row (SeriesTerm::None) loads a 0.0 there
// and asks for none of their Jacobian entries.
#pragma once

#include "fet_idt_shape.h"

namespace vkr::fet {

// The frame's record: the build's, with the frame's held table.
template <class B>
struct BranchGateRecord : B {
    static constexpr HeldSlots heldSlots = kHeldNoField;
};

template <class B, class R = BranchGateRecord<B>>
struct BranchGateFrame : IdtShape<R, 7, 9> {
    using Shape = IdtShape<R, 7, 9>;
    using Shape::colGfeSi, Shape::colIdt, Shape::places;
    using Stamps = typename Shape::Stamps;
    static constexpr int colIbr = 8;
    static constexpr Var vIbrAt = aux(places.nextAux);

    static constexpr int numAux = places.nextAux + 1;
    static constexpr int numOpStates = 4;
    static constexpr uint8_t kDrop =
        Shape::kHalfLeakDrop | (R::seriesTerm == SeriesTerm::None ? kRowLayer : uint8_t(0));

    static constexpr auto columns = concat(
        concat(Stamps::nodeColumns, std::array<Column, 2>{{{opVar(kOpIdt), none}, {vIbrAt, none}}}),
        Shape::pairColumns);

    // Static residuals in full: those of every frame, then the branch row
    // (8) and the g-gfe node pair (9).
    static constexpr auto fullStaticRhs = concat(
        Shape::commonStaticRhs, std::array<Tagged<RhsStamp>, 2>{{{{vIbrAt, none, R::branchRowFlag}}, {{vG, Shape::vGfeAt, 0}}}});
    static constexpr auto rhsSel = select(fullStaticRhs, kDrop);
    static constexpr auto staticRhs = kept<rhsSel.count>(fullStaticRhs, rhsSel);
    static constexpr auto staticRhsOrder =
        keptOrder<rhsSel.count>(std::array<uint8_t, 10>{8, 1, 4, 0, 9, 5, 7, 6, 3, 2}, rhsSel);
    static constexpr int kRow = rhsSel.index[8];

    // Static entries in full: those of every frame, then the branch row
    // against the six nodes, Ibr and the integral (the layer's: Vfe and the
    // series term), g-gfe against Ibr and the branch row against (g, gfe).
    static constexpr auto fullStaticJac = concat(
        concat(Shape::commonStaticJac, tagged(Stamps::layerRowJac(8, colIbr, colIdt), kRowLayer)),
        std::array<Tagged<JacStamp>, 2>{{{{9, colIbr, 0}}, {{8, cPair, 0}}}});
    static constexpr auto jacSel = select(fullStaticJac, kDrop);
    static constexpr auto staticJac = withResiduals(kept<jacSel.count>(fullStaticJac, jacSel), rhsSel);
    static constexpr auto staticJacOrder = keptOrder<jacSel.count>(
        std::array<uint8_t, 22>{19, 18, 17, 15, 14, 12, 21, 16, 13, 7, 6, 5, 3, 2, 0, 4, 1, 11, 10, 20, 9, 8},
        jacSel);

    static constexpr auto reactiveRhs = Stamps::reactiveRhs;
    static constexpr auto reactiveRhsOrder = Stamps::reactiveRhsOrder;
    static constexpr auto reactiveJac = Stamps::reactiveJac;
    static constexpr auto reactiveJacOrder = Stamps::reactiveJacOrder;

    static constexpr auto fullBranches = Shape::fullBranches({"_ub_g_gfe_i", vG, Shape::vGfeAt, VKR_BRANCH_POTENTIAL,
                                                              R::gateReportKind, 6, static_cast<int8_t>(vIbrAt.index),
                                                              Form::Potential, 8, 9, colIbr, cPair});
    static constexpr auto branchSel = select(fullBranches, Shape::kHalfLeakDrop);
    static constexpr auto branches = withRows(kept<branchSel.count>(fullBranches, branchSel), rhsSel);

    template <class T, class F>
    static void evaluate(F &f) {
        typename Shape::template Evaluation<T> x(f);
        auto &e = x.e;
        Shape::template beforeIntegral<T>(f, e);
        const T qgnet = Shape::template integralCharge<T>(f, e);
        // The layer's terms of the branch row; the template adds the branch
        // equation (+Ibr at g-gfe, -(V(g) - V(gfe)) in the row) unless the
        // branch is shared.
        if constexpr (R::seriesTerm == SeriesTerm::None) {
            e.layerField(qgnet);
            f.rhs(kRow) += T(0.0);
        } else {
            const T vfe = e.template layerField<T>(qgnet);
            const T ibr = f.probe(colIbr);
            const double lR = e.P.leakRes();
            if constexpr (R::seriesTerm == SeriesTerm::Live) {
                f.rhs(kRow) += vfe + ibr * lR;
            } else {
                f.rhs(kRow) += vfe + (ibr * 0.0) * lR;
            }
        }
    }
};

}  // namespace vkr::fet
