// The absdelay operator against the host's delay histories: creation,
// branch variable and stamps, its own loads, the argument setters with the
// negative-delay rule, accept with and without the host slot, a delayed
// ramp, frequency response and noise, reset, clone and destroy.
#include <cstdio>

#include "ops3_fixture.h"
#include "vkr/delay.h"

namespace {

// Each test starts with an operator whose topology and stamps are made and whose load log is
// empty. Teardown destroys it and compares the host's count of live histories with the count taken
// before creation, so a test that makes a second operator must destroy it itself, and one that
// swaps op->_pHistory must put the real one back before it ends.
class Delay : public ops3::Ops3Test {
protected:
    void SetUp() override
    {
        Ops3Test::SetUp();
        // Counted before creation, because creation adds one history; the tests below compare
        // against live0 + 1 or live0 + 2 instead of absolute numbers.
        live0 = host::liveDelayHistories();
        op = VKR_createOpBranch_delay("_del1", di());
        ASSERT_NE(op, nullptr);
        // The topology step makes the branch variable and the stamps are set after it, so y can be
        // read only once this has run.
        VKR_delayFinalizeTopology(op, data(), 0);
        VKR_delaySetStamp(op, data());
        y = op->_branchVar;
        ASSERT_NE(y, nullptr);
        clearLoads();
    }
    void TearDown() override
    {
        // The operator goes first, while the base fixture still stands, and the count is compared
        // only after its history has been given back.
        VKR_destroyOpBranch_delay(op);
        EXPECT_EQ(host::liveDelayHistories(), live0);
        Ops3Test::TearDown();
    }
    const host::Stamp *st(VKR_StampHandle h) const { return host::Stamp::from(h); }
    // The delayed value the host loaded at the last pLoadDelay.
    double lastDelayed() const
    {
        // With no such call logged, -999 makes a comparison fail instead of reading an empty log.
        // In a logged call, reals 0 to 2 hold the delay, the setter's last argument and the input;
        // real 3 is the host's result.
        auto calls = ldr->log.of("pLoadDelay");
        return calls.empty() ? -999.0 : calls.back()->reals.at(3);
    }
    void acceptAt(double t, double x, double td)
    {
        // Time and argument come before the accept, so the committed point pairs this x with this
        // t.
        ldr->time = t;
        VKR_delaySetArg(op, L(), x, td, 10.0);
        VKR_delayAcceptTimePoint(op, L());
    }

