// The test host's interface slots, loader, instances and eigenvalue routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/assembly.h"
#include "host/eigen.h"
#include "host/instance.h"
#include "host/loader.h"
#include "host/sim.h"
#include "vkr/operators.h"

namespace {

using host::Loader;
using host::Sim;
using host::Stamp;
using host::StampKind;

// Fixture with one simulator, two nodes and a bare instance. Member order matters: `sim` comes
// first because the other members are initialised from it, and it is destroyed last, after `inst`.
// Nodes `a` and `b` are created before a test body runs, so they hold unknowns 0 and 1, and a
// test's own unknowns start at 2.
struct HostSim : ::testing::Test {
    Sim sim;
    VKR_SimInterface *si = sim.si();
    void *data = sim.topologyData();
    VKR_StateVar *a = sim.createNode("a");
    VKR_StateVar *b = sim.createNode("b");
    host::Instance inst{sim, nullptr, host::InstanceSpec{}};
};

TEST_F(HostSim, StampsNameEntriesAndLoadsAddIntoTheAssembly) {
    // The four stamps loaded below cover both signs and ground: `hr` adds to row a and subtracts
    // from row b, `hq` has a single row, `hj` spans the full 2 x 2 block, and `hd` has row a with
    // one real column and one null column.
    VKR_DeviceInst *di = inst.raw();
    VKR_StampHandle hr = si->pGetRhsStamp(a, b, 1, di, data);
    VKR_StampHandle hq = si->pGetReactiveRhsStamp(b, nullptr, 0, di, data);
    VKR_StampHandle hj = si->pGetJacobianStamp(a, b, a, b, 0, 1, di, data);
    VKR_StampHandle hd = si->pGetDerivDoubletStamp(a, b, nullptr, 1, 0, di, data);
    VKR_StampHandle ht = si->pGetTargetRhsStamp(a, 3, 1, di, data);

    ASSERT_EQ(sim.stamps().size(), 5u);
    const Stamp &j = *Stamp::from(hj);
    EXPECT_EQ(j.kind, StampKind::Jacobian);
    // Sequence numbers count from 0 in order of creation across all stamp kinds, so the Jacobian
    // stamp, made third, has 2.
    EXPECT_EQ(j.seq, 2);
    EXPECT_EQ(j.flag, 1);
    EXPECT_EQ(j.row[0], a->svId);
    EXPECT_EQ(j.row[1], b->svId);
    EXPECT_EQ(j.args[3], b);
    const Stamp &d = *Stamp::from(hd);
    EXPECT_EQ(d.target, 1);
    EXPECT_EQ(d.col[1], -1);   // null column: ground
    EXPECT_EQ(Stamp::from(ht)->target, 3);
    EXPECT_EQ(sim.log.sequence("pGet"),
              (std::vector<std::string>{"pGetRhsStamp", "pGetReactiveRhsStamp", "pGetJacobianStamp",
                                        "pGetDerivDoubletStamp", "pGetTargetRhsStamp"}));
    EXPECT_EQ(sim.log.of("pGetJacobianStamp")[0]->ptrs.back(), data);

    Loader l(sim);
    l.clearAssembly();
    VKR_ContribLoader *L = l.raw();
    double v3 = 3.0, v2 = 2.0, v5 = 5.0, v7 = 7.0;
    L->pLoadStaticRhs(1, &hr, &v3, L, di);
    L->pLoadReactiveRhs(1, &hq, &v5, L, di);
    L->pLoadStaticJacobian(1, &hj, &v2, L, di);
    L->pLoadReactiveDoublet(1, &hd, &v7, L, di);
    const host::DenseAssembly &A = l.dense();
    int ia = a->svId, ib = b->svId;
    // A value enters the first row with a plus and the second with a minus. For the Jacobian the
    // signs of row and column multiply: 2.0 gives +2 at (a, a) and (b, b), -2 at (a, b) and (b,
    // a).
    EXPECT_EQ(A.F(ia), 3.0);
    EXPECT_EQ(A.F(ib), -3.0);
    EXPECT_EQ(A.Q(ib), 5.0);
    EXPECT_EQ(A.Q(ia), 0.0);
    EXPECT_EQ(A.G(ia, ia), 2.0);
    EXPECT_EQ(A.G(ia, ib), -2.0);
    EXPECT_EQ(A.G(ib, ia), -2.0);
    EXPECT_EQ(A.G(ib, ib), 2.0);
    EXPECT_EQ(A.C(ia, ib), 7.0);   // row a, column b (col2 null dropped)
    EXPECT_EQ(A.C(ib, ib), 0.0);
    EXPECT_EQ(l.wrongKindLoads, 0);
    ASSERT_EQ(l.batchesOf(3).size(), 1u);
    // Batches hold pointers to the simulator's own stamp objects, so identity can be compared, not
    // just content.
    EXPECT_EQ(l.batchesOf(3)[0]->stamps[0], &j);

    // A right-hand-side handle through a Jacobian slot is counted.
    L->pLoadStaticJacobian(1, &hr, &v2, L, di);
    EXPECT_EQ(l.wrongKindLoads, 1);

    // A right-hand-side-only loader drops Jacobian batches.
    Loader r(sim, Loader::Mode::RhsOnly);
    r.clearAssembly();
    r.raw()->pLoadStaticJacobian(1, &hj, &v2, r.raw(), di);
    r.raw()->pLoadStaticRhs(1, &hr, &v3, r.raw(), di);
    // Counts dropped batches, not values: the two-value batch sent to a right-hand-side-only
    // loader in a later test also counts as one.
    EXPECT_EQ(r.jacobianLoadsDropped, 1);
    EXPECT_EQ(r.dense().G(ia, ia), 0.0);
    EXPECT_EQ(r.dense().F(ia), 3.0);
}

// Laid out like the dense assembly (row-major n x n), with that layout
// published for direct stamping; counts the values that still reach it
// through addRhs/addJac.
struct PublishedAssembly : host::Assembly {
    host::DenseAssembly dense;
    // Number of values that arrived through the virtual calls. Zero after a load means that every
    // value was written straight through the published pointers.
    int calls = 0;

