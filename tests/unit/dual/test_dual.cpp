// Forward-mode dual numbers: values identical to the double expression,
// partials against central finite differences, and the system's own rules
// for |x| and sqrt at the kinks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../../../modules/template/dual.h"

// Inside namespace vkr, unqualified math calls find vkr's overloads first, as
// model code written over the number type does.
namespace vkr::dual_test {

using D2 = vkr::Dual<2>;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One expression written once over the number type, as model code is.
struct Case {
    std::string name;
    std::function<double(double, double)> f;
    std::function<D2(D2, D2)> fd;
    double x, y;
};

#define VKR_CASE(label, expr, x0, y0)                                              \
    Case {                                                                         \
        label, [](double x, double y) { (void)x; (void)y; return expr; }, \
            [](D2 x, D2 y) { (void)x; (void)y; return D2(expr); }, x0, y0 \
    }

std::vector<Case> cases() {
    return {
        VKR_CASE("sum", x + y, 1.3, -0.7),
        VKR_CASE("difference", x - 2.0 * y, 1.3, -0.7),
        VKR_CASE("product", x * y * x, 1.3, -0.7),
        VKR_CASE("quotient", x / y, 1.3, -0.7),
        VKR_CASE("reciprocal", 1.0 / (x * y), 1.3, -0.7),
        VKR_CASE("constant divisor", (x + y) / 3.0, 1.3, -0.7),
        VKR_CASE("constant minus", 2.0 - x * y, 1.3, -0.7),
        VKR_CASE("exp", exp(x * y), 0.4, 0.9),
        VKR_CASE("log", log(x * x + y), 0.4, 0.9),
        VKR_CASE("log10", log10(x + y), 0.4, 0.9),
        VKR_CASE("sqrt", sqrt(x * y), 0.4, 0.9),
        VKR_CASE("pow const exponent", pow(x, 3.5), 0.8, 0.1),
        VKR_CASE("pow const base", pow(2.5, x * y), 0.8, 0.6),
        VKR_CASE("pow both", pow(x, y), 0.8, 1.7),
        VKR_CASE("abs negative", abs(x * y), 0.8, -1.7),
        VKR_CASE("abs positive", fabs(x - y), 0.8, -1.7),
        VKR_CASE("sin cos", sin(x) * cos(y), 0.8, -1.7),
        VKR_CASE("tan", tan(x * y), 0.3, 0.5),
        VKR_CASE("atan", atan(x / y), 0.3, 0.5),
        VKR_CASE("sinh", sinh(x + y), 0.3, 0.5),
        VKR_CASE("cosh", cosh(x - y), 0.3, 0.5),
        VKR_CASE("tanh", tanh(3.0 * x * y), 0.3, 0.5),
        VKR_CASE("asinh", asinh(x * y - 4.0), 0.3, 0.5),
        VKR_CASE("landau field", 2.0 * x * y + 4.0 * y * (x * x * x), 0.2, -1.1),
        VKR_CASE("compound assignment",
                 [&] { auto t = x; t += y; t *= x; t -= y; t /= (y - 2.0); return t; }(), 0.6, 0.2),
        VKR_CASE("min", min(x, y), 0.6, 0.2),
        VKR_CASE("max", max(x, y), 0.6, 0.2),
    };
}

TEST(Dual, ValuesEqualTheDoubleExpressionBitForBit) {
    for (const Case& c : cases()) {
        const double plain = c.f(c.x, c.y);
        const D2 dual = c.fd(D2::variable(c.x, 0), D2::variable(c.y, 1));
        EXPECT_TRUE(sameBits(plain, dual.val())) << c.name << ": " << plain << " vs " << dual.val();
    }
}

TEST(Dual, PartialsMatchCentralFiniteDifferences) {
    for (const Case& c : cases()) {
        const D2 dual = c.fd(D2::variable(c.x, 0), D2::variable(c.y, 1));
        const double hx = 1e-6 * std::max(1.0, std::fabs(c.x));
        const double hy = 1e-6 * std::max(1.0, std::fabs(c.y));
        const double fdx = (c.f(c.x + hx, c.y) - c.f(c.x - hx, c.y)) / (2 * hx);
        const double fdy = (c.f(c.x, c.y + hy) - c.f(c.x, c.y - hy)) / (2 * hy);
        const double tol = 1e-6;
        EXPECT_NEAR(dual.der(0), fdx, tol * std::max(1.0, std::fabs(fdx))) << c.name << " d/dx";
        EXPECT_NEAR(dual.der(1), fdy, tol * std::max(1.0, std::fabs(fdy))) << c.name << " d/dy";
    }
}

TEST(Dual, AbsDerivativeIsMinusOneBelowZeroElsePlusOne) {
    struct Row { double x; double expected; };
    const Row rows[] = {{-2.0, -1.0}, {-1e-300, -1.0}, {0.0, 1.0}, {-0.0, 1.0}, {3.0, 1.0},
                        {std::numeric_limits<double>::quiet_NaN(), 1.0}};
    for (const Row& r : rows) {
        const auto a = vkr::abs(vkr::Dual<1>::variable(r.x, 0));
        EXPECT_EQ(a.der(0), r.expected) << "x=" << r.x;
        EXPECT_TRUE(sameBits(a.val(), std::fabs(r.x)) || std::isnan(r.x));
    }
}

TEST(Dual, SqrtAtZeroDividesByTheLargestFloat) {
    const double big = 3.4028234663852886e38;
    const auto u = vkr::Dual<2>::variable(0.0, 0) * 5.0;  // du = (5, 0)
    const auto s = vkr::sqrt(u);
    EXPECT_EQ(s.val(), 0.0);
    EXPECT_EQ(s.der(0), 5.0 / big);
    EXPECT_EQ(s.der(1), 0.0);
    // Negative argument: sqrt is NaN, which is not > 0, so the same substitute applies.
    const auto n = vkr::sqrt(vkr::Dual<1>::variable(-4.0, 0));
    EXPECT_TRUE(std::isnan(n.val()));
    EXPECT_EQ(n.der(0), 1.0 / big);
    // Positive argument: du/(2·sqrt(u)).
    const auto p = vkr::sqrt(vkr::Dual<1>::variable(4.0, 0));
    EXPECT_EQ(p.val(), 2.0);
    EXPECT_EQ(p.der(0), 0.25);
}

TEST(Dual, ConstantsCarryNoPartialsAndComparisonsUseTheValue) {
    const D2 c = 7.5;
    EXPECT_EQ(c.der(0), 0.0);
    EXPECT_EQ(c.der(1), 0.0);
    const D2 x = D2::variable(1.0, 0);
    const D2 y = D2::variable(1.0, 1);
    EXPECT_TRUE(x == y);
    EXPECT_FALSE(x != y);
    EXPECT_TRUE(x < 2.0 && 0.5 < x && x <= y && x >= y && !(x > y));
    // Division by a constant gives exactly du/b (no rounding through a reciprocal).
    const D2 q = x / 3.0;
    EXPECT_TRUE(sameBits(q.der(0), 1.0 / 3.0));
    // A piecewise quantity takes the partials of the piece in use.
    auto piece = [](D2 v) { return v > 0.0 ? v * v : -v; };
    EXPECT_EQ(piece(D2::variable(3.0, 0)).der(0), 6.0);
    EXPECT_EQ(piece(D2::variable(-3.0, 0)).der(0), -1.0);
}

TEST(Dual, GenericAccessorsWorkForDoubleAndDual) {
    EXPECT_EQ(vkr::val(2.5), 2.5);
    EXPECT_EQ(vkr::der(2.5, 0), 0.0);
    const auto x = vkr::Dual<3>::variable(2.5, 2);
    EXPECT_EQ(vkr::val(x), 2.5);
    EXPECT_EQ(vkr::der(x, 2), 1.0);
    static_assert(vkr::is_dual_v<vkr::Dual<3>>);
    static_assert(!vkr::is_dual_v<double>);
}

TEST(Dual, SignedZeroValuesArePreserved) {
    const D2 x = D2::variable(-0.0, 0);
    EXPECT_TRUE(std::signbit((x * 1.0).val()));
    EXPECT_TRUE(std::signbit((-0.0 * D2::variable(1.0, 0)).val()));
    EXPECT_FALSE(std::signbit((x + 0.0).val()));
}

TEST(Dual, PartialsExistOnlyForColumnsTheValueDependsOn) {
    // pol = Q/A with A = 0: the partial with respect to Q is infinite, but a
    // column pol does not depend on stays exactly +0 (no 0/0).
    const D2 q = D2::variable(1.0, 0);
    const D2 pol = q / 0.0;
    EXPECT_TRUE(std::isinf(pol.der(0)));
    EXPECT_TRUE(sameBits(pol.der(1), 0.0));
    const D2 v = D2::variable(3.0, 1);
    const D2 r = pol * 0.0 - v;  // value NaN, d/dv exactly -1
    EXPECT_TRUE(std::isnan(r.val()));
    EXPECT_EQ(r.der(1), -1.0);
    EXPECT_TRUE(r.dependsOn(0) && r.dependsOn(1));
    // Negating a constant leaves its partials +0.
    const D2 c = -D2(2.0);
    EXPECT_TRUE(sameBits(c.der(0), 0.0) && sameBits(c.der(1), 0.0));
    EXPECT_FALSE(c.dependsOn(0));
    // With finite negative factors the dense form multiplies zeros into -0;
    // a column the result does not depend on still reads +0.
    const D2 n = (D2::variable(-2.0, 0) * D2(-3.0)) * D2(-1.0) / D2(-4.0) - D2(5.0);
    EXPECT_TRUE(sameBits(n.der(1), 0.0));
    EXPECT_EQ(n.der(0), -0.75);
    // A product with an infinite constant factor keeps the other column clean.
    const D2 p = D2::variable(2.0, 0) * std::numeric_limits<double>::infinity() + v;
    EXPECT_EQ(p.der(1), 1.0);
}

}  // namespace vkr::dual_test

