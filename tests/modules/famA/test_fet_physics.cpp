// The ferroelectric transistor through built libraries and the circuit
// driver: drain-current characteristics with the layer shorted, the
// polarisation hysteresis of the layer under a gate sweep up and down, which
// shifts the transistor's threshold one way on the way up and the other way
// on the way down, and what the leakage integral and the eight-term time
// derivative integrate in a transient.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/module_rig.h"
#include "host/circuit.h"
#include "vkr/module.h"

namespace {

// The device of the generic checks (tests/modules/famA/generic.params) with
// 100 Ohm series resistances and a layer whose negative capacitance is
// smaller than the channel's: remanent polarisation 20, coercive voltage
// about 0.3 V at 10 nm.
constexpr double kCoeffE = 3.77e7, kCoeffP = 14.14;
std::vector<double> deviceReals(double feThick) {
    modtest::ParamSet ps;
    EXPECT_TRUE(modtest::findParams("A002", ps));
    std::vector<double> r = ps.real;
    r.resize(33, 0.0);
    r[9] = kCoeffE;
    r[11] = kCoeffP;
    r[14] = 1.0;
    r[29] = feThick;
    return r;
}

using modtest::libraryPath;

struct Bench {
    explicit Bench(const std::string &lib, const std::string &build) : library(libraryPath(lib)) {
        module = library.findBuild(build);
    }
    host::Library library;
    host::Module *module = nullptr;
    host::Sim sim;
};

TEST(FetPhysics, DrainCurrentCharacteristicsWithTheLayerShorted) {
    Bench b("modlib-C001-A002x2", "A002");
    ASSERT_NE(b.module, nullptr);
    host::Circuit ckt(b.sim);
    const int vd = ckt.vsource("vd", "d", "0", host::Waveform::makeDC(0.0));
    const int vg = ckt.vsource("vg", "g", "0", host::Waveform::makeDC(0.0));
    host::Instance &x = ckt.add(*b.module, "M1", {"d", "g", "0", "0", "gfe"}, deviceReals(0.0));
    x.integer(0) = 2;
    x.integer(1) = 1;

    std::vector<double> vds;
    for (int k = -5; k <= 30; ++k) vds.push_back(0.1 * k);
    std::vector<std::vector<double>> curves;
    for (double vgs : {0.6, 0.9, 1.2}) {
        ckt.vsourceWave(vg) = host::Waveform::makeDC(vgs);
        std::vector<double> id;
        ASSERT_TRUE(ckt.dcSweep(vd, false, vds, [&](double, const std::vector<double> &) {
            // The drain current flows into d from the source vd.
            id.push_back(-ckt.vsourceCurrent(vd));
            EXPECT_NEAR(ckt.v("gfe"), vgs, 1e-9) << "the shorted layer carries no voltage";
        })) << ckt.failure;
        curves.push_back(id);
    }
    const size_t zero = 5;  // vds = 0
    for (const auto &id : curves) {
        EXPECT_NEAR(id[zero], 0.0, 1e-15);
        for (size_t k = 1; k < id.size(); ++k) EXPECT_GT(id[k], id[k - 1]) << "monotonic in vds at " << vds[k];
        for (size_t k = 0; k < zero; ++k) EXPECT_LT(id[k], 0.0) << "reverse mode conducts the other way";
        // Saturation: the last increments are far below the first ones.
        const double gLin = (id[zero + 1] - id[zero]) / 0.1, gSat = (id.back() - id[id.size() - 2]) / 0.1;
        EXPECT_LT(gSat, 0.3 * gLin);
    }
    for (size_t k = zero + 1; k < vds.size(); ++k) {
        EXPECT_GT(curves[1][k], curves[0][k]);
        EXPECT_GT(curves[2][k], curves[1][k]);
    }
    // The off state conducts far less than the on state.
    ckt.vsourceWave(vg) = host::Waveform::makeDC(0.0);
    double off = 0.0;
    ASSERT_TRUE(ckt.dcSweep(vd, false, {1.0}, [&](double, const std::vector<double> &) {
        off = -ckt.vsourceCurrent(vd);
    })) << ckt.failure;
    EXPECT_LT(off, 1e-3 * curves[2].back());
}

struct Sample {
    double t, vg, vgfe, id, pol;
};

// A slow gate sweep 1.2 V -> 2.2 V -> 0 V -> 2.2 V through a series resistor
// (whose time constant with the gate stack the time steps resolve, so that
// the jumps of the polarisation are followed rather than damped away),
// with the drain at 0.5 V. A large resistor across the layer fixes the inner
// gate in the operating point (the layer passes no DC current); it carries
// far less than the displacement current of the sweep.
std::vector<Sample> hysteresisRun(const std::string &lib, const std::string &build) {
    Bench b(lib, build);
    EXPECT_NE(b.module, nullptr);
    std::vector<Sample> out;
    if (!b.module) return out;
    host::Circuit ckt(b.sim);
    ckt.opt.method = host::Integration::BackwardEuler;
    ckt.opt.gmin = 1e-16;
    const double T = 1e-6;
    const int vd = ckt.vsource("vd", "d", "0", host::Waveform::makeDC(0.5));
    ckt.vsource("vs", "src", "0",
                host::Waveform::makePWL({{0, 1.2}, {0.05 * T, 1.2}, {0.5 * T, 2.2}, {1.5 * T, 0.0}, {2.5 * T, 2.2}}));
    ckt.resistor("src", "g", 1e7);
    ckt.resistor("g", "gfe", 1e13);
    host::Instance &x = ckt.add(*b.module, "M1", {"d", "g", "0", "0", "gfe"}, deviceReals(1e-8));
    x.integer(0) = 2;
    x.integer(1) = 1;
    EXPECT_TRUE(ckt.transient(2.5 * T, T / 400, [&](double t, const std::vector<double> &) {
        out.push_back({t, ckt.v("g"), ckt.v("gfe"), -ckt.vsourceCurrent(vd), modtest::outputValue(*b.module, x, 28)});
    })) << ckt.failure;
    return out;
}

// Linear interpolation of the samples of one sweep direction at gate voltage v.
bool at(const std::vector<Sample> &s, double t0, double t1, double v, Sample &r) {
    for (size_t k = 1; k < s.size(); ++k) {
        if (s[k].t < t0 || s[k - 1].t > t1) continue;
        const double a = s[k - 1].vg - v, c = s[k].vg - v;
        if ((a <= 0 && c >= 0) || (a >= 0 && c <= 0)) {
            const double w = a == c ? 0.0 : a / (a - c);
            auto mix = [&](double p, double q) { return p + w * (q - p); };
            r = {mix(s[k - 1].t, s[k].t), v, mix(s[k - 1].vgfe, s[k].vgfe), mix(s[k - 1].id, s[k].id),
                 mix(s[k - 1].pol, s[k].pol)};
            return true;
        }
    }
    return false;
}

TEST(FetPhysics, GateSweepsUpAndDownShiftTheThresholdApart) {
    const std::vector<Sample> s = hysteresisRun("modlib-C001-A002x2", "A002");
    ASSERT_GT(s.size(), 100u);
    const double T = 1e-6;
    // The initial step sets the remanent polarisation sqrt(-feA/(2 feB)).
    const double feA = -0.75 * kCoeffE / kCoeffP, feB = kCoeffE * 0.1875 / (kCoeffP * kCoeffP * kCoeffP);
    const double p0 = std::sqrt(-feA / (2 * feB));
    EXPECT_NEAR(s.front().pol, p0, 1e-6 * p0);

    // Down sweep (0.5 T .. 1.5 T) and the second up sweep (1.5 T .. 2.5 T).
    double maxGap = 0.0;
    double shiftDown = 0.0, shiftUp = 0.0, polDown = 0.0, polUp = 0.0;
    for (double v = 0.3; v <= 2.0; v += 0.05) {
        Sample dn, up;
        ASSERT_TRUE(at(s, 0.5 * T, 1.5 * T, v, dn)) << v;
        ASSERT_TRUE(at(s, 1.5 * T, 2.5 * T, v, up)) << v;
        const double gap = std::fabs(up.id - dn.id) / std::max(std::fabs(up.id), std::fabs(dn.id));
        if (gap > maxGap) {
            maxGap = gap;
            // Threshold shift: the layer's share of the gate voltage.
            shiftDown = dn.vg - dn.vgfe;
            shiftUp = up.vg - up.vgfe;
            polDown = dn.pol;
            polUp = up.pol;
        }
    }
    // Somewhere inside the loop the two sweeps carry clearly different
    // currents, the layer polarised one way on the way down and the other
    // way on the way up: two different threshold shifts.
    EXPECT_GT(maxGap, 0.2);
    EXPECT_GT(polDown, 0.0);
    EXPECT_LT(polUp, 0.0);
    // Coming down, the positively polarised layer lifts the inner gate above
    // the gate (a lower threshold seen from g); going up, the negatively
    // polarised layer leaves it lower (a higher threshold).
    EXPECT_LT(shiftDown, 0.0);
    EXPECT_GT(shiftUp, shiftDown + 0.1);

    // The polarisation has switched sign and back over the loop.
    double pmin = s.front().pol, pmax = s.front().pol;
    for (const Sample &x : s) {
        pmin = std::min(pmin, x.pol);
        pmax = std::max(pmax, x.pol);
    }
    EXPECT_LT(pmin, -0.5 * p0);
    EXPECT_GT(pmax, p0);
    EXPECT_GT(s.back().pol, 0.0);

    // Far outside the loop the two sweeps agree.
    Sample dn, up;
    ASSERT_TRUE(at(s, 0.5 * T, 1.5 * T, 2.1, dn));
    ASSERT_TRUE(at(s, 1.5 * T, 2.5 * T, 2.1, up));
    EXPECT_NEAR(up.id, dn.id, 0.05 * std::fabs(dn.id));
}

TEST(FetPhysics, A041SweepsLikeA002) {
    const std::vector<Sample> a = hysteresisRun("modlib-C001-A002x2", "A002");
    const std::vector<Sample> b = hysteresisRun("modlib-A041x2", "A041");
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].id, b[k].id) << k;
        EXPECT_EQ(a[k].pol, b[k].pol) << k;
    }
}

