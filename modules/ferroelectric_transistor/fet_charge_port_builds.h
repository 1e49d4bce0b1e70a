// Ferroelectric transistor builds of the charge-port frame
// (fet_charge_port_frame.h): each is its reference build plus its edits, as
// a traits record (see README.md for how records, frames and the core fit
// together). The runtime release is the build's (builds_charge_port.cmake):
// A059 and its builds are built for the older one, A043 and its builds for
// the newer.
#pragma once

#include <optional>

#include "fet_charge_port_frame.h"
#include "fet_core.h"

namespace vkr::fet {

// ---------------------------------------------------------------------------
// Older release: edits of A059.
// ---------------------------------------------------------------------------

// The reference build: the gate-charge layer's record (the 117-slot map,
// A125's charges driving the layer, the reactive rows the charges with
// overlap, the field law as products with the initial voltage added) with
// the initial polarisation 0.67*feCoeffP; the law's factors are
// -3*sqrt(3)/4 and 3*sqrt(3)/8, so that feCoeffP is a zero of the field;
// the initial step sets
//   Qginit = feArea*(0.0*feCoeffP + pInit) + qgi.
struct A059Traits : GateChargeLayerRecord {
    static constexpr int nullDescriptorLine = 4805;

    static constexpr double feLawA = kLawAZeroAtCoeffP, feLawB = kLawBZeroAtCoeffP;
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, 0.67};
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::AddCharge,
                                                          InitialChargeLaw::WeightedCoeff, 0.0};
};

// The initial polarisation of the other sign: -0.67*feCoeffP.
struct A060Traits : A059Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, -0.67};
};

// The zero weight of feCoeffP in the offset is -0.0.
struct A062Traits : A059Traits {
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::AddCharge,
                                                          InitialChargeLaw::WeightedCoeff, -0.0};
};

// The edits of A059's builds below are record data in a few words:
//   pInit:  0.67*feCoeffP (A059), -0.67*feCoeffP, or the constant +0.0;
//   the offset at the initial step, X = c*feCoeffP + pInit, feCoeffP + pInit
//   or pInit - feCoeffP:
//     W1 = feArea*X + qgi (with qgi's derivatives, A059's form),
//     W0 = 0.0*qgi + feArea*X (with 0.0 times them),
//     the constant +0.0 (initialChargeConstant: nothing read, no derivatives);
//   the net charge: y*0.0 + (qgi - Qginit) (A059's) or
//     y*0.0 + ((-0.0*Qginit) + qgi);
//   the port's row: qgi/feArea (A059's), qgi, or the polarisation.

inline constexpr PolarisationLaw kInitialMinus067 = {PolarisationLaw::Scaled, -0.67};
inline constexpr PolarisationLaw kInitialZero = {PolarisationLaw::Zero, 0.0};
constexpr InitialChargeLaw addCharge(InitialChargeLaw::Polarisation x, double c = 0.0) {
    return {InitialChargeLaw::AddCharge, x, c};
}
constexpr InitialChargeLaw zeroCharge(InitialChargeLaw::Polarisation x, double c = 0.0) {
    return {InitialChargeLaw::ZeroCharge, x, c};
}
inline constexpr InitialChargeLaw kW0 = zeroCharge(InitialChargeLaw::WeightedCoeff);

// Builds that edit the initial polarisation and the offset.

// pInit -0.67*feCoeffP, the offset W1 with c = -0.33: the layer starts at
// +feCoeffP, a zero of the field, with the voltage vFeInit.
struct A166Traits : A059Traits {
    static constexpr PolarisationLaw initialPolarisation = kInitialMinus067;
    static constexpr InitialChargeLaw initialChargeLaw = addCharge(InitialChargeLaw::WeightedCoeff, -0.33);
};
// pInit -0.67*feCoeffP.
struct A061Traits : A059Traits {
    static constexpr PolarisationLaw initialPolarisation = kInitialMinus067;
};
// The offset W0.
struct A054Traits : A059Traits {
    static constexpr InitialChargeLaw initialChargeLaw = kW0;
};
// pInit -0.67*feCoeffP and the offset W0 (A055 and A056 alike).
struct A055Traits : A054Traits {
    static constexpr PolarisationLaw initialPolarisation = kInitialMinus067;
};
struct A056Traits : A055Traits {};
// pInit +0.0 and the offset W0.
struct A064Traits : A054Traits {
    static constexpr PolarisationLaw initialPolarisation = kInitialZero;
};

