// Stack registration and topology: descriptor fill, local state after
// finalize, branches and their reports, stamp requests in request order.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include "stack_fixture.h"
#include "vkr/events.h"

namespace famd {
namespace {

TEST(StackRegistration, DescriptorOfEveryBuild) {
    for (const BuildInfo& b : allBuilds()) {
        SCOPED_TRACE(b.name);
        VKR_ModuleDesc md{};
        // Marker values are placed before registration, so the checks below can tell a field that
        // was left alone from one that was written.
        md.destroyInst = reinterpret_cast<void (*)(VKR_DeviceInst*)>(0x1234);
        md.pHostParamDesc = reinterpret_cast<VKR_HostFn>(0x77);
        b.reg(&md);
        // Operator builds set 0x400, and a build with memory variables adds bit 0, giving 0x401.
        // Builds without operators set no flag.
        const int flags = b.kind == Kind::Node ? 0 : (b.memVars > 0 ? 0x401 : 0x400);
        EXPECT_EQ(md.moduleFlags, flags);
        EXPECT_EQ(md.numOutVars, 0);
        // There are no output variables, yet the table must exist: its first entry is the end
        // marker, with kind 5, index -1 and no name.
        ASSERT_NE(md.pOutVarDescs, nullptr);
        EXPECT_EQ(md.pOutVarDescs[0].kind, 5);
        EXPECT_EQ(md.pOutVarDescs[0].index, -1);
        EXPECT_EQ(md.pOutVarDescs[0].pName, nullptr);
        EXPECT_STREQ(md.pD2A_ImportNames[0], "");
        EXPECT_EQ(md.pD2A_ImportEvents[0], -1);
        EXPECT_EQ(md.pD2A_ImportTypes[0], 0);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(md.pAMS_Sizes[k], 0);
        // Older release: destroyInst follows the restore slot; 0x140 and the
        // host's slot 0xe8 are untouched.
        EXPECT_NE(md.slot138, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(md.destroyInst), 0x1234u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(md.pHostParamDesc), 0x77u);
        EXPECT_EQ(md._slotF0, nullptr);
        EXPECT_EQ(md.numExportFuncs, 0);
        EXPECT_NE(md.stateSave, nullptr);
        EXPECT_NE(md.restoreDeviceState, nullptr);
    }
}

TEST(StackRegistrationDeathTest, NullDescriptorStopsAtTheAssertion) {
    // The statement runs in a child process, so the abort does not end the test run. The pattern
    // must appear in what the child prints to stderr.
    EXPECT_DEATH(buildInfo("D235").reg(nullptr), "pMD");
}

TEST(StackTopology, StateAfterFinalize) {
    for (const BuildInfo& b : allBuilds()) {
        SCOPED_TRACE(b.name);
        // Set-up is left out so that the state can be examined straight after finalize, before a
        // branch or a system variable exists.
        Stack st(b, {}, false);
        ASSERT_EQ(st.module->finalize(*st.inst), 1);
        for (int i = 0; i < (b.kind == Kind::Ops ? 20 : 19); ++i) EXPECT_EQ(st.rv(i), 0.0);
        // Bit 0 is the one a memory reset raises and a load clears; finalize leaves it down.
        EXPECT_EQ(st.raw()->instFlags & 1u, 0u);
        EXPECT_EQ((st.raw()->instFlags & 2u) != 0, b.kind == Kind::Ops);  // set by the integral
        if (b.event) {
            ASSERT_NE(st.raw()->pEvents[0], nullptr);
            EXPECT_EQ(st.raw()->pEvents[0]->eventType, VKR_EVT_INITIAL_STEP);
        }
        // The integral's argument list passes to the host with the operators'
        // own variables; finish the topology so that it is handed over.
        st.module->createBranches(*st.inst);
        st.module->createSystemStateVars(*st.inst);
    }
}

TEST(StackTopology, OperatorBuildReportsAndStampsInOrder) {
    Stack st(buildInfo("D235"), {}, false);
    // The steps are run by hand in the order they depend on each other: local state, then
    // branches, then system variables, and only after that the reports and stamp requests that
    // refer to them.
    st.module->finalize(*st.inst);
    st.module->createBranches(*st.inst);
    st.module->createSystemStateVars(*st.inst);
    // Emptying the list leaves only what reportTopology itself adds.
    st.sim.unnamedBranches.clear();
    st.module->reportTopology(*st.inst);
    ASSERT_EQ(st.sim.unnamedBranches.size(), 2u);
    EXPECT_EQ(st.sim.unnamedBranches[0].name, "_ub_g_gfe_i");
    EXPECT_EQ(st.sim.unnamedBranches[0].kind, 3);
    EXPECT_EQ(st.sim.unnamedBranches[0].a, st.g);
    EXPECT_EQ(st.sim.unnamedBranches[0].b, st.gfe);
    EXPECT_EQ(st.sim.unnamedBranches[1].name, "_ub_gfe_s_i");
    EXPECT_EQ(st.sim.unnamedBranches[1].kind, 1);
    EXPECT_EQ(st.sim.unnamedBranches[1].data, st.sim.topologyData());

    VKR_StateVar* bv = st.raw()->pAuxVars[0];
    ASSERT_NE(bv, nullptr);
    // The layer's branch has flow index 0 and branch type 2 here; the builds without operators
    // give it type 0.
    EXPECT_EQ(bv->pBranchInfo->flowIndex, 0);
    EXPECT_EQ(bv->pBranchInfo->branchType, 2);

    // Stamps are taken from this count onwards, so those already registered by the earlier steps
    // do not shift the comparison.
    const size_t before = st.sim.stamps().size();
    st.module->setAnalogStamp(*st.inst);
    std::vector<const host::Stamp*> req;
    for (size_t i = before; i < st.sim.stamps().size(); ++i) req.push_back(&st.sim.stamps()[i]);
    VKR_StateVar* ddt = st.build.ddtVar(st.raw());
    VKR_StateVar* idt = st.build.idtVar(st.raw());
    using K = host::StampKind;
    // For a Jacobian request the four arguments are the row pair followed by the column pair, and
    // target is compared with the stamp's fifth argument. For a doublet, target and dep are
    // compared with its target and dependency kind. The right-hand-side requests use only the
    // first two arguments, and their target and dep are not looked at.
    struct Exp {
        K kind;
        VKR_StateVar* args[4];
        int target, dep;
    };
    // Module requests first; each operator's own stamps follow.
    const std::vector<Exp> exp = {
        {K::Doublet, {idt, st.g, st.gfe, nullptr}, 0, 0},
        {K::Doublet, {ddt, st.gfe, st.s, nullptr}, 1, 1},
        {K::Doublet, {ddt, st.g, st.gfe, nullptr}, 1, 1},
        {K::Doublet, {ddt, idt, nullptr, nullptr}, 1, 1},
        {K::StaticRhs, {bv, nullptr}, 0, 0},
        {K::StaticRhs, {st.g, st.gfe}, 0, 0},
        {K::StaticRhs, {st.gfe, st.s}, 0, 0},
        {K::ReactiveRhs, {st.gfe, st.s}, 0, 0},
        {K::Jacobian, {bv, nullptr, ddt, nullptr}, 0, 0},
        {K::Jacobian, {bv, nullptr, bv, nullptr}, 0, 0},
        {K::Jacobian, {bv, nullptr, st.g, st.gfe}, 0, 0},
        {K::Jacobian, {st.g, st.gfe, bv, nullptr}, 0, 0},
        {K::Jacobian, {st.gfe, st.s, st.gfe, st.s}, 1, 0},
    };
    // The size is checked first because the loop indexes the requests by the expected list. That
    // list has 13 entries; with three stamps from each of the two operators the total must be 19.
    ASSERT_GE(req.size(), exp.size());
    for (size_t i = 0; i < exp.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(req[i]->kind, exp[i].kind);
        // Only the arguments that the kind uses are compared: four for a Jacobian, three for a
        // doublet and two for a right-hand side.
        for (int a = 0; a < (exp[i].kind == K::Jacobian ? 4 : exp[i].kind == K::Doublet ? 3 : 2); ++a)
            EXPECT_EQ(req[i]->args[a], exp[i].args[a]) << "argument " << a;
        EXPECT_EQ(req[i]->flag, 0);
        if (exp[i].kind == K::Doublet) {
            EXPECT_EQ(req[i]->target, exp[i].target);
            EXPECT_EQ(req[i]->depKind, exp[i].dep);
        }
        if (exp[i].kind == K::Jacobian) {
            EXPECT_EQ(req[i]->fifth, exp[i].target);
        }
    }
    // The three operator stamps of each operator, derivative first.
    EXPECT_EQ(req.size(), exp.size() + 6);
}

// In these builds the integrand comes from a memory variable and not directly from V(g,gfe), so
// the doublet tying the integral to g and gfe drops out. That leaves 12 of the 13 module requests,
// and the first one is now the derivative's. The six operator stamps are unchanged, which makes
// 18.
TEST(StackTopology, MemoryVariableBuildsRequestNoIntegralDoublet) {
    for (const char* name : {"D252", "D253", "D256"}) {
        Stack st(buildInfo(name), {}, false);
        st.module->finalize(*st.inst);
        st.module->createBranches(*st.inst);
        st.module->createSystemStateVars(*st.inst);
        const size_t before = st.sim.stamps().size();
        st.module->setAnalogStamp(*st.inst);
        const host::Stamp& first = st.sim.stamps()[before];
        EXPECT_EQ(first.kind, host::StampKind::Doublet) << name;
        EXPECT_EQ(first.args[0], st.build.ddtVar(st.raw())) << name;
        EXPECT_EQ(st.sim.stamps().size() - before, 12u + 6u) << name;
        // The integral tells the host no argument list.
        const host::Unknown& u = st.sim.unknown(st.idtId());
        // Either no nodal information at all or an empty list is accepted.
        EXPECT_FALSE(u.hasNodalInfo && !u.nodalIds.empty()) << name;
    }
    // For contrast, the build without a memory variable does hand over its argument list, g then
    // gfe.
    Stack ref(buildInfo("D235"));
    const host::Unknown& u = ref.sim.unknown(ref.idtId());
    ASSERT_TRUE(u.hasNodalInfo);
    EXPECT_EQ(u.nodalIds, (std::vector<int32_t>{ref.id(ref.g), ref.id(ref.gfe)}));
}

TEST(StackTopology, SecondCreateBranchesSharesTheLayerBranch) {
    for (const char* name : {"D235", "D259", "D263"}) {
        SCOPED_TRACE(name);
        // The constructor has already run the whole set-up, so the call below is the second
        // createBranches on this instance.
        Stack st(buildInfo(name));
        VKR_StateVar* bv = st.raw()->pAuxVars[st.build.kind == Kind::Ops ? 0 : 1];
        st.module->createBranches(*st.inst);
        EXPECT_EQ(st.raw()->pAuxVars[st.build.kind == Kind::Ops ? 0 : 1], bv);
        // The second call finds the existing branch and raises its reference count from 1 to 2
        // instead of making another; the variable and its flow index stay the same. A shared layer
        // branch is no longer reported, while the remaining branches still are.
        EXPECT_EQ(bv->pBranchInfo->refCount, 2);
        EXPECT_EQ(bv->pBranchInfo->flowIndex, 0);
        st.sim.unnamedBranches.clear();
        st.module->reportTopology(*st.inst);
        ASSERT_FALSE(st.sim.unnamedBranches.empty());
        for (const auto& r : st.sim.unnamedBranches) EXPECT_NE(r.name, "_ub_g_gfe_i");
    }
}

TEST(StackTopology, NoReportsWithoutTheHostSlot) {
    for (const char* name : {"D235", "D259", "D263"}) {
        Stack st(buildInfo(name), {}, false);
        // The host slot has to be switched off before set-up, since that is when the branches are
        // reported. This is why the instance is built without it first.
        st.sim.setReportUnnamedBranch(false);
        st.setup();
        EXPECT_TRUE(st.sim.unnamedBranches.empty()) << name;
    }
}

TEST(StackTopology, OperatorFreeBuildsReportTheirBranches) {
    struct Case {
        const char* build;
        std::vector<std::pair<std::string, int>> reports;
    };
    // D261 reports its gfe-to-s branch with kind 1 where the others use 2. This matches its stamp
    // requests, which have no static Jacobian entry of that branch on its own voltage. D263 has no
    // idum node and so one report fewer.
    for (const Case& c : std::vector<Case>{
             {"D259", {{"_ub_g_gfe_i", 2}, {"_ub_gfe_s_i", 2}, {"_ub_idum__gnd_i", 1}}},
             {"D260", {{"_ub_g_gfe_i", 2}, {"_ub_gfe_s_i", 2}, {"_ub_idum__gnd_i", 1}}},
             {"D261", {{"_ub_g_gfe_i", 2}, {"_ub_gfe_s_i", 1}, {"_ub_idum__gnd_i", 1}}},
             {"D263", {{"_ub_g_gfe_i", 2}, {"_ub_gfe_s_i", 2}}},
         }) {
        SCOPED_TRACE(c.build);
        Stack st(buildInfo(c.build));
        ASSERT_EQ(st.sim.unnamedBranches.size(), c.reports.size());
        for (size_t i = 0; i < c.reports.size(); ++i) {
            EXPECT_EQ(st.sim.unnamedBranches[i].name, c.reports[i].first);
            EXPECT_EQ(st.sim.unnamedBranches[i].kind, c.reports[i].second);
        }
        if (st.idum) {
            // The idum branch runs to ground, which is reported as a null second end.
            EXPECT_EQ(st.sim.unnamedBranches[2].a, st.idum);
            EXPECT_EQ(st.sim.unnamedBranches[2].b, nullptr);
        }
        VKR_StateVar* bv = st.raw()->pAuxVars[1];
        ASSERT_NE(bv, nullptr);
        EXPECT_EQ(bv->pBranchInfo->branchType, 0);
    }
}

TEST(StackTopology, OperatorFreeStampRequests) {
    using K = host::StampKind;
    // The digits index the variable table built in the loop below, and -1 becomes a null pointer.
    // Right-hand-side rows carry 0 in c and d only as filler; those two are compared for Jacobian
    // requests alone.
    struct Req {
        K kind;
        int a, b, c, d;   // 0 g, 1 gfe, 2 s, 3 idum, 4 branch, -1 none
        int target, flag;
    };
    // The order is part of the check: static right-hand sides, reactive ones, static Jacobian
    // entries (target 0), then reactive ones (target 1). Flag 1 appears only in the branch's row:
    // on its right-hand side and on its entries for V(gfe,s) and idum.
    const std::vector<Req> d259 = {
        {K::StaticRhs, 4, -1, 0, 0, 0, 1},   {K::StaticRhs, 0, 1, 0, 0, 0, 0},
        {K::StaticRhs, 1, 2, 0, 0, 0, 0},    {K::StaticRhs, 3, -1, 0, 0, 0, 0},
        {K::ReactiveRhs, 1, 2, 0, 0, 0, 0},  {K::ReactiveRhs, 3, -1, 0, 0, 0, 0},
        {K::Jacobian, 4, -1, 4, -1, 0, 0},   {K::Jacobian, 4, -1, 1, 2, 0, 1},
        {K::Jacobian, 4, -1, 0, 1, 0, 0},    {K::Jacobian, 4, -1, 3, -1, 0, 1},
        {K::Jacobian, 1, 2, 1, 2, 0, 0},     {K::Jacobian, 0, 1, 4, -1, 0, 0},
        {K::Jacobian, 3, -1, 1, 2, 0, 0},    {K::Jacobian, 3, -1, 0, 1, 0, 0},
        {K::Jacobian, 1, 2, 1, 2, 1, 0},     {K::Jacobian, 3, -1, 3, -1, 1, 0},
    };
    std::vector<Req> d261 = d259;
    // Entry 10 is the static Jacobian of (gfe,s) on itself, leaving 15 of the 16 requests. The
    // reactive entry for the same pair, at index 14, stays. The position is counted by hand, so a
    // change to the list above must be carried over here.
    d261.erase(d261.begin() + 10);
    // This is the D259 list without the six requests that involve idum, which leaves 10.
    const std::vector<Req> d263 = {
        {K::StaticRhs, 4, -1, 0, 0, 0, 1},  {K::StaticRhs, 0, 1, 0, 0, 0, 0},
        {K::StaticRhs, 1, 2, 0, 0, 0, 0},   {K::ReactiveRhs, 1, 2, 0, 0, 0, 0},
        {K::Jacobian, 4, -1, 4, -1, 0, 0},  {K::Jacobian, 4, -1, 1, 2, 0, 1},
        {K::Jacobian, 4, -1, 0, 1, 0, 0},   {K::Jacobian, 1, 2, 1, 2, 0, 0},
        {K::Jacobian, 0, 1, 4, -1, 0, 0},   {K::Jacobian, 1, 2, 1, 2, 1, 0},
    };
    for (auto& [name, exp] : std::vector<std::pair<const char*, std::vector<Req>>>{
             {"D259", d259}, {"D260", d259}, {"D261", d261}, {"D263", d263}}) {
        SCOPED_TRACE(name);
        Stack st(buildInfo(name));
        // The idum slot is null for D263, whose list never refers to index 3.
        VKR_StateVar* vars[5] = {st.g, st.gfe, st.s, st.idum, st.raw()->pAuxVars[1]};
        auto var = [&](int k) { return k < 0 ? nullptr : vars[k]; };
        const auto req = st.sim.stampsOf(st.raw());
        // The count must match exactly, since no operator adds stamps of its own in these builds.
        ASSERT_EQ(req.size(), exp.size());
        for (size_t i = 0; i < exp.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(req[i]->kind, exp[i].kind);
            EXPECT_EQ(req[i]->args[0], var(exp[i].a));
            EXPECT_EQ(req[i]->args[1], var(exp[i].b));
            if (exp[i].kind == K::Jacobian) {
                EXPECT_EQ(req[i]->args[2], var(exp[i].c));
                EXPECT_EQ(req[i]->args[3], var(exp[i].d));
                EXPECT_EQ(req[i]->fifth, exp[i].target);
            }
            EXPECT_EQ(req[i]->flag, exp[i].flag);
        }
    }
}

}  // namespace
}  // namespace famd

#endif
