// The libraries holding the ferroelectric transistor builds: their entries
// (a build held twice under both configuration labels, the labels shared
// across libraries) and the builds' loads against A002's through dlopen.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/module_rig.h"

namespace {

using modtest::libraryPath;

using modtest::Entry;
std::vector<Entry> entriesOf(const std::string &lib) { return modtest::entriesOf(libraryPath(lib)); }

// The batches of one load of a library's entry (by index) at a fixed
// solution, with the build's generic parameters.
std::vector<std::vector<double>> entryLoads(const std::string &lib, const std::string &build, size_t index) {
    host::Library L(libraryPath(lib));
    modtest::Rig rig(L, index);
    modtest::ParamSet ps;
    EXPECT_TRUE(modtest::findParams(build, ps));
    auto inst = rig.make("X1", ps.real, {2, 1});
    EXPECT_EQ(rig.m.setup(*inst), 1);
    host::Loader ldr(rig.sim);
    ldr.analysisMask = rig.sim.formMask({"tran"});
    rig.size(ldr);
    for (int id = 0; id < rig.sim.numUnknowns(); ++id) ldr.solution[id] = 0.1 * (id + 1);
    rig.m.load(*inst, ldr);
    std::vector<std::vector<double>> out;
    for (const host::LoadBatch &b : ldr.batches) out.push_back(b.values);
    rig.m.destroy(*inst);
    return out;
}

TEST(FetLibraries, ModulesInLibraryOrder) {
    const std::map<std::string, std::vector<std::string>> expected = {
        {"modlib-C001-A002x2", {"C001", "A002", "A002"}}, {"modlib-A002x2-C003", {"A002", "A002", "C003"}},
        {"modlib-C004-A002x2", {"C004", "A002", "A002"}}, {"modlib-A002x2-C005", {"A002", "A002", "C005"}},
        {"modlib-A002x2-C006", {"A002", "A002", "C006"}}, {"modlib-A002x2-C007", {"A002", "A002", "C007"}},
        {"modlib-C008-A002x2", {"C008", "A002", "A002"}}, {"modlib-A002x2-C009", {"A002", "A002", "C009"}},
        {"modlib-A002x2-C010", {"A002", "A002", "C010"}}, {"modlib-C011-A002x2", {"C011", "A002", "A002"}},
        {"modlib-A002x2-C012", {"A002", "A002", "C012"}}, {"modlib-A002x2-C013", {"A002", "A002", "C013"}},
        {"modlib-C014-A002x2", {"C014", "A002", "A002"}}, {"modlib-A002x2-C015", {"A002", "A002", "C015"}},
        {"modlib-C128-A002", {"C128", "A002"}},           {"modlib-A002-C129", {"A002", "C129"}},
        {"modlib-C130-A002", {"C130", "A002"}},           {"modlib-A002-C131", {"A002", "C131"}},
        {"modlib-A041x2", {"A041", "A041"}},              {"modlib-A124-C052", {"A124", "C052"}},
        {"modlib-C052-A125", {"C052", "A125"}},           {"modlib-C126-A125", {"C126", "A125"}},
        {"modlib-A125-C126", {"A125", "C126"}},           {"modlib-A127-C052", {"A127", "C052"}},
        {"modlib-C052-A127", {"C052", "A127"}},           {"modlib-A036-A035", {"A036", "A035"}},
        {"modlib-A035x2", {"A035", "A035"}},              {"modlib-A032x2", {"A032", "A032"}},
        {"modlib-A037-A038", {"A037", "A038"}},
        {"modlib-A027x2", {"A027", "A027"}},              {"modlib-A028x2", {"A028", "A028"}},
        {"modlib-A029x2", {"A029", "A029"}},              {"modlib-A021x2", {"A021", "A021"}},
        {"modlib-A025x2", {"A025", "A025"}},              {"modlib-A026x2", {"A026", "A026"}},
        {"modlib-A034x2", {"A034", "A034"}},              {"modlib-A027-A021", {"A027", "A021"}},
        {"modlib-A016-A017", {"A016", "A017"}},
        {"modlib-A018-A019", {"A018", "A019"}},           {"modlib-A020-A021", {"A020", "A021"}},
        {"modlib-A022x2", {"A022", "A022"}},              {"modlib-A023x2", {"A023", "A023"}},
        {"modlib-A024x2", {"A024", "A024"}},              {"modlib-A033-A034", {"A033", "A034"}},
        {"modlib-A040x2", {"A040", "A040"}},              {"modlib-A019x2", {"A019", "A019"}},
        {"modlib-A141", {"A141"}},                        {"modlib-A142", {"A142"}},
        {"modlib-A135", {"A135"}},                        {"modlib-A136", {"A136"}},
        {"modlib-A137", {"A137"}},                        {"modlib-A040", {"A040"}},
        {"modlib-A033", {"A033"}},                        {"modlib-A031", {"A031"}},
        {"modlib-A140", {"A140"}},                        {"modlib-A039x2", {"A039", "A039"}},
        {"modlib-A073x2", {"A073", "A073"}},              {"modlib-A030-A031", {"A030", "A031"}},
        {"modlib-A030x2", {"A030", "A030"}},              {"modlib-A030", {"A030"}},
        {"modlib-A046-A047", {"A046", "A047"}},
    };
    for (const auto &[lib, builds] : expected) modtest::expectModules(libraryPath(lib), "older", builds);
}

TEST(FetLibraries, EntriesShareTheFamilysConfigurationLabels) {
    const auto a = entriesOf("modlib-C001-A002x2");
    ASSERT_EQ(a.size(), 3u);
    // A002 held twice: its own model label, both configuration labels.
    EXPECT_EQ(a[1].first, a[2].first);
    EXPECT_NE(a[1].second, a[2].second);
    const std::string config1 = a[1].second, config2 = a[2].second, a002 = a[1].first;
    EXPECT_NE(a[0].second, config1) << "the capacitor has another configuration label";

    // Every library holding A002 registers its code under the same entries.
    for (const char *lib : {"modlib-A002x2-C003", "modlib-C014-A002x2", "modlib-A002x2-C015"}) {
        for (const Entry &e : entriesOf(lib)) {
            if (e.build != "A002") continue;
            EXPECT_EQ(e.first, a002) << lib;
            EXPECT_TRUE(e.second == config1 || e.second == config2) << lib;
        }
    }
    for (const char *lib : {"modlib-C128-A002", "modlib-A002-C129", "modlib-C130-A002", "modlib-A002-C131"}) {
        for (const Entry &e : entriesOf(lib)) {
            if (e.build == "A002") {
                EXPECT_EQ(e.first + e.second, a002 + config1) << lib;
            }
        }
    }

    const auto x2 = entriesOf("modlib-A041x2");
    ASSERT_EQ(x2.size(), 2u);
    EXPECT_EQ(x2[0].first, x2[1].first);
    EXPECT_NE(x2[0].first, a002);
    EXPECT_EQ(x2[0].second, config1);
    EXPECT_EQ(x2[1].second, config2);

    // A127 carries the configuration label of A002's own entry and a
    // model label of its own, the same in both its libraries.
    const auto c1 = entriesOf("modlib-A127-C052"), c2 = entriesOf("modlib-C052-A127");
    EXPECT_EQ(c1[0].second, config1);
    EXPECT_EQ(c1[0].first, c2[1].first);
    EXPECT_NE(c1[0].first, a002);

    // A125: one model label beside C052, another shared by the two C126 libraries.
    const auto p = entriesOf("modlib-C052-A125"), q = entriesOf("modlib-C126-A125"), r = entriesOf("modlib-A125-C126");
    EXPECT_EQ(p[1].second, config1);
    EXPECT_EQ(q[1].second, config1);
    EXPECT_EQ(q[1].first, r[0].first);
    EXPECT_NE(p[1].first, q[1].first);

    const auto s = entriesOf("modlib-A124-C052");
    EXPECT_NE(s[0].first, a002);
    EXPECT_EQ(s[0].second, config1);

    // The leakage-integral builds: two builds under the two configuration
    // labels, or one build under both; a build's model label is the same in
    // every library.
    const auto l1 = entriesOf("modlib-A036-A035"), l2 = entriesOf("modlib-A035x2"), l3 = entriesOf("modlib-A032x2"),
               l4 = entriesOf("modlib-A037-A038");
    for (const auto *l : {&l1, &l2, &l3, &l4}) {
        ASSERT_EQ(l->size(), 2u);
        EXPECT_EQ((*l)[0].second, config1);
        EXPECT_EQ((*l)[1].second, config2);
    }
    EXPECT_EQ(l1[1].first, l2[0].first);
    EXPECT_EQ(l2[0].first, l2[1].first);
    EXPECT_EQ(l3[0].first, l3[1].first);
    std::vector<std::string> models = {a002, l1[0].first, l1[1].first, l3[0].first, l4[0].first, l4[1].first};
    std::sort(models.begin(), models.end());
    EXPECT_EQ(std::adjacent_find(models.begin(), models.end()), models.end()) << "one model label per build";
}

// The charge-port libraries: A059's builds of the older release, A043's of
// the newer; A059, A043, A045 and A132 under the family's first
// configuration label, A060, A062, A042 and A044 under the second. A build
// keeps one model label in every library, except that A044's two copies and A060's
// two have entries of their own.
TEST(FetLibraries, ChargePortLibraries) {
    const std::map<std::string, std::pair<std::string, std::vector<std::string>>> expected = {
        {"modlib-A059-A060", {"older", {"A059", "A060"}}}, {"modlib-A059-A062", {"older", {"A059", "A062"}}},
        {"modlib-A060", {"older", {"A060"}}},              {"modlib-A042-A043", {"newer", {"A042", "A043"}}},
        {"modlib-A043-A044", {"newer", {"A043", "A044"}}}, {"modlib-A045-A044", {"newer", {"A045", "A044"}}},
        {"modlib-A132", {"newer", {"A132"}}},
    };
    const std::string config1 = entriesOf("modlib-A041x2")[0].second, config2 = entriesOf("modlib-A041x2")[1].second;
    std::map<std::string, std::vector<std::string>> models;  // build -> first groups (model labels) of its entries
    for (const auto &[lib, want] : expected) {
        const host::Manifest m = modtest::manifestOf(libraryPath(lib));
        EXPECT_EQ(m.release, want.first) << lib;
        std::vector<std::string> got;
        for (const auto &mod : m.modules) {
            got.push_back(mod.build);
            EXPECT_EQ(mod.events, 1) << lib;
            EXPECT_EQ(mod.ports, (std::vector<std::string>{"d", "g", "s", "b", "gfe", "qin"})) << lib;
            EXPECT_EQ(mod.aux, 4) << lib;
        }
        EXPECT_EQ(got, want.second) << lib;
        for (const Entry &e : entriesOf(lib)) {
            const bool first = e.build == "A059" || e.build == "A043" || e.build == "A045" || e.build == "A132";
            EXPECT_EQ(e.second, first ? config1 : config2) << lib << " " << e.build;
            models[e.build].push_back(e.first);
        }
    }
    for (const char *b : {"A059", "A043"}) {
        ASSERT_EQ(models[b].size(), 2u);
        EXPECT_EQ(models[b][0], models[b][1]) << b;
    }
    for (const char *b : {"A044", "A060"}) {
        ASSERT_EQ(models[b].size(), 2u);
        EXPECT_NE(models[b][0], models[b][1]) << b;
    }
    std::vector<std::string> all;
    for (const auto &[b, c] : models) all.insert(all.end(), c.begin(), c.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.size(), 10u) << "one model label per build and copy";
}

// The libraries of the charge-port builds that edit A059 (older release): module order; the second group: two family-A modules
// take one configuration label each, a build held twice both, and the fixed
// ones (A166, A061, A055, A056, A064, A060 the second; A054, A063, A072,
// A059 and the polarisation-port builds the first); the first group: one
// entry per copy of the builds that edit only the initial polarisation and
// the offset, except A054's, which is the
// same in modlib-A054-A056 and modlib-A054, and A060's own in
// modlib-A065-A060.
TEST(FetLibraries, ChargePortLibrariesOfTheBuildsEditingA059) {
    const std::map<std::string, std::vector<std::string>> expected = {
        {"modlib-A054-A055", {"A054", "A055"}}, {"modlib-A054-A056", {"A054", "A056"}},
        {"modlib-A055-A072", {"A055", "A072"}}, {"modlib-A057-A058", {"A057", "A058"}},
        {"modlib-A059-A061", {"A059", "A061"}}, {"modlib-A063-A064", {"A063", "A064"}},
        {"modlib-A063-A070", {"A063", "A070"}}, {"modlib-A065-A060", {"A065", "A060"}},
        {"modlib-A071-A065", {"A071", "A065"}}, {"modlib-A072-A074", {"A072", "A074"}},
        {"modlib-A066-A067", {"A066", "A067"}}, {"modlib-A066-A068", {"A066", "A068"}},
        {"modlib-A066-A069", {"A066", "A069"}}, {"modlib-A166", {"A166"}},
        {"modlib-A171", {"A171"}},              {"modlib-A167", {"A167"}},
        {"modlib-A168", {"A168"}},              {"modlib-A169", {"A169"}},
        {"modlib-A170", {"A170"}},              {"modlib-A172", {"A172"}},
        {"modlib-A173", {"A173"}},              {"modlib-A174", {"A174"}},
        {"modlib-A054", {"A054"}},              {"modlib-A055", {"A055"}},
        {"modlib-A063x2", {"A063", "A063"}},    {"modlib-A065", {"A065"}},
        {"modlib-A065-A071", {"A065", "A071"}}, {"modlib-A065x2", {"A065", "A065"}},
        {"modlib-A070x2", {"A070", "A070"}},    {"modlib-A071", {"A071"}},
        {"modlib-A072", {"A072"}},              {"modlib-A067", {"A067"}},
        {"modlib-A068", {"A068"}},              {"modlib-A068x2", {"A068", "A068"}},
        {"modlib-A069-A066", {"A069", "A066"}}, {"modlib-A069-A068", {"A069", "A068"}},
    };
    ASSERT_EQ(expected.size(), 36u);
    const std::string config1 = entriesOf("modlib-A041x2")[0].second, config2 = entriesOf("modlib-A041x2")[1].second;
    const std::set<std::string> second = {"A166", "A061", "A055", "A056", "A064", "A060"};
    const std::set<std::string> first = {"A054", "A063", "A072", "A059", "A170", "A168",
                                         "A169", "A167", "A172", "A173", "A174"};
    std::map<std::string, std::map<std::string, std::string>> firstGroups;  // build -> library -> group
    for (const auto &[lib, builds] : expected) {
        modtest::expectModules(libraryPath(lib), "older", builds);
        const auto e = entriesOf(lib);
        if (e.size() == 2) {
            EXPECT_NE(e[0].second, e[1].second) << lib << ": one configuration label each";
        }
        const bool twice = e.size() == 2 && e[0].build == e[1].build;
        for (const Entry &x : e) {
            EXPECT_TRUE(x.second == config1 || x.second == config2) << lib;
            if (!twice && second.count(x.build)) {
                EXPECT_EQ(x.second, config2) << lib << " " << x.build;
            }
            if (!twice && first.count(x.build)) {
                EXPECT_EQ(x.second, config1) << lib << " " << x.build;
            }
            if (!twice) firstGroups[x.build][lib] = x.first;
        }
    }
    auto &a054 = firstGroups["A054"];
    EXPECT_EQ(a054["modlib-A054-A056"], a054["modlib-A054"]);
    EXPECT_NE(a054["modlib-A054-A055"], a054["modlib-A054"]);
    auto &a055 = firstGroups["A055"];
    EXPECT_EQ(std::set<std::string>({a055["modlib-A054-A055"], a055["modlib-A055-A072"], a055["modlib-A055"]}).size(),
              3u);
    const std::string a060 = firstGroups["A060"]["modlib-A065-A060"];
    for (const char *lib : {"modlib-A059-A060", "modlib-A060"})
        for (const Entry &x : entriesOf(lib)) {
            if (x.build == "A060") {
                EXPECT_NE(x.first, a060) << lib;
            }
        }
}

// Residual and Jacobian batches of one load of a module at a fixed point.
struct Loaded {
    std::vector<modtest::Batch> batches;
};

// The module's own batches (slots 1, 2, 3, 5 with 8, 3, 21 and 18 values;
// the operators load theirs through the same slots) after a
// transient load at V(d) 0.9, V(g) 1.2, V(gfe) 1.05, V(di) 0.85, V(si) 0.03.
std::vector<std::vector<double>> loadAt(const std::string &lib, size_t index, double feThick) {
    host::Library L(libraryPath(lib));
    modtest::Rig rig(L, index);
    // The device of the generic checks (tests/modules/famA/generic.params).
    modtest::ParamSet ps;
    EXPECT_TRUE(modtest::findParams("A002", ps));
    std::vector<double> reals = ps.real;
    reals[29] = feThick;
    auto inst = rig.make("X1", reals, {2, 1});
    EXPECT_EQ(rig.m.setup(*inst), 1);
    inst->finalized = true;
    host::Loader ldr(rig.sim);
    ldr.analysisMask = rig.sim.formMask({"tran"});
    rig.size(ldr);
    const std::map<std::string, double> v = {{"X1.d", 0.9}, {"X1.g", 1.2}, {"X1.gfe", 1.05}};
    for (int id = 0; id < rig.sim.numUnknowns(); ++id) {
        const std::string &n = rig.sim.unknown(id).name;
        if (v.count(n)) ldr.solution[id] = v.at(n);
        if (n.find(".di") != std::string::npos) ldr.solution[id] = 0.85;
        if (n.find(".si") != std::string::npos) ldr.solution[id] = 0.03;
    }
    rig.m.load(*inst, ldr);
    std::vector<std::vector<double>> out;
    const std::pair<int, size_t> own[] = {{1, 8}, {2, 3}, {3, 21}, {5, 18}};
    for (auto [slot, count] : own) {
        for (const host::LoadBatch &b : ldr.batches) {
            if (b.slot == slot && b.inst == inst->raw() && b.values.size() == count) {
                out.push_back(b.values);
                break;
            }
        }
    }
    rig.m.destroy(*inst);
    return out;
}

TEST(FetLibraries, BuildsLoadAsA002ExceptTheirCharges) {
    for (double thick : {1e-8, 0.0}) {
        const auto a = loadAt("modlib-C001-A002x2", 1, thick);
        ASSERT_EQ(a.size(), 4u);
        EXPECT_EQ(loadAt("modlib-C001-A002x2", 2, thick), a) << "both entries run the same code";
        EXPECT_EQ(loadAt("modlib-A041x2", 0, thick), a);
        for (auto [lib, index] : std::vector<std::pair<const char *, size_t>>{
                 {"modlib-A127-C052", 0}, {"modlib-C052-A127", 1}}) {
            const auto c = loadAt(lib, index, thick);
            ASSERT_EQ(c.size(), 4u);
            EXPECT_EQ(c[0], a[0]) << lib << ": static residuals";
            EXPECT_EQ(c[2], a[2]) << lib << ": static Jacobian";
            EXPECT_NE(c[1], a[1]) << lib << ": reactive residuals";
        }
        // A125 and A124 move the gate charge of the layer: in flow mode the
        // branch row follows; in potential mode the static loads are A002's.
        for (auto [lib, index] : std::vector<std::pair<const char *, size_t>>{
                 {"modlib-C052-A125", 1}, {"modlib-A125-C126", 0}, {"modlib-A124-C052", 0}}) {
            const auto c = loadAt(lib, index, thick);
            ASSERT_EQ(c.size(), 4u);
            if (thick == 0.0) {
                EXPECT_EQ(c[0], a[0]) << lib;
                EXPECT_EQ(c[2], a[2]) << lib;
            } else {
                EXPECT_NE(c[2], a[2]) << lib;
            }
            EXPECT_NE(c[1], a[1]) << lib;
        }
    }
}

// The leakage-integral builds (no initial step in these loads, so their
// offsets are all 0) load A002's batches but for the leakage term of the
// flow form: static rhs 6 (the g-gfe branch row) and static Jacobian 16
// (its (g, gfe) entry, 1/leakRes).
TEST(FetLibraries, LeakIntegralBuildsLoadAsA002ButTheLeakTerm) {
    const double leakRes = 1e6, vPair = 1.2 - 1.05;
    for (double thick : {1e-8, 0.0}) {
        const auto a = loadAt("modlib-C001-A002x2", 1, thick);
        ASSERT_EQ(a.size(), 4u);
        for (auto [lib, index] : std::vector<std::pair<const char *, size_t>>{{"modlib-A036-A035", 0},
                                                                             {"modlib-A036-A035", 1},
                                                                             {"modlib-A035x2", 1},
                                                                             {"modlib-A032x2", 0},
                                                                             {"modlib-A037-A038", 0},
                                                                             {"modlib-A037-A038", 1}}) {
            auto c = loadAt(lib, index, thick);
            ASSERT_EQ(c.size(), 4u) << lib;
            const std::string what = std::string(lib) + " " + std::to_string(index);
            EXPECT_EQ(c[1], a[1]) << what;
            EXPECT_EQ(c[3], a[3]) << what;
            if (thick != 0.0) {
                EXPECT_EQ(c[2][16], 1.0 / leakRes) << what;
                EXPECT_EQ(a[2][16], 0.0);
                EXPECT_NEAR(c[0][6] - a[0][6], vPair / leakRes, 1e-9 * vPair / leakRes) << what;
                c[2][16] = a[2][16];
                c[0][6] = a[0][6];
            }
            EXPECT_EQ(c[0], a[0]) << what;
            EXPECT_EQ(c[2], a[2]) << what;
        }
    }
}

// The integrator-node builds without operators: each alone in its library
// under the family's first configuration label and a model label of its
// own; A105 twice, under both configuration labels, its two entries loading
// alike.
TEST(FetLibraries, IntegratorNodeBuildsAndTheirLabels) {
    const auto ref = entriesOf("modlib-C001-A002x2");
    ASSERT_EQ(ref.size(), 3u);
    const std::string config1 = ref[1].second, config2 = ref[2].second;
    std::vector<std::string> models = {ref[1].first};
    for (const char *b : {"A219", "A217", "A218", "A220", "A221", "A224", "A225", "A178", "A176", "A205", "A206",
                          "A222", "A226", "A183", "A223", "A048", "A049", "A123"}) {
        const std::string lib = std::string("modlib-") + b;
        EXPECT_EQ(modtest::manifestOf(libraryPath(lib)).release, "older") << lib;
        const auto e = entriesOf(lib);
        ASSERT_EQ(e.size(), 1u) << lib;
        EXPECT_EQ(e[0].build, b);
        EXPECT_EQ(e[0].second, config1) << lib;
        models.push_back(e[0].first);
    }
    const auto x2 = entriesOf("modlib-A105x2");
    ASSERT_EQ(x2.size(), 2u);
    EXPECT_EQ(x2[0].build, "A105");
    EXPECT_EQ(x2[1].build, "A105");
    EXPECT_EQ(x2[0].first, x2[1].first);
    EXPECT_EQ(x2[0].second, config1);
    EXPECT_EQ(x2[1].second, config2);
    models.push_back(x2[0].first);
    std::sort(models.begin(), models.end());
    EXPECT_EQ(std::adjacent_find(models.begin(), models.end()), models.end()) << "one model label per build";

    // Both entries of modlib-A105x2 run the same code.
    const auto first = entryLoads("modlib-A105x2", "A105", 0);
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(entryLoads("modlib-A105x2", "A105", 1), first);
}

// The gate-to-bulk builds: each twice in its library, under both
// configuration labels, the two entries loading alike; A076 and A077 in one
// library under one configuration label each.
TEST(FetLibraries, GateToBulkBuildsAndTheirLabels) {
    const auto ref = entriesOf("modlib-C001-A002x2");
    ASSERT_EQ(ref.size(), 3u);
    const std::string config1 = ref[1].second, config2 = ref[2].second;
    std::vector<std::string> models;
    for (const char *b : {"A119", "A117", "A118", "A115", "A116", "A120", "A121", "A104", "A106", "A107", "A111",
                          "A112", "A113", "A122", "A114", "A108", "A109", "A075", "A076", "A110"}) {
        const std::string lib = std::string("modlib-") + b + "x2";
        EXPECT_EQ(modtest::manifestOf(libraryPath(lib)).release, "older") << lib;
        const auto e = entriesOf(lib);
        ASSERT_EQ(e.size(), 2u) << lib;
        EXPECT_EQ(e[0].build, b);
        EXPECT_EQ(e[1].build, b);
        EXPECT_EQ(e[0].first, e[1].first) << lib;
        EXPECT_EQ(e[0].second, config1) << lib;
        EXPECT_EQ(e[1].second, config2) << lib;
        models.push_back(e[0].first);
        const auto first = entryLoads(lib, b, 0);
        EXPECT_EQ(first.size(), 4u) << lib;
        EXPECT_EQ(entryLoads(lib, b, 1), first) << lib;
    }
    const auto pair = entriesOf("modlib-A076-A077");
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0].build, "A076");
    EXPECT_EQ(pair[1].build, "A077");
    EXPECT_EQ(pair[0].second, config1);
    EXPECT_EQ(pair[1].second, config2);
    EXPECT_EQ(pair[0].first, entriesOf("modlib-A076x2")[0].first);
    models.push_back(pair[1].first);
    EXPECT_EQ(entryLoads("modlib-A076-A077", "A076", 0), entryLoads("modlib-A076x2", "A076", 0));
    std::sort(models.begin(), models.end());
    EXPECT_EQ(std::adjacent_find(models.begin(), models.end()), models.end()) << "one model label per build";
}

}  // namespace
