// Allocation wrappers, the message sender and its per-instance warning
// hashes, the configuration name, the comparators and the re-stamp entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_host.h"
#include "vkr/memory.h"

// Let an oversized allocation fail with null under AddressSanitizer too.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Half of SIZE_MAX is a valid non-zero size that no allocator can satisfy. The calloc tests double
// it to SIZE_MAX - 1, which still fits in size_t, so the failure comes from the request's size and
// not from a wrapped product.
constexpr size_t kHuge = SIZE_MAX / 2;
const char kEncrypted[] = "On encrypted instance, output is disabled.\n";

// Expects exactly one message and one control call, so the Sim must be fresh for each failure
// under test. A failed ASSERT leaves only this helper; the calling test carries on.
void expectOutOfMemoryThenExit(fake::Sim &sim, VKR_DeviceInst *inst)
{
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].type, 2);
    EXPECT_EQ(sim.messages[0].text, "Out of memory.");
    EXPECT_EQ(sim.messages[0].inst, inst);
    ASSERT_EQ(sim.controls.size(), 1u);
    EXPECT_EQ(sim.controls[0].action, "exit");
    EXPECT_EQ(sim.controls[0].one, 1);
    EXPECT_EQ(sim.controls[0].inst, inst);
    EXPECT_EQ(sim.controls[0].null_, nullptr);
    EXPECT_EQ(sim.controls[0].si, &sim.si);
    // The two separate lists cannot show which call came first, so the shared order log proves
    // that the report goes out before the exit request.
    EXPECT_EQ(sim.order, (std::vector<std::string>{"msg", "exit"}));
}

// Reference of the warning hash, written from the definition: rotate left by
// 5, xor the byte sign-extended to 32 bits, terminating NUL included.
uint64_t referenceHash(const std::string &text)
{
    uint64_t h = 0;
    // The loop runs one step past the text for the NUL. Its xor with 0 changes nothing, but its
    // rotation does: "a" gives 0x61 and then 0x61 << 5 = 0xC20.
    for (size_t i = 0; i <= text.size(); ++i) {
        // Going through int8_t gives the same sign on platforms where plain char is unsigned.
        const int8_t c = i < text.size() ? static_cast<int8_t>(text[i]) : 0;
        // The sign extension stops at 32 bits because the value passes through uint32_t before it
        // is widened. Byte 0x80 therefore contributes 0xFFFFFF80 and leaves the upper half of the
        // hash alone.
        h = ((h << 5) | (h >> 59)) ^ static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(c)));
    }
    return h;
}

} // namespace

TEST(Memory, ZeroSizesGiveNullWithoutReport)
{
    fake::Sim sim;
    fake::Inst inst(sim);
    EXPECT_EQ(VKR_malloc(0, &sim.si, inst.p(), nullptr), nullptr);
    EXPECT_EQ(VKR_calloc(0, 8, &sim.si, inst.p(), nullptr), nullptr);
    EXPECT_EQ(VKR_calloc(8, 0, &sim.si, inst.p(), nullptr), nullptr);

    auto *block = static_cast<char *>(VKR_malloc(16, &sim.si, inst.p(), nullptr));
    ASSERT_NE(block, nullptr);
    std::strcpy(block, "still mine");
    // Resizing to zero returns null without freeing the block, so a null result never means that
    // ownership has passed. The caller still has to free it.
    EXPECT_EQ(VKR_realloc(block, 0, &sim.si, inst.p(), nullptr), nullptr);
    EXPECT_STREQ(block, "still mine"); // the old block stays valid and the caller's
    VKR_free(block);
    VKR_free(nullptr);

    EXPECT_TRUE(sim.messages.empty());
    EXPECT_TRUE(sim.controls.empty());
}

TEST(Memory, CallocZeroesAndReallocKeepsContents)
{
    fake::Sim sim;
    auto *p = static_cast<unsigned char *>(VKR_calloc(4, 8, &sim.si, nullptr, nullptr));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(p[i], 0);
    p[0] = 42;
    // Growth from 32 to 4096 bytes may move the block, so the old pointer is replaced by the
    // result and must not be used again.
    p = static_cast<unsigned char *>(VKR_realloc(p, 4096, &sim.si, nullptr, nullptr));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 42);
    VKR_free(p);
}

