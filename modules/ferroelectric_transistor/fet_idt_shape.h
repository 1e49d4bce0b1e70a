// Ferroelectric transistor, what the integral-derivative frames share (the
// potential-branch frame of A179, fet_branch_frame.h, and the flow frame of
// A047 and A051, fet_flow_frame.h): no initial step, no time derivative and
// 112 `_RV` slots (the reference list without Qginit); the integral _opidt3
// over di, g, gfe, si whose integrand is the leakage balance at gfe, with
// its three derivatives against the node pairs (gfe, si), (gfe, di),
// (g, gfe) passed through its doublets as given values; optional
// half-leakage branches gfe-si and gfe-di of conductance 0.5/leakRes; the
// net charge of the layer formed from the integral's value and the gate
// charge without overlap.
//
// What differs between builds is data of the build record (IdtReference
// and the records derived from it): where gfe and si sit among the
// instance's variables, whether the half-leakage branches exist, the form
// of the integrand, the weight of the integral in the net charge, and the
// frames' own options. The stamp tables are written once in full; a build
// without a part (the half-leakage branches, the layer's entries of the
// branch row) keeps the others in their order, renumbered.
#pragma once

#include <array>

#include "fet_collapse.h"
#include "fet_shape.h"
#include "fet_tables.h"

namespace vkr::fet {

// The integrand of _opidt3, a leakage balance at gfe.
enum class Integrand : uint8_t {
    // V(g,gfe)/leakRes + ((V(gfe,di)*(-0.5))/leakRes + (V(gfe,si)*(-0.5))/leakRes)
    // (Core::innerGateLeak, Halved); derivatives -0.5/leakRes, -0.5/leakRes,
    // 1.0/leakRes
    LeakBalance,
    // the sum of the two half terms times 0.0, then + V(g,gfe)/leakRes (the
    // leakage-integral frame's integrand); derivatives (-0.5/leakRes)*0.0
    // twice (signed zeros, NaN for a zero leakRes), 1.0/leakRes
    ZeroWeightHalves,
    // (V(g,gfe)/leakRes - (0.5*V(gfe,di))/leakRes) - (0.5*V(gfe,si))/leakRes
    // (Core::innerGateLeak, MainLessHalves); derivatives as LeakBalance
    MainLessHalves,
};

// The series term of the potential branch's row: Vfe + Ibr*leakRes,
// Vfe + (Ibr*0.0)*leakRes, or a plain 0.0 (no layer terms in the row).
enum class SeriesTerm : uint8_t { Live, ZeroWeight, None };

// The reference record of the integral-derivative builds (A179's data);
// the builds' records derive from it.
struct IdtReference : FetReference {
    static constexpr RvSlots slots = kSlotsWithoutQginit;
    static constexpr int rvCount = kWithoutQginit.count();

    // gfe a port (pNodeVars[4]), else an internal node after di, followed
    // by the spare internal node no callback reads (when there is one), then si.
    static constexpr bool gfePort = false;
    static constexpr bool spareNode = true;
    // The branches gfe-si and gfe-di with their residuals and Jacobian entries.
    static constexpr bool halfLeaks = true;
    static constexpr Integrand integrand = Integrand::LeakBalance;
    // Qgnet = integral*0.0 + Qg (else integral + Qg).
    static constexpr bool integralZeroWeight = false;

    // Potential-branch frame: the branch row's series term, the flag of its
    // right-hand-side request and the report kind of the g-gfe branch.
    static constexpr SeriesTerm seriesTerm = SeriesTerm::Live;
    static constexpr int32_t branchRowFlag = 1;
    static constexpr int32_t gateReportKind = 2;

    // Flow frame: the node collapse of g-gfe (with it the static g-gfe
    // residual of a zero feThick is 0.0, else the leak V(g,gfe)/leakRes),
    // and the leak of the flow form weighted by zero,
    // 0.0 + (0.0*V(g,gfe))/leakRes.
    static constexpr bool nodeCollapse = false;
    static constexpr bool gateLeakZeroWeight = false;
};

// Where a build keeps gfe, si and the next free aux entry (the g-gfe branch
// current of the potential-branch frame).
struct NodePlaces {
    Var gfe, si;
    int nextAux;
};
constexpr NodePlaces nodePlaces(bool gfePort, bool spareNode) {
    if (gfePort) return {port(4), aux(1), 2};
    if (spareNode) return {aux(1), aux(3), 4};
    return {aux(1), aux(2), 3};
}

// The frames' common part. B is the frame's record, ColIdt the integral's
// column and ColGfeSi that of the pair (gfe, si), (gfe, di) the next one:
// the last two columns, request-only in a build without the half-leakage
// branches.
template <class B, int ColIdt, int ColGfeSi>
struct IdtShape : FetDefaults, FetSteps<B> {
    using Traits = B;
    static constexpr int colIdt = ColIdt, colGfeSi = ColGfeSi, colGfeDi = ColGfeSi + 1;

    static constexpr int32_t moduleFlags = 0x400;
    static constexpr int nullDescriptorLine = B::nullDescriptorLine;
    static constexpr int numRV = B::rvCount;
    static constexpr int numHeld = B::heldSlots.count();

