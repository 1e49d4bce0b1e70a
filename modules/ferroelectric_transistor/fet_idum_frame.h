// Ferroelectric transistor, frame of the builds without operators that
// carry the ferroelectric polarisation through the integrator node idum
// (A219, A205 and their builds): no operators and no switching branch; the
// layer g-gfe is a potential branch whose current variable (pAuxVars[4])
// has the equation V(g) - V(gfe) = feThick*E(P) (+ the series term), with
// P the net charge qgi + V(idum) over the gate area. idum has a branch to
// ground only, whose static value (the leakage sum of the inner gate) and
// reactive value (V(idum)) make the host integrate the leakage into V(idum).
//
// Ports d, g, s, b; internal nodes di, gfe, idum, si (a build without the
// integrator node has gfe as its fifth port and di, si only). What a build
// has on the row of idum, in the net charge, on the branch row and at the
// inner gate is data of its record (IdumReference below); the tables follow
// from it. The stamps are requested in one order, the same for every build:
// the candidates of each kind carry their rank in it.
#pragma once

#include <optional>

#include "fet_shape.h"
#include "fet_tables.h"

namespace vkr::fet {

// The static value of idum's row.
enum class IdumStatic : uint8_t {
    Leak,  // the leakage sum, with its entries against the three node pairs
    Zero,  // 0.0, no entries
    Held,  // the leakage sum's slot, a parameter-only zero; no entries
    None,  // no row: idum carries no equation and is not reported
};
// The reactive value of idum's row.
enum class IdumCharge : uint8_t {
    Unit,         // V(idum), entry 1
    Coefficient,  // k*V(idum) with k (slot cIdum) := 0 at every load, entry k
    None,
};
// The term of the branch current I in the equation of the layer g-gfe, and
// its entry against I.
enum class CurrentTerm : uint8_t {
    ZeroWeighted,  // (I*0)*leakRes, entry leakRes*0
    Live,          // I*leakRes, entry leakRes
    None,          // no term, no entry
};

// The reference build A219 of the frame; a build derives from it (or from
// another build) and redefines what it edits.
struct IdumReference : FetReference {
    // Without Qginit (34) and the slots of idum's charge coefficient (1), the
    // leakage sum (21) and a memory variable's working copy (33).
    static constexpr RvSlots slots = slotsOf(kAllReferenceSlots.without({1, 21, 33, 34}));
    static constexpr int rvCount = kAllReferenceSlots.without({1, 21, 33, 34}).count();
    static constexpr HeldSlots heldSlots = kHeldNoField;

    // The integrator node (false: no idum, gfe is the fifth port).
    static constexpr bool idumNode = true;
    static constexpr IdumStatic idumStatic = IdumStatic::Leak;
    // The leakage sum's inner-gate terms and the weight of their sum; the
    // sum is kept where `slots.ileak` has a slot.
    static constexpr InnerGateTerms innerGateTerms = InnerGateTerms::Subtracted;
    static constexpr std::optional<double> innerGateSumWeight{};
    static constexpr IdumCharge idumCharge = IdumCharge::Unit;
    // The weight of V(idum) in the net charge (none: V(idum) added as read).
    static constexpr std::optional<double> idumChargeWeight{};
    // Leakage branches gfe-si and gfe-di with the conductance 1/leakRes.
    static constexpr bool innerGateBranches = false;
    static constexpr CurrentTerm currentTerm = CurrentTerm::ZeroWeighted;
    // The entry (ibr; ibr) is stored after (ibr; si) (else after the last
    // node column of the branch row); it is requested first either way.
    static constexpr bool selfEntryAfterSi = true;
    static constexpr int32_t gateReportKind = 2;
    // A memory variable whose working copy is `slots.memWork`.
    static constexpr const char *memoryLabel = nullptr;
    // An initial-step event at which Qginit takes qgi (no loaded value
    // depends on it).
    static constexpr bool initialStepCharge = false;
};

template <class B>
struct IdumFrame : ModuleDefaults, FetSteps<B> {
    using Traits = B;
    static constexpr const RvSlots &S = B::slots;
    static constexpr bool kNode = B::idumNode;
    static constexpr bool kMemory = B::memoryLabel != nullptr;
    static_assert(!kMemory || S.memWork >= 0, "a memory variable has a working slot");
    static_assert(kNode || (B::idumStatic == IdumStatic::None && B::idumCharge == IdumCharge::None),
                  "idum's rows need the node");
    static_assert(B::idumCharge != IdumCharge::Coefficient || S.cIdum >= 0, "the coefficient has its slot");
    static_assert(B::idumStatic != IdumStatic::Held || S.ileak >= 0, "the held value has its slot");

