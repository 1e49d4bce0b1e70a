// Forward-mode dual number for module equations.
//
// A model's equations are written once as a function template over its number
// type: `double` for the right-hand-side-only load, `vkr::Dual<N>` for the full
// load, where the N partials are taken over the module's solution columns.
// The value part of every operation is computed exactly as the plain double
// expression would be (same operation, same operands), so both loads give the
// same residuals bit for bit; the partials follow the forward chain rule with
// the system's own conventions:
//   d|x|     = -dx for x < 0, +dx otherwise;
//   d sqrt u = du / (2 sqrt u) while sqrt u > 0, du / 3.4028234663852886e38 otherwise;
//   constants (parameter-only and held values) carry zero partials.
// Each number also records which columns it depends on; a partial is formed
// only where an operand depends on the column, as in a symbolic derivative,
// so a column the quantity does not depend on reads exactly +0 even where a
// dense evaluation would give 0/0 (for instance pol = Q/A with A = 0 has no
// partial with respect to a node voltage).
// Columns a number does not depend on hold a zero (of either sign; `der`
// reads them as +0). While the values an operation multiplies or divides by
// are finite (and divisors non-zero), every such term is a zero, so the
// operation runs over all N columns at once (straight-line code the compiler
// vectorises); otherwise it visits only the columns its operands depend on.
// A piecewise quantity is written with ordinary comparisons (on the value) and
// takes the partials of the piece in use.
//
// Math functions have double overloads in namespace vkr too: write model code
// inside namespace vkr (unqualified calls then find these first) or call them
// qualified (vkr::sqrt), so that one expression serves both number types.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace vkr {

// The substitute divisor for the derivative of sqrt at zero (FLT_MAX).
inline constexpr double kSqrtZeroDerivDivisor = 3.4028234663852886e38;

namespace dual_detail {
// Calls f(i) for every column i set in `mask`, in ascending order: an
// operation forms only the partials its result depends on and visits no
// other column (those keep the +0 they were constructed with).
template <class F>
constexpr void forColumns(uint64_t mask, F &&f) {
    for (; mask; mask &= mask - 1) f(std::countr_zero(mask));
}
// True for a finite value: a zero partial times it stays a zero.
constexpr bool finite(double x) { return __builtin_fabs(x) <= 1.7976931348623157e308; }
// True for a finite non-zero divisor.
constexpr bool safeDivisor(double x) { return finite(x) && x != 0.0; }
// True when both are finite (false too when |x| + |y| overflows: a caller
// that needs the exact answer asks `finite` of each).
constexpr bool bothFinite(double x, double y) {
    return __builtin_fabs(x) + __builtin_fabs(y) <= 1.7976931348623157e308;
}
}  // namespace dual_detail

// ---------------------------------------------------------------------------
// A dual number whose columns are fixed at compile time: Sparse<M> carries
// one partial for each column set in M and none for the others. Where a
// stage of a model depends on a few known columns (a polynomial in the
// integral's value, say), it runs over Sparse<M>: every operation is the
// value plus the partials of the columns its operands have, with the same
// rules as Dual (a term whose operand lacks the column is absent), decided
// while compiling, so no mask is tested and no other column is touched.
// A Sparse<M> converts to Dual<N> (its columns keep their numbers).
// ---------------------------------------------------------------------------
template <uint64_t M>
struct Sparse {
    static constexpr uint64_t mask = M;
    static constexpr int count = std::popcount(M);

    double v;
    double d[count > 0 ? count : 1];

    constexpr Sparse() : v(0.0), d{} {}
    constexpr Sparse(double x) : v(x), d{} {}  // NOLINT: implicit by design

    // Position of column c among M's partials.
    static constexpr int slot(int c) { return std::popcount(M & ((uint64_t(1) << c) - 1)); }
    static constexpr bool has(int c) { return (M >> c) & 1u; }

    constexpr double val() const { return v; }
    constexpr double der(int c) const { return has(c) ? d[slot(c)] : 0.0; }
};

namespace sparse_detail {
// Calls f.template operator()<c>() for every column c of M, in ascending order.
template <uint64_t M, class F>
constexpr void each(F &&f) {
    if constexpr (M != 0) {
        f.template operator()<std::countr_zero(M)>();
        each<M & (M - 1)>(f);
    }
}
}  // namespace sparse_detail

