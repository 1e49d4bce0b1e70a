// A library holding two transistor builds of one frame keeps one copy of the
// core stages the builds share (the linker folds identical code), and each
// module keeps a serializer of its own, so that a restore still tells its
// own saved blocks from the other build's.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "common/module_rig.h"

namespace {

std::string libraryPath(const std::string &name) { return std::string(VKR_LIBRARY_DIR) + "/" + name + ".so"; }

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
    auto at = [&](const std::string &name) {
        auto it = fn.find(name);
        EXPECT_NE(it, fn.end()) << name;
        return it == fn.end() ? std::string() : it->second;
    };
    for (const char *stage : {"channel()", "charges()"}) {
        // (as nm writes the names: "> >" between closing brackets)
        for (const char *types : {"vkr::Dual<6>, vkr::Dual<10> >", "double, double>"}) {
            const std::string tail = std::string(types) + "::" + stage;
            EXPECT_EQ(at("vkr::fet::Core<vkr::fet::A036Traits, " + tail), at("vkr::fet::Core<vkr::fet::A035Traits, " + tail))
                << stage << " over " << types;
        }
    }
    const std::string serialize = " >::serializeBlock(_IO_FILE*, void*, int)";
    EXPECT_NE(at("vkr::tmpl::Module<vkr::fet::LeakIntegralFrame<vkr::fet::A036Traits>" + serialize),
              at("vkr::tmpl::Module<vkr::fet::LeakIntegralFrame<vkr::fet::A035Traits>" + serialize));
}

TEST(FetFoldingDeathTest, RestoreRefusesTheOtherBuildsBlockOfTheSameLibrary) {
    // A036 and A035 save blocks of the same shape, written by the same code.
    host::Library L(libraryPath("modlib-A036-A035"));
    modtest::Rig a(L, 1), b(L, 0);
    modtest::ParamSet ps;
    ASSERT_TRUE(modtest::findParams("A035", ps));
    auto ia = a.make("X1", ps.real, ps.ints);
    auto ib = b.make("X2", ps.real, ps.ints);
    ASSERT_EQ(a.m.setup(*ia), 1);
    ASSERT_EQ(b.m.setup(*ib), 1);
    host::Snapshot snap = a.m.save(*ia);
    ASSERT_TRUE(snap.valid());
    EXPECT_DEATH(b.m.restore(*ib, snap), "serialize");
}
