// Ferroelectric-dielectric stack, frame of the builds with operators
// (D235–D256): the switch branch _ub_g_gfe_i with its branch variable in
// pAuxVars[0], the flow branch _ub_gfe_s_i (reported only), the integral
// _opidt1 of the leakage current, the time derivative _opddt2 of the flow
// form and, in the event builds, the initial-step event in pEvents[0].
//
// One template over the build record: the event, the held remanent charge
// and the memory variables change the local state, the topology calls and
// the loads; the expression edits are the core's forms (stack_core.h).
#pragma once

#include <cstring>

#include "stack_builds.h"
#include "stack_generic.h"

namespace vkr::stack {

template <OpsBuild B>
struct OpsFrame {
    static constexpr OpsBuild kBuild = B;
    static constexpr int kNumRV = 20;
    static constexpr int kNumMem = B.memoryVariables;
    static constexpr bool kIntegrandDeriv = B.integrandDerivative();

    // _RV indices.
    enum RV : int {
        rvInvSlope = 0, rvEfe = 1, rvEfield = 3, rvItunnel = 5, rvIleak = 6, rvPfe = 8,
        rvPfe3 = 9, rvPfe4 = 10, rvQlin = 11, rvQinit = 12, rvQfe = 13, rvVfe = 15,
        rvFeA = 16, rvFeB = 17, rvFeC = 18, rvFeD = 19,
    };
    // Memory variables and the _RV entries they hold.
    static constexpr int kMemRV[2] = {rvIleak, rvQinit};
    static constexpr const char* kMemLabel[2] = {"pLocalState->_mem__id33",
                                                 "pLocalState->_mem__id35"};

    // Full-load partials: V(g, gfe), V(gfe, s), the integral's variable and
    // the derivative's variable.
    enum Col : int { cGGfe = 0, cGfeS = 1, cIdt = 2, cDdt = 3 };
    using Dual4 = vkr::Dual<4>;

    struct Local {
        CloneFn clone;
        double rv[kNumRV];
        int32_t execInvarFlag;
        VKR_StampHandle rhsHandles[3];    // (gfe,s), branch row, (g,gfe)
        VKR_StampHandle reactRhsHandle;   // (gfe,s)
        VKR_StampHandle jacHandles[4];    // (br; g,gfe), (br; ddt), (g,gfe; br), (br; br)
        VKR_StampHandle reactJacHandle;   // (gfe,s; gfe,s)
        [[no_unique_address]] Held<double, kNumMem> mem;
        VKR_OpBranch_ddt* opddt2;
        VKR_OpBranch_idt* opidt1;
        [[no_unique_address]] Held<double, B.heldQinit ? 1 : 0> heldQinit;
        double heldEfield;
        [[no_unique_address]] Held<VKR_StampHandle, kIntegrandDeriv ? 1 : 0> idtDoubletGGfe;
        VKR_StampHandle ddtDoubletGfeS;
        VKR_StampHandle ddtDoubletGGfe;
        VKR_StampHandle ddtDoubletIdt;
        int32_t amsIndex[4];
        char branchShared[2];
        int32_t numBranchFlows;
        char* branchFlow;
        char* memBranchFlow;
    };

    // Saved module block. The held flow flags live inside the block, so the
    // runtime's release of a snapshot frees them with it.
    struct Block {
        ModuleBlockFn serialize;
        [[no_unique_address]] Held<double, kNumMem> mem;
        double rv[kNumRV];
        char memBranchFlow[2];
    };

    static Local* local(VKR_DeviceInst* inst) { return static_cast<Local*>(inst->pPrivate); }