    int live0 = 0;
    VKR_OpBranch_delay *op = nullptr;
    VKR_StateVar *y = nullptr;
};

TEST_F(Delay, CreationVariableAndStamps)
{
    EXPECT_NE(di()->instFlags & 0x2, 0);
    ASSERT_NE(op->_pHistory, nullptr);
    EXPECT_EQ(op->_pHistory->opStateType, VKR_DELAY_SPEC);
    EXPECT_EQ(host::liveDelayHistories(), live0 + 1);
    // The cast relies on opStateType, checked above, to say that the generic state is a
    // VKR_DelaySpec.
    EXPECT_EQ(reinterpret_cast<VKR_DelaySpec *>(op->_pHistory)->_pSimInterface, sim.si());
    EXPECT_EQ(op->_lastDelay, 0.0);
    EXPECT_EQ(op->_warned, 0);
    EXPECT_EQ(VKR_getBranchVar_delay(op), y);
    EXPECT_EQ(VKR_getBranchVar_delay(nullptr), nullptr);
    EXPECT_EQ(sim.unknown(y->svId).name, "X1._del1");
    EXPECT_EQ(sim.unknown(y->svId).kind, host::UnknownKind::Branch);

    const host::Stamp *rhs = st(op->_rhsStamp), *tgt = st(op->_delayStamp), *diag = st(op->_diagStamp);
    EXPECT_EQ(rhs->kind, host::StampKind::StaticRhs);
    EXPECT_EQ(rhs->row[0], y->svId);
    EXPECT_EQ(tgt->kind, host::StampKind::TargetRhs);
    EXPECT_EQ(tgt->target, 3);
    EXPECT_EQ(tgt->flag, 1);
    EXPECT_EQ(diag->kind, host::StampKind::Doublet);
    EXPECT_EQ(diag->row[0], y->svId);
    EXPECT_EQ(diag->col[0], y->svId);
    EXPECT_EQ(diag->target, 0);

    // The caller's stamp target is replaced by the delay target.
    const host::Stamp *dep = st(VKR_getDerivDoubletOpBranch_delay(op, a, b, DDT_ENTRY, 1, data()));
    EXPECT_EQ(dep->target, 3);
    EXPECT_EQ(dep->depKind, 1);
    EXPECT_EQ(dep->row[0], y->svId);
    EXPECT_EQ(dep->col[0], a->svId);
    EXPECT_EQ(dep->col[1], b->svId);
}

TEST_F(Delay, SecondTopologyStops)
{
    // SetUp has already finalized op, so its branch variable is set and a second call must stop.
    // The death test runs the call in a child process, which leaves op intact for teardown.
    EXPECT_DEATH(VKR_delayFinalizeTopology(op, data(), 0), "pOp->_branchVar == 0");
}

TEST_F(Delay, OwnLoadsAndTheHostsDelayedInput)
{
    ldr->set(y, 0.75);
    VKR_delayGenericLoad(op, L());
    auto got = loads();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].slot, 1);
    EXPECT_EQ(got[0].stamp, st(op->_rhsStamp));
    // The operator's own share of the row is -y: residual -0.75 and derivative -1. The delayed
    // input is not among these loads; it comes through the host.
    EXPECT_EQ(got[0].value, -0.75);
    EXPECT_EQ(got[1].slot, 4);
    EXPECT_EQ(got[1].stamp, st(op->_diagStamp));
    EXPECT_EQ(got[1].value, -1.0);
    clearLoads();
    VKR_delayGenericLoadRHS(op, L());
    // The right-hand-side form drops the derivative load, leaving one of the two.
    ASSERT_EQ(loads().size(), 1u);

    // Without history the host's delayed input is the current one, and the
    // whole row reads x - y.
    ldr->clearAssembly();
    ldr->time = 1e-3;
    VKR_StampHandle hdep = VKR_getDerivDoubletOpBranch_delay(op, a, nullptr, VKR_PLAIN_ENTRY, 0, data());
    ldr->clearAssembly();
    VKR_delaySetArg(op, L(), 2.0, 0.5, 4.0);
    VKR_delaySetArg_dwrt(op, hdep, 3.0, L());
    VKR_delayGenericLoad(op, L());
    // Two shares meet in this row: 2.0 from the host through _delayStamp and -0.75 from the
    // operator, giving 1.25. The derivative 3.0 lands in the column of a.
    EXPECT_EQ(ldr->dense().F(y->svId), 2.0 - 0.75);
    EXPECT_EQ(ldr->dense().G(y->svId, a->svId), 3.0);
    EXPECT_EQ(ldr->dense().G(y->svId, y->svId), -1.0);
    auto calls = ldr->log.of("pLoadDelay");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->ptrs[0], op->_pHistory);
    EXPECT_EQ(calls[0]->ptrs[1], op->_delayStamp);
    EXPECT_EQ(calls[0]->reals[0], 0.5);
    EXPECT_EQ(calls[0]->reals[1], 4.0);
    EXPECT_EQ(calls[0]->reals[2], 2.0);
    EXPECT_EQ(op->_lastDelay, 0.5);
    auto dw = ldr->log.of("pLoadDelay_dwrt");
    ASSERT_EQ(dw.size(), 1u);
    EXPECT_EQ(dw[0]->ptrs[1], hdep);
    EXPECT_EQ(dw[0]->reals[0], 3.0);
}

