// The older release's file-handle serialisation: exact bytes on file,
// round trips, short reads, marker comparison, event gathering, the
// release of a whole saved state, parameter lookup and the probe.
#include "vkr/serialize.h"

#if !VKR_NEWER_RELEASE

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "fake.h"
#include "vkr/paramdesc.h"

using namespace statetest;

namespace {

// A temporary file; bytes() gives everything written so far.
struct TmpFile {
    // tmpfile() opens a binary update stream and the system removes the file once it is closed, so
    // the destructor's fclose is the whole cleanup.
    FILE *f = std::tmpfile();
    ~TmpFile() { std::fclose(f); }
    // The current file position is taken as the length, so this gives what was written only while
    // the position stands at the end; straight after rewind() it gives nothing.
    Bytes bytes()
    {
        // On an update stream C requires a flush or a positioning call between writing and
        // reading, so buffered output is pushed out before the position is taken.
        std::fflush(f);
        long pos = std::ftell(f);
        std::rewind(f);
        Bytes b(static_cast<size_t>(pos));
        size_t n = std::fread(b.data(), 1, b.size(), f);
        b.resize(n);
        // Going back to the old position lets a test keep writing after a look at the bytes, and
        // it is also the positioning call C wants between a read and the next write.
        std::fseek(f, pos, SEEK_SET);
        return b;
    }
    void rewind() { std::rewind(f); }
    long tell() { return std::ftell(f); }
};

// A read-only stream over fixed bytes.
struct MemFile {
    // fmemopen reads straight from the buffer it is given and makes no copy, so the bytes are kept
    // in the member data for as long as the stream is open.
    explicit MemFile(Bytes b) : data(std::move(b))
    {
        // data() of an empty vector may be null, and fmemopen allocates a buffer of its own when
        // handed null. The address of dummy avoids that, and with size 0 none of it is read.
        f = fmemopen(data.empty() ? static_cast<void *>(&dummy) : data.data(), data.size(), "rb");
    }
    ~MemFile() { std::fclose(f); }
    long tell() { return std::ftell(f); }
    Bytes data;
    char dummy = 0;
    FILE *f = nullptr;
};

}  // namespace

// Writes one item of each basic kind and compares the whole file, 8 + 4 + 1 + 11 + 8 + 16 = 48
// bytes, then reads it back. Nothing in the file tells the kinds apart, so reading depends on
// repeating the calls in the same order.
TEST(FilePrimitives, ValuesGoToTheFileAsRawBytesWithoutLabels)
{
    TmpFile t;
    int32_t dir = VKR_SRLZ_OUTPUT;
    double d = 1.5;
    int32_t i = -2;
    char c = 'q';
    char *text = const_cast<char *>("abc");
    char *empty = const_cast<char *>("");
    // The first argument is a label that leaves no trace in the bytes below; the read-back passes
    // empty labels and still succeeds.
    EXPECT_EQ(VKR_serializeDouble("pLocalState->_RV[i]", &d, t.f, &dir), 1);
    EXPECT_EQ(VKR_serializeInt("p->_type", &i, t.f, &dir), 1);
    EXPECT_EQ(VKR_serializeChar("pLocalState->_mem_branchFlow[0]", &c, t.f, &dir), 1);
    VKR_serializeString("s", &text, t.f, &dir);
    VKR_serializeString("e", &empty, t.f, &dir);
    VKR_serializeMarker("Transition Begin", t.f, &dir);
    EXPECT_EQ(dir, VKR_SRLZ_OUTPUT);
    // Numbers are stored lowest byte first: 1.5 is 0x3ff8000000000000 and -2 is 0xfffffffe. A text
    // has an 8-byte length in front and no terminator, while a marker is its bare characters.
    const Bytes want = {0, 0, 0, 0, 0, 0, 0xf8, 0x3f,  // 1.5
                        0xfe, 0xff, 0xff, 0xff,        // -2
                        'q',                           //
                        3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c',
                        0, 0, 0, 0, 0, 0, 0, 0,        // empty text
                        'T', 'r', 'a', 'n', 's', 'i', 't', 'i', 'o', 'n', ' ', 'B', 'e', 'g', 'i', 'n'};
    EXPECT_EQ(t.bytes(), want);

    // Read back with the same sequence of calls.
    t.rewind();
    dir = VKR_SRLZ_INPUT;
    double rd = 0;
    int32_t ri = 0;
    char rc = 0;
    char *rt = nullptr, *re = nullptr;
    VKR_serializeDouble("", &rd, t.f, &dir);
    VKR_serializeInt("", &ri, t.f, &dir);
    VKR_serializeChar("", &rc, t.f, &dir);
    VKR_serializeString("", &rt, t.f, &dir);
    VKR_serializeString("", &re, t.f, &dir);
    VKR_serializeMarker("Transition Begin", t.f, &dir);
    EXPECT_EQ(dir, VKR_SRLZ_INPUT);
    EXPECT_EQ(rd, 1.5);
    EXPECT_EQ(ri, -2);
    EXPECT_EQ(rc, 'q');
    // ASSERT rather than EXPECT, because the comparison that follows would read through a null
    // pointer.
    ASSERT_NE(rt, nullptr);
    EXPECT_STREQ(rt, "abc");
    ASSERT_NE(re, nullptr);
    EXPECT_STREQ(re, "");
    // Reading allocates each text, the empty one included, and the caller owns it and must release
    // it with VKR_free.
    VKR_free(rt);
    VKR_free(re);
}

