// Save and restore of the transition, slew, Laplace, z-domain and delay
// operator states (both releases): what a save takes, that a restore puts
// back a copy, and that a restored operator goes on exactly as the one it
// was saved from.
#include "opstates_golden.h"
#include "vkr/opstates.h"

namespace {

class OpStates : public ops3::Ops3Test {
protected:
    void SetUp() override
    {
        Ops3Test::SetUp();
        ldr->setTimeTol(true, 1e-12);
    }
};

TEST_F(OpStates, TransitionSaveIsADeepCopyAndRestoreInstallsOne)
{
    VKR_OpBranch_transition *a1 = VKR_createOpBranch_transition("_tr1", di(), 0.0);
    VKR_OpBranch_transition *a2 = VKR_createOpBranch_transition("_tr1", di(), 0.0);
    ops3::fillTransitionSpec(a1->_pSpec);
    // Five events are chained and index 2 is the last pending one, so events 3 and 4 lie behind it
    // as recycled nodes. A save that stopped at _pPendingLast would bring along only three.
    ops3::setChain(a1->_pSpec, 5, 2);

    VKR_GenericOperatorState *st = VKR_transitionSaveState(a1);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->opStateType, VKR_TRANSITION_SPEC);
    EXPECT_EQ(st->free, &freeTransitionSpec);
    auto *s = reinterpret_cast<VKR_TransitionSpec *>(st);
    auto chain = ops3::chainOf(s);
    ASSERT_EQ(chain.size(), 5u); // recycled events behind the last come along
    // The last-pending pointer must name the third node of the copied chain; carried over
    // unchanged it would still point at a node of a1.
    EXPECT_EQ(s->_pPendingLast, chain[2]);
    EXPECT_NE(chain[0], a1->_pSpec->_pPendingFirst);

    VKR_transitionRestoreState(a2, st);
    EXPECT_NE(a2->_pSpec, s); // a copy, not the state itself
    // The state is freed before a2 is examined, so a restore that borrowed its event nodes instead
    // of copying them would be read after release.
    freeTransitionSpec(st);
    ops3::expectTransitionFields(a2->_pSpec);
    auto restored = ops3::chainOf(a2->_pSpec);
    ASSERT_EQ(restored.size(), 5u);
    EXPECT_EQ(a2->_pSpec->_pPendingLast, restored[2]);
    for (int k = 0; k < 5; ++k)
        ops3::expectEvent(restored[k], k);
    VKR_destroyOpBranch_transition(a1);
    VKR_destroyOpBranch_transition(a2);
}

TEST_F(OpStates, RestoredTransitionContinuesLikeTheOriginal)
{
    VKR_OpBranch_transition *a1 = VKR_createOpBranch_transition("_tr1", di(), 0.0);
    VKR_OpBranch_transition *a2 = VKR_createOpBranch_transition("_tr1", di(), 0.0);
    // Moves one operator through one time point. The time is set before both calls, so the
    // argument and the accept see the same point.
    auto stepBoth = [&](VKR_OpBranch_transition *op, double t, double x) {
        ldr->time = t;
        VKR_transitionSetArg(op, L(), x, 0.5, 1.0, 2.0, 0.0);
        VKR_transitionAcceptTimePoint(op, L());
    };
    stepBoth(a1, 0.0, 0.0);
    stepBoth(a1, 1.0, 1.0);
    stepBoth(a1, 1.2, 3.0);
    VKR_GenericOperatorState *st = VKR_transitionSaveState(a1);
    VKR_transitionRestoreState(a2, st);
    freeTransitionSpec(st);
    // Up to 1.7 the input stays at the 3.0 it had when the state was saved; from 2.0 on it is
    // -1.0. The comparison thus covers both the events carried over and a change that starts after
    // the restore.
    for (double t : {1.4, 1.5, 1.7, 2.0, 2.6, 4.0}) {
        stepBoth(a1, t, t < 2.0 ? 3.0 : -1.0);
        stepBoth(a2, t, t < 2.0 ? 3.0 : -1.0);
        // The doubles are compared exactly: with equal state and equal input both operators go
        // through the same arithmetic, so no tolerance is needed.
        EXPECT_EQ(a1->_value, a2->_value) << t;
        EXPECT_EQ(a1->_derivCoeff, a2->_derivCoeff) << t;
    }
    VKR_destroyOpBranch_transition(a1);
    VKR_destroyOpBranch_transition(a2);
}

TEST_F(OpStates, SlewAndLaplace)
{
    VKR_OpBranch_slew *s1 = VKR_createOpBranch_slew("_sl1", di());
    VKR_OpBranch_slew *s2 = VKR_createOpBranch_slew("_sl1", di());
    // This time is what must turn up as _prevTime in s2 after the restore.
    ldr->time = 1e-6;
    VKR_slewSetArg(s1, L(), 1.0, 1e5, -1e5);
    VKR_slewAcceptTimePoint(s1);
    VKR_GenericOperatorState *st = VKR_slewSaveState(s1);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->opStateType, VKR_SLEW_SPEC);
    EXPECT_NE(reinterpret_cast<VKR_SlewSpec *>(st), s1->_pSpec);
    VKR_slewRestoreState(s2, st);
    freeSlewSpec(st);
    EXPECT_EQ(s2->_pSpec->_prevTime, 1e-6);
    EXPECT_EQ(s2->_pSpec->_prevExprVal, s1->_pSpec->_prevExprVal);
    VKR_destroyOpBranch_slew(s1);
    VKR_destroyOpBranch_slew(s2);

    VKR_OpBranch_lap *lap = VKR_createOpBranch_lap("_lap1", di(), 0, 0);
    // A Laplace operator that has only been created gives no state, and the restore must accept
    // that null in return.
    EXPECT_EQ(VKR_lapSaveState(lap), nullptr);
    VKR_lapRestoreState(lap, nullptr);
    VKR_destroyOpBranch_lap(lap);
}

