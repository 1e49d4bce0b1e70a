// Loading model libraries and driving a module's callbacks.
#include "host/library.h"

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace host {

// ------------------------------------------------------------------
// Manifest
// ------------------------------------------------------------------
namespace {

// Loads a model library with the manifest beside it and drives the callbacks of its modules.
// Library parses the manifest, resolves the shared helper symbols and makes a Module for each
// listed entry. A Module lets the library's register function fill its descriptor, then creates
// instances and calls through that descriptor. The newer flag selects between two calling
// conventions for save, restore and destroy, so it must match the loaded library. A Snapshot
// carries bytes for the newer release, or an owned state pointer with its release function for the
// older one.
std::vector<std::string> splitList(const std::string &v) {
    std::vector<std::string> out;
    // Empty text and "-" both mean no names. Otherwise "a,b" gives two items, and "a,,b" keeps the
    // empty one in the middle.
    if (v.empty() || v == "-") return out;
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, ',')) out.push_back(item);
    return out;
}

int toInt(const std::string &key, const std::string &v, int lineNo) {
    try {
        size_t pos = 0;
        int n = std::stoi(v, &pos);
        // The position check rejects trailing characters such as in "12x". This throw, like an
        // overflow from stoi, is caught below and turned into one message with the line number.
        if (pos != v.size() || n < 0) throw std::invalid_argument(v);
        return n;
    } catch (const std::exception &) {
        throw std::runtime_error("manifest line " + std::to_string(lineNo) + ": bad number for " + key +
                                 ": '" + v + "'");
    }
}

// A key=value list; a token without '=' continues the previous value (labels
// with spaces).
std::vector<std::pair<std::string, std::string>> keyValues(std::istringstream &in) {
    std::vector<std::pair<std::string, std::string>> kv;
    std::string tok;
    while (in >> tok) {
        size_t eq = tok.find('=');
        if (eq == std::string::npos || eq == 0) {
            // Continuation tokens are joined by one blank: "model=big amp real=2" gives model "big
            // amp" and real "2". Tokens before the first pair are dropped.
            if (!kv.empty()) kv.back().second += " " + tok;
            continue;
        }
        // The split is at the first '=', so a value may itself contain that sign.
        kv.emplace_back(tok.substr(0, eq), tok.substr(eq + 1));
    }
    return kv;
}

}  // namespace

Manifest parseManifest(const std::string &text) {
    Manifest m;
    std::istringstream lines(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(lines, line)) {
        // Blank and comment lines are counted too, so the numbers in error messages match the
        // file.
        ++lineNo;
        // Removes the carriage return of files with Windows line ends, which would otherwise stick
        // to the last value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream in(line);
        std::string head;
        if (!(in >> head) || head[0] == '#') continue;
        if (head == "library") {
            in >> m.library;
        } else if (head == "release") {
            in >> m.release;
            if (m.release != "older" && m.release != "newer")
                throw std::runtime_error("manifest line " + std::to_string(lineNo) + ": unknown release '" +
                                         m.release + "'");
        } else if (head == "module") {
            ModuleInfo mi;
            std::string idx;
            in >> idx;
            // A missing index leaves idx empty, which toInt rejects as a bad number.
            mi.index = toInt("index", idx, lineNo);
            // The stream already stands behind the index, so this reads the rest of the line. When
            // a key is repeated, the later value wins.
            for (auto &[k, v] : keyValues(in)) {
                if (k == "entry") mi.entry = v;
                else if (k == "build") mi.build = v;
                else if (k == "model") mi.model = v;
                else if (k == "config") mi.config = v;
                else if (k == "events") mi.events = toInt(k, v, lineNo);
                else if (k == "files") mi.files = toInt(k, v, lineNo);
                else if (k == "noise") mi.noise = toInt(k, v, lineNo);
                else if (k == "real") mi.numReal = toInt(k, v, lineNo);
                else if (k == "int") mi.numInt = toInt(k, v, lineNo);
                else if (k == "str") mi.numStr = toInt(k, v, lineNo);
                else if (k == "ports") mi.ports = splitList(v);
                else if (k == "internal") mi.internal = splitList(v);
                else if (k == "aux") mi.aux = toInt(k, v, lineNo);
                // unknown keys are ignored
            }
            if (mi.entry.empty())
                throw std::runtime_error("manifest line " + std::to_string(lineNo) + ": module without entry");
            m.modules.push_back(std::move(mi));
        }
        // unknown line kinds are ignored
    }
    return m;
}

