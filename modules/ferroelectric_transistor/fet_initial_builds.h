// Ferroelectric transistor builds of the initial-step frame
// (fet_initial_frame.h): each is its reference build plus its edits, as a
// traits record (see fet_core.h for how records, frames and the core fit
// together). The edits are all in the gate layer: the law of the initial
// polarisation, the form of the initial-step offset, the weight of the
// offset in the net charge and that of the initial voltage in the layer
// voltage.
#pragma once

#include "fet_core.h"
#include "fet_initial_frame.h"

namespace vkr::fet {

// ---------------------------------------------------------------------------
// Edits of A090.
// ---------------------------------------------------------------------------

// The reference build: the gate-charge layer's record (the 117-slot map,
// A125's charges driving the layer, the reactive rows the charges with
// overlap, the field law as products with the initial voltage added) with
// the initial polarisation 0.67*feCoeffP; the initial step sets
// Qginit = feArea*pInit + qgi, so that the layer starts at -pInit with no
// voltage across it.
struct A090Traits : GateChargeLayerRecord {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, 0.67};
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::AddCharge, InitialChargeLaw::Initial,
                                                          0.0};
};

// Other initial polarisations k*feCoeffP.
struct A087Traits : A090Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, -0.5};
};
struct A091Traits : A090Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, -0.8};
};
struct A092Traits : A090Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, 0.8};
};
struct A094Traits : A090Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, 0.75};
};
struct A088Traits : A090Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, 0.5};
};
struct A093Traits : A090Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, -0.75};
};
// feCoeffP itself (the factor 1.0 returns it bit for bit).
struct A098Traits : A090Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, 1.0};
};

// The initial polarisation -feCoeffP, a change of sign.
struct A097Traits : A090Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Negated, 0.0};
};

// -0.67*feCoeffP, the initial voltage weighted by 0.0 in the layer voltage.
struct A089Traits : A090Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, -0.67};
    static constexpr InitialVoltage initialVoltage = InitialVoltage::ZeroWeighted;
};

// The offset without the gate charge: Qginit = 0.0*qgi + feArea*pInit, with
// 0.0 times qgi's derivatives.
struct A053Traits : A090Traits {
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::ZeroCharge, InitialChargeLaw::Initial,
                                                          0.0};
};
// A053 with -0.67*feCoeffP.
struct A084Traits : A053Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, -0.67};
};

// 0.75*feCoeffP, the offset weighted by -0.0 in the net charge:
// Qgnet = y*0.0 + ((-0.0*Qginit) + qgi).
struct A085Traits : A090Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, 0.75};
    static constexpr NetCharge netCharge = NetCharge::ZeroWeightedOffset;
};
// A085 with -0.75*feCoeffP.
struct A086Traits : A085Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, -0.75};
};

// The initial polarisation the constant +0.0, the initial voltage weighted
// by 0.0.
struct A100Traits : A090Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Zero, 0.0};
    static constexpr InitialVoltage initialVoltage = InitialVoltage::ZeroWeighted;
};

// ---------------------------------------------------------------------------
// Edits of A100.
// ---------------------------------------------------------------------------

// The initial voltage added whole (A100's values in every case).
struct A101Traits : A100Traits {
    static constexpr InitialVoltage initialVoltage = InitialVoltage::Added;
};
// A101 with the offset without the gate charge.
struct A099Traits : A101Traits {
    static constexpr InitialChargeLaw initialChargeLaw = A053Traits::initialChargeLaw;
};
// -0.75*feCoeffP, the offset weighted by -0.0 in the net charge.
struct A095Traits : A100Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, -0.75};
    static constexpr NetCharge netCharge = NetCharge::ZeroWeightedOffset;
};
// A095 with 0.75*feCoeffP.
struct A195Traits : A095Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, 0.75};
};
// The zero-field root sqrt((-0.5*feA)/feB) of the pass's coefficients, the
// initial voltage added whole: the layer starts at the negative remanent
// polarisation.
struct A079Traits : A100Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Root, 0.0};
    static constexpr InitialVoltage initialVoltage = InitialVoltage::Added;
};
// A079 with the root negated.
struct A078Traits : A079Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::NegatedRoot, 0.0};
};

using A090 = InitialStepFrame<A090Traits>;
using A087 = InitialStepFrame<A087Traits>;
using A089 = InitialStepFrame<A089Traits>;
using A091 = InitialStepFrame<A091Traits>;
using A092 = InitialStepFrame<A092Traits>;
using A094 = InitialStepFrame<A094Traits>;
using A097 = InitialStepFrame<A097Traits>;
using A088 = InitialStepFrame<A088Traits>;
using A093 = InitialStepFrame<A093Traits>;
using A053 = InitialStepFrame<A053Traits>;
using A084 = InitialStepFrame<A084Traits>;
using A085 = InitialStepFrame<A085Traits>;
using A098 = InitialStepFrame<A098Traits>;
using A086 = InitialStepFrame<A086Traits>;
using A100 = InitialStepFrame<A100Traits>;
using A101 = InitialStepFrame<A101Traits>;
using A195 = InitialStepFrame<A195Traits>;
using A099 = InitialStepFrame<A099Traits>;
using A095 = InitialStepFrame<A095Traits>;
using A079 = InitialStepFrame<A079Traits>;
using A078 = InitialStepFrame<A078Traits>;

}  // namespace vkr::fet
