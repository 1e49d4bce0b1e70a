// One charge-port transistor (or A002, for comparison) of a built library on
// nodes of its own: the solution by name, the module's four batches of one
// load, the `_RV` slots through getOutVarInfo.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/module_rig.h"
#include "vkr/module.h"

namespace cport {

inline std::string libraryPath(const std::string &name) {
    return std::string(VKR_LIBRARY_DIR) + "/" + name + ".so";
}

// Where each build is taken from: library and module index.
struct Where {
    const char *lib;
    size_t index;
};
inline const std::map<std::string, Where> &where() {
    static const std::map<std::string, Where> w = {
        {"A002", {"modlib-C001-A002x2", 1}}, {"A059", {"modlib-A059-A060", 0}}, {"A060", {"modlib-A059-A060", 1}},
        {"A062", {"modlib-A059-A062", 1}},   {"A042", {"modlib-A042-A043", 0}}, {"A043", {"modlib-A042-A043", 1}},
        {"A044", {"modlib-A043-A044", 1}},   {"A045", {"modlib-A045-A044", 0}}, {"A132", {"modlib-A132", 0}},
        {"A166", {"modlib-A166", 0}},        {"A061", {"modlib-A059-A061", 1}}, {"A054", {"modlib-A054", 0}},
        {"A055", {"modlib-A055", 0}},        {"A056", {"modlib-A054-A056", 1}}, {"A064", {"modlib-A063-A064", 1}},
        {"A070", {"modlib-A070x2", 0}},      {"A065", {"modlib-A065", 0}},      {"A071", {"modlib-A071", 0}},
        {"A072", {"modlib-A072", 0}},        {"A074", {"modlib-A072-A074", 1}}, {"A058", {"modlib-A057-A058", 1}},
        {"A063", {"modlib-A063x2", 0}},      {"A057", {"modlib-A057-A058", 0}}, {"A066", {"modlib-A066-A067", 0}},
        {"A067", {"modlib-A067", 0}},        {"A068", {"modlib-A068", 0}},      {"A069", {"modlib-A069-A066", 0}},
        {"A171", {"modlib-A171", 0}},        {"A170", {"modlib-A170", 0}},      {"A168", {"modlib-A168", 0}},
        {"A169", {"modlib-A169", 0}},        {"A167", {"modlib-A167", 0}},      {"A172", {"modlib-A172", 0}},
        {"A173", {"modlib-A173", 0}},        {"A174", {"modlib-A174", 0}},
    };
    return w;
}

// The device of the generic checks (tests/modules/famA/generic.params).
inline std::vector<double> deviceReals() {
    modtest::ParamSet ps;
    EXPECT_TRUE(modtest::findParams("A059", ps));
    std::vector<double> r = ps.real;
    r.resize(33, 0.0);
    return r;
}

// `_RV` slots of the charge-port frame that the tests read.
enum Slot : int {
    kFeField = 4, kSubthWeight = 8, kIdtArg = 21, kPInit = 24, kPInit3 = 25, kPInit4 = 26, kPol = 31,
    kQgTerm = 34, kQgCore = 35, kQginit = 37, kQInvShift = 39, kQgnet = 43, kVfeInit = 52, kVdsat = 61,
    kVfe = 65, kFeLawA = 83, kFeLawB = 84, kSubthExp = 93, kRegimeExp = 95, kVThermal = 105, kVInj = 115,
};
inline constexpr int kNumRV = 117;

// Solution values (branch currents and the integral's variable last).
struct Point {
    double d, g, s, b, gfe, qin, di, si;
    double ibr = 0.0, iqin = 0.0, idt = 0.0;
};
// The same point with every voltage negated (the mirrored device).
inline Point mirrored(Point p) {
    for (double *v : {&p.d, &p.g, &p.s, &p.b, &p.gfe, &p.qin, &p.di, &p.si}) *v = -*v;
    return p;
}

// The module's own batches of one load: static rhs, reactive rhs, static
// Jacobian, reactive Jacobian (the last two empty in a residual load). The
// integral loads its own values one at a time.
struct Loads {
    std::vector<double> rhs, qrhs, jac, qjac;
    std::vector<std::vector<double>> own;  // the integral's batches, in order
};

inline bool sameBits(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<uint64_t>(a[i]) != std::bit_cast<uint64_t>(b[i])) return false;
    return true;
}
inline bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
inline bool operator==(const Loads &a, const Loads &b) {
    if (a.own.size() != b.own.size()) return false;
    for (size_t i = 0; i < a.own.size(); ++i)
        if (!sameBits(a.own[i], b.own[i])) return false;
    return sameBits(a.rhs, b.rhs) && sameBits(a.qrhs, b.qrhs) && sameBits(a.jac, b.jac) && sameBits(a.qjac, b.qjac);
}
inline void PrintTo(const Loads &l, std::ostream *os) {
    *os << "rhs " << modtest::describe({{1, l.rhs}}) << " qrhs " << modtest::describe({{2, l.qrhs}}) << " jac "
        << modtest::describe({{3, l.jac}}) << " qjac " << modtest::describe({{5, l.qjac}});
}

