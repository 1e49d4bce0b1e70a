// The charge-port builds that edit A059 (initial polarisation, offset, net
// charge, the port's value) through their libraries: the builds that load alike, before or after the first initial
// step or always; initial steps that change nothing; initial values that are
// exact negations of A059's; the stated starting points and voltages of the
// layer; zeros and NaN in the saved slots; the polarisation port's extra
// Jacobian entry.
#include <cmath>
#include <limits>

#include "fet_library_rig.h"

namespace fetrig {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds that load the same values for every input: A055 and A056 (the same
// record), A066 and A067 (their offsets differ but enter the net charge
// weighted by -0.0); A068 and A069 load A066's values while the offset is
// finite, with another offset in their slots.
TEST(ChargePortBuilds, BuildsThatLoadAlike) {
    for (double p11 : {7.07, -7.07, 0.0, -0.0, kInf, kNaN}) {
        const std::string at = " feCoeffP " + std::to_string(p11);
        expectSameSequence("A055", "A056", withCoeffP(p11), "A056" + at);
        expectSameSequence("A066", "A067", withCoeffP(p11), "A067" + at, false);
    }
    for (const char *b : {"A068", "A069"}) {
        expectSameSequence("A066", b, deviceReals(), b, false);
        const auto x = runSequence("A066", deviceReals()), y = runSequence(b, deviceReals());
        EXPECT_NE(x[2].rv[kQginit], y[2].rv[kQginit]) << b;
    }
}

// Before the first initial step since set-up or a reset the offset is 0 in
// every build, so builds that differ only in it load alike: A072, A058,
// A054 as A059; A055, A056, A061 as A166; A173 as A174.
TEST(ChargePortBuilds, AlikeBeforeTheInitialStep) {
    for (const char *b : {"A072", "A058", "A054"})
        expectSameSequence("A059", b, deviceReals(), b, false, kBeforeInitialStep);
    for (const char *b : {"A055", "A056", "A061"})
        expectSameSequence("A166", b, deviceReals(), b, false, kBeforeInitialStep);
    expectSameSequence("A173", "A174", deviceReals(), "A174", false, kBeforeInitialStep);
}

// A load in which the initial step fires loads what the next load at the
// same solution loads: the offset is a constant (A072, A074), a zero
// without the gate charge's derivatives (A063, A171: W0 at pInit +0.0 or
// with 0.0 times them), or weighted out of the net charge (A066, A067,
// A058).
TEST(ChargePortBuilds, InitialStepsThatChangeNoLoad) {
    for (const char *b : {"A072", "A074", "A063", "A066", "A067", "A171", "A058"}) {
        for (const Point &p : points()) {
            Device d(b);
            d.loadAt(points()[2]);
            d.ldr.initialStep = true;
            const Loads e = d.loadAt(p), er = d.loadAt(p, false);
            d.ldr.initialStep = false;
            EXPECT_EQ(d.loadAt(p), e) << b;
            EXPECT_EQ(d.loadAt(p, false), er) << b;
        }
    }
}

// -0.67*feCoeffP against 0.67*feCoeffP: the initial voltage, the cube are
// the exact negations, the fourth power the same.
TEST(ChargePortBuilds, NegatedInitialValues) {
    for (auto [a, b] : {std::pair{"A059", "A061"}, std::pair{"A054", "A055"}, std::pair{"A072", "A074"},
                        std::pair{"A059", "A057"}}) {
        for (double p11 : {7.07, -3.5}) {
            Device x(a, withCoeffP(p11)), y(b, withCoeffP(p11));
            x.loadAt(points()[0]);
            y.loadAt(points()[0]);
            for (int s : {kPInit, kPInit3, kVfeInit}) EXPECT_TRUE(sameBits(y.rv(s), -x.rv(s))) << b << " " << s;
            EXPECT_TRUE(sameBits(y.rv(kPInit4), x.rv(kPInit4))) << b;
        }
    }
}

// The layer's stated starting points at the initial step and its voltage.
// The constants give E(0.67*P11)*feThick = -0.9593058660514643*P9*P29.
TEST(ChargePortBuilds, StartingPointsAndVoltages) {
    const std::vector<double> r = deviceReals();
    const double P9 = r[9], P11 = r[11], P29 = r[29], v = 0.9593058660514643 * P9 * P29;
    {
        Device d("A059");
        d.loadAt(points()[0]);
        EXPECT_NEAR(d.rv(kVfeInit), -v, 1e-12 * v);
    }
    // A072 and A074 at Qg = 0 carry their initial voltages alone; A074 at
    // Pfe = -0.67*P11 twice that.
    for (auto [b, sign] : {std::pair{"A072", -1.0}, std::pair{"A074", 1.0}}) {
        Device d(b);
        d.loadAt(points()[0]);
        EXPECT_NEAR(d.rv(kVfeInit), sign * v, 1e-12 * v) << b;
        EXPECT_EQ(d.rv(kQginit), 0.0);
    }
    {
        Device d("A074");
        d.loadAt(points()[0]);
        const double a = d.rv(kFeLawA), b = d.rv(kFeLawB), P = -0.67 * P11;
        EXPECT_NEAR(P29 * ((a + a) * P + (4.0 * b) * (P * (P * P))) + d.rv(kVfeInit), 2.0 * v, 1e-12 * v);
    }
    // A166 starts at +P11, a zero of the field: Vfe is its initial voltage.
    {
        Device d("A166");
        d.ldr.initialStep = true;
        d.loadAt(points()[0]);
        EXPECT_NEAR(d.rv(kPol), P11, 1e-12 * P11);
        EXPECT_NEAR(d.rv(kVfe), v, 1e-9 * v);
        EXPECT_NEAR(d.rv(kVfeInit), v, 1e-12 * v);
    }
    // A065 and A173 start at -P11, A071 and A174 at +P11, with no voltage;
    // the layer's slope there is -4*feA: after the initial step the layer
    // row's node entries are feThick*(-4*feA) times the polarisation's
    // derivatives (A059's port row).
    for (auto [b, start] : {std::pair{"A065", -1.0}, std::pair{"A173", -1.0}, std::pair{"A071", 1.0},
                            std::pair{"A174", 1.0}}) {
        Device d(b), ref("A059");
        d.ldr.initialStep = true;
        d.loadAt(points()[0]);
        EXPECT_NEAR(d.rv(kPol), start * P11, 1e-12 * P11) << b;
        EXPECT_NEAR(d.rv(kVfe), 0.0, 1e-9 * v) << b;
        d.ldr.initialStep = false;
        const Loads l = d.loadAt(points()[0]), a = ref.loadAt(points()[0]);
        const double slope = P29 * -4.0 * d.rv(kFeLawA);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(l.jac[10 + k], slope * a.jac[18 + k], 1e-8 * std::fabs(slope * a.jac[18 + k]) + 1e-30)
                << b << " " << k;
    }
    // After the initial step A174's net charge exceeds A173's by
    // 2*feArea*P11, its polarisation by 2*P11.
    {
        Device x("A173"), y("A174");
        x.ldr.initialStep = y.ldr.initialStep = true;
        x.loadAt(points()[0]);
        y.loadAt(points()[0]);
        x.ldr.initialStep = y.ldr.initialStep = false;
        x.loadAt(points()[1]);
        y.loadAt(points()[1]);
        const double area = x.feArea();
        EXPECT_NEAR(y.rv(kQgnet) - x.rv(kQgnet), 2.0 * area * P11, 1e-12 * area * P11);
        EXPECT_NEAR(y.rv(kPol) - x.rv(kPol), 2.0 * P11, 1e-12 * P11);
    }
    // A171's port carries the gate charge: A059's row times feArea.
    {
        Device x("A059"), y("A171");
        for (const Point &p : points()) {
            const Loads a = x.loadAt(p), c = y.loadAt(p);
            const double area = x.feArea();
            EXPECT_EQ(c.rhs[7], y.rv(kQgCore) - p.qin);
            EXPECT_EQ(a.rhs[7], x.rv(kQgCore) / area - p.qin);
            EXPECT_EQ(x.rv(kQgCore), y.rv(kQgCore));
            for (int k = 18; k < 24; ++k)
                EXPECT_NEAR(c.jac[k], a.jac[k] * area, 1e-12 * std::fabs(c.jac[k]) + 1e-30) << k;
        }
    }
}

// Zeros and NaN in the saved slots. The builds with the constant initial
// polarisation store +0.0 for it also for a NaN feCoeffP, and an initial
// voltage that is a zero with feThick's sign. A non-finite gate charge at
// an initial step leaves a NaN offset in the W0 and -0.0-weighted builds
// until a finite initial step or a reset; A072 and A074 keep +0.0 whatever
// the gate charge. Past |feCoeffP| = 1.728e77 the initial voltage is NaN at
// +-0.67, not in A064, whose offset an infinite feCoeffP makes NaN.
TEST(ChargePortBuilds, ZerosAndNaNInTheSlots) {
    for (const char *b : {"A064", "A070", "A065", "A071", "A063", "A066", "A068", "A172", "A173", "A174"}) {
        for (double thick : {1e-8, -1e-8}) {
            std::vector<double> r = withCoeffP(kNaN);
            Device nan(b, r);
            nan.loadAt(points()[0]);
            EXPECT_TRUE(sameBits(nan.rv(kPInit), 0.0)) << b;
            r = deviceReals();
            r[29] = thick;
            Device d(b, r);
            d.loadAt(points()[0]);
            EXPECT_TRUE(sameBits(d.rv(kVfeInit), std::copysign(0.0, thick))) << b << " feThick " << thick;
        }
    }
    Point bad = points()[0];
    bad.gfe = kNaN;
    for (const char *b : {"A054", "A063", "A058", "A066", "A168", "A169"}) {
        Device d(b);
        d.ldr.initialStep = true;
        d.loadAt(bad);
        EXPECT_TRUE(std::isnan(d.rv(kQginit))) << b;
        d.ldr.initialStep = false;
        d.loadAt(points()[0]);
        EXPECT_TRUE(std::isnan(d.rv(kQginit))) << b;
        d.ldr.initialStep = true;
        d.loadAt(points()[0]);
        EXPECT_TRUE(std::isfinite(d.rv(kQginit))) << b;
        d.loadAt(bad);
        d.ldr.initialStep = false;
        d.m().resetMemoryStates(*d.x);
        d.loadAt(points()[0]);
        EXPECT_EQ(d.rv(kQginit), 0.0) << b;
    }
    for (const char *b : {"A072", "A074"}) {
        Device d(b);
        d.ldr.initialStep = true;
        for (const Point &p : {bad, points()[0], points()[3]}) {
            d.loadAt(p);
            EXPECT_TRUE(sameBits(d.rv(kQginit), 0.0)) << b;
        }
    }
    for (const char *b : {"A059", "A061", "A064"}) {
        Device d(b, withCoeffP(2e77));
        d.loadAt(points()[0]);
        if (std::string(b) == "A064") {
            EXPECT_EQ(d.rv(kVfeInit), 0.0);
        } else {
            EXPECT_TRUE(std::isnan(d.rv(kVfeInit))) << b;
            EXPECT_TRUE(std::isnan(d.rv(kVfe))) << b;
        }
        Device f(b, withCoeffP(1e77));
        f.loadAt(points()[0]);
        EXPECT_TRUE(std::isfinite(f.rv(kVfeInit))) << b;
    }
    Device d("A064", withCoeffP(kInf));
    d.ldr.initialStep = true;
    d.loadAt(points()[0]);
    EXPECT_EQ(d.rv(kVfeInit), 0.0);
    EXPECT_TRUE(std::isnan(d.rv(kQginit)));
}

// The polarisation port (A170 and its builds): its row is the polarisation,
// with the derivatives of the net charge and one entry more (static
// Jacobian 24, against the integral's variable): 0/feArea added to the
// zeroed entry, +0.0 also for a negative area; at the initial step the
// row's node entries are 0.0 as the layer's.
TEST(ChargePortBuilds, PolarisationPort) {
    for (const char *b : {"A170", "A168", "A169", "A167", "A172", "A173", "A174"}) {
        for (const Point &p : points()) {
            Device d(b);
            const Loads l = d.loadAt(p);
            ASSERT_EQ(l.jac.size(), 29u) << b;
            EXPECT_EQ(l.rhs[7], d.rv(kPol) - p.qin) << b;
            EXPECT_TRUE(sameBits(l.jac[24], 0.0)) << b;
            EXPECT_EQ(l.jac[25], 1.0);
            EXPECT_EQ(l.jac[26], -1.0);
            EXPECT_EQ(l.jac[27], 1.0);
            EXPECT_EQ(l.jac[28], -1.0);
        }
    }
    // Before the initial step the row and its node entries are A059's.
    for (const Point &p : points()) {
        Device x("A059"), y("A170");
        const Loads a = x.loadAt(p), c = y.loadAt(p);
        EXPECT_TRUE(sameBits(c.rhs, a.rhs));
        EXPECT_TRUE(sameBits(head(c.jac, 24), head(a.jac, 24)));
    }
    {
        Device d("A170");
        d.ldr.initialStep = true;
        const Loads e = d.loadAt(points()[0]);
        for (int k = 10; k < 16; ++k) EXPECT_TRUE(sameBits(e.jac[k], 0.0)) << k;
        for (int k = 18; k < 24; ++k) EXPECT_TRUE(sameBits(e.jac[k], 0.0)) << k;
        // The newer forms keep their node entries at the initial step.
        Device w("A168");
        w.ldr.initialStep = true;
        const Loads c = w.loadAt(points()[0]);
        EXPECT_NE(c.jac[18], 0.0);
    }
    std::vector<double> r = deviceReals();
    r[10] = 0.5e-7;  // gateLength below lengthReduction: a negative area
    Device n("A170", r);
    ASSERT_LT(n.feArea(), 0.0);
    EXPECT_TRUE(sameBits(n.loadAt(points()[0]).jac[24], 0.0));
}

}  // namespace
}  // namespace fetrig
