// Tagged values and the runtime's real-to-integer rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "fake_host.h"
#include "vkr/tagged.h"

namespace {

VKR_TaggedValue intValue(int32_t v)
{
    // Value initialisation clears the record first, so the bytes the integer leaves unset start
    // out as zero.
    VKR_TaggedValue t{};
    t.tag = 0;
    t.payload.intVal = v;
    return t;
}

// Tag 1 marks a real payload, tag 0 an integer; the conversions choose the member to read by this
// tag.
VKR_TaggedValue realValue(double v)
{
    VKR_TaggedValue t{};
    t.tag = 1;
    t.payload.realVal = v;
    return t;
}

constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

} // namespace

// Every case is decided by explicit comparisons, never by an out-of-range
// cast (the sanitizer build traps on those).
TEST(DoubleToInt, RoundsHalfAwayFromZeroAndHandlesTheEdges)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The two result columns differ only where the rounded value passes the upper limit: one
    // release saturates to INT32_MAX, the other gives INT32_MIN. For example, 2147483647.4 + 0.5
    // stays below 2^31 and truncates to INT32_MAX, while 2147483647.6 + 0.5 exceeds it.
    struct Case {
        double x;
        int32_t newer;
        int32_t older;
    } cases[] = {
        {2.5, 3, 3},
        {-2.5, -3, -3},
        {0.49, 0, 0},
        {-0.5, -1, -1},
        {0.0, 0, 0},
        {-0.0, 0, 0},
        {0.5, 1, 1},
        {-0.49, 0, 0},
        {7.6, 8, 8},
        {2147483646.4, 2147483646, 2147483646},
        {2147483647.4, kMax, kMax},  // y just below 2^31: saturated in one, truncated in the other
        {2147483647.6, kMax, kMin},  // y beyond the range
        {-2147483648.4, kMin, kMin},
        {-2147483648.6, kMin, kMin},
        {3e9, kMax, kMin},
        {-3e9, kMin, kMin},
        {1e300, kMax, kMin},
        {inf, kMax, kMin},
        {-inf, kMin, kMin},
        {nan, kMin, kMin},
        {-nan, kMin, kMin},
    };
    for (const Case &c : cases) {
#if VKR_NEWER_RELEASE
        EXPECT_EQ(VKR_doubleToInt(c.x), c.newer) << c.x;
#else
        EXPECT_EQ(VKR_doubleToInt(c.x), c.older) << c.x;
#endif
    }
}

TEST(TaggedValues, Conversions)
{
    fake::Sim sim;
    fake::Inst inst(sim);
    EXPECT_EQ(convToReal(intValue(7), inst.p()), 7.0);
    EXPECT_EQ(convToInt(intValue(-12), inst.p()), -12);
    // Real values go through the same rounding as above: 7.6 + 0.5 = 8.1 truncates to 8, and -2.5
    // - 0.5 gives -3.
    EXPECT_EQ(convToInt(realValue(7.6), inst.p()), 8);
    EXPECT_EQ(convToInt(realValue(-2.5), inst.p()), -3);
    EXPECT_EQ(convToReal(realValue(-1.25), inst.p()), -1.25);
#if VKR_NEWER_RELEASE
    EXPECT_EQ(convToInt(realValue(3e9), inst.p()), kMax);
#else
    EXPECT_EQ(convToInt(realValue(3e9), inst.p()), kMin);
#endif
    EXPECT_TRUE(std::isnan(convToReal(realValue(NAN), inst.p())));
    // Neither NaN nor an out-of-range real counts as an error; only an unknown tag is reported.
    EXPECT_TRUE(sim.messages.empty());

    // The text payload comes back unchanged whatever the tag.
    char text[] = "abc";
    VKR_TaggedValue s = realValue(0.0);
    s.payload.strVal = text;
    // This compares pointers, so the caller's own buffer has to come back, not a copy.
    EXPECT_EQ(convToStr(s, inst.p()), text);
    s.tag = 0;
    EXPECT_EQ(convToStr(s, inst.p()), text);
}

TEST(TaggedValues, UnknownTagsReportThenRequestExit)
{
    struct Case {
        int tag;
        bool toInt;
        const char *text;
    } cases[] = {
        {2, true, "Unable to convert to integer."},
        {-1, true, "Unable to convert to integer."},
        {2, false, "Unable to convert to real."},
        {7, false, "Unable to convert to real."},
    };
    for (const Case &c : cases) {
        fake::Sim sim;
        fake::Inst inst(sim);
        // The payload would convert to 5 under a known tag, so a result of 0 shows that it is not
        // read when the tag is unknown.
        VKR_TaggedValue v = realValue(5.0);
        v.tag = c.tag;
        if (c.toInt)
            EXPECT_EQ(convToInt(v, inst.p()), 0);
        else
            EXPECT_EQ(convToReal(v, inst.p()), 0.0);
        // The conversion returns normally after asking for the exit, so callers must cope with the
        // zero it hands back.
        ASSERT_EQ(sim.messages.size(), 1u);
        EXPECT_EQ(sim.messages[0].type, 2);
        EXPECT_EQ(sim.messages[0].text, c.text);
        EXPECT_EQ(sim.messages[0].inst, inst.p());
        ASSERT_EQ(sim.controls.size(), 1u);
        EXPECT_EQ(sim.controls[0].action, "exit");
        EXPECT_EQ(sim.order, (std::vector<std::string>{"msg", "exit"}));
    }
}

// The payload takes the last 8 of the 16 bytes, after the tag and its padding. A change to either
// figure stops the build here.
static_assert(sizeof(VKR_TaggedValue) == 16);
static_assert(offsetof(VKR_TaggedValue, payload) == 8);
