// Operator and event states of a saved device state, the state-record
// layout and the per-instance file records (both releases).
#include <gtest/gtest.h>

#include <cmath>

#include "fake.h"
#include "vkr/ddt.h"
#include "vkr/idt.h"

using namespace statetest;

// The common header must come first, because tests and library cast between
// VKR_GenericOperatorState * and VKR_idtState *.
static_assert(offsetof(VKR_idtState, _opState) == 0);
static_assert(offsetof(VKR_idtState, _prevVal) == 24);
static_assert(offsetof(VKR_idtState, _prevF) == 32);
static_assert(offsetof(VKR_idtState, _prevTime) == 40);
// A 4-byte integer at 48 is followed by 4 bytes of padding, since the double after it has to start
// at a multiple of 8.
static_assert(offsetof(VKR_idtState, _loadType) == 48);
static_assert(offsetof(VKR_idtState, _cacheF) == 56);
// Six 8-byte places: the two 4-byte counts at 8 and 24 are each padded so that the pointer after
// them is aligned. The numbers hold for 64-bit pointers.
static_assert(sizeof(VKR_DeviceState) == 48);
static_assert(offsetof(VKR_DeviceState, numOpStates) == 8 && offsetof(VKR_DeviceState, pOpStates) == 16 &&
              offsetof(VKR_DeviceState, numEventStates) == 24 &&
              offsetof(VKR_DeviceState, pEventState) == 32 && offsetof(VKR_DeviceState, pInst) == 40);
static_assert(sizeof(VKR_FileDesc) == 32 && offsetof(VKR_FileDesc, savedPos) == 16);
// The order matters as well as the names: 0 and 1 are the two working directions, and 2 is the
// state in which nothing is transferred.
static_assert(VKR_SRLZ_OUTPUT == 0 && VKR_SRLZ_INPUT == 1 && VKR_SRLZ_FAILED == 2);

namespace {

// The memory is zeroed, so a test sets only the fields it is about. The caller releases the
// operator with VKR_free.
VKR_OpBranch_idt *makeIdt(VKR_DeviceInst *inst)
{
    auto *op = static_cast<VKR_OpBranch_idt *>(
        VKR_calloc(1, sizeof(VKR_OpBranch_idt), inst->pSimInterface, inst, nullptr));
    op->name = "_opidt0";
    op->inst = inst;
    return op;
}

}  // namespace

TEST(OperatorStates, IdtSaveCopiesHistoryAndRestoreCopiesItBack)
{
    FakeHost host;
    auto inst = host.make();
    VKR_OpBranch_idt *op = makeIdt(&inst->rec);
    op->_prevVal = 1.25;
    op->_prevF = -2.5;
    op->_prevTime = 3e-9;
    op->_loadType = 3;
    op->_cacheF = -0.0;
    op->_scale = 7.0;

    VKR_GenericOperatorState *s = VKR_idtSaveState(op);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->opStateType, VKR_IDT_STATE);
    // A serialise function but no free function: the state is one block, and a plain VKR_free, as
    // at the end of this test, releases it.
    EXPECT_NE(s->serialize, nullptr);
    EXPECT_EQ(s->free, nullptr);
    auto *st = reinterpret_cast<VKR_idtState *>(s);
    EXPECT_EQ(st->_prevVal, 1.25);
    EXPECT_EQ(st->_prevF, -2.5);
    EXPECT_EQ(st->_prevTime, 3e-9);
    EXPECT_EQ(st->_loadType, 3);
    EXPECT_TRUE(std::signbit(st->_cacheF));

    // Later changes of the operator do not reach the saved state.
    op->_prevVal = 99.0;
    // The history fields changed here differ from the saved ones, so the values checked after the
    // restore can only come from the state.
    op->_loadType = 6;
    op->_cacheF = 5.0;
    EXPECT_EQ(st->_prevVal, 1.25);

    VKR_idtRestoreState(op, s);
    EXPECT_EQ(op->_prevVal, 1.25);
    EXPECT_EQ(op->_prevF, -2.5);
    EXPECT_EQ(op->_prevTime, 3e-9);
    EXPECT_EQ(op->_loadType, 3);
    EXPECT_TRUE(std::signbit(op->_cacheF));
    EXPECT_EQ(op->_scale, 7.0);  // not part of the state

    VKR_free(s);
    VKR_free(op);
}

// A derivative has no history to carry, so its save gives null, and restore accepts nothing else:
// a non-null state trips the assertion.
TEST(OperatorStates, DdtSavesNothingAndRestoresOnlyNull)
{
    FakeHost host;
    auto inst = host.make();
    VKR_OpBranch_ddt ddt{};
    ddt.inst = &inst->rec;
    EXPECT_EQ(VKR_ddtSaveState(&ddt), nullptr);
    VKR_ddtRestoreState(&ddt, nullptr);
    VKR_GenericOperatorState bogus{};
    EXPECT_DEATH(VKR_ddtRestoreState(&ddt, &bogus), "pState == 0");
}

