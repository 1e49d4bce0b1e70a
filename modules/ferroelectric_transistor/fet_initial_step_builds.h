// Ferroelectric transistor builds of the initial-step frame
// (fet_initial_step_frame.h): each is its reference build plus its edits, as a
// traits record (see README.md for how records, frames and the core fit
// together). The edits are all in the gate layer: the law of the initial
// polarisation, the form and trigger of the offset, the weights of the
// offset and of the integral in the net charge, that of the initial voltage
// in the layer voltage, the charges loaded, the `_RV` map and the integrand
// (A090's, A151's and A194's edits).
#pragma once

#include "fet_core.h"
#include "fet_initial_step_frame.h"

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
    // The integrand: the parameter-only zero (else the memory variable).
    static constexpr bool memoryIntegrand = false;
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

// ---------------------------------------------------------------------------
// A151 (the layer without an initial polarisation) and its edits.
// ---------------------------------------------------------------------------

// The reference 113-slot map (no initial polarisation), the charges with the
// added overlap taken out loaded (A125's), the initial step's offset
// Qginit = qgi + A*sqrt((-0.5*feA)/feB) (A002's statement with the area
// factor +1e-4: the layer starts at the negative remanent polarisation), the
// integral's value whole in the net charge, Vfe = E*feThick.
struct A151Traits : A090Traits {
    static constexpr RvMembers members = kAllReferenceSlots;
    static constexpr RvSlots slots = slotsOf(members);
    static constexpr int rvCount = members.count();
    static constexpr bool loadsPrimedCharges = true;
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::Root, InitialChargeLaw::Initial, 0.0};
    static constexpr std::optional<double> netChargeIntegralWeight{};
    static constexpr InitialVoltage initialVoltage = InitialVoltage::None;
};

// The offset's area factor -0.0001 (A002's): the layer starts at the
// positive root.
struct A182Traits : A151Traits {
    static constexpr double initialChargeArea = -0.0001;
};

// The charges with overlap loaded.
struct A204Traits : A151Traits {
    static constexpr bool loadsPrimedCharges = false;
};

// The 117-slot map with the initial polarisation 0.67*feCoeffP, the offset
// feArea*pInit + qgi, the integral weighted by 0.0, the initial voltage
// added.
struct A181Traits : A151Traits {
    static constexpr RvMembers members = kWithInitialPolarisation;
    static constexpr RvSlots slots = slotsOf(members);
    static constexpr int rvCount = members.count();
    static constexpr InitialChargeLaw initialChargeLaw = A090Traits::initialChargeLaw;
    static constexpr std::optional<double> netChargeIntegralWeight = 0.0;
    static constexpr InitialVoltage initialVoltage = InitialVoltage::Added;
};

// No initial-step event: the parameter-only statements set the offset
// feArea*pInit (no gate charge, no derivatives), held in its slot.
struct A184Traits : A181Traits {
    static constexpr OffsetTrigger offsetTrigger = OffsetTrigger::ParameterOnly;
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::AreaOnly, InitialChargeLaw::Initial,
                                                          0.0};
};

// A184 with the integral's value whole in the net charge.
struct A186Traits : A184Traits {
    static constexpr std::optional<double> netChargeIntegralWeight{};
};

// No initial-step event: every load sets the offset 0.0*qgi + feArea*pInit
// (with 0.0 times qgi's derivatives), pInit = 0.75*feCoeffP; the charges
// with overlap loaded.
struct A212Traits : A181Traits {
    static constexpr OffsetTrigger offsetTrigger = OffsetTrigger::EveryLoad;
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, 0.75};
    static constexpr InitialChargeLaw initialChargeLaw = A053Traits::initialChargeLaw;
    static constexpr bool loadsPrimedCharges = false;
};

// ---------------------------------------------------------------------------
// A194 (the integrand a memory variable) and its edits.
// ---------------------------------------------------------------------------

// The integrand the memory variable _mem__id146; the law's factors with
// feCoeffP a zero of the field; pInit = 0.75*feCoeffP; the initial step's
// offset feArea*(feCoeffP - pInit) + qgi, so that the layer starts at
// pInit - feCoeffP.
struct A194Traits : A090Traits {
    static constexpr int nullDescriptorLine = 4762;
    static constexpr bool memoryIntegrand = true;
    static constexpr double feLawA = kLawAZeroAtCoeffP, feLawB = kLawBZeroAtCoeffP;
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, 0.75};
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::AddCharge, InitialChargeLaw::CoeffLess,
                                                          0.0};
};

