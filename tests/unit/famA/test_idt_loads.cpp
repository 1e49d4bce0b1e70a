// The integral-derivative builds' loads against each other (one table of
// bit-identical pairs, values matched by the roles of their stamps'
// variables), their stated values, and the node-collapse check.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "idt_fixture.h"

namespace fama {
namespace {

const Bias kBias = {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03};
const Bias kReverse = {0.05, 1.1, 0.8, 0.1, 0.95, 0.1, 0.7};

// Two loads of one build at one point: the first with the parameter-only
// statements, the second without; full loads, and a residual-only load last.
struct Loads {
    std::map<std::string, double> first, second, rhsOnly;
    std::vector<double> rv, doublets;
};
Loads run(const std::string &build, const FetParams &p, const Bias &v, double ibr, double idt) {
    IdtFet f(build, p);
    host::Loader ldr(f.sim);
    ldr.defaults[7] = 1.0;  // the integral's scale
    f.apply(ldr, v, ibr, idt);
    Loads r;
    f.module->load(*f.inst, ldr);
    r.first = f.loadedByRole(ldr);
    r.doublets = f.doubletValues(ldr);
    ldr.clearRecords();
    f.module->load(*f.inst, ldr);
    r.second = f.loadedByRole(ldr);
    r.rv.assign(f.ls().RV.begin(), f.ls().RV.end());
    host::Loader rhs(f.sim, host::Loader::Mode::RhsOnly);
    rhs.defaults[7] = 1.0;
    f.apply(rhs, v, ibr, idt);
    f.module->loadRhs(*f.inst, rhs);
    r.rhsOnly = f.loadedByRole(rhs);
    return r;
}

// Every value of `a` whose key `keep` accepts equals b's at that key, bit
// for bit, but those the exception names (which must differ); returns the
// number compared.
size_t expectSame(const std::map<std::string, double> &a, const std::map<std::string, double> &b,
                  const std::function<bool(const std::string &)> &keep, const std::set<std::string> &differ,
                  const std::string &what) {
    size_t n = 0;
    for (const auto &[k, x] : a) {
        if (!keep(k)) continue;
        ++n;
        auto it = b.find(k);
        if (it == b.end()) {
            ADD_FAILURE() << what << ": no " << k;
            continue;
        }
        if (differ.count(k)) {
            EXPECT_FALSE(sameBits(x, it->second)) << what << ": " << k << " " << x;
        } else {
            EXPECT_TRUE(sameBits(x, it->second)) << what << ": " << k << " " << x << " vs " << it->second;
        }
    }
    return n;
}
bool all(const std::string &) { return true; }
// Off the g-gfe branch, its current and the integral's column.
bool offGate(const std::string &k) {
    return k.find("g,gfe") == std::string::npos && k.find("ibr") == std::string::npos &&
           k.find("idt") == std::string::npos;
}
bool sameVector(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i], b[i])) return false;
    return true;
}

