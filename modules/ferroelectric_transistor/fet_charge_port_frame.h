// Ferroelectric transistor, charge-port frame (A059 and its builds, in both
// runtime releases): the steps every frame runs and the channel's stamps
// (fet_shape.h) with
// - ports d, g, s, b, gfe and the charge port qin; the g-gfe layer and the
//   port qin-ground are potential branches (pAuxVars[2], [3]), no switching,
//   no time derivative, no discontinuity report;
// - the layer voltage from the gate charge: the net charge (the integral's
//   value weighted by 0.0), the polarisation, the field law and the initial
//   voltage of the layer's initial polarisation (parameter-only, with the
//   117-slot `_RV` map that keeps it);
// - the integral _opidt3 of the memory variable _mem__id147 (`_RV`[21],
//   copied at the start of every load), without argument list or doublets;
// - one initial-step event that sets the gate-charge offset in the build's
//   form;
// - the port's value (the record's qinRow): the gate charge (A125's charges
//   without the added overlap) per layer area, or that charge itself, or the
//   layer's polarisation; with the polarisation the port's row also has an
//   entry against the integral's variable (29 static Jacobian handles, 60 in
//   all: the polarisation-port variant).
// A build is ChargePortFrame<its traits>; the runtime release is the
// translation unit's.
#pragma once

#include "fet_gate_charge_layer.h"
#include "fet_shape.h"

namespace vkr::fet {

template <class B>
struct ChargePortFrame : ChannelStamps, FetSteps<B> {
    using Traits = B;
    using Steps = FetSteps<B>;
    // The switching-gate shape, whose instance and static residuals this
    // frame extends by the port qin.
    using Instance = SwitchGateShape<B>;

    static constexpr int32_t moduleFlags = 0x401;
    static constexpr int nullDescriptorLine = B::nullDescriptorLine;
    static constexpr int numRV = B::rvCount;
    static constexpr auto internal = Instance::internal;
    static constexpr int numHeld = B::heldSlots.count();
    // The switching-gate instance with the port qin and its branch current.
    static constexpr auto ports = concat(Instance::ports, std::array<const char *, 1>{"qin"});
    static constexpr int numAux = Instance::numAux + 1;

    // The charge port and the two branch currents.
    static constexpr Var vQin = port(5), vIbr = aux(2), vIqin = aux(3);

    // Columns after the node columns and the pair (g, gfe).
    enum : uint8_t {
        colIbr = 7,  // I(g, gfe)
        colIdt = 8,  // the integral's variable
        cIqin = 9,   // I(qin)
        cQin = 10,   // V(qin)
    };
    static constexpr auto columns = concat(
        nodeColumns, std::array<Column, 4>{{{vIbr, none}, {opVar(kOpIdt), none}, {vIqin, none}, {vQin, none}}});

    // The standard branches with the port's, si-b and si-s a byte up.
    static constexpr std::array<BranchSpec, 8> branches = untagged(reportBranches(
        oneBranch({"_ub_g_gfe_i", vG, vGfe, VKR_BRANCH_POTENTIAL, 2, 6, 2, Form::Potential, 6, 8, colIbr, cPair}),
        oneBranch({"_ub_qin__gnd_i", vQin, none, VKR_BRANCH_POTENTIAL, 0, 11, 3, Form::Potential, 7, 9, cIqin, cQin}),
        vGfe, vSi, 14));
    static constexpr int numShared = 16;

    static constexpr std::array<OpSpec, 1> ops{{{OpKind::Idt, kOpIdt, "_opidt3"}}};
    static_assert(B::offsetTrigger == OffsetTrigger::Event, "the frame's one event sets the offset");
    static constexpr std::array<EventSpec, 1> events{{{EventKind::InitialStep}}};
    static constexpr std::array<MemVarSpec, 1> memVars{{{"pLocalState->_mem__id147", B::slots.idtArg}}};

    // Static residuals: the instance's with 7 the qin branch equation
    // (requested after the g-gfe one, 6) and 9 the node qin (after 5); the
    // g-gfe node pair is 8.
    static constexpr auto staticRhs =
        concat(inserted(Instance::staticRhs, 7, RhsStamp{vIqin, none, 1}), std::array<RhsStamp, 1>{{{vQin, none, 0}}});
    static constexpr auto staticRhsOrder = insertedRequest(insertedRequest(Instance::staticRhsOrder, 7, 6), 9, 5);

    // Static Jacobian: the channel's, the layer's branch row against the six
    // nodes, I(g,gfe) and the integral, the port's row against the six nodes
    // (and the integral, with the polarisation port), then the branch
    // currents in their node rows and the rows against V(g) - V(gfe), V(qin).
    static constexpr bool kPortOnIntegral = B::qinRow == QinRow::Polarisation;
    static constexpr auto kLayerAndPortRows = concat(layerRowJac(6, colIbr, colIdt), nodesJac(7));
    static constexpr auto kBranchTerms =
        concat(branchEquationJac(6, 8, colIbr, cPair), branchEquationJac(7, 9, cIqin, cQin));
    static constexpr auto staticJac = [] {
        if constexpr (kPortOnIntegral) {
            return concat(
                concat(concat(channelStaticJac, kLayerAndPortRows), std::array<JacStamp, 1>{{{7, colIdt, 0}}}),
                kBranchTerms);
        } else {
            return concat(concat(channelStaticJac, kLayerAndPortRows), kBranchTerms);
        }
    }();
    static constexpr auto staticJacOrder = [] {
        if constexpr (kPortOnIntegral) {
            return std::array<uint8_t, 29>{17, 16, 15, 13, 12, 10, 26, 14, 11, 24, 23, 21, 20, 18, 28,
                                           22, 19, 7,  6,  5,  3,  2,  0,  4,  1,  25, 27, 9,  8};
        } else {
            return std::array<uint8_t, 28>{17, 16, 15, 13, 12, 10, 25, 14, 11, 23, 21, 20, 18, 27,
                                           22, 19, 7,  6,  5,  3,  2,  0,  4,  1,  24, 26, 9,  8};
        }
    }();

    template <class T, class F>
    static void evaluate(F &f) {
        f.rv(B::slots.idtArg) = f.mem(0);
        typename Steps::template Evaluation<T> x(f);
        auto &e = x.e;
        Steps::template beforeIntegral<T>(f, e);
        Steps::template gateChargeLayer<T>(f, e, colIdt, colIbr, 6);
        // The port's value; the template adds the branch equations (+I at
        // the node rows, -V in the branch rows) unless a branch is shared.
        if constexpr (B::qinRow == QinRow::ChargePerArea) {
            f.rhs(7) += widen<T>(e.qgi) / e.feArea();
        } else if constexpr (B::qinRow == QinRow::Charge) {
            f.rhs(7) += widen<T>(e.qgi);
        } else {
            f.rhs(7) += e.pol;
        }
    }
};

}  // namespace vkr::fet
