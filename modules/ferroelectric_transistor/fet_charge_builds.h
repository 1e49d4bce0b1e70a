// Ferroelectric transistor builds of the charge-port frame
// (fet_charge_frame.h): each is its reference build plus its edits, as a
// traits record (see fet_core.h for how records, frames and the core fit
// together). The runtime release is the build's (builds.cmake): A059, A060
// and A062 are built for the older one, A043 and its builds for the newer.
#pragma once

#include "fet_charge_frame.h"
#include "fet_core.h"

namespace vkr::fet {

// ---------------------------------------------------------------------------
// Older release: edits of A059.
// ---------------------------------------------------------------------------

// The reference build: the 117-slot map with the initial polarisation
// 0.67*feCoeffP, no layer field; the layer takes the gate charge without the
// added overlap (A125's charges), the reactive rows the charges with overlap;
// the law's factors are -3*sqrt(3)/4 and 3*sqrt(3)/8, so that feCoeffP is a
// zero of the field, its form the products over P, P^3 and P^4 with the
// initial voltage added; the initial step sets
//   Qginit = feArea*(0.0*feCoeffP + pInit) + qgi.
struct A059Traits : FetReference {
    static constexpr RvMembers members = kWithInitialPolarisation;
    static constexpr RvSlots slots = slotsOf(members);
    static constexpr int rvCount = members.count();
    static constexpr HeldSlots heldSlots = kHeldNoField;

    static constexpr int nullDescriptorLine = 4805;

    static constexpr double feLawA = -1.299038105676658, feLawB = 0.649519052838329;
    static constexpr FieldLaw fieldLaw = FieldLaw::Products;
    static constexpr InitialVoltage initialVoltage = InitialVoltage::Added;
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, 0.67};
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::AddCharge,
                                                          InitialChargeLaw::WeightedCoeff, 0.0};

    template <class E>
    static void primedCharges(E &e) {
        chargesLessAddedOverlap(e);
    }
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
using A043 = ChargePortFrame<A043Traits>;
using A042 = ChargePortFrame<A042Traits>;
using A045 = ChargePortFrame<A045Traits>;
using A044 = ChargePortFrame<A044Traits>;
using A132 = ChargePortFrame<A132Traits>;

}  // namespace vkr::fet
