// The ferroelectric capacitor between g and s: the model written once.
//
// The state is the charge Q that has flowed through the device, the integral
// (_opidt0) of the current I of the unnamed branch g-s. pol = Q/A, and the
// Landau field feE(pol) = 2·feA·pol + 4·feB·pol³ + 6·feC·pol⁵ + 8·feD·pol⁷
// gives the layer voltage V(g,s) = feThick·feE(pol). Three frames state that
// relation: the switch-branch frame in differentiated form through _opddt1
// (flow form I = A/(feThick·feE′)·d/dt V(g,s), a short while feThick = 0),
// the integral-only frame directly as a potential branch, and variants of
// both. A build is a traits record (parameter set, _RV layout, initial
// condition and the few edited expressions) over one of the frames.
#pragma once

#include <array>
#include <cmath>

#include "../module_template.h"

namespace vkr::cap {

using namespace vkr::tmpl;

// Solution columns of the Jacobian.
enum : uint8_t {
    cI = 0,   // branch current of "_ub_g_s_i"
    cQ = 1,   // the integral's variable
    cGS = 2,  // the pair (g, s)
    cDv = 3   // the time derivative's variable (switch-branch frames)
};

// ---------------------------------------------------------------------------
// Parameter sets (real parameters by position)
// ---------------------------------------------------------------------------

// mult, feCoeffE, feLength, feCoeffP, feWidth, feThick; coefficients from
// feCoeffE and feCoeffP.
struct ParamCoefficients {
    static constexpr int numReal = 6;
    static constexpr int pCoeffE = 1, pL = 2, pCoeffP = 3, pW = 4, pThick = 5;
    static constexpr bool builtIn = false;
};

// mult, feLength, feWidth, feThick; built-in coefficients.
struct BuiltInCoefficients {
    static constexpr int numReal = 4;
    static constexpr int pCoeffE = -1, pL = 1, pCoeffP = -1, pW = 2, pThick = 3;
    static constexpr bool builtIn = true;
    static constexpr double feA = -1.4773e8, feB = -2.6866e7, feC = 2.475e8, feD = 0.0;
};

struct BuiltInCoefficientsC005 : BuiltInCoefficients {
    static constexpr double feA = -1.299e9, feB = 1.0149e11, feC = 0.0, feD = 0.0;
};

// ---------------------------------------------------------------------------
// _RV layouts (-1: not kept)
// ---------------------------------------------------------------------------

struct Slots20 {
    static constexpr int numRV = 20;
    static constexpr int feGain = 0, feE = 1, I = 6, pol = 8, pol3 = 9, pol4 = 10, Q = 13, coeff = 16;
    static constexpr int polInit = -1, polInit3 = -1, polInit4 = -1, vInit = -1;
};

// Initial-polarisation builds: parameter-only polInit and vInit as well.
struct Slots24 {
    static constexpr int numRV = 24;
    static constexpr int feGain = -1, feE = 1, I = 6, pol = 11, pol3 = 12, pol4 = 13, Q = 16, coeff = 20;
    static constexpr int polInit = 7, polInit3 = 8, polInit4 = 9, vInit = 18;
};

// What an initial condition is formed from (parameter-only values).
struct IcInputs {
    double feA, feB;   // coefficients
    double L, W;       // feLength, feWidth
    double coeffP;     // feCoeffP (parameter-coefficient builds)
    double polInit;    // initial polarisation (24-slot builds)
};

enum class PolInit : uint8_t { None, FromCoeffP, Zero };
enum class Offset : uint8_t { None, VInit, ZeroTimesVInit };

// The reference build's traits (C001); every build derives from it and
// redefines what it edits.
struct Reference {
    using Params = ParamCoefficients;
    using Slots = Slots20;
    // Field polynomial in the initial-polarisation builds' association.
    static constexpr bool fieldOfInitPolBuilds = false;
    static constexpr PolInit polInit = PolInit::None;
    static constexpr Offset offset = Offset::None;
    // pol = (Q − polInit)/A instead of Q/A.
    static constexpr bool polLessInit = false;
    // Potential form of the switch-branch frame: V(g,s) = feThick·feE(pol)
    // instead of 0.
    static constexpr bool potentialKeepsField = false;
    // Switch-branch frame: the derivative's argument is A·feGain·V(g,s).
    static constexpr bool ddtOfScaledVoltage = false;
    // The source line the registration entry's null-descriptor assertion
    // reports (0: the template's own).
    static constexpr int nullDescriptorLine = 0;

