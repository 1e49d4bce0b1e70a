// Benchmarks of the built model libraries through the test host: per-instance
// full and right-hand-side loads, tranAcceptPoint, save and restore, clone,
// and library load with registration against the floor of a bare
// dlopen/dlclose of an empty shared library.
//
// The reference build of each family is benchmarked when a built library
// lists it in its manifest; missing builds are skipped with a note. The
// figures are reported, never judged.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "vkr/serialize.h"

namespace {

using vkrbench::Device;
using vkrbench::ParamSet;

// The reference builds: capacitor (switch branch), integral-only capacitor,
// stack, tunnelling transistor, and the representative build of every
// frame of the ferroelectric transistor (a new frame joins with one line).
// $VKR_BENCH_BUILDS (a comma-separated list) replaces them.
const char *const kBuilds[] = {"C001", "C007", "D235", "B138"};
const char *const kTransistorFrames[] = {
    "A002",  // switching-gate frame (fet_switch_frame.h)
    "A036",  // leakage-integral frame (fet_leak_frame.h)
    "A027",  // eight-term frame (fet_eight_term_frame.h)
    "A073",  // single time-derivative frame (fet_single_ddt_frame.h)
    "A059",  // charge-port frame (fet_charge_port_frame.h)
    "A179",  // potential-branch frame (fet_branch_frame.h)
    "A047",  // flow frame (fet_flow_frame.h)
    "A051",  // flow frame with the node collapse of g and gfe
    "A219",  // integrator-node frame without operators (fet_idum_frame.h)
    "A048",  // the same frame with the gate capacitance on idum
    "A090",  // initial-step frame (fet_initial_step_frame.h)
    "A119",  // gate-to-bulk frame without operators (fet_gate_bulk_frame.h)
};

using SaveNewerFn = void *(*)(VKR_DeviceInst *, VKR_DeviceState *, int32_t *);
using RestoreNewerFn = int32_t (*)(VKR_DeviceInst *, VKR_DeviceState *, void *, int32_t);
using SaveOlderFn = VKR_DeviceState *(*)(VKR_DeviceInst *);
using RestoreOlderFn = void (*)(VKR_DeviceInst *, VKR_DeviceState *);
using FreeSerializerFn = void (*)(VKR_DeviceInst *, int32_t);

struct alignas(8) StateRecord {
    unsigned char bytes[48];
};

struct Target {
    std::string build;
    host::Module *module;
    ParamSet params;
};

// ---- loads -----------------------------------------------------------------
void fullLoad(benchmark::State &st, const Target &t, int count) {
    Device d(*t.module, t.params, count);
    if (!d.finiteResiduals()) st.SetLabel("non-finite residuals at the benchmark point");
    for (auto _ : st)
        for (auto &i : d.insts) t.module->load(*i, d.ldr);
    st.SetItemsProcessed(st.iterations() * count);
}

// The same load through the lean slots (what the load costs the library).
void leanLoad(benchmark::State &st, const Target &t, bool full) {
    Device d(*t.module, t.params);
    vkrbench::LeanLoader lean(d);
    lean.activate();
    VKR_DeviceInst *inst = d.inst().raw();
    auto fn = full ? t.module->desc()->genericAnalogLoad : t.module->desc()->genericAnalogLoadRHS;
    for (auto _ : st) fn(inst, lean.raw());
    st.SetItemsProcessed(st.iterations());
}

void rhsLoad(benchmark::State &st, const Target &t, int count) {
    Device d(*t.module, t.params, count);
    for (auto _ : st)
        for (auto &i : d.insts) t.module->loadRhs(*i, d.ldr);
    st.SetItemsProcessed(st.iterations() * count);
}

// Accepts a full load's point at a new time each iteration.
void accept(benchmark::State &st, const Target &t) {
    Device d(*t.module, t.params);
    double time = d.ldr.time;
    for (auto _ : st) {
        time += 1e-12;
        d.ldr.time = time;
        t.module->accept(d.inst(), d.ldr);
    }
    st.SetItemsProcessed(st.iterations());
}

// ---- save and restore -------------------------------------------------------
// Newer release: saveDeviceState into a zeroed record, then the output
// serializer released with its buffer. Older release: getDeviceState, then
// the record released with VKR_freeDeviceState.
void save(benchmark::State &st, const Target &t) {
    Device d(*t.module, t.params);
    VKR_ModuleDesc *md = t.module->desc();
    VKR_DeviceInst *inst = d.inst().raw();
    int64_t bytes = 0;
    if (t.module->newer()) {
        auto fn = reinterpret_cast<SaveNewerFn>(md->stateSave);
        auto release = reinterpret_cast<FreeSerializerFn>(md->slot138);
        for (auto _ : st) {
            StateRecord rec{};
            int32_t size = 0;
            void *buf = fn(inst, reinterpret_cast<VKR_DeviceState *>(&rec), &size);
            benchmark::DoNotOptimize(buf);
            bytes = size;
            release(inst, 1);
        }
        st.counters["bytes"] = static_cast<double>(bytes);
    } else {
        auto fn = reinterpret_cast<SaveOlderFn>(md->stateSave);
        auto release = t.module->freeDeviceState;
        if (!release) {
            st.SkipWithError("library exports no VKR_freeDeviceState");
            return;
        }
        for (auto _ : st) {
            VKR_DeviceState *s = fn(inst);
            benchmark::DoNotOptimize(s);
            release(s);
        }
    }
    st.SetItemsProcessed(st.iterations());
}

// Restores one saved state into a fresh instance, again and again. Newer
// release: restoreDeviceState from the saved buffer, then the input
// serializer released. Older release: restoreDeviceState from the record.
void restore(benchmark::State &st, const Target &t) {
    Device src(*t.module, t.params);
    Device dst(*t.module, t.params);
    host::Snapshot snap = t.module->save(src.inst());
    if (!snap.valid()) {
        st.SkipWithError("save gave no state");
        return;
    }
    VKR_ModuleDesc *md = t.module->desc();
    VKR_DeviceInst *inst = dst.inst().raw();
    if (t.module->newer()) {
        auto fn = reinterpret_cast<RestoreNewerFn>(md->restoreDeviceState);
        auto release = reinterpret_cast<FreeSerializerFn>(md->slot138);
        std::vector<uint8_t> buf = snap.bytes;
        int32_t ok = 1;
        for (auto _ : st) {
            StateRecord rec{};
            ok &= fn(inst, reinterpret_cast<VKR_DeviceState *>(&rec), buf.data(), static_cast<int32_t>(buf.size()));
            release(inst, 0);
        }
        if (!ok) st.SetLabel("restore reported failure");
    } else {
        auto fn = reinterpret_cast<RestoreOlderFn>(md->restoreDeviceState);
        for (auto _ : st) fn(inst, snap.state);
    }
    st.SetItemsProcessed(st.iterations());
}

// Older release: the saved record moved through the host's state file (an
// in-memory FILE) out and back in, then restored.
void stateFile(benchmark::State &st, const Target &t) {
    Device src(*t.module, t.params);
    Device dst(*t.module, t.params);
    host::Snapshot snap = t.module->save(src.inst());
    if (!snap.state) {
        st.SkipWithError("save gave no record");
        return;
    }
    std::vector<char> buf(1 << 16);
    FILE *f = fmemopen(buf.data(), buf.size(), "w+b");
    auto fn = reinterpret_cast<RestoreOlderFn>(t.module->desc()->restoreDeviceState);
    int32_t dirs = 0;
    long written = 0;
    for (auto _ : st) {
        std::rewind(f);
        dirs |= host::Module::serializeOlderState(snap, f, VKR_SRLZ_OUTPUT);
        std::fflush(f);
        written = std::ftell(f);
        std::rewind(f);
        dirs |= host::Module::serializeOlderState(snap, f, VKR_SRLZ_INPUT);
        fn(dst.inst().raw(), snap.state);
    }
    std::fclose(f);
    if (dirs & VKR_SRLZ_FAILED) st.SetLabel("a transfer failed");
    st.counters["bytes"] = static_cast<double>(written);
    st.SetItemsProcessed(st.iterations());
}

// ---- clone -----------------------------------------------------------------
// VKR_ClonePrivateInfo into a host instance made once, then destroyInst of
// the clone.
void cloneDestroy(benchmark::State &st, const Target &t) {
    Device d(*t.module, t.params);
    host::Instance &src = d.inst();
    host::InstanceSpec shape = src.shape();
    shape.name = "X1_clone";
    shape.numAux = std::max<int>(shape.numAux, static_cast<int>(shape.internal.size()));
    shape.internal.clear();
    auto tgt = t.module->instantiate(d.sim, shape);
    tgt->copyHostFieldsFrom(src);
    auto clone = t.module->clonePrivateInfo;
    auto destroy = t.module->destroyFn();
    if (!clone) {
        st.SkipWithError("library exports no VKR_ClonePrivateInfo");
        return;
    }
    for (auto _ : st) {
        tgt->raw()->pPrivate = clone(src.raw()->pPrivate, src.raw(), tgt->raw());
        destroy(tgt->raw());
    }
    tgt->raw()->pPrivate = nullptr;
    st.SetItemsProcessed(st.iterations());
}

// ---- library load and registration ------------------------------------------
// dlopen (RTLD_NOW | RTLD_LOCAL), every entry of the manifest looked up and
// registered into a zeroed host descriptor, dlclose. `path` is a private copy
// of the library: the original is already open in this process (and stays
// so), a copy is a different file to the dynamic loader.
void libraryLoad(benchmark::State &st, const std::string &path, const std::string &manifest) {
    host::Manifest man = host::readManifest(manifest);
    std::vector<VKR_ModuleDesc> descs(man.modules.size());
    for (auto _ : st) {
        void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            st.SkipWithError(dlerror());
            return;
        }
        for (size_t i = 0; i < man.modules.size(); ++i) {
            auto reg = reinterpret_cast<host::RegisterFn>(dlsym(h, man.modules[i].entry.c_str()));
            std::memset(&descs[i], 0, sizeof(VKR_ModuleDesc));
            descs[i].numEvents = man.modules[i].events;
            descs[i].numFileDescs = man.modules[i].files;
            if (reg) reg(&descs[i]);
        }
        benchmark::DoNotOptimize(descs.data());
        dlclose(h);
    }
    // Whether dlclose really unmaps the library (otherwise each iteration
    // measures a reference-count bump, not a load).
    void *still = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    st.counters["stays_mapped"] = still ? 1 : 0;
    if (still) dlclose(still);
    st.counters["modules"] = static_cast<double>(man.modules.size());
    st.SetItemsProcessed(st.iterations());
}