// A transistor with its drain at 0.5 V and its gate driven through 10 kOhm
// by a 1.2 V +- 0.8 V sine of period T, integrated by backward Euler, with
// the given leakage resistance of the layer.
constexpr double kSinePeriod = 1e-6;
host::Instance &sineDriven(host::Circuit &ckt, host::Module &m, double leakRes) {
    ckt.opt.method = host::Integration::BackwardEuler;
    ckt.opt.gmin = 1e-16;
    ckt.vsource("vd", "d", "0", host::Waveform::makeDC(0.5));
    ckt.vsource("vs", "src", "0", host::Waveform::makeSine(1.2, 0.8, 1.0 / kSinePeriod));
    ckt.resistor("src", "g", 1e4);
    std::vector<double> reals = deviceReals(1e-8);
    reals[13] = leakRes;
    host::Instance &x = ckt.add(m, "M1", {"d", "g", "0", "0", "gfe"}, reals);
    x.integer(0) = 2;
    x.integer(1) = 1;
    return x;
}

int unknownNamed(host::Sim &sim, const std::string &part) {
    for (int id = 0; id < sim.numUnknowns(); ++id)
        if (sim.unknown(id).name.find(part) != std::string::npos) return id;
    return -1;
}

// The leakage-integral builds: the leak (V(g) - V(gfe))/leakRes is the
// inner gate's only static path, so the operating point has V(gfe) = V(g);
// in a transient the integral's variable is the time integral of that leak.
TEST(FetPhysics, LeakIntegralPinsTheInnerGateAndIntegratesTheLeak) {
    Bench b("modlib-A036-A035", "A036");
    ASSERT_NE(b.module, nullptr);
    host::Circuit ckt(b.sim);
    const double T = kSinePeriod, leakRes = 1e6;
    sineDriven(ckt, *b.module, leakRes);

    ASSERT_TRUE(ckt.op()) << ckt.failure;
    EXPECT_NEAR(ckt.v("gfe"), ckt.v("g"), 1e-9);
    EXPECT_NEAR(ckt.v("g"), 1.2, 1e-6);

    const int idt = unknownNamed(b.sim, "_opidt3");
    ASSERT_GE(idt, 0);
    // Backward Euler: the integral grows by h times the leak at each point.
    double tPrev = 0.0, expected = 0.0, largest = 0.0, maxErr = 0.0;
    size_t points = 0;
    ASSERT_TRUE(ckt.transient(2 * T, T / 200, [&](double t, const std::vector<double> &) {
        const double leak = (ckt.v("g") - ckt.v("gfe")) / leakRes;
        if (points++ > 0) expected += (t - tPrev) * leak;
        tPrev = t;
        largest = std::max(largest, std::fabs(expected));
        maxErr = std::max(maxErr, std::fabs(ckt.value(idt) - expected));
    })) << ckt.failure;
    ASSERT_GT(points, 100u);
    EXPECT_GT(largest, 0.0);
    EXPECT_LT(maxErr, 1e-9 * largest) << "largest " << largest;
}

