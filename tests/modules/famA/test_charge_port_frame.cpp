// The charge-port frame through its libraries, in both runtime releases:
// stamp requests and their order, the reported branches, shared branches,
// the multiplicity, the saved state of each release, the memory variable
// that is the integral's integrand, and saving after a failed allocation.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "fet_library_rig.h"
#include "host/alloc.h"

namespace fetrig {
namespace {

using host::StampKind;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char *const kOlder[] = {"A059", "A060", "A062", "A166", "A061", "A054", "A055", "A056", "A064",
                              "A070", "A065", "A071", "A072", "A074", "A058", "A063", "A057", "A066",
                              "A067", "A068", "A069", "A171", "A170", "A168", "A169", "A167", "A172",
                              "A173", "A174"};
const char *const kNewer[] = {"A043", "A042", "A044", "A045", "A132"};
bool isPolarisationPort(const std::string &b) {
    for (const char *p : {"A170", "A168", "A169", "A167", "A172", "A173", "A174"})
        if (b == p) return true;
    return false;
}
std::vector<std::string> allBuilds() {
    std::vector<std::string> v(std::begin(kOlder), std::end(kOlder));
    v.insert(v.end(), std::begin(kNewer), std::end(kNewer));
    return v;
}

// The 59 handles in storage order, each with its request number; with the
// polarisation port 60: the port's row against the integral's variable at
// 24, requested right after the layer row's entries.
std::vector<Req> handleTable(Device &dev, bool polarisationPort = false) {
    host::Instance &x = *dev.x;
    VKR_StateVar *d = x.port(0), *g = x.port(1), *s = x.port(2), *b = x.port(3), *gfe = x.port(4), *qin = x.port(5);
    VKR_StateVar *di = x.aux(0), *si = x.aux(1), *ibr = x.aux(2), *iqin = x.aux(3);
    VKR_StateVar *idt = idtVariable(dev);
    std::vector<Req> t = {
        {StampKind::StaticRhs, {di, si}, 1, 5},       {StampKind::StaticRhs, {d, di}, 0, 3},
        {StampKind::StaticRhs, {si, s}, 0, 10},       {StampKind::StaticRhs, {si, b}, 0, 9},
        {StampKind::StaticRhs, {di, b}, 0, 4},        {StampKind::StaticRhs, {gfe, b}, 0, 7},
        {StampKind::StaticRhs, {ibr, nullptr}, 1, 1}, {StampKind::StaticRhs, {iqin, nullptr}, 1, 2},
        {StampKind::StaticRhs, {g, gfe}, 0, 6},       {StampKind::StaticRhs, {qin, nullptr}, 0, 8},
        {StampKind::ReactiveRhs, {si, b}, 1, 13},     {StampKind::ReactiveRhs, {di, b}, 1, 11},
        {StampKind::ReactiveRhs, {gfe, b}, 1, 12},
    };
    VKR_StateVar *cols[6] = {gfe, si, di, d, s, b};
    const int chan[6] = {36, 38, 35, 34, 37, 33}, br[6] = {20, 23, 19, 18, 22, 17}, port[6] = {27, 30, 26, 25, 29, 24};
    for (int c = 0; c < 6; ++c) t.push_back({StampKind::Jacobian, {di, si, cols[c]}, 1, chan[c]});
    t.push_back({StampKind::Jacobian, {d, di, di}, 0, 32});
    t.push_back({StampKind::Jacobian, {d, di, d}, 0, 31});
    t.push_back({StampKind::Jacobian, {si, s, si}, 0, 42});
    t.push_back({StampKind::Jacobian, {si, s, s}, 0, 41});
    for (int c = 0; c < 6; ++c) t.push_back({StampKind::Jacobian, {ibr, nullptr, cols[c]}, 1, br[c]});
    t.push_back({StampKind::Jacobian, {ibr, nullptr, ibr}, 0, 16});
    t.push_back({StampKind::Jacobian, {ibr, nullptr, idt}, 1, 15});
    for (int c = 0; c < 6; ++c) t.push_back({StampKind::Jacobian, {iqin, nullptr, cols[c]}, 1, port[c]});
    t.push_back({StampKind::Jacobian, {g, gfe, ibr}, 0, 39});
    t.push_back({StampKind::Jacobian, {ibr, nullptr, g, gfe}, 0, 21});
    t.push_back({StampKind::Jacobian, {qin, nullptr, iqin}, 0, 40});
    t.push_back({StampKind::Jacobian, {iqin, nullptr, qin}, 0, 28});
    VKR_StateVar *rows[3][2] = {{si, b}, {di, b}, {gfe, b}};
    const int rreq[3][6] = {{58, 60, 57, 56, 59, 55}, {46, 48, 45, 44, 47, 43}, {52, 54, 51, 50, 53, 49}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 6; ++c)
            t.push_back({StampKind::Jacobian, {rows[r][0], rows[r][1], cols[c]}, 1, rreq[r][c], 1});
    if (polarisationPort) {
        for (Req &q : t)
            if (q.request >= 24) ++q.request;
        t.insert(t.begin() + 13 + 24, Req{StampKind::Jacobian, {iqin, nullptr, idt}, 0, 24});
    }
    return t;
}

// The requests of the last stamping pass: the 59 handles by request number
// (13 and 14 of the numbering are the reactive rhs and the integral's
// variable lookup, so the numbers run 1-13, 15-60), then the integral's three.
constexpr int kLookup = 14;

TEST(ChargePortFrame, StampRequestsInTheirOrderAndLoadsAtTheirHandles) {
    for (const std::string &b : allBuilds()) {
        Device dev(b);
        const bool pol = isPolarisationPort(b);
        const std::vector<Req> t = handleTable(dev, pol);
        ASSERT_EQ(t.size(), pol ? 60u : 59u);
        expectRequests(dev, 0, t, kLookup, b);
        expectHandlesInStorageOrder(dev, t, kLookup, b);
    }
    // A second pass makes the same requests again.
    Device dev("A059");
    const size_t before = dev.rig.sim.stampsOf(dev.x->raw()).size();
    dev.m().setAnalogStamp(*dev.x);
    expectRequests(dev, before, handleTable(dev), kLookup, "second pass");
}

// Eight reports, kinds 1, 1, 1, 2, 1, 0, 1, 1, the charge port's with a null
// second end. A second createBranches finds both branch records made: both
// are shared, neither is reported, and the loads drop their branch terms
// (node rows 8 and 9, the branch rows' -V, entries 24-27).
TEST(ChargePortFrame, ReportedBranchesAndSharedBranches) {
    const std::vector<std::pair<std::string, int32_t>> eight = {
        {"_ub_d_di_i", 1}, {"_ub_di_b_i", 1},     {"_ub_di_si_i", 1}, {"_ub_g_gfe_i", 2},
        {"_ub_gfe_b_i", 1}, {"_ub_qin__gnd_i", 0}, {"_ub_si_b_i", 1},  {"_ub_si_s_i", 1},
    };
    for (const std::string &b : allBuilds()) {
        Device dev(b);
        EXPECT_EQ(reportsOf(dev), eight) << b;
        for (const host::UnnamedBranchReport &r : dev.rig.sim.unnamedBranches)
            if (r.name == "_ub_qin__gnd_i") {
                EXPECT_EQ(r.a, dev.x->port(5));
                EXPECT_EQ(r.b, nullptr);
            }
        const Point p = points()[0];
        const Loads own = dev.loadAt(p);
        VKR_StateVar *ibr = dev.x->aux(2), *iqin = dev.x->aux(3);
        dev.m().createBranches(*dev.x);
        EXPECT_EQ(dev.x->aux(2), ibr);
        EXPECT_EQ(dev.x->aux(3), iqin);
        dev.rig.sim.unnamedBranches.clear();
        dev.m().reportTopology(*dev.x);
        auto six = eight;
        six.erase(six.begin() + 5);
        six.erase(six.begin() + 3);
        EXPECT_EQ(reportsOf(dev), six) << b;
        const Loads shared = dev.loadAt(p);
        // The branch terms' entries: 24-27, one later with the polarisation port.
        const int t = isPolarisationPort(b) ? 25 : 24;
        EXPECT_EQ(shared.rhs[8], 0.0);
        EXPECT_EQ(shared.rhs[9], 0.0);
        for (int k = t; k < t + 4; ++k) EXPECT_EQ(shared.jac[k], 0.0) << b << " " << k;
        EXPECT_EQ(own.rhs[8], p.ibr);
        EXPECT_EQ(own.rhs[9], p.iqin);
        EXPECT_EQ(own.jac[t], 1.0);
        EXPECT_EQ(own.jac[t + 1], -1.0);
        EXPECT_EQ(own.jac[t + 2], 1.0);
        EXPECT_EQ(own.jac[t + 3], -1.0);
        EXPECT_EQ(own.rhs[6], shared.rhs[6] - (p.g - p.gfe)) << b;
        EXPECT_EQ(own.rhs[7], shared.rhs[7] - p.qin) << b;
        EXPECT_EQ(shared.rhs[6], dev.rv(kVfe) + (p.ibr * 0.0) * deviceReals()[13]) << b;
        const double port = isPolarisationPort(b) ? dev.rv(kPol)
                            : b == "A171"           ? dev.rv(kQgCore)
                                                    : dev.rv(kQgCore) / dev.feArea();
        EXPECT_EQ(shared.rhs[7], port) << b;
    }
}

// The multiplicity scales every value of the module's four batches (13 in
// the residual load), also the branch terms, not the integral's own loads;
// a NaN multiplicity makes them all NaN.
TEST(ChargePortFrame, MultiplicityScalesTheModulesValuesOnly) {
    for (const std::string &b : {std::string("A059"), std::string("A043")}) {
        for (bool full : {true, false}) {
            Device one(b);
            const Loads l1 = one.loadAt(points()[0], full);
            for (double mult : {2.0, kNaN}) {
                std::vector<double> r = deviceReals();
                r[0] = mult;
                Device dev(b, r);
                const Loads l = dev.loadAt(points()[0], full);
                EXPECT_EQ(expectScaled(l, l1, mult, b), full ? 59u : 13u);
            }
        }
    }
}

// The module block of the older release's state file: _mem__id147, then
// the 117 `_RV` slots, 944 raw bytes (the integral's 32 follow). A file
// that ends after 50 doubles fills the first 50 fields, reports 2 and
// leaves the other 68 as they were.
TEST(ChargePortFrame, OlderStateFile) {
    for (const char *b : kOlder) {
        Device dev(b);
        dev.ldr.initialStep = true;
        dev.loadAt(points()[0]);
        dev.m().accept(*dev.x, dev.ldr);
        host::Snapshot snap = dev.m().save(*dev.x);
        ASSERT_TRUE(snap.valid());
        const std::vector<double> rv = dev.rvAll();
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(host::Module::serializeOlderState(snap, f, 0), 0);
        EXPECT_EQ(std::ftell(f), 944 + 32) << b;
        std::rewind(f);
        double field[118];
        ASSERT_EQ(std::fread(field, sizeof(double), 118, f), 118u);
        EXPECT_EQ(field[0], 0.0) << "_mem__id147";
        EXPECT_TRUE(sameBits(std::vector<double>(field + 1, field + 118), rv)) << b;

        // A second snapshot at another point, then a file of 50 doubles.
        dev.ldr.initialStep = false;
        dev.loadAt(points()[2]);
        host::Snapshot other = dev.m().save(*dev.x);
        expectShortReadFillsWhatItHas(other, 118, b);
        std::fclose(f);
    }
}

// The newer release's stream: the 944-byte block, "Operator_states", int32
// 4, the integral's 32 bytes, "Event_states", int32 1, nothing for the
// initial-step event, int32 4: 1015 bytes. A buffer shorter than the block
// restores nothing; a whole one restores the block and the integral into a
// fresh instance, which then runs its parameter-only statements.
TEST(ChargePortFrame, NewerStateStream) {
    for (const char *b : kNewer) {
        Device fresh(b);
        host::Snapshot s0 = fresh.m().save(*fresh.x);
        ASSERT_EQ(s0.bytes.size(), 1015u) << b;
        for (size_t i = 0; i < 944; ++i) ASSERT_EQ(s0.bytes[i], 0) << b << " " << i;
        EXPECT_EQ(std::string(s0.bytes.begin() + 944, s0.bytes.begin() + 959), "Operator_states");
        int32_t n = 0;
        std::memcpy(&n, &s0.bytes[959], 4);
        EXPECT_EQ(n, 4);
        EXPECT_EQ(std::string(s0.bytes.begin() + 995, s0.bytes.begin() + 1007), "Event_states");
        std::memcpy(&n, &s0.bytes[1007], 4);
        EXPECT_EQ(n, 1);
        std::memcpy(&n, &s0.bytes[1011], 4);
        EXPECT_EQ(n, 4);

        Device dev(b);
        dev.ldr.initialStep = true;
        dev.loadAt(points()[0]);
        dev.m().accept(*dev.x, dev.ldr);
        dev.ldr.initialStep = false;
        dev.ldr.time = 1e-9;
        dev.loadAt(points()[1]);
        dev.m().accept(*dev.x, dev.ldr);
        host::Snapshot snap = dev.m().save(*dev.x);
        ASSERT_EQ(snap.bytes.size(), 1015u);

        // Short: nothing changes.
        Device target(b);
        target.loadAt(points()[2]);
        const std::vector<double> rv = target.rvAll();
        host::Snapshot shortSnap;
        shortSnap.newer = true;
        shortSnap.bytes.assign(snap.bytes.begin(), snap.bytes.begin() + 900);
        EXPECT_FALSE(target.m().restore(*target.x, shortSnap)) << b;
        EXPECT_TRUE(sameBits(target.rvAll(), rv)) << b;

        // Whole: the block, the memory variable and the integral's values
        // come back (saving again gives the same stream); the next load runs
        // the parameter-only statements, so a changed temperature shows.
        target.x->real(15) = 350.0;
        EXPECT_TRUE(target.m().restore(*target.x, snap)) << b;
        EXPECT_TRUE(sameBits(target.rvAll(), dev.rvAll())) << b;
        host::Snapshot again = target.m().save(*target.x);
        EXPECT_EQ(again.bytes, snap.bytes) << b;
        target.loadAt(points()[1]);
        EXPECT_EQ(target.rv(kVThermal), 350.0 * 8.617164680516357e-05) << b;
    }
}

// The integrand is the memory variable: a restored state brings its value,
// every load copies it into `_RV`[21] and hands it to the integral, which
// loads -integrand at its static rhs outside the static analyses.
TEST(ChargePortFrame, TheIntegrandIsTheMemoryVariable) {
    for (const char *b : kOlder) {
        Device dev(b);
        // Loads keep it; an accepted point keeps it held; a reset clears both.
        expectRestoredMemoryIntegrand(dev, 2.5e-9, b);
        expectResetClearsIntegrand(dev, b);
    }
}

// The descriptor's event count above the record's one event slot: saving
// and restoring stop at the slot, in both releases.
TEST(ChargePortFrame, MoreEventsThanTheRecordsSlot) {
    for (const char *b : {"A059", "A043"}) {
        Device dev(b);
        dev.m().desc()->numEvents = 2;
        dev.loadAt(points()[0]);
        const Loads before = dev.loadAt(points()[0]);
        host::Snapshot snap = dev.m().save(*dev.x);
        ASSERT_TRUE(snap.valid()) << b;
        dev.loadAt(points()[1]);
        EXPECT_TRUE(dev.m().restore(*dev.x, snap)) << b;
        EXPECT_EQ(dev.loadAt(points()[0]), before) << b;
    }
}

// Failed allocations (the host returning from its "exit"): finalize
// reports 0 and leaves no local state, a clone has none; a save returns no
// state: the older release no record (or one without its block), the
// newer release no buffer, without handing the writer a record that lacks
// its block.
TEST(ChargePortFrame, FailedAllocations) {
    for (const char *b : {"A059", "A043"}) {
        Device dev(b);
        auto other = dev.rig.make("X2", deviceReals(), {2, 1});
        if (!host::failNextCallocs(1)) GTEST_SKIP() << "no allocation failures under the sanitizer";
        EXPECT_EQ(dev.m().finalize(*other), 0) << b;
        EXPECT_EQ(other->raw()->pPrivate, nullptr) << b;
        host::failNextCallocs(1);
        auto copy = dev.m().clone(*dev.x, "X3");
        host::failNextCallocs(0);
        EXPECT_EQ(copy->raw()->pPrivate, nullptr) << b;
    }
}

TEST(ChargePortFrame, SaveAfterFailedAllocations) {
    for (const char *b : {"A059", "A043"}) {
        for (int n : {1, 2, 3}) {
            Device dev(b);
            dev.loadAt(points()[0]);
            if (!host::failNextCallocs(n)) GTEST_SKIP() << "no allocation failures under the sanitizer";
            dev.rig.sim.messages.clear();
            host::Snapshot snap = dev.m().save(*dev.x);
            host::failNextCallocs(0);
            EXPECT_FALSE(dev.rig.sim.messages.empty()) << b << ": the runtime reports the failure";
            if (dev.m().newer()) {
                EXPECT_TRUE(snap.bytes.empty()) << b << " " << n;
            } else {
                EXPECT_TRUE(snap.state == nullptr || snap.state->pModuleBlock == nullptr)
                    << b << " " << n << ": no record, or one without its block";
            }
            // The instance goes on as before.
            EXPECT_EQ(dev.loadAt(points()[0]).rhs.size(), 10u);
            host::Snapshot good = dev.m().save(*dev.x);
            EXPECT_TRUE(good.valid()) << b;
        }
    }
}

}  // namespace
}  // namespace fetrig