    // Must run after the stamps are made, since only stamps existing at this moment get a target.
    // The arrays are sized first because their addresses are published last; resizing them
    // afterwards would leave the loader with stale pointers.
    void resolve(const Sim &sim) {
        const int n = sim.numUnknowns();
        dense.reset(n);
        // The lambda turns row i and column j of a stamp into a row-major offset: with n = 2, row
        // b (1) and column a (0) give 1 * 2 + 0 = 2. The returned tag identifies this set of
        // copied targets and is published with the arrays, so a loader can tell them from another
        // layout's.
        const uint64_t tag = host::embedStamps(host::resolveStamps(
            sim.stamps(), n, [n](const Stamp &s, int i, int j) { return s.row[i] * n + s.col[j]; }));
        publish(dense.staticRhs.data(), dense.reactiveRhs.data(), dense.staticJac.data(), dense.reactiveJac.data(),
                tag);
    }
    // Left empty so that a reset through the base interface neither moves nor zeroes the published
    // arrays. Values therefore add up over a whole test.
    void reset(int) override {}
    // Forwards to the same arrays that direct stamping writes to, so the totals can be compared
    // with a reference loader whichever route each value took.
    void addRhs(bool reactive, const Stamp &s, double v) override {
        ++calls;
        dense.addRhs(reactive, s, v);
    }
    void addJac(bool reactive, const Stamp &s, double v) override {
        ++calls;
        dense.addJac(reactive, s, v);
    }
};

// Compares with exact equality, not a tolerance: direct stamping has to perform the same additions
// in the same order as the assembly's own calls.
void expectSameArrays(const host::DenseAssembly &x, const host::DenseAssembly &y) {
    EXPECT_EQ(x.staticRhs, y.staticRhs);
    EXPECT_EQ(x.reactiveRhs, y.reactiveRhs);
    EXPECT_EQ(x.staticJac, y.staticJac);
    EXPECT_EQ(x.reactiveJac, y.reactiveJac);
}

// Targets copied into the stamps serve the layout they were made for only.
TEST_F(HostSim, DirectStampingUsesTheStampsCopiesOfItsOwnLayout) {
    VKR_DeviceInst *di = inst.raw();
    VKR_StampHandle hr = si->pGetRhsStamp(a, b, 1, di, data);
    VKR_StampHandle hj = si->pGetJacobianStamp(a, b, a, b, 0, 1, di, data);
    PublishedAssembly pub;
    pub.resolve(sim);
    Loader l(sim), ref(sim);
    l.attach(&pub);
    l.recordBatches = false;
    // `ref` is never attached to the published layout, so it keeps loading into its own dense
    // assembly and supplies the expected arrays.
    ref.clearAssembly();
    double v1 = 3.0, v2 = 2.0;
    for (Loader *x : {&l, &ref}) {
        x->raw()->pLoadStaticRhs(1, &hr, &v1, x->raw(), di);
        x->raw()->pLoadStaticJacobian(1, &hj, &v2, x->raw(), di);
    }
    EXPECT_EQ(pub.calls, 0);
    expectSameArrays(pub.dense, ref.dense());
    // Another layout copying its own targets in: the first layout's lookups
    // no longer match and go through addRhs/addJac.
    PublishedAssembly second;
    second.resolve(sim);
    for (Loader *x : {&l, &ref}) {
        x->raw()->pLoadStaticRhs(1, &hr, &v1, x->raw(), di);
        x->raw()->pLoadStaticJacobian(1, &hj, &v2, x->raw(), di);
    }
    // One right-hand-side value and one Jacobian value, each now falling back to a call. Nothing
    // was cleared between the rounds, so both assemblies hold twice the first round's sums, for
    // example 6.0 in row a.
    EXPECT_EQ(pub.calls, 2);
    expectSameArrays(pub.dense, ref.dense());
}

TEST_F(HostSim, DirectStampingAddsAsTheAssemblyWouldAndKeepsTheChecks) {
    VKR_DeviceInst *di = inst.raw();
    VKR_StampHandle hr = si->pGetRhsStamp(a, b, 1, di, data);
    VKR_StampHandle hq = si->pGetReactiveRhsStamp(b, nullptr, 0, di, data);
    VKR_StampHandle hj = si->pGetJacobianStamp(a, b, a, b, 0, 1, di, data);
    VKR_StampHandle hd = si->pGetDerivDoubletStamp(a, b, nullptr, 1, 0, di, data);
    VKR_StampHandle hc = si->pGetJacobianStamp(b, nullptr, a, nullptr, 0, 0, di, data);

    PublishedAssembly pub;
    pub.resolve(sim);
    Loader l(sim), ref(sim);
    l.attach(&pub);
    l.recordBatches = false;
    ref.clearAssembly();
    // Sends one batch through the same slot of both loaders. The slots are function pointers
    // stored as data members, so `slot` is a pointer to member, and each loader is passed its own
    // raw pointer as the callback argument.
    auto both = [&](auto slot, int32_t count, VKR_StampHandle *h, double *v) {
        (l.raw()->*slot)(count, h, v, l.raw(), di);
        (ref.raw()->*slot)(count, h, v, ref.raw(), di);
    };
    // Each slot with its own kind, several values in one batch, the same
    // entry loaded twice.
    VKR_StampHandle rhs[2] = {hr, hr};
    VKR_StampHandle jac[2] = {hj, hc};
    double v1[2] = {3.0, 0.25}, v2[2] = {2.0, -1.5}, v5 = 5.0, v7 = 7.0;
    // The same handle twice in one batch must accumulate, not overwrite: row a receives 3.0 + 0.25
    // = 3.25 and row b -3.25.
    both(&VKR_ContribLoader::pLoadStaticRhs, 2, rhs, v1);
    both(&VKR_ContribLoader::pLoadReactiveRhs, 1, &hq, &v5);
    both(&VKR_ContribLoader::pLoadStaticJacobian, 2, jac, v2);
    both(&VKR_ContribLoader::pLoadReactiveJacobian, 2, jac, v1);
    both(&VKR_ContribLoader::pLoadStaticDoublet, 1, &hd, &v5);
    both(&VKR_ContribLoader::pLoadReactiveDoublet, 1, &hd, &v7);
    expectSameArrays(pub.dense, ref.dense());
    EXPECT_EQ(pub.calls, 0);
    EXPECT_EQ(pub.dense.G(a->svId, b->svId), -2.0 + 5.0);   // the Jacobian's -v, the doublet's +v
    // The first term is the 2 x 2 Jacobian's entry at row b, column a; the second is the
    // single-entry stamp `hc`, which shares that position.
    EXPECT_EQ(pub.dense.G(b->svId, a->svId), -2.0 - 1.5);

    // A handle of the wrong kind and a null one are counted; the values
    // after them in the batch still land.
    VKR_StampHandle mixed[3] = {hj, nullptr, hr};
    double v3[3] = {1.0, 9.0, 4.0};
    both(&VKR_ContribLoader::pLoadStaticRhs, 3, mixed, v3);
    // The Jacobian handle and the null handle each count once. Only the Jacobian handle's value
    // goes on to the assembly through a call, the null one has nowhere to go, and `hr` is still
    // stamped directly, which is why `calls` ends at 1 and not 2 or 3.
    EXPECT_EQ(l.wrongKindLoads, 2);
    EXPECT_EQ(l.wrongKindLoads, ref.wrongKindLoads);
    EXPECT_EQ(pub.calls, 1);   // the wrong-kind value
    expectSameArrays(pub.dense, ref.dense());

    // A stamp made after the layout was published, and one of another
    // simulator sitting at a published sequence number, go through the calls.
    VKR_StampHandle late = si->pGetJacobianStamp(b, nullptr, b, nullptr, 0, 0, di, data);
    Sim other;
    VKR_StateVar *x = other.createNode("x");
    VKR_StampHandle foreign = other.si()->pGetRhsStamp(x, nullptr, 0, di, other.topologyData());
    // Both are the first stamp of their simulator, so both have number 0. A lookup by number alone
    // would use the targets of `hr` and also subtract 7.0 from row b, although the foreign stamp
    // has only one row.
    ASSERT_EQ(Stamp::from(foreign)->seq, Stamp::from(hr)->seq);
    pub.calls = 0;
    both(&VKR_ContribLoader::pLoadStaticJacobian, 1, &late, &v5);
    both(&VKR_ContribLoader::pLoadStaticRhs, 1, &foreign, &v7);
    EXPECT_EQ(pub.calls, 2);
    expectSameArrays(pub.dense, ref.dense());

    // Recorded batches and a right-hand-side-only loader on a published layout.
    l.recordBatches = true;
    pub.calls = 0;
    both(&VKR_ContribLoader::pLoadStaticJacobian, 2, jac, v2);
    // Recording was off for every earlier load, so this is the only static Jacobian batch on
    // record. Keeping records must not push the values back onto the slower route, hence the zero
    // calls below.
    ASSERT_EQ(l.batchesOf(3).size(), 1u);
    EXPECT_EQ(l.batchesOf(3)[0]->stamps, (std::vector<const Stamp *>{Stamp::from(hj), Stamp::from(hc)}));
    EXPECT_EQ(l.batchesOf(3)[0]->values, (std::vector<double>{2.0, -1.5}));
    EXPECT_EQ(pub.calls, 0);
    expectSameArrays(pub.dense, ref.dense());
    Loader r(sim, Loader::Mode::RhsOnly);
    r.attach(&pub);
    r.recordBatches = false;
    // The arrays already hold sums from the loads above, so a copy is needed to show that the
    // dropped batch left them untouched.
    const host::DenseAssembly before = pub.dense;
    r.raw()->pLoadStaticJacobian(2, jac, v2, r.raw(), di);
    EXPECT_EQ(r.jacobianLoadsDropped, 1);
    expectSameArrays(pub.dense, before);
}

TEST_F(HostSim, ResolvedStampsNameTheirEntriesOrStayUnresolved) {
    VKR_DeviceInst *di = inst.raw();
    VKR_StateVar *c = sim.createNode("c");
    si->pGetRhsStamp(a, c, 0, di, data);
    si->pGetJacobianStamp(a, b, nullptr, b, 0, 0, di, data);
    si->pGetJacobianStamp(a, nullptr, c, nullptr, 0, 0, di, data);
    // Two unknowns in the layout: c (row 2) is outside it.
    auto t = host::resolveStamps(sim.stamps(), 2, [](const Stamp &s, int i, int j) {
        return s.row[i] < 2 && s.col[j] < 2 ? 10 * s.row[i] + s.col[j] : -1;
    });
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].stamp, &sim.stamps()[0]);
    EXPECT_EQ(t[0].count, 1);   // row c dropped, as the assembly drops it
    EXPECT_EQ(t[0].off[0], a->svId);
    EXPECT_EQ(t[0].negative, 0);
    EXPECT_EQ(t[1].stamp, &sim.stamps()[1]);
    ASSERT_EQ(t[1].count, 2);   // (a, b) -, (b, b) +; the null column drops out
    EXPECT_EQ(t[1].off[0], 10 * a->svId + b->svId);
    EXPECT_EQ(t[1].off[1], 10 * b->svId + b->svId);
    // A bit mask over `off`: bit k set means that the value is subtracted at `off[k]`. Only the
    // first of the two entries is negative here.
    EXPECT_EQ(t[1].negative, 0b01);
    // Unlike a right-hand-side row outside the layout, which is just left out, a Jacobian entry
    // outside it leaves the whole stamp without targets.
    EXPECT_EQ(t[2].stamp, nullptr);   // (a, c) is not in the layout
}

