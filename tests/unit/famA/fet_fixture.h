// Test fixture for the ferroelectric transistor builds linked into the test:
// each build registered in process through the module template, an instance
// on host nodes, direct access to its local state through a view that fits
// the build's frame, and a finite-difference check of the full load against
// the right-hand-side load.
//
// The builds of each frame are compiled in their own translation unit
// (fet_frame_<frame>.cpp, older runtime release only): a build's full load
// is the costly part of compiling a test, and one unit per frame keeps them
// in parallel.
#pragma once

#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <type_traits>
#include <vector>

#include "../../../modules/template/module_template.h"
#include "fet_device.h"
#include "host/assembly.h"
#include "host/instance.h"
#include "host/library.h"
#include "host/loader.h"
#include "host/sim.h"

namespace fama {

// The members of a build's local state that the tests read or set, whatever
// the frame's counts.
struct LocalView {
    std::span<double> RV;
    int32_t &execInvarFlag;
    std::span<void *> ops;  // creation order: _opddt4, _opidt3
    std::span<VKR_StampHandle> hStaticJac, hDoublet;
    std::span<double> held;
    std::span<double> mem;  // _mem__id<n>
    std::span<uint8_t> branchShared, frameBytes;
    int32_t &numBranchFlows;
    char *&branchFlow;
    char *&memBranchFlow;
};

template <class D>
LocalView localView(void *p) {
    auto *ls = static_cast<vkr::tmpl::LocalState<D> *>(p);
    return {{ls->RV.data(), ls->RV.size()},
            ls->execInvarFlag,
            {ls->ops.data(), ls->ops.size()},
            {ls->hStaticJac.data(), ls->hStaticJac.size()},
            {ls->hDoublet.data(), ls->hDoublet.size()},
            {ls->held.data(), ls->held.size()},
            {ls->mem.data(), ls->mem.size()},
            {ls->branchShared.data(), ls->branchShared.size()},
            {ls->frameBytes.data(), ls->frameBytes.size()},
            ls->numBranchFlows,
            ls->branchFlow,
            ls->memBranchFlow};
}

// The elements of one of the local state's arrays.
template <class S>
auto elements(const S &slots) {
    using T = std::remove_reference_t<decltype(slots[0])>;
    return std::vector<std::remove_const_t<T>>(slots.data(), slots.data() + slots.size());
}

// Instance parameters by position (33 reals, chargeModel, polarity).
struct FetParams {
    std::array<double, 33> r{};
    int32_t chargeModel = 2, polarity = 1;
    std::vector<double> reals() const { return {r.begin(), r.end()}; }
};
// A device with a hysteretic ferroelectric layer.
FetParams baseParams();

struct BuildRef {
    std::string name;
    std::string frame;  // "switch" (A002's), "leak" (A036's) or "eight" (A027's)
    host::RegisterFn reg;
    LocalView (*view)(void *);
    int events = 1;     // the host's event count for the module
};
template <class D>
BuildRef buildRef(const char *name, const char *frame) {
    return {name, frame, &vkr::tmpl::Module<D>::registerModule, &localView<D>, static_cast<int>(D::events.size())};
}
// The builds of each frame (fet_frame_switch.cpp, fet_frame_leak.cpp,
// fet_frame_eight.cpp) and all of them.
const std::vector<BuildRef> &switchGateBuilds();
const std::vector<BuildRef> &leakIntegralBuilds();
const std::vector<BuildRef> &eightTermBuilds();
const std::vector<BuildRef> &allBuilds();
const BuildRef &buildRef(const std::string &build);
host::RegisterFn registerFn(const std::string &build);
// The module's shape as a manifest gives it; `events` overrides the
// build's event count (-1: the build's).
host::ModuleInfo moduleInfo(const std::string &build, int events = -1);
// A transistor build's shape: its name as build and configuration, the
// model "fet", 33 reals, 2 integers and the given nodes, aux entries and
// events.
host::ModuleInfo shapeOf(const std::string &build, std::vector<std::string> ports, std::vector<std::string> internal,
                         int aux, int events = 0);

// A host module of a transistor build registered in process, and an
// instance "X1" of it with the parameters, each port connected to a new node
// of the port's name.
std::unique_ptr<host::Module> makeModule(host::RegisterFn reg, const host::ModuleInfo &info);
std::unique_ptr<host::Instance> makeInstance(host::Sim &sim, host::Module &m, const FetParams &p);

// The build of this name in a frame's list of build records.
template <class List>
const auto &byName(const List &builds, const std::string &name, const std::string &kind) {
    for (const auto &b : builds)
        if (b.name == name) return b;
    throw std::invalid_argument("no " + kind + " build " + name);
}

// An instance "X1" of a build on its own sim, with its ports d, g, s, b,
// destroyed with the holder. `Ref` is the frame's build record: its
// registration and the view of its local state.
template <class Ref>
class FetInstance {
public:
    FetInstance(const Ref &r, const host::ModuleInfo &info, const FetParams &p, bool setupNow)
        : ref(r), module(makeModule(r.reg, info)), inst(makeInstance(sim, *module, p)) {
        d = inst->port(0);
        g = inst->port(1);
        s = inst->port(2);
        b = inst->port(3);
        if (setupNow) setup();
    }
    ~FetInstance() {
        if (inst && inst->finalized && !inst->destroyed) module->destroy(*inst);
    }
    FetInstance(const FetInstance &) = delete;
    FetInstance &operator=(const FetInstance &) = delete;

