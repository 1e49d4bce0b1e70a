// Ferroelectric transistor, switching-gate frame: ports d, g, s, b, gfe;
// internal nodes di, si; the switching branch g-gfe with a current variable
// (flow through the time derivative _opddt4 while feThick is non-zero, a
// short while it is zero); the charge-balance integral _opidt3; one
// initial-step event that fixes the initial gate-charge offset.
//
// The frame is a module description for the module template plus the load
// sequence around the model core; a build is SwitchGateFrame<its traits>.
#pragma once

#include <array>

#include "../template/module_template.h"
#include "fet_core.h"

namespace vkr::fet {

using namespace vkr::tmpl;

// Solution columns of the Jacobian.
enum : uint8_t {
    cGfe = 0,
    cSi = 1,
    cDi = 2,
    cD = 3,
    cS = 4,
    cB = 5,
    cPair = 6,  // V(g) - V(gfe)
    cDdt = 7,   // the time derivative's variable
    cIdt = 8,   // the integral's variable
    cIbr = 9,   // the g-gfe branch current
};

// Node and variable names of the base topology.
inline constexpr Var vD = port(0), vG = port(1), vS = port(2), vB = port(3), vGfe = port(4);
inline constexpr Var vDi = aux(0), vSi = aux(1), vIbr = aux(2);

// Operator numbers.
inline constexpr int kOpDdt = 4, kOpIdt = 3;

template <class B>
struct SwitchGateFrame : ModuleDefaults {
    using Traits = B;

    static constexpr int32_t moduleFlags = 0x400;
    static constexpr int numRV = B::rvCount;
    static constexpr std::array<const char *, 5> ports{"d", "g", "s", "b", "gfe"};
    static constexpr std::array<const char *, 2> internal{"di", "si"};
    static constexpr int numAux = 3;
    static constexpr int numReal = 33, numInt = 2, numStr = 0;
    static constexpr int numHeld = B::heldCount;

    static constexpr std::array<OpSpec, 2> ops{{{OpKind::Ddt, kOpDdt, "_opddt4"}, {OpKind::Idt, kOpIdt, "_opidt3"}}};
    static constexpr std::array<EventSpec, 1> events{{{EventKind::InitialStep}}};

    // Index of the switching branch below.
    static constexpr int kGateBranch = 3;
    static constexpr std::array<BranchSpec, 7> branches{{
        {"_ub_d_di_i", vD, vDi, VKR_BRANCH_POTENTIAL, 1, 2},
        {"_ub_di_b_i", vDi, vB, VKR_BRANCH_POTENTIAL, 1, 4},
        {"_ub_di_si_i", vDi, vSi, VKR_BRANCH_POTENTIAL, 1, 5},
        {"_ub_g_gfe_i", vG, vGfe, VKR_BRANCH_SWITCH, 3, 6, 2, Form::Switch, 6, 7, cIbr, cPair},
        {"_ub_gfe_b_i", vGfe, vB, VKR_BRANCH_POTENTIAL, 1, 8},
        {"_ub_si_b_i", vSi, vB, VKR_BRANCH_POTENTIAL, 1, 13},
        {"_ub_si_s_i", vSi, vS, VKR_BRANCH_POTENTIAL, 1, 14},
    }};
    static constexpr int numShared = 15;
    static constexpr int numFlowSlots = 15;

    static constexpr std::array<Column, 10> columns{{
        {vGfe, none}, {vSi, none}, {vDi, none}, {vD, none}, {vS, none}, {vB, none},
        {vG, vGfe}, {opVar(kOpDdt), none}, {opVar(kOpIdt), none}, {vIbr, none},
    }};
    static constexpr std::array<DoubletSpec, 1> doublets{{{kOpDdt, cPair, DDT_ENTRY, VKR_CONST_DEP}}};

