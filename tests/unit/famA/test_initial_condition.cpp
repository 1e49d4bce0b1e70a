// The initial-condition builds A140, A030, A039 (the eight-term frame with
// Qginit taken while "ic" runs and held in the memory variable) and the
// half-leakage build A046 (the eight-term frame without Qginit whose inner
// gate leaks into the channel ends): against A027 and each other, the
// trigger mask, the offset's signed zeros and non-finite values, the
// leakage branches and the saved blocks.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "../../../modules/ferroelectric_transistor/fet_eight_term_builds.h"
#include "fet_sequence.h"

namespace fama {
namespace {

const Bias kBias = {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03};
const Bias kOther = {0.8, 1.0, 0.0, -0.1, 0.9, 0.75, 0.02};
constexpr int kDdtDoublet0 = 3;  // requests of the ddt doublets against gfe .. b

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// The running analysis masks of the test host (the runtime's default
// name-to-bit assignment): "tran" 8, "ic" 16, "static" 32.
struct Masks {
    uint64_t tran, ic, st;
};
Masks masks(Fet &f) { return {f.sim.formMask({"tran"}), f.sim.formMask({"ic"}), f.sim.formMask({"static"})}; }

Loads loadWith(Fet &f, host::Loader &ldr, uint64_t mask, const Bias &v, bool full = true) {
    ldr.analysisMask = mask;
    f.apply(ldr, v, 1e-9, 100.0, 3e-18);
    ldr.clearRecords();
    full ? f.module->load(*f.inst, ldr) : f.module->loadRhs(*f.inst, ldr);
    return record(ldr, f.idtVar());
}

TEST(InitialCondition, TriggerMaskAndTheHeldOffset) {
    struct Case {
        const char *build;
        double factor;  // Qginit = factor*Qg at the trigger (NaN: the constant +0.0)
    };
    const double zero = std::numeric_limits<double>::quiet_NaN();
    for (const Case c : {Case{"A140", -10.0}, Case{"A030", 1.0}, Case{"A039", zero}}) {
        Fet f(c.build);
        host::Loader ldr(f.sim);
        const Masks m = masks(f);
        ASSERT_EQ(m.ic, 16u);
        ASSERT_EQ(m.tran, 8u);
        ASSERT_EQ(m.st, 32u);
        uint64_t stored;
        std::memcpy(&stored, f.ls().frameBytes.data(), 8);
        EXPECT_EQ(stored, m.ic) << c.build;
        auto taken = [&](double qg) { return std::isnan(c.factor) ? 0.0 : (c.factor == 1.0 ? qg : qg * c.factor); };
        // Running 16 and 24 fire, 32 does not.
        for (uint64_t running : {m.ic, m.ic | m.tran}) {
            loadWith(f, ldr, running, kBias);
            EXPECT_EQ(bits(f.rv(34)), bits(taken(f.rv(32)))) << c.build << " running " << running;
        }
        loadWith(f, ldr, m.st, kBias);
        EXPECT_EQ(f.rv(34), 0.0) << c.build << ": no commit yet";
        // An "ic" load and a commit hold the value; without a commit the older one.
        loadWith(f, ldr, m.ic, kBias);
        const double held = f.rv(34);
        f.module->setMemoryStates(*f.inst);
        EXPECT_EQ(bits(f.ls().mem[0]), bits(held)) << c.build;
        loadWith(f, ldr, m.ic, kOther);
        loadWith(f, ldr, m.tran, kOther);
        EXPECT_EQ(bits(f.rv(34)), bits(held)) << c.build;
        // A trigger mask of 0 never fires.
        std::memset(f.ls().frameBytes.data(), 0, 8);
        loadWith(f, ldr, ~uint64_t(0), kOther);
        EXPECT_EQ(bits(f.rv(34)), bits(held)) << c.build;
    }
}

// Outside a trigger A030 and A039 load what A140 loads, and A140 what A027
// loads when it holds the same offset without its event; A039 loads the
// same in and out of a trigger while it holds +0.0.
TEST(InitialCondition, LoadsOutsideTheTriggerAgainstA027) {
    for (double thick : {1e-8, 0.0}) {
        FetParams p = baseParams();
        p.r[29] = thick;
        for (double offset : {0.0, 4e-15}) {
            const std::string what = std::string(thick != 0.0 ? "flow" : "potential") + " offset " + std::to_string(offset);
            Fet a140("A140", p), a030("A030", p), a039("A039", p), a027("A027", p);
            for (Fet *f : {&a140, &a030, &a039}) f->ls().mem[0] = offset;
            a027.ls().RV[34] = offset;
            host::Loader l140(a140.sim), l030(a030.sim), l039(a039.sim), l027(a027.sim);
            for (int k = 0; k < 3; ++k) {
                if (k == 2)
                    for (Fet *f : {&a140, &a030, &a039, &a027}) f->module->forceExecInvarCode(*f->inst, 1);
                const Bias &v = k == 1 ? kOther : kBias;
                for (bool full : {true, false}) {
                    const Loads r140 = loadWith(a140, l140, 8, v, full);
                    EXPECT_EQ(loadWith(a030, l030, 8, v, full), r140) << what << " load " << k;
                    EXPECT_EQ(loadWith(a039, l039, 8, v, full), r140) << what << " load " << k;
                    EXPECT_EQ(loadWith(a027, l027, 8, v, full), r140) << what << " load " << k;
                }
            }
        }
    }
    Fet f("A039");
    host::Loader ldr(f.sim);
    const Loads outside = loadWith(f, ldr, 8, kBias);
    EXPECT_EQ(loadWith(f, ldr, 16, kBias), outside);
    EXPECT_EQ(bits(f.rv(34)), bits(0.0));
}

// In a full "ic" load the charge's node partials through the polarisation
// are eleven times those of A027 holding the same offset (Qg - (-10 Qg)).
TEST(InitialCondition, TriggerLoadScalesTheChargesNodePartials) {
    Fet a140("A140"), a027("A027");
    host::Loader l140(a140.sim), l027(a027.sim);
    l140.time = l027.time = 1e-9;
    loadWith(a140, l140, 16, kBias);
    a027.ls().RV[34] = a140.rv(34);
    loadWith(a027, l027, 8, kBias);
    ASSERT_EQ(bits(a027.rv(40)), bits(a140.rv(40))) << "the same net charge";
    for (int k = 0; k < 6; ++k) {
        const double a = loadedAtRequest(l140, kDdtDoublet0 + k), b = loadedAtRequest(l027, kDdtDoublet0 + k);
        EXPECT_NEAR(a, 11.0 * b, 1e-12 * std::fabs(11.0 * b)) << k;
    }
}

// The offset's arithmetic at a trigger, on the core: signed zeros and
// non-finite gate charges, and the integral added after the difference.
template <class B>
std::pair<double, double> offsetAndNet(double qg, double integral) {
    const FetParams fp = baseParams();
    const int32_t ints[2] = {fp.chargeModel, fp.polarity};
    const vkr::fet::Params P{fp.r.data(), ints};
    std::vector<double> rv(B::rvCount, 0.0);
    std::array<double, 4> held{};
    const vkr::fet::Nodes<double> n{0, 0, 0, 0, 0, 0, 0};
    vkr::fet::Core<B, double> e(P, rv.data(), held.data(), true, n);
    e.invariantLayerCoefficients();
    e.qgi = qg;
    e.initialCharge();
    e.polarisation(integral);
    return {e.Qginit, e.Qgnet};
}

TEST(InitialCondition, SignedZerosAndNonFiniteGateCharges) {
    using namespace vkr::fet;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *what;
        std::pair<double, double> got;
        double qginit, qgnet;
    };
    const Case cases[] = {
        {"A140 +0", offsetAndNet<A140Traits>(0.0, 0.0), -0.0, 0.0},
        {"A140 +inf", offsetAndNet<A140Traits>(inf, 0.0), -inf, inf},
        {"A030 -0", offsetAndNet<A030Traits>(-0.0, 0.0), -0.0, 0.0},
        {"A030 integral -0", offsetAndNet<A030Traits>(1e-15, -0.0), 1e-15, 0.0},
        {"A039 -0, integral -0", offsetAndNet<A039Traits>(-0.0, -0.0), 0.0, -0.0},
        {"A039 +0, integral -0", offsetAndNet<A039Traits>(0.0, -0.0), 0.0, 0.0},
        {"A039 +inf", offsetAndNet<A039Traits>(inf, 0.0), 0.0, inf},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bits(c.got.first), bits(c.qginit)) << c.what;
        EXPECT_EQ(bits(c.got.second), bits(c.qgnet)) << c.what;
    }
    // A030 with an infinite gate charge: the difference is NaN.
    EXPECT_TRUE(std::isnan(offsetAndNet<A030Traits>(inf, 0.0).second));
    EXPECT_TRUE(std::isnan(offsetAndNet<A140Traits>(std::nan(""), 0.0).first));
}

