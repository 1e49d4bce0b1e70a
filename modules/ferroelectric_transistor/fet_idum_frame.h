// Ferroelectric transistor, frame of the builds without operators that
// carry the ferroelectric polarisation through the integrator node idum
// (A219, A205 and their builds): no operators and no switching branch; the
// layer g-gfe is a potential branch whose current variable (pAuxVars[4], or [2] in
// the builds without idum)
// has the equation V(g) - V(gfe) = feThick*E(P) (+ the series term), with
// P the net charge qgi + V(idum) over the gate area. idum has a branch to
// ground only, whose static value (the leakage sum of the inner gate) and
// reactive value (V(idum)) make the host integrate the leakage into V(idum).
//
// Ports d, g, s, b; internal nodes di, gfe, idum, si (a build without the
// integrator node has gfe as its fifth port and di, si only). What a build
// has on the row of idum, in the net charge, on the branch row and at the
// inner gate is data of its record (IdumReference below); the tables follow
// from it (written once in full, fet_tables.h), in one request order for
// every build.
//
// The integrator-node builds A048, A049 (and A123, which keeps the value
// only) give idum the gate capacitance cgfIntr = dqgi/dV(gfe) as the
// coefficient of its charge: their channel and charges run over a number
// that also carries the derivative against V(gfe) (fet_sensitivity.h), with
// its partials in the full load where the charge cgfIntr*V(idum) is loaded.
// Their residual-only loads ask the loader's statement check once for each
// statement of that derivative (the answer only asks for work that changes
// no value); A123's full load takes the loader's contribution factor on
// idum's row.
#pragma once

#include <optional>

#include "fet_sensitivity.h"
#include "fet_shape.h"
#include "fet_tables.h"

namespace vkr::fet {

// The static value of idum's row.
enum class IdumStatic : uint8_t {
    Leak,  // the leakage sum, with its entries against the three node pairs
    Zero,  // 0.0, no entries
    Held,  // the leakage sum's slot, a parameter-only zero; no entries
    Memory,  // the memory variable's working copy, times the loader's
             // contribution factor in the full load; no entries
    None,  // no row: idum carries no equation and is not reported
};
// The reactive value of idum's row.
enum class IdumCharge : uint8_t {
    Unit,         // V(idum), entry 1
    Coefficient,  // k*V(idum) with the coefficient k (slot cIdum), entry k
                  // (and its partials times V(idum))
    None,
};
// The coefficient k in slot cIdum, set at every load (where the build has
// the slot or the charge).
enum class IdumCoefficient : uint8_t {
    Zero,             // 0
    GateSensitivity,  // cgfIntr, the derivative of qgi against V(gfe)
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
    static constexpr RvMembers members = kAllReferenceSlots.without({1, 21, 33, 34});
    static constexpr RvSlots slots = slotsOf(members);
    static constexpr int rvCount = members.count();
    static constexpr HeldSlots heldSlots = kHeldNoField;

    // The integrator node (false: no idum, gfe is the fifth port).
    static constexpr bool idumNode = true;
    static constexpr IdumStatic idumStatic = IdumStatic::Leak;
    // The leakage sum's inner-gate terms and the weight of their sum; the
    // sum is kept where `slots.ileak` has a slot.
    static constexpr InnerGateTerms innerGateTerms = InnerGateTerms::Subtracted;
    static constexpr std::optional<double> innerGateSumWeight{};
    static constexpr IdumCharge idumCharge = IdumCharge::Unit;
    static constexpr IdumCoefficient idumCoefficient = IdumCoefficient::Zero;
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
    static constexpr int32_t moduleFlags = 0;
    // An initial-step event at which Qginit takes qgi (no loaded value
    // depends on it).
    static constexpr bool initialStepCharge = false;
};

template <class B>
struct IdumFrame : FetDefaults, FetSteps<B> {
    using Traits = B;
    static constexpr const RvSlots &S = B::slots;
    static constexpr bool kNode = B::idumNode;
    static constexpr bool kMemory = B::memoryLabel != nullptr;
    static constexpr bool kSensitivity = B::idumCoefficient == IdumCoefficient::GateSensitivity;
    static_assert(!kMemory || (S.memWork >= 0 && (B::moduleFlags & 0x1)), "a memory variable has a working slot");
    static_assert(B::idumStatic != IdumStatic::Memory || kMemory, "idum's row takes the memory variable");
    static_assert(kNode || (B::idumStatic == IdumStatic::None && B::idumCharge == IdumCharge::None),
                  "idum's rows need the node");
    static_assert(B::idumCharge != IdumCharge::Coefficient || S.cIdum >= 0, "the coefficient has its slot");
    static_assert(B::idumStatic != IdumStatic::Held || S.ileak >= 0, "the held value has its slot");

