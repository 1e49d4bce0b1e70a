// The registration entry's assertion on a null descriptor: the expression
// "pMD", the function "registerCallbacks" and the source line of each build,
// under every entry of its library. A build whose line is not its own keeps
// its reference's, or the template's.
#include "tfet40.h"

#include <fstream>
#include <string>

namespace tfet40 {
namespace {

// The line of the template's own null-descriptor assertion.
int templateLine() {
    std::ifstream in(std::string(VKR_SOURCE_DIR) + "/modules/template/module_template.h");
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find("VKR_ASSERT_MSG_AT(pMD, \"pMD\", \"registerCallbacks\"") != std::string::npos) return n;
    return -1;
}

struct LineCase {
    const char *build;
    int line;   // 0: the template's
};

using RegisterFn = void (*)(VKR_ModuleDesc *);

TEST(TfetRegistrationDeathTest, NullDescriptorReportsTheBuildsLine) {
    const int own = templateLine();
    ASSERT_GT(own, 0);
    const LineCase cases[] = {
        {"B152", 3478}, {"B154", 3459}, {"B155", 3459}, {"B156", 3280}, {"B231", 3370},
        {"B234", 3218}, {"B165", 3218},
        {"B232", 3478}, {"B161", 3478},   // as their reference B152
        {"B138", 0},    {"B159", 0},      // the template's
    };
    for (const LineCase &c : cases) {
        host::Library &lib = library(libraryOf(c.build));
        int entries = 0;
        for (const host::ModuleInfo &m : lib.manifest().modules) {
            if (m.build != c.build) continue;
            SCOPED_TRACE(std::string(c.build) + " " + m.entry);
            auto reg = reinterpret_cast<RegisterFn>(lib.symbol(m.entry.c_str()));
            ASSERT_NE(reg, nullptr);
            // The file is named relative to the source root.
            const std::string expected = "(^|[^/.])modules/[^ ]*module_template\\.h:" +
                                         std::to_string(c.line ? c.line : own) +
                                         ": registerCallbacks: Assertion `pMD' failed\\.";
            EXPECT_DEATH(reg(nullptr), expected);
            ++entries;
        }
        EXPECT_GT(entries, 0) << c.build << " is not in " << libraryOf(c.build);
    }
}

}  // namespace
}  // namespace tfet40
