// The charge-port transistors in a circuit on the test host: a DC sweep of
// the gate whose first point is the initial step. The port qin carries the
// gate charge per layer area at every solution; at the initial step A059's
// layer sits at the polarisation -0.67*feCoeffP with no voltage (A060's at
// +0.67*feCoeffP); along the sweep the layer's voltage is the field law at
// the port's polarisation less the offset's, times feThick, plus the
// initial voltage.
#include "fet_library_rig.h"
#include "host/circuit.h"

namespace fetrig {
namespace {

double rvOf(host::Module &m, host::Instance &x, int i) {
    OutVarDesc d{nullptr, 0, {}, i, {}};
    OutVarValue v{};
    m.desc()->getOutVarInfo(1, &d, &v, x.raw());
    return v.value.real;
}

// A charge-port transistor in a circuit: drain at 0.5 V, the gate on the
// source `vg` for the sweep, source and bulk grounded, gfe and the port
// free; integer parameters 2 and 1.
struct SweepCircuit {
    host::Library lib;
    host::Module &m;
    host::Sim sim;
    host::Circuit ckt{sim};
    const int vg;
    host::Instance &x;

    SweepCircuit(const char *build, const std::vector<double> &reals)
        : lib(where(build).path),
          m(lib.module(where(build).index)),
          vg(sources(ckt)),
          x(ckt.add(m, "M1", {"d", "g", "0", "0", "gfe", "qin"}, reals)) {
        x.integer(0) = 2;
        x.integer(1) = 1;
    }

private:
    static int sources(host::Circuit &c) {
        c.vsource("vd", "d", "0", host::Waveform::makeDC(0.5));
        return c.vsource("vg", "g", "0", host::Waveform::makeDC(0.0));
    }
};

// The sweep's gate voltages: 0.6 V and n steps of `step`.
std::vector<double> gateSteps(int n, double step) {
    std::vector<double> gates;
    for (int k = 0; k <= n; ++k) gates.push_back(0.6 + step * k);
    return gates;
}

TEST(ChargePortPhysics, GateSweepFromTheInitialStep) {
    const std::vector<double> r = deviceReals();
    const double P11 = r[11], thick = r[29];
    const double area = ((r[10] - r[20]) * 0.0001) * r[17];
    for (const char *b : {"A059", "A060", "A062", "A043", "A044", "A132"}) {
        SweepCircuit sc(b, r);
        host::Module &m = sc.m;
        host::Circuit &ckt = sc.ckt;
        host::Instance &x = sc.x;
        const int vg = sc.vg;
        const std::vector<double> gates = gateSteps(12, 0.05);
        size_t n = 0;
        ASSERT_TRUE(ckt.dcSweep(vg, false, gates, [&](double vgate, const std::vector<double> &) {
            const double Qg = rvOf(m, x, kQgCore), vFe = ckt.v("g") - ckt.v("gfe");
            const double tol = 1e-6 * (std::fabs(Qg / area) + 1e-3);
            EXPECT_NEAR(ckt.v("qin"), Qg / area, tol) << b << " at " << vgate;
            if (n == 0 && (std::string(b) == "A059" || std::string(b) == "A060" || std::string(b) == "A062")) {
                const double sign = std::string(b) == "A060" ? 1.0 : -1.0;
                EXPECT_NEAR(rvOf(m, x, kPol), sign * 0.67 * P11, 1e-9 * P11) << b;
                EXPECT_NEAR(vFe, 0.0, 1e-9) << b;
            }
            const double a = rvOf(m, x, kFeLawA), c = rvOf(m, x, kFeLawB);
            const double P = ckt.v("qin") - rvOf(m, x, kQginit) / area;
            const double E = 2.0 * a * P + 4.0 * c * P * P * P;
            EXPECT_NEAR(vFe, thick * E + rvOf(m, x, kVfeInit), 1e-6 * (std::fabs(thick * 2.0 * a * P11) + 1e-3))
                << b << " at " << vgate;
            ++n;
        })) << b << ": " << ckt.failure;
        EXPECT_EQ(n, gates.size());
    }
}

}  // namespace
}  // namespace fetrig