// pInit = 0.1*feCoeffP, the offset feArea*(feCoeffP + pInit) + qgi.
struct A193Traits : A194Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, 0.1};
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::AddCharge, InitialChargeLaw::CoeffPlus,
                                                          0.0};
};

// pInit = -feCoeffP (a change of sign), the offset feArea*(feCoeffP + pInit) + qgi.
struct A192Traits : A193Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Negated, 0.0};
};

// The offset feArea*(0.0*feCoeffP) + qgi.
struct A191Traits : A194Traits {
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::AddCharge, InitialChargeLaw::ZeroCoeff,
                                                          0.0};
};

// pInit = 0.67*feCoeffP, the offset feArea*(0.0*feCoeffP + pInit) + qgi.
struct A189Traits : A194Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, 0.67};
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::AddCharge,
                                                          InitialChargeLaw::WeightedCoeff, 0.0};
};

// The law's factors -0.75 and 0.1875, the offset feArea*pInit + qgi.
struct A083Traits : A194Traits {
    static constexpr double feLawA = -0.75, feLawB = 0.1875;
    static constexpr InitialChargeLaw initialChargeLaw = A090Traits::initialChargeLaw;
};

// A083 with pInit = -0.75*feCoeffP.
struct A082Traits : A083Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, -0.75};
};

// A083 with the offset without the gate charge: 0.0*qgi + feArea*pInit.
struct A188Traits : A083Traits {
    static constexpr InitialChargeLaw initialChargeLaw = A053Traits::initialChargeLaw;
};

// ---------------------------------------------------------------------------
// Further edits of A194: the law's factors (A194's, or -0.75 and 0.1875),
// the initial polarisation, the offset and its trigger, the weights of the
// offset in the net charge and of the initial voltage in the layer voltage,
// and the null-descriptor line.
// ---------------------------------------------------------------------------

// A194 with the law's factors -0.75 and 0.1875.
struct A194QuarterTraits : A194Traits {
    static constexpr double feLawA = -0.75, feLawB = 0.1875;
};

