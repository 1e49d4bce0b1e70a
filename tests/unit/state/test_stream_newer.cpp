// The newer release's saved-state byte stream: exact bytes, round trips
// into a fresh instance, short and damaged buffers, serializer lifecycle.
#include "vkr/serialize.h"

#if VKR_NEWER_RELEASE

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "fake.h"
#include "vkr/array.h"

using namespace statetest;

namespace {

// A module block: serialiser, one memory variable, three real variables;
// the serialiser runs `extra` after them when a test sets it.
struct Block {
    // The function pointer has to be the first member, because that is where the library looks for
    // it. The four doubles after it make up the first 32 bytes of a stream, a number many offsets
    // below rely on.
    VKR_ModuleBlockSerializeFn fn;
    double mem;
    double rv[3];
};

// Shared by the tests of this file, so whoever sets it must clear it again; the stored function
// often refers to local variables of its caller.
std::function<void(VKR_DeviceInst *, int32_t *)> g_extra;
bool g_blockFails = false;

// The direction passes through every call, so a failure in the doubles also makes the extra part
// transfer nothing. With g_blockFails the bytes are transferred as usual and only the result
// reports failure.
int32_t blockSerializer(VKR_DeviceInst *inst, void *b, int32_t dir)
{
    auto *p = static_cast<Block *>(b);
    VKR_serializeDouble(&p->mem, inst, &dir);
    for (double &v : p->rv)
        VKR_serializeDouble(&v, inst, &dir);
    if (g_extra)
        g_extra(inst, &dir);
    return g_blockFails ? VKR_SRLZ_FAILED : dir;
}

int g_freed = 0;
void countingFree(VKR_GenericOperatorState *s)
{
    ++g_freed;
    VKR_free(s);
}

// An operator state without a serialise function: travels as nothing.
VKR_GenericOperatorState *silentState()
{
    // Zeroed memory leaves both the serialise and the free function null, so the state adds no
    // bytes and is released as one block.
    auto *s = static_cast<VKR_GenericOperatorState *>(
        VKR_calloc(1, sizeof(VKR_GenericOperatorState), nullptr, nullptr, nullptr));
    s->opStateType = VKR_SLEW_SPEC;
    return s;
}

// A device with one integral operator in slot 1, a derivative (null) in
// slot 2 and a state without a serialiser in slot 3.
struct Device {
    // The operator points back to the instance, which therefore has to exist first; inst is
    // declared before idt and so is built earlier.
    explicit Device(FakeHost &host) : inst(host.make())
    {
        idt.name = "_opidt1";
        idt.inst = &inst->rec;
    }
    std::unique_ptr<FakeHost::Inst> inst;
    VKR_OpBranch_idt idt{};
    Block block{blockSerializer, 0.0, {0.0, 0.0, 0.0}};
};

// The record a module prepares for a save or a restore.
struct Record {
    Block block;
    VKR_GenericOperatorState *ops[4] = {};
    std::vector<void *> events;
    VKR_DeviceState st{};

    // numOps is the operator count the record announces. A value below 4 makes a record that does
    // not fit the usual stream, while all four slots are still filled.
    Record(Device &d, int32_t numOps = 4)
    {
        // The block is copied when the record is built, so device values have to be set before
        // that.
        block = d.block;
        ops[1] = VKR_idtSaveState(&d.idt);
        ops[2] = nullptr;  // ddt: no state
        ops[3] = silentState();
        // One empty slot per event of the host's descriptor; saving or restoring puts the states
        // in.
        events.assign(d.inst->rec.pMD->numEvents, nullptr);
        st.pModuleBlock = &block;
        st.numOpStates = numOps;
        st.pOpStates = ops;
        st.numEventStates = d.inst->rec.pMD->numEvents;
        st.pEventState = events.empty() ? nullptr : events.data();
        st.pInst = &d.inst->rec;
    }
    // Releases as many operator slots as numOpStates says, so that count has to cover the filled
    // slots by the time the record goes.
    ~Record() { VKR_FreeDeviceStateData(&st); }
    VKR_idtState *idtState() { return reinterpret_cast<VKR_idtState *>(ops[1]); }
};

// Builds a record from the device, saves it and returns an independent copy of the bytes. It
// leaves no serializer on the instance.
Bytes save(Device &d, int32_t *pSize = nullptr)
{
    Record r(d);
    int32_t size = -1;
    char *buf = VKR_SaveDeviceState(&r.st, &d.inst->rec, &size);
    EXPECT_NE(buf, nullptr);
    if (pSize)
        *pSize = size;
    // The buffer belongs to the serializer released on the next line, so it is copied first. A
    // size still at -1 gives an empty result, not a huge range.
    Bytes out(buf, buf + (size > 0 ? size : 0));
    VKR_FreeDeviceSerializer(&d.inst->rec, 1);
    return out;
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The globals are reset before and after each test, so a test that stops at an ASSERT
        // cannot pass its hook on to the next one.
        g_extra = nullptr;
        g_blockFails = false;
        // Devices take their events from the host when they are made, so this has to come first.
        // The indexes 0 to 3 are used as slot numbers throughout.
        host.setEvents({VKR_EVT_INITIAL_STEP, VKR_EVT_TIMER, VKR_EVT_CROSS, VKR_EVT_ABOVE});
    }
    void TearDown() override
    {
        g_extra = nullptr;
        g_blockFails = false;
    }

