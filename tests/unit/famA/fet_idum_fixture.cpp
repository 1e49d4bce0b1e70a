#include "fet_idum_fixture.h"
#if !VKR_NEWER_RELEASE

#include <stdexcept>

#include "vkr/module.h"
#include "vkr/serialize.h"

namespace fama {

const IdumBuild &idumBuild(const std::string &name) {
    for (const IdumBuild &b : idumBuilds())
        if (b.name == name) return b;
    throw std::invalid_argument("no integrator-node build " + name);
}

IdumFet::IdumFet(const std::string &build, const FetParams &p, bool setupNow) : ref(idumBuild(build)) {
    module = makeModule(ref.reg, ref.idumNode ? shapeOf(ref.name, {"d", "g", "s", "b"}, {"di", "gfe", "idum", "si"}, 5,
                                                            ref.events)
                                              : shapeOf(ref.name, {"d", "g", "s", "b", "gfe"}, {"di", "si"}, 3,
                                                        ref.events));
    inst = makeInstance(sim, *module, p);
    d = inst->port(0);
    g = inst->port(1);
    s = inst->port(2);
    b = inst->port(3);
    if (setupNow) setup();
}

IdumFet::~IdumFet() {
    if (inst && inst->finalized && !inst->destroyed) module->destroy(*inst);
}

void IdumFet::apply(host::Loader &ldr, const IdumBias &v) {
    ldr.solution.resize(sim.numUnknowns(), 0.0);
    if (ldr.analysisMask == 0) ldr.analysisMask = sim.formMask({"tran"});
    ldr.set(d, v.d);
    ldr.set(g, v.g);
    ldr.set(s, v.s);
    ldr.set(b, v.b);
    ldr.set(gfe(), v.gfe);
    ldr.set(di(), v.di);
    ldr.set(si(), v.si);
    if (idum()) ldr.set(idum(), v.idum);
    ldr.set(ibr(), v.ibr);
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
    const IdumView v = ls();
    const std::span<VKR_StampHandle> handles = slot == 1   ? v.hStaticRhs
                                               : slot == 2 ? v.hReactiveRhs
                                               : slot == 3 ? v.hStaticJac
                                                           : v.hReactiveJac;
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
