// Ferroelectric-dielectric stack, frame of the builds without operators
// (D259–D261 with the integrator node idum, D263 without it).
//
// The layer g-gfe is a potential branch (branch variable in pAuxVars[1])
// whose voltage is the Landau voltage of Pfe = Qfe/feArea, with Qfe the
// linear capacitor's charge; the capacitor gfe-s is a flow branch carrying
// Qlin as a reactive value. With the integrator node, the leakage current is
// the static value of idum's row and V(idum) its reactive value, so that the
// host's current balance makes V(idum) the running integral of −Ileak; V(idum)
// enters the layer's charge multiplied by 0.0.
#pragma once

#include <cstring>

#include "stack_builds.h"
#include "stack_generic.h"

namespace vkr::stack {

template <NodeBuild B>
struct NodeFrame {
    static constexpr NodeBuild kBuild = B;
    static constexpr bool kNode = B.integratorNode;
    static constexpr int kNumRV = 19;
    // Static right-hand side, reactive right-hand side, static and reactive
    // Jacobian entries, in load order.
    static constexpr int kRhs = kNode ? 4 : 3;
    static constexpr int kReactRhs = kNode ? 2 : 1;
    static constexpr int kJac = (kNode ? 8 : 5) - (B.capacitorLeak ? 0 : 1);
    static constexpr int kReactJac = kNode ? 2 : 1;

    enum RV : int {
        rvEfe = 1, rvIleak = 6, rvPfe = 8, rvPfe3 = 9, rvPfe4 = 10, rvQlin = 11, rvQfe = 12,
        rvVfe = 14, rvFeA = 15, rvFeB = 16, rvFeC = 17, rvFeD = 18,
    };

    // Positions in the working arrays (load order).
    struct Pos {
        static constexpr int rGfeS = 0;
        static constexpr int rIdum = 1;                 // with the node only
        static constexpr int rBranch = kNode ? 2 : 1;
        static constexpr int rGGfe = kNode ? 3 : 2;
        static constexpr int qGfeS = 0;
        static constexpr int qIdum = 1;
        static constexpr int off = B.capacitorLeak ? 0 : 1;   // (gfe,s; gfe,s) absent
        static constexpr int jGfeS = 0;                 // with the capacitor leakage only
        static constexpr int jIdumGfeS = 1 - off;
        static constexpr int jIdumGGfe = 2 - off;
        static constexpr int jBrGfeS = (kNode ? 3 : 1) - off;
        static constexpr int jBrIdum = 4 - off;
        static constexpr int jBrBr = (kNode ? 5 : 2) - off;
        static constexpr int jGGfeBr = (kNode ? 6 : 3) - off;
        static constexpr int jBrGGfe = (kNode ? 7 : 4) - off;
        static constexpr int cGfeS = 0;
        static constexpr int cIdum = 1;
    };

    // Full-load partials: V(gfe, s), V(idum), Ib, V(g, gfe).
    enum Col : int { cGfeS = 0, cIdum = 1, cIb = 2, cGGfe = 3 };
    using Dual4 = vkr::Dual<4>;

    struct Local {
        CloneFn clone;
        double rv[kNumRV];
        int32_t execInvarFlag;
        VKR_StampHandle rhsHandles[kRhs];
        VKR_StampHandle reactRhsHandles[kReactRhs];
        VKR_StampHandle jacHandles[kJac];
        VKR_StampHandle reactJacHandles[kReactJac];
        int32_t amsIndex[4];
        char branchShared[kNode ? 3 : 2];
        int32_t numBranchFlows;
    };

    struct Block {
        ModuleBlockFn serialize;
        double rv[kNumRV];
    };

    static Local* local(VKR_DeviceInst* inst) { return static_cast<Local*>(inst->pPrivate); }
    static VKR_StateVar* idum(VKR_DeviceInst* inst) { return kNode ? inst->pAuxVars[0] : nullptr; }

    // ------------------------------------------------------------------
    // Topology
    // ------------------------------------------------------------------
    static int32_t finalizeAnalogTopology(VKR_DeviceInst* inst) {
        auto* ls = static_cast<Local*>(VKR_calloc(1, sizeof(Local), inst->pSimInterface, nullptr, nullptr));
        if (!ls) return 0;
        inst->pPrivate = ls;
        ls->execInvarFlag = 1;
        ls->clone = &clone;
        VKR_initFileDescs(inst);
        for (double& x : ls->rv) x = 0.0;
        inst->instFlags &= ~1u;
        return 1;
    }

