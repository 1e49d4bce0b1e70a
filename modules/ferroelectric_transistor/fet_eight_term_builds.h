// Ferroelectric transistor builds of the eight-term frame
// (fet_eight_term_frame.h): A027 and its builds, each differing from it in
// the initial-step statement of the gate-charge offset Qginit, in its
// lifetime and trigger, in the gate-charge prints, or (A040) in having no
// Qginit (see FetReference in fet_reference.h for the statement's data and the
// frame for its variants).
#pragma once

#include "fet_core.h"
#include "fet_eight_term_frame.h"

namespace vkr::fet {

// The reference build: the offset moves the polarisation to -r, r the
// zero-field root, at the initial step, and stays until the next one.
struct A027Traits : FetReference {
    static constexpr double initialChargeArea = 1e-4;
    // The frame's variants (fet_eight_term_frame.h): the initial-step event
    // runs the statement, no prints, the leakage term at weight 1, no
    // half-leakage branches. A build triggered by an analysis also names it
    // (`triggerAnalysis`); the frame without Qginit names the integral's
    // weight in the net charge (`netChargeIntegralWeight`, none: unweighted).
    static constexpr OffsetTrigger offsetTrigger = OffsetTrigger::Event;
    static constexpr bool printsGateCharges = false;
    static constexpr double flowLeakWeight = 1.0;
    static constexpr bool halfLeaks = false;
};

// r is the zero-slope root: the polarisation starts at -r.
struct A028Traits : A027Traits {
    static constexpr OffsetRoot initialChargeRoot = OffsetRoot::ZeroSlope;
};

// A028 with the area factor -0.0001: the polarisation starts at +r.
struct A029Traits : A028Traits {
    static constexpr double initialChargeArea = -0.0001;
};

// A027 with the area factor -0.0001: the polarisation starts at +r.
struct A021Traits : A027Traits {
    static constexpr double initialChargeArea = -0.0001;
};

// A028 with the area term weighted by -0.0: the offset is qgi itself.
struct A025Traits : A028Traits {
    static constexpr std::optional<double> initialChargeZeroWeight = -0.0;
};

// A027 with the area term weighted by +0.0: the offset is qgi itself.
struct A026Traits : A027Traits {
    static constexpr std::optional<double> initialChargeZeroWeight = 0.0;
};

// No offset term: the initial step sets Qginit to qgi, no root is taken.
struct A034Traits : A027Traits {
    static constexpr OffsetRoot initialChargeRoot = OffsetRoot::None;
};

// Qginit is the parameter-only offset r*t, held; an initial step overrides
// it with qgi + t*r for its own load only.
struct A017Traits : A027Traits {
    static constexpr HeldSlots heldSlots = kHeldQginit;
    static constexpr bool parameterOnlyOffset = true;
};

// A017 with the area factor -0.0001 in both statements.
struct A016Traits : A017Traits {
    static constexpr double initialChargeArea = -0.0001;
};

// --- the held reset: Qginit is 0 in every load but an initial step's --------

// A021 with the held reset.
struct A019Traits : A021Traits {
    static constexpr HeldSlots heldSlots = kHeldQginit;
};

// A028 with the held reset.
struct A023Traits : A028Traits {
    static constexpr HeldSlots heldSlots = kHeldQginit;
};

// A029 with the held reset.
struct A024Traits : A029Traits {
    static constexpr HeldSlots heldSlots = kHeldQginit;
};

// A025 with the held reset.
struct A022Traits : A025Traits {
    static constexpr HeldSlots heldSlots = kHeldQginit;
};

// --- the gate-charge prints (and a strobe that evaluates) --------------------

// A019 printing its gate charges.
struct A018Traits : A019Traits {
    static constexpr bool printsGateCharges = true;
};

// A021 printing its gate charges.
struct A020Traits : A021Traits {
    static constexpr bool printsGateCharges = true;
};

// A034 printing its gate charges: the initial step sets Qginit to qgi.
struct A033Traits : A034Traits {
    static constexpr bool printsGateCharges = true;
};

// The initial step sets Qginit to the constant 1e-16 (no derivatives).
struct A141Traits : A027Traits {
    static constexpr std::optional<double> initialChargeConstant = 1e-16;
    static constexpr bool printsGateCharges = true;
};

// A141 without the event: every load that runs the parameter-only
// statements sets Qginit to 1e-16.
struct A142Traits : A141Traits {
    static constexpr OffsetTrigger offsetTrigger = OffsetTrigger::ParameterOnly;
};

// --- Qginit taken while an analysis runs, held between accepted points --------

// A033 triggered by the running analysis matching "ic" (no event).
struct A031Traits : A033Traits {
    static constexpr OffsetTrigger offsetTrigger = OffsetTrigger::AnalysisMask;
    static constexpr const char *triggerAnalysis = "ic";
};

// A031 setting the constant 1e-19.
struct A135Traits : A031Traits {
    static constexpr std::optional<double> initialChargeConstant = 1e-19;
};

// A135 triggered by "static".
struct A137Traits : A135Traits {
    static constexpr const char *triggerAnalysis = "static";
};

// A137 setting the constant 1e-16.
struct A136Traits : A137Traits {
    static constexpr std::optional<double> initialChargeConstant = 1e-16;
};

// --- no Qginit -----------------------------------------------------------------

// No initial-step statement and no Qginit slot (112 slots): the net charge
// is the gate charge, the integral entering with weight 0.0; the
// integrand's node-pair terms enter unweighted; the flow value carries the
// leakage term at weight 0.0.
struct A040Traits : A027Traits {
    static constexpr RvSlots slots = kSlotsWithoutQginit;
    static constexpr int rvCount = kWithoutQginit.count();
    static constexpr OffsetTrigger offsetTrigger = OffsetTrigger::None;
    static constexpr std::optional<double> leakPairWeight{};
    static constexpr std::optional<double> netChargeIntegralWeight = 0.0;
    static constexpr double flowLeakWeight = 0.0;
};

// --- the initial-condition builds: Qginit taken while "ic" runs -------------

// The gate charge times -10.0 (with -10.0 times its derivatives), held in
// the memory variable; no prints.
struct A140Traits : A027Traits {
    static constexpr OffsetTrigger offsetTrigger = OffsetTrigger::AnalysisMask;
    static constexpr const char *triggerAnalysis = "ic";
    static constexpr OffsetRoot initialChargeRoot = OffsetRoot::None;
    static constexpr std::optional<double> initialChargeGateFactor = -10.0;
};

// A140 taking the gate charge itself.
struct A030Traits : A140Traits {
    static constexpr std::optional<double> initialChargeGateFactor{};
};

// A140 taking the constant +0.0 (no derivatives).
struct A039Traits : A140Traits {
    static constexpr std::optional<double> initialChargeConstant = 0.0;
};

// --- the inner gate leaking into the channel ends --------------------------------

// No Qginit (112 slots): the half-leakage branches gfe-si and gfe-di; the
// integrand is the leakage balance at gfe, its node-pair terms unweighted;
// the net charge is the integral plus the gate charge.
struct A046Traits : A027Traits {
    static constexpr RvSlots slots = kSlotsWithoutQginit;
    static constexpr int rvCount = kWithoutQginit.count();
    static constexpr OffsetTrigger offsetTrigger = OffsetTrigger::None;
    static constexpr std::optional<double> leakPairWeight{};
    static constexpr std::optional<double> netChargeIntegralWeight{};
    static constexpr bool halfLeaks = true;
};

using A027 = EightTermFrame<A027Traits>;
using A028 = EightTermFrame<A028Traits>;
using A029 = EightTermFrame<A029Traits>;
using A021 = EightTermFrame<A021Traits>;
using A025 = EightTermFrame<A025Traits>;
using A026 = EightTermFrame<A026Traits>;
using A034 = EightTermFrame<A034Traits>;
using A017 = EightTermFrame<A017Traits>;
using A016 = EightTermFrame<A016Traits>;
using A019 = EightTermFrame<A019Traits>;
using A023 = EightTermFrame<A023Traits>;
using A024 = EightTermFrame<A024Traits>;
using A022 = EightTermFrame<A022Traits>;
using A018 = EightTermFrame<A018Traits>;
using A020 = EightTermFrame<A020Traits>;
using A033 = EightTermFrame<A033Traits>;
using A141 = EightTermFrame<A141Traits>;
using A142 = EightTermFrame<A142Traits>;
using A031 = EightTermFrame<A031Traits>;
using A135 = EightTermFrame<A135Traits>;
using A137 = EightTermFrame<A137Traits>;
using A136 = EightTermFrame<A136Traits>;
using A040 = EightTermFrame<A040Traits>;
using A140 = EightTermFrame<A140Traits>;
using A030 = EightTermFrame<A030Traits>;
using A039 = EightTermFrame<A039Traits>;
using A046 = EightTermFrame<A046Traits>;

}  // namespace vkr::fet