namespace fetrig {
namespace {

// How each build sets its layer off, as its description states it: the
// offset's form (W1 = feArea*X + Qg, W0 = 0*Qg + feArea*X, the constant
// zero), X = c*P11 + pInit, P11 + pInit or pInit - P11, the offset weighted
// out of the net charge or not, and what the port carries.
struct LayerStart {
    const char *build;
    enum Form { W1, W0, Zero } form;
    enum Pol { Weighted, Plus, Minus } pol;
    double c;
    bool weightedOut;
    enum Port { PerArea, Charge, Polarisation } port;
};
const LayerStart kStarts[] = {
    {"A166", LayerStart::W1, LayerStart::Weighted, -0.33, false, LayerStart::PerArea},
    {"A061", LayerStart::W1, LayerStart::Weighted, 0.0, false, LayerStart::PerArea},
    {"A054", LayerStart::W0, LayerStart::Weighted, 0.0, false, LayerStart::PerArea},
    {"A055", LayerStart::W0, LayerStart::Weighted, 0.0, false, LayerStart::PerArea},
    {"A064", LayerStart::W0, LayerStart::Weighted, 0.0, false, LayerStart::PerArea},
    {"A070", LayerStart::W1, LayerStart::Weighted, 0.0, false, LayerStart::PerArea},
    {"A065", LayerStart::W1, LayerStart::Plus, 0.0, false, LayerStart::PerArea},
    {"A071", LayerStart::W1, LayerStart::Minus, 0.0, false, LayerStart::PerArea},
    {"A072", LayerStart::Zero, LayerStart::Weighted, 0.0, false, LayerStart::PerArea},
    {"A074", LayerStart::Zero, LayerStart::Weighted, 0.0, false, LayerStart::PerArea},
    {"A058", LayerStart::W1, LayerStart::Weighted, 0.0, true, LayerStart::PerArea},
    {"A063", LayerStart::W0, LayerStart::Weighted, 0.0, false, LayerStart::PerArea},
    {"A057", LayerStart::W1, LayerStart::Weighted, -0.0, true, LayerStart::PerArea},
    {"A066", LayerStart::W1, LayerStart::Weighted, 0.0, true, LayerStart::PerArea},
    {"A068", LayerStart::W1, LayerStart::Plus, 0.0, true, LayerStart::PerArea},
    {"A171", LayerStart::W0, LayerStart::Weighted, 0.0, false, LayerStart::Charge},
    {"A170", LayerStart::W1, LayerStart::Weighted, 0.0, false, LayerStart::Polarisation},
    {"A168", LayerStart::W0, LayerStart::Weighted, 0.0, false, LayerStart::Polarisation},
    {"A167", LayerStart::W0, LayerStart::Weighted, 0.0, true, LayerStart::Polarisation},
    {"A172", LayerStart::W1, LayerStart::Weighted, 0.0, true, LayerStart::Polarisation},
    {"A173", LayerStart::W1, LayerStart::Plus, 0.0, false, LayerStart::Polarisation},
    {"A174", LayerStart::W1, LayerStart::Minus, 0.0, false, LayerStart::Polarisation},
};

// The same gate sweep for the builds that edit A059. At every point the port
// carries its value (Qg/feArea, Qg, or the polarisation), the polarisation
// is the net charge per area (Qg less the offset unless it is weighted out)
// and the layer's voltage the law there plus the initial voltage. At the
// initial step a W1 build's layer sits at -X whatever its bias (A059 -0.67*P11,
// A061 +0.67*P11, A070 0, A065 and A173 -P11, A071 and A174 +P11, A166 +P11
// with the voltage vFeInit), a W0 build's at Qg/feArea - X.
TEST(ChargePortPhysics, BuildsEditingA059FromTheInitialStep) {
    // A weaker law than the generic device's (a tenth of its field), so
    // that the W0 builds' initial offsets leave the layer a voltage Newton
    // reaches from the start.
    std::vector<double> r = deviceReals();
    r[9] *= 0.1;
    const double P11 = r[11], thick = r[29];
    const double area = ((r[10] - r[20]) * 0.0001) * r[17];
    for (const LayerStart &s : kStarts) {
        SweepCircuit sc(s.build, r);
        host::Module &m = sc.m;
        host::Circuit &ckt = sc.ckt;
        host::Instance &x = sc.x;
        const int vg = sc.vg;
        const std::vector<double> gates = gateSteps(8, 0.075);
        size_t n = 0;
        EXPECT_TRUE(ckt.dcSweep(vg, false, gates, [&](double vgate, const std::vector<double> &) {
            const std::string at = std::string(s.build) + " at " + std::to_string(vgate);
            const double Qg = rvOf(m, x, kQgCore), pol = rvOf(m, x, kPol), vFe = ckt.v("g") - ckt.v("gfe");
            const double port = s.port == LayerStart::PerArea ? Qg / area : s.port == LayerStart::Charge ? Qg : pol;
            EXPECT_NEAR(ckt.v("qin"), port, 1e-6 * (std::fabs(port) + 1e-3 * (s.port == LayerStart::Charge ? area : 1.0)))
                << at;
            const double net = s.weightedOut ? Qg : Qg - rvOf(m, x, kQginit);
            EXPECT_NEAR(pol, net / area, 1e-9 * (std::fabs(pol) + P11)) << at;
            if (n == 0) {
                const double p = rvOf(m, x, kPInit);
                const double X = s.pol == LayerStart::Weighted ? s.c * P11 + p
                                 : s.pol == LayerStart::Plus   ? P11 + p
                                                               : p - P11;
                if (s.weightedOut || s.form == LayerStart::Zero) {
                    EXPECT_NEAR(pol, Qg / area, 1e-9 * P11) << at;
                } else if (s.form == LayerStart::W1) {
                    EXPECT_NEAR(pol, -X, 1e-9 * P11) << at;
                } else {
                    EXPECT_NEAR(pol, Qg / area - X, 1e-9 * P11) << at;
                }
            }
            const double a = rvOf(m, x, kFeLawA), c = rvOf(m, x, kFeLawB);
            const double E = 2.0 * a * pol + 4.0 * c * pol * pol * pol;
            EXPECT_NEAR(vFe, thick * E + rvOf(m, x, kVfeInit), 1e-6 * (std::fabs(thick * 2.0 * a * P11) + 1e-3)) << at;
            if (n == 0 && std::string(s.build) == "A166") {
                EXPECT_NEAR(vFe, rvOf(m, x, kVfeInit), 1e-9);
            }
            ++n;
        })) << s.build << ": " << ckt.failure;
        EXPECT_EQ(n, gates.size()) << s.build;
    }
}

}  // namespace
}  // namespace fetrig
