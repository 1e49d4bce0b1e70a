// The eight-term frame (A027 and its builds) as the host sees it: the time
// derivative's argument (the layer's charge) with its eight partials, the
// branch row of the flow form, the loads against the leakage-integral
// frame's (A036), the stated roots, the charges' symmetries and the
// not-a-number routes of the leakage.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <tuple>

#include "fet_fixture.h"

namespace fama {
namespace {

const Bias kBias = {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03};

// Requests of the ddt doublets against gfe, si, di, d, s, b, (g, gfe) and
// the integral's variable (after the integral's three).
constexpr int kDdtDoublet0 = 3;

double feArea(const FetParams &p) { return (p.r[10] - p.r[20]) * 0.0001 * p.r[17]; }

TEST(EightTermFrame, FlowFormLoadsTheChargesDerivative) {
    FetParams p = baseParams();
    for (double scale : {1.0, 2.5}) {
        Fet f("A027", p);
        host::Loader ldr(f.sim);
        ldr.time = 1e-9;
        ldr.defaults[5] = scale;  // the time derivative's scale
        const double ddtSol = 100.0;
        f.apply(ldr, kBias, 1e-9, ddtSol, 2e-18);
        f.module->load(*f.inst, ldr);
        const double vPair = kBias.g - kBias.gfe, area = feArea(p), cap = f.rv(0);
        // The argument: the layer's charge, loaded by the operator as -s*x.
        const double charge = area * cap * vPair;
        const host::LoadBatch *arg = nullptr;
        for (const host::LoadBatch *b : ldr.batchesOf(2))
            if (b->stamps.size() == 1 && b->stamps[0]->args[0] == f.ddtVar()) arg = b;
        ASSERT_NE(arg, nullptr);
        EXPECT_EQ(arg->values[0], -scale * charge);
        // Against (g, gfe): feArea*feGain; against the integral's variable:
        // (feArea*dC)*V(g, gfe) with the polarisation's 1/feArea, as the
        // product rule on the slope 12 b P^2 + 2 a states it.
        EXPECT_EQ(loadedAtRequest(ldr, kDdtDoublet0 + 6), -scale * (area * cap));
        const double P = f.rv(28), a = f.rv(79), b = f.rv(80), t = p.r[29];
        const double dP = 1.0 / area;
        const double slope = 12.0 * b * P * P + 2.0 * a;
        const double dSlope = 12.0 * b * dP * P + 12.0 * b * P * dP;
        const double dCap = (-dSlope * t) / ((slope * t) * (slope * t));
        const double idt = loadedAtRequest(ldr, kDdtDoublet0 + 7);
        EXPECT_NEAR(idt, -scale * (area * dCap * vPair), 1e-12 * std::fabs(idt));
        // The branch row: the charge's derivative plus the leak.
        const auto &rhs = moduleBatch(ldr, 1, f)->values;
        const auto &jac = moduleBatch(ldr, 3, f)->values;
        ASSERT_EQ(jac.size(), 14u);
        EXPECT_EQ(rhs[6], ddtSol * (1.0 / scale) + vPair * 1.0 / 1e6 - 1e-9);
        EXPECT_EQ(rhs[7], 1e-9);
        EXPECT_EQ(jac[10], 1.0 / 1e6);
        EXPECT_EQ(jac[11], 1.0 / scale);
        EXPECT_EQ(jac[12], 1.0);
        EXPECT_EQ(jac[13], -1.0);
    }
}

TEST(EightTermFrame, InitialStepLeavesTheNodePartialsOfTheChargeZero) {
    Fet f("A027");
    host::Loader ldr(f.sim);
    ldr.initialStep = true;
    f.apply(ldr, kBias, 1e-9, 100.0, 0.0);
    f.module->load(*f.inst, ldr);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(loadedAtRequest(ldr, kDdtDoublet0 + k), 0.0) << k;
    EXPECT_NE(loadedAtRequest(ldr, kDdtDoublet0 + 6), 0.0);
    EXPECT_NE(loadedAtRequest(ldr, kDdtDoublet0 + 7), 0.0);
    // The layer starts at the negative zero-field root.
    const double r = std::sqrt((-0.5 * f.rv(79)) / f.rv(80));
    EXPECT_NEAR(f.rv(28), -r, 1e-9 * r);
}

// Before any initial step (Qginit 0 in both), A021 and A025 load A036's
// values at every handle they share except the time derivative's argument,
// its doublets, the branch row's residual and its entry against the
// derivative's variable; A036's branch-row entries against the nodes and
// the integral have no counterpart. In the potential form they load A036's
// values at every shared handle in every load, also after an initial step.
TEST(EightTermFrame, LoadsAgainstTheLeakageIntegralFrame) {
    for (double thick : {1e-8, 0.0}) {
        const bool flow = thick != 0.0;
        FetParams p = baseParams();
        p.r[29] = thick;
        for (const char *build : {"A021", "A025"}) {
            Fet a("A036", p), e(build, p);
            host::Loader la(a.sim), le(e.sim);
            struct Step {
                Bias v;
                double ibr, ddt, idt;
                bool initial;
            };
            const Step steps[] = {{kBias, 1e-9, 100.0, 2e-18, false},
                                  {{0.8, 1.0, 0.0, -0.1, 0.9, 0.75, 0.02}, 2e-9, 150.0, 3e-18, false},
                                  {kBias, 1e-9, 100.0, 0.0, true},
                                  {kBias, 1e-9, 120.0, 4e-18, false}};
            for (const Step &s : steps) {
                if (flow && s.initial) break;  // the offsets part from here on
                const std::string what = std::string(build) + (flow ? " flow" : " potential") +
                                         (s.initial ? " initial step" : "");
                for (bool full : {true, false}) {
                    for (auto [f, l] : {std::pair{&a, &la}, std::pair{&e, &le}}) {
                        l->initialStep = s.initial;
                        f->apply(*l, s.v, s.ibr, s.ddt, s.idt);
                        l->clearRecords();
                        full ? f->module->load(*f->inst, *l) : f->module->loadRhs(*f->inst, *l);
                    }
                    const auto ma = loadedByKey(la), me = loadedByKey(le);
                    const int ibr = e.ibr()->svId, dv = e.ddtVar()->svId;
                    auto differs = [&](const StampKey &k) {
                        const auto &[slot, kind, ends, fifth, n] = k;
                        if (!flow) return false;
                        if (kind == static_cast<int>(host::StampKind::Doublet) && ends[0] == dv) return true;
                        if (slot == 2 && ends[0] == dv) return true;  // the argument's load
                        if (slot == 1 && ends[0] == ibr && ends[1] < 0) return true;
                        return slot == 3 && ends[0] == ibr && ends[2] == dv;
                    };
                    int shared = 0;
                    for (const auto &[k, v] : me) {
                        auto it = ma.find(k);
                        if (it == ma.end()) {
                            // Only the charge's seven further doublets are new.
                            EXPECT_EQ(std::get<1>(k), static_cast<int>(host::StampKind::Doublet)) << what;
                            continue;
                        }
                        ++shared;
                        if (differs(k)) continue;
                        EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(it->second))
                            << what << (full ? "" : " rhs load") << ": slot " << std::get<0>(k);
                    }
                    for (const auto &[k, v] : ma) {
                        if (me.count(k)) continue;
                        // A036's branch row against the nodes and the integral: zero in
                        // the potential form.
                        EXPECT_EQ(std::get<0>(k), 3) << what;
                        EXPECT_EQ(std::get<2>(k)[0], ibr) << what;
                        if (!flow) { EXPECT_EQ(v, 0.0) << what; }
                    }
                    EXPECT_GT(shared, full ? 40 : 10) << what;
                    if (!flow || !full) continue;
                    // With scale 1: the doublet against (g, gfe) is exactly minus
                    // A036's entry (ibr; ddtVar); the others are A036's (ibr; x)
                    // times -V(g, gfe)/ddtValue.
                    const double vPair = s.v.g - s.v.gfe;
                    const auto &ja = moduleBatch(la, 3, a)->values;
                    EXPECT_EQ(loadedAtRequest(le, kDdtDoublet0 + 6), -ja[17]) << what;
                    const int a036[7] = {10, 11, 12, 13, 14, 15, 18};
                    for (int k = 0; k < 7; ++k) {
                        const double want = ja[a036[k]] * (-vPair / s.ddt);
                        const double got = loadedAtRequest(le, kDdtDoublet0 + (k < 6 ? k : 7));
                        EXPECT_NEAR(got, want, 1e-12 * std::fabs(want)) << what << " doublet " << k;
                    }
                }
            }
        }
    }
}

TEST(EightTermFrame, StatedRootsOfTheInitialStep) {
    FetParams p = baseParams();
    p.r[9] = 2.0;    // feCoeffE
    p.r[11] = 20.0;  // feCoeffP
    for (const char *build : {"A027", "A028"}) {
        Fet f(build, p);
        host::Loader ldr(f.sim);
        ldr.initialStep = true;
        f.apply(ldr, kBias, 1e-9, 100.0, 0.0);
        f.module->load(*f.inst, ldr);
        const double a = f.rv(79), b = f.rv(80);
        EXPECT_EQ(a, -0.075);
        EXPECT_EQ(std::sqrt((-0.5 * a) / b), 28.284271247461902);
        // feA divided by -6.0, then by feB (20*sqrt(2/3) is another double).
        EXPECT_EQ(std::sqrt((a / -6.0) / b), 16.329931618554518);
        const double r = std::string(build) == "A027" ? 28.284271247461902 : 16.329931618554518;
        const double t = ((p.r[10] - p.r[20]) * 1e-4) * p.r[17];
        EXPECT_EQ(f.rv(34), f.rv(32) + t * r) << build;
    }
}

// The charges of si, di and gfe (and the gate charge without overlap) under
// the exchange of source and drain, and under negation of every voltage
// with the polarity.
TEST(EightTermFrame, ChargeSymmetries) {
    auto charges = [](const Bias &v, int polarity) {
        FetParams p = baseParams();
        p.polarity = polarity;
        Fet f("A027", p);
        host::Loader ldr(f.sim);
        f.apply(ldr, v, 1e-9, 100.0, 2e-18);
        f.module->load(*f.inst, ldr);
        return std::array<double, 4>{f.rv(42), f.rv(24), f.rv(31), f.rv(32)};  // qSi, qDi, qGfe, qGfeInner
    };
    for (const Bias &v : {kBias, Bias{0.3, 0.8, 0.0, -0.2, 0.6, 0.28, 0.01}}) {
        const auto q = charges(v, 1);
        const auto x = charges({v.s, v.g, v.d, v.b, v.gfe, v.si, v.di}, 1);
        EXPECT_EQ(x[0], q[1]);
        EXPECT_EQ(x[1], q[0]);
        const auto n = charges({-v.d, -v.g, -v.s, -v.b, -v.gfe, -v.di, -v.si}, -1);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(n[k], -q[k]) << k;
    }
}

// leakRes = 0: the zero weight multiplies 0/0, so the integrand is NaN even
// with equal voltages; the leak term of the branch row is NaN too.
TEST(EightTermFrame, ZeroLeakResistanceMakesTheIntegrandNotANumber) {
    FetParams p = baseParams();
    p.r[13] = 0.0;
    Fet f("A027", p);
    host::Loader ldr(f.sim);
    f.apply(ldr, {0.5, 0.7, 0.0, 0.0, 0.7, 0.7, 0.7}, 1e-9, 100.0, 2e-18);
    f.module->load(*f.inst, ldr);
    EXPECT_TRUE(std::isnan(f.rv(21)));
    EXPECT_TRUE(std::isnan(moduleBatch(ldr, 1, f)->values[6]));
    EXPECT_TRUE(std::isinf(moduleBatch(ldr, 3, f)->values[10]));
}

}  // namespace
}  // namespace fama

#endif
