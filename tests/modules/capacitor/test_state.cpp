// Saved state of the capacitor builds (older runtime release): what the
// module block holds, the file-handle stream of its serialiser, and what a
// restore puts back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cap_fixture.h"
#include "vkr/operators.h"
#include "vkr/serialize.h"

namespace captest {
namespace {

// These tests save instances after a load and examine the result at three levels: the variable
// slots in memory, the byte stream written from them, and the behaviour of an instance after a
// restore. The older release exposes a module block whose first word is its serialiser; the newer
// one gives a flat byte stream that also carries operator and event states. The held form changes
// on accept, so tests that depend on it accept before they save. Parameters are not part of what a
// restore brings back.
constexpr double kVg = 0.4, kVs = -0.1, kI = 2e-6, kQ = 1.5e-13, kDv = 3e-4;

// The older release's module-block serialiser, word 0 of the block.
using BlockSerializer = int32_t (*)(FILE *, void *, int32_t);

// Points into the snapshot's own block, so the result follows later changes to that block.
const double *rvOf(const host::Snapshot &s) { return static_cast<const double *>(s.state->pModuleBlock) + 1; }

TEST(CapState, ModuleBlockHoldsTheRealVariablesInTheirSlots) {
    const Device d;
    const double A = d.L * d.W, pol = kQ / A;
    const double feA = -0.75 * d.coeffE / d.coeffP, feB = 0.1875 * d.coeffE / (d.coeffP * d.coeffP * d.coeffP);
    {
        Cap c("C001");
        c.tran(1e-9);
        c.set(kVg, kVs, kI, kQ, kDv);
        c.load();
        host::Snapshot s = c.rig.m.save(*c.inst);
        ASSERT_TRUE(s.ok);
        const double *rv = rvOf(s);
        EXPECT_EQ(rv[6], kI);
        EXPECT_EQ(rv[13], kQ);
        EXPECT_EQ(rv[8], pol);
        // Compared exactly, so the powers are multiplied from left to right here; another order
        // could differ in the last bit.
        EXPECT_EQ(rv[9], pol * pol * pol);
        EXPECT_EQ(rv[10], pol * pol * pol * pol);
        EXPECT_EQ(rv[16], feA);
        EXPECT_EQ(rv[17], feB);
        EXPECT_EQ(rv[18], 0.0);
        EXPECT_EQ(rv[19], 0.0);
        EXPECT_DOUBLE_EQ(rv[0], 1.0 / (d.thick * (2.0 * feA + 12.0 * feB * pol * pol)));
        // The field 2·feA·P + 4·feB·P³; the two last terms have a zero factor and add nothing.
        EXPECT_EQ(rv[1], 2.0 * feA * pol + 4.0 * feB * (pol * pol * pol) + 6.0 * 0.0 * (pol * pol * pol) * pol * pol +
                             8.0 * 0.0 * (pol * pol * pol * pol) * (pol * pol * pol));
        // Slots that this load leaves at the zero set by finalize.
        for (int i : {2, 3, 4, 5, 7, 11, 12, 14, 15}) EXPECT_EQ(rv[i], 0.0) << i;
        // Operator states: the integral's at 0, none for the derivative.
        ASSERT_EQ(s.state->numOpStates, 2);
        ASSERT_NE(s.state->pOpStates[0], nullptr);
        EXPECT_EQ(s.state->pOpStates[0]->opStateType, 15);
        EXPECT_EQ(s.state->pOpStates[1], nullptr);
        EXPECT_EQ(s.state->numEventStates, 0);
        EXPECT_EQ(s.state->pEventState, nullptr);
        EXPECT_EQ(s.state->pInst, c.inst->raw());
        c.rig.m.destroy(*c.inst);
    }
    {
        Cap c("C052");
        c.set(kVg, kVs, kI, kQ);
        c.load();
        host::Snapshot s = c.rig.m.save(*c.inst);
        const double *rv = rvOf(s);
        // This build has a second polarisation value, 0.67 times the coefficient, whose powers
        // fill slots 8 and 9. That layout puts the charge in slot 16 instead of 13.
        const double pi = 0.67 * d.coeffP;
        EXPECT_EQ(rv[6], kI);
        EXPECT_EQ(rv[7], pi);
        EXPECT_EQ(rv[8], pi * pi * pi);
        EXPECT_EQ(rv[9], pi * pi * pi * pi);
        EXPECT_EQ(rv[11], pol);
        EXPECT_EQ(rv[16], kQ);
        EXPECT_EQ(rv[20], feA);
        EXPECT_EQ(rv[21], feB);
        EXPECT_NE(rv[18], 0.0);
        for (int i : {0, 2, 3, 4, 5, 10, 14, 15, 17, 19}) EXPECT_EQ(rv[i], 0.0) << i;
        ASSERT_EQ(s.state->numOpStates, 1);
        EXPECT_EQ(s.state->pOpStates[0]->opStateType, 15);
        c.rig.m.destroy(*c.inst);
    }
}

// The file-handle stream: the _RV doubles, then (switching builds) the held flag.
TEST(CapState, SerialiserStreamHoldsTheDoublesThenTheFlag) {
    struct Row {
        const char *build;
        int doubles;
        int flags;
    };
    for (const Row &r : {Row{"C001", 20, 1}, Row{"C258", 20, 1}, Row{"C007", 20, 0}, Row{"C262", 20, 1},
                         Row{"C052", 24, 0}, Row{"C130", 20, 0}}) {
        SCOPED_TRACE(r.build);
        Device d;
        // The flag has to end at 0, which differs from its initial 1 in C001. C001 and C258 get
        // there with zero thickness, C262 with a non-zero one.
        d.thick = std::string(r.build) == "C262" ? 1e-8 : 0.0;   // held flag 0 once accepted
        Cap c(r.build, d);
        c.set(kVg, kVs, kI, kQ, kDv);
        c.load();
        // Without this the block would still hold the flag from before the load.
        c.rig.m.accept(*c.inst, c.ldr);
        host::Snapshot s = c.rig.m.save(*c.inst);
        void *block = s.state->pModuleBlock;
        // Reads the function pointer from the first word of the block.
        auto ser = *static_cast<BlockSerializer *>(block);
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ser(f, block, 0), 0);
        const long size = std::ftell(f);
        // For C001 this is 20 · 8 + 1 = 161 bytes, for C052 24 · 8 = 192; the serialiser pointer
        // itself is not written.
        EXPECT_EQ(size, r.doubles * 8 + r.flags);
        std::rewind(f);
        std::vector<unsigned char> bytes(size);
        ASSERT_EQ(std::fread(bytes.data(), 1, size, f), static_cast<size_t>(size));
        EXPECT_EQ(std::memcmp(bytes.data(), rvOf(s), 8 * r.doubles), 0);
        if (r.flags) {
            EXPECT_EQ(bytes[8 * r.doubles], 0) << "held flag";
        }
        // Reading it back into another block gives the same values; a short
        // file fails the direction.
        host::Snapshot other = c.rig.m.save(*c.inst);
        void *ob = other.state->pModuleBlock;
        // Fills the variables with NaN patterns, so a value the read skipped would fail the
        // comparison. The fill starts after word 0 to keep the block's serialiser intact.
        std::memset(static_cast<double *>(ob) + 1, 0xff, 8 * r.doubles);
        std::rewind(f);
        EXPECT_EQ(ser(f, ob, 1), 1);
        EXPECT_EQ(std::memcmp(static_cast<double *>(ob) + 1, rvOf(s), 8 * r.doubles), 0);
        // The file is not rewound, so this read starts at the end and returns the failure code 2
        // instead of 1.
        EXPECT_EQ(ser(f, ob, 1), 2) << "reading past the end";
        // A direction other than 0 or 1 gives the same code.
        EXPECT_EQ(ser(f, ob, 2), 2);
        std::fclose(f);
        c.rig.m.destroy(*c.inst);
    }
}

TEST(CapState, RestoreRunsTheParameterCodeAgainAndKeepsTheHeldFlag) {
    Device zero;
    zero.thick = 0.0;
    Cap a("C001", zero);
    a.tran(1e-9);
    a.set(kVg, kVs, kI, kQ, kDv);
    a.load();
    a.rig.m.accept(*a.inst, a.ldr);   // held form: potential
    host::Snapshot snap = a.rig.m.save(*a.inst);

    // A fresh instance holds the flow form; after the restore the potential
    // form is the accepted one and is not reported.
    auto b = a.rig.make("B", zero.reals("C001"));
    ASSERT_EQ(a.rig.m.setup(*b), 1);
    ASSERT_TRUE(a.rig.m.restore(*b, snap));
    // Instance B added unknowns to the shared simulation, so the solution has to grow before B is
    // loaded.
    a.rig.size(a.ldr);
    a.ldr.clearRecords();
    a.rig.m.load(*b, a.ldr);
    EXPECT_TRUE(a.ldr.discontinuities.empty());

    // The coefficients are recomputed at the first load after a restore.
    Device d;
    Cap c("C007", d);
    c.set(kVg, kVs, kI, kQ);
    const Loaded before = c.load();
    host::Snapshot s = c.rig.m.save(*c.inst);
    c.inst->real(1) = 2e8;   // feCoeffE
    EXPECT_EQ(c.load().R, before.R);   // parameter-only values cached
    ASSERT_TRUE(c.rig.m.restore(*c.inst, s));
    // The restored variables come from 1e8, yet the result differs: the restore leaves the
    // parameter at 2e8 and the coefficients are computed from it again.
    EXPECT_NE(c.load().R[0], before.R[0]);
    a.rig.m.destroy(*a.inst);
    a.rig.m.destroy(*b);
    c.rig.m.destroy(*c.inst);
}

}  // namespace
}  // namespace captest

