// The charge-port transistors in a circuit on the test host: a DC sweep of
// the gate whose first point is the initial step. The port qin carries the
// gate charge per layer area at every solution; at the initial step A059's
// layer sits at the polarisation -0.67*feCoeffP with no voltage (A060's at
// +0.67*feCoeffP); along the sweep the layer's voltage is the field law at
// the port's polarisation less the offset's, times feThick, plus the
// initial voltage.
#include "charge_port_rig.h"
#include "host/circuit.h"

namespace cport {
namespace {

double rvOf(host::Module &m, host::Instance &x, int i) {
    OutVarDesc d{nullptr, 0, {}, i, {}};
    OutVarValue v{};
    m.desc()->getOutVarInfo(1, &d, &v, x.raw());
    return v.value.real;
}

TEST(ChargePortPhysics, GateSweepFromTheInitialStep) {
    const std::vector<double> r = deviceReals();
    const double P11 = r[11], thick = r[29];
    const double area = ((r[10] - r[20]) * 0.0001) * r[17];
    for (const char *b : {"A059", "A060", "A062", "A043", "A044", "A132"}) {
        host::Library lib(libraryPath(where().at(b).lib));
        host::Module &m = lib.module(where().at(b).index);
        host::Sim sim;
        host::Circuit ckt(sim);
        ckt.vsource("vd", "d", "0", host::Waveform::makeDC(0.5));
        const int vg = ckt.vsource("vg", "g", "0", host::Waveform::makeDC(0.0));
        host::Instance &x = ckt.add(m, "M1", {"d", "g", "0", "0", "gfe", "qin"}, r);
        x.integer(0) = 2;
        x.integer(1) = 1;
        std::vector<double> gates;
        for (int k = 0; k <= 12; ++k) gates.push_back(0.6 + 0.05 * k);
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
}  // namespace cport