    // ------------------------------------------------------------------
    // Topology
    // ------------------------------------------------------------------
    static int32_t finalizeAnalogTopology(VKR_DeviceInst* inst) {
        VKR_SimInterface* si = inst->pSimInterface;
        auto* ls = static_cast<Local*>(VKR_calloc(1, sizeof(Local), si, nullptr, nullptr));
        if (!ls) return 0;
        inst->pPrivate = ls;
        ls->clone = &clone;
        ls->execInvarFlag = 1;
        ls->opddt2 = nullptr;
        ls->opidt1 = nullptr;
        if constexpr (B.initialStepEvent) inst->pEvents[0] = VKR_createSimEvent_initial_step(inst, 0);
        VKR_initFileDescs(inst);
        if constexpr (kNumMem > 0) for (int k = 0; k < kNumMem; ++k) ls->mem.v[k] = 0.0;
        for (double& x : ls->rv) x = 0.0;
        ls->branchFlow = static_cast<char*>(VKR_calloc(2, 1, si, inst, nullptr));
        ls->memBranchFlow = static_cast<char*>(VKR_calloc(2, 1, si, inst, nullptr));
        for (int k = 0; k < 2; ++k) {
            if (ls->branchFlow) ls->branchFlow[k] = 1;
            if (ls->memBranchFlow) ls->memBranchFlow[k] = 1;
        }
        inst->instFlags &= ~1u;
        ls->opddt2 = VKR_createOpBranch_ddt("_opddt2", inst);
        ls->opidt1 = VKR_createOpBranch_idt("_opidt1", inst);
        if constexpr (kIntegrandDeriv)
            VKR_idtSetArgInfo(ls->opidt1, 2, inst->pNodeVars[0], inst->pNodeVars[1]);
        return 1;
    }

    static void createBranches(VKR_DeviceInst* inst, void* data) {
        Local* ls = local(inst);
        ls->numBranchFlows = 0;
        ls->memBranchFlow[0] = 1;
        ls->memBranchFlow[1] = 1;
        VKR_StateVar* sv = VKR_CreateBranchStateVar("_ub_g_gfe_i", VKR_BRANCH_SWITCH,
                                                    inst->pNodeVars[0], inst->pNodeVars[1],
                                                    inst, data);
        if (!sv) return;
        VKR_BranchInfo* bi = sv->pBranchInfo;
        if (bi->flowIndex < 0) {
            bi->flowIndex = ls->numBranchFlows++;
            ls->branchFlow[bi->flowIndex] = 1;
            ls->memBranchFlow[bi->flowIndex] = ls->branchFlow[bi->flowIndex];
        }
        ls->branchShared[0] = bi->refCount > 1 ? 1 : 0;
        inst->pAuxVars[0] = sv;
    }

    static void createSystemStateVars(VKR_DeviceInst* inst, void* data) {
        Local* ls = local(inst);
        VKR_ddtFinalizeTopology(ls->opddt2, data, VKR_KeepStateVarName(inst->pSimInterface));
        VKR_idtFinalizeTopology(ls->opidt1, data, VKR_KeepStateVarName(inst->pSimInterface));
    }

    static void reportTopology(VKR_DeviceInst* inst, void* data) {
        VKR_SimInterface* si = inst->pSimInterface;
        Local* ls = local(inst);
        if (!si->pReportUnnamedBranch) return;
        VKR_StateVar** n = inst->pNodeVars;
        if (!ls->branchShared[0]) si->pReportUnnamedBranch(n[0], n[1], 3, "_ub_g_gfe_i", inst, data);
        if (!ls->branchShared[1]) si->pReportUnnamedBranch(n[1], n[2], 1, "_ub_gfe_s_i", inst, data);
    }

