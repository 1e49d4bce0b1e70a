// Test fixture for the builds of the integrator-node frame without
// operators (A219, A205 and theirs), linked into the test: an instance on
// host nodes (ports d, g, s, b; internal di, gfe, idum, si, or gfe a port
// where the build has no idum), direct access to its local state, its loads
// by handle and a finite-difference check of the full load.
#pragma once

#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include "fet_fixture.h"
#include "../../../modules/ferroelectric_transistor/fet_core.h"

namespace fama {

// The members of an idum-frame build's local state that the tests read or set.
struct IdumView {
    std::span<double> RV, mem, held;
    int32_t &execInvarFlag;
    std::span<VKR_StampHandle> hStaticRhs, hReactiveRhs, hStaticJac, hReactiveJac;
    std::span<uint8_t> branchShared;
    int32_t &numBranchFlows;
};

template <class D>
IdumView idumView(void *p) {
    auto *ls = static_cast<vkr::tmpl::LocalState<D> *>(p);
    return {{ls->RV.data(), ls->RV.size()},
            {ls->mem.data(), ls->mem.size()},
            {ls->held.data(), ls->held.size()},
            ls->execInvarFlag,
            {ls->hStaticRhs.data(), ls->hStaticRhs.size()},
            {ls->hReactiveRhs.data(), ls->hReactiveRhs.size()},
            {ls->hStaticJac.data(), ls->hStaticJac.size()},
            {ls->hReactiveJac.data(), ls->hReactiveJac.size()},
            {ls->branchShared.data(), ls->branchShared.size()},
            ls->numBranchFlows};
}

struct IdumBuild {
    std::string name;
    host::RegisterFn reg;
    IdumView (*view)(void *);
    bool idumNode;  // false: gfe is the fifth port, no idum
    int events;
    vkr::fet::RvSlots slots;  // the _RV slot of each named quantity
};
template <class D>
IdumBuild idumBuild(const char *name) {
    return {name, &vkr::tmpl::Module<D>::registerModule, &idumView<D>, D::kNode,
            static_cast<int>(D::events.size()), D::Traits::slots};
}
// The builds of the frame (fet_frame_idum.cpp).
const std::vector<IdumBuild> &idumBuilds();
const IdumBuild &idumBuild(const std::string &name);

// Solution values: nodes, V(idum) and the g-gfe branch current.
struct IdumBias {
    double d, g, s, b, gfe, di, si, idum = 0.0, ibr = 0.0;
};

class IdumFet : public FetInstance<IdumBuild> {
public:
    explicit IdumFet(const std::string &build, const FetParams &p = baseParams(), bool setupNow = true);

    VKR_StateVar *di() { return raw()->pAuxVars[0]; }
    VKR_StateVar *gfe() { return ref.idumNode ? raw()->pAuxVars[1] : raw()->pNodeVars[4]; }
    VKR_StateVar *idum() { return ref.idumNode ? raw()->pAuxVars[2] : nullptr; }
    VKR_StateVar *si() { return raw()->pAuxVars[ref.idumNode ? 3 : 1]; }
    VKR_StateVar *ibr() { return raw()->pAuxVars[ref.idumNode ? 4 : 2]; }

    // Writes the solution values into the loader's solution (V(idum) only
    // where the build has the node); a loader without an analysis mask gets
    // the "tran" mask.
    void apply(host::Loader &ldr, const IdumBias &v);
    // Every unknown the module's loads read, with its typical magnitude.
    std::vector<Unknown> unknowns();
    // The values the module loaded through loader slot `slot` (1 static
    // residuals, 2 reactive, 3 static Jacobian, 5 reactive Jacobian), in
    // storage order.
    std::vector<double> loaded(const host::Loader &ldr, int slot);
};

}  // namespace fama

#endif
