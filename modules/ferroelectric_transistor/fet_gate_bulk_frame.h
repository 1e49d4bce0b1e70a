// Ferroelectric transistor, frame of the builds without operators whose
// layer g-gfe is a plain two-terminal branch of fixed elements (A119, A122
// and their builds): no operator, event, memory variable or switching
// branch, and no state of the layer. The polarisation, its field and
// voltage, the inverse slope, the layer field and the tunnelling value are
// formed from the gate charge of the load and kept in `_RV`; what g-gfe
// carries is a leak V(g,gfe)/leakRes and a fixed charge, each in the
// build's form, or neither.
//
// Ports d, g, s, b; internal nodes di, gfe, si, with an entry between di and
// gfe that nothing reads (the gate-dummy builds keep their node gdum there,
// with their two branch currents after si). What a build has on g-gfe, where
// the gate charge ends (gfe-b or g-b), the inner-gate leakage branches
// gfe-si and gfe-di, the node collapse of g-gfe (fet_collapse.h) and the
// gate-dummy path g-gdum-gfe are data of its record (GateBulkReference
// below); the tables follow from it (written once in full, fet_tables.h),
// in one request order for every build. A saved state keeps one empty
// operator slot per reactive residual.
#pragma once

#include <optional>

#include "fet_collapse.h"
#include "fet_idum_frame.h"
#include "fet_shape.h"
#include "fet_tables.h"

namespace vkr::fet {

// Where the gate charge qg is loaded.
enum class GateRow : uint8_t {
    Gfe,  // branch gfe-b
    G,    // branch g-b (the value is the same; it depends on V(gfe))
};
// The static value of g-gfe, with its entry against (g, gfe).
enum class GateLeak : uint8_t {
    Live,          // V(g,gfe)/leakRes
    ZeroWeighted,  // ((V(g,gfe)*0.0)/leakRes) + 0.0, entry 0.0/leakRes
    None,          // 0.0, no entry (leakRes not read)
};
// The fixed charge of g-gfe with the coefficient k (`gateChargeFactor`),
// and its entry against (g, gfe).
enum class GateCharge : uint8_t {
    Coefficient,  // k*V(g,gfe)
    Twice,        // (V(g,gfe)*k)*k, the two products in turn
    Area,         // (feArea*k)*V(g,gfe), or feArea*V(g,gfe) without k; negated: -(C*V)
    Layer,        // (feArea*feGain)*V(g,gfe): the layer's own differential capacitance,
                  // with its entries against the six nodes through the polarisation
    None,         // no reactive row
};

// The reference build A119 of the frame; a build derives from it (or from
// another build) and redefines what it edits.
struct GateBulkReference : FetReference {
    // The integrator-node frame's map without the net charge Qgnet: 108 slots.
    static constexpr RvMembers members = IdumReference::members.without({kSlotKeys.Qgnet});
    static constexpr RvSlots slots = slotsOf(members);
    static constexpr int rvCount = members.count();

    // The unread aux entry between di and gfe (false: di, gfe, si).
    static constexpr bool spareEntry = true;
    static constexpr GateRow gateRow = GateRow::Gfe;
    static constexpr GateLeak gateLeak = GateLeak::Live;
    static constexpr GateCharge gateCharge = GateCharge::Coefficient;
    static constexpr std::optional<double> gateChargeFactor = 1e-15;
    static constexpr bool gateChargeNegated = false;
    static constexpr int32_t gateReportKind = 2;
    static constexpr InnerLeak innerLeak = InnerLeak::None;
    // The node collapse of g-gfe: while feThick is 0.0 nothing is loaded on
    // g-gfe, the layer field is a held zero and the inverse slope and the
    // tunnelling value keep what they held.
    static constexpr bool nodeCollapse = false;
    // The gate-dummy path: the node gdum in the spare entry, the potential
    // branches g-gdum (leakRes*I) and gfe-gdum (1e-6*I) with their currents
    // (aux entries 4 and 5) and the template's branch equations.
    static constexpr bool gateDummy = false;
};
static_assert(GateBulkReference::rvCount == 108 && GateBulkReference::slots.feGain == 0 &&
              GateBulkReference::slots.feE == 3 && GateBulkReference::slots.feField == 5 &&
              GateBulkReference::slots.iTun == 19 && GateBulkReference::slots.qg == 29 &&
              GateBulkReference::slots.qgi == 30 && GateBulkReference::slots.Qgnet == -1 &&
              GateBulkReference::slots.qScale == 36 && GateBulkReference::slots.vFe == 56 &&
              GateBulkReference::slots.eta == 107);

// The frame's record: the build's, with the held table of its gate stack
// (the layer field held where the node collapse zeroes it).
template <class B>
struct GateBulkRecord : B {
    static constexpr HeldSlots heldSlots = B::nodeCollapse ? kReferenceHeld : kHeldNoField;
};

template <class B, class R = GateBulkRecord<B>>
struct GateBulkFrame : FetDefaults, FetSteps<R> {
    using Traits = R;
    using Steps = FetSteps<R>;
    static constexpr bool kSpare = R::spareEntry;
    static constexpr bool kDummy = R::gateDummy;
    static constexpr bool kCollapse = R::nodeCollapse;
    static constexpr bool kInner = R::innerLeak != InnerLeak::None;
    static constexpr bool kCharge = R::gateCharge != GateCharge::None;
    static constexpr bool kLayer = R::gateCharge == GateCharge::Layer;
    static_assert(!kDummy || (kSpare && R::gateLeak == GateLeak::None), "the dummy path carries the leak");
    static_assert(R::gateCharge == GateCharge::Area || R::gateCharge == GateCharge::Layer ||
                      R::gateCharge == GateCharge::None || R::gateChargeFactor.has_value(),
                  "a fixed charge has its coefficient");

