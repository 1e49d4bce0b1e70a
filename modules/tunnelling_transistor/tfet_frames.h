// Tunnelling transistor frames: module descriptions for the module template
// over the model core (tfet_core.h), one per topology.
//
//   CoreFrame   ports d, g, s, b; the potential branch b-ground (its current
//               in pAuxVars[1]) and the flow branches d-s, g-d, g-s; 21 stamps;
//               simulator parameters "gmin", "gdev", "cmin".
//   CapFrame    as CoreFrame with a linear gate capacitance on g-s and g-d
//               (two pair columns, 23 stamps) and a leading "cmin" lookup.
//   GdCapFrame  the whole gate charge and one linear capacitance on g-d: no
//               g-s branch, 17 stamps.
//
// What the template does not cover is added by tfet::Module<D>: the
// simulator-parameter entries looked up at finalize (kept after the
// invariant cache in the held area of the local state), the published
// analog functions with the absfunc wrapper, and a saved state with a fixed
// operator-state count although the module has no operators.
#pragma once

#include <array>
#include <cstring>

#include "vkr/arith.h"
#include "vkr/module.h"
#include "vkr/serialize.h"
#include "vkr/tagged.h"

#include "../template/module_template.h"
#include "tfet_core.h"

static_assert(VKR_NEWER_RELEASE, "the tunnelling transistor modules link the newer runtime release");

namespace vkr::tfet {

namespace tm = vkr::tmpl;

inline constexpr tm::Var vD = tm::port(kTermD), vG = tm::port(kTermG), vS = tm::port(kTermS),
                         vB = tm::port(kTermB), vBr = tm::aux(1);

// ---------------------------------------------------------------------------
// Published analog functions
// ---------------------------------------------------------------------------

// The host-callable absfunc: its tagged argument converted to real.
inline VKR_TaggedValue absfuncWrapper(VKR_TaggedValue *args, void *, VKR_DeviceInst *inst) {
    VKR_TaggedValue r{};
    r.tag = VKR_TAG_REAL;
    r.payload.realVal = absfunc(convToReal(args[0], inst));
    return r;
}

inline const VKR_ExportFunc kExportFuncs[4] = {
    {"absfunc", 1, {}, reinterpret_cast<void *>(&absfuncWrapper)},
    {"btbtcurrent", 17, {}, nullptr},
    {"elecfield", 23, {}, nullptr},
    {"tatcurrent", 14, {}, nullptr},
};

// ---------------------------------------------------------------------------
// What every frame shares
// ---------------------------------------------------------------------------

enum class Topology : uint8_t { Core, Cap, CapGd };

constexpr Topology topologyOf(const Build &b) {
    if (b.gateCap == GateCap::None) return Topology::Core;
    return b.split == ChargeSplit::ByMode ? Topology::Cap : Topology::CapGd;
}

template <Build B>
struct Shape : tm::ModuleDefaults {
    static constexpr Build kBuild = B;
    static constexpr int nullDescriptorLine = B.nullDescriptorLine;
    static constexpr int numRV = kNumRV;
    static constexpr std::array<const char *, 4> ports{"d", "g", "s", "b"};
    static constexpr int numAux = 2;  // [1]: the b-ground branch current
    static constexpr int numReal = 36, numInt = 1;
    static constexpr int numExportFuncs = 4;
    static constexpr const VKR_ExportFunc *exportFuncs = kExportFuncs;
    // Stamp flag of the b-ground branch row and its g, s, d entries.
    static constexpr int32_t kRowFlag = B.branchRowNonlinear ? 1 : 0;

    // The b-ground branch (its row is static rhs 0; rows names its node-b row).
    static constexpr tm::BranchSpec groundBranch(int8_t nodeBRow) {
        return {"_ub_b__gnd_i", vB, tm::none, VKR_BRANCH_POTENTIAL, 0, 0, 1, tm::Form::Potential, 0,
                nodeBRow, cBr, cB};
    }
    static constexpr tm::BranchSpec dsBranch{"_ub_d_s_i", vD, vS, 0, 1, 1};
    static constexpr tm::BranchSpec gdBranch{"_ub_g_d_i", vG, vD, 0, 1, 2};
    static constexpr tm::BranchSpec gsBranch{"_ub_g_s_i", vG, vS, 0, 1, 3};