    static double ic(const IcInputs &x) { return std::sqrt(((-0.0 * x.feA) * 0.5) / x.feB) * (x.L * x.W); }
};

// The polarisation and the field depend on the integral's column alone, so
// in the full load they are computed over that one column (PolNumber).
template <class T>
using PolNumber = SparseColumns<T, uint64_t(1) << cQ>;

template <class T>
struct Quantities {
    T I, Q;
    PolNumber<T> pol, pol3, pol4, feE;
    double A, feA, feB, feC, feD;
};

// ---------------------------------------------------------------------------
// The shared core: parameter-only block, current, integral, polarisation and
// field (in both loads; T is the number type).
// ---------------------------------------------------------------------------
template <class B, class T, class F>
Quantities<T> core(F &f) {
    using P = typename B::Params;
    using S = typename B::Slots;
    const double L = f.p(P::pL), W = f.p(P::pW);

    if (f.invar()) {
        if constexpr (P::builtIn) {
            f.rv(S::coeff + 0) = P::feA;
            f.rv(S::coeff + 1) = P::feB;
            f.rv(S::coeff + 2) = P::feC;
            f.rv(S::coeff + 3) = P::feD;
        } else {
            const double e = f.p(P::pCoeffE), pp = f.p(P::pCoeffP);
            f.rv(S::coeff + 0) = -0.75 * e / pp;
            f.rv(S::coeff + 1) = 0.1875 * e / (pp * pp * pp);
            f.rv(S::coeff + 2) = 0.0;
            f.rv(S::coeff + 3) = 0.0;
        }
        if constexpr (B::polInit != PolInit::None) {
            const double a = f.rv(S::coeff + 0), b = f.rv(S::coeff + 1);
            const double thick = f.p(P::pThick);
            if constexpr (B::polInit == PolInit::Zero) {
                f.rv(S::polInit) = 0.0;
                f.rv(S::polInit3) = 0.0;
                f.rv(S::polInit4) = 0.0;
                f.rv(S::vInit) = ((2.0 * a * 0.0 + 4.0 * b * 0.0) + 0.0 + 0.0) * thick;
            } else {
                const double pi = 0.67 * f.p(P::pCoeffP);
                const double pi3 = pi * pi * pi;
                const double pi4 = pi3 * pi;
                f.rv(S::polInit) = pi;
                f.rv(S::polInit3) = pi3;
                f.rv(S::polInit4) = pi4;
                f.rv(S::vInit) =
                    (2.0 * a * pi + 4.0 * b * pi3 + pi * ((0.0 * pi3) * pi) + pi3 * (pi4 * 0.0)) * thick;
            }
        }
    }

    Quantities<T> q;
    q.feA = f.rv(S::coeff + 0);
    q.feB = f.rv(S::coeff + 1);
    q.feC = f.rv(S::coeff + 2);
    q.feD = f.rv(S::coeff + 3);
    const double polInit = S::polInit >= 0 ? f.rv(S::polInit) : 0.0;

    q.I = f.probe(cI);
    f.rv(S::I) = val(q.I);

    const double cp = P::pCoeffP >= 0 ? f.p(P::pCoeffP) : 0.0;
    const double ic = B::ic(IcInputs{q.feA, q.feB, L, W, cp, polInit});
    f.idtSetArg3(0, q.I, ic);

    q.Q = f.idtValue(0, cQ);
    q.A = L * W;
    const PolNumber<T> Q = sparse<uint64_t(1) << cQ>(q.Q);
    if constexpr (B::polLessInit) {
        q.pol = (Q - polInit) / q.A;
    } else {
        q.pol = Q / q.A;
    }
    q.pol3 = q.pol * q.pol * q.pol;
    q.pol4 = q.pol3 * q.pol;
    if constexpr (B::fieldOfInitPolBuilds) {
        q.feE = 2.0 * q.feA * q.pol + 4.0 * q.feB * q.pol3 + q.pol * (6.0 * q.feC * q.pol3 * q.pol) +
                q.pol3 * (q.pol4 * 8.0 * q.feD);
    } else {
        q.feE = 2.0 * q.feA * q.pol + 4.0 * q.feB * q.pol3 + 6.0 * q.feC * q.pol3 * q.pol * q.pol +
                8.0 * q.feD * q.pol4 * q.pol3;
    }
    f.rv(S::Q) = val(q.Q);
    f.rv(S::pol) = val(q.pol);
    f.rv(S::pol3) = val(q.pol3);
    f.rv(S::pol4) = val(q.pol4);
    f.rv(S::feE) = val(q.feE);
    return q;
}

// feE′(pol) = 2·feA + 12·feB·pol² + 30·feC·pol⁴ + 56·feD·pol⁶
template <class T>
T fieldSlope(const Quantities<T> &q) {
    return 2.0 * q.feA + 12.0 * q.feB * q.pol * q.pol + 30.0 * q.feC * q.pol4 +
           56.0 * q.feD * q.pol4 * q.pol * q.pol;
}

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

template <class B>
struct CapacitorDefaults : ModuleDefaults {
    using Params = typename B::Params;
    using Slots = typename B::Slots;
    static constexpr int numReal = Params::numReal;
    static constexpr int numRV = Slots::numRV;
    static constexpr int32_t moduleFlags = 0x400;
    static constexpr int nullDescriptorLine = B::nullDescriptorLine;
    static constexpr std::array<const char *, 2> ports{"g", "s"};
    static constexpr int numAux = 1;
    static constexpr int numShared = 1;
    static constexpr std::array<RhsStamp, 2> staticRhs{{{aux(0), none, 1}, {port(0), port(1), 0}}};
};

// Integral and time derivative; the g-s branch switches between the flow
// form (feThick ≠ 0) and a potential form (feThick = 0).
template <class B>
struct SwitchFrame : CapacitorDefaults<B> {
    using typename CapacitorDefaults<B>::Params;
    using typename CapacitorDefaults<B>::Slots;
    static constexpr std::array<OpSpec, 2> ops{{{OpKind::Ddt, 1, "_opddt1"},
                                                {OpKind::Idt, 0, "_opidt0", 1, {aux(0)}}}};
    static constexpr std::array<BranchSpec, 1> branches{{{"_ub_g_s_i", port(0), port(1), VKR_BRANCH_SWITCH, 3,
                                                          0, 0, Form::Switch, 0, 1, cI, cGS}}};
    static constexpr int numFlowSlots = 1;
    static constexpr std::array<Column, 4> columns{{{aux(0), none}, {opVar(0), none}, {port(0), port(1)},
                                                    {opVar(1), none}}};
    static constexpr std::array<DoubletSpec, 2> doublets{{{0, cI, VKR_PLAIN_ENTRY, VKR_CONST_DEP},
                                                          {1, cGS, DDT_ENTRY, VKR_CONST_DEP}}};
    // J1 (row I; Dv), J2 (row I; Q), J3 (rows g, s; I), J4 (row I; g, s), J5 (row I; I)
    static constexpr std::array<JacStamp, 5> staticJac{{{0, cDv, 1}, {0, cQ, 1}, {1, cI, 0}, {0, cGS, 0}, {0, cI, 0}}};
    static constexpr std::array<uint8_t, 5> staticJacOrder{0, 1, 4, 3, 2};