template <uint64_t A>
constexpr Sparse<A> operator+(const Sparse<A> &a) { return a; }
template <uint64_t A>
constexpr Sparse<A> operator-(const Sparse<A> &a) {
    Sparse<A> r;
    r.v = -a.v;
    for (int k = 0; k < Sparse<A>::count; ++k) r.d[k] = -a.d[k];
    return r;
}

// Binary operations: `both` forms the partial where both operands have the
// column, `left` / `right` where only one has it.
#define VKR_SPARSE_BINARY(OP, VALUE, BOTH, LEFT, RIGHT)                                        \
    template <uint64_t A, uint64_t B>                                                          \
    constexpr Sparse<A | B> operator OP(const Sparse<A> &a, const Sparse<B> &b) {              \
        using R = Sparse<A | B>;                                                               \
        R r;                                                                                   \
        r.v = VALUE;                                                                           \
        sparse_detail::each<A | B>([&]<int c>() {                                              \
            [[maybe_unused]] const double v = r.v;                                             \
            double &out = r.d[R::slot(c)];                                                     \
            if constexpr (Sparse<A>::has(c) && Sparse<B>::has(c)) {                            \
                const double da = a.d[Sparse<A>::slot(c)], db = b.d[Sparse<B>::slot(c)];       \
                out = BOTH;                                                                    \
            } else if constexpr (Sparse<A>::has(c)) {                                          \
                const double da = a.d[Sparse<A>::slot(c)];                                     \
                out = LEFT;                                                                    \
            } else {                                                                           \
                const double db = b.d[Sparse<B>::slot(c)];                                     \
                out = RIGHT;                                                                   \
            }                                                                                  \
        });                                                                                    \
        return r;                                                                              \
    }
VKR_SPARSE_BINARY(+, a.v + b.v, da + db, da, db)
VKR_SPARSE_BINARY(-, a.v - b.v, da - db, da, -db)
VKR_SPARSE_BINARY(*, a.v * b.v, da * b.v + a.v * db, da * b.v, a.v * db)
VKR_SPARSE_BINARY(/, a.v / b.v, (da - v * db) / b.v, da / b.v, -(v * db) / b.v)
#undef VKR_SPARSE_BINARY

// With a constant operand.
template <uint64_t A>
constexpr Sparse<A> operator+(const Sparse<A> &a, double b) {
    Sparse<A> r = a;
    r.v = a.v + b;
    return r;
}
template <uint64_t A>
constexpr Sparse<A> operator+(double a, const Sparse<A> &b) {
    Sparse<A> r = b;
    r.v = a + b.v;
    return r;
}
template <uint64_t A>
constexpr Sparse<A> operator-(const Sparse<A> &a, double b) {
    Sparse<A> r = a;
    r.v = a.v - b;
    return r;
}
template <uint64_t A>
constexpr Sparse<A> operator-(double a, const Sparse<A> &b) {
    Sparse<A> r = -b;
    r.v = a - b.v;
    return r;
}
template <uint64_t A>
constexpr Sparse<A> operator*(const Sparse<A> &a, double b) {
    Sparse<A> r;
    r.v = a.v * b;
    for (int k = 0; k < Sparse<A>::count; ++k) r.d[k] = a.d[k] * b;
    return r;
}
template <uint64_t A>
constexpr Sparse<A> operator*(double a, const Sparse<A> &b) {
    Sparse<A> r;
    r.v = a * b.v;
    for (int k = 0; k < Sparse<A>::count; ++k) r.d[k] = a * b.d[k];
    return r;
}
template <uint64_t A>
constexpr Sparse<A> operator/(const Sparse<A> &a, double b) {
    Sparse<A> r;
    r.v = a.v / b;
    for (int k = 0; k < Sparse<A>::count; ++k) r.d[k] = a.d[k] / b;
    return r;
}
template <uint64_t A>
constexpr Sparse<A> operator/(double a, const Sparse<A> &b) {
    Sparse<A> r;
    r.v = a / b.v;
    for (int k = 0; k < Sparse<A>::count; ++k) r.d[k] = -(r.v * b.d[k]) / b.v;
    return r;
}

template <int N>
struct Dual {
    static_assert(N >= 1 && N <= 64, "a dual number carries 1 to 64 partials");
    static constexpr int size = N;