    // --- state variables -------------------------------------------------------
    static constexpr Var vDi = aux(0);
    static constexpr Var vGdum = aux(1);
    static constexpr Var vGfeAt = kSpare ? aux(2) : aux(1);
    static constexpr Var vSiAt = kSpare ? aux(3) : aux(2);
    static constexpr Var vIG = aux(4), vIGfe = aux(5);
    // The node columns and the channel's stamps, with gfe and si where the
    // build keeps them.
    using Stamps = ChannelStampsAt<vGfeAt, vSiAt>;

    static constexpr int32_t moduleFlags = 0;
    static constexpr int nullDescriptorLine = R::nullDescriptorLine;
    static constexpr int numRV = R::rvCount;
    static constexpr std::array<const char *, 4> ports{"d", "g", "s", "b"};
    static constexpr auto internal = [] {
        if constexpr (!kSpare) return std::array<const char *, 3>{"di", "gfe", "si"};
        else return std::array<const char *, 4>{"di", kDummy ? "gdum" : "spareNode", "gfe", "si"};
    }();
    static constexpr int numAux = kDummy ? 6 : kSpare ? 4 : 3;
    static constexpr int numHeld = R::heldSlots.count();

    // --- Jacobian columns --------------------------------------------------------
    // The node columns and the pair (fet_shape.h), then the inner-gate
    // pairs, then the gate-dummy currents and pairs.
    static constexpr uint8_t cGfeSi = 7, cGfeDi = 8;
    static constexpr uint8_t cIG = kInner ? 9 : 7, cIGfe = cIG + 1, cGGdum = cIG + 2, cGfeGdum = cIG + 3;
    static constexpr auto columns = [] {
        std::array<Column, 7 + (kInner ? 2 : 0) + (kDummy ? 4 : 0)> c{};
        for (size_t k = 0; k < Stamps::nodeColumns.size(); ++k) c[k] = Stamps::nodeColumns[k];
        if constexpr (kInner) {
            c[cGfeSi] = {vGfeAt, vSiAt};
            c[cGfeDi] = {vGfeAt, vDi};
        }
        if constexpr (kDummy) {
            c[cIG] = {vIG, none};
            c[cIGfe] = {vIGfe, none};
            c[cGGdum] = {vG, vGdum};
            c[cGfeGdum] = {vGfeAt, vGdum};
        }
        return c;
    }();

    // --- the parts a build has ---------------------------------------------------
    enum : uint8_t {
        kAtGfe = 1,        // the gate charge on gfe-b
        kAtG = 2,          // ... on g-b
        kInnerBranches = 4,
        kLeakEntry = 8,    // g-gfe's static entry
        kChargeRow = 16,   // g-gfe's reactive row and its entry against (g, gfe)
        kLayerEntries = 32,  // g-gfe's charge against the six nodes
        kDummyPath = 64,
    };
    static constexpr uint8_t kDrop = (R::gateRow == GateRow::Gfe ? kAtG : kAtGfe) | (kInner ? 0 : kInnerBranches) |
                                     (R::gateLeak != GateLeak::None ? 0 : kLeakEntry) |
                                     (kCharge ? 0 : kChargeRow) | (kLayer ? 0 : kLayerEntries) |
                                     (kDummy ? 0 : kDummyPath);
    // The flag of g-gfe's charge and its entries: 1 where they vary with the
    // solution.
    static constexpr int32_t kChargeFlag = kLayer ? 1 : 0;

