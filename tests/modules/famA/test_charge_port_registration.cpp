// The charge-port builds' registration entries on a null descriptor: the
// expression "pMD", the function "registerCallbacks" and each build's
// source line (4805 for A059 and its builds, 4780 for A072 and A074, 4807
// for the polarisation-port builds; the newer release's the template's own),
// under every entry of its library.
#include <fstream>

#include "charge_port_rig.h"

namespace cport {
namespace {

int templateLine() {
    std::ifstream in(std::string(VKR_SOURCE_DIR) + "/modules/template/module_template.h");
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find("VKR_ASSERT_MSG_AT(pMD, \"pMD\", \"registerCallbacks\"") != std::string::npos) return n;
    return -1;
}

using RegisterFn = void (*)(VKR_ModuleDesc *);

TEST(ChargePortRegistrationDeathTest, NullDescriptorReportsTheBuildsLine) {
    const int own = templateLine();
    ASSERT_GT(own, 0);
    const std::pair<const char *, int> cases[] = {
        {"A059", 4805}, {"A060", 4805}, {"A166", 4805}, {"A058", 4805}, {"A171", 4805},
        {"A072", 4780}, {"A074", 4780}, {"A170", 4807}, {"A168", 4807}, {"A174", 4807},
        {"A043", own},  {"A132", own},
    };
    for (auto [build, line] : cases) {
        host::Library lib(where(build).path);
        int entries = 0;
        for (const host::ModuleInfo &m : lib.manifest().modules) {
            if (m.build != build) continue;
            SCOPED_TRACE(std::string(build) + " " + m.entry);
            auto reg = reinterpret_cast<RegisterFn>(lib.symbol(m.entry.c_str()));
            ASSERT_NE(reg, nullptr);
            const std::string expected = "(^|[^/.])modules/[^ ]*module_template\\.h:" + std::to_string(line) +
                                         ": registerCallbacks: Assertion `pMD' failed\\.";
            EXPECT_DEATH(reg(nullptr), expected);
            ++entries;
        }
        EXPECT_GT(entries, 0) << build;
    }
}

}  // namespace
}  // namespace cport
