// The builds of the leakage-integral frame, linked into the tests.
#include "fet_fixture.h"
#if !VKR_NEWER_RELEASE

#include "../../../modules/ferroelectric_transistor/fet_builds.h"

namespace fama {

const std::vector<BuildRef> &leakIntegralBuilds() {
    using namespace vkr::fet;
    static const std::vector<BuildRef> all = {
        buildRef<A036>("A036", "leak"), buildRef<A035>("A035", "leak"), buildRef<A032>("A032", "leak"),
        buildRef<A037>("A037", "leak"), buildRef<A038>("A038", "leak"),
    };
    return all;
}

}  // namespace fama

#endif
