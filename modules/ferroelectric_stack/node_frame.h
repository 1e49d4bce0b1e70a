// Ferroelectric-dielectric stack, frame of the builds without operators
// (D259–D261 with the integrator node idum, D263 without it), as a
// description for the module template.
//
// The layer g-gfe is a potential branch (branch variable in pAuxVars[1])
// whose voltage is the Landau voltage of Pfe = Qfe/feArea, with Qfe the
// linear capacitor's charge; the capacitor gfe-s is a flow branch carrying
// Qlin as a reactive value. With the integrator node, the leakage current is
// the static value of idum's row and V(idum) its reactive value, so that the
// host's current balance makes V(idum) the running integral of −Ileak; V(idum)
// enters the layer's charge multiplied by 0.0.
#pragma once

#include "../template/module_template.h"
#include "stack_builds.h"

namespace vkr::stack {

template <NodeBuild B>
struct NodeFrame : tmpl::ModuleDefaults {
    static constexpr NodeBuild kBuild = B;
    static constexpr int nullDescriptorLine = B.nullDescriptorLine;
    static constexpr bool kNode = B.integratorNode;
    static constexpr bool kCapLeak = B.capacitorLeak;

    enum RV : int {
        rvEfe = 1, rvIleak = 6, rvPfe = 8, rvPfe3 = 9, rvPfe4 = 10, rvQlin = 11, rvQfe = 12,
        rvVfe = 14, rvFeA = 15, rvFeB = 16, rvFeC = 17, rvFeD = 18,
    };
    // Columns: V(gfe, s), V(idum), the branch current, V(g, gfe).
    enum Col : uint8_t { cGfeS = 0, cIdum = 1, cIb = 2, cGGfe = 3 };
    // Static right-hand side in load order: (gfe, s), [idum], branch row, (g, gfe).
    static constexpr uint8_t rGfeS = 0, rIdum = 1, rBranch = kNode ? 2 : 1, rGGfe = kNode ? 3 : 2;
    static constexpr uint8_t qGfeS = 0, qIdum = 1;
    static constexpr int kLayer = 0;

    static constexpr int32_t moduleFlags = B.moduleFlags();
    // Operator-state slots of a saved state, all empty: these builds have no
    // operators, yet their snapshots keep the slot count of their sources.
    static constexpr int numOpStates = kNode ? 2 : 1;
    static constexpr int numRV = 19;
    static constexpr std::array<const char*, 3> ports{"g", "gfe", "s"};
    static constexpr auto internal = [] {
        if constexpr (kNode) return std::array<const char*, 1>{"idum"};
        else return std::array<const char*, 0>{};
    }();
    static constexpr int numAux = 2;
    static constexpr int numReal = 12;

    static constexpr tmpl::BranchSpec kLayerBranch{
        "_ub_g_gfe_i", tmpl::port(0), tmpl::port(1), VKR_BRANCH_POTENTIAL, 2, 0, 1,
        tmpl::Form::Potential, static_cast<int8_t>(rBranch), static_cast<int8_t>(rGGfe), cIb, cGGfe};
    static constexpr tmpl::BranchSpec kCapBranch{"_ub_gfe_s_i", tmpl::port(1), tmpl::port(2), 0,
                                                 B.capacitorReportKind, 1};
    static constexpr auto branches = [] {
        if constexpr (kNode)
            return std::array<tmpl::BranchSpec, 3>{
                {kLayerBranch, kCapBranch, {"_ub_idum__gnd_i", tmpl::aux(0), tmpl::none, 0, 1, 2}}};
        else
            return std::array<tmpl::BranchSpec, 2>{{kLayerBranch, kCapBranch}};
    }();
    static constexpr int numShared = kNode ? 3 : 2;
    static constexpr std::array<tmpl::Column, 4> columns{{
        {tmpl::port(1), tmpl::port(2)}, {tmpl::aux(0)}, {tmpl::aux(1)}, {tmpl::port(0), tmpl::port(1)}}};

