// The transition operator: waveforms with delay, rise and fall, the time
// resolution rules, reversals, the pending-event queue and its recycling,
// re-initialisation, the pseudo-transient filter, not-a-number arguments,
// reset, clone and destroy.
#include <limits>

#include "ops3_fixture.h"
#include "vkr/transition.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

double g_factor = 0.0;
double factorParam(VKR_DeviceInst *, double) { return g_factor; }

class Transition : public ops3::Ops3Test {
protected:
    void SetUp() override
    {
        Ops3Test::SetUp();
        ldr->setTimeTol(true, 1e-12);
    }
    void TearDown() override
    {
        VKR_destroyOpBranch_transition(op);
        Ops3Test::TearDown();
    }
    void make(double dflt = 0.0)
    {
        op = VKR_createOpBranch_transition("_tr1", di(), dflt);
        ASSERT_NE(op, nullptr);
    }
    double eval(double t, double x, double delay = 0.0, double rise = 0.0, double fall = 0.0)
    {
        ldr->time = t;
        VKR_transitionSetArg(op, L(), x, delay, rise, fall, 0.0);
        return op->_value;
    }
    double step(double t, double x, double delay = 0.0, double rise = 0.0, double fall = 0.0)
    {
        const double v = eval(t, x, delay, rise, fall);
        VKR_transitionAcceptTimePoint(op, L());
        return v;
    }
    VKR_TransitionSpec *S() { return op->_pSpec; }
    static int chainLength(const VKR_TransitionEvent *e)
    {
        int n = 0;
        for (; e; e = e->_pNext)
            ++n;
        return n;
    }

    VKR_OpBranch_transition *op = nullptr;
};

TEST_F(Transition, CreationStateAndFrameworkNoOps)
{
    make(2e-9);
    EXPECT_EQ(op->inst, di());
    EXPECT_EQ(op->_defaultTransition, 2e-9);
    const VKR_TransitionSpec *s = S();
    EXPECT_EQ(s->_opState.opStateType, VKR_TRANSITION_SPEC);
    EXPECT_EQ(s->_opState.serialize, &serializeTransitionSpec);
    EXPECT_EQ(s->_opState.free, &freeTransitionSpec);
    EXPECT_EQ(s->_startTime, -1.0);
    EXPECT_EQ(s->_prevTime, -1.0);
    EXPECT_EQ(s->_initDone, 0);
    EXPECT_EQ(s->_pSimInterface, sim.si());
    EXPECT_EQ(s->_pFactorParam, nullptr);
    EXPECT_EQ(s->_pDisableParam, nullptr);

    // No variables, no handles, no loads.
    const size_t stamps = sim.stamps().size();
    VKR_transitionFinalizeTopology(op, data(), 1);
    VKR_transitionSetStamp(op, data());
    VKR_transitionGenericLoad(op, L());
    VKR_transitionGenericLoadRHS(op, L());
    EXPECT_EQ(sim.stamps().size(), stamps);
    EXPECT_TRUE(ldr->batches.empty());

    int tag = 7;
    VKR_setTransitionCustomInfo(op->_pSpec, &tag);
    EXPECT_EQ(VKR_getTransitionCustomInfo(op->_pSpec), &tag);
}

TEST_F(Transition, ConstantTargetIsFollowedExactly)
{
    make();
    EXPECT_EQ(step(0.0, 3.25), 3.25);
    EXPECT_EQ(op->_derivCoeff, 1.0);
    for (double t : {1e-6, 2e-6, 5e-6, 1e-3}) {
        EXPECT_EQ(step(t, 3.25, 1e-9, 1e-9, 1e-9), 3.25) << t;
        EXPECT_EQ(op->_derivCoeff, 0.0);
    }
    EXPECT_TRUE(ldr->boundSteps.empty());
    EXPECT_EQ(S()->_pPendingFirst, nullptr);
}

