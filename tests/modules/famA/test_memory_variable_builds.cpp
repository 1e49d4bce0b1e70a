// A194's further builds through their libraries: each against A194 over one
// call sequence at unit coefficients, their initial voltages, the
// polarisation and branch row at the initial step, the pairs that load
// alike, the independence from the offset, the integral and the initial
// step, zeros and NaN through zero weights, the saved states of the builds
// without the event, the null-descriptor lines and the libraries' entries.
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "fet_library_rig.h"
#include "vkr/serialize.h"

namespace fetrig {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char *const kBuilds[] = {"A190", "A196", "A197", "A185", "A187", "A200", "A201",
                               "A202", "A203", "A198", "A199", "A080", "A081", "A102",
                               "A096", "A103", "A209", "A210", "A211", "A215", "A216"};
const std::set<std::string> kNoEvent = {"A102", "A096", "A103", "A211"};

// feCoeffE = feCoeffP = feThick = 1.
std::vector<double> unitReals() {
    std::vector<double> r = deviceReals();
    r[9] = r[11] = r[29] = 1.0;
    return r;
}

// The layer's `_RV` slots and the loads its edits reach: rhs_br and
// jac_br__gfe ... jac_br__b.
const std::set<int> kLayerSlots = {kPInit, kPInit3, kPInit4, kVfeInit, kQginit, kQgnet, kPol, 32, 33, kFeField,
                                   kVfe,   kFeLawA, kFeLawB};
Loads withoutBranchRow(Loads l) {
    l.rhs[6] = 0.0;
    if (!l.jac.empty())
        for (int k = 10; k < 16; ++k) l.jac[k] = 0.0;
    return l;
}

// Over the call sequence at unit coefficients every build loads A194's
// values but rhs_br and jac_br__gfe ... jac_br__b (jac_br__idt 0 in both,
// the integral's own loads the same) and keeps A194's `_RV` but the
// layer's slots.
TEST(MemoryVariableBuilds, EachLoadsA194sValuesButTheBranchRow) {
    const auto ref = runSequence("A194", unitReals());
    for (const char *b : kBuilds) {
        const auto got = runSequence(b, unitReals());
        ASSERT_EQ(got.size(), ref.size());
        for (size_t k = 0; k < got.size(); ++k) {
            const std::string what = std::string(b) + " step " + std::to_string(k);
            EXPECT_EQ(withoutBranchRow(got[k].full), withoutBranchRow(ref[k].full)) << what;
            EXPECT_EQ(withoutBranchRow(got[k].rhs), withoutBranchRow(ref[k].rhs)) << what;
            EXPECT_TRUE(sameBits(got[k].full.jac[17], 0.0)) << what;
            for (int i = 0; i < kNumRV; ++i) {
                if (!kLayerSlots.count(i)) {
                    EXPECT_TRUE(sameBits(got[k].rv[i], ref[k].rv[i])) << what << " slot " << i;
                }
            }
        }
    }
}

// The initial voltages at unit coefficients; the "+0" builds' is +0.0.
TEST(MemoryVariableBuilds, InitialVoltages) {
    std::map<std::string, double> want = {
        {"A190", -0.80859375}, {"A187", -0.80859375}, {"A081", -0.80859375}, {"A102", -0.80859375},
        {"A096", -0.80859375}, {"A210", -0.80859375}, {"A080", 0.80859375},  {"A103", 0.80859375},
        {"A185", -0.9593058660514643},
    };
    for (const char *b : {"A196", "A197", "A200", "A201", "A202", "A203", "A198", "A199", "A209", "A211", "A215",
                          "A216"})
        want[b] = 0.0;
    for (const auto &[b, v] : want) {
        Device dev(b, unitReals());
        dev.loadAt(points()[0]);
        EXPECT_TRUE(sameBits(dev.rv(kVfeInit), v)) << b << " " << dev.rv(kVfeInit);
    }
}

// The polarisation at the load at the initial step (the builds without the
// event at every load), and the branch row's node columns there: 0.0 where
// the offset takes the gate charge's derivatives.
TEST(MemoryVariableBuilds, TheInitialStepLoad) {
    const double P11 = deviceReals()[11];
    // pol = a*P11 + c*Qg/A + d*P11/A (the form each build states).
    struct Case {
        const char *build;
        double a, c, d;
        bool nodeColumnsZero;
    };
    const Case cases[] = {
        {"A190", -0.75, 0, 0, true}, {"A200", -1, 0, 0, true},    {"A201", -1, 0, 0, true},
        {"A203", -1, 0, 0, true},    {"A202", 1, 0, 0, true},     {"A198", 0, 0, 0, true},
        {"A199", 0, 0, 0, true},     {"A196", 0, 1, 0, false},    {"A197", 0, 1, 0, false},
        {"A080", 0, 1, 0, false},    {"A081", 0, 1, 0, false},    {"A210", 0, 1, 0, false},
        {"A216", 0, 1, 0, false},    {"A185", -0.67, 1, 0, false}, {"A187", -0.75, 1, 0, false},
        {"A209", -1, 1, 0, false},   {"A215", 0, 1, -1, false},   {"A102", -0.75, 1, 0, false},
        {"A103", 0.75, 1, 0, false}, {"A096", 0, 1, 0, false},    {"A211", 0, 1, 0, false},
    };
    for (const Case &c : cases) {
        for (const Point &p : {points()[0], points()[3]}) {
            Device dev(c.build);
            dev.ldr.initialStep = true;
            const Loads l = dev.loadAt(p);
            const double A = dev.feArea(), qg = dev.rv(kQgCore);
            EXPECT_NEAR(dev.rv(kPol), c.a * P11 + c.c * qg / A + c.d * P11 / A, 1e-9 * P11) << c.build;
            for (int k = 10; k < 16; ++k) {
                if (c.nodeColumnsZero) {
                    EXPECT_TRUE(sameBits(l.jac[k], 0.0)) << c.build << " jac " << k;
                } else {
                    EXPECT_NE(l.jac[k], 0.0) << c.build << " jac " << k;
                }
            }
        }
    }
}

// Pairs that load alike: A200, A201 and A203 for finite non-zero feCoeffP.
TEST(MemoryVariableBuilds, A200A201AndA203AreTheSame) {
    for (double P11 : {7.07, -0.3}) {
        expectSameSequence("A200", "A201", withCoeffP(P11), "A201");
        expectSameSequence("A200", "A203", withCoeffP(P11), "A203");
    }
}

// Restores into `dst` its own saved state with the block's values (memory
// variable, then `_RV`) replaced by `values`, and clears the parameter-only
// flag: the next load neither runs the parameter-only statements nor (off
// the initial step) the event's.
void holdState(Device &dst, const std::vector<double> &values) {
    host::Snapshot snap = dst.m().save(*dst.x);
    std::copy(values.begin(), values.end(), blockValues(snap));
    ASSERT_TRUE(dst.m().restore(*dst.x, snap));
    dst.m().forceExecInvarCode(*dst.x, 0);
}
std::vector<double> heldValues(Device &dev) {
    host::Snapshot snap = dev.m().save(*dev.x);
    const double *b = blockValues(snap);
    return {b, b + 1 + kNumRV};
}

// A210 and A216 differ from A194 only in the parameter-only statements and
// the initial step: from A194's held state their loads without either are
// A194's. A211 computes what A194 computes without the event from a held
// offset 0 with A211's coefficients.
TEST(MemoryVariableBuilds, LoadsAsA194OutsideTheirEdits) {
    Device a194("A194");
    a194.ldr.initialStep = true;
    a194.loadAt(points()[0]);
    a194.ldr.initialStep = false;
    a194.loadAt(points()[3]);
    const std::vector<double> held = heldValues(a194);
    for (const char *b : {"A210", "A216"}) {
        Device dev(b), ref("A194");
        holdState(dev, held);
        holdState(ref, held);
        for (const Point &p : points()) {
            EXPECT_EQ(dev.loadAt(p), ref.loadAt(p)) << b;
            EXPECT_TRUE(sameBits(dev.rvAll(), ref.rvAll())) << b;
        }
    }
    Device a211("A211");
    a211.loadAt(points()[0]);
    std::vector<double> coeffs = heldValues(a211);
    coeffs[1 + kQginit] = 0.0;
    Device ref("A194");
    holdState(ref, coeffs);
    holdState(a211, coeffs);
    for (const Point &p : points()) EXPECT_EQ(a211.loadAt(p), ref.loadAt(p));
}

// A080, A081 and A096 load the same for any finite restored offset and any
// finite integral value; A102, A096, A103 and A211 load the same at the
// initial step as outside it.
TEST(MemoryVariableBuilds, Independence) {
    for (const char *b : {"A080", "A081", "A096"}) {
        Device dev(b);
        const Loads base = dev.loadAt(points()[1]);
        for (double q : {1e-12, -4.0, 1e150}) {
            std::vector<double> v = heldValues(dev);
            v[1 + kQginit] = q;
            holdState(dev, v);
            Point p = points()[1];
            p.idt = q;
            // The module's values (the integral's own loads follow its value).
            Loads l = dev.loadAt(p);
            l.own = base.own;
            EXPECT_EQ(l, base) << b << " offset and integral " << q;
        }
    }
    for (const char *b : {"A102", "A096", "A103", "A211"}) {
        for (const Point &p : points()) {
            Device at(b), off(b);
            at.ldr.initialStep = true;
            EXPECT_EQ(at.loadAt(p), off.loadAt(p)) << b;
        }
    }
}

// Zero weights stop no NaN: A211's offset is NaN after a NaN gate charge
// and finite again at the next load with a finite one; A210's constant
// offset is +0 whatever the gate charge.
TEST(MemoryVariableBuilds, ZeroWeightsAndNaN) {
    Point bad = points()[0];
    bad.gfe = kNaN;
    Device a211("A211");
    a211.loadAt(bad);
    EXPECT_TRUE(std::isnan(a211.rv(kQginit)));
    a211.loadAt(points()[1]);
    EXPECT_TRUE(std::isfinite(a211.rv(kQginit)));
    Device a210("A210");
    a210.ldr.initialStep = true;
    a210.loadAt(bad);
    EXPECT_TRUE(sameBits(a210.rv(kQginit), 0.0));
}

// The builds without the event save no event array and a 944-byte module
// part; the descriptor's event count 1 stops at the record's slots.
TEST(MemoryVariableBuilds, SavedStatesWithoutTheEvent) {
    for (const char *b : {"A102", "A096", "A103", "A211"}) {
        Device dev(b);
        expectSavedWithoutEvents(dev, b);
        host::Snapshot snap = dev.m().save(*dev.x);
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(host::Module::serializeOlderState(snap, f, 0), 0);
        EXPECT_EQ(std::ftell(f), 944 + 32) << b;
        std::fclose(f);
    }
}

// The null-descriptor assertion's line: 4737 (A210, A215, A216), 4746
// (A211), A194's 4762 (the others).
TEST(MemoryVariableBuildsDeathTest, NullDescriptorLines) {
    const std::pair<const char *, int> lines[] = {
        {"A210", 4737}, {"A215", 4737}, {"A216", 4737}, {"A211", 4746}, {"A190", 4762}, {"A102", 4762}};
    for (auto [b, line] : lines) expectNullDescriptorLine(b, line);
}

// The libraries: one module each under A194's (first) configuration label unless
// stated; A080 second with one entry in both its pairs; A081 one entry in
// its three; A102 one entry in its three; A103 second with another entry in
// each pair; A096 under another entry in each of its two libraries, A095
// second beside it.
TEST(MemoryVariableBuilds, LibrariesAndTheirEntries) {
    LibraryTable expected = {
        {"modlib-A080-A081", {{"A080", 2}, {"A081", 1}}}, {"modlib-A081-A080", {{"A081", 1}, {"A080", 2}}},
        {"modlib-A081", {{"A081", 1}}},                   {"modlib-A102-A103", {{"A102", 1}, {"A103", 2}}},
        {"modlib-A103-A102", {{"A103", 2}, {"A102", 1}}}, {"modlib-A102", {{"A102", 1}}},
        {"modlib-A095-A096", {{"A095", 2}, {"A096", 1}}}, {"modlib-A096", {{"A096", 1}}},
    };
    for (const char *b : {"A190", "A196", "A197", "A185", "A187", "A200", "A201", "A202", "A203", "A198", "A199",
                          "A209", "A210", "A211", "A215", "A216"})
        expected["modlib-" + std::string(b)] = {{b, 1}};
    EXPECT_EQ(expected.size(), 24u);
    auto entries = expectEntries(expected, kNoEvent);
    for (const char *b : {"A080", "A081", "A102"}) EXPECT_EQ(entries[b].size(), 1u) << b;
    for (const char *b : {"A103", "A096"}) EXPECT_EQ(entries[b].size(), 2u) << b;
}

}  // namespace
}  // namespace fetrig