    // The partials first, on a 16-byte boundary, so that pairs of them move
    // as one vector.
    alignas(16) double d[N];  // partials with respect to the solution columns
    double v;                 // value
    uint64_t m;               // columns the value depends on (bit i: column i)

    constexpr Dual() : d{}, v(0.0), m(0) {}
    // A plain double is a constant: no dependence, all partials zero.
    constexpr Dual(double x) : d{}, v(x), m(0) {}  // NOLINT: implicit by design
    // A compile-time-column number keeps its columns and partials.
    template <uint64_t M>
    constexpr Dual(const Sparse<M> &s) : d{}, v(s.v), m(M) {  // NOLINT: implicit by design
        static_assert(N == 64 || (M >> N) == 0, "the columns fit the dual number");
        sparse_detail::each<M>([&]<int c>() { d[c] = s.d[Sparse<M>::slot(c)]; });
    }

    // The independent variable of column `i` with value x (partial 1 at i).
    static constexpr Dual variable(double x, int i) {
        Dual r(x);
        r.d[i] = 1.0;
        r.m = uint64_t(1) << i;
        return r;
    }

    constexpr double val() const { return v; }
    constexpr double der(int i) const { return dependsOn(i) ? d[i] : 0.0; }
    constexpr bool dependsOn(int i) const { return (m >> i) & 1u; }

    // In place, as a + b and a - b form them.
    constexpr Dual& operator+=(const Dual& b) {
        v = v + b.v;
        m = m | b.m;
        for (int i = 0; i < N; ++i) d[i] = d[i] + b.d[i];
        return *this;
    }
    constexpr Dual& operator-=(const Dual& b) {
        v = v - b.v;
        m = m | b.m;
        for (int i = 0; i < N; ++i) d[i] = d[i] - b.d[i];
        return *this;
    }
    constexpr Dual& operator*=(const Dual& b) { return *this = *this * b; }
    constexpr Dual& operator/=(const Dual& b) { return *this = *this / b; }

    friend constexpr Dual operator+(const Dual& a) { return a; }
    friend constexpr Dual operator-(const Dual& a) {
        Dual r(kUnset);
        r.v = -a.v;
        r.m = a.m;
        for (int i = 0; i < N; ++i) r.d[i] = -a.d[i];
        return r;
    }

    // Partials are formed only for the columns an operand depends on, as a
    // symbolic derivative would be: a term whose operand does not depend on
    // the column is absent (not an evaluated zero, which could be NaN). With
    // finite factors an absent term is a zero, and the dense loop is used.
    // The test for it is cheap and the column-wise forms sit out of line
    // (`...Sparse` below, each with the full test): the hot path stays small.
    friend constexpr Dual operator+(const Dual& a, const Dual& b) {
        Dual r(kUnset);
        r.v = a.v + b.v;
        r.m = a.m | b.m;
        for (int i = 0; i < N; ++i) r.d[i] = a.d[i] + b.d[i];
        return r;
    }
    friend constexpr Dual operator+(const Dual& a, double b) {
        Dual r = a;
        r.v = a.v + b;
        return r;
    }
    friend constexpr Dual operator+(double a, const Dual& b) {
        Dual r = b;
        r.v = a + b.v;
        return r;
    }

    friend constexpr Dual operator-(const Dual& a, const Dual& b) {
        Dual r(kUnset);
        r.v = a.v - b.v;
        r.m = a.m | b.m;
        for (int i = 0; i < N; ++i) r.d[i] = a.d[i] - b.d[i];
        return r;
    }
    friend constexpr Dual operator-(const Dual& a, double b) {
        Dual r = a;
        r.v = a.v - b;
        return r;
    }
    friend constexpr Dual operator-(double a, const Dual& b) {
        Dual r = -b;
        r.v = a - b.v;
        return r;
    }

