// The initial-step frame's variants through their libraries: the 113-slot
// map (A151 and its builds), the builds without the initial-step event
// (A184, A186, A212), the integral whole in the net charge, the charges
// with the added overlap loaded, the memory-variable integrand (A194 and its
// builds); each against its reference over one call sequence, the stated
// values at unit coefficients and at the initial step, and the saved states.
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "fet_library_rig.h"
#include "vkr/serialize.h"

namespace fetrig {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The `_RV` slots of the gate layer in the two maps.
struct LayerSlots {
    int feField, pol, qg, Qginit, Qgnet, vFe, feA, feB, pInit, vFeInit;
};
constexpr LayerSlots k117 = {kFeField, kPol, kQgCore, kQginit, kQgnet, kVfe, kFeLawA, kFeLawB, kPInit, kVfeInit};
constexpr LayerSlots k113 = {4, 28, 32, 34, 40, 61, 79, 80, -1, -1};
const std::set<std::string> kMap113 = {"A151", "A182", "A204"};
const LayerSlots &slotsOf(const std::string &b) { return kMap113.count(b) ? k113 : k117; }

// The slot in the 117-slot map of reference slot s.
int shifted(int s) { return s < 24 ? s : s < 49 ? s + 3 : s + 4; }

// The loads of the branch row that the layer's edits reach: rhs_br and
// jac_br__gfe ... jac_br__b, and jac_br__idt where the integral enters the
// net charge whole (zeroed here, for comparing the rest).
Loads withoutBranchRow(Loads l, bool idtToo = false) {
    l.rhs[6] = 0.0;
    if (!l.jac.empty()) {
        for (int k = 10; k < 16; ++k) l.jac[k] = 0.0;
        if (idtToo) l.jac[17] = 0.0;
    }
    return l;
}

// A186 keeps A151's quantities in its 117-slot map: every channel and
// charge slot of A151 equals its shifted slot of A186 bit for bit (outside
// the initial step, where both offsets are 0 until A186's flagged load).
TEST(InitialStepVariants, TheTwoMapsHoldTheSameQuantities) {
    const std::set<int> layer = {4, 21, 28, 29, 30, 34, 40, 61};
    for (const Point &p : points()) {
        Device a("A151"), b("A186");
        a.loadAt(p);
        b.loadAt(p);
        for (int s = 0; s < 113; ++s) {
            if (layer.count(s)) continue;
            EXPECT_TRUE(sameBits(a.rv(s), b.rv(shifted(s)))) << "reference slot " << s;
        }
    }
}

// One core: A194's (and A204's) channel and charge rows are A090's bit for
// bit; A151's static rows too, while its charges carry the added overlap
// taken out: reactive 0 and 1 A090's plus W*C*(V(gfe) - V(x)), their
// entries against gfe and x A090's plus and minus W*C, the others equal.
TEST(InitialStepVariants, ChannelAndChargeRowsAgainstA090) {
    const std::vector<double> r = deviceReals();
    const double WC = r[17] * r[8];
    for (size_t k = 0; k < points().size(); ++k) {
        const Point &p = points()[k];
        Device a090("A090"), a194("A194"), a204("A204"), a151("A151");
        const Loads ref = a090.loadAt(p);
        expectChannelRowsEqual(ref, a194.loadAt(p), "A194 point " + std::to_string(k));
        expectChannelRowsEqual(ref, a204.loadAt(p), "A204 point " + std::to_string(k));
        const Loads l = a151.loadAt(p);
        EXPECT_TRUE(sameBits(head(l.rhs, 6), head(ref.rhs, 6)));
        EXPECT_TRUE(sameBits(head(l.jac, 10), head(ref.jac, 10)));
        EXPECT_TRUE(sameBits(l.qrhs[0], ref.qrhs[0] + r[17] * ((p.gfe - p.si) * r[8])));
        EXPECT_TRUE(sameBits(l.qrhs[1], (p.gfe - p.di) * r[8] * r[17] + ref.qrhs[1]));
        const std::map<int, double> moved = {{0, WC}, {1, -WC}, {6, WC}, {8, -WC}, {12, -2 * WC}, {13, WC}, {14, WC}};
        for (int j = 0; j < 18; ++j) {
            if (auto it = moved.find(j); it != moved.end()) {
                EXPECT_NEAR(l.qjac[j], ref.qjac[j] + it->second, 1e-9 * std::fabs(WC)) << "qjac " << j;
            } else {
                EXPECT_TRUE(sameBits(l.qjac[j], ref.qjac[j])) << "qjac " << j;
            }
        }
    }
}

// A204 is A151 with the charges with overlap loaded: every other value the
// same over the call sequence; with overlapCapAdd = 0 the same values
// (zeros of either sign alike).
TEST(InitialStepVariants, A204LoadsA151sValuesButTheCharges) {
    auto withoutCharges = [](Loads l) {
        l.qrhs.assign(l.qrhs.size(), 0.0);
        l.qjac.assign(l.qjac.size(), 0.0);
        return l;
    };
    const auto a = runSequence("A151", deviceReals()), b = runSequence("A204", deviceReals());
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(withoutCharges(a[k].full), withoutCharges(b[k].full)) << k;
        EXPECT_TRUE(sameBits(a[k].rv, b[k].rv)) << k;
    }
    std::vector<double> r = deviceReals();
    r[8] = 0.0;
    const auto c = runSequence("A151", r), d = runSequence("A204", r);
    for (size_t k = 0; k < c.size(); ++k) {
        EXPECT_TRUE(c[k].full.qrhs == d[k].full.qrhs) << k;
        EXPECT_TRUE(c[k].full.qjac == d[k].full.qjac) << k;
    }
}

