// Test fixture for the ferroelectric transistor builds linked into the test:
// each build registered in process through the module template, an instance
// on host nodes, direct access to its local state, and a finite-difference
// check of the full load against the right-hand-side load.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "../../../modules/ferroelectric_transistor/fet_builds.h"
#include "fet_device.h"
#include "host/assembly.h"
#include "host/instance.h"
#include "host/library.h"
#include "host/loader.h"
#include "host/sim.h"

namespace fama {

// Every build of the switching-gate frame shares this local-state layout.
using LocalState = vkr::tmpl::LocalState<vkr::fet::A002>;

// The elements of one of the local state's arrays.
template <class S>
auto elements(S &slots) {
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
    host::RegisterFn reg;
};
const std::vector<BuildRef> &allBuilds();
host::RegisterFn registerFn(const std::string &build);
host::ModuleInfo moduleInfo(const std::string &build);

// Node values: d, g, s, b, gfe, di, si.
struct Bias {
    double d, g, s, b, gfe, di, si;
};

class Fet {
public:
    explicit Fet(const std::string &build, const FetParams &p = baseParams(), bool setupNow = true);
    ~Fet();
    Fet(const Fet &) = delete;
    Fet &operator=(const Fet &) = delete;
    std::string build;
    host::Sim sim;
    std::unique_ptr<host::Module> module;
    std::unique_ptr<host::Instance> inst;
    VKR_StateVar *d, *g, *s, *b, *gfe;

    VKR_DeviceInst *raw() { return inst->raw(); }
    LocalState *ls() { return static_cast<LocalState *>(raw()->pPrivate); }
    double rv(int i) { return ls()->RV[i]; }
    VKR_StateVar *di() { return raw()->pAuxVars[0]; }
    VKR_StateVar *si() { return raw()->pAuxVars[1]; }
    VKR_StateVar *ibr() { return raw()->pAuxVars[2]; }
    VKR_StateVar *ddtVar();
    VKR_StateVar *idtVar();
    void setup() { ASSERT_EQ(module->setup(*inst), 1); }

    // Writes the node values (and the other unknowns) into the loader's
    // solution; a loader without an analysis mask gets the "tran" mask.
    void apply(host::Loader &ldr, const Bias &v, double ibrVal = 0.0, double ddtVal = 0.0,
               double idtVal = 0.0);
    // Every unknown the module's loads read.
    std::vector<int> unknowns();
};

// The batch of one slot that the module itself handed over (not an operator's).
const host::LoadBatch *moduleBatch(const host::Loader &ldr, int slot, Fet &f);

// Full load against central differences of the right-hand-side load, static
// and reactive parts, over every unknown the module reads.
void expectJacobianMatchesDifferences(Fet &f, host::Loader &ldr, const std::string &what,
                                      double relTol = 2e-6);

}  // namespace fama
