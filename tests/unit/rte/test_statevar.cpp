// State variables, the instance's variable list and shared branch-current
// variables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "fake_host.h"
#include "vkr/memory.h"
#include "vkr/statevar.h"

namespace {

// An instance whose runtime-created records are released at the end of the
// test (the library never frees them; the host does).
struct Fixture {
    fake::Sim sim;
    fake::Inst inst{sim};

    ~Fixture()
    {
        auto *n = static_cast<VKR_StateVarNode *>(inst.rec.pStateVarList);
        while (n) {
            VKR_StateVarNode *next = n->pNext;
            if (n->pVar) {
                std::free(n->pVar->svName);
                VKR_free(n->pVar->pBranchInfo);
                VKR_free(n->pVar);
            }
            VKR_free(n);
            n = next;
        }
    }

    std::vector<VKR_StateVar *> list()
    {
        std::vector<VKR_StateVar *> out;
        for (auto *n = static_cast<VKR_StateVarNode *>(inst.rec.pStateVarList); n; n = n->pNext)
            out.push_back(n->pVar);
        return out;
    }

    VKR_StateVar *branch(const char *name, VKR_StateVar *a, VKR_StateVar *b,
                         VKR_BranchTypeE type = VKR_BRANCH_SWITCH)
    {
        return VKR_CreateBranchStateVar(name, type, a, b, inst.p(), &sim);
    }
};

VKR_StateVar hostNode(int32_t id, uint32_t flags = 0)
{
    VKR_StateVar sv;
    std::memset(&sv, 0, sizeof sv);
    sv.svId = id;
    sv.svFlags = flags;
    return sv;
}

VKR_StateVar *headCreate(VKR_DeviceInst *inst, int32_t id)
{
#if VKR_NEWER_RELEASE
    return createVKR_StateVar(inst, id, 1);
#else
    return createVKR_StateVar(inst, id);
#endif
}

} // namespace

TEST(StateVars, CreateLinksAtHeadOrTail)
{
    Fixture f;
    VKR_StateVar *a = headCreate(f.inst.p(), 1);
    VKR_StateVar *b = headCreate(f.inst.p(), 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->svId, 1);
    EXPECT_EQ(a->svFlags, 0u);
    EXPECT_EQ(a->svName, nullptr);
    EXPECT_EQ(a->pBranchInfo, nullptr);
    EXPECT_EQ(a->_reserved0, 0u);
#if VKR_NEWER_RELEASE
    VKR_StateVar *c = createVKR_StateVar(f.inst.p(), 3, 0);
    EXPECT_EQ(f.list(), (std::vector<VKR_StateVar *>{b, a, c}));
#else
    EXPECT_EQ(f.list(), (std::vector<VKR_StateVar *>{b, a}));
#endif
}

TEST(StateVars, GetStateVarFindsOrCreatesAtHead)
{
    Fixture f;
    VKR_StateVar *first = headCreate(f.inst.p(), 5);
    VKR_StateVar *made = VKR_GetStateVar(f.inst.p(), 9);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->svId, 9);
    EXPECT_EQ(f.list().front(), made);
    EXPECT_EQ(VKR_GetStateVar(f.inst.p(), 9), made);
    EXPECT_EQ(VKR_GetStateVar(f.inst.p(), 5), first);
    EXPECT_EQ(f.list().size(), 2u);
}

TEST(StateVars, PosMatchComparesIdsAndGround)
{
    VKR_StateVar a = hostNode(3), sameId = hostNode(3), other = hostNode(4);
    EXPECT_EQ(VKR_svPosMatch(nullptr, nullptr), 1);
    EXPECT_EQ(VKR_svPosMatch(&a, &sameId), 1);
    EXPECT_EQ(VKR_svPosMatch(&a, &other), 0);
    EXPECT_EQ(VKR_svPosMatch(&a, nullptr), 0);
    EXPECT_EQ(VKR_svPosMatch(nullptr, &a), 0);
}