// The eight zero bytes are the length 0, the same output as for "". A null text therefore cannot
// be told from an empty one in the file.
TEST(FilePrimitives, NullTextIsWrittenAsTheEmptyText)
{
    TmpFile t;
    int32_t dir = VKR_SRLZ_OUTPUT;
    char *none = nullptr;
    VKR_serializeString("", &none, t.f, &dir);
    EXPECT_EQ(dir, VKR_SRLZ_OUTPUT);
    EXPECT_EQ(t.bytes(), Bytes(8, 0));
}

// The direction doubles as the error state: the first failing call sets it to failed, and the
// following calls check it and do nothing. A caller can run a whole sequence and look at dir once
// at the end.
TEST(FilePrimitives, ShortReadFailsAndLaterItemsTransferNothing)
{
    // Three bytes where a double needs eight.
    MemFile shortFile({1, 2, 3});
    int32_t dir = VKR_SRLZ_INPUT;
    double d = 7.0;
    VKR_serializeDouble("", &d, shortFile.f, &dir);
    EXPECT_EQ(dir, VKR_SRLZ_FAILED);
    EXPECT_EQ(d, 7.0);  // a short read leaves the variable as it was

    // These bytes begin with the marker asked for below, so a position that has not moved shows
    // that the calls were skipped, not that the content was refused.
    MemFile m({'z', 'i', 5, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4});
    // Once failed, nothing is read: the file position stays put.
    int32_t i = 9;
    char *text = nullptr;
    // Taken from the stream itself and compared after four different calls, any of which would
    // have moved it by reading.
    long before = m.tell();
    VKR_serializeMarker("zi", m.f, &dir);
    VKR_serializeString("", &text, m.f, &dir);
    VKR_serializeInt("", &i, m.f, &dir);
    VKR_serializeDouble("", &d, m.f, &dir);
    EXPECT_EQ(dir, VKR_SRLZ_FAILED);
    EXPECT_EQ(m.tell(), before);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(i, 9);
}

// A mismatch is noticed only after the differing byte has been read, so the position afterwards
// tells how far the comparison came.
TEST(FilePrimitives, MarkersAreComparedByteByByte)
{
    // dir is the direction expected after the call and consumed the file position expected then.
    struct Case {
        const char *what;
        Bytes file;
        int32_t dir;
        long consumed;
    };
    // With "zi" expected, 'z' 'X' 'i' stops after two bytes and leaves the 'i' unread, and 'Z' 'i'
    // stops after one. When the file ends too early, only the bytes it has are consumed. A match
    // leaves the following 'x' for the next item.
    const Case cases[] = {
        {"match", {'z', 'i', 'x'}, VKR_SRLZ_INPUT, 2},
        {"second byte differs", {'z', 'X', 'i'}, VKR_SRLZ_FAILED, 2},
        {"first byte differs", {'Z', 'i'}, VKR_SRLZ_FAILED, 1},
        {"end of file", {'z'}, VKR_SRLZ_FAILED, 1},
        {"empty file", {}, VKR_SRLZ_FAILED, 0},
    };
    for (const Case &c : cases) {
        MemFile m(c.file);
        int32_t dir = VKR_SRLZ_INPUT;
        VKR_serializeMarker("zi", m.f, &dir);
        EXPECT_EQ(dir, c.dir) << c.what;
        EXPECT_EQ(m.tell(), c.consumed) << c.what;
    }

    // The longer markers: "Transition List" read where "Transition Begin" was written.
    TmpFile t;
    int32_t out = VKR_SRLZ_OUTPUT;
    VKR_serializeMarker("Transition Begin", t.f, &out);
    // Sixteen characters and no terminating zero.
    EXPECT_EQ(t.bytes().size(), 16u);
    t.rewind();
    int32_t in = VKR_SRLZ_INPUT;
    VKR_serializeMarker("Transition List", t.f, &in);
    EXPECT_EQ(in, VKR_SRLZ_FAILED);
    EXPECT_EQ(t.tell(), 12);  // "Transition " matched, 'B' against 'L' consumed
}

