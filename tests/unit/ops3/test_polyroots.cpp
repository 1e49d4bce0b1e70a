// Polynomial roots through the host's eigenvalue routine (its arguments as
// passed), conjugate pairs, polynomials from root lists, factor
// polynomials, section normalisation and the grouping of poles and zeros
// of section-form Laplace filters with their messages.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "host/eigen.h"
#include "ops3_fixture.h"
#include "vkr/laplace.h"
#include "vkr/polyroots.h"

namespace {

// Marks an unused slot in the four numbers that describe up to two roots of a factor.
const double kE = VKR_FACTOR_EMPTY;

// Puts roots in order of real part, then imaginary part, so tests do not depend on the order in
// which the eigenvalue routine returns them.
std::vector<std::complex<double>> sorted(const VKR_ComplexNumber *r, int32_t n)
{
    std::vector<std::complex<double>> v;
    for (int32_t i = 0; i < n; ++i)
        v.emplace_back(r[i].re, r[i].im);
    std::sort(v.begin(), v.end(), [](auto a, auto b) {
        return a.real() != b.real() ? a.real() < b.real() : a.imag() < b.imag();
    });
    return v;
}

// The arguments the runtime passed to the eigenvalue routine.
struct EigenCall {
    char jobvl, jobvr;
    int64_t n, lda, ldvl, ldvr, lwork, infoOnEntry;
    std::vector<double> a;
};
// The recorder is passed as a plain function pointer without user data, so its log and its failure
// switch have to be globals.
std::vector<EigenCall> g_calls;
int64_t g_failInfo = 0;

void recordingEigen(const char *jobvl, const char *jobvr, const int64_t *n, double *a, const int64_t *lda,
                    double *wr, double *wi, double *vl, const int64_t *ldvl, double *vr, const int64_t *ldvr,
                    double *work, const int64_t *lwork, int64_t *info)
{
    // The matrix is copied before the real routine runs, because dgeev overwrites its input.
    // Copying n * n values suffices as long as lda equals n, which the test checks.
    g_calls.push_back({*jobvl, *jobvr, *n, *lda, *ldvl, *ldvr, *lwork, *info,
                       std::vector<double>(a, a + *n * *n)});
    if (g_failInfo != 0) {
        *info = g_failInfo;
        // A simulated failure returns without writing any eigenvalues.
        return;
    }
    host::eigenDgeev64(jobvl, jobvr, n, a, lda, wr, wi, vl, ldvl, vr, ldvr, work, lwork, info);
}

class PolyRoots : public ops3::Ops3Test {
protected:
    void TearDown() override
    {
        // Tests that never build a filter arrive here with op still null.
        VKR_destroyOpBranch_lap(op);
        Ops3Test::TearDown();
    }
    // A section-form filter with the given forms and values, coefficients
    // computed by its first load.
    void sections(int32_t zeros, int32_t poles, std::vector<double> numer, std::vector<double> denom)
    {
        // The limits are set so that these filters do not take the direct form, which the
        // assertion below confirms.
        sim.clearSimParams();
        sim.setSimParamFn("maxLaplace_d_Order", [](VKR_DeviceInst *, double) { return 1.0; });
        sim.setSimParamFn("maxLaplace_p_Order", [](VKR_DeviceInst *, double) { return 50.0; });
        op = VKR_createOpBranch_lap("_lap1", di(), zeros, poles);
        // An empty list is passed as a null array. With 0 for zeros or poles the list holds
        // coefficients, lowest power first; with 1 it holds roots as pairs of real and imaginary
        // part.
        VKR_lapInitArrayArg(op, numer.empty() ? nullptr : realArray(numer),
                            denom.empty() ? nullptr : realArray(denom));
        VKR_lapFinalizeTopology(op, data(), 0);
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_FALSE(op->_flags & VKR_LAP_DIRECT_FORM);
        VKR_lapSetStamp(op, data());
        // The first load computes the coefficients, so messages about factoring appear here and
        // not at creation.
        VKR_lapGenericLoad(op, L());
    }
    VKR_OpBranch_lap *op = nullptr;
};

TEST_F(PolyRoots, RootsOfKnownPolynomials)
{
    using C = std::complex<double>;
    // Coefficients run from the constant upwards. mirrorOn asks for roots in the right half plane
    // to be reflected, and mirrored is the number expected back in the same variable.
    struct Case {
        const char *what;
        std::vector<double> c;
        int32_t mirrorOn;
        std::vector<C> roots;
        int32_t mirrored;
    } cases[] = {
        {"2 + 3s + s^2", {2, 3, 1}, 1, {C(-2, 0), C(-1, 0)}, 0},
        {"(s-1)(s-2)(s-3), mirrored", {-6, 11, -6, 1}, 1, {C(-3, 0), C(-2, 0), C(-1, 0)}, 3},
        {"(s-1)(s-2)(s-3), as they are", {-6, 11, -6, 1}, 0, {C(1, 0), C(2, 0), C(3, 0)}, 0},
        {"s^2 + 2s + 5", {5, 2, 1}, 1, {C(-1, -2), C(-1, 2)}, 0},
        {"highest coefficient 0 is dropped", {2, 3, 1, 0}, 0, {C(-2, 0), C(-1, 0)}, 0},
        {"constant after dropping", {5, 0, 0}, 1, {}, 0},
        {"a single coefficient", {7}, 1, {}, 0},
        {"4s: one root at 0", {0, 4}, 0, {C(0, 0)}, 0},
    };
    for (const Case &c : cases) {
        VKR_ComplexNumber out[8];
        // This variable goes in as a switch and comes back as a count, so it is set anew for each
        // case.
        int32_t mirror = c.mirrorOn;
        const int32_t n = findPolyRootsEigensolve(c.c.data(), static_cast<int32_t>(c.c.size()), out, sim.si(), &mirror);
        ASSERT_EQ(n, static_cast<int32_t>(c.roots.size())) << c.what;
        EXPECT_EQ(mirror, c.mirrored) << c.what;
        auto got = sorted(out, n);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_NEAR(got[i].real(), c.roots[i].real(), 1e-12) << c.what;
            EXPECT_NEAR(got[i].imag(), c.roots[i].imag(), 1e-12) << c.what;
        }
    }
}