TEST_F(HostSim, UnknownsFromBranchAndSystemVariables) {
    int32_t idb = -1, ids = -1;
    si->pCreateBranchVar("X1", "_ub_g_s_i", &idb, data);
    // As the runtime makes them: heap records the host releases at its end.
    auto *vars = static_cast<VKR_StateVar **>(calloc(2, sizeof(VKR_StateVar *)));
    vars[0] = a;
    vars[1] = b;
    auto *info = static_cast<VKR_NodalInfo *>(calloc(1, sizeof(VKR_NodalInfo)));
    *info = VKR_NodalInfo{1, 2, vars};
    si->pCreateSystemVar("X1", "_opidt0", &ids, 2, info, data);
    EXPECT_EQ(idb, 2);   // after the two nodes
    EXPECT_EQ(ids, 3);
    // An unknown's full name is the instance name, a dot and the variable's own name;
    // `findUnknown` takes the same form.
    EXPECT_EQ(sim.unknown(idb).name, "X1._ub_g_s_i");
    EXPECT_EQ(sim.unknown(idb).kind, host::UnknownKind::Branch);
    EXPECT_EQ(sim.unknown(ids).nodalIds, (std::vector<int32_t>{a->svId, b->svId}));
    EXPECT_EQ(sim.findUnknown("X1._opidt0"), ids);
    EXPECT_EQ(sim.log.of("pCreateSystemVar")[0]->ints[0], 2);
}