TEST(IdtPairs, BuildsLoadTheirReferencesValuesButTheirEdits) {
    struct Pair {
        const char *build, *reference;
        double leakRes, ibr, idt;
        std::function<bool(const std::string &)> keep;
        std::set<std::string> differ;
        std::set<int> rvDiffer;    // _RV slots that differ (the rest bit for bit)
        bool sameDoublets = true;
    };
    const std::vector<Pair> pairs = {
        // gfe a port: the same model.
        {"A180", "A179", 1e6, 2e-6, 3e-15, all, {}, {}},
        // No half-leakage branches and the series term weighted by zero.
        {"A208", "A179", 1e6, 2e-6, 3e-15, all, {"R ibr, 1", "J ibr,|ibr, 0"}, {}},
        // With the integral at 0: only the entry against the integral.
        {"A177", "A179", 1e6, 2e-6, 0.0, all, {"J ibr,|idt, 1"}, {}},
        {"A207", "A208", 1e6, 2e-6, 0.0, all, {"J ibr,|idt, 1"}, {}},
        // With leakRes 0 the series term is 0 either way.
        {"A175", "A179", 0.0, 2e-6, 3e-15, all, {}, {}},
        // The series term's weight alone.
        {"A213", "A214", 1e6, 2e-6, 3e-15, all, {"R ibr, 1", "J ibr,|ibr, 0"}, {}},
        // The row's 0.0 (its request flag 0) and no layer entries; the
        // others A208's. With the integral at 0 the kept layer
        // values agree as well.
        {"A227", "A208", 1e6, 2e-6, 0.0, [](const std::string &k) { return k.rfind("R ibr", 0) != 0; }, {}, {}},
        // The layer a flow branch: every value off g-gfe is A179's;
        // A047 keeps its field, gain and tunnelling value.
        {"A047", "A179", 1e6, 2e-6, 3e-15, offGate, {}, {0, 6, 20}},
        // Without the half-leakage branches: the integrand and its first two
        // derivatives differ.
        {"A164", "A047", 1e6, 0.0, 3e-15, all, {}, {21}, false},
        // si right after gfe.
        {"A050", "A051", 1e6, 0.0, 3e-15, all, {}, {}},
        // The integral in the net charge: A163's charges of g-gfe are A051's.
        {"A163", "A051", 1e6, 0.0, 3e-15, [](const std::string &k) { return k[0] == 'Q' || k[0] == 'C'; }, {}, {}},
    };
    for (const Pair &c : pairs) {
        for (const Bias &v : {kBias, kReverse}) {
            for (int polarity : {1, -1}) {
                FetParams p = baseParams();
                p.r[13] = c.leakRes;
                p.polarity = polarity;
                const std::string what = std::string(c.build) + " vs " + c.reference + " polarity " +
                                         std::to_string(polarity) + (&v == &kBias ? "" : " reverse");
                const Loads a = run(c.build, p, v, c.ibr, c.idt), r = run(c.reference, p, v, c.ibr, c.idt);
                const size_t n = expectSame(a.first, r.first, c.keep, c.differ, what + " flagged load");
                expectSame(a.second, r.second, c.keep, c.differ, what);
                EXPECT_GT(n, 20u) << what;
                std::vector<double> ra = a.rv, rr = r.rv;
                for (int s : c.rvDiffer) ra[s] = rr[s] = 0.0;
                EXPECT_TRUE(sameVector(ra, rr)) << what << ": _RV";
                if (c.sameDoublets) {
                    EXPECT_TRUE(sameVector(a.doublets, r.doublets)) << what << ": doublets";
                }
            }
        }
    }
}

TEST(IdtPairs, TheRowAndItsCurrentInTheBuildsWithoutTheSeriesTerm) {
    // A227's row is -(V(g) - V(gfe)) whatever Ibr, the layer, leakRes; A208's
    // holds Vfe besides; A213's Vfe and a zero-weighted Ibr*leakRes.
    const double vPair = kBias.g - kBias.gfe;
    for (double lR : {1e6, 2.0, -3.0}) {
        FetParams p = baseParams();
        p.r[13] = lR;
        const Loads a227 = run("A227", p, kBias, 5e-6, 1e-14), a208 = run("A208", p, kBias, 5e-6, 1e-14);
        EXPECT_EQ(a227.first.at("R ibr, 0"), 0.0 - vPair) << lR;
        EXPECT_EQ(a208.first.at("R ibr, 1"), a208.rv[60] + (5e-6 * 0.0) * lR - vPair) << lR;
        EXPECT_EQ(a227.first.count("J ibr,|ibr, 0"), 0u);
        EXPECT_EQ(a208.first.at("J ibr,|ibr, 0"), 0.0);
        EXPECT_FALSE(std::signbit(a208.first.at("J ibr,|ibr, 0"))) << lR;
        const Loads a213 = run("A213", p, kBias, 5e-6, 1e-14);
        EXPECT_EQ(a213.first.at("R ibr, 1"), a213.rv[60] + (5e-6 * 0.0) * lR - vPair) << lR;
    }
    // An infinite leakRes: NaN where the zero weight meets it.
    FetParams p = baseParams();
    p.r[13] = std::numeric_limits<double>::infinity();
    const Loads a208 = run("A208", p, kBias, 5e-6, 1e-14), a179 = run("A179", p, kBias, 5e-6, 1e-14);
    EXPECT_TRUE(std::isnan(a208.first.at("R ibr, 1")));
    EXPECT_TRUE(std::isnan(a208.first.at("J ibr,|ibr, 0")));
    EXPECT_TRUE(std::isinf(a179.first.at("R ibr, 1")));
    EXPECT_TRUE(std::isinf(a179.first.at("J ibr,|ibr, 0")));
}