    static void createBranches(VKR_DeviceInst* inst, void* data) {
        Local* ls = local(inst);
        ls->numBranchFlows = 0;
        VKR_StateVar* sv = VKR_CreateBranchStateVar("_ub_g_gfe_i", VKR_BRANCH_POTENTIAL,
                                                    inst->pNodeVars[0], inst->pNodeVars[1],
                                                    inst, data);
        if (!sv) return;
        VKR_BranchInfo* bi = sv->pBranchInfo;
        if (bi->flowIndex < 0) bi->flowIndex = ls->numBranchFlows++;
        ls->branchShared[0] = bi->refCount > 1 ? 1 : 0;
        inst->pAuxVars[1] = sv;
    }

    static void createSystemStateVars(VKR_DeviceInst*, void*) {}

    static void reportTopology(VKR_DeviceInst* inst, void* data) {
        VKR_SimInterface* si = inst->pSimInterface;
        Local* ls = local(inst);
        if (!si->pReportUnnamedBranch) return;
        VKR_StateVar** n = inst->pNodeVars;
        if (!ls->branchShared[0]) si->pReportUnnamedBranch(n[0], n[1], 2, "_ub_g_gfe_i", inst, data);
        if (!ls->branchShared[1])
            si->pReportUnnamedBranch(n[1], n[2], B.capacitorReportKind, "_ub_gfe_s_i", inst, data);
        if constexpr (kNode) {
            if (!ls->branchShared[2])
                si->pReportUnnamedBranch(idum(inst), nullptr, 1, "_ub_idum__gnd_i", inst, data);
        }
    }

    static void setAnalogStamp(VKR_DeviceInst* inst, void* data) {
        VKR_SimInterface* si = inst->pSimInterface;
        Local* ls = local(inst);
        VKR_StateVar* g = inst->pNodeVars[0];
        VKR_StateVar* gfe = inst->pNodeVars[1];
        VKR_StateVar* s = inst->pNodeVars[2];
        VKR_StateVar* bv = inst->pAuxVars[1];
        VKR_StateVar* id = idum(inst);
        auto jac = [&](VKR_StateVar* r, VKR_StateVar* r2, VKR_StateVar* c, VKR_StateVar* c2,
                       int32_t target, int32_t flag) {
            return si->pGetJacobianStamp(r, r2, c, c2, target, flag, inst, data);
        };
        using P = Pos;
        ls->rhsHandles[P::rBranch] = si->pGetRhsStamp(bv, nullptr, 1, inst, data);
        ls->rhsHandles[P::rGGfe] = si->pGetRhsStamp(g, gfe, 0, inst, data);
        ls->rhsHandles[P::rGfeS] = si->pGetRhsStamp(gfe, s, 0, inst, data);
        if constexpr (kNode) ls->rhsHandles[P::rIdum] = si->pGetRhsStamp(id, nullptr, 0, inst, data);
        ls->reactRhsHandles[P::qGfeS] = si->pGetReactiveRhsStamp(gfe, s, 0, inst, data);
        if constexpr (kNode)
            ls->reactRhsHandles[P::qIdum] = si->pGetReactiveRhsStamp(id, nullptr, 0, inst, data);
        ls->jacHandles[P::jBrBr] = jac(bv, nullptr, bv, nullptr, 0, 0);
        ls->jacHandles[P::jBrGfeS] = jac(bv, nullptr, gfe, s, 0, 1);
        ls->jacHandles[P::jBrGGfe] = jac(bv, nullptr, g, gfe, 0, 0);
        if constexpr (kNode) ls->jacHandles[P::jBrIdum] = jac(bv, nullptr, id, nullptr, 0, 1);
        if constexpr (B.capacitorLeak) ls->jacHandles[P::jGfeS] = jac(gfe, s, gfe, s, 0, 0);
        ls->jacHandles[P::jGGfeBr] = jac(g, gfe, bv, nullptr, 0, 0);
        if constexpr (kNode) {
            ls->jacHandles[P::jIdumGfeS] = jac(id, nullptr, gfe, s, 0, 0);
            ls->jacHandles[P::jIdumGGfe] = jac(id, nullptr, g, gfe, 0, 0);
        }
        ls->reactJacHandles[P::cGfeS] = jac(gfe, s, gfe, s, 1, 0);
        if constexpr (kNode) ls->reactJacHandles[P::cIdum] = jac(id, nullptr, id, nullptr, 1, 0);
    }