TEST_F(HostSim, TopologyDataMustBeTheHosts) {
    int32_t id;
    int32_t other[4] = {0, 0, 0, 0};
    // Any pointer other than the one from `topologyData()` must end the process, even if it is
    // valid memory. The death test runs the call in a child process, so the fixture here is
    // unaffected.
    EXPECT_DEATH(si->pCreateBranchVar("X1", "_ub_a_b_i", &id, other), "data the host did not pass");
}

TEST_F(HostSim, AnalysisMasksMessagesExitAndSeeds) {
    // The mask is the OR of one value per named analysis. "all" has a bit of its own rather than
    // the union of the others, an unknown name adds nothing, and no names give 0.
    EXPECT_EQ(si->pFormAnalysisQueryMask(si, 2, "dc", "static"), 0x22u);
    EXPECT_EQ(si->pFormAnalysisQueryMask(si, 1, "all"), 0x800u);
    EXPECT_EQ(si->pFormAnalysisQueryMask(si, 2, "tran", "bogus"), 0x8u);
    EXPECT_EQ(si->pFormAnalysisQueryMask(si, 0), 0u);
    EXPECT_EQ(sim.log.of("pFormAnalysisQueryMask")[0]->text, "dc,static");

    si->pMessage(1, "careful", inst.raw(), si);
    si->pMessage(2, "Out of memory.", inst.raw(), si);
    // A message of severity 2 does not itself ask for an exit; only the "exit" control below does.
    EXPECT_FALSE(sim.exitRequested());
    si->pSimControl("exit", 1, inst.raw(), nullptr, si);
    EXPECT_TRUE(sim.exitRequested());
    EXPECT_EQ(sim.messageTexts(2), (std::vector<std::string>{"Out of memory."}));
    EXPECT_EQ(sim.controls[0].arg, 1);
    EXPECT_EQ(sim.log.sequence("pM").size(), 2u);

    EXPECT_EQ(si->pGetInitialSeed(si), 1);
    EXPECT_EQ(si->pGetInitialSeed(si), 2);
    si->pSetRandomSeed(si, 42);
    EXPECT_EQ(sim.setSeeds, (std::vector<int32_t>{42}));
    EXPECT_EQ(si->pGetInitialSeed(si), 42);
}

