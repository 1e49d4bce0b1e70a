// Test fixture for the tunnelling transistor builds linked into the test:
// each build registered in process through its frame, an instance on host
// nodes with the b-ground branch current as an unknown, direct access to the
// _RV slots and the invariant cache, and a finite-difference check of the
// full load against the right-hand-side load.
#pragma once

#include "vkr/records.h"
#if VKR_NEWER_RELEASE

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "../../../modules/tunnelling_transistor/tfet_builds.h"
#include "host/assembly.h"
#include "host/instance.h"
#include "host/library.h"
#include "host/loader.h"
#include "host/sim.h"

namespace famb {

using namespace vkr::tfet;

struct BuildRef {
    std::string name;
    host::RegisterFn reg;
    Build build;
    Topology topo;
    int numStaticRhs, numReactiveRhs, numStaticJac, numReactiveJac;
    int32_t *(*flag)(VKR_DeviceInst *);    // execInvarFlag
    double *(*cache)(VKR_DeviceInst *);    // invarCache (45 doubles)
    size_t localSize;                      // sizeof the local state
};
const std::vector<BuildRef> &allBuilds();
const BuildRef &buildRef(const std::string &name);
host::ModuleInfo moduleInfo(const std::string &build);

// Instance parameters by position (P0..P35) and the polarity I0.
struct Params {
    std::array<double, 36> r{};
    int32_t polarity = 1;
    std::vector<double> reals() const { return {r.begin(), r.end()}; }
};
// A device whose tunnelling sets in near vgs = 0.35 V (half band gap 0.3 V,
// source offset -0.05 V) with pinning at Vth = 0.4 V + 0.05·vds.
Params baseParams();

class Tfet {
public:
    // setupNow false: the caller sets simulator parameters first, then setup().
    explicit Tfet(const std::string &build, const Params &p = baseParams(), bool setupNow = true);
    ~Tfet();
    Tfet(const Tfet &) = delete;
    Tfet &operator=(const Tfet &) = delete;

    host::Sim sim;
    BuildRef ref;
    std::unique_ptr<host::Module> module;
    std::unique_ptr<host::Instance> inst;
    VKR_StateVar *d, *g, *s, *b;
    std::unique_ptr<host::Loader> ldr;

    VKR_DeviceInst *raw() { return inst->raw(); }
    void setup();
    int brId() const;
    std::vector<int> unknowns() const;   // g, s, d, b, br

    // Solution values (br: the b-ground branch current).
    void bias(double vd, double vg, double vs, double vb = 0.0, double ibr = 0.0);
    // One load into a cleared assembly and cleared records.
    void load();
    void loadRhs();
    // Values of the module's batch in loader slot 1, 2, 3 or 5 of the last load.
    std::vector<double> batch(int slot) const;

    double rv(int i);                        // through getOutVarInfo
    std::array<double, kNumRV> rvs();
    int32_t &flag() { return *ref.flag(raw()); }
    double *cache() { return ref.cache(raw()); }
};

// Every Jacobian entry of the full load against central differences of the
// right-hand-side load, at the fixture's present bias.
void expectJacobianMatchesDifferences(Tfet &t, double relTol = 1e-6);

// Bit-for-bit equality of doubles (NaN payloads and signed zeros included).
bool sameBits(double a, double b);
::testing::AssertionResult sameBits(const std::vector<double> &a, const std::vector<double> &b);

}  // namespace famb

#endif
