// The builds of the potential-branch frame, linked into the tests.
#include "idt_fixture.h"
#if !VKR_NEWER_RELEASE

#include "../../../modules/ferroelectric_transistor/fet_idt_builds.h"

namespace fama {

// idtBuilds() copies this table and puts it ahead of the flow builds.
const std::vector<IdtBuildRef> &branchGateBuilds() {
    using namespace vkr::fet;
    // The second string is the frame that IdtFet::ibr() compares: "branch" makes it return the
    // auxiliary variable after the internal nodes, another string makes it return null.
    static const std::vector<IdtBuildRef> all = {
        idtBuildRef<A179>("A179", "branch"), idtBuildRef<A177>("A177", "branch"),
        idtBuildRef<A175>("A175", "branch"), idtBuildRef<A180>("A180", "branch"),
        idtBuildRef<A208>("A208", "branch"), idtBuildRef<A207>("A207", "branch"),
        idtBuildRef<A214>("A214", "branch"), idtBuildRef<A213>("A213", "branch"),
        idtBuildRef<A227>("A227", "branch"),
    };
    return all;
}

}  // namespace fama

#endif