    // Live values of a device: module block, integral history, timer and
    // crossing records (the above event's host state is not tagged 3).
    void fill(Device &d, double base)
    {
        // Nearly all numbers scale with base: 1.0 gives the values of goldenStream(), and 7.0
        // gives a device whose values differ, so equality after a restore means the stream was
        // read.
        d.block.mem = 1.5 * base;
        d.block.rv[0] = 2.0 * base;
        d.block.rv[1] = 3.0 * base;
        d.block.rv[2] = -0.0;
        d.idt._prevVal = 0.5 * base;
        d.idt._prevF = -1.0 * base;
        d.idt._prevTime = 1e-9 * base;
        d.idt._cacheF = 2.0 * base;
        d.idt._loadType = 3;
        auto *t = static_cast<VKR_TimerInfo *>(d.inst->events[1]->info);
        t->start = 1e-6 * base;
        t->period = 2e-6 * base;
        t->timeTol = 1e-12;
        t->enabled = 1.0;
        t->nextEventTime = 3e-6 * base;
        t->lastFiringTime = 1e-6 * base;
        t->lastAcceptedTime = 2.5e-6 * base;
        t->changed = 1;
        t->fired = 0;
        t->evaluated = 1;
        // These four flags are the bytes 1, 0, 1, 1 near the end of the timer's 72 bytes.
        t->firedAtAccept = 1;
        CrossRecord &c = d.inst->cross[2].live;
        // Tag 3 selects the field-by-field crossing form. The hostPrivate members set here do not
        // appear in it, which the exact comparison confirms.
        c.tag = 3;
        c.hostPrivate4 = 0x5a5a;
        for (int i = 0; i < 4; ++i) {
            c.a[i] = base * (10 + i);
            c.c[i] = base * (30 + i);
        }
        // Gives 0x01, 0x11, 0x21 up to 0x61, seven different values, so a swapped or dropped flag
        // shows up.
        for (int i = 0; i < 7; ++i)
            c.flags[i] = static_cast<uint8_t>(0x10 * i + 1);
        c.hostPrivate47 = 0xee;
        c.b[0] = base * 20;
        c.b[1] = base * 21;
        c.i64 = -64;
        c.hostPrivate68 = 0x6868;
        c.i104 = 104;
        c.mode = 1;
        CrossRecord &a = d.inst->cross[3].live;
        // Cleared first, because the first 72 bytes of this record go into the stream as they are
        // and have to be known.
        a = CrossRecord{};
        a.tag = 5;
        a.a[0] = base * 99;
        a.flags[3] = 0x7f;
    }

    FakeHost host;
};

// Both markers stand in the stream without a length or a terminator, so they take 15 and 12 bytes.
const uint8_t kOperatorMarker[15] = {0x4f, 0x70, 0x65, 0x72, 0x61, 0x74, 0x6f, 0x72,
                                     0x5f, 0x73, 0x74, 0x61, 0x74, 0x65, 0x73};
const uint8_t kEventMarker[12] = {0x45, 0x76, 0x65, 0x6e, 0x74, 0x5f,
                                  0x73, 0x74, 0x61, 0x74, 0x65, 0x73};

// Expected stream of a device filled with base 1.0, built field by field
// from the documented layout.
Bytes goldenStream()
{
    Bytes b;
    // Doubles are stored lowest byte first; the negative zero differs from zero only in its last
    // byte.
    const uint8_t block[] = {
        0, 0, 0, 0, 0, 0, 0xf8, 0x3f,  // mem 1.5
        0, 0, 0, 0, 0, 0, 0x00, 0x40,  // rv[0] 2.0
        0, 0, 0, 0, 0, 0, 0x08, 0x40,  // rv[1] 3.0
        0, 0, 0, 0, 0, 0, 0x00, 0x80,  // rv[2] -0.0
    };
    putBytes(b, block, sizeof block);
    putBytes(b, kOperatorMarker, 15);
    // The same four bytes serve three times: as the operator count, the event count and the
    // trailer.
    const uint8_t four[] = {4, 0, 0, 0};
    putBytes(b, four, 4);
    // slot 1: integral state, four doubles (_loadType is not carried)
    putF64(b, 0.5);
    putF64(b, -1.0);
    putF64(b, 1e-9);
    putF64(b, 2.0);
    // slots 0 and 2 are null, slot 3 has no serialise function
    putBytes(b, kEventMarker, 12);
    putBytes(b, four, 4);
    // event 0: initial step, no state
    // event 1: timer, 72 raw bytes
    putI32(b, 2);
    putI32(b, 0);
    for (double v : {1e-6, 2e-6, 1e-12, 1.0, 3e-6, 1e-6, 2.5e-6})
        putF64(b, v);
    const uint8_t flags[8] = {1, 0, 1, 1, 0, 0, 0, 0};
    putBytes(b, flags, 8);
    // event 2: crossing form, 99 bytes
    for (double v : {10.0, 11.0, 12.0, 13.0})
        putF64(b, v);
    // The form adds up to 32 + 7 + 16 + 4 + 32 + 4 + 4 = 99 bytes, with the mode in the last four,
    // at offset 95.
    const uint8_t cflags[7] = {0x01, 0x11, 0x21, 0x31, 0x41, 0x51, 0x61};
    putBytes(b, cflags, 7);
    putF64(b, 20.0);
    putF64(b, 21.0);
    // i64 takes four bytes here, and the sign survives.
    putI32(b, -64);
    for (double v : {30.0, 31.0, 32.0, 33.0})
        putF64(b, v);
    putI32(b, 104);
    putI32(b, 1);
    // event 3: host state not tagged 3, 72 raw bytes
    CrossRecord a{};
    // Built like the record in fill(), of which only the first 72 bytes travel.
    a.tag = 5;
    a.a[0] = 99.0;
    a.flags[3] = 0x7f;
    putBytes(b, &a, 72);
    // trailer
    putBytes(b, four, 4);
    return b;
}

}  // namespace