    // d(a·b) = da·b + a·db. A finite product has finite factors.
    friend constexpr Dual operator*(const Dual& a, const Dual& b) {
        Dual r(kUnset);
        r.v = a.v * b.v;
        r.m = a.m | b.m;
        if (__builtin_expect(dual_detail::finite(r.v), 1)) {
            for (int i = 0; i < N; ++i) r.d[i] = a.d[i] * b.v + a.v * b.d[i];
        } else {
            mulSparse(r, a, b);
        }
        return r;
    }
    friend constexpr Dual operator*(const Dual& a, double b) {
        Dual r(kUnset);
        if (__builtin_expect(dual_detail::finite(b), 1)) {
            r.v = a.v * b;
            r.m = a.m;
            for (int i = 0; i < N; ++i) r.d[i] = a.d[i] * b;
        } else {
            scaleSparse(r, a, b);
        }
        return r;
    }
    friend constexpr Dual operator*(double a, const Dual& b) {
        Dual r(kUnset);
        if (__builtin_expect(dual_detail::finite(a), 1)) {
            r.v = a * b.v;
            r.m = b.m;
            for (int i = 0; i < N; ++i) r.d[i] = a * b.d[i];
        } else {
            scaleSparse(r, a, b);
        }
        return r;
    }

    // d(a/b) = (da − (a/b)·db)/b; with a constant divisor this is da/b. A
    // finite quotient has a non-zero divisor.
    friend constexpr Dual operator/(const Dual& a, const Dual& b) {
        Dual r(kUnset);
        r.v = a.v / b.v;
        r.m = a.m | b.m;
        if (__builtin_expect(dual_detail::bothFinite(r.v, b.v), 1)) {
            for (int i = 0; i < N; ++i) r.d[i] = (a.d[i] - r.v * b.d[i]) / b.v;
        } else {
            divSparse(r, a, b);
        }
        return r;
    }
    friend constexpr Dual operator/(const Dual& a, double b) {
        Dual r(kUnset);
        if (__builtin_expect(dual_detail::safeDivisor(b), 1)) {
            r.v = a.v / b;
            r.m = a.m;
            for (int i = 0; i < N; ++i) r.d[i] = a.d[i] / b;
        } else {
            divSparse(r, a, b);
        }
        return r;
    }
    // d(a/b) = −(a/b)·db/b
    friend constexpr Dual operator/(double a, const Dual& b) {
        Dual r(kUnset);
        r.v = a / b.v;
        r.m = b.m;
        if (__builtin_expect(dual_detail::bothFinite(r.v, b.v), 1)) {
            for (int i = 0; i < N; ++i) r.d[i] = -(r.v * b.d[i]) / b.v;
        } else {
            divSparse(r, a, b);
        }
        return r;
    }

    // The operations with the full test, each partial formed only where its
    // operands depend on the column unless every factor is finite.
    [[gnu::noinline, gnu::cold]] static constexpr void mulSparse(Dual &r, const Dual& a, const Dual& b) {
        r = Dual();
        r.v = a.v * b.v;
        r.m = a.m | b.m;
        if (dual_detail::finite(a.v) && dual_detail::finite(b.v)) {
            for (int i = 0; i < N; ++i) r.d[i] = a.d[i] * b.v + a.v * b.d[i];
            return;
        }
        dual_detail::forColumns(r.m, [&](int i) {
            const bool ia = a.dependsOn(i), ib = b.dependsOn(i);
            if (ia && ib) r.d[i] = a.d[i] * b.v + a.v * b.d[i];
            else if (ia) r.d[i] = a.d[i] * b.v;
            else if (ib) r.d[i] = a.v * b.d[i];
        });
        return;
    }
    [[gnu::noinline, gnu::cold]] static constexpr void scaleSparse(Dual &r, const Dual& a, double b) {
        r = Dual();
        r.v = a.v * b;
        r.m = a.m;
        dual_detail::forColumns(a.m, [&](int i) { r.d[i] = a.d[i] * b; });
        return;
    }
    [[gnu::noinline, gnu::cold]] static constexpr void scaleSparse(Dual &r, double a, const Dual& b) {
        r = Dual();
        r.v = a * b.v;
        r.m = b.m;
        dual_detail::forColumns(b.m, [&](int i) { r.d[i] = a * b.d[i]; });
        return;
    }
    [[gnu::noinline, gnu::cold]] static constexpr void divSparse(Dual &r, const Dual& a, const Dual& b) {
        r = Dual();
        r.v = a.v / b.v;
        r.m = a.m | b.m;
        if (dual_detail::finite(r.v) && dual_detail::safeDivisor(b.v)) {
            for (int i = 0; i < N; ++i) r.d[i] = (a.d[i] - r.v * b.d[i]) / b.v;
            return;
        }
        dual_detail::forColumns(r.m, [&](int i) {
            const bool ia = a.dependsOn(i), ib = b.dependsOn(i);
            if (ia && ib) r.d[i] = (a.d[i] - r.v * b.d[i]) / b.v;
            else if (ia) r.d[i] = a.d[i] / b.v;
            else if (ib) r.d[i] = -(r.v * b.d[i]) / b.v;
        });
        return;
    }
    [[gnu::noinline, gnu::cold]] static constexpr void divSparse(Dual &r, const Dual& a, double b) {
        r = Dual();
        r.v = a.v / b;
        r.m = a.m;
        dual_detail::forColumns(a.m, [&](int i) { r.d[i] = a.d[i] / b; });
        return;
    }
    [[gnu::noinline, gnu::cold]] static constexpr void divSparse(Dual &r, double a, const Dual& b) {
        r = Dual();
        r.v = a / b.v;
        r.m = b.m;
        if (dual_detail::finite(r.v) && dual_detail::safeDivisor(b.v)) {
            for (int i = 0; i < N; ++i) r.d[i] = -(r.v * b.d[i]) / b.v;
            return;
        }
        dual_detail::forColumns(b.m, [&](int i) { r.d[i] = -(r.v * b.d[i]) / b.v; });
        return;
    }

