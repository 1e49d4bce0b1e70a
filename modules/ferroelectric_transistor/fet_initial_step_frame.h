// Ferroelectric transistor, initial-step frame (A090 and its builds): the
// steps every frame runs and the channel's stamps (fet_shape.h) with
// - ports d, g, s, b, gfe, internal nodes di, si; the g-gfe layer a
//   potential branch whose current is pAuxVars[2] (report kind 2), no
//   switching, no time derivative, no discontinuity report; nBody and uBal
//   held;
// - the gate layer driven by the gate charge, in the stages the charge-port
//   frame runs too: the initial polarisation with its powers and voltage
//   (parameter-only, kept in the 117-slot `_RV` map), the initial-step
//   offset, the net charge with the integral's value weighted by 0.0, the
//   field law and the layer voltage, each in the build's form;
// - the integral _opidt3 of a parameter-only zero with the initial
//   condition 0.0, without argument list or doublets;
// - one initial-step event, created for every analysis (none in the builds
//   whose offset is set otherwise).
// Its variants are data of the build's record (A090Traits in
// fet_initial_step_builds.h for the defaults): the `_RV` map (113 slots without
// the initial polarisation, or 117), the offset's trigger (`offsetTrigger`:
// the event; the parameter-only statements or every load, without an
// event), the charges loaded (`loadsPrimedCharges`), the integral's weight
// in the net charge (`netChargeIntegralWeight`), and the integrand as the
// memory variable _mem__id146 (`memoryIntegrand`: held between accepted
// points, copied into `_RV`[21] at the start of every load; flags 0x401).
// A build is InitialStepFrame<its traits> (records in
// fet_initial_step_builds.h).
#pragma once

#include "fet_gate_charge_layer.h"
#include "fet_shape.h"

namespace vkr::fet {

template <class B>
struct InitialStepFrame : ChannelStamps, FetSteps<B> {
    using Traits = B;
    using Steps = FetSteps<B>;
    // The switching-gate shape, whose instance and static residuals this
    // frame has.
    using Instance = SwitchGateShape<B>;

    // Memory variables add bit 0 to the flags.
    static constexpr int32_t moduleFlags = B::memoryIntegrand ? 0x401 : 0x400;
    static constexpr int nullDescriptorLine = B::nullDescriptorLine;
    static constexpr int numRV = B::rvCount;
    static constexpr auto ports = Instance::ports;
    static constexpr auto internal = Instance::internal;
    static constexpr int numAux = Instance::numAux;
    static constexpr int numHeld = B::heldSlots.count();

    // Columns after the node columns and the pair (g, gfe).
    enum : uint8_t {
        colIbr = 7,  // I(g, gfe)
        colIdt = 8,  // the integral's variable
    };
    static constexpr auto columns =
        concat(nodeColumns, std::array<Column, 2>{{{vIbr, none}, {opVar(kOpIdt), none}}});

    static constexpr auto branches = gateFrameBranches(
        {"_ub_g_gfe_i", vG, vGfe, VKR_BRANCH_POTENTIAL, 2, 6, 2, Form::Potential, 6, 7, colIbr, cPair});
    static constexpr int numShared = 15;

    static constexpr std::array<OpSpec, 1> ops{{{OpKind::Idt, kOpIdt, "_opidt3"}}};
    static constexpr auto events = initialStepEvents<B::offsetTrigger == OffsetTrigger::Event>();
    static constexpr auto memVars = optionalMemVar<B::memoryIntegrand>("pLocalState->_mem__id146", B::slots.idtArg);

    // Static residuals: the instance's (6 the g-gfe branch equation, 7 the
    // g-gfe node pair); the branch row's entries against the nodes, Ibr and
    // the integral (10-17), then the branch equation's (18, 19).
    static constexpr auto staticRhs = Instance::staticRhs;
    static constexpr auto staticJac =
        concat(concat(channelStaticJac, layerRowJac(6, colIbr, colIdt)), branchEquationJac(6, 7, colIbr, cPair));
    static constexpr auto staticRhsOrder = Instance::staticRhsOrder;
    static constexpr std::array<uint8_t, 20> staticJacOrder{17, 16, 15, 13, 12, 10, 19, 14, 11, 7,
                                                            6,  5,  3,  2,  0,  4,  1,  18, 9,  8};

    template <class T, class F>
    static void evaluate(F &f) {
        if constexpr (B::memoryIntegrand) f.rv(B::slots.idtArg) = f.mem(0);
        typename Steps::template Evaluation<T> x(f);
        auto &e = x.e;
        Steps::template beforeIntegral<T>(f, e);
        if constexpr (!B::memoryIntegrand) e.invariantIntegrand();
        Steps::template gateChargeLayer<T>(f, e, colIdt, colIbr, 6);
    }
};

}  // namespace vkr::fet