TEST_F(Delay, NegativeDelayWarnsOnceAndUsesZero)
{
    ldr->time = 1e-6;
    // There is no tolerance around zero: even -1e-12 counts as negative.
    VKR_delaySetArg(op, L(), 1.0, -1e-12, 0.0);
    EXPECT_EQ(op->_lastDelay, 0.0);
    EXPECT_EQ(ldr->log.of("pLoadDelay").back()->reals[0], 0.0);
    const std::vector<std::string> want = {
        "A negative delay (-1.000000e-12) was supplied to the absdelay operator.\nA zero-valued delay will be "
        "used instead; future warnings will be suppressed."};
    EXPECT_EQ(texts(1), want);
    EXPECT_EQ(op->_warned, 1);

    // The flag silences only the message; the delay is still replaced by zero.
    VKR_delaySetArg(op, L(), 1.0, -5.0, 0.0);
    EXPECT_EQ(ldr->log.of("pLoadDelay").back()->reals[0], 0.0);
    EXPECT_EQ(texts(1).size(), 1u);

    // Reset keeps the warned flag: still silent.
    VKR_delayReset(op);
    VKR_delaySetArg(op, L(), 1.0, -2.0, 0.0);
    EXPECT_EQ(texts(1).size(), 1u);

    // A delay that is not a number is not negative.
    VKR_delaySetArg(op, L(), 1.0, std::nan(""), 0.0);
    // NaN must reach _lastDelay unchanged. A rule written as "keep the delay if it is >= 0, else
    // use 0" would turn it into zero and fail here.
    EXPECT_TRUE(std::isnan(op->_lastDelay));
}

TEST_F(Delay, AcceptCommitsThroughTheHostWhenItHasTheSlot)
{
    acceptAt(0.0, 1.0, 0.0);
    EXPECT_EQ(ldr->log.count("pAcceptDelay"), 1u);
    EXPECT_EQ(host::delayPoints(op->_pHistory).size(), 1u);

    // With the operator slots taken out, the argument setter and the accept must both still run,
    // but no host call is logged and the history keeps its single point.
    host::installOperatorSlots(*ldr, false);
    acceptAt(1.0, 2.0, 0.0);
    EXPECT_EQ(ldr->log.count("pAcceptDelay"), 1u);
    EXPECT_EQ(host::delayPoints(op->_pHistory).size(), 1u);
}

TEST_F(Delay, DelayedRampThroughTheHistory)
{
    // Input equals time, so the stored points are (0, 0), (0.5, 0.5) up to (2, 2).
    for (int k = 0; k <= 4; ++k)
        acceptAt(k * 0.5, k * 0.5, 1.0);
    ldr->time = 2.25;
    VKR_delaySetArg(op, L(), 2.25, 1.0, 10.0);
    // The lookup time is 2.25 - 1 = 1.25, between the points at 1.0 and 1.5, so this needs linear
    // interpolation. The later lookup at 1.5 falls on a stored point.
    EXPECT_NEAR(lastDelayed(), 1.25, 1e-15);
    ldr->time = 2.5;
    VKR_delaySetArg(op, L(), 2.5, 1.0, 10.0);
    EXPECT_NEAR(lastDelayed(), 1.5, 1e-15);
}

