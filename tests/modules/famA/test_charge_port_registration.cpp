// The charge-port builds' registration entries on a null descriptor: the
// expression "pMD", the function "registerCallbacks" and each build's
// source line (4805 for A059 and its builds, 4780 for A072 and A074, 4807
// for the polarisation-port builds; the newer release's the template's own),
// under every entry of its library.
#include "fet_library_rig.h"

namespace fetrig {
namespace {

TEST(ChargePortRegistrationDeathTest, NullDescriptorReportsTheBuildsLine) {
    const int own = modtest::templateNullDescriptorLine();
    ASSERT_GT(own, 0);
    const std::pair<const char *, int> cases[] = {
        {"A059", 4805}, {"A060", 4805}, {"A166", 4805}, {"A058", 4805}, {"A171", 4805},
        {"A072", 4780}, {"A074", 4780}, {"A170", 4807}, {"A168", 4807}, {"A174", 4807},
        {"A043", own},  {"A132", own},
    };
    for (auto [build, line] : cases) {
        host::Library lib(where(build).path);
        const int entries = modtest::expectNullDescriptorDeaths(lib, build, line);
        EXPECT_GT(entries, 0) << build;
    }
}

}  // namespace
}  // namespace fetrig
