// Fixture of the tests of the drain-source, 118-variable and older-form
// tunnelling transistor builds: one instance of a module of a built library
// (dlopen through the test host) on nodes d, g, s, b of its own, the module's
// _RV slots through getOutVarInfo, its batches, stamps, saved state and a
// finite-difference check of its Jacobian. The reference build B138 comes
// from its own deliverable.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/assembly.h"
#include "host/library.h"
#include "host/loader.h"
#include "host/sim.h"
#include "vkr/module.h"

namespace tfet40 {

inline host::Library &library(const std::string &name) {
    static std::map<std::string, std::unique_ptr<host::Library>> cache;
    auto &p = cache[name];
    if (!p) p = std::make_unique<host::Library>(std::string(VKR_LIBRARY_DIR) + "/" + name + ".so");
    return *p;
}

// The library each build is tested from (B138 from a library of its own).
inline std::string libraryOf(const std::string &build) {
    if (build == "B138") return "modlib-B138-B139";
    for (const char *single : {"B231", "B232", "B233", "B234"})
        if (build == single) return "modlib-" + build;
    return "modlib-" + build + "x2";
}

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline ::testing::AssertionResult sameBits(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i], b[i]))
            return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}
// Jacobian entries: the same number, where a zero's sign carries no meaning
// (the partials of a dual number are formed densely while its factors are
// finite, so an exact zero partial may come out as -0 or +0).
inline bool samePartial(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
inline double rel(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-300); }

// The core device by core position (P0..P35): tunnelling sets in near
// vgs = 0.35 V (half band gap 0.3 V, source offset -0.05 V), threshold
// 0.4 V + 0.05·vds, 300 K, 6 nm oxide, 10 nm channel, width 1e-6.
inline std::vector<double> coreParams() {
    return {1.0,   0.0,  0.0,  0.0,   -0.05, 1e-14, 0.6,  1.0,  1.0,   1.0, 0.5,  1.0,
            1.0,   0.0,  1e-16, 0.05, 9.109e-31, 0.0, 0.0, 0.0, 0.0, 0.0, 1e20, 1e18,
            0.1,   0.05, 1e-15, 0.0,  0.0,   0.0,   1.0,  300.0, 6e-9, 1e-8, 0.0, 1e-6};
}

// Older-form position of each core position (-1: none), B156's block.
inline int olderPosition(int core) {
    static const std::map<int, int> m = {{0, 0},   {3, 2},   {4, 4},   {5, 5},   {6, 6},   {7, 7},
                                         {8, 8},   {9, 9},   {11, 10}, {12, 11}, {14, 12}, {15, 13},
                                         {16, 14}, {22, 18}, {24, 19}, {25, 20}, {26, 21}, {30, 22},
                                         {31, 23}, {32, 24}, {33, 25}, {35, 27}};
    auto it = m.find(core);
    return it == m.end() ? -1 : it->second;
}

// The same device as a B156 block (P3 the linear capacitance per width,
// P26 the offset of vge), or without P3 for B165 and B234.
inline std::vector<double> olderParams(const std::vector<double> &core, double linCap, double vgeOffset,
                                       bool withLinearCap = true) {
    std::vector<double> r(28, 0.0);
    for (int c = 0; c < 36; ++c)
        if (olderPosition(c) >= 0) r[olderPosition(c)] = core[c];
    r[3] = linCap;
    r[26] = vgeOffset;
    if (!withLinearCap) r.erase(r.begin() + 3);
    return r;
}

class Dev {
public:
    Dev(const std::string &build, const std::vector<double> &reals, int32_t polarity = 1, bool setupNow = true,
        size_t moduleIndex = 0, const std::string &lib = "")
        : m(library(lib.empty() ? libraryOf(build) : lib).module(moduleIndex)) {
        EXPECT_EQ(m.info().build, build);
        host::InstanceSpec shape = m.shape("X1");
        shape.numReal = std::max<int>(shape.numReal, static_cast<int>(reals.size()));
        inst = m.instantiate(sim, shape);
        inst->setReals(reals);
        inst->integer(0) = polarity;
        VKR_StateVar **terminal[4] = {&d, &g, &s, &b};
        for (int k = 0; k < 4; ++k) {
            *terminal[k] = sim.createNode(shape.ports.at(k));
            inst->connect(k, *terminal[k]);
        }
        ldr = std::make_unique<host::Loader>(sim);
        if (setupNow) setup();
    }
    ~Dev() {
        if (inst && inst->finalized && !inst->destroyed) m.destroy(*inst);
    }
    Dev(const Dev &) = delete;
    Dev &operator=(const Dev &) = delete;