TEST_F(HostSim, SimulatorParametersLimitersAndDiagnostics) {
    sim.setSimParam("__transition_pseudotran_factor", 2.5);
    sim.setSimParam("maxLaplace_d_Order", 9.0);
    sim.setSimParamFn("echo", [](VKR_DeviceInst *, double d) { return d + 1; });
    ASSERT_EQ(si->numSimParams, 3);
    EXPECT_STREQ(si->pSimParams[0].name, "__transition_pseudotran_factor");
    // A parameter set to a constant ignores the second argument; one set with a function receives
    // it, so "echo" returns 7.0 + 1 = 8.0.
    EXPECT_EQ(si->pSimParams[0].valueFn(inst.raw(), 7.0), 2.5);
    EXPECT_EQ(si->pSimParams[1].valueFn(inst.raw(), 7.0), 9.0);
    EXPECT_EQ(si->pSimParams[2].valueFn(inst.raw(), 7.0), 8.0);
    // The runtime asks some parameters with a null instance.
    EXPECT_EQ(si->pSimParams[1].valueFn(nullptr, 7.0), 9.0);
    // Entries stay where they are as the table grows: the runtime keeps
    // pointers to them. A second simulator answers with its own values.
    const VKR_SimParamEntry *first = &si->pSimParams[0];
    for (int i = 0; i < 40; ++i) sim.setSimParam("p" + std::to_string(i), i);
    EXPECT_EQ(&si->pSimParams[0], first);
    // Three entries were set before the loop, so p39 sits at index 42.
    EXPECT_EQ(si->pSimParams[3 + 39].valueFn(nullptr, 0.0), 39.0);
    {
        host::Sim other;
        other.setSimParam("maxLaplace_d_Order", 4.0);
        // The value function gets no simulator pointer, and here a null instance too, so each
        // entry has to lead to its own simulator's value by itself.
        EXPECT_EQ(other.si()->pSimParams[0].valueFn(nullptr, 7.0), 4.0);
        EXPECT_EQ(si->pSimParams[1].valueFn(nullptr, 7.0), 9.0);
    }

    ASSERT_GE(si->numLimiters, 1);
    EXPECT_STREQ(si->pLimiters[0].name, "default");
    auto lim = reinterpret_cast<host::LimiterFn>(si->pLimiters[0].limiter);
    double out = 0;
    // The default limiter does not limit: it returns 0 and writes the 0.7 it was given to `out`.
    EXPECT_EQ(lim(inst.raw(), &out, nullptr, 0, 0.7, 0.1), 0);
    EXPECT_EQ(out, 0.7);

    Loader l(sim);
    // The trailing doubles are variadic and no count is passed, so how many are read has to follow
    // from the code: two for 5 and 8, one for 1.
    si->pDiagnostic(5, inst.raw(), 7, nullptr, l.raw(), 1e-3, 0.5);
    si->pDiagnostic(8, inst.raw(), 9, "x", l.raw(), NAN, NAN);
    si->pDiagnostic(1, inst.raw(), 3, nullptr, l.raw(), -2.0);
    ASSERT_EQ(sim.diagnostics.size(), 3u);
    EXPECT_EQ(sim.diagnostics[0].code, 5);
    EXPECT_EQ(sim.diagnostics[0].id, 7);
    EXPECT_FALSE(sim.diagnostics[0].hasName);
    EXPECT_EQ(sim.diagnostics[0].values, (std::vector<double>{1e-3, 0.5}));
    EXPECT_EQ(sim.diagnostics[1].name, "x");
    EXPECT_TRUE(std::isnan(sim.diagnostics[1].values[1]));
    EXPECT_EQ(sim.diagnostics[2].values, (std::vector<double>{-2.0}));
    EXPECT_EQ(sim.diagnostics[2].loader, l.raw());
}