// The eight-term builds: the time derivative takes the layer's charge
// q = feArea*feGain*V(g, gfe), so the branch current less the leak,
// integrated by the host's own rule, is the change of that charge.
TEST(FetPhysics, EightTermBranchCurrentLessTheLeakIntegratesToTheLayersCharge) {
    Bench b("modlib-A027x2", "A027");
    ASSERT_NE(b.module, nullptr);
    host::Circuit ckt(b.sim);
    const double T = kSinePeriod, leakRes = 1e6;
    host::Instance &x = sineDriven(ckt, *b.module, leakRes);
    const std::vector<double> r = deviceReals(1e-8);
    const double area = (r[10] - r[20]) * 0.0001 * r[17];

    const int ibr = unknownNamed(b.sim, "_ub_g_gfe_i");
    ASSERT_GE(ibr, 0);
    double tPrev = 0.0, sum = 0.0, q0 = 0.0, largest = 0.0, maxErr = 0.0;
    size_t points = 0;
    ASSERT_TRUE(ckt.transient(2 * T, T / 200, [&](double t, const std::vector<double> &) {
        const double vPair = ckt.v("g") - ckt.v("gfe");
        const double q = area * modtest::outputValue(*b.module, x, 0) * vPair;
        // Backward Euler: the derivative's variable is (q_n - q_(n-1))/h.
        if (points++ == 0) {
            q0 = q;
        } else {
            sum += (t - tPrev) * (ckt.value(ibr) - vPair / leakRes);
        }
        tPrev = t;
        largest = std::max(largest, std::fabs(q - q0));
        maxErr = std::max(maxErr, std::fabs(sum - (q - q0)));
    })) << ckt.failure;
    ASSERT_GT(points, 100u);
    EXPECT_GT(largest, 0.0);
    EXPECT_LT(maxErr, 1e-8 * largest) << "largest " << largest;
}