TEST_F(OpStates, ZiStateCopiesHistoriesAndTheInnerTransition)
{
    // Builds a filter with numerator {1.0} and denominator {1.0, -0.5}. The arrays come before the
    // topology and the stamp, and no sample has been taken yet.
    auto make = [&] {
        VKR_OpBranch_zi *z = VKR_createOpBranch_zi("_zi1", di(), 0, 0, 0.0);
        VKR_ziInitArrayArg(z, realArray({1.0}), realArray({1.0, -0.5}));
        VKR_ziFinalizeTopology(z, data(), 0);
        VKR_ziSetStamp(z, data());
        return z;
    };
    auto sample = [&](VKR_OpBranch_zi *z, double t) {
        ldr->time = t;
        VKR_ziSetArg(z, L(), 1.0, 1e-6, 1e-9, 0.0);
        VKR_ziAcceptTimePoint(z, L());
    };
    VKR_OpBranch_zi *z1 = make(), *z2 = make();
    EXPECT_EQ(VKR_ziSaveState(z1), nullptr); // nothing computed yet
    sample(z1, 0.0);
    sample(z1, 1e-6);
    // z2 takes one sample fewer than z1, so anything the restore failed to write would still show
    // the earlier sample.
    sample(z2, 0.0);

    VKR_GenericOperatorState *st = VKR_ziSaveState(z1);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->opStateType, VKR_ZI_STATE);
    EXPECT_EQ(st->serialize, &serialize_ziState);
    auto *zs = reinterpret_cast<VKR_ziState *>(st);
    // The filter pointer is a plain reference back to z1, while the histories and the inner
    // transition state are separate copies.
    EXPECT_EQ(zs->_pFilter, z1);
    EXPECT_NE(zs->_xHist, z1->_xHist);
    EXPECT_EQ(zs->_yHist[0], z1->_yHist[0]);
    ASSERT_NE(zs->_pTransitionState, nullptr);
    EXPECT_NE(zs->_pTransitionState, z1->_pTransition->_pSpec);

    VKR_ziRestoreState(z2, st);
    st->free(st);
    EXPECT_EQ(z2->_targetVal, z1->_targetVal);
    EXPECT_EQ(z2->_nextSampleTime, z1->_nextSampleTime);
    EXPECT_EQ(z2->_yHist[0], z1->_yHist[0]);
    EXPECT_EQ(z2->_yHist[1], z1->_yHist[1]);
    // 1.5e-6 falls between two multiples of the 1e-6 interval, the other two times fall on one, so
    // both kinds of step are compared.
    for (double t : {1.5e-6, 2e-6, 3e-6}) {
        sample(z1, t);
        sample(z2, t);
        EXPECT_EQ(z1->_targetVal, z2->_targetVal);
        EXPECT_EQ(z1->_pTransition->_value, z2->_pTransition->_value);
    }

    // A null state clears the computed flag of the restoring filter.
    VKR_ziRestoreState(z2, nullptr);
    EXPECT_EQ(z2->_coeffsComputed, 0);
    VKR_destroyOpBranch_zi(z1);
    VKR_destroyOpBranch_zi(z2);
}

TEST_F(OpStates, DelayStatesAreHostCopies)
{
    // The number of histories alive before the test is the base line for the ownership checks
    // below.
    const int live = host::liveDelayHistories();
    VKR_OpBranch_delay *d1 = VKR_createOpBranch_delay("_d1", di());
    VKR_OpBranch_delay *d2 = VKR_createOpBranch_delay("_d1", di());
    for (int k = 0; k < 3; ++k) {
        ldr->time = k;
        VKR_delaySetArg(d1, L(), 2.0 * k, 1.0, 5.0);
        VKR_delayAcceptTimePoint(d1, L());
    }
    VKR_GenericOperatorState *st = VKR_delaySaveState(d1);
    ASSERT_NE(st, nullptr);
    EXPECT_NE(st, d1->_pHistory);
    EXPECT_EQ(st->opStateType, VKR_DELAY_SPEC);
    // The old history is released, the new one is a copy of the state.
    VKR_delayRestoreState(d2, st);
    // The three are those of d1, the state and d2. A restore that kept d2's old history would give
    // four, and one that took over the state itself would give two.
    EXPECT_EQ(host::liveDelayHistories(), live + 3);
    EXPECT_NE(d2->_pHistory, st);
    EXPECT_EQ(host::delayPoints(d2->_pHistory), host::delayPoints(d1->_pHistory));
    // The state still belongs to the caller after the restore, so it is freed here, and d2 keeps
    // its own copy until it is destroyed.
    st->free(st);
    VKR_destroyOpBranch_delay(d1);
    VKR_destroyOpBranch_delay(d2);
    EXPECT_EQ(host::liveDelayHistories(), live);
}

}  // namespace
