// Base-2 and engineering number texts, formatted model messages, the
// parameter-setting errors and the AC stimulus record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/sim.h"
#include "vkr/format.h"
#include "vkr/memory.h"

namespace {

// Checks number-to-text conversion with tables of values and expected texts, then message
// formatting, then the AC stimulus record from creation to loading. The number tests need no
// simulator. The others share a fixture that owns a simulated host and one device instance, and
// they read results back from the message and control lists of that host. The stimulus test puts
// two plain functions into a loader and follows its calls through globals, which it sets before
// each load.
static_assert(offsetof(VKR_AcStim, kind) == 24 && offsetof(VKR_AcStim, flags) == 76 &&
                  offsetof(VKR_AcStim, mask) == 80 && sizeof(VKR_AcStim) == 88,
              "AC stimulus layout");

TEST(FormatBinary, SignedTexts)
{
    // Negative values are a minus sign plus the magnitude, so -5 gives "-" and "101". INT32_MIN
    // has no positive counterpart in 32 bits and comes out as its bare bit pattern, a 1 and 31
    // zeros.
    const struct {
        int32_t v;
        const char *text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {-5, "-101"},
        {2147483647, "1111111111111111111111111111111"},
        {INT32_MIN, "10000000000000000000000000000000"},   // no minus sign
        {-1, "-1"},
    };
    for (const auto &c : cases) {
        char buf[VKR_BINARY_BUF];
        // The filler makes a missing terminator show up as trailing Z characters in the
        // comparison.
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_STREQ(VKR_ConvertToBinary(c.v, buf), c.text) << c.v;
    }
    char buf[VKR_BINARY_BUF] = "untouched";
    EXPECT_STREQ(VKR_ConvertToBinary(0, buf), "0");
    EXPECT_STREQ(buf, "untouched");   // zero is a constant text
    // A nonzero value is written into the caller's buffer, while zero leaves it alone, so callers
    // must use the returned pointer and not the buffer.
    EXPECT_EQ(VKR_ConvertToBinary(3, buf), buf);
}

TEST(FormatBinary, UnsignedPadded)
{
    // Padding uses zeros up to 32 digits and spaces beyond that. For 5 at width 8, five zeros
    // precede "101"; at width 40, eight spaces precede the 32 digits.
    const struct {
        int32_t v;
        size_t width;
        std::string text;
    } cases[] = {
        {5, 0, "101"},
        {5, 8, "00000101"},
        {15, 0, "1111"},
        {-1, 0, std::string(32, '1')},
        {-1, 4, std::string(32, '1')},   // a width below the digits is ignored
        {0, 0, "0"},
        {0, 3, "000"},
        {5, 40, std::string(8, ' ') + "00000000000000000000000000000101"},
        {5, 32, "00000000000000000000000000000101"},
    };
    for (const auto &c : cases) {
        // A small width does not limit the output: -1 at width 4 still writes 32 digits. The
        // buffer therefore never drops below 33 bytes, the digits plus the terminator.
        std::vector<char> buf(c.width > 32 ? c.width + 1 : 33, 'Z');
        EXPECT_EQ(std::string(VKR_ConvertToUnsignedBinary(c.v, buf.data(), c.width)), c.text)
            << c.v << " width " << c.width;
    }
}

TEST(FormatEngineering, PrefixesAndEdges)
{
    // Seven significant digits are kept, so the number of decimals shrinks as the integer part
    // grows: 1.500000K but 12.34500K. Values without a prefix end in a space, except zero. Outside
    // the range from a to T the text falls back to exponent form.
    const struct {
        double v;
        const char *text;
    } cases[] = {
        {5, "5.000000 "},
        {1500, "1.500000K"},
        {12345, "12.34500K"},
        {1e14, "100.0000T"},
        {-0.5, "-500.0000m"},
        {0.0025, "2.500000m"},
        {0.001, "1.000000m"},
        {2.5e-16, "250.0000a"},
        {1e-18, "1.000000a"},
        {1e15, "1.000000e+15"},
        {-3e20, "-3.000000e+20"},
        {0.0, "0"},
        {-0.0, "0"},
        {1e-19, "1.000000e-19"},
        {999.9999999, "1.000000K"},          // the rounding carries into the next prefix
        {0.99999999, "1.000000 "},
        {999999999999999.9, "1.000000e+15"}, // just below 1e15: no prefix exists
        {-4.7e-7, "-470.0000n"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::max(), "-1.797693e+308"},
    };
    for (const auto &c : cases) {
        // The eight extra bytes give the guard check a valid place to look. The longest case,
        // "-1.797693e+308", has 14 characters and fills the 15 bytes together with its terminator.
        char buf[VKR_ENG_BUF + 8];
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_STREQ(VKR_ConvertToEngFormat(c.v, buf), c.text) << c.v;
        EXPECT_LT(std::strlen(buf), static_cast<size_t>(VKR_ENG_BUF));
        EXPECT_EQ(buf[VKR_ENG_BUF], 'Z');   // nothing beyond the 15 bytes
    }
    char buf[VKR_ENG_BUF];
    EXPECT_EQ(std::string(VKR_ConvertToEngFormat(std::nan(""), buf)).find("nan"), 0u);
}

// The simulator is declared before the instance because the instance is built on it and must be
// destroyed first.
struct Messages : ::testing::Test {
    host::Sim sim;
    host::Instance inst{sim, nullptr, host::InstanceSpec{}};
    VKR_DeviceInst *I() { return inst.raw(); }
};

TEST_F(Messages, WriteMsgTypesDuplicatesAndEncryption)
{
    // Each type is sent twice with the same text. Only type 1 drops the repeat, which gives 2 + 1
    // + 2 = 5 messages. Type 2 sent this way does not ask the host to exit.
    VKR_WriteMsg(5, I(), "q=%g", 1.5);
    VKR_WriteMsg(5, I(), "q=%g", 1.5);
    VKR_WriteMsg(1, I(), "watch %s", "out");
    VKR_WriteMsg(1, I(), "watch %s", "out");
    VKR_WriteMsg(2, I(), "bad %d", 3);
    VKR_WriteMsg(2, I(), "bad %d", 3);
    ASSERT_EQ(sim.messages.size(), 5u);
    EXPECT_EQ(sim.messageTexts(5), (std::vector<std::string>{"q=1.5", "q=1.5"}));
    EXPECT_EQ(sim.messageTexts(1), std::vector<std::string>{"watch out"});
    EXPECT_EQ(sim.messageTexts(2), (std::vector<std::string>{"bad 3", "bad 3"}));
    EXPECT_FALSE(sim.exitRequested());

    sim.messages.clear();
    // An encrypted instance suppresses all three types tested, errors included.
    I()->isEncrypted = 1;
    for (int type : {1, 2, 5})
        VKR_WriteMsg(type, I(), "secret %d", type);
    EXPECT_TRUE(sim.messages.empty());
}

TEST_F(Messages, WriteMsgCutsAt19999Characters)
{
    const std::string big(30000, 'x');
    VKR_WriteMsg(5, I(), "%s", big.c_str());
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].text, std::string(19999, 'x'));
}

