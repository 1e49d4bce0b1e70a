// Test fixture for the builds of the gate-to-bulk frame without operators
// (A119, A122 and theirs), linked into the test: an instance on host nodes
// in the build's topology (ports d, g, s, b; internal di, gfe, si with the
// unread entry or gdum between di and gfe where the build has it, the two
// gate-dummy currents after them), direct access to its local state, its
// stamps by the roles of their variables and its loaded values by role, so
// that builds whose stamps sit in other places compare value for value.
#pragma once

#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <map>

#include "idt_fixture.h"

namespace fama {

struct GateBulkBuild {
    std::string name;
    host::RegisterFn reg;
    IdtView (*view)(void *);  // the local state's members (no operators)
    std::vector<std::string> internal;
    int aux;
    int nullDescriptorLine;
    bool collapse;
};
template <class D>
GateBulkBuild gateBulkBuild(const char *name) {
    return {name,
            &vkr::tmpl::Module<D>::registerModule,
            &idtView<D>,
            std::vector<std::string>(D::internal.begin(), D::internal.end()),
            D::numAux,
            D::nullDescriptorLine,
            D::kCollapse};
}
// The builds of the frame (fet_frame_gate_bulk.cpp).
const std::vector<GateBulkBuild> &gateBulkBuilds();
const GateBulkBuild &gateBulkBuild(const std::string &name);

// Solution values: the nodes, V(gdum) and the gate-dummy currents.
struct GateBias {
    double d, g, s, b, gfe, di, si;
    double gdum = 0.0, iG = 0.0, iGfe = 0.0;
};

class GateBulkFet : public FetInstance<GateBulkBuild> {
public:
    explicit GateBulkFet(const std::string &build, const FetParams &p = baseParams(), bool setupNow = true);

    bool dummy() const { return ref.aux == 6; }
    VKR_StateVar *di() { return raw()->pAuxVars[0]; }
    VKR_StateVar *gfe() { return raw()->pAuxVars[ref.internal.size() == 4 ? 2 : 1]; }
    VKR_StateVar *si() { return raw()->pAuxVars[ref.internal.size() == 4 ? 3 : 2]; }
    VKR_StateVar *gdum() { return dummy() ? raw()->pAuxVars[1] : nullptr; }
    VKR_StateVar *iG() { return dummy() ? raw()->pAuxVars[4] : nullptr; }
    VKR_StateVar *iGfe() { return dummy() ? raw()->pAuxVars[5] : nullptr; }

    // "d", "g", "s", "b", "di", "gfe", "si", "gdum", "iG" (the g-gdum
    // current), "iGfe" (gfe-gdum), "" for none, "?" for another.
    std::string role(const VKR_StateVar *sv);
    std::string describe(const host::Stamp &st) {
        return describeStamp(st, [this](const VKR_StateVar *v) { return role(v); });
    }
    // The module's requests in request order, and its handles of a slot (1,
    // 2, 3, 5) in storage order, described.
    std::vector<std::string> requests();
    std::vector<std::string> stored(int slot);
    // The reports as "name a,b kind".
    std::vector<std::string> reports();

    // The solution into the loader ("tran" unless the test chose an analysis).
    void apply(host::Loader &ldr, const GateBias &v);
    std::vector<Unknown> unknowns();
    // The loaded values by stamp, and a slot's batch in handle order.
    std::map<std::string, double> loadedByRole(const host::Loader &ldr);
    std::vector<double> batch(const host::Loader &ldr, int slot);
    std::span<VKR_StampHandle> handles(int slot);
};

}  // namespace fama

#endif