// Builds that edit the initial polarisation, the offset and the net charge.

// pInit +0.0.
struct A070Traits : A059Traits {
    static constexpr PolarisationLaw initialPolarisation = kInitialZero;
};
// pInit +0.0 and the offset W1 of feCoeffP + pInit: the layer starts at
// -feCoeffP.
struct A065Traits : A070Traits {
    static constexpr InitialChargeLaw initialChargeLaw = addCharge(InitialChargeLaw::CoeffPlus);
};
// pInit +0.0 and the offset W1 of pInit - feCoeffP: the layer starts at
// +feCoeffP.
struct A071Traits : A070Traits {
    static constexpr InitialChargeLaw initialChargeLaw = addCharge(InitialChargeLaw::CoeffMinus);
};
// The offset the constant +0.0; its entry reports line 4780.
struct A072Traits : A059Traits {
    static constexpr std::optional<double> initialChargeConstant = 0.0;
    static constexpr int nullDescriptorLine = 4780;
};
// A072 with pInit -0.67*feCoeffP.
struct A074Traits : A072Traits {
    static constexpr PolarisationLaw initialPolarisation = kInitialMinus067;
};
// The offset enters the net charge weighted by -0.0.
struct A058Traits : A059Traits {
    static constexpr NetCharge netCharge = NetCharge::ZeroWeightedOffset;
};
// pInit +0.0 and the offset W0.
struct A063Traits : A070Traits {
    static constexpr InitialChargeLaw initialChargeLaw = kW0;
};

// Builds with the net charge's offset weighted by -0.0, and a port that
// carries the gate charge itself.

// pInit -0.67*feCoeffP, the offset W1 with c = -0.0.
struct A057Traits : A058Traits {
    static constexpr PolarisationLaw initialPolarisation = kInitialMinus067;
    static constexpr InitialChargeLaw initialChargeLaw = addCharge(InitialChargeLaw::WeightedCoeff, -0.0);
};
// pInit +0.0 (A066 and A067 load alike: the offset does not reach a load).
struct A066Traits : A058Traits {
    static constexpr PolarisationLaw initialPolarisation = kInitialZero;
};
// A066 with the offset W1, c = -0.0.
struct A067Traits : A066Traits {
    static constexpr InitialChargeLaw initialChargeLaw = addCharge(InitialChargeLaw::WeightedCoeff, -0.0);
};
// A066 with the offset W1 of feCoeffP + pInit.
struct A068Traits : A066Traits {
    static constexpr InitialChargeLaw initialChargeLaw = addCharge(InitialChargeLaw::CoeffPlus);
};
// A066 with the offset W1 of pInit - feCoeffP.
struct A069Traits : A066Traits {
    static constexpr InitialChargeLaw initialChargeLaw = addCharge(InitialChargeLaw::CoeffMinus);
};
// The offset W0; the port carries qgi itself.
struct A171Traits : A054Traits {
    static constexpr QinRow qinRow = QinRow::Charge;
};