TEST_F(PolyRoots, RoutineArgumentsAndFailures)
{
    VKR_EigenSolveRec rec{&recordingEigen};
    // The record is a local of this test, so another one must be in place before the test ends.
    sim.raw().pEigenSolve = &rec;
    g_calls.clear();
    const double c[] = {2, 3, 1};
    VKR_ComplexNumber out[2];
    int32_t mirror = 0;
    ASSERT_EQ(findPolyRootsEigensolve(c, 3, out, sim.si(), &mirror), 2);
    ASSERT_EQ(g_calls.size(), 1u);
    const EigenCall &k = g_calls[0];
    EXPECT_EQ(k.jobvl, 'N');
    EXPECT_EQ(k.jobvr, 'N');
    EXPECT_EQ(k.n, 2);
    EXPECT_EQ(k.lda, 2);
    EXPECT_EQ(k.ldvl, 2);
    EXPECT_EQ(k.ldvr, 2);
    // For n = 2 the work array has 8 entries; dgeev needs at least 3n = 6 when no eigenvectors are
    // asked for.
    EXPECT_EQ(k.lwork, 8);
    EXPECT_EQ(k.infoOnEntry, 0);
    // Companion matrix [[0, 1], [-2, -3]], column-major.
    EXPECT_EQ(k.a, (std::vector<double>{0.0, -2.0, 1.0, -3.0}));

    // Without roots out the count still comes back.
    EXPECT_EQ(findPolyRootsEigensolve(c, 3, nullptr, sim.si(), &mirror), 2);

    g_failInfo = 1;
    // The switch goes in as 1, so the 0 afterwards shows that a failed solve also resets the
    // count.
    mirror = 1;
    EXPECT_EQ(findPolyRootsEigensolve(c, 3, out, sim.si(), &mirror), 0);
    EXPECT_EQ(mirror, 0);
    g_failInfo = 0;

    // A record whose function pointer is null must give no roots, just like a routine that fails.
    VKR_EigenSolveRec none{nullptr};
    sim.raw().pEigenSolve = &none;
    mirror = 1;
    EXPECT_EQ(findPolyRootsEigensolve(c, 3, out, sim.si(), &mirror), 0);
    EXPECT_EQ(mirror, 0);
    sim.setEigenSolve(false);
    EXPECT_EQ(findPolyRootsEigensolve(c, 3, out, sim.si(), &mirror), 0);
    sim.setEigenSolve(true);
}

