// The libraries of the eight-term builds: their entries under the family's
// two configuration labels, and the channel's reference operating point of
// A027 through both entries of its library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/module_rig.h"
#include "unit/famA/fet_reference_point.h"

namespace {

using modtest::libraryPath;

// The two 32-digit groups of each entry: the build's own (its model label's),
// then its configuration label's.
std::vector<std::pair<std::string, std::string>> groupsOf(const std::string &lib) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const modtest::Entry &e : modtest::entriesOf(libraryPath(lib))) out.push_back({e.first, e.second});
    return out;
}

// Each library's modules under the family's two configuration labels (their
// order: FetLibraries.ModulesInLibraryOrder), one build group per build.
TEST(EightTermLibraries, EntriesUnderTheTwoConfigurationLabels) {
    const std::map<std::string, std::vector<std::string>> libraries = {
        {"modlib-A027x2", {"A027", "A027"}}, {"modlib-A028x2", {"A028", "A028"}},
        {"modlib-A029x2", {"A029", "A029"}}, {"modlib-A021x2", {"A021", "A021"}},
        {"modlib-A025x2", {"A025", "A025"}}, {"modlib-A026x2", {"A026", "A026"}},
        {"modlib-A034x2", {"A034", "A034"}}, {"modlib-A027-A021", {"A027", "A021"}},
        {"modlib-A016-A017", {"A016", "A017"}},
    };
    const auto ref = groupsOf("modlib-A027-A021");
    ASSERT_EQ(ref.size(), 2u);
    const std::string first = ref[0].second, second = ref[1].second;
    EXPECT_NE(first, second);
    std::map<std::string, std::string> ownGroup;
    for (const auto &[lib, builds] : libraries) {
        const auto g = groupsOf(lib);
        ASSERT_EQ(g.size(), 2u) << lib;
        // A build keeps its own group in every library.
        for (size_t k = 0; k < 2; ++k) {
            auto it = ownGroup.emplace(builds[k], g[k].first).first;
            EXPECT_EQ(it->second, g[k].first) << lib << " " << builds[k];
        }
        if (lib == "modlib-A016-A017") {
            // A016 under the second configuration label, A017 under A027's of modlib-A027-A021.
            EXPECT_EQ(g[0].second, second);
            EXPECT_EQ(g[1].second, first);
        } else {
            EXPECT_EQ(g[0].second, first) << lib;
            EXPECT_EQ(g[1].second, second) << lib;
        }
    }
    std::vector<std::string> groups;
    for (const auto &[b, g] : ownGroup) groups.push_back(g);
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(std::adjacent_find(groups.begin(), groups.end()), groups.end()) << "one group per build";
    EXPECT_EQ(groups.size(), 9u);
}

