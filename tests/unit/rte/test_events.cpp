// Analysis masks, initial- and final-step events and timer events.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "fake_host.h"
#include "vkr/events.h"
#include "vkr/memory.h"

namespace {

// The step data goes first, because VKR_destroyXstepInfo is handed the descriptor and so needs it
// still allocated.
void destroyStepEvent(VKR_EventDesc *e)
{
    VKR_destroyXstepInfo(e);
    VKR_free(e);
}

// Same order as for step events: the timer record is released through the descriptor, then the
// descriptor itself.
void destroyTimer(VKR_EventDesc *e)
{
    VKR_destroyTimerInfo(e);
    VKR_free(e);
}

// Typed view of a timer event's data. The cast is unchecked, so use it only on events made by
// VKR_createSimEvent_timer; a step event holds a single 64-bit mask there.
VKR_TimerInfo &info(VKR_EventDesc *e)
{
    return *static_cast<VKR_TimerInfo *>(e->info);
}

} // namespace

TEST(AnalysisMasks, DefaultMapping)
{
    // The position of a name is its expected bit: "tran" at index 3 gives 0x8. "all" is just
    // another bit, index 11 or 0x800, not the union of the others.
    const char *names[] = {"ac", "dc", "noise", "tran", "ic", "static",
                           "nodeset", "hb", "env", "pss", "xf", "all"};
    for (int bit = 0; bit < 12; ++bit)
        EXPECT_EQ(VKR_DefaultFormAnalysisQueryMask(nullptr, 1, names[bit]), uint64_t(1) << bit) << names[bit];
    // "dc" is bit 1 and "static" bit 5, so 0x02 | 0x20 = 0x22.
    EXPECT_EQ(VKR_DefaultFormAnalysisQueryMask(nullptr, 2, "dc", "static"), 0x22u);
    EXPECT_EQ(VKR_DefaultFormAnalysisQueryMask(nullptr, 1, "all"), 0x800u);
    // An unknown name adds no bit and does not spoil the known ones: "sweep" leaves the 0x8 of
    // "tran". Matching is case-sensitive, so "TRAN" counts as unknown.
    EXPECT_EQ(VKR_DefaultFormAnalysisQueryMask(nullptr, 2, "tran", "sweep"), 0x8u);
    EXPECT_EQ(VKR_DefaultFormAnalysisQueryMask(nullptr, 1, "TRAN"), 0u);
    // The count alone decides how many names are read. With 0 the "dc" that follows is ignored,
    // and a negative count behaves like 0.
    EXPECT_EQ(VKR_DefaultFormAnalysisQueryMask(nullptr, 0, "dc"), 0u);
    EXPECT_EQ(VKR_DefaultFormAnalysisQueryMask(nullptr, -1), 0u);
}

TEST(StepEvents, WithoutNamesTheMaskCoversBitsZeroToThirtyOne)
{
    fake::Sim sim;
    fake::Inst inst(sim);
    fake::Loader ldr;
    // With a count of 0 the host is not asked to form a mask, which is why maskNames must stay
    // empty below.
    VKR_EventDesc *e = VKR_createSimEvent_initial_step(inst.p(), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->_reserved0, 0u);
    EXPECT_EQ(e->owner, inst.p());
    EXPECT_EQ(e->eventType, 0);
    EXPECT_EQ(*static_cast<uint64_t *>(e->info), 0xFFFFFFFFu);
    EXPECT_TRUE(sim.maskNames.empty());

    // The event needs both a shared mask bit and a step answer of 1. Bit 31 is the last one inside
    // 0xFFFFFFFF; 1 << 32 shares no bit with it, so the result is 0 although the loader reports an
    // initial step. A running mask of 0 matches nothing.
    struct Case {
        uint64_t running;
        int initial;
        int expected;
    } cases[] = {
        {VKR_ANALYSIS_TRAN, 1, 1},  {VKR_ANALYSIS_DC, 1, 1},   {uint64_t(1) << 31, 1, 1},
        {VKR_ANALYSIS_TRAN, 0, 0},  {uint64_t(1) << 32, 1, 0}, {0, 1, 0},
    };
    for (const Case &c : cases) {
        ldr.mask = c.running;
        ldr.initialStep = c.initial;
        ldr.finalStep = !c.initial; // a final-step answer must not leak in
        EXPECT_EQ(VKR_eventSignal(e, ldr.p()), c.expected) << std::hex << c.running;
    }
    destroyStepEvent(e);
}