TEST_F(StreamTest, SaveWritesTheDocumentedBytes)
{
    Device d(host);
    fill(d, 1.0);
    Record r(d);
    int32_t size = -1;
    char *buf = VKR_SaveDeviceState(&r.st, &d.inst->rec, &size);
    ASSERT_NE(buf, nullptr);
    const Bytes want = goldenStream();
    // The parts are block, operator marker with count, integral state, event marker with count,
    // timer, crossing, above state and trailer: 346 bytes in all.
    ASSERT_EQ(want.size(), 32u + 19 + 32 + 16 + 72 + 99 + 72 + 4);
    ASSERT_EQ(size, static_cast<int32_t>(want.size()));
    // Compared while the serializer is still attached to the instance, since the buffer goes with
    // it.
    EXPECT_EQ(Bytes(buf, buf + size), want);
    // The save released the record's states and nulled the slots; the
    // host's crossing state was taken once per crossing or above event.
    for (auto *s : r.ops)
        EXPECT_EQ(s, nullptr);
    for (void *e : r.events)
        EXPECT_EQ(e, nullptr);
    EXPECT_EQ(d.inst->cross[2].saves, 1);
    EXPECT_EQ(d.inst->cross[3].saves, 1);
    // The save leaves its serializer on the instance to keep the returned buffer alive; the
    // release below clears the pointer.
    EXPECT_NE(d.inst->rec.pSerializer, nullptr);
    VKR_FreeDeviceSerializer(&d.inst->rec, 1);
    EXPECT_EQ(d.inst->rec.pSerializer, nullptr);
}

TEST_F(StreamTest, EmptyDeviceStillFramesItsStream)
{
    FakeHost bare;
    auto inst = bare.make();
    // A lambda without captures converts to a function pointer, so this struct is a block with the
    // serialiser first and no data.
    struct Empty {
        VKR_ModuleBlockSerializeFn fn;
    } block{[](VKR_DeviceInst *, void *, int32_t dir) { return dir; }};
    VKR_DeviceState st{};
    st.pModuleBlock = &block;
    st.pInst = &inst->rec;
    int32_t size = 0;
    char *buf = VKR_SaveDeviceState(&st, &inst->rec, &size);
    Bytes want;
    putText(want, "Operator_states");
    putI32(want, 0);
    putText(want, "Event_states");
    putI32(want, 0);
    putI32(want, 0);
    // Only the frame is left: 15 + 4 + 12 + 4 + 4 bytes.
    ASSERT_EQ(size, 39);
    EXPECT_EQ(Bytes(buf, buf + size), want);

    // It reads back into an equally empty record.
    VKR_FreeDeviceSerializer(&inst->rec, 1);
    Bytes copy = want;
    EXPECT_EQ(VKR_RestoreDeviceState(reinterpret_cast<char *>(copy.data()), size, &st, &inst->rec), 1);
    // In these tests the flag is 1 after a save and 0 after a restore.
    VKR_FreeDeviceSerializer(&inst->rec, 0);
}

TEST_F(StreamTest, RestoreIntoAFreshInstanceReproducesTheSavedState)
{
    Device a(host);
    fill(a, 1.0);
    const Bytes saved = save(a);

    Device b(host);
    fill(b, 7.0);
    // Set before the record is built, because the record copies the operator's state. It differs
    // from the saved 3, so the check below can tell which side it came from.
    b.idt._loadType = 6;
    Record r(b);
    ASSERT_EQ(VKR_RestoreDeviceState(reinterpret_cast<const char *>(saved.data()),
                                     static_cast<int32_t>(saved.size()), &r.st, &b.inst->rec),
              1);
    EXPECT_EQ(r.block.mem, 1.5);
    EXPECT_EQ(r.block.rv[0], 2.0);
    EXPECT_EQ(r.block.rv[1], 3.0);
    EXPECT_TRUE(std::signbit(r.block.rv[2]));
    VKR_idtState *is = r.idtState();
    EXPECT_EQ(is->_prevVal, 0.5);
    EXPECT_EQ(is->_prevF, -1.0);
    EXPECT_EQ(is->_prevTime, 1e-9);
    EXPECT_EQ(is->_cacheF, 2.0);
    EXPECT_EQ(is->_loadType, 6);  // kept from the restoring operator

    // The module applies what was read: block, operators, events.
    b.block.mem = r.block.mem;
    // Restoring fills only the record. Copying the values into the live block, operator and events
    // is a separate step, and it needs the record's states still alive.
    std::memcpy(b.block.rv, r.block.rv, sizeof b.block.rv);
    VKR_idtRestoreState(&b.idt, r.ops[1]);
    VKR_RestoreEvents(&b.inst->rec, &r.st);
    VKR_FreeDeviceSerializer(&b.inst->rec, 0);
    // The timer is compared over all of its 72 bytes, so fields not checked by name are covered
    // too.
    EXPECT_EQ(std::memcmp(b.inst->events[1]->info, a.inst->events[1]->info, 72), 0);
    EXPECT_EQ(b.inst->cross[2].live.a[3], 13.0);
    EXPECT_EQ(b.inst->cross[2].live.i104, 104);
    EXPECT_EQ(b.inst->cross[3].live.a[0], 99.0);

    // Saved again, the fresh instance gives the very same bytes.
    EXPECT_EQ(save(b), saved);
}