// A step 0 -> 1 accepted at t1 with delay d and rise time r.
TEST_F(Transition, DelayedStepRampsLinearlyWithStepBounds)
{
    make();
    const double t1 = 1e-6, d = 2e-6, r = 4e-6;
    step(0.0, 0.0, d, r, r);
    step(0.5e-6, 0.0, d, r, r);
    clearLoads();

    EXPECT_EQ(step(t1, 1.0, d, r, r), 0.0);
    ASSERT_EQ(bounds().size(), 1u);
    EXPECT_EQ(bounds()[0].first, 3);
    EXPECT_NEAR(bounds()[0].second, d, 1e-18);
    clearLoads();

    EXPECT_EQ(eval(t1 + 0.5 * d, 1.0, d, r, r), 0.0);
    EXPECT_EQ(op->_derivCoeff, 0.0);
    EXPECT_EQ(step(t1 + d, 1.0, d, r, r), 0.0);
    // The ramp starts: the host is told where it ends.
    ASSERT_EQ(bounds().size(), 1u);
    EXPECT_EQ(bounds()[0].first, 1);
    EXPECT_NEAR(bounds()[0].second, r, 1e-18);
    EXPECT_EQ(S()->_type, 2);
    EXPECT_EQ(S()->_startTime, t1 + d);
    EXPECT_EQ(S()->_stopTime, t1 + d + r);
    clearLoads();

    EXPECT_NEAR(eval(t1 + d + 0.25 * r, 1.0, d, r, r), 0.25, 1e-12);
    EXPECT_NEAR(step(t1 + d + 0.25 * r, 1.0, d, r, r), 0.25, 1e-12);
    ASSERT_EQ(bounds().size(), 1u);
    EXPECT_EQ(bounds()[0].first, 2); // less than 80 % of the ramp left
    EXPECT_NEAR(bounds()[0].second, 0.75 * r, 1e-15);
    EXPECT_NEAR(eval(t1 + d + 0.5 * r, 1.0, d, r, r), 0.5, 1e-12);
    EXPECT_NEAR(eval(t1 + d + r, 1.0, d, r, r), 1.0, 1e-12);
    step(t1 + d + r, 1.0, d, r, r);
    step(t1 + d + 2 * r, 1.0, d, r, r);
    EXPECT_EQ(eval(t1 + d + 3 * r, 1.0, d, r, r), 1.0);
    EXPECT_LT(S()->_startTime, 0.0); // the ramp ended
}

TEST_F(Transition, FallUsesTheFallTime)
{
    make();
    step(0.0, 2.0, 0.0, 1.0, 4.0);
    EXPECT_EQ(step(1.0, 0.0, 0.0, 1.0, 4.0), 2.0);
    EXPECT_EQ(S()->_stopTime, 5.0);
    EXPECT_NEAR(eval(2.0, 0.0, 0.0, 1.0, 4.0), 1.5, 1e-12);
}

TEST_F(Transition, WithoutResolutionSlotZeroTimesJump)
{
    ldr->setTimeTol(false);
    make(0.0);
    step(0.0, 0.0);
    EXPECT_EQ(eval(1e-6, 1.0), 1.0);
    EXPECT_EQ(op->_derivCoeff, 1.0);
    EXPECT_EQ(S()->_cacheRiseTime, 0.0);
    EXPECT_EQ(S()->_zeroDefault, 0);
    step(1e-6, 1.0);
    EXPECT_EQ(eval(2e-6, -4.0), -4.0);
    EXPECT_EQ(op->_derivCoeff, 1.0);
}

TEST_F(Transition, DefaultTimesAndTheResolution)
{
    // With a resolution slot and no default the times come from it: ten
    // resolutions, and no end-of-ramp bounds for them.
    make(0.0);
    step(0.0, 0.0);
    eval(1e-6, 1.0);
    EXPECT_EQ(S()->_cacheRiseTime, 10 * 1e-12);
    EXPECT_EQ(S()->_zeroDefault, 1);
    clearLoads();
    VKR_transitionAcceptTimePoint(op, L());
    EXPECT_TRUE(ldr->boundSteps.empty());

    // A positive default wins over the resolution.
    VKR_destroyOpBranch_transition(op);
    make(3e-9);
    int32_t flag = -1;
    EXPECT_EQ(getDefaultTransition(op, L(), &flag), 3e-9);
    EXPECT_EQ(flag, 0);
    VKR_destroyOpBranch_transition(op);
    make(0.0);
    EXPECT_EQ(getDefaultTransition(op, nullptr, &flag), 0.0);
    EXPECT_EQ(flag, 0);
    ldr->setTimeTol(true, 0.0);
    EXPECT_EQ(getDefaultTransition(op, L(), &flag), 0.0);
    EXPECT_EQ(flag, 1);
}