TEST(Memory, AllocationFailureReportsThenRequestsExit)
{
    {
        // Each scope builds its own Sim, so the counts in the helper start from zero for every
        // wrapper.
        fake::Sim sim;
        fake::Inst inst(sim);
        EXPECT_EQ(VKR_malloc(kHuge, &sim.si, inst.p(), nullptr), nullptr);
        expectOutOfMemoryThenExit(sim, inst.p());
    }
    {
        fake::Sim sim;
        fake::Inst inst(sim);
        EXPECT_EQ(VKR_calloc(kHuge, 2, &sim.si, inst.p(), nullptr), nullptr);
        expectOutOfMemoryThenExit(sim, inst.p());
    }
    {
        fake::Sim sim;
        fake::Inst inst(sim);
        auto *block = static_cast<char *>(VKR_malloc(8, &sim.si, inst.p(), nullptr));
        ASSERT_NE(block, nullptr);
        std::strcpy(block, "kept");
        // A failed resize leaves the old block untouched and owned by the caller, which is why it
        // is read and freed afterwards.
        EXPECT_EQ(VKR_realloc(block, kHuge, &sim.si, inst.p(), nullptr), nullptr);
        expectOutOfMemoryThenExit(sim, inst.p());
        EXPECT_STREQ(block, "kept");
        VKR_free(block);
    }
}

TEST(Memory, NullInterfaceFailsQuietly)
{
    // Without an interface there is nowhere to send a report or an exit request, so the null
    // result is the only sign of failure.
    EXPECT_EQ(VKR_malloc(kHuge, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(VKR_calloc(kHuge, 2, nullptr, nullptr, nullptr), nullptr);
    // A null block makes the resize behave as a plain allocation, and it fails in the same quiet
    // way.
    EXPECT_EQ(VKR_realloc(nullptr, kHuge, nullptr, nullptr, nullptr), nullptr);
    char *s = VKR_strdup("text", nullptr, nullptr); // small ones still work
    EXPECT_STREQ(s, "text");
    VKR_free(s);
}

TEST(Memory, FatalErrorSendsErrorThenExit)
{
    fake::Sim sim;
    fake::Inst inst(sim);
    // The call returns to the test: exit is a request passed to the host, so code after a fatal
    // error can still run.
    vkr::fatalError(&sim.si, inst.p(), "bad thing");
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].type, 2);
    EXPECT_EQ(sim.messages[0].text, "bad thing");
    ASSERT_EQ(sim.controls.size(), 1u);
    EXPECT_EQ(sim.controls[0].action, "exit");
    EXPECT_EQ(sim.order, (std::vector<std::string>{"msg", "exit"}));
}

TEST(Messages, WarningsAreSentOncePerInstance)
{
    fake::Sim sim;
    fake::Inst a(sim, "a"), b(sim, "b");
    // Of the five sends, the second and fourth repeat a text already seen by the same instance and
    // are dropped. That leaves a's first, b's first and a's "other", in that order.
    VKR_Message(&sim.si, a.p(), nullptr, 1, "low gmin");
    VKR_Message(&sim.si, a.p(), nullptr, 1, "low gmin");
    VKR_Message(&sim.si, b.p(), nullptr, 1, "low gmin"); // its own hash set
    VKR_Message(&sim.si, b.p(), nullptr, 1, "low gmin");
    VKR_Message(&sim.si, a.p(), nullptr, 1, "other");
    ASSERT_EQ(sim.messages.size(), 3u);
    EXPECT_EQ(sim.messages[0].inst, a.p());
    EXPECT_EQ(sim.messages[1].inst, b.p());
    EXPECT_EQ(sim.messages[2].text, "other");
    EXPECT_EQ(a.rec.numMsgHashes, 2u);
    EXPECT_EQ(b.rec.numMsgHashes, 1u);
    // The hash arrays live on the heap beyond the calls that grew them, and the test releases them
    // through the record.
    std::free(a.rec.pMsgHashes);
    std::free(b.rec.pMsgHashes);
}

