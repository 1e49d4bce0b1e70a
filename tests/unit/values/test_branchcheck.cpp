// Vector and branch checks, unnamed-branch matching, vector element names,
// digital-to-analog events, logic values and the analog export.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/loader.h"
#include "host/sim.h"
#include "vkr/branchcheck.h"
#include "vkr/events.h"
#include "vkr/memory.h"
#include "vkr/statevar.h"

namespace {

// Supplies one simulator and one device instance for checks that report through the instance. The
// instance is built on sim, so sim must be declared first: it is then constructed before the
// instance and destroyed after it. takeError() empties the recorded messages and controls, so
// several errors can be provoked in one test.
class Checks : public ::testing::Test {
protected:
    host::Sim sim;
    host::Instance inst{sim, nullptr, host::InstanceSpec{}};
    VKR_DeviceInst *I() { return inst.raw(); }
    std::string takeError()
    {
        auto errors = sim.messageTexts(2);
        EXPECT_EQ(errors.size(), 1u);
        // Beyond the message, an error must also have asked the simulator to exit.
        EXPECT_TRUE(sim.exitRequested());
        std::string text = errors.empty() ? "" : errors[0];
        sim.messages.clear();
        sim.controls.clear();
        return text;
    }
};

TEST_F(Checks, VectorIndexInEitherDirection)
{
    // The third argument of VKR_VectorCheck picks the entry of this table: 0 is (3:0) and 1 is
    // (0:3). The instance holds only a pointer to it, so the table must outlive the calls.
    VKR_NetVectorBounds bounds[2]{};
    bounds[0].left = 3;
    bounds[0].right = 0;
    bounds[1].left = 0;
    bounds[1].right = 3;
    I()->pNetVectorBounds = bounds;
    for (int32_t idx : {0, 1, 3})
        VKR_VectorCheck(I(), "bus", 0, idx);
    EXPECT_TRUE(sim.messages.empty());
    // One past either end is an error in both directions. The text is compared literally,
    // including the blank and line break at its end.
    VKR_VectorCheck(I(), "bus", 0, 4);
    EXPECT_EQ(takeError(), "Invalid net vector access of 'bus[4] with bounds '[3:0]' \n");
    VKR_VectorCheck(I(), "bus", 0, -1);
    EXPECT_EQ(takeError(), "Invalid net vector access of 'bus[-1] with bounds '[3:0]' \n");
    VKR_VectorCheck(I(), "d", 1, -2);
    EXPECT_EQ(takeError(), "Invalid net vector access of 'd[-2] with bounds '[0:3]' \n");
    // An over-long name is cut to the 2048-byte buffer.
    std::string longName(5000, 'x');
    VKR_VectorCheck(I(), longName.c_str(), 1, 9);
    // 2047 characters and the terminator fill the buffer.
    EXPECT_EQ(takeError().size(), 2047u);
}

TEST_F(Checks, BranchBoundsKeepTheNodeDifferencesSign)
{
    // A branch may run against its node: (3:0) passes with (0:3). Turning the node round instead
    // is reported, as the node's difference of -3 doesn't match the branch length of 3.
    VKR_CheckBranchBounds(I(), "br", 0, 3, "n", 0, 3);
    VKR_CheckBranchBounds(I(), "br", 3, 0, "n", 0, 3);
    EXPECT_TRUE(sim.messages.empty());
    VKR_CheckBranchBounds(I(), "br", 0, 3, "n", 3, 0);
    EXPECT_EQ(takeError(), "Mismatch between branch 'br' vector length and node 'n' vector length.\n");
    // The distance between these limits doesn't fit in an int32_t. Equal spans must still compare
    // as equal, without a report.
    VKR_CheckBranchBounds(I(), "br", INT32_MIN, INT32_MAX, "n", INT32_MIN, INT32_MAX);
    EXPECT_TRUE(sim.messages.empty());
}

TEST_F(Checks, UnnamedBranchMatch)
{
    VKR_StateVar *g = sim.createNode("g");
    VKR_StateVar *s = sim.createNode("s");
    // The copy has another address but the same id, so a match with it shows that nodes are
    // compared by id.
    VKR_StateVar gCopy = *g;   // another record with g's id
    VKR_BranchInfo bi{};
    bi.branchName = "_ub_g_s_i";
    bi.pPosVar = g;
    bi.pNegVar = s;
    // Only records with this bit can match; clearing it further down turns the same node pair into
    // a mismatch.
    bi.branchBits = VKR_BRANCH_UNNAMED;
    EXPECT_EQ(VKR_UBranchMatch(&bi, g, s), 1);
    EXPECT_EQ(VKR_UBranchMatch(&bi, &gCopy, s), 1);
    // The order of the nodes counts: the reversed pair is a different branch.
    EXPECT_EQ(VKR_UBranchMatch(&bi, s, g), 0);
    // A null node matches only a null node in the record, as the next two steps show by clearing
    // pNegVar.
    EXPECT_EQ(VKR_UBranchMatch(&bi, g, nullptr), 0);
    bi.pNegVar = nullptr;
    EXPECT_EQ(VKR_UBranchMatch(&bi, g, nullptr), 1);
    bi.branchBits = 0;   // a named branch never matches
    EXPECT_EQ(VKR_UBranchMatch(&bi, g, nullptr), 0);
    EXPECT_EQ(VKR_UBranchMatch(nullptr, g, nullptr), 0);
}

TEST_F(Checks, VectorElementNames)
{
    struct Case {
        const char *name;
        int32_t index;
        const char *expect;
    };
    // The index comes before the name, with an underscore in place of a minus sign: "out" and -2
    // give "_2out_i". The rows around 9, 10, 99 and 100 change the number of digits, and INT32_MIN
    // has a magnitude that doesn't fit in an int32_t.
    const Case cases[] = {
        {"n", 0, "0n_i"},     {"out", 3, "3out_i"},          {"out", -2, "_2out_i"},
        {"v", 9, "9v_i"},     {"v", 10, "10v_i"},             {"v", -99, "_99v_i"},
        {"v", 100, "100v_i"}, {"w", INT32_MAX, "2147483647w_i"}, {"w", INT32_MIN, "_2147483648w_i"},
    };
    for (const auto &c : cases) {
        char *t = VKR_EncodeVector(I(), c.name, c.index);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t, c.expect);
        // The name is allocated for the caller, who has to release it with VKR_free.
        VKR_free(t);
    }
}

