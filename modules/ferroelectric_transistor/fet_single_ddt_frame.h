// Ferroelectric transistor, frame of the single time-derivative build A073:
// ports d, g, s, b; internal nodes di, gfe, si (pAuxVars 0-2) and the g-gfe
// branch current after them (pAuxVars[3]); the gate charge on the rows g-b
// (the unnamed branch "_ub_g_b_i" in place of gfe-b); one operator, the time
// derivative _opddt3 of a linear layer charge (feArea*1e-12)*(V(g) - V(gfe))
// with its one doublet against (g, gfe); no integral, no event, no held
// offset.
//
// The layer's quantities (the polarisation of the gate charge alone, the
// law, its capacitance, the field and the tunnelling value) are formed at
// every load and loaded nowhere. The g-gfe branch passes through both forms
// in every load: the flow form adds the time derivative's value to the
// branch row, the potential form that follows clears it again in the full
// load (not in the residual-only load), and the row ends as a resistance
// leakRes in potential form, leakRes*I - V(g, gfe).
#pragma once

#include "fet_shape.h"

namespace vkr::fet {

template <class B>
struct SingleDdtFrame : ChannelStampsAt<aux(1), aux(2)>, FetSteps<B> {
    using Traits = B;
    using Stamps = ChannelStampsAt<aux(1), aux(2)>;

    static constexpr Var vGfeAt = aux(1), vSiAt = aux(2), vBrAt = aux(3);
    static constexpr int kOpDdt3 = 3;
    // The columns after the node columns and the pair: the time
    // derivative's variable (cDdt) and the branch current.
    static constexpr uint8_t cBr = cDdt + 1;

    static constexpr int32_t moduleFlags = 0;
    static constexpr int nullDescriptorLine = B::nullDescriptorLine;
    static constexpr int numRV = B::rvCount;
    static constexpr std::array<const char *, 4> ports{"d", "g", "s", "b"};
    static constexpr std::array<const char *, 3> internal{"di", "gfe", "si"};
    static constexpr int numAux = 4;
    static constexpr int numHeld = B::heldSlots.count();

    static constexpr std::array<OpSpec, 1> ops{{{OpKind::Ddt, kOpDdt3, "_opddt3"}}};
    static constexpr std::array<DoubletSpec, 1> doublets{{{kOpDdt3, cPair, DDT_ENTRY, VKR_CONST_DEP}}};

    static constexpr int kGateBranch = 4;
    // The standard branches without gfe-b, with g-b before the switching
    // branch.
    static constexpr std::array<BranchSpec, 7> branches = untagged(reportBranches<false>(
        std::array<Tagged<BranchSpec>, 2>{{
            {{"_ub_g_b_i", vG, vB, VKR_BRANCH_POTENTIAL, 1, 6}},
            {{"_ub_g_gfe_i", vG, vGfeAt, VKR_BRANCH_SWITCH, 3, 7, 3, Form::Switch, 6, 7, cBr, cPair}},
        }},
        kNoBranches, vGfeAt, vSiAt));
    static constexpr int numShared = 15;
    static constexpr int numFlowSlots = 15;

    static constexpr auto columns =
        concat(Stamps::nodeColumns, std::array<Column, 2>{{{opVar(kOpDdt3), none}, {vBrAt, none}}});

    // The channel's residuals with g-b (5) in place of gfe-b, then the g-gfe
    // branch equation (6) and node pair (7).
    static constexpr auto staticRhs = [] {
        auto r = concat(Stamps::channelStaticRhs, std::array<RhsStamp, 2>{{{vBrAt, none, 0}, {vG, vGfeAt, 0}}});
        r[5] = {vG, vB, 0};
        return r;
    }();
    // The gate charge on the row g-b.
    static constexpr auto reactiveRhs = [] {
        auto r = Stamps::reactiveRhs;
        r[2] = {vG, vB, 1};
        return r;
    }();
    // After the channel's entries: br x ddt3, br x br, (g, gfe) x br, br x (g, gfe).
    static constexpr auto staticJac = concat(
        Stamps::channelStaticJac, std::array<JacStamp, 4>{{{6, cDdt, 0}, {6, cBr, 0}, {7, cBr, 0}, {6, cPair, 0}}});
    static constexpr std::array<uint8_t, 8> staticRhsOrder{6, 1, 4, 0, 5, 7, 3, 2};
    static constexpr std::array<uint8_t, 14> staticJacOrder{10, 11, 13, 7, 6, 5, 3, 2, 0, 4, 1, 12, 9, 8};

    template <class T, class F>
    static void evaluate(F &f) {
        typename FetSteps<B>::template Evaluation<T> x(f);
        auto &e = x.e;
        FetSteps<B>::template beforeIntegral<T>(f, e);
        // The layer from the gate charge alone, with no test of feThick.
        e.layerField(widen<T>(e.qgi));
        e.flowLayer(val(x.n.gPair));
        f.ddtSetArg(kOpDdt3, e.linearLayerCharge());
        const int row = branches[kGateBranch].branchRow;
        f.flowForm(kGateBranch);
        f.rhs(row) += f.ddtSol(kOpDdt3, cDdt) * f.ddtInvScale(kOpDdt3);
        f.potentialForm(kGateBranch);
        f.rhs(row) += x.P.leakRes() * f.probe(cBr);
    }
};

}  // namespace vkr::fet
