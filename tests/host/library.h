// Loading model libraries and driving a module's callbacks.
//
// host::Library dlopens a built library (RTLD_NOW | RTLD_LOCAL, and
// RTLD_NODELETE so that blocks and callbacks of the library stay valid for
// instances and simulators that outlive the Library object), reads the
// manifest beside it and registers every module entry into a host-allocated,
// zeroed descriptor (numEvents / numFileDescs from the manifest).
// host::Module is one registered module: it instantiates, runs the topology
// callbacks in order, loads, accepts, saves / restores, clones and destroys.
// A Module can also be made from a registration function linked into the
// test itself (fake modules in unit tests).
#ifndef VKR_TESTHOST_LIBRARY_H
#define VKR_TESTHOST_LIBRARY_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/loader.h"
#include "host/sim.h"

namespace host {

// One "module" line of a manifest.
struct ModuleInfo {
    int index = 0;
    std::string entry;       // registerCallbacks_<hex>_<hex>
    std::string build;       // e.g. C001
    std::string model, config;
    int events = 0, files = 0, noise = 0;
    int numReal = 0, numInt = 0, numStr = 0;
    std::vector<std::string> ports, internal;
    int aux = 0;
};

struct Manifest {
    std::string library;
    std::string release;     // "older" or "newer"
    std::vector<ModuleInfo> modules;
};

// Parses manifest text; throws std::runtime_error on a malformed line.
Manifest parseManifest(const std::string &text);
Manifest readManifest(const std::string &path);

using RegisterFn = void (*)(VKR_ModuleDesc *);

// A saved device state, as the host keeps it.
class Snapshot {
public:
    Snapshot() = default;
    ~Snapshot();
    Snapshot(Snapshot &&o) noexcept;
    Snapshot &operator=(Snapshot &&o) noexcept;
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;

    bool newer = true;
    std::vector<uint8_t> bytes;            // newer release: the saved stream
    VKR_DeviceState *state = nullptr;      // older release: the record the module returned
    void (*freeState)(VKR_DeviceState *) = nullptr;   // older release: VKR_freeDeviceState
    bool valid() const { return newer ? !bytes.empty() || ok : state != nullptr; }
    bool ok = false;                       // the save callback returned a buffer / record
};

class Module {
public:
    // newer: the runtime release the module was built against (descriptor
    // slot 0x138/0x140 and save/restore forms differ).
    Module(RegisterFn reg, ModuleInfo info, bool newer, const std::string &libName = "");
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    VKR_ModuleDesc *desc() { return &desc_; }
    const ModuleInfo &info() const { return info_; }
    bool newer() const { return newer_; }
    InstanceSpec shape(const std::string &name) const;

    // Calls the registration entry (again).
    void registerEntry();

    // Allocates an instance (not yet finalized).
    std::unique_ptr<Instance> instantiate(Sim &sim, const std::string &name) const;
    std::unique_ptr<Instance> instantiate(Sim &sim, const InstanceSpec &shape) const;

    // Topology in the host's order: finalizeAnalogTopology, createBranches,
    // createSystemStateVars, reportTopology, setAnalogStamp. Returns the
    // result of finalizeAnalogTopology (1 ok); stops after a 0.
    int32_t setup(Instance &inst);
    int32_t finalize(Instance &inst);
    void createBranches(Instance &inst);
    void createSystemStateVars(Instance &inst);
    void reportTopology(Instance &inst);
    void setAnalogStamp(Instance &inst);

    void load(Instance &inst, Loader &ldr);      // genericAnalogLoad
    void loadRhs(Instance &inst, Loader &ldr);   // genericAnalogLoadRHS
    void accept(Instance &inst, Loader &ldr);    // tranAcceptPoint
    void strobe(Instance &inst, Loader &ldr);
    void setMemoryStates(Instance &inst);
    void resetMemoryStates(Instance &inst);
    void doAnalogInitial(Instance &inst);
    int32_t forceExecInvarCode(Instance &inst, int32_t flag);   // the new flag

    // Save / restore. Newer release: saveDeviceState(inst, state, &size)
    // into a host-allocated zeroed 48-byte record, the buffer copied and the
    // output serializer released (slot 0x138, flag 1); restore into a fresh
    // record, then the input serializer released (flag 0). Older release:
    // getDeviceState -> record kept in the snapshot, restoreDeviceState
    // (inst, record) -> its result (not 0: restored), the record freed with
    // the library's VKR_freeDeviceState when the snapshot goes.
    Snapshot save(Instance &inst);
    bool restore(Instance &inst, const Snapshot &snap);

    // Older release: moves an older snapshot's record through the host's
    // state file with the record's own serialisers, in this order: the
    // module block (its serialiser in word 0: (FILE*, block, direction) ->
    // direction), then each present operator state with a serialise function
    // (state, FILE*, &direction). direction 0 writes, 1 reads into the record
    // in place; returns the final direction (2: a transfer failed).
    static int32_t serializeOlderState(const Snapshot &snap, FILE *file, int32_t direction);

    // New instance sharing the source's host fields; its private data from
    // VKR_ClonePrivateInfo(src private, allocating instance, new instance).
    // allocFromSource: pass the source (else the new instance) as the
    // allocating instance.
    std::unique_ptr<Instance> clone(Instance &src, const std::string &name,
                                    bool allocFromSource = true);

    // destroyInst through the release's slot; marks the instance destroyed.
    // (~Instance does not call it; tests decide.)
    void destroy(Instance &inst);
    // The destroyInst callback of the module's release (for owners that may
    // outlive this Module object).
    void (*destroyFn() const)(VKR_DeviceInst *);

    // Functions the host takes from the library (dlsym) or, for modules
    // linked into a test, from the runtime the test links.
    void *(*clonePrivateInfo)(void *, VKR_DeviceInst *, VKR_DeviceInst *) = nullptr;
    void (*freeDeviceState)(VKR_DeviceState *) = nullptr;   // older release
    void (*destroyXstepInfo)(VKR_EventDesc *) = nullptr;    // releasers of event data
    void (*destroyTimerInfo)(VKR_EventDesc *) = nullptr;

private:
    RegisterFn reg_;
    ModuleInfo info_;
    bool newer_;
    std::string libName_, moduleName_;
    VKR_ModuleDesc desc_{};
};

class Library {
public:
    // Opens <path> (a .so) and <path without .so>.manifest; throws
    // std::runtime_error with dlerror()/parse text on failure.
    explicit Library(const std::string &path);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    const Manifest &manifest() const { return manifest_; }
    bool newer() const { return newer_; }
    size_t size() const { return modules_.size(); }
    Module &module(size_t i) { return *modules_.at(i); }
    Module *findBuild(const std::string &build);
    Module *findEntry(const std::string &entry);
    void *symbol(const char *name) const;    // dlsym, null when absent
    void *handle() const { return handle_; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    void *handle_ = nullptr;
    Manifest manifest_;
    bool newer_ = true;
    std::vector<std::unique_ptr<Module>> modules_;
};

}  // namespace host

#endif
