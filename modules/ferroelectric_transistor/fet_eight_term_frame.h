// Ferroelectric transistor, frame of the eight-term builds (A027 and its
// builds): the leakage-integral frame (fet_leak_frame.h) whose time
// derivative _opddt4 takes the layer's charge feArea*feGain*(V(g) - V(gfe))
// as its argument, so that the flow value of the g-gfe branch is that
// derivative plus the leakage term:
// - eight doublets of the time derivative after the integral's three, one
//   per partial of the charge: against V(gfe), V(si), V(di), V(d), V(s),
//   V(b), V(g) - V(gfe) (feArea*feGain) and the integral's variable
//   (through the polarisation), each a varying dependency;
// - the branch row's Jacobian keeps only its entries against (g, gfe), the
//   time derivative's variable and the branch current (14 static entries),
//   and its residual is requested with flag 0.
//
// Its variants are data of the build's record (see A027Traits in
// fet_eight_term_builds.h for the defaults):
// - `offsetTrigger`: what runs the initial-step statement of Qginit, the
//   initial-step event (one event), the parameter-only statements, or the
//   running analysis matching the mask of `triggerAnalysis` (asked from the
//   host once in finalize); with that last one Qginit lives in the memory
//   variable _mem__id154 between accepted points (copied into its slot at
//   the start of every load); `None` is the frame without Qginit at all,
//   whose net charge is integral*`netChargeIntegralWeight` + qgi (without a
//   weight: integral + qgi);
// - `printsGateCharges`: four text messages per load after the g-gfe
//   branch, "Qginit=%e ", "\n", "Qgnet=%e ", "\n", and a strobe that runs
//   the residual-only load;
// - `flowLeakWeight`: the weight of the leakage term in the flow value;
// - `halfLeaks`: the half-leakage branches gfe-si and gfe-di of
//   conductance 0.5/leakRes, reported with kind 2, with their residuals and
//   Jacobian entries (handles 10/3/16/18).
// Whether Qginit is kept, reset or parameter-only between initial steps is
// the record's held table and parameterOnlyOffset.
#pragma once

#include <cstring>

#include "fet_leak_frame.h"
#include "vkr/format.h"

namespace vkr::fet {

template <class B>
struct EightTermFrame : LeakIntegralFrame<B, DdtArgument::Charge> {
    using Shape = SwitchGateShape<B>;
    using Leak = LeakIntegralFrame<B, DdtArgument::Charge>;

    static constexpr OffsetTrigger kTrigger = B::offsetTrigger;
    static constexpr bool kHeldInMemory = kTrigger == OffsetTrigger::AnalysisMask;
    static_assert((kTrigger == OffsetTrigger::None) == (B::slots.Qginit < 0),
                  "the frame without Qginit is the one without its slot");

    // Memory variables add bit 0 to the flags.
    static constexpr int32_t moduleFlags = kHeldInMemory ? 0x401 : 0x400;
    static constexpr auto events = initialStepEvents<kTrigger == OffsetTrigger::Event>();
    static constexpr auto memVars = optionalMemVar<kHeldInMemory>("pLocalState->_mem__id154", B::slots.Qginit);
    // The trigger mask, asked from the host once in finalize.
    static constexpr int numFrameBytes = kHeldInMemory ? static_cast<int>(sizeof(uint64_t)) : 0;
    template <class LS>
    static void finalizeBeforeOperators(VKR_DeviceInst *inst, LS &ls) {
        if constexpr (kHeldInMemory) {
            VKR_SimInterface *si = inst->pSimInterface;
            const uint64_t mask = si->pFormAnalysisQueryMask(si, 1, B::triggerAnalysis);
            std::memcpy(ls.frameBytes.data(), &mask, sizeof mask);
        }
    }
    // Whether the running analysis shares a bit with the trigger mask.
    template <class F>
    static bool analysisMatches(F &f, uint64_t running) {
        if constexpr (kHeldInMemory) {
            uint64_t mask;
            std::memcpy(&mask, f.ls->frameBytes.data(), sizeof mask);
            return (running & mask) != 0;
        } else {
            return false;
        }
    }
    static constexpr bool strobeRunsRhsLoad = B::printsGateCharges;

    // With the record's `halfLeaks`: the half-leakage branches gfe-si and
    // gfe-di (reported only), their residuals (static 6, 7) and their
    // Jacobian entries against their own pairs (10, 11), whose columns
    // (cGfeSi, cGfeDi) then join the dual's.
    static constexpr uint8_t kColGfeSi = Leak::cGfeSi, kColGfeDi = Leak::cGfeDi;
    static constexpr uint8_t kDrop = B::halfLeaks ? 0 : kHalfLeak;
    static constexpr int numDualColumns = B::halfLeaks ? kColGfeDi + 1 : kColGfeSi;