    template <class T, class F>
    static void evaluate(F &f) {
        const Quantities<T> q = core<B, T>(f);
        const double thick = f.p(Params::pThick);
        if (thick != 0.0) {
            const T slope = fieldSlope(q);
            T gain;
            if constexpr (B::ddtOfScaledVoltage) {
                gain = 1.0 / (slope * thick);
            } else {
                gain = 1.0 / (thick * slope);
            }
            f.rv(Slots::feGain) = val(gain);
            const T v = f.probe(cGS) - f.get(port(1));
            if constexpr (B::ddtOfScaledVoltage) {
                f.ddtSetArg(1, gain * q.A * v);
            } else {
                f.ddtSetArg(1, v);
            }
            f.flowForm(0);
            const T dv = f.ddtSol(1, cDv);
            const double k = f.ddtInvScale(1);
            if constexpr (B::ddtOfScaledVoltage) {
                f.rhs(0) = dv * k;
            } else {
                f.rhs(0) = q.A * gain * dv * k;
            }
        } else {
            f.potentialForm(0);
            if constexpr (B::potentialKeepsField) {
                f.rhs(0) = thick * q.feE;
            } else {
                f.rhs(0) = T(0.0);
            }
        }
    }
};

// C258: the derivative acts on A·feGain·V(g,s); the branch row Dv/scale − I
// is linear, so J2 is gone and both doublets vary.
template <class B>
struct ScaledDdtFrame : SwitchFrame<B> {
    static constexpr std::array<DoubletSpec, 3> doublets{{{0, cI, VKR_PLAIN_ENTRY, VKR_CONST_DEP},
                                                          {1, cGS, DDT_ENTRY, VKR_VARYING_DEP},
                                                          {1, cQ, DDT_ENTRY, VKR_VARYING_DEP}}};
    static constexpr std::array<RhsStamp, 2> staticRhs{{{aux(0), none, 0}, {port(0), port(1), 0}}};
    // J1, J3, J4, J5
    static constexpr std::array<JacStamp, 4> staticJac{{{0, cDv, 0}, {1, cI, 0}, {0, cGS, 0}, {0, cI, 0}}};
    static constexpr std::array<uint8_t, 4> staticJacOrder{0, 3, 2, 1};
};

// Integral only: the g-s branch is a potential branch V(g,s) = feThick·feE(pol).
template <class B>
struct IntegralFrame : CapacitorDefaults<B> {
    using typename CapacitorDefaults<B>::Params;
    using typename CapacitorDefaults<B>::Slots;
    static constexpr std::array<OpSpec, 1> ops{{{OpKind::Idt, 0, "_opidt0", 1, {aux(0)}}}};
    static constexpr std::array<BranchSpec, 1> branches{{{"_ub_g_s_i", port(0), port(1), VKR_BRANCH_POTENTIAL,
                                                          0, 0, 0, Form::Potential, 0, 1, cI, cGS}}};
    static constexpr std::array<Column, 3> columns{{{aux(0), none}, {opVar(0), none}, {port(0), port(1)}}};
    static constexpr std::array<DoubletSpec, 1> doublets{{{0, cI, VKR_PLAIN_ENTRY, VKR_CONST_DEP}}};
    // J2 (row I; Q), J3 (rows g, s; I), J4 (row I; g, s)
    static constexpr std::array<JacStamp, 3> staticJac{{{0, cQ, 1}, {1, cI, 0}, {0, cGS, 0}}};
    static constexpr std::array<uint8_t, 3> staticJacOrder{0, 2, 1};