TEST(StepEvents, NamedMaskFiltersWhateverTheStepSays)
{
    fake::Sim sim;
    fake::Inst inst(sim);
    fake::Loader ldr;
    VKR_EventDesc *e = VKR_createSimEvent_initial_step(inst.p(), 1, "tran");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(sim.maskNames, (std::vector<std::string>{"tran"})); // formed through the host
    EXPECT_EQ(*static_cast<uint64_t *>(e->info), VKR_ANALYSIS_TRAN);
    // The step answer stays 1 for both checks, so only the mask can change the result. DC | AC
    // shares nothing with TRAN and gives 0; TRAN | DC overlaps in one bit, which is enough for 1.
    ldr.initialStep = 1;
    ldr.mask = VKR_ANALYSIS_DC | VKR_ANALYSIS_AC;
    EXPECT_EQ(VKR_eventSignal(e, ldr.p()), 0);
    ldr.mask = VKR_ANALYSIS_TRAN | VKR_ANALYSIS_DC;
    EXPECT_EQ(VKR_eventSignal(e, ldr.p()), 1);

    uint64_t *copy = VKR_copyXstepInfo(e);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, e->info);
    EXPECT_EQ(*copy, VKR_ANALYSIS_TRAN);
    // The caller owns the copy and releases it with delete, unlike the timer copies further down,
    // which go through VKR_free.
    delete copy;
    destroyStepEvent(e);
}

TEST(StepEvents, FinalStepAsksTheFinalStepSlot)
{
    fake::Sim sim;
    fake::Inst inst(sim);
    fake::Loader ldr;
    VKR_EventDesc *e = VKR_createSimEvent_final_step(inst.p(), 2, "dc", "tran");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->eventType, 1);
    EXPECT_EQ(*static_cast<uint64_t *>(e->info), VKR_ANALYSIS_DC | VKR_ANALYSIS_TRAN);
    ldr.mask = VKR_ANALYSIS_TRAN;
    // The two step flags are set to opposite values and then swapped. An event that asked the
    // initial-step slot by mistake would return 1 here and 0 afterwards, failing both checks.
    ldr.initialStep = 1;
    ldr.finalStep = 0;
    EXPECT_EQ(VKR_eventSignal(e, ldr.p()), 0);
    ldr.initialStep = 0;
    ldr.finalStep = 1;
    EXPECT_EQ(VKR_eventSignal(e, ldr.p()), 1);
    destroyStepEvent(e);
}

// An event of another kind stops at the kind check, before its data is read
// as a mask: a digital-to-analog event has no data at all.
TEST(StepEventsDeathTest, OtherKindsAreRejectedBeforeTheirDataIsRead)
{
    // The threadsafe style runs the dying statement in a freshly started test process instead of a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fake::Sim sim;
    fake::Inst inst(sim);
    fake::Loader ldr;
    VKR_EventDesc d2a;
    // Zeroing leaves info null. Reading the mask before checking the kind would crash on that
    // pointer without printing the assertion text, and the expected pattern would not match.
    std::memset(&d2a, 0, sizeof d2a);
    d2a.owner = inst.p();
    d2a.eventType = 5;
    EXPECT_DEATH(VKR_eventSignal(&d2a, ldr.p()), "Assertion `0' failed");

    // A timer does have data, so reading it as a mask would not crash. This case shows that the
    // kind itself is checked, not just a null pointer.
    VKR_EventDesc *timer = VKR_createSimEvent_timer(inst.p());
    EXPECT_DEATH(VKR_eventSignal(timer, ldr.p()), "Assertion `0' failed");
    // The death happens in the child process, so the timer is still allocated here and has to be
    // freed.
    destroyTimer(timer);
}

namespace {

// One timer event on a fake instance, driven through a fake loader.
struct TimerRig {
    // Member order matters: inst stores the address of sim's interface record, and e is created
    // for inst. The destructor body runs before members are destroyed, so the event is freed while
    // its owner still exists.
    fake::Sim sim;
    fake::Inst inst{sim};
    fake::Loader ldr;
    VKR_EventDesc *e = VKR_createSimEvent_timer(inst.p());

    TimerRig() = default;
    // A copy would hold the same event pointer and destroy it twice.
    TimerRig(const TimerRig &) = delete;
    TimerRig &operator=(const TimerRig &) = delete;
    ~TimerRig() { destroyTimer(e); }