// Tries the lengths 0 to 345 of the 346-byte stream. The cuts fall inside and between fields, and
// even a buffer that lacks only the last byte of the trailer has to be refused.
TEST_F(StreamTest, EveryTruncatedBufferRestoresWithZero)
{
    Device a(host);
    fill(a, 1.0);
    const Bytes saved = save(a);
    for (size_t len = 0; len < saved.size(); ++len) {
        Device b(host);
        fill(b, 7.0);  // same event kinds, other values
        // A new device and record for each length, so that what a failed restore already changed
        // cannot affect the next one.
        Record r(b);
        Bytes cut(saved.begin(), saved.begin() + len);
        EXPECT_EQ(VKR_RestoreDeviceState(reinterpret_cast<const char *>(cut.data()),
                                         static_cast<int32_t>(len), &r.st, &b.inst->rec),
                  0)
            << "length " << len;
        VKR_FreeDeviceSerializer(&b.inst->rec, 0);
    }
}

TEST_F(StreamTest, CountsAndTrailerMustMatchButMarkersAreSkipped)
{
    Device a(host);
    fill(a, 1.0);
    const Bytes saved = save(a);
    // For this stream the offsets are 47, 83, 95 and 342: block and marker, then count and four
    // doubles, then the second marker, and the last four bytes.
    const size_t opCountAt = 32 + 15;
    const size_t eventMarkerAt = opCountAt + 4 + 32;
    const size_t eventCountAt = eventMarkerAt + 12;
    const size_t trailerAt = saved.size() - 4;

    struct Case {
        const char *what;
        size_t at;
        uint8_t value;
        int32_t result;
    };
    // Markers are passed over by length without a comparison, so damaged ones still restore. A
    // wrong count or trailer gives 0.
    const Case cases[] = {
        {"operator marker", 32, 'X', 1},
        {"event marker", eventMarkerAt + 11, 'Z', 1},
        {"operator count", opCountAt, 5, 0},
        {"event count", eventCountAt, 3, 0},
        {"trailer", trailerAt, 3, 0},
    };
    for (const Case &c : cases) {
        Bytes damaged = saved;
        // Integers are stored lowest byte first, so changing the byte at the offset turns a 4 into
        // a 5 or a 3.
        damaged[c.at] = c.value;
        Device b(host);
        fill(b, 7.0);  // same event kinds, other values
        Record r(b);
        // The stream holds 0.5 for this field, so -42.0 is still there only if the operator states
        // were not read.
        r.idtState()->_prevVal = -42.0;
        EXPECT_EQ(VKR_RestoreDeviceState(reinterpret_cast<const char *>(damaged.data()),
                                         static_cast<int32_t>(damaged.size()), &r.st, &b.inst->rec),
                  c.result)
            << c.what;
        if (c.at == opCountAt) {  // nothing after the count is read
            EXPECT_EQ(r.idtState()->_prevVal, -42.0);
        }
        VKR_FreeDeviceSerializer(&b.inst->rec, 0);
    }

    // A record whose own operator count differs does not take the buffer.
    Device b(host);
    fill(b, 7.0);  // same event kinds, other values
    // The record announces three operators and the stream four.
    Record r(b, 3);
    EXPECT_EQ(VKR_RestoreDeviceState(reinterpret_cast<const char *>(saved.data()),
                                     static_cast<int32_t>(saved.size()), &r.st, &b.inst->rec),
              0);
    r.st.numOpStates = 4;  // so that the record releases all its states
    VKR_FreeDeviceSerializer(&b.inst->rec, 0);
}