TEST_F(Transition, DelayAndTimesAgainstTheResolution)
{
    ldr->setTimeTol(true, 1e-9);
    make(1.0);
    struct Case {
        double delay, rise, wantDelay, wantRise;
    } cases[] = {
        {0.4e-9, 1.0, 0.0, 1.0},        // below half a resolution: no delay
        {0.5e-9, 1.0, 1e-9, 1.0},       // half a resolution up to one: one
        {0.9e-9, 1.0, 1e-9, 1.0},
        {1.5e-9, 0.2e-9, 1.5e-9, 1e-9}, // a positive time below it becomes it
        {-1.0, 2.0, -1.0, 2.0},         // negative delays pass unchanged
    };
    for (const Case &c : cases) {
        eval(1.0, 0.0, c.delay, c.rise, 1.0);
        EXPECT_EQ(S()->_cacheDelay, c.wantDelay) << c.delay;
        EXPECT_EQ(S()->_cacheRiseTime, c.wantRise) << c.delay;
    }
}

// Rising 0 -> 1 over 1 s, interrupted at 0.5 by target 0 with a fall time of
// 1 s: back at the slope of a full transition from 1, reaching 0 after 0.5 s.
TEST_F(Transition, ReversalContinuesAtTheFullTransitionSlope)
{
    make();
    step(0.0, 0.0, 0.0, 1.0, 1.0);
    step(1.0, 1.0, 0.0, 1.0, 1.0);
    EXPECT_NEAR(eval(1.5, 0.0, 0.0, 1.0, 1.0), 0.5, 1e-12);
    VKR_transitionAcceptTimePoint(op, L());
    EXPECT_EQ(S()->_destination, 0.0);
    EXPECT_NEAR(S()->_stopTime, 2.0, 1e-12);
    EXPECT_EQ(S()->_origin, 1.0);
    EXPECT_NEAR(eval(1.75, 0.0, 0.0, 1.0, 1.0), 0.25, 1e-12);
    EXPECT_NEAR(eval(2.0, 0.0, 0.0, 1.0, 1.0), 0.0, 1e-12);
    step(2.0, 0.0, 0.0, 1.0, 1.0);
    EXPECT_EQ(eval(3.0, 0.0, 0.0, 1.0, 1.0), 0.0);
}

TEST_F(Transition, EvaluationBehindTheLastPointShiftsTheRamp)
{
    make();
    step(0.0, 0.0, 0.0, 1.0, 1.0);
    step(1.0, 1.0, 0.0, 1.0, 1.0);
    step(1.5, 1.0, 0.0, 1.0, 1.0);
    const double stop = S()->_stopTime;
    eval(1.25, 1.0, 0.0, 1.0, 1.0); // a rejected step goes back
    EXPECT_EQ(S()->_prevTime, 1.25);
    EXPECT_EQ(S()->_stopTime, stop - 0.25);
}

TEST_F(Transition, QueueReplacesLaterChangesAndRecyclesNodes)
{
    make();
    VKR_TransitionSpec *s = S();
    transitionScheduleInsert(s, 1.0, 10.0, 2);
    transitionScheduleInsert(s, 2.0, 20.0, 2);
    transitionScheduleInsert(s, 3.0, 30.0, 2);
    VKR_TransitionEvent *n1 = s->_pPendingFirst, *n2 = n1->_pNext, *n3 = n2->_pNext;
    EXPECT_EQ(s->_pPendingLast, n3);
    EXPECT_EQ(s->_prevOpInVal, 3.0);

    // A change starting between pending ones replaces the first pending one
    // at or after it; later ones are cancelled but stay as recycled nodes.
    transitionScheduleInsert(s, 4.0, 15.0, 1);
    EXPECT_EQ(s->_pPendingLast, n2);
    EXPECT_EQ(n2->_targetVal, 4.0);
    EXPECT_EQ(n2->_evtStartTime, 15.0);
    EXPECT_EQ(n2->_type, 1);
    EXPECT_EQ(chainLength(s->_pPendingFirst), 3);

    // A change before every pending one cancels them all.
    transitionScheduleInsert(s, 5.0, 5.0, 2);
    EXPECT_EQ(s->_pPendingFirst, n1);
    EXPECT_EQ(s->_pPendingLast, n1);
    EXPECT_EQ(n1->_targetVal, 5.0);

    // Appending reuses the recycled nodes before allocating.
    transitionScheduleInsert(s, 6.0, 40.0, 2);
    EXPECT_EQ(s->_pPendingLast, n2);
    transitionScheduleInsert(s, 7.0, 50.0, 2);
    EXPECT_EQ(s->_pPendingLast, n3);
    transitionScheduleInsert(s, 8.0, 60.0, 2);
    EXPECT_EQ(chainLength(s->_pPendingFirst), 4);
    EXPECT_EQ(s->_pPendingLast->_pNext, nullptr);
}

