// The time-derivative operator on its own: creation, topology, stamps, the
// values of its loads, the scale rule, noise, accept/reset, clone, destroy.
#include <cmath>
#include <cstring>
#include <limits>

#include "ops_fixture.h"
#include "vkr/ddt.h"
#include "vkr/memory.h"

using opstest::Load;
using opstest::OpsTest;

namespace {

// Each test gets a fresh ddt operator on the base fixture's instance, with the simulator and
// loader recording what the operator asks for and loads. SetUp only creates the record, so a test
// that needs the solution variable y or the stamps calls topology() first. After that
// VKR_OpBranch_ddt_setArg fetches the scale and loads the argument, the dwrt call loads its
// derivative, and the generic load adds y's own row. Tests read the outcome through loads() and
// call clearLoads() between steps, because loads accumulate.
class Ddt : public OpsTest {
protected:
    void SetUp() override
    {
        OpsTest::SetUp();
        op = VKR_createOpBranch_ddt(kName, di());
        ASSERT_NE(op, nullptr);
    }
    void TearDown() override
    {
        // GoogleTest still runs TearDown after a fatal failure in SetUp, so op can be null here.
        if (op) {
            // Must come before the destroy call, since the pointer is read out of the record.
            VKR_free(op->_pFreqResp); // the operator keeps its response for its life
            VKR_destroyOpBranch_ddt(op);
        }
    }
    // The order is fixed: finalizing creates y, and the stamp requests name y as their row.
    void topology()
    {
        VKR_ddtFinalizeTopology(op, data(), 0);
        VKR_ddtSetStamp(op, data());
    }
    static const host::Stamp *st(VKR_StampHandle h) { return host::Stamp::from(h); }

    static constexpr const char *kName = "_opddt1";
    VKR_OpBranch_ddt *op = nullptr;
};

// Arguments of one pReportNoise call, kept so that a test can check them afterwards.
struct NoiseCall {
    int32_t source;
    VKR_StampHandle handle;
    VKR_DeviceInst *inst;
    void *value;
};
// Global because the host slot takes a plain function pointer, which cannot carry state. It
// outlives a test, so a user clears it first.
std::vector<NoiseCall> g_noiseCalls;
void captureNoise(int32_t source, VKR_StampHandle h, VKR_DeviceInst *inst, void *value)
{
    g_noiseCalls.push_back({source, h, inst, value});
}

// Releases the contribution nodes but not the responses they point to, which belong to the
// operators. The next pointer is read before its node is freed, and the head is nulled so that src
// keeps no dangling list; numContribs stays as it was.
void freeContribs(VKR_NoiseSrc &src)
{
    for (s_VKR_NoiseContrib *p = src.pContribs; p;) {
        s_VKR_NoiseContrib *next = p->pNext;
        VKR_free(p);
        p = next;
    }
    src.pContribs = nullptr;
}

} // namespace

TEST_F(Ddt, CreatedEmptyWithUnitScale)
{
    EXPECT_EQ(op->name, kName); // stored, not copied
    EXPECT_EQ(op->inst, di());
    EXPECT_EQ(op->_branchVar, nullptr);
    EXPECT_EQ(op->_rhsStamp, nullptr);
    EXPECT_EQ(op->_qRhsStamp, nullptr);
    EXPECT_EQ(op->_diagStamp, nullptr);
    EXPECT_EQ(op->_scale, 1.0);
    EXPECT_EQ(op->_pFreqResp, nullptr);
    EXPECT_EQ(di()->instFlags & 0x2, 0); // only integrals mark the instance
}