    Ref ref;
    host::Sim sim;
    std::unique_ptr<host::Module> module;
    std::unique_ptr<host::Instance> inst;
    VKR_StateVar *d, *g, *s, *b;

    VKR_DeviceInst *raw() { return inst->raw(); }
    auto ls() { return viewOf(*inst); }
    auto viewOf(host::Instance &x) { return ref.view(x.raw()->pPrivate); }
    double rv(int i) { return ls().RV[i]; }
    void setup() { ASSERT_EQ(module->setup(*inst), 1); }

protected:
    // The values into the loader's solution, skipping the variables the
    // build lacks (null); a loader without an analysis mask gets the
    // "tran" mask, so loads run as transient points unless the test chose
    // an analysis.
    void assign(host::Loader &ldr, std::initializer_list<std::pair<VKR_StateVar *, double>> values) {
        ldr.solution.resize(sim.numUnknowns(), 0.0);
        if (ldr.analysisMask == 0) ldr.analysisMask = sim.formMask({"tran"});
        for (const auto &[sv, x] : values)
            if (sv) ldr.set(sv, x);
    }
};

// A frame's handles of a loader slot (1 static residuals, 2 reactive, 3
// static Jacobian, 5 reactive Jacobian).
template <class View>
std::span<VKR_StampHandle> slotHandles(const View &v, int slot) {
    return slot == 1 ? v.hStaticRhs : slot == 2 ? v.hReactiveRhs : slot == 3 ? v.hStaticJac : v.hReactiveJac;
}

// Node values: d, g, s, b, gfe, di, si.
struct Bias {
    double d, g, s, b, gfe, di, si;
};

class Fet : public FetInstance<BuildRef> {
public:
    explicit Fet(const std::string &build, const FetParams &p = baseParams(), bool setupNow = true,
                 int hostEvents = -1);
    std::string build;
    VKR_StateVar *gfe;

    VKR_StateVar *di() { return raw()->pAuxVars[0]; }
    VKR_StateVar *si() { return raw()->pAuxVars[1]; }
    VKR_StateVar *ibr() { return raw()->pAuxVars[2]; }
    VKR_StateVar *ddtVar();
    VKR_StateVar *idtVar();