// A182's offset term ((gateLength - lengthReduction)*(-0.0001))*gateWidth
// times the root is A151's (+1e-4) negated exactly; outside the initial step
// both load the same.
TEST(InitialStepVariants, A182NegatesA151sOffsetTerm) {
    for (const Point &p : points()) {
        Device a("A151"), b("A182");
        EXPECT_EQ(a.loadAt(p), b.loadAt(p));
        a.ldr.initialStep = b.ldr.initialStep = true;
        a.loadAt(p);
        b.loadAt(p);
        const std::vector<double> r = deviceReals();
        const double root = std::sqrt((-0.5 * a.rv(k113.feA)) / a.rv(k113.feB));
        const double t = (((r[10] - r[20]) * 1e-4) * r[17]) * root;
        EXPECT_TRUE(sameBits(a.rv(k113.Qginit), a.rv(k113.qg) + t));
        EXPECT_TRUE(sameBits(b.rv(k113.Qginit), b.rv(k113.qg) + -t));
    }
}

// Builds against their references over the call sequence: A194's builds
// load A194's values but rhs_br and jac_br__gfe ... jac_br__b (jac_br__idt
// equal: 0); A182 A151's, A184 and A186 A181's but the branch row.
TEST(InitialStepVariants, EachLoadsItsReferencesValuesButTheBranchRow) {
    const std::pair<const char *, std::vector<const char *>> groups[] = {
        {"A194", {"A193", "A192", "A191", "A189", "A083", "A082", "A188"}},
        {"A151", {"A182"}},
        {"A181", {"A184", "A186"}},
    };
    for (const auto &[ref, builds] : groups) {
        const auto a = runSequence(ref, deviceReals());
        const bool idt = std::string(ref) != "A194";
        for (const char *b : builds) {
            const auto x = runSequence(b, deviceReals());
            for (size_t k = 0; k < a.size(); ++k) {
                EXPECT_EQ(withoutBranchRow(x[k].full, idt), withoutBranchRow(a[k].full, idt)) << b << " step " << k;
                EXPECT_EQ(withoutBranchRow(x[k].rhs, idt), withoutBranchRow(a[k].rhs, idt)) << b << " step " << k;
            }
        }
    }
}

