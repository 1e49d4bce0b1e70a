// Crossing and above events through the host's slots, and last_crossing.
#include <gtest/gtest.h>

#include <vector>

#include "host/instance.h"
#include "host/loader.h"
#include "host/sim.h"
#include "vkr/crossing.h"
#include "vkr/events.h"
#include "vkr/memory.h"

namespace {

// The host's crossing service as this test plays it: it creates the event
// descriptors and records every call with its arguments.
struct FakeCrossHost {
    // The records are static because the hooks are plain functions with no fixture pointer. They
    // outlive a test, which is why install() empties them.
    static inline std::vector<VKR_EventDesc *> created;
    static inline std::vector<VKR_EventDesc *> resets;
    static inline std::vector<VKR_EventDesc *> accepts;
    // Field order follows the parameters of signal(), with the five leading doubles gathered in a.
    // signal() fills it by position, so the two have to change together.
    struct Signal {
        VKR_EventDesc *ev;
        double a[5];
        int32_t n;
        VKR_StateVar **pairs;
        double *pd;
        uint32_t *pu;
        double d;
        int32_t argType, k;
        VKR_ContribLoader *ldr;
        VKR_DeviceInst *inst;
    };
    static inline std::vector<Signal> signals;
    // Holds the latest create() call and is not cleared by install(), so read it after a creation
    // in the same test.
    static inline struct {
        VKR_SimInterface *si;
        int32_t dir;
        double ttol, etol;
    } lastCreate;

    // Tags the event as a cross even when it is requested for an above event; the library has to
    // retag it. owner is filled in because the signal and accept calls get no instance argument
    // and must take it from the event.
    static VKR_EventDesc *create(VKR_DeviceInst *inst, VKR_SimInterface *si, int32_t dir, double ttol, double etol)
    {
        auto *ev = new VKR_EventDesc{};
        ev->owner = inst;
        ev->eventType = VKR_EVT_CROSS;
        created.push_back(ev);
        lastCreate = {si, dir, ttol, etol};
        return ev;
    }
    static void reset(VKR_EventDesc *ev) { resets.push_back(ev); }
    static int32_t signal(VKR_EventDesc *ev, double a0, double a1, double a2, double a3, double a4, int32_t n,
                          VKR_StateVar **pairs, double *pd, uint32_t *pu, double d, int32_t argType, int32_t k,
                          VKR_ContribLoader *ldr, VKR_DeviceInst *inst)
    {
        signals.push_back({ev, {a0, a1, a2, a3, a4}, n, pairs, pd, pu, d, argType, k, ldr, inst});
        // An arbitrary marker, so that the tests can see the host's return value passed back.
        return 7;
    }
    static void accept(VKR_EventDesc *ev, VKR_ContribLoader *, VKR_DeviceInst *) { accepts.push_back(ev); }