TEST(IdtPairs, TheResidualOnlyLoadLoadsTheFullLoadsResiduals) {
    for (const IdtBuildRef &b : idtBuilds()) {
        const Loads r = run(b.name, baseParams(), kBias, 2e-6, 3e-15);
        size_t n = 0;
        for (const auto &[k, x] : r.second) {
            if (k[0] != 'R' && k[0] != 'Q') continue;
            ++n;
            ASSERT_TRUE(r.rhsOnly.count(k)) << b.name << " " << k;
            EXPECT_TRUE(sameBits(r.rhsOnly.at(k), x)) << b.name << " " << k;
        }
        EXPECT_EQ(n, r.rhsOnly.size()) << b.name;
    }
}

// --- stated values ----------------------------------------------------------------

TEST(IdtValues, IntegrandsAndTheirDerivativesAsStated) {
    FetParams p = baseParams();
    p.r[13] = 2.0;
    const double a = kBias.gfe - kBias.si, c = kBias.gfe - kBias.di, m = kBias.g - kBias.gfe;
    // A208: -0.25, -0.25, 0.5 (loaded as -scale times each, scale 1).
    const Loads r208 = run("A208", p, kBias, 1e-3, 0.0);
    ASSERT_EQ(r208.doublets.size(), 3u);
    EXPECT_EQ(r208.doublets[0], 0.25);
    EXPECT_EQ(r208.doublets[1], 0.25);
    EXPECT_EQ(r208.doublets[2], -0.5);
    EXPECT_EQ(r208.rv[21], -0.25 * a - 0.25 * c + 0.5 * m);
    // A214: -0.0, -0.0, 0.5; x = 0.5 V(g, gfe); the row Vfe + 2 Ibr - V(g, gfe), J 2.
    const Loads r214 = run("A214", p, kBias, 1e-3, 0.0);
    EXPECT_EQ(r214.doublets[0], 0.0);
    EXPECT_FALSE(std::signbit(r214.doublets[0]));  // -(-0.0)
    EXPECT_FALSE(std::signbit(r214.doublets[1]));
    EXPECT_EQ(r214.doublets[2], -0.5);
    EXPECT_EQ(r214.rv[21], 0.5 * m);
    EXPECT_EQ(r214.first.at("J ibr,|ibr, 0"), 2.0);
    EXPECT_EQ(r214.first.at("R ibr, 1"), r214.rv[60] + 2.0 * 1e-3 - m);
    // A164's halves weighted by zero too: -0.0 twice.
    const Loads r164 = run("A164", p, kBias, 0.0, 0.0);
    EXPECT_FALSE(std::signbit(r164.doublets[0]));
    EXPECT_EQ(r164.doublets[0], 0.0);
    EXPECT_EQ(r164.rv[21], 0.5 * m);
    // A051: the leak less the two halves, in that order.
    const Loads r051 = run("A051", p, kBias, 0.0, 0.0);
    EXPECT_EQ(r051.rv[21], (m / 2.0 - (0.5 * c) / 2.0) - (0.5 * a) / 2.0);
    EXPECT_EQ(r051.doublets[0], 0.25);
    EXPECT_EQ(r051.doublets[2], -0.5);
    // The half-leakage branches: 0.5 V/leakRes, 0.5/leakRes against their pairs.
    EXPECT_EQ(r051.first.at("R gfe,si 0"), (a * 0.5) / 2.0);
    EXPECT_EQ(r051.first.at("J gfe,di|gfe,di 0"), 0.25);
}