// The builds without the event: a load at the initial step is the load
// outside it; A184's and A186's offset is feArea*pInit whatever the bias and
// takes a changed geometry only at the next flagged load; A212 sets
// 0.0*Qg + feArea*pInit at every load.
TEST(InitialStepVariants, BuildsWithoutTheEvent) {
    for (const char *b : {"A184", "A186", "A212"}) {
        for (const Point &p : points()) {
            Device at(b), off(b);
            at.ldr.initialStep = true;
            EXPECT_EQ(at.loadAt(p), off.loadAt(p)) << b;
            EXPECT_TRUE(sameBits(at.rvAll(), off.rvAll())) << b;
        }
    }
    for (const char *b : {"A184", "A186"}) {
        Device dev(b);
        dev.loadAt(points()[0]);
        const double q0 = dev.feArea() * dev.rv(kPInit);
        EXPECT_TRUE(sameBits(dev.rv(kQginit), q0)) << b;
        dev.loadAt(points()[3]);
        EXPECT_TRUE(sameBits(dev.rv(kQginit), q0)) << b;
        dev.x->real(17) *= 2.0;
        dev.loadAt(points()[1]);
        EXPECT_TRUE(sameBits(dev.rv(kQginit), q0)) << b << ": held until a flagged load";
        dev.m().forceExecInvarCode(*dev.x, 1);
        dev.loadAt(points()[1]);
        EXPECT_TRUE(sameBits(dev.rv(kQginit), dev.feArea() * dev.rv(kPInit))) << b;
        EXPECT_NE(dev.rv(kQginit), q0) << b;
    }
    Device a212("A212");
    for (const Point &p : points()) {
        a212.loadAt(p);
        EXPECT_TRUE(sameBits(a212.rv(kQginit), 0.0 * a212.rv(kQgCore) + a212.feArea() * a212.rv(kPInit)));
        EXPECT_NEAR(a212.rv(kPol), a212.rv(kQgCore) / a212.feArea() - 0.75 * deviceReals()[11],
                    1e-9 * deviceReals()[11]);
    }
}

// At the load at the initial step: the polarisation each build starts
// from, the branch row's node columns (0.0 where the offset takes the gate
// charge's derivatives), jac_br__idt (0.0 where the integral is weighted by
// zero, non-zero where it enters whole).
TEST(InitialStepVariants, TheInitialStepLoad) {
    const double P11 = deviceReals()[11];
    const double root = std::sqrt(2.0) * P11;
    struct Case {
        const char *build;
        double pol;             // NaN: Qg/feArea - pInit
        bool nodeColumnsZero;   // jac_br__gfe ... jac_br__b
        bool integralWhole;     // jac_br__idt non-zero
    };
    const Case cases[] = {
        {"A151", -root, true, true},        {"A182", root, true, true},          {"A204", -root, true, true},
        {"A181", -0.67 * P11, true, false}, {"A184", kNaN, false, false},        {"A186", kNaN, false, true},
        {"A212", kNaN, false, false},       {"A194", -0.25 * P11, true, false},  {"A193", -1.1 * P11, true, false},
        {"A192", 0.0, true, false},         {"A191", 0.0, true, false},          {"A083", -0.75 * P11, true, false},
        {"A082", 0.75 * P11, true, false},  {"A189", -0.67 * P11, true, false},  {"A188", kNaN, false, false},
    };
    for (const Case &c : cases) {
        Device dev(c.build);
        dev.ldr.initialStep = true;
        const Loads l = dev.loadAt(points()[0]);
        const LayerSlots &s = slotsOf(c.build);
        const double area = dev.feArea();
        double want = std::isnan(c.pol) ? dev.rv(s.qg) / area - dev.rv(s.pInit) : c.pol;
        if (c.integralWhole) want += points()[0].idt / area;
        EXPECT_NEAR(dev.rv(s.pol), want, 1e-9 * P11) << c.build;
        for (int k = 10; k < 16; ++k) {
            if (c.nodeColumnsZero) {
                EXPECT_TRUE(sameBits(l.jac[k], 0.0)) << c.build << " jac " << k;
            } else {
                EXPECT_NE(l.jac[k], 0.0) << c.build << " jac " << k;
            }
        }
        if (c.integralWhole) {
            EXPECT_NE(l.jac[17], 0.0) << c.build;
        } else {
            EXPECT_TRUE(sameBits(l.jac[17], 0.0)) << c.build;
        }
    }
    // A191's layer voltage at its start is its initial voltage; A181's and
    // A083's are about 0.
    for (const char *b : {"A191", "A181", "A083"}) {
        Device dev(b);
        dev.ldr.initialStep = true;
        dev.loadAt(points()[0]);
        const double want = std::string(b) == "A191" ? dev.rv(kVfeInit) : 0.0;
        EXPECT_NEAR(dev.rv(kVfe), want, 1e-9 * deviceReals()[9] * deviceReals()[29]) << b;
    }
}