TEST_F(Ddt, TopologyAndStampRequests)
{
    // Stamps may already exist at this point, so the three new ones are found relative to this
    // count.
    size_t first = sim.stamps().size();
    VKR_ddtFinalizeTopology(op, data(), 1);
    VKR_StateVar *y = op->_branchVar;
    ASSERT_NE(y, nullptr);
    EXPECT_STREQ(y->svName, "X1._opddt1");
    EXPECT_EQ(VKR_getBranchVar_ddt(op), y);
    EXPECT_EQ(VKR_getBranchVar_ddt(nullptr), nullptr);

    VKR_ddtSetStamp(op, data());
    ASSERT_EQ(sim.stamps().size(), first + 3);
    const host::Stamp &rhs = sim.stamps()[first];
    const host::Stamp &q = sim.stamps()[first + 1];
    const host::Stamp &diag = sim.stamps()[first + 2];
    EXPECT_EQ(rhs.kind, host::StampKind::StaticRhs);
    EXPECT_EQ(q.kind, host::StampKind::ReactiveRhs);
    EXPECT_EQ(diag.kind, host::StampKind::Doublet);
    for (const host::Stamp *s : {&rhs, &q}) {
        EXPECT_EQ(s->args[0], y);
        EXPECT_EQ(s->args[1], nullptr);
        EXPECT_EQ(s->flag, 0);
        EXPECT_EQ(s->inst, di());
        EXPECT_EQ(s->data, data());
    }
    // The doublet couples the row of y to y itself, which is where the full load puts its Jacobian
    // of 1.
    EXPECT_EQ(diag.args[0], y);
    EXPECT_EQ(diag.args[1], y);
    EXPECT_EQ(diag.args[2], nullptr);
    EXPECT_EQ(diag.target, 0);
    EXPECT_EQ(diag.depKind, 0);
    // Handles are compared by address: each one must lead back to the very record the simulator
    // made for that request, so swapped handles would fail here.
    EXPECT_EQ(st(op->_rhsStamp), &rhs);
    EXPECT_EQ(st(op->_qRhsStamp), &q);
    EXPECT_EQ(st(op->_diagStamp), &diag);

    // Jacobian handle of the argument against V(a, b).
    const host::Stamp *d = st(VKR_getDerivDoubletOpBranch_ddt(op, a, b, DDT_ENTRY, 1, data()));
    EXPECT_EQ(d->kind, host::StampKind::Doublet);
    EXPECT_EQ(d->args[0], y);
    EXPECT_EQ(d->args[1], a);
    EXPECT_EQ(d->args[2], b);
    EXPECT_EQ(d->target, 1);
    EXPECT_EQ(d->depKind, 1);
    EXPECT_EQ(d->data, data());
}

TEST_F(Ddt, SecondFinalizeIsAnInternalFailure)
{
    VKR_ddtFinalizeTopology(op, data(), 0);
    // The death test runs the call in a child process, so op stays usable for TearDown. The text
    // must match the failed condition that is printed.
    EXPECT_DEATH(VKR_ddtFinalizeTopology(op, data(), 0), "pOp->_branchVar == 0");
}

// The row solved is y - d/dt(scale * x) = 0. With scale 2 and x = 3 the reactive residual is -2 *
// 3 = -6, and dx/dv = 0.5 gives -2 * 0.5 = -1. With y = 5 the module then reads 5 / 2 = 2.5 as the
// derivative.
TEST_F(Ddt, FullLoadCarriesTheRowOfY)
{
    topology();
    VKR_StampHandle dh = VKR_getDerivDoubletOpBranch_ddt(op, a, b, DDT_ENTRY, 0, data());
    ldr->setGetDefault(true);
    // Entry 5 is the host's answer to the ddt scale query. It has to be set before setArg, which
    // stores the scale that the later calls use.
    ldr->defaults[5] = 2.0;
    ldr->set(op->_branchVar, 5.0);
    clearLoads();

    VKR_OpBranch_ddt_setArg(op, L(), 3.0);
    VKR_OpBranch_ddt_setArg_dwrt(op, dh, 0.5, L());
    VKR_ddtGenericLoad(op, L());

    std::vector<Load> got = loads();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].slot, 2); // reactive residual -scale*x
    EXPECT_EQ(got[0].stamp, st(op->_qRhsStamp));
    EXPECT_EQ(got[0].value, -6.0);
    EXPECT_EQ(got[1].slot, 6); // reactive Jacobian -scale*dx/dv
    EXPECT_EQ(got[1].stamp, st(dh));
    EXPECT_EQ(got[1].value, -1.0);
    EXPECT_EQ(got[2].slot, 1); // static residual y
    EXPECT_EQ(got[2].stamp, st(op->_rhsStamp));
    EXPECT_EQ(got[2].value, 5.0);
    EXPECT_EQ(got[3].slot, 4); // static Jacobian 1
    EXPECT_EQ(got[3].stamp, st(op->_diagStamp));
    EXPECT_EQ(got[3].value, 1.0);
    // The index comes from pointer arithmetic, so l must stay a reference into got and not become
    // a copy.
    for (const Load &l : got)
        EXPECT_EQ(ldr->batches[&l - got.data()].inst, di());

    // The module's value of ddt(x) is y / scale.
    EXPECT_EQ(L()->pGetSol(VKR_getBranchVar_ddt(op), L(), di()) / op->_scale, 2.5);

    // The right-hand-side form loads only y.
    clearLoads();
    VKR_ddtGenericLoadRHS(op, L());
    got = loads();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].slot, 1);
    EXPECT_EQ(got[0].value, 5.0);
}

