// The tunnelling transistor through built libraries and the circuit driver:
// the drain current against the gate voltage (off-state minimum where the
// junction field vanishes, trap-assisted ambipolar branch below it,
// band-to-band onset and saturation above it), the reverse mode, node b
// driven to each build's quantity, and the gate charging through the linear
// capacitance of a capacitance build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/module_rig.h"
#include "host/circuit.h"
#include "vkr/module.h"

namespace {

std::string libraryPath(const std::string &name) { return std::string(VKR_LIBRARY_DIR) + "/" + name + ".so"; }

// The device of the generic checks (tests/modules/famB/generic.params): band
// gap 0.6 V, source offset -0.05 V, threshold 0.4 V + 0.05·vds.
std::vector<double> deviceReals() {
    modtest::ParamSet ps;
    EXPECT_TRUE(modtest::findParams("B138", ps));
    return ps.real;
}

double rvOf(host::Module &m, host::Instance &x, int i) {
    OutVarDesc d{nullptr, VKR_OUTVAR_REAL, {}, i, {}};
    OutVarValue v{};
    m.desc()->getOutVarInfo(1, &d, &v, x.raw());
    return v.value.real;
}

struct Bench {
    Bench(const std::string &lib, const std::string &build) : library(libraryPath(lib)) {
        module = library.findBuild(build);
    }
    host::Library library;
    host::Module *module = nullptr;
    host::Sim sim;
};

struct Point {
    double vg, id, ibtbt, itat, vb, z;
};

std::vector<Point> gateSweep(const std::string &lib, const std::string &build, double vdrain,
                             const std::vector<double> &vgs) {
    Bench b(lib, build);
    EXPECT_NE(b.module, nullptr);
    std::vector<Point> out;
    if (!b.module) return out;
    host::Circuit ckt(b.sim);
    const int vd = ckt.vsource("vd", "d", "0", host::Waveform::makeDC(vdrain));
    const int vg = ckt.vsource("vg", "g", "0", host::Waveform::makeDC(0.0));
    host::Instance &x = ckt.add(*b.module, "M1", {"d", "g", "0", "b"}, deviceReals());
    x.integer(0) = 1;
    EXPECT_TRUE(ckt.dcSweep(vg, false, vgs, [&](double v, const std::vector<double> &) {
        // The drain current flows into d from the source vd.
        out.push_back({v, -ckt.vsourceCurrent(vd), rvOf(*b.module, x, 101), rvOf(*b.module, x, 102), ckt.v("b"),
                       rvOf(*b.module, x, 98)});
    })) << ckt.failure;
    return out;
}

std::vector<double> range(double from, double to, double step) {
    std::vector<double> v;
    for (int k = 0; from + k * step <= to + 1e-12; ++k) v.push_back(from + k * step);
    return v;
}

TEST(TfetPhysics, DrainCurrentAgainstGateVoltage) {
    const std::vector<Point> s = gateSweep("modlib-B138-B139", "B138", 0.5, range(-1.2, 1.4, 0.05));
    ASSERT_EQ(s.size(), 53u);
    auto at = [&](double vg) {
        return *std::min_element(s.begin(), s.end(),
                                 [&](const Point &a, const Point &b) { return std::fabs(a.vg - vg) < std::fabs(b.vg - vg); });
    };
    for (const Point &p : s) {
        EXPECT_GE(p.id, 0.0) << p.vg;
        EXPECT_NEAR(p.vb, p.z, 1e-9) << "node b carries the normalised overdrive";
    }
    // Off state: the minimum where the junction field vanishes, at the
    // surface potential -Eg/2 (psi follows vgs below threshold).
    const auto mn = std::min_element(s.begin(), s.end(), [](const Point &a, const Point &b) { return a.id < b.id; });
    EXPECT_NEAR(mn->vg, -0.3, 0.026);
    EXPECT_LT(mn->id, 1e-12);
    // Ambipolar branch: below the minimum the trap-assisted current rises
    // again with the field, without band-to-band current.
    for (const Point &p : s) {
        if (p.vg < mn->vg - 0.01) {
            EXPECT_GT(p.id, at(p.vg + 0.05).id) << p.vg;
            EXPECT_LT(p.ibtbt, 1e-6 * p.itat) << p.vg;
        }
    }
    EXPECT_GT(at(-1.2).id, 1e3 * mn->id);
    // Above the minimum the current rises monotonically: trap-assisted
    // first, then band-to-band once psi passes the band edge (0.35 V).
    for (const Point &p : s) {
        if (p.vg > mn->vg + 0.01) {
            EXPECT_GT(p.id, at(p.vg - 0.05).id) << p.vg;
        }
    }
    EXPECT_LT(at(0.2).ibtbt, at(0.2).itat);
    EXPECT_GT(at(0.8).ibtbt, 10.0 * at(0.8).itat);
    // Onset and saturation: the log-slope at the onset far exceeds the one
    // where psi is pinned above threshold.
    const double onset = std::log(at(0.5).id / at(0.3).id) / 0.2;
    const double pinned = std::log(at(1.4).id / at(1.0).id) / 0.4;
    EXPECT_GT(onset, 10.0);
    EXPECT_GT(onset, 10.0 * pinned);
    EXPECT_GT(at(1.4).id, 1e-7);
}

// Reverse mode: a negative drain makes the drain the source; the device sees
// vds = 0.5 and vgs = vg + 0.5, and the current flows the other way.
TEST(TfetPhysics, ReverseModeMirrorsTheForwardMode) {
    const std::vector<double> vg = {-0.6, 0.0, 0.3, 0.7};
    std::vector<double> shifted;
    for (double v : vg) shifted.push_back(v + 0.5);
    const auto rev = gateSweep("modlib-B138-B139", "B138", -0.5, vg);
    const auto fwd = gateSweep("modlib-B138-B139", "B138", 0.5, shifted);
    ASSERT_EQ(rev.size(), fwd.size());
    for (size_t k = 0; k < rev.size(); ++k) {
        EXPECT_LT(rev[k].id, 0.0);
        EXPECT_NEAR(rev[k].id, -fwd[k].id, 1e-9 * std::fabs(fwd[k].id)) << vg[k];
    }
}

// Node b settles at each build's quantity.
TEST(TfetPhysics, NodeBSettlesAtTheBuildsQuantity) {
    {   // B146 at V(d) = V(s): the occupancy factor is 0.
        const auto s = gateSweep("modlib-B146", "B146", 0.0, {0.8});
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].vb, 0.0);
    }
    {   // B144 at vgs = Vth (z = 0): V(b) = Cg·ln 2.
        std::vector<double> reals = deviceReals();
        reals[14] = 1e-3;   // a gate charge large enough to read as a voltage
        Bench b("modlib-B144-B138", "B144");
        ASSERT_NE(b.module, nullptr);
        host::Circuit ckt(b.sim);
        ckt.vsource("vd", "d", "0", host::Waveform::makeDC(0.5));
        const double vth = (0.5 * reals[6] + 0.5 * reals[25]) + reals[24];
        ckt.vsource("vg", "g", "0", host::Waveform::makeDC(vth));
        host::Instance &x = ckt.add(*b.module, "M1", {"d", "g", "0", "b"}, reals);
        x.integer(0) = 1;
        ASSERT_TRUE(ckt.op()) << ckt.failure;
        EXPECT_EQ(rvOf(*b.module, x, 98), 0.0);
        const double cg = rvOf(*b.module, x, 114);
        EXPECT_GT(cg, 1e-3);
        EXPECT_NEAR(ckt.v("b"), cg * 0.6931471805599453, 1e-9 * cg);
    }
}

