// Seed records of random-number call sites and the distribution functions:
// seeds across evaluations and accepted points, value and pointer forms,
// rounding of the integer forms, argument errors; the older release's seed
// plumbing and its host-drawn distributions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/sim.h"
#include "vkr/distrib.h"
#include "vkr/memory.h"
#include "vkr/random.h"

namespace {

::testing::AssertionResult SameBits(double expected, double actual)
{
    if (std::memcmp(&expected, &actual, sizeof(double)) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << "expected " << expected << ", got " << actual;
}

struct DistFixture : ::testing::Test {
    host::Sim sim;
    host::Instance inst{sim, nullptr, host::InstanceSpec{}};
    std::vector<VKR_RandomDesc *> descs;

    VKR_RandomDesc *make()
    {
#if VKR_NEWER_RELEASE
        VKR_RandomDesc *d = VKR_createRandomDesc(0, inst.raw());
#else
        VKR_RandomDesc *d = VKR_createRandomDesc(inst.raw());
#endif
        descs.push_back(d);
        return d;
    }
    ~DistFixture() override
    {
        for (VKR_RandomDesc *d : descs)
            VKR_free(d);
    }
    std::vector<std::string> errors() const { return sim.messageTexts(VKR_MSG_ERROR); }
    std::vector<std::string> warnings() const { return sim.messageTexts(VKR_MSG_WARNING); }
};

using DistSeeds = DistFixture;

TEST_F(DistSeeds, RecordTakesTheHostsInitialSeed)
{
    sim.nextSeed = 500;
    VKR_RandomDesc *a = make();
    VKR_RandomDesc *b = make();
    EXPECT_EQ(a->inst, inst.raw());
    EXPECT_EQ(a->acceptedSeed, 500);
    EXPECT_EQ(b->acceptedSeed, 501);   // one host seed per call site
    EXPECT_EQ(a->workingSeed, 0);
    EXPECT_EQ(sim.log.count("pGetInitialSeed"), 2u);
#if VKR_NEWER_RELEASE
    EXPECT_EQ(a->flags, 0);
    VKR_RandomDesc *c = VKR_createRandomDesc(3, inst.raw());
    descs.push_back(c);
    EXPECT_EQ(c->flags, VKR_RANDOM_OPTION);   // only the lowest option bit, no accepted mark
#endif
}

// A transient: every time point is evaluated three times (Newton iterations)
// and then accepted. Re-evaluations repeat the point's numbers; each accepted
// point moves the sequence on by exactly its own draws.
TEST_F(DistSeeds, ReEvaluationsRepeatAndAcceptedPointsAdvance)
{
    sim.nextSeed = 4242;
    VKR_RandomDesc *d = make();
    int32_t reference = 4242;
    for (int point = 0; point < 4; ++point) {
        int32_t first = 0, second = 0;
        for (int iter = 0; iter < 3; ++iter) {
            EXPECT_EQ(VKR_randomInitPoint(d), d->acceptedSeed);
            const int32_t r1 = VKR_random(d, nullptr);
            const int32_t r2 = VKR_dist_uniform(d, nullptr, 0, 99);
            if (iter == 0) {
                first = r1;
                second = r2;
            }
            EXPECT_EQ(r1, first) << "point " << point << " iteration " << iter;
            EXPECT_EQ(r2, second);
        }
        EXPECT_EQ(first, __VKR_random(&reference));
        EXPECT_EQ(second, __VKR_rtl_dist_uniform(&reference, 0, 99));
        EXPECT_EQ(VKR_randomAcceptPoint(d), reference);
        EXPECT_EQ(d->acceptedSeed, reference);
    }
}

TEST_F(DistSeeds, PointerFormsDrawOnTheCallSitesSeed)
{
    VKR_RandomDesc *d = make();
    VKR_randomInitPoint(d);
    const int32_t working = d->workingSeed;
    int32_t seed = 77, ref = 77;
    EXPECT_EQ(VKR_random(d, &seed), __VKR_random(&ref));
    EXPECT_EQ(seed, ref);
#if VKR_NEWER_RELEASE
    EXPECT_EQ(d->workingSeed, working);   // the record is not touched
#else
    EXPECT_EQ(d->workingSeed, seed);      // the older release stores the seed back
    (void)working;
#endif
}

TEST_F(DistSeeds, RealUniformEmptyRangeStillDraws)
{
    VKR_RandomDesc *d = make();
    int32_t seed = 12345;
    EXPECT_EQ(VKR_rdist_uniform(d, &seed, 2.0, 1.0), 0.0);
    EXPECT_EQ(seed, 852656806);
    seed = 12345;
    EXPECT_TRUE(SameBits(2.595573853047366, VKR_rdist_uniform(d, &seed, 2.0, 5.0)));
}

TEST_F(DistSeeds, ValueFormsBeforeAnyAcceptedPointReloadTheValue)
{
    VKR_RandomDesc *d = make();
    VKR_randomInitPoint(d);
    const int32_t a = VKR_random2(d, 31);
    const int32_t b = VKR_random2(d, 31);
    EXPECT_EQ(a, b);
    int32_t ref = 31;
    EXPECT_EQ(a, __VKR_random(&ref));
    EXPECT_NE(VKR_rdist2_uniform(d, 32, 0.0, 1.0), VKR_rdist2_uniform(d, 31, 0.0, 1.0));
}

#if VKR_NEWER_RELEASE
TEST_F(DistSeeds, ValueFormsAfterAcceptIgnoreTheValueUntilReset)
{
    VKR_RandomDesc *d = make();
    VKR_randomInitPoint(d);
    int32_t ref = 31;
    EXPECT_EQ(VKR_random2(d, 31), __VKR_random(&ref));
    VKR_randomAcceptPoint(d);
    EXPECT_EQ(d->flags & VKR_RANDOM_ACCEPTED, VKR_RANDOM_ACCEPTED);

    // The record's own sequence goes on, whatever value is passed.
    VKR_randomInitPoint(d);
    EXPECT_EQ(VKR_random2(d, 31), __VKR_random(&ref));
    EXPECT_EQ(VKR_random2(d, 999), __VKR_random(&ref));
    // Re-evaluating the point repeats it.
    VKR_randomInitPoint(d);
    int32_t again = d->acceptedSeed;
    EXPECT_EQ(VKR_random2(d, 5), __VKR_random(&again));

    VKR_randomResetSeed(d);
    EXPECT_EQ(d->flags & VKR_RANDOM_ACCEPTED, 0);
    int32_t fresh = 31;
    EXPECT_EQ(VKR_random2(d, 31), __VKR_random(&fresh));
}

TEST_F(DistSeeds, IntegerFormsAreTheRoundedRealForms)
{
    VKR_RandomDesc *d = make();
    for (int32_t s0 : {1, 42, 12345, -9}) {
        SCOPED_TRACE(s0);
        int32_t a = s0, b = s0;
        EXPECT_EQ(VKR_dist_normal(d, &a, 3, 7), vkr::roundHalfAway(VKR_rdist_normal(d, &b, nullptr, 3.0, 7.0)));
        EXPECT_EQ(VKR_dist_exponential(d, &a, 5), vkr::roundHalfAway(VKR_rdist_exponential(d, &b, nullptr, 5.0)));
        EXPECT_EQ(VKR_dist_poisson(d, &a, 9), vkr::roundHalfAway(VKR_rdist_poisson(d, &b, nullptr, 9.0)));
        EXPECT_EQ(VKR_dist_chi_square(d, &a, 3), vkr::roundHalfAway(VKR_rdist_chi_square(d, &b, nullptr, 3.0)));
        EXPECT_EQ(VKR_dist_t(d, &a, 4), vkr::roundHalfAway(VKR_rdist_t(d, &b, nullptr, 4.0)));
        EXPECT_EQ(VKR_dist_erlang(d, &a, 2, 6), vkr::roundHalfAway(VKR_rdist_erlang(d, &b, nullptr, 2.0, 6.0)));
        EXPECT_EQ(a, b);
    }
    EXPECT_TRUE(errors().empty());
    // The real forms are the generators themselves.
    int32_t a = 42, b = 42;
    EXPECT_TRUE(SameBits(__VKR_normal(&b, 10.0, 2.5), VKR_rdist_normal(d, &a, nullptr, 10.0, 2.5)));
    EXPECT_TRUE(SameBits(__VKR_t(&b, 3), VKR_rdist_t(d, &a, nullptr, 3.9)));   // degrees truncated
    EXPECT_EQ(a, b);
}

TEST_F(DistSeeds, ArgumentErrorsReportThenDrawAnyway)
{
    VKR_RandomDesc *d = make();
    struct Case {
        const char *text;
        double (*call)(VKR_RandomDesc *, int32_t *);
        double (*expected)(int32_t *);
    };
    const Case cases[] = {
        {"poisson distribution must have a positive mean.",
         [](VKR_RandomDesc *r, int32_t *s) { return VKR_rdist_poisson(r, s, nullptr, -2.0); },
         [](int32_t *s) { return __VKR_poisson(s, -2.0); }},
        {"chi_square distribution must have a positive degree_of_freedom.",
         [](VKR_RandomDesc *r, int32_t *s) { return VKR_rdist_chi_square(r, s, nullptr, 0.9); },
         [](int32_t *s) { return __VKR_chi_square(s, 0); }},
        {"t distribution must have a positive degree of freedom",
         [](VKR_RandomDesc *r, int32_t *s) { return VKR_rdist_t(r, s, nullptr, -3.0); },
         [](int32_t *s) { return __VKR_t(s, -3); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        sim.messages.clear();
        sim.controls.clear();
        int32_t s = 42, ref = 42;
        EXPECT_TRUE(SameBits(c.expected(&ref), c.call(d, &s)));
        EXPECT_EQ(s, ref);
        ASSERT_EQ(errors(), std::vector<std::string>{c.text});
        EXPECT_TRUE(sim.exitRequested());
    }
    // A mean that is not a number passes the Poisson test; chi-square with
    // 1.9 degrees truncates to 1 without a message.
    sim.messages.clear();
    int32_t s = 42;
    VKR_rdist_poisson(d, &s, nullptr, std::nan(""));
    int32_t a = 7, ref = 7;
    EXPECT_TRUE(SameBits(__VKR_chi_square(&ref, 1), VKR_rdist_chi_square(d, &a, nullptr, 1.9)));
    EXPECT_TRUE(sim.messages.empty());
    // The integer Poisson form goes through the same check.
    VKR_dist_poisson(d, &s, 0);
    EXPECT_EQ(errors(), std::vector<std::string>{"poisson distribution must have a positive mean."});
}
#endif

TEST_F(DistSeeds, ErlangRoundsKWithAWarningOncePerInstance)
{
    VKR_RandomDesc *d = make();
    int32_t s = 42, ref = 42;
    const double r = VKR_rdist_erlang(d, &s, nullptr, 2.4, 1.5);
#if VKR_NEWER_RELEASE
    EXPECT_TRUE(SameBits(__VKR_erlangian(&ref, 2, 1.5), r));
#else
    (void)r;
    (void)ref;
#endif
    VKR_rdist_erlang(d, &s, nullptr, 2.4, 1.5);
    EXPECT_EQ(warnings(), std::vector<std::string>{"In $rdist_erlang, 'k_stage' is rounded to an integer."});
    EXPECT_TRUE(errors().empty());
    VKR_rdist_erlang(d, &s, nullptr, 3.0000001, 1.5);   // within 1e-6 of an integer
    EXPECT_EQ(warnings().size(), 1u);

    // 0.4 rounds to 0: the warning (on an instance that has not shown it
    // yet), then the error.
    sim.messages.clear();
    host::Instance other{sim, nullptr, host::InstanceSpec{}};
    d->inst = other.raw();
    VKR_rdist_erlang(d, &s, nullptr, 0.4, 1.0);
    EXPECT_EQ(warnings(), std::vector<std::string>{"In $rdist_erlang, 'k_stage' is rounded to an integer."});
#if VKR_NEWER_RELEASE
    EXPECT_EQ(errors(), std::vector<std::string>{"k-stage erlangian distribution must have a positive k"});
#else
    EXPECT_EQ(errors(), std::vector<std::string>{"In $rdist_erlang, 'k_stage' must be positive"});
#endif
    EXPECT_TRUE(sim.exitRequested());
    d->inst = inst.raw();
}

#if !VKR_NEWER_RELEASE
// The older release: integer forms draw on a copy of the seed, keep the
// result and store the advanced seed in the working seed and the variable.
TEST_F(DistSeeds, OlderIntegerFormsStoreResultAndSeed)
{
    VKR_RandomDesc *d = make();
    VKR_randomInitPoint(d);
    int32_t ref = d->workingSeed;
    const int32_t r = VKR_dist_uniform(d, nullptr, -5, 5);
    EXPECT_EQ(r, __VKR_rtl_dist_uniform(&ref, -5, 5));
    EXPECT_EQ(d->lastInt, r);
    EXPECT_EQ(d->workingSeed, ref);

    int32_t seed = 42;
    ref = 42;
    EXPECT_EQ(VKR_dist_normal(d, &seed, 3, 7), vkr::roundHalfAway(__VKR_normal(&ref, 3.0, 7.0)));
    EXPECT_EQ(seed, ref);
    EXPECT_EQ(d->workingSeed, ref);
    EXPECT_EQ(VKR_randomAcceptPoint(d), ref);
    EXPECT_EQ(d->acceptedSeed, ref);

    // Value forms draw on a private copy; the pointer form stores the
    // advanced copy in the working seed.
    const int32_t a = VKR_dist2_uniform(d, 9, 0, 1000);
    const int32_t b = VKR_dist2_uniform(d, 9, 0, 1000);
    EXPECT_EQ(a, b);
    int32_t nine = 9;
    EXPECT_EQ(a, __VKR_rtl_dist_uniform(&nine, 0, 1000));
    EXPECT_EQ(d->workingSeed, nine);
}

TEST_F(DistSeeds, OlderIntegerFormArgumentChecks)
{
    VKR_RandomDesc *d = make();
    struct Case {
        int32_t (*call)(VKR_RandomDesc *, int32_t *);
        const char *error;   // null: silent
    };
    const Case cases[] = {
        {[](VKR_RandomDesc *r, int32_t *s) { return VKR_dist_exponential(r, s, 0); }, nullptr},
        {[](VKR_RandomDesc *r, int32_t *s) { return VKR_dist_poisson(r, s, -1); }, nullptr},
        {[](VKR_RandomDesc *r, int32_t *s) { return VKR_dist_chi_square(r, s, 0); },
         "In $dist_chi_square(degree_of_freedom), degree_of_freedom must be positive"},
        {[](VKR_RandomDesc *r, int32_t *s) { return VKR_dist_t(r, s, -2); },
         "In $dist_t(degree_of_freedom), degree_of_freedom must be positive"},
        {[](VKR_RandomDesc *r, int32_t *s) { return VKR_dist_erlang(r, s, 0, 3); }, "In $dist_erlang, 'k' must be positive"},
    };
    for (const Case &c : cases) {
        sim.messages.clear();
        sim.controls.clear();
        int32_t seed = 42;
        EXPECT_EQ(c.call(d, &seed), 0);
        EXPECT_EQ(seed, 42);   // no draw
        if (c.error) {
            EXPECT_EQ(errors(), std::vector<std::string>{c.error});
            EXPECT_TRUE(sim.exitRequested());
        } else {
            EXPECT_TRUE(sim.messages.empty());
        }
    }
}

TEST_F(DistSeeds, OlderRealFormsOnRandomDraws)
{
    VKR_RandomDesc *d = make();
    auto unit = [](int32_t r) { return (r / 2147483647.0 + 1) * 0.5; };

    int32_t seed = 12345, ref = 12345;
    double u = unit(__VKR_random(&ref));
    EXPECT_TRUE(SameBits(-2.5 * std::log(u + 1e-300), VKR_rdist_exponential(d, &seed, nullptr, 2.5)));
    EXPECT_EQ(seed, ref);

    seed = 7;
    ref = 7;
    double product = 1.0;
    for (int i = 0; i < 3; ++i)
        product *= unit(__VKR_random(&ref));
    EXPECT_TRUE(SameBits(-(2.0 / 3) * std::log(product), VKR_rdist_erlang(d, &seed, nullptr, 3.0, 2.0)));
    EXPECT_EQ(seed, ref);

    // Poisson: the smallest n whose cumulative probability exceeds u.
    for (int32_t s0 : {1, 99, 12345, 424242}) {
        seed = s0;
        ref = s0;
        const double x = unit(__VKR_random(&ref)) + 1e-300;
        const double mean = 3.5;
        double cumulative = 0, term = std::exp(-mean);
        int n = 0;
        for (;; ++n) {
            if (n > 0)
                term *= mean / n;
            cumulative += term;
            if (cumulative > x)
                break;
        }
        EXPECT_EQ(VKR_rdist_poisson(d, &seed, nullptr, mean), n) << "seed " << s0;
        EXPECT_EQ(seed, ref);
    }
}

// Normal, chi-square and t draw from the host's generator: the seed goes to
// pSetRandomSeed, each draw is one pGetInitialSeed value over 2147483647, and
// one further host draw becomes the new seed. The test host's generator gives
// seed, seed + 1, ... after pSetRandomSeed.
TEST_F(DistSeeds, OlderHostDrawnDistributions)
{
    VKR_RandomDesc *d = make();
    const int32_t S = 1000000000;
    auto v = [](int32_t r) { return r / 2147483647.0; };
    auto polar = [&](int32_t first, double mean, double dev) {
        const double v1 = v(first), v2 = v(first + 1);
        const double s = v1 * v1 + v2 * v2;
        return mean + v1 * std::sqrt(-2.0 * std::log(s) / s) * dev;
    };

    int32_t seed = S;
    EXPECT_TRUE(SameBits(polar(S, 1.5, 0.25), VKR_rdist_normal(d, &seed, nullptr, 1.5, 0.25)));
    EXPECT_EQ(sim.setSeeds, std::vector<int32_t>{S});
    EXPECT_EQ(seed, S + 2);
    EXPECT_EQ(d->workingSeed, S + 2);

    // Three degrees: one unit draw for the even part, then a normal deviate.
    seed = S;
    const double z = polar(S + 1, 0.0, 1.0);
    const double chi = -2.0 * std::log((v(S) + 1) * 0.5) + z * z;
    EXPECT_TRUE(SameBits(chi, VKR_rdist_chi_square(d, &seed, nullptr, 3.0)));
    EXPECT_EQ(seed, S + 3);

    seed = S;
    const double chi2 = -2.0 * std::log((v(S) + 1) * 0.5);
    EXPECT_TRUE(SameBits(polar(S + 1, 0.0, 1.0) / std::sqrt(chi2 / 2), VKR_rdist_t(d, &seed, nullptr, 2.0)));
    EXPECT_EQ(seed, S + 3);
    EXPECT_TRUE(errors().empty());

    sim.messages.clear();
    seed = S;
    VKR_rdist_chi_square(d, &seed, nullptr, 0.5);
    VKR_rdist_t(d, &seed, nullptr, 0.0);
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "In $rdist_chi_square(degree_of_freedom), degree_of_freedom must be positive",
                            "In $rdist_t(degree_of_freedom), degree_of_freedom must be positive"}));
}

TEST_F(DistSeeds, OlderHostDrawnFormsNeedASeedVariable)
{
    VKR_RandomDesc *d = make();
    EXPECT_DEATH(VKR_rdist_normal(d, nullptr, nullptr, 0.0, 1.0), "seed != 0");
}
#endif

}  // namespace
