/*
 * Builds the benchmark fixtures: finds a module by its manifest, sets up instances of it on a
 * private simulator and gives their loaded values somewhere to go. A Device must come first,
 * because its constructor makes the stamps, sets the solution and runs the loads that a LeanLoader
 * then copies from. StampAssembly adds into flat arrays whose addresses the base class holds, so
 * code that may move them has to publish again. The lean slots reach their loader through a
 * thread-local pointer, which activate() must set before a load uses them.
 */
#include "bench_common.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>

namespace vkrbench {

std::string libraryDir() {
    const char *env = std::getenv("VKR_BENCH_LIB_DIR");
    // A variable that is set but empty counts as unset, so the compiled-in directory is used.
    return env && *env ? env : VKR_BENCH_LIB_DIR;
}

namespace {

bool endsWith(const std::string &s, const std::string &tail) {
    // The length test comes first because the unsigned subtraction would wrap for a string shorter
    // than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::vector<std::string> libraries(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (!endsWith(n, ".so")) continue;
            std::string base = dir + "/" + n.substr(0, n.size() - 3);
            // For "x.so" the file "x.manifest" must open, otherwise the library is left out.
            if (std::ifstream(base + ".manifest").good()) out.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    // readdir gives no fixed order; sorting makes "first library" in locateBuild repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<Located> locateBuild(const std::string &dir, const std::string &build) {
    std::optional<Located> any;
    for (const std::string &so : libraries(dir)) {
        host::Manifest m;
        try {
            m = modtest::manifestOf(so);
        } catch (const std::exception &) {
            // A library whose manifest cannot be read is passed over, so it does not end the
            // search.
            continue;
        }
        for (size_t i = 0; i < m.modules.size(); ++i) {
            if (m.modules[i].build != build) continue;
            // Index 0 ends the search at once, while other hits only fill the fallback. With the
            // build at index 2 in a.so and index 0 in b.so, b.so is returned.
            if (i == 0) return Located{so, i};
            if (!any) any = Located{so, i};
        }
    }
    return any;
}

host::Library &library(const std::string &path) {
    static std::map<std::string, std::unique_ptr<host::Library>> open;
    // If the constructor throws, the slot stays null and the next call tries again. References
    // handed out survive later insertions, since the map holds pointers.
    auto &slot = open[path];
    if (!slot) slot = std::make_unique<host::Library>(path);
    return *slot;
}

host::Module *findModule(const std::string &build, std::string *libPath) {
    auto loc = locateBuild(libraryDir(), build);
    if (!loc) return nullptr;
    // Written only on success; a failed lookup leaves the caller's string as it was.
    if (libPath) *libPath = loc->path;
    return &library(loc->path).module(loc->index);
}

// ------------------------------------------------------------------
// StampAssembly
// ------------------------------------------------------------------
void StampAssembly::reset(int n) {
    F.assign(n, 0.0);
    Q.assign(n, 0.0);
    std::fill(G.begin(), G.end(), 0.0);
    std::fill(C.begin(), C.end(), 0.0);
    // assign may have moved F and Q, so their addresses are handed over again.
    publish();
}

void StampAssembly::resolve(const std::deque<host::Stamp> &stamps, int n) {
    G.assign(stamps.size() * 4, 0.0);
    C.assign(stamps.size() * 4, 0.0);
    tag_ = host::embedStamps(host::resolveStamps(stamps, n, [](const host::Stamp &s, int i, int j) {
        // Four consecutive slots per stamp, the same layout as in addJac: seq 3, row 1, column 0
        // gives 3 * 4 + 2 + 0 = 14.
        return static_cast<int>(static_cast<size_t>(s.seq) * 4 + 2 * i + j);
    }));
    // Must be set before reset, whose publish compares it with the size of F to decide whether the
    // tag is passed.
    resolvedFor_ = n;
    reset(n);
}

// Row targets hold for the size they were resolved for only.
void StampAssembly::publish() {
    Assembly::publish(F.data(), Q.data(), G.data(), C.data(), static_cast<int>(F.size()) == resolvedFor_ ? tag_ : 0);
}

void StampAssembly::addRhs(bool reactive, const host::Stamp &s, double v) {
    std::vector<double> &vec = reactive ? Q : F;
    // The value enters the first row with plus and the second with minus; a row that is negative
    // or past the end takes nothing.
    if (s.row[0] >= 0 && static_cast<size_t>(s.row[0]) < vec.size()) vec[s.row[0]] += v;
    if (s.row[1] >= 0 && static_cast<size_t>(s.row[1]) < vec.size()) vec[s.row[1]] -= v;
}

void StampAssembly::addJac(bool reactive, const host::Stamp &s, double v) {
    std::vector<double> &acc = reactive ? C : G;
    const size_t base = static_cast<size_t>(s.seq) * 4;
    if (acc.size() < base + 4) {
        // A stamp made after resolve grows the array, which may move it, hence the publish.
        acc.resize(base + 4, 0.0);
        publish();
    }
    for (int i = 0; i < 2; ++i) {
        if (s.row[i] < 0) continue;
        for (int j = 0; j < 2; ++j) {
            if (s.col[j] < 0) continue;
            // Entries (0,0) and (1,1) get +v, (0,1) and (1,0) get -v.
            acc[base + 2 * i + j] += ((i == 0) == (j == 0)) ? v : -v;
        }
    }
}

// ------------------------------------------------------------------
// Device
// ------------------------------------------------------------------
Device::Device(host::Module &m, const ParamSet &p, int count) : module(m), ldr(sim) {
    sim.log.enabled = false;
    ldr.log.enabled = false;
    ldr.recordBatches = false;
    ldr.attach(&as);
    for (int d = 0; d < count; ++d) {
        const std::string name = "X" + std::to_string(d + 1);
        auto inst = m.instantiate(sim, name);
        for (size_t i = 0; i < m.info().ports.size(); ++i)
            inst->connect(static_cast<int>(i), sim.createNode(name + "." + m.info().ports[i]));
        inst->setReals(p.real);
        for (size_t i = 0; i < p.ints.size() && static_cast<int>(i) < m.info().numInt; ++i)
            inst->integer(static_cast<int>(i)) = p.ints[i];
        if (m.setup(*inst) == 0) throw std::runtime_error(m.info().build + ": finalizeAnalogTopology failed");
        insts.push_back(std::move(inst));
    }

    // Solution: each instance's nodes falling from `node` in equal steps,
    // branch currents and operator variables at their magnitudes.
    const int n = sim.numUnknowns();
    const int nodes = static_cast<int>(m.info().ports.size() + m.info().internal.size());
    int k = 0;
    for (int i = 0; i < n; ++i) {
        switch (sim.unknown(i).kind) {
        // With nodes = 4 and p.node = 2 the values are 2, 1.5, 1 and 0.5, then k wraps and the
        // next node gets 2 again.
        case host::UnknownKind::Node: ldr.set(i, p.node * (nodes - k) / nodes); k = (k + 1) % nodes; break;
        case host::UnknownKind::Branch: ldr.set(i, p.branch); break;
        case host::UnknownKind::System: ldr.set(i, p.system); break;
        }
    }
    as.resolve(sim.stamps(), n);

    // The initial point, accepted; then a transient time point.
    ldr.time = 0.0;
    ldr.analysisMask = sim.formMask({"tran", "static"});
    ldr.initialStep = true;
    for (auto &i : insts) m.load(*i, ldr);
    for (auto &i : insts) m.accept(*i, ldr);
    ldr.clearRecords();
    ldr.time = 1e-9;
    ldr.analysisMask = sim.formMask({"tran"});
    ldr.initialStep = false;
    // Drops the sums of the initial point, so finiteResiduals sees the transient load alone.
    as.reset(sim.numUnknowns());
    for (auto &i : insts) m.load(*i, ldr);
}

// The body runs before the members are torn down, so sim still exists while the module destroys
// its instances.
Device::~Device() {
    for (auto &i : insts)
        if (i->finalized && !i->destroyed) module.destroy(*i);
}

bool Device::finiteResiduals() const {
    for (double v : as.F)
        if (!std::isfinite(v)) return false;
    for (double v : as.Q)
        if (!std::isfinite(v)) return false;
    return true;
}

// ------------------------------------------------------------------
// LeanLoader
// ------------------------------------------------------------------
namespace {
// The slots are plain function pointers without captured state, so they find their LeanLoader
// here.
thread_local LeanLoader *tLean = nullptr;
}

struct LeanSlots {
    static void load(int32_t count, VKR_StampHandle *h, double *v, VKR_ContribLoader *, VKR_DeviceInst *) {
        double *acc = tLean->acc_.data();
        // Indexed by seq without a bounds check: the stamps must be those that existed when acc_
        // was sized.
        for (int32_t i = 0; i < count; ++i) acc[host::Stamp::from(h[i])->seq] += v[i];
    }
    static double getSol(VKR_StateVar *sv, VKR_ContribLoader *, VKR_DeviceInst *) {
        return sv && sv->svId >= 0 ? tLean->x_[sv->svId] : 0.0;
    }
    static double getDefault(int32_t, VKR_ContribLoader *, VKR_DeviceInst *) { return 0.0; }
    static uint64_t mask(VKR_ContribLoader *, VKR_DeviceInst *) { return tLean->mask_; }
    static double time(VKR_ContribLoader *, VKR_DeviceInst *) { return tLean->time_; }
    static int32_t initialStep(VKR_ContribLoader *, VKR_DeviceInst *) { return tLean->initial_; }
    static int32_t finalStep(VKR_ContribLoader *, VKR_DeviceInst *) { return tLean->final_; }
};

// Works on a copy of the slot table, so the Device's own loader keeps its slots. The solution is
// copied too; later changes to d.ldr are not seen here.
LeanLoader::LeanLoader(Device &d) : rec_(*d.ldr.raw()), acc_(d.sim.stamps().size() + 1, 0.0) {
    x_.resize(d.sim.numUnknowns(), 0.0);
    for (int i = 0; i < d.sim.numUnknowns(); ++i) x_[i] = d.ldr.sol(i);
    rec_.pLoadStaticRhs = &LeanSlots::load;
    rec_.pLoadReactiveRhs = &LeanSlots::load;
    rec_.pLoadStaticJacobian = &LeanSlots::load;
    rec_.pLoadStaticDoublet = &LeanSlots::load;
    rec_.pLoadReactiveJacobian = &LeanSlots::load;
    rec_.pLoadReactiveDoublet = &LeanSlots::load;
    rec_.pGetSol = &LeanSlots::getSol;
    // A null slot stays null, so the library meets the same set of slots as before.
    if (rec_.pGetDefault) rec_.pGetDefault = &LeanSlots::getDefault;
    // The point's answers, fixed: the device stays at its transient time point.
    mask_ = d.ldr.analysisMask;
    time_ = d.ldr.time;
    initial_ = d.ldr.initialStep ? 1 : 0;
    final_ = d.ldr.finalStep ? 1 : 0;
    rec_.pGetAnalysisQueryMask = &LeanSlots::mask;
    rec_.pGetTime = &LeanSlots::time;
    rec_.pIsInitialStep = &LeanSlots::initialStep;
    rec_.pIsFinalStep = &LeanSlots::finalStep;
}

// The latest call on a thread wins, and the object must outlive the loads made through its slots.
void LeanLoader::activate() { tLean = this; }

}  // namespace vkrbench
