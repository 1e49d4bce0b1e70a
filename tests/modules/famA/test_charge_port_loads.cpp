// The charge-port builds' loads through their libraries: the channel rows
// against A002's (one core), the newer release's builds against A059 and
// the stated forms of A043, the initial-step loads, the pairs of builds that
// load alike or with negated initial values, the guarded exponentials and
// the ferroelectric law.
#include <cmath>
#include <limits>

#include "fet_library_rig.h"

namespace fetrig {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ChargePortLoads, ChannelRowsAreA002sBitForBit) {
    for (int32_t polarity : {1, -1}) {
        for (int32_t chargeModel : {2, 1}) {
            Device a002("A002", deviceReals(), {chargeModel, polarity});
            Device a059("A059", deviceReals(), {chargeModel, polarity});
            Device a043("A043", deviceReals(), {chargeModel, polarity});
            for (size_t k = 0; k < points().size(); ++k) {
                const Point p = polarity > 0 ? points()[k] : mirrored(points()[k]);
                for (bool full : {true, false}) {
                    const Loads a = a002.loadAt(p, full);
                    ASSERT_EQ(a.rhs.size(), 8u);
                    const std::string what = "point " + std::to_string(k) + " polarity " + std::to_string(polarity) +
                                             " chargeModel " + std::to_string(chargeModel) +
                                             (full ? " full" : " residual");
                    for (Device *d : {&a059, &a043}) {
                        const Loads c = d->loadAt(p, full);
                        ASSERT_EQ(c.rhs.size(), 10u);
                        ASSERT_EQ(c.jac.size(), full ? 28u : 0u);
                        expectChannelRowsEqual(a, c, d->build + " " + what);
                    }
                }
            }
        }
    }
}

// A043 is A059 with the guarded exponentials and an offset without the
// gate charge: before the first initial step they load the same values; at
// the initial step only the layer's branch row and its node columns differ.
TEST(ChargePortLoads, A043LoadsA059sValuesButTheOffset) {
    for (const Point &p : points()) {
        Device a059("A059"), a043("A043");
        EXPECT_EQ(a043.loadAt(p), a059.loadAt(p));
        EXPECT_EQ(a043.loadAt(p, false), a059.loadAt(p, false));
        a059.ldr.initialStep = a043.ldr.initialStep = true;
        Loads c = a043.loadAt(p), a = a059.loadAt(p);
        EXPECT_NE(c.rhs[6], a.rhs[6]);
        for (int k = 10; k < 16; ++k) {
            EXPECT_EQ(a.jac[k], 0.0) << k;
            EXPECT_NE(c.jac[k], 0.0) << k;
            c.jac[k] = a.jac[k];
        }
        c.rhs[6] = a.rhs[6];
        EXPECT_EQ(c, a);
    }
}

// A043's charge port, offset and polarisation as stated for it: the port
// carries the gate charge that drives the layer, Qg = Q(gfe-b) less the
// added overlap, P8*P17*(V(gfe, di) + V(gfe, si)), per layer area; the
// initial step sets Qginit = feArea*pInit whatever Qg is, so that the
// polarisation is Qg/feArea - 0.67*P11 there and afterwards.
TEST(ChargePortLoads, A043sPortOffsetAndPolarisation) {
    for (const Point &p : points()) {
        Device d("A043");
        const std::vector<double> r = deviceReals();
        d.ldr.initialStep = true;
        const Loads l = d.loadAt(p);
        const double area = d.feArea();
        const double Qg = l.qrhs[2] - r[8] * r[17] * ((p.gfe - p.di) + (p.gfe - p.si));
        EXPECT_NEAR(d.rv(kQgCore), Qg, 1e-12 * std::fabs(l.qrhs[2]));
        EXPECT_EQ(l.rhs[7], d.rv(kQgCore) / area - p.qin);
        EXPECT_EQ(d.rv(kPInit), 0.67 * r[11]);
        EXPECT_EQ(d.rv(kQginit), area * d.rv(kPInit));
        EXPECT_NEAR(d.rv(kPol), Qg / area - 0.67 * r[11], 1e-12 * r[11]);
        // A later load keeps the offset, also at another bias.
        d.ldr.initialStep = false;
        d.loadAt(points()[1]);
        EXPECT_EQ(d.rv(kQginit), area * d.rv(kPInit));
    }
}