TEST_F(Messages, ParameterSettingErrorsAreFatal)
{
    // Unlike a plain type 2 message, each of these reports also sends one control request to the
    // host, so two calls leave two entries.
    VKR_reportAliasClash("vth0", I());
    VKR_reportLocalParamError("tox", I());
    EXPECT_EQ(sim.messageTexts(2),
              (std::vector<std::string>{
                  "Illegal attempt to set 'vth0' -- this parameter was previously set via a different alias.",
                  "Attempt to explicitly set localparam 'tox'."}));
    EXPECT_EQ(sim.controls.size(), 2u);

    // A name too long for the 2048-byte error buffer is cut.
    sim.messages.clear();
    // The 2047 characters plus the terminator fill the buffer. The long name uses up the room, so
    // the closing quote and full stop are lost.
    const std::string name(5000, 'n');
    VKR_reportLocalParamError(name.c_str(), I());
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].text.size(), 2047u);
    EXPECT_EQ(sim.messages[0].text.rfind("Attempt to explicitly set localparam '", 0), 0u);
}

TEST_F(Messages, WriteMsgNeedsAnInstance)
{
    EXPECT_DEATH(VKR_WriteMsg(5, nullptr, "x"), "pInst != 0");
}

// Loader slot 7 of the test: records the stimulus calls.
struct AcCall {
    VKR_AcStim *stim;
    VKR_StateVar *a, *b;
    double x;
};
std::vector<AcCall> g_acCalls;
// The test sets this before each load to choose which analyses appear to be running.
uint64_t g_runningMask = 0;