    // Evaluates the timer at time t. The time is not an argument of VKR_timerEventSignal; it
    // reaches the timer through the loader, so it must be set before the call.
    int signal(double t, double start, double period, double ttol = 0.0, double enable = 1.0)
    {
        ldr.time = t;
        return VKR_timerEventSignal(e, ldr.p(), start, period, ttol, enable);
    }
    // Accepts the point at time t. Normally signal() has run for the same point; an accept with no
    // evaluation since the last one takes the clearing path tested in
    // AcceptWithoutEvaluationClearsTheTimes.
    void accept(double t)
    {
        ldr.time = t;
        VKR_acceptSimEvent_timer(e, ldr.p());
    }
    VKR_TimerInfo &ti() { return info(e); }
};

} // namespace

TEST(Timers, InitialValuesAndLayout)
{
    TimerRig r;
    ASSERT_NE(r.e, nullptr);
    EXPECT_EQ(r.e->eventType, 2);
    EXPECT_EQ(r.e->owner, r.inst.p());
    EXPECT_EQ(r.e->_reserved0, 0u);

    // The record is read by byte offset rather than by field name, so moving or resizing a field
    // fails here even if all code using the names still compiles.
    unsigned char raw[72];
    std::memcpy(raw, r.e->info, 72);
    auto i32 = [&](int off) { int32_t v; std::memcpy(&v, raw + off, 4); return v; };
    auto f64 = [&](int off) { double v; std::memcpy(&v, raw + off, 8); return v; };
    EXPECT_EQ(i32(0x00), 2);
#if VKR_NEWER_RELEASE
    EXPECT_EQ(i32(0x04), 0);
#else
    EXPECT_EQ(i32(0x04), 72);
#endif
    EXPECT_EQ(f64(0x08), -1.0);
    EXPECT_EQ(f64(0x10), -1.0);
    EXPECT_EQ(f64(0x18), 0.0);
    EXPECT_EQ(f64(0x20), 0.0);
    EXPECT_EQ(f64(0x28), -1.0);
    EXPECT_EQ(f64(0x30), -1.0);
    EXPECT_EQ(f64(0x38), 0.0);
    // The last eight bytes are checked one by one, so they must be zero however they are divided
    // into fields. Later tests compare all 72 bytes with memcmp.
    for (int off = 0x40; off < 72; ++off)
        EXPECT_EQ(raw[off], 0) << off;
}

// start 1e-9, period 1e-9: the first accept bounds the step to the first
// firing, the timer fires there once, and the next firing follows a period on.
TEST(Timers, PeriodicFiringBoundsTheSteps)
{
    TimerRig r;
    // At time 0 the start is still ahead, so nothing fires. The accept then sets the next firing
    // to 1e-9 and limits the step to the distance left, 1e-9 - 0.
    EXPECT_EQ(r.signal(0.0, 1e-9, 1e-9), 0);
    r.accept(0.0);
    EXPECT_EQ(r.ti().nextEventTime, 1e-9);
    ASSERT_EQ(r.ldr.boundSteps.size(), 1u);
    EXPECT_EQ(r.ldr.boundSteps[0].reason, 5);
    EXPECT_EQ(r.ldr.boundSteps[0].maxStep, 1e-9);

    EXPECT_EQ(r.signal(0.5e-9, 1e-9, 1e-9), 0);
    r.accept(0.5e-9);

    // Time has reached the planned firing. Accepting it records 1e-9 as the last firing, plans
    // 1e-9 + 1e-9 = 2e-9, and bounds the step to 2e-9 - 1e-9 = 1e-9.
    EXPECT_EQ(r.signal(1e-9, 1e-9, 1e-9), 1);
    r.accept(1e-9);
    EXPECT_EQ(r.ti().lastFiringTime, 1e-9);
    EXPECT_EQ(r.ti().nextEventTime, 2e-9);
    EXPECT_EQ(r.ti().firedAtAccept, 1);
    EXPECT_EQ(r.ldr.boundSteps.back().maxStep, 1e-9);

    // The same point again does not fire a second time.
    EXPECT_EQ(r.signal(1e-9, 1e-9, 1e-9), 0);
    EXPECT_TRUE(r.ldr.crossViolations.empty());
}