// The first `n` values of v (all when shorter).
inline std::vector<double> head(const std::vector<double> &v, size_t n) {
    return {v.begin(), v.begin() + static_cast<long>(std::min(n, v.size()))};
}

class Device {
public:
    explicit Device(const std::string &build, std::vector<double> reals = deviceReals(),
                    std::vector<int32_t> ints = {2, 1})
        : build(build), lib(libraryPath(where().at(build).lib)), rig(lib, where().at(build).index), ldr(rig.sim) {
        x = rig.make("X1", reals, ints);
        EXPECT_EQ(rig.m.setup(*x), 1) << build;
        x->finalized = true;
        ldr.analysisMask = rig.sim.formMask({"tran"});
        rig.size(ldr);
    }
    ~Device() {
        if (x && !x->destroyed) rig.m.destroy(*x);
    }
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    std::string build;
    host::Library lib;
    modtest::Rig rig;
    std::unique_ptr<host::Instance> x;
    host::Loader ldr;

    host::Module &m() { return rig.m; }
    bool chargePort() const { return build != "A002"; }
    int id(const std::string &n) const { return rig.sim.findUnknown("X1." + n); }
    // The integral's variable: the instance's system unknown of "_opidt3".
    int idtId() const { return rig.sim.findUnknown("X1._opidt3"); }

    void at(const Point &p) {
        rig.size(ldr);
        const std::pair<const char *, double> nodes[] = {{"d", p.d},   {"g", p.g},   {"s", p.s},  {"b", p.b},
                                                         {"gfe", p.gfe}, {"di", p.di}, {"si", p.si}};
        for (auto [n, v] : nodes) ldr.solution[id(n)] = v;
        ldr.solution[x->aux(2)->svId] = p.ibr;
        if (chargePort()) {
            ldr.solution[id("qin")] = p.qin;
            ldr.solution[x->aux(3)->svId] = p.iqin;
        }
        if (idtId() >= 0) ldr.solution[idtId()] = p.idt;
    }

    Loads load(bool full = true) {
        ldr.clearRecords();
        full ? m().load(*x, ldr) : m().loadRhs(*x, ldr);
        Loads out;
        for (const host::LoadBatch &b : ldr.batches) {
            if (b.inst != x->raw()) continue;
            if (b.values.size() == 1) {
                out.own.push_back(b.values);
                continue;
            }
            std::vector<double> *to = b.slot == 1 ? &out.rhs : b.slot == 2 ? &out.qrhs : b.slot == 3 ? &out.jac
                                                                                 : b.slot == 5 ? &out.qjac : nullptr;
            if (to && to->empty()) *to = b.values;
        }
        return out;
    }
    Loads loadAt(const Point &p, bool full = true) {
        at(p);
        return load(full);
    }

    double rv(int i) {
        OutVarDesc d{nullptr, 0, {}, i, {}};
        OutVarValue v{};
        m().desc()->getOutVarInfo(1, &d, &v, x->raw());
        return v.value.real;
    }
    std::vector<double> rvAll() {
        std::vector<double> r;
        for (int i = 0; i < kNumRV; ++i) r.push_back(rv(i));
        return r;
    }