    // A result whose every member the operation writes.
    struct Unset {};
    static constexpr Unset kUnset{};
    constexpr explicit Dual(Unset) {}  // NOLINT: members written by the caller

    // Comparisons look at the value only.
    friend constexpr bool operator==(const Dual& a, const Dual& b) { return a.v == b.v; }
    friend constexpr bool operator==(const Dual& a, double b) { return a.v == b; }
    friend constexpr bool operator!=(const Dual& a, const Dual& b) { return a.v != b.v; }
    friend constexpr bool operator!=(const Dual& a, double b) { return a.v != b; }
    friend constexpr bool operator<(const Dual& a, const Dual& b) { return a.v < b.v; }
    friend constexpr bool operator<(const Dual& a, double b) { return a.v < b; }
    friend constexpr bool operator<(double a, const Dual& b) { return a < b.v; }
    friend constexpr bool operator<=(const Dual& a, const Dual& b) { return a.v <= b.v; }
    friend constexpr bool operator<=(const Dual& a, double b) { return a.v <= b; }
    friend constexpr bool operator<=(double a, const Dual& b) { return a <= b.v; }
    friend constexpr bool operator>(const Dual& a, const Dual& b) { return a.v > b.v; }
    friend constexpr bool operator>(const Dual& a, double b) { return a.v > b; }
    friend constexpr bool operator>(double a, const Dual& b) { return a > b.v; }
    friend constexpr bool operator>=(const Dual& a, const Dual& b) { return a.v >= b.v; }
    friend constexpr bool operator>=(const Dual& a, double b) { return a.v >= b; }
    friend constexpr bool operator>=(double a, const Dual& b) { return a >= b.v; }
};

template <class T>
struct is_dual : std::false_type {};
template <int N>
struct is_dual<Dual<N>> : std::true_type {};
template <class T>
inline constexpr bool is_dual_v = is_dual<T>::value;

// Value and partial access that works for double and Dual alike, so model
// code can be written once over the number type.
inline constexpr double val(double x) { return x; }
template <int N>
constexpr double val(const Dual<N>& x) { return x.v; }

template <uint64_t M>
constexpr double val(const Sparse<M>& x) { return x.v; }
template <uint64_t M>
constexpr double der(const Sparse<M>& x, int i) { return x.der(i); }

// The number type of a stage that depends on the columns of M only (double
// stays double), and the narrowing of a number that depends on no other
// column to it.
template <class T, uint64_t M>
struct SparseColumnsOf {
    using type = double;
};
template <int N, uint64_t M>
struct SparseColumnsOf<Dual<N>, M> {
    using type = Sparse<M>;
};
template <class T, uint64_t M>
using SparseColumns = typename SparseColumnsOf<T, M>::type;

template <uint64_t M>
constexpr double sparse(double x) { return x; }
template <uint64_t M, int N>
constexpr Sparse<M> sparse(const Dual<N>& x) {
    Sparse<M> r(x.v);
    sparse_detail::each<M>([&]<int c>() { r.d[Sparse<M>::slot(c)] = x.der(c); });
    return r;
}

inline constexpr double der(double, int) { return 0.0; }
template <int N>
constexpr double der(const Dual<N>& x, int i) { return x.der(i); }

