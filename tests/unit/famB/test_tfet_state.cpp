// Saved state: the 1015-byte stream, restore into a fresh instance with
// identical loads, values kept bit for bit, refused streams leaving the
// instance untouched, and the operator-state counts of the builds.
#include "tfet_fixture.h"
#if VKR_NEWER_RELEASE

#include <cstring>
#include <string>
#include <vector>

namespace famb {
namespace {

int32_t int32At(const std::vector<uint8_t> &b, size_t off) {
    int32_t v;
    std::memcpy(&v, b.data() + off, sizeof v);
    return v;
}

int32_t opCountOf(const BuildRef &b) { return b.topo == Topology::Cap ? 4 : 2; }

TEST(TfetState, StreamLayout) {
    for (const BuildRef &b : allBuilds()) {
        SCOPED_TRACE(b.name);
        Tfet t(b.name);
        t.bias(0.5, 0.7, 0.0, 0.02, 1e-9);
        t.load();
        const auto rv = t.rvs();
        host::Snapshot snap = t.module->save(*t.inst);
        ASSERT_TRUE(snap.ok);
        const std::vector<uint8_t> &bytes = snap.bytes;
        ASSERT_EQ(bytes.size(), 1015u);
        EXPECT_EQ(std::memcmp(bytes.data(), rv.data(), 976), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data()) + 976, 15), "Operator_states");
        EXPECT_EQ(int32At(bytes, 991), opCountOf(b));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data()) + 995, 12), "Event_states");
        EXPECT_EQ(int32At(bytes, 1007), 0);
        EXPECT_EQ(int32At(bytes, 1011), opCountOf(b));
    }
}

TEST(TfetState, RestoreIntoAFreshInstanceGivesIdenticalLoads) {
    for (const BuildRef &b : allBuilds()) {
        SCOPED_TRACE(b.name);
        Tfet a(b.name), fresh(b.name, baseParams(), false);
        a.bias(0.5, 0.7, 0.0, 0.02, 1e-9);
        a.load();
        a.bias(0.0, 0.9, 0.4, 0.01, 2e-9);
        a.load();
        host::Snapshot snap = a.module->save(*a.inst);
        ASSERT_TRUE(snap.ok);

        // Restored right after finalize: _RV replaced, the flag set, nothing
        // else of the record touched.
        ASSERT_EQ(fresh.module->finalize(*fresh.inst), 1);
        std::vector<uint8_t> before(b.localSize);
        std::memcpy(before.data(), fresh.raw()->pPrivate, b.localSize);
        fresh.flag() = 0;
        ASSERT_TRUE(fresh.module->restore(*fresh.inst, snap));
        EXPECT_EQ(fresh.flag(), 1);
        const auto ra = a.rvs(), rf = fresh.rvs();
        for (int i = 0; i < kNumRV; ++i) EXPECT_TRUE(sameBits(ra[i], rf[i])) << "slot " << i;
        const size_t tail = 8 + 8 * kNumRV + 4;   // after word 0, _RV and the flag
        EXPECT_EQ(std::memcmp(before.data() + tail, static_cast<char *>(fresh.raw()->pPrivate) + tail,
                              b.localSize - tail),
                  0);

        // Set up and loaded at another point, the restored instance loads as the source.
        fresh.module->createBranches(*fresh.inst);
        fresh.module->reportTopology(*fresh.inst);
        fresh.module->setAnalogStamp(*fresh.inst);
        for (Tfet *t : {&a, &fresh}) t->bias(0.6, 0.5, 0.1, 0.03, 3e-9);
        for (bool full : {true, false}) {
            full ? a.load() : a.loadRhs();
            full ? fresh.load() : fresh.loadRhs();
            for (int slot : full ? std::vector<int>{1, 2, 3, 5} : std::vector<int>{1, 2})
                EXPECT_TRUE(sameBits(a.batch(slot), fresh.batch(slot))) << "slot " << slot;
        }
    }
}

// NaN payloads and signed zeros travel bit for bit.
TEST(TfetState, ValuesTravelBitForBit) {
    Tfet t("B138");
    t.bias(0.5, 0.7, 0.0);
    t.load();
    host::Snapshot snap = t.module->save(*t.inst);
    const uint64_t payload = 0x7ff80000deadbeefull;
    const double negZero = -0.0;
    std::memcpy(snap.bytes.data() + 8 * rvCser, &payload, 8);
    std::memcpy(snap.bytes.data() + 8 * rvQm, &negZero, 8);
    Tfet u("B138");
    ASSERT_TRUE(u.module->restore(*u.inst, snap));
    uint64_t got;
    const double cser = u.rv(rvCser);
    std::memcpy(&got, &cser, 8);
    EXPECT_EQ(got, payload);
    EXPECT_TRUE(sameBits(u.rv(rvQm), -0.0));
    host::Snapshot again = u.module->save(*u.inst);
    EXPECT_EQ(again.bytes, snap.bytes);
}

// A refused stream changes nothing: not _RV, not the flag.
TEST(TfetState, RefusedStreamsLeaveTheInstanceAsItWas) {
    Tfet src("B138");
    src.bias(0.5, 0.7, 0.0);
    src.load();
    const host::Snapshot good = src.module->save(*src.inst);

    auto refused = [](Tfet &t, const host::Snapshot &s) {
        const auto rv = t.rvs();
        const int32_t flag = t.flag();
        EXPECT_FALSE(t.module->restore(*t.inst, s));
        const auto after = t.rvs();
        for (int i = 0; i < kNumRV; ++i) EXPECT_TRUE(sameBits(after[i], rv[i])) << "slot " << i;
        EXPECT_EQ(t.flag(), flag);
    };
    Tfet t("B138");
    t.bias(0.2, -0.4, 0.0);
    t.load();
    for (size_t cut : {size_t{0}, size_t{100}, size_t{975}, size_t{990}, size_t{1014}}) {
        host::Snapshot s;
        s.bytes.assign(good.bytes.begin(), good.bytes.begin() + cut);
        s.ok = true;
        SCOPED_TRACE(cut);
        refused(t, s);
    }
    for (size_t off : {size_t{991}, size_t{1007}, size_t{1011}}) {   // counts that disagree
        host::Snapshot s;
        s.bytes = good.bytes;
        s.ok = true;
        const int32_t four = 4;
        std::memcpy(s.bytes.data() + off, &four, 4);
        SCOPED_TRACE(off);
        refused(t, s);
    }
}

// The operator-state count of the stream must be the build's: 4 in B133,
// B134 and B139; 2 in B138, the core builds, B148 and B149.
TEST(TfetState, StreamsOfOtherOperatorCountsAreRefused) {
    struct Case {
        const char *from, *into;
        bool accepted;
    };
    for (const Case c : {Case{"B133", "B138", false}, Case{"B138", "B133", false}, Case{"B148", "B134", false},
                         Case{"B139", "B133", true}, Case{"B148", "B149", true}, Case{"B146", "B138", true}}) {
        Tfet src(c.from), dst(c.into);
        src.bias(0.5, 0.7, 0.0);
        src.load();
        const host::Snapshot s = src.module->save(*src.inst);
        EXPECT_EQ(dst.module->restore(*dst.inst, s), c.accepted) << c.from << " into " << c.into;
    }
}

}  // namespace
}  // namespace famb

#endif