Manifest readManifest(const std::string &path) {
    std::ifstream f(path);
    if (!f) throw std::runtime_error("cannot open manifest " + path);
    std::stringstream ss;
    ss << f.rdbuf();
    return parseManifest(ss.str());
}

// ------------------------------------------------------------------
// Snapshot
// ------------------------------------------------------------------
Snapshot::~Snapshot() {
    // The snapshot owns the state. Without a release function the state is left alone.
    if (state && freeState) freeState(state);
}

// Goes through the assignment, which frees whatever state it finds, so a default-initialised
// snapshot has to start with a null state.
Snapshot::Snapshot(Snapshot &&o) noexcept { *this = std::move(o); }

Snapshot &Snapshot::operator=(Snapshot &&o) noexcept {
    // Without this check a self-move would free the state and then keep the stale pointer.
    if (this != &o) {
        if (state && freeState) freeState(state);
        newer = o.newer;
        bytes = std::move(o.bytes);
        state = o.state;
        freeState = o.freeState;
        ok = o.ok;
        // Clearing the source leaves one owner, so the state is not freed twice.
        o.state = nullptr;
        o.ok = false;
    }
    return *this;
}

// ------------------------------------------------------------------
// Module
// ------------------------------------------------------------------
namespace {
// The saved-state record the host hands to a newer-release save or restore:
// 48 bytes, zeroed.
struct alignas(8) DeviceStateStorage {
    unsigned char bytes[48];
};
using SaveNewerFn = void *(*)(VKR_DeviceInst *, VKR_DeviceState *, int32_t *);
using RestoreNewerFn = int32_t (*)(VKR_DeviceInst *, VKR_DeviceState *, void *, int32_t);
using SaveOlderFn = VKR_DeviceState *(*)(VKR_DeviceInst *);
using RestoreOlderFn = int32_t (*)(VKR_DeviceInst *, VKR_DeviceState *);
using FreeSerializerFn = void (*)(VKR_DeviceInst *, int32_t);
using DestroyFn = void (*)(VKR_DeviceInst *);
using CloneFn = void *(*)(void *, VKR_DeviceInst *, VKR_DeviceInst *);

// The first word of the private block is the block's own clone function. It is copied out with
// memcpy to avoid reading the block through an unrelated pointer type.
void *cloneThroughWord0(void *old, VKR_DeviceInst *alloc, VKR_DeviceInst *inst) {
    CloneFn fn;
    std::memcpy(&fn, old, sizeof fn);
    return fn(old, alloc, inst);
}
}  // namespace

Module::Module(RegisterFn reg, ModuleInfo info, bool newer, const std::string &libName)
    : reg_(reg), info_(std::move(info)), newer_(newer), libName_(libName) {
    // The model label is preferred, then the build name, then the entry name. It must be settled
    // before registerEntry, which stores a pointer to its text.
    moduleName_ = !info_.model.empty() ? info_.model : (!info_.build.empty() ? info_.build : info_.entry);
    registerEntry();
}

void Module::registerEntry() {
    // The descriptor borrows text from this object's strings, so they must not change or move
    // while it is in use.
    desc_.pLibName = libName_.empty() ? nullptr : libName_.c_str();
    desc_.pModuleName = moduleName_.c_str();
    // The manifest's counts are set before the register function runs, so anything that function
    // writes there takes precedence.
    desc_.numEvents = info_.events;
    desc_.numFileDescs = info_.files;
    if (reg_) reg_(&desc_);
}

InstanceSpec Module::shape(const std::string &name) const {
    InstanceSpec s;
    s.name = name;
    s.numReal = info_.numReal;
    s.numInt = info_.numInt;
    s.numStr = info_.numStr;
    s.ports = info_.ports;
    s.internal = info_.internal;
    s.numAux = info_.aux;
    s.numEvents = info_.events;
    s.numFiles = info_.files;
    s.numNoise = info_.noise;
    return s;
}

