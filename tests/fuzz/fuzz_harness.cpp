/*
 * Builds a source and a target instance of one module, gathers valid saved states of that module
 * as seeds, and feeds arbitrary bytes to its restore path. The constructor saves the source before
 * stepping it, and run() puts that state back into the target ahead of each input. Bytes that
 * restore successfully are exercised further by a load, an accept and another save on the target.
 * Broken preconditions end the process through fail(), while a rejected input simply returns.
 */
#include "fuzz_harness.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "vkr/module.h"
#include "vkr/serialize.h"

namespace fuzzh {

namespace {

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "fuzz harness: %s\n", what.c_str());
    std::abort();
}

host::ModuleInfo infoOf(const ModuleEntry &e) {
    // The build's facts go through the ordinary manifest parser as a one-line manifest; at(0)
    // throws if that line yields no module.
    const std::string line = std::string("module 0 entry=registerCallbacks_fuzz build=") + e.build + " " + e.facts;
    host::Manifest m = host::parseManifest(line);
    return m.modules.at(0);
}

#if !VKR_NEWER_RELEASE
// The record's pieces written to (or read from) a FILE* by their own
// serialisers.
std::vector<uint8_t> writeStateFile(const host::Snapshot &snap) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    if (!f) fail("open_memstream failed");
    const int32_t dir = host::Module::serializeOlderState(snap, f, VKR_SRLZ_OUTPUT);
    // open_memstream makes buf and len current on a flush or close, so the stream is closed before
    // they are read, and the buffer is the caller's to free.
    std::fclose(f);
    std::vector<uint8_t> out(buf, buf + len);
    std::free(buf);
    if (dir != VKR_SRLZ_OUTPUT) fail("writing the state file failed");
    return out;
}
#endif

// The bytes the restore path reads for a saved state.
std::vector<uint8_t> seedBytes(const host::Snapshot &snap) {
#if VKR_NEWER_RELEASE
    return snap.bytes;
#else
    return writeStateFile(snap);
#endif
}

}  // namespace

Fixture::Fixture(const ModuleEntry &e) : build_(e.build) {
    verbose_ = std::getenv("VKR_FUZZ_VERBOSE") != nullptr;
    module_ = std::make_unique<host::Module>(e.reg, infoOf(e), VKR_NEWER_RELEASE != 0, "fuzz");
    module_->clonePrivateInfo = &VKR_ClonePrivateInfo;
#if !VKR_NEWER_RELEASE
    module_->freeDeviceState = &VKR_freeDeviceState;
#endif
    vkrbench::ParamSet p;
    if (!vkrbench::findParams(build_, p)) fail("no parameter set for " + build_);
    src_ = std::make_unique<vkrbench::Device>(*module_, p);
    dst_ = std::make_unique<vkrbench::Device>(*module_, p);
    // Saved before the transient below moves the source; run() resets the target to this earlier
    // state.
    pristine_ = module_->save(src_->inst());
    if (!pristine_.valid()) fail(build_ + ": save gave no state");

    // A freshly set-up instance, before its first load.
    {
        host::Sim sim;
        auto inst = module_->instantiate(sim, "F");
        for (size_t i = 0; i < module_->info().ports.size(); ++i)
            inst->connect(static_cast<int>(i), sim.createNode("F." + module_->info().ports[i]));
        inst->setReals(p.real);
        for (size_t i = 0; i < p.ints.size() && static_cast<int>(i) < module_->info().numInt; ++i)
            inst->integer(static_cast<int>(i)) = p.ints[i];
        if (module_->setup(*inst) == 0) fail(build_ + ": finalizeAnalogTopology failed");
        {
            const host::Snapshot fresh = module_->save(*inst);
            if (!fresh.valid()) fail(build_ + ": save gave no state");
            seeds_.push_back({"fresh", seedBytes(fresh)});
        }
        module_->destroy(*inst);
    }
    // The source after a short transient: a few accepted points while its
    // node values rise, so that operator histories and held values move.
    host::Loader &ldr = src_->ldr;
    // Each step scales the node values by 1.1, so 1.0 ends at 1.4641 after four steps, at times 1
    // to 4 ns; a node at 0 stays there.
    for (int step = 1; step <= 4; ++step) {
        for (int id = 0; id < src_->sim.numUnknowns(); ++id)
            if (src_->sim.unknown(id).kind == host::UnknownKind::Node) ldr.set(id, ldr.sol(id) * 1.1);
        ldr.time = step * 1e-9;
        module_->load(src_->inst(), ldr);
        module_->accept(src_->inst(), ldr);
    }
    const host::Snapshot transient = module_->save(src_->inst());
    if (!transient.valid()) fail(build_ + ": save gave no state");
    seeds_.push_back({"transient", seedBytes(transient)});
}

void Fixture::run(const uint8_t *data, size_t size) {
    host::Module &m = *module_;
    host::Instance &dst = dst_->inst();
    if (!m.restore(dst, pristine_)) fail(build_ + ": restoring the saved state failed");
    bool ok;
#if VKR_NEWER_RELEASE
    host::Snapshot snap;
    snap.newer = true;
    snap.ok = true;
    snap.bytes.assign(data, data + size);
    ok = m.restore(dst, snap);
#else
    // The read below fills in an existing record, so it starts from a saved state of the source.
    host::Snapshot snap = m.save(src_->inst());
    // Takes the place of the data pointer when the input is empty; the stream is opened for
    // reading, so the const_cast below leads to no write.
    static char dummy = 0;
    FILE *f = fmemopen(size ? const_cast<uint8_t *>(data) : reinterpret_cast<uint8_t *>(&dummy), size, "rb");
    if (!f) fail("fmemopen failed");
    ok = host::Module::serializeOlderState(snap, f, VKR_SRLZ_INPUT) == VKR_SRLZ_INPUT;
    std::fclose(f);
    if (ok) ok = m.restore(dst, snap);
#endif
    if (verbose_) std::fprintf(stderr, "%s: restore of %zu bytes %s\n", build_.c_str(), size, ok ? "succeeded" : "failed");
    // What the instances reported (messages, requests) is not kept between inputs.
    for (vkrbench::Device *d : {src_.get(), dst_.get()}) {
        d->sim.messages.clear();
        d->sim.controls.clear();
        d->sim.diagnostics.clear();
    }
    if (!ok) return;
    host::Loader &ldr = dst_->ldr;
    ldr.clearRecords();
    m.load(dst, ldr);
    m.loadRhs(dst, ldr);
    m.accept(dst, ldr);
    host::Snapshot again = m.save(dst);
    (void)again;
}

}  // namespace fuzzh