TEST(Messages, ErrorsTextsAndNullInstancesAreNeverDeduplicated)
{
    fake::Sim sim;
    fake::Inst a(sim);
    // Three types sent twice give six messages, and the two warnings without an instance make
    // eight. Index 2 is thus the first of type 5 and index 7 the last orphan.
    for (int type : {2, 5, 3}) {
        VKR_Message(&sim.si, a.p(), nullptr, type, "again");
        VKR_Message(&sim.si, a.p(), nullptr, type, "again");
    }
    VKR_Message(&sim.si, nullptr, nullptr, 1, "orphan");
    VKR_Message(&sim.si, nullptr, nullptr, 1, "orphan");
    ASSERT_EQ(sim.messages.size(), 8u);
    EXPECT_EQ(sim.messages[0].type, 2);
    EXPECT_EQ(sim.messages[2].type, 5);
    EXPECT_EQ(sim.messages[7].text, "orphan");
    EXPECT_EQ(a.rec.numMsgHashes, 0u); // only warnings are hashed
    EXPECT_TRUE(sim.controls.empty());  // a plain error message requests nothing
    // Hashes are kept in the instance record, so with a null instance even a text that was already
    // sent counts as new.
    EXPECT_EQ(VKR_IsMessageDuplicate("orphan", nullptr), 0);
}

TEST(Messages, HashArrayGrowsBySixteenWithZeroedEntries)
{
    fake::Sim sim;
    fake::Inst inst(sim);
    for (int i = 0; i < 16; ++i)
        VKR_Message(&sim.si, inst.p(), nullptr, 1, ("warning " + std::to_string(i)).c_str());
    EXPECT_EQ(inst.rec.numMsgHashes, 16u);
    EXPECT_EQ(inst.rec.maxMsgHashes, 16u);

    // The seventeenth distinct warning no longer fits the first sixteen slots and forces the
    // growth to 32.
    VKR_Message(&sim.si, inst.p(), nullptr, 1, "warning 16");
    EXPECT_EQ(inst.rec.numMsgHashes, 17u);
    EXPECT_EQ(inst.rec.maxMsgHashes, 32u);
    // Slots 17 to 31 come from the growth and are not in use yet, but they must read as zero.
    for (int i = 17; i < 32; ++i)
        EXPECT_EQ(inst.rec.pMsgHashes[i], 0u) << i;
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(inst.rec.pMsgHashes[i], referenceHash("warning " + std::to_string(i))) << i;

    // All seventeen are still recognised after the growth.
    for (int i = 0; i < 17; ++i)
        VKR_Message(&sim.si, inst.p(), nullptr, 1, ("warning " + std::to_string(i)).c_str());
    // The second round adds nothing: a hash lost or altered while the array grew would show up
    // here as an eighteenth message.
    EXPECT_EQ(sim.messages.size(), 17u);
    std::free(inst.rec.pMsgHashes);
}

TEST(Messages, HashSignExtendsHighBytes)
{
    fake::Sim sim;
    fake::Inst inst(sim);
    // The last literal is split because "\xffa" would be read as one hex escape. Its first byte
    // gives 0xFFFFFFFF, the rotation 0x1FFFFFFFE0, the xor with 0x61 gives 0x1FFFFFFF81, and the
    // NUL shifts that by five more.
    struct Case {
        const char *text;
        uint64_t hash;
    } cases[] = {
        {"", 0},
        {"a", 0x61ull << 5},
        {"\x80", 0xFFFFFF80ull << 5}, // bits 8 to 31 set, none above
        {"\xff" "a", (((0xFFFFFFFFull << 5) ^ 0x61) << 5)},
    };
    for (const Case &c : cases) {
        // The query also records: the first call stores the hash and answers 0, and the second
        // finds it and answers 1. This holds for the empty text too, although its hash 0 equals
        // the value of an unused slot.
        EXPECT_EQ(VKR_IsMessageDuplicate(c.text, inst.p()), 0) << c.text;
        EXPECT_EQ(inst.rec.pMsgHashes[inst.rec.numMsgHashes - 1], c.hash) << c.text;
        EXPECT_EQ(referenceHash(c.text), c.hash);
        EXPECT_EQ(VKR_IsMessageDuplicate(c.text, inst.p()), 1) << c.text;
    }
    std::free(inst.rec.pMsgHashes);
}