    host::Sim sim;
    host::Module &m;
    std::unique_ptr<host::Instance> inst;
    VKR_StateVar *d, *g, *s, *b;
    std::unique_ptr<host::Loader> ldr;

    VKR_DeviceInst *raw() { return inst->raw(); }
    void setup() {
        ASSERT_EQ(m.setup(*inst), 1);
        inst->finalized = true;
    }
    int brId() { return host::Sim::idOf(raw()->pAuxVars[1]); }
    // The unknowns of the device: g, s, d, b, br.
    std::vector<int> unknowns() {
        return {host::Sim::idOf(g), host::Sim::idOf(s), host::Sim::idOf(d), host::Sim::idOf(b), brId()};
    }
    void bias(double vd, double vg, double vs, double vb = 0.02, double ibr = 1e-9) {
        ldr->set(d, vd);
        ldr->set(g, vg);
        ldr->set(s, vs);
        ldr->set(b, vb);
        if (brId() >= 0) ldr->set(brId(), ibr);
    }
    void load() {
        ldr->clearRecords();
        ldr->clearAssembly();
        m.load(*inst, *ldr);
    }
    void loadRhs() {
        ldr->clearRecords();
        ldr->clearAssembly();
        m.loadRhs(*inst, *ldr);
    }
    // The values of the one batch of loader slot 1, 2, 3 or 5 of the last
    // load (empty when the load made none).
    std::vector<double> batch(int slot) const {
        const auto bs = ldr->batchesOf(slot);
        EXPECT_LE(bs.size(), 1u) << "batches in slot " << slot;
        return bs.empty() ? std::vector<double>{} : bs[0]->values;
    }
    double rv(int i) {
        OutVarDesc dsc{nullptr, VKR_OUTVAR_REAL, {}, i, {}};
        OutVarValue v{};
        m.desc()->getOutVarInfo(1, &dsc, &v, raw());
        return v.value.real;
    }
    std::vector<double> rvs(int n) {
        std::vector<double> out(n);
        for (int i = 0; i < n; ++i) out[i] = rv(i);
        return out;
    }
    std::vector<const host::Stamp *> stamps() { return sim.stampsOf(raw()); }
};

// A full load's batches and _RV slots.
struct Loaded {
    std::vector<double> rv, rhs, q, jac, qjac;
};
inline Loaded loaded(Dev &t, int numRV) {
    return {t.rvs(numRV), t.batch(1), t.batch(2), t.batch(3), t.batch(5)};
}
inline Loaded loadAt(const std::string &build, const std::vector<double> &p, int numRV, double vd, double vg,
                     double vs, int32_t polarity = 1) {
    Dev t(build, p, polarity);
    t.bias(vd, vg, vs);
    t.load();
    return loaded(t, numRV);
}

