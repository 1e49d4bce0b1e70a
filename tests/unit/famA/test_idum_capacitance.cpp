// The builds that give idum the gate capacitance (A048, A049) or keep it
// (A123): the capacitance against differences of the gate charge, its
// charge on idum, the statement checks of the residual-only load, A123's
// contribution factor and memory variable, and the loads against A219's.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <bit>
#include <cmath>

#include "fet_idum_fixture.h"

namespace fama {
namespace {

const IdumBias kFwd = {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03, 3e-15, 2e-9};
const IdumBias kRev = {0.0, 0.7, 0.9, -0.1, 0.6, 0.05, 0.8, 1e-15, -1e-9};

// Slots of A048, A049 and A123: cgfIntr 1, qgi 32.
constexpr int kCgf = 1, kQgi = 32;

// The bias comes by value, so overriding gfe leaves the caller's point alone. Each call builds its
// own device, so no working value of an earlier evaluation can reach the charge read here.
double qgiAt(const std::string &build, IdumBias bias, double gfe) {
    IdumFet f(build);
    host::Loader ldr(f.sim);
    bias.gfe = gfe;
    f.apply(ldr, bias);
    f.module->loadRhs(*f.inst, ldr);
    return f.rv(kQgi);
}

TEST(IdumCapacitance, TheGateCapacitanceIsTheGateChargesDerivative) {
    for (const char *b : {"A048", "A049", "A123"}) {
        for (const IdumBias &bias : {kFwd, kRev}) {
            for (bool full : {true, false}) {
                IdumFet f(b);
                host::Loader ldr(f.sim);
                f.apply(ldr, bias);
                full ? f.module->load(*f.inst, ldr) : f.module->loadRhs(*f.inst, ldr);
                const double h = 1e-5;
                // A central difference on two fresh devices, 1e-5 above and below the bias's gfe
                // and divided by 2e-5; the first-order errors of the two sides cancel, which the
                // relative tolerance of 1e-6 relies on.
                const double fd = (qgiAt(b, bias, bias.gfe + h) - qgiAt(b, bias, bias.gfe - h)) / (2 * h);
                EXPECT_NEAR(f.rv(kCgf), fd, 1e-6 * std::fabs(fd)) << b << (full ? " full" : " rhs");
                // If both sides were zero the tolerance would be zero too and the comparison above
                // would still pass, so a capacitance that is not computed must fail here.
                EXPECT_NE(f.rv(kCgf), 0.0);
            }
        }
    }
}

TEST(IdumCapacitance, BothLoadsAgreeAndTheChargeOnIdum) {
    for (const char *b : {"A048", "A049"}) {
        IdumFet f(b);
        host::Loader ldr(f.sim);
        f.apply(ldr, kFwd);
        f.module->loadRhs(*f.inst, ldr);
        const std::vector<double> rhs = f.loaded(ldr, 1), q = f.loaded(ldr, 2);
        const double cgf = f.rv(kCgf);
        host::Loader full(f.sim);
        f.apply(full, kFwd);
        f.module->load(*f.inst, full);
        EXPECT_EQ(f.loaded(full, 1), rhs) << b;
        EXPECT_EQ(f.loaded(full, 2), q) << b;
        EXPECT_EQ(f.rv(kCgf), cgf);
        // The charge cgfIntr*V(idum); its entry against idum is cgfIntr.
        EXPECT_EQ(q[3], cgf * kFwd.idum);
        // Entry 24 is the last of 25 in the reactive Jacobian: three charge rows of six columns
        // fill 0 to 17, idum's row fills 18 to 24 and ends in its own column.
        EXPECT_EQ(f.loaded(full, 5)[24], cgf);
    }
    // A123 keeps the capacitance and loads no charge on idum.
    IdumFet a123("A123");
    host::Loader ldr(a123.sim);
    a123.apply(ldr, kFwd);
    a123.module->load(*a123.inst, ldr);
    EXPECT_EQ(a123.ls().hReactiveRhs.size(), 3u);
    EXPECT_NE(a123.rv(kCgf), 0.0);
}

TEST(IdumCapacitance, StatementChecksOfTheResidualOnlyLoad) {
    struct Case {
        double bodyFactor;
        bool fringeAbove40;  // both inner-fringe arguments above 40
        long checks;
    };
    // A zero body factor saves one check and fringe arguments above 40 save two, independently of
    // each other: 57 - 1 = 56, 57 - 2 = 55, 57 - 3 = 54.
    const Case cases[] = {{0.3, false, 57}, {0.0, false, 56}, {0.3, true, 55}, {0.0, true, 54}};
    for (const char *b : {"A048", "A049", "A123"}) {
        for (const Case &c : cases) {
            FetParams p = baseParams();
            p.r[23] = c.bodyFactor;
            IdumBias bias = kFwd;
            if (c.fringeAbove40) {
                bias.gfe = 4.0;
                bias.g = 4.1;
                bias.si = 0.0;
                bias.di = 0.05;
            }
            IdumFet f(b, p);
            auto run = [&](int32_t answer, bool present, bool full) {
                host::Loader ldr(f.sim);
                ldr.statementCheckAnswer = answer;
                ldr.setStatementCheck(present);
                f.apply(ldr, bias);
                // The runs of a case share one instance, so the invariant part is forced to run
                // again each time; a run that skipped it could not be compared with the others in
                // its number of checks.
                f.module->forceExecInvarCode(*f.inst, 1);
                full ? f.module->load(*f.inst, ldr) : f.module->loadRhs(*f.inst, ldr);
                // Bit patterns rather than doubles: identical NaNs then compare equal and +0.0
                // differs from -0.0. The working values are included, so an answer that changed
                // only an unloaded quantity would show as well.
                std::vector<uint64_t> bits;
                for (int slot : {1, 2})
                    for (double v : f.loaded(ldr, slot)) bits.push_back(std::bit_cast<uint64_t>(v));
                for (double v : f.ls().RV) bits.push_back(std::bit_cast<uint64_t>(v));
                return std::make_pair(bits, ldr.statementChecks);
            };
            const auto zero = run(0, true, false), one = run(1, true, false), none = run(0, false, false);
            const std::string what = std::string(b) + " bodyFactor " + std::to_string(c.bodyFactor) +
                                     (c.fringeAbove40 ? " fringe above 40" : "");
            EXPECT_EQ(zero.second, c.checks) << what;
            EXPECT_EQ(one.second, c.checks) << what;
            EXPECT_EQ(none.second, 0) << what;
            EXPECT_EQ(one.first, zero.first) << what;
            EXPECT_EQ(none.first, zero.first) << what;
            // The full load asks nothing.
            EXPECT_EQ(run(1, true, true).second, 0) << what;
        }
    }
}

TEST(IdumCapacitance, A123sMemoryVariableAndContributionFactor) {
    IdumFet f("A123");
    host::Snapshot snap = f.module->save(*f.inst);
    // The block starts with one pointer-sized field and the memory variable is the first double
    // behind it; the edit reaches the instance only through the restore below.
    reinterpret_cast<double *>(static_cast<char *>(snap.state->pModuleBlock) + sizeof(void *))[0] = 0.25;
    ASSERT_TRUE(f.module->restore(*f.inst, snap));
    struct Case {
        bool present;
        double factor, mult;
        double full, rhs;  // idum's static value in each load
    };
    // The full load applies the multiplier and the factor, the residual-only load the multiplier
    // alone: 0.25 * 2.0 * 0.5 = 0.25 against 0.25 * 2.0 = 0.5. With no factor present its 0.0 must
    // not be used, or the first case would load 0.
    for (const Case c : {Case{false, 0.0, 1.0, 0.25, 0.25}, Case{true, 0.5, 2.0, 0.25, 0.5}, Case{true, 1.0, 1.0, 0.25, 0.25}}) {
        f.inst->real(0) = c.mult;
        host::Loader ldr(f.sim);
        ldr.setContribFactor(c.present, c.factor);
        f.apply(ldr, kFwd);
        f.module->load(*f.inst, ldr);
        EXPECT_EQ(f.loaded(ldr, 1)[6], c.full) << c.factor;
        EXPECT_EQ(ldr.contribFactorCalls, c.present ? 1 : 0);
        EXPECT_EQ(f.rv(21), 0.25);  // the working copy
        // Also starts the call count again, so the zero below speaks for the residual-only load
        // alone.
        ldr.clearRecords();
        f.module->loadRhs(*f.inst, ldr);
        EXPECT_EQ(f.loaded(ldr, 1)[6], c.rhs) << c.factor;
        EXPECT_EQ(ldr.contribFactorCalls, 0);
    }
    host::Loader ldr(f.sim);
    f.module->accept(*f.inst, ldr);
    EXPECT_EQ(f.ls().mem[0], 0.25);
    f.module->resetMemoryStates(*f.inst);
    EXPECT_EQ(f.ls().mem[0], 0.0);
    EXPECT_EQ(f.rv(21), 0.0);
}

TEST(IdumCapacitance, AtAZeroBodyRootTheCapacitanceIsNotANumberButTheLoadsAreFinite) {
    // diblCoeff -0.5 takes the shift out of vbsEff; surfacePot = vbsi makes
    // the root of vtShift 0: the sensitivity divides by it, the partials are
    // guarded.
    FetParams p = baseParams();
    p.r[21] = -0.5;
    const IdumBias bias = {0.9, 1.2, 0.0, 0.8, 1.05, 0.85, 0.0, 0.0, 0.0};
    for (bool full : {true, false}) {
        IdumFet f("A123", p);
        host::Loader ldr(f.sim);
        f.apply(ldr, bias);
        full ? f.module->load(*f.inst, ldr) : f.module->loadRhs(*f.inst, ldr);
        ASSERT_EQ(f.rv(f.ref.slots.vbsi), 0.8) << "vbsi = surfacePot";
        EXPECT_TRUE(std::isnan(f.rv(kCgf))) << full;
        int n = 0;
        for (int slot : full ? std::vector<int>{1, 2, 3, 5} : std::vector<int>{1, 2})
            for (double v : f.loaded(ldr, slot)) {
                EXPECT_TRUE(std::isfinite(v)) << slot;
                ++n;
            }
        // Guards against empty batches passing unseen. A123 has 9 static and 3 reactive residuals,
        // 20 static and 18 reactive Jacobian entries: 12 values for the residual-only load, 50 for
        // the full one.
        EXPECT_EQ(n, full ? 50 : 12);
    }
}

}  // namespace
}  // namespace fama

#endif
