// The builds of the flow frame, linked into the tests.
#include "idt_fixture.h"
#if !VKR_NEWER_RELEASE

#include "../../../modules/ferroelectric_transistor/fet_idt_builds.h"

namespace fama {

const std::vector<IdtBuildRef> &flowGateBuilds() {
    using namespace vkr::fet;
    static const std::vector<IdtBuildRef> all = {
        idtBuildRef<A047>("A047", "flow"), idtBuildRef<A164>("A164", "flow"), idtBuildRef<A051>("A051", "flow"),
        idtBuildRef<A050>("A050", "flow"), idtBuildRef<A157>("A157", "flow"), idtBuildRef<A162>("A162", "flow"),
        idtBuildRef<A163>("A163", "flow"),
    };
    return all;
}

}  // namespace fama

#endif
