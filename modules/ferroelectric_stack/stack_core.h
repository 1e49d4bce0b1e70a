// Ferroelectric-dielectric stack: the model equations, written once over the
// number type (double for the right-hand-side load, vkr::Dual<N> for the full
// load) and shared by every frame and build of the family.
//
// The stack is a ferroelectric layer between g and gfe in series with a
// linear capacitor between gfe and s. The capacitor holds Qlin; the layer's
// charge Qfe gives its polarisation Pfe = Qfe/feArea, whose Landau field is
// Efe(Pfe) = 2a·P + 4b·P³ + 6c·P⁵ + 8d·P⁷.
//
// Builds differ by literal edits at a handful of sites; each site's forms are
// listed here as an enum and selected by the build's record (stack_builds.h).
#pragma once

#include <cmath>

#include "../template/dual.h"

namespace vkr::stack {

// ---------------------------------------------------------------------------
// Instance parameters, by position (real parameters only).
// ---------------------------------------------------------------------------
enum ParamPos : int {
    kMult = 0,
    kTunnelA = 1,
    kTunnelB = 3,
    kDielCapArea = 5,
    kFeCoeffE = 6,
    kAreaSide1 = 7,
    kFeCoeffP = 8,
    kLeakRes = 9,
    kAreaSide2 = 10,
    kFeThick = 11,
};

struct Params {
    double mult, tunnelA, tunnelB, dielCapArea, feCoeffE, areaSide1, feCoeffP, leakRes,
        areaSide2, feThick;

