// A null descriptor given to a registration entry stops the process with the
// assertion "pMD" of "registerCallbacks" at the build's line, naming the
// entry's own generated source file: its two groups joined by an
// underscore, no folder, no extension. Libraries of every family, a build
// linked twice and builds under the second configuration label.
#include <gtest/gtest.h>

#include <string>

#include "common/module_rig.h"

namespace {

struct NameCase {
    const char *library;
    const char *build;
    int line;      // 0: the template's own
    int entries;   // entries of the build in the library
};

TEST(RegistrationNamesDeathTest, NullDescriptorNamesTheEntrysOwnSourceFile) {
    const int own = modtest::templateNullDescriptorLine();
    ASSERT_GT(own, 0);
    const NameCase cases[] = {
        {"modlib-A002x2-C003", "A002", 0, 2}, {"modlib-A002x2-C003", "C003", 0, 1},
        {"modlib-A021x2", "A021", 0, 2},      {"modlib-A119x2", "A119", 4639, 2},
        {"modlib-A059-A060", "A060", 4805, 1}, {"modlib-A042-A043", "A043", 0, 1},
        {"modlib-B152x2", "B152", 3478, 2},   {"modlib-D235", "D235", 0, 1},
        {"modlib-C257", "C257", 0, 1},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(std::string(c.library) + " " + c.build);
        host::Library lib(modtest::libraryPath(c.library));
        EXPECT_EQ(modtest::expectNullDescriptorDeaths(lib, c.build, c.line ? c.line : own), c.entries);
    }
}

}  // namespace