    // --- static residuals ----------------------------------------------------
    enum SRow : uint8_t {
        rDiSi, rDDi, rSiS, rSiB, rDiB, rGfeB, rGB, rGfeSi, rGfeDi, rGGfe, rIG, rIGfe, rGGdum, rGfeGdum, kSRows
    };
    // The channel's first five, then gfe-b or g-b and the frame's own.
    static constexpr std::array<Tagged<RhsStamp>, kSRows> kFullStaticRhs =
        concat(tagged(head<5>(Stamps::channelStaticRhs)), std::array<Tagged<RhsStamp>, 9>{{
            {{vGfeAt, vB, 0}, kAtGfe}, {{vG, vB, 0}, kAtG},
            {{vGfeAt, vSiAt, 0}, kInnerBranches}, {{vGfeAt, vDi, 0}, kInnerBranches}, {{vG, vGfeAt, 0}},
            {{vIG, none, 0}, kDummyPath}, {{vIGfe, none, 0}, kDummyPath}, {{vG, vGdum, 0}, kDummyPath},
            {{vGfeAt, vGdum, 0}, kDummyPath},
        }});
    // The branch rows first, then the pairs by their names.
    static constexpr std::array<uint8_t, kSRows> kStaticRhsRequests{rIG,    rIGfe, rDDi,   rDiB,     rDiSi,
                                                                    rGB,    rGGdum, rGGfe, rGfeB,    rGfeDi,
                                                                    rGfeGdum, rGfeSi, rSiB, rSiS};
    static constexpr auto kRows = select(kFullStaticRhs, kDrop);
    static constexpr auto staticRhs = kept<kRows.count>(kFullStaticRhs, kRows);
    static constexpr auto staticRhsOrder = keptOrder<kRows.count>(kStaticRhsRequests, kRows);
    static constexpr int row(SRow r) { return kRows.index[r]; }

    // --- reactive residuals ----------------------------------------------------
    enum QRow : uint8_t { qSiB, qDiB, qGfeB, qGB, qGGfe, kQRows };
    static constexpr std::array<Tagged<RhsStamp>, kQRows> kFullReactiveRhs{{
        {{vSiAt, vB, 1}}, {{vDi, vB, 1}}, {{vGfeAt, vB, 1}, kAtGfe}, {{vG, vB, 1}, kAtG},
        {{vG, vGfeAt, kChargeFlag}, kChargeRow},
    }};
    static constexpr auto kCharges = select(kFullReactiveRhs, kDrop);
    static constexpr auto reactiveRhs = kept<kCharges.count>(kFullReactiveRhs, kCharges);
    static constexpr auto reactiveRhsOrder =
        keptOrder<kCharges.count>(std::array<uint8_t, kQRows>{qDiB, qGB, qGGfe, qGfeB, qSiB}, kCharges);
    static constexpr int qrow(QRow r) { return kCharges.index[r]; }

    // --- static Jacobian ---------------------------------------------------------
    // The channel's and series resistances' entries (0-9, rows rDiSi, rDDi,
    // rSiS), then the frame's own.
    static_assert(rDiSi == 0 && rDDi == 1 && rSiS == 2, "the channel's rows lead the table");
    static constexpr std::array<Tagged<JacStamp>, 19> kFullStaticJac =
        concat(tagged(Stamps::channelStaticJac), std::array<Tagged<JacStamp>, 9>{{
            {{rGfeSi, cGfeSi, 0}, kInnerBranches}, {{rGfeDi, cGfeDi, 0}, kInnerBranches},   // 10-11
            {{rGGfe, cPair, 0}, kLeakEntry},                                                // 12
            {{rIG, cIG, 0}, kDummyPath}, {{rIGfe, cIGfe, 0}, kDummyPath}, {{rGGdum, cIG, 0}, kDummyPath},
            {{rIG, cGGdum, 0}, kDummyPath}, {{rGfeGdum, cIGfe, 0}, kDummyPath},
            {{rIGfe, cGfeGdum, 0}, kDummyPath},                                             // 13-18
        }});
    // The branch rows (each against its current, then its pair), d-di (d,
    // di), di-si (b, d, di, gfe, s, si), gfe-di, gfe-si, g-gfe, the node
    // pairs against the currents (gfe-gdum, g-gdum), si-s (s, si).
    static constexpr std::array<uint8_t, 19> kStaticJacRequests{13, 16, 14, 18, 7, 6, 5,  3, 2, 0,
                                                                4,  1,  11, 10, 12, 17, 15, 9, 8};
    static constexpr auto kStaticJacKept = select(kFullStaticJac, kDrop);
    static constexpr auto staticJac = withResiduals(kept<kStaticJacKept.count>(kFullStaticJac, kStaticJacKept), kRows);
    static constexpr auto staticJacOrder = keptOrder<kStaticJacKept.count>(kStaticJacRequests, kStaticJacKept);