// Restore asserts the kind in the header, since a state of another kind would be read through the
// wrong layout.
TEST(OperatorStates, IdtRestoreOfAnotherKindIsAConsistencyFailure)
{
    FakeHost host;
    auto inst = host.make();
    VKR_OpBranch_idt *op = makeIdt(&inst->rec);
    VKR_idtState wrong{};
    wrong._opState.opStateType = VKR_SLEW_SPEC;
    EXPECT_DEATH(VKR_idtRestoreState(op, &wrong._opState), "p->_opState.opStateType == VKR_IDT_STATE");
    VKR_free(op);
}

TEST(EventStates, CrossSaveAndRestoreGoThroughTheHost)
{
    FakeHost host;
    host.setEvents({VKR_EVT_CROSS});
    auto inst = host.make();
    inst->cross[0].live.a[0] = 4.5;
    void *saved = VKR_saveSimEvent_cross(inst->events[0]);
    EXPECT_EQ(inst->cross[0].saves, 1);
    // Cleared between save and restore, so the 4.5 found afterwards must have come out of the
    // saved copy.
    inst->cross[0].live.a[0] = 0.0;
    VKR_restoreSimEvent_cross(inst->events[0], saved);
    EXPECT_EQ(inst->cross[0].restores, 1);
    EXPECT_EQ(inst->cross[0].live.a[0], 4.5);
    // The restore does not take the saved state over; the caller still has to free it.
    VKR_free(saved);
}

TEST(EventStates, RestoreEventsPutsTimerAndCrossingStatesBackByKind)
{
    FakeHost host;
    host.setEvents({VKR_EVT_INITIAL_STEP, VKR_EVT_TIMER, VKR_EVT_ABOVE, VKR_EVT_FINAL_STEP});
    auto inst = host.make();
    auto *timer = static_cast<VKR_TimerInfo *>(inst->events[1]->info);
    timer->start = 1e-9;
    timer->period = 2e-9;
    // The host's crossing records are indexed by event number, and the above event is number 2
    // here.
    inst->cross[2].live.c[3] = -7.0;

    void *slots[4] = {};
    VKR_DeviceState st{};
    st.numEventStates = 4;
    st.pEventState = slots;
#if VKR_NEWER_RELEASE
    // The newer release fills the slots inside the save; use its helpers directly.
    slots[1] = VKR_saveSimEvent_timer(inst->events[1]);
    slots[2] = VKR_saveSimEvent_cross(inst->events[2]);
#else
    EXPECT_EQ(VKR_SaveEvents(&inst->rec, &st), 4);
#endif
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(slots[3], nullptr);
    ASSERT_NE(slots[1], nullptr);
    ASSERT_NE(slots[2], nullptr);

    // The live values are spoilt before the restore. The period is left alone but is part of the
    // same timer copy.
    timer->start = 5.0;
    inst->cross[2].live.c[3] = 0.0;
    VKR_RestoreEvents(&inst->rec, &st);
    EXPECT_EQ(timer->start, 1e-9);
    EXPECT_EQ(timer->period, 2e-9);
    EXPECT_EQ(inst->cross[2].live.c[3], -7.0);
    EXPECT_EQ(inst->cross[2].restores, 1);

    VKR_free(slots[1]);
    VKR_free(slots[2]);

    // A state in the slot of a step event breaks the module's invariant.
    slots[1] = slots[2] = nullptr;
    int dummy = 0;
    slots[0] = &dummy;
    // The brackets are escaped because the expected message is a regular expression.
    EXPECT_DEATH(VKR_RestoreEvents(&inst->rec, &st), "pState->pEventState\\[e\\] == 0");
}

#if VKR_NEWER_RELEASE
namespace {
// Returning the direction unchanged reports success with no bytes of its own.
int32_t emptyBlock(VKR_DeviceInst *, void *, int32_t dir)
{
    return dir;
}
}  // namespace
#endif