// The assembled Jacobians of the full load (static and reactive) against
// central differences of the right-hand-side load, at the present bias,
// over the device's unknowns. Steps stay well above the rounding noise of
// ln(1 + e) at small e.
inline void expectJacobianMatchesDifferences(Dev &t, const std::string &what, double relTol = 1e-6) {
    const std::vector<int> ids = t.unknowns();
    const size_t n = ids.size();
    t.load();
    const host::DenseAssembly A = t.ldr->dense();
    // fd[0] static, fd[1] reactive; [row][column] over ids.
    std::vector<std::vector<double>> fd[2] = {std::vector<std::vector<double>>(n, std::vector<double>(n)),
                                              std::vector<std::vector<double>>(n, std::vector<double>(n))};
    auto residuals = [&](int id, double x) {
        t.ldr->set(id, x);
        t.loadRhs();
        return t.ldr->dense();
    };
    for (size_t j = 0; j < n; ++j) {
        const double x0 = t.ldr->sol(ids[j]);
        const double h = std::max(1e-4 * std::fabs(x0), 3e-5);
        const host::DenseAssembly up = residuals(ids[j], x0 + h), dn = residuals(ids[j], x0 - h);
        t.ldr->set(ids[j], x0);
        for (size_t i = 0; i < n; ++i) {
            fd[0][i][j] = (up.F(ids[i]) - dn.F(ids[i])) / (2 * h);
            fd[1][i][j] = (up.Q(ids[i]) - dn.Q(ids[i])) / (2 * h);
        }
    }
    for (int reactive = 0; reactive < 2; ++reactive) {
        for (size_t i = 0; i < n; ++i) {
            double rowMax = 0.0;
            for (size_t j = 0; j < n; ++j)
                rowMax = std::max(rowMax, std::fabs(reactive ? A.C(ids[i], ids[j]) : A.G(ids[i], ids[j])));
            for (size_t j = 0; j < n; ++j) {
                const double an = reactive ? A.C(ids[i], ids[j]) : A.G(ids[i], ids[j]);
                EXPECT_NEAR(an, fd[reactive][i][j], relTol * (std::fabs(fd[reactive][i][j]) + 1e-3 * rowMax) + 1e-32)
                    << what << (reactive ? " reactive" : " static") << " row " << t.sim.unknown(ids[i]).name
                    << " column " << t.sim.unknown(ids[j]).name;
            }
        }
    }
}

// One stamp request as the tables state it: kind ('R' static rhs, 'Q'
// reactive rhs, 'J' Jacobian), the variables by name ("d", "g", "s", "b",
// "br", "-" for none), the stamp target and the dependency flag.
struct Request {
    char kind;
    const char *a, *b, *c, *e;
    int target, flag;
};
inline std::string nameOf(Dev &t, const VKR_StateVar *v) {
    if (!v) return "-";
    if (v == t.d) return "d";
    if (v == t.g) return "g";
    if (v == t.s) return "s";
    if (v == t.b) return "b";
    if (v == t.raw()->pAuxVars[1]) return "br";
    return "?";
}
inline void expectRequests(Dev &t, const std::vector<Request> &want, const std::string &what) {
    const auto got = t.stamps();
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        const host::Stamp &s = *got[i];
        const Request &w = want[i];
        SCOPED_TRACE(what + " request " + std::to_string(i + 1));
        const char kind = s.kind == host::StampKind::StaticRhs     ? 'R'
                          : s.kind == host::StampKind::ReactiveRhs ? 'Q'
                          : s.kind == host::StampKind::Jacobian    ? 'J'
                                                                   : '?';
        EXPECT_EQ(kind, w.kind);
        EXPECT_EQ(nameOf(t, s.args[0]), w.a);
        EXPECT_EQ(nameOf(t, s.args[1]), w.b);
        if (w.kind == 'J') {
            EXPECT_EQ(nameOf(t, s.args[2]), w.c);
            EXPECT_EQ(nameOf(t, s.args[3]), w.e);
            EXPECT_EQ(s.fifth, w.target);
        }
        EXPECT_EQ(s.flag, w.flag);
    }
}

// Byte layout of a newer saved stream: the module block of n doubles, then
// "Operator_states", the operator count, "Event_states", the event count and
// the operator count again.
inline void expectStream(const std::vector<uint8_t> &bytes, int numRV, int32_t numOps, const std::vector<double> &rv,
                         const std::string &what) {
    const size_t block = 8u * numRV;
    ASSERT_EQ(bytes.size(), block + 15 + 4 + 12 + 4 + 4) << what;
    for (int i = 0; i < numRV; ++i) {
        double x;
        std::memcpy(&x, bytes.data() + 8 * i, 8);
        EXPECT_TRUE(sameBits(x, rv[i])) << what << " _RV[" << i << "]";
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data() + block), 15), "Operator_states");
    int32_t ops, events, ops2;
    std::memcpy(&ops, bytes.data() + block + 15, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data() + block + 19), 12), "Event_states");
    std::memcpy(&events, bytes.data() + block + 31, 4);
    std::memcpy(&ops2, bytes.data() + block + 35, 4);
    EXPECT_EQ(ops, numOps) << what;
    EXPECT_EQ(events, 0) << what;
    EXPECT_EQ(ops2, numOps) << what;
}

}  // namespace tfet40
