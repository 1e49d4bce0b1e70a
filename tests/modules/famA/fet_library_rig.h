// One ferroelectric transistor (a build of any family-A frame) of a built
// library on nodes of its own: the solution by name, the module's four
// batches of one load, the `_RV` slots through getOutVarInfo; with the
// checks the family's module tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/module_rig.h"
#include "unit/famA/fet_device.h"
#include "host/alloc.h"
#include "vkr/module.h"
#include "vkr/serialize.h"

namespace fetrig {

using modtest::libraryPath;

// Where each build is taken from: library path and module index; a build
// the table does not name, from the first library under test whose
// manifest holds it.
struct Where {
    std::string path;
    size_t index;
};
inline Where where(const std::string &build) {
    static const std::map<std::string, std::pair<const char *, size_t>> w = {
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
    if (auto it = w.find(build); it != w.end()) return {libraryPath(it->second.first), it->second.second};
    for (const std::string &path : modtest::allLibraries()) {
        const host::Manifest m = modtest::manifestOf(path);
        for (size_t i = 0; i < m.modules.size(); ++i)
            if (m.modules[i].build == build) return {path, i};
    }
    ADD_FAILURE() << "no library holds " << build;
    return {"", 0};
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
// A finalized instance's createBranches with the next allocation made inside
// the library's entry `index` failing, the failure disarmed after it; false
// (and nothing called) where the test host cannot fail allocations (under
// the sanitizer).
inline bool createBranchesFailingOnce(host::Library &lib, modtest::Rig &rig, host::Instance &x, size_t index) {
    const void *scope = lib.symbol(lib.manifest().modules[index].entry.c_str());
    if (!host::failNextAllocations(1, scope)) return false;
    rig.m.createBranches(x);
    EXPECT_EQ(host::pendingAllocationFailures(), 0) << "the library allocated";
    host::failNextAllocations(0);
    return true;
}

// The setup's steps after createBranches (system unknowns, topology,
// stamps), and the loader sized for the instance's unknowns with the
// "tran" mask.
inline void completeSetup(modtest::Rig &rig, host::Instance &x, host::Loader &ldr) {
    rig.m.createSystemStateVars(x);
    rig.m.reportTopology(x);
    rig.m.setAnalogStamp(x);
    ldr.analysisMask = rig.sim.formMask({"tran"});
    rig.size(ldr);
}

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

// The channel rows: static rhs 0-5, reactive rhs 0-2, static Jacobian 0-9,
// reactive Jacobian 0-17.
inline void expectChannelRowsEqual(const Loads &a, const Loads &c, const std::string &what) {
    EXPECT_TRUE(sameBits(head(c.rhs, 6), head(a.rhs, 6))) << what << ": static rhs";
    EXPECT_TRUE(sameBits(c.qrhs, a.qrhs)) << what << ": reactive rhs";
    EXPECT_TRUE(sameBits(head(c.jac, 10), head(a.jac, 10))) << what << ": static Jacobian";
    EXPECT_TRUE(sameBits(c.qjac, a.qjac)) << what << ": reactive Jacobian";
}

class Device {
public:
    explicit Device(const std::string &build, std::vector<double> reals = deviceReals(),
                    std::vector<int32_t> ints = {2, 1})
        : build(build), lib(where(build).path), rig(lib, where(build).index), ldr(rig.sim) {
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
    // The charge port qin (the sixth port) with its branch current.
    bool chargePort() const { return x->shape().ports.size() == 6; }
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

// --- checks of the gate-charge frames' topology and state ----------------

// A stamp request: kind, its state-variable arguments, flag, the request
// number it takes (1-based) and, for a Jacobian entry, its reactive flag.
struct Req {
    host::StampKind kind;
    VKR_StateVar *a[4];
    int32_t flag;
    int request;
    int32_t reactive = 0;
};

// The integral's variable, as its own diagonal request names it.
inline VKR_StateVar *idtVariable(Device &dev) {
    VKR_StateVar *idt = nullptr;
    for (const host::Stamp &st : dev.rig.sim.stamps())
        if (st.kind == host::StampKind::Doublet && st.inst == dev.x->raw()) idt = st.args[0];
    return idt;
}

// The place among a stamping pass's requests of request number r, where
// the numbering counts the integral variable's lookup as number `gap` (0:
// it does not count it).
inline size_t requestPlace(int r, int gap) { return static_cast<size_t>(gap > 0 && r > gap ? r - 2 : r - 1); }

// The requests of the last stamping pass, from `first` on: the handles of
// `t` (storage order) by request number, then the integral's three (its
// rhs, reactive rhs and diagonal).
inline void expectRequests(Device &dev, size_t first, std::vector<Req> t, int gap, const std::string &what) {
    const auto stamps = dev.rig.sim.stampsOf(dev.x->raw());
    ASSERT_EQ(stamps.size(), first + t.size() + 3) << what;
    std::sort(t.begin(), t.end(), [](const Req &a, const Req &b) { return a.request < b.request; });
    for (size_t i = 0; i < t.size(); ++i) {
        ASSERT_EQ(requestPlace(t[i].request, gap), i) << "table";
        const host::Stamp &st = *stamps[first + i];
        const std::string at = what + " request " + std::to_string(t[i].request);
        EXPECT_EQ(st.kind, t[i].kind) << at;
        for (int a = 0; a < 4; ++a) EXPECT_EQ(st.args[a], t[i].a[a]) << at << " arg " << a;
        EXPECT_EQ(st.flag, t[i].flag) << at;
        if (st.kind == host::StampKind::Jacobian) {
            EXPECT_EQ(st.fifth, t[i].reactive) << at;
        }
    }
    const size_t own = first + t.size();
    EXPECT_EQ(stamps[own]->args[0]->svId, dev.idtId()) << what;
    EXPECT_EQ(stamps[own]->kind, host::StampKind::StaticRhs) << what;
    EXPECT_EQ(stamps[own + 1]->kind, host::StampKind::ReactiveRhs) << what;
    EXPECT_EQ(stamps[own + 2]->kind, host::StampKind::Doublet) << what;
    EXPECT_EQ(stamps[own + 2]->target, 2) << what;
}

// Every batch of a full load holds its handles in storage order: the k-th
// loaded handle is that of t[k].
inline void expectHandlesInStorageOrder(Device &dev, const std::vector<Req> &t, int gap, const std::string &what) {
    const auto stamps = dev.rig.sim.stampsOf(dev.x->raw());
    dev.at(points()[0]);
    dev.ldr.clearRecords();
    dev.m().load(*dev.x, dev.ldr);
    size_t k = 0;
    for (const host::LoadBatch &batch : dev.ldr.batches) {
        if (batch.values.size() == 1) continue;
        for (const host::Stamp *st : batch.stamps) {
            ASSERT_LT(k, t.size()) << what;
            EXPECT_EQ(st->seq, stamps[requestPlace(t[k].request, gap)]->seq) << what << " handle " << k;
            ++k;
        }
    }
    EXPECT_EQ(k, t.size()) << what;
}

// The unnamed branches the instance reported: name and kind.
inline std::vector<std::pair<std::string, int32_t>> reportsOf(Device &dev) {
    std::vector<std::pair<std::string, int32_t>> out;
    for (const host::UnnamedBranchReport &r : dev.rig.sim.unnamedBranches)
        if (r.inst == dev.x->raw()) out.push_back({r.name, r.kind});
    return out;
}

// The module's values of `l` are mult times those of `l1` bit for bit (NaN
// for a NaN mult), the integral's own loads unscaled; returns the number of
// the module's values.
inline size_t expectScaled(const Loads &l, const Loads &l1, double mult, const std::string &what) {
    EXPECT_EQ(l.own.size(), l1.own.size()) << what;
    for (size_t k = 0; k < std::min(l.own.size(), l1.own.size()); ++k)
        EXPECT_TRUE(sameBits(l.own[k], l1.own[k])) << what;
    const std::pair<const std::vector<double> *, const std::vector<double> *> kinds[] = {
        {&l.rhs, &l1.rhs}, {&l.qrhs, &l1.qrhs}, {&l.jac, &l1.jac}, {&l.qjac, &l1.qjac}};
    size_t n = 0;
    for (auto [x, y] : kinds) {
        EXPECT_EQ(x->size(), y->size()) << what;
        for (size_t k = 0; k < std::min(x->size(), y->size()); ++k, ++n) {
            if (std::isnan(mult)) {
                EXPECT_TRUE(std::isnan((*x)[k])) << what << " " << k;
            } else {
                EXPECT_TRUE(sameBits((*x)[k], mult * (*y)[k])) << what << " " << k;
            }
        }
    }
    return n;
}

// The module block of an older-release snapshot: its `count` doubles after
// the serializer word.
inline double *blockValues(const host::Snapshot &snap) {
    return static_cast<double *>(*reinterpret_cast<void *const *>(snap.state)) + 1;
}

// Reading the module block from a state file that ends after 50 doubles
// fills the first 50 of its `count` values, reports 2 and leaves the others
// as they were.
inline void expectShortReadFillsWhatItHas(const host::Snapshot &snap, int count, const std::string &what) {
    const double *block = blockValues(snap);
    const std::vector<double> before(block, block + count);
    FILE *g = std::tmpfile();
    ASSERT_NE(g, nullptr);
    double field[50];
    for (int i = 0; i < 50; ++i) field[i] = 1000.0 + i;
    ASSERT_EQ(std::fwrite(field, sizeof(double), 50, g), 50u);
    std::rewind(g);
    EXPECT_EQ(host::Module::serializeOlderState(snap, g, 1), 2) << what;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(block[i], 1000.0 + i) << what << " " << i;
    for (int i = 50; i < count; ++i) EXPECT_TRUE(sameBits(block[i], before[i])) << what << " " << i;
    std::fclose(g);
}

// A saved state whose memory variable (the block's first value) is `mem`,
// written to the state file, read back and restored: the next load copies
// it into the integrand's slot `_RV`[21] and hands it to the integral, whose
// static rhs is then -mem (outside the static analyses); an accepted point
// keeps it held through the next load.
inline void expectRestoredMemoryIntegrand(Device &dev, double mem, const std::string &what) {
    dev.loadAt(points()[0]);
    host::Snapshot snap = dev.m().save(*dev.x);
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(host::Module::serializeOlderState(snap, f, 0), 0) << what;
    std::rewind(f);
    ASSERT_EQ(std::fwrite(&mem, sizeof mem, 1, f), 1u);
    std::rewind(f);
    ASSERT_EQ(host::Module::serializeOlderState(snap, f, 1), 1) << what;
    std::fclose(f);
    ASSERT_TRUE(dev.m().restore(*dev.x, snap)) << what;
    const Loads l = dev.loadAt(points()[0]);
    EXPECT_EQ(dev.rv(kIdtArg), mem) << what;
    ASSERT_FALSE(l.own.empty()) << what;
    EXPECT_EQ(l.own[0][0], -mem) << what << ": the integral's static rhs";
    dev.m().accept(*dev.x, dev.ldr);
    dev.loadAt(points()[1]);
    EXPECT_EQ(dev.rv(kIdtArg), mem) << what << ": held";
}

// A reset clears the integrand, and the next load keeps it clear.
inline void expectResetClearsIntegrand(Device &dev, const std::string &what) {
    dev.m().resetMemoryStates(*dev.x);
    EXPECT_EQ(dev.rv(kIdtArg), 0.0) << what;
    dev.loadAt(points()[1]);
    EXPECT_EQ(dev.rv(kIdtArg), 0.0) << what;
}

// A build without the initial-step event saves no event array; with the
// descriptor's event count raised to 1, saving and restoring stop at the
// record's (absent) slots and the loads go on as before.
inline void expectSavedWithoutEvents(Device &dev, const std::string &what) {
    dev.loadAt(points()[0]);
    host::Snapshot snap = dev.m().save(*dev.x);
    EXPECT_EQ(snap.state->numEventStates, 0) << what;
    EXPECT_EQ(snap.state->pEventState, nullptr) << what;
    dev.m().desc()->numEvents = 1;
    const Loads before = dev.loadAt(points()[0]);
    host::Snapshot again = dev.m().save(*dev.x);
    dev.loadAt(points()[2]);
    EXPECT_TRUE(dev.m().restore(*dev.x, again)) << what;
    EXPECT_EQ(dev.loadAt(points()[0]), before) << what;
}

// The build's registration entry stops the process on a null descriptor
// with the assertion "pMD" at `line` (0: any line) of the entry's own
// generated source file.
inline void expectNullDescriptorLine(const std::string &build, int line) {
    const Where w = where(build);
    host::Library lib(w.path);
    const std::string &entry = lib.manifest().modules[w.index].entry;
    const auto reg = reinterpret_cast<void (*)(VKR_ModuleDesc *)>(lib.symbol(entry.c_str()));
    EXPECT_DEATH(reg(nullptr), modtest::nullDescriptorText(entry, line)) << build;
}

// Entries of libraries: for each library its builds in order with the
// family's configuration label each takes (1 the first, 2 the second, 0 a
// module of another family), all of the older release, one event but for the
// builds in `noEvent`; no two builds share a model label. Returns each
// build's model labels (first groups).
using LibraryTable = std::map<std::string, std::vector<std::pair<std::string, int>>>;
inline std::map<std::string, std::set<std::string>> expectEntries(const LibraryTable &expected,
                                                                  const std::set<std::string> &noEvent) {
    const auto a041 = modtest::entriesOf(libraryPath("modlib-A041x2"));
    const std::string config[3] = {"", a041[0].second, a041[1].second};
    std::map<std::string, std::set<std::string>> entries;
    for (const auto &[lib, want] : expected) {
        const host::Manifest man = modtest::manifestOf(libraryPath(lib));
        EXPECT_EQ(man.release, "older") << lib;
        const auto got = modtest::entriesOf(libraryPath(lib));
        EXPECT_EQ(got.size(), want.size()) << lib;
        for (size_t k = 0; k < std::min(got.size(), want.size()); ++k) {
            EXPECT_EQ(got[k].build, want[k].first) << lib;
            if (want[k].second == 0) continue;
            EXPECT_EQ(got[k].second, config[want[k].second]) << lib << " " << got[k].build;
            EXPECT_EQ(man.modules[k].events, noEvent.count(got[k].build) ? 0 : 1) << lib;
            EXPECT_EQ(man.modules[k].aux, 3) << lib;
            entries[got[k].build].insert(got[k].first);
        }
    }
    std::set<std::string> all;
    size_t n = 0;
    for (const auto &[b, e] : entries) {
        all.insert(e.begin(), e.end());
        n += e.size();
    }
    EXPECT_EQ(all.size(), n) << "no two builds share a model label";
    return entries;
}

}  // namespace fetrig