    // ------------------------------------------------------------------
    // Loads
    // ------------------------------------------------------------------
    struct Work {
        double rhs[kRhs] = {};
        double reactRhs[kReactRhs] = {};
        double jac[kJac] = {};
        double reactJac[kReactJac] = {};
    };

    template <class T>
    static void evaluate(VKR_DeviceInst* inst, VKR_ContribLoader* ldr) {
        constexpr bool full = vkr::is_dual_v<T>;
        using P = Pos;
        Local* ls = local(inst);
        double* rv = ls->rv;
        const Params p = Params::read(inst->pRealParamVals);
        const Probe V{inst, ldr};
        VKR_StateVar** n = inst->pNodeVars;
        VKR_StateVar* bv = inst->pAuxVars[1];
        Work w;

        frameEntry(inst);

        // Linear capacitor gfe-s.
        const double area = B.qlinArea ? p.feArea() : 1.0;
        const T vgfes0 = column<T>(V(n[1]) - V(n[2]), cGfeS);
        const T qlin = B.qlinArea ? (vgfes0 * p.dielCapArea) * area : vgfes0 * p.dielCapArea;
        rv[rvQlin] = vkr::val(qlin);
        const T vgfes = column<T>(V(n[1]) - V(n[2]), cGfeS);
        w.reactRhs[P::qGfeS] += vkr::val(qlin);
        if constexpr (B.capacitorLeak) {
            const T ileakCap = (vgfes * 0.0) / p.leakRes + 0.0;
            w.rhs[P::rGfeS] += vkr::val(ileakCap);
            if constexpr (full) w.jac[P::jGfeS] += vkr::der(ileakCap, cGfeS);
        } else {
            w.rhs[P::rGfeS] += 0.0;
        }
        if constexpr (full) w.reactJac[P::cGfeS] += vkr::der(qlin, cGfeS);

        // Integrator node: Ileak + d/dt V(idum) = 0.
        T qfe = qlin;
        if constexpr (kNode) {
            const T vgfes2 = column<T>(V(n[1]) - V(n[2]), cGfeS);
            const T vggfe = column<T>(V(n[0]) - V(n[1]), cGGfe);
            const T ileak = -vgfes2 / p.leakRes + vggfe / p.leakRes;
            rv[rvIleak] = vkr::val(ileak);
            const T vidum = column<T>(V(idum(inst)), cIdum);
            w.reactRhs[P::qIdum] += vkr::val(vidum);
            if constexpr (full) {
                w.reactJac[P::cIdum] += vkr::der(vidum, cIdum);
                w.jac[P::jIdumGfeS] += vkr::der(ileak, cGfeS);
            }
            w.rhs[P::rIdum] += vkr::val(ileak);
            if constexpr (full) w.jac[P::jIdumGGfe] += vkr::der(ileak, cGGfe);
            const T vidum2 = column<T>(V(idum(inst)), cIdum);
            qfe = qlin + vidum2 * 0.0;
        }
        rv[rvQfe] = vkr::val(qfe);

        // Parameter-only statements.
        if (ls->execInvarFlag) {
            const Landau L0 = landauCoefficients(p);
            rv[rvFeA] = L0.a;
            rv[rvFeC] = L0.c;
            rv[rvFeD] = L0.d;
            rv[rvFeB] = L0.b;
        }
        const Landau L{rv[rvFeA], rv[rvFeB], rv[rvFeC], rv[rvFeD]};

        // Polarisation, Landau field and the layer's voltage.
        const Polarisation<T> Pz = polarisation(qfe, p.feArea());
        rv[rvPfe] = vkr::val(Pz.p);
        rv[rvPfe3] = vkr::val(Pz.p3);
        rv[rvPfe4] = vkr::val(Pz.p4);
        const T efe = landauField(L, Pz);
        rv[rvEfe] = vkr::val(efe);
        const T vfe = p.feThick * efe;
        rv[rvVfe] = vkr::val(vfe);

        // Branch row: V(g,gfe) = Vfe + series term.
        const T ib = column<T>(V(bv), cIb);
        const T row = (B.seriesResistance ? ib * p.leakRes : (ib * 0.0) * p.leakRes) + vfe;
        w.rhs[P::rBranch] += vkr::val(row);
        if constexpr (full) {
            w.jac[P::jBrGfeS] += vkr::der(row, cGfeS);
            w.jac[P::jBrBr] += vkr::der(row, cIb);
            if constexpr (kNode) w.jac[P::jBrIdum] += vkr::der(row, cIdum);
        }

        // Branch equation terms of _ub_g_gfe_i.
        if (!ls->branchShared[0]) {
            w.rhs[P::rGGfe] += V(bv);
            if constexpr (full) w.jac[P::jGGfeBr] += 1.0;
            w.rhs[P::rBranch] -= V(n[0]) - V(n[1]);
            if constexpr (full) w.jac[P::jBrGGfe] -= 1.0;
        }

        if (!(p.mult == 1.0)) {
            for (double& x : w.rhs) x *= p.mult;
            for (double& x : w.reactRhs) x *= p.mult;
            if constexpr (full) {
                for (double& x : w.jac) x *= p.mult;
                for (double& x : w.reactJac) x *= p.mult;
            }
        }

        ldr->pLoadStaticRhs(kRhs, ls->rhsHandles, w.rhs, ldr, inst);
        ldr->pLoadReactiveRhs(kReactRhs, ls->reactRhsHandles, w.reactRhs, ldr, inst);
        if constexpr (full) {
            ldr->pLoadStaticJacobian(kJac, ls->jacHandles, w.jac, ldr, inst);
            ldr->pLoadReactiveJacobian(kReactJac, ls->reactJacHandles, w.reactJac, ldr, inst);
        }
        ls->execInvarFlag = 0;
    }