// A held value from a saved block: kept until a commit after an "ic" load
// (A039: 1e-15), a NaN until a reset (A140).
TEST(InitialCondition, RestoredHeldOffsets) {
    struct Case {
        const char *build;
        double restored;
    };
    for (const Case c : {Case{"A039", 1e-15}, Case{"A140", std::numeric_limits<double>::quiet_NaN()}}) {
        Fet f(c.build);
        host::Loader ldr(f.sim);
        loadWith(f, ldr, 8, kBias);
        host::Snapshot snap = f.module->save(*f.inst);
        double *mem = reinterpret_cast<double *>(static_cast<char *>(snap.state->pModuleBlock) + sizeof(void *));
        *mem = c.restored;
        ASSERT_TRUE(f.module->restore(*f.inst, snap));
        for (int k = 0; k < 2; ++k) {
            loadWith(f, ldr, 8, k ? kOther : kBias);
            EXPECT_EQ(bits(f.rv(34)), bits(c.restored)) << c.build;
            f.module->setMemoryStates(*f.inst);
        }
        if (std::string(c.build) == "A039") {
            loadWith(f, ldr, 16, kBias);
            EXPECT_EQ(bits(f.rv(34)), bits(0.0)) << "the trigger's +0.0";
            loadWith(f, ldr, 8, kBias);
            EXPECT_EQ(bits(f.rv(34)), bits(c.restored)) << "a trigger without a commit leaves it";
            loadWith(f, ldr, 16, kBias);
            f.module->setMemoryStates(*f.inst);
            loadWith(f, ldr, 8, kBias);
            EXPECT_EQ(bits(f.rv(34)), bits(0.0));
        } else {
            EXPECT_TRUE(std::isnan(f.rv(40)));
            f.module->resetMemoryStates(*f.inst);
            loadWith(f, ldr, 8, kBias);
            EXPECT_EQ(f.rv(34), 0.0);
        }
    }
}

