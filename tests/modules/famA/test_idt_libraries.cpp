// The libraries of the integral-derivative builds: their modules in order,
// the family's two configuration labels (the second entry of a library
// holding a build twice takes the second), one model label per build, and both
// entries of a build held twice loading the same values.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/module_rig.h"

namespace {

using modtest::libraryPath;

struct Entry {
    std::string build, model, config;  // the model label's group, the configuration label's
};
std::vector<Entry> entriesOf(const std::string &lib) {
    std::vector<Entry> out;
    for (const modtest::Entry &e : modtest::entriesOf(libraryPath(lib))) out.push_back({e.build, e.first, e.second});
    return out;
}

TEST(IdtLibraries, ModulesAndTheirLabels) {
    const std::map<std::string, std::vector<std::string>> expected = {
        {"modlib-A179", {"A179"}},         {"modlib-A177", {"A177"}},         {"modlib-A175", {"A175"}},
        {"modlib-A180", {"A180"}},         {"modlib-A208", {"A208"}},         {"modlib-A207", {"A207"}},
        {"modlib-A214", {"A214"}},         {"modlib-A213", {"A213"}},         {"modlib-A227", {"A227"}},
        {"modlib-A164", {"A164"}},         {"modlib-A157", {"A157"}},         {"modlib-A162", {"A162"}},
        {"modlib-A163", {"A163"}},         {"modlib-A050x2", {"A050", "A050"}}, {"modlib-A051x2", {"A051", "A051"}},
        {"modlib-A047x2", {"A047", "A047"}},
    };
    // The family's configuration labels, from A002's libraries.
    const auto a002 = entriesOf("modlib-C001-A002x2");
    ASSERT_EQ(a002.size(), 3u);
    const std::string config1 = a002[1].config, config2 = a002[2].config;
    std::set<std::string> models = {a002[1].model};
    for (const auto &[lib, builds] : expected) {
        const host::Manifest m = modtest::manifestOf(libraryPath(lib));
        EXPECT_EQ(m.release, "older") << lib;
        const auto e = entriesOf(lib);
        ASSERT_EQ(e.size(), builds.size()) << lib;
        for (size_t k = 0; k < e.size(); ++k) {
            EXPECT_EQ(e[k].build, builds[k]) << lib;
            EXPECT_EQ(e[k].config, k == 0 ? config1 : config2) << lib;
            EXPECT_EQ(m.modules[k].events, 0) << lib;
            EXPECT_EQ(m.modules[k].numReal, 33) << lib;
            if (k == 0) {
                EXPECT_TRUE(models.insert(e[k].model).second) << lib << ": a model label of its own";
            } else {
                EXPECT_EQ(e[k].model, e[0].model) << lib << ": one build, one model label";
            }
        }
    }
}

// Both entries of a library holding a build twice register the same code:
// the same batches at the same point.
TEST(IdtLibraries, BothEntriesOfABuildHeldTwiceLoadAlike) {
    modtest::ParamSet ps;
    ASSERT_TRUE(modtest::findParams("A051", ps));
    for (const char *lib : {"modlib-A050x2", "modlib-A051x2", "modlib-A047x2"}) {
        std::vector<std::vector<modtest::Batch>> got;
        for (size_t index : {0u, 1u}) {
            host::Library L(libraryPath(lib));
            modtest::Rig rig(L, index);
            auto inst = rig.make("X1", ps.real, ps.ints);
            ASSERT_EQ(rig.m.setup(*inst), 1);
            inst->finalized = true;
            host::Loader ldr(rig.sim);
            ldr.analysisMask = rig.sim.formMask({"tran"});
            ldr.time = 1e-9;
            rig.size(ldr);
            for (int id = 0; id < rig.sim.numUnknowns(); ++id) ldr.solution[id] = 0.1 + 0.07 * id;
            rig.m.load(*inst, ldr);
            got.push_back(modtest::batchesOf(ldr, inst->raw()));
            rig.m.destroy(*inst);
        }
        EXPECT_EQ(got[0], got[1]) << lib;
        EXPECT_FALSE(got[0].empty()) << lib;
    }
}

}  // namespace