    // Static Jacobian (storage order): the branch row against g, s, d; the
    // drain current against g, s, d; node b against the branch current; the
    // branch row against b. Requested b-row, d, g, s, node b, then d, g, s.
    static constexpr std::array<tm::JacStamp, 8> staticJacOf(uint8_t rDS, uint8_t rNodeB) {
        return {{{0, cG, kRowFlag}, {0, cS, kRowFlag}, {0, cD, kRowFlag}, {rDS, cG, 1}, {rDS, cS, 1},
                 {rDS, cD, 1}, {rNodeB, cBr, 0}, {0, cB, 0}}};
    }
    static constexpr std::array<uint8_t, 8> staticJacOrder{7, 2, 0, 1, 6, 5, 3, 4};
};

// The simulator-parameter entries of a frame, in the held area after the
// invariant cache (pointer-sized slots).
static_assert(sizeof(VKR_SimParamEntry *) == sizeof(double), "an entry pointer fills one held slot");

template <class F>
VKR_SimParamEntry *simEntry(F &f, int k) {
    VKR_SimParamEntry *e;
    std::memcpy(&e, &f.held(kCacheSize + k), sizeof e);
    return e;
}

// One load: the model core between the frame's capacitance fetch and its
// simulator-parameter step; the template adds the b-ground branch terms,
// the multiplicity and the batches.
template <class Fr, class T, class F>
void evaluateLoad(F &f) {
    constexpr Build B = Fr::kBuild;
    constexpr Topology topo = topologyOf(B);
    if constexpr (topo != Topology::Core) f.rv(rvCmin) = simEntry(f, 0)->valueFn(f.inst, 1e-19);

    const Bias<T> bias = orient<T>(f, [&](int t) { return f.get(tm::port(t)); });
    const Result<T> r = evaluate<T>(f, B, bias);

    f.rhs(0) += r.nodeB;
    f.rhs(Fr::rDS) += r.ids;
    auto clin = [&] { return B.gateCap == GateCap::Param17 ? f.p(17) : f.rv(rvCmin); };
    if constexpr (topo == Topology::CapGd) {
        f.rhs(Fr::rGD) += 0.0;
        const double vg = f.get(vG);
        const double vd = f.get(vD);
        const T q = B.split == ChargeSplit::GdHalves ? (r.qg + r.qg) * 0.5 : r.qg;
        f.qrhs(Fr::qGD) += clin() * (f.seed(Fr::cGD, vg) - vd) + q;
    } else {
        f.rhs(Fr::rGS) += 0.0;
        f.rhs(Fr::rGD) += 0.0;
        const T qgs = ((1.0 - r.mode) * r.qg) * 0.5;
        const T qgd = ((1.0 + r.mode) * r.qg) * 0.5;
        if constexpr (topo == Topology::Core) {
            f.qrhs(Fr::qGS) += qgs;
            f.qrhs(Fr::qGD) += qgd;
        } else {
            const double vg1 = f.get(vG);
            const double vs = f.get(vS);
            f.qrhs(Fr::qGS) += clin() * (f.seed(Fr::cGS, vg1) - vs) + qgs;
            const double vg2 = f.get(vG);
            const double vd = f.get(vD);
            f.qrhs(Fr::qGD) += clin() * (f.seed(Fr::cGD, vg2) - vd) + qgd;
        }
    }

    constexpr int k0 = topo == Topology::Core ? 0 : 1;
    f.rv(rvGdev) = simEntry(f, k0)->valueFn(f.inst, 1e-12);
    f.rv(rvGdev) = simEntry(f, k0 + 1)->valueFn(f.inst, f.rv(rvGdev));
    f.rv(rvCmin) = simEntry(f, k0 + 2)->valueFn(f.inst, 0.0);
}

// ---------------------------------------------------------------------------
// The three topologies
// ---------------------------------------------------------------------------

// The branches and right-hand sides of the topologies with both gate
// branches: static rhs branch row, d-s, g-s, g-d, node b (requested branch
// row, node b, d-s, g-d, g-s); reactive rhs g-s, g-d (requested g-d first).
template <Build B>
struct BothGatesShape : Shape<B> {
    using S = Shape<B>;
    enum : uint8_t { rDS = 1, rGS = 2, rGD = 3, rNodeB = 4, qGS = 0, qGD = 1 };
    static constexpr std::array<tm::BranchSpec, 4> branches{
        {S::groundBranch(rNodeB), S::dsBranch, S::gdBranch, S::gsBranch}};
    static constexpr int numShared = 4;
    static constexpr std::array<tm::RhsStamp, 5> staticRhs{
        {{vBr, tm::none, S::kRowFlag}, {vD, vS, 1}, {vG, vS, 0}, {vG, vD, 0}, {vB, tm::none, 0}}};
    static constexpr std::array<uint8_t, 5> staticRhsOrder{0, 4, 1, 3, 2};
    static constexpr std::array<tm::RhsStamp, 2> reactiveRhs{{{vG, vS, 1}, {vG, vD, 1}}};
    static constexpr std::array<uint8_t, 2> reactiveRhsOrder{1, 0};
    static constexpr auto staticJac = S::staticJacOf(rDS, rNodeB);
};

template <Build B>
struct CoreFrame : BothGatesShape<B> {
    using S = Shape<B>;
    using G = BothGatesShape<B>;
    using G::qGS, G::qGD;
    static constexpr std::array<const char *, 3> kSimParams{"gmin", "gdev", "cmin"};
    static constexpr int kOpStates = 2;
    static constexpr int numHeld = kCacheSize + 3;