    // --- state variables -------------------------------------------------------
    static constexpr Var vGfeAt = kNode ? aux(1) : port(4);
    static constexpr Var vIdum = kNode ? aux(2) : none;
    static constexpr Var vSiAt = kNode ? aux(3) : aux(1);
    static constexpr Var vIbrAt = kNode ? aux(4) : aux(2);
    // The node columns and the channel's and charges' stamps, with gfe and
    // si where the build keeps them.
    using Stamps = ChannelStampsAt<vGfeAt, vSiAt>;

    static constexpr int32_t moduleFlags = B::moduleFlags;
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
    static constexpr int numHeld = B::heldSlots.count();

    // --- Jacobian columns --------------------------------------------------------
    // After the node columns and the pair (fet_shape.h).
    enum : uint8_t { cIdum = 7, colIbr = 8, cGfeSi = 9, cGfeDi = 10 };
    static constexpr std::array<Column, 11> columns = concat(
        Stamps::nodeColumns, std::array<Column, 4>{{{vIdum, none}, {vIbrAt, none}, {vGfeAt, vSiAt}, {vGfeAt, vDi}}});

    // --- the parts a build has ---------------------------------------------------
    enum : uint8_t {
        kBranches = 1,      // leakage branches gfe-si, gfe-di
        kIdumRow = 2,       // idum's static row and its report
        kIdumCharge = 4,    // idum's reactive row
        kIdumEntries = 8,   // the leakage sum's entries of idum's row
        kSelfAfterSi = 16,  // (ibr; ibr) after (ibr; si)
        kSelfLast = 32,     // (ibr; ibr) after the branch row's last node column
        kIdumColumn = 64,   // (ibr; idum)
        kChargeNodes = 128,  // idum's charge against the node columns
    };
    static constexpr bool kSelf = B::currentTerm != CurrentTerm::None;
    static constexpr uint8_t kDrop =
        (B::innerGateBranches ? 0 : kBranches) | (B::idumStatic != IdumStatic::None ? 0 : kIdumRow) |
        (B::idumCharge != IdumCharge::None ? 0 : kIdumCharge) |
        (B::idumStatic == IdumStatic::Leak ? 0 : kIdumEntries) | (kSelf && B::selfEntryAfterSi ? 0 : kSelfAfterSi) |
        (kSelf && !B::selfEntryAfterSi ? 0 : kSelfLast) | (kNode ? 0 : kIdumColumn) |
        (kSensitivity && B::idumCharge == IdumCharge::Coefficient ? 0 : kChargeNodes);
    // The flag of idum's charge and its entries: 1 where the coefficient
    // varies with the solution.
    static constexpr int32_t kChargeFlag = kSensitivity ? 1 : 0;

    // --- static residuals ----------------------------------------------------
    enum SRow : uint8_t { rDiSi, rDDi, rSiS, rSiB, rDiB, rGfeB, rGfeSi, rGfeDi, rIdum, rIbr, rGGfe, kSRows };
    static constexpr std::array<Tagged<RhsStamp>, kSRows> kFullStaticRhs =
        concat(tagged(Stamps::channelStaticRhs), std::array<Tagged<RhsStamp>, 5>{{
                                                     {{vGfeAt, vSiAt, 0}, kBranches},
                                                     {{vGfeAt, vDi, 0}, kBranches},
                                                     {{vIdum, none, 0}, kIdumRow},
                                                     {{vIbrAt, none, 1}},
                                                     {{vG, vGfeAt, 0}},
                                                 }});
    static constexpr std::array<uint8_t, kSRows> kStaticRhsRequests{rIbr,   rDDi,   rDiB,  rDiSi, rGGfe, rGfeB,
                                                                    rGfeDi, rGfeSi, rIdum, rSiB,  rSiS};
    static constexpr auto kRows = select(kFullStaticRhs, kDrop);
    static constexpr auto staticRhs = kept<kRows.count>(kFullStaticRhs, kRows);
    static constexpr auto staticRhsOrder = keptOrder<kRows.count>(kStaticRhsRequests, kRows);
    static constexpr int row(SRow r) { return kRows.index[r]; }

