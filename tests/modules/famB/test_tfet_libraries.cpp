// The libraries holding the tunnelling transistor builds: modules in library
// order, the entries (a build held twice under both configuration labels,
// one entry per build across libraries), and the published analog functions of
// every module through dlopen.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/module_rig.h"
#include "vkr/module.h"
#include "vkr/tagged.h"

namespace {

// Checks the built libraries against a fixed table of the builds each should hold. The table
// drives the tests: one compares the manifest with the opened library, one splits entry names into
// two labels and compares them within and across libraries, and one instantiates each module,
// loads it at several biases and calls its published function. Manifests and entry names are read
// through the same path helper that opens the libraries, so both views concern one file.
std::string libraryPath(const std::string &name) { return std::string(VKR_LIBRARY_DIR) + "/" + name + ".so"; }

// The order inside each vector matters, and a repeated name means two separate modules of one
// build. The map itself iterates by library name, so modlib-B133-B138 comes before modlib-B133x2.
const std::map<std::string, std::vector<std::string>> &expectedLibraries() {
    static const std::map<std::string, std::vector<std::string>> libs = {
        {"modlib-B133x2", {"B133", "B133"}},     {"modlib-B134x2", {"B134", "B134"}},
        {"modlib-B138-B139", {"B138", "B139"}},  {"modlib-B143x2", {"B143", "B143"}},
        {"modlib-B144-B138", {"B144", "B138"}},  {"modlib-B145x2", {"B145", "B145"}},
        {"modlib-B146x2", {"B146", "B146"}},     {"modlib-B147-B138", {"B147", "B138"}},
        {"modlib-B148x2", {"B148", "B148"}},     {"modlib-B149x2", {"B149", "B149"}},
        {"modlib-B229", {"B229"}},               {"modlib-B230", {"B230"}},
        {"modlib-B133-B138", {"B133", "B138"}},  {"modlib-B138-B146", {"B138", "B146"}},
        {"modlib-B146", {"B146"}},
    };
    return libs;
}

// The two label fields are the 32-character groups on either side of the separator in an entry
// name.
struct Entry {
    std::string build, first, second;
};

std::vector<Entry> entriesOf(const std::string &lib) {
    std::vector<Entry> out;
    for (const host::ModuleInfo &m : modtest::manifestOf(libraryPath(lib)).modules) {
        const std::string prefix = "registerCallbacks_";
        EXPECT_EQ(m.entry.compare(0, prefix.size(), prefix), 0) << m.entry;
        // 65 is 32 + 1 + 32, so with the 18-character prefix a full name has 83 characters. The
        // second group therefore starts 33 past the prefix, which skips the separator.
        EXPECT_EQ(m.entry.size(), prefix.size() + 65) << m.entry;
        out.push_back({m.build, m.entry.substr(prefix.size(), 32), m.entry.substr(prefix.size() + 33)});
    }
    return out;
}

TEST(TfetLibraries, ModulesInLibraryOrderOfTheNewerRelease) {
    for (const auto &[lib, builds] : expectedLibraries()) {
        const host::Manifest m = modtest::manifestOf(libraryPath(lib));
        EXPECT_EQ(m.release, "newer") << lib;
        std::vector<std::string> got;
        for (const auto &mod : m.modules) {
            got.push_back(mod.build);
            EXPECT_EQ(mod.ports, (std::vector<std::string>{"d", "g", "s", "b"}));
            EXPECT_EQ(mod.aux, 2);
            EXPECT_EQ(mod.numReal, 36);
            EXPECT_EQ(mod.numInt, 1);
            EXPECT_EQ(mod.events, 0);
        }
        // Comparing vectors rather than sets makes both order and repeats count.
        EXPECT_EQ(got, builds) << lib;
        host::Library l(libraryPath(lib));
        EXPECT_TRUE(l.newer());
        ASSERT_EQ(l.size(), builds.size());
        for (const host::ModuleInfo &mod : m.modules)
            EXPECT_NE(l.symbol(mod.entry.c_str()), nullptr) << mod.entry;
    }
}

TEST(TfetLibraries, EntriesAndTheirLabels) {
    const auto x2 = entriesOf("modlib-B133x2");
    ASSERT_EQ(x2.size(), 2u);
    EXPECT_EQ(x2[0].first, x2[1].first);     // one build: one model label
    EXPECT_NE(x2[0].second, x2[1].second);   // under both configuration labels
    // These two labels become the reference for every other library, so the order of modules in
    // modlib-B133x2 fixes which one counts as the first.
    const std::string config1 = x2[0].second, config2 = x2[1].second;

    std::map<std::string, std::string> modelOf;    // build -> first group (model label)
    for (const auto &[lib, builds] : expectedLibraries()) {
        const auto es = entriesOf(lib);
        // The set is renewed for each library because the same entry may legitimately occur in
        // several of them.
        std::set<std::string> seen;
        for (size_t i = 0; i < es.size(); ++i) {
            const Entry &e = es[i];
            EXPECT_TRUE(seen.insert(e.first + e.second).second) << lib << ": entry twice";
            // This relies on the two copies of a build being neighbours. In modlib-B146x2 module 1
            // expects config2, while in modlib-B138-B146 both modules expect config1.
            const bool second = i > 0 && es[i - 1].build == e.build;
            EXPECT_EQ(e.second, second ? config2 : config1) << lib << " module " << i;
            // emplace keeps an existing value, so a build met again is compared with the label
            // from its first library.
            auto [it, fresh] = modelOf.emplace(e.build, e.first);
            if (!fresh) {
                EXPECT_EQ(it->second, e.first) << e.build << " in " << lib;
            }
        }
    }
    std::set<std::string> models;
    for (const auto &[build, id] : modelOf) models.insert(id);
    // Two builds sharing a label would collapse in the set and make it smaller than the map.
    EXPECT_EQ(models.size(), modelOf.size()) << "every build has its own model label";
}

using Wrapper = VKR_TaggedValue (*)(VKR_TaggedValue *, void *, VKR_DeviceInst *);

// Every module publishes the four functions; absfunc through the library's
// wrapper equals its in-place expansion in the loads.
TEST(TfetLibraries, PublishedFunctionsEqualTheInPlaceEvaluation) {
    // One parameter set, found under B138, serves the modules of all builds.
    modtest::ParamSet ps;
    ASSERT_TRUE(modtest::findParams("B138", ps));
    for (const auto &[lib, builds] : expectedLibraries()) {
        host::Library l(libraryPath(lib));
        for (size_t i = 0; i < l.size(); ++i) {
            SCOPED_TRACE(lib + " module " + std::to_string(i));
            modtest::Rig rig(l, i);
            VKR_ModuleDesc *md = rig.m.desc();
            // Fatal on mismatch, because the table is indexed up to 3 below.
            ASSERT_EQ(md->numExportFuncs, 4);
            const auto *fns = static_cast<const VKR_ExportFunc *>(md->pExportFuncs);
            EXPECT_STREQ(fns[0].name, "absfunc");
            EXPECT_STREQ(fns[1].name, "btbtcurrent");
            EXPECT_STREQ(fns[2].name, "elecfield");
            EXPECT_STREQ(fns[3].name, "tatcurrent");
            EXPECT_EQ(fns[2].numArgs, 23);
            EXPECT_EQ(fns[1].wrapper, nullptr);
            ASSERT_NE(fns[0].wrapper, nullptr);
            const Wrapper wrap = reinterpret_cast<Wrapper>(fns[0].wrapper);

            auto inst = rig.make("X1", ps.real, ps.ints);
            ASSERT_EQ(rig.m.setup(*inst), 1);
            host::Loader ldr(rig.sim);
            // The gate values lie on both sides of about -0.3 V, where the physics test finds
            // B138's current minimum at this drain voltage.
            for (double vg : {0.9, -0.2, -1.0}) {
                ldr.set(inst->port(0), 0.5);
                ldr.set(inst->port(1), vg);
                ldr.clearAssembly();
                rig.m.load(*inst, ldr);
                // Reads one output slot by index, so it must run after the load at the current
                // bias.
                auto rv = [&](int k) {
                    OutVarDesc d{nullptr, VKR_OUTVAR_REAL, {}, k, {}};
                    OutVarValue v{};
                    md->getOutVarInfo(1, &d, &v, inst->raw());
                    return v.value.real;
                };
                VKR_TaggedValue arg{};
                arg.tag = VKR_TAG_REAL;
                arg.payload.realVal = rv(7);   // elecfield's signed field
                const VKR_TaggedValue r = wrap(&arg, nullptr, inst->raw());
                EXPECT_EQ(r.tag, VKR_TAG_REAL);
                EXPECT_TRUE(modtest::sameBits(r.payload.realVal, rv(6)));
                // Slots 6 and 93 must both match the wrapper's result bit for bit, with no
                // tolerance.
                EXPECT_TRUE(modtest::sameBits(r.payload.realVal, rv(93)));
            }
            // The instance goes while its library is still open, since l outlives the rig.
            rig.m.destroy(*inst);
        }
    }
}

}  // namespace
