// The builds of the integrator-node frame without operators, linked into
// the tests.
#include "fet_idum_fixture.h"
#if !VKR_NEWER_RELEASE

#include "../../../modules/ferroelectric_transistor/fet_idum_builds.h"

namespace fama {

// The name lookup idumBuild(const std::string &) reads this table.
const std::vector<IdumBuild> &idumBuilds() {
    using namespace vkr::fet;
    // The template argument matters: without it the call would resolve to that lookup and re-enter
    // this initializer. Event count and presence of the idum node come from the type.
    static const std::vector<IdumBuild> all = {
        idumBuild<A219>("A219"), idumBuild<A217>("A217"), idumBuild<A218>("A218"), idumBuild<A220>("A220"),
        idumBuild<A221>("A221"), idumBuild<A224>("A224"), idumBuild<A105>("A105"), idumBuild<A225>("A225"),
        idumBuild<A178>("A178"), idumBuild<A176>("A176"), idumBuild<A205>("A205"), idumBuild<A206>("A206"),
        idumBuild<A222>("A222"), idumBuild<A226>("A226"), idumBuild<A183>("A183"), idumBuild<A223>("A223"),
        idumBuild<A048>("A048"), idumBuild<A049>("A049"), idumBuild<A123>("A123"),
    };
    return all;
}

}  // namespace fama

#endif