void dlopenFloor(benchmark::State &st) {
    const std::string path = VKR_BENCH_EMPTY_LIB;
    for (auto _ : st) {
        void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            st.SkipWithError(dlerror());
            return;
        }
        benchmark::DoNotOptimize(h);
        dlclose(h);
    }
    st.SetItemsProcessed(st.iterations());
}

// A copy of the library in a temporary folder removed at exit.
std::string privateCopy(const std::string &path) {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/vkr-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return "";
        dir = tmpl;
        std::atexit([] { std::filesystem::remove_all(dir); });
    }
    const std::string to = dir + "/" + path.substr(path.find_last_of('/') + 1);
    std::error_code ec;
    std::filesystem::copy_file(path, to, std::filesystem::copy_options::overwrite_existing, ec);
    return ec ? "" : to;
}

void registerAll() {
    std::vector<std::string> builds(std::begin(kTransistorFrames), std::end(kTransistorFrames));
    builds.insert(builds.end(), std::begin(kBuilds), std::end(kBuilds));
    if (const char *env = std::getenv("VKR_BENCH_BUILDS"); env && *env) {
        builds.clear();
        std::stringstream ss(env);
        std::string b;
        while (std::getline(ss, b, ','))
            if (!b.empty()) builds.push_back(b);
    }
    std::vector<Target> targets;
    for (const std::string &b : builds) {
        std::string lib;
        host::Module *m = vkrbench::findModule(b, &lib);
        ParamSet p;
        if (!m) {
            std::cerr << "note: no built library lists " << b << " in " << vkrbench::libraryDir() << "; skipped\n";
            continue;
        }
        if (!vkrbench::findParams(b, p)) {
            std::cerr << "note: no parameter set for " << b << "; skipped\n";
            continue;
        }
        targets.push_back({b, m, p});
    }
    // Kept alive for the registered closures.
    static std::vector<Target> kept;
    kept = targets;
    for (const Target &t : kept) {
        const Target *tp = &t;
        const std::string rel = t.module->newer() ? "newer" : "older";
        benchmark::RegisterBenchmark(("FullLoad/" + t.build).c_str(), [tp](benchmark::State &s) { fullLoad(s, *tp, 1); });
        benchmark::RegisterBenchmark(("FullLoad/" + t.build + "/x1000").c_str(),
                                     [tp](benchmark::State &s) { fullLoad(s, *tp, 1000); });
        benchmark::RegisterBenchmark(("FullLoad/" + t.build + "/lean").c_str(),
                                     [tp](benchmark::State &s) { leanLoad(s, *tp, true); });
        benchmark::RegisterBenchmark(("RhsLoad/" + t.build).c_str(), [tp](benchmark::State &s) { rhsLoad(s, *tp, 1); });
        benchmark::RegisterBenchmark(("RhsLoad/" + t.build + "/lean").c_str(),
                                     [tp](benchmark::State &s) { leanLoad(s, *tp, false); });
        benchmark::RegisterBenchmark(("RhsLoad/" + t.build + "/x1000").c_str(),
                                     [tp](benchmark::State &s) { rhsLoad(s, *tp, 1000); });
        benchmark::RegisterBenchmark(("TranAcceptPoint/" + t.build).c_str(),
                                     [tp](benchmark::State &s) { accept(s, *tp); });
        benchmark::RegisterBenchmark(("Save/" + rel + "/" + t.build).c_str(), [tp](benchmark::State &s) { save(s, *tp); });
        benchmark::RegisterBenchmark(("Restore/" + rel + "/" + t.build).c_str(),
                                     [tp](benchmark::State &s) { restore(s, *tp); });
        if (!t.module->newer())
            benchmark::RegisterBenchmark(("StateFile/older/" + t.build).c_str(),
                                         [tp](benchmark::State &s) { stateFile(s, *tp); });
        benchmark::RegisterBenchmark(("Clone/" + t.build).c_str(), [tp](benchmark::State &s) { cloneDestroy(s, *tp); });
    }
    benchmark::RegisterBenchmark("LibraryLoad/floor_empty_dlopen", dlopenFloor);
    std::set<std::string> libs;
    for (const Target &t : kept) {
        auto loc = vkrbench::locateBuild(vkrbench::libraryDir(), t.build);
        if (loc && libs.insert(loc->path).second) {
            std::string name = loc->path.substr(loc->path.find_last_of('/') + 1);
            name.resize(name.size() - 3);
            const std::string copy = privateCopy(loc->path);
            const std::string manifest = loc->path.substr(0, loc->path.size() - 3) + ".manifest";
            if (copy.empty()) continue;
            benchmark::RegisterBenchmark(("LibraryLoad/" + name).c_str(), [copy, manifest](benchmark::State &s) {
                libraryLoad(s, copy, manifest);
            });
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