// The module sizes the record's event slots by its own event count; a host
// descriptor announcing more events must not make the event save or the
// event restore reach past them (the slot arrays live on the heap, so the
// sanitizer build sees any access beyond them).
TEST(EventStates, OnlyTheRecordsOwnSlotsAreFilledAndRead)
{
    FakeHost host;
    // Three events against one slot or none. The crossing event at index 1 lies beyond the slots
    // in both cases, so its save and restore counters have to stay 0.
    host.setEvents({VKR_EVT_TIMER, VKR_EVT_CROSS, VKR_EVT_TIMER});
    auto inst = host.make();
    struct Case {
        int32_t slots;
    };
    for (const Case c : {Case{1}, Case{0}}) {
        void **slots = c.slots ? static_cast<void **>(VKR_calloc(c.slots, sizeof(void *), nullptr, nullptr, nullptr))
                               : nullptr;
        VKR_DeviceState st{};
        st.numEventStates = c.slots;
        st.pEventState = slots;
#if VKR_NEWER_RELEASE
        // The library finds the serialiser at the start of the module block, so a lone function
        // pointer is already a complete block.
        VKR_ModuleBlockSerializeFn block = emptyBlock;
        st.pModuleBlock = &block;
        // The expected size is 111 bytes with one timer slot (15 + 4 + 12 + 4 + 72 + 4) and 39
        // with none.
        int32_t size = 0;
        ASSERT_NE(VKR_SaveDeviceState(&st, &inst->rec, &size), nullptr) << c.slots;
        // block (nothing), marker, 0 operators, marker, count, one timer, trailer
        EXPECT_EQ(size, 15 + 4 + 12 + 4 + (c.slots ? 72 : 0) + 4) << c.slots;
        VKR_FreeDeviceSerializer(&inst->rec, 1);
        // The save released the timer state and cleared its slot, so the slot is filled again to
        // give the restore something to read.
        if (slots)
            slots[0] = VKR_saveSimEvent_timer(inst->events[0]);
#else
        EXPECT_EQ(VKR_SaveEvents(&inst->rec, &st), c.slots);
        EXPECT_EQ(inst->cross[1].saves, 0);
#endif
        VKR_RestoreEvents(&inst->rec, &st);
        EXPECT_EQ(inst->cross[1].restores, 0);
        if (slots)
            VKR_free(slots[0]);
        // In the second round slots is null.
        VKR_free(slots);
    }
}

TEST(EventStates, RestoreEventsWithoutEventsDoesNothing)
{
    FakeHost host;
    auto inst = host.make();
    VKR_DeviceState st{};
    // Both the event count and the slot pointer are zero here, so getting past this call without a
    // crash is the whole check.
    VKR_RestoreEvents(&inst->rec, &st);
    SUCCEED();
}

// ------------------------------------------------------------------
// File records
// ------------------------------------------------------------------

TEST(FileDescs, InitAllocatesOneZeroedRecordPerSlot)
{
    FakeHost host;
    host.setFiles(3);
    auto inst = host.make();
    VKR_initFileDescs(&inst->rec);
    for (int i = 0; i < 3; ++i) {
        auto *fd = static_cast<VKR_FileDesc *>(inst->files[i]);
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->handle, 0);
        EXPECT_EQ(fd->mode, nullptr);
        EXPECT_EQ(fd->savedPos, 0);
    }
    // Each slot gets a record of its own and not a shared one.
    EXPECT_NE(inst->files[0], inst->files[1]);
}

TEST(FileDescs, NoSlotsNoRecordsAndAcceptPositionDoNothing)
{
    // A negative count has to behave like zero, not like a large unsigned number.
    for (int32_t n : {0, -2}) {
        FakeHost host;
        host.setFiles(n);
        auto inst = host.make();
        // The seek list is static and outlives a host, so entries of earlier tests are dropped
        // first.
        FakeHost::seeks.clear();
        VKR_initFileDescs(&inst->rec);
        VKR_acceptFileDescs(&inst->rec);
        VKR_positionFileDescs(&inst->rec);
        EXPECT_TRUE(FakeHost::seeks.empty());
    }
}

TEST(FileDescs, OnlyOpenReadFilesKeepAndRegainTheirPosition)
{
    FakeHost host;
    host.setFiles(4);
    auto inst = host.make();
    VKR_initFileDescs(&inst->rec);
    struct Case { int64_t handle; const char *mode; };
    // One file for each condition: open for reading, open for writing, never opened (handle 0),
    // and a read mode with a further letter.
    const Case cases[4] = {{11, "r"}, {12, "w"}, {0, "r"}, {14, "rb"}};
    for (int i = 0; i < 4; ++i) {
        auto *fd = static_cast<VKR_FileDesc *>(inst->files[i]);
        fd->handle = cases[i].handle;
        fd->mode = cases[i].mode;
    }
    FakeHost::positions = {{11, 100}, {12, 200}, {14, 400}};
    VKR_acceptFileDescs(&inst->rec);
    EXPECT_EQ(static_cast<VKR_FileDesc *>(inst->files[0])->savedPos, 100);
    // The written and the unopened file keep the 0 that VKR_initFileDescs gave them, although the
    // host reports 200 for handle 12.
    EXPECT_EQ(static_cast<VKR_FileDesc *>(inst->files[1])->savedPos, 0);
    EXPECT_EQ(static_cast<VKR_FileDesc *>(inst->files[2])->savedPos, 0);
    EXPECT_EQ(static_cast<VKR_FileDesc *>(inst->files[3])->savedPos, 400);

    // Reading moves on; repositioning seeks the read files back.
    FakeHost::positions = {{11, 150}, {12, 260}, {14, 480}};
    FakeHost::seeks.clear();
    VKR_positionFileDescs(&inst->rec);
    // Seeks come in slot order and go to the saved positions, not to the newer 150 and 480.
    // Handles 12 and 0 are absent.
    std::vector<std::pair<int64_t, int64_t>> want = {{11, 100}, {14, 400}};
    EXPECT_EQ(FakeHost::seeks, want);
}