TEST_F(PolyRoots, ConjugatePairs)
{
    // Each root is a pair of real and imaginary part, and a successful check moves the conjugate
    // next to its partner: in the first case (1, -2) changes places with (3, 0). Real roots need
    // no partner, two equal complex roots do not count as a pair, and an empty list passes.
    struct Case {
        std::vector<double> x;
        int32_t ok;
        std::vector<double> after;
    } cases[] = {
        {{1, 2, 3, 0, 1, -2}, 1, {1, 2, 1, -2, 3, 0}},
        {{3, 0, 4, 0}, 1, {3, 0, 4, 0}},
        {{1, -2, 5, 0, 1, 2}, 1, {1, -2, 1, 2, 5, 0}},
        {{1, 2}, 0, {1, 2}},
        {{1, 2, 1, 2}, 0, {1, 2, 1, 2}},
        {{}, 1, {}},
    };
    for (Case &c : cases) {
        EXPECT_EQ(VKR_checkConjugateZeros(c.x.data(), static_cast<int32_t>(c.x.size())), c.ok);
        // What the list looks like after a failed check is left open.
        if (c.ok) {
            EXPECT_EQ(c.x, c.after);
        }
    }
    double odd[3] = {1, 2, 3};
    EXPECT_DEATH(VKR_checkConjugateZeros(odd, 3), "K%2 == 0");
}

TEST_F(PolyRoots, PolynomialsFromRootLists)
{
    // A root r gives the factor 1 - s/r, so the constant stays 1, and a root at 0 gives s. For 0
    // and -2 that is s(1 + s/2) = s + 0.5 s^2; for 1 +- 2i it is 1 - (2/5)s + s^2/5.
    struct Case {
        std::vector<double> roots;
        std::vector<double> poly;
    } cases[] = {
        {{-1, 0}, {1, 1}},
        {{0, 0, -2, 0}, {0, 1, 0.5, 0}},
        {{1, 2, 1, -2}, {1, -0.4, 0.2, 0}},
        // a complex root without its conjugate counts as the pair
        {{1, 2, 3, 0}, {1, -0.4 - 1.0 / 3.0, 0.2 + 0.4 / 3.0, -0.2 / 3.0}},
    };
    for (const Case &c : cases) {
        // The output has as many entries as the root list has numbers. They start at -7, so the
        // zeros expected in the upper entries must really be written.
        std::vector<double> out(c.roots.size(), -7.0);
        computePolyFromRootsArray(out.data(), realArray(c.roots));
        for (size_t i = 0; i < c.poly.size(); ++i)
            EXPECT_NEAR(out[i], c.poly[i], 1e-15) << i;
    }
    double one = -7.0;
    // Without a root list the polynomial is the constant 1 and just one entry is written.
    computePolyFromRootsArray(&one, nullptr);
    EXPECT_EQ(one, 1.0);
    double two[2] = {-7.0, -7.0};
    // A NaN imaginary part is neither zero nor positive, so it ends in the assertion.
    EXPECT_DEATH(computePolyFromRootsArray(two, realArray({1.0, std::nan("")})), "im > 0.0");
}

