// The inner-gate sensitivity: a number that carries, beside its value, its
// derivative against V(gfe), so that the core's charge stages run once and
// yield the gate capacitance dqgi/dV(gfe) of the frames that load or keep it.
//
// Tangent<V> holds the value and the derivative as V: double in a load
// that needs the capacitance's value only, the node columns' dual number
// where a load takes the capacitance's own partials (second derivatives of
// the gate charge). The value is formed by exactly the operations of V, so
// that a quantity has the value it has over V alone. The derivative follows
// the chain rule with the sensitivity's own rules:
//   sqrt u        du / (2 sqrt u), the root itself the divisor (no guard);
//   powr(u, e)    ((exp(e ln u) e) du) / u for u > 0, else 0;
//   |u|           -du for u < 0, +du otherwise;
// and, as a dual number does, forms a derivative only where an operand
// depends on V(gfe) (`dep`), so that a quantity independent of it carries
// an exact zero.
#pragma once

#include <type_traits>

#include "../template/dual.h"
#include "fet_core.h"

namespace vkr {

template <class V>
struct Tangent {
    using Value = V;
    V v;             // the value (with its partials where V is a dual number)
    V g;             // the derivative against V(gfe)
    bool dep = false;  // g may be non-zero: the quantity depends on V(gfe)

    Tangent() : v(0.0), g(0.0) {}
    Tangent(double x) : v(x), g(0.0) {}  // NOLINT: a constant, as for the dual number
    // The value x of column c; a seed of the inner gate's column has the
    // derivative 1.
    static Tangent seed(const V &x, bool gfe) {
        Tangent r;
        r.v = x;
        r.g = V(gfe ? 1.0 : 0.0);
        r.dep = gfe;
        return r;
    }
    static Tangent make(const V &v, const V &g, bool dep) {
        Tangent r;
        r.v = v;
        r.g = dep ? g : V(0.0);
        r.dep = dep;
        return r;
    }
};

template <class T>
struct is_tangent : std::false_type {};
template <class V>
struct is_tangent<Tangent<V>> : std::true_type {};
template <class T>
inline constexpr bool is_tangent_v = is_tangent<T>::value;

template <class V>
double val(const Tangent<V> &x) {
    return val(x.v);
}
template <class T, class V>
T widen(const Tangent<V> &x) {
    return widen<T>(x.v);
}

template <class V>
Tangent<V> operator-(const Tangent<V> &a) {
    return Tangent<V>::make(-a.v, -a.g, a.dep);
}
template <class V>
Tangent<V> operator+(const Tangent<V> &a, const Tangent<V> &b) {
    const V g = a.dep && b.dep ? a.g + b.g : a.dep ? a.g : b.g;
    return Tangent<V>::make(a.v + b.v, g, a.dep || b.dep);
}
template <class V>
Tangent<V> operator-(const Tangent<V> &a, const Tangent<V> &b) {
    const V g = a.dep && b.dep ? a.g - b.g : a.dep ? a.g : -b.g;
    return Tangent<V>::make(a.v - b.v, g, a.dep || b.dep);
}
template <class V>
Tangent<V> operator*(const Tangent<V> &a, const Tangent<V> &b) {
    const V g = a.dep && b.dep ? a.g * b.v + a.v * b.g : a.dep ? a.g * b.v : a.v * b.g;
    return Tangent<V>::make(a.v * b.v, g, a.dep || b.dep);
}
template <class V>
Tangent<V> operator/(const Tangent<V> &a, const Tangent<V> &b) {
    const V v = a.v / b.v;
    const V g = a.dep && b.dep ? (a.g - v * b.g) / b.v : a.dep ? a.g / b.v : -(v * b.g) / b.v;
    return Tangent<V>::make(v, g, a.dep || b.dep);
}
template <class V>
Tangent<V> operator+(const Tangent<V> &a, double b) {
    return Tangent<V>::make(a.v + b, a.g, a.dep);
}
template <class V>
Tangent<V> operator+(double a, const Tangent<V> &b) {
    return Tangent<V>::make(a + b.v, b.g, b.dep);
}
template <class V>
Tangent<V> operator-(const Tangent<V> &a, double b) {
    return Tangent<V>::make(a.v - b, a.g, a.dep);
}
template <class V>
Tangent<V> operator-(double a, const Tangent<V> &b) {
    return Tangent<V>::make(a - b.v, -b.g, b.dep);
}
template <class V>
Tangent<V> operator*(const Tangent<V> &a, double b) {
    return Tangent<V>::make(a.v * b, a.g * b, a.dep);
}
template <class V>
Tangent<V> operator*(double a, const Tangent<V> &b) {
    return Tangent<V>::make(a * b.v, a * b.g, b.dep);
}
template <class V>
Tangent<V> operator/(const Tangent<V> &a, double b) {
    return Tangent<V>::make(a.v / b, a.g / b, a.dep);
}
template <class V>
Tangent<V> operator/(double a, const Tangent<V> &b) {
    const V v = a / b.v;
    return Tangent<V>::make(v, -(v * b.g) / b.v, b.dep);
}
template <class V>
Tangent<V> &operator+=(Tangent<V> &a, const Tangent<V> &b) {
    return a = a + b;
}

// d|u| = -du for u < 0, +du otherwise.
template <class V>
Tangent<V> fabs(const Tangent<V> &u) {
    return Tangent<V>::make(fabs(u.v), val(u.v) < 0.0 ? -u.g : u.g, u.dep);
}
// d sqrt u = du / (2 sqrt u), unguarded.
template <class V>
Tangent<V> sqrt(const Tangent<V> &u) {
    const V s = sqrt(u.v);
    return Tangent<V>::make(s, u.dep ? u.g / (2.0 * s) : V(0.0), u.dep);
}
template <class V>
Tangent<V> exp(const Tangent<V> &u) {
    const V e = exp(u.v);
    return Tangent<V>::make(e, u.dep ? e * u.g : V(0.0), u.dep);
}
template <class V>
Tangent<V> log(const Tangent<V> &u) {
    return Tangent<V>::make(log(u.v), u.dep ? u.g / u.v : V(0.0), u.dep);
}
// d asinh u = du/sqrt(u² + 1)
template <class V>
Tangent<V> asinh(const Tangent<V> &u) {
    return Tangent<V>::make(asinh(u.v), u.dep ? (1.0 / sqrt(u.v * u.v + 1.0)) * u.g : V(0.0), u.dep);
}

// The runtime's power of the value; the derivative as exp(e ln u) for
// u > 0 (the runtime's value and its base derivative are the value's only).
template <class V>
Tangent<V> powr(const Tangent<V> &base, double e) {
    const V p = fet::powr(base.v, e);
    if (!base.dep || !(val(base.v) > 0.0)) return Tangent<V>::make(p, V(0.0), base.dep);
    return Tangent<V>::make(p, ((exp(e * log(base.v)) * e) * base.g) / base.v, true);
}

}  // namespace vkr
