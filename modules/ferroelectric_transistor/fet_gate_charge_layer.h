// Ferroelectric transistor (family A): the record of the frames whose layer
// the gate charge drives (fet_charge_port_frame.h, fet_initial_step_frame.h).
#pragma once

#include <optional>

#include "fet_reference.h"
#include "fet_rv_slots.h"

namespace vkr::fet {

// The record data of the frames whose layer the gate charge drives (the
// charge-port and initial-step frames; their reference builds derive from
// it): the 117-slot map with the initial polarisation, its powers and the
// layer's voltage there, no layer field held, the field law as products over
// P, P^3 and P^4 with the initial voltage added, and the gate charge without
// the added overlap (A125's charges) driving the layer.
struct GateChargeLayerRecord : FetReference {
    static constexpr RvMembers members = kWithInitialPolarisation;
    static constexpr RvSlots slots = slotsOf(members);
    static constexpr int rvCount = members.count();
    static constexpr HeldSlots heldSlots = kHeldNoField;

    static constexpr FieldLaw fieldLaw = FieldLaw::Products;
    static constexpr InitialVoltage initialVoltage = InitialVoltage::Added;
    // The offset's area A = ((gateLength - lengthReduction)*1e-4)*gateWidth,
    // set at the initial step; the integral's value weighted by 0.0 in the
    // net charge (none: the value itself).
    static constexpr double initialChargeArea = 1e-4;
    static constexpr OffsetTrigger offsetTrigger = OffsetTrigger::Event;
    static constexpr std::optional<double> netChargeIntegralWeight = 0.0;

    template <class E>
    static void primedCharges(E &e) {
        chargesLessAddedOverlap(e);
    }
};

}  // namespace vkr::fet
