// The single time-derivative build A073 through its built library: its
// channel and charge rows against A002's, the g-gfe branch rows of its two
// loads, its discontinuity reports, the layer's quantities that load
// nowhere, the operating point through the circuit driver, its entries and
// its saved block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/module_rig.h"
#include "host/circuit.h"
#include "vkr/serialize.h"

namespace {

using modtest::libraryPath;
bool same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

using Batches = std::map<int, std::vector<double>>;

// The first n values of batch `slot` agree bit for bit in two loads (both
// batches present and that long).
void expectSameHead(const Batches &a, const Batches &b, int slot, size_t n, const std::string &what) {
    ASSERT_TRUE(a.count(slot)) << what << ": no batch " << slot;
    ASSERT_TRUE(b.count(slot)) << what << ": no reference batch " << slot;
    const std::vector<double> &x = a.at(slot), &y = b.at(slot);
    ASSERT_GE(x.size(), n) << what;
    ASSERT_GE(y.size(), n) << what;
    for (size_t k = 0; k < n; ++k) EXPECT_TRUE(same(x[k], y[k])) << what << " " << k;
}

std::vector<double> deviceReals() {
    modtest::ParamSet ps;
    EXPECT_TRUE(modtest::findParams("A073", ps));
    return ps.real;
}

// Solution values by node name, and the branch currents and operators'
// variables.
struct Point {
    double d, g, s, b, gfe, di, si;
    double br = 0.0, ddt = 0.0, idt = 0.0;
};

// One instance of a module of a built library: its loads at a point, its
// module batches and _RV.
struct Device {
    Device(const std::string &lib, size_t index, const std::vector<double> &reals)
        : L(libraryPath(lib)), rig(L, index), ldr(rig.sim) {
        x = rig.make("X1", reals, {2, 1});
        EXPECT_EQ(rig.m.setup(*x), 1);
        x->finalized = true;
        ldr.analysisMask = rig.sim.formMask({"tran"});
        ldr.time = 1e-9;
    }
    ~Device() {
        if (x && !x->destroyed) rig.m.destroy(*x);
    }
    int id(const std::string &n) const { return rig.sim.findUnknown("X1." + n); }
    void at(const Point &p) {
        rig.size(ldr);
        const std::pair<const char *, double> v[] = {{"d", p.d},     {"g", p.g},   {"s", p.s},   {"b", p.b},
                                                     {"gfe", p.gfe}, {"di", p.di}, {"si", p.si}, {"_ub_g_gfe_i", p.br},
                                                     {"_opddt4", p.ddt}, {"_opddt3", p.ddt}, {"_opidt3", p.idt}};
        for (auto [n, value] : v)
            if (id(n) >= 0) ldr.solution[id(n)] = value;
    }
    // The module's four batches (static, reactive rhs; static, reactive Jacobian).
    std::map<int, std::vector<double>> load(bool full = true) {
        ldr.clearRecords();
        full ? rig.m.load(*x, ldr) : rig.m.loadRhs(*x, ldr);
        std::map<int, std::vector<double>> out;
        for (const host::LoadBatch &b : ldr.batches)
            if (b.inst == x->raw() && b.values.size() > 1 && !out.count(b.slot)) out[b.slot] = b.values;
        return out;
    }
    double rv(int i) { return modtest::outputValue(rig.m, *x, i); }
    host::Library L;
    modtest::Rig rig;
    host::Loader ldr;
    std::unique_ptr<host::Instance> x;
};

// A002's _RV index of each of A073's 108.
int a002Slot(int k) { return k == 0 ? 0 : k <= 19 ? k + 1 : k <= 30 ? k + 2 : k <= 35 ? k + 4 : k + 5; }

const Point kPoints[] = {
    {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03, 1e-9, 100.0},  // saturation
    {0.07, 1.1, 0.0, 0.0, 1.2, 0.06, 0.01, -1e-9, -2e2},  // linear
    {0.62, 0.35, 0.0, 0.0, 0.15, 0.6, 0.01, 0.0, 1e3},    // subthreshold
    {0.0, 1.05, 1.15, -0.1, 1.0, 0.02, 1.1, 0.0, 1e2},    // reverse mode
};

// The rows di-si, d-di, si-s, si-b, di-b and g-b are A002's di-si ... gfe-b
// with A002's integral and offset at 0, values and Jacobians, in every
// region, in both loads; so are the 108 _RV slots at A002's indices.
TEST(SingleDdt, ChannelAndChargeRowsAreA002s) {
    for (double thick : {1e-8, 0.0}) {
        std::vector<double> r = deviceReals();
        r[29] = thick;
        for (const Point &p : kPoints) {
            Device a("modlib-A073x2", 0, r), ref("modlib-C001-A002x2", 1, r);
            for (bool full : {true, false}) {
                a.at(p);
                ref.at(p);
                auto la = a.load(full), lr = ref.load(full);
                expectSameHead(la, lr, 1, 6, "rhs");
                expectSameHead(la, lr, 2, 3, "qrhs");
                if (!full) continue;
                expectSameHead(la, lr, 3, 10, "jac");
                expectSameHead(la, lr, 5, 18, "qjac");
                if (thick == 0.0) continue;  // A002 keeps the layer's flow values then
                for (int k = 0; k < 108; ++k)
                    EXPECT_TRUE(same(a.rv(k), ref.rv(a002Slot(k)))) << "_RV " << k << " / " << a002Slot(k);
            }
        }
    }
}

// The branch rows: in the full load a resistance leakRes in potential form,
// whatever the time derivative holds; the residual-only load keeps s*x.
TEST(SingleDdt, BranchRowsOfBothLoads) {
    for (double mult : {1.0, 2.0, -1.0}) {
        for (double scale : {1.0, 4.0}) {
            std::vector<double> r = deviceReals();
            r[0] = mult;
            Device a("modlib-A073x2", 1, r);
            a.ldr.defaults[5] = scale;
            for (double x : {0.0, 250.0}) {
                Point p = kPoints[0];
                p.br = 3e-7;
                p.ddt = x;
                a.at(p);
                auto full = a.load(true);
                const double R = r[13], I = p.br, V = p.g - p.gfe;
                const auto &rhs = full[1], &jac = full[3];
                ASSERT_EQ(rhs.size(), 8u);
                ASSERT_EQ(jac.size(), 14u);
                auto m = [&](double v) { return mult == 1.0 ? v : v * mult; };
                EXPECT_TRUE(same(rhs[6], m(R * I - V))) << rhs[6];
                EXPECT_TRUE(same(rhs[7], m(I)));
                EXPECT_TRUE(same(jac[10], m(0.0))) << "cleared, loaded as " << jac[10];
                EXPECT_TRUE(same(jac[11], m(R)));
                EXPECT_TRUE(same(jac[12], m(1.0)));
                EXPECT_TRUE(same(jac[13], m(-1.0)));
                const Batches residual = a.load(false);
                ASSERT_TRUE(residual.count(1));
                ASSERT_EQ(residual.at(1).size(), 8u);
                const double rhsOnly = residual.at(1)[6];
                EXPECT_NEAR(rhsOnly - rhs[6], mult * x / scale, 1e-15 * std::fabs(rhs[6]) + 1e-15 * std::fabs(x))
                    << "mult " << mult << " scale " << scale;
            }
        }
    }
}

// Every load ends in the potential form and reports once: from the
// potential form while the held flag is 1, from the flow form after a
// commit has held 0.
TEST(SingleDdt, OneDiscontinuityPerLoad) {
    Device a("modlib-A073x2", 0, deviceReals());
    a.at(kPoints[0]);
    for (int commit = 0; commit < 2; ++commit) {
        for (bool full : {true, false}) {
            a.load(full);
            EXPECT_EQ(a.ldr.discontinuities.size(), 1u) << "commit " << commit;
        }
        a.rig.m.accept(*a.x, a.ldr);
    }
}

// feThick, feCoeffE and feCoeffP reach only the layer's slots, no loaded value.
TEST(SingleDdt, LayerParametersLoadNowhere) {
    std::vector<double> base = deviceReals();
    Device ref("modlib-A073x2", 0, base);
    ref.at(kPoints[1]);
    const auto want = ref.load(true), wantRhs = ref.load(false);
    std::vector<double> rvRef;
    for (int k = 0; k < 108; ++k) rvRef.push_back(ref.rv(k));
    const std::vector<std::pair<int, double>> edits = {{29, 0.0}, {9, 1e7}, {11, 3.0}};
    for (auto [param, value] : edits) {
        std::vector<double> r = base;
        r[param] = value;
        Device a("modlib-A073x2", 0, r);
        a.at(kPoints[1]);
        const auto got = a.load(true), gotRhs = a.load(false);
        for (int slot : {1, 2, 3, 5}) {
            ASSERT_TRUE(got.count(slot) && want.count(slot)) << param << " slot " << slot;
            const auto &x = got.at(slot), &y = want.at(slot);
            ASSERT_EQ(x.size(), y.size()) << param << " slot " << slot;
            for (size_t k = 0; k < x.size(); ++k) EXPECT_TRUE(same(x[k], y[k])) << param << " slot " << slot << " " << k;
        }
        ASSERT_TRUE(gotRhs.count(1) && wantRhs.count(1)) << param;
        ASSERT_EQ(gotRhs.at(1).size(), wantRhs.at(1).size()) << param;
        for (size_t k = 0; k < gotRhs.at(1).size(); ++k) EXPECT_TRUE(same(gotRhs.at(1)[k], wantRhs.at(1)[k]));
        const std::vector<int> layer = {0, 3, 5, 19, 56, 74, 75, 26, 27, 28};
        for (int k = 0; k < 108; ++k) {
            if (std::find(layer.begin(), layer.end(), k) != layer.end()) continue;
            EXPECT_TRUE(same(a.rv(k), rvRef[k])) << param << " _RV " << k;
        }
        if (param == 29) {
            EXPECT_TRUE(std::isinf(a.rv(0)) || std::isnan(a.rv(0)));
            EXPECT_TRUE(std::isinf(a.rv(5)));
        }
    }
}

// At an operating point the branch current vanishes and gfe sits at g.
TEST(SingleDdt, OperatingPointHoldsTheInnerGateAtTheGate) {
    host::Library L(libraryPath("modlib-A073x2"));
    host::Module *m = L.findBuild("A073");
    ASSERT_NE(m, nullptr);
    host::Sim sim;
    host::Circuit ckt(sim);
    ckt.opt.gmin = 1e-16;
    ckt.vsource("vd", "d", "0", host::Waveform::makeDC(0.5));
    ckt.vsource("vg", "g", "0", host::Waveform::makeDC(1.1));
    host::Instance &x = ckt.add(*m, "M1", {"d", "g", "0", "0"}, deviceReals());
    x.integer(0) = 2;
    x.integer(1) = 1;
    ASSERT_TRUE(ckt.op()) << ckt.failure;
    const int gfe = sim.findUnknown("M1.gfe"), br = sim.findUnknown("M1._ub_g_gfe_i");
    ASSERT_GE(gfe, 0);
    ASSERT_GE(br, 0);
    EXPECT_NEAR(ckt.value(br), 0.0, 1e-15);
    EXPECT_NEAR(ckt.value(gfe), ckt.v("g"), 1e-9);
}

TEST(SingleDdt, EntriesRequestsAndSavedBlock) {
    const host::Manifest man = modtest::manifestOf(libraryPath("modlib-A073x2"));
    ASSERT_EQ(man.modules.size(), 2u);
    EXPECT_EQ(man.modules[0].events, 0);
    Device a("modlib-A073x2", 0, deviceReals());
    EXPECT_EQ(a.rig.m.desc()->moduleFlags, 0);
    // Reports: d-di, di-b, di-si, g-b, g-gfe (kind 3), si-b, si-s.
    std::vector<std::string> names;
    for (const auto &rep : a.rig.sim.unnamedBranches) names.push_back(rep.name + ":" + std::to_string(rep.kind));
    EXPECT_EQ(names, (std::vector<std::string>{"_ub_d_di_i:1", "_ub_di_b_i:1", "_ub_di_si_i:1", "_ub_g_b_i:1",
                                               "_ub_g_gfe_i:3", "_ub_si_b_i:1", "_ub_si_s_i:1"}));
    // The one doublet, against (g, gfe), target 1 and a constant dependency.
    const auto stamps = a.rig.sim.stampsOf(a.x->raw());
    ASSERT_FALSE(stamps.empty());
    EXPECT_EQ(stamps[0]->kind, host::StampKind::Doublet);
    EXPECT_EQ(stamps[0]->args[1], a.x->port(1));
    EXPECT_EQ(stamps[0]->args[2], a.x->aux(1));
    EXPECT_EQ(stamps[0]->target, 1);
    EXPECT_EQ(stamps[0]->depKind, 0);
    // Then the 8 + 3 + 14 + 18 handles in their request order (rows, and
    // for a Jacobian entry the column).
    VKR_StateVar *d = a.x->port(0), *g = a.x->port(1), *s = a.x->port(2), *b = a.x->port(3);
    VKR_StateVar *di = a.x->aux(0), *gfe = a.x->aux(1), *si = a.x->aux(2), *br = a.x->aux(3);
    VKR_StateVar *ddt3 = stamps[0]->args[0];
    using Args = std::array<VKR_StateVar *, 4>;
    const std::vector<Args> rhs = {{br}, {d, di}, {di, b}, {di, si}, {g, b}, {g, gfe}, {si, b}, {si, s}};
    const std::vector<Args> qrhs = {{di, b}, {g, b}, {si, b}};
    const std::vector<Args> jac = {{br, nullptr, ddt3}, {br, nullptr, br}, {br, nullptr, g, gfe}, {d, di, d},
                                   {d, di, di},          {di, si, b},      {di, si, d},          {di, si, di},
                                   {di, si, gfe},        {di, si, s},      {di, si, si},         {g, gfe, br},
                                   {si, s, s},           {si, s, si}};
    std::vector<Args> want = rhs;
    want.insert(want.end(), qrhs.begin(), qrhs.end());
    want.insert(want.end(), jac.begin(), jac.end());
    for (VKR_StateVar *row0 : {di, g, si}) {
        VKR_StateVar *row1 = b;
        for (VKR_StateVar *col : {b, d, di, gfe, s, si}) want.push_back({row0, row1, col});
    }
    ASSERT_GE(stamps.size(), 1 + want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        const host::Stamp &st = *stamps[1 + k];
        const bool isJac = st.kind == host::StampKind::Jacobian;
        EXPECT_EQ(isJac, k >= 11) << k;
        const Args got = {st.args[0], st.args[1], st.args[2], isJac ? st.args[3] : nullptr};
        EXPECT_EQ(got, want[k]) << "request " << k + 1;
    }
    // Saved block: 108 reals and 15 flags; 4 operator slots, no event slot.
    host::Snapshot snap = a.rig.m.save(*a.x);
    ASSERT_NE(snap.state, nullptr);
    EXPECT_EQ(snap.state->numOpStates, 4);
    EXPECT_EQ(snap.state->numEventStates, 0);
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(host::Module::serializeOlderState(snap, file, 0), 0);
    EXPECT_EQ(std::ftell(file), 879);
    std::fclose(file);
}

}  // namespace
