// The integral-derivative builds through built libraries and the circuit
// driver: the operating point holds the integral at its initial condition 0,
// so that A177 meets A179 there, while in a transient A179's net charge
// follows the integrated leakage balance and A177's the gate charge alone;
// the potential branch's equation V(g) - V(gfe) = Vfe + leakRes*Ibr in
// A214 (series term live) and A208, A213 (weighted by zero); A047 with a
// zero feThick is a resistor leakRes between g and gfe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/module_rig.h"
#include "host/circuit.h"
#include "vkr/module.h"

namespace {

using modtest::libraryPath;

// The device of the generic checks with 1 Ohm series resistances and a
// gate capacitance per area of 1e-3, so that the layer's negative
// capacitance stays smaller than the gate's (the gate stack is stable with
// the layer a potential branch).
std::vector<double> deviceReals(double leakRes, double feThick = 1e-8) {
    modtest::ParamSet ps;
    EXPECT_TRUE(modtest::findParams("A179", ps));
    std::vector<double> r = ps.real;
    r.resize(33, 0.0);
    r[6] = 1e-3;
    r[13] = leakRes;
    r[14] = 1.0;
    r[29] = feThick;
    return r;
}

double rvOf(host::Module &m, host::Instance &x, int i) {
    OutVarDesc d{nullptr, 0, {}, i, {}};
    OutVarValue v{};
    m.desc()->getOutVarInfo(1, &d, &v, x.raw());
    return v.value.real;
}

int unknownNamed(const host::Sim &sim, const std::string &part) {
    for (int id = 0; id < sim.numUnknowns(); ++id)
        if (sim.unknown(id).name.find(part) != std::string::npos) return id;
    return -1;
}

struct Bench {
    Bench(const std::string &lib, const std::string &build) : library(libraryPath(lib)) {
        module = library.findBuild(build);
    }
    host::Library library;
    host::Module *module = nullptr;
    host::Sim sim;
};

// The transistor with its drain at 0.5 V and its gate driven from `wave`
// through 10 kOhm; gfe internal (or a port left to the device).
struct GateCircuit {
    GateCircuit(Bench &b, const host::Waveform &wave, double leakRes, bool gfePort)
        : ckt(b.sim) {
        ckt.opt.method = host::Integration::BackwardEuler;
        ckt.vsource("vd", "d", "0", host::Waveform::makeDC(0.5));
        ckt.vsource("vs", "src", "0", wave);
        ckt.resistor("src", "g", 1e4);
        std::vector<std::string> ports = {"d", "g", "0", "0"};
        if (gfePort) ports.push_back("gfe");
        x = &ckt.add(*b.module, "M1", ports, deviceReals(leakRes));
        x->integer(0) = 2;
        x->integer(1) = 1;
        gfe = gfePort ? "gfe" : "M1.gfe";
    }
    // A node's voltage, internal nodes included.
    double v(const std::string &name) { return ckt.value(ckt.sim().findUnknown(name)); }
    host::Circuit ckt;
    host::Instance *x;
    std::string gfe;
};

TEST(IdtPhysics, TheOperatingPointHoldsTheIntegralAtZeroAndA177MeetsA179) {
    std::vector<double> sol[2];
    const char *builds[2] = {"A179", "A177"};
    for (int k = 0; k < 2; ++k) {
        Bench b("modlib-" + std::string(builds[k]), builds[k]);
        ASSERT_NE(b.module, nullptr);
        GateCircuit c(b, host::Waveform::makeDC(1.1), 1e6, false);
        ASSERT_TRUE(c.ckt.op()) << c.ckt.failure;
        const int idt = unknownNamed(b.sim, "_opidt3");
        ASSERT_GE(idt, 0);
        EXPECT_EQ(c.ckt.value(idt), 0.0) << builds[k];
        EXPECT_EQ(rvOf(*b.module, *c.x, 39), rvOf(*b.module, *c.x, 32)) << builds[k] << ": Qgnet = Qg";
        sol[k] = {c.v("g"), c.v(c.gfe), c.v("M1.di"), c.v("M1.si"), c.ckt.vsourceCurrent(0)};
    }
    for (size_t i = 0; i < sol[0].size(); ++i)
        EXPECT_NEAR(sol[1][i], sol[0][i], 1e-9 * std::max(1e-3, std::fabs(sol[0][i]))) << i;
}

TEST(IdtPhysics, InATransientA179sNetChargeFollowsTheIntegratedLeakBalanceA177sNot) {
    const double T = 1e-6, leakRes = 1e6;
    for (const char *build : {"A179", "A177"}) {
        Bench b("modlib-" + std::string(build), build);
        ASSERT_NE(b.module, nullptr);
        GateCircuit c(b, host::Waveform::makeSine(1.2, 0.6, 1.0 / T), leakRes, false);
        const int idt = unknownNamed(b.sim, "_opidt3");
        ASSERT_GE(idt, 0);
        // Backward Euler: the integral grows by h times the integrand of
        // each accepted point.
        double tPrev = 0.0, expected = 0.0, largest = 0.0, maxErr = 0.0, netOff = 0.0;
        size_t points = 0;
        ASSERT_TRUE(c.ckt.transient(2 * T, T / 200, [&](double t, const std::vector<double> &) {
            const double x = rvOf(*b.module, *c.x, 21);
            if (points++ > 0) expected += (t - tPrev) * x;
            tPrev = t;
            largest = std::max(largest, std::fabs(expected));
            maxErr = std::max(maxErr, std::fabs(c.ckt.value(idt) - expected));
            // Qgnet - Qg: the integral's value in A179, zero in A177.
            const double off = rvOf(*b.module, *c.x, 39) - rvOf(*b.module, *c.x, 32);
            if (std::string(build) == "A179") {
                EXPECT_NEAR(off, c.ckt.value(idt), 1e-12 * std::fabs(rvOf(*b.module, *c.x, 32)) + 1e-30) << t;
            } else {
                EXPECT_EQ(off, 0.0) << t;
            }
            netOff = std::max(netOff, std::fabs(off));
        })) << c.ckt.failure;
        ASSERT_GT(points, 100u);
        // The integral accumulates the balance in both builds.
        EXPECT_GT(largest, 0.0) << build;
        EXPECT_LT(maxErr, 1e-6 * largest) << build;
        if (std::string(build) == "A179") {
            EXPECT_GT(netOff, 0.1 * largest);
        }
    }
}

TEST(IdtPhysics, TheBranchEquationWithAndWithoutItsSeriesTerm) {
    // A208 integrates the leak V(g, gfe)/leakRes into its net charge with
    // no current at gfe to balance it: a large leakRes keeps the charge from
    // walking into the layer's negative-capacitance range.
    const double T = 1e-6;
    for (const char *build : {"A214", "A213", "A208"}) {
        const double leakRes = std::string(build) == "A208" ? 1e12 : 1e8;
        Bench b("modlib-" + std::string(build), build);
        ASSERT_NE(b.module, nullptr);
        const bool port = std::string(build) != "A208";
        GateCircuit c(b, host::Waveform::makeSine(1.0, 0.8, 1.0 / T), leakRes, port);
        const int ibr = unknownNamed(b.sim, "_ub_g_gfe_i");
        ASSERT_GE(ibr, 0);
        const bool series = std::string(build) == "A214";
        double largestSeries = 0.0;
        size_t points = 0;
        ASSERT_TRUE(c.ckt.transient(T, T / 200, [&](double t, const std::vector<double> &) {
            ++points;
            const double vPair = c.v("g") - c.v(c.gfe);
            const double vfe = rvOf(*b.module, *c.x, 60);
            const double term = leakRes * c.ckt.value(ibr);
            const double want = series ? vfe + term : vfe;
            EXPECT_NEAR(vPair, want, 1e-6 * std::max(std::fabs(vPair), 1e-3)) << build << " at " << t;
            largestSeries = std::max(largestSeries, std::fabs(term));
        })) << build << ": " << c.ckt.failure;
        ASSERT_GT(points, 100u);
        // The branch carries current: the series term is not negligible.
        EXPECT_GT(largestSeries, 1e-3) << build;
    }
}

TEST(IdtPhysics, A047WithAZeroFeThickIsAResistorLeakRes) {
    Bench b("modlib-A047x2", "A047");
    ASSERT_NE(b.module, nullptr);
    host::Circuit ckt(b.sim);
    ckt.opt.gmin = 0.0;
    const double leakRes = 1e5;
    const int vg = ckt.vsource("vg", "g", "0", host::Waveform::makeDC(0.0));
    ckt.vsource("vgfe", "gfe", "0", host::Waveform::makeDC(0.0));
    ckt.vsource("vd", "d", "0", host::Waveform::makeDC(0.0));
    host::Instance &x = ckt.add(*b.module, "M1", {"d", "g", "0", "0", "gfe"}, deviceReals(leakRes, 0.0));
    x.integer(0) = 2;
    x.integer(1) = 1;
    size_t n = 0;
    ASSERT_TRUE(ckt.dcSweep(vg, false, {-1.0, -0.3, 0.2, 0.7, 1.5}, [&](double v, const std::vector<double> &) {
        ++n;
        // The current into g leaves through the source vg.
        EXPECT_NEAR(-ckt.vsourceCurrent(vg), v / leakRes, 1e-9 * std::fabs(v / leakRes)) << v;
    })) << ckt.failure;
    EXPECT_EQ(n, 5u);
}

}  // namespace
