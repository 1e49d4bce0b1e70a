// Ferroelectric transistor, flow frame of the integral-derivative builds
// (A047 and A164; with the node collapse, A051 and its builds): the shared
// integral-derivative part (fet_idt_shape.h) with the layer g-gfe as a
// plain two-terminal branch without a current variable. While feThick is
// non-zero (not a number included) it carries the leak V(g,gfe)/leakRes
// and the charge area*feGain*V(g,gfe), feGain = 1/(feThick*E'(P)) with its
// derivatives against the nodes and the integral, the field and the
// tunnelling value kept; while it is zero the held field and the leak
// alone, or, with the node collapse (fet_collapse.h), a 0.0. E(P) and Vfe
// are kept, loaded nowhere. nBody, uBal and the field held; createBranches
// creates nothing.
#pragma once

#include "fet_idt_shape.h"

namespace vkr::fet {

// The frame's record: the build's, with the frame's held table.
template <class B>
struct FlowGateRecord : B {
    static constexpr HeldSlots heldSlots = kReferenceHeld;
};

template <class B, class R = FlowGateRecord<B>>
struct FlowGateFrame : IdtShape<R, 7, 8> {
    using Shape = IdtShape<R, 7, 8>;
    using Shape::colIdt, Shape::places;
    using Stamps = typename Shape::Stamps;

    static constexpr int numAux = places.nextAux;
    static constexpr int numOpStates = 5;

    static constexpr auto columns =
        concat(concat(Stamps::nodeColumns, std::array<Column, 1>{{{opVar(kOpIdt), none}}}), Shape::pairColumns);

    // Static residuals in full: those of every frame, then g-gfe (8).
    static constexpr auto fullStaticRhs =
        concat(Shape::commonStaticRhs, std::array<Tagged<RhsStamp>, 1>{{{{vG, Shape::vGfeAt, 0}}}});
    static constexpr auto rhsSel = select(fullStaticRhs, Shape::kHalfLeakDrop);
    static constexpr auto staticRhs = kept<rhsSel.count>(fullStaticRhs, rhsSel);
    static constexpr auto staticRhsOrder =
        keptOrder<rhsSel.count>(std::array<uint8_t, 9>{1, 4, 0, 8, 5, 7, 6, 3, 2}, rhsSel);
    static constexpr int kGate = rhsSel.index[8];

    static constexpr auto fullStaticJac =
        concat(Shape::commonStaticJac, std::array<Tagged<JacStamp>, 1>{{{{8, cPair, 0}}}});
    static constexpr auto jacSel = select(fullStaticJac, Shape::kHalfLeakDrop);
    static constexpr auto staticJac = withResiduals(kept<jacSel.count>(fullStaticJac, jacSel), rhsSel);
    static constexpr auto staticJacOrder =
        keptOrder<jacSel.count>(std::array<uint8_t, 13>{7, 6, 5, 3, 2, 0, 4, 1, 11, 10, 12, 9, 8}, jacSel);

    // Reactive: the three charges, then g-gfe (3) against the six nodes,
    // (g, gfe) and the integral.
    static constexpr auto reactiveRhs = concat(Stamps::reactiveRhs, std::array<RhsStamp, 1>{{{vG, Shape::vGfeAt, 1}}});
    static constexpr std::array<uint8_t, 4> reactiveRhsOrder{1, 3, 2, 0};
    static constexpr auto reactiveJac =
        concat(concat(Stamps::reactiveJac, nodesJac(3)),
               std::array<JacStamp, 2>{{{3, cPair, 1}, {3, static_cast<uint8_t>(colIdt), 1}}});
    static constexpr std::array<uint8_t, 26> reactiveJacOrder{11, 9,  8,  6,  10, 7,  17, 15, 14, 12, 16, 13, 25,
                                                              23, 21, 20, 18, 24, 22, 19, 5,  3,  2,  0,  4,  1};

    static constexpr auto fullBranches =
        Shape::fullBranches({"_ub_g_gfe_i", vG, Shape::vGfeAt, VKR_BRANCH_POTENTIAL, 2, 6});
    static constexpr auto branchSel = select(fullBranches, Shape::kHalfLeakDrop);
    static constexpr auto branches = kept<branchSel.count>(fullBranches, branchSel);

    // The node collapse: its byte, fixed at instantiation.
    static constexpr int numFrameBytes = R::nodeCollapse ? GateCollapse::kBytes : 0;
    template <class LS>
    static void finalizeHook(VKR_DeviceInst *inst, LS &ls) {
        if constexpr (R::nodeCollapse) GateCollapse::fix(inst, ls.frameBytes);
    }

    template <class T, class F>
    static void evaluate(F &f) {
        typename Shape::template Evaluation<T> x(f);
        auto &e = x.e;
        Shape::template beforeIntegral<T>(f, e);
        e.layerField(Shape::template integralCharge<T>(f, e));
        const T &v = e.V.gPair;
        const double lR = e.P.leakRes();
        if (e.P.feThick() != 0.0) {
            e.flowLayer(val(v));
            f.qrhs(3) += e.layerCharge();
            if constexpr (R::nodeCollapse) GateCollapse::check(f, f.ls->frameBytes);
            if constexpr (R::gateLeakZeroWeight) {
                f.rhs(kGate) += 0.0 + (0.0 * v) / lR;
            } else {
                f.rhs(kGate) += v / lR;
            }
        } else {
            e.potentialLayer();
            if constexpr (R::nodeCollapse) {
                GateCollapse::check(f, f.ls->frameBytes);
                f.rhs(kGate) += T(0.0);
            } else {
                f.rhs(kGate) += v / lR;
            }
        }
    }
};

}  // namespace vkr::fet