// Offset feArea*pInit + qgi, the initial voltage weighted by 0.0.
struct A190Traits : A194QuarterTraits {
    static constexpr InitialChargeLaw initialChargeLaw = A090Traits::initialChargeLaw;
    static constexpr InitialVoltage initialVoltage = InitialVoltage::ZeroWeighted;
};
// pInit +0.0, offset feArea*(feCoeffP + pInit) + qgi weighted by -0.0 in the
// net charge.
struct A196Traits : A194Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Zero, 0.0};
    static constexpr InitialChargeLaw initialChargeLaw = A193Traits::initialChargeLaw;
    static constexpr NetCharge netCharge = NetCharge::ZeroWeightedOffset;
};
// pInit +0.0, offset 0.0*qgi + feArea*pInit, the initial voltage weighted by 0.0.
struct A197Traits : A194QuarterTraits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Zero, 0.0};
    static constexpr InitialChargeLaw initialChargeLaw = A053Traits::initialChargeLaw;
    static constexpr InitialVoltage initialVoltage = InitialVoltage::ZeroWeighted;
};
// pInit = 0.67*feCoeffP, offset 0.0*qgi + feArea*(0.0*feCoeffP + pInit).
struct A185Traits : A194Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, 0.67};
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::ZeroCharge,
                                                          InitialChargeLaw::WeightedCoeff, 0.0};
};
// Offset 0.0*qgi + feArea*pInit, the initial voltage weighted by 0.0.
struct A187Traits : A194QuarterTraits {
    static constexpr InitialChargeLaw initialChargeLaw = A053Traits::initialChargeLaw;
    static constexpr InitialVoltage initialVoltage = InitialVoltage::ZeroWeighted;
};
// pInit +0.0, offset feArea*(feCoeffP + pInit) + qgi.
struct A200Traits : A194Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Zero, 0.0};
    static constexpr InitialChargeLaw initialChargeLaw = A193Traits::initialChargeLaw;
};
// pInit +0.0 (A194's offset).
struct A201Traits : A194Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Zero, 0.0};
};
// pInit +0.0, offset feArea*feCoeffP + qgi.
struct A203Traits : A201Traits {
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::AddCharge, InitialChargeLaw::Coeff,
                                                          0.0};
};
// A203 with the offset's area factor -0.0001: qgi - feArea*feCoeffP.
struct A202Traits : A203Traits {
    static constexpr double initialChargeArea = -0.0001;
};
// pInit +0.0, offset feArea*(0.0*feCoeffP + pInit) + qgi.
struct A198Traits : A201Traits {
    static constexpr InitialChargeLaw initialChargeLaw = A189Traits::initialChargeLaw;
};
// pInit +0.0, offset feArea*pInit + qgi, the initial voltage weighted by 0.0.
struct A199Traits : A190Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Zero, 0.0};
};
// The offset weighted by -0.0 in the net charge, the initial voltage by 0.0.
struct A081Traits : A190Traits {
    static constexpr NetCharge netCharge = NetCharge::ZeroWeightedOffset;
};
// A081 with pInit = -0.75*feCoeffP.
struct A080Traits : A081Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, -0.75};
};
// No initial-step event: every load sets the offset 0.0*qgi + feArea*pInit.
struct A102Traits : A194QuarterTraits {
    static constexpr OffsetTrigger offsetTrigger = OffsetTrigger::EveryLoad;
    static constexpr InitialChargeLaw initialChargeLaw = A053Traits::initialChargeLaw;
};
// A102 with the offset weighted by -0.0 in the net charge and the initial
// voltage by 0.0.
struct A096Traits : A102Traits {
    static constexpr NetCharge netCharge = NetCharge::ZeroWeightedOffset;
    static constexpr InitialVoltage initialVoltage = InitialVoltage::ZeroWeighted;
};
// A102 with pInit = -0.75*feCoeffP.
struct A103Traits : A102Traits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, -0.75};
};
// pInit +0.0, offset feArea*feCoeffP without the gate charge.
struct A209Traits : A194QuarterTraits {
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Zero, 0.0};
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::AreaOnly, InitialChargeLaw::Coeff,
                                                          0.0};
};
// The offset the constant +0.0; its assertion line 4737.
struct A210Traits : A194QuarterTraits {
    static constexpr int nullDescriptorLine = 4737;
    static constexpr std::optional<double> initialChargeConstant = 0.0;
};
// pInit +0.0; no initial-step event: every load sets 0.0*qgi + feArea*pInit;
// its assertion line 4746.
struct A211Traits : A102Traits {
    static constexpr int nullDescriptorLine = 4746;
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Zero, 0.0};
};
// pInit +0.0, the offset feCoeffP itself; its assertion line 4737.
struct A215Traits : A194QuarterTraits {
    static constexpr int nullDescriptorLine = 4737;
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Zero, 0.0};
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::Alone, InitialChargeLaw::Coeff, 0.0};
};
// pInit +0.0, the offset the constant +0.0; its assertion line 4737.
struct A216Traits : A201Traits {
    static constexpr int nullDescriptorLine = 4737;
    static constexpr std::optional<double> initialChargeConstant = 0.0;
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
using A151 = InitialStepFrame<A151Traits>;
using A182 = InitialStepFrame<A182Traits>;
using A204 = InitialStepFrame<A204Traits>;
using A181 = InitialStepFrame<A181Traits>;
using A184 = InitialStepFrame<A184Traits>;
using A186 = InitialStepFrame<A186Traits>;
using A212 = InitialStepFrame<A212Traits>;
using A194 = InitialStepFrame<A194Traits>;
using A193 = InitialStepFrame<A193Traits>;
using A192 = InitialStepFrame<A192Traits>;
using A191 = InitialStepFrame<A191Traits>;
using A189 = InitialStepFrame<A189Traits>;
using A083 = InitialStepFrame<A083Traits>;
using A082 = InitialStepFrame<A082Traits>;
using A188 = InitialStepFrame<A188Traits>;
using A190 = InitialStepFrame<A190Traits>;
using A196 = InitialStepFrame<A196Traits>;
using A197 = InitialStepFrame<A197Traits>;
using A185 = InitialStepFrame<A185Traits>;
using A187 = InitialStepFrame<A187Traits>;
using A200 = InitialStepFrame<A200Traits>;
using A201 = InitialStepFrame<A201Traits>;
using A202 = InitialStepFrame<A202Traits>;
using A203 = InitialStepFrame<A203Traits>;
using A198 = InitialStepFrame<A198Traits>;
using A199 = InitialStepFrame<A199Traits>;
using A080 = InitialStepFrame<A080Traits>;
using A081 = InitialStepFrame<A081Traits>;
using A102 = InitialStepFrame<A102Traits>;
using A096 = InitialStepFrame<A096Traits>;
using A103 = InitialStepFrame<A103Traits>;
using A209 = InitialStepFrame<A209Traits>;
using A210 = InitialStepFrame<A210Traits>;
using A211 = InitialStepFrame<A211Traits>;
using A215 = InitialStepFrame<A215Traits>;
using A216 = InitialStepFrame<A216Traits>;

}  // namespace vkr::fet