    // --- reactive residuals ----------------------------------------------------
    enum QRow : uint8_t { qSiB, qDiB, qGfeB, qIdum, kQRows };
    static constexpr std::array<Tagged<RhsStamp>, kQRows> kFullReactiveRhs = concat(
        tagged(Stamps::reactiveRhs), std::array<Tagged<RhsStamp>, 1>{{{{vIdum, none, kChargeFlag}, kIdumCharge}}});
    static constexpr auto kCharges = select(kFullReactiveRhs, kDrop);
    static constexpr auto reactiveRhs = kept<kCharges.count>(kFullReactiveRhs, kCharges);
    static constexpr auto reactiveRhsOrder =
        keptOrder<kCharges.count>(std::array<uint8_t, kQRows>{qDiB, qGfeB, qIdum, qSiB}, kCharges);

    // --- static Jacobian ---------------------------------------------------------
    // Rows of the full static residual table; the node columns in storage
    // order gfe, si, di, d, s, b. The channel's and series resistances'
    // entries (0-9, rows rDiSi, rDDi, rSiS), then the frame's own.
    static_assert(rDiSi == 0 && rDDi == 1 && rSiS == 2, "the channel's rows lead the table");
    static constexpr std::array<Tagged<JacStamp>, 26> kFullStaticJac =
        concat(tagged(Stamps::channelStaticJac), std::array<Tagged<JacStamp>, 16>{{
            {{rGfeSi, cGfeSi, 0}, kBranches}, {{rGfeDi, cGfeDi, 0}, kBranches},                   // 10-11
            {{rIdum, cGfeSi, 0}, kIdumEntries}, {{rIdum, cGfeDi, 0}, kIdumEntries},
            {{rIdum, cPair, 0}, kIdumEntries},                                                    // 12-14
            {{rIbr, cGfe, 1}}, {{rIbr, cSi, 1}}, {{rIbr, colIbr, 0}, kSelfAfterSi}, {{rIbr, cDi, 1}},
            {{rIbr, cD, 1}}, {{rIbr, cS, 1}}, {{rIbr, cB, 1}}, {{rIbr, cIdum, 1}, kIdumColumn},
            {{rIbr, colIbr, 0}, kSelfLast},                                                         // 15-23
            {{rGGfe, colIbr, 0}}, {{rIbr, cPair, 0}},                                               // 24-25
        }});
    // The branch row first ((ibr; ibr), then its columns b, d, di, gfe, g-gfe,
    // idum, s, si), then d-di, di-si (b, d, di, gfe, s, si), gfe-di, gfe-si,
    // (g, gfe; ibr), idum (gfe-di, gfe-si, g-gfe), si-s (s, si).
    static constexpr std::array<uint8_t, 26> kStaticJacRequests{17, 23, 21, 19, 18, 15, 25, 22, 20, 16, 7, 6, 5,
                                                                3,  2,  0,  4,  1,  11, 10, 24, 13, 12, 14, 9, 8};
    static constexpr auto kStaticJacKept = select(kFullStaticJac, kDrop);
    static constexpr auto staticJac = withResiduals(kept<kStaticJacKept.count>(kFullStaticJac, kStaticJacKept), kRows);
    static constexpr auto staticJacOrder = keptOrder<kStaticJacKept.count>(kStaticJacRequests, kStaticJacKept);

