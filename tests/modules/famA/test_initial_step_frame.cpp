// The initial-step frame through its libraries: stamp requests and their
// order, the reported branches and the shared g-gfe branch, the
// multiplicity, the saved state and its file form, blocks of other builds
// and a descriptor with more events than the record's slot.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "fet_library_rig.h"
#include "initial_step_builds.h"
#include "vkr/serialize.h"

namespace fetrig {
namespace {

using host::StampKind;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The 49 handles in storage order, each with its request number.
std::vector<Req> handleTable(Device &dev) {
    host::Instance &x = *dev.x;
    VKR_StateVar *d = x.port(0), *g = x.port(1), *s = x.port(2), *b = x.port(3), *gfe = x.port(4);
    VKR_StateVar *di = x.aux(0), *si = x.aux(1), *ibr = x.aux(2);
    VKR_StateVar *idt = idtVariable(dev);
    std::vector<Req> t = {
        {StampKind::StaticRhs, {di, si}, 1, 4},     {StampKind::StaticRhs, {d, di}, 0, 2},
        {StampKind::StaticRhs, {si, s}, 0, 8},      {StampKind::StaticRhs, {si, b}, 0, 7},
        {StampKind::StaticRhs, {di, b}, 0, 3},      {StampKind::StaticRhs, {gfe, b}, 0, 6},
        {StampKind::StaticRhs, {ibr, nullptr}, 1, 1}, {StampKind::StaticRhs, {g, gfe}, 0, 5},
        {StampKind::ReactiveRhs, {si, b}, 1, 11},   {StampKind::ReactiveRhs, {di, b}, 1, 9},
        {StampKind::ReactiveRhs, {gfe, b}, 1, 10},
    };
    VKR_StateVar *cols[6] = {gfe, si, di, d, s, b};
    const int chan[6] = {26, 28, 25, 24, 27, 23}, br[6] = {17, 20, 16, 15, 19, 14};
    for (int c = 0; c < 6; ++c) t.push_back({StampKind::Jacobian, {di, si, cols[c]}, 1, chan[c]});
    t.push_back({StampKind::Jacobian, {d, di, di}, 0, 22});
    t.push_back({StampKind::Jacobian, {d, di, d}, 0, 21});
    t.push_back({StampKind::Jacobian, {si, s, si}, 0, 31});
    t.push_back({StampKind::Jacobian, {si, s, s}, 0, 30});
    for (int c = 0; c < 6; ++c) t.push_back({StampKind::Jacobian, {ibr, nullptr, cols[c]}, 1, br[c]});
    t.push_back({StampKind::Jacobian, {ibr, nullptr, ibr}, 0, 13});
    t.push_back({StampKind::Jacobian, {ibr, nullptr, idt}, 1, 12});
    t.push_back({StampKind::Jacobian, {g, gfe, ibr}, 0, 29});
    t.push_back({StampKind::Jacobian, {ibr, nullptr, g, gfe}, 0, 18});
    VKR_StateVar *rows[3][2] = {{si, b}, {di, b}, {gfe, b}};
    const int rreq[3][6] = {{47, 49, 46, 45, 48, 44}, {35, 37, 34, 33, 36, 32}, {41, 43, 40, 39, 42, 38}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 6; ++c)
            t.push_back({StampKind::Jacobian, {rows[r][0], rows[r][1], cols[c]}, 1, rreq[r][c], 1});
    return t;
}

// The 49 requests in their order, 13 of them with the nonlinear flag 0
// (6 residuals, 7 Jacobian entries), each handle's values at its place in
// the batches; the integral's variable lookup before request 12 is no
// request to the host.
TEST(InitialStepFrame, StampRequestsInTheirOrderAndLoadsAtTheirHandles) {
    for (const std::string &b : kInitialStepBuilds) {
        Device dev(b);
        const std::vector<Req> t = handleTable(dev);
        ASSERT_EQ(t.size(), 49u);
        EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const Req &r) { return r.flag == 0; }), 13);
        expectRequests(dev, 0, t, 0, b);
        expectHandlesInStorageOrder(dev, t, 0, b);
    }
    // A second pass makes the same requests again.
    Device dev("A090");
    const size_t before = dev.rig.sim.stampsOf(dev.x->raw()).size();
    dev.m().setAnalogStamp(*dev.x);
    expectRequests(dev, before, handleTable(dev), 0, "second pass");
}