TEST(IdtValues, TheZeroWeightedLeakOfTheFlowForm) {
    // V(g) - V(gfe) = 1 V, leakRes 1e9: A051 loads 1e-9 for the leak and
    // its conductance, A157 and A162 0.0; with a negative leakRes +0.0.
    const Bias v = {0.9, 1.5, 0.0, 0.0, 0.5, 0.85, 0.03};
    for (double lR : {1e9, -1e9}) {
        FetParams p = baseParams();
        p.r[13] = lR;
        const Loads r051 = run("A051", p, v, 0.0, 0.0);
        EXPECT_EQ(r051.first.at("R g,gfe 0"), 1.0 / lR);
        EXPECT_EQ(r051.first.at("J g,gfe|g,gfe 0"), 1.0 / lR);
        for (const char *b : {"A157", "A162"}) {
            const Loads r = run(b, p, v, 0.0, 0.0);
            for (const char *k : {"R g,gfe 0", "J g,gfe|g,gfe 0"}) {
                EXPECT_EQ(r.first.at(k), 0.0) << b << " " << k << " " << lR;
                EXPECT_FALSE(std::signbit(r.first.at(k))) << b << " " << k << " " << lR;
            }
            // The integrand keeps the leak.
            EXPECT_TRUE(sameBits(r.rv[21], r051.rv[21])) << b;
        }
    }
    // leakRes 0: NaN in both edited entries.
    FetParams p = baseParams();
    p.r[13] = 0.0;
    const Loads r = run("A157", p, v, 0.0, 0.0);
    EXPECT_TRUE(std::isnan(r.first.at("R g,gfe 0")));
    EXPECT_TRUE(std::isnan(r.first.at("J g,gfe|g,gfe 0")));
}

TEST(IdtValues, NetChargeGainAndFieldOfTheFlowForm) {
    // A162: Qgnet is the gate charge exactly, whatever the integral; the
    // entry against the integral 0.
    for (double idt : {0.0, 3e-15, -7e-14}) {
        const Loads r = run("A162", baseParams(), kBias, 0.0, idt);
        EXPECT_TRUE(sameBits(r.rv[39], r.rv[32])) << idt;
        EXPECT_EQ(r.first.at("C g,gfe|idt, 1"), 0.0);
    }
    // A051 at P = 0 (the integral cancelling the gate charge):
    // dPdV = 1/(2 feA feThick), the field 0.
    IdtFet f("A051");
    host::Loader ldr(f.sim);
    f.apply(ldr, kBias);
    f.module->load(*f.inst, ldr);
    const double qg = f.rv(32);
    f.apply(ldr, kBias, 0.0, -qg);
    ldr.clearRecords();
    f.module->load(*f.inst, ldr);
    ASSERT_EQ(f.rv(28), 0.0);
    EXPECT_EQ(f.rv(0), 1.0 / (2.0 * f.rv(78) * 1e-8));
    EXPECT_EQ(f.rv(4), 0.0);
    // The field of the layer and the charge area*dPdV*V(g, gfe).
    const double area = (1e-6 - 1e-7) * 0.0001 * 1e-6;
    EXPECT_EQ(f.rv(6), (kBias.g - kBias.gfe) / 1e-8);
    EXPECT_EQ(f.batch(ldr, 2)[3], area * f.rv(0) * (kBias.g - kBias.gfe));
    EXPECT_EQ(f.batch(ldr, 5)[24], area * f.rv(0));
}

// --- node collapse --------------------------------------------------------------------