// An answer is taken only when it is greater than zero. Zero, a negative number and NaN, which
// fails every ordered comparison, give 1.
TEST_F(Ddt, ScaleRule)
{
    topology();
    ldr->setGetDefault(true);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The order of the cases matters: each rejected answer follows an accepted one (0 after 2, -3
    // after 4, NaN after 0.25), so a scale of 1 proves a return to 1 and not a value carried over.
    struct Case {
        double answer, scale;
    } cases[] = {{2.0, 2.0}, {0.0, 1.0}, {4.0, 4.0}, {-3.0, 1.0}, {0.25, 0.25}, {nan, 1.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        ldr->defaults[5] = c.answer;
        EXPECT_EQ(VKR_getDefaultBranch_ddt_scale(di(), L()), c.scale);
        clearLoads();
        VKR_OpBranch_ddt_setArg(op, L(), 3.0);
        EXPECT_EQ(op->_scale, c.scale);
        ASSERT_EQ(loads().size(), 1u);
        EXPECT_EQ(loads()[0].value, -c.scale * 3.0);
    }

    // Without pGetDefault the scale of the previous load stays.
    ldr->defaults[5] = 8.0;
    VKR_OpBranch_ddt_setArg(op, L(), 1.0);
    ldr->setGetDefault(false);
    // The query has no operator to look at and falls back to 1, while setArg leaves the 8 stored
    // in the record alone.
    EXPECT_EQ(VKR_getDefaultBranch_ddt_scale(di(), L()), 1.0);
    clearLoads();
    VKR_OpBranch_ddt_setArg(op, L(), 1.0);
    EXPECT_EQ(op->_scale, 8.0);
    EXPECT_EQ(loads().at(0).value, -8.0);
    // The derivative uses the stored scale as well: -8 * 1. The diagonal stamp only serves as a
    // handle that is at hand.
    VKR_OpBranch_ddt_setArg_dwrt(op, op->_diagStamp, 1.0, L());
    EXPECT_EQ(loads().at(1).value, -8.0);
}

// topology() is left out on purpose, so y and all three stamps are null.
TEST_F(Ddt, RecordWithoutSolutionVariable)
{
    long calls = ldr->getSolCalls;
    VKR_ddtGenericLoadRHS(op, L());
#if VKR_NEWER_RELEASE
    EXPECT_TRUE(loads().empty());
    EXPECT_EQ(ldr->getSolCalls, calls);
#else
    // The older release asks the loader for the missing variable anyway.
    EXPECT_EQ(ldr->getSolCalls, calls + 1);
    ASSERT_EQ(loads().size(), 1u);
    EXPECT_EQ(loads()[0].slot, 1);
#endif
    clearLoads();
    VKR_ddtGenericLoad(op, L());
    std::vector<Load> got = loads();
    // The Jacobian of 1 is loaded in both releases; the older one also loads the residual before
    // it, hence back() for the checks.
    ASSERT_EQ(got.size(), VKR_NEWER_RELEASE ? 1u : 2u);
    EXPECT_EQ(got.back().slot, 4);
    EXPECT_EQ(got.back().value, 1.0);
}

TEST_F(Ddt, AcceptAndResetKeepNoHistory)
{
    topology();
    ldr->setGetDefault(true);
    // A scale other than the initial 1, so that a reset which restored the scale would show up.
    ldr->defaults[5] = 3.0;
    VKR_OpBranch_ddt_setArg(op, L(), 1.0);
    VKR_OpBranch_ddt before;
    // A byte copy also carries any padding, which makes the memcmp below meaningful.
    std::memcpy(&before, op, sizeof before);
    clearLoads();
    VKR_ddtAcceptTimePoint(op, L());
    VKR_ddtReset(op);
    EXPECT_EQ(std::memcmp(&before, op, sizeof before), 0);
    EXPECT_TRUE(ldr->batches.empty());
}

TEST_F(Ddt, NoiseUsesScaleAndResponse)
{
    // The stamps are needed here, because a null key is replaced by the residual handle.
    topology();
    ldr->setGetDefault(true);
    ldr->defaults[5] = 2.0;
    VKR_OpBranch_ddt_setArg(op, L(), 1.0);

    VKR_NoiseSrc src{};
    src.inst = di();
    int key = 0;
    // Power is multiplied by the scale: 3 * 2 = 6. The next call adds 1 * 2 to the same node and
    // returns the total 8, while &key opens a new node with 2.
    EXPECT_EQ(VKR_addNoiseForOp_ddt(&src, op, nullptr, 3.0), 6.0);
    ASSERT_NE(op->_pFreqResp, nullptr);
    EXPECT_EQ(op->_pFreqResp->pOp, op);
    EXPECT_EQ(op->_pFreqResp->pFn, &ddtFreqResponse);
    // Nodes are matched by key and response, so a new response on each call would split one source
    // over several nodes.
    VKR_FreqResponse *resp = op->_pFreqResp;
    EXPECT_EQ(VKR_addNoiseForOp_ddt(&src, op, nullptr, 1.0), 8.0); // same node, kept response
    EXPECT_EQ(op->_pFreqResp, resp);
    EXPECT_EQ(VKR_addNoiseForOp_ddt(&src, op, &key, 1.0), 2.0);
    // Counts calls, not nodes: three calls made two nodes.
    EXPECT_EQ(src.numContribs, 3);
    ASSERT_NE(src.pContribs, nullptr);
    EXPECT_EQ(src.pContribs->key, &key);
    ASSERT_NE(src.pContribs->pNext, nullptr);
    EXPECT_EQ(src.pContribs->pNext->key, op->_rhsStamp); // null key: the residual handle
    EXPECT_EQ(src.pContribs->pNext->power, 8.0);
    EXPECT_EQ(src.pContribs->pNext->pFreqResp, resp);
    VKR_Cmplx r{};
    // The response for 3 is 0 + 3j. The scale of 2 is not in it, as the power already carries it.
    resp->pFn(resp->pOp, 3.0, &r);
    EXPECT_EQ(r.re, 0.0);
    EXPECT_EQ(r.im, 3.0);
    freeContribs(src);

    // Noise reports go to the residual handle, when the host takes them.
    g_noiseCalls.clear();
    VKR_reportNoiseContribForOp_ddt(op, 7, &key); // no pReportNoise: nothing
    VKR_reportNoiseContribForOp_ddt(nullptr, 7, &key);
    sim.raw().pReportNoise = reinterpret_cast<VKR_HostFn>(&captureNoise);
    // With the slot filled, a null operator must still report nothing.
    VKR_reportNoiseContribForOp_ddt(nullptr, 7, &key);
    EXPECT_TRUE(g_noiseCalls.empty());
    VKR_reportNoiseContribForOp_ddt(op, 7, &key);
    ASSERT_EQ(g_noiseCalls.size(), 1u);
    EXPECT_EQ(g_noiseCalls[0].source, 7);
    EXPECT_EQ(g_noiseCalls[0].handle, op->_rhsStamp);
    EXPECT_EQ(g_noiseCalls[0].inst, di());
    EXPECT_EQ(g_noiseCalls[0].value, &key);
    sim.raw().pReportNoise = nullptr;
}

TEST_F(Ddt, CloneIsIndependent)
{
    topology();
    ldr->setGetDefault(true);
    ldr->defaults[5] = 2.0;
    VKR_OpBranch_ddt_setArg(op, L(), 1.0);
    VKR_NoiseSrc src{};
    src.inst = di();
    // Gives the original a response, so that the null one in the clone shows it was not copied.
    VKR_addNoiseForOp_ddt(&src, op, nullptr, 1.0);
    freeContribs(src);

    host::InstanceSpec spec2;
    spec2.name = "X2";
    spec2.ports = {"a", "b"};
    // The clone keeps a pointer to this local instance, so it is destroyed before the test ends.
    host::Instance inst2(sim, nullptr, spec2);
    VKR_OpBranch_ddt *c = VKR_OpClone_ddt(op, inst2.raw());
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c, op);
    EXPECT_EQ(c->name, op->name);
    EXPECT_EQ(c->inst, inst2.raw());
    EXPECT_EQ(c->_branchVar, op->_branchVar); // the host clones variables and positions
    EXPECT_EQ(c->_rhsStamp, op->_rhsStamp);
    EXPECT_EQ(c->_qRhsStamp, op->_qRhsStamp);
    EXPECT_EQ(c->_diagStamp, op->_diagStamp);
    EXPECT_EQ(c->_scale, 2.0);
    EXPECT_EQ(c->_pFreqResp, nullptr); // makes its own on first use

    // Changing the original leaves the clone alone.
    ldr->defaults[5] = 5.0;
    VKR_OpBranch_ddt_setArg(op, L(), 1.0);
    EXPECT_EQ(c->_scale, 2.0);
    clearLoads();
    // With the query off the clone must use its own stored 2. Left on, it would pick up the 5
    // meant for the original.
    ldr->setGetDefault(false);
    VKR_OpBranch_ddt_setArg(c, L(), 1.0);
    ASSERT_EQ(loads().size(), 1u);
    EXPECT_EQ(loads()[0].value, -2.0);
    EXPECT_EQ(ldr->batches[0].inst, inst2.raw());
    VKR_destroyOpBranch_ddt(c);

    // The original still loads after its clone is gone.
    clearLoads();
    VKR_ddtGenericLoad(op, L());
    // The residual y and the Jacobian 1; no argument was set after the clear.
    EXPECT_EQ(loads().size(), 2u);
}