    static constexpr NodePlaces places = nodePlaces(B::gfePort, B::spareNode);
    static constexpr Var vGfeAt = places.gfe, vSiAt = places.si;
    static constexpr auto ports = [] {
        if constexpr (B::gfePort) {
            return std::array<const char *, 5>{"d", "g", "s", "b", "gfe"};
        } else {
            return std::array<const char *, 4>{"d", "g", "s", "b"};
        }
    }();
    static constexpr auto internal = [] {
        if constexpr (B::gfePort) {
            return std::array<const char *, 2>{"di", "si"};
        } else if constexpr (B::spareNode) {
            return std::array<const char *, 4>{"di", "gfe", "spareNode", "si"};
        } else {
            return std::array<const char *, 3>{"di", "gfe", "si"};
        }
    }();

    static constexpr std::array<OpSpec, 1> ops{{{OpKind::Idt, kOpIdt, "_opidt3", 4, {vDi, vG, vGfeAt, vSiAt}}}};
    // The integral's doublets against (gfe, si), (gfe, di), (g, gfe), the
    // order of its given derivatives.
    static constexpr std::array<DoubletSpec, 3> doublets{{
        {kOpIdt, colGfeSi, VKR_PLAIN_ENTRY, VKR_CONST_DEP},
        {kOpIdt, colGfeDi, VKR_PLAIN_ENTRY, VKR_CONST_DEP},
        {kOpIdt, cPair, VKR_PLAIN_ENTRY, VKR_CONST_DEP},
    }};
    static constexpr int numShared = 15;

    // What a build leaves out of the full tables.
    static constexpr uint8_t kHalfLeakDrop = B::halfLeaks ? 0 : kHalfLeak;
    static constexpr int numDualColumns = B::halfLeaks ? colGfeDi + 1 : colGfeSi;

    // The unnamed branches in report order, the g-gfe branch as given.
    static constexpr std::array<Tagged<BranchSpec>, 9> fullBranches(BranchSpec gate) {
        return halfLeakFrameBranches(vGfeAt, vSiAt, gate);
    }

    // The node columns (cGfe .. cB) and (g, gfe) at cPair, the channel's and
    // charges' stamps (reactive 0-2 with their entries and request order)
    // with gfe and si where the build keeps them.
    using Stamps = ChannelStampsAt<vGfeAt, vSiAt>;
    // After the node columns the frame's own, then the two request-only pairs.
    static constexpr std::array<Column, 2> pairColumns{{{vGfeAt, vSiAt}, {vGfeAt, vDi}}};

    // Residuals 0-5 of every frame: the channel, the series resistances, the
    // charge branches (no static current); then the half-leakage branches.
    static constexpr std::array<Tagged<RhsStamp>, 8> commonStaticRhs =
        concat(tagged(Stamps::channelStaticRhs), std::array<Tagged<RhsStamp>, 2>{{
                                                     {{vGfeAt, vSiAt, 0}, kHalfLeak},
                                                     {{vGfeAt, vDi, 0}, kHalfLeak},
                                                 }});
    // Static entries 0-11: the channel against the six nodes, the series
    // resistances, the half-leakage branches against their own pairs.
    static constexpr std::array<Tagged<JacStamp>, 12> commonStaticJac =
        concat(tagged(Stamps::channelStaticJac), std::array<Tagged<JacStamp>, 2>{{
                                                     {{6, static_cast<uint8_t>(colGfeSi), 0}, kHalfLeak},
                                                     {{7, static_cast<uint8_t>(colGfeDi), 0}, kHalfLeak},
                                                 }});

    // --- load steps ---------------------------------------------------------------

    // After the gate-leak values: the half-leakage residuals (static 6 and
    // 7, 0.5/leakRes against their pairs), the integrand with its given
    // derivatives, the integral's value (on its column) and the net charge
    // Qgnet of the layer.
    template <class T, class F, class E>
    static T integralCharge(F &f, E &e) {
        const double vGfe = val(e.V.gfe), vSi = val(e.V.si), vDi = val(e.V.di), vPair = val(e.V.gPair);
        if constexpr (B::halfLeaks) FetSteps<B>::halfLeaks(f, e, 6, colGfeSi);
        if constexpr (B::integrand == Integrand::ZeroWeightHalves) {
            e.leakIntegrand(vGfe, vSi, vDi, vPair);
            f.idtSetArg3(kOpIdt, e.idtArg(), 0.0, e.leakIntegrandPairDerivatives());
        } else {
            constexpr InnerGateTerms terms =
                B::integrand == Integrand::LeakBalance ? InnerGateTerms::Halved : InnerGateTerms::MainLessHalves;
            const double x = e.template innerGateLeak<terms>(vPair, vGfe - vSi, vGfe - vDi);
            f.idtSetArg3(kOpIdt, x, 0.0, e.leakIntegrandPairDerivatives(std::nullopt));
        }
        const T integral = f.idtValue(kOpIdt, colIdt);
        if constexpr (B::integralZeroWeight) {
            return integral * 0.0 + widen<T>(e.qgi);
        } else {
            return integral + widen<T>(e.qgi);
        }
    }
};

}  // namespace vkr::fet