// A stage of a model whose inputs are the first M solution columns only can
// run over Dual<M> (fewer partials per operation) and hand its results to
// the rest of the load widened back: `LeadingColumns<T, M>` is that number
// type (double stays double), `leading<M>` narrows a number that depends on
// no later column, `widen<T>` puts the partials back in their columns.
template <class T, int M>
struct LeadingColumnsOf {
    using type = double;
};
template <int N, int M>
struct LeadingColumnsOf<Dual<N>, M> {
    static_assert(M >= 1 && M <= N, "the leading columns are a prefix of the full ones");
    using type = Dual<M>;
};
template <class T, int M>
using LeadingColumns = typename LeadingColumnsOf<T, M>::type;

template <int M>
constexpr double leading(double x) { return x; }
template <int M, int N>
constexpr Dual<M> leading(const Dual<N>& x) {
    static_assert(M <= N, "the leading columns are a prefix of the full ones");
    Dual<M> r(x.v);
    if constexpr (M < N) r.m = x.m & ((uint64_t(1) << M) - 1);
    else r.m = x.m;
    for (int i = 0; i < M; ++i) r.d[i] = x.d[i];
    return r;
}

template <class T>
constexpr T widen(double x) { return T(x); }
template <class T, int M>
constexpr T widen(const Dual<M>& x) {
    static_assert(is_dual_v<T> && M <= T::size, "widening goes to a dual number with more columns");
    T r(x.v);
    r.m = x.m;
    for (int i = 0; i < M; ++i) r.d[i] = x.d[i];
    return r;
}

namespace dual_detail {
// Chain rule for a unary function: value fv, derivative factor fp.
template <int N>
[[gnu::noinline, gnu::cold]] constexpr void chainSparse(Dual<N> &r, const Dual<N>& u, double fv, double fp) {
    r = Dual<N>();
    r.v = fv;
    r.m = u.m;
    dual_detail::forColumns(u.m, [&](int i) { r.d[i] = fp * u.d[i]; });
    return;
}
template <int N>
constexpr Dual<N> chain(const Dual<N>& u, double fv, double fp) {
    Dual<N> r(Dual<N>::kUnset);
    if (__builtin_expect(finite(fp), 1)) {
        r.v = fv;
        r.m = u.m;
        for (int i = 0; i < N; ++i) r.d[i] = fp * u.d[i];
    } else {
        chainSparse(r, u, fv, fp);
    }
    return r;
}
// Chain rule with the derivative factor as a divisor: du/den.
template <int N>
[[gnu::noinline, gnu::cold]] constexpr void chainDivSparse(Dual<N> &r, const Dual<N>& u, double fv, double den) {
    r = Dual<N>();
    r.v = fv;
    r.m = u.m;
    dual_detail::forColumns(u.m, [&](int i) { r.d[i] = u.d[i] / den; });
    return;
}
template <int N>
constexpr Dual<N> chainDiv(const Dual<N> &u, double fv, double den) {
    Dual<N> r(Dual<N>::kUnset);
    if (__builtin_expect(safeDivisor(den), 1)) {
        r.v = fv;
        r.m = u.m;
        for (int i = 0; i < N; ++i) r.d[i] = u.d[i] / den;
    } else {
        chainDivSparse(r, u, fv, den);
    }
    return r;
}
}  // namespace dual_detail

// |x|: the partials of −x for x < 0, of +x otherwise (also at ±0 and NaN).
inline double abs(double x) { return std::fabs(x); }
template <int N>
Dual<N> abs(const Dual<N>& u) {
    Dual<N> r = u.v < 0.0 ? -u : u;
    r.v = std::fabs(u.v);
    return r;
}
inline double fabs(double x) { return std::fabs(x); }
template <int N>
Dual<N> fabs(const Dual<N>& u) { return vkr::abs(u); }

inline double sqrt(double x) { return std::sqrt(x); }
template <int N>
Dual<N> sqrt(const Dual<N>& u) {
    const double s = std::sqrt(u.v);
    return dual_detail::chainDiv(u, s, s > 0.0 ? 2.0 * s : kSqrtZeroDerivDivisor);
}

inline double exp(double x) { return std::exp(x); }
template <int N>
Dual<N> exp(const Dual<N>& u) {
    const double e = std::exp(u.v);
    return dual_detail::chain(u, e, e);
}