// --- A046: the half-leakage branches --------------------------------------------------

TEST(HalfLeaks, LeakageResidualsAndTheIntegrand) {
    const double R = 1e6;
    for (double thick : {1e-8, 0.0}) {
        FetParams p = baseParams();
        p.r[29] = thick;
        Fet f("A046", p);
        host::Loader ldr(f.sim);
        ldr.time = 1e-9;
        // Equal inner voltages: the leakage residuals are +0.0, the
        // integrand exactly V(g, gfe)/leakRes.
        loadWith(f, ldr, 8, {0.5, 0.9, 0.0, 0.0, 0.6, 0.6, 0.6});
        const auto &rhs = moduleBatch(ldr, 1, f)->values;
        const auto &jac = moduleBatch(ldr, 3, f)->values;
        ASSERT_EQ(rhs.size(), 10u);
        ASSERT_EQ(jac.size(), 16u);
        EXPECT_EQ(bits(rhs[6]), bits(0.0));
        EXPECT_EQ(bits(rhs[7]), bits(0.0));
        EXPECT_EQ(jac[10], 0.5 / R);
        EXPECT_EQ(jac[11], 0.5 / R);
        EXPECT_EQ(f.rv(21), (0.9 - 0.6) / R);
        // At another point: 0.5 V(gfe, x)/leakRes, the integrand the balance
        // at gfe, its pair derivatives -0.5/leakRes.
        loadWith(f, ldr, 8, kBias);
        const double vsi = kBias.gfe - kBias.si, vdi = kBias.gfe - kBias.di;
        EXPECT_EQ(moduleBatch(ldr, 1, f)->values[6], (vsi * 0.5) / R);
        EXPECT_EQ(moduleBatch(ldr, 1, f)->values[7], (vdi * 0.5) / R);
        EXPECT_EQ(f.rv(21), ((vsi * -0.5) / R + (vdi * -0.5) / R) + (kBias.g - kBias.gfe) / R);
        EXPECT_EQ(loadedAtRequest(ldr, 0), -1.0 * (-0.5 / R));
        EXPECT_EQ(loadedAtRequest(ldr, 1), -1.0 * (-0.5 / R));
        // The net charge is the integral plus the gate charge.
        EXPECT_EQ(f.rv(39), 3e-18 + f.rv(32));
    }
    // A zero leakRes: non-finite values, no fault.
    FetParams p = baseParams();
    p.r[13] = 0.0;
    Fet f("A046", p);
    host::Loader ldr(f.sim);
    loadWith(f, ldr, 8, kBias);
    EXPECT_TRUE(std::isinf(moduleBatch(ldr, 1, f)->values[6]));
    EXPECT_TRUE(std::isinf(moduleBatch(ldr, 3, f)->values[10]));
    EXPECT_TRUE(std::isnan(f.rv(21)) || std::isinf(f.rv(21)));
}

