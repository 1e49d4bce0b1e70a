// Run-time arrays: storage order, bounds in both directions, error reports
// with recovery, changed flags, conversions, bit selects, digital refresh.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/loader.h"
#include "host/sim.h"
#include "vkr/array.h"
#include "vkr/concat.h"
#include "vkr/memory.h"

namespace {

// NaN compares unequal even to itself, so tests that store it check the changed flag or the
// converted integer, not the element with EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives each test array an owner, so an early return from an ASSERT still frees it. Arrays are
// locals of the test body and therefore die before the fixture's sim, whose interface pointer they
// hold.
struct ArrayDeleter {
    void operator()(VKR_Array *a) const { freeVKR_Array(a); }
};
using ArrayPtr = std::unique_ptr<VKR_Array, ArrayDeleter>;

// Every test gets its own simulator, and arrays made with sim.si() send their error reports there.
// Messages and control requests pile up in sim until takeError() checks and clears them, so a test
// calls it after each expected error and ends with quiet() to show that nothing else was reported.
class Arrays : public ::testing::Test {
protected:
    host::Sim sim;

    // Returns an array with bounds already set, as the element accessors require. The new elements
    // start at 0, which later checks for "same value" writes depend on.
    ArrayPtr real(const char *name, int32_t l, int32_t r)
    {
        ArrayPtr a(VKR_createArray(VKR_REAL_ARRAY, name, sim.si()));
        VKR_setArrayBounds(a.get(), l, r);
        return a;
    }
    ArrayPtr integer(const char *name, int32_t l, int32_t r)
    {
        ArrayPtr a(VKR_createArray(VKR_INT_ARRAY, name, sim.si()));
        VKR_setArrayBounds(a.get(), l, r);
        return a;
    }
    // Copies the elements in storage order, lowest index first, whatever the declared direction.
    // For bounds (3:0) the first entry is therefore element 0, not element 3.
    std::vector<double> reals(const VKR_Array *a)
    {
        return std::vector<double>(a->_data._pReal, a->_data._pReal + a->_dataLen);
    }
    std::vector<int32_t> ints(const VKR_Array *a)
    {
        return std::vector<int32_t>(a->_data._pInt, a->_data._pInt + a->_dataLen);
    }
    // The one error the last operation reported, with its "exit" request.
    std::string takeError()
    {
        // The EXPECT checks don't stop the function, so the later accesses are guarded against
        // empty lists and a missing report shows up as a failed comparison instead of a crash.
        auto errors = sim.messageTexts(2);
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_EQ(sim.controls.size(), 1u);
        if (!sim.controls.empty()) {
            EXPECT_EQ(sim.controls[0].action, "exit");
            EXPECT_EQ(sim.controls[0].inst, nullptr);
        }
        if (!sim.messages.empty()) {
            EXPECT_EQ(sim.messages.back().inst, nullptr);
        }
        std::string text = errors.empty() ? "" : errors[0];
        // Both lists are emptied so that the next error in the same test can again be expected to
        // be the only one.
        sim.messages.clear();
        sim.controls.clear();
        return text;
    }
    bool quiet() const { return sim.messages.empty() && sim.controls.empty(); }
};

TEST_F(Arrays, CreationDefaults)
{
    ArrayPtr a(VKR_createArray(VKR_REAL_ARRAY, "a", sim.si()));
    EXPECT_EQ(a->_pSimInterface, sim.si());
    EXPECT_STREQ(a->_pName, "a");
    // An id of -1 marks an array without a digital source; analogArray() asserts exactly this
    // value.
    EXPECT_EQ(a->_digID, -1);
    EXPECT_EQ(a->_digOwner, 0);
    EXPECT_EQ(a->_numDims, 1);
    EXPECT_EQ(a->_dataLen, 0);
    EXPECT_EQ(a->_data._pReal, nullptr);
    EXPECT_EQ(a->_boundsSet, 0u);
    // A new array counts as changed before anything is written, so tests of the flag clear it
    // first.
    EXPECT_EQ(a->_changed, 1u);
    EXPECT_EQ(a->_isVariable, 0u);
    ArrayPtr v(VKR_createArrayVar(VKR_INT_ARRAY, "v", sim.si()));
    EXPECT_EQ(v->_isVariable, 1u);
    // analogArray() hands back its argument, null included, and makes no copy.
    EXPECT_EQ(analogArray(a.get()), a.get());
    EXPECT_EQ(analogArray(nullptr), nullptr);
    VKR_freeArray(nullptr);
}

TEST_F(Arrays, DescendingValueListIsStoredReversed)
{
    // The value list follows the declaration from left to right: 10 goes to index 3 and 40 to
    // index 0. Storage runs by ascending index, which turns the list round.
    ArrayPtr a = real("a", 3, 0);
    EXPECT_EQ(a->_dataLen, 4);
    VKR_initRealArray(a.get(), 4, 10.0, 20.0, 30.0, 40.0);
    EXPECT_EQ(reals(a.get()), (std::vector<double>{40, 30, 20, 10}));
    // The arguments after the array and the 0 are the number of indices and then the indices. The
    // result is a storage slot, here 3 - 0 = 3, and the accessors take that slot, not the declared
    // index.
    int32_t i = VKR_getArrayIndex(a.get(), 0, 1, 3);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(VKR_getArrayReal(a.get(), i), 10.0);   // index 3 is the left element
#if VKR_NEWER_RELEASE
    EXPECT_EQ(VKR_getArrayIndex_1(a.get(), 0), 0);
    EXPECT_EQ(VKR_getArrayIndex_1(a.get(), 3), 3);
#endif
    // With ascending bounds, list order and storage order agree; index 1 lands in slot 0.
    ArrayPtr b = integer("b", 1, 4);
    VKR_initIntArray(b.get(), 4, 1, 2, 3, 4);
    EXPECT_EQ(ints(b.get()), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(quiet());
}

TEST_F(Arrays, TwoDimensionalStorageIndex)
{
    ArrayPtr m(VKR_createArray(VKR_REAL_ARRAY, "m", sim.si()));
    // Bounds come as left and right pairs, one pair per dimension: (0:1) and (0:2), so 2 * 3 = 6
    // elements.
    VKR_setArrayBoundLists(m.get(), 2, 0, 1, 0, 2);
    EXPECT_EQ(m->_numDims, 2);
    EXPECT_EQ(m->_dataLen, 6);
    // The first dimension varies fastest, so the second index is scaled by the first dimension's
    // length of 2: [1][2] gives 1 + 2 * 2 = 5.
    EXPECT_EQ(VKR_getArrayIndex(m.get(), 0, 2, 1, 2), 1 + 2 * 2);
    EXPECT_EQ(VKR_getArrayIndex(m.get(), 0, 2, 0, 1), 2);

    ArrayPtr n(VKR_createArray(VKR_REAL_ARRAY, "n", sim.si()));
    // The same rule with descending bounds that don't end at 0. Each index counts from the lower
    // bound of its dimension: [3][1] gives 3 + 4 * 0 = 3, and [0][5] gives 0 + 4 * (5 - 1) = 16.
    const int32_t l[] = {3, 5}, r[] = {0, 1};
    VKR_setArrayBoundVectors(n.get(), 2, l, r);
    EXPECT_EQ(n->_dataLen, 4 * 5);
    EXPECT_EQ(VKR_getArrayIndex(n.get(), 0, 2, 3, 1), 3);
    EXPECT_EQ(VKR_getArrayIndex(n.get(), 0, 2, 0, 5), 4 * 4);
    EXPECT_TRUE(quiet());
}

TEST_F(Arrays, BoundsErrorsInBothDirectionsAreReported)
{
    // Each row steps just outside one end of the range. The text shows the bounds as declared, so
    // (3:0) is not turned into (0:3).
    struct Case {
        int32_t l, r, index;
        const char *text;
    };
    const Case cases[] = {
        {0, 3, 4, "Invalid array access: v[4] out of allowed range (0:3)"},
        {0, 3, -1, "Invalid array access: v[-1] out of allowed range (0:3)"},
        {3, 0, 4, "Invalid array access: v[4] out of allowed range (3:0)"},
        {3, 0, -1, "Invalid array access: v[-1] out of allowed range (3:0)"},
        {-2, 2, -3, "Invalid array access: v[-3] out of allowed range (-2:2)"},
    };
    for (const auto &c : cases) {
        ArrayPtr a = real("v", c.l, c.r);
        SCOPED_TRACE(c.text);
        // A rejected index yields -1, the value that the accessors and references treat as "no
        // element".
        EXPECT_EQ(VKR_getArrayIndex(a.get(), 0, 1, c.index), -1);
        EXPECT_EQ(takeError(), c.text);
#if VKR_NEWER_RELEASE
        // The one-dimensional shortcut must report the same text and return the same -1 as the
        // general form.
        EXPECT_EQ(VKR_getArrayIndex_1(a.get(), c.index), -1);
        EXPECT_EQ(takeError(), c.text);
#endif
        // Both ends themselves pass.
        EXPECT_EQ(VKR_getArrayIndex(a.get(), 0, 1, c.l), c.l < c.r ? 0 : std::abs(c.l - c.r));
        // The lower bound maps to slot 0 and the upper one to the last slot. For (3:0) that puts
        // the right end at 0 and the left end at 3.
        EXPECT_EQ(VKR_getArrayIndex(a.get(), 0, 1, c.r), c.l < c.r ? std::abs(c.l - c.r) : 0);
        EXPECT_TRUE(quiet());
    }
}

TEST_F(Arrays, MultiDimensionalAndDimensionCountErrors)
{
    ArrayPtr coef(VKR_createArray(VKR_REAL_ARRAY, "coef", sim.si()));
    // The dimensions are (0:3) and (5:1). The message leaves the brackets of the valid index empty
    // and numbers dimensions from 1, so a 7 in the second place reads coef[][7] and dimension (2).
    VKR_setArrayBoundLists(coef.get(), 2, 0, 3, 5, 1);
    EXPECT_EQ(VKR_getArrayIndex(coef.get(), 0, 2, 1, 7), -1);
    EXPECT_EQ(takeError(), "Invalid array access: coef[][7] out of allowed range (5:1) for dimension (2)");
    EXPECT_EQ(VKR_getArrayIndex(coef.get(), 0, 2, 9, 3), -1);
    EXPECT_EQ(takeError(), "Invalid array access: coef[9][] out of allowed range (0:3) for dimension (1)");
    // A wrong number of indices is reported as such, although 2 would be valid in the first
    // dimension.
    EXPECT_EQ(VKR_getArrayIndex(coef.get(), 0, 1, 2), -1);
    EXPECT_EQ(takeError(), "Invalid array access: coef has 2 dimensions but 1 were given.");
}

TEST_F(Arrays, OverlongNameIsCutToTheMessageBuffer)
{
    // The name alone exceeds the message length. What remains is 2047 characters, and with the
    // terminator this makes 2048.
    std::string name(3000, 'n');
    ArrayPtr a = real(name.c_str(), 0, 1);
    VKR_getArrayIndex(a.get(), 0, 1, 5);
    std::string text = takeError();
    EXPECT_EQ(text.size(), 2047u);
    // rfind with start position 0 can only match at the beginning, so this is a prefix test.
    EXPECT_EQ(text.rfind("Invalid array access: nnn", 0), 0u);
}

TEST_F(Arrays, ReferenceAfterBoundsErrorReportsAndContinues)
{
    ArrayPtr a = real("a", 0, 2);
    VKR_initRealArray(a.get(), 3, 1.0, 2.0, 3.0);
    // Filling the array may set the flag; it is cleared here so that the check below shows the
    // effect of the failed reference alone.
    a->_changed = 0;
    // What generated code does for a[9] = 5: index, then write through the reference.
    double *p = VKR_realRef(a.get(), VKR_getArrayIndex(a.get(), 0, 1, 9));
    EXPECT_EQ(takeError(), "Invalid array access: a[9] out of allowed range (0:2)");
    ASSERT_NE(p, nullptr);
    // The pointer is usable but lies outside the elements, so the write that follows can't damage
    // the array.
    EXPECT_TRUE(p < a->_data._pReal || p >= a->_data._pReal + a->_dataLen);
    EXPECT_EQ(*p, 0.0);   // a read through it gives 0
    *p = 5.0;
    EXPECT_EQ(reals(a.get()), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(a->_changed, 0u);
    // The next reference after an error reads 0 again.
    EXPECT_EQ(*VKR_realRef(a.get(), -1), 0.0);
    // The getter also turns -1 into 0, so a failed index can be passed on to either kind of
    // access.
    EXPECT_EQ(VKR_getArrayReal(a.get(), -1), 0.0);

    ArrayPtr b = integer("b", 0, 1);
    VKR_initIntArray(b.get(), 2, 7, 8);
    // The integer reference follows the same path: -4 is reported, -1 is passed on, and the write
    // of 99 leaves both elements alone.
    int32_t *q = VKR_intRef(b.get(), VKR_getArrayIndex(b.get(), 0, 1, -4));
    EXPECT_EQ(takeError(), "Invalid array access: b[-4] out of allowed range (0:1)");
    *q = 99;
    EXPECT_EQ(ints(b.get()), (std::vector<int32_t>{7, 8}));

    // A valid reference writes the element and marks the change.
    b->_changed = 0;
    *VKR_intRef(b.get(), 1) = 9;
    EXPECT_EQ(ints(b.get()), (std::vector<int32_t>{7, 9}));
    EXPECT_EQ(b->_changed, 1u);
}

TEST_F(Arrays, AccessOutsideStorageAndChangedFlag)
{
    ArrayPtr a = real("a", 0, 2);
    a->_changed = 0;
    // The array has slots 0 to 2. The getter and setter accept slots on either side: reads give 0,
    // writes are dropped and leave the flag clear. None of this is reported, since messages come
    // from the index calculation.
    EXPECT_EQ(VKR_getArrayReal(a.get(), -1), 0.0);
    EXPECT_EQ(VKR_getArrayReal(a.get(), 3), 0.0);
    VKR_setArrayReal(a.get(), -1, 1.0);
    VKR_setArrayReal(a.get(), 3, 1.0);
    EXPECT_EQ(a->_changed, 0u);
    // Fresh elements hold 0.0, so this write changes nothing and the flag stays clear.
    VKR_setArrayReal(a.get(), 1, 0.0);   // same value
    EXPECT_EQ(a->_changed, 0u);
    VKR_setArrayReal(a.get(), 1, 2.5);
    EXPECT_EQ(a->_changed, 1u);
    EXPECT_EQ(VKR_getArrayReal(a.get(), 1), 2.5);
    // Puts a NaN in place first, then clears the flag, so that the second write is NaN over NaN.
    VKR_setArrayReal(a.get(), 2, kNaN);
    a->_changed = 0;
    VKR_setArrayReal(a.get(), 2, kNaN);   // NaN over NaN differs
    EXPECT_EQ(a->_changed, 1u);
    a->_changed = 0;
    VKR_realRef(a.get(), 0);              // a reference marks unconditionally
    EXPECT_EQ(a->_changed, 1u);

#if VKR_NEWER_RELEASE
    // The integer accessors repeat the pattern: slot 2 is outside (0:1), writing 0 over 0 is no
    // change, and writing 4 over 0 is one.
    ArrayPtr b = integer("b", 0, 1);
    b->_changed = 0;
    EXPECT_EQ(VKR_getArrayInt(b.get(), 2), 0);
    VKR_setArrayInt(b.get(), 2, 4);
    VKR_setArrayInt(b.get(), 0, 0);
    EXPECT_EQ(b->_changed, 0u);
    VKR_setArrayInt(b.get(), 0, 4);
    EXPECT_EQ(VKR_getArrayInt(b.get(), 0), 4);
    EXPECT_EQ(b->_changed, 1u);
#endif
    EXPECT_TRUE(quiet());
}

TEST_F(Arrays, ConversionsOfAssignmentAndValueLists)
{
    ArrayPtr r = real("r", 0, 1);
    VKR_initRealArray(r.get(), 2, 2.5, -2.5);
    ArrayPtr i = integer("i", 0, 1);
    // Array assignment from real to integer rounds halves away from zero, so 2.5 becomes 3 and
    // -2.5 becomes -3. Value lists, tested next, truncate the same numbers instead.
    VKR_assignArray(i.get(), r.get());
    EXPECT_EQ(ints(i.get()), (std::vector<int32_t>{3, -3}));   // nearest integer

    double items[] = {2.5, -2.5};
    // dataType tells which pointer of the buffer is read, so it has to be switched together with
    // the pointer below. The length of 2 is kept for the later uses.
    VKR_Data e{};
    e.dataType = VKR_REAL_DATA;
    e.arrayLen = 2;
    e.data.pReal = items;
    VKR_initIntArrayByConcat(i.get(), e);
    EXPECT_EQ(ints(i.get()), (std::vector<int32_t>{2, -2}));   // truncated
    EXPECT_EQ(items[0], 2.5);                                  // item buffer untouched

    int32_t vals[] = {7, -1};
    e.dataType = VKR_INT_DATA;
    e.data.pInt = vals;
    VKR_initRealArrayByConcat(r.get(), e);
    EXPECT_EQ(reals(r.get()), (std::vector<double>{7.0, -1.0}));

    // Out-of-range reals truncate without undefined behaviour.
    VKR_initRealArray(i.get(), 2, 1e300, kNaN);
    // Both the huge value and NaN end up as INT32_MIN.
    EXPECT_EQ(ints(i.get()), (std::vector<int32_t>{INT32_MIN, INT32_MIN}));

    ArrayPtr fresh(VKR_createArray(VKR_REAL_ARRAY, "f", sim.si()));
    // The array has no bounds yet and gets them from the list length: 2 items give (0:1). The
    // buffer still holds integers, which are converted to real.
    VKR_initAndSetBoundsOfRealArrayByConcat(fresh.get(), e);
    EXPECT_EQ(fresh->_pLeftBounds[0], 0);
    EXPECT_EQ(fresh->_pRightBounds[0], 1);
    EXPECT_EQ(reals(fresh.get()), (std::vector<double>{7.0, -1.0}));
    EXPECT_TRUE(quiet());
}

TEST_F(Arrays, AssignmentFollowsDeclaredDirection)
{
    ArrayPtr src = real("s", 0, 3);
    VKR_initRealArray(src.get(), 4, 1.0, 2.0, 3.0, 4.0);
    // Assignment pairs positions from the left, not equal indices. The source's first value goes
    // to d[3], the last slot, so storage reads 4, 3, 2, 1.
    ArrayPtr down = real("d", 3, 0);
    VKR_assignArray(down.get(), src.get());
    EXPECT_EQ(reals(down.get()), (std::vector<double>{4, 3, 2, 1}));
    // Bounds (1:4) differ from the source's (0:3), but the positions still match one to one.
    ArrayPtr shifted = real("u", 1, 4);
    shifted->_changed = 0;
    VKR_assignArray(shifted.get(), src.get());
    EXPECT_EQ(reals(shifted.get()), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(shifted->_changed, 1u);
    // Repeats the assignment with a clear flag, to show that equal values don't count as a change.
    shifted->_changed = 0;
    VKR_assignArray(shifted.get(), src.get());    // nothing differs
    EXPECT_EQ(shifted->_changed, 0u);
    // An unbounded destination takes the source's shape.
    ArrayPtr unb(VKR_createArray(VKR_INT_ARRAY, "x", sim.si()));
    // Bounds and values come from the source, direction included, while the destination stays an
    // integer array and converts the reals.
    VKR_assignArray(unb.get(), down.get());
    EXPECT_EQ(unb->_pLeftBounds[0], 3);
    EXPECT_EQ(ints(unb.get()), (std::vector<int32_t>{4, 3, 2, 1}));
    // A shorter destination takes the first positions.
    ArrayPtr small = real("sm", 0, 1);
    VKR_assignArray(small.get(), src.get());
    EXPECT_EQ(reals(small.get()), (std::vector<double>{1, 2}));
    // Assigning an array to itself must pass without a report.
    VKR_assignArray(small.get(), small.get());
    EXPECT_TRUE(quiet());
}

TEST_F(Arrays, RebindingKeepsOrRenewsStorage)
{
    ArrayPtr a = real("a", 0, 9);
    // Slot k holds k + 1, so surviving elements can be told from cleared ones.
    for (int k = 0; k < 10; ++k)
        VKR_setArrayReal(a.get(), k, k + 1.0);
    // Going from 10 to 5 elements keeps the first five values.
    VKR_setArrayBounds(a.get(), 0, 4);
    EXPECT_EQ(reals(a.get()), (std::vector<double>{1, 2, 3, 4, 5}));
    // Growing from 5 to 8 starts over with zeros. The values 6 to 8 don't come back, even though
    // the array once held 10 elements.
    VKR_setArrayBounds(a.get(), 0, 7);
    EXPECT_EQ(reals(a.get()), std::vector<double>(8, 0.0));
    VKR_resetArray(a.get());
    EXPECT_EQ(a->_changed, 1u);
}

TEST_F(Arrays, BoundsBeyondInt32ElementCountAreRejected)
{
    ArrayPtr a(VKR_createArray(VKR_REAL_ARRAY, "huge", sim.si()));
    // The range covers 2^32 indices, more than an int32_t length can hold. The call reports this
    // as lack of memory and leaves the length at 0.
    VKR_setArrayBounds(a.get(), INT32_MIN, INT32_MAX);
    EXPECT_EQ(sim.messageTexts(2), (std::vector<std::string>{"Out of memory."}));
    EXPECT_EQ(a->_dataLen, 0);
    sim.messages.clear();
    sim.controls.clear();
    // Indexing at the ends stays defined; nothing lies in the storage.
    EXPECT_EQ(VKR_getArrayIndex(a.get(), 0, 1, INT32_MIN), 0);
    // The bounds are on record, so the getter's bounds assertion passes, but with a length of 0
    // even slot 0 is outside and reads as 0.
    EXPECT_EQ(VKR_getArrayReal(a.get(), 0), 0.0);
}

TEST_F(Arrays, RangeCheck)
{
    ArrayPtr a = real("a", 0, 2);
    VKR_initRealArray(a.get(), 3, 1.0, 2.0, 3.0);
    // A round bracket excludes its limit and a square one includes it. The element 1.0 fails
    // against "(1", and further down 3.0 fails against "3)". One failing element makes the result
    // 0.
    EXPECT_EQ(VKR_checkArrayRange(a.get(), '(', 1.0, 3.0, ']'), 0);
    EXPECT_EQ(VKR_checkArrayRange(a.get(), '[', 1.0, 3.0, ']'), 1);
    EXPECT_EQ(VKR_checkArrayRange(a.get(), '[', 1.0, 3.0, ')'), 0);
    // Replaces the 1.0 that failed against "(1" above. The same range now passes, which shows that
    // a NaN doesn't count as out of range.
    VKR_setArrayReal(a.get(), 0, kNaN);
    EXPECT_EQ(VKR_checkArrayRange(a.get(), '(', 1.0, 3.0, ']'), 1);
    ArrayPtr i = integer("i", 0, 1);
    // Integer elements are compared with real limits under the same bracket rule: -1 passes "[-1"
    // and fails "(-1".
    VKR_initIntArray(i.get(), 2, -1, 5);
    EXPECT_EQ(VKR_checkArrayRange(i.get(), '[', -1.0, 5.0, ']'), 1);
    EXPECT_EQ(VKR_checkArrayRange(i.get(), '(', -1.0, 5.0, ']'), 0);
    ArrayPtr empty(VKR_createArray(VKR_REAL_ARRAY, "e", sim.si()));
    // With no elements nothing can fail, so the result is 1 even for a range that admits no value.
    EXPECT_EQ(VKR_checkArrayRange(empty.get(), '(', 0.0, 0.0, ')'), 1);
    // Other bracket characters stop the process. Death tests run the call in a child process, so
    // this one carries on; the pattern is a regular expression, hence the escaped brackets.
    EXPECT_DEATH(VKR_checkArrayRange(a.get(), '<', 0.0, 1.0, ']'), "leftParen == '\\['");
    EXPECT_DEATH(VKR_checkArrayRange(a.get(), '[', 0.0, 1.0, '>'), "rightParen == '\\]'");
}

TEST(BitRanges, ReadAndWrite)
{
    // The selected bits are moved down to bit 0 without sign extension: the top four bits of -1
    // give 15. The two limits may come in either order.
    EXPECT_EQ(extractBits(-1, MIN_MAX_RANGE, 31, 28), 15);
    EXPECT_EQ(extractBits(-1, MIN_MAX_RANGE, 28, 31), 15);
    // The second selector is a width here. Base 4 going up 8 bits and base 11 going down 8 bits
    // both name bits 4 to 11, which hold 0x67.
    EXPECT_EQ(extractBits(0x12345678, BASE_PLUS_RANGE, 4, 8), 0x67);
    EXPECT_EQ(extractBits(0x12345678, BASE_MINUS_RANGE, 11, 8), 0x67);
    // A full selection of 32 bits has to work as well, where a plain shift of 1 by the width would
    // be undefined.
    EXPECT_EQ(extractBits(-1, MIN_MAX_RANGE, 0, 31), -1);
    int32_t w = 0;
    // Only as many low bits of the value are used as the range holds: 0xFF into bits 7 to 4 gives
    // 0xF0. The return value tells whether the word changed, so writing the same bits again gives
    // false.
    EXPECT_TRUE(setBits(&w, 0xFF, MIN_MAX_RANGE, 7, 4));
    EXPECT_EQ(w, 0xF0);
    EXPECT_FALSE(setBits(&w, 0xF, MIN_MAX_RANGE, 4, 7));
    EXPECT_TRUE(setBits(&w, 1, MIN_MAX_RANGE, 31, 31));
    EXPECT_EQ(static_cast<uint32_t>(w), 0x800000F0u);
    // Extreme selectors are not tested, and stay defined.
    (void)extractBits(5, BASE_PLUS_RANGE, INT32_MAX, INT32_MAX);
    (void)extractBits(5, BASE_MINUS_RANGE, INT32_MIN, INT32_MAX);
    // Without a range type there are no bits to select; callers must deal with NO_RANGE before
    // they get here.
    EXPECT_DEATH(extractBits(1, NO_RANGE, 0, 1), "rangeType == MIN_MAX_RANGE");
}

TEST_F(Arrays, GenericIntegerAccessWithBitSelects)
{
    ArrayPtr a = integer("w", 0, 3);
    // The arguments are the value, the range type, the count of selectors and the selectors. One
    // selector more than the array has dimensions is a bit number, so this sets bit 5 of element
    // 2, giving 32.
    VKR_setArrayIntGeneric(a.get(), 1, NO_RANGE, 2, 2, 5);      // w[2][5] = 1
    EXPECT_EQ(ints(a.get()), (std::vector<int32_t>{0, 0, 32, 0}));
    EXPECT_EQ(VKR_getArrayIntGeneric(a.get(), NO_RANGE, 2, 2, 5), 1);
    EXPECT_EQ(VKR_getArrayIntGeneric(a.get(), NO_RANGE, 2, 2, 37), 1);  // shift modulo 32
    // With a range, the last two selectors are the bit limits: 0xAB goes to bits 15 to 8 of
    // element 1, which becomes 0xAB00.
    VKR_setArrayIntGeneric(a.get(), 0xAB, MIN_MAX_RANGE, 3, 1, 15, 8);
    EXPECT_EQ(VKR_getArrayIntGeneric(a.get(), NO_RANGE, 1, 1), 0xAB00);
    EXPECT_EQ(VKR_getArrayIntGeneric(a.get(), MIN_MAX_RANGE, 3, 1, 8, 15), 0xAB);
    // A single selector on this one-dimensional array addresses the whole element, sign included.
    // Bit 31 of -7 then reads as 1, not -1.
    VKR_setArrayIntGeneric(a.get(), -7, NO_RANGE, 1, 3);
    EXPECT_EQ(VKR_getArrayIntGeneric(a.get(), NO_RANGE, 1, 3), -7);
    EXPECT_EQ(VKR_getArrayIntGeneric(a.get(), NO_RANGE, 2, 3, 31), 1);
    a->_changed = 0;
    VKR_setArrayIntGeneric(a.get(), 1, NO_RANGE, 2, 2, 5);      // already set
    EXPECT_EQ(a->_changed, 0u);
    EXPECT_TRUE(quiet());

    // An index error reports, reads 0 and writes nothing.
    EXPECT_EQ(VKR_getArrayIntGeneric(a.get(), MIN_MAX_RANGE, 3, 4, 0, 3), 0);
    EXPECT_EQ(takeError(), "Invalid array access: w[4] out of allowed range (0:3)");
    VKR_setArrayIntGeneric(a.get(), 1, NO_RANGE, 1, -1);
    EXPECT_EQ(takeError(), "Invalid array access: w[-1] out of allowed range (0:3)");
    // The elements are as they were before the two failed accesses.
    EXPECT_EQ(ints(a.get()), (std::vector<int32_t>{0, 0xAB00, 32, -7}));
#if !VKR_NEWER_RELEASE
    // The older release reads and writes integer elements in this form.
    VKR_setArrayInt(a.get(), 3, NO_RANGE, 1, 0);
    EXPECT_EQ(VKR_getArrayInt(a.get(), NO_RANGE, 1, 0), 3);
    // Element 0 holds 3, so its bit 1 is 1.
    EXPECT_EQ(VKR_getArrayInt(a.get(), NO_RANGE, 2, 0, 1), 1);
#endif
}

TEST_F(Arrays, DuplicatesAndTemporaries)
{
    ArrayPtr src(VKR_createArrayVar(VKR_REAL_ARRAY, "p", sim.si()));
    VKR_setArrayBounds(src.get(), 2, 0);
    VKR_initRealArray(src.get(), 3, 1.0, 2.0, 3.0);
    // The copy takes over name, bounds and values but has storage of its own, so later writes to
    // one don't reach the other.
    ArrayPtr dup(VKR_duplicateArray(src.get()));
    EXPECT_STREQ(dup->_pName, "p");
    EXPECT_EQ(dup->_pLeftBounds[0], 2);
    EXPECT_EQ(reals(dup.get()), reals(src.get()));
    EXPECT_NE(dup->_data._pReal, src->_data._pReal);
    EXPECT_EQ(VKR_cloneArray(nullptr), nullptr);
    ArrayPtr cl(VKR_cloneArray(src.get()));
    EXPECT_EQ(reals(cl.get()), reals(src.get()));

    ArrayPtr m(VKR_createArray(VKR_INT_ARRAY, "m", sim.si()));
    VKR_setArrayBoundLists(m.get(), 2, 0, 1, 4, 2);
    // The array has two dimensions, so both selectors are indices here: m[1][3] = 5, with no bit
    // select.
    VKR_setArrayIntGeneric(m.get(), 5, NO_RANGE, 2, 1, 3);
    // A temporary takes the type and bounds of its model but not the values: the 5 stored above is
    // gone and all 2 * 3 elements are 0.
    ArrayPtr t(VKR_createTempArray(m.get(), "t"));
    EXPECT_STREQ(t->_pName, "t");
    EXPECT_EQ(t->_arrayType, VKR_INT_ARRAY);
    EXPECT_EQ(t->_numDims, 2);
    EXPECT_EQ(t->_pRightBounds[1], 2);
    EXPECT_EQ(ints(t.get()), std::vector<int32_t>(6, 0));
}

// Mixed-signal element rows 7 (real) and 8 (integer) of a fake table.
struct DigitalFake {
    // Takes the place of the host's element reader. It records the call and returns 100 * id +
    // index, so each value shows which array and element it was read for: id 4 and index 2 give
    // 402.
    static double realElement(VKR_DeviceInst *, VKR_ContribLoader *, int32_t owner, int32_t id, RangeTypeE rt,
                              int32_t n, ...)
    {
        va_list ap;
        va_start(ap, n);
        // Reads one variable argument only, which is enough for a one-dimensional array; n records
        // how many the caller announced.
        int32_t v = va_arg(ap, int32_t);
        va_end(ap);
        calls.push_back({owner, id, rt, n, v});
        return 100.0 * id + v;
    }
    struct Call {
        int32_t owner, id, rt, n, v;
    };
    // Static because the table holds a plain function pointer with no object behind it. The list
    // outlives a test, so it is cleared before use.
    static inline std::vector<Call> calls;
};

TEST_F(Arrays, DigitalArrayRefreshFromTheMixedSignalTable)
{
    host::Instance inst(sim, nullptr, host::InstanceSpec{});
    host::Loader ldr(sim);
    VKR_AMS_ContribLoader ams{};
    // The table stores entries under one general function type, hence the cast. The loader keeps
    // only the address of this local table, so the table must live as long as the refresh calls.
    ams.rows[7] = reinterpret_cast<VKR_HostFn>(&DigitalFake::realElement);
    ldr.rawSlots().pAMS = &ams;

    ArrayPtr d(digitalArray(4, 9, inst.raw(), "dig", 2, 0));
    EXPECT_EQ(d->_digID, 4);
    EXPECT_EQ(d->_digOwner, 9);
    EXPECT_EQ(d->_arrayType, VKR_REAL_ARRAY);
    d->_changed = 0;
    DigitalFake::calls.clear();
    // Reads each element through the table, lowest index first, although the array is declared
    // (2:0).
    doSyncDigitalArray(d.get(), inst.raw(), ldr.raw());
    // ASSERT rather than EXPECT, because the next lines index into the list of calls.
    ASSERT_EQ(DigitalFake::calls.size(), 3u);
    EXPECT_EQ(DigitalFake::calls[0].v, 0);   // ascending index order
    EXPECT_EQ(DigitalFake::calls[2].v, 2);
    EXPECT_EQ(DigitalFake::calls[0].owner, 9);
    EXPECT_EQ(DigitalFake::calls[0].id, 4);
    EXPECT_EQ(DigitalFake::calls[0].rt, NO_RANGE);
    EXPECT_EQ(DigitalFake::calls[0].n, 1);
    EXPECT_EQ(reals(d.get()), (std::vector<double>{400, 401, 402}));
    EXPECT_EQ(d->_changed, 1u);
    d->_changed = 0;
    // The fake returns the same values again, so this refresh must leave the flag clear.
    doSyncDigitalArray(d.get(), inst.raw(), ldr.raw());
    EXPECT_EQ(d->_changed, 0u);

    // An array with a digital id is refused where an analog one is required, and a negative id is
    // refused at creation.
    EXPECT_DEATH(analogArray(d.get()), "pArray->_digID == -1");
    EXPECT_DEATH(digitalArray(-1, 0, inst.raw(), "x", 0, 1), "digID >= 0");
}

TEST_F(Arrays, CallerErrorsStopThroughAssertions)
{
    ArrayPtr r = real("r", 0, 1);
    ArrayPtr unb(VKR_createArray(VKR_REAL_ARRAY, "u", sim.si()));
    // Unlike -1, which stands for an index error already reported, a slot past the end of the
    // storage is a mistake of the caller and stops the process. The setter and getter ignore such
    // a slot.
    EXPECT_DEATH(VKR_realRef(r.get(), 2), "indx >= 0 && indx < pArray->_dataLen");
    EXPECT_DEATH(VKR_intRef(r.get(), 0), "pArray->_arrayType == VKR_INT_ARRAY");
    // Reading an array whose bounds were never set is stopped as well, unlike a bounded one with
    // no storage.
    EXPECT_DEATH(VKR_getArrayReal(unb.get(), 0), "pArray->_boundsSet");
    ArrayPtr m(VKR_createArray(VKR_REAL_ARRAY, "m", sim.si()));
    VKR_setArrayBoundLists(m.get(), 2, 0, 1, 0, 1);
    // A value list has no defined order over several dimensions here; it is accepted for
    // one-dimensional arrays only.
    EXPECT_DEATH(VKR_initRealArray(m.get(), 1, 1.0), "pArray->_numDims == 1");
    VKR_Data empty{};
    // Bounds can't be derived from an empty list.
    EXPECT_DEATH(VKR_initAndSetBoundsOfRealArrayByConcat(unb.get(), empty), "e.arrayLen > 0");
}

} // namespace