    static constexpr auto fullBranches = halfLeakFrameBranches(
        vGfe, vSi, {"_ub_g_gfe_i", vG, vGfe, VKR_BRANCH_SWITCH, 3, 6, 2, Form::Switch, 8, 9, cIbr, cPair});
    // The channel's residuals, the half-leakage branches, then the g-gfe
    // branch equation (linear in the solution here: flag 0) and node pair.
    static constexpr std::array<Tagged<RhsStamp>, 10> fullStaticRhs =
        concat(tagged(Shape::channelStaticRhs), std::array<Tagged<RhsStamp>, 4>{{
                                                    {{vGfe, vSi, 0}, kHalfLeak},
                                                    {{vGfe, vDi, 0}, kHalfLeak},
                                                    {{vIbr, none, 0}},
                                                    {{vG, vGfe, 0}},
                                                }});
    // The channel's and series resistances' entries (0-9), the half-leakage
    // branches', then the g-gfe branch: ibr x (g, gfe), ibr x ddtVar,
    // (g, gfe) x ibr, ibr x ibr (rows as in the full residual table).
    static constexpr std::array<Tagged<JacStamp>, 16> fullStaticJac =
        concat(tagged(Shape::channelStaticJac), std::array<Tagged<JacStamp>, 6>{{
                                                    {{6, kColGfeSi, 0}, kHalfLeak},
                                                    {{7, kColGfeDi, 0}, kHalfLeak},
                                                    {{8, cPair, 0}},
                                                    {{8, cDdt, 0}},
                                                    {{9, cIbr, 0}},
                                                    {{8, cIbr, 0}},
                                                }});
    static constexpr std::array<uint8_t, 10> fullStaticRhsOrder{8, 1, 4, 0, 9, 5, 7, 6, 3, 2};
    static constexpr std::array<uint8_t, 16> fullStaticJacOrder{13, 15, 12, 7, 6, 5, 3, 2, 0, 4, 1, 11, 10, 14, 9, 8};

    static constexpr auto kBranchSel = select(fullBranches, kDrop);
    static constexpr auto kRhsSel = select(fullStaticRhs, kDrop);
    static constexpr auto kJacSel = select(fullStaticJac, kDrop);
    static constexpr auto branches = withRows(kept<kBranchSel.count>(fullBranches, kBranchSel), kRhsSel);
    static constexpr auto staticRhs = kept<kRhsSel.count>(fullStaticRhs, kRhsSel);
    static constexpr auto staticJac = withResiduals(kept<kJacSel.count>(fullStaticJac, kJacSel), kRhsSel);
    static constexpr auto staticRhsOrder = keptOrder<kRhsSel.count>(fullStaticRhsOrder, kRhsSel);
    static constexpr auto staticJacOrder = keptOrder<kJacSel.count>(fullStaticJacOrder, kJacSel);
    static_assert(branches[Shape::kGateBranch].aux == 2, "the g-gfe branch keeps its place");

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

    template <class T, class F>
    static void evaluate(F &f) {
        // The running analysis is asked for before any other host call, and
        // the held offset put back before anything reads it.
        uint64_t running = 0;
        if constexpr (kHeldInMemory) {
            running = f.ldr ? f.ldr->pGetAnalysisQueryMask(f.ldr, f.inst) : 0;
            f.rv(B::slots.Qginit) = f.mem(0);
        }
        typename Shape::template Evaluation<T> x(f);
        auto &e = x.e;
        const auto &n = x.n;
        Shape::template beforeIntegral<T>(f, e);
        if constexpr (B::halfLeaks) Shape::halfLeaks(f, e, 6, kColGfeSi);
        e.leakIntegrand(val(n.gfe), val(n.si), val(n.di), val(n.gPair));
        Shape::offset(f, e, analysisMatches(f, running));
        f.idtSetArg3(kOpIdt, e.idtArg(), 0.0, e.leakIntegrandPairDerivatives());
        if constexpr (kTrigger == OffsetTrigger::None) {
            e.polarisationWithoutOffset(f.idtValue(kOpIdt, cIdt), B::netChargeIntegralWeight);
        } else {
            e.polarisation(f.idtValue(kOpIdt, cIdt));
        }
        Shape::template gateBranch<T, DdtArgument::Charge>(f, e, B::flowLeakWeight);
        if constexpr (B::printsGateCharges) {
            static_assert(B::slots.Qginit >= 0 && B::slots.Qgnet >= 0, "the prints read Qginit and Qgnet");
            VKR_WriteMsg(VKR_MSG_TEXT, f.inst, "Qginit=%e ", f.rv(B::slots.Qginit));
            VKR_WriteMsg(VKR_MSG_TEXT, f.inst, "\n");
            VKR_WriteMsg(VKR_MSG_TEXT, f.inst, "Qgnet=%e ", f.rv(B::slots.Qgnet));
            VKR_WriteMsg(VKR_MSG_TEXT, f.inst, "\n");
        }
    }
};

}  // namespace vkr::fet