// feCoeffE = feCoeffP = feThick = 1: the stated initial voltages, A192's
// exactly 0; A194's factors give 2*feB == -feA. The last check evaluates
// the field law (feA + feA)*P + (4*feB)*P^3 at P = feCoeffP itself, on the
// module's own coefficients: the polarisation follows the gate charge, and
// no simple operating point puts it at exactly feCoeffP to read the
// module's field there.
TEST(InitialStepVariants, ValuesAtUnitCoefficients) {
    std::vector<double> r = deviceReals();
    r[9] = r[11] = r[29] = 1.0;
    const std::pair<const char *, double> vFeInit[] = {
        {"A194", -0.8524937568503068}, {"A193", -0.2572095449239783}, {"A189", -0.9593058660514643},
        {"A083", -0.80859375},         {"A188", -0.80859375},         {"A082", 0.80859375},
        {"A192", 0.0},
    };
    for (auto [b, v] : vFeInit) {
        Device dev(b, r);
        dev.loadAt(points()[0]);
        EXPECT_EQ(dev.rv(kVfeInit), v) << b;
    }
    Device a194("A194", r);
    a194.loadAt(points()[0]);
    const double a = a194.rv(kFeLawA), b = a194.rv(kFeLawB);
    EXPECT_EQ(2.0 * b, -a);
    EXPECT_EQ((a + a) * 1.0 + (4.0 * b) * 1.0, 0.0) << "the law's value at feCoeffP, from the module's factors";
}

// Zero factors stay products: A191's 0.0*feCoeffP and A192's
// feCoeffP + (-feCoeffP) make the offset NaN for an infinite feCoeffP; A188
// with a NaN gate charge at the initial step keeps a NaN offset until the
// next firing or a reset.
TEST(InitialStepVariants, ZeroFactorsAndNaN) {
    for (const char *b : {"A191", "A192"}) {
        Device dev(b, withCoeffP(kInf));
        dev.ldr.initialStep = true;
        dev.loadAt(points()[0]);
        EXPECT_TRUE(std::isnan(dev.rv(kQginit))) << b;
    }
    Device dev("A188");
    dev.ldr.initialStep = true;
    Point bad = points()[0];
    bad.gfe = kNaN;
    dev.loadAt(bad);
    EXPECT_TRUE(std::isnan(dev.rv(kQginit)));
    dev.ldr.initialStep = false;
    dev.loadAt(points()[1]);
    EXPECT_TRUE(std::isnan(dev.rv(kQginit))) << "held";
    dev.ldr.initialStep = true;
    dev.loadAt(points()[1]);
    EXPECT_TRUE(sameBits(dev.rv(kQginit), dev.feArea() * dev.rv(kPInit))) << "the next firing";
    dev.loadAt(bad);
    dev.m().resetMemoryStates(*dev.x);
    EXPECT_EQ(dev.rv(kQginit), 0.0) << "reset";
}

// The memory variable: a restored block with _mem__id146 = x hands x to the
// integral at the next load (its static rhs -x outside the static
// analyses); setMemoryStates and tranAcceptPoint copy `_RV`[21] back; a
// reset zeroes both.
TEST(InitialStepVariants, TheIntegrandIsTheMemoryVariable) {
    for (const char *b : {"A194", "A083"}) {
        Device dev(b);
        expectRestoredMemoryIntegrand(dev, 2.5e-9, b);
        // A block whose working copy `_RV`[21] differs from the memory
        // variable: setMemoryStates, and tranAcceptPoint before it accepts,
        // copy the working copy back, so the next load hands it on.
        for (bool viaAccept : {false, true}) {
            const double held = 1e-9, work = viaAccept ? 7e-9 : 4e-9;
            host::Snapshot two = dev.m().save(*dev.x);
            blockValues(two)[0] = held;
            blockValues(two)[1 + kIdtArg] = work;
            ASSERT_TRUE(dev.m().restore(*dev.x, two));
            viaAccept ? dev.m().accept(*dev.x, dev.ldr) : dev.m().setMemoryStates(*dev.x);
            const Loads after = dev.loadAt(points()[1]);
            EXPECT_EQ(dev.rv(kIdtArg), work) << b;
            EXPECT_EQ(after.own[0][0], -work) << b;
            host::Snapshot again = dev.m().save(*dev.x);
            EXPECT_EQ(blockValues(again)[0], work) << b;
        }
        expectResetClearsIntegrand(dev, b);
        host::Snapshot reset = dev.m().save(*dev.x);
        EXPECT_EQ(blockValues(reset)[0], 0.0) << b;
    }
}