// The builds triggered by an analysis: a DC point of the trigger analysis
// ("ic" or "static") takes Qginit and the accept holds it; the transient
// that follows (whose points are "tran", its initial point "tran" and
// "static") keeps it. A137 at its converged "static" point: Qgnet =
// (Qg - 1e-19) + the integral.
TEST(FetPhysics, TriggerAnalysisFixesTheOffsetThatATransientKeeps) {
    struct Case {
        const char *lib, *build;
        bool ic;
        double constant;  // 0: Qginit takes Qg
    };
    for (const Case c : {Case{"modlib-A031", "A031", true, 0.0}, Case{"modlib-A135", "A135", true, 1e-19},
                         Case{"modlib-A136", "A136", false, 1e-16}, Case{"modlib-A137", "A137", false, 1e-19}}) {
        Bench b(c.lib, c.build);
        ASSERT_NE(b.module, nullptr) << c.lib;
        host::Circuit ckt(b.sim);
        host::Instance &x = sineDriven(ckt, *b.module, 1e6);
        ckt.opt.dcMask = c.ic ? b.sim.formMask({"dc", "static", "ic"}) : b.sim.formMask({"dc", "static"});
        ASSERT_TRUE(ckt.op()) << ckt.failure;
        auto rv = [&](int i) { return modtest::outputValue(*b.module, x, i); };
        const double held = rv(34);
        EXPECT_EQ(held, c.constant != 0.0 ? c.constant : rv(32)) << c.build;
        const int idt = unknownNamed(b.sim, "_opidt3");
        if (std::string(c.build) == "A137") { EXPECT_EQ(rv(40), (rv(32) - 1e-19) + ckt.value(idt)); }
        size_t points = 0;
        ASSERT_TRUE(ckt.transient(0.2 * kSinePeriod, kSinePeriod / 200, [&](double, const std::vector<double> &) {
            ++points;
            EXPECT_EQ(rv(34), held) << c.build;
        })) << ckt.failure;
        EXPECT_GT(points, 10u);
        if (c.constant == 0.0) { EXPECT_NE(rv(32), held) << "the gate charge moved on"; }
    }
}