// A direction that is neither output nor input is turned into failed by doubles and texts, whereas
// a marker leaves it at 3. None of the three calls writes a byte.
TEST(FilePrimitives, DirectionOutsideZeroAndOne)
{
    TmpFile t;
    double d = 1.0;
    int32_t dir = 3;
    VKR_serializeDouble("", &d, t.f, &dir);
    EXPECT_EQ(dir, VKR_SRLZ_FAILED);
    // Set again before the next call, since the call above has replaced it with failed.
    dir = 3;
    VKR_serializeMarker("zi", t.f, &dir);
    EXPECT_EQ(dir, 3);
    dir = 3;
    char *text = const_cast<char *>("x");
    VKR_serializeString("", &text, t.f, &dir);
    EXPECT_EQ(dir, VKR_SRLZ_FAILED);
    EXPECT_TRUE(t.bytes().empty());
}

// The stream is opened with "rb", so the write itself is refused, and the call has to report that
// through the direction.
TEST(FilePrimitives, WriteToAReadOnlyStreamFails)
{
    MemFile m({0, 0, 0, 0, 0, 0, 0, 0});
    int32_t dir = VKR_SRLZ_OUTPUT;
    double d = 1.0;
    VKR_serializeDouble("", &d, m.f, &dir);
    EXPECT_EQ(dir, VKR_SRLZ_FAILED);
}

