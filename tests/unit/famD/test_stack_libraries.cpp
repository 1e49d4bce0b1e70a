// The 26 built stack libraries, loaded with dlopen: manifest and entry
// names, registration through the real entry, and loads identical to those
// of the same build linked into this test.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <filesystem>

#include "host/circuit.h"
#include "stack_fixture.h"

namespace famd {
namespace {

// <build>/lib, beside <build>/tests where this test runs from.
std::filesystem::path libraryDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib";
}

class StackLibrary : public ::testing::TestWithParam<BuildInfo> {};

TEST_P(StackLibrary, EntryManifestAndLoadsMatchTheBuild) {
    const BuildInfo& b = GetParam();
    const auto path = libraryDir() / ("modlib-" + b.name + ".so");
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not built";
    host::Library lib(path.string());
    ASSERT_EQ(lib.size(), 1u);
    EXPECT_EQ(lib.manifest().release, "older");
    const host::ModuleInfo& mi = lib.module(0).info();
    EXPECT_EQ(mi.build, b.name);
    // Both groups are the MD5 digests of the labels; the second is shared
    // by every stack build.
    EXPECT_EQ(mi.entry.rfind("registerCallbacks_", 0), 0u);
    EXPECT_EQ(mi.entry.substr(mi.entry.size() - 32), "a72f3f1cc0aa257cb30a05e75bea23af");
    EXPECT_EQ(mi.events, b.event ? 1 : 0);
    EXPECT_EQ(mi.numReal, 12);
    EXPECT_EQ(mi.aux, b.kind == Kind::Ops ? 1 : 2);
    EXPECT_EQ(mi.internal, b.idumNode ? std::vector<std::string>{"idum"} : std::vector<std::string>{});

    // The same solution loaded through the library and through the build
    // linked here: identical batches.
    StackParams p;
    Stack ref(b, p);
    host::Sim sim;
    auto x = lib.module(0).instantiate(sim, "X1");
    x->setReals(p.reals());
    VKR_StateVar* n[3] = {sim.createNode("g"), sim.createNode("gfe"), sim.createNode("s")};
    for (int i = 0; i < 3; ++i) x->connect(i, n[i]);
    ASSERT_EQ(lib.module(0).setup(*x), 1);
    ASSERT_EQ(sim.numUnknowns(), ref.sim.numUnknowns());
    host::Loader la(sim), lr(ref.sim);
    for (host::Loader* l : {&la, &lr}) {
        l->analysisMask = UINT64_C(1) << 3;
        l->defaults[5] = 2.0;
        l->solution.assign(sim.numUnknowns(), 0.0);
        for (int i = 0; i < sim.numUnknowns(); ++i) l->solution[i] = 0.1 * (i + 1) * (i % 2 ? -1 : 1);
    }
    for (int k = 0; k < 3; ++k) {
        la.initialStep = lr.initialStep = k == 1;
        lib.module(0).load(*x, la);
        ref.module->load(*ref.inst, lr);
        lib.module(0).accept(*x, la);
        ref.module->accept(*ref.inst, lr);
    }
    ASSERT_EQ(la.batches.size(), lr.batches.size());
    for (size_t k = 0; k < la.batches.size(); ++k) {
        EXPECT_EQ(la.batches[k].slot, lr.batches[k].slot);
        EXPECT_EQ(la.batches[k].values, lr.batches[k].values) << "batch " << k;
    }
    EXPECT_EQ(la.discontinuities.size(), lr.discontinuities.size());
    lib.module(0).destroy(*x);
}

INSTANTIATE_TEST_SUITE_P(Stack, StackLibrary, ::testing::ValuesIn(allBuilds()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace famd

#endif
