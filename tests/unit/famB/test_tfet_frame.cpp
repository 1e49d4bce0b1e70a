// The module frame: registration and descriptor, the published analog
// functions and the absfunc wrapper, the stamp requests of the three
// topologies with their storage order, branches and their report, the small
// callbacks, simulator-parameter lookups, clone and destroy.
#include "tfet_fixture.h"
#if VKR_NEWER_RELEASE

#include <cmath>
#include <cstring>
#include <limits>

#include "vkr/module.h"
#include "vkr/serialize.h"

namespace famb {
namespace {

using Wrapper = VKR_TaggedValue (*)(VKR_TaggedValue *, void *, VKR_DeviceInst *);

// Each build registers into a zeroed descriptor, so a callback that registration leaves out shows
// up as nullptr in the loop below.
TEST(TfetFrame, RegistrationFillsTheDescriptor) {
    for (const BuildRef &b : allBuilds()) {
        SCOPED_TRACE(b.name);
        VKR_ModuleDesc md{};
        b.reg(&md);
        EXPECT_EQ(md.numOutVars, 0);
        ASSERT_NE(md.pOutVarDescs, nullptr);
        // With zero output variables the table still exists and holds one end entry. Code that
        // walks the table stops there, so it needs no null check on the table itself.
        EXPECT_EQ(md.pOutVarDescs[0].pName, nullptr);
        EXPECT_EQ(md.pOutVarDescs[0].kind, VKR_OUTVAR_END);
        EXPECT_EQ(md.pOutVarDescs[0].index, -1);
        EXPECT_EQ(md.moduleFlags, 0);
        for (const void *cb :
             {(const void *)md.finalizeAnalogTopology, (const void *)md.reportTopology, (const void *)md.createBranches,
              (const void *)md.createSystemStateVars, (const void *)md.setAnalogStamp, (const void *)md.doAnalogInitial,
              (const void *)md.genericAnalogLoad, (const void *)md.genericAnalogLoadRHS, (const void *)md.doAnalogStrobe,
              (const void *)md.setMemoryStates, (const void *)md.resetMemoryStates, (const void *)md.tranAcceptPoint,
              (const void *)md.forceExecInvarCode, (const void *)md.getOutVarInfo, (const void *)md.setAMS_Indices,
              (const void *)md.AMS_GetArraySizes, (const void *)md.stateSave, (const void *)md.restoreDeviceState,
              (const void *)md.destroyInst})
            EXPECT_NE(cb, nullptr);
        EXPECT_EQ(md.pHostParamDesc, nullptr);
        EXPECT_EQ(md._slotF0, nullptr);
        // The two function types differ, so both sides are cast and only the addresses are
        // compared; nothing is called here.
        EXPECT_EQ(reinterpret_cast<void *>(md.slot138), reinterpret_cast<void *>(&VKR_FreeDeviceSerializer));
        EXPECT_STREQ(md.pD2A_ImportNames[0], "");
        EXPECT_EQ(md.pD2A_ImportEvents[0], -1);
        EXPECT_EQ(md.pD2A_ImportTypes[0], 0);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(md.pAMS_Sizes[k], 0);

        // This has to be an ASSERT, because the loop below reads four entries. The order matters
        // too: other tests take the absfunc wrapper from entry 0 without looking up its name.
        ASSERT_EQ(md.numExportFuncs, 4);
        const auto *fns = static_cast<const VKR_ExportFunc *>(md.pExportFuncs);
        const char *names[4] = {"absfunc", "btbtcurrent", "elecfield", "tatcurrent"};
        const int32_t args[4] = {1, 17, 23, 14};
        for (int k = 0; k < 4; ++k) {
            EXPECT_STREQ(fns[k].name, names[k]);
            EXPECT_EQ(fns[k].numArgs, args[k]);
            // Both sides are booleans: at k = 0 the wrapper must exist (false == false), and at k
            // = 1 to 3 it must be null (true == true). So absfunc alone can be called through the
            // table.
            EXPECT_EQ(fns[k].wrapper == nullptr, k != 0) << names[k];
        }
    }
}

// EXPECT_DEATH runs the call in a child process, so its end does not stop the test run. The error
// output must contain "pMD".
TEST(TfetFrameDeath, NullDescriptorIsFatal) {
    EXPECT_DEATH(buildRef("B138").reg(nullptr), "pMD");
}

// The absfunc wrapper: tagged argument converted to real, x when x > 0 or
// NaN, else -x; an unconvertible tag reports and asks the host to exit.
TEST(TfetFrame, AbsfuncWrapper) {
    Tfet t("B138");
    VKR_ModuleDesc *md = t.module->desc();
    // The table stores the wrapper under another type, so it must be cast back to its real
    // signature before the call. Entry 0 is the only one that may be called, as the other wrappers
    // are null.
    const Wrapper wrap = reinterpret_cast<Wrapper>(static_cast<const VKR_ExportFunc *>(md->pExportFuncs)[0].wrapper);
    auto real = [&](double x) {
        VKR_TaggedValue a{};
        a.tag = VKR_TAG_REAL;
        a.payload.realVal = x;
        const VKR_TaggedValue r = wrap(&a, nullptr, t.raw());
        EXPECT_EQ(r.tag, VKR_TAG_REAL);
        return r.payload.realVal;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(real(-2.5), 2.5);
    EXPECT_EQ(real(3.0), 3.0);
    // Zero is not above zero, so it takes the negating path: +0.0 gives -0.0 and -0.0 gives +0.0.
    // EXPECT_EQ would miss a wrong sign, since the two zeros compare equal, and it would reject
    // NaN against itself; hence the bit comparison.
    EXPECT_TRUE(sameBits(real(0.0), -0.0));
    EXPECT_TRUE(sameBits(real(-0.0), 0.0));
    EXPECT_TRUE(sameBits(real(nan), nan));

    VKR_TaggedValue i{};
    i.tag = VKR_TAG_INT;
    i.payload.intVal = -7;
    VKR_TaggedValue r = wrap(&i, nullptr, t.raw());
    EXPECT_EQ(r.tag, VKR_TAG_REAL);
    EXPECT_EQ(r.payload.realVal, 7.0);
    // The integer converts without a report. The list must still be empty here for the count of 1
    // below to belong to the bad tag alone.
    EXPECT_TRUE(t.sim.messages.empty());

    VKR_TaggedValue bad{};
    bad.tag = 4;
    r = wrap(&bad, nullptr, t.raw());
    EXPECT_EQ(r.tag, VKR_TAG_REAL);
    // The call still returns a tagged real after the report. The value -0.0 is what the rule gives
    // for an argument of +0.0.
    EXPECT_TRUE(sameBits(r.payload.realVal, -0.0));
    ASSERT_EQ(t.sim.messages.size(), 1u);
    EXPECT_EQ(t.sim.messages[0].type, 2);
    EXPECT_NE(t.sim.messages[0].text.find("Unable to convert to real."), std::string::npos);
    EXPECT_TRUE(t.sim.exitRequested());
}

// The published function through its wrapper equals its expansion in the
// loads: both absfunc sites of elecfield, in both load forms and modes.
TEST(TfetFrame, WrapperEqualsTheInPlaceEvaluation) {
    for (const char *build : {"B138", "B133", "B229"}) {
        Tfet t(build);
        const Wrapper wrap =
            reinterpret_cast<Wrapper>(static_cast<const VKR_ExportFunc *>(t.module->desc()->pExportFuncs)[0].wrapper);
        auto viaWrapper = [&](double x) {
            VKR_TaggedValue a{};
            a.tag = VKR_TAG_REAL;
            a.payload.realVal = x;
            return wrap(&a, nullptr, t.raw()).payload.realVal;
        };
        struct P {
            double vd, vg, vs;
        };
        // The third point has the drain below the source, which gives mode -1, and the last has
        // V(d) = V(s), so vds is 0 there.
        for (const P p : {P{0.5, 0.8, 0.0}, P{0.5, -1.0, 0.0}, P{0.0, 0.6, 0.5}, P{0.2, -0.3, 0.2}}) {
            for (bool full : {true, false}) {
                t.bias(p.vd, p.vg, p.vs);
                // Both load forms must leave the evaluation's slots filled, because the checks
                // below read them back after the load.
                full ? t.load() : t.loadRhs();
                // efE holds the argument the load used and efEmag its result, so passing the same
                // argument to the wrapper must give the same bits. The next line checks the copy
                // in the output slot.
                EXPECT_TRUE(sameBits(viaWrapper(t.rv(efE)), t.rv(efEmag))) << build << " " << p.vg;
                EXPECT_TRUE(sameBits(viaWrapper(t.rv(efE)), t.rv(rvEmag)));
                // This argument is zero at each evaluation, so the check comes down to the sign of
                // zero: the result must be -0.0, not +0.0.
                EXPECT_TRUE(sameBits(viaWrapper(t.rv(efQmArg)), t.rv(efQmAbs)));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Stamp requests
// ---------------------------------------------------------------------------

struct Req {
    char kind;           // R static rhs, Q reactive rhs, J Jacobian
    // The first two names are the row's node pair; for a Jacobian the last two are the column's
    // pair. Names left out of an initializer become nullptr, so {"br"} means br with no second
    // node.
    const char *a[4];    // "br", "b", "d", "g", "s" or nullptr
    // fifth is compared for Jacobian requests only: 0 marks a static entry, 1 a reactive one.
    int32_t fifth, flag;
};

// The position in this list is the request number, counted from 1, and the storage tables below
// rely on it. Requests 1 to 5 are static right-hand sides, 6 and 7 reactive ones, 8 to 15 static
// Jacobian entries and 16 to 21 reactive ones. rowFlag reaches requests 1, 9, 10 and 11: the br
// row and its derivatives by d, g and s.
std::vector<Req> coreRequests(int32_t rowFlag) {
    return {{'R', {"br"}, 0, rowFlag},
            {'R', {"b"}, 0, 0},
            {'R', {"d", "s"}, 0, 1},
            {'R', {"g", "d"}, 0, 0},
            {'R', {"g", "s"}, 0, 0},
            {'Q', {"g", "d"}, 0, 1},
            {'Q', {"g", "s"}, 0, 1},
            {'J', {"br", nullptr, "b"}, 0, 0},
            {'J', {"br", nullptr, "d"}, 0, rowFlag},
            {'J', {"br", nullptr, "g"}, 0, rowFlag},
            {'J', {"br", nullptr, "s"}, 0, rowFlag},
            {'J', {"b", nullptr, "br"}, 0, 0},
            {'J', {"d", "s", "d"}, 0, 1},
            {'J', {"d", "s", "g"}, 0, 1},
            {'J', {"d", "s", "s"}, 0, 1},
            {'J', {"g", "d", "d"}, 1, 1},
            {'J', {"g", "d", "g"}, 1, 1},
            {'J', {"g", "d", "s"}, 1, 1},
            {'J', {"g", "s", "d"}, 1, 1},
            {'J', {"g", "s", "g"}, 1, 1},
            {'J', {"g", "s", "s"}, 1, 1}};
}

std::vector<Req> capRequests() {
    std::vector<Req> r = coreRequests(1);
    // Offset 17 places the g-d capacitance entry right after request 17, the V(g) entry of g-d,
    // and makes it request 18.
    r.insert(r.begin() + 17, Req{'J', {"g", "d", "g", "d"}, 1, 0});
    // This offset counts the entry just inserted: the V(g) entry of g-s has moved from request 20
    // to 21, so the new one becomes request 22. Swapping the two inserts without changing the
    // offsets would misplace an entry.
    r.insert(r.begin() + 21, Req{'J', {"g", "s", "g", "s"}, 1, 0});
    return r;
}

// B148 and B149: the core builds' requests without those of g-s, and the
// capacitance entry of g-d after its V(g) entry.
std::vector<Req> gdCapRequests() {
    std::vector<Req> r;
    for (const Req &q : coreRequests(1)) {
        // The null tests come first because a std::string must not be built from nullptr, and
        // requests such as {"br"} have no second name. Five requests drop out here (5, 7, 19, 20
        // and 21 of the core list), which leaves 16, or 17 with the added capacitance entry.
        if (q.a[0] && q.a[1] && std::string(q.a[0]) == "g" && std::string(q.a[1]) == "s") continue;
        r.push_back(q);
        // The kind test guards a[2], which is null in right-hand side requests but set in each
        // Jacobian one.
        if (q.kind == 'J' && std::string(q.a[0]) == "g" && std::string(q.a[2]) == "g")
            r.push_back(Req{'J', {"g", "d", "g", "d"}, 1, 0});
    }
    return r;
}

// Storage (batch) order of each handle array, as 1-based request numbers.
struct Storage {
    std::vector<int> rhs, qrhs, jac, qjac;
};
// Example: the static Jacobian batch starts with requests 10, 11 and 9, so jac[0] to jac[2] are
// the br row by g, s and d. Requests 12 and 8 come last, as jac[6] and jac[7].
const Storage kCoreStorage{{1, 3, 5, 4, 2}, {7, 6}, {10, 11, 9, 14, 15, 13, 12, 8}, {20, 21, 19, 17, 18, 16}};
// The capacitance entries, requests 22 and 18, close their groups of four, so they are read as
// qjac[3] for g-s and qjac[7] for g-d.
const Storage kCapStorage{{1, 3, 5, 4, 2}, {7, 6}, {10, 11, 9, 14, 15, 13, 12, 8}, {21, 23, 20, 22, 17, 19, 16, 18}};
const Storage kGdStorage{{1, 3, 4, 2}, {5}, {8, 9, 7, 12, 13, 11, 10, 6}, {15, 17, 14, 16}};

TEST(TfetFrame, StampRequestsInOrderWithTheirFlagsAndStorage) {
    for (const BuildRef &b : allBuilds()) {
        SCOPED_TRACE(b.name);
        Tfet t(b.name);
        const std::vector<Req> want = b.topo == Topology::Core  ? coreRequests(b.name == "B138" ? 0 : 1)
                                      : b.topo == Topology::Cap ? capRequests()
                                                                : gdCapRequests();
        const Storage &storage = b.topo == Topology::Core  ? kCoreStorage
                                 : b.topo == Topology::Cap ? kCapStorage
                                                           : kGdStorage;
        // Turns a request's name into the host variable the stamp must point to. br is no
        // terminal: the instance keeps it in pAuxVars[1] once its branches are created.
        auto var = [&](const char *n) -> VKR_StateVar * {
            if (!n) return nullptr;
            const std::string s = n;
            if (s == "br") return t.raw()->pAuxVars[1];
            return s == "b" ? t.b : s == "d" ? t.d : s == "g" ? t.g : t.s;
        };
        const auto got = t.sim.stampsOf(t.raw());
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE("request " + std::to_string(i + 1));
            const host::Stamp &st = *got[i];
            const Req &w = want[i];
            const host::StampKind kind = w.kind == 'R'   ? host::StampKind::StaticRhs
                                         : w.kind == 'Q' ? host::StampKind::ReactiveRhs
                                                         : host::StampKind::Jacobian;
            EXPECT_EQ(st.kind, kind);
            // Right-hand side stamps have only a node pair, so the column names are compared for
            // Jacobian stamps alone.
            const int nargs = w.kind == 'J' ? 4 : 2;
            for (int k = 0; k < nargs; ++k) EXPECT_EQ(st.args[k], var(w.a[k])) << "argument " << k;
            EXPECT_EQ(st.flag, w.flag);
            if (w.kind == 'J') {
                EXPECT_EQ(st.fifth, w.fifth);
            }
        }
        // Each batch hands its values over in storage order.
        t.bias(0.5, 0.6, 0.0);
        t.load();
        auto order = [&](int slot) {
            std::vector<int> seq;
            // Sequence numbers need not start at 1 for this instance, so they are counted from its
            // first stamp. If that one has number 5, the stamp numbered 14 is request 10. at(0)
            // throws if the load made no batch in this slot.
            for (const host::Stamp *s : t.ldr->batchesOf(slot).at(0)->stamps) seq.push_back(s->seq - got[0]->seq + 1);
            return seq;
        };
        EXPECT_EQ(order(1), storage.rhs);
        EXPECT_EQ(order(2), storage.qrhs);
        EXPECT_EQ(order(3), storage.jac);
        EXPECT_EQ(order(5), storage.qjac);
        EXPECT_EQ(t.ldr->wrongKindLoads, 0);
    }
}

// ---------------------------------------------------------------------------
// Branches and their report
// ---------------------------------------------------------------------------

TEST(TfetFrame, BranchesAndTheirReport) {
    for (const char *build : {"B138", "B133", "B148", "B149"}) {
        SCOPED_TRACE(build);
        Tfet t(build);
        const bool gs = std::string(build) != "B148" && std::string(build) != "B149";
        VKR_StateVar *br = t.raw()->pAuxVars[1];
        ASSERT_NE(br, nullptr);
        EXPECT_EQ(t.raw()->pAuxVars[0], nullptr);
        ASSERT_NE(br->pBranchInfo, nullptr);
        EXPECT_EQ(br->pBranchInfo->flowIndex, 0);
        EXPECT_EQ(br->pBranchInfo->refCount, 1);
        const auto &rep = t.sim.unnamedBranches;
        ASSERT_EQ(rep.size(), gs ? 4u : 3u);
        EXPECT_EQ(rep[0].name, "_ub_b__gnd_i");
        EXPECT_EQ(rep[0].a, t.b);
        EXPECT_EQ(rep[0].b, nullptr);
        EXPECT_EQ(rep[0].kind, 0);
        EXPECT_EQ(rep[1].name, "_ub_d_s_i");
        EXPECT_EQ(rep[1].a, t.d);
        EXPECT_EQ(rep[1].b, t.s);
        EXPECT_EQ(rep[1].kind, 1);
        EXPECT_EQ(rep[2].name, "_ub_g_d_i");
        EXPECT_EQ(rep[2].a, t.g);
        EXPECT_EQ(rep[2].b, t.d);
        if (gs) {
            EXPECT_EQ(rep[3].name, "_ub_g_s_i");
            EXPECT_EQ(rep[3].a, t.g);
            EXPECT_EQ(rep[3].b, t.s);
            EXPECT_EQ(rep[3].kind, 1);
        }
        // The host knows the branch unknown under the instance name plus the reported branch name.
        EXPECT_GE(t.sim.findUnknown("X1._ub_b__gnd_i"), 0);
    }
}

// The b-ground branch already requested by this instance: shared, not
// reported again, its index kept.
TEST(TfetFrame, SharedGroundBranchIsNotReported) {
    // With false the fixture leaves setup to the test, which can then run the steps by hand and
    // repeat one of them.
    Tfet t("B138", baseParams(), false);
    ASSERT_EQ(t.module->finalize(*t.inst), 1);
    t.module->createBranches(*t.inst);
    // The second call must find the branch in place and raise its count to 2, not make another
    // one. The report then has three entries instead of four and starts with d-s.
    t.module->createBranches(*t.inst);
    VKR_StateVar *br = t.raw()->pAuxVars[1];
    EXPECT_EQ(br->pBranchInfo->refCount, 2);
    EXPECT_EQ(br->pBranchInfo->flowIndex, 0);
    t.module->reportTopology(*t.inst);
    ASSERT_EQ(t.sim.unnamedBranches.size(), 3u);
    EXPECT_EQ(t.sim.unnamedBranches[0].name, "_ub_d_s_i");
}

TEST(TfetFrame, NoReportSlotReportsNothing) {
    Tfet t("B138", baseParams(), false);
    // This must come before setup(), which is where the branches are reported.
    t.sim.setReportUnnamedBranch(false);
    t.setup();
    EXPECT_TRUE(t.sim.unnamedBranches.empty());
    t.bias(0.5, 0.6, 0.0);
    t.load();
    // All five static right-hand side values still arrive, so the load does not depend on the
    // report.
    EXPECT_EQ(t.batch(1).size(), 5u);
}

// ---------------------------------------------------------------------------
// Small callbacks
// ---------------------------------------------------------------------------

TEST(TfetFrame, FlagsOfTheSmallCallbacks) {
    Tfet t("B138", baseParams(), false);
    // All bits are set before setup so that clearing bit 0 shows without hiding a change to the
    // others: 0xff becomes 0xfe.
    t.raw()->instFlags = 0xff;
    ASSERT_EQ(t.module->setup(*t.inst), 1);
    EXPECT_EQ(t.raw()->instFlags, 0xfe);   // finalize clears bit 0 only
    EXPECT_EQ(t.flag(), 1);
    t.bias(0.5, 0.6, 0.0);
    t.load();
    EXPECT_EQ(t.flag(), 0);
    const std::array<double, kNumRV> before = t.rvs();
    // The three extra cells after the cache hold this build's simulator-parameter entries. They
    // are pointers kept in double-sized cells, so they are compared by bits as well.
    std::vector<double> cacheBefore(t.cache(), t.cache() + kCacheSize + 3);

    t.module->resetMemoryStates(*t.inst);
    EXPECT_EQ(t.flag(), 1);
    EXPECT_EQ(t.raw()->instFlags & 1, 1);
    for (double x : t.rvs()) EXPECT_TRUE(sameBits(x, 0.0));
    // A reset clears the slots but must keep the cache and the entries behind it, because the
    // lookups are made at finalize and not repeated by a load.
    EXPECT_TRUE(sameBits(std::vector<double>(t.cache(), t.cache() + kCacheSize + 3), cacheBefore));

    t.module->doAnalogInitial(*t.inst);
    EXPECT_EQ(t.raw()->instFlags & 1, 0);
    t.module->forceExecInvarCode(*t.inst, 0);
    EXPECT_EQ(t.flag(), 0);
    // Any non-zero argument must be stored as 1; 7 would show a plain copy.
    t.module->forceExecInvarCode(*t.inst, 7);
    EXPECT_EQ(t.flag(), 1);
    // Bit 0 is raised by hand, since doAnalogInitial has just cleared it; only then does the check
    // below show that a load clears it too.
    t.raw()->instFlags |= 1;
    t.load();
    EXPECT_EQ(t.raw()->instFlags & 1, 0);
    const std::array<double, kNumRV> after = t.rvs();
    // The slots were zeroed in between, so equal bits show that a load at the same bias does not
    // depend on what earlier loads left in them.
    for (int i = 0; i < kNumRV; ++i) EXPECT_TRUE(sameBits(after[i], before[i])) << "slot " << i;

    // setAMS_Indices writes nothing (every array size is 0).
    using LS = vkr::tmpl::LocalState<Frame_B138>;
    // The cast holds only because t was built as B138; the private block of another build has its
    // own frame type.
    LS *ls = static_cast<LS *>(t.raw()->pPrivate);
    // The arguments are all non-zero, so a store of any of them would show against the zeros
    // expected below.
    t.module->desc()->setAMS_Indices(t.raw(), 5, 6, 7, 8);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ls->amsIndex[k], 0);
    // getOutVarInfo: nothing for n = 0; the sentinel gets only its address.
    OutVarValue v{};
    // A marker value: it must survive both calls, which shows that the sentinel's value is never
    // filled in.
    v.value.bits = 0x1234;
    t.module->desc()->getOutVarInfo(0, nullptr, &v, t.raw());
    EXPECT_EQ(v.pDesc, nullptr);
    OutVarDesc sentinel = t.module->desc()->pOutVarDescs[0];
    t.module->desc()->getOutVarInfo(1, &sentinel, &v, t.raw());
    EXPECT_EQ(v.pDesc, &sentinel);
    EXPECT_EQ(v.value.bits, 0x1234u);
}

// ---------------------------------------------------------------------------
// Simulator-parameter lookups
// ---------------------------------------------------------------------------

VKR_SimParamEntry *entry(Tfet &t, int k) {
    VKR_SimParamEntry *e;
    // The entries lie right behind the kCacheSize cache values, one per double-sized cell. memcpy
    // reads the pointer's bytes without accessing a double as a pointer, which the language does
    // not allow.
    std::memcpy(&e, t.cache() + kCacheSize + k, sizeof e);
    return e;
}

// One lookup per name at finalize: the host's entry, or the pass-through
// entry (nullptr below) for a name the host does not know.
TEST(TfetFrame, SimulatorParameterEntriesAtFinalize) {
    struct Case {
        const char *build;
        std::vector<const char *> host;
        std::vector<const char *> entries;
    };
    // The entry lists follow each build's lookup order. B133 looks up cmin twice, so a host that
    // knows it fills entries 0 and 3, while gdev fills entry 2. For B148 gmin is the second
    // lookup, hence entry 1.
    const Case cases[] = {
        {"B138", {}, {nullptr, nullptr, nullptr}},
        {"B138", {"gmin", "cmin"}, {"gmin", nullptr, "cmin"}},
        {"B133", {"cmin", "gdev"}, {"cmin", nullptr, "gdev", "cmin"}},
        {"B148", {"gmin"}, {nullptr, "gmin", nullptr, nullptr}},
    };
    for (const Case &c : cases) {
        Tfet t(c.build, baseParams(), false);
        // The names must be known before setup(), because finalize fixes the entries there.
        for (const char *name : c.host) t.sim.setSimParam(name, 1e-9);
        t.setup();
        for (size_t k = 0; k < c.entries.size(); ++k) {
            VKR_SimParamEntry *e = entry(t, static_cast<int>(k));
            if (c.entries[k])
                EXPECT_STREQ(e->name, c.entries[k]) << c.build << " entry " << k;
            else
                EXPECT_EQ(e, VKR_getSimParamPassThroughCallback()) << c.build << " entry " << k;
        }
    }
}

// ---------------------------------------------------------------------------
// Clone and destroy
// ---------------------------------------------------------------------------

TEST(TfetFrame, CloneIsAByteCopyAndOutlivesItsSource) {
    for (const char *build : {"B138", "B133", "B148"}) {
        SCOPED_TRACE(build);
        Tfet t(build);
        t.bias(0.5, 0.7, 0.0);
        t.load();
        // Copies are taken now, because the records are cleared before the clone's load.
        const std::vector<double> rhs = t.batch(1), q = t.batch(2), jac = t.batch(3);
        auto c = t.module->clone(*t.inst, "X1_clone", false);
        ASSERT_NE(c->raw()->pPrivate, nullptr);
        // The whole private block must match, including any pointers stored in it.
        EXPECT_EQ(std::memcmp(c->raw()->pPrivate, t.raw()->pPrivate, t.ref.localSize), 0);
        void *word0;
        std::memcpy(&word0, c->raw()->pPrivate, sizeof word0);
        // Equal bytes would also hold if both first words were null, so this one is checked by
        // itself.
        EXPECT_NE(word0, nullptr);

        // The source is moved to another bias, loaded, reset and destroyed. If the clone shared
        // its private block, one of these steps would change the clone's results below or leave it
        // with freed memory.
        t.bias(0.1, -0.9, 0.3);
        t.load();
        t.module->resetMemoryStates(*t.inst);
        t.module->destroy(*t.inst);
        EXPECT_EQ(t.raw()->pPrivate, nullptr);

        // bias() still works after the destroy because it sets the node voltages, which the clone
        // reads as well.
        t.bias(0.5, 0.7, 0.0);
        // Without this the batches read below could be those of the source's earlier loads.
        t.ldr->clearRecords();
        t.ldr->clearAssembly();
        t.module->load(*c, *t.ldr);
        EXPECT_TRUE(sameBits(t.batch(1), rhs));
        EXPECT_TRUE(sameBits(t.batch(2), q));
        EXPECT_TRUE(sameBits(t.batch(3), jac));
        // The clone owns its own private block, so it needs its own destroy.
        t.module->destroy(*c);
    }
}

}  // namespace
}  // namespace famb

#endif
