// The model core: the function bodies at their reference points and edge
// values, the derivative rules, and the full load's Jacobian against central
// differences across regions, modes and both polarities for every build.
#include "tfet_fixture.h"
#if VKR_NEWER_RELEASE

#include <cmath>
#include <limits>

namespace famb {
namespace {

// A bare evaluation context: the slots, the cache, the parameters, the flag.
struct Ctx {
    std::array<double, kNumRV> RV{};
    std::array<double, kCacheSize> cache{};
    std::array<double, 36> P = baseParams().r;
    int32_t I0 = 1;
    bool flag = true;
    double p(int i) const { return P[i]; }
    int32_t ip(int) const { return I0; }
    double &rv(int i) { return RV[i]; }
    double &held(int k) { return cache[k]; }
    bool invar() const { return flag; }
    template <class T = double>
    double seed(int, double x) const { return x; }
};

using D3 = vkr::Dual<3>;

void expectRel(double got, double want, double rel, const char *what) {
    EXPECT_NEAR(got, want, rel * std::fabs(want)) << what;
}

// tatcurrent's inputs at the reference point of its description.
Ctx tatReference() {
    Ctx c;
    c.rv(tatS) = 1e-14;
    c.rv(tatEt) = 0.16666666666666666;
    c.rv(tatC11) = 1.0;
    c.rv(tatMass) = 4.5545e-32;
    c.rv(tatNi) = 1.330041059e19;
    c.rv(tatTau) = 2.078031754e-09;
    c.rv(tatT) = 300.0;
    c.rv(tatW) = 1e-6;
    return c;
}

// btbtcurrent's inputs at the reference point of its description.
Ctx btbtReference() {
    Ctx c;
    c.rv(btA) = 2.12e26;
    c.rv(btB) = 6.6635e8;
    c.rv(btDelta) = -0.05;
    c.rv(btEg) = 0.6;
    c.rv(btEh) = 0.3;
    c.rv(btLambda) = 7.745966692414834e-09;
    c.rv(btT) = 300.0;
    c.rv(btThick) = 1e-8;
    c.rv(btSigma) = 0.025851260754174377;
    c.rv(btW) = 1e-6;
    return c;
}

TEST(TfetCore, TrapAssistedCurrentAtItsReferencePoint) {
    Ctx c = tatReference();
    const double itat = tatcurrentBody<double>(c, kB138, 0.5, 1.0e8);
    expectRel(c.rv(tatK), 1.039268951, 1e-9, "K");
    expectRel(c.rv(tatR), 2.042398078e3, 1e-9, "R");
    EXPECT_EQ(c.rv(tatN), 2.0);
    expectRel(itat, 1.047153536e-08, 1e-9, "Itat");
    EXPECT_EQ(c.rv(rvItat), itat);
    EXPECT_EQ(c.rv(rvTatK), c.rv(tatK));
    EXPECT_EQ(c.rv(tatRet), 1.0);

    // B143's width factor scales the current alone.
    Ctx c6 = c;
    const double itat6 = tatcurrentBody<double>(c6, kB143, 0.5, 1.0e8);
    expectRel(itat6, 1e6 * itat, 1e-15, "1e6 Itat");
    EXPECT_EQ(c6.rv(tatK), c.rv(tatK));
}

TEST(TfetCore, TrapAssistedCurrentEdges) {
    const Ctx base = tatReference();
    const double kT = kBoltzmannOverQ * 300.0;
    auto itat = [&](double vds, double F) {
        Ctx k = base;
        return tatcurrentBody<double>(k, kB138, vds, F);
    };
    EXPECT_EQ(itat(0.0, 1e8), 0.0);              // g = 0 at vds = 0
    EXPECT_LT(itat(-0.1, 1e8), 0.0);             // g < 0 takes the sign of vds
    EXPECT_TRUE(sameBits(itat(0.5, 0.0), 0.0));  // F = +0: K = +inf, R = 0
    EXPECT_TRUE(sameBits(itat(0.5, -0.0), -0.0));
    // The ideality jumps at vds = 1.0: g from 1 - e^(-1/(2kT)) to 1 - e^(-1/kT).
    const double below = itat(std::nextafter(1.0, 0.0), 1e8), at = itat(1.0, 1e8);
    const double gBelow = 1.0 - std::exp((-std::nextafter(1.0, 0.0) / 2.0) / kT);
    const double gAt = 1.0 - std::exp((-1.0 / 1.0) / kT);
    expectRel(at / below, gAt / gBelow, 1e-12, "g jump");
}

TEST(TfetCore, BandToBandCurrentAtItsReferencePoint) {
    Ctx c = btbtReference();
    const Btbt<double> r = btbtcurrentBody<double>(c, kB138, 0.5, 1.0e8, 0.5);
    EXPECT_DOUBLE_EQ(c.rv(btEc), 0.35);
    expectRel(c.rv(btWt), 0.1500779589, 1e-9, "Wt");
    expectRel(c.rv(btPhiW), 0.7329387237, 1e-9, "window factor");
    expectRel(c.rv(btOcc), 0.1754746469, 1e-9, "occupancy");
    expectRel(c.rv(btG), 2.706540815e35, 1e-9, "generation");
    expectRel(r.ibtbt, 3.931022487e-07, 1e-9, "Ibtbt");
    EXPECT_EQ(c.rv(rvIbtbt), r.ibtbt);
    EXPECT_EQ(c.rv(rvOccupancy), c.rv(btOcc));
    EXPECT_EQ(c.rv(btRet), 1.0);

    // B229: ΔE from Es, the occupancy over 10 kT, _RV[0] takes the field.
    Ctx c9 = c;
    const Btbt<double> r9 = btbtcurrentBody<double>(c9, kB229, 0.5, 1.0e8, 0.5);
    EXPECT_EQ(c9.rv(btDE), c9.rv(btEs) - c9.rv(btE1));
    EXPECT_EQ(c9.rv(btKT3), 10.0 * c9.rv(btKT));
    EXPECT_EQ(c9.rv(rvOccupancy), 1.0e8);
    EXPECT_NE(r9.ibtbt, r.ibtbt);
}

TEST(TfetCore, BandToBandEdges) {
    const Ctx base = btbtReference();
    struct Case {
        double delta, vds, ec;
    };
    // The band edge by the signs of the offset and of vds (Eg/2 = 0.3).
    // Below zero vds the edge moves with Ed = Δ - vds once Ed is not above 0.
    for (const Case k : {Case{-0.05, 0.5, 0.35}, Case{0.05, 0.5, 0.3}, Case{0.05, -0.1, 0.3},
                         Case{-0.05, -0.1, 0.3}, Case{-0.2, -0.1, 0.3 - (-0.2 + 0.1)},
                         Case{-0.1, -0.1, 0.3 - 0.0}}) {
        Ctx c = base;
        c.rv(btDelta) = k.delta;
        btbtcurrentBody<double>(c, kB138, k.vds, 1e8, 0.5);
        EXPECT_DOUBLE_EQ(c.rv(btEc), k.ec) << k.delta << " " << k.vds;
    }
    auto ibtbt = [&](double vds, double F, double psi) {
        Ctx c = base;
        return btbtcurrentBody<double>(c, kB138, vds, F, psi).ibtbt;
    };
    EXPECT_EQ(ibtbt(0.0, 1e8, 0.5), 0.0);  // f = 0 and the window factor 0
    EXPECT_EQ(ibtbt(0.5, 0.0, 0.5), 0.0);
    EXPECT_EQ(ibtbt(0.5, -0.0, 0.5), 0.0);
    // Far below the band edge the window's softplus is 0: its exponential tail.
    Ctx c = base;
    btbtcurrentBody<double>(c, kB138, 0.5, 1e8, -0.8);
    EXPECT_EQ(c.rv(btWs), 0.0);
    EXPECT_GT(c.rv(btWt), 0.0);
    EXPECT_DOUBLE_EQ(c.rv(btWt), 0.025851260754174377 * std::exp((-0.8 - 0.35) / 0.025851260754174377));
}

TEST(TfetCore, ElectricFieldEdges) {
    Ctx c;
    parameterBlock(c);
    Field<double> f = elecfield<double>(c, kB138, 0.0, -0.5, 0.5);
    const double vth = f.vth;
    const double vt = kBoltzmannOverQ * 300.0;
    // x = 0: psi = Vth + ln(ln 2)·Vt/m.
    f = elecfield<double>(c, kB138, vth, vth - 0.5, 0.5);
    EXPECT_NEAR(f.psi, vth - 0.36651292058166435 * vt, 1e-15);
    // Far below threshold psi follows vgs; the L = e fallback makes y = x.
    f = elecfield<double>(c, kB138, -1.0, -1.5, 0.5);
    EXPECT_NEAR(f.psi, -1.0, 1e-15);
    // x above 500: psi stops at Vth + ln(500)·Vt/m; dpsi/dV(g) is 0.
    D3 vgs = D3::variable(vth + 600.0 * vt, 0), vds = D3(0.5);
    const Field<D3> fd = elecfield<D3>(c, kB138, vgs, vgs - vds, vds);
    EXPECT_NEAR(fd.psi.v, vth + 6.214608098422191 * vt, 1e-12);
    EXPECT_EQ(fd.psi.d[0], 0.0);
    // Qm is 0 at every evaluation; Csum and Cser are then Ct-based.
    EXPECT_EQ(c.rv(rvQm), 0.0);
    EXPECT_TRUE(sameBits(c.rv(efQmAbs), -0.0));
    EXPECT_EQ(c.rv(efCt), (kCharge * 1e20) * 100.0);
    EXPECT_EQ(c.rv(rvPsi2), c.rv(rvPsi));
    EXPECT_EQ(c.rv(rvEfRet), 1.0);

    // B229 leaves the second psi output alone.
    Ctx c9;
    parameterBlock(c9);
    elecfield<double>(c9, kB229, 0.3, -0.2, 0.5);
    EXPECT_EQ(c9.rv(rvPsi2), 0.0);
}

TEST(TfetCore, AbsfuncRules) {
    EXPECT_EQ(absfunc(-2.5), 2.5);
    EXPECT_EQ(absfunc(3.0), 3.0);
    EXPECT_TRUE(sameBits(absfunc(0.0), -0.0));
    EXPECT_TRUE(sameBits(absfunc(-0.0), 0.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(sameBits(absfunc(nan), nan));
    // Derivative: -dE at E = 0 and below, +dE above and for NaN.
    EXPECT_EQ(absfunc(D3::variable(0.0, 1)).d[1], -1.0);
    EXPECT_EQ(absfunc(D3::variable(-1.0, 1)).d[1], -1.0);
    EXPECT_EQ(absfunc(D3::variable(1.0, 1)).d[1], 1.0);
    EXPECT_EQ(absfunc(D3::variable(nan, 1)).d[1], 1.0);
}

TEST(TfetCore, GuardedExponentialDerivative) {
    const D3 e = expFP(D3::variable(2.0, 0));
    EXPECT_EQ(e.v, std::exp(2.0));
    EXPECT_EQ(e.d[0], std::exp(2.0));
    const D3 big = expFP(D3::variable(600.0, 0));
    EXPECT_EQ(big.v, 1.4035922178528375e217);
    EXPECT_EQ(big.d[0], 0.0);
}

// The gate charge's three pieces and the uncut softplus of B147 / B133.
TEST(TfetCore, GateChargePieces) {
    Ctx c;
    c.rv(rvCg) = 2.0;
    auto qg = [&](const Build &b, double z) {
        const D3 q = gateCharge<D3>(c, b, D3::variable(z, 0));
        return std::pair<double, double>{q.v, q.d[0]};
    };
    EXPECT_EQ(qg(kB138, 34.0).first, 2.0 * std::log(1.0 + std::exp(34.0)));
    EXPECT_EQ(qg(kB138, 35.0), (std::pair<double, double>{70.0, 2.0}));
    EXPECT_EQ(qg(kB138, -34.0).first, 2.0 * std::log(1.0 + std::exp(-34.0)));
    EXPECT_EQ(qg(kB138, -34.5), (std::pair<double, double>{0.0, 0.0}));
    EXPECT_EQ(qg(kB138, 0.0).first, 2.0 * 0.6931471805599453);
    EXPECT_EQ(qg(kB138, 0.0).second, 2.0 * 0.5);
    // A NaN z takes the softplus, whose guarded exponential gives e^500.
    EXPECT_EQ(qg(kB138, std::nan("")).first, 2.0 * std::log(1.0 + 1.4035922178528375e217));
    // Without the cut: 500·Cg with zero slope above 500; small but positive
    // below -34; 0.0 with a non-zero slope below -36.74.
    EXPECT_EQ(qg(kB147, 600.0), (std::pair<double, double>{500.0 * 2.0, 0.0}));
    EXPECT_NEAR(qg(kB147, -35.0).first, 6.66e-16 * 2.0, 1e-17);
    EXPECT_EQ(qg(kB147, -40.0).first, 0.0);
    EXPECT_EQ(qg(kB147, -40.0).second, (std::exp(-40.0) / 1.0) * 2.0);
    // B134's milli scale.
    EXPECT_NEAR(qg(kB134, 1.0).first, 0.001 * qg(kB133, 1.0).first, 1e-18);
}

// Full-load Jacobian against central differences: a table of bias points
// (regions of the gate charge, the surface potential and the ideality; both
// modes), each at I0 = +1 and, with the potentials negated, at I0 = -1.
TEST(TfetCore, JacobianMatchesDifferencesAcrossRegionsAndPolarities) {
    struct Point {
        double vd, vg, vs;
        const char *what;
    };
    const Point points[] = {
        {0.5, 0.3, 0.0, "onset, mode +1"},
        {0.5, 0.8, 0.0, "band-to-band on"},
        {1.5, 0.6, 0.1, "ideality 1 (vds > 1)"},
        {0.4, 1.6, 0.0, "gate charge linear (z > 34)"},
        {0.5, -1.0, 0.0, "ambipolar, gate charge cut (z < -34)"},
        {0.0, 0.8, 0.4, "mode -1"},
        {-0.6, 0.5, 0.2, "mode -1, vds > 0.5"},
        {0.3, 0.45, -0.2, "near threshold"},
    };
    for (const BuildRef &b : allBuilds()) {
        for (const Point &pt : points) {
            for (int pol : {1, -1}) {
                Params p = baseParams();
                p.polarity = pol;
                Tfet t(b.name, p);
                t.bias(pol * pt.vd, pol * pt.vg, pol * pt.vs, 0.01, 1e-9);
                SCOPED_TRACE(std::string(pt.what) + (pol > 0 ? ", I0 = +1" : ", I0 = -1"));
                expectJacobianMatchesDifferences(t, 2e-5);
            }
        }
    }
}

// The derivative seeds by mode: dvgs and dvds in the g, s, d columns.
TEST(TfetCore, DerivativeSeedsByMode) {
    for (int pol : {1, -1}) {
        Ctx c;
        c.I0 = pol;
        struct Seeder {
            Ctx *c;
            double p(int i) const { return c->p(i); }
            int32_t ip(int i) const { return c->ip(i); }
            double &rv(int i) { return c->rv(i); }
            D3 seed(int col, double x) const { return D3::variable(x, col); }
        } sd{&c};
        double vals[4] = {0.5, 0.8, 0.0, 0.0};  // d, g, s, b
        Bias<D3> up = orient<D3>(sd, [&](int t) { return vals[t]; });
        const double I = pol;
        if (pol > 0) {
            EXPECT_EQ(up.mode, 1.0);
            EXPECT_EQ(up.vgs.d[cG], I);
            EXPECT_EQ(up.vgs.d[cS], -I);
            EXPECT_EQ(up.vgs.d[cD], 0.0);
            EXPECT_EQ(up.vds.d[cS], -I);
            EXPECT_EQ(up.vds.d[cD], I);
            EXPECT_FALSE(up.vds.dependsOn(cG));
        }
        vals[0] = -0.5;  // d below s: mode -1 for I0 = +1
        Bias<D3> dn = orient<D3>(sd, [&](int t) { return vals[t]; });
        if (pol > 0) {
            EXPECT_EQ(dn.mode, -1.0);
            EXPECT_EQ(dn.vgs.d[cG], I);
            EXPECT_EQ(dn.vgs.d[cS], 0.0);
            EXPECT_EQ(dn.vgs.d[cD], -I);
            EXPECT_EQ(dn.vds.d[cS], I);
            EXPECT_EQ(dn.vds.d[cD], -I);
            EXPECT_EQ(c.rv(rvVds), 0.5);
        } else {
            // I0 = -1 sees the negated differences: d below s is mode +1 here.
            EXPECT_EQ(dn.mode, 1.0);
        }
    }
}

}  // namespace
}  // namespace famb

#endif