    // Writes the node values (and the other unknowns) into the loader's
    // solution; a loader without an analysis mask gets the "tran" mask.
    void apply(host::Loader &ldr, const Bias &v, double ibrVal = 0.0, double ddtVal = 0.0,
               double idtVal = 0.0);
    // Every unknown the module's loads read.
    std::vector<int> unknowns();
};

// The batch of one slot that the module itself handed over (not an operator's).
const host::LoadBatch *moduleBatch(const host::Loader &ldr, int slot, Fet &f);
// The batch of a slot whose stamps are these handles (null: none).
const host::LoadBatch *batchAt(const host::Loader &ldr, int slot, std::span<const VKR_StampHandle> handles);
// A stamp as its kind and the names of its variables (`name`; "" for none),
// with its flag: "R a,b 0" static and "Q a,b 1" reactive right-hand side,
// "J r,r|c,c 1" static and "C r,r|c,c 1" reactive Jacobian, "D r|c,c t k" a
// doublet with its target and dependency kind.
std::string describeStamp(const host::Stamp &st, const std::function<std::string(const VKR_StateVar *)> &name);
// The value loaded at the stamp of request `seq` (its place among the
// instance's requests; one instance per sim).
double loadedAtRequest(const host::Loader &ldr, int seq);

// One load's values by stamp: the loader slot, the stamp's kind, ends and
// reactive argument as state-variable ids, and the how-many-th load of that
// stamp in the load. Instances of one topology on their own sims number
// their variables alike, so keys compare across builds.
using StampKey = std::tuple<int, int, std::array<int, 4>, int, int>;
std::map<StampKey, double> loadedByKey(const host::Loader &ldr);
// The node collapse's cases: feThick at instantiation (0.0, -0.0, NaN,
// `set`) against feThick at the load (0.0, `set`), with the error text each
// load reports ("" where the two agree) and a name for the case.
struct CollapseCase {
    double atFinalize, atLoad;
    bool collapsed;
    std::string want, what;
};
std::vector<CollapseCase> collapseCases(double set);

// The node collapse's report of one load begun with `before` messages:
// none where `want` is empty, else the error `want` and the "exit" request
// with the running loader.
void expectCollapseReport(const host::Sim &sim, size_t before, const std::string &want, const VKR_DeviceInst *inst,
                          host::Loader &l, const std::string &what);

// Full load against central differences of the right-hand-side load, static
// and reactive parts, over every unknown the module reads.
void expectJacobianMatchesDifferences(Fet &f, host::Loader &ldr, const std::string &what,
                                      double relTol = 2e-6);

// The same for any instance: over the given unknowns, each with the typical
// magnitude that sets its step.
struct Unknown {
    int id;
    double floor;
};
void expectJacobianMatchesDifferences(host::Sim &sim, host::Module &module, host::Instance &inst,
                                      host::Loader &ldr, const std::vector<Unknown> &unknowns,
                                      const std::string &what, double relTol = 2e-6);

// --- the module block of an older-release snapshot ----------------------------
// Its first word is the block's serializer, the `_RV` doubles follow it.
using BlockSerializer = int32_t (*)(FILE *, void *, int32_t);
inline BlockSerializer serializerOf(const host::Snapshot &s) {
    return *static_cast<BlockSerializer *>(s.state->pModuleBlock);
}
inline double *blockValues(const host::Snapshot &s) {
    return reinterpret_cast<double *>(static_cast<char *>(s.state->pModuleBlock) + sizeof(void *));
}

// The bytes the block's serializer writes to a state file.
inline std::vector<unsigned char> blockStream(const host::Snapshot &s) {
    FILE *file = std::tmpfile();
    if (!file) {
        ADD_FAILURE() << "no temporary file";
        return {};
    }
    EXPECT_EQ(serializerOf(s)(file, s.state->pModuleBlock, 0), 0);
    std::vector<unsigned char> bytes(static_cast<size_t>(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    return bytes;
}

// The block read through its serializer from a state file holding `bytes`
// (possibly fewer than it writes): the direction it reports, -1 without a
// file.
inline int32_t readBlockStream(const host::Snapshot &s, const void *bytes, size_t n) {
    FILE *file = std::tmpfile();
    if (!file) {
        ADD_FAILURE() << "no temporary file";
        return -1;
    }
    EXPECT_EQ(std::fwrite(bytes, 1, n, file), n);
    std::rewind(file);
    const int32_t dir = serializerOf(s)(file, s.state->pModuleBlock, 1);
    std::fclose(file);
    return dir;
}
inline int32_t readBlockStream(const host::Snapshot &s, const std::vector<unsigned char> &bytes) {
    return readBlockStream(s, bytes.data(), bytes.size());
}

}  // namespace fama

#endif