TEST_F(PolyRoots, FactorPolynomials)
{
    // f holds two roots and p the coefficients of 1, s and s^2. An unused slot contributes the
    // factor 1 and a root at 0 the factor s. For -1 and -2 the product is (1 + s)(1 + s/2) = 1 +
    // 1.5 s + 0.5 s^2.
    struct Case {
        double f[4];
        double p[3];
    } cases[] = {
        {{kE, kE, kE, kE}, {1, 0, 0}},
        {{-2, 0, kE, kE}, {1, 0.5, 0}},
        {{kE, kE, 0, 0}, {0, 1, 0}},
        {{0, 0, -4, 0}, {0, 1, 0.25}},
        {{0, 0, 0, 0}, {0, 0, 1}},
        {{-1, 0, -2, 0}, {1, 1.5, 0.5}},
        {{-1, 2, -1, -2}, {1, 0.4, 0.2}},
    };
    for (const Case &c : cases) {
        double p[3];
        convertBiquadPoleToPoly(c.f, p);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], c.p[i], 1e-15) << c.f[0] << "," << c.f[2] << " [" << i << "]";
    }
    // A root that stands alone in a factor has to be real; a complex one without its partner stops
    // at the assertion.
    const double bad[4] = {1, 2, kE, kE};
    double p[3];
    EXPECT_DEATH(convertBiquadPoleToPoly(bad, p), "zero\\[1\\] == 0.0");
}

TEST_F(PolyRoots, SectionNormalisation)
{
    VKR_Biquad bq{};
    const double r = 1.0 / std::sqrt(3.0);
    const double zeros[4] = {r, 0, -r, 0}, poles[4] = {-1, 0, -1, 0};
    double gain = 1.0;
    VKR_setBiquadCoeffs(&bq, zeros, poles, &gain);
    // (1 + 2s + s^2): f = 1; numerator 1 - 3 s^2 is divided by 2.
    EXPECT_EQ(bq.f, 1.0);
    // The coefficient of s is divided by f and that of s^2 by f^2; with f = 1 they keep their
    // values.
    EXPECT_EQ(bq.a1, 2.0);
    EXPECT_EQ(bq.a2, 1.0);
    EXPECT_NEAR(bq.b0, 0.5, 1e-15);
    EXPECT_NEAR(bq.b2, -1.5, 1e-15);
    // What the numerator loses goes into the gain, so the product is unchanged: 0.5 * 2 = 1 for b0
    // and -1.5 * 2 = -3 for b2.
    EXPECT_NEAR(gain, 2.0, 1e-15);

    // Nothing to scale by: f = 1e-6 and f^2 = 1e-12.
    const double empty[4] = {kE, kE, kE, kE};
    // The gain is read as well as written, so it is reset before the next section.
    gain = 1.0;
    VKR_setBiquadCoeffs(&bq, empty, empty, &gain);
    EXPECT_EQ(bq.f, 1e-6);
    EXPECT_EQ(bq.a0, 1.0);
    EXPECT_EQ(bq.a1, 0.0);
    EXPECT_EQ(gain, 1.0);

    // The time scale from the numerator when the denominator has none.
    const double zero1[4] = {-4, 0, kE, kE};
    VKR_setBiquadCoeffs(&bq, zero1, empty, &gain);
    // The numerator is 1 + s/4, so f is 0.25 and b1 becomes 0.25 / 0.25 = 1.
    EXPECT_EQ(bq.f, 0.25);
    EXPECT_EQ(bq.b1, 1.0);
}

