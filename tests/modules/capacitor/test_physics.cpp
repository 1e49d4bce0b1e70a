// The ferroelectric capacitor in a circuit, through the test host's
// transient driver: a sine source drives the layer through a resistor.
// With the coefficients feA = -0.75·Ec/Pr and feB = 0.1875·Ec/Pr³ of the
// Landau field E(P) = 2·feA·P + 4·feB·P³, the layer holds the remanent
// polarisation √2·Pr without a voltage and switches where the voltage
// passes the fold of V(P) = feThick·E(P), at √(2/3)·Ec·feThick.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cap_fixture.h"
#include "host/circuit.h"

namespace captest {
namespace {

struct Sample {
    double t, vsrc, vg, pol;
};

std::vector<Sample> drive(const std::string &build, double amplitude, double freq, double periods,
                          host::Integration method = host::Integration::Trapezoidal) {
    const Device d;
    host::Library &lib = capLibrary();
    host::Module &m = lib.module(moduleIndex(build));
    host::Sim sim;
    host::Circuit c(sim);
    c.opt.method = method;
    c.vsource("V1", "in", "0", host::Waveform::makeSine(0.0, amplitude, freq));
    c.resistor("in", "g", 1e4);
    c.add(m, "X1", {"g", "0"}, d.reals(build));
    const int q = sim.findUnknown("X1._opidt0");
    EXPECT_GE(q, 0);
    std::vector<Sample> out;
    const double period = 1.0 / freq;
    const bool ok = c.transient(periods * period, period / 400.0, [&](double t, const std::vector<double> &x) {
        out.push_back({t, c.vsourceWave(0).value(t), c.v("g"), x[q] / (d.L * d.W)});
    });
    EXPECT_TRUE(ok) << c.failure;
    return out;
}

TEST(CapPhysics, HysteresisLoopWithRemanenceAndCoerciveSwitching) {
    const Device d;
    const double pr = std::sqrt(2.0) * d.coeffP;                 // remanent polarisation
    const double vFold = std::sqrt(2.0 / 3.0) * d.coeffE * d.thick;   // switching voltage
    for (const char *build : {"C010", "C009"}) {
        SCOPED_TRACE(build);
        const auto s = drive(build, 2.0, 1e6, 2.25);
        ASSERT_GT(s.size(), 100u);
        std::vector<double> upSwitch, downSwitch;
        std::vector<double> remanentHigh, remanentLow;
        for (size_t i = 1; i < s.size(); ++i) {
            if (s[i - 1].pol < 0.0 && s[i].pol >= 0.0) upSwitch.push_back(s[i].vsrc);
            if (s[i - 1].pol > 0.0 && s[i].pol <= 0.0) downSwitch.push_back(s[i].vsrc);
            // The source passing zero: falling from the positive half wave, rising from the negative.
            if (s[i - 1].vsrc > 0.0 && s[i].vsrc <= 0.0) remanentHigh.push_back(s[i].pol);
            if (s[i - 1].vsrc < 0.0 && s[i].vsrc >= 0.0 && s[i].t > 0.0) remanentLow.push_back(s[i].pol);
        }
        // C010 starts at +√2·Pr and first switches down; C009 starts at P = 0,
        // an unstable point, and leaves it at once with the rising source.
        ASSERT_GE(downSwitch.size(), 2u);
        ASSERT_GE(upSwitch.size(), 1u);
        for (double v : downSwitch) {
            EXPECT_LT(v, -vFold * 0.98);
            EXPECT_GT(v, -vFold - 0.2);
        }
        for (size_t k = std::string(build) == "C009" ? 1 : 0; k < upSwitch.size(); ++k) {
            EXPECT_GT(upSwitch[k], vFold * 0.98);
            EXPECT_LT(upSwitch[k], vFold + 0.2);
        }
        ASSERT_GE(remanentHigh.size(), 2u);
        ASSERT_GE(remanentLow.size(), 1u);
        for (double p : remanentHigh) EXPECT_NEAR(p, pr, 0.01 * pr);
        for (double p : remanentLow) EXPECT_NEAR(p, -pr, 0.01 * pr);
        // Saturation beyond the remanent value at the wave's crest.
        double pmax = 0.0;
        for (const Sample &x : s) pmax = std::max(pmax, x.pol);
        EXPECT_GT(pmax, pr);
    }
}

TEST(CapPhysics, DifferentiatedAndIntegralFormsAgreeBelowTheCoerciveVoltage) {
    // C003 (time-derivative branch) and C010 (integral-only potential branch)
    // both start at +√2·Pr: below the fold they trace the same polarisation.
    const auto a = drive("C003", 0.3, 1e6, 1.0, host::Integration::BackwardEuler);
    const auto b = drive("C010", 0.3, 1e6, 1.0, host::Integration::BackwardEuler);
    ASSERT_EQ(a.size(), b.size());
    double swing = 0.0;
    for (const Sample &x : b) swing = std::max(swing, std::fabs(x.pol - b[0].pol));
    ASSERT_GT(swing, 1e-3);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_DOUBLE_EQ(a[i].t, b[i].t);
        EXPECT_NEAR(a[i].pol, b[i].pol, 0.02 * swing) << "t = " << a[i].t;
        EXPECT_NEAR(a[i].vg, b[i].vg, 0.01) << "t = " << a[i].t;
    }
    EXPECT_NEAR(b[0].pol, std::sqrt(2.0) * Device{}.coeffP, 1e-12);
}

}  // namespace
}  // namespace captest