    static void setAnalogStamp(VKR_DeviceInst* inst, void* data) {
        VKR_SimInterface* si = inst->pSimInterface;
        Local* ls = local(inst);
        VKR_StateVar* g = inst->pNodeVars[0];
        VKR_StateVar* gfe = inst->pNodeVars[1];
        VKR_StateVar* s = inst->pNodeVars[2];
        VKR_StateVar* bv = inst->pAuxVars[0];
        if constexpr (kIntegrandDeriv)
            ls->idtDoubletGGfe.v[0] = VKR_getDerivDoubletOpBranch_idt(ls->opidt1, g, gfe,
                                                                      VKR_PLAIN_ENTRY, 0, data);
        ls->ddtDoubletGfeS = VKR_getDerivDoubletOpBranch_ddt(ls->opddt2, gfe, s, DDT_ENTRY, 1, data);
        ls->ddtDoubletGGfe = VKR_getDerivDoubletOpBranch_ddt(ls->opddt2, g, gfe, DDT_ENTRY, 1, data);
        ls->ddtDoubletIdt = VKR_getDerivDoubletOpBranch_ddt(
            ls->opddt2, VKR_getBranchVar_idt(ls->opidt1), nullptr, DDT_ENTRY, 1, data);
        ls->rhsHandles[1] = si->pGetRhsStamp(bv, nullptr, 0, inst, data);
        ls->rhsHandles[2] = si->pGetRhsStamp(g, gfe, 0, inst, data);
        ls->rhsHandles[0] = si->pGetRhsStamp(gfe, s, 0, inst, data);
        ls->reactRhsHandle = si->pGetReactiveRhsStamp(gfe, s, 0, inst, data);
        VKR_StateVar* dv = VKR_getBranchVar_ddt(ls->opddt2);
        ls->jacHandles[1] = si->pGetJacobianStamp(bv, nullptr, dv, nullptr, 0, 0, inst, data);
        ls->jacHandles[3] = si->pGetJacobianStamp(bv, nullptr, bv, nullptr, 0, 0, inst, data);
        ls->jacHandles[0] = si->pGetJacobianStamp(bv, nullptr, g, gfe, 0, 0, inst, data);
        ls->jacHandles[2] = si->pGetJacobianStamp(g, gfe, bv, nullptr, 0, 0, inst, data);
        ls->reactJacHandle = si->pGetJacobianStamp(gfe, s, gfe, s, 1, 0, inst, data);
        VKR_ddtSetStamp(ls->opddt2, data);
        VKR_idtSetStamp(ls->opidt1, data);
    }

    // ------------------------------------------------------------------
    // Loads: one evaluation over the number type T (double: right-hand
    // side only; Dual4: with the Jacobian).
    // ------------------------------------------------------------------
    struct Work {
        double rhs[3] = {0.0, 0.0, 0.0};
        double reactRhs = 0.0;
        double jac[4] = {0.0, 0.0, 0.0, 0.0};
        double reactJac = 0.0;
    };

