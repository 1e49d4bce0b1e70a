// Checks every module of every built library through the test host:
// Jacobian entries against central finite differences of the right-hand-side
// load, the right-hand-side load against the full load's right-hand side,
// the multiplicity on every loaded value, save and restore into a fresh
// instance, clone independence, destroy.
// The parameter set of each build comes from tests/modules/*/generic.params.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/module_rig.h"
#include "host/loader.h"

namespace {

using modtest::Batch;
using modtest::ModuleCase;

host::Library &library(const std::string &path) {
    static std::map<std::string, std::unique_ptr<host::Library>> cache;
    auto &p = cache[path];
    if (!p) p = std::make_unique<host::Library>(path);
    return *p;
}

enum class Mode { Dc, Tran };

void setMode(host::Sim &sim, host::Loader &l, Mode mode, double time) {
    l.analysisMask = mode == Mode::Dc ? sim.formMask({"dc", "static"}) : sim.formMask({"tran"});
    l.time = mode == Mode::Dc ? 0.0 : time;
}

// Per row, the sum of the magnitudes of the right-hand-side values a load
// handed over (static, reactive): what the row's residual was summed from.
std::array<std::vector<double>, 2> loadedMagnitudes(const host::Loader &l, int n) {
    std::array<std::vector<double>, 2> out{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
    for (const host::LoadBatch &b : l.batches) {
        if (b.slot != 1 && b.slot != 2) continue;
        for (size_t k = 0; k < b.stamps.size(); ++k)
            for (int row : b.stamps[k]->row)
                if (row >= 0 && row < n) out[b.slot - 1][row] += std::fabs(b.values[k]);
    }
    return out;
}

class Generic : public ::testing::TestWithParam<ModuleCase> {
protected:
    void SetUp() override {
        const ModuleCase &c = GetParam();
        ASSERT_TRUE(modtest::findParams(c.build, params))
            << "no parameter set for build " << c.build << " in tests/modules/*/generic.params";
        lib = &library(c.path);
        rig = std::make_unique<modtest::Rig>(*lib, c.index);
    }

    // Instances still alive at the end are destroyed there, so that the
    // sanitizer build sees every release.
    void TearDown() override {
        for (auto &i : owned)
            if (!i->destroyed) rig->m.destroy(*i);
    }

    host::Instance *makeInstance(const std::string &name) { return makeInstance(name, params.real); }
    host::Instance *makeInstance(const std::string &name, const std::vector<double> &reals) {
        owned.push_back(rig->make(name, reals, params.ints));
        host::Instance *inst = owned.back().get();
        EXPECT_EQ(rig->m.setup(*inst), 1);
        inst->finalized = true;
        return inst;
    }

    // The generic parameters, and where the build has a switching branch
    // the same with the parameter that selects its potential form at 0.
    std::vector<std::vector<double>> parameterForms() const {
        std::vector<std::vector<double>> forms{params.real};
        if (params.potential > 0 && params.potential < static_cast<int>(params.real.size())) {
            forms.push_back(params.real);
            forms.back()[params.potential] = 0.0;
        }
        return forms;
    }

    // A solution point: every unknown non-zero, with the magnitudes of its
    // kind. The unknowns from `first` on take the values the first ones
    // would have (a later instance at the same point as the first).
    std::vector<double> point(double shift = 0.0, int first = 0) {
        std::vector<double> x(rig->sim.numUnknowns());
        for (int id = 0; id < rig->sim.numUnknowns(); ++id) {
            const int j = id >= first ? id - first : id;
            const double k = 1.0 + 0.27 * j + shift;
            switch (rig->sim.unknown(id).kind) {
                case host::UnknownKind::Node: x[id] = params.node * k * ((j % 2) ? -0.5 : 1.0); break;
                case host::UnknownKind::Branch: x[id] = params.branch * k; break;
                case host::UnknownKind::System: x[id] = params.system * k; break;
            }
        }
        return x;
    }
    double scaleOf(int id) const {
        switch (rig->sim.unknown(id).kind) {
            case host::UnknownKind::Node: return params.node;
            case host::UnknownKind::Branch: return params.branch;
            case host::UnknownKind::System: return params.system;
        }
        return 1.0;
    }

    std::vector<Batch> loadBatches(host::Instance &inst, host::Loader &l, bool full) {
        l.clearRecords();
        l.clearAssembly();
        full ? rig->m.load(inst, l) : rig->m.loadRhs(inst, l);
        return modtest::batchesOf(l, inst.raw());
    }

    // An instance loaded once at the DC point().
    host::Instance *loadedAtDc(const std::string &name, host::Loader &l) {
        host::Instance *inst = makeInstance(name);
        setMode(rig->sim, l, Mode::Dc, 0.0);
        l.solution = point();
        rig->m.load(*inst, l);
        return inst;
    }

    // An instance with history: a point accepted at 1 ns; the loader left at
    // the transient time 2 ns.
    host::Instance *instanceWithHistory(const std::string &name, host::Loader &l) {
        host::Instance *inst = makeInstance(name);
        setMode(rig->sim, l, Mode::Tran, 1e-9);
        l.solution = point();
        rig->m.load(*inst, l);
        rig->m.accept(*inst, l);
        l.time = 2e-9;
        return inst;
    }

    // One instance's Jacobian at point() against the differences of its
    // residual load (of its full load in a row whose residual-only values
    // differ by design).
    void checkJacobianAgainstDifferences(host::Instance &inst, int first, Mode mode) {
        host::Loader full(rig->sim), rhs(rig->sim, host::Loader::Mode::RhsOnly);
        setMode(rig->sim, full, mode, 1e-9);
        setMode(rig->sim, rhs, mode, 1e-9);
        const std::vector<double> x = point(0.0, first);
        full.solution = x;
        full.clearAssembly();
        rig->m.load(inst, full);
        const host::DenseAssembly J = full.dense();
        const int n = J.n;
        std::vector<double> s(n);   // each unknown's magnitude
        for (int k = 0; k < n; ++k) s[k] = std::max(std::fabs(x[k]), scaleOf(k));
        // Per kind (static, reactive) and row: the largest of |J|*magnitude
        // over the row's entries, and their sum.
        std::array<std::vector<double>, 2> rowMax{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
        std::array<std::vector<double>, 2> rowSum = rowMax;
        for (int r = 0; r < n; ++r)
            for (int k = 0; k < n; ++k)
                for (int q = 0; q < 2; ++q) {
                    const double t = std::fabs(q ? J.C(r, k) : J.G(r, k)) * s[k];
                    rowMax[q][r] = std::max(rowMax[q][r], t);
                    rowSum[q][r] += t;
                }
        struct Sample {
            host::DenseAssembly F;
            std::array<std::vector<double>, 2> loaded;
        };
        auto residuals = [&](host::Loader &l, const std::vector<double> &at, bool fullLoad) {
            l.solution = at;
            l.clearRecords();
            l.clearAssembly();
            fullLoad ? rig->m.load(inst, l) : rig->m.loadRhs(inst, l);
            return Sample{l.dense(), loadedMagnitudes(l, n)};
        };
        constexpr double eps = std::numeric_limits<double>::epsilon();
        for (int c = 0; c < n; ++c) {
            const double h = 1e-6 * s[c];
            std::vector<double> xp = x, xm = x;
            xp[c] += h;
            xm[c] -= h;
            const Sample Fp = residuals(rhs, xp, false), Fm = residuals(rhs, xm, false);
            Sample Gp, Gm;
            if (!params.rhsDiffersRow.empty()) {
                Gp = residuals(full, xp, true);
                Gm = residuals(full, xm, true);
            }
            for (int r = 0; r < n; ++r) {
                const bool fromFull = params.rhsDiffersAt(rig->sim.unknown(r).name);
                const Sample &P = fromFull ? Gp : Fp, &M = fromFull ? Gm : Fm;
                for (int q = 0; q < 2; ++q) {
                    const double an = q ? J.C(r, c) : J.G(r, c);
                    const double fd = (q ? P.F.Q(r) - M.F.Q(r) : P.F.F(r) - M.F.F(r)) / (2 * h);
                    const double terms = std::max({P.loaded[q][r], M.loaded[q][r], rowSum[q][r]});
                    const double rounding = 8 * eps * terms / h;
                    const double relative = 2e-6 * std::max({std::fabs(an), std::fabs(fd), rowMax[q][r] / s[c]});
                    EXPECT_LE(std::fabs(an - fd), rounding + relative)
                        << (q ? "reactive" : "static") << " d(" << rig->sim.unknown(r).name << ")/d("
                        << rig->sim.unknown(c).name << "): jacobian " << an << ", finite difference " << fd;
                }
            }
        }
    }

    modtest::ParamSet params;
    host::Library *lib = nullptr;
    std::unique_ptr<modtest::Rig> rig;
    std::vector<std::unique_ptr<host::Instance>> owned;   // released before the rig
};

TEST_P(Generic, RhsLoadEqualsTheFullLoadsRhs) {
    auto inst = makeInstance("X1");
    for (Mode mode : {Mode::Dc, Mode::Tran}) {
        host::Loader full(rig->sim), rhs(rig->sim, host::Loader::Mode::RhsOnly);
        for (host::Loader *l : {&full, &rhs}) {
            setMode(rig->sim, *l, mode, 1e-9);
            l->solution = point();
        }
        rig->m.load(*inst, full);
        rig->m.loadRhs(*inst, rhs);
        EXPECT_EQ(rhs.jacobianLoadsDropped, 0) << "the residual load handed over a Jacobian batch";
        const auto &a = full.dense(), &b = rhs.dense();
        for (int r = 0; r < a.n; ++r) {
            if (!params.rhsDiffersAt(rig->sim.unknown(r).name)) {
                EXPECT_TRUE(modtest::sameBits(a.F(r), b.F(r)))
                    << rig->sim.unknown(r).name << ": static " << a.F(r) << " vs " << b.F(r);
            }
            EXPECT_TRUE(modtest::sameBits(a.Q(r), b.Q(r)))
                << rig->sim.unknown(r).name << ": reactive " << a.Q(r) << " vs " << b.Q(r);
        }
        // Batch by batch as well: the same residual values in the same order.
        // (The entry of a row that differs by design is left out of the
        // module's own static batch, the one of more than one value; the
        // operators load theirs one value at a time.)
        std::vector<Batch> fb, rb;
        for (auto [from, to] : {std::pair{&full, &fb}, std::pair{&rhs, &rb}}) {
            for (Batch x : modtest::batchesOf(*from, inst->raw())) {
                if (x.slot != 1 && x.slot != 2) continue;
                if (x.slot == 1 && x.values.size() > 1 && params.rhsDiffersEntry >= 0 &&
                    params.rhsDiffersEntry < static_cast<int>(x.values.size()))
                    x.values[params.rhsDiffersEntry] = 0.0;
                to->push_back(x);
            }
        }
        EXPECT_EQ(fb, rb) << modtest::describe(fb) << "\nvs\n" << modtest::describe(rb);
    }
}

// Every entry against the central difference with step h = 1e-6 of its
// column's magnitude, in the generic parameters and in the potential form of
// a switching branch. An entry may differ from the difference by the
// rounding of the two residuals, a few ulps of the terms each was summed
// from (the values loaded into the row and the row's terms J*x) over h,
// and by 2e-6 of the row's largest entry in the residual's units
// (|J|*magnitude over this column's magnitude): a missing entry or a wrong
// one shows as soon as it passes that.
TEST_P(Generic, JacobianMatchesCentralFiniteDifferencesOfTheRhsLoad) {
    if (params.skips("jacobian")) GTEST_SKIP() << "the build's stated Jacobian is not its derivative";
    const std::vector<std::vector<double>> forms = parameterForms();
    for (size_t form = 0; form < forms.size(); ++form) {
        const int first = rig->sim.numUnknowns();
        host::Instance *inst = makeInstance("X" + std::to_string(form + 1), forms[form]);
        for (Mode mode : {Mode::Dc, Mode::Tran}) {
            SCOPED_TRACE(std::string(form == 0 ? "generic parameters" : "potential form") +
                         (mode == Mode::Dc ? ", dc" : ", tran"));
            checkJacobianAgainstDifferences(*inst, first, mode);
        }
    }
}

// True for a batch the module's operators loaded themselves: their
// derivative entries, or one value on the row of an operator's own variable.
bool operatorBatch(const host::Sim &sim, const host::LoadBatch &b) {
    if (b.slot == 4 || b.slot == 6) return true;
    if (b.stamps.size() != 1 || !b.stamps[0]->isRhs()) return false;
    const host::Stamp &s = *b.stamps[0];
    return s.row[0] >= 0 && s.row[1] < 0 && sim.unknown(s.row[0]).kind == host::UnknownKind::System;
}

// With mult other than 1 every value the module loads is mult times its
// value at mult 1, bit for bit: also the entries a residual does not depend
// on (0 at mult 1, so NaN for a NaN or infinite mult and -0 for a negative
// one). The operators' own loads stay unscaled. In both forms of a
// switching branch, both loads.
TEST_P(Generic, MultiplicityScalesEveryValueOfEveryBatch) {
    const std::vector<std::vector<double>> forms = parameterForms();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (size_t form = 0; form < forms.size(); ++form) {
        SCOPED_TRACE(form == 0 ? "generic parameters" : "potential form");
        host::Loader l(rig->sim);
        host::Instance *inst = makeInstance("M" + std::to_string(form), forms[form]);
        setMode(rig->sim, l, Mode::Tran, 1e-9);
        l.solution = point();
        rig->m.load(*inst, l);
        rig->m.accept(*inst, l);
        l.time = 2e-9;
        for (bool full : {true, false}) {
            SCOPED_TRACE(full ? "full load" : "rhs load");
            auto batches = [&](double mult) {
                inst->real(0) = mult;
                l.clearRecords();
                l.clearAssembly();
                full ? rig->m.load(*inst, l) : rig->m.loadRhs(*inst, l);
                std::vector<host::LoadBatch> out;
                for (const host::LoadBatch &b : l.batches)
                    if (b.inst == inst->raw()) out.push_back(b);
                return out;
            };
            batches(1.0);   // the working flags settle on this point's form
            const std::vector<host::LoadBatch> base = batches(1.0);
            size_t moduleValues = 0;
            for (double mult : {nan, -1.0, inf, 0.0}) {
                SCOPED_TRACE("mult " + std::to_string(mult));
                const std::vector<host::LoadBatch> got = batches(mult);
                ASSERT_EQ(got.size(), base.size());
                for (size_t k = 0; k < got.size(); ++k) {
                    ASSERT_EQ(got[k].slot, base[k].slot);
                    ASSERT_EQ(got[k].stamps, base[k].stamps);
                    const bool op = operatorBatch(rig->sim, base[k]);
                    if (!op) moduleValues += base[k].values.size();
                    for (size_t i = 0; i < got[k].values.size(); ++i) {
                        const double want = op ? base[k].values[i] : base[k].values[i] * mult;
                        EXPECT_TRUE(modtest::sameBits(got[k].values[i], want))
                            << "slot " << got[k].slot << " value " << i << ": " << got[k].values[i] << ", expected "
                            << want << (op ? " (operator load, unscaled)" : "");
                    }
                }
            }
            EXPECT_GT(moduleValues, 0u) << "no batch of the module's own";
            // The loads left no trace: mult 1 again loads the same values.
            const auto values = [](const std::vector<host::LoadBatch> &v) {
                std::vector<Batch> out;
                for (const host::LoadBatch &b : v) out.push_back({b.slot, b.values});
                return out;
            };
            EXPECT_EQ(values(batches(1.0)), values(base));
        }
    }
}

TEST_P(Generic, SaveAndRestoreIntoAFreshInstanceGiveIdenticalLoads) {
    host::Loader l(rig->sim);
    auto a = instanceWithHistory("A", l);
    // ... and a later point loaded.
    l.solution = point(0.5);
    rig->m.load(*a, l);
    host::Snapshot snap = rig->m.save(*a);
    ASSERT_TRUE(snap.ok);

    // The fresh instance gets its own variables, created in the same order:
    // they take the values of the corresponding variables of A.
    const int before = rig->sim.numUnknowns();
    auto b = makeInstance("B");
    const int created = rig->sim.numUnknowns() - before;
    std::vector<int> mapAB(rig->sim.numUnknowns(), -1);
    int aFirst = -1;
    for (int id = 0; id < before; ++id)
        if (rig->sim.unknown(id).name.rfind("A", 0) == 0) {
            aFirst = id;
            break;
        }
    ASSERT_GE(aFirst, 0);
    for (int k = 0; k < created; ++k) mapAB[before + k] = aFirst + k;
    // b is loaded once at another state before the restore.
    l.solution.resize(rig->sim.numUnknowns(), 0.0);
    l.time = 0.5e-9;
    rig->m.load(*b, l);
    ASSERT_TRUE(rig->m.restore(*b, snap));

    l.time = 3e-9;
    std::vector<double> x = point(1.0);
    for (int id = 0; id < rig->sim.numUnknowns(); ++id)
        if (mapAB[id] >= 0) x[id] = x[mapAB[id]];
    for (bool full : {true, false}) {
        l.solution = x;
        const auto ba = loadBatches(*a, l, full);
        const auto bb = loadBatches(*b, l, full);
        EXPECT_EQ(ba, bb) << (full ? "full" : "rhs") << " load\n"
                          << modtest::describe(ba) << "\nvs\n" << modtest::describe(bb);
    }
    // And after accepting the same point in both.
    l.solution = x;
    rig->m.accept(*a, l);
    rig->m.accept(*b, l);
    l.time = 4e-9;
    EXPECT_EQ(loadBatches(*a, l, true), loadBatches(*b, l, true));
    rig->m.destroy(*a);
    rig->m.destroy(*b);
}

// forceExecInvarCode, through the descriptor's slot, returns the flag it
// sets; restore sets it through the same slot and (older release) returns
// that call's result. The next load after a restore runs the parameter-only
// statements: with the parameters moved since the save it loads what a load
// after forceExecInvarCode(1) loads.
int32_t g_replacedCalls = 0;
int32_t replacedForceExec(VKR_DeviceInst *, int32_t flag) {
    ++g_replacedCalls;
    return flag == 1 ? 42 : -42;
}

TEST_P(Generic, ForceExecInvarCodeAndRestoreReturnTheirResults) {
    VKR_ModuleDesc *md = rig->m.desc();
    host::Loader l(rig->sim);
    auto a = loadedAtDc("A", l);
    for (auto [flag, result] : {std::pair{7, 1}, {0, 0}, {-1, 1}, {1, 1}})
        EXPECT_EQ(md->forceExecInvarCode(a->raw(), flag), result) << "flag " << flag;
    host::Snapshot snap = rig->m.save(*a);
    ASSERT_TRUE(snap.ok);
    using RestoreOlder = int32_t (*)(VKR_DeviceInst *, VKR_DeviceState *);
    auto restore = [&] {
        if (rig->m.newer()) return rig->m.restore(*a, snap) ? 1 : 0;
        return reinterpret_cast<RestoreOlder>(md->restoreDeviceState)(a->raw(), snap.state);
    };
    for (size_t i = 0; i < params.real.size(); ++i) a->real(static_cast<int>(i)) *= 1.125;
    ASSERT_EQ(restore(), 1);
    const auto afterRestore = loadBatches(*a, l, true);
    ASSERT_EQ(restore(), 1);
    EXPECT_EQ(md->forceExecInvarCode(a->raw(), 1), 1);
    EXPECT_EQ(loadBatches(*a, l, true), afterRestore) << modtest::describe(afterRestore);
    // With the flag cleared instead, the parameter-only values stay as they
    // were saved: the load differs (shown on a build of every frame and
    // family; a few capacitor builds keep no such value).
    ASSERT_EQ(restore(), 1);
    EXPECT_EQ(md->forceExecInvarCode(a->raw(), 0), 0);
    static const std::set<std::string> kOnePerFrame = {"A002", "A036", "A027", "A073", "A059", "A043",
                                                        "A090", "A179", "A047", "A051", "A219", "A048",
                                                        "A119", "B138", "B152", "C001", "D235"};
    if (kOnePerFrame.count(GetParam().build)) {
        EXPECT_NE(loadBatches(*a, l, true), afterRestore);
    }

    if (!rig->m.newer()) {
        // A host that replaced the slot gets its result back.
        const auto own = md->forceExecInvarCode;
        md->forceExecInvarCode = &replacedForceExec;
        g_replacedCalls = 0;
        EXPECT_EQ(restore(), 42);
        EXPECT_EQ(g_replacedCalls, 1);
        md->forceExecInvarCode = own;
    }
}

TEST_P(Generic, CloneIsIndependentOfItsSource) {
    host::Loader l(rig->sim);
    auto a = instanceWithHistory("A", l);
    owned.push_back(rig->m.clone(*a, "A_clone"));
    host::Instance *c = owned.back().get();
    ASSERT_NE(c->raw()->pPrivate, nullptr);
    EXPECT_NE(c->raw()->pPrivate, a->raw()->pPrivate);
    const auto fromSource = loadBatches(*a, l, true);
    const auto fromClone = loadBatches(*c, l, true);
    EXPECT_EQ(fromSource, fromClone) << modtest::describe(fromSource) << "\nvs\n" << modtest::describe(fromClone);

    // Move the source on (new history, reset) and destroy it: the clone keeps
    // loading what it loaded before.
    l.time = 5e-9;
    l.solution = point(2.0);
    rig->m.load(*a, l);
    rig->m.accept(*a, l);
    rig->m.resetMemoryStates(*a);
    rig->m.destroy(*a);
    l.time = 2e-9;
    l.solution = point();
    EXPECT_EQ(loadBatches(*c, l, true), fromClone);
    rig->m.destroy(*c);
}

TEST_P(Generic, DestroyReleasesAndToleratesAnUnfinalizedInstance) {
    auto never = rig->make("N", params.real, params.ints);
    rig->m.destroy(*never);   // finalize never ran: nothing to release
    EXPECT_EQ(never->raw()->pPrivate, nullptr);

    host::Loader l(rig->sim);
    auto a = loadedAtDc("A", l);
    host::Snapshot snap = rig->m.save(*a);
    EXPECT_TRUE(snap.ok);
    rig->m.destroy(*a);
    // Text a model prints at its loads (type 5) is no complaint; any other
    // message is.
    for (const host::Message &msg : rig->sim.messages) EXPECT_EQ(msg.type, 5) << msg.text;
    EXPECT_FALSE(rig->sim.exitRequested());
}

INSTANTIATE_TEST_SUITE_P(AllModules, Generic, ::testing::ValuesIn(modtest::allModuleCases()),
                         [](const ::testing::TestParamInfo<ModuleCase> &i) { return modtest::caseName(i.param); });

}  // namespace