namespace fetrig {
namespace {

// A state file of 500 bytes: _mem__id147 and _RV[0..60] are read whole,
// the read of _RV[61] comes up short, the serialiser reports 2 and the
// later slots keep their values.
TEST(ChargePortFrame, ShortStateFile) {
    Device dev("A170");
    dev.loadAt(points()[0]);
    host::Snapshot snap = dev.m().save(*dev.x);
    auto *block = reinterpret_cast<double *>(*reinterpret_cast<void *const *>(snap.state)) + 1;
    for (int i = 0; i < 118; ++i) block[i] = -1.0 - i;
    std::vector<double> field(118);
    for (int i = 0; i < 118; ++i) field[i] = 1000.0 + i;
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(field.data(), 1, 500, f), 500u);
    std::rewind(f);
    EXPECT_EQ(host::Module::serializeOlderState(snap, f, 1), 2);
    std::fclose(f);
    for (int i = 0; i < 62; ++i) EXPECT_EQ(block[i], 1000.0 + i) << i;
    for (int i = 63; i < 118; ++i) EXPECT_EQ(block[i], -1.0 - i) << i;
}

// A branch variable the runtime could not make (an allocation in the
// library failed): createBranches stores none and returns, the loads read
// the missing variables as 0.0, and the rows and Jacobian entries that name
// them go nowhere.
TEST(ChargePortFrame, ABranchVariableLostToAFailedAllocation) {
    for (const char *b : {"A059", "A170"}) {
        host::Library lib(where(b).path);
        modtest::Rig rig(lib, where(b).index);
        auto x = rig.make("X1", deviceReals(), {2, 1});
        ASSERT_EQ(rig.m.finalize(*x), 1);
        x->finalized = true;
        if (!createBranchesFailingOnce(lib, rig, *x, where(b).index)) {
            rig.m.destroy(*x);
            GTEST_SKIP() << "no allocation failures under the sanitizer";
        }
        EXPECT_EQ(x->aux(2), nullptr) << b;
        EXPECT_EQ(x->aux(3), nullptr) << b;
        host::Loader ldr(rig.sim);
        completeSetup(rig, *x, ldr);
        rig.m.load(*x, ldr);
        bool rhs = false;
        for (const host::LoadBatch &batch : ldr.batches) {
            if (batch.inst != x->raw() || batch.slot != 1 || batch.values.size() != 10) continue;
            rhs = true;
            EXPECT_EQ(batch.values[8], 0.0) << b << ": I(g,gfe) reads 0.0";
            EXPECT_EQ(batch.values[9], 0.0) << b << ": I(qin) reads 0.0";
        }
        EXPECT_TRUE(rhs);
        EXPECT_EQ(ldr.badGetSol, 0) << b;
        rig.m.destroy(*x);
    }
}

}  // namespace
}  // namespace fetrig