// The saved states: the module's part of the state file (904 bytes with
// 113 slots, 936 with 117, 944 with the memory variable); the builds
// without the event save no event array; the descriptor's event count 1 on
// such a build stops at the record's slots.
TEST(InitialStepVariants, SavedStates) {
    const std::pair<const char *, long> sizes[] = {{"A151", 904}, {"A181", 936}, {"A184", 936}, {"A194", 944}};
    for (auto [b, bytes] : sizes) {
        Device dev(b);
        dev.loadAt(points()[0]);
        host::Snapshot snap = dev.m().save(*dev.x);
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(host::Module::serializeOlderState(snap, f, 0), 0);
        EXPECT_EQ(std::ftell(f), bytes + 32) << b;
        std::fclose(f);
    }
    for (const char *b : {"A184", "A186", "A212"}) {
        Device dev(b);
        expectSavedWithoutEvents(dev, b);
    }
}

// A block of another build (A151's 113 slots into A181, A194's 118 values
// into A090) stops at the block's serializer.
TEST(InitialStepVariantsDeathTest, RestoreRefusesAnotherBuildsBlock) {
    for (auto [from, into] : {std::pair{"A151", "A181"}, std::pair{"A194", "A090"}}) {
        Device src(from), dst(into);
        src.loadAt(points()[0]);
        host::Snapshot snap = src.m().save(*src.x);
        ASSERT_TRUE(snap.valid());
        EXPECT_DEATH(dst.m().restore(*dst.x, snap), fama::kForeignBlockDeath) << from << " into " << into;
    }
}

// A194's registration entry reports line 4762 on a null descriptor; its
// builds keep it; A151's builds report the template's own line.
TEST(InitialStepVariantsDeathTest, NullDescriptorLine) {
    expectNullDescriptorLine("A194", 4762);
    expectNullDescriptorLine("A188", 4762);
    const int own = modtest::templateNullDescriptorLine();
    ASSERT_GT(own, 0);
    expectNullDescriptorLine("A151", own);
}

// The libraries: A151 under the family's first configuration label with one
// entry in all four of its libraries, the other builds of its kind and of
// A194's under the first too, but A082 under the second with another entry
// in each of its two libraries; A083 one entry in its three.
TEST(InitialStepVariants, LibrariesAndTheirEntries) {
    const LibraryTable expected = {
        {"modlib-C150-A151", {{"C150", 0}, {"A151", 1}}}, {"modlib-A151-C153", {{"A151", 1}, {"C153", 0}}},
        {"modlib-A151-C052", {{"A151", 1}, {"C052", 0}}}, {"modlib-A151", {{"A151", 1}}},
        {"modlib-A182", {{"A182", 1}}},                   {"modlib-A204", {{"A204", 1}}},
        {"modlib-A181", {{"A181", 1}}},                   {"modlib-A184", {{"A184", 1}}},
        {"modlib-A186", {{"A186", 1}}},                   {"modlib-A212", {{"A212", 1}}},
        {"modlib-A194", {{"A194", 1}}},                   {"modlib-A193", {{"A193", 1}}},
        {"modlib-A192", {{"A192", 1}}},                   {"modlib-A191", {{"A191", 1}}},
        {"modlib-A188", {{"A188", 1}}},                   {"modlib-A189", {{"A189", 1}}},
        {"modlib-A082-A083", {{"A082", 2}, {"A083", 1}}}, {"modlib-A083-A082", {{"A083", 1}, {"A082", 2}}},
        {"modlib-A083", {{"A083", 1}}},
    };
    auto entries = expectEntries(expected, {"A184", "A186", "A212"});
    EXPECT_EQ(entries["A151"].size(), 1u);
    EXPECT_EQ(entries["A083"].size(), 1u);
    EXPECT_EQ(entries["A082"].size(), 2u);
}

}  // namespace
}  // namespace fetrig
