// Operator framework: operator solution variables, the shared record
// layouts, noise contribution lists and frequency responses.
#include <cstddef>
#include <cstring>

#include "ops_fixture.h"
#include "vkr/ddt.h"
#include "vkr/memory.h"
#include "vkr/operators.h"

using opstest::OpsTest;

// The host reads these records; their layouts are fixed.
static_assert(offsetof(VKR_NodalInfo, kind) == 0 && offsetof(VKR_NodalInfo, count) == 4 &&
              offsetof(VKR_NodalInfo, pVars) == 8);
// Five slots of eight bytes make 40, so a field added or moved anywhere breaks the build here.
static_assert(offsetof(s_VKR_NoiseContrib, zero) == 0 && offsetof(s_VKR_NoiseContrib, key) == 8 &&
              offsetof(s_VKR_NoiseContrib, power) == 16 &&
              offsetof(s_VKR_NoiseContrib, pFreqResp) == 24 &&
              offsetof(s_VKR_NoiseContrib, pNext) == 32 && sizeof(s_VKR_NoiseContrib) == 40);
static_assert(offsetof(VKR_FreqResponse, pOp) == 0 && offsetof(VKR_FreqResponse, pFn) == 8);
static_assert(offsetof(VKR_Cmplx, re) == 0 && offsetof(VKR_Cmplx, im) == 8);
// Only the members named here are checked by position; the size of 96 holds the record as a whole.
static_assert(offsetof(VKR_NoiseSrc, pContribs) == 72 && offsetof(VKR_NoiseSrc, numContribs) == 80 &&
              offsetof(VKR_NoiseSrc, inst) == 16 && sizeof(VKR_NoiseSrc) == 96);
static_assert(offsetof(VKR_GenericOperatorState, opStateType) == 0 &&
              offsetof(VKR_GenericOperatorState, serialize) == 8 &&
              offsetof(VKR_GenericOperatorState, free) == 16);
// The values are not consecutive, as 14 is missing between these names, so they must not be
// renumbered to close the gap.
static_assert(VKR_DELAY_SPEC == 11 && VKR_SLEW_SPEC == 12 && VKR_TRANSITION_SPEC == 13 &&
              VKR_IDT_STATE == 15 && VKR_ZI_STATE == 16);
static_assert(VKR_PLAIN_ENTRY == 0 && DDT_ENTRY == 1 && VKR_IDT_ENTRY == 2 && VKR_DELAY_ENTRY == 3 &&
              VKR_ZI_ENTRY == 4);

using Framework = OpsTest;

// The last argument decides whether the variable gets a name, built from the instance name, a dot
// and the operator name. Everything else must come out the same for both values.
TEST_F(Framework, SystemVariableNamedOnlyWhenAsked)
{
    for (int keep : {0, 1}) {
        SCOPED_TRACE(keep);
        // Taken before the call, so the second round checks that the new node links to the one
        // from the first round.
        void *oldHead = di()->pStateVarList;
        VKR_StateVar *sv = createSystemStateVar(keep ? "_opidt3" : "_opddt1", di(), nullptr, data(), keep);
        ASSERT_NE(sv, nullptr);
        if (keep)
            EXPECT_STREQ(sv->svName, "X1._opidt3");
        else
            EXPECT_EQ(sv->svName, nullptr);
        // The host made a system unknown and the variable carries its id.
        ASSERT_GE(sv->svId, 0);
        EXPECT_EQ(sim.unknown(sv->svId).kind, host::UnknownKind::System);
        EXPECT_FALSE(sim.unknown(sv->svId).hasNodalInfo);
        EXPECT_TRUE(sv->svFlags & (1u << 2));
        // Bit 2 must be the only flag set.
        EXPECT_EQ(sv->svFlags & ~(1u << 2), 0u);
        // Linked at the head of the instance's list.
        auto *head = static_cast<VKR_StateVarNode *>(di()->pStateVarList);
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->pVar, sv);
        EXPECT_EQ(head->pNext, oldHead);
    }
}

// The variable is still created, flagged and linked when the host offers no way to make an
// unknown. Only its id differs: it keeps a negative marker, which cannot be mistaken for a host
// id, since those start at 0.
TEST_F(Framework, SystemVariableWithoutHostSlot)
{
    sim.setCreateSystemVar(false);
    int before = sim.numUnknowns();
    VKR_StateVar *sv = createSystemStateVar("_opddt1", di(), nullptr, data(), 0);
    ASSERT_NE(sv, nullptr);
    EXPECT_EQ(sv->svId, -99999999);
    EXPECT_TRUE(sv->svFlags & (1u << 2));
    EXPECT_EQ(static_cast<VKR_StateVarNode *>(di()->pStateVarList)->pVar, sv);
    EXPECT_EQ(sim.numUnknowns(), before);
}

