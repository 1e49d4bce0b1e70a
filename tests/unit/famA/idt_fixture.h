// Test fixture for the integral-derivative transistor builds linked into the
// test (the potential-branch and the flow frame): each build registered in
// process, an instance on host nodes in the build's topology (gfe a port or
// an internal node, the spare internal node, the branch current), direct
// access to its local state, and the loaded values by the roles of their
// stamps' variables, so that builds whose variables sit in other places can
// be compared value for value.
//
// The builds of each frame are compiled in their own translation unit
// (fet_frame_branch.cpp, fet_frame_flow.cpp, older runtime release only).
#pragma once

#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "../../../modules/template/module_template.h"
#include "fet_fixture.h"

namespace fama {

// The members of an integral-derivative build's local state the tests use.
struct IdtView {
    std::span<double> RV;
    int32_t &execInvarFlag;
    std::span<void *> ops;  // _opidt3
    std::span<VKR_StampHandle> hStaticRhs, hReactiveRhs, hStaticJac, hReactiveJac, hDoublet;
    std::span<double> held;
    std::span<uint8_t> branchShared, frameBytes;
    int32_t &numBranchFlows;
};

template <class D>
IdtView idtView(void *p) {
    auto *ls = static_cast<vkr::tmpl::LocalState<D> *>(p);
    return {{ls->RV.data(), ls->RV.size()},
            ls->execInvarFlag,
            {ls->ops.data(), ls->ops.size()},
            {ls->hStaticRhs.data(), ls->hStaticRhs.size()},
            {ls->hReactiveRhs.data(), ls->hReactiveRhs.size()},
            {ls->hStaticJac.data(), ls->hStaticJac.size()},
            {ls->hReactiveJac.data(), ls->hReactiveJac.size()},
            {ls->hDoublet.data(), ls->hDoublet.size()},
            {ls->held.data(), ls->held.size()},
            {ls->branchShared.data(), ls->branchShared.size()},
            {ls->frameBytes.data(), ls->frameBytes.size()},
            ls->numBranchFlows};
}

struct IdtBuildRef {
    std::string name;
    std::string frame;  // "branch" (A179's) or "flow" (A047's, A051's)
    host::RegisterFn reg;
    IdtView (*view)(void *);
    std::vector<std::string> ports, internal;
    int aux;
};
template <class D>
IdtBuildRef idtBuildRef(const char *name, const char *frame) {
    std::vector<std::string> ports(D::ports.begin(), D::ports.end());
    std::vector<std::string> internal(D::internal.begin(), D::internal.end());
    return {name, frame, &vkr::tmpl::Module<D>::registerModule, &idtView<D>, ports, internal, D::numAux};
}
const std::vector<IdtBuildRef> &branchGateBuilds();
const std::vector<IdtBuildRef> &flowGateBuilds();
const std::vector<IdtBuildRef> &idtBuilds();
const IdtBuildRef &idtBuild(const std::string &name);

class IdtFet : public FetInstance<IdtBuildRef> {
public:
    // events: the descriptor's event count (the host's slots for events).
    explicit IdtFet(const std::string &build, const FetParams &p = baseParams(), bool setupNow = true,
                    int events = 0);

    std::string build;
    bool gfePort() const { return ref.ports.size() == 5; }
    VKR_StateVar *gfe();
    VKR_StateVar *di() { return raw()->pAuxVars[0]; }
    VKR_StateVar *si();
    VKR_StateVar *spare();  // null where the build has none
    VKR_StateVar *ibr();    // null in the flow frame
    VKR_StateVar *idt();
    VKR_OpBranch_idt *integral() { return static_cast<VKR_OpBranch_idt *>(ls().ops[0]); }

    // The role of a variable: "d", "g", "s", "b", "gfe", "di", "si", "ibr",
    // "idt", "" for ground, "?" for another.
    std::string role(const VKR_StateVar *sv);
    // A stamp as its kind and the roles of its variables, with its flag
    // (rhs, Jacobian) or target (doublet), e.g. "J di,si|gfe 1".
    std::string describe(const host::Stamp &st);
    // The module's own requests in request order (the doublets and the
    // four stamp kinds; the integral's own after them are left out).
    std::vector<std::string> requests();

    // Node values into the loader's solution ("tran" unless the test chose
    // an analysis).
    void apply(host::Loader &ldr, const Bias &v, double ibrVal = 0.0, double idtVal = 0.0);
    // The values the module loaded at its own handles, by slot and stamp.
    std::map<std::string, double> loadedByRole(const host::Loader &ldr);
    // The values of the module's batch of a slot (1, 2, 3, 5), in handle order.
    std::vector<double> batch(const host::Loader &ldr, int slot);
    // The integral's doublet values (slot 4) in the doublets' order.
    std::vector<double> doubletValues(const host::Loader &ldr);
};

// Bit-identical doubles.
bool sameBits(double a, double b);

}  // namespace fama

#endif
