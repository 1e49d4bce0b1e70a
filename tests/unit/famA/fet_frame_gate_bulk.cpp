// The builds of the gate-to-bulk frame without operators, linked into the
// tests.
#include "fet_gate_bulk_fixture.h"
#if !VKR_NEWER_RELEASE

#include "../../../modules/ferroelectric_transistor/fet_gate_bulk_builds.h"

namespace fama {

// The name lookup gateBulkBuild(const std::string &) searches this table, so a build is reachable
// by name once it is listed here.
const std::vector<GateBulkBuild> &gateBulkBuilds() {
    using namespace vkr::fet;
    // The explicit template argument selects the template overload, which takes topology and
    // auxiliary count from the type; a type with numAux 6 gets the gate-dummy accessors of
    // GateBulkFet.
    static const std::vector<GateBulkBuild> all = {
        gateBulkBuild<A119>("A119"), gateBulkBuild<A117>("A117"), gateBulkBuild<A118>("A118"),
        gateBulkBuild<A115>("A115"), gateBulkBuild<A116>("A116"), gateBulkBuild<A120>("A120"),
        gateBulkBuild<A121>("A121"), gateBulkBuild<A104>("A104"), gateBulkBuild<A106>("A106"),
        gateBulkBuild<A107>("A107"), gateBulkBuild<A111>("A111"), gateBulkBuild<A112>("A112"),
        gateBulkBuild<A113>("A113"), gateBulkBuild<A122>("A122"), gateBulkBuild<A114>("A114"),
        gateBulkBuild<A108>("A108"), gateBulkBuild<A109>("A109"), gateBulkBuild<A075>("A075"),
        gateBulkBuild<A076>("A076"), gateBulkBuild<A077>("A077"), gateBulkBuild<A110>("A110"),
    };
    return all;
}

}  // namespace fama

#endif