std::unique_ptr<Instance> Module::instantiate(Sim &sim, const std::string &name) const {
    return instantiate(sim, shape(name));
}

std::unique_ptr<Instance> Module::instantiate(Sim &sim, const InstanceSpec &shape) const {
    // The instance keeps a pointer to this module's descriptor, so the module must outlive its
    // instances. The cast is needed because the instance record takes a non-const pointer.
    auto inst = std::make_unique<Instance>(sim, const_cast<VKR_ModuleDesc *>(&desc_), shape);
    // Events come from the library's allocator, so the instance receives the matching releasers
    // for its destructor.
    inst->destroyXstepInfo = destroyXstepInfo;
    inst->destroyTimerInfo = destroyTimerInfo;
    return inst;
}

int32_t Module::finalize(Instance &inst) {
    int32_t r = desc_.finalizeAnalogTopology(inst.raw());
    // The flag is set whatever the callback returned, so it does not prove that finalizing
    // succeeded.
    inst.finalized = true;
    return r;
}
void Module::createBranches(Instance &inst) {
    desc_.createBranches(inst.raw(), inst.sim().topologyData());
}
void Module::createSystemStateVars(Instance &inst) {
    desc_.createSystemStateVars(inst.raw(), inst.sim().topologyData());
}
void Module::reportTopology(Instance &inst) {
    desc_.reportTopology(inst.raw(), inst.sim().topologyData());
}
void Module::setAnalogStamp(Instance &inst) {
    desc_.setAnalogStamp(inst.raw(), inst.sim().topologyData());
}

int32_t Module::setup(Instance &inst) {
    int32_t r = finalize(inst);
    // A result of 0 ends the setup before any branches, state variables or stamps are made.
    // Callers have to check for it before loading.
    if (r == 0) return r;
    createBranches(inst);
    createSystemStateVars(inst);
    reportTopology(inst);
    setAnalogStamp(inst);
    return r;
}

// This call and those below go straight through the descriptor without a null check, so
// registration must have filled the slot in use.
void Module::load(Instance &inst, Loader &ldr) { desc_.genericAnalogLoad(inst.raw(), ldr.raw()); }
void Module::loadRhs(Instance &inst, Loader &ldr) { desc_.genericAnalogLoadRHS(inst.raw(), ldr.raw()); }
void Module::accept(Instance &inst, Loader &ldr) { desc_.tranAcceptPoint(inst.raw(), ldr.raw()); }
void Module::strobe(Instance &inst, Loader &ldr) { desc_.doAnalogStrobe(inst.raw(), ldr.raw()); }
void Module::setMemoryStates(Instance &inst) { desc_.setMemoryStates(inst.raw()); }
void Module::resetMemoryStates(Instance &inst) { desc_.resetMemoryStates(inst.raw()); }
void Module::doAnalogInitial(Instance &inst) { desc_.doAnalogInitial(inst.raw()); }
int32_t Module::forceExecInvarCode(Instance &inst, int32_t flag) { return desc_.forceExecInvarCode(inst.raw(), flag); }

Snapshot Module::save(Instance &inst) {
    Snapshot snap;
    snap.newer = newer_;
    if (newer_) {
        // The record lives just for this call; what outlasts it is the copy in snap.bytes.
        DeviceStateStorage st{};
        int32_t size = 0;
        // The same slot has a different signature in each release, so the cast has to agree with
        // newer_.
        auto fn = reinterpret_cast<SaveNewerFn>(desc_.stateSave);
        void *buf = fn(inst.raw(), reinterpret_cast<VKR_DeviceState *>(&st), &size);
        // A null buffer marks failure, while a non-null buffer of size 0 is a valid save with no
        // bytes.
        if (buf) {
            snap.ok = true;
            // The bytes must be copied before the call below, which releases the buffer they come
            // from.
            if (size > 0) snap.bytes.assign(static_cast<uint8_t *>(buf), static_cast<uint8_t *>(buf) + size);
        }
        // Release the output serializer with its buffer.
        reinterpret_cast<FreeSerializerFn>(desc_.slot138)(inst.raw(), 1);
    } else {
        auto fn = reinterpret_cast<SaveOlderFn>(desc_.stateSave);
        snap.state = fn(inst.raw());
        // The release function travels with the snapshot, so the state can be freed without going
        // back to the module.
        snap.freeState = freeDeviceState;
        snap.ok = snap.state != nullptr;
    }
    return snap;
}