    static constexpr std::array<tm::Column, 5> columns{{{vG}, {vS}, {vD}, {vB}, {vBr}}};
    static constexpr std::array<tm::JacStamp, 6> reactiveJac{
        {{qGS, cG, 1}, {qGS, cS, 1}, {qGS, cD, 1}, {qGD, cG, 1}, {qGD, cS, 1}, {qGD, cD, 1}}};
    static constexpr std::array<uint8_t, 6> reactiveJacOrder{5, 3, 4, 2, 0, 1};

    template <class T, class F>
    static void evaluate(F &f) {
        evaluateLoad<CoreFrame, T>(f);
    }
};

template <Build B>
struct CapFrame : BothGatesShape<B> {
    using S = Shape<B>;
    using G = BothGatesShape<B>;
    using G::qGS, G::qGD;
    enum : uint8_t { cGS = 5, cGD = 6 };
    static constexpr std::array<const char *, 4> kSimParams{"cmin", "gmin", "gdev", "cmin"};
    static constexpr int kOpStates = 4;
    static constexpr int numHeld = kCacheSize + 4;

    static constexpr std::array<tm::Column, 7> columns{
        {{vG}, {vS}, {vD}, {vB}, {vBr}, {vG, vS}, {vG, vD}}};
    static constexpr std::array<tm::JacStamp, 8> reactiveJac{{{qGS, cG, 1}, {qGS, cS, 1}, {qGS, cD, 1},
                                                              {qGS, cGS, 0}, {qGD, cG, 1}, {qGD, cS, 1},
                                                              {qGD, cD, 1}, {qGD, cGD, 0}}};
    static constexpr std::array<uint8_t, 8> reactiveJacOrder{6, 4, 7, 5, 2, 0, 3, 1};

    template <class T, class F>
    static void evaluate(F &f) {
        evaluateLoad<CapFrame, T>(f);
    }
};

template <Build B>
struct GdCapFrame : Shape<B> {
    using S = Shape<B>;
    enum : uint8_t { rDS = 1, rGD = 2, rNodeB = 3, qGD = 0, cGD = 5 };
    static constexpr std::array<const char *, 4> kSimParams{"cmin", "gmin", "gdev", "cmin"};
    static constexpr int kOpStates = 2;
    static constexpr int numHeld = kCacheSize + 4;

    static constexpr std::array<tm::BranchSpec, 3> branches{
        {S::groundBranch(rNodeB), S::dsBranch, S::gdBranch}};
    static constexpr int numShared = 3;
    static constexpr std::array<tm::Column, 6> columns{{{vG}, {vS}, {vD}, {vB}, {vBr}, {vG, vD}}};
    static constexpr std::array<tm::RhsStamp, 4> staticRhs{
        {{vBr, tm::none, S::kRowFlag}, {vD, vS, 1}, {vG, vD, 0}, {vB, tm::none, 0}}};
    static constexpr std::array<uint8_t, 4> staticRhsOrder{0, 3, 1, 2};
    static constexpr std::array<tm::RhsStamp, 1> reactiveRhs{{{vG, vD, 1}}};
    static constexpr auto staticJac = S::staticJacOf(rDS, rNodeB);
    static constexpr std::array<tm::JacStamp, 4> reactiveJac{
        {{qGD, cG, 1}, {qGD, cS, 1}, {qGD, cD, 1}, {qGD, cGD, 0}}};
    static constexpr std::array<uint8_t, 4> reactiveJacOrder{2, 0, 3, 1};