    // Creation and reset are hooks of the simulator, signal and accept are slots of the loader.
    // The casts hide the signatures from the compiler, so each function here must match the type
    // the library calls it through.
    static void install(host::Sim &sim, host::Loader &ldr)
    {
        created.clear();
        resets.clear();
        accepts.clear();
        signals.clear();
        sim.raw().pCreateCrossEvent = reinterpret_cast<VKR_HostFn>(&create);
        sim.raw().pResetCrossEvent = reinterpret_cast<VKR_HostFn>(&reset);
        ldr.rawSlots().pCrossEventSignal = reinterpret_cast<VKR_HostFn>(&signal);
        ldr.rawSlots().pAcceptCrossEvent = reinterpret_cast<VKR_HostFn>(&accept);
    }
    // The descriptors come from new in create(), hence delete and not VKR_free. Pointers to them
    // held by a test dangle afterwards.
    static void release()
    {
        for (auto *ev : created)
            delete ev;
        created.clear();
    }
};

class CrossEvents : public ::testing::Test {
protected:
    // The constructor body runs after the members are built, so sim and ldr already exist although
    // they are declared further down.
    CrossEvents() { FakeCrossHost::install(sim, ldr); }
    ~CrossEvents() override { FakeCrossHost::release(); }
    host::Sim sim;
    host::Instance inst{sim, nullptr, host::InstanceSpec{}};
    host::Loader ldr{sim};
};

TEST_F(CrossEvents, CreationForwardsTheParametersAndMarksAbove)
{
    VKR_EventDesc *c = VKR_createSimEvent_cross(inst.raw(), -1, 1e-9, 1e-6);
    ASSERT_EQ(FakeCrossHost::created.size(), 1u);
    EXPECT_EQ(c, FakeCrossHost::created[0]);
    EXPECT_EQ(c->eventType, VKR_EVT_CROSS);
    EXPECT_EQ(FakeCrossHost::lastCreate.si, sim.si());
    EXPECT_EQ(FakeCrossHost::lastCreate.dir, -1);
    EXPECT_EQ(FakeCrossHost::lastCreate.ttol, 1e-9);
    EXPECT_EQ(FakeCrossHost::lastCreate.etol, 1e-6);

    VKR_EventDesc *a = VKR_createSimEvent_above(inst.raw(), 1, 0.0, 0.0);
    // Second entry in created: above events go through the same creation hook as cross events.
    EXPECT_EQ(a, FakeCrossHost::created[1]);
    EXPECT_EQ(a->eventType, VKR_EVT_ABOVE);

    VKR_resetSimEvent_cross(c);
    VKR_resetSimEvent_above(a);
    EXPECT_EQ(FakeCrossHost::resets, (std::vector<VKR_EventDesc *>{c, a}));
    // Reset checks the event type, and c is a cross. The abort happens in a child process, so the
    // resets recorded here stay as they are.
    EXPECT_DEATH(VKR_resetSimEvent_above(c), "pEventDesc->eventType == VKR_EVT_ABOVE");
}

TEST_F(CrossEvents, SignalAndAcceptReachTheLoaderWithTheEventsInstance)
{
    VKR_EventDesc *c = VKR_createSimEvent_cross(inst.raw(), 0, 0.0, 0.0);
    VKR_StateVar *pairs[2] = {nullptr, nullptr};
    double dv = 0.0;
    uint32_t uv = 0;
    // The numbers are chosen to differ, so that swapped arguments would show up in the record.
    EXPECT_EQ(VKR_crossEventSignal(c, 1, 2, 3, 4, 5, 1, pairs, &dv, &uv, 6, 2, 9, ldr.raw()), 7);
    // Unlike the reset, the above variant takes a cross event without complaint and ends in the
    // same loader slot.
    EXPECT_EQ(VKR_aboveEventSignal(c, 1, 2, 3, 4, 5, 1, pairs, &dv, &uv, 6, 2, 9, ldr.raw()), 7);
    ASSERT_EQ(FakeCrossHost::signals.size(), 2u);
    const auto &s = FakeCrossHost::signals[0];
    EXPECT_EQ(s.ev, c);
    EXPECT_EQ(s.a[0], 1.0);
    EXPECT_EQ(s.a[4], 5.0);
    EXPECT_EQ(s.n, 1);
    EXPECT_EQ(s.pairs, pairs);
    EXPECT_EQ(s.pd, &dv);
    EXPECT_EQ(s.pu, &uv);
    EXPECT_EQ(s.d, 6.0);
    EXPECT_EQ(s.argType, 2);
    EXPECT_EQ(s.k, 9);
    EXPECT_EQ(s.ldr, ldr.raw());
    EXPECT_EQ(s.inst, inst.raw());

    VKR_acceptSimEvent_cross(c, ldr.raw());
    VKR_acceptSimEvent_above(c, ldr.raw());
    EXPECT_EQ(FakeCrossHost::accepts.size(), 2u);
    // A loader without pAcceptCrossEvent: nothing happens.
    ldr.rawSlots().pAcceptCrossEvent = nullptr;
    VKR_acceptSimEvent_cross(c, ldr.raw());
    VKR_acceptSimEvent_above(c, ldr.raw());
    EXPECT_EQ(FakeCrossHost::accepts.size(), 2u);
}

// lc is declared last because its initializer needs inst. The destructor body frees it while inst
// and sim are still alive.
class LastCrossing : public ::testing::Test {
protected:
    LastCrossing() : lc(VKR_createLastCrossing(inst.raw())) {}
    ~LastCrossing() override { VKR_free(lc); }
    host::Sim sim;
    host::Instance inst{sim, nullptr, host::InstanceSpec{}};
    host::Loader ldr{sim};
    VKR_LastCrossing *lc;

