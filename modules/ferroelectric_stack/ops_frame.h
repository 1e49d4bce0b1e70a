// Ferroelectric-dielectric stack, frame of the builds with operators
// (D235–D256), as a description for the module template: the switch branch
// _ub_g_gfe_i with its branch variable in pAuxVars[0], the flow branch
// _ub_gfe_s_i (reported only), the integral _opidt1 of the leakage current,
// the time derivative _opddt2 of the flow form and, in the event builds, the
// initial-step event in pEvents[0].
//
// One description over the build record: the event, the held remanent
// charge and the memory variables change the description and the loads; the
// expression edits are the core's forms (stack_core.h).
#pragma once

#include "../template/module_template.h"
#include "stack_builds.h"

namespace vkr::stack {

namespace tm = vkr::tmpl;

template <OpsBuild B>
struct OpsFrame : tm::ModuleDefaults {
    static constexpr OpsBuild kBuild = B;
    static constexpr int nullDescriptorLine = B.nullDescriptorLine;
    static constexpr bool kIdtDoublet = B.integrandDerivative();
    static constexpr int kNumMem = B.memoryVariables;

    // _RV indices.
    enum RV : int {
        rvInvSlope = 0, rvEfe = 1, rvEfield = 3, rvItunnel = 5, rvIleak = 6, rvPfe = 8,
        rvPfe3 = 9, rvPfe4 = 10, rvQlin = 11, rvQinit = 12, rvQfe = 13, rvVfe = 15,
        rvFeA = 16, rvFeB = 17, rvFeC = 18, rvFeD = 19,
    };
    // Columns: V(g, gfe), V(gfe, s), the integral's and the derivative's
    // variables, the branch current.
    enum Col : uint8_t { cGGfe = 0, cGfeS = 1, cIdt = 2, cDdt = 3, cIb = 4 };
    // Static right-hand side in load order: (gfe, s), the branch row, (g, gfe).
    enum Rhs : uint8_t { rGfeS = 0, rBranch = 1, rGGfe = 2 };
    static constexpr int kIdt = 1, kDdt = 2;    // operator numbers
    static constexpr int kLayer = 0;            // the switch branch
    static constexpr int kHeldQinit = 0, kHeldEfield = 1;

    static constexpr int32_t moduleFlags = B.moduleFlags();
    static constexpr int numRV = 20;
    static constexpr std::array<const char*, 3> ports{"g", "gfe", "s"};
    static constexpr int numAux = 1;
    static constexpr int numReal = 12;
    static constexpr auto events = [] {
        if constexpr (B.initialStepEvent)
            return std::array<tm::EventSpec, 1>{{{tm::EventKind::InitialStep}}};
        else
            return std::array<tm::EventSpec, 0>{};
    }();
    static constexpr std::array<tm::OpSpec, 2> ops{{
        {tm::OpKind::Ddt, kDdt, "_opddt2"},
        {tm::OpKind::Idt, kIdt, "_opidt1", static_cast<int8_t>(kIdtDoublet ? 2 : -1),
         {tm::port(0), tm::port(1)}},
    }};
    static constexpr std::array<tm::BranchSpec, 2> branches{{
        {"_ub_g_gfe_i", tm::port(0), tm::port(1), VKR_BRANCH_SWITCH, 3, 0, 0, tm::Form::Switch, rBranch,
         rGGfe, cIb, cGGfe},
        {"_ub_gfe_s_i", tm::port(1), tm::port(2), 0, 1, 1},
    }};
    static constexpr int numShared = 2;
    static constexpr int numFlowSlots = 2;
    static constexpr std::array<tm::Column, 5> columns{{
        {tm::port(0), tm::port(1)},
        {tm::port(1), tm::port(2)},
        {tm::opVar(kIdt)},
        {tm::opVar(kDdt)},
        {tm::aux(0)},
    }};
    static constexpr auto doublets = [] {
        constexpr tm::DoubletSpec gfeS{kDdt, cGfeS, DDT_ENTRY, 1}, gGfe{kDdt, cGGfe, DDT_ENTRY, 1},
            idt{kDdt, cIdt, DDT_ENTRY, 1};
        if constexpr (kIdtDoublet)
            return std::array<tm::DoubletSpec, 4>{{{kIdt, cGGfe, VKR_PLAIN_ENTRY, 0}, gfeS, gGfe, idt}};
        else
            return std::array<tm::DoubletSpec, 3>{{gfeS, gGfe, idt}};
    }();
    static constexpr std::array<tm::RhsStamp, 3> staticRhs{{
        {tm::port(1), tm::port(2), 0}, {tm::aux(0), tm::none, 0}, {tm::port(0), tm::port(1), 0}}};
    static constexpr std::array<uint8_t, 3> staticRhsOrder{rBranch, rGGfe, rGfeS};
    static constexpr std::array<tm::RhsStamp, 1> reactiveRhs{{{tm::port(1), tm::port(2), 0}}};
    static constexpr std::array<tm::JacStamp, 4> staticJac{{
        {rBranch, cGGfe, 0}, {rBranch, cDdt, 0}, {rGGfe, cIb, 0}, {rBranch, cIb, 0}}};
    static constexpr std::array<uint8_t, 4> staticJacOrder{1, 3, 0, 2};
    static constexpr std::array<tm::JacStamp, 1> reactiveJac{{{0, cGfeS, 0}}};
    static constexpr auto memVars = [] {
        constexpr tm::MemVarSpec all[2] = {{"pLocalState->_mem__id33", rvIleak},
                                           {"pLocalState->_mem__id35", rvQinit}};
        std::array<tm::MemVarSpec, kNumMem> m{};
        for (int k = 0; k < kNumMem; ++k) m[k] = all[k];
        return m;
    }();
    static constexpr int numHeld = 2;   // heldQinit, heldEfield

