// The initial-step builds through their libraries: each against A090 over
// one call sequence, the polarisation and the branch row of the load at
// the initial step, the values stated at unit coefficients, the bit rules
// of the initial polarisations, and the offsets without the gate charge or
// weighted by zero.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "fet_library_rig.h"
#include "initial_step_builds.h"
#include "vkr/serialize.h"

namespace fetrig {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The layer's quantities in `_RV` (its initial polarisation, offset, net
// charge, polarisation, field and voltage) and the loaded values they
// reach: rhs_br, jac_br__gfe ... jac_br__b and jac_br__idt.
const std::set<int> kLayerSlots = {kPInit, kPInit3, kPInit4, kVfeInit, kQginit, kQgnet, kPol, 32, 33, kFeField, kVfe};
Loads withoutLayerRow(Loads l) {
    if (l.rhs.size() > 6) l.rhs[6] = 0.0;
    if (!l.jac.empty()) {
        for (int k = 10; k < 16; ++k) l.jac[k] = 0.0;
        l.jac[17] = 0.0;
    }
    return l;
}

// Over the call sequence (runSequence) every build loads A090's values but
// those the layer's row takes, and keeps A090's `_RV` but the layer's.
TEST(InitialStepBuilds, EachLoadsA090sValuesButTheLayersRow) {
    const std::vector<Step> ref = runSequence("A090", deviceReals());
    for (const std::string &b : kInitialStepBuilds) {
        const std::vector<Step> got = runSequence(b, deviceReals());
        ASSERT_EQ(got.size(), ref.size());
        for (size_t k = 0; k < got.size(); ++k) {
            const std::string what = b + ", step " + std::to_string(k);
            ASSERT_EQ(got[k].full.rhs.size(), 8u) << what;
            ASSERT_EQ(got[k].full.jac.size(), 20u) << what;
            EXPECT_EQ(withoutLayerRow(got[k].full), withoutLayerRow(ref[k].full)) << what;
            EXPECT_EQ(withoutLayerRow(got[k].rhs), withoutLayerRow(ref[k].rhs)) << what;
            // Both loads give the same residuals.
            EXPECT_TRUE(sameBits(got[k].full.rhs, got[k].rhs.rhs)) << what;
            EXPECT_TRUE(sameBits(got[k].full.qrhs, got[k].rhs.qrhs)) << what;
            for (int i = 0; i < kNumRV; ++i)
                if (!kLayerSlots.count(i)) {
                    EXPECT_TRUE(sameBits(got[k].rv[i], ref[k].rv[i])) << what << " slot " << i;
                }
            // jac_br__idt is 0.0 for finite values.
            EXPECT_TRUE(sameBits(got[k].full.jac[17], 0.0)) << what;
        }
    }
}

// At the load that sets Qginit the layer starts at -pInit with its branch
// row's node columns 0.0, except where the offset leaves out the gate
// charge (pol = Qg0/feArea - pInit) or enters the net charge with a zero
// weight (pol = Qg/feArea), where those columns carry the gate charge's
// derivatives.
TEST(InitialStepBuilds, PolarisationAndBranchRowAtTheInitialStep) {
    const double P11 = deviceReals()[11];
    for (const InitialStepBuild &b : initialStepBuilds()) {
        Device dev(b.name);
        dev.ldr.initialStep = true;
        for (const Point &p : {points()[0], points()[3]}) {
            const Loads l = dev.loadAt(p);
            const double area = dev.feArea(), qg = dev.rv(kQgCore), pInit = dev.rv(kPInit);
            EXPECT_NEAR(pInit, b.pInit(P11), 1e-12 * P11) << b.name;
            double want = -pInit;
            if (b.offsetZeroWeighted) {
                want = qg / area;
            } else if (b.offset == Offset::WithoutCharge) {
                want = qg / area - pInit;
            }
            EXPECT_NEAR(dev.rv(kPol), want, 1e-9 * P11) << b.name;
            const bool follows = b.offsetZeroWeighted || b.offset == Offset::WithoutCharge;
            for (int k = 10; k < 16; ++k) {
                if (follows) {
                    EXPECT_NE(l.jac[k], 0.0) << b.name << " jac " << k;
                } else {
                    EXPECT_TRUE(sameBits(l.jac[k], 0.0)) << b.name << " jac " << k;
                }
            }
            // Starting at -pInit, where the field is -E(pInit), the layer
            // has no voltage, or minus the initial voltage where that enters
            // with a zero weight.
            if (!follows) {
                const double scale = deviceReals()[9] * deviceReals()[29];
                EXPECT_NEAR(dev.rv(kVfe), b.voltageZeroWeighted ? -dev.rv(kVfeInit) : 0.0, 1e-9 * scale) << b.name;
            }
        }
    }
}

// feCoeffE = feCoeffP = feThick = 1: the stated initial voltages, A093's
// coefficients and powers, and, with the gate charge zero on every load
// (polarity 0, every node at 0 V), A085's and A086's layer voltage on
// every load, the initial step's included.
TEST(InitialStepBuilds, ValuesAtUnitCoefficients) {
    std::vector<double> r = deviceReals();
    r[9] = r[11] = r[29] = 1.0;
    const std::pair<const char *, double> vFeInit[] = {
        {"A093", 0.80859375}, {"A086", 0.80859375}, {"A095", 0.80859375}, {"A085", -0.80859375},
        {"A195", -0.80859375}, {"A088", -0.65625},   {"A098", -0.75},      {"A090", -0.7794277500000001},
    };
    for (auto [b, v] : vFeInit) {
        Device dev(b, r);
        dev.loadAt(points()[0]);
        EXPECT_EQ(dev.rv(kVfeInit), v) << b;
    }
    Device a093("A093", r);
    a093.loadAt(points()[0]);
    EXPECT_EQ(a093.rv(kFeLawA), -0.75);
    EXPECT_EQ(a093.rv(kFeLawB), 0.1875);
    EXPECT_EQ(a093.rv(kPInit), -0.75);
    EXPECT_EQ(a093.rv(kPInit3), -0.421875);
    EXPECT_EQ(a093.rv(kPInit4), 0.31640625);
    // A089 starts at +0.67 where its initial voltage is weighted by zero:
    // the layer voltage there is A090's initial voltage.
    Device a089("A089", r);
    a089.ldr.initialStep = true;
    a089.loadAt(points()[0]);
    EXPECT_NEAR(a089.rv(kVfe), -0.77942775, 1e-9);

    const Point zero{0, 0, 0, 0, 0, 0, 0, 0};
    for (auto [b, v] : {std::pair{"A085", -0.80859375}, std::pair{"A086", 0.80859375}}) {
        Device dev(b, r, {2, 0});
        for (bool event : {false, true, false}) {
            dev.ldr.initialStep = event;
            for (bool full : {true, false}) {
                const Loads l = dev.loadAt(zero, full);
                EXPECT_EQ(dev.rv(kQgCore), 0.0) << b;
                EXPECT_EQ(dev.rv(kVfe), v) << b << (event ? " at the initial step" : "");
                EXPECT_EQ(l.rhs[6], v) << b;
            }
        }
    }
}

// The initial polarisation bit for bit: A097 flips feCoeffP's sign bit (a
// NaN's too), A098 is feCoeffP, A088 its half; A084's polarisation, cube
// and initial voltage are A090's negated; A079 and A078 take the root of
// their coefficients of the same pass.
TEST(InitialStepBuilds, InitialPolarisationBitForBit) {
    const double negNaN = std::bit_cast<double>(std::bit_cast<uint64_t>(kNaN) | (uint64_t(1) << 63));
    auto pInitOf = [](const char *b, double P11, int slot = kPInit) {
        Device dev(b, withCoeffP(P11));
        dev.loadAt(points()[0]);
        return dev.rv(slot);
    };
    for (double P11 : {7.07, -3.0, 0.0, -0.0, kInf, -kInf, kNaN, negNaN}) {
        const uint64_t bits = std::bit_cast<uint64_t>(P11);
        EXPECT_EQ(std::bit_cast<uint64_t>(pInitOf("A097", P11)), bits ^ (uint64_t(1) << 63)) << P11;
        EXPECT_EQ(std::bit_cast<uint64_t>(pInitOf("A098", P11)), bits) << P11;
        if (!std::isnan(P11)) {
            EXPECT_TRUE(sameBits(pInitOf("A088", P11), P11 / 2)) << P11;
        }
    }
    for (double P11 : {7.07, 0.3, -2.0}) {
        for (int slot : {kPInit, kPInit3, kVfeInit})
            EXPECT_TRUE(sameBits(pInitOf("A084", P11, slot), -pInitOf("A090", P11, slot))) << P11 << " " << slot;
    }
    std::vector<double> r = deviceReals();
    r[9] = 1.0;
    r[11] = 0.5;
    Device a079("A079", r), a078("A078", r);
    a079.loadAt(points()[0]);
    a078.loadAt(points()[0]);
    EXPECT_EQ(a079.rv(kPInit), std::sqrt(0.5));
    EXPECT_EQ(a078.rv(kPInit), -std::sqrt(0.5));
    a079.ldr.initialStep = a078.ldr.initialStep = true;
    a079.loadAt(points()[0]);
    a078.loadAt(points()[0]);
    EXPECT_NEAR(a079.rv(kPol), -std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(a078.rv(kPol), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(a079.rv(kVfe), 0.0, 1e-9 * r[29]);
    // Without feCoeffE the root is NaN, and with it the layer voltage.
    r[9] = 0.0;
    Device nan("A079", r);
    nan.loadAt(points()[0]);
    EXPECT_TRUE(std::isnan(nan.rv(kPInit)));
    EXPECT_TRUE(std::isnan(nan.rv(kVfe)));
}

// The initial voltage's zero-weighted seventh-power term is NaN once pInit^4
// overflows: above feCoeffP = 1.7282e77 in A090, 2.3158e77 in A088,
// 1.5439e77 in A093 and 1.1579e77 in A098.
TEST(InitialStepBuilds, InitialVoltageOverflowsToNaN) {
    const std::pair<const char *, double> onsets[] = {
        {"A090", 1.7282e77}, {"A088", 2.3158e77}, {"A093", 1.5439e77}, {"A098", 1.1579e77}};
    for (auto [b, at] : onsets) {
        for (double f : {0.9999, 1.0001}) {
            Device dev(b, withCoeffP(at * f));
            dev.loadAt(points()[0]);
            EXPECT_EQ(std::isnan(dev.rv(kVfeInit)), f > 1.0) << b << " at " << at * f;
        }
    }
}

// A100 and A101 load the same and keep the same `_RV`, the initial step on
// and off, also where feCoeffP = 0 makes the initial voltage NaN.
TEST(InitialStepBuilds, A100AndA101AreTheSame) {
    for (double P11 : {7.07, 0.0}) {
        expectSameSequence("A100", "A101", withCoeffP(P11), "feCoeffP " + std::to_string(P11));
        if (P11 == 0.0) {
            Device dev("A101", withCoeffP(P11));
            dev.loadAt(points()[0]);
            EXPECT_TRUE(std::isnan(dev.rv(kVfeInit)));
        }
    }
}

// Offsets without the gate charge (A053, A084; A099's offset is 0.0*Qg): the
// initial step sets feArea*pInit whatever the bias, exactly so for a
// negative gate charge, and instances biased differently there go on alike.
// (With polarity -1 and the voltages negated every charge is negated: the
// gate charge is negative there.)
TEST(InitialStepBuilds, OffsetWithoutTheGateCharge) {
    for (const char *b : {"A053", "A084", "A099"}) {
        Device x(b, deviceReals(), {2, -1}), y(b, deviceReals(), {2, -1});
        x.ldr.initialStep = y.ldr.initialStep = true;
        x.loadAt(mirrored(points()[3]));
        y.loadAt(mirrored(points()[0]));
        ASSERT_LT(y.rv(kQgCore), 0.0) << b;
        EXPECT_NE(x.rv(kQgCore), y.rv(kQgCore)) << b;
        EXPECT_TRUE(sameBits(y.rv(kQginit), y.feArea() * y.rv(kPInit))) << b;
        EXPECT_TRUE(sameBits(x.rv(kQginit), y.rv(kQginit))) << b;
        x.ldr.initialStep = y.ldr.initialStep = false;
        EXPECT_EQ(x.loadAt(mirrored(points()[1])), y.loadAt(mirrored(points()[1]))) << b;
    }
}

// Offsets weighted by -0.0 in the net charge (A085, A086, A095, A195): the
// initial step changes no load, and any finite restored offset loads like
// the offset 0.
TEST(InitialStepBuilds, OffsetWeightedByZero) {
    for (const char *b : {"A085", "A086", "A095", "A195"}) {
        for (const Point &p : points()) {
            Device at(b), off(b);
            at.ldr.initialStep = true;
            EXPECT_EQ(at.loadAt(p), off.loadAt(p)) << b;
            EXPECT_NE(at.rv(kQginit), 0.0) << b;
            EXPECT_EQ(at.loadAt(p, false), off.loadAt(p, false)) << b;
        }
        Device dev(b);
        dev.loadAt(points()[0]);
        host::Snapshot snap = dev.m().save(*dev.x);
        const Loads zero = dev.loadAt(points()[1]);
        double *block = blockValues(snap);
        for (double q : {1e-12, -3.0, 1e200}) {
            block[kQginit] = q;
            ASSERT_TRUE(dev.m().restore(*dev.x, snap));
            EXPECT_EQ(dev.rv(kQginit), q);
            EXPECT_EQ(dev.loadAt(points()[1]), zero) << b << " Qginit " << q;
        }
    }
}

// With polarity 0 the bias derivatives are signed zeros, and the gate
// charge's derivatives against d, s and b are zeros. Before an initial step
// the net charge passes them on unchanged in either form: A085's, A086's and
// A095's branch row, formed with -0.0 times the held offset, equals A090's,
// formed with the held offset subtracted, bit for bit (a +0.0 added to a
// -0.0 partial would flip the sign of a zero entry).
TEST(InitialStepBuilds, ZeroDerivativesOfTheNetChargeKeepTheirSign) {
    for (const Point &p : points()) {
        Device ref("A090", deviceReals(), {2, 0});
        const Loads a = ref.loadAt(p);
        int zeros = 0;
        for (int k = 10; k < 16; ++k) zeros += a.jac[k] == 0.0;
        EXPECT_EQ(zeros, 3);
        for (const char *b : {"A085", "A086", "A095"}) {
            Device dev(b, deviceReals(), {2, 0});
            const Loads l = dev.loadAt(p);
            for (int k = 10; k < 16; ++k) EXPECT_TRUE(sameBits(l.jac[k], a.jac[k])) << b << " jac " << k;
        }
    }
}

}  // namespace
}  // namespace fetrig
