// A library holding two transistor builds of one frame keeps one copy of the
// core stages the builds share (the linker folds identical code), and each
// module keeps a serializer of its own, so that a restore still tells its
// own saved blocks from the other build's.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>

#include "common/module_rig.h"
#include "unit/famA/fet_device.h"

namespace {

using modtest::libraryPath;

std::string run(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Addresses of the library's functions by demangled name.
std::map<std::string, std::string> functionAddresses(const std::string &lib) {
    std::map<std::string, std::string> out;
    std::istringstream in(run(std::string(VKR_NM) + " -C --defined-only '" + lib + "'"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 20 || (line[17] != 't' && line[17] != 'T')) continue;
        out[line.substr(19)] = line.substr(0, 16);
    }
    return out;
}

}  // namespace

TEST(FetFolding, BuildsOfOneLibraryShareTheirCoreStages) {
    if (!VKR_LIBRARIES_FOLD_CODE) GTEST_SKIP() << "the libraries were linked without folding identical code";
    const auto fn = functionAddresses(libraryPath("modlib-A036-A035"));
    // The address of the one function whose name holds every part.
    auto at = [&](std::initializer_list<std::string> parts) {
        std::string found, what;
        int n = 0;
        for (const auto &[name, address] : fn) {
            bool all = true;
            for (const std::string &p : parts) all = all && name.find(p) != std::string::npos;
            if (all) {
                found = address;
                ++n;
            }
        }
        for (const std::string &p : parts) what += p + " ";
        EXPECT_EQ(n, 1) << what;
        return found;
    };
    for (const char *stage : {">::channel()", ">::charges()"}) {
        for (const char *number : {"vkr::Dual<6>", "double"}) {
            EXPECT_EQ(at({"vkr::fet::Core<vkr::fet::A036Traits, " + std::string(number), stage}),
                      at({"vkr::fet::Core<vkr::fet::A035Traits, " + std::string(number), stage}))
                << stage << " over " << number;
        }
    }
    EXPECT_NE(at({"Module<vkr::fet::LeakIntegralFrame<vkr::fet::A036Traits", "::serializeBlock("}),
              at({"Module<vkr::fet::LeakIntegralFrame<vkr::fet::A035Traits", "::serializeBlock("}));
}

TEST(FetFoldingDeathTest, RestoreRefusesTheOtherBuildsBlockOfTheSameLibrary) {
    // A036 and A035 save blocks of the same shape, written by the same code.
    host::Library L(libraryPath("modlib-A036-A035"));
    modtest::Rig a(L, 1), b(L, 0);
    modtest::ParamSet ps;
    ASSERT_TRUE(modtest::findParams("A035", ps));
    auto ia = a.make("X1", ps.real, ps.ints);
    auto ib = b.make("X2", ps.real, ps.ints);
    const bool ready = a.m.setup(*ia) == 1 && b.m.setup(*ib) == 1;
    EXPECT_TRUE(ready);
    if (ready) {
        host::Snapshot snap = a.m.save(*ia);
        EXPECT_TRUE(snap.valid());
        if (snap.valid()) EXPECT_DEATH(b.m.restore(*ib, snap), fama::kForeignBlockDeath);
    }
    // Destroyed whatever failed above (the sanitizer build checks for leaks).
    a.m.destroy(*ia);
    b.m.destroy(*ib);
}