// A046's inner gate leaks into the channel ends through 2 leakRes each: at
// an operating point in the flow form the layer passes the leak V(g,gfe)/leakRes
// on to them, so V(gfe) = (2 V(g) + V(si) + V(di))/4; A027's inner gate has
// no static path and sits at the gate.
TEST(FetPhysics, HalfLeaksSplitTheGateLeakBetweenTheChannelEnds) {
    const double leakRes = 1e6;
    for (const char *build : {"A046", "A027"}) {
        Bench b(std::string(build) == "A046" ? "modlib-A046-A047" : "modlib-A027x2", build);
        ASSERT_NE(b.module, nullptr) << build;
        host::Circuit ckt(b.sim);
        ckt.opt.gmin = 1e-16;
        ckt.vsource("vd", "d", "0", host::Waveform::makeDC(0.5));
        const int vg = ckt.vsource("vg", "g", "0", host::Waveform::makeDC(1.2));
        std::vector<double> reals = deviceReals(1e-8);
        reals[13] = leakRes;
        host::Instance &x = ckt.add(*b.module, "M1", {"d", "g", "0", "0", "gfe"}, reals);
        x.integer(0) = 2;
        x.integer(1) = 1;
        ASSERT_TRUE(ckt.op()) << ckt.failure;
        const double g = ckt.v("g"), gfe = ckt.v("gfe");
        const double si = ckt.value(unknownNamed(b.sim, "M1.si")), di = ckt.value(unknownNamed(b.sim, "M1.di"));
        if (std::string(build) == "A027") {
            EXPECT_NEAR(gfe, g, 1e-9);
            continue;
        }
        EXPECT_NEAR(gfe, (2 * g + si + di) / 4, 1e-9);
        // The gate current: what the source gives the gate.
        EXPECT_NEAR(-ckt.vsourceCurrent(vg), (2 * g - si - di) / (4 * leakRes), 1e-6 * (g - gfe) / leakRes);
    }
}

}  // namespace