// Loads in which the initial step fires. A059: the offset carries the gate
// charge's derivatives, so the layer row's node columns (static Jacobian
// 10-15) are exactly 0.0 and only -1.0 against V(g) - V(gfe) remains; the
// port's (18-23) are those of any load. The newer builds' offsets carry 0.0
// times them: 10-15 are those of the next load at the same solution.
TEST(ChargePortLoads, InitialStepLoads) {
    for (const Point &p : points()) {
        {
            Device d("A059");
            d.ldr.initialStep = true;
            const Loads e = d.loadAt(p);
            d.ldr.initialStep = false;
            const Loads n = d.loadAt(p);
            for (int k = 10; k < 16; ++k) EXPECT_TRUE(sameBits(e.jac[k], 0.0)) << k;
            EXPECT_EQ(e.jac[25], -1.0);
            EXPECT_TRUE(sameBits(head(std::vector<double>(e.jac.begin() + 18, e.jac.end()), 6),
                                 head(std::vector<double>(n.jac.begin() + 18, n.jac.end()), 6)));
            EXPECT_NE(n.jac[10], 0.0);
        }
        for (const char *b : {"A043", "A042", "A044", "A045", "A132"}) {
            Device d(b);
            d.ldr.initialStep = true;
            const Loads e = d.loadAt(p);
            d.ldr.initialStep = false;
            const Loads n = d.loadAt(p);
            EXPECT_EQ(e, n) << b << ": the same solution and offset";
            EXPECT_NE(e.jac[10], 0.0) << b;
        }
    }
}

// At V(di) = V(si) the saturation function is 0 and its derivative that of
// vdsInt over vdsat: the channel row's derivative against V(di) is
// qInvShift*vInj*gateWidth/vdsat, against V(si) its negation, against the
// other nodes 0.0; for either polarity.
TEST(ChargePortLoads, ChannelDerivativesAtZeroDrainSourceVoltage) {
    for (int32_t polarity : {1, -1}) {
        for (const char *b : {"A059", "A043"}) {
            Device d(b, deviceReals(), {2, polarity});
            const Point p = polarity > 0 ? points()[4] : mirrored(points()[4]);
            const Loads l = d.loadAt(p);
            EXPECT_EQ(l.rhs[0], 0.0);
            const double g = d.rv(kQInvShift) * d.rv(kVInj) * deviceReals()[17] / d.rv(kVdsat);
            EXPECT_NEAR(l.jac[2], g, 1e-12 * g) << b << " polarity " << polarity;
            EXPECT_EQ(l.jac[1], -l.jac[2]);
            for (int k : {0, 3, 4, 5}) EXPECT_EQ(l.jac[k], 0.0) << b << " " << k;
        }
    }
}


// A062's zero weight -0.0 of feCoeffP in the offset changes nothing for a
// finite non-zero or +0 feCoeffP; A044's and A045's sums (-0.0 or 0.0 times
// feCoeffP, plus the constant +0.0) are the same for every feCoeffP.
TEST(ChargePortLoads, BuildsThatLoadAlike) {
    for (double p11 : {7.07, -7.07, 0.0, 1e-300}) {
        expectSameSequence("A059", "A062", withCoeffP(p11), "A062 feCoeffP " + std::to_string(p11));
    }
    for (double p11 : {7.07, -7.07, 0.0, -0.0, kInf, -kInf, kNaN}) {
        expectSameSequence("A045", "A044", withCoeffP(p11), "A044 feCoeffP " + std::to_string(p11));
    }
}

