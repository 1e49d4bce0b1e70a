// The initial-step frame's gate-layer stages on the core alone, over the
// dual number: the net charge's partials against the nodes are the gate
// charge's less the offset's, each formed only where they depend on the
// node, so that a -0.0 partial of the gate charge stays -0.0 where the offset
// is held and the integral's zero weight adds nothing to the node columns;
// the integral's own partial is 0.0. The records keep the 117-slot map.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "../../../modules/ferroelectric_transistor/fet_builds.h"
#include "fet_device.h"

namespace {

using namespace vkr::fet;
using D = vkr::Dual<9>;
constexpr int kIdtCol = 8;

static_assert(A090Traits::rvCount == 117 && A100Traits::rvCount == 117);
static_assert(std::bit_cast<std::array<int, kNamedQuantities>>(A090Traits::slots) ==
              std::bit_cast<std::array<int, kNamedQuantities>>(kSlotsWithInitialPolarisation));
static_assert(A090Traits::heldSlots.count() == 2, "nBody and uBal held");

bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// The gate charge: partials -0.0, +0.0, 1.5, -2.0 against gfe, si, di, d;
// none against s and b.
D gateCharge() {
    D q;
    q.v = 3e-15;
    q.m = 0b1111;
    q.d[0] = -0.0;
    q.d[1] = 0.0;
    q.d[2] = 1.5;
    q.d[3] = -2.0;
    return q;
}

// The net charge of build B with the integral's value y on its column,
// the offset held at 2e-15 or set by the initial step.
template <class B>
D netCharge(bool event, std::array<double, 117> &rv) {
    std::array<double, 33> r = fama::baseDeviceReals();
    const std::array<int32_t, 2> ints{2, 1};
    const Params P{r.data(), ints.data()};
    std::array<double, 2> held{};
    rv.fill(0.0);
    rv[B::slots.Qginit] = 2e-15;
    const Nodes<D> n{};
    Core<B, D> e(P, rv.data(), held.data(), true, n);
    e.invariantLayerCoefficients();
    e.initialPolarisation();
    e.qgi = gateCharge();
    if (event) {
        e.initialCharge();
    } else {
        e.heldInitialCharge();
    }
    return e.layerNetCharge(D::variable(4e-18, kIdtCol));
}

TEST(InitialStepCore, NetChargePartialsKeepTheGateChargesZeros) {
    std::array<double, 117> rv;
    const D q = gateCharge();
    for (bool zeroWeightedOffset : {false, true}) {
        const D net = zeroWeightedOffset ? netCharge<A085Traits>(false, rv) : netCharge<A090Traits>(false, rv);
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(sameBits(net.der(c), q.d[c])) << c << " " << zeroWeightedOffset;
        EXPECT_FALSE(net.dependsOn(4));
        EXPECT_FALSE(net.dependsOn(5));
        EXPECT_TRUE(sameBits(net.der(kIdtCol), 0.0));
        const double want = zeroWeightedOffset ? 4e-18 * 0.0 + (-0.0 * 2e-15 + q.v) : 4e-18 * 0.0 + (q.v - 2e-15);
        EXPECT_TRUE(sameBits(net.v, want));
    }
}

// The integral whole in the net charge (A186): y + (qgi - Qginit), its
// partial 1 on its own column, the gate charge's kept on theirs.
TEST(InitialStepCore, NetChargeWithTheIntegralWhole) {
    std::array<double, 117> rv;
    const D q = gateCharge();
    const D net = netCharge<A186Traits>(false, rv);
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(sameBits(net.der(c), q.d[c])) << c;
    EXPECT_EQ(net.der(kIdtCol), 1.0);
    EXPECT_TRUE(sameBits(net.v, 4e-18 + (q.v - 2e-15)));
}

// At the initial step the offset takes the gate charge's partials: A090's
// net charge has none left (+0.0), A085's keeps them, a -0.0 or +0.0 one
// as +0.0 ((-0.0)*d + d); A053's offset carries 0.0 times them.
TEST(InitialStepCore, NetChargePartialsAtTheInitialStep) {
    std::array<double, 117> rv;
    const D q = gateCharge();
    const D a090 = netCharge<A090Traits>(true, rv), a085 = netCharge<A085Traits>(true, rv),
            a053 = netCharge<A053Traits>(true, rv);
    for (int c = 0; c < 4; ++c) {
        EXPECT_TRUE(sameBits(a090.der(c), 0.0)) << c;
        EXPECT_TRUE(sameBits(a085.der(c), -0.0 * q.d[c] + q.d[c])) << c;
        EXPECT_TRUE(sameBits(a053.der(c), q.d[c] - 0.0 * q.d[c])) << c;
    }
    EXPECT_TRUE(sameBits(a085.der(0), 0.0));
    EXPECT_EQ(a085.der(2), 1.5);
    EXPECT_TRUE(sameBits(a090.der(kIdtCol), 0.0));
}

// A096 sets its offset 0.0*qgi + feArea*pInit at every load and weights it
// by -0.0: the net charge's partials are d + (-0.0)*(0.0*d), the gate
// charge's but a -0.0 turned +0.0.
TEST(InitialStepCore, NetChargeOfTheEveryLoadOffsetWeightedByZero) {
    std::array<double, 117> rv;
    const D q = gateCharge();
    const D net = netCharge<A096Traits>(true, rv);
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(sameBits(net.der(c), -0.0 * (0.0 * q.d[c]) + q.d[c])) << c;
    EXPECT_TRUE(sameBits(net.der(0), 0.0));
    EXPECT_EQ(net.der(3), -2.0);
}

// The field law vanishes at the remanent polarisations: +-sqrt(2)*feCoeffP
// with the factors -0.75 and 0.1875, +-feCoeffP with A194's.
template <class B>
double fieldAt(double polarisation) {
    std::array<double, 33> r = fama::baseDeviceReals();
    const std::array<int32_t, 2> ints{2, 1};
    const Params P{r.data(), ints.data()};
    std::array<double, 117> rv{};
    std::array<double, 2> held{};
    const Nodes<double> n{};
    Core<B, double> e(P, rv.data(), held.data(), true, n);
    e.invariantLayerCoefficients();
    e.layerField(polarisation * e.feArea());
    return rv[B::slots.feE];
}
TEST(InitialStepCore, FieldVanishesAtTheRemanentPolarisation) {
    const std::array<double, 33> r = fama::baseDeviceReals();
    const double P11 = r[11], scale = r[9];
    for (double s : {1.0, -1.0}) {
        EXPECT_NEAR(fieldAt<A190Traits>(s * std::sqrt(2.0) * P11), 0.0, 1e-12 * scale) << s;
        EXPECT_NEAR(fieldAt<A194Traits>(s * P11), 0.0, 1e-12 * scale) << s;
        EXPECT_GT(std::fabs(fieldAt<A190Traits>(s * P11)), 0.1 * scale) << s;
    }
}

}  // namespace