bool Module::restore(Instance &inst, const Snapshot &snap) {
    // The two releases store different things, bytes or a state pointer, so a snapshot from the
    // other one is refused.
    if (snap.newer != newer_) return false;
    if (newer_) {
        DeviceStateStorage st{};
        std::vector<uint8_t> copy(snap.bytes);   // the library reads the buffer in place
        auto fn = reinterpret_cast<RestoreNewerFn>(desc_.restoreDeviceState);
        int32_t ok = fn(inst.raw(), reinterpret_cast<VKR_DeviceState *>(&st),
                        copy.empty() ? nullptr : copy.data(), static_cast<int32_t>(copy.size()));
        reinterpret_cast<FreeSerializerFn>(desc_.slot138)(inst.raw(), 0);
        return ok != 0;
    }
    if (!snap.state) return false;
    // The state is just lent to the library here; the snapshot remains its owner.
    return reinterpret_cast<RestoreOlderFn>(desc_.restoreDeviceState)(inst.raw(), snap.state) != 0;
}

namespace {
// The 48-byte saved-state record as the host sees it.
struct StateRecord {
    // Its first word is a serialise function, or null when the block has none.
    void *pModuleBlock;
    int32_t numOpStates;
    // With 8-byte pointers, the two pads spell out the gaps that put pOpStates at offset 16 and
    // pEventState at 32, which adds up to 48 bytes.
    int32_t pad0;
    void **pOpStates;
    int32_t numEventStates;
    int32_t pad1;
    void **pEventState;
    VKR_DeviceInst *pInst;
};
static_assert(sizeof(StateRecord) == 48, "the saved-state record is 48 bytes");
// Header of an operator state: kind, serialise function, free function.
struct OpStateHeader {
    int32_t opStateType;
    // The direction is passed by address, so one state can change it for the states that follow.
    void (*serialize)(void *state, FILE *file, int32_t *dir);
    void (*free)(void *state);
};
}  // namespace

int32_t Module::serializeOlderState(const Snapshot &snap, FILE *file, int32_t direction) {
    // Returns 2 without touching the file when there is no older-release state or no file.
    if (snap.newer || !snap.state || !file) return 2;
    auto *rec = reinterpret_cast<StateRecord *>(snap.state);
    int32_t dir = direction;
    if (rec->pModuleBlock) {
        int32_t (*blockFn)(FILE *, void *, int32_t);
        std::memcpy(&blockFn, rec->pModuleBlock, sizeof blockFn);
        // The module block goes first and its return value replaces the direction. The operator
        // states follow in index order, so writing and reading visit the data in the same
        // sequence.
        if (blockFn) dir = blockFn(file, rec->pModuleBlock, dir);
    }
    for (int32_t k = 0; k < rec->numOpStates && rec->pOpStates; ++k) {
        auto *h = static_cast<OpStateHeader *>(rec->pOpStates[k]);
        // A state without a serialise function is skipped and leaves nothing in the file.
        if (h && h->serialize) h->serialize(h, file, &dir);
    }
    return dir;
}

std::unique_ptr<Instance> Module::clone(Instance &src, const std::string &name, bool allocFromSource) {
    InstanceSpec s = src.shape();
    s.name = name;
    // Taken before the names are cleared, because afterwards their count is lost: three internal
    // names with numAux = 1 need length 3.
    s.numAux = std::max<int>(s.numAux, static_cast<int>(s.internal.size()));
    // With names left in the shape, the Instance constructor would create new nodes for the clone.
    s.internal.clear();   // the clone shares the source's internal nodes
    auto inst = instantiate(src.sim(), s);
    // Done before the private data is cloned, so the library's clone function sees an instance
    // with parameters and nodes in place.
    inst->copyHostFieldsFrom(src);
    void *old = src.raw()->pPrivate;
    if (old) {
        // This picks which instance is passed as the allocating one; the result is stored in the
        // new instance either way.
        VKR_DeviceInst *alloc = allocFromSource ? src.raw() : inst->raw();
        inst->raw()->pPrivate = clonePrivateInfo ? clonePrivateInfo(old, alloc, inst->raw())
                                                 : cloneThroughWord0(old, alloc, inst->raw());
    }
    inst->finalized = src.finalized;
    return inst;
}

