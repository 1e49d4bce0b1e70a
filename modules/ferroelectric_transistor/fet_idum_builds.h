// Ferroelectric transistor builds of the integrator-node frame without
// operators (fet_idum_frame.h): each is its reference build plus its edits,
// as a traits record (see README.md for how records, frames and the core
// fit together).
//
//   A219 and A217, A218, A220, A221, A224 (A105), A225 (A178, A176);
//   A048 and A049, A123; A205 and A206, A222, A226, A183, A223.
#pragma once

#include "fet_idum_frame.h"

namespace vkr::fet {

// _RV maps of the frame beside the reference's (IdumReference): the
// reference slots without Qginit (34), and without the slots of idum's
// charge coefficient (1) and of a memory variable's working copy (33) where
// a build keeps neither, or without none of them.
inline constexpr RvMembers kIdumSlots = IdumReference::members;
inline constexpr RvMembers kIdumSlotsLeakKept = kAllReferenceSlots.without({1, 33, 34});
inline constexpr RvMembers kIdumSlotsMemory = kAllReferenceSlots.without({34});

inline constexpr const char *kMem154 = "pLocalState->_mem__id154";

// ---------------------------------------------------------------------------
// A219 and the builds told as its edits.
// ---------------------------------------------------------------------------

// The reference build: the leakage sum on idum's row, V(idum) its charge.
struct A219Traits : IdumReference {};

// The inner-gate terms of the leakage sum count half.
struct A217Traits : A219Traits {
    static constexpr InnerGateTerms innerGateTerms = InnerGateTerms::Halved;
};

// A217 with the leakage sum kept in its slot.
struct A218Traits : A217Traits {
    static constexpr RvSlots slots = slotsOf(kIdumSlotsLeakKept);
    static constexpr int rvCount = kIdumSlotsLeakKept.count();
};

// V(idum) enters the net charge with the weight 0.0.
struct A220Traits : A219Traits {
    static constexpr std::optional<double> idumChargeWeight = 0.0;
};

// A memory variable; the leakage sum with halved terms, kept; no charge on
// idum (its coefficient's slot is still set to 0).
struct A221Traits : A219Traits {
    static constexpr RvSlots slots = slotsOf(kIdumSlotsMemory);
    static constexpr int rvCount = kIdumSlotsMemory.count();
    static constexpr const char *memoryLabel = kMem154;
    static constexpr int32_t moduleFlags = 0x21;
    static constexpr InnerGateTerms innerGateTerms = InnerGateTerms::Halved;
    static constexpr IdumCharge idumCharge = IdumCharge::None;
};

// No equation on idum: the leakage sum (halved terms) kept, not loaded;
// V(idum) enters the net charge with the weight 0.
struct A224Traits : A219Traits {
    static constexpr RvSlots slots = slotsOf(kIdumSlotsLeakKept);
    static constexpr int rvCount = kIdumSlotsLeakKept.count();
    static constexpr IdumStatic idumStatic = IdumStatic::None;
    static constexpr IdumCharge idumCharge = IdumCharge::None;
    static constexpr InnerGateTerms innerGateTerms = InnerGateTerms::Halved;
    static constexpr std::optional<double> idumChargeWeight = 0.0;
};

// A224 without the integrator node (gfe a port), with an initial-step event
// that records qgi in Qginit; the leakage sum's inner terms weighted by 0.
struct A105Traits : A224Traits {
    static constexpr RvSlots slots = slotsOf(kAllReferenceSlots);
    static constexpr int rvCount = kAllReferenceSlots.count();
    static constexpr bool idumNode = false;
    static constexpr std::optional<double> idumChargeWeight{};
    static constexpr std::optional<double> innerGateSumWeight = 0.0;
    static constexpr bool selfEntryAfterSi = false;
    static constexpr bool initialStepCharge = true;
};

// A memory variable; idum's row holds a parameter-only zero and the charge
// k*V(idum) with k = 0.
struct A225Traits : A219Traits {
    static constexpr RvSlots slots = slotsOf(kIdumSlotsMemory);
    static constexpr int rvCount = kIdumSlotsMemory.count();
    static constexpr const char *memoryLabel = kMem154;
    static constexpr int32_t moduleFlags = 0x21;
    static constexpr IdumStatic idumStatic = IdumStatic::Held;
    static constexpr IdumCharge idumCharge = IdumCharge::Coefficient;
    static constexpr bool selfEntryAfterSi = false;
};

// A225 with the leakage branches gfe-si and gfe-di, the leakage sum (halved
// terms) on idum's row and the live series term.
struct A178Traits : A225Traits {
    static constexpr IdumStatic idumStatic = IdumStatic::Leak;
    static constexpr InnerGateTerms innerGateTerms = InnerGateTerms::Halved;
    static constexpr bool innerGateBranches = true;
    static constexpr CurrentTerm currentTerm = CurrentTerm::Live;
    static constexpr bool selfEntryAfterSi = true;
};

// V(idum) enters the net charge with the weight 0.0.
struct A176Traits : A178Traits {
    static constexpr std::optional<double> idumChargeWeight = 0.0;
};

// ---------------------------------------------------------------------------
// The builds that give idum the gate capacitance: A048 and its edit A049;
// A123, an edit of A219 that keeps the capacitance and a memory variable.
// ---------------------------------------------------------------------------

// The reference: the leakage sum (main term less the halves) on idum's row,
// the charge cgfIntr*V(idum), V(idum) with the weight 0.0 in the net charge.
struct A048Traits : IdumReference {
    static constexpr RvSlots slots = kSlotsWithoutQginit;
    static constexpr int rvCount = kWithoutQginit.count();
    static constexpr int32_t moduleFlags = 0x20;
    static constexpr InnerGateTerms innerGateTerms = InnerGateTerms::MainLessHalves;
    static constexpr IdumCoefficient idumCoefficient = IdumCoefficient::GateSensitivity;
    static constexpr IdumCharge idumCharge = IdumCharge::Coefficient;
    static constexpr std::optional<double> idumChargeWeight = 0.0;
};

// V(idum) enters the net charge as read.
struct A049Traits : A048Traits {
    static constexpr std::optional<double> idumChargeWeight{};
};

// The memory variable _mem__id147 (its working copy in the leakage sum's
// slot, 21) on idum's row, times the loader's contribution factor in the
// full load; no charge on idum; the gate capacitance kept in slot 1.
struct A123Traits : A219Traits {
    static constexpr RvSlots slots = [] {
        RvSlots m = kSlotsWithoutQginit;
        m.memWork = m.ileak;
        m.ileak = -1;
        return m;
    }();
    static constexpr int rvCount = kWithoutQginit.count();
    static constexpr const char *memoryLabel = "pLocalState->_mem__id147";
    static constexpr int32_t moduleFlags = 0x21;
    static constexpr IdumStatic idumStatic = IdumStatic::Memory;
    static constexpr IdumCharge idumCharge = IdumCharge::None;
    static constexpr IdumCoefficient idumCoefficient = IdumCoefficient::GateSensitivity;
    static constexpr bool selfEntryAfterSi = false;
};

// ---------------------------------------------------------------------------
// A205, the reference of the second group, and its edits.
// ---------------------------------------------------------------------------

// A memory variable; the leakage sum with halved terms, kept, on idum's row;
// the charge k*V(idum) with k = 0.
struct A205Traits : IdumReference {
    static constexpr RvSlots slots = slotsOf(kIdumSlotsMemory);
    static constexpr int rvCount = kIdumSlotsMemory.count();
    static constexpr const char *memoryLabel = kMem154;
    static constexpr int32_t moduleFlags = 0x21;
    static constexpr InnerGateTerms innerGateTerms = InnerGateTerms::Halved;
    static constexpr IdumCharge idumCharge = IdumCharge::Coefficient;
};

// The live series term.
struct A206Traits : A205Traits {
    static constexpr CurrentTerm currentTerm = CurrentTerm::Live;
};

// Leakage branches gfe-si and gfe-di instead of the leakage sum (0.0 on
// idum's row), the charge V(idum), the live series term, no memory variable.
struct A222Traits : A205Traits {
    static constexpr RvSlots slots = slotsOf(kIdumSlots);
    static constexpr int rvCount = kIdumSlots.count();
    static constexpr const char *memoryLabel = nullptr;
    static constexpr int32_t moduleFlags = 0;
    static constexpr bool innerGateBranches = true;
    static constexpr IdumStatic idumStatic = IdumStatic::Zero;
    static constexpr IdumCharge idumCharge = IdumCharge::Unit;
    static constexpr CurrentTerm currentTerm = CurrentTerm::Live;
    static constexpr bool selfEntryAfterSi = false;
};

// No leakage sum (0.0 on idum's row), the charge V(idum), no memory variable.
struct A226Traits : A205Traits {
    static constexpr RvSlots slots = slotsOf(kIdumSlots);
    static constexpr int rvCount = kIdumSlots.count();
    static constexpr const char *memoryLabel = nullptr;
    static constexpr int32_t moduleFlags = 0;
    static constexpr IdumStatic idumStatic = IdumStatic::Zero;
    static constexpr IdumCharge idumCharge = IdumCharge::Unit;
    static constexpr bool selfEntryAfterSi = false;
};

// Leakage branches gfe-si and gfe-di whose currents idum's row integrates
// (the leakage sum with subtracted terms, not kept), the charge V(idum), no
// series term, the layer reported with kind 0, no memory variable.
struct A183Traits : A205Traits {
    static constexpr RvSlots slots = slotsOf(kIdumSlots);
    static constexpr int rvCount = kIdumSlots.count();
    static constexpr const char *memoryLabel = nullptr;
    static constexpr int32_t moduleFlags = 0;
    static constexpr bool innerGateBranches = true;
    static constexpr InnerGateTerms innerGateTerms = InnerGateTerms::Subtracted;
    static constexpr IdumCharge idumCharge = IdumCharge::Unit;
    static constexpr CurrentTerm currentTerm = CurrentTerm::None;
    static constexpr int32_t gateReportKind = 0;
};

// No memory variable and no charge on idum (nor its coefficient).
struct A223Traits : A205Traits {
    static constexpr RvSlots slots = slotsOf(kIdumSlotsLeakKept);
    static constexpr int rvCount = kIdumSlotsLeakKept.count();
    static constexpr const char *memoryLabel = nullptr;
    static constexpr int32_t moduleFlags = 0;
    static constexpr IdumCharge idumCharge = IdumCharge::None;
};

using A219 = IdumFrame<A219Traits>;
using A217 = IdumFrame<A217Traits>;
using A218 = IdumFrame<A218Traits>;
using A220 = IdumFrame<A220Traits>;
using A221 = IdumFrame<A221Traits>;
using A224 = IdumFrame<A224Traits>;
using A105 = IdumFrame<A105Traits>;
using A225 = IdumFrame<A225Traits>;
using A178 = IdumFrame<A178Traits>;
using A176 = IdumFrame<A176Traits>;
using A205 = IdumFrame<A205Traits>;
using A206 = IdumFrame<A206Traits>;
using A222 = IdumFrame<A222Traits>;
using A226 = IdumFrame<A226Traits>;
using A183 = IdumFrame<A183Traits>;
using A223 = IdumFrame<A223Traits>;
using A048 = IdumFrame<A048Traits>;
using A049 = IdumFrame<A049Traits>;
using A123 = IdumFrame<A123Traits>;

}  // namespace vkr::fet
