// The reference generators: worked values bit for bit, seed advance and the
// order of draws. The expected numbers come from an independent model of the
// algorithms in another language.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vkr/random.h"

namespace {

// Bit-exact double comparison (signed zeros and NaN payloads included).
::testing::AssertionResult SameBits(double expected, double actual)
{
    if (std::memcmp(&expected, &actual, sizeof(double)) == 0)
        return ::testing::AssertionSuccess();
    // Hexadecimal output shows the exact value, so two doubles that differ in the last bit do not
    // print alike.
    return ::testing::AssertionFailure() << std::hexfloat << "expected " << expected << ", got " << actual;
}

// One step of the seed recurrence, modelled here so that tests can count draws by comparing seeds.
// For example, 5 gives 69069 * 5 + 1 = 345346.
int32_t lcgNext(int32_t s)
{
    // The product is formed in unsigned arithmetic, which wraps modulo 2^32; in int32_t the
    // overflow would be undefined.
    return static_cast<int32_t>(69069u * static_cast<uint32_t>(s) + 1u);
}

TEST(RandomUniform, WorkedSeeds)
{
    // A zero seed is replaced by 259341593 before the step; without that the seed afterwards would
    // be 1.
    int32_t seed = 0;
    EXPECT_TRUE(SameBits(0.5706359829219607, __VKR_uniform(&seed, 0.0, 1.0)));
    EXPECT_EQ(static_cast<uint32_t>(seed), 2450862598u);   // successor of 259341593

    seed = 1;
    EXPECT_TRUE(SameBits(1.5974044803523935e-05, __VKR_uniform(&seed, 0.0, 1.0)));
    EXPECT_EQ(seed, 69070);

    // An empty range draws over [0, 2147483647].
    seed = 5;
    EXPECT_TRUE(SameBits(172543.99995982647, __VKR_uniform(&seed, 5.0, 5.0)));
    EXPECT_EQ(seed, 345346);

    seed = -7;
    // The new seed read as unsigned is 4294483814, about 0.99989 of 2^32. That fraction of the
    // width 13.75, added to -3.5, lands just under 10.25.
    EXPECT_TRUE(SameBits(10.24845266342127, __VKR_uniform(&seed, -3.5, 10.25)));
    EXPECT_EQ(seed, -483482);
}

TEST(RandomUniform, LargestPatternGivesExactlyOne)
{
    // Find the seed whose successor is all ones: 69069 * s + 1 = 0xFFFFFFFF.
    // 69069 is odd, so its inverse modulo 2^32 exists.
    uint32_t inv = 1;
    for (int i = 0; i < 5; ++i)
        inv *= 2u - 69069u * inv;
    int32_t seed = static_cast<int32_t>(inv * 0xFFFFFFFEu);
    // The upper bound itself can come out, so a caller must not treat the range as half-open.
    EXPECT_EQ(__VKR_uniform(&seed, 0.0, 1.0), 1.0);
    EXPECT_EQ(static_cast<uint32_t>(seed), 0xFFFFFFFFu);
}

// Holds the arguments of one call, its result and the seed it must leave behind. The last field
// tells a call that drew from one that did not.
struct RtlCase {
    int32_t seed, start, end, result, seedAfter;
};

TEST(RandomRtlDistUniform, EveryBranch)
{
    // The full range has its own branch because end + 1 and start - 1 would both overflow. For
    // seed 12345 the fraction is 852656806 / 2^32, about 0.1985, so 0..9 gives 0.1985 * 10 =
    // 1.985, cut to 1. For seed 99 the value is about -99.98 and the result is -100, so negative
    // values go down and not towards zero.
    const RtlCase cases[] = {
        {1, INT32_MIN, INT32_MAX, -2147415040, 69070},           // full range
        {12345, INT32_MIN, INT32_MAX, -1294826907, 852656806},
        {0, INT32_MIN, INT32_MAX, 303379236, -1844104698},       // zero seed
        {12345, 0, 9, 1, 852656806},                             // end + 1 form
        {12345, -5, INT32_MAX, 426328366, 852656806},            // start - 1 form
        {99, -100, -90, -100, 6837832},                          // negative range
        {77, 3, 3, 3, 77},                                       // empty: no draw
        {77, 9, 3, 9, 77},
    };
    for (const RtlCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " [" << c.start << ", " << c.end << "]");
        int32_t seed = c.seed;
        EXPECT_EQ(__VKR_rtl_dist_uniform(&seed, c.start, c.end), c.result);
        EXPECT_EQ(seed, c.seedAfter);
    }
}

TEST(RandomRtlDistUniform, ResultsStayInRange)
{
    int32_t seed = 4711;
    for (int i = 0; i < 2000; ++i) {
        // This range crosses zero, so both signs of the conversion to an integer are exercised.
        const int32_t a = __VKR_rtl_dist_uniform(&seed, -3, 4);
        ASSERT_GE(a, -3);
        ASSERT_LE(a, 4);
        // The next two ranges touch the limits of int32_t. The limit itself needs no check, since
        // the type cannot hold a value beyond it.
        const int32_t b = __VKR_rtl_dist_uniform(&seed, INT32_MAX - 2, INT32_MAX);
        ASSERT_GE(b, INT32_MAX - 2);
        const int32_t c = __VKR_rtl_dist_uniform(&seed, INT32_MIN, INT32_MIN + 1);
        ASSERT_LE(c, INT32_MIN + 1);
    }
}

TEST(RandomRandom, OneDrawPerCallAndFixedSequence)
{
    // The successor of 7 is 483484, and the first result lies 483328 above INT32_MIN. The seed is
    // carried from one call to the next, so a wrong step spoils the values after it too.
    int32_t seed = 7;
    const int32_t expected[] = {-2147000320, 1181501836, 760704858, 778959196, -1115494277};
    for (int32_t e : expected) {
        const int32_t before = seed;
        EXPECT_EQ(__VKR_random(&seed), e);
        EXPECT_EQ(seed, lcgNext(before));   // exactly one variate
    }
    EXPECT_EQ(seed, 1031989288);
}