// With the call logs off nothing is logged, and every report is still kept.
TEST_F(HostSim, ReportsAreKeptWithTheCallLogsOff) {
    sim.log.enabled = false;
    Loader l(sim);
    l.log.enabled = false;
    VKR_ContribLoader *L = l.raw();
    VKR_DeviceInst *di = inst.raw();
    VKR_StampHandle h = si->pGetJacobianStamp(a, nullptr, b, nullptr, 0, 1, di, data);
    // Numbering does not depend on the log, so stamps still get their sequence numbers with
    // logging off.
    EXPECT_EQ(Stamp::from(h)->seq, 0);
    EXPECT_EQ(si->pFormAnalysisQueryMask(si, 2, "dc", "static"), 0x22u);
    si->pMessage(1, "careful", di, si);
    si->pSimControl("exit", 1, di, nullptr, si);
    si->pDiagnostic(5, di, 7, "x", L, 1e-3, 0.5);
    // The slot is stored under a generic type and must be cast to its exact signature before the
    // call. The last of the three doubles is the limited value.
    reinterpret_cast<void (*)(VKR_DeviceInst *, VKR_SimInterface *, double, double, double)>(si->pNotifyLimiting)(
        di, si, 1.0, 2.0, 3.0);
    l.defaults[5] = 3.0;
    EXPECT_EQ(L->pGetDefault(5, L, di), 3.0);
    L->pReportDiscontinuity(0, L, di, 1, b);
    L->pDoBoundStep(5, L, di, 1e-9);
    L->pReportCrossViolation(0, 0, L, di, 1.5e-9);
    L->pRequestIntStep(1, 1, a, L, di, 0.0, 2.0, -1.0);

    EXPECT_EQ(sim.log.size(), 0u);
    EXPECT_EQ(l.log.size(), 0u);
    EXPECT_EQ(sim.messageTexts(1), (std::vector<std::string>{"careful"}));
    EXPECT_TRUE(sim.exitRequested());
    ASSERT_EQ(sim.diagnostics.size(), 1u);
    EXPECT_EQ(sim.diagnostics[0].name, "x");
    EXPECT_EQ(sim.diagnostics[0].values, (std::vector<double>{1e-3, 0.5}));
    ASSERT_EQ(sim.limitingNotices.size(), 1u);
    EXPECT_EQ(sim.limitingNotices[0].limitedValue, 3.0);
    EXPECT_EQ(l.discontinuities.size(), 1u);
    EXPECT_EQ(l.boundSteps.size(), 1u);
    EXPECT_EQ(l.crossViolations.size(), 1u);
    EXPECT_EQ(l.intSteps.size(), 1u);
}