    // --- state variables -------------------------------------------------------
    static constexpr Var vGfe = kNode ? aux(1) : port(4);
    static constexpr Var vIdum = kNode ? aux(2) : none;
    static constexpr Var vSi = kNode ? aux(3) : aux(1);
    static constexpr Var vIbr = kNode ? aux(4) : aux(2);

    static constexpr int32_t moduleFlags = kMemory ? 0x21 : 0;
    static constexpr int nullDescriptorLine = B::nullDescriptorLine;
    static constexpr int numRV = B::rvCount;
    static constexpr auto ports = [] {
        if constexpr (kNode) return std::array<const char *, 4>{"d", "g", "s", "b"};
        else return std::array<const char *, 5>{"d", "g", "s", "b", "gfe"};
    }();
    static constexpr auto internal = [] {
        if constexpr (kNode) return std::array<const char *, 4>{"di", "gfe", "idum", "si"};
        else return std::array<const char *, 2>{"di", "si"};
    }();
    static constexpr int numAux = kNode ? 5 : 3;
    static constexpr int numReal = 33, numInt = 2, numStr = 0;
    static constexpr int numHeld = B::heldSlots.count();

    // --- Jacobian columns --------------------------------------------------------
    // After the node columns and the pair (fet_shape.h).
    enum : uint8_t { cIdum = 7, cIbr = 8, cGfeSi = 9, cGfeDi = 10 };
    static constexpr std::array<Column, 11> columns{{
        {vGfe, none}, {vSi, none}, {vDi, none}, {vD, none}, {vS, none}, {vB, none},
        {vG, vGfe}, {vIdum, none}, {vIbr, none}, {vGfe, vSi}, {vGfe, vDi},
    }};

    // --- the parts a build has ---------------------------------------------------
    enum : uint8_t {
        kBranches = 1,      // leakage branches gfe-si, gfe-di
        kIdumRow = 2,       // idum's static row and its report
        kIdumCharge = 4,    // idum's reactive row
        kIdumEntries = 8,   // the leakage sum's entries of idum's row
        kSelfAfterSi = 16,  // (ibr; ibr) after (ibr; si)
        kSelfLast = 32,     // (ibr; ibr) after the branch row's last node column
        kIdumColumn = 64,   // (ibr; idum)
    };
    static constexpr bool kSelf = B::currentTerm != CurrentTerm::None;
    static constexpr uint8_t kDrop =
        (B::innerGateBranches ? 0 : kBranches) | (B::idumStatic != IdumStatic::None ? 0 : kIdumRow) |
        (B::idumCharge != IdumCharge::None ? 0 : kIdumCharge) |
        (B::idumStatic == IdumStatic::Leak ? 0 : kIdumEntries) | (kSelf && B::selfEntryAfterSi ? 0 : kSelfAfterSi) |
        (kSelf && !B::selfEntryAfterSi ? 0 : kSelfLast) | (kNode ? 0 : kIdumColumn);