// Slot 138 is the destroy function in the older release, whereas save and restore use it to free a
// serializer in the newer one. Calling it under the wrong release would pass the wrong arguments.
void (*Module::destroyFn() const)(VKR_DeviceInst *) {
    return newer_ ? desc_.destroyInst : reinterpret_cast<DestroyFn>(desc_.slot138);
}

// Runs the library's release for the instance. The Instance object stays alive, and its destructor
// later deals with the host's side.
void Module::destroy(Instance &inst) {
    destroyFn()(inst.raw());
    inst.destroyed = true;
}

// ------------------------------------------------------------------
// Library
// ------------------------------------------------------------------
Library::Library(const std::string &path) : path_(path) {
    std::string base = path;
    // Swaps the suffix: "dir/amp.so" leads to "dir/amp.manifest". A path without ".so" simply gets
    // ".manifest" appended.
    if (base.size() > 3 && base.compare(base.size() - 3, 3, ".so") == 0) base.resize(base.size() - 3);
    // Read before dlopen, so a bad manifest throws while there is no handle to close.
    manifest_ = readManifest(base + ".manifest");
    newer_ = manifest_.release != "older";
    // Unresolved symbols fail here rather than at a later call, and local scope keeps equal names
    // in several libraries apart. RTLD_NODELETE keeps the code mapped after dlclose, which matters
    // because event releasers handed to the simulator may run later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        const char *e = dlerror();
        throw std::runtime_error("dlopen " + path + ": " + (e ? e : "failed"));
    }
    // The helpers are optional. A null clone function makes Module::clone use word 0 of the
    // private data, and null event releasers make the instance free the data itself.
    auto clone = reinterpret_cast<void *(*)(void *, VKR_DeviceInst *, VKR_DeviceInst *)>(
        symbol("VKR_ClonePrivateInfo"));
    auto freeState = reinterpret_cast<void (*)(VKR_DeviceState *)>(symbol("VKR_freeDeviceState"));
    auto xstep = reinterpret_cast<void (*)(VKR_EventDesc *)>(symbol("VKR_destroyXstepInfo"));
    auto timer = reinterpret_cast<void (*)(VKR_EventDesc *)>(symbol("VKR_destroyTimerInfo"));
    for (const ModuleInfo &mi : manifest_.modules) {
        auto reg = reinterpret_cast<RegisterFn>(symbol(mi.entry.c_str()));
        if (!reg) {
            // A throwing constructor does not run its own destructor, so the handle is closed by
            // hand.
            dlclose(handle_);
            throw std::runtime_error("library " + path + " has no entry " + mi.entry);
        }
        auto m = std::make_unique<Module>(reg, mi, newer_, manifest_.library);
        m->clonePrivateInfo = clone;
        m->freeDeviceState = freeState;
        m->destroyXstepInfo = xstep;
        m->destroyTimerInfo = timer;
        modules_.push_back(std::move(m));
    }
}

Library::~Library() {
    // Modules go first because their descriptors refer to the library's code.
    modules_.clear();
    if (handle_) dlclose(handle_);
}

// Returns the first match, still owned by the library object, or null when there is none.
Module *Library::findBuild(const std::string &build) {
    for (auto &m : modules_)
        if (m->info().build == build) return m.get();
    return nullptr;
}

Module *Library::findEntry(const std::string &entry) {
    for (auto &m : modules_)
        if (m->info().entry == entry) return m.get();
    return nullptr;
}

void *Library::symbol(const char *name) const {
    // Clears an error left by an earlier call. A missing symbol comes back as null, and the caller
    // decides whether that is fatal.
    dlerror();
    return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace host