TEST_F(Delay, FrequencyResponseAndNoise)
{
    VKR_Cmplx r{};
    delayFreqResponse(op, 0.0, &r);
    EXPECT_EQ(r.re, 1.0);
    // The imaginary part is -sin(0), a negative zero; == cannot tell it from +0, hence signbit.
    EXPECT_TRUE(r.im == 0.0 && std::signbit(r.im));
    op->_lastDelay = 0.25;
    // The second argument is angular frequency: 2 pi times 0.25 is a quarter turn, so the response
    // is -j.
    delayFreqResponse(op, 2.0 * M_PI, &r);
    EXPECT_NEAR(r.re, 0.0, 1e-15);
    EXPECT_NEAR(r.im, -1.0, 1e-15);

    VKR_NoiseSrc src{};
    src.inst = di();
    const double first = VKR_addNoiseForOp_delay(&src, op, 3.0);
    // The return value is a running total, so the second call gives twice the first.
    const double second = VKR_addNoiseForOp_delay(&src, op, 3.0);
#if VKR_NEWER_RELEASE
    EXPECT_EQ(first, 3.0);
    EXPECT_EQ(second, 6.0);
#else
    EXPECT_EQ(first, 1.0);
    EXPECT_EQ(second, 2.0);
#endif
    EXPECT_EQ(src.numContribs, 2);
    ASSERT_NE(src.pContribs, nullptr);
    EXPECT_EQ(src.pContribs->key, op->_rhsStamp);
    ASSERT_NE(op->_pFreqResp, nullptr);
    EXPECT_EQ(src.pContribs->pFreqResp, op->_pFreqResp);
    EXPECT_EQ(op->_pFreqResp->pOp, op);
    EXPECT_EQ(op->_pFreqResp->pFn, &delayFreqResponse);
    // Both contributions share the key _rhsStamp, so they are merged into one record although
    // numContribs is 2.
    EXPECT_EQ(src.pContribs->pNext, nullptr);
    VKR_free(src.pContribs);
    VKR_free(op->_pFreqResp);
    // Cleared so that teardown does not meet a freed pointer.
    op->_pFreqResp = nullptr;

    // Without the host's noise slot nothing is reported; a null record is
    // accepted.
    VKR_reportNoiseContribForOp_delay(op, 1, nullptr);
    VKR_reportNoiseContribForOp_delay(nullptr, 1, nullptr);
}

TEST_F(Delay, ResetCloneAndDestroy)
{
    acceptAt(0.0, 1.0, 0.0);
    acceptAt(1.0, 2.0, 0.0);
    VKR_GenericOperatorState *before = op->_pHistory;

    VKR_DeviceInst other{};
    other.pSimInterface = sim.si();
    VKR_OpBranch_delay *c = VKR_OpClone_delay(op, &other);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->inst, &other);
    EXPECT_EQ(c->_branchVar, op->_branchVar);
    EXPECT_EQ(c->_delayStamp, op->_delayStamp);
    EXPECT_EQ(c->_lastDelay, op->_lastDelay);
    // The record points back to its operator through pOp, so the clone starts without one.
    EXPECT_EQ(c->_pFreqResp, nullptr);
    ASSERT_NE(c->_pHistory, nullptr);
    EXPECT_NE(c->_pHistory, before);
    EXPECT_EQ(host::delayPoints(c->_pHistory), host::delayPoints(before));
    EXPECT_EQ(host::liveDelayHistories(), live0 + 2);
    VKR_destroyOpBranch_delay(c);
    EXPECT_EQ(host::liveDelayHistories(), live0 + 1);

    op->_warned = 1;
    VKR_delayReset(op);
    // Only a non-null, empty history and an unchanged live count are required; the pointer may
    // differ from the one before the reset.
    EXPECT_NE(op->_pHistory, nullptr);
    EXPECT_TRUE(host::delayPoints(op->_pHistory).empty());
    EXPECT_EQ(op->_lastDelay, 0.0);
    EXPECT_EQ(op->_warned, 1);
    EXPECT_EQ(host::liveDelayHistories(), live0 + 1);
    VKR_destroyOpBranch_delay(nullptr);
}

TEST_F(Delay, DestroyRequiresADelayHistory)
{
    VKR_GenericOperatorState wrong{};
    wrong.opStateType = VKR_SLEW_SPEC;
    VKR_GenericOperatorState *keep = op->_pHistory;
    op->_pHistory = &wrong;
    EXPECT_DEATH(VKR_destroyOpBranch_delay(op), "VKR_DELAY_SPEC");
    op->_pHistory = keep;
}

}  // namespace