    // --- static residuals ----------------------------------------------------
    enum SRow : uint8_t { rDiSi, rDDi, rSiS, rSiB, rDiB, rGfeB, rGfeSi, rGfeDi, rIdum, rIbr, rGGfe, kSRows };
    static constexpr std::array<Tagged<RhsStamp>, kSRows> kFullStaticRhs{{
        {{vDi, vSi, 1}}, {{vD, vDi, 0}}, {{vSi, vS, 0}}, {{vSi, vB, 0}}, {{vDi, vB, 0}}, {{vGfe, vB, 0}},
        {{vGfe, vSi, 0}, kBranches}, {{vGfe, vDi, 0}, kBranches}, {{vIdum, none, 0}, kIdumRow},
        {{vIbr, none, 1}}, {{vG, vGfe, 0}},
    }};
    static constexpr std::array<uint8_t, kSRows> kStaticRhsRequests{rIbr,   rDDi,   rDiB,  rDiSi, rGGfe, rGfeB,
                                                                    rGfeDi, rGfeSi, rIdum, rSiB,  rSiS};
    static constexpr auto kRows = select(kFullStaticRhs, kDrop);
    static constexpr auto staticRhs = kept<kRows.count>(kFullStaticRhs, kRows);
    static constexpr auto staticRhsOrder = keptOrder<kRows.count>(kStaticRhsRequests, kRows);
    static constexpr int row(SRow r) { return kRows.index[r]; }

    // --- reactive residuals ----------------------------------------------------
    enum QRow : uint8_t { qSiB, qDiB, qGfeB, qIdum, kQRows };
    static constexpr std::array<Tagged<RhsStamp>, kQRows> kFullReactiveRhs{{
        {{vSi, vB, 1}}, {{vDi, vB, 1}}, {{vGfe, vB, 1}}, {{vIdum, none, 0}, kIdumCharge},
    }};
    static constexpr auto kCharges = select(kFullReactiveRhs, kDrop);
    static constexpr auto reactiveRhs = kept<kCharges.count>(kFullReactiveRhs, kCharges);
    static constexpr auto reactiveRhsOrder =
        keptOrder<kCharges.count>(std::array<uint8_t, kQRows>{qDiB, qGfeB, qIdum, qSiB}, kCharges);

    // --- static Jacobian ---------------------------------------------------------
    // Rows of the full static residual table; the node columns in storage
    // order gfe, si, di, d, s, b.
    static constexpr std::array<Tagged<JacStamp>, 26> kFullStaticJac{{
        {{rDiSi, cGfe, 1}}, {{rDiSi, cSi, 1}}, {{rDiSi, cDi, 1}}, {{rDiSi, cD, 1}}, {{rDiSi, cS, 1}},
        {{rDiSi, cB, 1}},                                                                         // 0-5
        {{rDDi, cDi, 0}}, {{rDDi, cD, 0}}, {{rSiS, cSi, 0}}, {{rSiS, cS, 0}},                     // 6-9
        {{rGfeSi, cGfeSi, 0}, kBranches}, {{rGfeDi, cGfeDi, 0}, kBranches},                       // 10-11
        {{rIdum, cGfeSi, 0}, kIdumEntries}, {{rIdum, cGfeDi, 0}, kIdumEntries},
        {{rIdum, cPair, 0}, kIdumEntries},                                                        // 12-14
        {{rIbr, cGfe, 1}}, {{rIbr, cSi, 1}}, {{rIbr, cIbr, 0}, kSelfAfterSi}, {{rIbr, cDi, 1}},
        {{rIbr, cD, 1}}, {{rIbr, cS, 1}}, {{rIbr, cB, 1}}, {{rIbr, cIdum, 1}, kIdumColumn},
        {{rIbr, cIbr, 0}, kSelfLast},                                                             // 15-23
        {{rGGfe, cIbr, 0}}, {{rIbr, cPair, 0}},                                                   // 24-25
    }};
    // The branch row first ((ibr; ibr), then its columns b, d, di, gfe, g-gfe,
    // idum, s, si), then d-di, di-si (b, d, di, gfe, s, si), gfe-di, gfe-si,
    // (g, gfe; ibr), idum (gfe-di, gfe-si, g-gfe), si-s (s, si).
    static constexpr std::array<uint8_t, 26> kStaticJacRequests{17, 23, 21, 19, 18, 15, 25, 22, 20, 16, 7, 6, 5,
                                                                3,  2,  0,  4,  1,  11, 10, 24, 13, 12, 14, 9, 8};
    static constexpr auto kStaticJacKept = select(kFullStaticJac, kDrop);
    static constexpr auto staticJac = withResiduals(kept<kStaticJacKept.count>(kFullStaticJac, kStaticJacKept), kRows);
    static constexpr auto staticJacOrder = keptOrder<kStaticJacKept.count>(kStaticJacRequests, kStaticJacKept);