TEST_F(Transition, FiredLastEventIsParkedAndReused)
{
    make();
    step(0.0, 0.0, 0.0, 1.0, 1.0);
    step(1.0, 1.0, 0.0, 1.0, 1.0); // scheduled and fired at once
    VKR_TransitionSpec *s = S();
    EXPECT_EQ(s->_pPendingFirst, nullptr);
    EXPECT_EQ(s->_pPendingLast, nullptr);
    VKR_TransitionEvent *spare = s->_pSpareEvents;
    ASSERT_NE(spare, nullptr);
    // The next change takes the parked node (nothing is allocated), fires at
    // once and parks it again.
    step(3.0, 0.0, 0.0, 1.0, 1.0);
    EXPECT_EQ(s->_pPendingFirst, nullptr);
    EXPECT_EQ(s->_pSpareEvents, spare);
    EXPECT_EQ(chainLength(spare), 1);
    EXPECT_EQ(spare->_targetVal, 0.0);
    EXPECT_EQ(S()->_destination, 0.0);
}

TEST_F(Transition, TimeZeroAndDisableOnlyReinitialise)
{
    sim.setSimParam("_transitionDisable", 1.0);
    make();
    ASSERT_NE(S()->_pDisableParam, nullptr);
    step(0.0, 0.0, 0.0, 1.0, 1.0);
    for (double t : {1.0, 2.0, 3.0}) {
        EXPECT_EQ(step(t, t, 1e-3, 1.0, 1.0), t);
        EXPECT_EQ(op->_derivCoeff, 1.0);
        EXPECT_EQ(S()->_destination, t);
        EXPECT_EQ(S()->_prevTime, t);
    }
    EXPECT_EQ(S()->_pPendingFirst, nullptr);
    EXPECT_TRUE(ldr->boundSteps.empty());
}

TEST_F(Transition, AcceptAtTimeZeroReinitialises)
{
    make();
    step(0.0, 0.0, 0.0, 1.0, 1.0);
    step(1.0, 1.0, 0.0, 1.0, 1.0);
    step(0.0, 5.0, 0.0, 1.0, 1.0);
    EXPECT_EQ(S()->_destination, 5.0);
    EXPECT_EQ(S()->_prevOpInVal, 5.0);
    EXPECT_EQ(S()->_prevTime, 0.0);
    EXPECT_EQ(eval(0.5, 5.0, 0.0, 1.0, 1.0), 5.0);
}