    // feThick·feE(pol) plus the build's offset.
    template <class T, class F>
    static T branchValue(F &f, const Quantities<T> &q) {
        const double thick = f.p(Params::pThick);
        if constexpr (B::offset == Offset::VInit) {
            return q.feE * thick + f.rv(Slots::vInit);
        } else if constexpr (B::offset == Offset::ZeroTimesVInit) {
            return q.feE * thick + 0.0 * f.rv(Slots::vInit);
        } else {
            return q.feE * thick;
        }
    }

    template <class T, class F>
    static void evaluate(F &f) {
        const Quantities<T> q = core<B, T>(f);
        f.rhs(0) = branchValue(f, q);
    }
};

// C015: feE is computed but not loaded; the branch is a short V(g,s) = 0.
template <class B>
struct ShortFrame : IntegralFrame<B> {
    static constexpr std::array<RhsStamp, 2> staticRhs{{{aux(0), none, 0}, {port(0), port(1), 0}}};
    // J3, J4
    static constexpr std::array<JacStamp, 2> staticJac{{{1, cI, 0}, {0, cGS, 0}}};
    static constexpr std::array<uint8_t, 2> staticJacOrder{1, 0};

    template <class T, class F>
    static void evaluate(F &f) {
        core<B, T>(f);
    }
};

// C262: V(g,s) = feThick·feE(pol) while feThick ≠ 0; no contribution (zero
// current) while feThick = 0. Only the potential form compares against the
// held flag.
template <class B>
struct SwitchedIntegralFrame : IntegralFrame<B> {
    using Params = typename B::Params;
    static constexpr std::array<BranchSpec, 1> branches{{{"_ub_g_s_i", port(0), port(1), VKR_BRANCH_SWITCH, 3,
                                                          0, 0, Form::Switch, 0, 1, cI, cGS}}};
    static constexpr int numFlowSlots = 1;
    // J2, J3, J4, J5 (row I; I)
    static constexpr std::array<JacStamp, 4> staticJac{{{0, cQ, 1}, {1, cI, 0}, {0, cGS, 0}, {0, cI, 0}}};
    static constexpr std::array<uint8_t, 4> staticJacOrder{0, 3, 2, 1};

    template <class T, class F>
    static void evaluate(F &f) {
        const Quantities<T> q = core<B, T>(f);
        const double thick = f.p(Params::pThick);
        if (thick != 0.0) {
            f.potentialForm(0);
            f.rhs(0) = q.feE * thick;
        }
    }
};

}  // namespace vkr::cap
