// The builds of the integrator-node frame against each other: at the same
// solution every value two builds load at entries they share is the same,
// bit for bit, but for the entries their edits name; the _RV quantities
// likewise. Then the values the builds' descriptions state, the initial-step
// record of A105, the Jacobian against differences and the shared layer
// branch.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <set>

#include "fet_idum_fixture.h"

namespace fama {
namespace {

// The loads of one evaluation by entry: "S:" static residual, "Q:" reactive,
// "J:" static Jacobian, "R:" reactive Jacobian, then the row and column
// names; the value's bits. Full load or right-hand-side load.
using Loads = std::map<std::string, uint64_t>;

std::string name(IdumFet &f, const VKR_StateVar *v) {
    if (!v) return "";
    const std::pair<const VKR_StateVar *, const char *> n[] = {
        {f.d, "d"},   {f.g, "g"},     {f.s, "s"},      {f.b, "b"},     {f.gfe(), "gfe"},
        {f.di(), "di"}, {f.si(), "si"}, {f.idum(), "idum"}, {f.ibr(), "ibr"}};
    for (const auto &[sv, s] : n)
        if (sv == v) return s;
    return "?";
}

Loads loadsOf(IdumFet &f, const IdumBias &bias, bool full = true, bool initialStep = false) {
    host::Loader ldr(f.sim);
    ldr.initialStep = initialStep;
    f.apply(ldr, bias);
    full ? f.module->load(*f.inst, ldr) : f.module->loadRhs(*f.inst, ldr);
    Loads out;
    const IdumView v = f.ls();
    const std::pair<int, std::span<VKR_StampHandle>> kinds[] = {
        {1, v.hStaticRhs}, {2, v.hReactiveRhs}, {3, v.hStaticJac}, {5, v.hReactiveJac}};
    for (const auto &[slot, hs] : kinds) {
        if (!full && slot > 2) continue;
        const std::vector<double> vals = f.loaded(ldr, slot);
        for (size_t k = 0; k < hs.size(); ++k) {
            const host::Stamp &s = *host::Stamp::from(hs[k]);
            std::string key = std::string("SQJ?R").substr(slot - 1, 1) + ":" + name(f, s.args[0]);
            if (s.args[1]) key += "," + name(f, s.args[1]);
            if (slot > 2) key += "|" + name(f, s.args[2]) + (s.args[3] ? "," + name(f, s.args[3]) : "");
            out[key] = std::bit_cast<uint64_t>(vals[k]);
        }
    }
    return out;
}

// The _RV slot of each named quantity (-1: the build does not keep it).
std::array<int, vkr::fet::kNamedQuantities> slotsOf(IdumFet &f) {
    return std::bit_cast<std::array<int, vkr::fet::kNamedQuantities>>(f.ref.slots);
}

const IdumBias kFwd = {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03, 3e-15, 2e-9};
const IdumBias kRev = {0.0, 0.7, 0.9, -0.1, 0.6, 0.05, 0.8, 1e-15, -1e-9};

struct Pair {
    const char *a, *b;
    double idumA, idumB;             // V(idum) of each (NaN: the bias's)
    std::set<std::string> differ;    // entries whose values may differ
    std::vector<int vkr::fet::RvSlots::*> quantitiesDiffer;
};

using R = vkr::fet::RvSlots;

TEST(IdumBuilds, SharedEntriesLoadTheSameValues) {
    const double nan = std::nan("");
    const std::vector<int R::*> layer = {&R::Qgnet, &R::pol, &R::pol3, &R::pol4, &R::feE, &R::vFe};
    const std::set<std::string> idumLeak = {"S:idum", "J:idum|gfe,si", "J:idum|gfe,di"};
    const Pair pairs[] = {
        {"A217", "A219", nan, nan, idumLeak, {}},
        {"A218", "A217", nan, nan, {}, {}},
        {"A220", "A219", nan, 0.0, {"Q:idum", "J:ibr|idum"}, {}},
        {"A221", "A219", nan, nan, idumLeak, {}},
        {"A224", "A219", nan, 0.0, {"J:ibr|idum"}, {}},
        {"A224", "A224", nan, 0.0, {}, {}},
        {"A105", "A224", nan, 0.0, {}, {&R::ileak}},
        {"A225", "A219", nan, nan, {"S:idum", "Q:idum", "R:idum|idum"}, {}},
        {"A178", "A225", nan, nan, {"S:idum", "S:ibr", "J:ibr|ibr"}, {&R::ileak}},
        {"A176", "A178", nan, 0.0, {"J:ibr|idum"}, {}},
        {"A176", "A176", nan, 0.0, {}, {}},
        {"A205", "A219", nan, nan, {"S:idum", "J:idum|gfe,si", "J:idum|gfe,di", "Q:idum", "R:idum|idum"}, {}},
        {"A206", "A205", nan, nan, {"S:ibr", "J:ibr|ibr"}, {}},
        {"A222", "A205", nan, nan, {"S:idum", "Q:idum", "R:idum|idum", "S:ibr", "J:ibr|ibr"}, {}},
        {"A226", "A205", nan, nan, {"S:idum", "Q:idum", "R:idum|idum"}, {}},
        {"A183", "A205", nan, nan, {"S:idum", "J:idum|gfe,si", "J:idum|gfe,di", "Q:idum", "R:idum|idum"}, {}},
        {"A223", "A205", nan, nan, {}, {}},
        {"A123", "A219", nan, nan, {"S:idum"}, {}},
        {"A049", "A048", 0.0, 0.0, {"J:ibr|idum"}, {}},
        {"A049", "A219", nan, nan, {"S:idum", "J:idum|gfe,si", "J:idum|gfe,di", "Q:idum", "R:idum|idum"}, {}},
    };
    for (const IdumBias &base : {kFwd, kRev}) {
        for (const Pair &p : pairs) {
            const std::string what = std::string(p.a) + " vs " + p.b + (&base == &kRev ? " reverse" : "");
            IdumBias ba = base, bb = base;
            if (!std::isnan(p.idumA)) ba.idum = p.idumA;
            if (!std::isnan(p.idumB)) bb.idum = p.idumB;
            IdumFet fa(p.a), fb(p.b);
            for (bool full : {true, false}) {
                const Loads la = loadsOf(fa, ba, full), lb = loadsOf(fb, bb, full);
                int shared = 0;
                for (const auto &[key, bits] : la) {
                    auto it = lb.find(key);
                    if (it == lb.end()) continue;
                    ++shared;
                    if (p.differ.count(key)) {
                        EXPECT_NE(bits, it->second) << what << " " << key << " (expected to differ)";
                    } else {
                        EXPECT_EQ(std::bit_cast<double>(bits), std::bit_cast<double>(it->second))
                            << what << (full ? " full " : " rhs ") << key;
                        EXPECT_EQ(bits, it->second) << what << " " << key;
                    }
                }
                EXPECT_GE(shared, full ? 40 : 11) << what;
                // The _RV quantities both keep (the layer's where V(idum)
                // differs and enters the net charge).
                std::set<int> allowed;
                std::vector<int R::*> ms = p.quantitiesDiffer;
                if (ba.idum != bb.idum && !p.differ.count("J:ibr|idum") && std::string(p.a) != p.b)
                    ms.insert(ms.end(), layer.begin(), layer.end());
                for (auto m : ms) allowed.insert(fa.ref.slots.*m);
                const auto sa = slotsOf(fa), sb = slotsOf(fb);
                for (int q = 0; q < vkr::fet::kNamedQuantities; ++q) {
                    if (sa[q] < 0 || sb[q] < 0 || allowed.count(sa[q])) continue;
                    EXPECT_EQ(std::bit_cast<uint64_t>(fa.rv(sa[q])), std::bit_cast<uint64_t>(fb.rv(sb[q])))
                        << what << " quantity " << q;
                }
            }
        }
    }
}

TEST(IdumBuilds, TheLeakageSumOfEachForm) {
    // V(g) 1, V(gfe) 0.5, V(di) 0.2, V(si) 0.1, leakRes 10.
    FetParams p = baseParams();
    p.r[13] = 10.0;
    const IdumBias bias = {0.0, 1.0, 0.0, 0.0, 0.5, 0.2, 0.1, 0.0, 0.0};
    struct Case {
        const char *build;
        int slot;       // where the sum is kept (-1: loaded only)
        double value;
    };
    const double full = 0.05 + ((-(0.5 - 0.1)) / 10.0 - (0.5 - 0.2) / 10.0);
    const double half = 0.05 + (((0.5 - 0.2) * -0.5) / 10.0 + ((0.5 - 0.1) * -0.5) / 10.0);
    const Case cases[] = {
        {"A219", -1, full}, {"A217", -1, half}, {"A218", 20, half}, {"A224", 20, 0.015},
        {"A105", 21, 0.05}, {"A221", 21, half}, {"A205", 21, half}, {"A178", 21, half},
        {"A183", -1, full}, {"A223", 20, half},
        {"A048", 21, (0.05 - (0.5 * (0.5 - 0.2)) / 10.0) - (0.5 * (0.5 - 0.1)) / 10.0},
    };
    for (const Case &c : cases) {
        IdumFet f(c.build, p);
        host::Loader ldr(f.sim);
        f.apply(ldr, bias);
        f.module->load(*f.inst, ldr);
        if (c.slot >= 0) {
            EXPECT_EQ(f.rv(c.slot), c.value) << c.build;
        }
        if (std::string(c.build) == "A224") {
            EXPECT_NEAR(f.rv(20), 0.015, 1e-17);
        }
        // Loaded at idum's row where the build has one with the sum.
        if (f.ref.idumNode && std::string(c.build) != "A224") {
            const size_t row = f.ls().hStaticRhs.size() - 3;
            EXPECT_EQ(f.loaded(ldr, 1)[row], c.value) << c.build;
        }
    }
    // A221: with V(g) = V(gfe) and both inner differences x, -x/leakRes.
    IdumFet a221("A221", p);
    host::Loader ldr(a221.sim);
    a221.apply(ldr, {0.0, 0.5, 0.0, 0.0, 0.5, 0.3, 0.3, 0.0, 0.0});
    a221.module->load(*a221.inst, ldr);
    EXPECT_EQ(a221.rv(21), -0.2 / 10.0);
    // A225: a parameter-only zero whatever the bias; A222, A226 load 0.
    for (const char *b : {"A225", "A222", "A226"}) {
        IdumFet f(b, p);
        host::Loader l(f.sim);
        f.apply(l, bias);
        f.module->load(*f.inst, l);
        const size_t row = f.ls().hStaticRhs.size() - 3;
        EXPECT_EQ(std::bit_cast<uint64_t>(f.loaded(l, 1)[row]), 0u) << b;
    }
}

TEST(IdumBuilds, TheIdumRowAndTheNetCharge) {
    // A219: the idum row's entries are constants; V(idum) adds to qgi.
    FetParams p = baseParams();
    IdumFet f("A219", p);
    host::Loader ldr(f.sim);
    f.apply(ldr, kFwd);
    f.module->load(*f.inst, ldr);
    const std::vector<double> J = f.loaded(ldr, 3), RJ = f.loaded(ldr, 5);
    const double R = p.r[13];
    EXPECT_EQ(J[10], -1.0 / R);
    EXPECT_EQ(J[11], -1.0 / R);
    EXPECT_EQ(J[12], 1.0 / R);
    EXPECT_EQ(J[15], R * 0.0);  // (ibr; ibr)
    EXPECT_EQ(RJ[18], 1.0);
    EXPECT_EQ(f.loaded(ldr, 2)[3], kFwd.idum);
    EXPECT_EQ(f.rv(36), f.rv(30) + kFwd.idum);  // Qgnet = qgi + V(idum)
    // A217: halved; A205, A225: k V(idum) with k = 0 in slot 1.
    for (const char *b : {"A217", "A205", "A225"}) {
        IdumFet g(b, p);
        host::Loader l(g.sim);
        g.apply(l, kFwd);
        g.module->load(*g.inst, l);
        const std::vector<double> gj = g.loaded(l, 3);
        if (std::string(b) != "A225") {
            EXPECT_EQ(gj[10], -0.5 / R) << b;
            EXPECT_EQ(gj[11], -0.5 / R) << b;
        }
        if (std::string(b) != "A217") {
            EXPECT_EQ(g.rv(1), 0.0);
            EXPECT_EQ(g.loaded(l, 5)[18], 0.0) << b;
            EXPECT_EQ(g.loaded(l, 2)[3], 0.0 * kFwd.idum) << b;
        }
    }
    // A225's idum row is zero for finite V(idum); an infinite one makes the
    // charge NaN.
    IdumFet a225("A225", p);
    for (double x : {1e-12, -3.0, std::numeric_limits<double>::infinity()}) {
        host::Loader l(a225.sim);
        IdumBias bias = kFwd;
        bias.idum = x;
        a225.apply(l, bias);
        a225.module->load(*a225.inst, l);
        EXPECT_EQ(a225.loaded(l, 1)[6], 0.0);
        if (std::isfinite(x)) {
            EXPECT_EQ(a225.loaded(l, 2)[3], 0.0) << x;
        } else {
            EXPECT_TRUE(std::isnan(a225.loaded(l, 2)[3]));
            EXPECT_FALSE(std::isfinite(a225.rv(39)));
        }
    }
}

TEST(IdumBuilds, A105RecordsTheGateChargeAtTheInitialStep) {
    IdumFet f("A105");
    const IdumBias bias = {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03};
    const Loads plain = loadsOf(f, bias);
    EXPECT_EQ(f.rv(34), 0.0);
    // At the initial step Qginit takes qgi, in either load; the loaded
    // values are those of any other point.
    for (bool full : {false, true}) {
        f.module->resetMemoryStates(*f.inst);
        host::Loader at(f.sim);
        at.initialStep = true;
        f.apply(at, bias);
        full ? f.module->load(*f.inst, at) : f.module->loadRhs(*f.inst, at);
        EXPECT_EQ(f.rv(34), f.rv(32));
        EXPECT_NE(f.rv(34), 0.0);
    }
    const double qginit = f.rv(34);
    EXPECT_EQ(loadsOf(f, bias, true, true), plain);
    EXPECT_EQ(f.rv(34), qginit);
    // Outside the initial step Qginit keeps its value; the saved state has
    // one null event entry and brings Qginit back.
    host::Loader ldr(f.sim);
    IdumBias other = bias;
    other.gfe = 0.7;
    f.apply(ldr, other);
    f.module->load(*f.inst, ldr);
    EXPECT_EQ(f.rv(34), qginit);
    host::Snapshot snap = f.module->save(*f.inst);
    ASSERT_EQ(snap.state->numEventStates, 1);
    EXPECT_EQ(snap.state->pEventState[0], nullptr);
    f.module->resetMemoryStates(*f.inst);
    EXPECT_EQ(f.rv(34), 0.0);
    ASSERT_TRUE(f.module->restore(*f.inst, snap));
    EXPECT_EQ(f.rv(34), qginit);
    // The clone copies it.
    auto c = f.module->clone(*f.inst, "X2");
    EXPECT_EQ(f.viewOf(*c).RV[34], qginit);
    f.module->destroy(*c);
}

TEST(IdumBuilds, JacobianAgainstCentralDifferences) {
    for (const IdumBuild &b : idumBuilds()) {
        for (const IdumBias &bias : {kFwd, kRev}) {
            IdumFet f(b.name);
            host::Loader ldr(f.sim);
            f.apply(ldr, bias);
            expectJacobianMatchesDifferences(f.sim, *f.module, *f.inst, ldr, f.unknowns(),
                                             b.name + (&bias == &kRev ? " reverse" : ""));
        }
    }
    // The reference in other regimes: drift-diffusion partition alone, no
    // body effect, no layer thickness, flag clear.
    struct Case {
        const char *what;
        int index;
        double value;
    };
    for (const Case c : {Case{"chargeModel 1", -1, 1.0}, Case{"bodyFactor 0", 23, 0.0}, Case{"feThick 0", 29, 0.0}}) {
        FetParams p = baseParams();
        if (c.index < 0) p.chargeModel = 1;
        else p.r[c.index] = c.value;
        IdumFet f("A219", p);
        host::Loader ldr(f.sim);
        f.apply(ldr, kFwd);
        f.module->load(*f.inst, ldr);
        expectJacobianMatchesDifferences(f.sim, *f.module, *f.inst, ldr, f.unknowns(), c.what);
    }
}

TEST(IdumBuilds, ASharedLayerBranchLeavesItsEquationToTheOtherRequest) {
    IdumFet f("A219");
    f.module->createBranches(*f.inst);
    ASSERT_EQ(f.ls().branchShared[6], 1);
    host::Loader ldr(f.sim);
    f.apply(ldr, kFwd);
    f.module->load(*f.inst, ldr);
    const std::vector<double> rhs = f.loaded(ldr, 1), J = f.loaded(ldr, 3);
    EXPECT_EQ(rhs[8], 0.0);
    EXPECT_EQ(rhs[7], f.rv(57) + (kFwd.ibr * 0.0) * baseParams().r[13]);
    EXPECT_EQ(J[21], 0.0);
    EXPECT_EQ(J[22], 0.0);
    // Not shared: the branch row is vfe + (I*0)*leakRes - (V(g) - V(gfe)).
    IdumFet g("A219");
    host::Loader l(g.sim);
    g.apply(l, kFwd);
    g.module->load(*g.inst, l);
    const std::vector<double> r2 = g.loaded(l, 1), J2 = g.loaded(l, 3);
    EXPECT_EQ(r2[7], (g.rv(57) + (kFwd.ibr * 0.0) * baseParams().r[13]) - (kFwd.g - kFwd.gfe));
    EXPECT_EQ(r2[8], kFwd.ibr);
    EXPECT_EQ(J2[21], 1.0);
    EXPECT_EQ(J2[22], -1.0);
}

}  // namespace
}  // namespace fama

#endif
