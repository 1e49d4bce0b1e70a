/*
 * Runs builds that contain a time integral, from the branch and flow frames, through one fixture.
 * The accessors hide where each topology keeps its variables; role() and describe() build on them
 * to name stamps independently of position. apply() sets a solution, and after a load the batch
 * functions find the module's values through its stored handles.
 */
#include "idt_fixture.h"
#if !VKR_NEWER_RELEASE

#include <cstring>

#include "vkr/module.h"
#include "vkr/serialize.h"

namespace fama {

// Compares representations: 0.0 and -0.0 differ, while a NaN equals another with the same bits.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Joins both frames once, on the first call: nine branch builds, then seven flow builds.
const std::vector<IdtBuildRef> &idtBuilds() {
    static const std::vector<IdtBuildRef> all = [] {
        std::vector<IdtBuildRef> v = branchGateBuilds();
        const auto &flow = flowGateBuilds();
        v.insert(v.end(), flow.begin(), flow.end());
        return v;
    }();
    return all;
}

const IdtBuildRef &idtBuild(const std::string &name) { return byName(idtBuilds(), name, "integral-derivative"); }

namespace {
host::ModuleInfo infoOf(const IdtBuildRef &r, int events) {
    return shapeOf(r.name, r.ports, r.internal, r.aux, events);
}
}  // namespace

IdtFet::IdtFet(const std::string &bld, const FetParams &p, bool setupNow, int events)
    : FetInstance(idtBuild(bld), infoOf(idtBuild(bld), events), p, setupNow), build(bld) {}

VKR_StateVar *IdtFet::gfe() { return gfePort() ? raw()->pNodeVars[4] : raw()->pAuxVars[1]; }
// With gfe as a port, si directly follows di at index 1. Otherwise gfe takes index 1, and si is at
// 2, or at 3 when a fourth internal node sits between them.
VKR_StateVar *IdtFet::si() {
    if (gfePort()) return raw()->pAuxVars[1];
    return raw()->pAuxVars[ref.internal.size() == 4 ? 3 : 2];
}
VKR_StateVar *IdtFet::spare() { return ref.internal.size() == 4 ? raw()->pAuxVars[2] : nullptr; }
// The branch current follows the internal nodes, so three internal nodes put it at index 3. Flow
// builds have none and get null.
VKR_StateVar *IdtFet::ibr() {
    return ref.frame == "branch" ? raw()->pAuxVars[ref.internal.size()] : nullptr;
}
VKR_StateVar *IdtFet::idt() { return VKR_getBranchVar_idt(integral()); }

// The spare node is not in the list and gives "?".
std::string IdtFet::role(const VKR_StateVar *sv) {
    if (!sv) return "";
    const std::pair<const VKR_StateVar *, const char *> roles[] = {
        {d, "d"}, {g, "g"}, {s, "s"}, {b, "b"}, {gfe(), "gfe"}, {di(), "di"}, {si(), "si"}, {ibr(), "ibr"},
        {idt(), "idt"}};
    for (const auto &[v, name] : roles)
        if (v == sv) return name;
    return "?";
}

std::string IdtFet::describe(const host::Stamp &st) {
    return describeStamp(st, [this](const VKR_StateVar *sv) { return role(sv); });
}

std::vector<std::string> IdtFet::requests() {
    std::vector<std::string> out;
    VKR_StateVar *iv = idt();
    for (const host::Stamp *st : sim.stampsOf(raw())) {
        // The integral's own requests (its row and its diagonal) end the list.
        const bool own = st->kind != host::StampKind::Doublet && st->args[0] == iv;
        if (own) break;
        out.push_back(describe(*st));
    }
    return out;
}

void IdtFet::apply(host::Loader &ldr, const Bias &v, double ibrVal, double idtVal) {
    assign(ldr, {{d, v.d}, {g, v.g}, {s, v.s}, {b, v.b}, {gfe(), v.gfe},
                 {di(), v.di}, {si(), v.si}, {ibr(), ibrVal}, {idt(), idtVal}});
}

std::vector<double> IdtFet::batch(const host::Loader &ldr, int slot) {
    const host::LoadBatch *b = batchAt(ldr, slot, slotHandles(ls(), slot));
    if (!b) {
        ADD_FAILURE() << build << ": no module batch in slot " << slot;
        return {};
    }
    return b->values;
}

// Slot 4 is left out; doubletValues() reads it.
std::map<std::string, double> IdtFet::loadedByRole(const host::Loader &ldr) {
    std::map<std::string, double> out;
    for (int slot : {1, 2, 3, 5}) {
        const host::LoadBatch *b = batchAt(ldr, slot, slotHandles(ls(), slot));
        if (!b) continue;
        for (size_t k = 0; k < b->stamps.size(); ++k) out[describe(*b->stamps[k])] = b->values[k];
    }
    return out;
}

// Values follow the order of hDoublet, not the loading order. A handle that was not loaded adds
// nothing, so the result can be shorter than the handle list.
std::vector<double> IdtFet::doubletValues(const host::Loader &ldr) {
    std::vector<double> out;
    for (VKR_StampHandle h : ls().hDoublet)
        for (const host::LoadBatch *b : ldr.batchesOf(4))
            for (size_t k = 0; k < b->stamps.size(); ++k)
                if (b->stamps[k] == host::Stamp::from(h)) out.push_back(b->values[k]);
    return out;
}

}  // namespace fama

#endif