    template <class T>
    static void evaluate(VKR_DeviceInst* inst, VKR_ContribLoader* ldr) {
        constexpr bool full = vkr::is_dual_v<T>;
        Local* ls = local(inst);
        double* rv = ls->rv;
        const Params p = Params::read(inst->pRealParamVals);
        const Probe V{inst, ldr};
        VKR_StateVar** n = inst->pNodeVars;
        VKR_StateVar* bv = inst->pAuxVars[0];
        VKR_BranchInfo* bi = bv->pBranchInfo;
        const int index = bi->flowIndex;
        Work w;

        // Frame entry.
        ls->branchFlow[index] = 1;
        frameEntry(inst);
        if constexpr (kNumMem > 0) for (int k = 0; k < kNumMem; ++k) rv[kMemRV[k]] = ls->mem.v[k];

        // Linear capacitor gfe-s.
        if constexpr (full) w.reactJac += p.dielCapArea * p.feArea();
        const T vgfes = column<T>(V(n[1]) - V(n[2]), cGfeS);
        const T qlin = (vgfes * p.dielCapArea) * p.feArea();
        rv[rvQlin] = vkr::val(qlin);
        w.rhs[0] += 0.0;
        w.reactRhs += vkr::val(qlin);

        // Parameter-only statements.
        if (ls->execInvarFlag) {
            const Landau L0 = landauCoefficients(p);
            rv[rvFeA] = L0.a;
            rv[rvFeC] = L0.c;
            rv[rvFeD] = L0.d;
            rv[rvFeB] = L0.b;
            if constexpr (B.qinitInvariant != QinitInvariant::NotFormed) {
                rv[rvQinit] = qinitInvariant(B.qinitInvariant, p, L0);
                if constexpr (B.heldQinit) ls->heldQinit.v[0] = rv[rvQinit];
            }
        } else if constexpr (B.heldQinit) {
            rv[rvQinit] = ls->heldQinit.v[0];
        }
        const Landau L{rv[rvFeA], rv[rvFeB], rv[rvFeC], rv[rvFeD]};
        T qinit = T(rv[rvQinit]);
        if constexpr (B.qinitEveryLoad != QinitEveryLoad::None) {
            qinit = qinitEveryLoad(B.qinitEveryLoad, p, L, qlin);
            rv[rvQinit] = vkr::val(qinit);
        }

        // Leakage current, the integrand (held in the memory-variable builds).
        T vggfe = T(0.0);
        T ileak = T(rv[rvIleak]);
        if constexpr (kNumMem == 0) {
            vggfe = column<T>(V(n[0]) - V(n[1]), cGGfe);
            ileak = vggfe / p.leakRes;
            rv[rvIleak] = vkr::val(ileak);
        }

        // Initial step: the remanent charge is measured from the present Qlin.
        if constexpr (B.initialStepEvent) {
            if (VKR_eventSignal(inst->pEvents[0], ldr)) {
                qinit = qinitInitialStep(B.initialStepArea, p, L, qlin);
                rv[rvQinit] = vkr::val(qinit);
            }
        }

        // Leakage integral and the layer's charge.
        VKR_idtSetArg3(ls->opidt1, ldr, vkr::val(ileak), 0.0);
        if constexpr (full && kIntegrandDeriv)
            VKR_idtSetArg_dwrt(ls->opidt1, ls->idtDoubletGGfe.v[0], vkr::der(ileak, cGGfe), ldr);
        const T idt = column<T>(VKR_IBR_idt(ls->opidt1, ldr), cIdt);
        const T qfe = layerCharge(B.layerCharge, qlin, qinit, idt);
        rv[rvQfe] = vkr::val(qfe);

        // Polarisation and Landau field.
        const Polarisation<T> P = polarisation(qfe, p.feArea());
        rv[rvPfe] = vkr::val(P.p);
        rv[rvPfe3] = vkr::val(P.p3);
        rv[rvPfe4] = vkr::val(P.p4);
        const T efe = fieldWithTail(B.fieldTail, p, L, landauField(L, P));
        rv[rvEfe] = vkr::val(efe);
        rv[rvVfe] = vkr::val(efe) * p.feThick;

        if (!(p.feThick == 0.0)) {
            // Flow form: Ib = d/dt(feArea·invSlope·V(g,gfe)) + leakage.
            const T invSlope = 1.0 / (landauSlope(L, P) * p.feThick);
            rv[rvInvSlope] = vkr::val(invSlope);
            if constexpr (kNumMem != 0) vggfe = column<T>(V(n[0]) - V(n[1]), cGGfe);
            const double efield = vkr::val(vggfe) / p.feThick;
            rv[rvEfield] = efield;
            rv[rvItunnel] = tunnelCurrent(p, efield);
            const T arg = (p.feArea() * invSlope) * vggfe;
            VKR_OpBranch_ddt_setArg(ls->opddt2, ldr, vkr::val(arg));
            if constexpr (full) {
                VKR_OpBranch_ddt_setArg_dwrt(ls->opddt2, ls->ddtDoubletGfeS, vkr::der(arg, cGfeS), ldr);
                VKR_OpBranch_ddt_setArg_dwrt(ls->opddt2, ls->ddtDoubletGGfe, vkr::der(arg, cGGfe), ldr);
                VKR_OpBranch_ddt_setArg_dwrt(ls->opddt2, ls->ddtDoubletIdt, vkr::der(arg, cIdt), ldr);
            }
            if constexpr (!full) reportIfForm(inst, ldr, ls, index, 1);
            const T vggfe2 = column<T>(V(n[0]) - V(n[1]), cGGfe);
            const double k = 1.0 / ls->opddt2->_scale;
            const T ddt = column<T>(V(VKR_getBranchVar_ddt(ls->opddt2), ls->opddt2->inst), cDdt) * k;
            const T iflow = leakTerm(B.leakTerm, vggfe2, p.leakRes) + ddt;
            if constexpr (full) reportIfForm(inst, ldr, ls, index, 1);
            w.rhs[1] += vkr::val(iflow);
            if constexpr (full) {
                w.jac[0] += vkr::der(iflow, cGGfe);
                w.jac[1] += vkr::der(iflow, cDdt);
            }
        } else {
            // Potential form: the layer is a short.
            if (ls->execInvarFlag) {
                rv[rvEfield] = 0.0;
                ls->heldEfield = 0.0;
            } else {
                rv[rvEfield] = ls->heldEfield;
            }
            reportIfForm(inst, ldr, ls, index, 0);
            if (ls->branchFlow[index] != 0) {
                ls->branchFlow[index] = 0;
                if constexpr (full) {
                    if (VKR_UBranchMatch(bi, n[0], n[1])) {
                        w.rhs[1] = 0.0;
                        w.jac[1] = 0.0;
                        w.jac[3] = 0.0;
                        w.jac[0] = 0.0;
                    }
                }
            }
        }

        // Branch equation of _ub_g_gfe_i.
        if (!ls->branchShared[0]) {
            w.rhs[2] += V(bv);
            if constexpr (full) w.jac[2] += 1.0;
            if (ls->branchFlow[index] == 1) {
                w.rhs[1] -= V(bv);
                if constexpr (full) w.jac[3] -= 1.0;
            } else {
                w.rhs[1] -= V(n[0]) - V(n[1]);
                if constexpr (full) w.jac[0] -= 1.0;
            }
        }

        if (!(p.mult == 1.0)) {
            for (double& x : w.rhs) x *= p.mult;
            w.reactRhs *= p.mult;
            if constexpr (full) {
                for (double& x : w.jac) x *= p.mult;
                w.reactJac *= p.mult;
            }
        }

        ldr->pLoadStaticRhs(3, ls->rhsHandles, w.rhs, ldr, inst);
        ldr->pLoadReactiveRhs(1, &ls->reactRhsHandle, &w.reactRhs, ldr, inst);
        if constexpr (full) {
            ldr->pLoadStaticJacobian(4, ls->jacHandles, w.jac, ldr, inst);
            ldr->pLoadReactiveJacobian(1, &ls->reactJacHandle, &w.reactJac, ldr, inst);
            VKR_ddtGenericLoad(ls->opddt2, ldr);
            VKR_idtGenericLoad(ls->opidt1, ldr);
        } else {
            VKR_ddtGenericLoadRHS(ls->opddt2, ldr);
            VKR_idtGenericLoadRHS(ls->opidt1, ldr);
        }
        ls->execInvarFlag = 0;
    }