TEST(Messages, EncryptedInstanceHidesOutput)
{
    fake::Sim sim;
    fake::Inst inst(sim);
    inst.rec.isEncrypted = 1;
    // Type 5 output is dropped entirely for an encrypted instance, while warnings and errors still
    // arrive with their text replaced.
    VKR_Message(&sim.si, inst.p(), nullptr, 5, "Qg = 1e-15");
    VKR_Message(&sim.si, inst.p(), nullptr, 1, "first warning");
    VKR_Message(&sim.si, inst.p(), nullptr, 1, "first warning");
    // This one gets through although the host sees the same replacement text as before, so
    // duplicates are judged by the original text.
    VKR_Message(&sim.si, inst.p(), nullptr, 1, "second warning");
    VKR_Message(&sim.si, inst.p(), nullptr, 2, "an error");
    ASSERT_EQ(sim.messages.size(), 3u);
    EXPECT_EQ(sim.messages[0].type, 1);
    EXPECT_EQ(sim.messages[1].type, 1);
    EXPECT_EQ(sim.messages[2].type, 2);
    for (const auto &m : sim.messages)
        EXPECT_EQ(m.text, kEncrypted);
    std::free(inst.rec.pMsgHashes);
}

TEST(Messages, ConfigName)
{
    fake::Sim sim;
    fake::Inst inst(sim);
    VKR_ModuleDesc md;
    // Zeroing leaves pLibName null, which selects the bare module name in the first half of the
    // test.
    std::memset(&md, 0, sizeof md);
    inst.rec.pMD = &md;
    md.pModuleName = "fecap";

    char *name = VKR_GetConfigName(inst.p());
    EXPECT_STREQ(name, "fecap");
    VKR_free(name);

    md.pLibName = "lib7";
    // With a library name set the two parts are joined by a dot. Each call returns a new string
    // that the caller frees.
    name = VKR_GetConfigName(inst.p());
    EXPECT_STREQ(name, "lib7.fecap");
    VKR_free(name);

    EXPECT_EQ(VKR_GetConfigName(nullptr), nullptr);
}

TEST(Messages, NameComparators)
{
    // The comparators get the address of a whole record and read the name pointer at its start, so
    // the name has to stay the first member. The payloads differ to show that they play no part.
    struct Named {
        const char *name;
        int payload;
    };
    // Results are exactly -1, 0 or 1, not just a sign. In "Vth" against "vth" the capital has the
    // lower character code, hence -1, and folding case makes them equal.
    struct Case {
        const char *a, *b;
        int exact, ignoreCase;
    } cases[] = {
        {"Vth", "vth", -1, 0},
        {"vth", "Vth", 1, 0},
        {"abc", "abc", 0, 0},
        {"abc", "abd", -1, -1},
        {"zz", "A", 1, 1},
    };
    for (const Case &c : cases) {
        Named a{c.a, 1}, b{c.b, 2};
        EXPECT_EQ(VKR_paramCompare(&a, &b), c.exact) << c.a << " " << c.b;
        EXPECT_EQ(VKR_paramCompareIgnoreCase(&a, &b), c.ignoreCase) << c.a << " " << c.b;
    }
}

namespace {
// The descriptor holds a plain function pointer that cannot capture test locals, so the callback
// records its calls in these globals. The test resets the counter before use.
int stampCalls = 0;
void *stampData = nullptr;
void countingSetAnalogStamp(VKR_DeviceInst *, void *data)
{
    ++stampCalls;
    stampData = data;
}
} // namespace

TEST(Messages, SetStampRunsOnlyWithTheDescriptorFlag)
{
    fake::Sim sim;
    fake::Inst inst(sim);
    VKR_ModuleDesc md;
    std::memset(&md, 0, sizeof md);
    md.setAnalogStamp = &countingSetAnalogStamp;
    inst.rec.pMD = &md;
    int data = 0;

    stampCalls = 0;
    // The callback is set while its flag bit is clear, so a non-null pointer alone must not
    // trigger the call.
    md.mdFlags = 0xEF; // every bit but 0x10
    VKR_SetStamp(inst.p(), &data);
    EXPECT_EQ(stampCalls, 0);
    md.mdFlags = 0x10;
    VKR_SetStamp(inst.p(), &data);
    EXPECT_EQ(stampCalls, 1);
    EXPECT_EQ(stampData, &data);
    // A null instance is ignored, and the count stays at 1.
    VKR_SetStamp(nullptr, &data);
    EXPECT_EQ(stampCalls, 1);
}
