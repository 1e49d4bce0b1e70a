/*
 * Runs one gate-to-bulk build on host nodes and translates its stamps into role names. A build
 * name is resolved in the table, its shape creates the instance, and apply() puts a bias into the
 * loader. After the test has run a load, loadedByRole() and batch() find the module's batches
 * through the handles in the local state.
 */
#include "fet_gate_bulk_fixture.h"
#if !VKR_NEWER_RELEASE

namespace fama {

const GateBulkBuild &gateBulkBuild(const std::string &name) { return byName(gateBulkBuilds(), name, "gate-to-bulk"); }

namespace {
host::ModuleInfo infoOf(const GateBulkBuild &r) { return shapeOf(r.name, {"d", "g", "s", "b"}, r.internal, r.aux); }
}  // namespace

GateBulkFet::GateBulkFet(const std::string &build, const FetParams &p, bool setupNow)
    : FetInstance(gateBulkBuild(build), infoOf(gateBulkBuild(build)), p, setupNow) {}

// The early return for null keeps it from matching gdum, iG or iGfe, which are null without the
// gate dummy. An unread internal entry gives "?".
std::string GateBulkFet::role(const VKR_StateVar *sv) {
    if (!sv) return "";
    const std::pair<const VKR_StateVar *, const char *> roles[] = {
        {d, "d"},         {g, "g"},       {s, "s"},       {b, "b"},     {di(), "di"},
        {gfe(), "gfe"},   {si(), "si"},   {gdum(), "gdum"}, {iG(), "iG"}, {iGfe(), "iGfe"}};
    for (const auto &[v, name] : roles)
        if (v && v == sv) return name;
    return "?";
}

std::vector<std::string> GateBulkFet::requests() {
    std::vector<std::string> out;
    for (const host::Stamp *st : sim.stampsOf(raw())) out.push_back(describe(*st));
    return out;
}

std::span<VKR_StampHandle> GateBulkFet::handles(int slot) { return slotHandles(ls(), slot); }

std::vector<std::string> GateBulkFet::stored(int slot) {
    std::vector<std::string> out;
    for (VKR_StampHandle h : handles(slot)) out.push_back(describe(*host::Stamp::from(h)));
    return out;
}

// The simulator's list covers more than one instance, so it is filtered by the raw instance
// pointer.
std::vector<std::string> GateBulkFet::reports() {
    std::vector<std::string> out;
    for (const host::UnnamedBranchReport &r : sim.unnamedBranches)
        if (r.inst == raw()) out.push_back(r.name + " " + role(r.a) + "," + role(r.b) + " " + std::to_string(r.kind));
    return out;
}

void GateBulkFet::apply(host::Loader &ldr, const GateBias &v) {
    assign(ldr, {{d, v.d}, {g, v.g}, {s, v.s}, {b, v.b}, {gfe(), v.gfe},
                 {di(), v.di}, {si(), v.si}, {gdum(), v.gdum}, {iG(), v.iG}, {iGfe(), v.iGfe}});
}

// Steps are 1e-3 for node variables and 1e-9 for the two currents; null variables are skipped.
std::vector<Unknown> GateBulkFet::unknowns() {
    std::vector<Unknown> u;
    for (VKR_StateVar *sv : {d, g, s, b, gfe(), di(), si(), gdum()})
        if (sv) u.push_back({sv->svId, 1e-3});
    for (VKR_StateVar *sv : {iG(), iGfe()})
        if (sv) u.push_back({sv->svId, 1e-9});
    return u;
}

// A slot without a matching batch is skipped silently, unlike in batch(). Stamps with the same
// description share one key, and the later value stays.
std::map<std::string, double> GateBulkFet::loadedByRole(const host::Loader &ldr) {
    std::map<std::string, double> out;
    for (int slot : {1, 2, 3, 5}) {
        const host::LoadBatch *b = batchAt(ldr, slot, handles(slot));
        if (!b) continue;
        for (size_t k = 0; k < b->stamps.size(); ++k) out[describe(*b->stamps[k])] = b->values[k];
    }
    return out;
}

std::vector<double> GateBulkFet::batch(const host::Loader &ldr, int slot) {
    const host::LoadBatch *b = batchAt(ldr, slot, handles(slot));
    if (!b) {
        // ADD_FAILURE does not end the test, so callers receive an empty vector and must check its
        // size before indexing.
        ADD_FAILURE() << ref.name << ": no module batch in slot " << slot;
        return {};
    }
    return b->values;
}

}  // namespace fama

#endif