    // Reports a switch of the layer branch while its form (1 flow, 0
    // potential) differs from the form of the last accepted point.
    static void reportIfForm(VKR_DeviceInst* inst, VKR_ContribLoader* ldr, Local* ls, int index,
                             char form) {
        if (ls->memBranchFlow[index] != form)
            ldr->pReportDiscontinuity(0, ldr, inst, 1, inst->pAuxVars[0]);
    }

    static void genericAnalogLoad(VKR_DeviceInst* inst, VKR_ContribLoader* ldr) {
        evaluate<Dual4>(inst, ldr);
    }
    static void genericAnalogLoadRHS(VKR_DeviceInst* inst, VKR_ContribLoader* ldr) {
        evaluate<double>(inst, ldr);
    }

    // ------------------------------------------------------------------
    // Time points and memory states
    // ------------------------------------------------------------------
    static void commitMemory(Local* ls) {
        if constexpr (kNumMem > 0) for (int k = 0; k < kNumMem; ++k) ls->mem.v[k] = ls->rv[kMemRV[k]];
        ls->memBranchFlow[0] = ls->branchFlow[0];
        ls->memBranchFlow[1] = ls->branchFlow[1];
    }
    static void setMemoryStates(VKR_DeviceInst* inst) { commitMemory(local(inst)); }
    static void tranAcceptPoint(VKR_DeviceInst* inst, VKR_ContribLoader* ldr) {
        Local* ls = local(inst);
        commitMemory(ls);
        VKR_ddtAcceptTimePoint(ls->opddt2, ldr);
        VKR_idtAcceptTimePoint(ls->opidt1, ldr);
    }
    static void resetMemoryStates(VKR_DeviceInst* inst) {
        Local* ls = local(inst);
        if constexpr (kNumMem > 0) for (int k = 0; k < kNumMem; ++k) ls->mem.v[k] = 0.0;
        for (double& x : ls->rv) x = 0.0;
        ls->execInvarFlag = 1;
        ls->memBranchFlow[0] = 1;
        ls->memBranchFlow[1] = 1;
        VKR_ddtReset(ls->opddt2);
        VKR_idtReset(ls->opidt1);
        inst->instFlags |= 1u;
    }
    // ------------------------------------------------------------------
    // Device state (older runtime release: snapshot record, file form)
    // ------------------------------------------------------------------
    static int32_t serializeState(FILE* file, void* block, int32_t dir) {
        Block* b = static_cast<Block*>(block);
        int32_t d = dir;
        if constexpr (kNumMem > 0) for (int k = 0; k < kNumMem; ++k) VKR_serializeDouble(kMemLabel[k], &b->mem.v[k], file, &d);
        for (double& x : b->rv) VKR_serializeDouble("pLocalState->_RV[i]", &x, file, &d);
        VKR_serializeChar("pLocalState->_mem_branchFlow[0]", &b->memBranchFlow[0], file, &d);
        VKR_serializeChar("pLocalState->_mem_branchFlow[1]", &b->memBranchFlow[1], file, &d);
        return d;
    }