// 2 + 3s + s^2 as denominator: gain 1/2, one section with a0 = 1,
// a1 = 1.5/f, a2 = 1 and f = sqrt(0.5).
TEST_F(PolyRoots, SecondOrderDenominatorSection)
{
    sections(0, 0, {1.0}, {2.0, 3.0, 1.0});
    ASSERT_EQ(op->_numBiquads, 1);
    const VKR_Biquad *bq = op->_pBiquads[0];
    // The denominator is brought to constant 1 as 1 + 1.5 s + 0.5 s^2, and the factor 1/2 taken
    // out of it ends up in the gain.
    EXPECT_EQ(op->_gain, 0.5);
    EXPECT_NEAR(bq->f, 0.7071067811865476, 1e-15);
    EXPECT_NEAR(bq->a0, 1.0, 1e-15);
    EXPECT_NEAR(bq->a1, 1.5 / bq->f, 1e-14);
    EXPECT_NEAR(bq->a2, 1.0, 1e-15);
    EXPECT_EQ(bq->b0, 1.0);
    EXPECT_EQ(bq->b1, 0.0);
    EXPECT_EQ(bq->b2, 0.0);
    EXPECT_TRUE(texts(1).empty());
}

// s^2 - 3s + 2: both roots mirrored; the same section as 2 + 3s + s^2.
TEST_F(PolyRoots, UnstableRootsAreMirroredWithOneWarning)
{
    sections(0, 0, {1.0}, {2.0, -3.0, 1.0});
    const VKR_Biquad *bq = op->_pBiquads[0];
    EXPECT_EQ(op->_gain, 0.5);
    EXPECT_NEAR(bq->a1, 1.5 / std::sqrt(0.5), 1e-14);
    EXPECT_NEAR(bq->a2, 1.0, 1e-15);
    const std::vector<std::string> want = {
        "During factorization of the denominator for X1._lap1,\n     (2) unstable roots were mirrored to the left "
        "half plane."};
    EXPECT_EQ(texts(1), want);
    // Clearing the flag makes the next load factor the polynomial again. The cast is needed
    // because the complement is an int while the flags are a byte.
    op->_flags &= static_cast<uint8_t>(~VKR_LAP_COEFFS_DONE);
    VKR_lapGenericLoad(op, L());
    EXPECT_EQ(sim.messages.size(), 1u); // once per instance and text
}

TEST_F(PolyRoots, FactoringErrors)
{
    // The first two cases give a single complex root. In the third the numerator 5, 0, 0 shrinks
    // to a constant and yields no roots at all, and in the last no eigenvalue routine is
    // available.
    struct Case {
        int32_t zeros, poles;
        std::vector<double> numer, denom;
        bool eigen;
        const char *text;
    } cases[] = {
        {1, 1, {}, {1.0, 2.0}, true, "Complex poles must have corresponding conjugates for '_lap1'."},
        {1, 1, {1.0, 2.0}, {-1.0, 0.0}, true, "Complex zeros must have corresponding conjugates for '_lap1'."},
        {0, 0, {5.0, 0.0, 0.0}, {1.0, 1.0}, true,
         "Unable to accurately factor numerator polynomial for operator '_lap1'. Please use an alternate "
         "formulation"},
        {0, 0, {1.0}, {2.0, 3.0, 1.0}, false,
         "Unable to accurately factor denominator polynomial for operator '_lap1'. Please use an alternate "
         "formulation"},
    };
    for (const Case &c : cases) {
        // Messages and control requests of the previous case are dropped, so the text and the exit
        // request seen below belong to this one.
        sim.messages.clear();
        sim.controls.clear();
        sim.setEigenSolve(c.eigen);
        sections(c.zeros, c.poles, c.numer, c.denom);
        EXPECT_EQ(texts(2), std::vector<std::string>{c.text});
        EXPECT_TRUE(sim.exitRequested());
        // Each case builds its own filter, so the old one is destroyed here; op is then cleared
        // because TearDown destroys whatever it still names.
        VKR_destroyOpBranch_lap(op);
        op = nullptr;
    }
    sim.setEigenSolve(true);
}

