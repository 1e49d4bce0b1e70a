// Manifests, module registration and callbacks, save/restore, clone, and
// loading a built library through dlopen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "fakes.h"
#include "host/circuit.h"
#include "host/library.h"

namespace {

using host::Sim;

// Covers the host's module layer from manifest text to a library opened from disk. The two module
// tests run the in-process fakes and look into FakeState to see what the callbacks did, while the
// last test drives modules from the shared library through a circuit. Setup must succeed before a
// test loads or reads the state, since it runs the callbacks that create the state and the stamps.
TEST(HostManifest, ParsesModulesAndIgnoresUnknownKeys) {
    host::Manifest m = host::parseManifest(
        "library modlib-A042\n"
        "release newer\n"
        "future thing\n"
        "module 0 entry=registerCallbacks_ab_cd build=A042 model=fe transistor config=cfg1 events=1 files=0 "
        "noise=2 real=40 int=1 str=0 ports=d,g,s,b,gfe,qin internal=di,si aux=4 colour=blue\n"
        "module 1 entry=registerCallbacks_ef_cd build=C001 model=cap config=c events=0 files=3 noise=0 real=6 "
        "int=0 str=0 ports=g,s internal=- aux=1\n");
    EXPECT_EQ(m.library, "modlib-A042");
    EXPECT_EQ(m.release, "newer");
    ASSERT_EQ(m.modules.size(), 2u);
    const host::ModuleInfo &a = m.modules[0];
    EXPECT_EQ(a.entry, "registerCallbacks_ab_cd");
    // The value contains a space, so it has to run on to the next key= word.
    EXPECT_EQ(a.model, "fe transistor");
    EXPECT_EQ(a.events, 1);
    EXPECT_EQ(a.noise, 2);
    EXPECT_EQ(a.numReal, 40);
    EXPECT_EQ(a.ports.size(), 6u);
    EXPECT_EQ(a.internal, (std::vector<std::string>{"di", "si"}));
    EXPECT_EQ(a.aux, 4);
    // A lone "-" stands for an empty list, not for a node of that name.
    EXPECT_TRUE(m.modules[1].internal.empty());
    EXPECT_EQ(m.modules[1].files, 3);

    // In turn: a count that is not a number, a missing entry, an unknown release word and a
    // negative count. Unlike unknown keys, these must throw.
    for (const char *bad : {"module 0 entry=x events=two\n", "module 0 build=C001\n", "release middle\n",
                            "module 0 entry=x aux=-1\n"})
        EXPECT_THROW(host::parseManifest(bad), std::runtime_error) << bad;
}

TEST(HostModule, TopologyOrderBranchesStampsAndLoads) {
    Sim sim;
    auto C = fakes::capacitor();
    EXPECT_NE(C->desc()->genericAnalogLoad, nullptr);
    auto inst = C->instantiate(sim, "C1");
    VKR_StateVar *a = sim.createNode("a");
    inst->connect(0, a);   // b stays ground
    inst->real(1) = 2e-6;
    ASSERT_EQ(C->setup(*inst), 1);
    FakeState *st = fakes::state(*inst);
    // The numbers come from note: finalize, branches, system variables, report, stamps.
    EXPECT_EQ(std::vector<int32_t>(st->order, st->order + st->numOrder), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    int br = inst->aux(0)->svId;
    EXPECT_EQ(sim.unknown(br).name, "C1._ub_a_b_i");
    ASSERT_EQ(sim.unnamedBranches.size(), 1u);
    EXPECT_EQ(sim.unnamedBranches[0].kind, 1);
    EXPECT_EQ(sim.unnamedBranches[0].data, sim.topologyData());
    // Two static and one reactive right-hand side plus two static and one reactive Jacobian handle
    // make six.
    EXPECT_EQ(sim.stampsOf(inst->raw()).size(), 6u);

    host::Loader l(sim);
    l.set(a, 0.5);
    l.set(br, 1e-3);
    l.clearAssembly();
    C->load(*inst, l);
    const host::DenseAssembly &A = l.dense();
    int ia = a->svId;
    // Exact comparison works because the loaded current passes through unscaled; parameter 0, the
    // multiplier, is not set here and has to default to 1.
    EXPECT_EQ(A.F(ia), 1e-3);
    EXPECT_EQ(A.F(br), -1e-3);
    // C times V: 2e-6 * 0.5 = 1e-6.
    EXPECT_EQ(A.Q(br), 1e-6);
    EXPECT_EQ(A.G(ia, br), 1.0);
    EXPECT_EQ(A.G(br, br), -1.0);
    EXPECT_EQ(A.C(br, ia), 2e-6);
    EXPECT_EQ(l.wrongKindLoads, 0);

    host::Loader r(sim, host::Loader::Mode::RhsOnly);
    // Both loaders need the same solution, or the right-hand sides compared below would differ.
    r.setSolution(l.solution.data(), static_cast<int>(l.solution.size()));
    r.clearAssembly();
    C->loadRhs(*inst, r);
    EXPECT_EQ(r.jacobianLoadsDropped, 0);   // the fake's RHS load sends no Jacobian
    EXPECT_EQ(r.dense().staticRhs, A.staticRhs);
    EXPECT_EQ(r.dense().reactiveRhs, A.reactiveRhs);
    C->destroy(*inst);
    EXPECT_EQ(inst->raw()->pPrivate, nullptr);
}

TEST(HostModule, SaveRestoreCloneDestroy) {
    Sim sim;
    auto R = fakes::resistor();
    auto inst = R->instantiate(sim, "R1");
    inst->connect(0, sim.createNode("a"));
    inst->real(1) = 50.0;
    ASSERT_EQ(R->setup(*inst), 1);
    fakes::state(*inst)->saved = 3.25;
    {
        // The inner block ends the snapshot's life before the source instance is destroyed.
        host::Snapshot snap = R->save(*inst);
        ASSERT_TRUE(snap.ok);
        // Overwritten so that the check below passes only if restore really writes the value back.
        fakes::state(*inst)->saved = 0.0;
        ASSERT_TRUE(R->restore(*inst, snap));
        EXPECT_EQ(fakes::state(*inst)->saved, 3.25);
#if VKR_NEWER_RELEASE
        EXPECT_EQ(snap.bytes.size(), 8u);
        // The output serializer is released after the save, the input one
        // after the restore.
        EXPECT_EQ(fakes::state(*inst)->numSerializerFreed, 2);
        EXPECT_EQ(fakes::state(*inst)->serializerFreed[0], 1);
        EXPECT_EQ(fakes::state(*inst)->serializerFreed[1], 0);
        host::Snapshot truncated;
        // Seven bytes, one short of the size restoreNewer accepts.
        truncated.bytes.assign(snap.bytes.begin(), snap.bytes.end() - 1);
        EXPECT_FALSE(R->restore(*inst, truncated));
#else
        EXPECT_NE(snap.state, nullptr);   // freed with the snapshot (ASan checks)
        // Through the host's state file and back.
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(host::Module::serializeOlderState(snap, f, 0), 0);
        // Only the double goes to the file; the function pointer in the block does not.
        EXPECT_EQ(std::ftell(f), 8);
        // The record's first word points to the block, and the value follows the 8-byte function
        // pointer there.
        double *blockValue = reinterpret_cast<double *>(*reinterpret_cast<char **>(snap.state) + 8);
        *blockValue = -1.0;
        // Needed to read from the start, and C also requires repositioning between writing and
        // reading one stream.
        std::rewind(f);
        EXPECT_EQ(host::Module::serializeOlderState(snap, f, 1), 1);
        EXPECT_EQ(*blockValue, 3.25);
        EXPECT_EQ(host::Module::serializeOlderState(snap, f, 1), 2);   // nothing left to read
        std::fclose(f);
#endif
    }

    auto copy = R->clone(*inst, "R1copy");
    ASSERT_NE(copy->raw()->pPrivate, nullptr);
    EXPECT_NE(copy->raw()->pPrivate, inst->raw()->pPrivate);
    EXPECT_EQ(fakes::state(*copy)->allocInst, inst->raw());
    // The copy shares the source's nodes but has its own parameter array holding equal values.
    EXPECT_EQ(copy->raw()->pNodeVars[0], inst->raw()->pNodeVars[0]);
    EXPECT_EQ(copy->raw()->pRealParamVals[1], 50.0);
    EXPECT_NE(copy->raw()->pRealParamVals, inst->raw()->pRealParamVals);
    EXPECT_STREQ(copy->raw()->pHierName, "R1copy");
    EXPECT_EQ(copy->raw()->pSerializer, nullptr);

    // Destroying the source leaves the clone usable.
    R->destroy(*inst);
    // With the source gone, the load below would touch freed memory if the copy still pointed into
    // it.
    inst.reset();
    host::Loader l(sim);
    l.set(copy->port(0), 5.0);
    l.clearAssembly();
    R->load(*copy, l);
    // 5 V across 50 ohms gives 0.1; the cubic coefficient is not set and has to default to 0.
    EXPECT_EQ(l.dense().F(copy->port(0)->svId), 0.1);
    R->destroy(*copy);
}

// The directory holding the build's lib/ folder, found upwards from this
// executable.
std::string fakeLibraryPath() {
    // Linux resolves this link to the running binary, so the search does not depend on the working
    // directory.
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // Stops before testing the root directory itself; an empty result means nothing was found.
    for (; !p.empty() && p != p.root_path(); p = p.parent_path())
        if (std::filesystem::exists(p / "lib" / "vkr_host_fake.so")) return (p / "lib" / "vkr_host_fake.so").string();
    return {};
}

TEST(HostLibrary, DlopensRegistersAndSimulates) {
    std::string path = fakeLibraryPath();
    ASSERT_FALSE(path.empty()) << "lib/vkr_host_fake.so not found above the test executable";
    host::Library lib(path);
    EXPECT_TRUE(lib.newer());
    ASSERT_EQ(lib.size(), 2u);
    host::Module &R = lib.module(0);
    host::Module &C = *lib.findBuild("F002");
    EXPECT_EQ(R.info().model, "fake resistor");
    EXPECT_STREQ(R.desc()->pLibName, "vkr_host_fake");
    EXPECT_EQ(C.desc()->numEvents, 2);
    EXPECT_EQ(C.desc()->numFileDescs, 1);
    EXPECT_NE(C.desc()->finalizeAnalogTopology, nullptr);
    EXPECT_NE(C.desc()->destroyInst, nullptr);
    // Only the entries are exported.
    EXPECT_NE(lib.symbol("registerCallbacks_fake_timekeeper"), nullptr);
    // Its declaration lacks the FAKE_API visibility attribute that the registration entries carry.
    EXPECT_EQ(lib.symbol("fake_freeDeviceState"), nullptr);
    EXPECT_EQ(lib.findBuild("F999"), nullptr);

    Sim sim;
    host::Circuit ckt(sim);
    ckt.vsource("V1", "in", "0", host::Waveform::makeDC(9.0));
    ckt.add(R, "R1", {"in", "mid"}, {1.0, 2000.0, 0.0});
    ckt.add(R, "R2", {"mid", "0"}, {1.0, 1000.0, 0.0});
    host::Instance &cap = ckt.add(C, "C1", {"mid", "0"}, {1.0, 1e-6});
    EXPECT_EQ(cap.raw()->pEvents[1], nullptr);
    ASSERT_TRUE(ckt.op()) << ckt.failure;
    // The capacitor carries no current at the operating point, so the divider gives 9 * 1000 /
    // 3000 = 3.
    EXPECT_NEAR(ckt.v("mid"), 3.0, 1e-7);

    // A failed open must surface as an exception from the constructor.
    EXPECT_THROW(host::Library("/nonexistent/lib.so"), std::runtime_error);
}

}  // namespace