TEST_F(Checks, DigitalToAnalogEvent)
{
    // The event starts out tied to its instance with no info attached, and the caller has to free
    // it.
    VKR_EventDesc *ev = VKR_createSimEvent_D2A(I());
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->_reserved0, 0u);
    EXPECT_EQ(ev->owner, I());
    EXPECT_EQ(ev->eventType, VKR_EVT_D2A);
    EXPECT_EQ(ev->info, nullptr);
    VKR_free(ev);
}

TEST(Logic, Comparisons)
{
    VKR_LogicValue v = VKR_initLogic(4, 0b1010, 0b0001);
    EXPECT_EQ(v.width, 4);
    EXPECT_EQ(v.valueBits, 0b1010);
    EXPECT_EQ(v.undefBits, 0b0001);

    // A value is given as width, value bits and undefined bits. Kind 0 compares the value bits
    // alone, kind 1 skips bits undefined on either side, and kind 2 skips only those undefined
    // bits whose value is 0. The wider of the two widths sets how many bits take part.
    struct Case {
        VKR_LogicValue a, b;
        int32_t kind, expect;
    };
    const Case cases[] = {
        {{4, 0b1010, 0, 0}, {8, 0b1010, 0, 0}, 0, 1},          // 8-bit mask
        {{4, 0b1010, 0, 0}, {8, 0b11010, 0, 0}, 0, 0},         // bit 4 within the wider width
        {{4, 0b0010, 0b1000, 0}, {4, 0b1010, 0, 0}, 1, 1},     // undefined bit 3 of a ignored
        {{4, 0b0010, 0b1000, 0}, {4, 0b1010, 0, 0}, 0, 0},
        {{4, 0b0010, 0b1000, 0}, {4, 0b1010, 0, 0}, 2, 1},     // bit 3 of a: undefined with value 0
        {{4, 0b1010, 0b1000, 0}, {4, 0b0010, 0, 0}, 2, 0},     // value 1 undefined: compared
        {{4, 0b0000, 0, 0}, {4, 0b1000, 0b1000, 0}, 2, 0},
        {{4, 0b0000, 0, 0}, {4, 0b0000, 0b1000, 0}, 2, 1},     // b's undefined-0 bit ignored
        {{40, -1, 0, 0}, {1, -1, 0, 0}, 0, 1},                 // all 32 bits
        {{-3, 1, 0, 0}, {-5, 0x7FFFFFFF, 0, 0}, 0, 0},         // negative width: all bits
        {{0, 5, 0, 0}, {0, 6, 0, 0}, 0, 1},                    // width 0: empty mask
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a.valueBits << "/" << c.a.undefBits << " b " << c.b.valueBits
                                        << " kind " << c.kind);
        EXPECT_EQ(VKR_compareLogic(c.a, c.b, c.kind), c.expect);
    }
    EXPECT_EQ(VKR_compareLogInt({1, 1, 0, 0}, 1, 0), 1);
    // The integer is 0x80000001, which differs from 1 only in bit 31. It takes part as a value 31
    // bits wide, so this bit counts only when the other side is 32 bits wide, as in the next
    // check.
    EXPECT_EQ(VKR_compareLogInt({1, 1, 0, 0}, -2147483647, 0), 1);   // bit 31 takes no part
    EXPECT_EQ(VKR_compareLogInt({32, 1, 0, 0}, -2147483647, 0), 0);  // a 32-bit value compares it
    // Bit 1 is within the width of 2 and differs: 1 against 3.
    EXPECT_EQ(VKR_compareLogInt({2, 1, 0, 0}, 3, 0), 0);
}