// B133 with a host "cmin" of 1 pF: the gate, driven through 1 MOhm, charges
// both linear capacitances (g-s to ground, g-d to the DC drain) with
// tau = R·2 pF; the gate charge itself is negligible at this size.
TEST(TfetPhysics, GateChargesThroughTheLinearCapacitance) {
    Bench b("modlib-B133x2", "B133");
    ASSERT_NE(b.module, nullptr);
    b.sim.setSimParam("cmin", 1e-12);
    host::Circuit ckt(b.sim);
    ckt.opt.method = host::Integration::Trapezoidal;
    ckt.vsource("vd", "d", "0", host::Waveform::makeDC(0.5));
    ckt.vsource("vin", "in", "0", host::Waveform::makePulse(0.0, 0.8, 1e-7, 1e-9, 1e-9, 1.0));
    ckt.resistor("in", "g", 1e6);
    host::Instance &x = ckt.add(*b.module, "M1", {"d", "g", "0", "b"}, deviceReals());
    x.integer(0) = 1;
    const double tau = 1e6 * 2e-12, t0 = 1e-7 + 0.5e-9;
    std::vector<std::pair<double, double>> vgOf;
    ASSERT_TRUE(ckt.transient(1e-7 + 4 * tau, tau / 100, [&](double t, const std::vector<double> &) {
        vgOf.push_back({t, ckt.v("g")});
    })) << ckt.failure;
    int checked = 0;
    for (const auto &[t, v] : vgOf) {
        if (t < t0 + 0.2 * tau) continue;
        const double want = 0.8 * (1.0 - std::exp(-(t - t0) / tau));
        EXPECT_NEAR(v, want, 0.01) << t;
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

}  // namespace
