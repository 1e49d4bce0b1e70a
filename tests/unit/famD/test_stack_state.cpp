// Stack device state: snapshot record, state-file bytes of the module
// block, restore into a fresh instance, clone independence, reset, destroy.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <cstdio>
#include <cstring>

#include "stack_fixture.h"
#include "vkr/serialize.h"

namespace famd {
namespace {

// Puts a loader into a known state: a transient mask, then a solution vector sized to the
// simulator's unknowns and zeroed, so nothing from an earlier call survives and s stays at 0. The
// values are written only after the resize. The layer sees vg - vgfe, for instance 1.1 - 0.2 =
// 0.9. Records of earlier loads stay in the loader; tests that compare batches clear them
// themselves.
void bias(Stack& st, host::Loader& ldr, double vg, double vgfe) {
    ldr.analysisMask = st.sim.formMask({"tran"});
    ldr.solution.assign(st.sim.numUnknowns(), 0.0);
    ldr.set(st.g, vg);
    ldr.set(st.gfe, vgfe);
    ldr.set(st.branchId(), 1e-7);
    if (st.build.kind == Kind::Ops) ldr.set(st.idtId(), 1e-9);
    if (st.idum) ldr.set(st.idum, 0.5);
}

// The module block written through its serialiser into a temporary file.
std::vector<unsigned char> blockBytes(VKR_DeviceState* st, int32_t dir = 0, int32_t* outDir = nullptr) {
    FILE* f = std::tmpfile();
    // The block begins with its own serialiser pointer, so the block's address can be read as a
    // pointer to that function. The data therefore starts at byte 8, which is double index 1.
    auto ser = *static_cast<VKR_ModuleBlockSerializeFn*>(st->pModuleBlock);
    // The result is the direction again: 0 after a write, 1 after a read, 2 once anything has
    // failed. A call that starts with 2 stays at 2 and writes nothing.
    const int32_t d = ser(f, st->pModuleBlock, dir);
    if (outDir) *outDir = d;
    // The file position after the call is the number of bytes written. It is 0 for a failed
    // direction, and the read below is then skipped.
    std::vector<unsigned char> out(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    if (!out.empty()) {
        EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    }
    std::fclose(f);
    return out;
}

TEST(StackState, FreshSnapshotOfEveryBuild) {
    for (const BuildInfo& b : allBuilds()) {
        SCOPED_TRACE(b.name);
        Stack st(b);
        host::Snapshot snap = st.module->save(*st.inst);
        ASSERT_TRUE(snap.ok);
        VKR_DeviceState* s = snap.state;
        EXPECT_EQ(s->pInst, st.raw());
        // Operator builds hold three operator states, of which only slot 1, the integral's, is
        // filled in a fresh snapshot. The other builds hold one or two slots, all null.
        const int ops = b.kind == Kind::Ops ? 3 : (b.idumNode ? 2 : 1);
        EXPECT_EQ(s->numOpStates, ops);
        EXPECT_EQ(s->pOpStates[0], nullptr);
        if (b.kind == Kind::Ops) {
            ASSERT_NE(s->pOpStates[1], nullptr);
            EXPECT_EQ(s->pOpStates[1]->opStateType, VKR_IDT_STATE);
            EXPECT_EQ(s->pOpStates[2], nullptr);
        } else {
            for (int k = 0; k < ops; ++k) EXPECT_EQ(s->pOpStates[k], nullptr);
        }
        EXPECT_EQ(s->numEventStates, b.event ? 1 : 0);
        // With an event the array itself exists but its single entry is still null; without one
        // there is no array at all.
        if (b.event) {
            ASSERT_NE(s->pEventState, nullptr);
            EXPECT_EQ(s->pEventState[0], nullptr);
        } else {
            EXPECT_EQ(s->pEventState, nullptr);
        }
        // 8 bytes per memory variable and _RV entry, then the two held flags.
        const auto bytes = blockBytes(s);
        // An operator build with one memory variable gives 8 * (20 + 1) + 2 = 170 bytes, and a
        // build without operators gives 8 * 19 = 152 with no flags. In a fresh block the doubles
        // are all zero and the flags are both 1.
        const size_t doubles = b.kind == Kind::Ops ? 20 + b.memVars : 19;
        const size_t flags = b.kind == Kind::Ops ? 2 : 0;
        ASSERT_EQ(bytes.size(), 8 * doubles + flags);
        for (size_t i = 0; i < 8 * doubles; ++i) EXPECT_EQ(bytes[i], 0) << i;
        for (size_t i = 8 * doubles; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 1) << i;
    }
}

// The empty result shows that no byte reached the file, and the returned 2 that the failure is
// passed on to whatever is serialised next.
TEST(StackState, FailedDirectionTouchesNothing) {
    Stack st(buildInfo("D256"));
    host::Snapshot snap = st.module->save(*st.inst);
    int32_t d = -1;
    EXPECT_TRUE(blockBytes(snap.state, 2, &d).empty());
    EXPECT_EQ(d, 2);
}

TEST(StackState, BlockReadsBackWhatItWrote) {
    Stack st(buildInfo("D252"));
    host::Loader ldr(st.sim);
    bias(st, ldr, 1.2, 0.3);
    // The load puts computed values into the block; an all-zero block would compare equal after
    // the memset even if the read did nothing.
    st.module->load(*st.inst, ldr);
    host::Snapshot snap = st.module->save(*st.inst);
    FILE* f = std::tmpfile();
    auto ser = *static_cast<VKR_ModuleBlockSerializeFn*>(snap.state->pModuleBlock);
    ASSERT_EQ(ser(f, snap.state->pModuleBlock, 0), 0);
    std::vector<unsigned char> orig(170);
    std::memcpy(orig.data(), static_cast<char*>(snap.state->pModuleBlock) + 8, 168);
    // Clearing starts behind the serialiser pointer, which has to survive because it is not part
    // of the file. The 168 bytes are 21 doubles; the held flags behind them are neither cleared
    // nor compared.
    std::memset(static_cast<char*>(snap.state->pModuleBlock) + 8, 0, 168);
    std::rewind(f);
    EXPECT_EQ(ser(f, snap.state->pModuleBlock, 1), 1);
    EXPECT_EQ(std::memcmp(orig.data(), static_cast<char*>(snap.state->pModuleBlock) + 8, 168), 0);
    // A short file fails the direction.
    std::rewind(f);
    std::fclose(f);
    f = std::tmpfile();
    // 20 bytes hold two whole doubles and half of a third, so the read runs out inside the block.
    std::fwrite(orig.data(), 1, 20, f);
    std::rewind(f);
    EXPECT_EQ(ser(f, snap.state->pModuleBlock, 1), 2);
    std::fclose(f);
}

class StateEveryBuild : public ::testing::TestWithParam<BuildInfo> {};

// A saved state restored into a fresh instance gives identical loads.
TEST_P(StateEveryBuild, RestoreIntoAFreshInstanceGivesIdenticalLoads) {
    // The two instances live in separate simulators, so their unknowns are different objects and
    // only the stamped values can be compared.
    Stack a(GetParam()), b(GetParam());
    host::Loader la(a.sim), lb(b.sim);
    bias(a, la, 1.1, 0.2);
    la.time = 1e-9;
    a.module->load(*a.inst, la);
    // Two accepted steps at different voltages give the saved state a history that a fresh
    // instance would lack.
    a.module->accept(*a.inst, la);
    bias(a, la, 0.7, 0.1);
    la.time = 2e-9;
    a.module->load(*a.inst, la);
    a.module->accept(*a.inst, la);
    host::Snapshot snap = a.module->save(*a.inst);
    ASSERT_TRUE(b.module->restore(*b.inst, snap));
    bias(a, la, 0.9, 0.4);
    bias(b, lb, 0.9, 0.4);
    la.time = lb.time = 3e-9;
    // The source's loader still holds the batches of its two earlier loads, while the other loader
    // has seen none. Without this the batch counts could not match.
    la.clearRecords();
    a.module->load(*a.inst, la);
    b.module->load(*b.inst, lb);
    for (int slot = 1; slot <= 6; ++slot) {
        const auto ba = la.batchesOf(slot), bb = lb.batchesOf(slot);
        ASSERT_EQ(ba.size(), bb.size()) << slot;
        for (size_t k = 0; k < ba.size(); ++k) EXPECT_EQ(ba[k]->values, bb[k]->values) << slot;
    }
    EXPECT_EQ(la.discontinuities.size(), lb.discontinuities.size());
}

// A clone loads as its source and lives on when the source is destroyed.
TEST_P(StateEveryBuild, CloneIsIndependentOfItsSource) {
    Stack a(GetParam());
    host::Loader la(a.sim);
    bias(a, la, 1.1, 0.2);
    a.module->load(*a.inst, la);
    a.module->accept(*a.inst, la);
    auto c = a.module->clone(*a.inst, "X2");
    la.clearRecords();
    a.module->load(*a.inst, la);
    // This is a copy, because the loader's own batches are cleared before the clone loads.
    const auto ref = la.batches;
    // The source goes first, so any state the clone still shared with it would already be gone
    // when the clone loads.
    a.module->destroy(*a.inst);
    la.clearRecords();
    a.module->load(*c, la);
    ASSERT_EQ(la.batches.size(), ref.size());
    for (size_t k = 0; k < ref.size(); ++k) {
        EXPECT_EQ(la.batches[k].slot, ref[k].slot);
        EXPECT_EQ(la.batches[k].values, ref[k].values);
        // The values match the source's, but the batches must carry the clone's own instance
        // pointer.
        EXPECT_EQ(la.batches[k].inst, c->raw());
    }
    a.module->destroy(*c);
}

TEST_P(StateEveryBuild, ResetRunsTheParameterOnlyStatementsAgain) {
    Stack st(GetParam());
    host::Loader ldr(st.sim);
    bias(st, ldr, 1.1, 0.2);
    st.module->load(*st.inst, ldr);
    // The same coefficient sits one entry lower in builds without operators, whose _RV array has
    // 19 entries instead of 20.
    const double feA = st.rv(st.build.kind == Kind::Ops ? 16 : 15);
    EXPECT_NE(feA, 0.0);
    // A reset zeroes the _RV entries and raises bit 0 of the flags. The next load sees the bit,
    // computes the parameter-only values again and clears it.
    st.module->resetMemoryStates(*st.inst);
    EXPECT_EQ(st.raw()->instFlags & 1u, 1u);
    EXPECT_EQ(st.rv(st.build.kind == Kind::Ops ? 16 : 15), 0.0);
    st.module->load(*st.inst, ldr);
    EXPECT_EQ(st.raw()->instFlags & 1u, 0u);
    EXPECT_EQ(st.rv(st.build.kind == Kind::Ops ? 16 : 15), feA);
}

INSTANTIATE_TEST_SUITE_P(Stack, StateEveryBuild, ::testing::ValuesIn(allBuilds()),
                         [](const auto& info) { return info.param.name; });

TEST(StackState, RestoredPotentialFormIsReportedOnTheNextFlowLoad) {
    StackParams p;
    // Zero thickness puts the source into the potential form, which its first held flag records as
    // 0 where a fresh block has 1. Without memory variables the 20 doubles fill bytes 0 to 159, so
    // that flag is byte 160. The second instance keeps the default thickness, so its first load
    // finds a held form that differs from its own and reports one discontinuity.
    p.feThick = 0.0;
    Stack a(buildInfo("D235"), p), b(buildInfo("D235"));
    host::Loader la(a.sim), lb(b.sim);
    bias(a, la, 1.0, 0.2);
    a.module->load(*a.inst, la);
    a.module->accept(*a.inst, la);
    host::Snapshot snap = a.module->save(*a.inst);
    EXPECT_EQ(blockBytes(snap.state).at(160), 0);
    ASSERT_TRUE(b.module->restore(*b.inst, snap));
    bias(b, lb, 1.0, 0.2);
    b.module->load(*b.inst, lb);
    EXPECT_EQ(lb.discontinuities.size(), 1u);
}

TEST(StackState, RestoredMemoryVariableDrivesTheIntegral) {
    for (const char* name : {"D252", "D253", "D256"}) {
        SCOPED_TRACE(name);
        Stack a(buildInfo(name)), b(buildInfo(name));
        host::Snapshot snap = a.module->save(*a.inst);
        // Index 0 is the serialiser pointer, so index 1 is the first stored double; memory
        // variables come before the _RV entries.
        static_cast<double*>(snap.state->pModuleBlock)[1] = 2.5e-9;   // _mem__id33
        ASSERT_TRUE(b.module->restore(*b.inst, snap));
        host::Loader lb(b.sim);
        bias(b, lb, 1.0, 0.3);
        lb.defaults[7] = 1.0;
        b.module->load(*b.inst, lb);
        EXPECT_EQ(b.rv(6), 2.5e-9);
        // The integral's row carries −scale·integrand.
        EXPECT_EQ(lb.dense().F(b.idtId()), -2.5e-9);
        // Accepting a step and loading again leave the memory variable as it was restored. Only
        // the reset brings the integrand back to 0.
        b.module->accept(*b.inst, lb);
        b.module->load(*b.inst, lb);
        EXPECT_EQ(b.rv(6), 2.5e-9);
        b.module->resetMemoryStates(*b.inst);
        b.module->load(*b.inst, lb);
        EXPECT_EQ(b.rv(6), 0.0);
    }
}

TEST(StackState, DestroyWithoutLocalStateDoesNothing) {
    // The third argument leaves the set-up out, so no local state has been created when destroy
    // runs. There is nothing to compare: the test passes if both calls return.
    Stack st(buildInfo("D235"), {}, false);
    st.module->destroy(*st.inst);
    Stack n(buildInfo("D259"), {}, false);
    n.module->destroy(*n.inst);
}

TEST(StackState, ForceExecInvarCodeAndIndicesAndOutputs) {
    Stack st(buildInfo("D235"));
    host::Loader ldr(st.sim);
    bias(st, ldr, 1.0, 0.2);
    st.module->load(*st.inst, ldr);   // clears the flag
    const double feA = st.rv(16);
    st.inst->real(6) = 2e8;           // a changed coefficient is seen only after forcing
    st.module->load(*st.inst, ldr);
    EXPECT_EQ(st.rv(16), feA);
    // Parameter-only values are kept between loads, so the plain load above still shows the old
    // coefficient. Forcing makes the next load read the parameter again, and the derived value
    // doubles.
    st.module->forceExecInvarCode(*st.inst, 7);
    st.module->load(*st.inst, ldr);
    EXPECT_EQ(st.rv(16), 2.0 * feA);
    st.module->desc()->setAMS_Indices(st.raw(), 5, 6, 7, 8);   // sizes are 0: nothing stored
    OutVarValue v{};
    // With a count of 0 the null descriptor list must not be read and the zeroed value must be
    // left alone.
    st.module->desc()->getOutVarInfo(0, nullptr, &v, st.raw());
    EXPECT_EQ(v.pDesc, nullptr);
}

}  // namespace
}  // namespace famd

#endif