TEST(StateVars, PredicatesReadTheirOwnBit)
{
    using Pred = int32_t (*)(const VKR_StateVar *);
    const Pred preds[8] = {VKR_StateVarIsStructural, VKR_StateVarIsAnalogUser,
                           VKR_StateVarIsAnalogSystem, VKR_StateVarIsBranch,
                           VKR_StateVarIsIsolated, VKR_StateVarIsIndepSource,
                           VKR_StateVarIsPort, VKR_StateVarIsProbe};
    for (int bit = 0; bit < 8; ++bit) {
        VKR_StateVar sv = hostNode(1, 1u << bit);
        for (int p = 0; p < 8; ++p)
            EXPECT_EQ(preds[p](&sv), p == bit ? 1 : 0) << "bit " << bit << " predicate " << p;
        EXPECT_EQ(preds[bit](nullptr), 0);
    }
    VKR_StateVar all = hostNode(1, 0xFFFFFFFFu);
    for (Pred p : preds)
        EXPECT_EQ(p(&all), 1);
}

TEST(Branches, UnnamedBranchIsSharedWithReferenceCount)
{
    Fixture f;
    VKR_StateVar g = hostNode(1), s = hostNode(2);
    VKR_StateVar *first = f.branch("_ub_g_s_i", &g, &s);
    ASSERT_NE(first, nullptr);
    VKR_StateVar *again = f.branch("_ub_g_s_i", &g, &s, VKR_BRANCH_POTENTIAL); // kind not compared
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->pBranchInfo->refCount, 2);
    EXPECT_EQ(f.sim.branchRequests, (std::vector<std::string>{"_ub_g_s_i"}));

    // Unnamed branches match by their ends alone, whatever their names.
    EXPECT_EQ(f.branch("_ub_other_name", &g, &s), first);
    EXPECT_EQ(first->pBranchInfo->refCount, 3);

    // Two different node records with the same ids are the same ends.
    VKR_StateVar g2 = hostNode(1), s2 = hostNode(2);
    EXPECT_EQ(f.branch("_ub_g_s_i", &g2, &s2), first);

    // Swapped ends or ground ends are other branches.
    VKR_StateVar *swapped = f.branch("_ub_s_g_i", &s, &g);
    EXPECT_NE(swapped, first);
    VKR_StateVar *toGround = f.branch("_ub_g__gnd_i", &g, nullptr);
    EXPECT_NE(toGround, first);
    EXPECT_NE(toGround, swapped);
    EXPECT_EQ(f.branch("_ub_g__gnd_i", &g, nullptr), toGround);
    EXPECT_EQ(f.sim.branchRequests.size(), 3u);
}

TEST(Branches, BranchInformationAndFlags)
{
    Fixture f;
    VKR_StateVar g = hostNode(1), s = hostNode(2);
    const char *name = "_ub_g_s_i";
    VKR_StateVar *sv = f.branch(name, &g, &s, VKR_BRANCH_SWITCH);
    ASSERT_NE(sv, nullptr);
    EXPECT_EQ(sv->svId, 100); // the id the host handed out
    EXPECT_EQ(VKR_StateVarIsBranch(sv), 1);
    EXPECT_EQ(VKR_StateVarIsProbe(sv), 0);
    const VKR_BranchInfo *bi = sv->pBranchInfo;
    ASSERT_NE(bi, nullptr);
    EXPECT_EQ(bi->branchName, name); // the caller's string, not a copy
    EXPECT_EQ(bi->pPosVar, &g);
    EXPECT_EQ(bi->pNegVar, &s);
    EXPECT_EQ(bi->refCount, 1);
    EXPECT_EQ(bi->flowIndex, -1);
    EXPECT_EQ(bi->pData, &f.sim);
    EXPECT_EQ(bi->branchBits, 1);
    EXPECT_EQ(bi->branchType, 2);

    VKR_StateVar *named = f.branch("Ig", &g, &s, VKR_BRANCH_POTENTIAL);
    EXPECT_EQ(named->pBranchInfo->branchBits, 0);
    EXPECT_EQ(named->pBranchInfo->branchType, 0);
}

TEST(Branches, NamedBranchesMatchByName)
{
    Fixture f;
    VKR_StateVar g = hostNode(1), s = hostNode(2);
    VKR_StateVar *a = f.branch("Ia", &g, &s);
    VKR_StateVar *b = f.branch("Ib", &g, &s);
    EXPECT_NE(a, b);
    EXPECT_EQ(f.branch("Ia", &g, &s), a);
    EXPECT_EQ(a->pBranchInfo->refCount, 2);
    // A named and an unnamed branch between the same ends never match.
    VKR_StateVar *u = f.branch("_ub_g_s_i", &g, &s);
    EXPECT_NE(u, a);
    EXPECT_NE(u, b);
    // Operator branches with no ends are told apart by their names too.
    VKR_StateVar *d1 = f.branch("_opdelay1", nullptr, nullptr, VKR_BRANCH_POTENTIAL);
    VKR_StateVar *d2 = f.branch("_opdelay2", nullptr, nullptr, VKR_BRANCH_POTENTIAL);
    EXPECT_NE(d1, d2);
    EXPECT_EQ(VKR_DeviceNumOfBranches(f.inst.p()), 5);
}