// d log u = du/u
inline double log(double x) { return std::log(x); }
template <int N>
Dual<N> log(const Dual<N>& u) {
    return dual_detail::chainDiv(u, std::log(u.v), u.v);
}

// d log10 u = du/(u·ln 10)
inline double log10(double x) { return std::log10(x); }
template <int N>
Dual<N> log10(const Dual<N>& u) {
    return dual_detail::chainDiv(u, std::log10(u.v), u.v * 2.302585092994046);
}

// u^w with a constant exponent: d = w·u^(w−1)·du
inline double pow(double x, double y) { return std::pow(x, y); }
template <int N>
Dual<N> pow(const Dual<N>& u, double w) {
    return dual_detail::chain(u, std::pow(u.v, w), w * std::pow(u.v, w - 1.0));
}
// b^w with a constant base: d = b^w·ln b·dw
template <int N>
Dual<N> pow(double b, const Dual<N>& w) {
    const double p = std::pow(b, w.v);
    return dual_detail::chain(w, p, p * std::log(b));
}
// u^w: d = w·u^(w−1)·du + u^w·ln u·dw, each term only where its operand varies
template <int N>
Dual<N> pow(const Dual<N>& u, const Dual<N>& w) {
    Dual<N> r;
    r.v = std::pow(u.v, w.v);
    r.m = u.m | w.m;
    const double fu = w.v * std::pow(u.v, w.v - 1.0);
    const double fw = w.m ? r.v * std::log(u.v) : 0.0;
    dual_detail::forColumns(r.m, [&](int i) {
        const bool iu = u.dependsOn(i), iw = w.dependsOn(i);
        if (iu && iw) r.d[i] = fu * u.d[i] + fw * w.d[i];
        else if (iu) r.d[i] = fu * u.d[i];
        else if (iw) r.d[i] = fw * w.d[i];
    });
    return r;
}

inline double sin(double x) { return std::sin(x); }
template <int N>
Dual<N> sin(const Dual<N>& u) { return dual_detail::chain(u, std::sin(u.v), std::cos(u.v)); }

inline double cos(double x) { return std::cos(x); }
template <int N>
Dual<N> cos(const Dual<N>& u) { return dual_detail::chain(u, std::cos(u.v), -std::sin(u.v)); }

// d tan u = du/cos²u
inline double tan(double x) { return std::tan(x); }
template <int N>
Dual<N> tan(const Dual<N>& u) {
    const double c = std::cos(u.v);
    return dual_detail::chain(u, std::tan(u.v), 1.0 / (c * c));
}

// d atan u = du/(1 + u²)
inline double atan(double x) { return std::atan(x); }
template <int N>
Dual<N> atan(const Dual<N>& u) {
    return dual_detail::chain(u, std::atan(u.v), 1.0 / (1.0 + u.v * u.v));
}

inline double sinh(double x) { return std::sinh(x); }
template <int N>
Dual<N> sinh(const Dual<N>& u) { return dual_detail::chain(u, std::sinh(u.v), std::cosh(u.v)); }

inline double cosh(double x) { return std::cosh(x); }
template <int N>
Dual<N> cosh(const Dual<N>& u) { return dual_detail::chain(u, std::cosh(u.v), std::sinh(u.v)); }

// d tanh u = (1 − tanh²u)·du
inline double tanh(double x) { return std::tanh(x); }
template <int N>
Dual<N> tanh(const Dual<N>& u) {
    const double t = std::tanh(u.v);
    return dual_detail::chain(u, t, 1.0 - t * t);
}

// d asinh u = du/sqrt(u² + 1)
inline double asinh(double x) { return std::asinh(x); }
template <int N>
Dual<N> asinh(const Dual<N>& u) {
    return dual_detail::chain(u, std::asinh(u.v), 1.0 / std::sqrt(u.v * u.v + 1.0));
}

// min/max select the operand in use (the first one on a tie), with its partials.
inline double min(double a, double b) { return b < a ? b : a; }
template <int N>
Dual<N> min(const Dual<N>& a, const Dual<N>& b) { return b.v < a.v ? b : a; }
inline double max(double a, double b) { return b > a ? b : a; }
template <int N>
Dual<N> max(const Dual<N>& a, const Dual<N>& b) { return b.v > a.v ? b : a; }

}  // namespace vkr