// Filter time constant 0.5 and factor 0.1, 0.2, ...: each step closes the
// fraction 1 - exp(-0.1/0.5) of the remaining distance; factor 0 resets.
TEST_F(Transition, PseudoTransientFilterApproachesTheTarget)
{
    sim.setSimParam("__transition_pseudotran_filter_tau", 0.5);
    sim.setSimParamFn("__transition_pseudotran_factor", &factorParam);
    make();
    const double x = 5.0, a = 1.0 - std::exp(-0.1 / 0.5);
    g_factor = 0.0;
    EXPECT_EQ(eval(0.0, x, 0.0, 1e-9, 1e-9), x);
    EXPECT_EQ(S()->_destination, 0.0);
    double expected = 0.0;
    for (int k = 1; k <= 5; ++k) {
        g_factor = 0.1 * k;
        expected += (x - expected) * a;
        EXPECT_NEAR(eval(0.0, x, 0.0, 1e-9, 1e-9), expected, 1e-12) << k;
        EXPECT_NEAR(op->_derivCoeff, a, 1e-12);
        // Newton iterations at the same factor give the same value.
        EXPECT_NEAR(eval(0.0, x, 0.0, 1e-9, 1e-9), expected, 1e-12);
    }
    g_factor = 0.0;
    eval(0.0, x, 0.0, 1e-9, 1e-9);
    g_factor = 0.1;
    EXPECT_NEAR(eval(0.0, x, 0.0, 1e-9, 1e-9), x * a, 1e-12);
    // A factor of 1 (or more) leaves the target unfiltered.
    g_factor = 1.0;
    EXPECT_EQ(eval(0.0, x, 0.0, 1e-9, 1e-9), x);
    EXPECT_EQ(op->_derivCoeff, 1.0);
}

TEST_F(Transition, NotANumberArgumentsDoNotStopTheProcess)
{
    make();
    step(0.0, 0.0, 0.0, 1.0, 1.0);
    double t = 1.0;
    const double values[][4] = {
        {1.0, kNaN, 1.0, 1.0}, {2.0, 0.5, kNaN, 1.0}, {0.0, 0.5, 1.0, kNaN},
        {kNaN, 0.0, 1.0, 1.0}, {3.0, kNaN, kNaN, kNaN}, {1.0, 0.2, 1.0, 1.0},
    };
    for (int round = 0; round < 3; ++round)
        for (const auto &v : values) {
            eval(t, v[0], v[1], v[2], v[3]);
            VKR_transitionAcceptTimePoint(op, L());
            t += 0.3;
        }
    // NaN starts in a non-empty queue still end the walk at the last event.
    VKR_TransitionSpec *s = S();
    transitionScheduleInsert(s, 1.0, kNaN, 2);
    transitionScheduleInsert(s, 2.0, kNaN, 2);
    EXPECT_NE(s->_pPendingLast, nullptr);
    SUCCEED();
}

TEST_F(Transition, ResetStartsOverAndCloneIsIndependent)
{
    make();
    step(0.0, 0.0, 1.0, 1.0, 1.0);
    step(1.0, 1.0, 1.0, 1.0, 1.0); // pending at 2.0
    ASSERT_NE(S()->_pPendingFirst, nullptr);

    VKR_DeviceInst other{};
    other.pSimInterface = sim.si();
    VKR_OpBranch_transition *c = VKR_OpClone_transition(op, &other);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->inst, &other);
    EXPECT_EQ(c->name, op->name);
    EXPECT_NE(c->_pSpec, op->_pSpec);
    ASSERT_NE(c->_pSpec->_pPendingFirst, nullptr);
    EXPECT_NE(c->_pSpec->_pPendingFirst, S()->_pPendingFirst);
    EXPECT_EQ(c->_pSpec->_pPendingLast, c->_pSpec->_pPendingFirst);
    EXPECT_EQ(c->_pSpec->_pPendingFirst->_evtStartTime, 2.0);

    // The source moves on; the clone keeps its own queue.
    step(2.0, 1.0, 1.0, 1.0, 1.0);
    EXPECT_EQ(S()->_pPendingFirst, nullptr);
    EXPECT_NE(c->_pSpec->_pPendingFirst, nullptr);
    VKR_destroyOpBranch_transition(c);

    int tag = 0;
    VKR_setTransitionCustomInfo(op->_pSpec, &tag);
    VKR_TransitionSpec *fresh = VKR_transitionReset(op);
    EXPECT_EQ(fresh, op->_pSpec);
    EXPECT_EQ(fresh->_initDone, 0);
    EXPECT_EQ(fresh->_prevTime, -1.0);
    EXPECT_EQ(fresh->_pPendingFirst, nullptr);
    EXPECT_EQ(fresh->_pSpareEvents, nullptr);
    EXPECT_EQ(VKR_getTransitionCustomInfo(fresh), nullptr);
    VKR_destroyOpBranch_transition(nullptr);
}

}  // namespace