// Adds a loader and a mixed-signal table to the simulator and instance. A test fills a local table
// and passes it to setRows(), which copies the export rows into the fixture's own table and points
// the loader at that one. Results then appear either in a2d or, through the export entry, in
// netCalls.
class Export : public ::testing::Test {
protected:
    host::Sim sim;
    host::Instance inst{sim, nullptr, host::InstanceSpec{}};
    host::Loader ldr{sim};
    VKR_AMS_ContribLoader ams{};
    // Starts at -1 so that an exported 0.0 can be told from an entry that was never written.
    double a2d[4] = {-1, -1, -1, -1};

    struct NetCall {
        int32_t pos;
        VKR_StateVar *p, *n;
        VKR_ContribLoader *ldr;
        VKR_DeviceInst *inst;
    };
    // Static because exportNet is called through a plain function pointer. Calls from an earlier
    // test would remain, so a test clears the list first.
    static inline std::vector<NetCall> netCalls;
    static void exportNet(int32_t pos, VKR_StateVar *p, VKR_StateVar *n, VKR_ContribLoader *l, VKR_DeviceInst *i)
    {
        netCalls.push_back({pos, p, n, l, i});
    }

    // Installs the export rows (10 to 14) of the given table.
    void setRows(const VKR_AMS_ContribLoader &rows)
    {
        // Copying the rows lets the caller's table go out of scope, while the loader's pointer
        // stays valid for the whole test.
        ams.pA2D_SM = rows.pA2D_SM;
        ams.pExportCtx1 = rows.pExportCtx1;
        ams.exportStride = rows.exportStride;
        ams.pExportCtx2 = rows.pExportCtx2;
        ams.pExportNet = rows.pExportNet;
        ldr.rawSlots().pAMS = &ams;
    }
};