// A060 (A042) is A059 (A043) with the initial polarisation of the other
// sign: the polarisation, its cube and the initial voltage are the exact
// negations, the fourth power is the same.
TEST(ChargePortLoads, OppositeInitialPolarisations) {
    for (auto [a, b] : {std::pair{"A059", "A060"}, std::pair{"A043", "A042"}}) {
        for (double p11 : {7.07, -7.07, 1e-3}) {
            Device x(a, withCoeffP(p11)), y(b, withCoeffP(p11));
            x.loadAt(points()[0]);
            y.loadAt(points()[0]);
            for (int s : {kPInit, kPInit3, kVfeInit}) EXPECT_TRUE(sameBits(y.rv(s), -x.rv(s))) << b << " " << s;
            EXPECT_TRUE(sameBits(y.rv(kPInit4), x.rv(kPInit4))) << b;
            EXPECT_NE(x.rv(kVfeInit), 0.0);
        }
    }
    // At feCoeffP = +0 the offset's bracket is -0.0*0 + pInit: -0.0 in A042
    // (pInit = -0.67*(+0)), +0.0 in A043; with a negative gate charge the
    // zero product 0.0*Qg is -0.0 and the offset keeps the bracket's sign
    // (a p-type device in inversion).
    const Point neg = {0.0, -1.2, 0.0, 0.0, -1.2, 0.0, 0.0, 0.0};
    Device x("A043", withCoeffP(0.0), {2, -1}), y("A042", withCoeffP(0.0), {2, -1});
    x.ldr.initialStep = y.ldr.initialStep = true;
    x.loadAt(neg);
    y.loadAt(neg);
    ASSERT_LT(x.rv(kQgCore), 0.0);
    EXPECT_TRUE(sameBits(x.rv(kQginit), 0.0));
    EXPECT_TRUE(sameBits(y.rv(kQginit), -0.0));
}

// The constant initial polarisation of A044, A045 and A132: +0.0 with its
// powers whatever feCoeffP is, and an initial voltage that is a zero for
// finite coefficients.
TEST(ChargePortLoads, ConstantInitialPolarisation) {
    for (const char *b : {"A044", "A045", "A132"}) {
        for (double p11 : {7.07, -7.07, kNaN}) {
            Device d(b, withCoeffP(p11));
            d.loadAt(points()[0]);
            for (int s : {kPInit, kPInit3, kPInit4}) EXPECT_TRUE(sameBits(d.rv(s), 0.0)) << b << " " << s;
            if (std::isnan(p11)) {
                EXPECT_TRUE(std::isnan(d.rv(kVfeInit))) << b;
            } else {
                EXPECT_EQ(d.rv(kVfeInit), 0.0) << b;
            }
        }
    }
}

// The law's factors are -3*sqrt(3)/4 and 3*sqrt(3)/8, so that feCoeffP is a
// zero of the field: 2*feLawA + 4*feLawB*feCoeffP^2 = 0 exactly. A132's
// offset is feArea*feCoeffP: after the initial step the polarisation is
// Qg/feArea - feCoeffP, and at Qg = 0 the layer sits at the law's zero.
TEST(ChargePortLoads, LawZeroAndA132sOffset) {
    static_assert(2.0 * 1.299038105676658 == 4.0 * 0.649519052838329);
    static_assert(2.0 * 1.299038105676658 == 2.598076211353316);
    Device d("A132");
    d.loadAt(points()[0]);
    EXPECT_EQ(d.rv(kQginit), 0.0) << "no initial step yet";
    const double area = d.feArea(), P11 = deviceReals()[11];
    EXPECT_NEAR(d.rv(kPol), d.rv(kQgCore) / area, 1e-15 * std::fabs(d.rv(kPol)));
    d.ldr.initialStep = true;
    d.loadAt(points()[0]);
    EXPECT_EQ(d.rv(kQginit), area * P11);
    d.ldr.initialStep = false;
    d.loadAt(points()[2]);
    EXPECT_EQ(d.rv(kQginit), area * P11);
    EXPECT_NEAR(d.rv(kPol), (d.rv(kQgCore) - area * P11) / area, 1e-12 * P11);
    const double a = d.rv(kFeLawA), b = d.rv(kFeLawB);
    const double E = (a + a) * -P11 + (4.0 * b) * (-P11 * (-P11 * -P11));
    EXPECT_NEAR(E, 0.0, 1e-15 * std::fabs(2.0 * a * P11));
}