TEST(Timers, FiringAtTimeZero)
{
    // A start slightly before time 0 still fires if it lies within the time resolution. -0.5e-16
    // is within the default 1e-16 and -2e-16 is not, but a loader tolerance of 1e-15 lets the
    // latter fire too.
    struct Case {
        double start;
        bool hasTol;
        double tol;
        double enable;
        int expected;
    } cases[] = {
        {0.0, false, 0, 1.0, 1},
        {-2e-16, false, 0, 1.0, 0}, // below -1e-16, the default resolution
        {-0.5e-16, false, 0, 1.0, 1},
        {-2e-16, true, 1e-15, 1.0, 1},
        {0.0, false, 0, 0.0, 0},
        {0.0, false, 0, NAN, 1}, // not-a-number enables
        {1e-12, false, 0, 1.0, 0},
    };
    for (const Case &c : cases) {
        // Each case needs a new timer, since a firing remembered from one case would suppress the
        // firing at the same time in the next.
        TimerRig r;
        if (c.hasTol)
            r.ldr.setTimeTol(c.tol);
        EXPECT_EQ(r.signal(0.0, c.start, 1.0, 0.0, c.enable), c.expected) << c.start;
        EXPECT_EQ(r.ti().fired, c.expected);
        // The record stores the enable argument as exactly 1.0 or 0.0, whatever value was passed.
        EXPECT_EQ(r.ti().enabled, std::isnan(c.enable) || c.enable != 0.0 ? 1.0 : 0.0);
    }
}

TEST(Timers, ZeroOrNegativePeriodIsOneShot)
{
    TimerRig r;
    for (double t : {0.0, 1.0, 2.5, 4.0}) {
        // The first two points pass a period of 0.0 and the later ones -3.0; both are stored as
        // 0.0. With no period the next firing stays at 2.5 even at t = 4.0, after it has passed.
        r.signal(t, 2.5, t < 2 ? 0.0 : -3.0);
        EXPECT_EQ(r.ti().period, 0.0);
        EXPECT_EQ(r.ti().nextEventTime, 2.5) << t;
        r.accept(t);
        EXPECT_EQ(r.ti().nextEventTime, 2.5) << t;
    }
}

TEST(Timers, AcceptWithoutEvaluationClearsTheTimes)
{
    TimerRig r;
    r.signal(1.0, 1.0, 1.0);
    r.accept(1.0);
    EXPECT_EQ(r.ti().lastFiringTime, 1.0);
    EXPECT_EQ(r.ti().nextEventTime, 2.0);
    // Remembered to show that the accept below adds no step bound.
    const size_t bounds = r.ldr.boundSteps.size();

    // No signal() came before this accept, so the planned and last firing times go back to -1.0.
    // The accepted time is still updated to 1.5.
    r.accept(1.5);
    EXPECT_EQ(r.ti().nextEventTime, -1.0);
    EXPECT_EQ(r.ti().lastFiringTime, -1.0);
    EXPECT_EQ(r.ti().lastAcceptedTime, 1.5);
    EXPECT_EQ(r.ldr.boundSteps.size(), bounds);
}

TEST(Timers, ChangedScheduleReportsAMissedFiring)
{
    for (bool hasSlot : {true, false}) {
        TimerRig r;
        if (!hasSlot)
            r.ldr.l.pReportCrossViolation = nullptr; // optional: skipped, nothing breaks
        r.signal(0.0, 1.0, 10.0);
        r.accept(0.0);
        // The plan was to fire at 1.0, but the evaluation at 3.0 arrives with a start of 2.0,
        // already past. The timer fires at once and reports the missed time 2.0, not the current
        // 3.0.
        EXPECT_EQ(r.signal(3.0, 2.0, 10.0), 1);
        if (hasSlot) {
            ASSERT_EQ(r.ldr.crossViolations.size(), 1u);
            EXPECT_EQ(r.ldr.crossViolations[0], 2.0);
        }
    }
}

TEST(Timers, GoingBackInTime)
{
    TimerRig r;
    r.signal(2.0, 2.0, 1.0);
    r.accept(2.0);
    EXPECT_EQ(r.ti().lastFiringTime, 2.0);
    EXPECT_EQ(r.ti().nextEventTime, 3.0);

    // A step back shifts the accepted history by the same amount.
    r.signal(1.5, 2.0, 1.0, 0.0, 0.0); // disabled: next stays shifted
    // Going from 2.0 to 1.5 shifts everything by -0.5: last accepted 2.0 to 1.5, last firing 2.0
    // to 1.5, next firing 3.0 to 2.5.
    EXPECT_EQ(r.ti().lastAcceptedTime, 1.5);
    EXPECT_EQ(r.ti().lastFiringTime, 1.5);
    EXPECT_EQ(r.ti().nextEventTime, 2.5);

    // Back to time 0 resets the timer.
    r.signal(0.0, 2.0, 1.0, 0.0, 0.0);
    EXPECT_EQ(r.ti().lastAcceptedTime, -1.0);
    EXPECT_EQ(r.ti().lastFiringTime, -1.0);
    EXPECT_EQ(r.ti().nextEventTime, -1.0);
    // The times are reset, but this call was itself an evaluation, so the flag is set. Only
    // VKR_resetSimEvent_timer clears it as well.
    EXPECT_EQ(r.ti().evaluated, 1);

    VKR_resetSimEvent_timer(r.e);
    EXPECT_EQ(r.ti().evaluated, 0);
    EXPECT_EQ(r.ti().changed, 0);
    EXPECT_EQ(r.ti().lastAcceptedTime, -1.0);
}