TEST_F(StreamTest, CrossingModeTravelsAsZeroOneOrTwo)
{
    struct Case {
        int32_t live;
        int32_t inStream;
    };
    // Saving keeps 0, 1 and 2 and turns other values, such as 5 and -1, into 2.
    for (const Case &c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{5, 2}, Case{-1, 2}}) {
        Device a(host);
        fill(a, 1.0);
        a.inst->cross[2].live.mode = c.live;
        Bytes s = save(a);
        // 266: block, operator marker and count, integral state, event marker and count, timer,
        // and then 95 bytes into the crossing form.
        const size_t modeAt = 32 + 19 + 32 + 16 + 72 + 95;
        int32_t v;
        std::memcpy(&v, &s[modeAt], 4);
        EXPECT_EQ(v, c.inStream) << "live mode " << c.live;
    }
    // Reading maps any value other than 0 and 1 to 2.
    for (const Case &c : {Case{0, 0}, Case{1, 1}, Case{7, 2}, Case{-3, 2}}) {
        Device a(host);
        fill(a, 1.0);
        Bytes s = save(a);
        const size_t modeAt = 32 + 19 + 32 + 16 + 72 + 95;
        // Written into the finished stream, because a save would already have mapped 7 or -3 to 2.
        std::memcpy(&s[modeAt], &c.live, 4);
        Device b(host);
        fill(b, 7.0);  // same event kinds, other values
        Record r(b);
        ASSERT_EQ(VKR_RestoreDeviceState(reinterpret_cast<const char *>(s.data()),
                                         static_cast<int32_t>(s.size()), &r.st, &b.inst->rec),
                  1);
        // The restore has put a crossing record into the event's slot; the live host record is not
        // touched yet.
        EXPECT_EQ(static_cast<CrossRecord *>(r.events[2])->mode, c.inStream);
        VKR_FreeDeviceSerializer(&b.inst->rec, 0);
    }
}

TEST_F(StreamTest, RepeatedSavesReturnBuffersOfTheirOwnBytes)
{
    Device a(host);
    fill(a, 1.0);
    const Bytes first = save(a);  // released in between
    EXPECT_EQ(save(a), first);

    // Without a release in between, the second save starts a fresh stream.
    Record r1(a);
    int32_t s1 = 0, s2 = 0;
    char *b1 = VKR_SaveDeviceState(&r1.st, &a.inst->rec, &s1);
    // Copied before the second save, because that save starts its stream anew and b1 must not be
    // relied on afterwards.
    Bytes copy1(b1, b1 + s1);
    // A second record is needed, since the first save has released the states of r1 and emptied
    // its slots.
    Record r2(a);
    char *b2 = VKR_SaveDeviceState(&r2.st, &a.inst->rec, &s2);
    EXPECT_EQ(s2, s1);
    EXPECT_EQ(Bytes(b2, b2 + s2), copy1);
    EXPECT_EQ(copy1, first);

    // A save after a restore releases the input serializer first.
    Device b(host);
    fill(b, 7.0);  // same event kinds, other values
    Record r3(b);
    ASSERT_EQ(VKR_RestoreDeviceState(reinterpret_cast<const char *>(first.data()),
                                     static_cast<int32_t>(first.size()), &r3.st, &b.inst->rec),
              1);
    b.block = r3.block;
    VKR_idtRestoreState(&b.idt, r3.ops[1]);
    VKR_RestoreEvents(&b.inst->rec, &r3.st);
    // b still holds the serializer of the restore here. The save has to replace it and still give
    // the same bytes.
    EXPECT_EQ(save(b), first);
}

TEST_F(StreamTest, FailingBlockSerializerGivesNullAndReleasesTheStates)
{
    Device a(host);
    fill(a, 1.0);
    Record r(a);
    g_blockFails = true;
    // A value no save would produce here, which shows that the size is left alone on failure.
    int32_t size = 1234;
    EXPECT_EQ(VKR_SaveDeviceState(&r.st, &a.inst->rec, &size), nullptr);
    EXPECT_EQ(size, 1234);
    // The states are released on this path as well, so a caller has nothing more to free whether
    // the save worked or not.
    for (auto *s : r.ops)
        EXPECT_EQ(s, nullptr);
    for (void *e : r.events)
        EXPECT_EQ(e, nullptr);
}

TEST_F(StreamTest, ValueSlotsAreDecidedByTheRestoringRecord)
{
    // A stream saved with the integral's slot empty: four bytes fewer. The
    // restoring record with an integral state reads the four doubles from
    // whatever follows, and the stream no longer fits.
    Device a(host);
    fill(a, 1.0);
    Record r(a);
    // Freed and cleared by hand; a slot that is only nulled would leak its state.
    VKR_free(r.ops[1]);
    r.ops[1] = nullptr;
    int32_t size = 0;
    char *buf = VKR_SaveDeviceState(&r.st, &a.inst->rec, &size);
    Bytes shorter(buf, buf + size);
    VKR_FreeDeviceSerializer(&a.inst->rec, 1);
    // The missing state is four doubles of 8 bytes, so 346 - 32 = 314 bytes remain.
    EXPECT_EQ(shorter.size(), goldenStream().size() - 32);

    Device b(host);
    fill(b, 7.0);
    // The four doubles swallow the 12 marker bytes, the count and 16 bytes of the timer. Skipping
    // 12 bytes as the marker then puts the event count at offset 28 of the timer, the upper half
    // of its tolerance, which is not 4.
    Record rb(b);
    EXPECT_EQ(VKR_RestoreDeviceState(reinterpret_cast<const char *>(shorter.data()),
                                     static_cast<int32_t>(shorter.size()), &rb.st, &b.inst->rec),
              0);
    VKR_FreeDeviceSerializer(&b.inst->rec, 0);
}

