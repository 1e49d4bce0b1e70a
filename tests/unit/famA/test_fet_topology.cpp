// Registration, topology callbacks and stamp requests of the switching-gate
// transistor frame, as the host sees them.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <cstring>

#include "../../../modules/ferroelectric_transistor/fet_builds.h"
#include "fet_fixture.h"

namespace fama {
namespace {

using host::StampKind;

// The line a build's registration reports on a null descriptor is a member
// of its traits record that every frame passes to the template; the
// reference leaves it to the template (0).
struct LineTraits : vkr::fet::FetReference {
    // Any value other than the reference's 0 would do: a frame that lost the member on the way to
    // the template would fall back to 0 and fail the assertions below.
    static constexpr int nullDescriptorLine = 4805;
};
// Adds nothing of its own, so the last assertion shows that the line also arrives through one more
// level of inheritance.
struct DerivedLineTraits : LineTraits {};
static_assert(vkr::fet::A002::nullDescriptorLine == 0);
static_assert(vkr::fet::SwitchGateFrame<LineTraits>::nullDescriptorLine == 4805);
static_assert(vkr::fet::LeakIntegralFrame<LineTraits>::nullDescriptorLine == 4805);
static_assert(vkr::fet::SwitchGateFrame<DerivedLineTraits>::nullDescriptorLine == 4805);

TEST(FetTopology, RegistrationFillsTheOlderReleaseSlots) {
    for (const BuildRef &b : allBuilds()) {
        VKR_ModuleDesc md;
        // Every byte gets a known pattern before registration, so a slot that registration leaves
        // alone can be told from one it sets to zero. The check at offset 0x140 depends on this.
        std::memset(&md, 0xab, sizeof md);
        b.reg(&md);
        // An integral operator; the builds holding Qginit in a memory
        // variable add bit 0.
        const bool memory = b.name == "A031" || b.name == "A135" || b.name == "A136" || b.name == "A137" ||
                            b.name == "A140" || b.name == "A030" || b.name == "A039";
        EXPECT_EQ(md.moduleFlags, memory ? 0x401 : 0x400) << b.name;
        EXPECT_EQ(md.numOutVars, 0);
        ASSERT_NE(md.pOutVarDescs, nullptr);
        // The table exists although the count of output variables is 0, and its first entry
        // carries index -1. The null check above has to come first, since this line reads through
        // the pointer.
        EXPECT_EQ(md.pOutVarDescs[0].kind, 5);
        EXPECT_EQ(md.pOutVarDescs[0].index, -1);
        EXPECT_NE(md.slot138, nullptr);  // destroyInst in the older release
        // The newer release's destroyInst slot stays untouched.
        uint64_t untouched;
        std::memset(&untouched, 0xab, sizeof untouched);
        // The slot is reached by its byte offset and compared with the fill pattern, so any write
        // there shows up, even one that stores a null pointer.
        EXPECT_EQ(std::memcmp(reinterpret_cast<char *>(&md) + 0x140, &untouched, 8), 0) << b.name;
        EXPECT_EQ(md.pD2A_ImportNames[0][0], '\0');
        EXPECT_EQ(md.pD2A_ImportEvents[0], -1);
        EXPECT_EQ(md.pAMS_Sizes[3], 0);
    }
}

TEST(FetTopology, FinalizeCreatesTheLocalStateOperatorsAndEvent) {
    // The last argument keeps the fixture from finalizing the instance, which leaves that call,
    // and the check of its return value, to the test.
    Fet f("A002", baseParams(), false);
    ASSERT_EQ(f.module->finalize(*f.inst), 1);
    ASSERT_NE(f.raw()->pPrivate, nullptr);
    const LocalView ls = f.ls();
    EXPECT_EQ(ls.execInvarFlag, 1);
    EXPECT_EQ(ls.RV.size(), 113u);
    for (double x : ls.RV) EXPECT_EQ(x, 0.0);
    for (int k = 0; k < 15; ++k) {
        EXPECT_EQ(ls.branchFlow[k], 1);
        EXPECT_EQ(ls.memBranchFlow[k], 1);
    }
    // These casts are not checked at run time, so the slot order is part of what the module
    // promises: the time derivative in slot 0, the integral in slot 1. The names compared below
    // would reveal a swap.
    auto *ddt = static_cast<VKR_OpBranch_ddt *>(ls.ops[0]);
    auto *idt = static_cast<VKR_OpBranch_idt *>(ls.ops[1]);
    EXPECT_STREQ(ddt->name, "_opddt4");
    EXPECT_STREQ(idt->name, "_opidt3");
    EXPECT_NE(f.raw()->pEvents[0], nullptr);
    // Finalizing leaves bit 0 clear, whereas resetMemoryStates raises it until the next load or
    // doAnalogInitial.
    EXPECT_EQ(f.raw()->instFlags & 1u, 0u);
}

TEST(FetTopology, BranchesAndReports) {
    Fet f("A002");
    VKR_StateVar *ibr = f.ibr();
    ASSERT_NE(ibr, nullptr);
    ASSERT_NE(ibr->pBranchInfo, nullptr);
    EXPECT_EQ(ibr->pBranchInfo->branchType, 2);
    EXPECT_EQ(ibr->pBranchInfo->flowIndex, 0);
    // The branch runs from g to gfe. The order matters, because swapping the two nodes would
    // reverse the sign of the branch's voltage and flow.
    EXPECT_EQ(ibr->pBranchInfo->pPosVar, f.g);
    EXPECT_EQ(ibr->pBranchInfo->pNegVar, f.gfe);
    EXPECT_EQ(f.ls().numBranchFlows, 1);
    // After the first createBranches the g-gfe branch is the instance's own. A second call turns
    // this entry to 1, which the shared-branch test uses.
    EXPECT_EQ(f.ls().branchShared[6], 0);

    struct Expected {
        const char *name;
        VKR_StateVar *a, *b;
        int kind;
    };
    auto expectReports = [](Fet &x, const std::vector<Expected> &exp) {
        // A failed assertion leaves only the lambda, not the test. It keeps the indexing below
        // within both lists, and the caller still goes on to the next instance.
        ASSERT_EQ(x.sim.unnamedBranches.size(), exp.size()) << x.build;
        for (size_t i = 0; i < exp.size(); ++i) {
            const auto &r = x.sim.unnamedBranches[i];
            EXPECT_EQ(r.name, exp[i].name) << x.build;
            EXPECT_EQ(r.a, exp[i].a) << x.build << " " << exp[i].name;
            EXPECT_EQ(r.b, exp[i].b) << x.build << " " << exp[i].name;
            EXPECT_EQ(r.kind, exp[i].kind) << x.build << " " << exp[i].name;
        }
    };
    // Reports are compared by position. The seven names stand in ascending byte order, where the
    // underscore sorts before the letters, so d_di precedes di_b and g_gfe precedes gfe_b. Only
    // g-gfe has kind 3.
    expectReports(f, {
                         {"_ub_d_di_i", f.d, f.di(), 1},   {"_ub_di_b_i", f.di(), f.b, 1},
                         {"_ub_di_si_i", f.di(), f.si(), 1}, {"_ub_g_gfe_i", f.g, f.gfe, 3},
                         {"_ub_gfe_b_i", f.gfe, f.b, 1},    {"_ub_si_b_i", f.si(), f.b, 1},
                         {"_ub_si_s_i", f.si(), f.s, 1},
                     });
    // A046 reports its half-leakage branches gfe-di and gfe-si, kind 2.
    Fet h("A046");
    // The two extra branches fall between gfe_b and si_b, which keeps the name order and brings
    // the list from seven reports to nine.
    expectReports(h, {
                         {"_ub_d_di_i", h.d, h.di(), 1},     {"_ub_di_b_i", h.di(), h.b, 1},
                         {"_ub_di_si_i", h.di(), h.si(), 1},  {"_ub_g_gfe_i", h.g, h.gfe, 3},
                         {"_ub_gfe_b_i", h.gfe, h.b, 1},      {"_ub_gfe_di_i", h.gfe, h.di(), 2},
                         {"_ub_gfe_si_i", h.gfe, h.si(), 2},  {"_ub_si_b_i", h.si(), h.b, 1},
                         {"_ub_si_s_i", h.si(), h.s, 1},
                     });
    // Without the host slot nothing is reported.
    f.sim.unnamedBranches.clear();
    // The list is emptied before this, since it still holds the reports made while the fixture was
    // set up; whatever it holds afterwards would come from the call below.
    f.sim.setReportUnnamedBranch(false);
    f.module->reportTopology(*f.inst);
    EXPECT_TRUE(f.sim.unnamedBranches.empty());
}

struct Req {
    StampKind kind;
    // A row pair, then a column pair for Jacobian requests. Arguments left out of the braces are
    // null, and the comparison expects null there too.
    VKR_StateVar *a[4];
    int32_t flag;    // Doublet: the stamp target
    int32_t dep = 0; // Doublet: the dependency type
};

// The module's own requests in their order: the operator doublets (the
// frame's), then the 8 + 3 + 21 + 18 handles (14 static Jacobian handles in
// the eight-term frame).
std::vector<Req> expectedRequests(Fet &f) {
    // The lists below are first written in a fixed role order and then appended through index
    // lists that give the order of the requests. A new entry in the middle of a role list shifts
    // the indices of all that follow it.
    VKR_StateVar *d = f.d, *g = f.g, *s = f.s, *b = f.b, *gfe = f.gfe, *di = f.di(), *si = f.si(),
                 *ibr = f.ibr(), *dv = f.ddtVar(), *iv = f.idtVar();
    const bool eight = f.ref.frame == "eight";
    std::vector<Req> exp;
    // The integral against (gfe, si), (gfe, di), (g, gfe), plain entries,
    // in the leakage-integral and eight-term frames; the time derivative
    // against (g, gfe), or in the eight-term frame against gfe, si, di, d,
    // s, b, (g, gfe) and the integral's variable, varying dependencies.
    if (f.ref.frame != "switch") {
        exp.push_back({StampKind::Doublet, {iv, gfe, si, nullptr}, 0});
        exp.push_back({StampKind::Doublet, {iv, gfe, di, nullptr}, 0});
        exp.push_back({StampKind::Doublet, {iv, g, gfe, nullptr}, 0});
    }
    if (eight) {
        // Six nodes, the pair (g, gfe) and the integral's variable make eight doublets here. With
        // the three of the integral this gives the 11 that expectRequests counts for this frame.
        for (VKR_StateVar *c : {gfe, si, di, d, s, b}) exp.push_back({StampKind::Doublet, {dv, c, nullptr, nullptr}, 1, 1});
        exp.push_back({StampKind::Doublet, {dv, g, gfe, nullptr}, 1, 1});
        exp.push_back({StampKind::Doublet, {dv, iv, nullptr, nullptr}, 1, 1});
    } else {
        // One doublet, with the dependency type left at its default 0. The total is then 1 in the
        // switching-gate frame and 3 + 1 = 4 in the leakage-integral frame.
        exp.push_back({StampKind::Doublet, {dv, g, gfe, nullptr}, 1});
    }
    // A046's half-leakage branches gfe-si, gfe-di: static residuals 6 and 7,
    // Jacobian entries 10 and 11 against their pairs.
    const bool halfLeaks = f.build == "A046";
    std::vector<Req> staticRhs = {
        {StampKind::StaticRhs, {di, si}, 1}, {StampKind::StaticRhs, {d, di}, 0}, {StampKind::StaticRhs, {si, s}, 0},
        {StampKind::StaticRhs, {si, b}, 0},  {StampKind::StaticRhs, {di, b}, 0}, {StampKind::StaticRhs, {gfe, b}, 0}};
    if (halfLeaks) {
        // Inserted ahead of the ibr and g-gfe entries, which move from 6 and 7 to 8 and 9. This is
        // why the index list below has two forms.
        staticRhs.push_back({StampKind::StaticRhs, {gfe, si}, 0});
        staticRhs.push_back({StampKind::StaticRhs, {gfe, di}, 0});
    }
    // The flag of the branch equation's residual depends on the frame: 0 with eight terms, 1 in
    // the others.
    staticRhs.push_back({StampKind::StaticRhs, {ibr, nullptr}, eight ? 0 : 1});
    staticRhs.push_back({StampKind::StaticRhs, {g, gfe}, 0});
    const std::vector<int> rhsOrder = halfLeaks ? std::vector<int>{8, 1, 4, 0, 9, 5, 7, 6, 3, 2}
                                                : std::vector<int>{6, 1, 4, 0, 7, 5, 3, 2};
    // The first request is the residual of ibr. The node pairs follow in the same order as the
    // branch reports: d-di, di-b, di-si, g-gfe, gfe-b, and so on.
    for (int k : rhsOrder) exp.push_back(staticRhs[k]);
    const Req reactiveRhs[3] = {{StampKind::ReactiveRhs, {si, b}, 1},
                                {StampKind::ReactiveRhs, {di, b}, 1},
                                {StampKind::ReactiveRhs, {gfe, b}, 1}};
    // The same order again: di-b, gfe-b, si-b.
    for (int k : {1, 2, 0}) exp.push_back(reactiveRhs[k]);
    // Column order behind the index arithmetic: gfe is 0, si 1, di 2, d 3, s 4 and b 5.
    VKR_StateVar *cols[6] = {gfe, si, di, d, s, b};
    std::vector<Req> jac;
    // Entries 0 to 5, the channel branch di-si against each column. The four series entries after
    // them take 6 to 9, so the first entry that depends on the frame is number 10.
    for (int c = 0; c < 6; ++c) jac.push_back({StampKind::Jacobian, {di, si, cols[c], nullptr}, 1});
    jac.push_back({StampKind::Jacobian, {d, di, di, nullptr}, 0});
    jac.push_back({StampKind::Jacobian, {d, di, d, nullptr}, 0});
    jac.push_back({StampKind::Jacobian, {si, s, si, nullptr}, 0});
    jac.push_back({StampKind::Jacobian, {si, s, s, nullptr}, 0});
    if (eight) {
        if (halfLeaks) {
            // These requests fill all four arguments, because the column is a node pair just like
            // the row.
            jac.push_back({StampKind::Jacobian, {gfe, si, gfe, si}, 0});
            jac.push_back({StampKind::Jacobian, {gfe, di, gfe, di}, 0});
        }
        jac.push_back({StampKind::Jacobian, {ibr, nullptr, g, gfe}, 0});
        jac.push_back({StampKind::Jacobian, {ibr, nullptr, dv, nullptr}, 0});
        jac.push_back({StampKind::Jacobian, {g, gfe, ibr, nullptr}, 0});
        jac.push_back({StampKind::Jacobian, {ibr, nullptr, ibr, nullptr}, 0});
        const std::vector<int> order = halfLeaks
                                           ? std::vector<int>{13, 15, 12, 7, 6, 5, 3, 2, 0, 4, 1, 11, 10, 14, 9, 8}
                                           : std::vector<int>{11, 13, 10, 7, 6, 5, 3, 2, 0, 4, 1, 12, 9, 8};
        // The ibr row leads, then d-di, then di-si with its columns as b, d, di, gfe, s, si: the
        // indices 5, 3, 2, 0, 4, 1.
        for (int k : order) exp.push_back(jac[k]);
    } else {
        // Entries 10 to 15, ibr against the six columns. The five after them take 16 to 20, which
        // gives 21 static handles in all.
        for (int c = 0; c < 6; ++c) jac.push_back({StampKind::Jacobian, {ibr, nullptr, cols[c], nullptr}, 1});
        jac.push_back({StampKind::Jacobian, {ibr, nullptr, g, gfe}, 0});
        jac.push_back({StampKind::Jacobian, {ibr, nullptr, dv, nullptr}, 1});
        jac.push_back({StampKind::Jacobian, {ibr, nullptr, iv, nullptr}, 1});
        jac.push_back({StampKind::Jacobian, {g, gfe, ibr, nullptr}, 0});
        jac.push_back({StampKind::Jacobian, {ibr, nullptr, ibr, nullptr}, 0});
        for (int k : {17, 18, 20, 15, 13, 12, 10, 16, 14, 11, 7, 6, 5, 3, 2, 0, 4, 1, 19, 9, 8}) exp.push_back(jac[k]);
    }
    VKR_StateVar *rows[3][2] = {{si, b}, {di, b}, {gfe, b}};
    std::vector<Req> rjac;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 6; ++c) rjac.push_back({StampKind::Jacobian, {rows[r][0], rows[r][1], cols[c], nullptr}, 1});
    // An index is row * 6 + column, so the leading 11 is row 1, di-b, against column 5, b. Rows go
    // 1, 2, 0, and within each row the columns go b, d, di, gfe, s, si.
    for (int k : {11, 9, 8, 6, 10, 7, 17, 15, 14, 12, 16, 13, 5, 3, 2, 0, 4, 1}) exp.push_back(rjac[k]);
    return exp;
}

// The requests of the last stamping pass (the sim records every pass).
void expectRequests(Fet &f, size_t firstStamp, const std::string &what) {
    const auto stamps = f.sim.stampsOf(f.raw());
    const std::vector<Req> exp = expectedRequests(f);
    const size_t nDoublets = f.ref.frame == "leak" ? 4 : f.ref.frame == "eight" ? 11 : 1;
    const size_t halfLeaks = f.build == "A046" ? 2 : 0;
    const size_t nStaticJac = (f.ref.frame == "eight" ? 14 : 21) + halfLeaks;
    // Checks the expected list against a separate count, before the module is looked at. For the
    // switching-gate frame that is 1 + 29 + 0 + 21 = 51; for A046 it is 11 + 29 + 2 + 16 = 58. The
    // 29 are 8 static and 3 reactive residuals and 18 reactive Jacobian entries.
    ASSERT_EQ(exp.size(), nDoublets + 29 + halfLeaks + nStaticJac) << what;
    // The operators' own handles follow: three per operator.
    ASSERT_EQ(stamps.size(), firstStamp + exp.size() + 6) << what;
    for (size_t i = 0; i < exp.size(); ++i) {
        // The offset skips the stamps of earlier passes, which the sim keeps.
        const host::Stamp &st = *stamps[firstStamp + i];
        EXPECT_EQ(st.kind, exp[i].kind) << what << " " << i;
        for (int a = 0; a < 4; ++a) EXPECT_EQ(st.args[a], exp[i].a[a]) << what << " request " << i << " arg " << a;
        if (st.kind == StampKind::Doublet) {
            // Doublets carry a target and a dependency type in place of the flag that the other
            // kinds are compared on.
            EXPECT_EQ(st.target, exp[i].flag) << what << " " << i;
            EXPECT_EQ(st.depKind, exp[i].dep) << what << " " << i;
        } else {
            EXPECT_EQ(st.flag, exp[i].flag) << what << " " << i;
        }
        // The reactive Jacobian requests pass 1 as their fifth argument.
        if (st.kind == StampKind::Jacobian) {
            // The limit is the index of the first reactive Jacobian request. In the switching-gate
            // frame it is 1 + 8 + 0 + 3 + 21 = 33, so requests 33 to 50 pass 1.
            EXPECT_EQ(st.fifth, i < nDoublets + 8 + halfLeaks + 3 + nStaticJac ? 0 : 1) << what << " " << i;
        }
    }
}

TEST(FetTopology, StampRequestsInTheirOrderWithTheirFlags) {
    for (const char *build : {"A002", "A036", "A027", "A017", "A140", "A046"}) {
        Fet f(build);
        expectRequests(f, 0, build);
    }
    // A shared g-gfe branch gets the same requests.
    for (const char *build : {"A036", "A027"}) {
        Fet f(build);
        f.module->createBranches(*f.inst);
        // The fixture has already created the branches once, so this second call finds g-gfe in
        // place. Without the shared mark the loop would only repeat the unshared case.
        ASSERT_EQ(f.ls().branchShared[6], 1);
        // Counted after the second createBranches and before the new stamping pass, so the
        // comparison starts at that pass.
        const size_t before = f.sim.stampsOf(f.raw()).size();
        f.module->setAnalogStamp(*f.inst);
        expectRequests(f, before, std::string(build) + " shared");
    }
}

TEST(FetTopology, SecondStampRunReplacesEveryHandle) {
    Fet f("A002");
    // Taken before the second run, which puts new handles in the same array of the local state.
    const auto before = elements(f.ls().hStaticJac);
    f.module->setAnalogStamp(*f.inst);
    const auto after = elements(f.ls().hStaticJac);
    // Each handle must change: one kept from the first run would still refer to the earlier stamp.
    for (size_t k = 0; k < before.size(); ++k) EXPECT_NE(after[k], before[k]) << k;
}

TEST(FetTopology, DestroyWithoutLocalStateDoesNothing) {
    // Without finalize no local state is attached, so destroy meets a null pPrivate and must
    // return without touching it.
    Fet f("A002", baseParams(), false);
    f.module->destroy(*f.inst);
    EXPECT_EQ(f.raw()->pPrivate, nullptr);
}

}  // namespace
}  // namespace fama

#endif
