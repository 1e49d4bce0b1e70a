// String values and bit selects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/sim.h"
#include "vkr/memory.h"
#include "vkr/strings.h"

namespace {

// Exercises the runtime's string operations and its bit selects on integers through one bare
// instance in a host simulator. The simulator records messages, so the tests check both the
// returned value and what was reported, including that nothing was. Runtime strings pass through
// take(), which copies and frees them and keeps null apart from empty. The simulator is declared
// before the instance because the instance is built on it and must be destroyed first.
struct Strings : ::testing::Test {
    host::Sim sim;
    host::Instance inst{sim, nullptr, host::InstanceSpec{}};
    VKR_DeviceInst *I() { return inst.raw(); }

    // Takes ownership of a runtime text; "<null>" for null.
    static std::string take(char *text)
    {
        if (!text)
            return "<null>";
        std::string s = text;
        VKR_free(text);
        return s;
    }
    std::vector<std::string> warnings() const { return sim.messageTexts(VKR_MSG_WARNING); }
};

TEST_F(Strings, ConcatenateAndReplicate)
{
    // The count says how many arguments follow. A null among them adds nothing and does not end
    // the list, so "c" is still appended.
    EXPECT_EQ(take(VKR_StringConcatenate(I(), 3, "ab", nullptr, "c")), "abc");
    EXPECT_EQ(take(VKR_StringConcatenate(I(), 0)), "");
    EXPECT_EQ(take(VKR_StringConcatenate(I(), 1, nullptr)), "");
    EXPECT_EQ(take(VKR_StringConcatenate(I(), -1)), "<null>");
    EXPECT_EQ(take(VKR_StringReplicate(I(), 3, "xy")), "xyxyxy");
    // A null text gives null, whereas a zero count or an empty text gives an empty string.
    EXPECT_EQ(take(VKR_StringReplicate(I(), 3, nullptr)), "<null>");
    EXPECT_EQ(take(VKR_StringReplicate(I(), 0, "xy")), "");
    EXPECT_EQ(take(VKR_StringReplicate(I(), 4, "")), "");
    // The negative concatenation count above returned null without a message; a negative
    // replication count below is an error that also asks the simulator to exit.
    EXPECT_TRUE(sim.messages.empty());

    EXPECT_EQ(take(VKR_StringReplicate(I(), -2, "xy")), "<null>");
    EXPECT_EQ(sim.messageTexts(VKR_MSG_ERROR),
              std::vector<std::string>{"Attempt to use a negative-valued replication constant."});
    EXPECT_TRUE(sim.exitRequested());
}

TEST_F(Strings, AssignCopiesBeforeReleasing)
{
    // The variable must start as null, because assignment releases whatever text it already holds.
    char *var = nullptr;
    VKR_StringAssign(&var, "first", I());
    ASSERT_NE(var, nullptr);
    EXPECT_STREQ(var, "first");
    // Assigning the variable its own text keeps the value.
    VKR_StringAssign(&var, var, I());
    EXPECT_STREQ(var, "first");
    // Assigning null releases the text and clears the variable, so nothing is left to free.
    VKR_StringAssign(&var, nullptr, I());
    EXPECT_EQ(var, nullptr);
}

TEST_F(Strings, LengthSubstringAndConversions)
{
    EXPECT_EQ(VKR_rfc_len(I(), "hello"), 5);
    EXPECT_EQ(VKR_rfc_len(I(), nullptr), 0);
    // Both indices are inclusive, so 1..3 takes three characters.
    EXPECT_EQ(take(VKR_rfc_substr(I(), "hello", 1, 3)), "ell");
    EXPECT_EQ(take(VKR_rfc_substr(I(), "hello", 0, 4)), "hello");
    // The ranges are reversed, negative at the start, and one past the last index 4. The answer is
    // a text of two quote characters, not an empty string, and it is freed like the others.
    for (auto [s, e] : {std::pair{3, 1}, {-1, 2}, {2, 5}})
        EXPECT_EQ(take(VKR_rfc_substr(I(), "hello", s, e)), "\"\"") << s << ".." << e;
    EXPECT_EQ(take(VKR_rfc_substr(I(), nullptr, 0, 0)), "\"\"");

    EXPECT_EQ(VKR_rfc_atoreal(I(), "  -1.5e3xyz"), -1500.0);
    EXPECT_EQ(VKR_rfc_atoreal(I(), "abc"), 0.0);
    EXPECT_EQ(VKR_rfc_atoreal(I(), nullptr), 0.0);
    EXPECT_EQ(VKR_rfc_atoi(I(), "12abc"), 12);
    EXPECT_EQ(VKR_rfc_atoi(I(), "abc"), 0);
    EXPECT_EQ(VKR_rfc_atoi(I(), " -42"), -42);
    EXPECT_EQ(VKR_rfc_atoi(I(), "4294967297"), 1);   // low 32 bits
    EXPECT_EQ(VKR_rfc_atoi(I(), nullptr), 0);

    const VKR_CharResult c = VKR_charFromInt(65, I());
    EXPECT_EQ(c.bytes[0] | c.bytes[1] | c.bytes[2] | c.bytes[3], 0);
}

TEST_F(Strings, BitExtraction)
{
    // After the range kind comes the number of selectors, then the selectors. 8 is binary 1000, so
    // bit 3 is 1 and bit 2 is 0.
    EXPECT_EQ(VKR_extractBits(I(), 8, NO_RANGE, 1, 3), 1);
    EXPECT_EQ(VKR_extractBits(I(), 8, NO_RANGE, 1, 2), 0);
    EXPECT_EQ(VKR_extractBits(I(), -1, NO_RANGE, 1, 31), 1);   // logical shift
    // 0xAB is 1010 1011. Bits 7 down to 4, four bits up from 4 and four bits down from 7 are the
    // same field, 1010.
    EXPECT_EQ(VKR_extractBits(I(), 0xAB, MIN_MAX_RANGE, 2, 7, 4), 0xA);
    EXPECT_EQ(VKR_extractBits(I(), 0xAB, BASE_PLUS_RANGE, 2, 4, 4), 0xA);
    EXPECT_EQ(VKR_extractBits(I(), 0xAB, BASE_MINUS_RANGE, 2, 7, 4), 0xA);
    // With no selector the whole value comes back.
    EXPECT_EQ(VKR_extractBits(I(), 0x1234, NO_RANGE, 0), 0x1234);
    EXPECT_TRUE(sim.messages.empty());

    // A selector outside 0..31 warns and acts modulo 32: 40 is bit 8.
    EXPECT_EQ(VKR_extractBits(I(), 0x100, NO_RANGE, 1, 40), 1);
    EXPECT_EQ(warnings(), std::vector<std::string>{"Dimension specified is outside supported range of 0 to 31."});
}

TEST_F(Strings, BitAssignment)
{
    int32_t v = 6;
    VKR_setBits(I(), &v, 1, NO_RANGE, 1, 0);
    EXPECT_EQ(v, 7);
    // The value's bit 0 is 0, so bit 1 of v is cleared and 7 becomes 5; the higher bits of 0xFE
    // have no effect.
    VKR_setBits(I(), &v, 0xFE, NO_RANGE, 1, 1);   // only bit 0 of the value
    EXPECT_EQ(v, 5);
    v = 0;
    VKR_setBits(I(), &v, 0xA, MIN_MAX_RANGE, 2, 7, 4);
    EXPECT_EQ(v, 0xA0);
    // With no selector nothing is assigned, unlike extraction, which then returns the whole value.
    VKR_setBits(I(), &v, 0xF, NO_RANGE, 0);
    EXPECT_EQ(v, 0xA0);
    EXPECT_TRUE(sim.messages.empty());

    // Three selectors: warned once, the first two used.
    v = 0;
    VKR_setBits(I(), &v, 0x3, MIN_MAX_RANGE, 3, 1, 0, 99);
    // The repeated call must add no second warning. The surplus 99 draws no range warning either,
    // since it is not used.
    VKR_setBits(I(), &v, 0x3, MIN_MAX_RANGE, 3, 1, 0, 99);
    EXPECT_EQ(v, 0x3);
    EXPECT_EQ(warnings(), std::vector<std::string>{"Too many dimensions specified for bit set."});
    EXPECT_EQ(VKR_extractBits(I(), 0x3, MIN_MAX_RANGE, 3, 1, 0, 5), 0x3);
    EXPECT_EQ(warnings().back(), "Too many dimensions specified for bit extraction.");
    // -1 modulo 32 is 31, so bit 31 joins the two low bits already set.
    VKR_setBits(I(), &v, 1, NO_RANGE, 1, -1);   // bit 31
    EXPECT_EQ(static_cast<uint32_t>(v), 0x80000003u);
    EXPECT_EQ(warnings().back(), "Dimension specified is outside supported range of 0 to 31.");
}

}  // namespace
