// The registration entry's assertion on a null descriptor: the expression
// "pMD", the function "registerCallbacks" and the source line of each build,
// under every entry of its library. A build whose line is not its own keeps
// its reference's, or the template's.
#include "tfet40.h"

#include <string>

#include "common/module_rig.h"

namespace tfet40 {
namespace {

struct LineCase {
    const char *build;
    int line;   // 0: the template's
};

TEST(TfetRegistrationDeathTest, NullDescriptorReportsTheBuildsLine) {
    const int own = modtest::templateNullDescriptorLine();
    ASSERT_GT(own, 0);
    const LineCase cases[] = {
        {"B152", 3478}, {"B154", 3459}, {"B155", 3459}, {"B156", 3280}, {"B231", 3370},
        {"B234", 3218}, {"B165", 3218},
        {"B232", 3478}, {"B161", 3478},   // as their reference B152
        {"B138", 0},    {"B159", 0},      // the template's
    };
    for (const LineCase &c : cases) {
        host::Library &lib = library(libraryOf(c.build));
        const int entries = modtest::expectNullDescriptorDeaths(lib, c.build, c.line ? c.line : own);
        EXPECT_GT(entries, 0) << c.build << " is not in " << libraryOf(c.build);
    }
}

}  // namespace
}  // namespace tfet40