// The port carrying the polarisation: A170 is A059 with that port (the
// 60-handle form of the frame); its entry and its builds' report line 4807.
struct A170Traits : A059Traits {
    static constexpr QinRow qinRow = QinRow::Polarisation;
    static constexpr int nullDescriptorLine = 4807;
};
// The offset W0.
struct A168Traits : A170Traits {
    static constexpr InitialChargeLaw initialChargeLaw = kW0;
};
// The net charge with the offset weighted by -0.0.
struct A169Traits : A170Traits {
    static constexpr NetCharge netCharge = NetCharge::ZeroWeightedOffset;
};
// Both.
struct A167Traits : A168Traits {
    static constexpr NetCharge netCharge = NetCharge::ZeroWeightedOffset;
};
// pInit +0.0 and the net charge of A169.
struct A172Traits : A169Traits {
    static constexpr PolarisationLaw initialPolarisation = kInitialZero;
};
// pInit +0.0 and the offset W1 of feCoeffP + pInit.
struct A173Traits : A170Traits {
    static constexpr PolarisationLaw initialPolarisation = kInitialZero;
    static constexpr InitialChargeLaw initialChargeLaw = addCharge(InitialChargeLaw::CoeffPlus);
};
// pInit +0.0 and the offset W1 of pInit - feCoeffP.
struct A174Traits : A173Traits {
    static constexpr InitialChargeLaw initialChargeLaw = addCharge(InitialChargeLaw::CoeffMinus);
};

// ---------------------------------------------------------------------------
// Newer release: A043 (A059 with the guarded exponentials and an offset
// without the gate charge) and its edits.
// ---------------------------------------------------------------------------

// Qginit = 0.0*qgi + feArea*(0.0*feCoeffP + pInit), with 0.0 times qgi's
// derivatives.
struct A043Traits : A059Traits {
    static constexpr int nullDescriptorLine = 0;
    static constexpr bool guardedExp = true;
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::ZeroCharge,
                                                          InitialChargeLaw::WeightedCoeff, 0.0};
};

// The initial polarisation -0.67*feCoeffP and the zero weight -0.0.
struct A042Traits : A043Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, -0.67};
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::ZeroCharge,
                                                          InitialChargeLaw::WeightedCoeff, -0.0};
};

// The initial polarisation is the constant +0.0.
struct A045Traits : A043Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Zero, 0.0};
};

// A045 with the zero weight -0.0.
struct A044Traits : A045Traits {
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::ZeroCharge,
                                                          InitialChargeLaw::WeightedCoeff, -0.0};
};

// A045 with feCoeffP entering the offset whole: feArea*(feCoeffP + pInit).
struct A132Traits : A045Traits {
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::ZeroCharge,
                                                          InitialChargeLaw::CoeffPlus, 0.0};
};

using A059 = ChargePortFrame<A059Traits>;
using A060 = ChargePortFrame<A060Traits>;
using A062 = ChargePortFrame<A062Traits>;
using A166 = ChargePortFrame<A166Traits>;
using A061 = ChargePortFrame<A061Traits>;
using A054 = ChargePortFrame<A054Traits>;
using A055 = ChargePortFrame<A055Traits>;
using A056 = ChargePortFrame<A056Traits>;
using A064 = ChargePortFrame<A064Traits>;
using A070 = ChargePortFrame<A070Traits>;
using A065 = ChargePortFrame<A065Traits>;
using A071 = ChargePortFrame<A071Traits>;
using A072 = ChargePortFrame<A072Traits>;
using A074 = ChargePortFrame<A074Traits>;
using A058 = ChargePortFrame<A058Traits>;
using A063 = ChargePortFrame<A063Traits>;
using A057 = ChargePortFrame<A057Traits>;
using A066 = ChargePortFrame<A066Traits>;
using A067 = ChargePortFrame<A067Traits>;
using A068 = ChargePortFrame<A068Traits>;
using A069 = ChargePortFrame<A069Traits>;
using A171 = ChargePortFrame<A171Traits>;
using A170 = ChargePortFrame<A170Traits>;
using A168 = ChargePortFrame<A168Traits>;
using A169 = ChargePortFrame<A169Traits>;
using A167 = ChargePortFrame<A167Traits>;
using A172 = ChargePortFrame<A172Traits>;
using A173 = ChargePortFrame<A173Traits>;
using A174 = ChargePortFrame<A174Traits>;
using A043 = ChargePortFrame<A043Traits>;
using A042 = ChargePortFrame<A042Traits>;
using A045 = ChargePortFrame<A045Traits>;
using A044 = ChargePortFrame<A044Traits>;
using A132 = ChargePortFrame<A132Traits>;

}  // namespace vkr::fet
