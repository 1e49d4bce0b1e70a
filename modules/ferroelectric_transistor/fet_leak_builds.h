// The leakage-integral frame's builds (fet_leak_frame.h): A036 and its
// edits A035, A032, A037, A038.
#pragma once

#include <optional>

#include "fet_core.h"
#include "fet_leak_frame.h"

namespace vkr::fet {

// ---------------------------------------------------------------------------
// Leakage-integral frame: edits of A036, all in the initial-step statement
// of the gate-charge offset and its lifetime.
// ---------------------------------------------------------------------------

// The reference build: the offset moves the polarisation to -r at the
// initial step, and a held reset makes it 0 in every other load.
struct A036Traits : FetReference {
    static constexpr double initialChargeArea = 1e-4;
    static constexpr HeldSlots heldSlots = kHeldQginit;
};

// The offset's area factor is -0.0001: the polarisation starts at +r.
struct A035Traits : A036Traits {
    static constexpr double initialChargeArea = -0.0001;
};

// The area term carries a zero weight: the offset is qgi itself.
struct A032Traits : A036Traits {
    static constexpr std::optional<double> initialChargeZeroWeight = -0.0;
};

// A035 without the held reset: the offset keeps the last initial step's value.
struct A037Traits : A035Traits {
    static constexpr HeldSlots heldSlots = kReferenceHeld;
};

// A036 without the held reset.
struct A038Traits : A036Traits {
    static constexpr HeldSlots heldSlots = kReferenceHeld;
};

using A036 = LeakIntegralFrame<A036Traits>;
using A035 = LeakIntegralFrame<A035Traits>;
using A032 = LeakIntegralFrame<A032Traits>;
using A037 = LeakIntegralFrame<A037Traits>;
using A038 = LeakIntegralFrame<A038Traits>;

}  // namespace vkr::fet