    template <class T, class F>
    static void evaluate(F &f) {
        evaluateLoad<GdCapFrame, T>(f);
    }
};

template <Build B>
using FrameOf = std::conditional_t<topologyOf(B) == Topology::Core, CoreFrame<B>,
                                   std::conditional_t<topologyOf(B) == Topology::Cap, CapFrame<B>,
                                                      GdCapFrame<B>>>;

// ---------------------------------------------------------------------------
// The callbacks: the template's, with finalize, save and restore extended
// ---------------------------------------------------------------------------

template <class D>
struct Module : tm::Module<D> {
    using Base = tm::Module<D>;
    using LS = typename Base::LS;
    static_assert(D::numHeld == kCacheSize + static_cast<int>(D::kSimParams.size()));

    static void registerEntry(VKR_ModuleDesc *pMD, const char *sourceFile) {
        Base::registerEntry(pMD, sourceFile);
        pMD->finalizeAnalogTopology = &finalizeAnalogTopology;
        pMD->stateSave = reinterpret_cast<VKR_HostFn>(&saveState);
        pMD->restoreDeviceState = reinterpret_cast<VKR_HostFn>(&restoreState);
    }
    static void registerModule(VKR_ModuleDesc *pMD) { registerEntry(pMD, __FILE__); }

    // The template's finalize, then one lookup per simulator parameter; a
    // name the host does not know gets the pass-through entry, whose value
    // is the default the load passes.
    static int32_t finalizeAnalogTopology(VKR_DeviceInst *inst) {
        if (!Base::finalizeAnalogTopology(inst)) return 0;
        LS *ls = Base::local(inst);
        for (size_t k = 0; k < D::kSimParams.size(); ++k) {
            VKR_SimParamEntry *e = VKR_getSimParamCallback(inst, D::kSimParams[k]);
            if (!e) e = VKR_getSimParamPassThroughCallback();
            std::memcpy(&ls->held[kCacheSize + k], &e, sizeof e);
        }
        return 1;
    }

    // The module block through the template; the operator-state table has the
    // frame's fixed count of null entries (none at all for a count of 0).
    static bool prepareState(VKR_DeviceInst *inst, VKR_DeviceState *state) {
        Base::fillState(inst, state);
        state->numOpStates = D::kOpStates;
        state->pOpStates = static_cast<VKR_GenericOperatorState **>(
            VKR_calloc(D::kOpStates, sizeof(void *), Base::si(inst), inst, nullptr));
        return state->pModuleBlock && (D::kOpStates == 0 || state->pOpStates);
    }

    static char *saveState(VKR_DeviceInst *inst, VKR_DeviceState *state, int32_t *size) {
        char *buffer = prepareState(inst, state) ? VKR_SaveDeviceState(state, inst, size) : nullptr;
        Base::releaseArrays(state);
        return buffer;
    }

    // A refused stream leaves the instance as it was.
    static int32_t restoreState(VKR_DeviceInst *inst, VKR_DeviceState *state, char *buffer, int32_t size) {
        const bool ok = prepareState(inst, state) && VKR_RestoreDeviceState(buffer, size, state, inst) == 1;
        if (ok) {
            const auto *block = static_cast<const typename Base::Block *>(state->pModuleBlock);
            Base::local(inst)->RV = block->RV;
            VKR_RestoreEvents(inst, state);
        }
        // Whatever the stream filled in before it was refused is released too.
        VKR_FreeDeviceStateData(state);
        Base::releaseArrays(state);
        if (!ok) return 0;
        inst->pMD->forceExecInvarCode(inst, 1);
        return 1;
    }
};

}  // namespace vkr::tfet

// Defines the build's registration function (hidden; the library's
// registerCallbacks_<hex>_<hex> entries call it with their source file's
// name), as VKR_MODULE_DEFINE does for the template's own callbacks.
#define VKR_TFET_MODULE_DEFINE(DESC)                                              \
    VKR_MODULE_MANIFEST_CHECK(DESC)                                               \
    extern "C" __attribute__((visibility("hidden"))) void VKR_MODULE_REGISTER_FN( \
        VKR_ModuleDesc *pMD, const char *sourceFile) {                            \
        ::vkr::tfet::Module<DESC>::registerEntry(pMD, sourceFile);                \
    }