TEST_F(HostSim, LoaderQueriesAndRecords) {
    Loader l(sim);
    VKR_ContribLoader *L = l.raw();
    VKR_DeviceInst *di = inst.raw();
    l.set(b, 1.25);
    EXPECT_EQ(L->pGetSol(b, L, di), 1.25);
    EXPECT_EQ(L->pGetSol(a, L, di), 0.0);
    // A null variable reads as 0.0, like an unset one, but is also counted in `badGetSol`.
    EXPECT_EQ(L->pGetSol(nullptr, L, di), 0.0);
    EXPECT_EQ(l.badGetSol, 1);
    double ext[2] = {4.0, 5.0};
    l.setSolution(ext, 2);
    // The array is indexed by unknown number, so b (1) reads 5.0 and the 1.25 set earlier no
    // longer shows.
    EXPECT_EQ(L->pGetSol(b, L, di), 5.0);

    l.time = 2e-9;
    l.analysisMask = 0x8;
    l.initialStep = true;
    l.defaults[5] = 3.0;
    EXPECT_EQ(L->pGetTime(L, di), 2e-9);
    EXPECT_EQ(L->pGetAnalysisQueryMask(L, di), 0x8u);
    EXPECT_EQ(L->pIsInitialStep(L, di), 1);
    EXPECT_EQ(L->pIsFinalStep(L, di), 0);
    EXPECT_EQ(L->pGetDefault(5, L, di), 3.0);
    EXPECT_EQ(L->pGetDefault(7, L, di), 0.0);
    EXPECT_EQ(L->pGetTimeTol(L, di), 1e-16);
    l.setTimeTol(false);
    // Switching the tolerance off empties the slot itself, so a caller has to test the pointer
    // before using it.
    EXPECT_EQ(L->pGetTimeTol, nullptr);

    L->pReportDiscontinuity(0, L, di, 1, b);
    L->pDoBoundStep(5, L, di, 1e-9);
    L->pReportCrossViolation(0, 0, L, di, 1.5e-9);
    L->pRequestIntStep(1, 1, a, L, di, 0.0, 2.0, -1.0);
    ASSERT_EQ(l.discontinuities.size(), 1u);
    EXPECT_EQ(l.discontinuities[0].kind, 1);
    EXPECT_EQ(l.discontinuities[0].var, b);
    EXPECT_EQ(l.boundSteps[0].reason, 5);
    EXPECT_EQ(l.boundSteps[0].maxStep, 1e-9);
    EXPECT_EQ(l.crossViolations[0].time, 1.5e-9);
    EXPECT_EQ(l.intSteps[0].modulus, 2.0);
    EXPECT_EQ(l.intSteps[0].offset, -1.0);
    // Of the queries made above, only `pGetDefault` is logged; solution, time and step queries
    // leave no entry.
    EXPECT_EQ(l.log.sequence(), (std::vector<std::string>{"pGetDefault", "pGetDefault", "pReportDiscontinuity",
                                                          "pDoBoundStep", "pReportCrossViolation",
                                                          "pRequestIntStep"}));
    EXPECT_EQ(L->pStatementCheck(L, di), 1);
    EXPECT_EQ(L->pGetContribFactor, nullptr);
    ASSERT_NE(L->pAMS, nullptr);
    // The rows return different types, so each is cast to its own signature. With nothing set, the
    // logic row gives a one-bit 0 that is not undefined, and the real row 0.0.
    auto logicRow = reinterpret_cast<VKR_LogicValue (*)(int32_t, VKR_ContribLoader *)>(L->pAMS->rows[2]);
    VKR_LogicValue lv = logicRow(0, L);
    EXPECT_EQ(lv.width, 1);
    EXPECT_EQ(lv.valueBits, 0);
    EXPECT_EQ(lv.undefBits, 0);
    auto realRow = reinterpret_cast<double (*)(int32_t, VKR_ContribLoader *)>(L->pAMS->rows[3]);
    EXPECT_EQ(realRow(0, L), 0.0);
    EXPECT_EQ(L->pAMS->pA2D_SM, nullptr);
    l.setA2DSize(3);
    EXPECT_EQ(L->pAMS->pA2D_SM, l.a2d.data());

    l.clearRecords();
    EXPECT_TRUE(l.discontinuities.empty());
    EXPECT_EQ(l.log.size(), 0u);
}