    // --- reactive Jacobian -------------------------------------------------------
    // The charges against the node columns, then idum's against its own.
    static constexpr auto kFullReactiveJac =
        concat(rowsAgainst(std::array<uint8_t, 4>{qSiB, qDiB, qGfeB, qIdum}, kNodeCols,
                           std::array<int32_t, 4>{1, 1, 1, kChargeFlag},
                           std::array<uint8_t, 4>{kAlways, kAlways, kAlways, kChargeNodes}),
               std::array<Tagged<JacStamp>, 1>{{{{qIdum, cIdum, kChargeFlag}, kIdumCharge}}});
    // Rows di-b, gfe-b, idum (b, d, di, gfe, idum, s, si), si-b, the others
    // with the columns b, d, di, gfe, s, si.
    static constexpr std::array<uint8_t, 25> kReactiveJacRequests{11, 9,  8,  6,  10, 7,  17, 15, 14, 12, 16, 13, 23,
                                                                  21, 20, 18, 24, 22, 19, 5,  3,  2,  0,  4,  1};
    static constexpr auto kReactiveJacKept = select(kFullReactiveJac, kDrop);
    static constexpr auto reactiveJac =
        withResiduals(kept<kReactiveJacKept.count>(kFullReactiveJac, kReactiveJacKept), kCharges);
    static constexpr auto reactiveJacOrder = keptOrder<kReactiveJacKept.count>(kReactiveJacRequests, kReactiveJacKept);

    // --- branches ----------------------------------------------------------------
    // In report order; the last two bytes of branchShared move down by one
    // without the integrator node.
    static constexpr uint8_t kLastBytes = kNode ? 14 : 13;
    // The standard branches with the inner-gate branches and idum's.
    static constexpr std::array<Tagged<BranchSpec>, 10> kFullBranches = reportBranches(
        oneBranch({"_ub_g_gfe_i", vG, vGfeAt, VKR_BRANCH_POTENTIAL, B::gateReportKind, 6,
                   static_cast<int8_t>(vIbrAt.index), Form::Potential, rIbr, rGGfe, colIbr, cPair}),
        std::array<Tagged<BranchSpec>, 3>{{
            {{"_ub_gfe_di_i", vGfeAt, vDi, VKR_BRANCH_POTENTIAL, 2, 9}, kBranches},
            {{"_ub_gfe_si_i", vGfeAt, vSiAt, VKR_BRANCH_POTENTIAL, 2, 10}, kBranches},
            {{"_ub_idum__gnd_i", vIdum, none, VKR_BRANCH_POTENTIAL, 1, 11}, kIdumRow},
        }},
        vGfeAt, vSiAt, kLastBytes);
    static constexpr auto kBranchKept = select(kFullBranches, kDrop);
    static constexpr auto branches = withRows(kept<kBranchKept.count>(kFullBranches, kBranchKept), kRows);
    static constexpr int numShared = kLastBytes + 2;

    // --- operator slots, events, memory variable ---------------------------------
    // A saved state keeps one empty operator slot per reactive residual.
    static constexpr int numOpStates = kCharges.count;
    static constexpr auto events = initialStepEvents<B::initialStepCharge>();
    static constexpr auto memVars = optionalMemVar<kMemory>(B::memoryLabel, S.memWork);

    // --- evaluation ----------------------------------------------------------------
    // The channel and charges' number: the node columns' number, with the
    // derivative against V(gfe) in the builds that take the gate capacitance.
    template <class T>
    using NodeNumber = std::conditional_t<kSensitivity, Tangent<LeadingColumns<T, FetSteps<B>::kNodeColumns>>,
                                          LeadingColumns<T, FetSteps<B>::kNodeColumns>>;