// Catching the next firing up past the last accepted time must end even when
// the period vanishes against the spacing of doubles at that time (or when a
// restored record carries a negative period): the result is the first
// representable time after the last accepted one.
TEST(Timers, CatchUpWithTinyPeriodsEnds)
{
    struct Case {
        double start, period, lastAccepted;
    } cases[] = {
        {0.0, 1e-300, 1.0},
        {0.0, 1e-20, 1.0},
        {0.25, 3e-17, 1e3},
        {0.0, 2 * DBL_MIN, 1e-290},
        {0.0, 1.5e-16, 1.0}, // about one spacing of doubles: steps still advance
        {0.0, -1.0, 5.0},    // only reachable through a restored record
    };
    for (const Case &c : cases) {
        TimerRig r;
        // Starting from a live record keeps valid values in the fields not set here. Restoring it
        // bypasses signal(), which would have turned the negative period into 0.0.
        VKR_TimerInfo saved = r.ti();
        saved.start = c.start;
        saved.period = c.period;
        saved.enabled = 1.0;
        // Without this flag the accept would take the clearing path and leave the next firing at
        // -1.0.
        saved.evaluated = 1;
        VKR_restoreSimEvent_timer(r.e, &saved);
        r.accept(c.lastAccepted);
        const double next = r.ti().nextEventTime;
        EXPECT_GT(next, c.lastAccepted) << c.period;
        // At 1.0 the spacing is about 2.2e-16, so adding 1e-20 leaves 1.0 unchanged and a plain
        // adding loop would never get past it.
        const double spacing = std::nextafter(c.lastAccepted, HUGE_VAL) - c.lastAccepted;
        // A negative period gives no useful upper limit, so that case only has to land after the
        // last accepted time.
        if (c.period > 0) {
            EXPECT_LE(next - c.lastAccepted, c.period + 2 * spacing) << c.period;
        }
    }
}

TEST(Timers, CopySaveAndRestoreCarryTheRawRecord)
{
    TimerRig r;
    r.signal(1.0, 0.5, 0.25, 1e-12);

    VKR_TimerInfo *saved = VKR_saveSimEvent_timer(r.e);
    ASSERT_NE(saved, nullptr);
    EXPECT_NE(saved, r.e->info);
    EXPECT_EQ(std::memcmp(saved, r.e->info, 72), 0);
    VKR_TimerInfo *copy = VKR_copyTimerInfo(r.e);
    EXPECT_EQ(std::memcmp(copy, r.e->info, 72), 0);

    // The new event has its own record; restoring overwrites its contents, and saved still belongs
    // to the test.
    VKR_EventDesc *fresh = VKR_createSimEvent_timer(r.inst.p());
    VKR_restoreSimEvent_timer(fresh, saved);
    EXPECT_EQ(std::memcmp(fresh->info, r.e->info, 72), 0);

    // Restored and original behave alike from here on.
    const int original = r.signal(1.25, 0.5, 0.25, 1e-12);
    // The same inputs must give the same answer and the same 72 bytes, so the record carries all
    // the state that this evaluation depends on.
    EXPECT_EQ(VKR_timerEventSignal(fresh, r.ldr.p(), 0.5, 0.25, 1e-12, 1.0), original);
    EXPECT_EQ(std::memcmp(fresh->info, r.e->info, 72), 0);

    VKR_EventDesc none;
    // An event without data yields a null copy instead of a read through the null pointer.
    std::memset(&none, 0, sizeof none);
    EXPECT_EQ(VKR_copyTimerInfo(&none), nullptr);

    VKR_free(saved);
    VKR_free(copy);
    destroyTimer(fresh);
    EXPECT_TRUE(r.sim.messages.empty());
}