    // One evaluation over the number type T.
    template <class T, class F>
    static void evaluate(F& f) {
        constexpr bool full = vkr::is_dual_v<T>;
        const Params p = Params::read(f.inst->pRealParamVals);
        auto vpair = [&](int a, int b, int col) { return f.seed(col, f.get(tm::port(a)) - f.get(tm::port(b))); };
        for (int k = 0; k < kNumMem; ++k) f.rv(memVars[k].rvSlot) = f.mem(k);

        // Linear capacitor gfe-s.
        const T vgfes = vpair(1, 2, cGfeS);
        const T qlin = (vgfes * p.dielCapArea) * p.feArea();
        f.rv(rvQlin) = vkr::val(qlin);
        f.rhs(rGfeS) += 0.0;
        f.qrhs(0) += qlin;

        // Parameter-only statements.
        if (f.invar()) {
            const Landau L0 = landauCoefficients(p);
            f.rv(rvFeA) = L0.a;
            f.rv(rvFeC) = L0.c;
            f.rv(rvFeD) = L0.d;
            f.rv(rvFeB) = L0.b;
            if constexpr (B.qinitInvariant != QinitInvariant::NotFormed) {
                f.rv(rvQinit) = qinitInvariant(B.qinitInvariant, p, L0);
                if constexpr (B.heldQinit) f.held(kHeldQinit) = f.rv(rvQinit);
            }
        } else if constexpr (B.heldQinit) {
            f.rv(rvQinit) = f.held(kHeldQinit);
        }
        const Landau L{f.rv(rvFeA), f.rv(rvFeB), f.rv(rvFeC), f.rv(rvFeD)};
        T qinit = T(f.rv(rvQinit));
        if constexpr (B.qinitEveryLoad != QinitEveryLoad::None) {
            qinit = qinitEveryLoad(B.qinitEveryLoad, p, L, qlin);
            f.rv(rvQinit) = vkr::val(qinit);
        }

        // Leakage current, the integrand (held in the memory-variable builds).
        T vggfe = T(0.0);
        T ileak = T(f.rv(rvIleak));
        if constexpr (kNumMem == 0) {
            vggfe = vpair(0, 1, cGGfe);
            ileak = vggfe / p.leakRes;
            f.rv(rvIleak) = vkr::val(ileak);
        }

        // Initial step: the remanent charge is measured from the present Qlin.
        if constexpr (B.initialStepEvent) {
            if (VKR_eventSignal(f.event(0), f.ldr)) {
                qinit = qinitInitialStep(B.initialStepArea, p, L, qlin);
                f.rv(rvQinit) = vkr::val(qinit);
            }
        }

        // Leakage integral and the layer's charge.
        f.idtSetArg3(kIdt, ileak, 0.0);
        const T qfe = layerCharge(B.layerCharge, qlin, qinit, f.idtValue(kIdt, cIdt));
        f.rv(rvQfe) = vkr::val(qfe);

        // Polarisation and Landau field.
        const Polarisation<T> P = polarisation(qfe, p.feArea());
        f.rv(rvPfe) = vkr::val(P.p);
        f.rv(rvPfe3) = vkr::val(P.p3);
        f.rv(rvPfe4) = vkr::val(P.p4);
        const T efe = fieldWithTail(B.fieldTail, p, L, landauField(L, P));
        f.rv(rvEfe) = vkr::val(efe);
        f.rv(rvVfe) = vkr::val(efe) * p.feThick;

        if (!(p.feThick == 0.0)) {
            // Flow form: Ib = d/dt(feArea·invSlope·V(g,gfe)) + leakage.
            const T invSlope = 1.0 / (landauSlope(L, P) * p.feThick);
            f.rv(rvInvSlope) = vkr::val(invSlope);
            if constexpr (kNumMem != 0) vggfe = vpair(0, 1, cGGfe);
            const double efield = vkr::val(vggfe) / p.feThick;
            f.rv(rvEfield) = efield;
            f.rv(rvItunnel) = tunnelCurrent(p, efield);
            f.ddtSetArg(kDdt, (p.feArea() * invSlope) * vggfe);
            if constexpr (!full) f.flowForm(kLayer);
            const T leak = leakTerm(B.leakTerm, vpair(0, 1, cGGfe), p.leakRes);
            const T iflow = leak + f.ddtSol(kDdt, cDdt) * f.ddtInvScale(kDdt);
            if constexpr (full) f.flowForm(kLayer);
            f.rhs(rBranch) += iflow;
        } else {
            // Potential form: the layer is a short.
            if (f.invar()) {
                f.rv(rvEfield) = 0.0;
                f.held(kHeldEfield) = 0.0;
            } else {
                f.rv(rvEfield) = f.held(kHeldEfield);
            }
            f.potentialForm(kLayer);
        }
    }
};

}  // namespace vkr::stack
