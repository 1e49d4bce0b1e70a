// The runtime's loader tables and null rows, the right-hand-side-only
// loader copy and the per-load instance records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "fake_host.h"
#include "vkr/events.h"
#include "vkr/loaders.h"
#include "vkr/memory.h"

namespace {

using Word = const void *;

// Reads the loader as an array of 8-byte words, so function and data pointers can be compared
// alike. The record is 272 bytes, which makes n valid from 0 to 33. memcpy avoids reading a
// function pointer through a pointer of another type.
Word slot(const VKR_ContribLoader &l, int n)
{
    Word w;
    std::memcpy(&w, reinterpret_cast<const unsigned char *>(&l) + 8 * n, sizeof w);
    return w;
}

// Turns a function of any signature into the same plain word that slot() returns, so the two can
// be compared directly.
template <typename F>
Word addr(F *f)
{
    return reinterpret_cast<Word>(f);
}

// The right-hand-side-only copy of src: slots 3 to 6, 9 and 12 replaced by
// null rows, every other slot equal to the source's.
VKR_ContribLoader expectPureRhsCopyOf(const VKR_ContribLoader &src)
{
    VKR_ContribLoader dst;
    // The fill pattern exposes a slot that the copy forgot to write: it would read as 0xAB bytes
    // instead of the expected word.
    std::memset(&dst, 0xAB, sizeof dst);
    EXPECT_EQ(VKR_getPureRhsLoader(&dst, &src), &dst);
    for (int n = 0; n < 34; ++n) {
        // The source's own word is the default expectation, nulls included; only the six replaced
        // slots override it.
        Word expected = slot(src, n);
        if (n >= 3 && n <= 6)
            expected = addr(&VKR_NullLoad);
        else if (n == 9)
            expected = addr(&VKR_NullLoadDelay_dwrt);
        else if (n == 12)
            expected = addr(&VKR_NullLoadZ_Transform_dwrt);
        EXPECT_EQ(slot(dst, n), expected) << "slot " << n;
    }
    // The copy is returned so that callers can check more slots. EXPECT failures do not stop the
    // function, so it is returned even after a mismatch.
    return dst;
}

} // namespace

TEST(StaticCheckLoader, SlotContents)
{
    const VKR_ContribLoader &l = VKR_StaticCheckLoader;
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(slot(l, n), addr(&VKR_NullLoad)) << n;
    EXPECT_EQ(slot(l, 7), addr(&VKR_NullLoadRhsAC));
    EXPECT_EQ(slot(l, 8), addr(&VKR_NullLoadDelay));
    EXPECT_EQ(slot(l, 9), addr(&VKR_NullLoadDelay_dwrt));
    EXPECT_EQ(slot(l, 15), addr(&VKR_noStrobe));
    EXPECT_EQ(slot(l, 16), addr(&VKR_noStrobe));
    EXPECT_EQ(slot(l, 17), addr(&VKR_NullReportDiscontinuity));
    EXPECT_EQ(slot(l, 18), addr(&VKR_NullDoBoundStep));
    EXPECT_EQ(slot(l, 24), addr(&VKR_NullGetTime));
    EXPECT_EQ(slot(l, 26), addr(&VKR_NullGetFreq));
    // Slot 31 holds the address of a data table, the mixed-signal rows, not of a function.
    EXPECT_EQ(slot(l, 31), static_cast<Word>(&DefaultAMS_ContribLoader));
    // With the slots named above, this list and the next one account for all 34 slots: 16 known
    // addresses, 12 nulls and 6 that can only be checked for being set.
    for (int n : {0, 10, 11, 12, 14, 20, 21, 25, 27, 30, 32, 33})
        EXPECT_EQ(slot(l, n), nullptr) << n;
    for (int n : {13, 19, 22, 23, 28, 29})
        EXPECT_NE(slot(l, n), nullptr) << n; // file-local static-check rows
}