    template <class T, class F>
    static void evaluate(F &f) {
        // The memory variable's working copy, before any solution read.
        if constexpr (kMemory) f.rv(S.memWork) = f.mem(0);
        typename FetSteps<B>::template Evaluation<T, NodeNumber<T>> x(f);
        auto &e = x.e;
        FetSteps<B>::template beforeIntegral<T>(f, e);
        const double R = e.P.leakRes();

        // The coefficient of idum's charge.
        T k(0.0);
        if constexpr (kSensitivity) {
            if constexpr (!F::full) statementChecks(f, e);
            k = widen<T>(e.qgi.g);
        }
        if constexpr (S.cIdum >= 0) e.put(S.cIdum, k);

        // Inner gate and integrator node: the pairs gfe-si and gfe-di, seeded
        // on their columns, where a value takes them.
        constexpr bool pairs = B::innerGateBranches || B::idumStatic == IdumStatic::Leak ||
                               (S.ileak >= 0 && B::idumStatic == IdumStatic::None);
        if constexpr (pairs) {
            const T gfeSi = f.probe(cGfeSi) - f.get(vSiAt);
            const T gfeDi = f.probe(cGfeDi) - f.get(vDi);
            if constexpr (B::innerGateBranches) {
                f.rhs(row(rGfeSi)) += FetSteps<B>::template innerLeak<InnerLeak::Whole>(gfeSi, R);
                f.rhs(row(rGfeDi)) += FetSteps<B>::template innerLeak<InnerLeak::Whole>(gfeDi, R);
            }
            constexpr InnerGateTerms terms = B::innerGateTerms;
            if constexpr (B::idumStatic == IdumStatic::Leak) {
                f.rhs(row(rIdum)) += e.template innerGateLeak<terms>(x.n.gPair, gfeSi, gfeDi, B::innerGateSumWeight);
            } else if constexpr (S.ileak >= 0 && B::idumStatic == IdumStatic::None) {
                // Kept, not loaded.
                e.template innerGateLeak<terms>(val(x.n.gPair), val(gfeSi), val(gfeDi), B::innerGateSumWeight);
            }
        }
        if constexpr (B::idumStatic == IdumStatic::Held) {
            if (e.inv) e.put(S.ileak, 0.0);
            f.rhs(row(rIdum)) += e.slot(S.ileak);
        } else if constexpr (B::idumStatic == IdumStatic::Memory) {
            double factor = 1.0;
            if constexpr (F::full) {
                if (f.ldr->pGetContribFactor) factor = f.ldr->pGetContribFactor(f.ldr, f.inst);
                f.rhs(row(rIdum)) += factor * e.slot(S.memWork);
            } else {
                f.rhs(row(rIdum)) += e.slot(S.memWork);
            }
        }
        if constexpr (B::idumCharge == IdumCharge::Unit) {
            f.qrhs(qIdum) += f.probe(cIdum);
        } else if constexpr (B::idumCharge == IdumCharge::Coefficient) {
            f.qrhs(qIdum) += k * f.probe(cIdum);
        }
        if constexpr (B::initialStepCharge) {
            static_assert(S.Qginit >= 0, "the initial-step charge is held in Qginit");
            if (VKR_eventSignal(f.event(0), f.ldr) != 0) e.put(S.Qginit, e.qgi);
        }

        // Net charge, polarisation and the equation of the layer.
        T qNet;
        if constexpr (kNode) {
            qNet = e.idumNetCharge(f.probe(cIdum));
        } else {
            qNet = widen<T>(e.qgi);
        }
        const T vFe = e.template layerField<T>(qNet);
        if constexpr (B::currentTerm == CurrentTerm::ZeroWeighted) {
            f.rhs(row(rIbr)) += vFe + (f.probe(colIbr) * 0.0) * R;
        } else if constexpr (B::currentTerm == CurrentTerm::Live) {
            f.rhs(row(rIbr)) += vFe + f.probe(colIbr) * R;
        } else {
            f.rhs(row(rIbr)) += vFe;
        }
    }

    // The statement checks of the residual-only load: one per statement of
    // the gate capacitance's derivative chain, 54 and one more for each of
    // the statements taken only on some paths (nBody while bodyFactor is not
    // 0, the two inner-fringe exponentials of an argument up to 40). A
    // loader without the entry answers 0. No answer changes a value.
    template <class F, class E>
    static void statementChecks(F &f, E &e) {
        auto *check = f.ldr->pStatementCheck;
        if (!check) return;
        const int n = 54 + (e.P.bodyFactor() != 0.0 ? 1 : 0) + (val(e.argFS) <= kSoftplusCut ? 1 : 0) +
                      (val(e.argFD) <= kSoftplusCut ? 1 : 0);
        for (int k = 0; k < n; ++k) check(f.ldr, f.inst);
    }
};

}  // namespace vkr::fet
