// The integrator-node transistors through built libraries and the circuit
// driver: in A219 the host's time integration makes V(idum) the running
// integral of minus the leakage sum of the inner gate; in A205, whose idum
// has no charge, the operating point holds the leakage balance of the
// inner gate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fet_library_rig.h"
#include "host/circuit.h"

namespace {

using fetrig::deviceReals;
using fetrig::libraryPath;

// Internal node values of an instance: di, gfe, idum, si.
struct Inner {
    double di, gfe, idum, si;
};
Inner inner(host::Circuit &ckt, host::Instance &x) {
    auto at = [&](int k) { return ckt.value(x.internal(k)->svId); };
    return {at(0), at(1), at(2), at(3)};
}

TEST(IdumPhysics, A219IntegratesTheLeakageIntoIdum) {
    host::Library lib(libraryPath("modlib-A219"));
    host::Module *m = lib.findBuild("A219");
    ASSERT_NE(m, nullptr);
    host::Sim sim;
    host::Circuit ckt(sim);
    ckt.opt.method = host::Integration::BackwardEuler;
    ckt.vsource("vd", "d", "0", host::Waveform::makeDC(0.5));
    ckt.vsource("vg", "g", "0", host::Waveform::makePulse(0.0, 1.0, 1e-7, 1e-8, 1e-8, 1e-6, 1e-5));
    const std::vector<double> reals = deviceReals();
    const double leakRes = reals[13];
    host::Instance &x = ckt.add(*m, "M1", {"d", "g", "0", "0"}, reals);
    x.integer(0) = 2;
    x.integer(1) = 1;

    double tPrev = -1.0, qPrev = 0.0, moved = 0.0;
    int checked = 0;
    ASSERT_TRUE(ckt.transient(1e-6, 2e-8, [&](double t, const std::vector<double> &) {
        const Inner n = inner(ckt, x);
        const double vg = ckt.v("g");
        const double ileak = (vg - n.gfe) / leakRes + (-(n.gfe - n.si) / leakRes - (n.gfe - n.di) / leakRes);
        if (tPrev >= 0.0) {
            // Backward Euler on idum's row: (q_n - q_{n-1})/h + ileak_n = 0,
            // up to the host's gmin and the Newton tolerance.
            const double rate = (n.idum - qPrev) / (t - tPrev);
            EXPECT_NEAR(rate, -ileak, 1e-6 * std::fabs(ileak) + 1e-12) << "t " << t;
            moved = std::max(moved, std::fabs(n.idum - qPrev));
            ++checked;
        } else {
            // The operating point: no charge derivative, so the sum vanishes
            // but for the host's gmin on idum.
            EXPECT_NEAR(ileak, 0.0, 1e-15);
        }
        tPrev = t;
        qPrev = n.idum;
    })) << ckt.failure;
    EXPECT_GT(checked, 20);
    EXPECT_GT(moved, 0.0);
}

TEST(IdumPhysics, A205HoldsTheLeakageBalanceAtTheOperatingPoint) {
    host::Library lib(libraryPath("modlib-A205"));
    host::Module *m = lib.findBuild("A205");
    ASSERT_NE(m, nullptr);
    for (double vgs : {0.3, 0.8, 1.2}) {
        host::Sim sim;
        host::Circuit ckt(sim);
        ckt.vsource("vd", "d", "0", host::Waveform::makeDC(0.6));
        ckt.vsource("vg", "g", "0", host::Waveform::makeDC(vgs));
        host::Instance &x = ckt.add(*m, "M1", {"d", "g", "0", "0"}, deviceReals());
        x.integer(0) = 2;
        x.integer(1) = 1;
        ASSERT_TRUE(ckt.op()) << ckt.failure;
        const Inner n = inner(ckt, x);
        // V(g) - V(gfe) = 0.5 (V(gfe) - V(di)) + 0.5 (V(gfe) - V(si)).
        const double lhs = vgs - n.gfe, rhs = 0.5 * (n.gfe - n.di) + 0.5 * (n.gfe - n.si);
        EXPECT_NEAR(lhs, rhs, 1e-6) << vgs;
        EXPECT_GT(std::fabs(n.gfe - n.di), 1e-3) << vgs;
    }
}

}  // namespace
