// Ferroelectric transistor, the integral-derivative builds: each its
// reference build plus its edits, as a record over its frame (see
// README.md for how records, frames and the core fit together, and
// fet_idt_shape.h for the records' data).
//
//   BranchGateFrame (fet_branch_frame.h): A179 and A177, A175, A180, A208,
//     A207, A214, A213, A227.
//   FlowGateFrame (fet_flow_frame.h): A047, A164; with the node collapse
//     A051 and A050, A157, A162, A163.
#pragma once

#include "fet_branch_frame.h"
#include "fet_flow_frame.h"

namespace vkr::fet {

// ---------------------------------------------------------------------------
// Potential-branch frame: edits of A179.
// ---------------------------------------------------------------------------

// The reference build: gfe internal, half-leakage branches, the live series
// term.
struct A179Traits : IdtReference {
    static constexpr int nullDescriptorLine = 4725;
};

// The integral enters the net charge with a zero weight.
struct A177Traits : A179Traits {
    static constexpr bool integralZeroWeight = true;
};

// The series term of the branch row with a zero weight.
struct A175Traits : A179Traits {
    static constexpr SeriesTerm seriesTerm = SeriesTerm::ZeroWeight;
};

// gfe is the fifth port.
struct A180Traits : A179Traits {
    static constexpr bool gfePort = true;
    static constexpr int nullDescriptorLine = 4724;
};

// No half-leakage branches; the series term with a zero weight.
struct A208Traits : A179Traits {
    static constexpr bool halfLeaks = false;
    static constexpr SeriesTerm seriesTerm = SeriesTerm::ZeroWeight;
};

// A208 with the integral's zero weight in the net charge.
struct A207Traits : A208Traits {
    static constexpr bool integralZeroWeight = true;
};

// A208 with gfe a port, the half terms of the integrand weighted by zero,
// the integral's zero weight in the net charge and the live series term.
struct A214Traits : A208Traits {
    static constexpr bool gfePort = true;
    static constexpr Integrand integrand = Integrand::ZeroWeightHalves;
    static constexpr bool integralZeroWeight = true;
    static constexpr SeriesTerm seriesTerm = SeriesTerm::Live;
};

// A214 with the series term weighted by zero.
struct A213Traits : A214Traits {
    static constexpr SeriesTerm seriesTerm = SeriesTerm::ZeroWeight;
};

// A208 whose branch row keeps only V(g) = V(gfe) (a 0.0 and no layer
// entries, its request with flag 0), the integral's zero weight in the
// net charge; the g-gfe branch reported with kind 0.
struct A227Traits : A208Traits {
    static constexpr bool integralZeroWeight = true;
    static constexpr SeriesTerm seriesTerm = SeriesTerm::None;
    static constexpr int32_t branchRowFlag = 0;
    static constexpr int32_t gateReportKind = 0;
};

using A179 = BranchGateFrame<A179Traits>;
using A177 = BranchGateFrame<A177Traits>;
using A175 = BranchGateFrame<A175Traits>;
using A180 = BranchGateFrame<A180Traits>;
using A208 = BranchGateFrame<A208Traits>;
using A207 = BranchGateFrame<A207Traits>;
using A214 = BranchGateFrame<A214Traits>;
using A213 = BranchGateFrame<A213Traits>;
using A227 = BranchGateFrame<A227Traits>;

// ---------------------------------------------------------------------------
// Flow frame: A047 is A179 with the layer a flow branch and gfe a port.
// ---------------------------------------------------------------------------

struct A047Traits : A179Traits {
    static constexpr bool gfePort = true;
};

// No half-leakage branches, the half terms of the integrand weighted by
// zero (stated as V(g,gfe)/leakRes + 0.0*L with L the sum of the halves,
// derivatives 0.0*(-0.5/leakRes): the same values).
struct A164Traits : A047Traits {
    static constexpr bool halfLeaks = false;
    static constexpr Integrand integrand = Integrand::ZeroWeightHalves;
};

using A047 = FlowGateFrame<A047Traits>;
using A164 = FlowGateFrame<A164Traits>;

// ---------------------------------------------------------------------------
// Flow frame with the node collapse: edits of A051.
// ---------------------------------------------------------------------------

// The reference build: gfe internal behind the spare node, the integrand
// as the leak less the two halves.
struct A051Traits : IdtReference {
    static constexpr Integrand integrand = Integrand::MainLessHalves;
    static constexpr bool nodeCollapse = true;
};

// si right after gfe: no spare internal node.
struct A050Traits : A051Traits {
    static constexpr bool spareNode = false;
};

// The leak of the flow form weighted by zero.
struct A157Traits : A051Traits {
    static constexpr bool gateLeakZeroWeight = true;
};

// A157 without the half-leakage branches, the integral's zero weight in the
// net charge.
struct A162Traits : A157Traits {
    static constexpr bool halfLeaks = false;
    static constexpr bool integralZeroWeight = true;
};

// A162 with the integral in the net charge.
struct A163Traits : A162Traits {
    static constexpr bool integralZeroWeight = false;
};

using A051 = FlowGateFrame<A051Traits>;
using A050 = FlowGateFrame<A050Traits>;
using A157 = FlowGateFrame<A157Traits>;
using A162 = FlowGateFrame<A162Traits>;
using A163 = FlowGateFrame<A163Traits>;

}  // namespace vkr::fet