    // Static residuals: 0 channel, 1 drain and 2 source series resistance,
    // 3-5 the charge branches (no static current), 6 the g-gfe branch
    // equation, 7 the g-gfe node pair.
    static constexpr std::array<RhsStamp, 8> staticRhs{{
        {vDi, vSi, 1}, {vD, vDi, 0}, {vSi, vS, 0}, {vSi, vB, 0},
        {vDi, vB, 0}, {vGfe, vB, 0}, {vIbr, none, 1}, {vG, vGfe, 0},
    }};
    static constexpr std::array<RhsStamp, 3> reactiveRhs{{{vSi, vB, 1}, {vDi, vB, 1}, {vGfe, vB, 1}}};
    static constexpr std::array<JacStamp, 21> staticJac{{
        {0, cGfe, 1}, {0, cSi, 1}, {0, cDi, 1}, {0, cD, 1}, {0, cS, 1}, {0, cB, 1},
        {1, cDi, 0}, {1, cD, 0}, {2, cSi, 0}, {2, cS, 0},
        {6, cGfe, 1}, {6, cSi, 1}, {6, cDi, 1}, {6, cD, 1}, {6, cS, 1}, {6, cB, 1},
        {6, cPair, 0}, {6, cDdt, 1}, {6, cIdt, 1}, {7, cIbr, 0}, {6, cIbr, 0},
    }};
    static constexpr std::array<JacStamp, 18> reactiveJac{{
        {0, cGfe, 1}, {0, cSi, 1}, {0, cDi, 1}, {0, cD, 1}, {0, cS, 1}, {0, cB, 1},
        {1, cGfe, 1}, {1, cSi, 1}, {1, cDi, 1}, {1, cD, 1}, {1, cS, 1}, {1, cB, 1},
        {2, cGfe, 1}, {2, cSi, 1}, {2, cDi, 1}, {2, cD, 1}, {2, cS, 1}, {2, cB, 1},
    }};
    static constexpr std::array<uint8_t, 8> staticRhsOrder{6, 1, 4, 0, 7, 5, 3, 2};
    static constexpr std::array<uint8_t, 3> reactiveRhsOrder{1, 2, 0};
    static constexpr std::array<uint8_t, 21> staticJacOrder{17, 18, 20, 15, 13, 12, 10, 16, 14, 11, 7,
                                                            6,  5,  3,  2,  0,  4,  1,  19, 9,  8};
    static constexpr std::array<uint8_t, 18> reactiveJacOrder{11, 9, 8, 6, 10, 7, 17, 15, 14,
                                                              12, 16, 13, 5, 3, 2, 0, 4, 1};

    // The channel and charges run over the six node columns (cGfe .. cB).
    static constexpr int kNodeColumns = 6;

    template <class T, class F>
    static void evaluate(F &f) {
        using TN = LeadingColumns<T, kNodeColumns>;
        const Params P{f.inst->pRealParamVals, f.inst->pIntParamVals};
        const auto node = [&](int c) { return leading<kNodeColumns>(f.probe(c)); };
        const Nodes<TN, T> n{node(cD),  node(cS),  node(cB), node(cGfe),
                             node(cDi), node(cSi), f.probe(cPair) - f.get(vGfe)};
        Core<B, TN, T> e(P, f.ls->RV.data(), f.ls->held.data(), f.invar(), n);

        // Channel and charges.
        e.bias();
        e.invariantBlock1();
        e.channel();
        e.charges();
        f.rhs(0) += widen<T>(P.polarity() * e.mode * e.ids);
        f.rhs(1) += widen<T>((n.d - n.di) / e.slot(B::slots.rd));
        f.rhs(2) += widen<T>((n.si - n.s) / e.slot(B::slots.rs));
        for (int k = 0; k < 3; ++k) f.qrhs(k) += widen<T>(e.reactive(k));

        // Ferroelectric layer: the initial offset, the integral, the
        // polarisation and the g-gfe branch in its mode.
        e.gateLeak(val(n.gfe), val(n.si), val(n.di));
        e.invariantBlock5();
        if (VKR_eventSignal(f.event(0), f.ldr) != 0) {
            e.initialCharge();
        } else {
            e.heldInitialCharge();
        }
        f.idtSetArg3(kOpIdt, T(e.idtArg()), 0.0);
        e.polarisation(f.idtValue(kOpIdt, cIdt));
        if (P.feThick() != 0.0) {
            e.flowLayer(val(n.gPair));
            f.ddtSetArg(kOpDdt, n.gPair);
            f.flowForm(kGateBranch);
            e.flowBranchValue(f.ddtSol(kOpDdt, cDdt) * f.ddtInvScale(kOpDdt));
        } else {
            e.potentialLayer();
            f.potentialForm(kGateBranch);
        }
        f.rhs(6) += e.branchValue;
    }
};

}  // namespace vkr::fet