    // A query at time t with expression value x. dir 1 asks for the last rising crossing, -1 for
    // the last falling one and 0 for the later of the two. The query also caches x for a following
    // accept.
    double eval(double t, double x, double dir)
    {
        ldr.time = t;
        return VKR_LastCrossingVal(lc, ldr.raw(), x, dir);
    }
    // VKR_acceptLastCrossing gets no expression value and takes the cached one, so the evaluation
    // has to come first.
    void accept(double t, double x)
    {
        eval(t, x, 0.0);
        VKR_acceptLastCrossing(lc, ldr.raw());
    }
};

TEST_F(LastCrossing, InitialState)
{
    ASSERT_NE(lc, nullptr);
    EXPECT_EQ(lc->inst, inst.raw());
    EXPECT_EQ(lc->_prevTime, -1.0);
    EXPECT_EQ(lc->_prevExprVal, 0.0);
    EXPECT_EQ(lc->_cacheExprVal, 0.0);
    EXPECT_EQ(lc->_lastPosCrossing, -1.0);
    EXPECT_EQ(lc->_lastNegCrossing, -1.0);
    // Before the first positive time the answer is -1, but the value is cached.
    EXPECT_EQ(eval(0.0, 3.0, 1.0), -1.0);
    EXPECT_EQ(lc->_cacheExprVal, 3.0);
}

TEST_F(LastCrossing, CrossingInsideTheCurrentStep)
{
    accept(1.0, -1.0);
    // Linear interpolation from -1 at time 1 to 1 at time 2: 1 + 1/2 * (2 - 1) = 1.5.
    EXPECT_EQ(eval(2.0, 1.0, 1.0), 1.5);
    EXPECT_EQ(eval(2.0, 1.0, 0.0), 1.5);
    EXPECT_EQ(eval(2.0, 1.0, -1.0), -1.0);   // no falling crossing accepted yet
    // A falling one inside the step.
    accept(3.0, 2.0);
    // From 2 at time 3 to -2 at time 4: 3 + 2/4 = 3.5.
    EXPECT_EQ(eval(4.0, -2.0, -1.0), 3.5);
    EXPECT_EQ(eval(4.0, -2.0, 1.0), lc->_lastPosCrossing);
}

TEST_F(LastCrossing, PreviousValueZeroCrossesAtThePreviousTime)
{
    accept(2.0, 0.0);
    // Interpolation gives 2 + 0/5 * 1 = 2. A start at exactly zero counts for both directions, and
    // the second query starts from the same accepted point because nothing was accepted in
    // between.
    EXPECT_EQ(eval(3.0, 5.0, 1.0), 2.0);
    EXPECT_EQ(eval(3.0, -5.0, -1.0), 2.0);
}

TEST_F(LastCrossing, AcceptAtTimeZeroRecordsNoCrossing)
{
    // The initial previous value is 0, so a move to 4 would look like a rising crossing; at time 0
    // it must not be recorded.
    eval(0.0, 4.0, 0.0);
    VKR_acceptLastCrossing(lc, ldr.raw());
    EXPECT_EQ(lc->_prevTime, 0.0);
    EXPECT_EQ(lc->_prevExprVal, 4.0);
    EXPECT_EQ(lc->_lastPosCrossing, -1.0);
    EXPECT_EQ(lc->_lastNegCrossing, -1.0);
}

TEST_F(LastCrossing, AcceptedCrossingsInBothDirections)
{
    accept(1.0, -1.0);
    accept(2.0, 1.0);   // rising at 1.5
    accept(3.0, -1.0);  // falling at 2.5
    accept(4.0, 1.0);   // rising at 3.5
    // The rising crossing at 3.5 has replaced the one at 1.5; one time is kept per direction.
    EXPECT_EQ(lc->_lastPosCrossing, 3.5);
    EXPECT_EQ(lc->_lastNegCrossing, 2.5);
    // No crossing in the current step: the accepted ones answer.
    EXPECT_EQ(eval(5.0, 2.0, 1.0), 3.5);
    EXPECT_EQ(eval(5.0, 2.0, -1.0), 2.5);
    EXPECT_EQ(eval(5.0, 2.0, 0.0), 3.5);

    // One rising at 3 and one falling at 5: direction 0 gives 5.
    VKR_resetLastCrossing(lc);
    EXPECT_EQ(lc->_prevTime, -1.0);
    EXPECT_EQ(lc->_lastPosCrossing, -1.0);
    EXPECT_EQ(lc->_lastNegCrossing, -1.0);
    // 1.0 is the value accepted at time 4, and 2.0 comes from the evaluations at time 5 that were
    // not accepted.
    EXPECT_EQ(lc->_prevExprVal, 1.0);   // expression values are kept
    EXPECT_EQ(lc->_cacheExprVal, 2.0);
    accept(2.0, -1.0);
    accept(4.0, 1.0);
    accept(6.0, -1.0);
    // -1 to -3 does not cross zero, so the stored times 3 and 5 answer and direction 0 takes the
    // later.
    EXPECT_EQ(eval(7.0, -3.0, 0.0), 5.0);
    EXPECT_EQ(eval(7.0, -3.0, 1.0), 3.0);
}

} // namespace
