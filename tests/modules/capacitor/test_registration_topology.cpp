// Registration entry, descriptor, local state set-up and the topology
// callbacks of the ferroelectric capacitor builds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cap_fixture.h"
#include "vkr/module.h"
#include "vkr/serialize.h"

namespace captest {
namespace {

// These tests check what the capacitor builds publish to the host and what their set-up callbacks
// request from it. Registration fills a descriptor, which is examined directly, registered a
// second time and tried with a null pointer. The topology tests then follow set-up in its order:
// finalize, branch creation, system variables, report and stamping. Recorded stamp requests are
// turned into unknown names and compared with one expected list per group of builds, and further
// tests call single callbacks again to see what is shared, replaced or left at zero.
TEST(CapRegistration, OlderReleaseDescriptorSlots) {
    host::Library &lib = capLibrary();
    for (size_t i = 0; i < lib.size(); ++i) {
        host::Module &m = lib.module(i);
        const VKR_ModuleDesc *d = m.desc();
        SCOPED_TRACE(m.info().build);
        EXPECT_EQ(d->moduleFlags, 0x400);
        EXPECT_EQ(d->numOutVars, 0);
        // With a count of 0 the pointer must still lead to a readable entry, whose null name marks
        // it as empty.
        ASSERT_NE(d->pOutVarDescs, nullptr);
        EXPECT_EQ(d->pOutVarDescs[0].pName, nullptr);
        EXPECT_EQ(d->pOutVarDescs[0].kind, 5);
        EXPECT_EQ(d->pOutVarDescs[0].index, -1);
        EXPECT_NE(d->slot138, nullptr);          // older release: destroyInst
        EXPECT_EQ(d->destroyInst, nullptr);      // 0x140 untouched
        EXPECT_EQ(d->numExportFuncs, 0);
        ASSERT_NE(d->pD2A_ImportNames, nullptr);
        EXPECT_STREQ(d->pD2A_ImportNames[0], "");
        EXPECT_EQ(d->pD2A_ImportEvents[0], -1);
        EXPECT_EQ(d->pD2A_ImportTypes[0], 0);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(d->pAMS_Sizes[k], 0);
        // The callbacks have different signatures, so they are cast to plain pointers to be
        // checked in one loop.
        const void *fns[] = {reinterpret_cast<const void *>(d->finalizeAnalogTopology),
                             reinterpret_cast<const void *>(d->reportTopology),
                             reinterpret_cast<const void *>(d->createBranches),
                             reinterpret_cast<const void *>(d->createSystemStateVars),
                             reinterpret_cast<const void *>(d->setAnalogStamp),
                             reinterpret_cast<const void *>(d->doAnalogInitial),
                             reinterpret_cast<const void *>(d->genericAnalogLoad),
                             reinterpret_cast<const void *>(d->genericAnalogLoadRHS),
                             reinterpret_cast<const void *>(d->doAnalogStrobe),
                             reinterpret_cast<const void *>(d->setMemoryStates),
                             reinterpret_cast<const void *>(d->resetMemoryStates),
                             reinterpret_cast<const void *>(d->tranAcceptPoint),
                             reinterpret_cast<const void *>(d->forceExecInvarCode),
                             reinterpret_cast<const void *>(d->getOutVarInfo),
                             reinterpret_cast<const void *>(d->setAMS_Indices),
                             reinterpret_cast<const void *>(d->AMS_GetArraySizes),
                             reinterpret_cast<const void *>(d->stateSave),
                             reinterpret_cast<const void *>(d->restoreDeviceState)};
        for (const void *f : fns) EXPECT_NE(f, nullptr);
    }
}

TEST(CapRegistration, RegisteringAgainWritesTheSameValues) {
    host::Module &m = capLibrary().module(moduleIndex("C001"));
    VKR_ModuleDesc before;
    // The copy takes the raw bytes, padding included, so memcmp cannot fail on bytes the second
    // registration leaves alone.
    std::memcpy(&before, m.desc(), sizeof before);
    m.registerEntry();
    EXPECT_EQ(std::memcmp(&before, m.desc(), sizeof before), 0);
}

// At the template's own line, naming the entry's generated source file.
TEST(CapRegistrationDeathTest, NullDescriptorIsAnAssertion) {
    host::Library &lib = capLibrary();
    const std::string &entry = lib.manifest().modules[0].entry;
    // Looks the entry up by its manifest name and calls it directly, because the null argument has
    // to reach the entry itself.
    auto reg = reinterpret_cast<void (*)(VKR_ModuleDesc *)>(lib.symbol(entry.c_str()));
    ASSERT_NE(reg, nullptr);
    const int own = modtest::templateNullDescriptorLine();
    ASSERT_GT(own, 0);
    // The call runs in a child process, so the abort does not end the test run; the expected text
    // is built from the entry's name and the template line.
    EXPECT_DEATH(reg(nullptr), modtest::nullDescriptorText(entry, own));
}

// Stamp requests of setAnalogStamp, in request order, per build group.
struct Req {
    host::StampKind kind;
    std::vector<std::string> args;   // unknown names ("-" for null), in argument order
    int32_t flag;                    // rhs / Jacobian flag; doublets: target * 10 + dependency
};

std::string nameOf(const host::Sim &sim, const VKR_StateVar *sv) {
    if (!sv) return "-";
    // Drops the instance prefix up to the first dot: "X1._opidt0" becomes "_opidt0". For a node
    // such as "g" find returns npos, and npos + 1 wraps to 0, so the whole name is kept.
    std::string n = sim.unknown(sv->svId).name;
    return n.substr(n.find('.') + 1);
}

// Flattens the recorded stamps of one instance into comparable rows, keeping the host's order
// because the expected lists depend on it.
std::vector<Req> requests(Cap &c) {
    std::vector<Req> out;
    for (const host::Stamp *s : c.rig.sim.stampsOf(c.inst->raw())) {
        Req r{s->kind, {}, s->flag};
        // Static right-hand sides use two arguments, Jacobian entries four and doublets three; the
        // loop below reads no further than that.
        int nargs = 2;
        if (s->kind == host::StampKind::Jacobian) nargs = 4;
        if (s->kind == host::StampKind::Doublet) {
            nargs = 3;
            // Packs both doublet fields into one number: target 1 with dependency 1 gives 11,
            // target 1 with dependency 0 gives 10.
            r.flag = s->target * 10 + s->depKind;
        }
        for (int i = 0; i < nargs; ++i) r.args.push_back(nameOf(c.rig.sim, s->args[i]));
        if (s->kind == host::StampKind::Jacobian) {
            EXPECT_EQ(s->fifth, 0);
        }
        out.push_back(r);
    }
    return out;
}

using K = host::StampKind;
const std::string I = "_ub_g_s_i", Q = "_opidt0", Dv = "_opddt1";

TEST(CapTopology, StampRequestsInOrderWithTheirFlags) {
    // The branch row is requested against the derivative, the charge, its own current and the
    // voltage, since either form may be chosen at load time.
    const std::vector<Req> c001 = {
        {K::Doublet, {Q, I, "-"}, 0},        {K::Doublet, {Dv, "g", "s"}, 10},
        {K::StaticRhs, {I, "-"}, 1},         {K::StaticRhs, {"g", "s"}, 0},
        {K::Jacobian, {I, "-", Dv, "-"}, 1}, {K::Jacobian, {I, "-", Q, "-"}, 1},
        {K::Jacobian, {I, "-", I, "-"}, 0},  {K::Jacobian, {I, "-", "g", "s"}, 0},
        {K::Jacobian, {"g", "s", I, "-"}, 0}};
    // Here the derivative unknown has a second doublet, on the charge, and the branch row has no
    // Jacobian entry for the charge. Its right-hand side flag is 0, as in the C015 list; the three
    // lists with a charge entry have 1.
    const std::vector<Req> c258 = {
        {K::Doublet, {Q, I, "-"}, 0},        {K::Doublet, {Dv, "g", "s"}, 11},
        {K::Doublet, {Dv, Q, "-"}, 11},      {K::StaticRhs, {I, "-"}, 0},
        {K::StaticRhs, {"g", "s"}, 0},       {K::Jacobian, {I, "-", Dv, "-"}, 0},
        {K::Jacobian, {I, "-", I, "-"}, 0},  {K::Jacobian, {I, "-", "g", "s"}, 0},
        {K::Jacobian, {"g", "s", I, "-"}, 0}};
    // With no derivative unknown and no entry of the branch row against its own current, this is a
    // pure potential branch.
    const std::vector<Req> c007 = {
        {K::Doublet, {Q, I, "-"}, 0},       {K::StaticRhs, {I, "-"}, 1},
        {K::StaticRhs, {"g", "s"}, 0},      {K::Jacobian, {I, "-", Q, "-"}, 1},
        {K::Jacobian, {I, "-", "g", "s"}, 0}, {K::Jacobian, {"g", "s", I, "-"}, 0}};
    const std::vector<Req> c015 = {
        {K::Doublet, {Q, I, "-"}, 0},         {K::StaticRhs, {I, "-"}, 0},
        {K::StaticRhs, {"g", "s"}, 0},        {K::Jacobian, {I, "-", "g", "s"}, 0},
        {K::Jacobian, {"g", "s", I, "-"}, 0}};
    // Has the entry of the branch row against its own current, like C001, but no derivative
    // unknown.
    const std::vector<Req> c262 = {
        {K::Doublet, {Q, I, "-"}, 0},       {K::StaticRhs, {I, "-"}, 1},
        {K::StaticRhs, {"g", "s"}, 0},      {K::Jacobian, {I, "-", Q, "-"}, 1},
        {K::Jacobian, {I, "-", I, "-"}, 0}, {K::Jacobian, {I, "-", "g", "s"}, 0},
        {K::Jacobian, {"g", "s", I, "-"}, 0}};
    struct Row {
        std::vector<std::string> builds;
        const std::vector<Req> *expected;
    };
    const Row rows[] = {
        {{"C001", "C003", "C004", "C005", "C006", "C257"}, &c001},
        {{"C258"}, &c258},
        {{"C007", "C008", "C009", "C010", "C011", "C012", "C013", "C014", "C052", "C126", "C128", "C129", "C130",
          "C131", "C150", "C153"},
         &c007},
        {{"C015"}, &c015},
        {{"C262"}, &c262}};
    for (const Row &row : rows) {
        for (const std::string &b : row.builds) {
            SCOPED_TRACE(b);
            Cap c(b);
            std::vector<Req> got = requests(c);
            const std::vector<Req> &want = *row.expected;
            // The expected list must be a prefix of the recorded one; stopping here on a shorter
            // list keeps the indexing below in range.
            ASSERT_GE(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(got[i].kind, want[i].kind) << "request " << i;
                EXPECT_EQ(got[i].args, want[i].args) << "request " << i;
                EXPECT_EQ(got[i].flag, want[i].flag) << "request " << i;
            }
            // What follows are the operators' own stamps.
            for (size_t i = want.size(); i < got.size(); ++i)
                EXPECT_TRUE(got[i].args[0] == Q || got[i].args[0] == Dv) << "request " << i;
        }
    }
}

TEST(CapTopology, BranchVariableReportAndIntegralArgument) {
    struct Row {
        const char *build;
        int32_t kind;
        bool ddt;
    };
    for (const Row &r : {Row{"C001", 3, true}, Row{"C258", 3, true}, Row{"C007", 0, false}, Row{"C015", 0, false},
                         Row{"C262", 3, false}, Row{"C052", 0, false}}) {
        SCOPED_TRACE(r.build);
        Cap c(r.build);
        VKR_StateVar *I = c.inst->aux(0);
        ASSERT_NE(I, nullptr);
        EXPECT_EQ(c.rig.sim.unknown(I->svId).name, "X1._ub_g_s_i");
        ASSERT_NE(I->pBranchInfo, nullptr);
        // Kind 3 goes with branch type 2 and kind 0 with type 0. The three kind 3 builds are also
        // those whose stamp lists contain the branch row against its own current.
        EXPECT_EQ(I->pBranchInfo->branchType, r.kind == 3 ? 2 : 0);
        EXPECT_EQ(I->pBranchInfo->flowIndex, 0);
        EXPECT_EQ(I->pBranchInfo->refCount, 1);
        ASSERT_EQ(c.rig.sim.unnamedBranches.size(), 1u);
        const auto &rep = c.rig.sim.unnamedBranches[0];
        EXPECT_EQ(rep.a, c.inst->port(0));
        EXPECT_EQ(rep.b, c.inst->port(1));
        EXPECT_EQ(rep.kind, r.kind);
        EXPECT_EQ(rep.name, "_ub_g_s_i");
        // A build without the derivative operator has no such unknown, and the lookup then gives a
        // negative index.
        EXPECT_EQ(c.Dv() >= 0, r.ddt);
        // The integrand is declared on the branch current itself, not on the
        // still empty pAuxVars[0] of finalizeAnalogTopology.
        const host::Unknown &q = c.rig.sim.unknown(c.Q());
        EXPECT_TRUE(q.hasNodalInfo);
        EXPECT_EQ(q.nodalIds, std::vector<int32_t>{I->svId});
    }
}

// Calling createBranches twice stands in for a second user of the same branch: the variable stays
// the same and the reference count goes from 1 to 2.
TEST(CapTopology, SecondCreateBranchesSharesTheBranch) {
    for (const char *b : {"C001", "C007"}) {
        SCOPED_TRACE(b);
        Cap c(b, Device{}, true, false);
        host::Module &m = c.rig.m;
        ASSERT_EQ(m.finalize(*c.inst), 1);
        m.createBranches(*c.inst);
        VKR_StateVar *first = c.inst->aux(0);
        m.createBranches(*c.inst);
        EXPECT_EQ(c.inst->aux(0), first);
        EXPECT_EQ(first->pBranchInfo->refCount, 2);
        m.createSystemStateVars(*c.inst);
        m.reportTopology(*c.inst);
        // A shared branch is not reported as unnamed, although reportTopology was called.
        EXPECT_TRUE(c.rig.sim.unnamedBranches.empty());
        m.setAnalogStamp(*c.inst);
        // No branch equation: R2 and the terms of I stay 0.
        c.set(0.4, -0.1, 1e-6, 1e-13, 1e-3);
        Loaded l = c.load();
        ASSERT_EQ(l.R.size(), 2u);
        EXPECT_EQ(l.R[1], 0.0);
        // In an unshared load the branch equation contributes constant entries of 1 and -1, so
        // finding either value would mean it was still loaded.
        for (double j : l.J) EXPECT_FALSE(j == 1.0 || j == -1.0) << "a branch-equation term was loaded";
        m.destroy(*c.inst);
    }
}

TEST(CapTopology, NoReportWithoutTheHostsSlot) {
    host::Sim probe;
    Cap c("C001", Device{}, true, false);
    // Has to precede setup, because the report is made during set-up.
    c.rig.sim.setReportUnnamedBranch(false);
    EXPECT_EQ(c.rig.m.setup(*c.inst), 1);
    EXPECT_TRUE(c.rig.sim.unnamedBranches.empty());
}

TEST(CapTopology, RepeatedStampingReplacesEveryHandle) {
    Cap c("C001");
    const size_t first = c.rig.sim.stampsOf(c.inst->raw()).size();
    c.rig.m.setAnalogStamp(*c.inst);
    const auto all = c.rig.sim.stampsOf(c.inst->raw());
    // The second pass appends a full set of requests, so its handles begin at index first and have
    // the higher sequence numbers.
    ASSERT_EQ(all.size(), 2 * first);
    c.set(0.4, -0.1, 1e-6, 1e-13, 1e-3);
    c.load();
    // A single stored handle left over from the first pass would show up here as a sequence number
    // below that of all[first].
    for (const host::LoadBatch &b : c.ldr.batches)
        for (const host::Stamp *s : b.stamps)
            EXPECT_GE(static_cast<size_t>(s->seq), static_cast<size_t>(all[first]->seq))
                << "a load used a handle of the first setAnalogStamp";
}

TEST(CapTopology, FinalizeStartsFromZeroWithPendingParameterCode) {
    // Older release: the saved module block is {serializer, _RV[N], flag}.
    for (const char *b : {"C001", "C052"}) {
        SCOPED_TRACE(b);
        Cap c(b);
        host::Snapshot snap = c.rig.m.save(*c.inst);
        ASSERT_TRUE(snap.ok);
        // Viewed as doubles, the serialiser pointer takes up element 0, so the variables start at
        // element 1.
        const auto *block = static_cast<const double *>(snap.state->pModuleBlock);
        const int n = std::string(b) == "C052" ? 24 : 20;
        for (int i = 1; i <= n; ++i) EXPECT_EQ(block[i], 0.0) << "_RV[" << i - 1 << "]";
        if (std::string(b) == "C001") {
            // The flag byte follows the last variable, at element 21 for the 20 variables of C001.
            // Its value 1 is the held flow form, the reason a first load at zero thickness reports
            // a discontinuity.
            EXPECT_EQ(reinterpret_cast<const char *>(block + 1 + n)[0], 1);
        }
        // This bit is the mark that resetMemoryStates sets and the next load clears; set-up leaves
        // it clear.
        EXPECT_EQ(c.inst->raw()->instFlags & 1, 0);
        c.rig.m.destroy(*c.inst);
    }
}

}  // namespace
}  // namespace captest
