// The ferroelectric capacitor builds: each is the reference build C001 plus
// its edits (a traits record) over one of the frames of capacitor.h.
// Literals are the doubles nearest to the decimals shown; products are
// evaluated left to right as written.
#pragma once

#include "capacitor.h"

namespace vkr::cap {

// --- Switch-branch builds ----------------------------------------------------

struct C001Traits : Reference {};

struct C003Traits : Reference {
    // The nonzero root of feE = 0 while feC and feD are 0, pol² = −feA/(2·feB): feCoeffE =
    // feCoeffP = 1 gives feA = −0.75, feB = 0.1875 and pol = √2.
    static double ic(const IcInputs &x) { return std::sqrt((-0.5 * x.feA) / x.feB) * (x.L * x.W); }
};

struct C004Traits : Reference {
    using Params = BuiltInCoefficients;
    static double ic(const IcInputs &x) { return (x.L * x.W) * (-0.8154); }
};

struct C005Traits : Reference {
    using Params = BuiltInCoefficientsC005;
    // Close to the negative root of this set's field: 1.299e9/(2·1.0149e11) is about 0.0064, whose
    // square root is 0.08.
    static double ic(const IcInputs &x) { return (x.L * x.W) * (-0.08); }
};

struct C006Traits : C004Traits {
    static double ic(const IcInputs &x) { return ((0.0 * x.L) * x.W) * (-0.8154); }
};

struct C257Traits : C004Traits {
    // Takes effect only while feThick = 0, where the product is still zero for a finite field.
    static constexpr bool potentialKeepsField = true;
};

struct C258Traits : C004Traits {
    // Goes with ScaledDdtFrame: the argument now depends on Q through the field slope, so the
    // tables need a varying doublet against Q.
    static constexpr bool ddtOfScaledVoltage = true;
};

// --- Integral-only builds ----------------------------------------------------

struct C007Traits : Reference {
    // Zero charge as long as feB is nonzero; feCoeffE = 0 would make the ratio 0/0, a NaN.
    static double ic(const IcInputs &x) { return std::sqrt(((-0.0 * x.feA) * 0.5) / x.feB) * ((-x.L) * x.W); }
};

struct C008Traits : Reference {
    // C003's magnitude with the sign turned, so the integral starts at the negative root.
    static double ic(const IcInputs &x) { return std::sqrt((-0.5 * x.feA) / x.feB) * ((-x.L) * x.W); }
};

struct C009Traits : Reference {};

struct C010Traits : C003Traits {};

// ShortFrame does not load the field, but core still hands this start charge to the integral.
struct C015Traits : C007Traits {};

struct C011Traits : Reference {
    using Params = BuiltInCoefficients;
    static double ic(const IcInputs &x) { return (x.L * x.W) * 0.8154; }
};

struct C012Traits : C011Traits {
    static double ic(const IcInputs &x) { return (x.L * x.W) * (-0.8154); }
};

struct C013Traits : C011Traits {
    static double ic(const IcInputs &x) { return ((0.0 * x.L) * x.W) * (-0.8154); }
};

struct C014Traits : C011Traits {
    static double ic(const IcInputs &x) { return ((0.0 * x.L) * x.W) * 0.8154; }
};

struct C262Traits : C012Traits {};

// --- Initial-polarisation builds ---------------------------------------------

struct C052Traits : Reference {
    using Slots = Slots24;
    static constexpr bool fieldOfInitPolBuilds = true;
    static constexpr PolInit polInit = PolInit::FromCoeffP;
    static constexpr Offset offset = Offset::VInit;
    // Starts at pol = −polInit. The field is odd, so feThick·feE is −vInit there and the offset
    // brings V(g,s) to 0 up to rounding: with feCoeffE = feCoeffP = 1, feE(−0.67) ≈ 0.779 and
    // vInit ≈ −0.779·feThick.
    static double ic(const IcInputs &x) { return ((-x.L) * x.W) * x.polInit; }
};

struct C126Traits : C052Traits {
    // The inherited ic reads the polInit slot, so this also zeroes the start charge, along with
    // vInit.
    static constexpr PolInit polInit = PolInit::Zero;
};

struct C128Traits : C052Traits {
    static constexpr bool polLessInit = true;
    static double ic(const IcInputs &x) { return (x.L * x.W) * x.polInit; }
};

struct C129Traits : C052Traits {
    // From +polInit the field term equals vInit, so the offset doubles it instead of cancelling
    // it.
    static double ic(const IcInputs &x) { return (x.L * x.W) * x.polInit; }
};

struct C130Traits : Reference {
    static constexpr bool fieldOfInitPolBuilds = true;
    // Slots20 keeps no polInit and core would pass 0, hence 0.67·feCoeffP is formed here.
    static double ic(const IcInputs &x) { return ((x.L * x.W) * x.coeffP) * 0.67; }
};

struct C131Traits : C130Traits {
    static double ic(const IcInputs &x) { return (((0.0 * x.L) * x.W) * x.coeffP) * 0.67; }
};

struct C150Traits : C052Traits {
    // The start charge stays at −polInit·A, so without the offset's value V(g,s) starts at −vInit.
    static constexpr Offset offset = Offset::ZeroTimesVInit;
};

struct C153Traits : C150Traits {
    static double ic(const IcInputs &x) { return (((-0.0) * x.L) * x.W) * x.polInit; }
};

// --- The builds ----------------------------------------------------------------

using C001 = SwitchFrame<C001Traits>;
using C003 = SwitchFrame<C003Traits>;
using C004 = SwitchFrame<C004Traits>;
using C005 = SwitchFrame<C005Traits>;
using C006 = SwitchFrame<C006Traits>;
using C257 = SwitchFrame<C257Traits>;
using C258 = ScaledDdtFrame<C258Traits>;

using C007 = IntegralFrame<C007Traits>;
using C008 = IntegralFrame<C008Traits>;
using C009 = IntegralFrame<C009Traits>;
using C010 = IntegralFrame<C010Traits>;
using C011 = IntegralFrame<C011Traits>;
using C012 = IntegralFrame<C012Traits>;
using C013 = IntegralFrame<C013Traits>;
using C014 = IntegralFrame<C014Traits>;
using C015 = ShortFrame<C015Traits>;
using C262 = SwitchedIntegralFrame<C262Traits>;

using C052 = IntegralFrame<C052Traits>;
using C126 = IntegralFrame<C126Traits>;
using C128 = IntegralFrame<C128Traits>;
using C129 = IntegralFrame<C129Traits>;
using C130 = IntegralFrame<C130Traits>;
using C131 = IntegralFrame<C131Traits>;
using C150 = IntegralFrame<C150Traits>;
using C153 = IntegralFrame<C153Traits>;

}  // namespace vkr::cap