TEST(StaticCheckLoader, AnswersOfAStaticCheckPoint)
{
    VKR_ContribLoader *l = &VKR_StaticCheckLoader;
    VKR_StateVar sv;
    std::memset(&sv, 0, sizeof sv);
    sv.svId = 12;
    EXPECT_EQ(l->pGetSol(&sv, l, nullptr), 0.0);
    // A static check counts as an initial step and not as a final one. VKR_NullIsInitialStep
    // answers 0, so it could not serve in this slot.
    EXPECT_EQ(l->pIsInitialStep(l, nullptr), 1);
    EXPECT_EQ(l->pIsFinalStep(l, nullptr), 0);
    for (int kind : {5, 7, 11, 12, 13, 14})
        EXPECT_EQ(l->pGetDefault(kind, l, nullptr), 0.0) << kind;
    // Checked both through the name mapping and as the literal 0x22 (bits 1 and 5), so a change in
    // either the loader or the mapping shows up.
    EXPECT_EQ(l->pGetAnalysisQueryMask(l, nullptr), VKR_DefaultFormAnalysisQueryMask(nullptr, 2, "dc", "static"));
    EXPECT_EQ(l->pGetAnalysisQueryMask(l, nullptr), 0x22u);
    EXPECT_EQ(l->pDoStrobe(), 0);
    EXPECT_EQ(l->pGetTime(l, nullptr), 0.0);
    EXPECT_EQ(l->pGetFreq(l, nullptr), 0.0);
    using CrossFn = int32_t (*)(VKR_EventDesc *, double, double, double, double, double, int32_t,
                                VKR_StateVar **, double *, uint32_t *, double, int32_t, int32_t,
                                VKR_ContribLoader *, VKR_DeviceInst *);
    double d = 0;
    uint32_t u = 0;
    // The slot is cast to the full signature before the call, since calling a function through a
    // type that does not match it is undefined. The alias must therefore follow any change to the
    // row's parameters.
    EXPECT_EQ(reinterpret_cast<CrossFn>(l->pCrossEventSignal)(nullptr, 0, 0, 0, 0, 0, 0, nullptr, &d, &u,
                                                              0, 0, 0, l, nullptr),
              0);
    // Loading through it changes nothing and needs no handles.
    double v = 1.0;
    // The handle argument is null, so a row that tried to write through it would crash; returning
    // at all is the check for these four calls.
    l->pLoadStaticRhs(1, nullptr, &v, l, nullptr);
    l->pLoadReactiveJacobian(1, nullptr, &v, l, nullptr);
    l->pDoBoundStep(5, l, nullptr, 1e-9);
    l->pReportDiscontinuity(0, l, nullptr, 1, nullptr);
}

TEST(PureRhsLoader, ReplacesExactlyTheJacobianAndDerivativeSlots)
{
    // Every slot of the source holds a distinct word so that a copied slot
    // cannot be confused with a replaced one.
    VKR_ContribLoader src;
    // The slots are filled as integers: slot 3 gets 0x1018 and slot 33 gets 0x1108. These are not
    // real function addresses, which is fine as long as the loader is only copied and compared,
    // never called.
    auto *words = reinterpret_cast<uintptr_t *>(&src);
    for (int n = 0; n < 34; ++n)
        words[n] = 0x1000 + 8 * static_cast<uintptr_t>(n);
    expectPureRhsCopyOf(src);
}

TEST(PureRhsLoader, OnTheStaticCheckLoaderKeepsItsNulls)
{
    // Slots 10 and 11 lie between the replaced slots 9 and 12 and must stay null. Slot 12 is null
    // in this source too, yet the copy gets VKR_NullLoadZ_Transform_dwrt there.
    const VKR_ContribLoader dst = expectPureRhsCopyOf(VKR_StaticCheckLoader);
    EXPECT_EQ(slot(dst, 10), nullptr);
    EXPECT_EQ(slot(dst, 11), nullptr);
}

