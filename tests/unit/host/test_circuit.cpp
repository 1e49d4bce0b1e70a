// The circuit driver against closed forms, with the fake modules.
#include <gtest/gtest.h>

#include <cmath>

#include "fakes.h"
#include "host/circuit.h"

namespace {

using host::Circuit;
using host::Sim;
using host::Waveform;

TEST(HostCircuit, DividerOfFakeResistors) {
    struct Case {
        double r1, r2, mult2, expect;
    } cases[] = {
        {1000, 3000, 1.0, 7.5},
        {1000, 3000, 2.0, 6.0},    // multiplicity 2 halves R2
        {2e3, 2e3, 1.0, 5.0},
    };
    for (const Case &c : cases) {
        Sim sim;
        Circuit ckt(sim);
        auto R = fakes::resistor();
        ckt.vsource("V1", "in", "0", Waveform::makeDC(10.0));
        ckt.add(*R, "R1", {"in", "mid"}, {1.0, c.r1, 0.0});
        ckt.add(*R, "R2", {"mid", "0"}, {c.mult2, c.r2, 0.0});
        ASSERT_TRUE(ckt.op()) << ckt.failure;
        EXPECT_NEAR(ckt.v("mid"), c.expect, 1e-7);
        EXPECT_NEAR(ckt.v("in"), 10.0, 1e-12);
        // The source current flows from p through the source to n: the
        // source delivers 10 V / Rtotal into the divider.
        EXPECT_NEAR(ckt.vsourceCurrent(0), -(10.0 - c.expect) / c.r1, 1e-10);
        EXPECT_EQ(sim.messages.size(), 0u);
    }
}

TEST(HostCircuit, NewtonSolvesANonlinearElementAndSweeps) {
    // Vs -- 1k -- n -- fake (I = v/1k + 1e-3 v^3) -- gnd.
    Sim sim;
    Circuit ckt(sim);
    auto R = fakes::resistor();
    int vs = ckt.vsource("V1", "in", "0", Waveform::makeDC(2.0));
    ckt.resistor("in", "n", 1000.0);
    ckt.add(*R, "N1", {"n", "0"}, {1.0, 1000.0, 1e-3});
    auto f = [](double v, double vs0) { return (v - vs0) / 1000.0 + v / 1000.0 + 1e-3 * v * v * v; };
    auto root = [&](double vs0) {   // bisection on the monotonic residual
        double lo = -10, hi = 10;
        for (int i = 0; i < 200; ++i) {
            double mid = 0.5 * (lo + hi);
            (f(mid, vs0) > 0 ? hi : lo) = mid;
        }
        return 0.5 * (lo + hi);
    };
    ASSERT_TRUE(ckt.op()) << ckt.failure;
    EXPECT_NEAR(ckt.v("n"), root(2.0), 1e-9);
    EXPECT_GT(ckt.stats.newtonIterations, 2);   // a nonlinear solve, not one linear step

    std::vector<double> values = {-3, -1, 0, 0.5, 4};
    std::vector<double> got;
    ASSERT_TRUE(ckt.dcSweep(vs, false, values, [&](double, const std::vector<double> &) { got.push_back(ckt.v("n")); }))
        << ckt.failure;
    ASSERT_EQ(got.size(), values.size());
    for (size_t k = 0; k < values.size(); ++k) EXPECT_NEAR(got[k], root(values[k]), 1e-9) << values[k];
    // The swept source is restored afterwards.
    EXPECT_EQ(ckt.vsourceWave(vs).dcValue(), 2.0);
}

// 1 V step through 1 kOhm into 1 uF: v(t) = 1 - exp(-t / 1 ms).
struct RcRun {
    std::vector<double> t, v, i;
    long accepts = 0;
    host::CircuitStats stats;
    bool ok = false;
};

RcRun runRc(host::Integration method, bool hostCap, double tstep, const std::vector<double> &keeper = {}) {
    RcRun r;
    Sim sim;
    Circuit ckt(sim);
    ckt.opt.method = method;
    auto C = fakes::capacitor();
    auto T = fakes::timekeeper();
    ckt.vsource("V1", "in", "0", Waveform::makePulse(0.0, 1.0, 0.0, 1e-12, 1e-12, 1.0));
    ckt.resistor("in", "out", 1000.0);
    host::Instance *cap = nullptr;
    if (hostCap)
        ckt.capacitor("out", "0", 1e-6);
    else
        cap = &ckt.add(*C, "C1", {"out", "0"}, {1.0, 1e-6});
    if (!keeper.empty()) ckt.add(*T, "T1", {"out"}, keeper);
    int br = cap ? cap->aux(0)->svId : -1;
    r.ok = ckt.transient(5e-3, tstep, [&](double t, const std::vector<double> &x) {
        r.t.push_back(t);
        r.v.push_back(ckt.v("out"));
        r.i.push_back(br >= 0 ? x[br] : 0.0);
    });
    if (cap) r.accepts = fakes::state(*cap)->accepts;
    r.stats = ckt.stats;
    return r;
}

double maxErr(const RcRun &r) {
    double e = 0;
    for (size_t k = 0; k < r.t.size(); ++k)
        if (r.t[k] > 1e-11) e = std::max(e, std::fabs(r.v[k] - (1.0 - std::exp(-r.t[k] / 1e-3))));
    return e;
}

TEST(HostCircuit, RcChargingMatchesTheClosedForm) {
    RcRun trap = runRc(host::Integration::Trapezoidal, false, 5e-6);
    ASSERT_TRUE(trap.ok);
    RcRun be = runRc(host::Integration::BackwardEuler, false, 5e-6);
    ASSERT_TRUE(be.ok);
    RcRun hostCap = runRc(host::Integration::Trapezoidal, true, 5e-6);
    ASSERT_TRUE(hostCap.ok);

    EXPECT_LT(maxErr(trap), 3e-6);
    EXPECT_LT(maxErr(hostCap), 3e-6);
    // Backward Euler is first order: visibly worse, still close.
    EXPECT_LT(maxErr(be), 2e-3);
    EXPECT_GT(maxErr(be), 20 * maxErr(trap));

    // Every accepted point was reported and accepted once, time 0 included,
    // in increasing time, ending exactly at tstop; the step's corner at
    // 1e-12 is a time point.
    ASSERT_FALSE(trap.t.empty());
    EXPECT_EQ(trap.t.front(), 0.0);
    EXPECT_EQ(trap.t.back(), 5e-3);
    EXPECT_EQ(trap.accepts, static_cast<long>(trap.t.size()));
    for (size_t k = 1; k < trap.t.size(); ++k) ASSERT_GT(trap.t[k], trap.t[k - 1]);
    EXPECT_NE(std::find(trap.t.begin(), trap.t.end(), 1e-12), trap.t.end());
    // The capacitor's branch current equals the resistor current (KCL).
    for (size_t k = 1; k < trap.t.size(); ++k)
        EXPECT_NEAR(trap.i[k], (1.0 - trap.v[k]) / 1000.0, 1e-12) << trap.t[k];
    // Before the step the output sits at 0.
    EXPECT_EQ(trap.v.front(), 0.0);
}

TEST(HostCircuit, FailedNewtonRejectsTheStepAndRecovers) {
    // The timekeeper loads a NaN once at the first load after 1 ms.
    RcRun r = runRc(host::Integration::Trapezoidal, false, 5e-6, {1.0, 0.0, 0.0, 1e-3});
    ASSERT_TRUE(r.ok);
    EXPECT_GE(r.stats.rejectedSteps, 1);
    EXPECT_LT(maxErr(r), 1e-5);
}

TEST(HostCircuit, CrossViolationRetakesTheStepToTheRequestedTime) {
    const double tc = 1.2345e-3;
    RcRun r = runRc(host::Integration::Trapezoidal, false, 1e-4, {1.0, tc, 0.0, 0.0});
    ASSERT_TRUE(r.ok);
    EXPECT_GE(r.stats.crossViolationsHonoured, 1);
    bool hit = false;
    for (double t : r.t) hit |= std::fabs(t - tc) <= 1e-18;
    EXPECT_TRUE(hit);
}

TEST(HostCircuit, BoundStepLimitsEveryFollowingStep) {
    const double bound = 3e-6;
    RcRun r = runRc(host::Integration::Trapezoidal, false, 1e-4, {1.0, 0.0, bound, 0.0});
    ASSERT_TRUE(r.ok);
    for (size_t k = 1; k < r.t.size(); ++k) ASSERT_LE(r.t[k] - r.t[k - 1], bound * (1 + 1e-9)) << r.t[k];
    EXPECT_GT(r.stats.boundStepsHonoured, 0);
}

TEST(HostCircuit, WaveformsAndTheirCorners) {
    Waveform p = Waveform::makePulse(0, 2, 1, 1, 2, 3, 10);   // rise 1..2, high to 5, fall to 7
    EXPECT_DOUBLE_EQ(p.value(0.5), 0.0);
    EXPECT_DOUBLE_EQ(p.value(1.5), 1.0);
    EXPECT_DOUBLE_EQ(p.value(4.0), 2.0);
    EXPECT_DOUBLE_EQ(p.value(6.0), 1.0);
    EXPECT_DOUBLE_EQ(p.value(11.5), 1.0);   // next period
    EXPECT_EQ(p.breakpoints(0, 8), (std::vector<double>{1, 2, 5, 7}));
    Waveform w = Waveform::parse("pwl:0,0,1,2,3,2");
    EXPECT_DOUBLE_EQ(w.value(0.5), 1.0);
    EXPECT_DOUBLE_EQ(w.value(9), 2.0);
    EXPECT_EQ(w.breakpoints(0, 3), (std::vector<double>{1, 3}));
    Waveform s = Waveform::parse("sin:1,2,1000");
    EXPECT_NEAR(s.value(0.25e-3), 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(Waveform::parse("4.5").value(3), 4.5);
    EXPECT_THROW(Waveform::parse("pulse:1,2"), std::invalid_argument);
    EXPECT_THROW(Waveform::parse("pwl:0,1,2"), std::invalid_argument);
    EXPECT_THROW(Waveform::parse("tri:1"), std::invalid_argument);
}

}  // namespace