namespace captest {
namespace {

// The same builds linked with the newer runtime release.
host::Library &newerLibrary() {
    // Opened on the first call and then shared by the tests that use this release.
    static host::Library lib(std::string(VKR_TESTLIB_DIR) + "/modtest-capacitor-newer.so");
    return lib;
}

host::Module &newerModule(const std::string &build) {
    host::Module *m = newerLibrary().findBuild(build);
    EXPECT_NE(m, nullptr) << build;
    return *m;
}

// Keeps a simulation, its loader and one instance together, and can make more instances on the
// same two nodes. The members are built in declaration order: the simulation comes first because
// the nodes and the loader need it, and the instance is made in the constructor's body once those
// exist.
struct NewerCap {
    explicit NewerCap(const std::string &build, const std::string &name = "X1")
        : m(newerModule(build)), ldr(sim) {
        inst = make(name);
        ldr.analysisMask = sim.formMask({"tran"});
        ldr.time = 1e-9;
    }
    ~NewerCap() {
        // Skips an instance the test has already destroyed, so that it is not destroyed twice.
        if (inst && !inst->destroyed) m.destroy(*inst);
    }
    std::unique_ptr<host::Instance> make(const std::string &name) {
        auto i = m.instantiate(sim, name);
        const Device d;
        i->setReals(d.reals(m.info().build));
        i->connect(0, g);
        i->connect(1, s);
        EXPECT_EQ(m.setup(*i), 1);
        return i;
    }
    void set(host::Instance &i, double q) {
        // A later instance brings new unknowns, so the vector may be too short; growing it keeps
        // the old entries and sets the new ones to 0.
        if (static_cast<int>(ldr.solution.size()) < sim.numUnknowns()) ldr.solution.resize(sim.numUnknowns(), 0.0);
        ldr.set(g, kVg);
        ldr.set(s, kVs);
        ldr.set(i.aux(0), kI);
        ldr.set(sim.findUnknown(i.name() + "._opidt0"), q);
        const int dv = sim.findUnknown(i.name() + "._opddt1");
        // Builds without the derivative operator, such as C007, lack this unknown.
        if (dv >= 0) ldr.set(dv, kDv);
    }
    std::vector<modtest::Batch> load(host::Instance &i) {
        // Records of other instances go too, but the batches returned by earlier calls are
        // separate values.
        ldr.clearRecords();
        m.load(i, ldr);
        return modtest::batchesOf(ldr, i.raw());
    }
    host::Sim sim;
    host::Module &m;
    VKR_StateVar *g = sim.createNode("g"), *s = sim.createNode("s");
    host::Loader ldr;
    std::unique_ptr<host::Instance> inst;
};

TEST(CapNewerRelease, DescriptorPublishesTheSerializerReleaseAndDestroy) {
    host::Library &lib = newerLibrary();
    void *release = lib.symbol("VKR_FreeDeviceSerializer");
    ASSERT_NE(release, nullptr);
    for (size_t i = 0; i < lib.size(); ++i) {
        const VKR_ModuleDesc *d = lib.module(i).desc();
        // The slot that held the destroy callback in the older release now holds the library's own
        // release function, and destroy has a field of its own.
        EXPECT_EQ(reinterpret_cast<void *>(d->slot138), release);
        EXPECT_NE(d->destroyInst, nullptr);
        EXPECT_EQ(d->moduleFlags, 0x400);
    }
}

TEST(CapNewerRelease, SavedStreamLayout) {
    struct Row {
        const char *build;
        int rv;
        int ops;
    };
    for (const Row &r : {Row{"C001", 20, 2}, Row{"C007", 20, 1}, Row{"C052", 24, 1}}) {
        SCOPED_TRACE(r.build);
        NewerCap c(r.build);
        c.set(*c.inst, kQ);
        c.load(*c.inst);
        c.m.accept(*c.inst, c.ldr);
        host::Snapshot snap = c.m.save(*c.inst);
        ASSERT_TRUE(snap.ok);
        // For 20 variables the stream is 160 + 15 + 4 + 32 + 12 + 4 + 4 = 231 bytes, for 24 it is
        // 263. C001 counts two operator states but stores data for one, so both counts fit the
        // same size.
        const std::vector<uint8_t> &b = snap.bytes;
        // _RV doubles, "Operator_states", count, the integral's 4 doubles,
        // "Event_states", 0, the count again.
        ASSERT_EQ(b.size(), static_cast<size_t>(8 * r.rv + 15 + 4 + 32 + 12 + 4 + 4));
        double q;
        // The number of variables identifies the layout and with it the charge slot. memcpy is
        // used because fields after the text markers need not be aligned.
        std::memcpy(&q, b.data() + 8 * (r.rv == 24 ? 16 : 13), 8);
        EXPECT_EQ(q, kQ);
        size_t p = 8 * r.rv;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + p), 15), "Operator_states");
        int32_t n;
        std::memcpy(&n, b.data() + p + 15, 4);
        EXPECT_EQ(n, r.ops);
        // Steps over the 15-character marker, the 4-byte count and the 32 bytes of integral state.
        p += 19 + 32;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + p), 12), "Event_states");
        std::memcpy(&n, b.data() + b.size() - 4, 4);
        EXPECT_EQ(n, r.ops);
        c.m.destroy(*c.inst);
    }
}