TEST(NullRows, Answers)
{
    // These rows are called with null loader and instance pointers, so they must answer without
    // looking at either.
    EXPECT_EQ(VKR_NullGetSol(nullptr, nullptr, nullptr), 0.0);
    EXPECT_EQ(VKR_NullDoNoise(), 0);
    EXPECT_EQ(VKR_NullDoStrobe(), 0);
    EXPECT_EQ(VKR_NullIsInitialStep(nullptr, nullptr), 0);
    EXPECT_EQ(VKR_NullIsFinalStep(nullptr, nullptr), 0);
    EXPECT_EQ(VKR_NullGetTime(nullptr, nullptr), 0.0);
    EXPECT_EQ(VKR_NullGetFreq(nullptr, nullptr), 0.0);
    // An empty mask shares no bit with any event mask, so a step event asking this row would not
    // signal.
    EXPECT_EQ(VKR_NullGetAnalysisQueryMask(nullptr, nullptr), 0u);
    EXPECT_EQ(VKR_noStrobe(), 0);
    EXPECT_EQ(VKR_yesStrobe(), 1);
    // This row returns nothing, so the test only shows that it accepts null pointers and comes
    // back.
    VKR_NullLoadZ_Transform_dwrt(nullptr, nullptr, nullptr, nullptr, 1.0, 2.0);
}

TEST(DefaultAMS, NullMixedSignalRows)
{
    const VKR_AMS_ContribLoader &t = DefaultAMS_ContribLoader;
    // The rows are stored under a common type and can only be tested for null here; each is cast
    // to its own signature before it is called below.
    for (int r = 0; r < 10; ++r)
        EXPECT_NE(reinterpret_cast<Word>(t.rows[r]), nullptr) << r;
    EXPECT_EQ(t.pA2D_SM, nullptr);
    EXPECT_EQ(t.exportStride, 0);
    EXPECT_EQ(reinterpret_cast<Word>(t.pExportNet), nullptr);
    EXPECT_EQ(t.pExportCtx1, nullptr);
    EXPECT_EQ(t.pExportCtx2, nullptr);

    // The rows only need some loader to be passed; the static-check one is at hand.
    VKR_ContribLoader *l = &VKR_StaticCheckLoader;
    using EventRow = int32_t (*)(VKR_EventDesc *, double, VKR_ContribLoader *);
    using IntFromLogicRow = int32_t (*)(VKR_DeviceInst *, int32_t, VKR_ContribLoader *);
    using LogicRow = VKR_LogicValue (*)(int32_t, VKR_ContribLoader *);
    using RealRow = double (*)(int32_t, VKR_ContribLoader *);
    using ElemInt = int32_t (*)(VKR_DeviceInst *, VKR_ContribLoader *, int32_t, int32_t, int32_t, int32_t, ...);
    using ElemLogic = VKR_LogicValue (*)(VKR_DeviceInst *, VKR_ContribLoader *, int32_t, int32_t, int32_t,
                                         int32_t, ...);
    using ElemReal = double (*)(VKR_DeviceInst *, VKR_ContribLoader *, int32_t, int32_t, int32_t, int32_t, ...);

    EXPECT_EQ(reinterpret_cast<EventRow>(t.rows[0])(nullptr, 1.0, l), 0);
    EXPECT_EQ(reinterpret_cast<IntFromLogicRow>(t.rows[1])(nullptr, 3, l), 0);
    // The null logic value is one bit wide with no value or undefined bits set. A wholly zeroed
    // result would fail on the width.
    const VKR_LogicValue lv = reinterpret_cast<LogicRow>(t.rows[2])(3, l);
    EXPECT_EQ(lv.width, 1);
    EXPECT_EQ(lv.valueBits, 0);
    EXPECT_EQ(lv.undefBits, 0);
    EXPECT_EQ(reinterpret_cast<RealRow>(t.rows[3])(3, l), 0.0);
    // The element rows are variadic, so the pointer type must be as well. Only the four fixed
    // index arguments are passed here, with nothing in the variable part. Rows 4, 5 and 8 share
    // this signature.
    EXPECT_EQ(reinterpret_cast<ElemInt>(t.rows[4])(nullptr, l, 1, 2, 0, 3), 0);
    EXPECT_EQ(reinterpret_cast<ElemInt>(t.rows[5])(nullptr, l, 1, 2, 0, 3), 0);
    const VKR_LogicValue le = reinterpret_cast<ElemLogic>(t.rows[6])(nullptr, l, 1, 2, 0, 3);
    EXPECT_EQ(le.width, 1);
    EXPECT_EQ(le.valueBits, 0);
    EXPECT_EQ(le.undefBits, 0);
    EXPECT_EQ(reinterpret_cast<ElemReal>(t.rows[7])(nullptr, l, 1, 2, 0, 3), 0.0);
    EXPECT_EQ(reinterpret_cast<ElemInt>(t.rows[8])(nullptr, l, 1, 2, 0, 3), 0);
    EXPECT_EQ(reinterpret_cast<RealRow>(t.rows[9])(3, l), 0.0);
}

