// A minimal host for the state-serialisation tests: one simulator
// interface, one descriptor and instances with events and file records,
// plus helpers that lay out expected stream bytes by hand.
#ifndef VKR_TEST_STATE_FAKE_H
#define VKR_TEST_STATE_FAKE_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vkr/array.h"
#include "vkr/events.h"
#include "vkr/filedesc.h"
#include "vkr/memory.h"
#include "vkr/serialize.h"

namespace statetest {

using Bytes = std::vector<uint8_t>;

// Copies the bytes as they lie in memory, so multi-byte numbers belong in the helpers below, which
// fix the byte order.
inline void putBytes(Bytes &b, const void *p, size_t n)
{
    auto *c = static_cast<const uint8_t *>(p);
    b.insert(b.end(), c, c + n);
}
// Writes the low byte first whatever the machine's order. The unsigned cast keeps the shifts free
// of sign bits: -2 becomes FE FF FF FF.
inline void putI32(Bytes &b, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
inline void putU64(Bytes &b, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The bit pattern is copied, not converted: 0.5 is 0x3FE0000000000000 and ends in the bytes E0 3F.
inline void putF64(Bytes &b, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    putU64(b, u);
}
// Adds neither a length nor a terminating NUL; a test that expects one has to put it there.
inline void putText(Bytes &b, const char *t)
{
    putBytes(b, t, std::strlen(t));
}

// An array with the given bounds (left, right per dimension) and storage.
inline VKR_Array *makeArray(int32_t type, std::initializer_list<std::pair<int32_t, int32_t>> dims)
{
    auto *a = static_cast<VKR_Array *>(VKR_calloc(1, sizeof(VKR_Array), nullptr, nullptr, nullptr));
    a->_arrayType = type;
    a->_numDims = static_cast<int32_t>(dims.size());
    a->_pLeftBounds = static_cast<int32_t *>(VKR_calloc(dims.size(), 4, nullptr, nullptr, nullptr));
    a->_pRightBounds = static_cast<int32_t *>(VKR_calloc(dims.size(), 4, nullptr, nullptr, nullptr));
    int32_t n = 1, i = 0;
    for (auto [l, r] : dims) {
        a->_pLeftBounds[i] = l;
        a->_pRightBounds[i] = r;
        // Bounds may run downwards, so the extent uses the absolute difference. For [0:1][3:2]
        // this gives 2 * 2 = 4 elements.
        n *= std::abs(r - l) + 1;
        ++i;
    }
    a->_dataLen = n;
    // Eight bytes per element serve both kinds of array; integer arrays reach the same storage
    // through _pInt.
    a->_data._pReal = static_cast<double *>(VKR_calloc(n, 8, nullptr, nullptr, nullptr));
    return a;
}

// Frees the parts before the record that points to them. Going through _pReal is right for integer
// arrays too, as their storage was allocated through it.
inline void dropArray(VKR_Array *a)
{
    VKR_free(a->_pLeftBounds);
    VKR_free(a->_pRightBounds);
    VKR_free(a->_data._pReal);
    VKR_free(a);
}

// Arrays the array serialisers of both releases are checked with: a real
// [0:1][3:2] and an integer [2:0] array, the bytes they travel as (the same
// in both releases), readers of another shape's contents, and a real [0:1]
// array too small for them.
struct ArraySample {
    ArraySample()
    {
        // The arrays already exist here, because the member initialisers at the end of the struct
        // run before the constructor body.
        for (int32_t k = 0; k < real->_dataLen; ++k)
            real->_data._pReal[k] = 0.5 + k;
        for (int32_t k = 0; k < ints->_dataLen; ++k)
            ints->_data._pInt[k] = -k;
        small->_data._pReal[0] = 9.0;
    }
    ~ArraySample()
    {
        for (VKR_Array *a : {real, ints, real2, ints2, small})
            dropArray(a);
    }
    static Bytes bytes()
    {
        // Each array travels as its dimension count, a left and right bound per dimension, the
        // element count and then the elements, 8 bytes per real and 4 per integer. The real array
        // takes 24 + 32 bytes and the integer one 28, 84 in all.
        Bytes b;
        for (int32_t v : {2, 0, 1, 3, 2, 4})
            putI32(b, v);
        for (double v : {0.5, 1.5, 2.5, 3.5})
            putF64(b, v);
        for (int32_t v : {1, 2, 0, 3, 0, -1, -2})
            putI32(b, v);
        return b;
    }
    // One dimension [0:1] announcing three elements.
    static Bytes tooLong()
    {
        Bytes b;
        // The bounds [0:1] allow two elements but the count says 3, and no elements follow, so a
        // reader has to refuse on the header alone.
        for (int32_t v : {1, 0, 1, 3})
            putI32(b, v);
        return b;
    }
    // real2 and ints2 after reading bytes().
    void expectReadBack() const
    {
        // real2 started as [5:6][7:8], so these bounds can only have come from the stream.
        EXPECT_EQ(real2->_pLeftBounds[1], 3);
        EXPECT_EQ(real2->_pRightBounds[1], 2);
        EXPECT_EQ(real2->_data._pReal[3], 3.5);
        EXPECT_EQ(ints2->_pLeftBounds[0], 2);
        EXPECT_EQ(ints2->_data._pInt[2], -2);
    }
    // small after a refused read.
    void expectSmallUnchanged() const
    {
        // A refused read must leave the bounds and the length as they were, not only the elements.
        EXPECT_EQ(small->_numDims, 1);
        EXPECT_EQ(small->_pLeftBounds[0], 0);
        EXPECT_EQ(small->_dataLen, 2);
        EXPECT_EQ(small->_data._pReal[0], 9.0);
    }
    VKR_Array *real = makeArray(VKR_REAL_ARRAY, {{0, 1}, {3, 2}});
    VKR_Array *ints = makeArray(VKR_INT_ARRAY, {{2, 0}});
    VKR_Array *real2 = makeArray(VKR_REAL_ARRAY, {{5, 6}, {7, 8}});
    VKR_Array *ints2 = makeArray(VKR_INT_ARRAY, {{0, 2}});
    VKR_Array *small = makeArray(VKR_REAL_ARRAY, {{0, 1}});
};

// Crossing-event record as a host keeps it: the fields the runtime carries,
// with host-private bytes in between that never reach the stream.
struct CrossRecord {
    // The private fields fill the gaps between the carried ones, so a serialiser that copied the
    // record in one piece would put them in the stream.
    int32_t tag;                // 0: 3 for a crossing state
    int32_t hostPrivate4;       // 4
    double a[4];                // 8..32
    uint8_t flags[7];           // 40..46
    uint8_t hostPrivate47;      // 47
    double b[2];                // 48, 56
    int32_t i64;                // 64
    int32_t hostPrivate68;      // 68
    double c[4];                // 72..96
    int32_t i104;               // 104
    int32_t mode;               // 108: 0, 1, 2
};
static_assert(offsetof(CrossRecord, a) == 8 && offsetof(CrossRecord, flags) == 40 &&
                  offsetof(CrossRecord, b) == 48 && offsetof(CrossRecord, i64) == 64 &&
                  offsetof(CrossRecord, c) == 72 && offsetof(CrossRecord, i104) == 104 &&
                  offsetof(CrossRecord, mode) == 108 && sizeof(CrossRecord) == 112,
              "test crossing record layout");

// Host crossing-event data behind an event's info: the live record.
struct HostCross {
    CrossRecord live{};
    int saves = 0, restores = 0;
};

class FakeHost {
public:
    FakeHost()
    {
        si.pMessage = &FakeHost::onMessage;
        si.pSimControl = &FakeHost::onSimControl;
        // The table stores these handlers under one general function type. Whoever calls them must
        // first cast back to the exact signature declared below.
        si.pSaveCrossEvent = reinterpret_cast<VKR_HostFn>(&FakeHost::onSaveCross);
        si.pRestoreCrossEvent = reinterpret_cast<VKR_HostFn>(&FakeHost::onRestoreCross);
        si.pFileTell = reinterpret_cast<VKR_HostFn>(&FakeHost::onTell);
        si.pFileSeek = reinterpret_cast<VKR_HostFn>(&FakeHost::onSeek);
        md.forceExecInvarCode = nullptr;
    }

    // Instances own their event and file arrays.
    struct Inst {
        // The record points into the vectors below it, so they must not grow or shrink once make()
        // has filled them in.
        VKR_DeviceInst rec{};
        std::vector<VKR_EventDesc *> events;
        std::vector<void *> files;
        std::vector<HostCross> cross{};
        ~Inst()
        {
            for (VKR_EventDesc *e : events) {
                // Timer and step events have info made by the runtime, which needs its own destroy
                // call before the descriptor goes. For the other kinds info points into cross,
                // which the vector releases itself.
                if (e->eventType == VKR_EVT_TIMER)
                    VKR_destroyTimerInfo(e);
                if (e->eventType == VKR_EVT_INITIAL_STEP || e->eventType == VKR_EVT_FINAL_STEP)
                    VKR_destroyXstepInfo(e);
                VKR_free(e);
            }
            for (void *f : files)
                VKR_free(f);
            VKR_FreeDeviceSerializerIfAny(&rec);
        }
        static void VKR_FreeDeviceSerializerIfAny(VKR_DeviceInst *r)
        {
#if VKR_NEWER_RELEASE
            VKR_FreeDeviceSerializer(r, 1);
#else
            (void)r;
#endif
        }
    };

    // Event kinds in table order; crossing and above events get host data.
    void setEvents(std::vector<int32_t> kinds) { eventKinds = std::move(kinds); md.numEvents = (int32_t)eventKinds.size(); }
    // Like setEvents, this changes the descriptor shared by all instances of this host, so call
    // both before make().
    void setFiles(int32_t n) { md.numFileDescs = n; }

    std::unique_ptr<Inst> make()
    {
        // The instance stays on the heap because its events keep its address as owner. It also
        // points at this host's md and si, so the host must outlive it.
        auto in = std::make_unique<Inst>();
        in->rec.pHierName = "X1";
        in->rec.pMD = &md;
        in->rec.pSimInterface = &si;
        // Sized once before the loop, so the addresses taken below stay valid. Every event has a
        // slot, used or not, which keeps the indices equal.
        in->cross.resize(eventKinds.size());
        for (size_t e = 0; e < eventKinds.size(); ++e) {
            VKR_EventDesc *ev = nullptr;
            switch (eventKinds[e]) {
            case VKR_EVT_INITIAL_STEP: ev = VKR_createSimEvent_initial_step(&in->rec, 0); break;
            case VKR_EVT_FINAL_STEP: ev = VKR_createSimEvent_final_step(&in->rec, 0); break;
            case VKR_EVT_TIMER: ev = VKR_createSimEvent_timer(&in->rec); break;
            default:
                ev = static_cast<VKR_EventDesc *>(VKR_calloc(1, sizeof(VKR_EventDesc), &si, nullptr, nullptr));
                ev->owner = &in->rec;
                ev->eventType = eventKinds[e];
                ev->info = &in->cross[e];
                in->cross[e].live.tag = 3;
                break;
            }
            in->events.push_back(ev);
        }
        // Taken only after the last push_back, since a growing vector may move its storage.
        in->rec.pEvents = in->events.data();
        in->files.assign(md.numFileDescs > 0 ? md.numFileDescs : 0, nullptr);
        in->rec.pFileDescs = in->files.data();
        return in;
    }

    VKR_SimInterface si{};
    VKR_ModuleDesc md{};
    std::vector<int32_t> eventKinds;

    // Files: handle -> position; seeks recorded.
    static inline std::map<int64_t, int64_t> positions;
    // Shared by all hosts, because the handlers are static functions that receive no FakeHost.
    // Entries stay until a test clears them.
    static inline std::vector<std::pair<int64_t, int64_t>> seeks;
    static inline std::vector<std::string> messages;
    static inline int exits = 0;

private:
    static void onMessage(int32_t, const char *text, VKR_DeviceInst *, VKR_SimInterface *)
    {
        messages.emplace_back(text);
    }
    static void onSimControl(const char *, int32_t, VKR_DeviceInst *, void *, VKR_SimInterface *)
    {
        // Counts every control request, whatever its action.
        ++exits;
    }
    static void *onSaveCross(VKR_EventDesc *ev)
    {
        auto *hc = static_cast<HostCross *>(ev->info);
        ++hc->saves;
        // The caller gets its own heap copy and has to free it, so later changes to the live
        // record do not reach a saved state.
        auto *copy = static_cast<CrossRecord *>(VKR_malloc(sizeof(CrossRecord), nullptr, nullptr, nullptr));
        *copy = hc->live;
        return copy;
    }
    static void onRestoreCross(VKR_EventDesc *ev, void *state)
    {
        auto *hc = static_cast<HostCross *>(ev->info);
        ++hc->restores;
        // Copies the whole record, host-private bytes included, and leaves the state for the
        // caller to free.
        hc->live = *static_cast<CrossRecord *>(state);
    }
    static int64_t onTell(int64_t handle, VKR_DeviceInst *, VKR_SimInterface *)
    {
        // An unknown handle reads as position 0 and gains an entry in the map.
        return positions[handle];
    }
    static int32_t onSeek(int64_t handle, int64_t pos, VKR_DeviceInst *, VKR_SimInterface *)
    {
        // The seek is only recorded; positions stays as it was, so a later tell still returns the
        // old value.
        seeks.emplace_back(handle, pos);
        return 0;
    }
};

}  // namespace statetest

#endif