    // ((gateLength - lengthReduction)*1e-4)*gateWidth.
    double feArea() { return ((x->real(10) - x->real(20)) * 0.0001) * x->real(17); }
};

// Operating points: above threshold in saturation and in the linear region,
// below threshold, the inner drain below the inner source (mode -1), and the
// ballistic series branch (V(di) = V(si)).
inline const std::vector<Point> &points() {
    static const std::vector<Point> p = {
        {0.9, 1.2, 0.0, 0.0, 1.05, 0.4, 0.85, 0.03, 1e-9, 2e-9, 3e-18},
        {0.1, 1.5, 0.0, -0.2, 1.3, -0.2, 0.09, 0.004, -1e-9, 0.0, 0.0},
        {0.7, 0.3, 0.0, 0.0, 0.25, 0.1, 0.66, 0.001, 0.0, 1e-12, 1e-18},
        {0.0, 1.1, 0.8, 0.1, 1.0, 0.3, 0.02, 0.77, 2e-9, -1e-9, 0.0},
        {0.3, 1.0, 0.3, 0.0, 0.9, 0.2, 0.3, 0.3, 0.0, 0.0, 0.0},
    };
    return p;
}

// The device with another feCoeffP.
inline std::vector<double> withCoeffP(double p11) {
    std::vector<double> r = deviceReals();
    r[11] = p11;
    return r;
}

// One call sequence: loads before, at and after initial steps, flagged and
// flag clear, after a forced flag, a save and restore and a reset; each
// step records the full load, the residual load and the `_RV` slots.
struct Step {
    Loads full, rhs;
    std::vector<double> rv;
};
inline std::vector<Step> runSequence(const std::string &build, const std::vector<double> &reals) {
    Device d(build, reals);
    std::vector<Step> out;
    auto step = [&](const Point &p) {
        Step s;
        s.full = d.loadAt(p);
        s.rhs = d.loadAt(p, false);
        s.rv = d.rvAll();
        out.push_back(std::move(s));
    };
    const Point &p0 = points()[0], &p1 = points()[1], &p2 = points()[3];
    step(p0);
    step(p1);
    d.ldr.initialStep = true;
    step(p0);
    d.m().forceExecInvarCode(*d.x, 1);
    step(p2);
    d.m().accept(*d.x, d.ldr);
    d.ldr.initialStep = false;
    d.ldr.time = 1e-9;
    step(p1);
    d.m().forceExecInvarCode(*d.x, 1);
    step(p0);
    d.m().accept(*d.x, d.ldr);
    {
        host::Snapshot snap = d.m().save(*d.x);
        d.loadAt(p2);
        EXPECT_TRUE(d.m().restore(*d.x, snap));
    }
    d.ldr.time = 2e-9;
    step(p2);
    d.m().resetMemoryStates(*d.x);
    step(p0);
    d.ldr.initialStep = true;
    step(p1);
    return out;
}

// Steps of the sequence before any initial step since finalize or reset.
inline const std::vector<size_t> kBeforeInitialStep = {0, 1, 7};

// Two builds over the sequence: every batch of both loads bit for bit, and
// the `_RV` slots (unless only the loads are compared); every step, or the
// listed ones.
inline void expectSameSequence(const std::string &a, const std::string &b, const std::vector<double> &reals,
                               const std::string &what, bool slotsToo = true, std::vector<size_t> steps = {}) {
    const auto x = runSequence(a, reals), y = runSequence(b, reals);
    ASSERT_EQ(x.size(), y.size());
    if (steps.empty())
        for (size_t k = 0; k < x.size(); ++k) steps.push_back(k);
    for (size_t k : steps) {
        EXPECT_EQ(x[k].full, y[k].full) << what << " step " << k;
        EXPECT_EQ(x[k].rhs, y[k].rhs) << what << " step " << k;
        if (slotsToo) {
            EXPECT_TRUE(sameBits(x[k].rv, y[k].rv)) << what << " step " << k;
        }
    }
}

}  // namespace cport
