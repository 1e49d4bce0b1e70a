// The builds of the switching-gate frame, linked into the tests.
#include "fet_fixture.h"
#if !VKR_NEWER_RELEASE

#include "../../../modules/ferroelectric_transistor/fet_builds.h"

namespace fama {

const std::vector<BuildRef> &switchGateBuilds() {
    using namespace vkr::fet;
    static const std::vector<BuildRef> all = {
        buildRef<A002>("A002", "switch"), buildRef<A041>("A041", "switch"), buildRef<A124>("A124", "switch"),
        buildRef<A125>("A125", "switch"), buildRef<A127>("A127", "switch"),
    };
    return all;
}

}  // namespace fama

#endif