    static constexpr auto staticRhs = [] {
        constexpr tmpl::RhsStamp gfeS{tmpl::port(1), tmpl::port(2), 0}, row{tmpl::aux(1), tmpl::none, 1},
            gGfe{tmpl::port(0), tmpl::port(1), 0};
        if constexpr (kNode)
            return std::array<tmpl::RhsStamp, 4>{{gfeS, {tmpl::aux(0), tmpl::none, 0}, row, gGfe}};
        else
            return std::array<tmpl::RhsStamp, 3>{{gfeS, row, gGfe}};
    }();
    static constexpr auto staticRhsOrder = [] {
        if constexpr (kNode) return std::array<uint8_t, 4>{rBranch, rGGfe, rGfeS, rIdum};
        else return std::array<uint8_t, 3>{rBranch, rGGfe, rGfeS};
    }();
    static constexpr auto reactiveRhs = [] {
        if constexpr (kNode)
            return std::array<tmpl::RhsStamp, 2>{
                {{tmpl::port(1), tmpl::port(2), 0}, {tmpl::aux(0), tmpl::none, 0}}};
        else
            return std::array<tmpl::RhsStamp, 1>{{{tmpl::port(1), tmpl::port(2), 0}}};
    }();
    // Static Jacobian in load order; requested as the branch row's entries
    // first, then the capacitor's, the node pair's and idum's.
    static constexpr auto staticJac = [] {
        constexpr tmpl::JacStamp cap{rGfeS, cGfeS, 0}, idumV{rIdum, cGfeS, 0}, idumG{rIdum, cGGfe, 0},
            brV{rBranch, cGfeS, 1}, brIdum{rBranch, cIdum, 1}, brI{rBranch, cIb, 0}, pairI{rGGfe, cIb, 0},
            brG{rBranch, cGGfe, 0};
        if constexpr (kNode && kCapLeak)
            return std::array<tmpl::JacStamp, 8>{{cap, idumV, idumG, brV, brIdum, brI, pairI, brG}};
        else if constexpr (kNode)
            return std::array<tmpl::JacStamp, 7>{{idumV, idumG, brV, brIdum, brI, pairI, brG}};
        else
            return std::array<tmpl::JacStamp, 5>{{cap, brV, brI, pairI, brG}};
    }();
    static constexpr auto staticJacOrder = [] {
        if constexpr (kNode && kCapLeak) return std::array<uint8_t, 8>{5, 3, 7, 4, 0, 6, 1, 2};
        else if constexpr (kNode) return std::array<uint8_t, 7>{4, 2, 6, 3, 5, 0, 1};
        else return std::array<uint8_t, 5>{2, 1, 4, 0, 3};
    }();
    static constexpr auto reactiveJac = [] {
        if constexpr (kNode)
            return std::array<tmpl::JacStamp, 2>{{{qGfeS, cGfeS, 0}, {qIdum, cIdum, 0}}};
        else
            return std::array<tmpl::JacStamp, 1>{{{qGfeS, cGfeS, 0}}};
    }();

    template <class T, class F>
    static void evaluate(F& f) {
        const Params p = Params::read(f.inst->pRealParamVals);
        auto vpair = [&](int a, int b, int col) {
            return f.seed(col, f.get(tmpl::port(a)) - f.get(tmpl::port(b)));
        };

        // Linear capacitor gfe-s.
        const T vgfes0 = vpair(1, 2, cGfeS);
        const T qlin = B.qlinArea ? (vgfes0 * p.dielCapArea) * p.feArea() : vgfes0 * p.dielCapArea;
        f.rv(rvQlin) = vkr::val(qlin);
        const T vgfes = vpair(1, 2, cGfeS);
        f.qrhs(qGfeS) += qlin;
        if constexpr (kCapLeak) f.rhs(rGfeS) += (vgfes * 0.0) / p.leakRes + 0.0;
        else f.rhs(rGfeS) += 0.0;

        // Integrator node: Ileak + d/dt V(idum) = 0.
        T qfe = qlin;
        if constexpr (kNode) {
            const T ileak = -vpair(1, 2, cGfeS) / p.leakRes + vpair(0, 1, cGGfe) / p.leakRes;
            f.rv(rvIleak) = vkr::val(ileak);
            f.qrhs(qIdum) += f.probe(cIdum);
            f.rhs(rIdum) += ileak;
            qfe = qlin + f.probe(cIdum) * 0.0;
        }
        f.rv(rvQfe) = vkr::val(qfe);

        // Parameter-only statements.
        if (f.invar()) {
            const Landau L0 = landauCoefficients(p);
            f.rv(rvFeA) = L0.a;
            f.rv(rvFeC) = L0.c;
            f.rv(rvFeD) = L0.d;
            f.rv(rvFeB) = L0.b;
        }
        const Landau L{f.rv(rvFeA), f.rv(rvFeB), f.rv(rvFeC), f.rv(rvFeD)};

        // Polarisation, Landau field and the layer's voltage.
        const Polarisation<T> P = polarisation(qfe, p.feArea());
        f.rv(rvPfe) = vkr::val(P.p);
        f.rv(rvPfe3) = vkr::val(P.p3);
        f.rv(rvPfe4) = vkr::val(P.p4);
        const T efe = landauField(L, P);
        f.rv(rvEfe) = vkr::val(efe);
        const T vfe = p.feThick * efe;
        f.rv(rvVfe) = vkr::val(vfe);

        // Branch row: V(g,gfe) = Vfe + the series term (the frame subtracts V(g,gfe)).
        const T ib = f.probe(cIb);
        f.rhs(rBranch) += (B.seriesResistance ? ib * p.leakRes : (ib * 0.0) * p.leakRes) + vfe;
    }
};

}  // namespace vkr::stack
