// The builds of the gate-to-bulk frame against each other and as each
// is defined: the values each defines (bit for bit), the values each
// shares with its base (all but its edits), the node collapse of g-gfe over
// instantiation and load, and the full loads against differences.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "fet_gate_bulk_fixture.h"

namespace fama {
namespace {

using Loaded = std::map<std::string, double>;

// In the order of the fields, the second value is g, the fifth to seventh are gfe, di and si, then
// come gdum and the two branch currents iG and iGfe. The stated values below can be retraced with
// this order.
const GateBias kBias = {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03, 1.1, 1e-9, -1e-9};

struct Outcome {
    Loaded loaded;
    std::vector<double> rv;
};
// Runs one load on a new instance, so no history passes from one call to the next. A thickness of
// zero or more replaces parameter 29 after construction, which lets the load see another value
// than the instantiation did; the default of -1 leaves it alone, since zero is itself a meaningful
// value.
Outcome run(const std::string &build, const FetParams &p, const GateBias &v, double feThickAtLoad = -1.0) {
    GateBulkFet f(build, p);
    if (feThickAtLoad >= 0.0) f.inst->real(29) = feThickAtLoad;
    host::Loader ldr(f.sim);
    f.apply(ldr, v);
    f.module->load(*f.inst, ldr);
    // Both results are held by value, because the instance and its loader end with this function.
    return {f.loadedByRole(ldr), elements(f.ls().RV)};
}

// Looks a value up without adding the key to the map. A missing key marks the test as failed but
// lets it run on, so the NaN it returns only stands in for the rest of that check.
double at(const Loaded &m, const std::string &key) {
    const auto it = m.find(key);
    if (it == m.end()) {
        ADD_FAILURE() << "no value at " << key;
        return std::numeric_limits<double>::quiet_NaN();
    }
    return it->second;
}

// --- stated values -----------------------------------------------------------------

struct Stated {
    const char *build;
    const char *what;
    // Pairs of parameter index and new value, applied over the base parameters.
    std::vector<std::pair<int, double>> reals;  // parameter edits
    GateBias bias;
    // A letter for the kind (R residual, J its derivative, Q charge, C capacitance), the row, for
    // derivatives a bar and the column, then a closing digit. A row or column that is a single
    // unknown leaves the second name of its pair empty, as in "iG,".
    const char *key;
    double value;
};

TEST(GateBulkValues, TheValuesEachBuildDefines) {
    // Only g is non-zero, so the voltage across g-gfe is simply 1, 3 or 2 V.
    const GateBias v1 = {0, 1.0, 0, 0, 0, 0, 0}, v3 = {0, 3.0, 0, 0, 0, 0, 0}, v2 = {0, 2.0, 0, 0, 0, 0, 0};
    // The first puts 1.0 - 0.5 = 0.5 V across g-gfe, the second 0.2 V.
    const GateBias half = {0, 1.0, 0, 0, 0.5, 0, 0}, tenth = {0, 0.2, 0, 0, 0, 0, 0};
    // Here gfe is 1.0, si 0 and di 0.5. With 100 ohms, A108's half leaks are 0.5 * 1.0 / 100 =
    // 5e-3 to si and 0.5 * 0.5 / 100 = 2.5e-3 to di. A109 loads a fifth of each.
    const GateBias leak = {0, 1.5, 0, 0, 1.0, 0.5, 0};
    // The g-gdum equation is iG * R - (g - gdum): with 100 ohms 1e-3 * 100 - 0.5 = -0.4, and with
    // zero resistance -0.5.
    const GateBias dummy = {0, 1.0, 0, 0, 0, 0, 0, 0.5, 1e-3};
    // Two series branches: 1e-9 * 1e12 - (0.8 - 0.7) = 999.9 for g-gdum, and 2e-9 * 1e-6 - (0.75 -
    // 0.7), just short of -0.05, for gfe-gdum.
    const GateBias a110 = {0, 0.8, 0, 0, 0.75, 0, 0, 0.7, 1e-9, 2e-9};
    // The area is (r[10] - r[20]) * 0.0001 * r[17], here (2 - 1) * 0.0001 * 3 = 3e-4. A104
    // multiplies it by 1e-12, which gives 3e-16, and 6e-16 of charge at 2 V.
    const std::vector<std::pair<int, double>> geom104 = {{10, 2.0}, {20, 1.0}, {17, 3.0}};
    // The area is 0.09 * 0.0001 * 1 = 9e-6. A111 scales it by 1e-12, A112 by 1e-6, and A113 loads
    // it as it is; a multiplier of 2.5 in r[0] turns A113's 9e-6 into 2.25e-5.
    const std::vector<std::pair<int, double>> geom111 = {{10, 0.1}, {20, 0.01}, {17, 1.0}};
    // The area is 1.5 * 0.0001 * 10 = 1.5e-3, which A114 loads unscaled as its capacitance.
    const std::vector<std::pair<int, double>> geom114 = {{10, 2.0}, {20, 0.5}, {17, 10.0}};
    const Stated table[] = {
        {"A120", "charge at 1 V", {}, v1, "Q g,gfe 0", 1.0000000000000001e-36},
        {"A120", "capacitance", {}, v1, "C g,gfe|g,gfe 0", 1.0000000000000001e-36},
        {"A120", "charge at 3 V", {}, v3, "Q g,gfe 0", 3.0000000000000005e-36},
        {"A120", "no leak", {{13, 0.0}}, v3, "R g,gfe 0", 0.0},
        {"A121", "charge at 3 V", {}, v3, "Q g,gfe 0", 3.0000000000000002e-18},
        {"A121", "capacitance", {}, v3, "C g,gfe|g,gfe 0", 1e-18},
        {"A104", "capacitance", geom104, v2, "C g,gfe|g,gfe 0", 3.0000000000000004e-16},
        {"A104", "charge at 2 V", geom104, v2, "Q g,gfe 0", 6.000000000000001e-16},
        {"A104", "g-gdum equation", {{13, 100.0}}, dummy, "R iG, 0", -0.4},
        {"A104", "g-gdum current", {{13, 100.0}}, dummy, "R g,gdum 0", 1e-3},
        {"A104", "g-gdum resistance", {{13, 100.0}}, dummy, "J iG,|iG, 0", 100.0},
        {"A104", "g-gdum row", {{13, 100.0}}, dummy, "J g,gdum|iG, 0", 1.0},
        {"A104", "g-gdum pair", {{13, 100.0}}, dummy, "J iG,|g,gdum 0", -1.0},
        {"A104", "no leak on g-gfe", {}, dummy, "R g,gfe 0", 0.0},
        {"A104", "shorted g-gdum", {{13, 0.0}}, dummy, "R iG, 0", -0.5},
        {"A104", "shorted resistance", {{13, 0.0}}, dummy, "J iG,|iG, 0", 0.0},
        {"A111", "capacitance", geom111, half, "C g,gfe|g,gfe 0", 9.000000000000001e-18},
        {"A111", "charge", geom111, half, "Q g,gfe 0", 4.500000000000001e-18},
        {"A112", "capacitance", geom111, half, "C g,gfe|g,gfe 0", 9.000000000000001e-12},
        {"A113", "capacitance", geom111, half, "C g,gfe|g,gfe 0", 9.000000000000002e-06},
        {"A112", "capacitance at mult 2.5", {{10, 0.1}, {20, 0.01}, {17, 1.0}, {0, 2.5}}, half, "C g,gfe|g,gfe 0",
         2.2500000000000003e-11},
        {"A113", "capacitance at mult 2.5", {{10, 0.1}, {20, 0.01}, {17, 1.0}, {0, 2.5}}, half, "C g,gfe|g,gfe 0",
         2.2500000000000005e-05},
        {"A113", "charge of the unit area at 3 V", {{10, 1.0}, {20, 0.0}, {17, 1.0}}, v3, "Q g,gfe 0",
         0.00030000000000000003},
        {"A114", "area", geom114, tenth, "C g,gfe|g,gfe 0", 1.5e-3},
        {"A114", "zero-weighted leak", geom114, tenth, "R g,gfe 0", 0.0},
        {"A114", "its entry", geom114, tenth, "J g,gfe|g,gfe 0", 0.0},
        {"A108", "Isi", {{13, 100.0}}, leak, "R gfe,si 0", 5e-3},
        {"A108", "Idi", {{13, 100.0}}, leak, "R gfe,di 0", 2.5e-3},
        {"A108", "gfe-si conductance", {{13, 100.0}}, leak, "J gfe,si|gfe,si 0", 5e-3},
        {"A108", "gfe-di conductance", {{13, 100.0}}, leak, "J gfe,di|gfe,di 0", 5e-3},
        {"A108", "g-gfe leak", {{13, 100.0}}, leak, "R g,gfe 0", 5e-3},
        {"A108", "its conductance", {{13, 100.0}}, leak, "J g,gfe|g,gfe 0", 1e-2},
        {"A076", "Isi", {{13, 100.0}}, leak, "R gfe,si 0", 5e-3},
        {"A076", "Idi", {{13, 100.0}}, leak, "R gfe,di 0", 2.5e-3},
        {"A109", "Isi", {{13, 100.0}}, leak, "R gfe,si 0", 1e-3},
        {"A109", "Idi", {{13, 100.0}}, leak, "R gfe,di 0", 5e-4},
        {"A109", "gfe-si conductance", {{13, 100.0}}, leak, "J gfe,si|gfe,si 0", 1e-3},
        {"A075", "Isi", {{13, 100.0}}, leak, "R gfe,si 0", 1e-3},
        {"A075", "Idi", {{13, 100.0}}, leak, "R gfe,di 0", 5e-4},
        {"A075", "g-gfe leak", {{13, 100.0}}, leak, "R g,gfe 0", 5e-3},
        {"A075", "its conductance", {{13, 100.0}}, leak, "J g,gfe|g,gfe 0", 1e-2},
        {"A077", "Isi", {{13, 1e6}}, {0, 0, 0, 0, 1.0, 0, 0}, "R gfe,si 0", 1e-6},
        {"A077", "gfe-si conductance", {{13, 1e6}}, {0, 0, 0, 0, 1.0, 0, 0}, "J gfe,si|gfe,si 0", 1e-6},
        {"A076", "Isi", {{13, 1e6}}, {0, 0, 0, 0, 1.0, 0, 0}, "R gfe,si 0", 5e-7},
        {"A076", "gfe-si conductance", {{13, 1e6}}, {0, 0, 0, 0, 1.0, 0, 0}, "J gfe,si|gfe,si 0", 5e-7},
        {"A110", "g-gdum equation", {{13, 1e12}}, a110, "R iG, 0", 999.9000000000001},
        {"A110", "gfe-gdum equation", {{13, 1e12}}, a110, "R iGfe, 0", -0.049999999999998046},
        {"A110", "g-gdum resistance", {{13, 1e12}}, a110, "J iG,|iG, 0", 1e12},
        {"A110", "gfe-gdum resistance", {{13, 1e12}}, a110, "J iGfe,|iGfe, 0", 1e-6},
        {"A110", "g-gdum current", {{13, 1e12}}, a110, "R g,gdum 0", 1e-9},
        {"A110", "gfe-gdum current", {{13, 1e12}}, a110, "R gfe,gdum 0", 2e-9},
        {"A110", "gfe-gdum row", {{13, 1e12}}, a110, "J gfe,gdum|iGfe, 0", 1.0},
        {"A110", "gfe-gdum pair", {{13, 1e12}}, a110, "J iGfe,|gfe,gdum 0", -1.0},
    };
    for (const Stated &s : table) {
        // Each row starts from the base parameters again, so the edits of one row never reach the
        // next.
        FetParams p = baseParams();
        for (const auto &[k, x] : s.reals) p.r[k] = x;
        const Outcome r = run(s.build, p, s.bias);
        const double got = at(r.loaded, s.key);
        // The match is bit for bit, so the order of the multiplications counts. The stated
        // literals carry the rounding, as in 3.0000000000000004e-16 where the exact product would
        // be 3e-16.
        EXPECT_TRUE(sameBits(got, s.value)) << s.build << " " << s.what << ": " << got << " against " << s.value;
    }
    // A120's capacitance is the double product of 1e-18 and 1e-18.
    EXPECT_TRUE(sameBits(1.0000000000000001e-36, 0x1.54484932d2e73p-120));
    // A114's charge "within floating-point error"; with leakRes 0 its
    // zero-weighted leak is NaN.
    FetParams p = baseParams();
    p.r[10] = 2.0;
    p.r[20] = 0.5;
    p.r[17] = 10.0;
    // The area 1.5e-3 at 0.2 V gives 3e-4; the tolerance is relative, one part in 1e12.
    EXPECT_NEAR(at(run("A114", p, {0, 0.2, 0, 0, 0, 0, 0}).loaded, "Q g,gfe 0"), 3e-4, 1e-12 * 3e-4);
    // In IEEE arithmetic 0.2 / 0.0 is infinite, and zero times infinity is NaN. A zero weight
    // therefore does not remove the leak when the resistance is zero.
    p.r[13] = 0.0;
    const Loaded z = run("A114", p, {0, 0.2, 0, 0, 0, 0, 0}).loaded;
    EXPECT_TRUE(std::isnan(at(z, "R g,gfe 0")));
    EXPECT_TRUE(std::isnan(at(z, "J g,gfe|g,gfe 0")));
}

TEST(GateBulkValues, TheLayersCapacitanceAtZeroPolarisation) {
    // No channel charge (an unreachable threshold, no body factor, no
    // fringe offset): P = 0, E'(0) = 2a = -1.5, Cfe = 1/(E'*feThick) = -1/3.
    FetParams p = baseParams();
    p.r[16] = 1000.0;
    p.r[23] = 0.0;
    p.r[7] = 0.0;
    p.r[9] = 1.0;
    p.r[11] = 1.0;
    // With this thickness E' * feThick is -1.5 * 2 = -3. The result is one correctly rounded
    // division, so it can be compared bitwise with -1.0 / 3.0.
    p.r[29] = 2.0;
    const Outcome r = run("A075", p, {0, 1.0, 0, 0, 0, 0, 0});
    // The closed form holds only at this zero, so it is checked before the values that rest on it.
    EXPECT_EQ(r.rv[26], 0.0);
    EXPECT_TRUE(sameBits(r.rv[0], -1.0 / 3.0)) << r.rv[0];
    const double area = (p.r[10] - p.r[20]) * 0.0001 * p.r[17];
    // The grouping repeats the order of evaluation: area times Cfe first, then the voltage of 1 V.
    // Another grouping could round differently and fail the bitwise match.
    EXPECT_TRUE(sameBits(at(r.loaded, "Q g,gfe 1"), (area * r.rv[0]) * 1.0));
    EXPECT_TRUE(sameBits(at(r.loaded, "C g,gfe|g,gfe 1"), area * r.rv[0]));
    for (const char *x : {"gfe", "si", "di", "d", "s", "b"}) EXPECT_EQ(at(r.loaded, std::string("C g,gfe|") + x + ", 1"), 0.0) << x;
    // A109 there: the area itself, no factor Cfe.
    const Outcome a109 = run("A109", p, {0, 1.0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(sameBits(at(a109.loaded, "Q g,gfe 0"), area * 1.0));
    // All of the variables agree exactly, so the two builds part only in what they load from them.
    EXPECT_EQ(a109.rv, r.rv);
}

// --- each build against its base ----------------------------------------------------

// The map with a row's name replaced (the gate charge's gfe,b as g,b).
Loaded renamed(const Loaded &m, const std::string &from, const std::string &to) {
    Loaded out;
    for (const auto &[key, x] : m) {
        std::string k = key;
        // The leading blank ties the match to the start of the row name, since a column follows a
        // bar instead. So "C gfe,b|gfe, 1" becomes "C g,b|gfe, 1" and its column keeps its name;
        // at + 1 steps over the blank.
        if (const size_t at = k.find(" " + from); at != std::string::npos) k.replace(at + 1, from.size(), to);
        out[k] = x;
    }
    return out;
}
// The keys at which two maps differ: present in one only, or other bits.
std::set<std::string> differing(const Loaded &a, const Loaded &b) {
    std::set<std::string> out;
    for (const auto &[k, x] : a)
        if (!b.count(k) || !sameBits(x, b.at(k))) out.insert(k);
    // Only the keys missing from the first map are left to find here, because the shared ones were
    // compared in the loop above.
    for (const auto &[k, x] : b)
        if (!a.count(k)) out.insert(k);
    return out;
}

TEST(GateBulkBuilds, EachBuildLoadsItsBasesValuesButItsEdits) {
    using S = std::set<std::string>;
    const S charge = {"Q g,gfe 0", "C g,gfe|g,gfe 0"};
    const S leakAndCharge = {"R g,gfe 0", "J g,gfe|g,gfe 0", "Q g,gfe 0", "C g,gfe|g,gfe 0"};
    const S dummyPath = {"R iG, 0",         "R iGfe, 0",          "R g,gdum 0",         "R gfe,gdum 0",
                         "J iG,|iG, 0",     "J iGfe,|iGfe, 0",    "J g,gdum|iG, 0",     "J iG,|g,gdum 0",
                         "J gfe,gdum|iGfe, 0", "J iGfe,|gfe,gdum 0"};
    // Four keys of the leak and charge plus the ten of the dummy path. The base has no dummy
    // branches, so those ten differ by being present on one side only.
    S a104 = leakAndCharge;
    a104.insert(dummyPath.begin(), dummyPath.end());
    const S inner = {"R gfe,si 0", "R gfe,di 0", "J gfe,si|gfe,si 0", "J gfe,di|gfe,di 0"};
    S a108 = inner;
    a108.insert({"R g,gfe 0", "J g,gfe|g,gfe 0"});
    // The charge moves from the keys ending in 0 to those ending in 1. Both forms belong to the
    // set, because each exists in one of the two builds only. The six node entries added below
    // bring it to ten.
    S a075 = {"Q g,gfe 0", "Q g,gfe 1", "C g,gfe|g,gfe 0", "C g,gfe|g,gfe 1"};
    for (const char *x : {"gfe", "si", "di", "d", "s", "b"}) a075.insert(std::string("C g,gfe|") + x + ", 1");
    struct Case {
        const char *build, *base;
        bool gateRowMoves;  // the base's gate charge on gfe-b, the build's on g-b
        S edits;
    };
    // Each build is compared with its direct base only, so edits add up along a chain such as
    // A077, A076, A075, A109, A108, A114, A122, A119. A change to one build can also show up in
    // the row of any build based on it.
    const Case cases[] = {
        {"A117", "A119", false, charge},   {"A118", "A119", false, charge},
        {"A115", "A119", true, charge},    {"A116", "A115", false, charge},
        {"A120", "A119", true, leakAndCharge}, {"A121", "A120", false, charge},
        {"A104", "A119", true, a104},      {"A106", "A104", false, charge},
        {"A107", "A106", false, charge},   {"A111", "A119", true, charge},
        {"A112", "A111", false, charge},   {"A113", "A111", false, charge},
        {"A122", "A119", true, leakAndCharge},
        {"A114", "A122", false, {"J g,gfe|g,gfe 0", "Q g,gfe 0", "C g,gfe|g,gfe 0"}},
        {"A108", "A114", false, a108},     {"A109", "A108", false, inner},
        {"A075", "A109", false, a075},     {"A076", "A075", false, inner},
        {"A077", "A076", false, inner},    {"A110", "A122", false, dummyPath},
    };
    const Outcome ref = run("A119", baseParams(), kBias);
    for (const Case &c : cases) {
        const Outcome b = run(c.build, baseParams(), kBias);
        Loaded base = run(c.base, baseParams(), kBias).loaded;
        // Without the renaming every gate charge entry would differ twice, once under each row
        // name, and hide the edits.
        if (c.gateRowMoves) base = renamed(base, "gfe,b", "g,b");
        // The sets must be equal, so a listed key that does not differ fails just as an unlisted
        // one that does.
        EXPECT_EQ(differing(b.loaded, base), c.edits) << c.build << " against " << c.base;
        // Every build keeps A119's _RV at this bias, bit for bit.
        ASSERT_EQ(b.rv.size(), ref.rv.size()) << c.build;
        EXPECT_EQ(std::memcmp(b.rv.data(), ref.rv.data(), 8 * ref.rv.size()), 0) << c.build;
    }
    // The gate charge A119 loads on gfe-b is A122's on g-b, and both are qg.
    const Loaded a122 = run("A122", baseParams(), kBias).loaded;
    EXPECT_TRUE(sameBits(at(a122, "Q g,b 1"), at(ref.loaded, "Q gfe,b 1")));
    EXPECT_TRUE(sameBits(at(a122, "Q g,b 1"), ref.rv[29]));
    // A115 and A116: the charge -(C*V) and C*V, their entries -C and C.
    const Loaded a115 = run("A115", baseParams(), kBias).loaded, a116 = run("A116", baseParams(), kBias).loaded;
    // Negation only flips the sign bit, so opposite charges can be compared exactly.
    EXPECT_TRUE(sameBits(at(a115, "Q g,gfe 0"), -at(a116, "Q g,gfe 0")));
    EXPECT_TRUE(sameBits(at(a115, "C g,gfe|g,gfe 0"), -at(a116, "C g,gfe|g,gfe 0")));
    const FetParams p = baseParams();
    // Multiplied from left to right with 1e-12 last, since the next line compares the rounded
    // bits. The voltage there is 1.2 - 1.05, about 0.15 V.
    const double c = (p.r[10] - p.r[20]) * 0.0001 * p.r[17] * 1e-12;
    EXPECT_TRUE(sameBits(at(a116, "Q g,gfe 0"), c * (kBias.g - kBias.gfe)));
}

TEST(GateBulkBuilds, TheFullLoadsAgainstDifferences) {
    for (const char *build : {"A119", "A115", "A120", "A104", "A111", "A114", "A108", "A075", "A077", "A110"}) {
        GateBulkFet f(build);
        host::Loader ldr(f.sim);
        f.apply(ldr, kBias);
        // Checks the loaded derivatives against differences over the unknowns of the instance,
        // which would show an entry that no longer belongs to its residual or charge.
        expectJacobianMatchesDifferences(f.sim, *f.module, *f.inst, ldr, f.unknowns(), build);
    }
    // A075's charge depends on the nodes through the polarisation: its six
    // entries are there.
    GateBulkFet f("A075");
    host::Loader ldr(f.sim);
    f.apply(ldr, kBias);
    f.module->load(*f.inst, ldr);
    const Loaded m = f.loadedByRole(ldr);
    // These two guard against entries that are present but zero, as they are at zero polarisation
    // in the capacitance test above.
    EXPECT_NE(at(m, "C g,gfe|gfe, 1"), 0.0);
    EXPECT_NE(at(m, "C g,gfe|si, 1"), 0.0);
}

// --- the node collapse of g-gfe ----------------------------------------------------

TEST(GateBulkCollapse, TheStateOfInstantiationAgainstEveryLoad) {
    for (const char *build : {"A111", "A112", "A113", "A114", "A108", "A109", "A075", "A076", "A077"}) {
        for (const CollapseCase &cc : collapseCases(1e-9)) {
            FetParams p = baseParams();
            // The fixture finalizes with this thickness, and the collapse state is fixed then. The
            // parameter is changed only afterwards, so state and load can disagree.
            p.r[29] = cc.atFinalize;
            GateBulkFet f(build, p);
            EXPECT_EQ(f.ls().frameBytes[0], cc.collapsed ? 1 : 0);
            f.inst->real(29) = cc.atLoad;
            const std::string &want = cc.want;
            const double atLoad = cc.atLoad;
            const std::string what = std::string(build) + " " + cc.what;
            // The second loader takes residuals only, so that the report is checked on both load
            // paths.
            host::Loader ldr(f.sim), rhs(f.sim, host::Loader::Mode::RhsOnly);
            f.apply(ldr, kBias);
            f.apply(rhs, kBias);
            for (int k = 0; k < 5; ++k) {
                // Loads 0 to 2 are full ones and 3 and 4 residual-only. Repeating them shows
                // whether the report comes with every load or only with the first.
                host::Loader &l = k < 3 ? ldr : rhs;
                l.clearRecords();
                // Messages pile up in the sim, so the count before the load separates this load's
                // messages from the earlier ones.
                const size_t before = f.sim.messages.size();
                k < 3 ? f.module->load(*f.inst, l) : f.module->loadRhs(*f.inst, l);
                // The load completes.
                EXPECT_EQ(f.batch(l, 2).size(), 4u) << what;
                expectCollapseReport(f.sim, before, want, f.raw(), l, what + " load " + std::to_string(k));
            }
            // The values of an instance whose state agrees with the load.
            FetParams q = baseParams();
            // The reference instance is finalized with the thickness of the load. Equal maps then
            // mean that the loaded values follow the thickness at load, whatever state the
            // instantiation left.
            q.r[29] = atLoad;
            ldr.clearRecords();
            // A full load again, because the last two in the loop were residual-only and carry no
            // derivatives to compare.
            f.module->load(*f.inst, ldr);
            EXPECT_EQ(f.loadedByRole(ldr), run(build, q, kBias).loaded) << what;
        }
    }
}

TEST(GateBulkCollapse, TheZeroPathLoadsNothingOnTheGateBranch) {
    for (const char *build : {"A111", "A114", "A108", "A075"}) {
        GateBulkFet f(build);
        host::Loader ldr(f.sim);
        f.apply(ldr, kBias);
        f.module->load(*f.inst, ldr);
        // Read before the sweep, as the values that the zero path must leave in place.
        const double gain = f.rv(0), tunnel = f.rv(19);
        // The field has to be non-zero here, or its zero after the sweep would show nothing.
        EXPECT_NE(f.rv(5), 0.0);
        // Swept to zero: the four (A075: eight) g-gfe values 0.0, the field
        // a held zero, the inverse slope and the tunnelling value kept.
        f.inst->real(29) = 0.0;
        // Both settings are tried, so the zero path must hold whether the next load repeats the
        // parameter-only code or skips it.
        for (int flag : {1, 0}) {
            f.module->forceExecInvarCode(*f.inst, flag);
            ldr.clearRecords();
            f.module->load(*f.inst, ldr);
            for (const auto &[k, x] : f.loadedByRole(ldr))
                if (k.find(" g,gfe") != std::string::npos) {
                    EXPECT_EQ(x, 0.0) << build << " " << k;
                }
            EXPECT_EQ(f.rv(5), 0.0);
            EXPECT_EQ(f.ls().held[2], 0.0);
            EXPECT_EQ(f.rv(0), gain) << build;
            EXPECT_EQ(f.rv(19), tunnel) << build;
        }
        // The inner-gate leaks stay.
        if (std::string(build) == "A108") {
            // Half of 1.05 - 0.03 over the base resistance of 1e6, about 5.1e-7. It is written in
            // the order of evaluation because the comparison is exact.
            EXPECT_EQ(at(f.loadedByRole(ldr), "R gfe,si 0"), ((kBias.gfe - kBias.si) * 0.5) / 1e6);
        }
    }
    // Without the collapse a zero feThick changes no loaded value and sends
    // nothing.
    FetParams p = baseParams();
    p.r[29] = 0.0;
    EXPECT_EQ(run("A119", p, kBias).loaded, run("A119", baseParams(), kBias).loaded);
    EXPECT_EQ(run("A122", p, kBias).loaded, run("A122", baseParams(), kBias).loaded);
}

TEST(GateBulkCollapse, ACloneKeepsItsSourcesState) {
    for (const char *build : {"A111", "A114"}) {
        FetParams p = baseParams();
        p.r[29] = 0.0;
        GateBulkFet f(build, p);
        auto c = f.module->clone(*f.inst, "X1_clone");
        ASSERT_NE(c, nullptr);
        // The state is copied from the source, which was finalized at zero thickness, and is not
        // worked out anew for the clone.
        EXPECT_EQ(f.viewOf(*c).frameBytes[0], 1);
        // Only the clone gets a thickness, so it now loads uncollapsed against a collapsed state,
        // while its source stays in agreement with itself.
        c->real(29) = 1e-8;
        host::Loader ldr(f.sim);
        f.apply(ldr, kBias);
        f.module->load(*c, ldr);
        EXPECT_EQ(f.sim.messages.size(), 1u) << build;
        // A failed expectation does not stop the test, so the list is checked again before its
        // first element is read.
        if (!f.sim.messages.empty()) {
            // The message must name the clone and not the instance it was copied from.
            EXPECT_EQ(f.sim.messages[0].inst, c->raw());
        }
        f.module->destroy(*c);
        // Resets, restores and forced passes of the parameter-only code
        // (flagged and flag-clear loads) leave the source's state as it was.
        f.module->resetMemoryStates(*f.inst);
        EXPECT_EQ(f.ls().frameBytes[0], 1) << build << " after the reset";
        // The snapshot is taken from the same instance, so the restore itself succeeds and only
        // its effect on the collapse state is in question.
        EXPECT_TRUE(f.module->restore(*f.inst, f.module->save(*f.inst))) << build;
        EXPECT_EQ(f.ls().frameBytes[0], 1) << build << " after the restore";
        for (int flag : {1, 0}) {
            f.module->forceExecInvarCode(*f.inst, flag);
            ldr.clearRecords();
            f.module->load(*f.inst, ldr);
            // The state belongs to the instantiation, so rerunning the parameter-only code must
            // not decide it again.
            EXPECT_EQ(f.ls().frameBytes[0], 1) << build << " after a forced pass, flag " << flag;
        }
    }
}

}  // namespace
}  // namespace fama

#endif