    // --- reactive Jacobian -------------------------------------------------------
    // The charges of si-b, di-b, gfe-b or g-b against the node columns gfe,
    // si, di, d, s, b; g-gfe's charge against them, then against (g, gfe).
    static constexpr auto kFullReactiveJac =
        concat(rowsAgainst(std::array<uint8_t, 5>{qSiB, qDiB, qGfeB, qGB, qGGfe}, kNodeCols,
                           std::array<int32_t, 5>{1, 1, 1, 1, 1},
                           std::array<uint8_t, 5>{kAlways, kAlways, kAtGfe, kAtG, kLayerEntries}),
               std::array<Tagged<JacStamp>, 1>{{{{qGGfe, cPair, kChargeFlag}, kChargeRow}}});
    // Rows di-b, g-b, gfe-b with the columns b, d, di, gfe, s, si; g-gfe with
    // b, d, di, gfe, (g, gfe), s, si; si-b.
    static constexpr std::array<uint8_t, 31> kReactiveJacRequests{11, 9,  8,  6,  10, 7,  23, 21, 20, 18, 22,
                                                                  19, 17, 15, 14, 12, 16, 13, 29, 27, 26, 24,
                                                                  30, 28, 25, 5,  3,  2,  0,  4,  1};
    static constexpr auto kReactiveJacKept = select(kFullReactiveJac, kDrop);
    static constexpr auto reactiveJac =
        withResiduals(kept<kReactiveJacKept.count>(kFullReactiveJac, kReactiveJacKept), kCharges);
    static constexpr auto reactiveJacOrder = keptOrder<kReactiveJacKept.count>(kReactiveJacRequests, kReactiveJacKept);

    // --- branches ----------------------------------------------------------------
    // In report order. The gate-dummy path's bytes move si-b and si-s two
    // up, and g-gfe to 8 where the gate charge is on g-b.
    static constexpr uint8_t kGateByte = R::gateRow == GateRow::Gfe ? 6 : kDummy ? 8 : 7;
    static constexpr uint8_t kSiByte = kDummy ? 15 : 13;
    static constexpr int32_t kKind = R::gateReportKind;
    // The standard branches (gfe-b where the gate charge is on gfe) with
    // those from g (g-gfe first where the gate charge is on gfe, after g-b
    // and the gate-dummy path's g-gdum where it is on g), the inner-gate
    // branches and the gate-dummy path's gfe-gdum.
    static constexpr std::array<Tagged<BranchSpec>, 13> kFullBranches = reportBranches(
        std::array<Tagged<BranchSpec>, 4>{{
            {{"_ub_g_gfe_i", vG, vGfeAt, VKR_BRANCH_POTENTIAL, kKind, kGateByte}, kAtGfe},
            {{"_ub_g_b_i", vG, vB, VKR_BRANCH_POTENTIAL, 1, 6}, kAtG},
            {{"_ub_g_gdum_i", vG, vGdum, VKR_BRANCH_POTENTIAL, 2, 7, static_cast<int8_t>(vIG.index), Form::Potential,
              rIG, rGGdum, cIG, cGGdum},
             kDummyPath},
            {{"_ub_g_gfe_i", vG, vGfeAt, VKR_BRANCH_POTENTIAL, kKind, kGateByte}, kAtG},
        }},
        std::array<Tagged<BranchSpec>, 3>{{
            {{"_ub_gfe_di_i", vGfeAt, vDi, VKR_BRANCH_POTENTIAL, 2, 9}, kInnerBranches},
            {{"_ub_gfe_gdum_i", vGfeAt, vGdum, VKR_BRANCH_POTENTIAL, 2, 11, static_cast<int8_t>(vIGfe.index),
              Form::Potential, rIGfe, rGfeGdum, cIGfe, cGfeGdum},
             kDummyPath},
            {{"_ub_gfe_si_i", vGfeAt, vSiAt, VKR_BRANCH_POTENTIAL, 2, 10}, kInnerBranches},
        }},
        vGfeAt, vSiAt, kSiByte, kAtGfe);
    static constexpr auto kBranchKept = select(kFullBranches, kDrop);
    static constexpr auto branches = withRows(kept<kBranchKept.count>(kFullBranches, kBranchKept), kRows);
    static constexpr int numShared = kSiByte + 2;

