// The gate-to-bulk transistors through built libraries and the circuit
// driver: in A116 the only element at gfe is the layer's leak in parallel
// with its capacitance C, so after a step of V(g) the layer voltage relaxes
// with the time constant leakRes*C (each backward-Euler step divides it by
// 1 + h/tau); in A115, whose capacitance is -C, it grows (each step divides
// it by 1 - h/tau). In A110 the leak runs through gdum: at the operating
// point the current from g to gfe is V(g,gfe)/(leakRes + 1e-6).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fet_library_rig.h"
#include "host/circuit.h"

namespace {

using fetrig::deviceReals;
using fetrig::libraryPath;

// The layer voltage V(g) - V(gfe) over a transient from an operating point
// at which the conductance to ground of every node (1/leakRes there, then
// next to none) holds gfe at half of V(g): its ratio over each accepted step
// against the backward-Euler ratio 1/(1 + sign*h/tau).
void expectRelaxation(const char *build, double sign) {
    host::Library lib(libraryPath(std::string("modlib-") + build + "x2"));
    host::Module *m = lib.findBuild(build);
    ASSERT_NE(m, nullptr);
    host::Sim sim;
    host::Circuit ckt(sim);
    ckt.opt.method = host::Integration::BackwardEuler;
    ckt.opt.gmin = 1e-9;
    ckt.opt.gminStepping = false;
    ckt.vsource("vd", "d", "0", host::Waveform::makeDC(0.3));
    ckt.vsource("vg", "g", "0", host::Waveform::makeDC(1.0));
    std::vector<double> reals = deviceReals();
    reals[13] = 1e9;   // leakRes
    reals[10] = 1e-2;  // gateLength
    reals[20] = 0.0;   // lengthReduction
    reals[17] = 1.0;   // gateWidth
    const double c = (reals[10] - reals[20]) * 0.0001 * reals[17] * 1e-12, tau = reals[13] * c;
    host::Instance &x = ckt.add(*m, "M1", {"d", "g", "0", "0"}, reals);
    x.integer(0) = 2;
    x.integer(1) = 1;
    // gfe is internal entry 1 (di, gfe, si).
    auto layer = [&] { return ckt.v("g") - ckt.value(x.internal(1)->svId); };
    double tPrev = -1.0, vPrev = 0.0;
    int checked = 0;
    ASSERT_TRUE(ckt.transient(tau, tau / 50, [&](double t, const std::vector<double> &) {
        const double v = layer();
        if (tPrev < 0.0) {
            EXPECT_NEAR(v, 0.5, 1e-6) << build;
            ckt.opt.gmin = 1e-24;
        } else {
            const double h = t - tPrev;
            EXPECT_NEAR(v / vPrev, 1.0 / (1.0 + sign * h / tau), 1e-6) << build << " t " << t;
            ++checked;
        }
        tPrev = t;
        vPrev = v;
    })) << ckt.failure;
    EXPECT_GT(checked, 20) << build;
}

TEST(GateBulkPhysics, A116RelaxesWithTheLeaksTimeConstant) { expectRelaxation("A116", 1.0); }
TEST(GateBulkPhysics, A115GrowsWithItsNegativeCapacitance) { expectRelaxation("A115", -1.0); }

TEST(GateBulkPhysics, A110CarriesTheLeakThroughGdumAtTheOperatingPoint) {
    host::Library lib(libraryPath("modlib-A110x2"));
    host::Module *m = lib.findBuild("A110");
    ASSERT_NE(m, nullptr);
    for (double vgs : {0.4, 1.2}) {
        host::Sim sim;
        host::Circuit ckt(sim);
        // gfe's only way out is the conductance to ground every node has.
        ckt.opt.gmin = 1e-9;
        ckt.vsource("vd", "d", "0", host::Waveform::makeDC(0.3));
        ckt.vsource("vg", "g", "0", host::Waveform::makeDC(vgs));
        const std::vector<double> reals = deviceReals();
        host::Instance &x = ckt.add(*m, "M1", {"d", "g", "0", "0"}, reals);
        x.integer(0) = 2;
        x.integer(1) = 1;
        ASSERT_TRUE(ckt.op()) << ckt.failure;
        // Internal di, gdum, gfe, si; the currents in aux entries 4 and 5.
        const double gdum = ckt.value(x.internal(1)->svId), gfe = ckt.value(x.internal(2)->svId);
        const double iG = ckt.value(x.raw()->pAuxVars[4]->svId), iGfe = ckt.value(x.raw()->pAuxVars[5]->svId);
        const double leakRes = reals[13];
        EXPECT_GT(iG, 0.0);
        EXPECT_NEAR(vgs - gdum, leakRes * iG, 1e-9 * vgs);
        EXPECT_NEAR(gfe - gdum, 1e-6 * iGfe, 1e-15);
        EXPECT_NEAR(iG, (vgs - gfe) / (leakRes + 1e-6), 1e-6 * iG) << vgs;
    }
}

}  // namespace
