// The initial-step builds' values through their libraries: the channel's
// worked example in both modes, the channel and charge rows against A002's,
// the charges' Jacobian against the bulk charge, a mirrored bias, a
// transient in a circuit whose accepted points keep the layer's branch
// equation, and the libraries' entries.
#include <cmath>
#include <map>

#include "fet_library_rig.h"
#include "host/circuit.h"
#include "initial_step_builds.h"

namespace fetrig {
namespace {

// The worked example's device: the channel's parameters and those of the
// charges (chargeModel 0); the others 0.
std::vector<double> exampleReals() {
    std::vector<double> r(33, 0.0);
    const std::pair<int, double> set[] = {
        {0, 1.0},    {5, 1e-12}, {6, 1e-6},  {7, 1e-12},  {8, 1e-12}, {10, 1e-4}, {14, 100.0}, {15, 300.0},
        {16, 0.3},   {17, 1e-4}, {18, 1.3},  {19, 2.0},   {20, 1e-6}, {21, 0.05}, {22, 1e-7},  {23, 0.3},
        {24, 0.2},   {25, 300.0}, {26, 1.2}, {27, 0.05},  {28, 0.8},  {32, 1e7},
    };
    for (auto [i, v] : set) r[i] = v;
    return r;
}

void expectNear(double got, double want, const std::string &what, double rel = 5e-10) {
    EXPECT_NEAR(got, want, rel * std::fabs(want)) << what;
}

// The channel's worked example at V(d) 0.1, V(gfe) 0.7, V(di) 0.08, V(si)
// 0.03, to ten digits: the `_RV` slots of the threshold, weights, charges,
// saturation and current, the three channel residuals, the charges, and the
// channel's and charges' Jacobian entries; the mirrored point (d with s, di
// with si) interchanges the mode. The entries against d and s come from
// differences of large terms: to 1e-7.
TEST(InitialStepValues, WorkedExampleInBothModes) {
    const Point normal{0.1, 0.7, 0.0, 0.0, 0.7, 0.0, 0.08, 0.03};
    const Point swapped{0.0, 0.7, 0.1, 0.0, 0.7, 0.0, 0.03, 0.08};
    const std::pair<int, double> slots[] = {
        {105, 0.02585149404}, {88, 0.03360694225}, {63, 3.3},         {49, 100.0},          {50, 100.0},
        {103, 1.205},         {104, 0.03115105032}, {81, 0.2975},     {10, 0.0003405999073}, {87, 0.05168555415},
        {56, 0.01080439539},  {75, 0.3032001182},  {76, 0.3049848501}, {8, 7.427673641e-06}, {9, 1.080283218e-05},
        {96, 12.20198108},    {97, 11.79784937},   {39, 3.801046832e-07}, {38, 3.675156338e-07}, {61, 3.299975681},
        {17, 0.01514988792},  {19, 5.758543347e-06},
    };
    const double jac[2][10] = {
        {1.515094767e-05, -0.0001298695001, 0.000112210534, 1.297923293e-12, -2.933183257e-09, 2.510950255e-06, -0.01,
         0.01, 0.01, -0.01},
        {-1.515094767e-05, -0.000112210534, 0.0001298695001, 2.933183257e-09, -1.297923293e-12, -2.510950255e-06,
         -0.01, 0.01, 0.01, -0.01},
    };
    const double qjac[2][12] = {
        {-5.272191668e-15, 4.173841074e-15, 1.880796626e-15, 3.998349513e-21, -4.005468484e-21, -7.824460252e-16,
         -5.281976402e-15, 1.713280636e-15, 4.345846004e-15, 8.973312967e-21, -8.980446245e-21, -7.771502312e-16},
        {-5.281976402e-15, 4.345846004e-15, 1.713280636e-15, -8.980446245e-21, 8.973312967e-21, -7.771502312e-16,
         -5.272191668e-15, 1.880796626e-15, 4.173841074e-15, -4.005468484e-21, 3.998349513e-21, -7.824460252e-16},
    };
    const double qs = -1.955554657e-15, qd = -1.837596324e-15;
    for (const char *b : {"A100", "A090"}) {
        for (int m = 0; m < 2; ++m) {
            const std::string what = std::string(b) + (m ? " interchanged" : " normal");
            Device dev(b, exampleReals(), {0, 1});
            const Loads l = dev.loadAt(m ? swapped : normal);
            EXPECT_EQ(dev.rv(92), m ? -1.0 : 1.0) << what;
            for (auto [s, v] : slots) expectNear(dev.rv(s), v, what + " slot " + std::to_string(s));
            const double sign = m ? -1.0 : 1.0;
            expectNear(l.rhs[0], sign * 5.758543347e-06, what + " rhs 0");
            expectNear(l.rhs[1], m ? -0.0003 : 0.0002, what + " rhs 1");
            expectNear(l.rhs[2], m ? -0.0002 : 0.0003, what + " rhs 2");
            expectNear(l.qrhs[0], m ? qd : qs, what + " Qs");
            expectNear(l.qrhs[1], m ? qs : qd, what + " Qd");
            for (int k = 0; k < 10; ++k)
                expectNear(l.jac[k], jac[m][k], what + " jac " + std::to_string(k), k == 3 || k == 4 ? 1e-7 : 5e-10);
            for (int k = 0; k < 12; ++k) {
                const bool ds = k % 6 == 3 || k % 6 == 4;
                expectNear(l.qjac[k], qjac[m][k], what + " qjac " + std::to_string(k), ds ? 1e-7 : 5e-10);
            }
        }
    }
}

// One core: A090's channel and charge rows are A002's bit for bit at the
// same parameters and voltages, in both modes and polarities and for both
// charge models.
TEST(InitialStepValues, ChannelAndChargeRowsAreA002s) {
    for (int32_t polarity : {1, -1}) {
        for (int32_t chargeModel : {2, 1}) {
            Device a002("A002", deviceReals(), {chargeModel, polarity});
            Device a090("A090", deviceReals(), {chargeModel, polarity});
            for (size_t k = 0; k < points().size(); ++k) {
                const Point p = polarity > 0 ? points()[k] : mirrored(points()[k]);
                for (bool full : {true, false}) {
                    const std::string what = "point " + std::to_string(k) + " polarity " + std::to_string(polarity) +
                                             " chargeModel " + std::to_string(chargeModel) +
                                             (full ? " full" : " residual");
                    expectChannelRowsEqual(a002.loadAt(p, full), a090.loadAt(p, full), what);
                }
            }
        }
    }
}

// The three reactive rows hold the charges Qsi, Qdi and Qgfe = -(Qsi + Qdi
// + Qb): in every column their entries add up to minus the bulk charge's
// derivative (differences of `_RV`[23], away from V(di) = V(si), where
// |vdsi| has no derivative). Exchanging d with s and di with si gives the
// same current and the opposite channel residual.
TEST(InitialStepValues, ChargeRowsAndTheMirroredBias) {
    for (size_t k = 0; k < 4; ++k) {
        const Point p = points()[k];
        Device dev("A090");
        const Loads l = dev.loadAt(p);
        const char *cols[6] = {"gfe", "si", "di", "d", "s", "b"};
        for (int c = 0; c < 6; ++c) {
            const double sum = l.qjac[c] + l.qjac[6 + c] + l.qjac[12 + c];
            auto qbAt = [&](double dx) {
                dev.at(p);
                dev.ldr.solution[dev.id(cols[c])] += dx;
                dev.load(false);
                return dev.rv(23);
            };
            const double h = 1e-6;
            const double dqb = (qbAt(h) - qbAt(-h)) / (2 * h);
            EXPECT_NEAR(sum, -dqb, 1e-5 * std::fabs(dqb) + 1e-24) << cols[c];
        }
        dev.loadAt(p);
        const double ids = dev.rv(19), rhs0 = dev.loadAt(p).rhs[0];
        Point q = p;
        std::swap(q.d, q.s);
        std::swap(q.di, q.si);
        const Loads m = dev.loadAt(q);
        EXPECT_EQ(dev.rv(19), ids);
        EXPECT_EQ(m.rhs[0], -rhs0);
    }
}

// A transient in a circuit: a 1 MHz sine on the gate, the drain at 0.5 V.
// The first point is the initial step, where the layer starts at -pInit
// (A090, A087) or where the offset leaves the gate charge out (A053) or
// enters with a zero weight (A085); at every accepted point the branch
// equation holds, V(g) - V(gfe) = vFe, to the Newton tolerance.
TEST(InitialStepValues, TransientKeepsTheLayersBranchEquation) {
    const std::vector<double> r = deviceReals();
    const double P11 = r[11];
    for (const char *b : {"A090", "A087", "A053", "A085", "A100"}) {
        const Where w = where(b);
        host::Library lib(w.path);
        host::Module &m = lib.module(w.index);
        host::Sim sim;
        host::Circuit ckt(sim);
        ckt.vsource("vd", "d", "0", host::Waveform::makeDC(0.5));
        ckt.vsource("vg", "g", "0", host::Waveform::makeSine(0.8, 0.6, 1e6));
        host::Instance &x = ckt.add(m, "M1", {"d", "g", "0", "0", "gfe"}, r);
        x.integer(0) = 2;
        x.integer(1) = 1;
        const InitialStepBuild &ib = initialStepBuild(b);
        size_t n = 0;
        ASSERT_TRUE(ckt.transient(1e-6, 2e-8, [&](double t, const std::vector<double> &) {
            const double vFe = modtest::outputValue(m, x, kVfe), v = ckt.v("g") - ckt.v("gfe");
            EXPECT_NEAR(v, vFe, 1e-6 * (std::fabs(vFe) + 1e-3)) << b << " at " << t;
            if (n == 0 && ib.offset == Offset::WithCharge && !ib.offsetZeroWeighted) {
                EXPECT_NEAR(modtest::outputValue(m, x, kPol), -ib.pInit(P11), 1e-9 * P11) << b;
            }
            ++n;
        })) << b << ": " << ckt.failure;
        EXPECT_GT(n, 40u) << b;
    }
}

// The libraries: modules in order, all of the older release with one event
// and the frame's shape. Second group: A090, A092, A094, A088, A098 and A053's
// first copies under the family's first configuration label, the builds
// they share a library with under the second; A053, A099, A100, A101 held
// twice under both. First group: one model label per build and library copy
// but where stated: A092's second shared by modlib-A092-A091 and modlib-A093-A092,
// A093's and A098's one entry in all their libraries but modlib-A094-A093.
TEST(InitialStepValues, LibrariesAndTheirEntries) {
    const std::map<std::string, std::vector<std::pair<std::string, int>>> expected = {
        {"modlib-A089-A090", {{"A089", 2}, {"A090", 1}}}, {"modlib-A087-A088", {{"A087", 2}, {"A088", 1}}},
        {"modlib-A097-A098", {{"A097", 2}, {"A098", 1}}}, {"modlib-A091-A092", {{"A091", 2}, {"A092", 1}}},
        {"modlib-A092-A091", {{"A092", 1}, {"A091", 2}}}, {"modlib-A093-A094", {{"A093", 2}, {"A094", 1}}},
        {"modlib-A094-A093", {{"A094", 1}, {"A093", 2}}}, {"modlib-A093-A092", {{"A093", 2}, {"A092", 1}}},
        {"modlib-A093-A098", {{"A093", 2}, {"A098", 1}}}, {"modlib-A053-A084", {{"A053", 1}, {"A084", 2}}},
        {"modlib-A085-A086", {{"A085", 1}, {"A086", 2}}}, {"modlib-A053", {{"A053", 1}}},
        {"modlib-A053x2", {{"A053", 1}, {"A053", 2}}},    {"modlib-C052-A053x2", {{"C052", 0}, {"A053", 1}, {"A053", 2}}},
        {"modlib-A099x2", {{"A099", 1}, {"A099", 2}}},    {"modlib-A100x2", {{"A100", 1}, {"A100", 2}}},
        {"modlib-A101x2", {{"A101", 1}, {"A101", 2}}},    {"modlib-A195", {{"A195", 1}}},
        {"modlib-A078-A079", {{"A078", 1}, {"A079", 2}}},
    };
    const auto a041 = modtest::entriesOf(libraryPath("modlib-A041x2"));
    const std::string config[3] = {"", a041[0].second, a041[1].second};
    std::map<std::string, std::map<std::string, std::string>> model;  // build -> library -> first group
    for (const auto &[lib, want] : expected) {
        const host::Manifest man = modtest::manifestOf(libraryPath(lib));
        EXPECT_EQ(man.release, "older") << lib;
        const auto entries = modtest::entriesOf(libraryPath(lib));
        ASSERT_EQ(entries.size(), want.size()) << lib;
        for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(entries[k].build, want[k].first) << lib;
            if (want[k].second == 0) continue;
            EXPECT_EQ(entries[k].second, config[want[k].second]) << lib << " " << k;
            EXPECT_EQ(man.modules[k].events, 1) << lib;
            EXPECT_EQ(man.modules[k].ports, (std::vector<std::string>{"d", "g", "s", "b", "gfe"})) << lib;
            EXPECT_EQ(man.modules[k].internal, (std::vector<std::string>{"di", "si"})) << lib;
            EXPECT_EQ(man.modules[k].aux, 3) << lib;
            auto [it, fresh] = model[entries[k].build].insert({lib, entries[k].first});
            if (!fresh) {
                EXPECT_EQ(it->second, entries[k].first) << lib << ": a build held twice keeps its model label";
            }
        }
        if (entries.size() == 2) {
            EXPECT_NE(entries[0].first + entries[0].second, entries[1].first + entries[1].second);
        }
    }
    EXPECT_NE(model["A091"]["modlib-A091-A092"], model["A091"]["modlib-A092-A091"]);
    EXPECT_NE(model["A094"]["modlib-A093-A094"], model["A094"]["modlib-A094-A093"]);
    EXPECT_EQ(model["A092"]["modlib-A092-A091"], model["A092"]["modlib-A093-A092"]);
    EXPECT_NE(model["A092"]["modlib-A091-A092"], model["A092"]["modlib-A092-A091"]);
    EXPECT_EQ(model["A093"]["modlib-A093-A094"], model["A093"]["modlib-A093-A092"]);
    EXPECT_EQ(model["A093"]["modlib-A093-A094"], model["A093"]["modlib-A093-A098"]);
    EXPECT_NE(model["A093"]["modlib-A093-A094"], model["A093"]["modlib-A094-A093"]);
    EXPECT_EQ(model["A098"]["modlib-A097-A098"], model["A098"]["modlib-A093-A098"]);
    // Apart from those, no two builds share a model label.
    std::map<std::string, std::string> owner;
    for (const auto &[build, libs] : model)
        for (const auto &[lib, c] : libs) {
            auto [it, fresh] = owner.insert({c, build});
            EXPECT_TRUE(fresh || it->second == build) << build << " and " << it->second << " share " << c;
        }
}

}  // namespace
}  // namespace fetrig