TEST_F(Framework, NodalInfoReachesTheHost)
{
    // Heap records: the host releases them.
    auto *args = static_cast<VKR_StateVar **>(VKR_calloc(2, sizeof(VKR_StateVar *), sim.si(), di(), nullptr));
    args[0] = a;
    args[1] = b;
    auto *info = static_cast<VKR_NodalInfo *>(VKR_calloc(1, sizeof(VKR_NodalInfo), sim.si(), di(), nullptr));
    *info = {1, 2, args};
    // Passing info is what sets this apart from the earlier tests, where a null pointer leaves
    // hasNodalInfo false. The host ends up with the ids of a and b in the order of the list.
    VKR_StateVar *sv = createSystemStateVar("_opidt0", di(), info, data(), 0);
    ASSERT_NE(sv, nullptr);
    const host::Unknown &u = sim.unknown(sv->svId);
    ASSERT_TRUE(u.hasNodalInfo);
    EXPECT_EQ(u.nodalKind, 1);
    EXPECT_EQ(u.nodalIds, (std::vector<int32_t>{a->svId, b->svId}));
}

// A contribution joins an existing node only if both key and response match, and the return value
// is that node's total: 1, then 1 + 2 = 3 for k1 with resp. The same key without a response starts
// again at 4.
TEST_F(Framework, NoiseListAddsByKeyAndResponse)
{
    VKR_NoiseSrc src{};
    src.inst = di();
    int k1 = 0, k2 = 0;
    VKR_FreqResponse resp{nullptr, ddtFreqResponse};

    // A null key counts the contribution but files nothing.
    EXPECT_EQ(VKR_addColoredNoise(&src, nullptr, 2.5, &resp), 2.5);
    EXPECT_EQ(src.numContribs, 1);
    EXPECT_EQ(src.pContribs, nullptr);

    EXPECT_EQ(VKR_addColoredNoise(&src, &k1, 1.0, &resp), 1.0);
    EXPECT_EQ(VKR_addColoredNoise(&src, &k1, 2.0, &resp), 3.0);   // running total, same node
    EXPECT_EQ(VKR_addColoredNoise(&src, &k1, 4.0, nullptr), 4.0); // white: a node of its own
    EXPECT_EQ(VKR_addColoredNoise(&src, &k2, 8.0, nullptr), 8.0);
    // The null key is counted too, so five calls give 5 although the list holds three nodes.
    EXPECT_EQ(src.numContribs, 5);

    // Newest node first: k2 white, k1 white, k1 coloured.
    s_VKR_NoiseContrib *n = src.pContribs;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->key, &k2);
    EXPECT_EQ(n->pFreqResp, nullptr);
    n = n->pNext;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->key, &k1);
    EXPECT_EQ(n->pFreqResp, nullptr);
    EXPECT_EQ(n->power, 4.0);
    n = n->pNext;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->zero, 0u);
    EXPECT_EQ(n->key, &k1);
    EXPECT_EQ(n->pFreqResp, &resp);
    EXPECT_EQ(n->power, 3.0);
    // The end of the list after three nodes shows that the null key left none behind.
    EXPECT_EQ(n->pNext, nullptr);

    // The nodes are heap memory while src is on the stack, so they are released by hand, reading
    // each next pointer before the free.
    for (s_VKR_NoiseContrib *p = src.pContribs; p;) {
        s_VKR_NoiseContrib *next = p->pNext;
        VKR_free(p);
        p = next;
    }
}

// Needs no fixture, because the response depends on the frequency alone and accepts a null
// operator.
TEST(FrameworkResponse, DdtIsJOmega)
{
    // Starting from 7 proves that both parts are written, even when the result is zero.
    VKR_Cmplx r{7.0, 7.0};
    ddtFreqResponse(nullptr, 0.0, &r);
    EXPECT_EQ(r.re, 0.0);
    EXPECT_EQ(r.im, 0.0);
    ddtFreqResponse(nullptr, 6.25, &r);
    EXPECT_EQ(r.re, 0.0);
    // The argument comes back unchanged as the imaginary part, with no factor of 2 pi applied.
    EXPECT_EQ(r.im, 6.25);
}
