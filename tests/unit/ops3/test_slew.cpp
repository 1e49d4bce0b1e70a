// The slew operator: limited and unlimited changes in both directions, the
// smallest step, time zero, accept, reset, clone and destroy.
#include "ops3_fixture.h"
#include "vkr/slew.h"

namespace {

// Each test starts with a newly created operator that has no accepted point. Tests move it through
// eval, which only tries a point, and accepted, which also commits it as the history the next
// limit is measured from.
class Slew : public ops3::Ops3Test {
protected:
    void SetUp() override
    {
        Ops3Test::SetUp();
        op = VKR_createOpBranch_slew("_sl1", di());
        ASSERT_NE(op, nullptr);
    }
    void TearDown() override
    {
        // Released before the base fixture, the reverse of SetUp. Destroy takes null, so this also
        // holds when creation failed.
        VKR_destroyOpBranch_slew(op);
        Ops3Test::TearDown();
    }
    double eval(double t, double x, double pos, double neg)
    {
        ldr->time = t;
        VKR_slewSetArg(op, L(), x, pos, neg);
        return op->_value;
    }
    // The default limits of 0 switch limiting off in both directions, so accepted(t, x) commits x
    // itself.
    void accepted(double t, double x, double pos = 0.0, double neg = 0.0)
    {
        eval(t, x, pos, neg);
        VKR_slewAcceptTimePoint(op);
    }
    VKR_OpBranch_slew *op = nullptr;
};

TEST_F(Slew, CreationState)
{
    const VKR_SlewSpec *s = op->_pSpec;
    EXPECT_EQ(s->_opState.opStateType, VKR_SLEW_SPEC);
    EXPECT_EQ(s->_opState.serialize, &serializeSlewSpec);
    EXPECT_EQ(s->_opState.free, &freeSlewSpec);
    EXPECT_EQ(s->_prevTime, -1.0);
    EXPECT_EQ(s->_prevExprVal, 0.0);
    EXPECT_EQ(s->_pSimInterface, sim.si());
    // Counted before the four calls, because the operator must add neither stamps nor loads of its
    // own.
    const size_t stamps = sim.stamps().size();
    VKR_slewFinalizeTopology(op, data(), 0);
    VKR_slewSetStamp(op, data());
    VKR_slewGenericLoad(op, L());
    VKR_slewGenericLoadRHS(op, L());
    EXPECT_EQ(sim.stamps().size(), stamps);
    EXPECT_TRUE(ldr->batches.empty());
}

TEST_F(Slew, LimitsBothDirections)
{
    // A limited result is the limit times the step: 1e5 * 1e-6 = 0.1 up, -2e5 * 1e-6 = -0.2 down.
    // The factor is the derivative with respect to x: 0 while limited, as x no longer moves the
    // output, and 1 while it follows.
    struct Case {
        const char *what;
        double t, x, pos, neg, want, factor;
    } cases[] = {
        // after an accepted point at 0 with value 0
        {"step up, limited", 1e-6, 1.0, 1e5, -1e5, 0.1, 0.0},
        {"step up, slope below the limit", 1e-6, 0.05, 1e5, -1e5, 0.05, 1.0},
        {"step down, limited", 1e-6, -1.0, 1e5, -2e5, -0.2, 0.0},
        {"step down, negative limit 0 is off", 1e-6, -1.0, 1e5, 0.0, -1.0, 1.0},
        {"step down, positive negative limit is off", 1e-6, -1.0, 1e5, 3.0, -1.0, 1.0},
        {"step up, positive limit 0 is off", 1e-6, 1.0, 0.0, -1.0, 1.0, 1.0},
        {"time zero follows", 0.0, 7.0, 1.0, -1.0, 7.0, 1.0},
    };
    for (const Case &c : cases) {
        VKR_slewReset(op);
        accepted(0.0, 0.0);
        EXPECT_NEAR(eval(c.t, c.x, c.pos, c.neg), c.want, 1e-15) << c.what;
        EXPECT_EQ(op->_derivCoeff, c.factor) << c.what;
    }
}

TEST_F(Slew, LimitedRampAdvancesByTheLimitPerStep)
{
    accepted(0.0, 0.0);
    double t = 0.0, expected = 0.0;
    for (int k = 0; k < 5; ++k) {
        const double h = 1e-6;
        t += h;
        expected += 1e5 * h;
        accepted(t, 1.0, 1e5, -1e5);
        EXPECT_NEAR(op->_value, expected, 1e-12) << k;
        EXPECT_EQ(op->_derivCoeff, 0.0);
    }
    EXPECT_EQ(op->_pSpec->_prevTime, t);
    // Once the limit no longer bites the output is the input.
    accepted(t + 1e-3, 1.0, 1e5, -1e5);
    // The 1e-3 step would allow a change of 1e5 * 1e-3 = 100, far more than the 0.5 still missing
    // after five steps of 0.1.
    EXPECT_EQ(op->_value, 1.0);
    EXPECT_EQ(op->_derivCoeff, 1.0);
}

TEST_F(Slew, EvaluationAtTheLastPointUsesTheSmallestStep)
{
    accepted(0.0, 0.0);
    accepted(2.0, 0.0, 1.0, -1.0);
    // No time has passed since the accepted point, so the step is taken as 1e-15 times the time:
    // 2e-15 at limit 1. The output stays limited instead of jumping to 5.
    EXPECT_NEAR(eval(2.0, 5.0, 1.0, -1.0), 1e-15 * 2.0, 1e-30);
    EXPECT_EQ(op->_derivCoeff, 0.0);
    EXPECT_EQ(op->_pSpec->_cacheTime, 2.0);
}

TEST_F(Slew, CloneIsIndependentAndResetStartsOver)
{
    accepted(0.0, 0.0);
    accepted(1e-6, 1.0, 1e5, -1e5);
    VKR_DeviceInst other{};
    other.pSimInterface = sim.si();
    VKR_OpBranch_slew *c = VKR_OpClone_slew(op, &other);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->inst, &other);
    EXPECT_NE(c->_pSpec, op->_pSpec);
    EXPECT_EQ(c->_value, op->_value);
    EXPECT_EQ(c->_pSpec->_prevExprVal, op->_pSpec->_prevExprVal);
    // The source moves on from 0.1 to 0.2; the clone must still hold 0.1.
    accepted(2e-6, 1.0, 1e5, -1e5);
    EXPECT_NE(c->_pSpec->_prevExprVal, op->_pSpec->_prevExprVal);
    VKR_destroyOpBranch_slew(c);

    VKR_SlewSpec *fresh = VKR_slewReset(op);
    EXPECT_EQ(fresh, op->_pSpec);
    EXPECT_EQ(fresh->_prevTime, -1.0);
    EXPECT_EQ(fresh->_prevExprVal, 0.0);
    VKR_destroyOpBranch_slew(nullptr);
}

}  // namespace
