// Ferroelectric transistor build of the single time-derivative frame
// (fet_single_ddt_frame.h): A073.
#pragma once

#include "fet_core.h"
#include "fet_single_ddt_frame.h"

namespace vkr::fet {

// A002's model without the integral, the offset and their quantities: 108
// `_RV` slots, the reference list without slots 1 and 33 (never written),
// the integrand (21), Qginit (34) and Qgnet (40); held copies of the body
// factor and the ballistic ratio only.
struct A073Traits : FetReference {
    static constexpr RvMembers members = kAllReferenceSlots.without({1, 21, 33, 34, 40});
    static constexpr RvSlots slots = slotsOf(members);
    static constexpr int rvCount = members.count();
    static constexpr HeldSlots heldSlots = kHeldNoField;
};

using A073 = SingleDdtFrame<A073Traits>;

}  // namespace vkr::fet
