// The builds against each other: initial conditions, the edited branch
// values, and the builds that must load what another build loads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cap_fixture.h"

namespace captest {
namespace {

// Loads capacitor builds at one fixed bias and compares what they hand over with closed forms
// computed here or with another build's loads. For a single load, at() makes an instance, sets the
// solution and returns the captured values; icOf() takes the initial condition from such a load
// and sameLoads() compares two of them. Tests that change the time, the thickness or the setup
// steps between loads keep a Cap of their own, because that state lives in the instance and its
// loader. Bitwise checks are used where the order of operations or the sign of a zero matters,
// tolerances where rounding may differ.
constexpr double kVg = 0.4, kVs = -0.1, kI = 2e-6, kQ = 1.5e-13, kDv = 3e-4;

// Makes a new instance per call, so nothing carries over between loads. The Cap starts in dc,
// where the integral receives its initial condition. With the default device the area is 1e-12, so
// kQ = 1.5e-13 means a polarisation of 0.15.
Loaded at(const std::string &build, const Device &d = Device{}, bool full = true, double q = kQ) {
    Cap c(build, d);
    c.set(kVg, kVs, kI, q, kDv);
    return c.load(full);
}

// The initial condition the first static load gives the integral.
double icOf(const std::string &build, const Device &d = Device{}) {
    Loaded l = at(build, d);
    // Without a captured condition the check fails and the returned value is the NaN that Loaded
    // starts with, so later comparisons fail too.
    EXPECT_TRUE(l.hasIc) << build;
    return l.ic;
}

// Two NaNs count as the same whatever their sign or payload; otherwise +0 and -0 are different
// here.
bool sameValue(double a, double b) { return modtest::sameBits(a, b) || (std::isnan(a) && std::isnan(b)); }
// Equal as numbers (a signed zero equals the other zero).
bool equalValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

::testing::AssertionResult sameLoads(const Loaded &a, const Loaded &b, bool bits = true) {
    auto same = [bits](double x, double y) { return bits ? sameValue(x, y) : equalValue(x, y); };
    // Comparing the sizes first keeps the indexing of b below in range. Initial conditions,
    // operator loads and discontinuities are left out of the comparison, so builds may differ in
    // those and still match.
    if (a.R.size() != b.R.size() || a.J.size() != b.J.size()) return ::testing::AssertionFailure() << "batch sizes differ";
    for (size_t i = 0; i < a.R.size(); ++i)
        if (!same(a.R[i], b.R[i])) return ::testing::AssertionFailure() << "R" << i + 1 << ": " << a.R[i] << " vs " << b.R[i];
    for (size_t i = 0; i < a.J.size(); ++i)
        if (!same(a.J[i], b.J[i])) return ::testing::AssertionFailure() << "J[" << i << "]: " << a.J[i] << " vs " << b.J[i];
    return ::testing::AssertionSuccess();
}

TEST(CapBuilds, InitialConditionsForThePositiveArea) {
    const Device d;
    const double A = d.L * d.W;
    // With the default device this is 1e-12 * 1.41421 * 0.2, about 2.83e-13.
    const double r2p = A * std::sqrt(2.0) * d.coeffP;   // A·√2·|feCoeffP|
    const double pi = 0.67 * d.coeffP;
    struct Row {
        const char *build;
        double ic;
        bool exactBits;
    };
    // Zeros carry their sign on purpose, since bits are compared. The products are also grouped
    // per build: (A * coeffP) * 0.67 and A * pi are equal on paper but may round differently, so
    // regrouping a row can break it.
    const Row rows[] = {
        {"C001", 0.0, true},  {"C003", r2p, false},          {"C004", A * -0.8154, true},
        {"C005", A * -0.08, true},  {"C006", -0.0, true},    {"C257", A * -0.8154, true},
        {"C258", A * -0.8154, true}, {"C007", -0.0, true},   {"C008", -r2p, false},
        {"C009", 0.0, true},  {"C010", r2p, false},          {"C015", -0.0, true},
        {"C011", A * 0.8154, true}, {"C012", A * -0.8154, true}, {"C013", -0.0, true},
        {"C014", 0.0, true},  {"C262", A * -0.8154, true},   {"C052", (-d.L * d.W) * pi, true},
        {"C126", -0.0, true}, {"C128", A * pi, true},         {"C129", A * pi, true},
        {"C130", (A * d.coeffP) * 0.67, true},               {"C131", 0.0, true},
        {"C150", (-d.L * d.W) * pi, true},                    {"C153", -0.0, true},
    };
    for (const Row &r : rows) {
        const double ic = icOf(r.build);
        if (r.exactBits)
            EXPECT_TRUE(modtest::sameBits(ic, r.ic)) << r.build << ": " << ic << " (sign " << std::signbit(ic)
                                                     << ") vs " << r.ic;
        else
            EXPECT_NEAR(ic, r.ic, 1e-15 * std::fabs(r.ic)) << r.build;
    }
}

// The zero of C001 is computed from the coefficients and not a constant: their signs leave it at
// +0, a negative area turns it into -0, and a zero coefficient makes it NaN.
TEST(CapBuilds, ReferenceInitialConditionOverCoefficientSigns) {
    for (double e : {1e8, -1e8}) {
        for (double p : {0.2, -0.2}) {
            Device d;
            d.coeffE = e;
            d.coeffP = p;
            const double ic = icOf("C001", d);
            EXPECT_TRUE(modtest::sameBits(ic, 0.0)) << e << " " << p << ": " << ic;
        }
    }
    Device neg;
    neg.L = -1e-6;
    // An ordinary comparison would accept +0 here, so the sign is checked through the bits.
    EXPECT_TRUE(modtest::sameBits(icOf("C001", neg), -0.0));
    Device noField;
    noField.coeffE = 0.0;
    EXPECT_TRUE(std::isnan(icOf("C001", noField)));
    EXPECT_TRUE(std::isnan(icOf("C003", noField)));   // 0/0 under the root
    Device noPol;
    noPol.coeffP = 0.0;
    EXPECT_TRUE(std::isnan(icOf("C001", noPol)));
}

TEST(CapBuilds, BuildsThatDifferOnlyInTheInitialCondition) {
    // The first build of a group is the reference for the rest. All are loaded at the same kQ and
    // not at their own initial condition, so a different condition cannot reach R or J.
    const std::vector<std::vector<std::string>> groups = {
        {"C004", "C006"},
        {"C001", "C003"},
        {"C007", "C008", "C009", "C010", "C126", "C130", "C131"},
        {"C011", "C012", "C013", "C014"},
    };
    for (const auto &g : groups) {
        const Loaded ref = at(g[0]);
        for (size_t i = 1; i < g.size(); ++i) EXPECT_TRUE(sameLoads(ref, at(g[i]))) << g[0] << " vs " << g[i];
        // The residual loads agree too.
        const Loaded refRhs = at(g[0], Device{}, false);
        for (size_t i = 1; i < g.size(); ++i) EXPECT_TRUE(sameLoads(refRhs, at(g[i], Device{}, false)));
    }
}

TEST(CapBuilds, ConstantCoefficientBuildsIgnoreFurtherParameters) {
    for (const char *b : {"C004", "C011", "C257", "C258", "C262"}) {
        SCOPED_TRACE(b);
        // The reference comes from an instance with the usual four parameters; the six-parameter
        // instance below must load the same values.
        const Loaded four = at(b);
        Cap c(b);
        // Positions 4 and 5 exist and hold values that would matter if read.
        host::InstanceSpec shape = c.rig.m.shape("Y");
        // The count has to be raised before instantiate so that the instance is made with six real
        // parameters.
        shape.numReal = 6;
        auto inst = c.rig.m.instantiate(c.rig.sim, shape);
        const Device d;
        inst->setReals({1.0, d.L, d.W, d.thick, 123.0, 0.0});
        inst->connect(0, c.inst->port(0));
        inst->connect(1, c.inst->port(1));
        ASSERT_EQ(c.rig.m.setup(*inst), 1);
        c.rig.size(c.ldr);
        // Y has its own branch current and integral, which c.set() does not touch as it looks up
        // names starting with X1. The node voltages come from c.set(), because both instances sit
        // on the same two nodes.
        c.ldr.set(inst->aux(0), kI);
        c.ldr.set(c.rig.sim.findUnknown("Y._opidt0"), kQ);
        int dv = c.rig.sim.findUnknown("Y._opddt1");
        // findUnknown gives -1 for a build without this unknown, and that is no valid index into
        // the solution.
        if (dv >= 0) c.ldr.set(dv, kDv);
        c.set(kVg, kVs, kI, kQ, kDv);
        c.ldr.clearRecords();
        c.rig.m.load(*inst, c.ldr);
        std::vector<double> R, J;
        // Cap::collect() filters on X1, so the batches of Y are sorted here by the same rule. The
        // size test keeps the single-value batch with the initial condition from replacing R.
        for (const host::LoadBatch &bt : c.ldr.batches) {
            if (bt.inst != inst->raw()) continue;
            if (bt.slot == 1 && bt.values.size() > 1) R = bt.values;
            if (bt.slot == 3 && bt.values.size() > 1) J = bt.values;
        }
        EXPECT_EQ(R, four.R);
        EXPECT_EQ(J, four.J);
        // The destructor of Cap destroys X1 alone, so Y is destroyed by hand while the rig still
        // exists.
        c.rig.m.destroy(*inst);
    }
}

TEST(CapBuilds, C257KeepsTheFieldInThePotentialForm) {
    Device zero;
    zero.thick = 0.0;
    // The added terms are signed zeros: equal values (J2 may be -0).
    EXPECT_TRUE(sameLoads(at("C004", zero), at("C257", zero), false));
    // A = 0: the added terms are not a number where C004 loads -(V(g) - V(s)).
    Device noArea = zero;
    // With no area, kQ / A is infinite, and a zero thickness times a field that is not finite
    // gives NaN.
    noArea.L = 0.0;
    const Loaded c004 = at("C004", noArea), c257 = at("C257", noArea);
    // The bias gives V(g, s) = 0.4 - (-0.1) = 0.5, so R1 is -0.5.
    EXPECT_EQ(c004.R[0], 0.0 - (kVg - kVs));
    EXPECT_TRUE(std::isnan(c257.R[0]));
    EXPECT_TRUE(std::isnan(c257.J[1]));   // J2
    EXPECT_EQ(c257.J[3], -1.0);           // J4 stays: the field does not depend on V(g, s)
    EXPECT_EQ(c257.R[1], kI);
    // Non-zero thickness: the flow form of C004.
    EXPECT_TRUE(sameLoads(at("C004"), at("C257")));
}

TEST(CapBuilds, C257PotentialFormAddsThickTimesField) {
    // feThick = 0 with the field kept: the term is feThick·feE(pol), a signed zero.
    Device zero;
    // A negative zero still compares equal to zero, so the potential form is loaded.
    zero.thick = -0.0;
    const Loaded l = at("C257", zero);
    const double A = zero.L * zero.W, pol = kQ / A;
    const double pol3 = pol * pol * pol, pol4 = pol3 * pol;
    // At pol = 0.15 the field is about -4.46e7, finite, so its product with the thickness is a
    // zero and R1 comes to -0.5.
    const double feE = 2.0 * -1.4773e8 * pol + 4.0 * -2.6866e7 * pol3 + 6.0 * 2.475e8 * pol3 * pol * pol +
                       8.0 * 0.0 * pol4 * pol3;
    EXPECT_TRUE(modtest::sameBits(l.R[0], -0.0 * feE - (kVg - kVs)));
}

TEST(CapBuilds, C258DifferentiatesTheScaledVoltage) {
    Device d2;
    d2.mult = 2.0;
    Cap one("C258"), two("C258", d2);
    for (Cap *c : {&one, &two}) {
        // This is the scale of the derivative operator: the module's derivative is kDv / 4 and the
        // operator's own loads are multiplied by -4. Both instances need it before they load.
        c->ldr.defaults[5] = 4.0;
        c->tran(1e-9);
        c->set(kVg, kVs, kI, kQ, kDv);
    }
    const Loaded a = one.load(), b = two.load();
    ASSERT_EQ(a.J.size(), 4u);
    EXPECT_EQ(a.R[0], kDv * 0.25 - kI);
    EXPECT_EQ(a.J[0], 0.25);    // J1 = 1/scale
    EXPECT_EQ(a.J[1], 1.0);     // J3
    EXPECT_EQ(a.J[2], 0.0);     // J4
    EXPECT_EQ(a.J[3], -1.0);    // J5
    // The argument A·feGain·V(g, s) and its derivatives against (g, s) and Q.
    const Device d;
    const double A = d.L * d.W, pol = kQ / A;
    // The slope is the derivative of the field polynomial against pol. At pol = 0.15 it is about
    // -2.99e8, so the gain is 1 / (-2.99e8 * 1e-8), about -0.334, and the argument load about
    // 6.7e-13.
    const double slope = 2.0 * -1.4773e8 + 12.0 * -2.6866e7 * pol * pol + 30.0 * 2.475e8 * (pol * pol * pol * pol);
    const double gain = 1.0 / (slope * d.thick);
    ASSERT_EQ(a.ddtArg.size(), 1u);
    EXPECT_DOUBLE_EQ(a.ddtArg[0], -4.0 * (gain * A * (kVg - kVs)));
    ASSERT_EQ(a.ddtDeriv.size(), 2u);
    EXPECT_DOUBLE_EQ(a.ddtDeriv[0], -4.0 * (gain * A));
    // The chain rule through Q: pol changes by 1 / A per unit of charge, and the gain, being 1 /
    // (slope * thick), changes by -gain² * thick * dSlope.
    const double dSlope = 24.0 * -2.6866e7 * pol / A + 120.0 * 2.475e8 * pol * pol * pol / A;
    EXPECT_NEAR(a.ddtDeriv[1], -4.0 * (-gain * gain * d.thick * dSlope * A * (kVg - kVs)),
                1e-9 * std::fabs(a.ddtDeriv[1]));
    // mult = 2 scales the module's values, not the operator's argument.
    for (size_t i = 0; i < a.R.size(); ++i) EXPECT_EQ(b.R[i], 2.0 * a.R[i]);
    for (size_t i = 0; i < a.J.size(); ++i) EXPECT_EQ(b.J[i], 2.0 * a.J[i]);
    EXPECT_EQ(b.ddtArg, a.ddtArg);
    EXPECT_EQ(b.ddtDeriv, a.ddtDeriv);
    // The potential form is C001's.
    Device zero;
    zero.thick = 0.0;
    const Loaded p = at("C258", zero);
    EXPECT_EQ(p.R[0], 0.0 - (kVg - kVs));
    // The Jacobian keeps its four entries in this form; J1 and J5, which belong to the flow form,
    // are loaded as zeros.
    EXPECT_EQ(p.J[0], 0.0);
    EXPECT_EQ(p.J[2], -1.0);
    EXPECT_EQ(p.J[3], 0.0);
    EXPECT_TRUE(p.ddtArg.empty());
}

TEST(CapBuilds, IntegralOnlyBranchValue) {
    const Device d;
    const double A = d.L * d.W, pol = kQ / A, pol3 = pol * pol * pol;
    // These come to feA = -3.75e8 and feB = 2.34375e9. At pol = 0.15 the field is then about
    // -8.09e7, the branch value -0.809 and R1 about -1.309.
    const double feA = -0.75 * d.coeffE / d.coeffP, feB = 0.1875 * d.coeffE / (d.coeffP * d.coeffP * d.coeffP);
    const double feE = 2.0 * feA * pol + 4.0 * feB * pol3 + 6.0 * 0.0 * pol3 * pol * pol + 8.0 * 0.0 * (pol3 * pol) * pol3;
    const Loaded l = at("C007");
    ASSERT_EQ(l.J.size(), 3u);
    EXPECT_TRUE(modtest::sameBits(l.R[0], feE * d.thick - (kVg - kVs)));
    EXPECT_EQ(l.R[1], kI);
    // The derivative of feE * thick against Q: 1e-8 * (-7.5e8 + 6.328e8) / 1e-12, about -1.17e12.
    EXPECT_NEAR(l.J[0], d.thick * (2.0 * feA + 12.0 * feB * pol * pol) / A, 1e-12 * std::fabs(l.J[0]));
    EXPECT_EQ(l.J[1], 1.0);
    EXPECT_EQ(l.J[2], -1.0);
    // feThick = 0: a short, with no report; shared: only feE·feThick.
    Device zero;
    zero.thick = 0.0;
    Cap c("C007", zero);
    c.set(kVg, kVs, kI, kQ);
    Loaded s = c.load();
    EXPECT_EQ(s.R[0], (feE * 0.0) - (kVg - kVs));
    EXPECT_EQ(s.discontinuities, 0u);
}

TEST(CapBuilds, C015IsAShortThatIgnoresTheThickness) {
    // NaN is the strictest case: any arithmetic use of the thickness would spread it into the
    // loads.
    for (double thick : {1e-8, 0.0, kNaN}) {
        Device d;
        d.thick = thick;
        const Loaded l = at("C015", d);
        ASSERT_EQ(l.J.size(), 2u);
        EXPECT_EQ(l.R[0], 0.0 - (kVg - kVs));
        EXPECT_EQ(l.R[1], kI);
        EXPECT_EQ(l.J[0], 1.0);    // J3
        EXPECT_EQ(l.J[1], -1.0);   // J4
        EXPECT_EQ(l.discontinuities, 0u);
    }
}

TEST(CapBuilds, C262CarriesNoCurrentWithoutThickness) {
    Device zero;
    zero.thick = 0.0;
    Cap c("C262", zero);
    c.tran(1e-9);
    c.set(kVg, kVs, kI, kQ);
    Loaded l = c.load();
    ASSERT_EQ(l.J.size(), 4u);
    // The branch equation here is on the current, so the voltage entries J[0] and J[2] are zero
    // and J[3] = -1 stands for the current.
    EXPECT_EQ(l.R[0], 0.0 - kI);   // I = 0
    EXPECT_EQ(l.R[1], kI);
    EXPECT_EQ(l.J[0], 0.0);
    EXPECT_EQ(l.J[1], 1.0);
    EXPECT_EQ(l.J[2], 0.0);
    EXPECT_EQ(l.J[3], -1.0);
    EXPECT_EQ(l.discontinuities, 0u);
    // To a non-zero thickness: the potential form, reported until accepted.
    c.inst->real(3) = 1e-8;
    Loaded p = c.load();
    EXPECT_EQ(p.discontinuities, 1u);
    EXPECT_EQ(p.J[2], -1.0);
    EXPECT_EQ(p.J[3], 0.0);
    const Loaded c012 = at("C012");   // the same branch without J5
    EXPECT_EQ(p.R, c012.R);
    EXPECT_EQ(std::vector<double>(p.J.begin(), p.J.begin() + 3), c012.J);
    // The residual load reports the switch as well, and repeated loads keep reporting it until
    // accept() runs.
    EXPECT_EQ(c.load(false).discontinuities, 1u);
    c.rig.m.accept(*c.inst, c.ldr);
    EXPECT_EQ(c.load().discontinuities, 0u);
    // Back to zero: nothing is reported, whatever the held flag says.
    c.inst->real(3) = 0.0;
    EXPECT_EQ(c.load().discontinuities, 0u);
    EXPECT_EQ(c.load().R[0], 0.0 - kI);
}

// Initial-polarisation builds at the first evaluation with Q = ic.
TEST(CapBuilds, InitialPolarisationStartingPoints) {
    const Device d;
    const double A = d.L * d.W;
    const double feA = -0.75 * d.coeffE / d.coeffP, feB = 0.1875 * d.coeffE / (d.coeffP * d.coeffP * d.coeffP);
    const double pi = 0.67 * d.coeffP, pi3 = pi * pi * pi, pi4 = pi3 * pi;
    // The field at the initial polarisation times the thickness. With pi = 0.134 it is (-1.005e8 +
    // 2.256e7) * 1e-8, about -0.779.
    const double vInit = (2.0 * feA * pi + 4.0 * feB * pi3 + pi * ((0.0 * pi3) * pi) + pi3 * (pi4 * 0.0)) * d.thick;
    auto feE = [&](double pol) {
        const double p3 = pol * pol * pol, p4 = p3 * pol;
        return 2.0 * feA * pol + 4.0 * feB * p3 + pol * (6.0 * 0.0 * p3 * pol) + p3 * (p4 * 8.0 * 0.0);
    };
    // Works in two steps: one instance yields the initial condition, and a second is loaded with Q
    // set to it. Adding V(g, s) back to R1 leaves the branch value.
    auto branch = [&](const char *build) {
        const double ic = icOf(build);
        Cap c(build);
        c.set(kVg, kVs, kI, ic);
        return c.load().R[0] + (kVg - kVs);   // the branch value itself
    };
    auto near = [](double got, double want) { EXPECT_NEAR(got, want, 1e-12 * std::fabs(want)); };
    // C052 starts at -A * pi. The field is an odd function of pol, so it gives -vInit and the
    // offset cancels it. The tolerance is scaled by vInit because one relative to the expected
    // zero would be zero.
    EXPECT_NEAR(branch("C052"), 0.0, 1e-9 * std::fabs(vInit));
    // The polarisation is subtracted from a charge of only 1.34e-13 and then divided by 1e-12, so
    // pol is about -1.34e11 and the cubic term dominates.
    near(branch("C128"), feE((A * pi - pi) / A) * d.thick + vInit);
    // C129 starts at +A * pi, so the field term equals vInit and adds to the offset: about -1.559
    // in all.
    near(branch("C129"), 2.0 * vInit);
    near(branch("C150"), -vInit);
    near(branch("C130"), feE(0.67 * d.coeffP) * d.thick);
    for (const char *b : {"C126", "C131", "C153"}) EXPECT_EQ(branch(b), 0.0) << b;
}

TEST(CapBuilds, InitialPolarisationBuildsAgainstTheirReferences) {
    // C126 loads what C007 loads; C150 and C153 what C052 loads without the offset.
    EXPECT_TRUE(sameLoads(at("C007"), at("C126")));
    const Device d;
    const double feA = -0.75 * d.coeffE / d.coeffP, feB = 0.1875 * d.coeffE / (d.coeffP * d.coeffP * d.coeffP);
    const double pi = 0.67 * d.coeffP, pi3 = pi * pi * pi, pi4 = pi3 * pi;
    const double vInit = (2.0 * feA * pi + 4.0 * feB * pi3 + pi * ((0.0 * pi3) * pi) + pi3 * (pi4 * 0.0)) * d.thick;
    const Loaded c052 = at("C052"), c150 = at("C150"), c153 = at("C153"), c129 = at("C129");
    EXPECT_TRUE(sameLoads(c150, c153));
    EXPECT_TRUE(sameLoads(c052, c129));
    // The offset is a constant added to the branch value: it shifts R1 and leaves the Jacobian
    // alone. Subtracting it again rounds, hence no bitwise check.
    EXPECT_DOUBLE_EQ(c052.R[0] - vInit, c150.R[0]);
    EXPECT_EQ(c052.J, c150.J);
    // feCoeffP = 0: coefficients and vInit are not finite, the offset term is NaN.
    Device noPol;
    noPol.coeffP = 0.0;
    EXPECT_TRUE(std::isnan(at("C150", noPol).R[0]));
    // C128 subtracts the polarisation itself before dividing by the area.
    Cap c("C128");
    c.set(kVg, kVs, kI, kQ);
    const Loaded l = c.load();
    const double A = d.L * d.W, pol = (kQ - pi) / A, pol3 = pol * pol * pol, pol4 = pol3 * pol;
    const double feE = 2.0 * feA * pol + 4.0 * feB * pol3 + pol * (6.0 * 0.0 * pol3 * pol) + pol3 * (pol4 * 8.0 * 0.0);
    // The grouping matters for the bits: the offset joins the field term before the voltage is
    // subtracted.
    EXPECT_TRUE(modtest::sameBits(l.R[0], (feE * d.thick + vInit) - (kVg - kVs)));
}

TEST(CapBuilds, InitialPolarisationMultiplicityAndSharedBranch) {
    Device two;
    two.mult = 2.0;
    for (const char *b : {"C052", "C128", "C150", "C130"}) {
        SCOPED_TRACE(b);
        const Loaded one = at(b), dbl = at(b, two);
        for (size_t i = 0; i < one.R.size(); ++i) EXPECT_EQ(dbl.R[i], 2.0 * one.R[i]);
        for (size_t i = 0; i < one.J.size(); ++i) EXPECT_EQ(dbl.J[i], 2.0 * one.J[i]);
        // Multiplicity scales the loads but not the initial condition of the integral.
        EXPECT_TRUE(modtest::sameBits(icOf(b, two), icOf(b)));
        // Shared branch: R1 = feE·feThick + offset only; J2 loaded as usual.
        Cap c(b, Device{}, true, false);
        host::Module &m = c.rig.m;
        // The Cap was made with setup off so that these steps can be run by hand, with
        // createBranches called twice to get the shared branch.
        m.finalize(*c.inst);
        m.createBranches(*c.inst);
        m.createBranches(*c.inst);
        m.createSystemStateVars(*c.inst);
        m.setAnalogStamp(*c.inst);
        // Cap::set() skips unknowns it cannot find by name, so it has to come after the branch and
        // system variables exist.
        c.set(kVg, kVs, kI, kQ);
        const Loaded s = c.load();
        // Adding the voltage back to the ordinary R1 may round, so a relative difference of 1e-15
        // is accepted besides equal bits.
        EXPECT_TRUE(modtest::sameBits(s.R[0], one.R[0] + (kVg - kVs)) || std::fabs(s.R[0] - (one.R[0] + (kVg - kVs))) <= 1e-15 * std::fabs(s.R[0]));
        EXPECT_EQ(s.R[1], 0.0);
        EXPECT_EQ(s.J[0], one.J[0]);
        // The shared load subtracts no voltage, so the entries against V(g) and V(s) are zero.
        EXPECT_EQ(s.J[1], 0.0);
        EXPECT_EQ(s.J[2], 0.0);
        // The destructor of Cap skips an instance already marked as destroyed.
        m.destroy(*c.inst);
    }
    // feThick = 0: a short without report.
    Device zero;
    zero.thick = 0.0;
    const Loaded z = at("C052", zero);
    EXPECT_EQ(z.R[0], 0.0 - (kVg - kVs));
    EXPECT_EQ(z.discontinuities, 0u);
}

}  // namespace
}  // namespace captest