// ------------------------------------------------------------------
// Primitives
// ------------------------------------------------------------------

namespace {

// Saves with the block writing `body`, then restores the stream into a
// fresh device with `body` reading. Returns restore's result.
struct Probe {
    // Declared before dev, whose initialiser already uses it.
    FakeHost host;
    Device dev{host};
    // The record has no operators and no events, so the stream is the block's 32 bytes, the bytes
    // written by body, and a fixed frame. What remains after cutting both ends is the output of
    // body alone.
    Bytes write(std::function<void(VKR_DeviceInst *, int32_t *)> body)
    {
        g_extra = std::move(body);
        VKR_DeviceState st{};
        Block blk = dev.block;
        st.pModuleBlock = &blk;
        st.pInst = &dev.inst->rec;
        int32_t size = 0;
        char *buf = VKR_SaveDeviceState(&st, &dev.inst->rec, &size);
        Bytes all(buf, buf + size);
        VKR_FreeDeviceSerializer(&dev.inst->rec, 1);
        // Cleared at once, because body usually refers to local variables of the calling test.
        g_extra = nullptr;
        // The 39 bytes at the end are the two markers, two counts and the trailer: 15 + 4 + 12 + 4
        // + 4.
        return Bytes(all.begin() + 32, all.end() - 39);
    }
    // Reads `tail` (the block's extra bytes) back; returns the direction
    // the extra part ended with.
    int32_t read(const Bytes &tail, std::function<void(VKR_DeviceInst *, int32_t *)> body)
    {
        // Zeros for mem and the three reals, which the block serialiser reads before it gets to
        // body.
        Bytes s(32, 0);
        s.insert(s.end(), tail.begin(), tail.end());
        // -1 is none of the three directions, so it comes back only if body was never run.
        int32_t endDir = -1;
        g_extra = [&](VKR_DeviceInst *inst, int32_t *dir) {
            body(inst, dir);
            endDir = *dir;
        };
        VKR_DeviceState st{};
        Block blk = dev.block;
        st.pModuleBlock = &blk;
        st.pInst = &dev.inst->rec;
        // The result is not used: the buffer stops after the block's bytes, so the restore has no
        // frame to read. Only the direction at the end of body counts.
        VKR_RestoreDeviceState(reinterpret_cast<const char *>(s.data()), static_cast<int32_t>(s.size()), &st,
                               &dev.inst->rec);
        VKR_FreeDeviceSerializer(&dev.inst->rec, 0);
        g_extra = nullptr;
        return endDir;
    }
};

}  // namespace