    static void genericAnalogLoad(VKR_DeviceInst* inst, VKR_ContribLoader* ldr) {
        evaluate<Dual4>(inst, ldr);
    }
    static void genericAnalogLoadRHS(VKR_DeviceInst* inst, VKR_ContribLoader* ldr) {
        evaluate<double>(inst, ldr);
    }

    // ------------------------------------------------------------------
    // Time points and memory states: nothing to commit.
    // ------------------------------------------------------------------
    static void setMemoryStates(VKR_DeviceInst*) {}
    static void tranAcceptPoint(VKR_DeviceInst*, VKR_ContribLoader*) {}
    static void resetMemoryStates(VKR_DeviceInst* inst) {
        Local* ls = local(inst);
        ls->execInvarFlag = 1;
        for (double& x : ls->rv) x = 0.0;
        inst->instFlags |= 1u;
    }
    // ------------------------------------------------------------------
    // Device state
    // ------------------------------------------------------------------
    static int32_t serializeState(FILE* file, void* block, int32_t dir) {
        Block* b = static_cast<Block*>(block);
        int32_t d = dir;
        for (double& x : b->rv) VKR_serializeDouble("pLocalState->_RV[i]", &x, file, &d);
        return d;
    }

    static VKR_DeviceState* getDeviceState(VKR_DeviceInst* inst) {
        VKR_DeviceState* st = newSnapshot<Block>(inst, kNode ? 2 : 1, 0, &serializeState);
        if (!st) return nullptr;
        std::memcpy(static_cast<Block*>(st->pModuleBlock)->rv, local(inst)->rv, sizeof(Block::rv));
        VKR_SaveEvents(inst, st);
        return st;
    }

    static void restoreDeviceState(VKR_DeviceInst* inst, VKR_DeviceState* st) {
        std::memcpy(local(inst)->rv, static_cast<const Block*>(st->pModuleBlock)->rv, sizeof(Block::rv));
        VKR_RestoreEvents(inst, st);
        inst->pMD->forceExecInvarCode(inst, 1);
    }

    static void* clone(void* src, VKR_DeviceInst* inst, VKR_DeviceInst*) {
        auto* ls = static_cast<Local*>(VKR_calloc(1, sizeof(Local), inst->pSimInterface, inst, nullptr));
        if (ls) std::memcpy(static_cast<void*>(ls), src, sizeof(Local));
        return ls;
    }

    static void destroyInst(VKR_DeviceInst* inst) {
        if (inst->pPrivate) VKR_free(inst->pPrivate);
    }

    static void registerEntry(VKR_ModuleDesc* pMD) { fillDescriptor<NodeFrame>(pMD, B.moduleFlags()); }
};

}  // namespace vkr::stack