TEST(IdtCollapse, TheStateOfInstantiationAgainstEveryLoad) {
    for (const char *build : {"A051", "A162"}) {
        for (const CollapseCase &cc : collapseCases(1e-8)) {
            FetParams p = baseParams();
            p.r[29] = cc.atFinalize;
            IdtFet f(build, p);
            EXPECT_EQ(f.ls().frameBytes[0], cc.collapsed ? 1 : 0);
            f.inst->real(29) = cc.atLoad;
            const std::string &want = cc.want;
            const double atLoad = cc.atLoad;
            const std::string what = std::string(build) + " " + cc.what;
            // Three full and two residual-only loads: a report in every one.
            host::Loader ldr(f.sim), rhs(f.sim, host::Loader::Mode::RhsOnly);
            f.apply(ldr, kBias, 0.0, 1e-15);
            f.apply(rhs, kBias, 0.0, 1e-15);
            std::vector<std::vector<double>> loaded;
            for (int k = 0; k < 5; ++k) {
                host::Loader &l = k < 3 ? ldr : rhs;
                l.clearRecords();
                const size_t before = f.sim.messages.size();
                k < 3 ? f.module->load(*f.inst, l) : f.module->loadRhs(*f.inst, l);
                expectCollapseReport(f.sim, before, want, f.raw(), l, what + " load " + std::to_string(k));
                if (want.empty()) continue;
                // The load completes: its batches go to the loader.
                EXPECT_EQ(f.batch(l, 1).size(), std::string(build) == "A051" ? 9u : 7u) << what;
                EXPECT_EQ(f.batch(l, 2).size(), 4u) << what;
            }
            EXPECT_EQ(f.sim.controls.size(), want.empty() ? 0u : 5u) << what;
            // Values as an instance whose state agrees: the form follows
            // the load's feThick.
            FetParams q = baseParams();
            q.r[29] = atLoad;
            IdtFet g(build, q);
            host::Loader lg(g.sim);
            g.apply(lg, kBias, 0.0, 1e-15);
            g.module->load(*g.inst, lg);
            ldr.clearRecords();
            f.module->load(*f.inst, ldr);
            EXPECT_EQ(f.loadedByRole(ldr), g.loadedByRole(lg)) << what;
            EXPECT_TRUE(g.sim.messages.empty());
        }
    }
}

TEST(IdtCollapse, TheCollapsedFormLoadsNothingOnTheGateBranch) {
    FetParams p = baseParams();
    p.r[29] = 0.0;
    const Loads r = run("A051", p, kBias, 0.0, 1e-15);
    EXPECT_EQ(r.first.at("R g,gfe 0"), 0.0);
    EXPECT_EQ(r.first.at("J g,gfe|g,gfe 0"), 0.0);
    EXPECT_EQ(r.first.at("Q g,gfe 1"), 0.0);
    for (const auto &[k, x] : r.first)
        if (k.rfind("C g,gfe", 0) == 0) {
            EXPECT_EQ(x, 0.0) << k;
        }
    EXPECT_EQ(r.rv[6], 0.0);
    // A047 there is a resistor leakRes.
    const Loads a = run("A047", p, kBias, 0.0, 1e-15);
    EXPECT_EQ(a.first.at("R g,gfe 0"), (kBias.g - kBias.gfe) / 1e6);
    EXPECT_EQ(a.first.at("J g,gfe|g,gfe 0"), 1.0 / 1e6);
    EXPECT_EQ(a.first.at("Q g,gfe 1"), 0.0);
    // A clone keeps its source's state, whatever its own feThick.
    IdtFet f("A051", p);
    auto c = f.module->clone(*f.inst, "X1_clone");
    ASSERT_NE(c, nullptr);
    c->real(29) = 1e-8;
    host::Loader ldr(f.sim);
    f.apply(ldr, kBias);
    f.module->load(*c, ldr);
    EXPECT_EQ(f.sim.messages.size(), 1u);
    if (!f.sim.messages.empty()) {
        EXPECT_EQ(f.sim.messages[0].inst, c->raw());
    }
    f.module->destroy(*c);
}

}  // namespace
}  // namespace fama

#endif