TEST(InstanceRecords, TerminateRequestIsCreatedOnceAndReset)
{
    fake::Sim sim;
    fake::Inst inst(sim);
    // The first call creates the record and stores it in the instance; the second finds it there
    // and returns the same pointer.
    VKR_TerminateRequest *req = VKR_GetTerminateRequest(inst.p());
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(inst.rec.pTerminateRequest, req);
    EXPECT_EQ(VKR_GetTerminateRequest(inst.p()), req);
    // Resetting sets the middle word to -1 and the others to 0, so clearing the record with zeros
    // would not be equivalent.
    VKR_InitTerminateRequest(req);
    EXPECT_EQ(req->w0, 0);
    EXPECT_EQ(req->w4, -1);
    EXPECT_EQ(req->w8, 0u);
    EXPECT_TRUE(sim.messages.empty());
    // The fake instance does not free its request, so the test has to.
    VKR_free(req);
}

namespace {
// Element node of a host time-control list: the two link words first.
struct ListElem {
    // Being the first member gives the link the same address as the whole element, so code that
    // holds only a node pointer can still release the element.
    VKR_TimeControlListNode link;
    VKR_StateVar *var;
};

// Appends before the sentinel of a circular list. In an empty list sentinel.prev is the sentinel
// itself, so the first assignment also sets its next. That assignment must come before
// sentinel.prev changes, or the old last node is lost. The element is allocated here and freed by
// VKR_InitTimeControlData.
void pushBack(VKR_TimeControlListNode &sentinel, VKR_StateVar *var)
{
    auto *e = new ListElem{{&sentinel, sentinel.prev}, var};
    sentinel.prev->next = &e->link;
    sentinel.prev = &e->link;
}
} // namespace

TEST(InstanceRecords, TimeControlReset)
{
    VKR_TimeControlData tc;
    // The fill makes a field that the reset skips stand out. The list pointers must then be
    // nulled, because the reset would otherwise follow the pattern as an address.
    std::memset(&tc, 0x5A, sizeof tc);
    tc.list1 = nullptr;
    tc.list2 = nullptr;
    VKR_InitTimeControlData(&tc);
    EXPECT_EQ(tc.d0, -1.0);
    EXPECT_EQ(tc.i8, 0);
    EXPECT_EQ(tc.d10, -1.0);
    EXPECT_EQ(tc.d18, -1.0);
    EXPECT_EQ(tc.d20, -1.0);
    EXPECT_EQ(tc.i28, -999);
    EXPECT_EQ(tc.list1, nullptr);
    EXPECT_EQ(tc.list2, nullptr);

    // Lists with elements end empty; their nodes are deleted (the leak
    // checker of the sanitizer build sees any that are not).
    VKR_TimeControlListNode s1{&s1, &s1}, s2{&s2, &s2};
    // Two elements in one list and one in the other, so that the reset has to walk past the first
    // node and handle both lists.
    pushBack(s1, nullptr);
    pushBack(s1, nullptr);
    pushBack(s2, nullptr);
    VKR_TimeControlListNode empty{&empty, &empty};
    tc.list1 = &s1;
    tc.list2 = &s2;
    VKR_InitTimeControlData(&tc);
    // An emptied sentinel points to itself in both directions. The sentinels are local variables
    // here, so the reset may delete only the elements, never the sentinel.
    EXPECT_EQ(s1.next, &s1);
    EXPECT_EQ(s1.prev, &s1);
    EXPECT_EQ(s2.next, &s2);
    EXPECT_EQ(s2.prev, &s2);
    EXPECT_EQ(tc.i28, -999);

    // Mixes an already empty list with a missing one: the sentinel is its own next, so there is
    // nothing to delete, and the null list is skipped.
    tc.list1 = &empty;
    tc.list2 = nullptr;
    VKR_InitTimeControlData(&tc);
    EXPECT_EQ(empty.next, &empty);
}