    // --- operator slots, node collapse ---------------------------------------------
    static constexpr int numOpStates = kCharges.count;
    static constexpr int numFrameBytes = kCollapse ? GateCollapse::kBytes : 0;
    template <class LS>
    static void finalizeHook(VKR_DeviceInst *inst, LS &ls) {
        if constexpr (kCollapse) GateCollapse::fix(inst, ls.frameBytes);
    }

    // --- evaluation ----------------------------------------------------------------
    template <class T, class F>
    static void evaluate(F &f) {
        typename FetSteps<R>::template Evaluation<T> x(f);
        auto &e = x.e;
        FetSteps<R>::template beforeIntegral<T>(f, e);
        const double lR = e.P.leakRes();

        // Leakage from the inner gate to the channel ends, seeded on their pairs.
        if constexpr (kInner) {
            f.rhs(row(rGfeSi)) += Steps::template innerLeak<R::innerLeak>(f.probe(cGfeSi) - f.get(vSiAt), lR);
            f.rhs(row(rGfeDi)) += Steps::template innerLeak<R::innerLeak>(f.probe(cGfeDi) - f.get(vDi), lR);
        }

        // The layer from the gate charge alone: its polarisation carries the
        // node partials where the build loads its differential capacitance.
        if constexpr (kLayer) {
            e.layerField(widen<T>(e.qgi));
        } else {
            e.layerField(T(val(e.qgi)));
        }
        if (gateStack<T>(f, e)) {
            const T &v = e.V.gPair;
            if constexpr (kCharge) f.qrhs(qrow(qGGfe)) += gateCharge(e, v);
            if constexpr (R::gateLeak == GateLeak::Live) {
                f.rhs(row(rGGfe)) += v / lR;
            } else if constexpr (R::gateLeak == GateLeak::ZeroWeighted) {
                f.rhs(row(rGGfe)) += (v * 0.0) / lR + 0.0;
            }
        }

        // The gate-dummy path's resistances; the template adds the branch
        // equations of the branches not shared.
        if constexpr (kDummy) {
            f.rhs(row(rIG)) += lR * f.probe(cIG);
            f.rhs(row(rIGfe)) += 1e-6 * f.probe(cIGfe);
        }
    }

    // The layer's stored values of g-gfe, with the node collapse's check in
    // both forms; true where g-gfe carries its values (always, without the
    // collapse; while feThick is not 0.0 with it).
    template <class T, class F, class E>
    static bool gateStack(F &f, E &e) {
        if constexpr (kCollapse) {
            if (e.P.feThick() == 0.0) {
                e.potentialLayer();
                GateCollapse::check(f, f.ls->frameBytes);
                return false;
            }
            e.flowLayer(val(e.V.gPair));
            GateCollapse::check(f, f.ls->frameBytes);
        } else {
            e.flowLayer(val(e.V.gPair));
        }
        return true;
    }

    // The fixed charge of g-gfe in the build's form.
    template <class E, class T>
    static T gateCharge(const E &e, const T &v) {
        constexpr auto k = R::gateChargeFactor;
        if constexpr (R::gateCharge == GateCharge::Coefficient) {
            return *k * v;
        } else if constexpr (R::gateCharge == GateCharge::Twice) {
            return (v * *k) * *k;
        } else if constexpr (R::gateCharge == GateCharge::Layer) {
            return e.layerCharge();
        } else {
            double c = e.feArea();
            if constexpr (k.has_value()) c = c * *k;
            if constexpr (R::gateChargeNegated) {
                return -(c * v);
            } else {
                return c * v;
            }
        }
    }
};

}  // namespace vkr::fet