// Three real poles, no zeros: the closest two share a section, the third
// has its own; the more damped section comes first.
TEST_F(PolyRoots, ThreeRealPolesMakeTwoOrderedSections)
{
    // -1 and -1.1 are 0.1 apart while -5 is at least 3.9 from both, so -5 is the one left alone.
    sections(1, 1, {}, {-5.0, 0.0, -1.0, 0.0, -1.1, 0.0});
    ASSERT_EQ(op->_numBiquads, 2);
    const VKR_Biquad *first = op->_pBiquads[0], *second = op->_pBiquads[1];
    // {-1, -1.1}: 1 + 2.1/1.1 s + s^2/1.1, f = sqrt(1/1.1).
    EXPECT_NEAR(first->f, std::sqrt(1.0 / 1.1), 1e-15);
    EXPECT_NEAR(first->a2, 1.0, 1e-14);
    // This comes to about 1.909 / 0.953 = 2.002, against 1.0 for the section with the single pole,
    // which is why this one is first.
    EXPECT_NEAR(first->a1, (2.1 / 1.1) / std::sqrt(1.0 / 1.1), 1e-14);
    // {-5}: 1 + s/5, f = 0.2.
    EXPECT_NEAR(second->f, 0.2, 1e-16);
    // A section with one pole has no s^2 term, so f is taken from the s coefficient and a1 scales
    // to (1/5) / 0.2 = 1.
    EXPECT_EQ(second->a2, 0.0);
    EXPECT_NEAR(second->a1, 1.0, 1e-15);
    EXPECT_GT(first->a1, second->a1);
    // The variables stay where they were: only coefficients moved.
    EXPECT_EQ(second->_inVar, first->_outVar);
}

TEST_F(PolyRoots, RootInfoFlagsAndMatching)
{
    RootInfo z[3], p[2];
    initRootInfo(&z[0], -1.0, 2.0);
    initRootInfo(&z[1], -1.0, -2.0);
    initRootInfo(&z[2], -3.0, 0.0);
    EXPECT_EQ(z[0].flags, VKR_ROOT_COMPLEX | VKR_ROOT_PAIRED);
    // The half with the negative imaginary part starts out as matched and placed, so the searches
    // pass over it and a conjugate pair is handled once, through its other half.
    EXPECT_EQ(z[1].flags, VKR_ROOT_COMPLEX | VKR_ROOT_PAIRED | VKR_ROOT_MATCHED | VKR_ROOT_PLACED);
    EXPECT_EQ(z[2].flags, 0);
    EXPECT_EQ(z[2].match, -1);
    initRootInfo(&p[0], -2.5, 0.0);
    initRootInfo(&p[1], -0.9, 1.9);
    // Complex with complex first, then anything with anything.
    EXPECT_EQ(matchPoleZeros(3, 2, z, p, 1, 1), 1);
    // A match is stored on both sides as the index into the other list: pole 1 names zero 0, and
    // zero 0 names pole 1.
    EXPECT_EQ(p[1].match, 0);
    EXPECT_EQ(z[0].match, 1);
    // The return value tells whether a pair was formed. The second call finds no unmatched complex
    // pole and returns 0, so a caller can repeat the call until then.
    EXPECT_EQ(matchPoleZeros(3, 2, z, p, 1, 1), 0);
    EXPECT_EQ(matchPoleZeros(3, 2, z, p, 0, 0), 1);
    // Zero 1 is already marked as matched, which leaves -3.0 at index 2 as the only partner for
    // the pole at -2.5.
    EXPECT_EQ(p[0].match, 2);
    EXPECT_EQ(matchPoleZeros(3, 2, z, p, 0, 0), 0);
    // No real pole pair is left to form.
    EXPECT_EQ(pairRealRoots(z, p, 2), 0);
}

}  // namespace
