// Stack physics through the circuit driver: a slow sine on g with s
// grounded. The layer and the capacitor carry the same charge, the layer's
// P–V curve is a loop, and the builds without operators agree with each
// other and with the integral their integrator node stands for.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <cmath>

#include "host/circuit.h"
#include "stack_fixture.h"

namespace famd {
namespace {

struct Sample {
    double t, vg, vgfe, ib, pfe, vidum;
};

std::vector<Sample> runSine(const std::string& build, const StackParams& p, double amp, double freq,
                            double periods, int pointsPerPeriod) {
    host::Sim sim;
    host::Circuit ckt(sim);
    const BuildInfo& b = buildInfo(build);
    host::ModuleInfo mi;
    mi.build = build;
    mi.events = b.event ? 1 : 0;
    mi.numReal = 12;
    mi.ports = {"g", "gfe", "s"};
    if (b.idumNode) mi.internal = {"idum"};
    mi.aux = b.kind == Kind::Ops ? 1 : 2;
    host::Module m(b.reg, mi, false, "famD");
    m.clonePrivateInfo = &VKR_ClonePrivateInfo;
    m.freeDeviceState = &VKR_freeDeviceState;
    ckt.vsource("vg", "g", "0", host::Waveform::makeSine(0.0, amp, freq));
    host::Instance& x = ckt.add(m, "X1", {"g", "gfe", "0"}, p.reals());
    const int ibId = host::Sim::idOf(x.raw()->pAuxVars[b.kind == Kind::Ops ? 0 : 1]);
    const int idumId = b.idumNode ? host::Sim::idOf(x.internal(0)) : -1;
    const int rvPfe = 8;
    std::vector<Sample> out;
    const double T = 1.0 / freq;
    EXPECT_TRUE(ckt.transient(periods * T, T / pointsPerPeriod, [&](double t, const std::vector<double>& sol) {
        OutVarDesc d{nullptr, 0, {}, rvPfe, {}};
        OutVarValue v{};
        m.desc()->getOutVarInfo(1, &d, &v, x.raw());
        out.push_back({t, ckt.v("g"), ckt.v("gfe"), sol.at(ibId), v.value.real,
                       idumId >= 0 ? sol.at(idumId) : 0.0});
    })) << ckt.failure;
    return out;
}

// ∮ P dV over the samples (trapezoid): the loop's area.
double loopArea(const std::vector<Sample>& s, size_t from) {
    double a = 0.0;
    for (size_t k = from + 1; k < s.size(); ++k)
        a += 0.5 * (s[k].pfe + s[k - 1].pfe) * ((s[k].vg - s[k].vgfe) - (s[k - 1].vg - s[k - 1].vgfe));
    return a;
}

TEST(StackPhysics, SeriesLayersCarryTheSameChargeAndTheLayerIsHysteretic) {
    StackParams p;
    p.leakRes = 1e7;
    const double freq = 1e3;
    const auto s = runSine("D235", p, 3.0, freq, 2.0, 200);
    ASSERT_GT(s.size(), 300u);
    const double cA = p.dielCapArea * p.feArea();
    // Charge delivered through the layer (∫Ib) equals the capacitor's
    // charge (from the first step on, which the host takes by backward Euler).
    double q = 0.0;
    double qmax = 0.0;
    for (size_t k = 2; k < s.size(); ++k) {
        q += 0.5 * (s[k].ib + s[k - 1].ib) * (s[k].t - s[k - 1].t);
        const double qlin = cA * (s[k].vgfe - s[1].vgfe);
        qmax = std::max(qmax, std::fabs(qlin));
        EXPECT_NEAR(q, qlin, 1e-3 * cA * 3.0) << "t = " << s[k].t;
    }
    EXPECT_GT(qmax, 0.5 * cA);
    // The voltage divides: the dielectric takes the larger share here, and
    // the layer's voltage is the rest of V(g).
    double vfeMax = 0.0, vgfeMax = 0.0;
    for (const Sample& x : s) {
        vfeMax = std::max(vfeMax, std::fabs(x.vg - x.vgfe));
        vgfeMax = std::max(vgfeMax, std::fabs(x.vgfe));
    }
    EXPECT_GT(vfeMax, 0.1);
    EXPECT_GT(vgfeMax, vfeMax);
    // The polarisation starts at the negative remanent state and traces a
    // loop of non-zero area against the layer's voltage in the second period.
    EXPECT_NEAR(s[0].pfe, -p.sigma(), 1e-6);
    const double area = loopArea(s, s.size() / 2);
    double pSpan = 0.0;
    for (size_t k = s.size() / 2; k < s.size(); ++k) pSpan = std::max(pSpan, std::fabs(s[k].pfe - s[0].pfe));
    EXPECT_GT(std::fabs(area), 0.05 * pSpan * vfeMax);
    // Going up and coming down pass the same layer voltage at different
    // polarisations.
    const Sample *up = nullptr, *down = nullptr;
    for (size_t k = s.size() / 2 + 1; k < s.size(); ++k) {
        const double v0 = s[k - 1].vg - s[k - 1].vgfe, v1 = s[k].vg - s[k].vgfe;
        if (v0 < 0.0 && v1 >= 0.0 && !up) up = &s[k];
        if (v0 > 0.0 && v1 <= 0.0 && !down) down = &s[k];
    }
    ASSERT_TRUE(up && down);
    EXPECT_GT(std::fabs(up->pfe - down->pfe), 1e-3 * pSpan);
}

TEST(StackPhysics, LayerWithoutHistoryFollowsTheLandauVoltage) {
    StackParams p;
    const auto a = runSine("D259", p, 3.0, 1e3, 1.0, 100);
    const auto b = runSine("D263", p, 3.0, 1e3, 1.0, 100);
    ASSERT_EQ(a.size(), b.size());
    const double fa = (-0.75 * p.feCoeffE) / p.feCoeffP;
    const double fb = (0.1875 * p.feCoeffE) / ((p.feCoeffP * p.feCoeffP) * p.feCoeffP);
    double iint = 0.0;
    for (size_t k = 0; k < a.size(); ++k) {
        // The integrator node does not reach the layer: D259 and D263 agree.
        EXPECT_NEAR(a[k].vgfe, b[k].vgfe, 1e-9) << a[k].t;
        EXPECT_NEAR(a[k].ib, b[k].ib, 1e-9 * std::fabs(b[k].ib) + 1e-18) << a[k].t;
        // V(g,gfe) = feThick·Efe(P) with P = dielCapArea·V(gfe).
        const double P = p.dielCapArea * a[k].vgfe;
        EXPECT_NEAR(a[k].vg - a[k].vgfe, p.feThick * (2 * fa * P + 4 * fb * P * P * P), 1e-6) << a[k].t;
        EXPECT_NEAR(a[k].pfe, P, 1e-12);
        // V(idum) is the running integral of −Ileak, as an integral operator
        // of the leakage would compute it (from the first step on, which the
        // host takes by backward Euler).
        if (k > 1) {
            auto ileak = [&](const Sample& x) { return (-x.vgfe + (x.vg - x.vgfe)) / p.leakRes; };
            iint += 0.5 * (ileak(a[k]) + ileak(a[k - 1])) * (a[k].t - a[k - 1].t);
        }
        if (k > 0) {
            EXPECT_NEAR(a[k].vidum - a[1].vidum, -iint, 1e-6 * 3.0 * 1e-3 / p.leakRes + 1e-18) << a[k].t;
        }
    }
}

}  // namespace
}  // namespace famd

#endif