TEST_F(Export, PotentialDifferenceIntoTheExportArray)
{
    VKR_StateVar *p = sim.createNode("p");
    VKR_StateVar *n = sim.createNode("n");
    ldr.set(p, 2.5);
    ldr.set(n, 0.5);
    VKR_AMS_ContribLoader rows{};
    rows.pA2D_SM = a2d;
    setRows(rows);
    // Stores the potential of p minus that of n at the given position: 2.5 - 0.5 = 2.0. A missing
    // node counts as 0, so n alone gives -0.5 and no nodes give 0.0.
    VKR_ExportNet(0, p, n, ldr.raw(), inst.raw());
    VKR_ExportNet(1, p, nullptr, ldr.raw(), inst.raw());
    VKR_ExportNet(2, nullptr, n, ldr.raw(), inst.raw());
    VKR_ExportNet(3, nullptr, nullptr, ldr.raw(), inst.raw());
    EXPECT_EQ(a2d[0], 2.0);
    EXPECT_EQ(a2d[1], 2.5);
    EXPECT_EQ(a2d[2], -0.5);
    EXPECT_EQ(a2d[3], 0.0);
    EXPECT_EQ(ldr.badGetSol, 0);
}

TEST_F(Export, ExportEntryWhenBothContextsAreSet)
{
    // Only the addresses matter here: both context pointers have to be non-null for the export
    // entry to be used.
    int ctx1 = 0, ctx2 = 0;
    VKR_AMS_ContribLoader rows{};
    rows.pExportCtx1 = &ctx1;
    rows.pExportCtx2 = &ctx2;
    rows.exportStride = 3;
    rows.pExportNet = &exportNet;
    setRows(rows);
    VKR_StateVar *p = sim.createNode("p");
    netCalls.clear();
    // The position is multiplied by the stride before it is passed on, 2 * 3 = 6, while nodes,
    // loader and instance arrive unchanged.
    VKR_ExportNet(2, p, nullptr, ldr.raw(), inst.raw());
    ASSERT_EQ(netCalls.size(), 1u);
    EXPECT_EQ(netCalls[0].pos, 6);
    EXPECT_EQ(netCalls[0].p, p);
    EXPECT_EQ(netCalls[0].n, nullptr);
    EXPECT_EQ(netCalls[0].ldr, ldr.raw());
    EXPECT_EQ(netCalls[0].inst, inst.raw());

    // One context only: the export array is used, and must be there.
    rows.pExportCtx2 = nullptr;
    rows.pA2D_SM = a2d;
    setRows(rows);
    VKR_ExportNet(1, nullptr, nullptr, ldr.raw(), inst.raw());
    // The count is still 1 from the call above, so the entry was skipped although it is still
    // installed. The position is not scaled for the array: 1 stays 1.
    EXPECT_EQ(netCalls.size(), 1u);
    EXPECT_EQ(a2d[1], 0.0);
}

TEST_F(Export, MissingTableOrArrayStopsThroughTheAssertion)
{
    // Without a mixed-signal table the rows are not read: the assertion
    // stops the process instead of a null dereference.
    ldr.rawSlots().pAMS = nullptr;
    EXPECT_DEATH(VKR_ExportNet(0, nullptr, nullptr, ldr.raw(), inst.raw()), "pldr->pAMS && pldr->pAMS->pA2D_SM");
    // Now the table exists but its array pointer is null, which fails the second half of the same
    // condition.
    setRows(VKR_AMS_ContribLoader{});
    EXPECT_DEATH(VKR_ExportNet(0, nullptr, nullptr, ldr.raw(), inst.raw()), "pldr->pAMS && pldr->pAMS->pA2D_SM");
}

} // namespace