// Seven reports, the g-gfe branch of kind 2. A second createBranches finds
// the branch made: shared, it is not reported, and the loads drop its
// terms (rhs_g_gfe, jac_g_gfe__br and jac_br__g_gfe 0, rhs_br without
// -(V(g) - V(gfe))).
TEST(InitialStepFrame, ReportedBranchesAndTheSharedBranch) {
    const std::vector<std::pair<std::string, int32_t>> seven = {
        {"_ub_d_di_i", 1}, {"_ub_di_b_i", 1}, {"_ub_di_si_i", 1}, {"_ub_g_gfe_i", 2},
        {"_ub_gfe_b_i", 1}, {"_ub_si_b_i", 1}, {"_ub_si_s_i", 1},
    };
    for (const char *b : {"A090", "A089", "A085", "A100"}) {
        Device dev(b);
        EXPECT_EQ(reportsOf(dev), seven) << b;
        const Point p = points()[0];
        const Loads own = dev.loadAt(p);
        VKR_StateVar *ibr = dev.x->aux(2);
        dev.m().createBranches(*dev.x);
        EXPECT_EQ(dev.x->aux(2), ibr);
        dev.rig.sim.unnamedBranches.clear();
        dev.m().reportTopology(*dev.x);
        auto six = seven;
        six.erase(six.begin() + 3);
        EXPECT_EQ(reportsOf(dev), six) << b;
        const Loads shared = dev.loadAt(p);
        EXPECT_EQ(shared.rhs[7], 0.0);
        EXPECT_EQ(shared.jac[18], 0.0);
        EXPECT_EQ(shared.jac[19], 0.0);
        EXPECT_EQ(own.rhs[7], p.ibr);
        EXPECT_EQ(own.jac[18], 1.0);
        EXPECT_EQ(own.jac[19], -1.0);
        EXPECT_EQ(own.rhs[6], shared.rhs[6] - (p.g - p.gfe)) << b;
        EXPECT_EQ(shared.rhs[6], dev.rv(kVfe) + (p.ibr * 0.0) * deviceReals()[13]) << b;
        // The branch row's other entries stay: jac_br__br = leakRes*0.0.
        EXPECT_TRUE(sameBits(head(shared.jac, 18), head(own.jac, 18))) << b;
        EXPECT_TRUE(sameBits(own.jac[16], deviceReals()[13] * 0.0));
    }
}

// The multiplicity scales all 49 values (11 in the residual load), the
// branch terms included, not the integral's own loads.
TEST(InitialStepFrame, MultiplicityScalesTheModulesValuesOnly) {
    for (bool full : {true, false}) {
        Device one("A090");
        const Loads l1 = one.loadAt(points()[1], full);
        for (double mult : {2.5, kNaN}) {
            std::vector<double> r = deviceReals();
            r[0] = mult;
            Device dev("A090", r);
            const Loads l = dev.loadAt(points()[1], full);
            EXPECT_EQ(expectScaled(l, l1, mult, "A090"), full ? 49u : 11u);
        }
    }
}

// The saved record: the module block (its serializer, the 117 `_RV`
// slots), four operator slots with the integral's in the last, one null
// event slot. In the state file the block is 936 raw bytes (the integral's
// 32 follow); a file that ends after 50 doubles fills the first 50 slots,
// reports 2 and leaves the others as they were.
TEST(InitialStepFrame, SavedStateAndItsFile) {
    for (const char *b : {"A090", "A085", "A079"}) {
        Device dev(b);
        dev.ldr.initialStep = true;
        dev.loadAt(points()[0]);
        dev.m().accept(*dev.x, dev.ldr);
        host::Snapshot snap = dev.m().save(*dev.x);
        ASSERT_TRUE(snap.valid());
        const VKR_DeviceState &st = *snap.state;
        EXPECT_EQ(st.numOpStates, 4) << b;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(st.pOpStates[k], nullptr) << b << " " << k;
        EXPECT_NE(st.pOpStates[3], nullptr) << b;
        EXPECT_EQ(st.numEventStates, 1) << b;
        ASSERT_NE(st.pEventState, nullptr);
        EXPECT_EQ(st.pEventState[0], nullptr) << b;

        const std::vector<double> rv = dev.rvAll();
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(host::Module::serializeOlderState(snap, f, 0), 0);
        EXPECT_EQ(std::ftell(f), 936 + 32) << b;
        std::rewind(f);
        double field[kNumRV];
        ASSERT_EQ(std::fread(field, sizeof(double), kNumRV, f), size_t(kNumRV));
        EXPECT_TRUE(sameBits(std::vector<double>(field, field + kNumRV), rv)) << b;

        dev.ldr.initialStep = false;
        dev.loadAt(points()[2]);
        host::Snapshot other = dev.m().save(*dev.x);
        expectShortReadFillsWhatItHas(other, kNumRV, b);
        std::fclose(f);

        // Restoring the first record into a fresh instance gives its loads.
        Device fresh(b);
        ASSERT_TRUE(fresh.m().restore(*fresh.x, snap));
        EXPECT_TRUE(sameBits(fresh.rvAll(), rv)) << b;
        EXPECT_EQ(fresh.loadAt(points()[1]), dev.loadAt(points()[1])) << b;
    }
}

// A block of another build (the charge-port build's 118 doubles with the
// same four operator slots, another initial-step build's 117, A002's 113)
// would read past or beside this module's: restore stops at the block's
// serializer.
TEST(InitialStepFrameDeathTest, RestoreRefusesAnotherBuildsBlock) {
    for (const char *other : {"A059", "A087", "A002"}) {
        Device src(other), dst("A090");
        src.loadAt(points()[0]);
        host::Snapshot snap = src.m().save(*src.x);
        ASSERT_TRUE(snap.valid()) << other;
        EXPECT_DEATH(dst.m().restore(*dst.x, snap), fama::kForeignBlockDeath) << other;
    }
}

// The descriptor's event count above the record's one event slot: saving
// and restoring stop at the slot.
TEST(InitialStepFrame, MoreEventsThanTheRecordsSlot) {
    Device dev("A090");
    dev.m().desc()->numEvents = 2;
    dev.ldr.initialStep = true;
    const Loads before = dev.loadAt(points()[0]);
    host::Snapshot snap = dev.m().save(*dev.x);
    ASSERT_TRUE(snap.valid());
    dev.ldr.initialStep = false;
    dev.loadAt(points()[1]);
    EXPECT_TRUE(dev.m().restore(*dev.x, snap));
    dev.ldr.initialStep = true;
    EXPECT_EQ(dev.loadAt(points()[0]), before);
}

}  // namespace
}  // namespace fetrig
