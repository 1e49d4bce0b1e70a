// Saved state, restore, clone, reset and destroy of the switching-gate
// transistor frame (older runtime release: file-handle stream).
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <cstdio>
#include <cstring>

#include "fet_fixture.h"
#include "vkr/serialize.h"

namespace fama {
namespace {

// A bias with the drain, inner nodes and gate apart from each other, so the loaded values the
// tests compare are not all trivially zero.
const Bias kBias = {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03};

// Brings an instance through an initial step and two accepted points.
void history(Fet &f, host::Loader &ldr) {
    f.apply(ldr, kBias, 1e-9, 100.0, 2e-18);
    // The flag is up for the first load and accept only; the second point is then loaded as an
    // ordinary step.
    ldr.initialStep = true;
    f.module->load(*f.inst, ldr);
    f.module->accept(*f.inst, ldr);
    ldr.initialStep = false;
    ldr.time = 1e-9;
    Bias v = kBias;
    // The second accepted point differs from the first, so the saved history is more than one
    // point repeated.
    v.gfe += 0.02;
    f.apply(ldr, v, 2e-9, 150.0, 3e-18);
    f.module->load(*f.inst, ldr);
    f.module->accept(*f.inst, ldr);
}

std::vector<std::vector<double>> loadOnce(Fet &f, host::Loader &ldr) {
    // Cleared first so that the batches copied out below come from this load alone. They keep
    // their sending order, and two results compare batch by batch with no tolerance.
    ldr.clearRecords();
    f.module->load(*f.inst, ldr);
    std::vector<std::vector<double>> out;
    for (const host::LoadBatch &b : ldr.batches) out.push_back(b.values);
    return out;
}

TEST(FetState, SavedStreamHoldsTheRealVariablesThenTheHeldFlags) {
    FetParams p = baseParams();
    p.r[29] = 0.0;  // potential form accepted: held flag 0
    Fet f("A002", p);
    host::Loader ldr(f.sim);
    history(f, ldr);
    host::Snapshot snap = f.module->save(*f.inst);
    ASSERT_NE(snap.state, nullptr);
    VKR_DeviceState *st = snap.state;
    EXPECT_EQ(st->numOpStates, 5);
    EXPECT_EQ(st->numEventStates, 1);
    EXPECT_EQ(st->pInst, f.raw());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(st->pOpStates[k], nullptr) << k;
    ASSERT_NE(st->pOpStates[3], nullptr);
    EXPECT_EQ(st->pOpStates[3]->opStateType, 15);
    // The block's serializer writes 113 doubles and 15 bytes.
    const std::vector<unsigned char> stream = blockStream(snap);
    // Asserted rather than expected, because the two copies below read a fixed 113 * 8 + 15 = 919
    // bytes from the stream.
    ASSERT_EQ(stream.size(), 113u * 8 + 15);
    double rv[113];
    char flags[15];
    std::memcpy(rv, stream.data(), 113 * 8);
    std::memcpy(flags, stream.data() + 113 * 8, 15);
    // Compared as bytes, so 0.0 against -0.0 counts as a difference, which a plain comparison of
    // doubles would let pass.
    for (int i = 0; i < 113; ++i) EXPECT_EQ(std::memcmp(&rv[i], &f.ls().RV[i], 8), 0) << i;
    EXPECT_EQ(flags[0], 0);
    for (int k = 1; k < 15; ++k) EXPECT_EQ(flags[k], 1) << k;
}

TEST(FetState, RestoreIntoAFreshInstanceGivesIdenticalLoads) {
    for (const BuildRef &b : allBuilds()) {
        Fet src(b.name);
        host::Loader ls(src.sim);
        history(src, ls);
        host::Snapshot snap = src.module->save(*src.inst);

        Fet dst(b.name);
        host::Loader ld(dst.sim);
        // The time belongs to the host's loader, not to the instance, so it is carried over by
        // hand before both instances get the same step.
        ld.time = ls.time;
        ASSERT_TRUE(dst.module->restore(*dst.inst, snap));
        // The restored instance has the flag raised, so its next load runs the parameter-only code
        // again; the loads must agree all the same.
        EXPECT_EQ(dst.ls().execInvarFlag, 1);
        EXPECT_EQ(dst.rv(34), src.rv(34)) << "the initial offset is restored";
        Bias v = kBias;
        v.gfe += 0.03;
        src.apply(ls, v, 1e-9, 120.0, 4e-18);
        dst.apply(ld, v, 1e-9, 120.0, 4e-18);
        const auto a = loadOnce(src, ls), c = loadOnce(dst, ld);
        EXPECT_EQ(a, c) << b.name;
        EXPECT_EQ(elements(src.ls().RV), elements(dst.ls().RV)) << b.name;
    }
}

TEST(FetState, CloneLoadsLikeItsSourceAndOutlivesIt) {
    auto src = std::make_unique<Fet>("A002");
    host::Loader ldr(src->sim);
    history(*src, ldr);
    auto copy = src->module->clone(*src->inst, "X2");
    ASSERT_NE(copy->raw()->pPrivate, nullptr);
    const LocalView cls = src->viewOf(*copy);
    EXPECT_NE(cls.ops[0], src->ls().ops[0]);
    // The operator has to point back at the clone. An operator shared with the source would not
    // survive the destroy further down.
    EXPECT_EQ(static_cast<VKR_OpBranch_ddt *>(cls.ops[0])->inst, copy->raw());
    EXPECT_NE(cls.branchFlow, src->ls().branchFlow);
    EXPECT_EQ(elements(cls.RV), elements(src->ls().RV));

    ldr.clearRecords();
    src->module->load(*src->inst, ldr);
    std::vector<std::vector<double>> a;
    for (const host::LoadBatch &b : ldr.batches) a.push_back(b.values);
    ldr.clearRecords();
    // The same loader serves both instances with no new apply in between, so source and clone see
    // the same voltages and time.
    src->module->load(*copy, ldr);
    std::vector<std::vector<double>> c;
    for (const host::LoadBatch &b : ldr.batches) c.push_back(b.values);
    EXPECT_EQ(a, c);

    // Destroying the source leaves the clone usable.
    src->module->destroy(*src->inst);
    ldr.clearRecords();
    src->module->load(*copy, ldr);
    std::vector<std::vector<double>> c2;
    for (const host::LoadBatch &b : ldr.batches) c2.push_back(b.values);
    EXPECT_EQ(a, c2);
    src->module->destroy(*copy);
}

TEST(FetState, ResetReturnsToTheFinalizedState) {
    Fet f("A002");
    host::Loader ldr(f.sim);
    history(f, ldr);
    // Guards the zero check below: without a non-zero value left by the history, the reset would
    // have nothing to prove.
    ASSERT_NE(f.rv(34), 0.0);
    f.module->resetMemoryStates(*f.inst);
    for (double x : f.ls().RV) EXPECT_EQ(x, 0.0);
    EXPECT_EQ(f.ls().execInvarFlag, 1);
    for (int k = 0; k < 15; ++k) EXPECT_EQ(f.ls().memBranchFlow[k], 1);
    EXPECT_EQ(f.raw()->instFlags & 1u, 1u);
    EXPECT_EQ(static_cast<VKR_OpBranch_idt *>(f.ls().ops[1])->_prevTime, -1.0);
    f.module->load(*f.inst, ldr);
    EXPECT_EQ(f.raw()->instFlags & 1u, 0u);
    EXPECT_EQ(f.ls().execInvarFlag, 0);
    EXPECT_NE(f.rv(22), 0.0);  // leff recomputed
    // The load above has already cleared bit 0. A second reset raises it again, so the last check
    // shows that doAnalogInitial clears it too.
    f.module->resetMemoryStates(*f.inst);
    f.module->doAnalogInitial(*f.inst);
    EXPECT_EQ(f.raw()->instFlags & 1u, 0u);
}

}  // namespace
}  // namespace fama

#endif