TEST(CapNewerRelease, FailedRestoreLeavesTheInstanceAsItWas) {
    NewerCap a("C001"), other("C007");
    a.set(*a.inst, kQ);
    a.load(*a.inst);
    a.m.accept(*a.inst, a.ldr);
    host::Snapshot good = a.m.save(*a.inst);
    other.set(*other.inst, kQ);
    other.load(*other.inst);
    // This stream is as long as one from C001, 231 bytes, so its length cannot give it away; the
    // operator count does.
    host::Snapshot foreign = other.m.save(*other.inst);   // one operator state, not two

    auto b = a.make("B");
    a.set(*b, 2 * kQ);
    a.load(*b);
    a.m.accept(*b, a.ldr);
    // Moves past the accepted point, so the loads below depend on the history that a restore would
    // replace.
    a.ldr.time = 2e-9;
    a.set(*b, 2 * kQ);
    const auto before = a.load(*b);

    host::Snapshot truncated;
    truncated.newer = true;
    truncated.ok = true;
    // Cuts one byte off the closing count, so the damage lies at the very end, after all the
    // values have been read.
    truncated.bytes.assign(good.bytes.begin(), good.bytes.end() - 1);
    for (const host::Snapshot *s : {&truncated, &foreign}) {
        EXPECT_FALSE(a.m.restore(*b, *s));
        // An equal load shows that the failed restore did not leave part of the other state
        // behind.
        EXPECT_EQ(a.load(*b), before);
    }
    // A good one restores; the loads then match the saved instance's.
    ASSERT_TRUE(a.m.restore(*b, good));
    // Gives the saved instance the same charge as B, so that a difference could come only from
    // their stored states.
    a.set(*a.inst, 2 * kQ);
    EXPECT_EQ(a.load(*b), a.load(*a.inst));
    a.m.destroy(*a.inst);
    a.m.destroy(*b);
    other.m.destroy(*other.inst);
}

}  // namespace
}  // namespace captest