// The loader slot holds a generic function pointer, so this parameter list must match the real
// call exactly; the cast hides any mismatch from the compiler.
void recordAc(VKR_AcStim *stim, VKR_StateVar *a, VKR_StateVar *b, VKR_ContribLoader *, double x)
{
    g_acCalls.push_back({stim, a, b, x});
}
uint64_t runningMask(VKR_ContribLoader *, VKR_DeviceInst *)
{
    return g_runningMask;
}

TEST_F(Messages, AcStimulusRecordAndLoad)
{
    // With a name count of 0 the mask falls back to "ac". A new record also starts with bit 0 of
    // its flags set.
    VKR_AcStim *stim = VKR_create_acStim(I(), 4, 0);
    ASSERT_NE(stim, nullptr);
    EXPECT_EQ(stim->inst, I());
    EXPECT_EQ(stim->kind, 4);
    EXPECT_EQ(stim->flags & 1, 1);
    EXPECT_EQ(stim->mask, sim.formMask({"ac"}));
    EXPECT_EQ(stim->i08, 0);
    EXPECT_EQ(stim->w10, 0u);
    EXPECT_EQ(stim->w40, 0u);
    EXPECT_EQ(stim->i48, 0);
    EXPECT_EQ(stim->value1, 0.0);
    EXPECT_EQ(stim->value3, 0.0);

    // The count must equal the number of names that follow. The mask then holds just those names,
    // and "ac" is not added.
    VKR_AcStim *multi = VKR_create_acStim(I(), 1, 2, "noise", "xf");
    EXPECT_EQ(multi->mask, sim.formMask({"noise", "xf"}));

    // Bit 0 is cleared by hand to show what sets it again. The first call moves value1 from 0.0 to
    // 1.0 and leaves the bit clear; only a different third number sets it.
    stim->flags = 0;
    VKR_set_acStim(stim, 9, 1.0, 2.0, 0.0);   // third unchanged
    EXPECT_EQ(stim->flags & 1, 0);
    EXPECT_EQ(stim->ivalue, 9);
    EXPECT_EQ(stim->value1, 1.0);
    EXPECT_EQ(stim->value2, 2.0);
    VKR_set_acStim(stim, 9, 1.0, 2.0, 3.0);
    EXPECT_EQ(stim->flags & 1, 1);
    EXPECT_EQ(stim->value3, 3.0);
    stim->flags = 0;
    VKR_set_acStim(stim, 9, 1.0, 2.0, std::nan(""));
    EXPECT_EQ(stim->flags & 1, 1);
    stim->flags = 0;
    VKR_set_acStim(stim, 9, 1.0, 2.0, std::nan(""));   // NaN always differs
    EXPECT_EQ(stim->flags & 1, 1);

    VKR_ContribLoader ldr{};
    ldr.pLoadRhsAC = reinterpret_cast<VKR_HostFn>(&recordAc);
    ldr.pGetAnalysisQueryMask = &runningMask;
    VKR_StateVar *na = sim.createNode("a");
    g_acCalls.clear();
    // The load depends on a shared bit between the running mask and the record's mask. "dc" and
    // "tran" share none with "ac", so nothing is called; "ac" with "dc" shares one, which is
    // enough.
    g_runningMask = sim.formMask({"dc", "tran"});
    VKR_acContrib(stim, na, nullptr, &ldr, 0.5);
    EXPECT_TRUE(g_acCalls.empty());
    g_runningMask = sim.formMask({"ac", "dc"});
    VKR_acContrib(stim, na, nullptr, &ldr, 0.5);
    ASSERT_EQ(g_acCalls.size(), 1u);
    EXPECT_EQ(g_acCalls[0].stim, stim);
    EXPECT_EQ(g_acCalls[0].a, na);
    EXPECT_EQ(g_acCalls[0].b, nullptr);
    EXPECT_EQ(g_acCalls[0].x, 0.5);
    VKR_free(stim);
    VKR_free(multi);
}

}  // namespace
