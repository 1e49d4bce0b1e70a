// Shared pieces of the benchmarks and the comparison driver: where the built
// libraries are, which library holds a build (by manifest), the parameter
// set of a build, an assembly that adds loaded values the way a real host
// does (one accumulator per stamp entry), and one instance set up on its own
// simulator, ready to load.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/assembly.h"
#include "host/instance.h"
#include "host/library.h"
#include "host/loader.h"
#include "host/sim.h"
#include "common/module_rig.h"

namespace vkrbench {

// <build>/lib, or $VKR_BENCH_LIB_DIR.
std::string libraryDir();

// Libraries of the directory (paths of the .so files beside a manifest), by name.
std::vector<std::string> libraries(const std::string &dir);

struct Located {
    std::string path;   // .so
    size_t index = 0;   // module index in the library
};
// The first library (by name) whose manifest lists the build; prefers a
// library where the build is the first module.
std::optional<Located> locateBuild(const std::string &dir, const std::string &build);

// Opened once per process and kept (the test host opens with RTLD_NODELETE).
host::Library &library(const std::string &path);

// Parameter set of a build and the magnitudes of its solution values: the
// module tests' generic-check parameter sets (tests/modules/*/generic.params).
using modtest::findParams;
using modtest::ParamSet;

// Adds every loaded value into the entry its stamp names, through one
// accumulator per (stamp, row, column): the O(1) pointer-into-the-matrix
// assembly of a real simulator, without a dense matrix.
class StampAssembly : public host::Assembly {
public:
    std::vector<double> F, Q;       // static / reactive residuals
    std::vector<double> G, C;       // 4 accumulators per stamp (row i, column j)
    void reset(int n) override;
    void addRhs(bool reactive, const host::Stamp &s, double v) override;
    void addJac(bool reactive, const host::Stamp &s, double v) override;
    // Sizes to n unknowns and the stamps made so far, resolves the stamps
    // into the arrays (the loader then adds without a call per value) and
    // zeroes everything. Stamps made later go through addRhs/addJac.
    void resolve(const std::deque<host::Stamp> &stamps, int n);

private:
    uint64_t tag_ = 0;
    int resolvedFor_ = -1;
    void publish();
};

// Instances of one module on a simulator of their own: ports on fresh nodes,
// the build's parameters, topology run, solution set from the magnitudes,
// the initial point loaded and accepted, the loader left at a transient time
// point with one full load done.
class Device {
public:
    Device(host::Module &m, const ParamSet &p, int count = 1);
    ~Device();
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    host::Module &module;
    host::Sim sim;
    host::Loader ldr;
    StampAssembly as;
    std::vector<std::unique_ptr<host::Instance>> insts;
    host::Instance &inst() { return *insts.front(); }

    // True when the last full load left only finite residuals.
    bool finiteResiduals() const;
};

// The slot table of a Device's loader with the hot slots replaced by the
// leanest host work possible: every loaded value added into one accumulator
// per stamp handle, pGetSol an array read, pGetDefault 0.0 (the test host's
// answer for a kind it holds no default for), the analysis mask, time and
// step flags of the device's point as constants. The other slots stay the
// test host's. Measures what a load costs the library itself.
class LeanLoader {
public:
    explicit LeanLoader(Device &d);
    VKR_ContribLoader *raw() { return &rec_; }
    // Makes this the loader the lean slots add into (per thread).
    void activate();

private:
    VKR_ContribLoader rec_{};
    std::vector<double> acc_;
    std::vector<double> x_;
    uint64_t mask_ = 0;
    double time_ = 0.0;
    int32_t initial_ = 0, final_ = 0;
    friend struct LeanSlots;
};

// A module of a located build, or null (library absent or build missing).
host::Module *findModule(const std::string &build, std::string *libPath = nullptr);

}  // namespace vkrbench