TEST(StreamPrimitives, IntegersCharsAndStringsByteForByte)
{
    Probe p;
    int32_t i = -2;
    char c = 'q';
    char *text = const_cast<char *>("abc");
    char *empty = const_cast<char *>("");
    char *none = nullptr;
    Bytes got = p.write([&](VKR_DeviceInst *inst, int32_t *dir) {
        VKR_serializeInt(&i, inst, dir);
        VKR_serializeChar(&c, inst, dir);
        VKR_serializeString(&text, inst, dir);
        VKR_serializeString(&empty, inst, dir);
        VKR_serializeString(&none, inst, dir);
    });
    // Texts have a 4-byte length in this stream. The null text gives the same four zeros as the
    // empty one.
    const Bytes want = {0xfe, 0xff, 0xff, 0xff, 'q', 3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(got, want);

    int32_t ri = 0;
    char rc = 0;
    char *rt = nullptr, *re = nullptr, *rn = nullptr;
    EXPECT_EQ(p.read(got,
                     [&](VKR_DeviceInst *inst, int32_t *dir) {
                         VKR_serializeInt(&ri, inst, dir);
                         VKR_serializeChar(&rc, inst, dir);
                         VKR_serializeString(&rt, inst, dir);
                         VKR_serializeString(&re, inst, dir);
                         VKR_serializeString(&rn, inst, dir);
                     }),
              VKR_SRLZ_INPUT);
    EXPECT_EQ(ri, -2);
    EXPECT_EQ(rc, 'q');
    ASSERT_NE(rt, nullptr);
    EXPECT_STREQ(rt, "abc");
    ASSERT_NE(re, nullptr);
    EXPECT_STREQ(re, "");
    // A text that was null when written comes back as an allocated empty one, which has to be
    // freed like the others.
    ASSERT_NE(rn, nullptr);
    EXPECT_STREQ(rn, "");
    VKR_free(rt);
    VKR_free(re);
    VKR_free(rn);
}

TEST(StreamPrimitives, DamagedStringLengthsFailAndLeaveTheVariable)
{
    struct Case {
        const char *what;
        Bytes tail;
    };
    // The first length is -1 as a signed number; the second announces five characters where two
    // are left; the third ends inside the length itself.
    const Case cases[] = {
        {"negative length", {0xff, 0xff, 0xff, 0xff, 'a'}},
        {"length beyond the buffer", {5, 0, 0, 0, 'a', 'b'}},
        {"length cut short", {5, 0}},
    };
    for (const Case &c : cases) {
        Probe p;
        char keep[] = "keep";
        // The pointer is compared afterwards, so a reader that replaced it before noticing the bad
        // length would be caught.
        char *text = keep;
        EXPECT_EQ(p.read(c.tail, [&](VKR_DeviceInst *inst, int32_t *dir) { VKR_serializeString(&text, inst, dir); }),
                  VKR_SRLZ_FAILED)
            << c.what;
        EXPECT_EQ(text, keep) << c.what;
    }
}

TEST(StreamPrimitives, FailedDirectionTouchesNeitherStreamNorVariable)
{
    Probe p;
    Bytes got = p.write([&](VKR_DeviceInst *inst, int32_t *) {
        // A direction of its own, separate from the one the block returns, so the surrounding save
        // still succeeds and its output can be examined.
        int32_t failed = VKR_SRLZ_FAILED;
        double d = 1.0;
        int32_t i = 1;
        char *t = const_cast<char *>("x");
        VKR_serializeDouble(&d, inst, &failed);
        VKR_serializeInt(&i, inst, &failed);
        VKR_serializeString(&t, inst, &failed);
        EXPECT_EQ(failed, VKR_SRLZ_FAILED);
    });
    EXPECT_TRUE(got.empty());

    // Reading past the end fails once and stays failed.
    double a = 5.0, b = 6.0;
    // The first double finds three of its eight bytes and fails. The second is skipped, so both
    // variables keep their values.
    EXPECT_EQ(p.read({1, 2, 3},
                     [&](VKR_DeviceInst *inst, int32_t *dir) {
                         VKR_serializeDouble(&a, inst, dir);
                         VKR_serializeDouble(&b, inst, dir);
                     }),
              VKR_SRLZ_FAILED);
    EXPECT_EQ(a, 5.0);
    EXPECT_EQ(b, 6.0);

    // Input on an instance that holds no input serializer fails at once.
    FakeHost host;
    // Nothing has been saved or restored on this instance, so there is no stream to read from.
    auto inst = host.make();
    int32_t dir = VKR_SRLZ_INPUT;
    double v = 3.0;
    VKR_serializeDouble(&v, &inst->rec, &dir);
    EXPECT_EQ(dir, VKR_SRLZ_FAILED);
    EXPECT_EQ(v, 3.0);
}

TEST(StreamPrimitives, ArraysCarryShapeAndElements)
{
    Probe p;
    ArraySample arr;
    Bytes got = p.write([&](VKR_DeviceInst *inst, int32_t *dir) {
        VKR_serializeArray(arr.real, inst, dir);
        VKR_serializeArray(arr.ints, inst, dir);
    });
    EXPECT_EQ(got, ArraySample::bytes());

    EXPECT_EQ(p.read(got,
                     [&](VKR_DeviceInst *inst, int32_t *dir) {
                         // Read in the order of writing, since the stream has nothing between the
                         // arrays that would tell them apart.
                         VKR_serializeArray(arr.real2, inst, dir);
                         VKR_serializeArray(arr.ints2, inst, dir);
                     }),
              VKR_SRLZ_INPUT);
    arr.expectReadBack();

    // Counts larger than the storage the array has fail before they land.
    auto readSmall = [&](VKR_DeviceInst *inst, int32_t *dir) { VKR_serializeArray(arr.small, inst, dir); };
    // After a refused read the array has to be unchanged, which also allows the same array to be
    // used for the second, longer input.
    EXPECT_EQ(p.read(got, readSmall), VKR_SRLZ_FAILED);
    arr.expectSmallUnchanged();
    EXPECT_EQ(p.read(ArraySample::tooLong(), readSmall), VKR_SRLZ_FAILED);
    arr.expectSmallUnchanged();
}

TEST(StreamPrimitives, IdtStateTravelsAsFourDoubles)
{
    Probe p;
    VKR_idtState s{};
    s._opState.opStateType = VKR_IDT_STATE;
    s._prevVal = 1.0;
    s._prevF = 2.0;
    s._prevTime = 3.0;
    // Does not appear among the 32 bytes; the reading state likewise keeps its own 1.
    s._loadType = 7;
    s._cacheF = 4.0;
    Bytes got = p.write([&](VKR_DeviceInst *inst, int32_t *dir) { serialize_idtState(&s._opState, inst, dir); });
    Bytes want;
    for (double v : {1.0, 2.0, 3.0, 4.0})
        putF64(want, v);
    EXPECT_EQ(got, want);

    VKR_idtState r{};
    r._opState.opStateType = VKR_IDT_STATE;
    r._loadType = 1;
    p.read(got, [&](VKR_DeviceInst *inst, int32_t *dir) { serialize_idtState(&r._opState, inst, dir); });
    EXPECT_EQ(r._prevVal, 1.0);
    EXPECT_EQ(r._cacheF, 4.0);
    EXPECT_EQ(r._loadType, 1);
}

// ------------------------------------------------------------------
// Releases and histories
// ------------------------------------------------------------------

TEST(StateRelease, FreeDeviceSerializerAcceptsNullAndEmptySlots)
{
    // Neither a null instance nor one without a serializer is an error, and releasing twice is
    // allowed because the slot stays null.
    VKR_FreeDeviceSerializer(nullptr, 1);
    FakeHost host;
    auto inst = host.make();
    VKR_FreeDeviceSerializer(&inst->rec, 0);
    VKR_FreeDeviceSerializer(&inst->rec, 1);
    EXPECT_EQ(inst->rec.pSerializer, nullptr);
}

TEST_F(StreamTest, SerializerIsReleasedAsWhatItIsWhateverTheFlag)
{
    // A host that gets the flag wrong still releases the right object:
    // the AddressSanitizer build shows neither a leak nor a bad delete.
    Device a(host);
    fill(a, 1.0);
    {
        // The record goes out of scope before the serializer is released, so the two can be
        // released independently of each other.
        Record r(a);
        int32_t size = 0;
        ASSERT_NE(VKR_SaveDeviceState(&r.st, &a.inst->rec, &size), nullptr);
    }
    // 0 is the flag used elsewhere after a restore, given here after a save; further down, 1 is
    // given after a restore. The object's own kind decides how it is released.
    VKR_FreeDeviceSerializer(&a.inst->rec, 0);
    EXPECT_EQ(a.inst->rec.pSerializer, nullptr);

    const Bytes saved = save(a);
    Device b(host);
    fill(b, 7.0);
    Record r(b);
    ASSERT_EQ(VKR_RestoreDeviceState(reinterpret_cast<const char *>(saved.data()),
                                     static_cast<int32_t>(saved.size()), &r.st, &b.inst->rec),
              1);
    VKR_FreeDeviceSerializer(&b.inst->rec, 1);
    EXPECT_EQ(b.inst->rec.pSerializer, nullptr);

    // A null buffer reads as an empty one.
    Record r2(b);
    // The size of 100 is ignored when there is no buffer, so nothing is read through the null
    // pointer.
    EXPECT_EQ(VKR_RestoreDeviceState(nullptr, 100, &r2.st, &b.inst->rec), 0);
    VKR_FreeDeviceSerializer(&b.inst->rec, 0);
}

TEST(StateRelease, StateDataReleasesThroughOwnFreeFunctions)
{
    FakeHost host;
    auto inst = host.make();
    g_freed = 0;
    // Slot 0 is released as a plain block, slot 1 is empty, and slot 2 goes through the counting
    // function.
    VKR_GenericOperatorState *ops[3] = {silentState(), nullptr, silentState()};
    ops[2]->free = countingFree;
    void *events[2] = {VKR_malloc(72, nullptr, nullptr, nullptr), nullptr};
    VKR_DeviceState st{};
    st.numOpStates = 3;
    st.pOpStates = ops;
    st.numEventStates = 2;
    st.pEventState = events;

    // The C++ form releases without touching the slots...
    VKR_DeviceState copy = st;
    VKR_GenericOperatorState *opsCopy[3] = {ops[0], ops[1], ops[2]};
    VKR_freeDeviceStateData(&copy);
    EXPECT_EQ(g_freed, 1);
    // The pointers are compared but not followed: the states behind them are already released.
    EXPECT_EQ(ops[0], opsCopy[0]);
    EXPECT_NE(events[0], nullptr);

    // ...the C form also nulls them (fresh states, the old ones are gone).
    ops[0] = silentState();
    ops[2] = silentState();
    ops[2]->free = countingFree;
    events[0] = VKR_malloc(72, nullptr, nullptr, nullptr);
    VKR_FreeDeviceStateData(&st);
    // The count goes on from 1, so 2 means one further call.
    EXPECT_EQ(g_freed, 2);
    for (auto *s : ops)
        EXPECT_EQ(s, nullptr);
    EXPECT_EQ(events[0], nullptr);

    VKR_DeviceState none{};
    // Counts of zero and null arrays are accepted.
    VKR_FreeDeviceStateData(&none);
}

TEST(TimeValHistTest, AllocationRaisesCapacityAndZeroesArrays)
{
    FakeHost host;
    struct Case {
        int32_t asked, got;
    };
    // Requests below 3, including a negative one, are raised to 3; larger ones are taken as they
    // are.
    for (const Case &c : {Case{-1, 3}, Case{0, 3}, Case{2, 3}, Case{3, 3}, Case{10, 10}}) {
        TimeValHist *h = allocTimeValHist(c.asked, &host.si, 2.5);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->capacity, c.got);
        EXPECT_EQ(h->wordA, 0);
        EXPECT_EQ(h->wordB, 0);
        EXPECT_EQ(h->value, 2.5);
        // Checked up to the capacity granted and not the one asked for, so the raised part has to
        // be usable and zero as well.
        for (int32_t i = 0; i < c.got; ++i) {
            EXPECT_EQ(h->pTimes[i], 0.0);
            EXPECT_EQ(h->pValues[i], 0.0);
        }
        freeTimeValHist(h);
    }
    freeTimeValHist(nullptr);
}

TEST(StringStreamHelpers, PeekAndTell)
{
    std::istringstream s("ab");
    // Looking at the next character must not consume it: the position is still 0 after the peek
    // and moves to 1 only with get().
    EXPECT_EQ(VKR::peekStringstream(s), 'a');
    EXPECT_EQ(VKR::tellStringstream(s), 0);
    s.get();
    EXPECT_EQ(VKR::peekStringstream(s), 'b');
    EXPECT_EQ(VKR::tellStringstream(s), 1);
}

#endif  // VKR_NEWER_RELEASE
