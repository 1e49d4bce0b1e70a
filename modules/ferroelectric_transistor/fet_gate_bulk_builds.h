// Ferroelectric transistor builds of the gate-to-bulk frame without
// operators (fet_gate_bulk_frame.h): each is its reference build plus its
// edits, as a traits record (see README.md for how records, frames and the
// core fit together).
//
//   A119 and A117, A118, A115 (A116), A120 (A121), A104 (A106, A107),
//   A111 (A112, A113); A122 and A114 (A108, A109, A075, A076, A077), A110.
#pragma once

#include "fet_gate_bulk_frame.h"

namespace vkr::fet {

// ---------------------------------------------------------------------------
// A119 and the builds told as its edits.
// ---------------------------------------------------------------------------

// The reference build: the gate charge on gfe-b; g-gfe the leak
// V/leakRes and the charge 1e-15*V.
struct A119Traits : GateBulkReference {
    static constexpr int nullDescriptorLine = 4639;
};

// Other coefficients of g-gfe's charge.
struct A117Traits : A119Traits {
    static constexpr std::optional<double> gateChargeFactor = 1e-18;
};
struct A118Traits : A119Traits {
    static constexpr std::optional<double> gateChargeFactor = 1e-12;
};

// The gate charge on g-b; no unread aux entry; g-gfe's charge -(C*V) with
// C = feArea*1e-12.
struct A115Traits : A119Traits {
    static constexpr int nullDescriptorLine = 4638;
    static constexpr bool spareEntry = false;
    static constexpr GateRow gateRow = GateRow::G;
    static constexpr GateCharge gateCharge = GateCharge::Area;
    static constexpr std::optional<double> gateChargeFactor = 1e-12;
    static constexpr bool gateChargeNegated = true;
};
// ... with C*V.
struct A116Traits : A115Traits {
    static constexpr bool gateChargeNegated = false;
};

// The gate charge on g-b; g-gfe without the leak (reported as kind 1), its
// charge (V*1e-18)*1e-18.
struct A120Traits : A119Traits {
    static constexpr GateRow gateRow = GateRow::G;
    static constexpr GateLeak gateLeak = GateLeak::None;
    static constexpr int32_t gateReportKind = 1;
    static constexpr GateCharge gateCharge = GateCharge::Twice;
    static constexpr std::optional<double> gateChargeFactor = 1e-18;
};
// ... its charge V*1e-18.
struct A121Traits : A120Traits {
    static constexpr GateCharge gateCharge = GateCharge::Coefficient;
};

// The gate-dummy path carries the leak; the gate charge on g-b; g-gfe
// (kind 1) the charge (feArea*1e-12)*V.
struct A104Traits : A119Traits {
    static constexpr bool gateDummy = true;
    static constexpr GateRow gateRow = GateRow::G;
    static constexpr GateLeak gateLeak = GateLeak::None;
    static constexpr int32_t gateReportKind = 1;
    static constexpr GateCharge gateCharge = GateCharge::Area;
    static constexpr std::optional<double> gateChargeFactor = 1e-12;
};
// ... the charge 1e-12*V.
struct A106Traits : A104Traits {
    static constexpr GateCharge gateCharge = GateCharge::Coefficient;
};
// ... 1e-18*V.
struct A107Traits : A106Traits {
    static constexpr std::optional<double> gateChargeFactor = 1e-18;
};

// The node collapse of g-gfe; the gate charge on g-b; no unread aux entry;
// g-gfe's charge (feArea*1e-12)*V.
struct A111Traits : A119Traits {
    static constexpr bool nodeCollapse = true;
    static constexpr bool spareEntry = false;
    static constexpr GateRow gateRow = GateRow::G;
    static constexpr GateCharge gateCharge = GateCharge::Area;
    static constexpr std::optional<double> gateChargeFactor = 1e-12;
};
// ... (feArea*1e-6)*V.
struct A112Traits : A111Traits {
    static constexpr std::optional<double> gateChargeFactor = 1e-6;
};
// ... feArea*V.
struct A113Traits : A111Traits {
    static constexpr std::optional<double> gateChargeFactor{};
};

// ---------------------------------------------------------------------------
// A122 and the builds told as its edits.
// ---------------------------------------------------------------------------

// The gate charge on g-b; g-gfe only the static 0.0 (kind 1).
struct A122Traits : A119Traits {
    static constexpr int nullDescriptorLine = 4622;
    static constexpr GateRow gateRow = GateRow::G;
    static constexpr GateLeak gateLeak = GateLeak::None;
    static constexpr GateCharge gateCharge = GateCharge::None;
    static constexpr int32_t gateReportKind = 1;
};

// The node collapse of g-gfe (kind 2), no unread aux entry; g-gfe the leak
// weighted by zero and the charge feArea*V.
struct A114Traits : A122Traits {
    static constexpr bool nodeCollapse = true;
    static constexpr bool spareEntry = false;
    static constexpr int32_t gateReportKind = 2;
    static constexpr GateLeak gateLeak = GateLeak::ZeroWeighted;
    static constexpr GateCharge gateCharge = GateCharge::Area;
    static constexpr std::optional<double> gateChargeFactor{};
};

// The leakage branches gfe-si, gfe-di, (V*0.5)/leakRes; g-gfe's leak live.
struct A108Traits : A114Traits {
    static constexpr InnerLeak innerLeak = InnerLeak::Half;
    static constexpr GateLeak gateLeak = GateLeak::Live;
};
// ... (V/10.0)/leakRes.
struct A109Traits : A108Traits {
    static constexpr int nullDescriptorLine = 4730;
    static constexpr InnerLeak innerLeak = InnerLeak::Tenth;
};
// g-gfe's charge through the layer's differential capacitance.
struct A075Traits : A109Traits {
    static constexpr int nullDescriptorLine = 4762;
    static constexpr GateCharge gateCharge = GateCharge::Layer;
};
// ... with the leakage branches (V*0.5)/leakRes.
struct A076Traits : A075Traits {
    static constexpr InnerLeak innerLeak = InnerLeak::Half;
};
// ... V/leakRes.
struct A077Traits : A076Traits {
    static constexpr InnerLeak innerLeak = InnerLeak::Whole;
};

// The gate-dummy path on A122.
struct A110Traits : A122Traits {
    static constexpr int nullDescriptorLine = 4686;
    static constexpr bool gateDummy = true;
};

using A119 = GateBulkFrame<A119Traits>;
using A117 = GateBulkFrame<A117Traits>;
using A118 = GateBulkFrame<A118Traits>;
using A115 = GateBulkFrame<A115Traits>;
using A116 = GateBulkFrame<A116Traits>;
using A120 = GateBulkFrame<A120Traits>;
using A121 = GateBulkFrame<A121Traits>;
using A104 = GateBulkFrame<A104Traits>;
using A106 = GateBulkFrame<A106Traits>;
using A107 = GateBulkFrame<A107Traits>;
using A111 = GateBulkFrame<A111Traits>;
using A112 = GateBulkFrame<A112Traits>;
using A113 = GateBulkFrame<A113Traits>;
using A122 = GateBulkFrame<A122Traits>;
using A114 = GateBulkFrame<A114Traits>;
using A108 = GateBulkFrame<A108Traits>;
using A109 = GateBulkFrame<A109Traits>;
using A075 = GateBulkFrame<A075Traits>;
using A076 = GateBulkFrame<A076Traits>;
using A077 = GateBulkFrame<A077Traits>;
using A110 = GateBulkFrame<A110Traits>;

}  // namespace vkr::fet