    static Params read(const double* p) {
        return Params{p[kMult],      p[kTunnelA],   p[kTunnelB],  p[kDielCapArea],
                      p[kFeCoeffE],  p[kAreaSide1], p[kFeCoeffP], p[kLeakRes],
                      p[kAreaSide2], p[kFeThick]};
    }
    // Device area; never stored, formed afresh at every use.
    double feArea() const { return (1e-4 * areaSide1) * areaSide2; }
    // The area factor some builds form with the constant −1e-4.
    double feAreaNeg() const { return (-1e-4 * areaSide1) * areaSide2; }
};

// ---------------------------------------------------------------------------
// Landau coefficients (parameter-only statements).
// ---------------------------------------------------------------------------
struct Landau {
    double a, b, c, d;
};

inline Landau landauCoefficients(const Params& p) {
    Landau L;
    L.a = (-0.75 * p.feCoeffE) / p.feCoeffP;
    L.c = 0.0;
    L.d = 0.0;
    L.b = (0.1875 * p.feCoeffE) / ((p.feCoeffP * p.feCoeffP) * p.feCoeffP);
    return L;
}

// sigma = sqrt((−0.5·a)/b): the zero-field root of the Landau field.
inline double sigma(const Landau& L) { return std::sqrt((-0.5 * L.a) / L.b); }

// Powers of the polarisation that the loads keep: P³ = (P·P)·P, P⁴ = P³·P.
template <class T>
struct Polarisation {
    T p, p3, p4;
};

template <class T>
Polarisation<T> polarisation(const T& qfe, double feArea) {
    Polarisation<T> P;
    P.p = qfe / feArea;
    P.p3 = (P.p * P.p) * P.p;
    P.p4 = P.p3 * P.p;
    return P;
}

// The Landau field polynomial ((2a·P + 4b·P³) + 6c·P⁵) + 8d·P⁷,
// with P⁵ = P³·P·P and P⁷ = P⁴·P³.
template <class T>
T landauField(const Landau& L, const Polarisation<T>& P) {
    return (((2.0 * L.a) * P.p + (4.0 * L.b) * P.p3) + (6.0 * L.c) * ((P.p3 * P.p) * P.p)) +
           (8.0 * L.d) * (P.p4 * P.p3);
}

// The slope dEfe/dP = 2a + 12b·P² + 30c·P⁴ + 56d·P⁶, formed through P and P³
// (P² = P·P, P⁴ = P³·P, P⁶ = P³·P³).
template <class T>
T landauSlope(const Landau& L, const Polarisation<T>& P) {
    return (((2.0 * L.a) + (12.0 * L.b) * (P.p * P.p)) + (30.0 * L.c) * P.p4) +
           (56.0 * L.d) * (P.p3 * P.p3);
}

// ---------------------------------------------------------------------------
// Edit sites of the builds with operators and their forms.
// ---------------------------------------------------------------------------

// Remanent charge formed by the parameter-only statements.
enum class QinitInvariant {
    SigmaArea,     // σ·feArea
    Zero,          // 0, no square root formed
    SigmaAreaNeg,  // σ·((−1e-4·areaSide1)·areaSide2)
    NotFormed,     // the block forms the Landau coefficients only
};

// Remanent charge formed on every load, outside the parameter-only statements.
enum class QinitEveryLoad {
    None,
    SigmaAreaZeroQlin,     // σ·feArea + 0.0·Qlin
    SigmaAreaNegZeroQlin,  // σ·((−1e-4·areaSide1)·areaSide2) + 0.0·Qlin
};

// Area factor k of the initial-step remanent charge Qinit := Qlin + k·σ.
enum class InitialStepArea {
    Area,         // feArea
    AreaNegZero,  // feArea·(−0.0)
    AreaNeg,      // (−1e-4·areaSide1)·areaSide2
    AreaZero,     // feArea·0.0
};

// Charge of the layer.
enum class LayerCharge {
    Reference,        // idt + (Qlin − Qinit)
    ZeroIdt,          // (Qlin − Qinit) + 0.0·idt
    NegZeroQinitZeroIdt,  // (Qlin + (−0.0)·Qinit) + 0.0·idt
};

// Term added after the Landau polynomial in Efe.
enum class FieldTail {
    NegZeroSigma,  // + (−0.0)·σ
    SigmaArea,     // + σ·feArea
    Sigma,         // + σ
    MinusSigma,    // − σ
    SigmaZero,     // + σ·0.0
    None,          // the polynomial alone, no square root formed
};

// Leakage term of the flow-form branch current.
enum class LeakTerm {
    Reference,  // V(g, gfe)/leakRes
    Zeroed,     // (0.0·V(g, gfe))/leakRes
};

template <class T>
T qinitEveryLoad(QinitEveryLoad form, const Params& p, const Landau& L, const T& qlin) {
    switch (form) {
        case QinitEveryLoad::SigmaAreaZeroQlin: return sigma(L) * p.feArea() + 0.0 * qlin;
        case QinitEveryLoad::SigmaAreaNegZeroQlin: return sigma(L) * p.feAreaNeg() + 0.0 * qlin;
        case QinitEveryLoad::None: break;
    }
    return T(0.0);
}

inline double qinitInvariant(QinitInvariant form, const Params& p, const Landau& L) {
    switch (form) {
        case QinitInvariant::SigmaArea: return sigma(L) * p.feArea();
        case QinitInvariant::SigmaAreaNeg: return sigma(L) * p.feAreaNeg();
        case QinitInvariant::Zero:
        case QinitInvariant::NotFormed: break;
    }
    return 0.0;
}

template <class T>
T qinitInitialStep(InitialStepArea form, const Params& p, const Landau& L, const T& qlin) {
    double k = p.feArea();
    switch (form) {
        case InitialStepArea::Area: break;
        case InitialStepArea::AreaNegZero: k = p.feArea() * -0.0; break;
        case InitialStepArea::AreaNeg: k = p.feAreaNeg(); break;
        case InitialStepArea::AreaZero: k = p.feArea() * 0.0; break;
    }
    return qlin + k * sigma(L);
}

template <class T>
T layerCharge(LayerCharge form, const T& qlin, const T& qinit, const T& idt) {
    switch (form) {
        case LayerCharge::ZeroIdt: return (qlin - qinit) + 0.0 * idt;
        case LayerCharge::NegZeroQinitZeroIdt: return (qlin + -0.0 * qinit) + 0.0 * idt;
        case LayerCharge::Reference: break;
    }
    return idt + (qlin - qinit);
}

template <class T>
T fieldWithTail(FieldTail form, const Params& p, const Landau& L, const T& poly) {
    switch (form) {
        case FieldTail::NegZeroSigma: return poly + -0.0 * sigma(L);
        case FieldTail::SigmaArea: return poly + sigma(L) * p.feArea();
        case FieldTail::Sigma: return poly + sigma(L);
        case FieldTail::MinusSigma: return poly - sigma(L);
        case FieldTail::SigmaZero: return poly + sigma(L) * 0.0;
        case FieldTail::None: break;
    }
    return poly;
}

template <class T>
T leakTerm(LeakTerm form, const T& vggfe, double leakRes) {
    if (form == LeakTerm::Zeroed) return (0.0 * vggfe) / leakRes;
    return vggfe / leakRes;
}

// Tunnelling current value of the flow form (stored, never loaded).
inline double tunnelCurrent(const Params& p, double efield) {
    return ((((p.areaSide2 * p.areaSide1) * p.tunnelA) * efield) * std::fabs(efield)) *
           std::exp(-p.tunnelB / std::fabs(efield + 1e-20));
}

}  // namespace vkr::stack