    // --- reactive Jacobian -------------------------------------------------------
    static constexpr auto kFullReactiveJac = [] {
        std::array<Tagged<JacStamp>, 19> c{};
        constexpr uint8_t cols[6] = {cGfe, cSi, cDi, cD, cS, cB};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 6; ++k) c[6 * r + k] = {{static_cast<uint8_t>(r), cols[k], 1}};
        c[18] = {{qIdum, cIdum, 0}, kIdumCharge};
        return c;
    }();
    // Rows di-b, gfe-b, idum, si-b, each with its columns b, d, di, gfe, s, si.
    static constexpr std::array<uint8_t, 19> kReactiveJacRequests{11, 9,  8, 6, 10, 7, 17, 15, 14, 12,
                                                                  16, 13, 18, 5, 3, 2, 0,  4,  1};
    static constexpr auto kReactiveJacKept = select(kFullReactiveJac, kDrop);
    static constexpr auto reactiveJac =
        withResiduals(kept<kReactiveJacKept.count>(kFullReactiveJac, kReactiveJacKept), kCharges);
    static constexpr auto reactiveJacOrder = keptOrder<kReactiveJacKept.count>(kReactiveJacRequests, kReactiveJacKept);

    // --- branches ----------------------------------------------------------------
    // In report order; the last two bytes of branchShared move down by one
    // without the integrator node.
    static constexpr uint8_t kLastBytes = kNode ? 14 : 13;
    static constexpr std::array<Tagged<BranchSpec>, 10> kFullBranches{{
        {{"_ub_d_di_i", vD, vDi, VKR_BRANCH_POTENTIAL, 1, 2}},
        {{"_ub_di_b_i", vDi, vB, VKR_BRANCH_POTENTIAL, 1, 4}},
        {{"_ub_di_si_i", vDi, vSi, VKR_BRANCH_POTENTIAL, 1, 5}},
        {{"_ub_g_gfe_i", vG, vGfe, VKR_BRANCH_POTENTIAL, B::gateReportKind, 6, static_cast<int8_t>(vIbr.index),
          Form::Potential, rIbr, rGGfe, cIbr, cPair}},
        {{"_ub_gfe_b_i", vGfe, vB, VKR_BRANCH_POTENTIAL, 1, 8}},
        {{"_ub_gfe_di_i", vGfe, vDi, VKR_BRANCH_POTENTIAL, 2, 9}, kBranches},
        {{"_ub_gfe_si_i", vGfe, vSi, VKR_BRANCH_POTENTIAL, 2, 10}, kBranches},
        {{"_ub_idum__gnd_i", vIdum, none, VKR_BRANCH_POTENTIAL, 1, 11}, kIdumRow},
        {{"_ub_si_b_i", vSi, vB, VKR_BRANCH_POTENTIAL, 1, kLastBytes}},
        {{"_ub_si_s_i", vSi, vS, VKR_BRANCH_POTENTIAL, 1, static_cast<uint8_t>(kLastBytes + 1)}},
    }};
    static constexpr auto kBranchKept = select(kFullBranches, kDrop);
    static constexpr auto branches = withRows(kept<kBranchKept.count>(kFullBranches, kBranchKept), kRows);
    static constexpr int numShared = kLastBytes + 2;

