// The guarded exponential of the newer release's transistor builds over the
// number type: e^x up to 500 with e^x as the chain-rule factor, e^500 with
// the factor 0 above it, for +inf and for NaN; the softplus that uses it
// evaluates its exponential only up to 40, where both agree bit for bit.
#include "vkr/records.h"
#if VKR_NEWER_RELEASE

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../../modules/ferroelectric_transistor/fet_core.h"

namespace {

using vkr::Dual;
using namespace vkr::fet;

constexpr double kE500 = 1.4035922178528375e217;

TEST(FetGuardedExp, ValueAndChainFactor) {
    struct Case {
        double x, value, factor;
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case &c : {Case{-3.0, std::exp(-3.0), std::exp(-3.0)}, Case{500.0, std::exp(500.0), std::exp(500.0)},
                          Case{600.0, kE500, 0.0}, Case{800.0, kE500, 0.0}, Case{inf, kE500, 0.0},
                          Case{nan, kE500, 0.0}}) {
        EXPECT_EQ(channelExp<true>(c.x), c.value) << c.x;
        const auto e = channelExp<true>(Dual<2>::variable(c.x, 1));
        EXPECT_EQ(e.v, c.value) << c.x;
        EXPECT_EQ(e.der(1), c.factor) << c.x;
        EXPECT_EQ(e.der(0), 0.0);
    }
    // The unguarded one overflows where the guarded one holds.
    EXPECT_EQ(channelExp<false>(800.0), inf);
    EXPECT_TRUE(std::isnan(channelExp<false>(nan)));
    // The logistic weight of a guarded exponential.
    EXPECT_EQ(1.0 / (channelExp<true>(1800.0) + 1.0), 7.124576406741285e-218);
}

TEST(FetGuardedExp, SoftplusAgreesBelowItsCut) {
    for (double x : {-700.0, -36.0, 0.0, 12.5, 40.0}) {
        const auto u = Dual<1>::variable(x, 0);
        const auto g = softplus<true>(u, 1.0), p = softplus<false>(u, 1.0);
        EXPECT_EQ(g.v, p.v) << x;
        EXPECT_EQ(g.der(0), p.der(0)) << x;
    }
    EXPECT_EQ(softplus<true>(600.0, 1.0), 600.0);
}

}  // namespace

#endif