namespace vkr::dual_test {

using S0 = vkr::Sparse<0b01>;  // column 0 only
using S1 = vkr::Sparse<0b10>;  // column 1 only

S0 col0(double x) { return vkr::sparse<0b01>(D2::variable(x, 0)); }
S1 col1(double x) { return vkr::sparse<0b10>(D2::variable(x, 1)); }

// The same expressions over compile-time columns give Dual's values bit for
// bit and its partials; the result type carries the union of the columns.
TEST(SparseDual, AgreesWithDualOnValuesAndPartials) {
    struct Expr {
        const char *name;
        std::function<D2(D2, D2)> dual;
        std::function<D2(S0, S1)> sparse;
    };
    const std::vector<Expr> exprs = {
        {"sum", [](D2 x, D2 y) { return x + y; }, [](S0 x, S1 y) { return D2(x + y); }},
        {"difference", [](D2 x, D2 y) { return x - 2.0 * y; }, [](S0 x, S1 y) { return D2(x - 2.0 * y); }},
        {"product", [](D2 x, D2 y) { return x * y * x; }, [](S0 x, S1 y) { return D2(x * y * x); }},
        {"quotient", [](D2 x, D2 y) { return x / y; }, [](S0 x, S1 y) { return D2(x / y); }},
        {"reciprocal", [](D2 x, D2 y) { return 1.0 / (x * y); }, [](S0 x, S1 y) { return D2(1.0 / (x * y)); }},
        {"constants", [](D2 x, D2 y) { return (3.0 - x) / 4.0 + y * 0.5 - 1.0; },
         [](S0 x, S1 y) { return D2((3.0 - x) / 4.0 + y * 0.5 - 1.0); }},
        {"landau field", [](D2 x, D2 y) { return 2.0 * x * y + 4.0 * y * (x * x * x); },
         [](S0 x, S1 y) { return D2(2.0 * x * y + 4.0 * y * (x * x * x)); }},
        {"negation", [](D2 x, D2 y) { return -(x * y) + x; }, [](S0 x, S1 y) { return D2(-(x * y) + x); }},
    };
    for (const auto &e : exprs) {
        for (auto [x, y] : {std::pair{1.3, -0.7}, std::pair{-2.0, 0.25}}) {
            const D2 want = e.dual(D2::variable(x, 0), D2::variable(y, 1));
            const D2 got = e.sparse(col0(x), col1(y));
            EXPECT_TRUE(sameBits(got.val(), want.val())) << e.name;
            EXPECT_EQ(got.der(0), want.der(0)) << e.name;
            EXPECT_EQ(got.der(1), want.der(1)) << e.name;
            EXPECT_EQ(got.dependsOn(0), want.dependsOn(0)) << e.name;
            EXPECT_EQ(got.dependsOn(1), want.dependsOn(1)) << e.name;
        }
    }
    static_assert(std::is_same_v<decltype(col0(1.0) * col1(1.0)), vkr::Sparse<0b11>>);
    static_assert(std::is_same_v<decltype(col0(1.0) * 2.0), S0>);
}

// A column an operand lacks has no term, as with Dual: an infinite partial
// of one column does not turn the other into NaN.
TEST(SparseDual, AbsentColumnsStayAbsentWithNonFiniteValues) {
    const S0 pol = col0(1.0) / 0.0;
    EXPECT_TRUE(std::isinf(pol.der(0)));
    const auto r = pol * 0.0 - col1(3.0);  // value NaN, d/dv exactly -1
    EXPECT_TRUE(std::isnan(r.val()));
    EXPECT_EQ(r.der(1), -1.0);
    EXPECT_TRUE(std::isnan(r.der(0)));
    const D2 wide = r;
    EXPECT_EQ(wide.der(1), -1.0);
}

// Narrowing keeps the value and the chosen columns' partials; widening puts
// them back in their columns, leaving the others absent.
TEST(SparseDual, NarrowsFromAndWidensToDualKeepingColumns) {
    using D4 = vkr::Dual<4>;
    const D4 x = D4::variable(2.0, 0) * D4::variable(3.0, 2);  // depends on 0 and 2
    const auto s = vkr::sparse<0b0101>(x);
    EXPECT_EQ(s.val(), 6.0);
    EXPECT_EQ(s.der(0), 3.0);
    EXPECT_EQ(s.der(2), 2.0);
    EXPECT_EQ(s.der(1), 0.0);
    const D4 back = s * 2.0;
    EXPECT_TRUE(back.dependsOn(0) && back.dependsOn(2));
    EXPECT_FALSE(back.dependsOn(1) || back.dependsOn(3));
    EXPECT_EQ(back.der(0), 6.0);
    EXPECT_EQ(back.der(2), 4.0);
    EXPECT_TRUE(sameBits(back.der(3), 0.0));
    // The leading columns of a wider number, and back.
    const D4 y = D4::variable(2.0, 0) * D4::variable(3.0, 1);
    const vkr::Dual<2> lead = vkr::leading<2>(y);
    EXPECT_EQ(lead.der(0), 3.0);
    EXPECT_EQ(lead.der(1), 2.0);
    const D4 wideLead = vkr::widen<D4>(lead / 2.0);
    EXPECT_EQ(wideLead.der(1), 1.0);
    EXPECT_FALSE(wideLead.dependsOn(2) || wideLead.dependsOn(3));
    // Double stays double through the helpers.
    static_assert(std::is_same_v<vkr::LeadingColumns<double, 2>, double>);
    static_assert(std::is_same_v<vkr::LeadingColumns<D4, 2>, vkr::Dual<2>>);
    EXPECT_EQ(vkr::widen<double>(vkr::leading<2>(1.5)), 1.5);
    static_assert(std::is_same_v<vkr::SparseColumns<double, 1>, double>);
    static_assert(std::is_same_v<vkr::SparseColumns<D4, 1>, vkr::Sparse<1>>);
    EXPECT_EQ(vkr::sparse<1>(2.5), 2.5);
}

}  // namespace vkr::dual_test