    // --- operator slots, events, memory variable ---------------------------------
    // A saved state keeps one empty operator slot per reactive residual.
    static constexpr int numOpStates = kCharges.count;
    static constexpr auto events = [] {
        if constexpr (B::initialStepCharge) return std::array<EventSpec, 1>{{{EventKind::InitialStep}}};
        else return std::array<EventSpec, 0>{};
    }();
    static constexpr auto memVars = [] {
        if constexpr (kMemory)
            return std::array<MemVarSpec, 1>{{{B::memoryLabel, static_cast<uint8_t>(S.memWork)}}};
        else
            return std::array<MemVarSpec, 0>{};
    }();

    // --- evaluation ----------------------------------------------------------------
    template <class T, class F>
    static void evaluate(F &f) {
        // The memory variable's working copy, before any solution read.
        if constexpr (kMemory) f.rv(S.memWork) = f.mem(0);
        typename FetSteps<B>::template Evaluation<T> x(f);
        auto &e = x.e;
        FetSteps<B>::template beforeIntegral<T>(f, e);
        const double R = e.P.leakRes();

        // Inner gate and integrator node: the pairs gfe-si and gfe-di, seeded
        // on their columns, where a value takes them.
        constexpr bool pairs = B::innerGateBranches || B::idumStatic == IdumStatic::Leak ||
                               (S.ileak >= 0 && B::idumStatic == IdumStatic::None);
        if constexpr (S.cIdum >= 0) e.put(S.cIdum, 0.0);
        if constexpr (pairs) {
            const T gfeSi = f.probe(cGfeSi) - f.get(vSi);
            const T gfeDi = f.probe(cGfeDi) - f.get(vDi);
            if constexpr (B::innerGateBranches) {
                f.rhs(row(rGfeSi)) += gfeSi / R;
                f.rhs(row(rGfeDi)) += gfeDi / R;
            }
            if constexpr (B::idumStatic == IdumStatic::Leak) {
                f.rhs(row(rIdum)) += e.innerGateLeak(x.n.gPair, gfeSi, gfeDi);
            } else if constexpr (S.ileak >= 0 && B::idumStatic == IdumStatic::None) {
                // Kept, not loaded.
                e.innerGateLeak(val(x.n.gPair), val(gfeSi), val(gfeDi));
            }
        }
        if constexpr (B::idumStatic == IdumStatic::Held) {
            if (e.inv) e.put(S.ileak, 0.0);
            f.rhs(row(rIdum)) += e.slot(S.ileak);
        }
        if constexpr (B::idumCharge == IdumCharge::Unit) {
            f.qrhs(qIdum) += f.probe(cIdum);
        } else if constexpr (B::idumCharge == IdumCharge::Coefficient) {
            f.qrhs(qIdum) += e.slot(S.cIdum) * f.probe(cIdum);
        }
        if constexpr (B::initialStepCharge) {
            if (VKR_eventSignal(f.event(0), f.ldr) != 0) e.put(S.Qginit, e.qgi);
        }

        // Net charge, polarisation and the equation of the layer.
        const T vFe = e.template layerField<T>(kNode ? e.idumNetCharge(f.probe(cIdum)) : widen<T>(e.qgi));
        if constexpr (B::currentTerm == CurrentTerm::ZeroWeighted) {
            f.rhs(row(rIbr)) += vFe + (f.probe(cIbr) * 0.0) * R;
        } else if constexpr (B::currentTerm == CurrentTerm::Live) {
            f.rhs(row(rIbr)) += vFe + f.probe(cIbr) * R;
        } else {
            f.rhs(row(rIbr)) += vFe;
        }
    }
};

}  // namespace vkr::fet