TEST(HostInstance, HostFieldsAreFilledAndRuntimeFieldsZero) {
    Sim sim;
    host::InstanceSpec shape;
    shape.name = "top.X7";
    shape.numReal = 3;
    shape.numInt = 1;
    shape.numStr = 1;
    shape.ports = {"d", "g", "s", "b"};
    shape.internal = {"di", "si"};
    shape.numAux = 4;
    shape.numEvents = 1;
    shape.numFiles = 2;
    shape.numNoise = 1;
    VKR_ModuleDesc md{};
    host::Instance inst(sim, &md, shape);
    const VKR_DeviceInst *r = inst.raw();
    EXPECT_STREQ(r->pHierName, "top.X7");
    EXPECT_EQ(r->pRealParamVals[0], 1.0);   // multiplicity defaults to 1
    inst.real(2) = 4.5;
    EXPECT_EQ(r->pRealParamVals[2], 4.5);
    inst.setString(0, "file.tbl");
    EXPECT_STREQ(r->pStrParamVals[0], "file.tbl");
    inst.connect(1, sim.createNode("gate"));
    EXPECT_EQ(r->pNodeVars[0], nullptr);
    EXPECT_EQ(r->pNodeVars[1]->svId, sim.findUnknown("gate"));
    // Internal nodes take the first auxiliary slots, named under the instance's hierarchical name.
    // With four slots and two internal nodes, the last two stay null.
    EXPECT_EQ(sim.unknown(r->pAuxVars[0]->svId).name, "top.X7.di");
    EXPECT_EQ(sim.unknown(r->pAuxVars[1]->svId).name, "top.X7.si");
    EXPECT_EQ(r->pAuxVars[2], nullptr);
    EXPECT_EQ(r->pAuxVars[3], nullptr);
    EXPECT_EQ(r->pEvents[0], nullptr);
    EXPECT_EQ(r->pFileDescs[1], nullptr);
    EXPECT_NE(r->pNoiseSrcs, nullptr);
    EXPECT_EQ(r->pMD, &md);
    EXPECT_EQ(r->pSimInterface, sim.si());
    auto *tc = static_cast<VKR_TimeControlData *>(r->pTimeControl);
    ASSERT_NE(tc, nullptr);
    // An empty list is a head linked to itself, not a null pointer.
    EXPECT_EQ(tc->list1->next, tc->list1);
    EXPECT_EQ(tc->list2->prev, tc->list2);
    EXPECT_EQ(r->pStateVarList, nullptr);
    EXPECT_EQ(r->pTerminateRequest, nullptr);
    EXPECT_EQ(r->pPrivate, nullptr);
    EXPECT_EQ(r->numMsgHashes, 0u);
    EXPECT_EQ(r->pMsgHashes, nullptr);
    EXPECT_EQ(r->pSerializer, nullptr);
    EXPECT_EQ(r->instFlags, 0);
}

TEST(HostEigen, DgeevWithSixtyFourBitArguments) {
    // Companion matrix of s^2 + 3 s + 2 (column-major): roots -1 and -2.
    double A[4] = {0.0, -2.0, 1.0, -3.0};
    // Integer arguments are 64 bits wide and passed by address. `info` starts at an odd value so
    // that the 0 checked below must have been written by the routine.
    int64_t n = 2, lda = 2, ldv = 2, lwork = 8, info = 12345;
    double wr[2], wi[2], vl[4], vr[4], work[8];
    char jobv = 'N';
    host::EigenRecord *rec = host::eigenRecord();
    Sim sim;
    ASSERT_EQ(sim.si()->pEigenSolve, rec);
    rec->routine(&jobv, &jobv, &n, A, &lda, wr, wi, vl, &ldv, vr, &ldv, work, &lwork, &info);
    EXPECT_EQ(info, 0);
    std::vector<double> roots = {wr[0], wr[1]};
    // LAPACK promises no order for real eigenvalues, so they are sorted before comparing.
    std::sort(roots.begin(), roots.end());
    EXPECT_NEAR(roots[0], -2.0, 1e-12);
    EXPECT_NEAR(roots[1], -1.0, 1e-12);
    EXPECT_EQ(wi[0], 0.0);
    EXPECT_EQ(wi[1], 0.0);

    // A size LAPACK's int cannot hold is refused as argument 3.
    int64_t huge = int64_t{1} << 40;
    rec->routine(&jobv, &jobv, &huge, A, &lda, wr, wi, vl, &ldv, vr, &ldv, work, &lwork, &info);
    // By LAPACK's convention -i reports a bad argument i, and the size is the third. The refusal
    // has to come before any access to `A`, which holds only four values.
    EXPECT_EQ(info, -3);
    sim.setEigenSolve(false);
    EXPECT_EQ(sim.si()->pEigenSolve, nullptr);
}

}  // namespace