TEST(Branches, HostIdOfAnExistingVariableIsReused)
{
    Fixture f;
    VKR_StateVar *existing = VKR_GetStateVar(f.inst.p(), 100); // the id the fake hands out next
    VKR_StateVar g = hostNode(1), s = hostNode(2);
    VKR_StateVar *sv = f.branch("Ig", &g, &s);
    EXPECT_EQ(sv, existing);
    EXPECT_EQ(f.list().size(), 1u);
    EXPECT_EQ(VKR_StateVarIsBranch(sv), 1);
}

TEST(Branches, NamesKeptOnlyWhenTheHostAsks)
{
    Fixture f;
    VKR_StateVar g = hostNode(1), s = hostNode(2);
    f.sim.si.keepStateVarNames = 0;
    EXPECT_EQ(VKR_KeepStateVarName(&f.sim.si), 0);
    VKR_StateVar *plain = f.branch("Ia", &g, &s);
    EXPECT_EQ(plain->svName, nullptr);

    f.sim.si.keepStateVarNames = 7;
    EXPECT_EQ(VKR_KeepStateVarName(&f.sim.si), 7);
    const char *name = "Ib";
    VKR_StateVar *kept = f.branch(name, &g, &s);
    ASSERT_NE(kept->svName, nullptr);
    EXPECT_STREQ(kept->svName, "Ib");
    EXPECT_NE(kept->svName, name);
}

// A branch with a probe end gets no host variable. Its id is the runtime's
// own: negative, distinct per probe branch, never one the host handed out,
// so that id lookups and end comparisons cannot mistake it for another.
TEST(Branches, ProbeEndBranchesGetDistinctNonHostIds)
{
    Fixture f;
    VKR_StateVar g = hostNode(1), s = hostNode(2), probe = hostNode(3, VKR_SV_PROBE);
    VKR_StateVar *hostBranch = f.branch("Ih", &g, &s);
    VKR_StateVar *p1 = f.branch("_ub_g_p_i", &g, &probe);
    VKR_StateVar *p2 = f.branch("_ub_p_s_i", &probe, &s);
    VKR_StateVar *p3 = f.branch("Ip", &probe, nullptr);
    ASSERT_TRUE(p1 && p2 && p3);
    EXPECT_EQ(f.sim.branchRequests, (std::vector<std::string>{"Ih"}));

    for (VKR_StateVar *p : {p1, p2, p3}) {
        EXPECT_EQ(VKR_StateVarIsProbe(p), 1);
        EXPECT_EQ(VKR_StateVarIsBranch(p), 1);
        EXPECT_LT(p->svId, 0);
        EXPECT_NE(p->svId, -99999999);
        EXPECT_EQ(VKR_svPosMatch(p, hostBranch), 0);
    }
    EXPECT_EQ(p1->svId, VKR_PROBE_BRANCH_ID_FIRST);
    EXPECT_NE(p1->svId, p2->svId);
    EXPECT_NE(p2->svId, p3->svId);
    EXPECT_NE(p1->svId, p3->svId);
    EXPECT_EQ(VKR_svPosMatch(p1, p2), 0);

    // The probe branch is still shared like any other.
    EXPECT_EQ(f.branch("_ub_g_p_i", &g, &probe), p1);
    EXPECT_EQ(p1->pBranchInfo->refCount, 2);
    // Host-id lookups never land on a probe branch.
    EXPECT_EQ(VKR_GetStateVar(f.inst.p(), 100), hostBranch);
    // Reused and probe branches count once each.
    EXPECT_EQ(VKR_DeviceNumOfBranches(f.inst.p()), 4);
}

TEST(StateVars, HierNameAndBranchCountSymbol)
{
    Fixture f;
    EXPECT_STREQ(VKR_GetHierName(f.inst.p()), "x1");
    EXPECT_EQ(VKR_DeviceNumOfBranches(f.inst.p()), 0);
    headCreate(f.inst.p(), 4); // no branch information
    EXPECT_EQ(VKR_DeviceNumOfBranches(f.inst.p()), 0);
}