TEST(FilePrimitives, StringReadsThatFallShort)
{
    struct Case {
        const char *what;
        Bytes file;
    };
    // The first entry ends inside the 8-byte length, the second inside the characters it
    // announces. The other two announce lengths that no such file can hold, so the reader has to
    // fail on them without trusting the number.
    const Case cases[] = {
        {"length cut short", {3, 0, 0}},
        {"characters cut short", {3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}},
        {"length that cannot be allocated", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        // 2^41 characters announced, two present: refused without asking
        // for the announced block (the sanitizer build aborts on such a
        // request)
        {"length far beyond the file", {0, 0, 0, 0, 0, 2, 0, 0, 'a', 'b'}},
    };
    for (const Case &c : cases) {
        MemFile m(c.file);
        // keep is a local array. Comparing the pointer afterwards shows that the reader neither
        // replaced text nor left it null when it failed.
        char keep[] = "keep";
        char *text = keep;
        int32_t dir = VKR_SRLZ_INPUT;
        VKR_serializeString("", &text, m.f, &dir);
        EXPECT_EQ(dir, VKR_SRLZ_FAILED) << c.what;
        EXPECT_EQ(text, keep) << c.what;
    }
}

TEST(FilePrimitives, TextsLongerThanOneReadBlockRoundTrip)
{
    // One below, exactly at and one above 4096 characters, where a block-wise reader is most
    // likely to lose or repeat a byte, and 20000 = 4 * 4096 + 3616 for several full blocks and a
    // remainder.
    for (size_t n : {size_t{4095}, size_t{4096}, size_t{4097}, size_t{20000}}) {
        std::string long_(n, 'x');
        // The last character differs from the rest, so a text that lost its end or was filled up
        // with 'x' does not compare equal.
        long_.back() = 'y';
        TmpFile t;
        char *out = long_.data();
        int32_t dir = VKR_SRLZ_OUTPUT;
        VKR_serializeString("", &out, t.f, &dir);
        t.rewind();
        char *in = nullptr;
        dir = VKR_SRLZ_INPUT;
        VKR_serializeString("", &in, t.f, &dir);
        EXPECT_EQ(dir, VKR_SRLZ_INPUT) << n;
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(std::string(in), long_) << n;
        VKR_free(in);

        // the same text one character short of its length
        Bytes cut = t.bytes();
        // The read above left the position at the end of the file, so bytes() gave the length and
        // n characters. Without the last one, the length still says n but only n - 1 characters
        // follow.
        cut.pop_back();
        MemFile m(cut);
        char keep[] = "keep";
        char *text = keep;
        dir = VKR_SRLZ_INPUT;
        VKR_serializeString("", &text, m.f, &dir);
        EXPECT_EQ(dir, VKR_SRLZ_FAILED) << n;
        EXPECT_EQ(text, keep) << n;
    }
}

TEST(FilePrimitives, ArraysCarryShapeAndElements)
{
    // An array without dimensions and elements is two 4-byte zeros.
    {
        // The array's type is set but does not show up in the eight bytes, so it is not part of
        // what is written.
        VKR_Array a{};
        a._arrayType = VKR_REAL_ARRAY;
        TmpFile t;
        int32_t dir = VKR_SRLZ_OUTPUT;
        VKR_serializeArray("", &a, t.f, &dir);
        EXPECT_EQ(t.bytes(), Bytes(8, 0));
    }

    ArraySample arr;
    TmpFile t;
    int32_t dir = VKR_SRLZ_OUTPUT;
    // The two arrays follow each other with nothing in between, and the expected bytes cover both.
    VKR_serializeArray("pArray", arr.real, t.f, &dir);
    VKR_serializeArray("pArray", arr.ints, t.f, &dir);
    EXPECT_EQ(t.bytes(), ArraySample::bytes());

    t.rewind();
    dir = VKR_SRLZ_INPUT;
    // The receiving arrays bring their own type and storage and must be passed in the order of
    // writing.
    VKR_serializeArray("", arr.real2, t.f, &dir);
    VKR_serializeArray("", arr.ints2, t.f, &dir);
    EXPECT_EQ(dir, VKR_SRLZ_INPUT);
    arr.expectReadBack();

    // Counts beyond the array's storage are refused before they land.
    for (const Bytes &file : {ArraySample::bytes(), ArraySample::tooLong()}) {
        MemFile m(file);
        dir = VKR_SRLZ_INPUT;
        // The same small array is used for both files, so the second round also shows that the
        // refused first read left it usable.
        VKR_serializeArray("", arr.small, m.f, &dir);
        EXPECT_EQ(dir, VKR_SRLZ_FAILED);
        arr.expectSmallUnchanged();
    }
}

// Writes through the state's own function pointer and reads by calling the function directly. The
// file holds 4 * 8 = 32 bytes, so _loadType is left out and the reading side keeps its own 6.
TEST(FileStates, IdtStateIsFourLabelledDoubles)
{
    VKR_idtState s{};
    s._opState.opStateType = VKR_IDT_STATE;
    s._opState.serialize = serialize_idtState;
    s._prevVal = 1.0;
    s._prevF = -2.0;
    s._prevTime = 3e-9;
    s._loadType = 3;
    // -0.0 == 0.0 holds, so a lost sign passes an ordinary comparison; the bytes here and
    // signbit() further down do catch it.
    s._cacheF = -0.0;
    TmpFile t;
    int32_t dir = VKR_SRLZ_OUTPUT;
    s._opState.serialize(&s._opState, t.f, &dir);
    Bytes want;
    for (double v : {1.0, -2.0, 3e-9, -0.0})
        putF64(want, v);
    EXPECT_EQ(t.bytes(), want);

    VKR_idtState r{};
    // The kind has to be set before reading, because serialize_idtState asserts it, as the last
    // check of this test shows.
    r._opState.opStateType = VKR_IDT_STATE;
    r._loadType = 6;
    t.rewind();
    dir = VKR_SRLZ_INPUT;
    serialize_idtState(&r._opState, t.f, &dir);
    EXPECT_EQ(dir, VKR_SRLZ_INPUT);
    EXPECT_EQ(r._prevF, -2.0);
    EXPECT_TRUE(std::signbit(r._cacheF));
    EXPECT_EQ(r._loadType, 6);

    VKR_idtState wrong{};
    wrong._opState.opStateType = VKR_TRANSITION_SPEC;
    // The death test runs the call in a child process, so the abort leaves this process and its
    // file as they were. The text is matched as a regular expression.
    EXPECT_DEATH(serialize_idtState(&wrong._opState, t.f, &dir), "p->_opState.opStateType == VKR_IDT_STATE");
}

namespace {

// The block of a module like the reference capacitor build: twenty real
// variables and one held flow flag behind a pointer.
struct C001Block {
    // The serialiser is kept in the block it works on, so a caller needs only the block, the file
    // and a direction. The flag lives outside the block, so the character it points to is written
    // and not the pointer.
    int32_t (*fn)(FILE *, void *, int32_t);
    double rv[20];
    char *flags;
};

// One local direction passes through all 21 calls and is returned. After the first failure the
// remaining calls do nothing, and the result is failed.
int32_t c001Serializer(FILE *file, void *b, int32_t direction)
{
    auto *p = static_cast<C001Block *>(b);
    int32_t dir = direction;
    for (double &v : p->rv)
        VKR_serializeDouble("pLocalState->_RV[i]", &v, file, &dir);
    VKR_serializeChar("pLocalState->_mem_branchFlow[0]", &p->flags[0], file, &dir);
    return dir;
}

}  // namespace

TEST(FileStates, ModuleBlockOfTwentyRealsAndOneFlag)
{
    char flagA = 1, flagB = 0;
    C001Block a{c001Serializer, {}, &flagA};
    // The values run from -1.0 to 3.75 in quarters, which binary doubles hold exactly.
    for (int k = 0; k < 20; ++k)
        a.rv[k] = k * 0.25 - 1.0;
    TmpFile t;
    EXPECT_EQ(a.fn(t.f, &a, VKR_SRLZ_OUTPUT), VKR_SRLZ_OUTPUT);
    Bytes want;
    for (double v : a.rv)
        putF64(want, v);
    want.push_back(1);
    EXPECT_EQ(t.bytes(), want);
    // Twenty doubles and one flag byte: 20 * 8 + 1.
    ASSERT_EQ(want.size(), 161u);

    C001Block b{c001Serializer, {}, &flagB};
    t.rewind();
    EXPECT_EQ(b.fn(t.f, &b, VKR_SRLZ_INPUT), VKR_SRLZ_INPUT);
    EXPECT_EQ(std::memcmp(a.rv, b.rv, sizeof a.rv), 0);
    EXPECT_EQ(flagB, 1);

    // A file one byte short fails, keeping the flag.
    MemFile m(Bytes(want.begin(), want.end() - 1));
    char flagC = 0;
    C001Block c{c001Serializer, {}, &flagC};
    EXPECT_EQ(c.fn(m.f, &c, VKR_SRLZ_INPUT), VKR_SRLZ_FAILED);
    // The 160 bytes left are enough for the twenty reals, so only the flag fails. What was read
    // before the failure stays in the block; nothing is rolled back.
    EXPECT_EQ(c.rv[19], a.rv[19]);
    EXPECT_EQ(flagC, 0);
}

// ------------------------------------------------------------------
// Event gathering and the release of a whole state
// ------------------------------------------------------------------

TEST(SaveEvents, FillsOneSlotPerEventByKind)
{
    FakeHost host;
    // The position in this list is the event's index and also its slot index: the timer fills slot
    // 1, the cross and above events slots 2 and 3.
    host.setEvents({VKR_EVT_INITIAL_STEP, VKR_EVT_TIMER, VKR_EVT_CROSS, VKR_EVT_ABOVE, VKR_EVT_FINAL_STEP,
                    VKR_EVT_D2A});
    auto inst = host.make();
    auto *timer = static_cast<VKR_TimerInfo *>(inst->events[1]->info);
    timer->start = 1e-9;
    int marker = 0;
    // The slots start out non-null, so a null afterwards proves that the save wrote it and did not
    // merely skip the slot.
    void *slots[6] = {&marker, &marker, &marker, &marker, &marker, &marker};
    VKR_DeviceState st{};
    st.numEventStates = 6;
    st.pEventState = slots;
    EXPECT_EQ(VKR_SaveEvents(&inst->rec, &st), 6);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(slots[4], nullptr);
    EXPECT_EQ(slots[5], nullptr);
    ASSERT_NE(slots[1], nullptr);
    ASSERT_NE(slots[1], timer);
    // The timer state is a raw copy of the 72 bytes of the timer's record.
    EXPECT_EQ(std::memcmp(slots[1], timer, 72), 0);
    timer->start = 5.0;  // the copy is independent
    EXPECT_EQ(static_cast<VKR_TimerInfo *>(slots[1])->start, 1e-9);
    // Crossing and above events are saved by the host, which counts one call for each.
    EXPECT_EQ(inst->cross[2].saves, 1);
    EXPECT_EQ(inst->cross[3].saves, 1);
    // The saved copies belong to the caller. The loop also passes the null slots of the step
    // events and the last event.
    for (void *s : slots)
        VKR_free(s);
}

TEST(SaveEvents, ModuleWithoutEventsLeavesTheArrayAlone)
{
    FakeHost host;
    auto inst = host.make();
    VKR_DeviceState st{};
    // A made-up address that is only compared and never followed. With numEventStates 0 the save
    // must not write to the array.
    void *untouched = reinterpret_cast<void *>(0x1234);
    st.pEventState = &untouched;
    EXPECT_EQ(VKR_SaveEvents(&inst->rec, &st), 0);
    EXPECT_EQ(untouched, reinterpret_cast<void *>(0x1234));
}

namespace {
int g_freed = 0;
void countingFree(VKR_GenericOperatorState *s)
{
    ++g_freed;
    VKR_free(s);
}
}  // namespace

TEST(FreeDeviceState, ReleasesStatesBlockArraysAndRecord)
{
    // Everything from the allocators: AddressSanitizer builds show leaks.
    auto *st = static_cast<VKR_DeviceState *>(VKR_calloc(1, sizeof(VKR_DeviceState), nullptr, nullptr, nullptr));
    st->pModuleBlock = VKR_calloc(1, 64, nullptr, nullptr, nullptr);
    // The three slots cover three cases: a state without a free function, a null slot, and a state
    // that brings its own free function.
    st->numOpStates = 3;
    st->pOpStates = static_cast<VKR_GenericOperatorState **>(VKR_calloc(3, 8, nullptr, nullptr, nullptr));
    auto *idt = static_cast<VKR_idtState *>(VKR_calloc(1, sizeof(VKR_idtState), nullptr, nullptr, nullptr));
    idt->_opState.opStateType = VKR_IDT_STATE;
    st->pOpStates[0] = &idt->_opState;  // no free function: one block
    auto *own = static_cast<VKR_GenericOperatorState *>(VKR_calloc(1, 24, nullptr, nullptr, nullptr));
    own->free = countingFree;
    st->pOpStates[2] = own;  // slot 1 stays null
    // Event slot 0 stays null and slot 1 is a plain 72-byte block, so both kinds of slot are met.
    st->numEventStates = 2;
    st->pEventState = static_cast<void **>(VKR_calloc(2, 8, nullptr, nullptr, nullptr));
    st->pEventState[1] = VKR_calloc(1, 72, nullptr, nullptr, nullptr);
    g_freed = 0;
    // The record itself is released too, so st must not be used after this call.
    VKR_freeDeviceState(st);
    // Only the state with its own function is counted; the integral state is released without it.
    EXPECT_EQ(g_freed, 1);
}

// ------------------------------------------------------------------
// Parameter lookup and probe
// ------------------------------------------------------------------

namespace {
// hostLookup hands out the address of this one descriptor, so a test sets kind and index here
// before each lookup.
VKR_ParamDesc g_desc{};
std::string g_askedName;
VKR_ParamDesc *hostLookup(VKR_DeviceInst *, const char *name)
{
    // Recorded so that the test can check that the name reaches the host unchanged.
    g_askedName = name;
    return std::string(name) == "unknown" ? nullptr : &g_desc;
}
}  // namespace

TEST(ParamLookup, ByKindThroughTheHostDescriptor)
{
    FakeHost host;
    // The host's function slot has one general function type. Calling through it is valid only
    // after a cast back to the type hostLookup really has.
    host.md.pHostParamDesc = reinterpret_cast<VKR_HostFn>(&hostLookup);
    auto inst = host.make();
    double reals[2] = {0.5, -1.5};
    int32_t ints[2] = {7, -9};
    char s0[] = "alpha";
    char *strs[1] = {s0};
    // 0x3333333333 needs more than 32 bits, so a value cut to an int on the way would be noticed.
    uint64_t kind3[2] = {0x1111, 0x3333333333ull};
    uint64_t kind4[1] = {0x4444444444444444ull};
    inst->rec.pRealParamVals = reals;
    inst->rec.pIntParamVals = ints;
    inst->rec.pStrParamVals = strs;
    inst->rec.pParamKind3Vals = kind3;
    inst->rec.pParamKind4Vals = kind4;

    struct Case {
        int32_t kind, index, tag;
    };
    // Kind 0 reads the integers, 1 the reals, 2 the strings, and 3 and 4 their own arrays, with
    // the tag equal to the kind. Outside that range, 5 and -1 both give tag 6. Index 1 is used
    // where an array has two elements, so that ignoring the index would show.
    for (const Case &c : {Case{0, 1, 0}, Case{1, 1, 1}, Case{2, 0, 2}, Case{3, 1, 3}, Case{4, 0, 4},
                          Case{5, 0, 6}, Case{-1, 0, 6}}) {
        g_desc.kind = c.kind;
        g_desc.index = c.index;
        VKR_TaggedValue v = VKR_getParamValue(&inst->rec, "w");
        EXPECT_EQ(g_askedName, "w");
        EXPECT_EQ(v.tag, c.tag) << "kind " << c.kind;
        switch (c.kind) {
        case 0: EXPECT_EQ(v.payload.intVal, -9); break;
        case 1: EXPECT_EQ(v.payload.realVal, -1.5); break;
        case 2:
            EXPECT_STREQ(v.payload.strVal, "alpha");
            EXPECT_NE(v.payload.strVal, s0);
            v.payload.strVal[0] = 'A';  // a copy: the parameter stays
            EXPECT_STREQ(s0, "alpha");
            // The string in the result is allocated for the caller, who must free it.
            VKR_free(v.payload.strVal);
            break;
        case 3: {
            uint64_t u;
            // The eight payload bytes are compared as they are, without picking a member of the
            // payload for these two kinds.
            std::memcpy(&u, &v.payload, 8);
            EXPECT_EQ(u, 0x3333333333ull);
            break;
        }
        case 4: {
            uint64_t u;
            std::memcpy(&u, &v.payload, 8);
            EXPECT_EQ(u, 0x4444444444444444ull);
            break;
        }
        default: break;
        }
    }
    // The host answers null for this name, and the lookup passes that on as a result without a
    // value.
    EXPECT_EQ(VKR_getParamValue(&inst->rec, "unknown").tag, VKR_TAG_NONE);
}

// A descriptor from the host that names nothing readable gives no value.
TEST(ParamLookup, UnreadableDescriptorsGiveNoValue)
{
    FakeHost host;
    auto inst = host.make();
    double reals[1] = {0.5};
    // Kind 1 has an array, so in the first case below only the negative index can be the reason
    // for refusing.
    inst->rec.pRealParamVals = reals;  // every other kind has no array
    struct Case {
        const char *what;
        int32_t kind, index;
    };
    for (const Case &c : {Case{"negative index", 1, -1}, Case{"integer kind without array", 0, 0},
                          Case{"string kind without array", 2, 0}, Case{"kind 3 without array", 3, 0},
                          Case{"kind 4 without array", 4, 0}}) {
        VKR_ParamDesc d{};
        d.kind = c.kind;
        d.index = c.index;
        EXPECT_EQ(VKR_getParamValueByDesc(&inst->rec, &d).tag, VKR_TAG_NONE) << c.what;
    }
    EXPECT_EQ(VKR_getParamValueByDesc(&inst->rec, nullptr).tag, VKR_TAG_NONE);
    // the descriptor slot holds no host lookup
    EXPECT_EQ(VKR_getParamValue(&inst->rec, "w").tag, VKR_TAG_NONE);
}

TEST(ParamLookup, ProbeAnswersZero)
{
    EXPECT_EQ(VKR_SimProbe(), 0.0);
    // -0.0 would also pass the comparison with 0.0, so the sign is checked separately.
    EXPECT_FALSE(std::signbit(VKR_SimProbe()));
}

#endif  // !VKR_NEWER_RELEASE