// The variants' libraries: a build keeps its entry across libraries, two
// builds in one library take the two configuration labels, and A142 registers under
// A141's entry, A136 and A137 under A135's.
TEST(EightTermLibraries, VariantEntries) {
    const auto ref = groupsOf("modlib-A027-A021");
    const std::string first = ref[0].second, second = ref[1].second;
    for (const char *lib : {"modlib-A018-A019", "modlib-A020-A021", "modlib-A033-A034", "modlib-A022x2",
                            "modlib-A023x2", "modlib-A024x2", "modlib-A040x2", "modlib-A019x2"}) {
        const auto g = groupsOf(lib);
        ASSERT_EQ(g.size(), 2u) << lib;
        EXPECT_EQ(g[0].second, first) << lib;
        EXPECT_EQ(g[1].second, second) << lib;
    }
    EXPECT_EQ(groupsOf("modlib-A018-A019")[1], groupsOf("modlib-A019x2")[1]);
    EXPECT_EQ(groupsOf("modlib-A020-A021")[1], groupsOf("modlib-A027-A021")[1]);
    EXPECT_EQ(groupsOf("modlib-A033-A034")[0], groupsOf("modlib-A033")[0]);
    EXPECT_EQ(groupsOf("modlib-A040x2")[0], groupsOf("modlib-A040")[0]);
    EXPECT_EQ(groupsOf("modlib-A142")[0], groupsOf("modlib-A141")[0]);
    EXPECT_EQ(groupsOf("modlib-A136")[0], groupsOf("modlib-A135")[0]);
    EXPECT_EQ(groupsOf("modlib-A137")[0], groupsOf("modlib-A135")[0]);
    EXPECT_NE(groupsOf("modlib-A135")[0], groupsOf("modlib-A141")[0]);
    EXPECT_NE(groupsOf("modlib-A031")[0], groupsOf("modlib-A135")[0]);
    for (const char *lib : {"modlib-A141", "modlib-A142", "modlib-A135", "modlib-A136", "modlib-A137",
                            "modlib-A040", "modlib-A033", "modlib-A031", "modlib-A140", "modlib-A030"})
        EXPECT_EQ(groupsOf(lib)[0].second, first) << lib;
    // The initial-condition and half-leakage libraries.
    for (const char *lib : {"modlib-A039x2", "modlib-A073x2", "modlib-A030x2", "modlib-A030-A031", "modlib-A046-A047"}) {
        const auto g = groupsOf(lib);
        ASSERT_EQ(g.size(), 2u) << lib;
        EXPECT_EQ(g[0].second, first) << lib;
        EXPECT_EQ(g[1].second, second) << lib;
    }
    EXPECT_EQ(groupsOf("modlib-A030-A031")[0], groupsOf("modlib-A030")[0]);
    EXPECT_EQ(groupsOf("modlib-A030x2")[0], groupsOf("modlib-A030")[0]);
    EXPECT_EQ(groupsOf("modlib-A030-A031")[1].first, groupsOf("modlib-A031")[0].first);
    EXPECT_EQ(groupsOf("modlib-A046-A047")[1].first, groupsOf("modlib-A047x2")[0].first);
    EXPECT_NE(groupsOf("modlib-A140")[0].first, groupsOf("modlib-A030")[0].first);
}

// The channel's reference point through both entries of A027's library.
TEST(EightTermLibraries, ReferenceOperatingPointOfTheChannel) {
    modtest::ParamSet ps;
    ASSERT_TRUE(modtest::findParams("A027", ps));
    std::vector<double> r = ps.real;
    fama::referencePointReals(r);
    host::Library L(libraryPath("modlib-A027x2"));
    for (size_t index : {0, 1}) {
        for (bool reverse : {false, true}) {
            modtest::Rig rig(L, index);
            auto inst = rig.make("X1", r, {2, 1});
            ASSERT_EQ(rig.m.setup(*inst), 1);
            inst->finalized = true;
            host::Loader ldr(rig.sim);
            ldr.analysisMask = rig.sim.formMask({"tran"});
            rig.size(ldr);
            const auto v = fama::referencePointNodes(reverse);
            const char *nodes[7] = {"X1.d", "X1.g", "X1.s", "X1.b", "X1.gfe", ".di", ".si"};
            for (int id = 0; id < rig.sim.numUnknowns(); ++id) {
                const std::string &n = rig.sim.unknown(id).name;
                for (int k = 0; k < 7; ++k)
                    if (k < 5 ? n == nodes[k] : n.find(nodes[k]) != std::string::npos) ldr.solution[id] = v[k];
            }
            rig.m.load(*inst, ldr);
            std::vector<double> rhs, jac;
            for (const host::LoadBatch &b : ldr.batches) {
                if (b.inst != inst->raw()) continue;
                if (b.slot == 1 && b.values.size() == 8) rhs = b.values;
                if (b.slot == 3 && b.values.size() == 14) jac = b.values;
            }
            ASSERT_EQ(jac.size(), 14u);
            fama::expectReferencePoint([&](int i) { return modtest::outputValue(rig.m, *inst, i); }, rhs, jac,
                                       reverse, "modlib-A027x2 entry " + std::to_string(index));
            rig.m.destroy(*inst);
        }
    }
}

}  // namespace
