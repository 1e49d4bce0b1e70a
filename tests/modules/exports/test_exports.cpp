// Every built library records no dependency but the C library (and the
// compiler's support library), exports only its registration entries and
// the runtime's exported names, and names its source files relative to the
// source root, with no path of the folders it was built in.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/module_rig.h"

namespace {

// Checks built libraries from the outside, as files, without loading them. The parameterized tests
// pass each library's path to readelf and nm through a shell, or read its raw bytes, and match the
// result against two lists: the entries in the library's manifest and the names in the version
// script of the release that manifest states. The command helper returns standard output alone and
// drops the exit status, so a command that could not run shows up as empty or incomplete text. One
// further test looks at the version scripts themselves and needs no library.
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

// The names a release's version script exports (besides the entries).
std::set<std::string> runtimeExports(const std::string &release) {
    // Stays empty when the script cannot be opened, so a caller that relies on the names has to
    // check the size.
    std::set<std::string> names;
    std::ifstream in(std::string(VKR_EXPORT_MAP_DIR) + "/vkrt_" + release + ".map");
    std::string line;
    bool global = false;
    while (std::getline(in, line)) {
        std::smatch m;
        if (line.find("global:") != std::string::npos) global = true;
        else if (line.find("local:") != std::string::npos) global = false;
        else if (global && std::regex_match(line, m, std::regex("\\s+([^ ;*]+);")))
            names.insert(m[1]);
    }
    return names;
}

bool isStdName(const std::string &n) {
    // rfind with position 0 can match only at the start, so this is a prefix test on the mangled
    // name. A function that merely takes a std type, with St later in its name, does not count.
    return n.rfind("_ZNSt", 0) == 0 || n.rfind("_ZSt", 0) == 0 || n.rfind("_ZNKSt", 0) == 0 ||
           n.rfind("_ZN9__gnu_cxx", 0) == 0 || n.rfind("_ZTVSt", 0) == 0 || n.rfind("_ZTISt", 0) == 0 ||
           n.rfind("_ZTSSt", 0) == 0 || n.rfind("_ZN5boost", 0) == 0;
}

class Exports : public ::testing::TestWithParam<std::string> {};

TEST_P(Exports, NeedsOnlyTheCLibraryAndTheCompilerSupportLibrary) {
    const std::string out = run(std::string(VKR_READELF) + " -dW '" + GetParam() + "'");
    // Empty output would let the RPATH and RUNPATH checks below pass without having looked at
    // anything.
    ASSERT_FALSE(out.empty());
    std::regex needed("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]");
    int count = 0;
    for (std::sregex_iterator it(out.begin(), out.end(), needed), end; it != end; ++it) {
        const std::string lib = (*it)[1];
        EXPECT_TRUE(lib == "libc.so.6" || lib == "libgcc_s.so.1") << "NEEDED " << lib;
        ++count;
    }
    // Also proves that the pattern still fits the tool's output; with no match the loop body would
    // never run.
    EXPECT_GE(count, 1);
    EXPECT_EQ(out.find("(RPATH)"), std::string::npos);
    EXPECT_EQ(out.find("(RUNPATH)"), std::string::npos);
}

TEST_P(Exports, ExportsOnlyItsEntriesAndTheRuntimesNames) {
    const host::Manifest man = modtest::manifestOf(GetParam());
    const std::set<std::string> runtime = runtimeExports(man.release);
    ASSERT_GT(runtime.size(), 50u) << "no version script of the " << man.release << " release";
    std::set<std::string> entries;
    for (const auto &m : man.modules) entries.insert(m.entry);

    const std::string out = run(std::string(VKR_NM) + " -D --defined-only '" + GetParam() + "'");
    std::set<std::string> seenEntries, exported;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string addr, type, name;
        // Lines without all three fields, such as blank ones, are passed over.
        if (!(ls >> addr >> type >> name)) continue;
        exported.insert(name);
        if (name.rfind("registerCallbacks_", 0) == 0) {
            EXPECT_TRUE(entries.count(name)) << "entry not in the manifest: " << name;
            EXPECT_EQ(type, "T") << name;
            seenEntries.insert(name);
            // Entries are not in the version script's list, so they must not reach the runtime
            // check below.
            continue;
        }
        EXPECT_TRUE(runtime.count(name)) << "exported name outside the runtime's: " << name;
        EXPECT_FALSE(isStdName(name)) << "standard-library name exported: " << name;
    }
    // Covers the opposite direction too: an entry in the manifest that the library does not
    // export.
    EXPECT_EQ(seenEntries, entries);
    // The whole runtime is there: the host reaches its names by dlsym.
    for (const char *n : {"VKR_ClonePrivateInfo", "VKR_calloc", "VKR_free", "VKR_Message",
                          "VKR_StaticCheckLoader", "DefaultAMS_ContribLoader"})
        EXPECT_TRUE(exported.count(n)) << n;
}

TEST_P(Exports, HoldsNoPathOfTheFoldersItWasBuiltIn) {
    if (VKR_SANITIZED)
        GTEST_SKIP() << "the compiler's sanitizer checks record their source files' names as compiled, unmapped";
    std::ifstream in(GetParam(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    std::set<std::string> dirs{VKR_SOURCE_DIR, VKR_BINARY_DIR};
    for (const char *d : {VKR_SOURCE_DIR, VKR_BINARY_DIR}) {
        char real[PATH_MAX];
        // A folder reached through a symbolic link has two spellings, and either could be
        // recorded; the set merges them when they are equal.
        if (realpath(d, real)) dirs.insert(real);
    }
    for (const std::string &d : dirs) EXPECT_EQ(bytes.find(d), std::string::npos) << "holds " << d;
    // Assertion texts and debug information name "modules/..." and
    // "projects/...", never a longer path that ends in them.
    for (const char *tail : {"/modules/", "/projects/"}) {
        // The leading slash makes the difference: "modules/a.h" passes, "/x/modules/a.h" is found.
        const size_t at = bytes.find(tail);
        EXPECT_EQ(at, std::string::npos)
            << "file name not relative to the source root: "
            << bytes.substr(bytes.rfind('\0', at) + 1, 80).c_str();
    }
}

TEST(RuntimeExports, HoldNoStandardLibraryNames) {
    for (const char *rel : {"older", "newer"}) {
        for (const std::string &n : runtimeExports(rel)) {
            EXPECT_FALSE(isStdName(n)) << rel << ": " << n;
            EXPECT_EQ(n.rfind("registerCallbacks_", 0), std::string::npos) << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, Exports, ::testing::ValuesIn(modtest::allLibraries()),
                         [](const ::testing::TestParamInfo<std::string> &i) {
                             // gtest accepts only letters, digits and underscores here and needs
                             // unique names, so "modlib-A002x2-C003.so" becomes
                             // "modlib_A002x2_C003". Two libraries with the same file name in
                             // different folders would collide.
                             return modtest::testName(modtest::baseName(i.param));
                         });

}  // namespace
