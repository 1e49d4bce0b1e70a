/*
 * Drives one integrator-node build: the constructor picks the topology from the table entry,
 * apply() writes a bias, and loaded() returns what the module put into a slot after a load.
 * unknowns() supplies the variables and step sizes for derivative checks.
 */
#include "fet_idum_fixture.h"
#if !VKR_NEWER_RELEASE

#include "vkr/module.h"
#include "vkr/serialize.h"

namespace fama {

const IdumBuild &idumBuild(const std::string &name) { return byName(idumBuilds(), name, "integrator-node"); }

namespace {
// The auxiliary count is the internal nodes plus the branch current: 4 + 1 = 5 with idum, 2 + 1 =
// 3 without, which puts ibr() at index 4 or 2.
host::ModuleInfo infoOf(const IdumBuild &r) {
    return r.idumNode ? shapeOf(r.name, {"d", "g", "s", "b"}, {"di", "gfe", "idum", "si"}, 5, r.events)
                      : shapeOf(r.name, {"d", "g", "s", "b", "gfe"}, {"di", "si"}, 3, r.events);
}
}  // namespace

IdumFet::IdumFet(const std::string &build, const FetParams &p, bool setupNow)
    : FetInstance(idumBuild(build), infoOf(idumBuild(build)), p, setupNow) {}

void IdumFet::apply(host::Loader &ldr, const IdumBias &v) {
    assign(ldr, {{d, v.d}, {g, v.g}, {s, v.s}, {b, v.b}, {gfe(), v.gfe},
                 {di(), v.di}, {si(), v.si}, {idum(), v.idum}, {ibr(), v.ibr}});
}

std::vector<Unknown> IdumFet::unknowns() {
    std::vector<Unknown> u;
    for (VKR_StateVar *sv : {d, g, s, b, gfe(), di(), si()}) u.push_back({sv->svId, 1e-3});
    // V(idum) is a charge in the net charge's units.
    if (idum()) u.push_back({idum()->svId, 1e-16});
    u.push_back({ibr()->svId, 1e-9});
    return u;
}

std::vector<double> IdumFet::loaded(const host::Loader &ldr, int slot) {
    const std::span<VKR_StampHandle> handles = slotHandles(ls(), slot);
    // A batch counts as the module's when its stamps equal the stored handles in number, identity
    // and order; the first match is returned.
    for (const host::LoadBatch *b : ldr.batchesOf(slot)) {
        if (b->stamps.size() != handles.size()) continue;
        bool ours = true;
        for (size_t k = 0; k < handles.size(); ++k) ours = ours && b->stamps[k] == host::Stamp::from(handles[k]);
        if (ours) return b->values;
    }
    ADD_FAILURE() << ref.name << ": no module batch in slot " << slot;
    return {};
}

}  // namespace fama

#endif