// Kept as stated: a load without the parameter-only pass keeps the values of
// the last pass, and the body coefficient of a body factor turned 0 since
// then is the held copy, 0 while no pass has run with a zero body factor.
// A non-finite gate charge at an initial step leaves a NaN offset that lasts
// until the next initial step or a reset.
TEST(ChargePortLoads, StaleParameterValuesAndAHeldNaNOffset) {
    {
        Device d("A059");
        d.loadAt(points()[0]);
        const double vt = d.rv(kVThermal);
        d.x->real(15) = 350.0;
        d.x->real(23) = 0.0;
        d.loadAt(points()[0]);
        EXPECT_EQ(d.rv(kVThermal), vt);
        EXPECT_EQ(d.rv(82), 0.0) << "the body coefficient's held copy";
        d.m().forceExecInvarCode(*d.x, 1);
        d.loadAt(points()[0]);
        EXPECT_EQ(d.rv(kVThermal), 350.0 * 8.617164680516357e-05);
        EXPECT_EQ(d.rv(82), 1.0);
    }
    for (const char *b : {"A059", "A043"}) {
        Device d(b);
        Point p = points()[0];
        p.gfe = kNaN;
        d.ldr.initialStep = true;
        d.loadAt(p);
        EXPECT_TRUE(std::isnan(d.rv(kQginit))) << b;
        d.ldr.initialStep = false;
        d.loadAt(points()[0]);
        EXPECT_TRUE(std::isnan(d.rv(kQginit))) << b;
        EXPECT_TRUE(std::isnan(d.rv(kQgnet))) << b;
        EXPECT_TRUE(std::isnan(d.rv(kVfe))) << b;
        d.ldr.initialStep = true;
        d.loadAt(points()[0]);
        EXPECT_TRUE(std::isfinite(d.rv(kQginit))) << b;
        d.loadAt(p);
        d.m().resetMemoryStates(*d.x);
        EXPECT_EQ(d.rv(kQginit), 0.0) << b;
    }
}

// The guarded exponentials of the newer builds. With a subthreshold slope
// that puts the current's subthreshold exponent near 1800, A059's
// exponential is +inf, its weight 0 and its Jacobian NaN where it depends on
// the weight; A043's is e^500 with the weight 7.124576406741285e-218, its
// Jacobian finite, and the residuals are A059's. Near 600 A059's
// exponential is finite and larger than e^500, and every loaded value is
// A059's.
TEST(ChargePortLoads, GuardedExponentials) {
    // exp(500) as this toolchain's libm returns it: pinned for this
    // toolchain and libm, to be re-recorded when either changes.
    const double e500 = 1.4035922178528375e217;
    for (double slope : {0.0133, 0.04}) {
        std::vector<double> r = deviceReals();
        r[18] = slope;
        Device a059("A059", r), a043("A043", r), a044("A044", r);
        const Loads a = a059.loadAt(points()[0]), c = a043.loadAt(points()[0]), e = a044.loadAt(points()[0]);
        EXPECT_EQ(a043.rv(kSubthExp), e500);
        EXPECT_EQ(a043.rv(kSubthWeight), 7.124576406741285e-218);
        if (slope < 0.02) {
            EXPECT_EQ(a043.rv(kRegimeExp), e500);
        }
        EXPECT_TRUE(sameBits(c.rhs, a.rhs)) << "slope " << slope;
        EXPECT_TRUE(sameBits(c.qrhs, a.qrhs)) << "slope " << slope;
        for (double v : c.jac) EXPECT_TRUE(std::isfinite(v));
        for (double v : e.jac) EXPECT_TRUE(std::isfinite(v));
        bool nan = false;
        for (double v : a.jac) nan = nan || std::isnan(v);
        if (slope < 0.02) {
            EXPECT_EQ(a059.rv(kSubthExp), kInf);
            EXPECT_EQ(a059.rv(kSubthWeight), 0.0);
            EXPECT_TRUE(nan) << "A059's Jacobian through a weight of an infinite exponential";
        } else {
            EXPECT_GT(a059.rv(kSubthExp), e500);
            EXPECT_LT(a059.rv(kSubthExp), kInf);
            EXPECT_FALSE(nan);
            EXPECT_EQ(c, a);
        }
    }
}

}  // namespace
}  // namespace fetrig