struct RealCase {
    const char *what;
    int32_t seed;
    double result;
    int32_t seedAfter;
};

TEST(RandomDeviates, WorkedValues)
{
    // The seed is taken by value, so a row starts from its own seed whatever the other rows did.
    auto run = [](int32_t seed, auto draw) {
        // The draw needs a statement of its own: inside make_pair the seed could be read before
        // the draw had advanced it.
        double r = draw(&seed);
        return std::make_pair(r, seed);
    };
    // The draws run while this table is built, and the loop below just compares. The rows
    // cross-check each other: normal(10,2.5) with seed 42 is 10 + 2.5 * 0.07017, and 0.07017
    // squared is the chi_square(1) value 0.004924 for the same seed, with the same seed
    // afterwards.
    const struct {
        RealCase c;
        std::pair<double, int32_t> got;
    } rows[] = {
        {{"normal(0,1)", 1, 0.5507972970588726, 772999773}, run(1, [](int32_t *s) { return __VKR_normal(s, 0.0, 1.0); })},
        {{"normal(10,2.5)", 42, 10.175433247014485, 1171637142},
         run(42, [](int32_t *s) { return __VKR_normal(s, 10.0, 2.5); })},
        {{"normal(0,1)", 12345, -0.048626953530133424, -438629137},
         run(12345, [](int32_t *s) { return __VKR_normal(s, 0.0, 1.0); })},
        {{"exponential(3)", 42, 21.900968937551415, 2900899}, run(42, [](int32_t *s) { return __VKR_exponential(s, 3.0); })},
        {{"exponential(1)", 12345, 1.6168421670531699, 852656806},
         run(12345, [](int32_t *s) { return __VKR_exponential(s, 1.0); })},
        {{"poisson(4.5)", 12345, 4.0, 1639408594}, run(12345, [](int32_t *s) { return __VKR_poisson(s, 4.5); })},
        {{"poisson(20)", 7, 9.0, 31362789}, run(7, [](int32_t *s) { return __VKR_poisson(s, 20.0); })},
        {{"poisson(0)", 42, 0.0, 2900899}, run(42, [](int32_t *s) { return __VKR_poisson(s, 0.0); })},
        {{"chi_square(1)", 42, 0.004924291865287277, 1171637142}, run(42, [](int32_t *s) { return __VKR_chi_square(s, 1); })},
        {{"chi_square(4)", 42, 15.460801784435528, -1501269880}, run(42, [](int32_t *s) { return __VKR_chi_square(s, 4); })},
        {{"chi_square(5)", 42, 3.300328512616462, 1525974228}, run(42, [](int32_t *s) { return __VKR_chi_square(s, 5); })},
        {{"t(3)", 42, -1.026400569240206, -983490107}, run(42, [](int32_t *s) { return __VKR_t(s, 3); })},
        {{"t(1)", 12345, -26.83519629438821, 1580485141}, run(12345, [](int32_t *s) { return __VKR_t(s, 1); })},
        {{"erlang(3,2)", 42, 5.603821512814225, -2108881687}, run(42, [](int32_t *s) { return __VKR_erlangian(s, 3, 2.0); })},
        {{"erlang(2,1.5)", 12345, 1.2934259857529886, -438629137},
         run(12345, [](int32_t *s) { return __VKR_erlangian(s, 2, 1.5); })},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.c.what << " seed " << row.c.seed);
        EXPECT_TRUE(SameBits(row.c.result, row.got.first));
        EXPECT_EQ(row.c.seedAfter, row.got.second);
    }
}

TEST(RandomDeviates, DrawCounts)
{
    // Poisson with mean 0: p = 1, one draw, result 0.
    int32_t seed = 99;
    EXPECT_EQ(__VKR_poisson(&seed, 0.0), 0.0);
    EXPECT_EQ(seed, lcgNext(99));

    // Chi-square with one degree is the square of one normal deviate: the
    // same draws, no exponential afterwards.
    int32_t a = 2024, b = 2024;
    const double z = __VKR_normal(&a, 0.0, 1.0);
    EXPECT_TRUE(SameBits(z * z, __VKR_chi_square(&b, 1)));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, lcgNext(2024));   // at least two uniforms

    // Erlang with k draws exactly k uniforms.
    seed = 5;
    // The deviate is dropped because this check is about the seed: three stages must equal three
    // nested steps.
    __VKR_erlangian(&seed, 3, 1.0);
    EXPECT_EQ(seed, lcgNext(lcgNext(lcgNext(5))));
}

TEST(RandomRounding, HalvesAwayFromZeroAndTruncation)
{
    // Rounding halves to even would give 2 here, so this input tells the two rules apart.
    EXPECT_EQ(vkr::roundHalfAway(2.5), 3);
    EXPECT_EQ(vkr::roundHalfAway(-2.5), -3);
    EXPECT_EQ(vkr::roundHalfAway(-0.4), 0);
    EXPECT_EQ(vkr::roundHalfAway(2.49), 2);
    EXPECT_EQ(vkr::truncToInt32(1.9), 1);
    EXPECT_EQ(vkr::truncToInt32(-1.9), -1);
    // A plain cast of a value outside the int32_t range, or of NaN, is undefined in C++. The
    // function gives INT32_MIN for both.
    EXPECT_EQ(vkr::truncToInt32(3e9), INT32_MIN);
    EXPECT_EQ(vkr::truncToInt32(std::nan("")), INT32_MIN);
}

}  // namespace