// A046 against A027 (no event, Qginit 0): the same values at every shared
// handle but the integral's argument and its two pair derivatives; the four
// half-leakage entries are its own; the net charge is the same.
TEST(HalfLeaks, LoadsAgainstA027) {
    for (double thick : {1e-8, 0.0}) {
        FetParams p = baseParams();
        p.r[29] = thick;
        Fet a("A027", p), h("A046", p);
        host::Loader la(a.sim), lh(h.sim);
        for (const Bias &v : {kBias, kOther}) {
            for (bool full : {true, false}) {
                loadWith(a, la, 8, v, full);
                loadWith(h, lh, 8, v, full);
                EXPECT_EQ(bits(a.rv(40)), bits(h.rv(39)));
                const auto ma = loadedByKey(la), mh = loadedByKey(lh);
                const int idt = h.idtVar()->svId, gfe = h.gfe->svId;
                int own = 0;
                for (const auto &[k, value] : mh) {
                    const auto &[slot, kind, ends, fifth, n] = k;
                    const bool integrand = ends[0] == idt && (slot == 1 || (slot == 4 && ends[1] != h.g->svId));
                    auto it = ma.find(k);
                    if (it == ma.end()) {
                        EXPECT_TRUE(ends[0] == gfe && ends[1] >= 0) << "only the half-leakage entries are new";
                        ++own;
                        continue;
                    }
                    if (integrand) continue;
                    EXPECT_EQ(bits(value), bits(it->second)) << "slot " << slot << (full ? "" : " rhs load");
                }
                EXPECT_EQ(own, full ? 4 : 2);
            }
        }
    }
}

// --- saved blocks --------------------------------------------------------------------

TEST(InitialCondition, FreshBlocksWithoutEventSlots) {
    struct Case {
        const char *build;
        size_t bytes;
    };
    for (const Case c : {Case{"A140", 927}, Case{"A030", 927}, Case{"A039", 927}, Case{"A046", 911}}) {
        for (int hostEvents : {0, 1}) {
            Fet f(c.build, baseParams(), true, hostEvents);
            host::Snapshot snap = f.module->save(*f.inst);
            ASSERT_NE(snap.state, nullptr);
            EXPECT_EQ(snap.state->numOpStates, 5);
            EXPECT_EQ(snap.state->numEventStates, 0);
            EXPECT_EQ(snap.state->pEventState, nullptr);
            const std::vector<unsigned char> b = blockStream(snap);
            ASSERT_EQ(b.size(), c.bytes) << c.build;
            for (size_t i = 0; i < c.bytes - 15; ++i) EXPECT_EQ(b[i], 0) << c.build << " " << i;
            for (size_t i = c.bytes - 15; i < c.bytes; ++i) EXPECT_EQ(b[i], 1) << c.build << " " << i;
            ASSERT_TRUE(f.module->restore(*f.inst, snap)) << c.build << " host events " << hostEvents;
        }
    }
}

}  // namespace
}  // namespace fama

#endif
