// Ferroelectric transistor builds of the eight-term frame
// (fet_eight_term_frame.h): A027 and its builds, each differing from it only
// in the initial-step statement of the gate-charge offset Qginit and in its
// lifetime (see FetReference in fet_core.h for the statement's data).
#pragma once

#include "fet_core.h"
#include "fet_eight_term_frame.h"

namespace vkr::fet {

// The reference build: the offset moves the polarisation to -r, r the
// zero-field root, at the initial step, and stays until the next one.
struct A027Traits : FetReference {
    static constexpr double initialChargeArea = 1e-4;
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

using A027 = EightTermFrame<A027Traits>;
using A028 = EightTermFrame<A028Traits>;
using A029 = EightTermFrame<A029Traits>;
using A021 = EightTermFrame<A021Traits>;
using A025 = EightTermFrame<A025Traits>;
using A026 = EightTermFrame<A026Traits>;
using A034 = EightTermFrame<A034Traits>;
using A017 = EightTermFrame<A017Traits>;
using A016 = EightTermFrame<A016Traits>;

}  // namespace vkr::fet