    static VKR_DeviceState* getDeviceState(VKR_DeviceInst* inst) {
        Local* ls = local(inst);
        constexpr int kEvents = B.initialStepEvent ? 1 : 0;
        VKR_DeviceState* st = newSnapshot<Block>(inst, 3, kEvents, &serializeState);
        if (!st) return nullptr;
        Block* b = static_cast<Block*>(st->pModuleBlock);
        if constexpr (kNumMem > 0) for (int k = 0; k < kNumMem; ++k) b->mem.v[k] = ls->mem.v[k];
        std::memcpy(b->rv, ls->rv, sizeof b->rv);
        b->memBranchFlow[0] = ls->memBranchFlow[0];
        b->memBranchFlow[1] = ls->memBranchFlow[1];
        st->pOpStates[1] = VKR_idtSaveState(ls->opidt1);
        st->pOpStates[2] = VKR_ddtSaveState(ls->opddt2);
        VKR_SaveEvents(inst, st);
        return st;
    }

    static void restoreDeviceState(VKR_DeviceInst* inst, VKR_DeviceState* st) {
        Local* ls = local(inst);
        const Block* b = static_cast<const Block*>(st->pModuleBlock);
        if constexpr (kNumMem > 0) for (int k = 0; k < kNumMem; ++k) ls->mem.v[k] = b->mem.v[k];
        std::memcpy(ls->rv, b->rv, sizeof ls->rv);
        ls->memBranchFlow[0] = b->memBranchFlow[0];
        ls->memBranchFlow[1] = b->memBranchFlow[1];
        VKR_idtRestoreState(ls->opidt1, st->pOpStates[1]);
        VKR_ddtRestoreState(ls->opddt2, st->pOpStates[2]);
        VKR_RestoreEvents(inst, st);
        inst->pMD->forceExecInvarCode(inst, 1);
    }

    // ------------------------------------------------------------------
    // Clone and destroy
    // ------------------------------------------------------------------
    static void* clone(void* src, VKR_DeviceInst* inst, VKR_DeviceInst* opInst) {
        const Local* old = static_cast<const Local*>(src);
        VKR_SimInterface* si = inst->pSimInterface;
        auto* ls = static_cast<Local*>(VKR_calloc(1, sizeof(Local), si, inst, nullptr));
        if (!ls) return nullptr;
        std::memcpy(static_cast<void*>(ls), old, sizeof(Local));
        ls->opddt2 = VKR_OpClone_ddt(old->opddt2, opInst);
        ls->opidt1 = VKR_OpClone_idt(old->opidt1, opInst);
        ls->branchFlow = static_cast<char*>(VKR_calloc(2, 1, si, inst, nullptr));
        ls->memBranchFlow = static_cast<char*>(VKR_calloc(2, 1, si, inst, nullptr));
        ls->numBranchFlows = old->numBranchFlows;
        for (int k = 0; k < 2; ++k) {
            ls->branchShared[k] = old->branchShared[k];
            if (ls->branchFlow) ls->branchFlow[k] = old->branchFlow[k];
            if (ls->memBranchFlow) ls->memBranchFlow[k] = old->memBranchFlow[k];
        }
        return ls;
    }

    static void destroyInst(VKR_DeviceInst* inst) {
        Local* ls = local(inst);
        if (!ls) return;
        VKR_destroyOpBranch_ddt(ls->opddt2);
        VKR_destroyOpBranch_idt(ls->opidt1);
        VKR_free(ls->branchFlow);
        VKR_free(ls->memBranchFlow);
        VKR_free(ls);
    }

    // ------------------------------------------------------------------
    // Registration
    // ------------------------------------------------------------------
    static void registerEntry(VKR_ModuleDesc* pMD) {
        fillDescriptor<OpsFrame>(pMD, B.moduleFlags());
    }
};

}  // namespace vkr::stack
