// The newer release's byte stream of the further operator states, byte for
// byte against forms laid out by hand, round trips through the framing of
// a saved device state, and truncated or hostile streams.
#include "opstates_golden.h"
#include "vkr/opstates.h"

#if VKR_NEWER_RELEASE

namespace {

using ops3::Bytes;
using ops3::putF64;
using ops3::putI32;
using ops3::putText;

// Fixture for byte stream tests: the probe turns states into bytes and back, and the transition
// operators made by the tests stay in ops_ until the fixture is destroyed.
class Stream : public ops3::Ops3Test {
protected:
    void SetUp() override
    {
        Ops3Test::SetUp();
        probe = std::make_unique<ops3::StreamProbe>(sim);
    }
    void TearDown() override
    {
        // The probe was built from sim, so it goes before the base fixture is torn down.
        probe.reset();
        Ops3Test::TearDown();
    }
    VKR_OpBranch_transition *transition()
    {
        // Each call makes a new operator and records it, so a test may drop the pointer without
        // destroying the operator itself.
        ops_.push_back(VKR_createOpBranch_transition("_tr1", di(), 0.0));
        return ops_.back();
    }
    ~Stream() override
    {
        // This runs after TearDown, so the operators outlive the probe and every state a test has
        // read into.
        for (VKR_OpBranch_transition *op : ops_)
            VKR_destroyOpBranch_transition(op);
    }
    // A fresh transition state to read into, released by the caller.
    VKR_GenericOperatorState *freshTransitionState() { return VKR_transitionSaveState(transition()); }

    std::unique_ptr<ops3::StreamProbe> probe;
    std::vector<VKR_OpBranch_transition *> ops_;
};

TEST_F(Stream, SlewStateIsFiveDoubles)
{
    VKR_OpBranch_slew *s = VKR_createOpBranch_slew("_sl1", di());
    VKR_SlewSpec *p = s->_pSpec;
    p->_prevTime = 1.0;
    p->_prevExprVal = 2.0;
    p->_cacheTime = 3.0;
    p->_cacheExprVal = 4.0;
    p->_cacheDerivCoeff = 0.0;
    // The test does not free a state it hands to save, whereas the states it passes to restore
    // stay its own and are freed below.
    Bytes got = probe->save({VKR_slewSaveState(s)}).states;
    Bytes want;
    for (double v : {1.0, 2.0, 3.0, 4.0, 0.0})
        putF64(want, v);
    EXPECT_EQ(got, want);

    VKR_OpBranch_slew *r = VKR_createOpBranch_slew("_sl1", di());
    // Restoring takes two steps: the stream is read into a state that already exists, and that
    // state is then installed in the operator. Saving the fresh operator supplies the state to
    // read into.
    VKR_GenericOperatorState *st = VKR_slewSaveState(r);
    ASSERT_EQ(probe->restore(got, {st}), 1);
    VKR_slewRestoreState(r, st);
    freeSlewSpec(st);
    EXPECT_EQ(r->_pSpec->_prevTime, 1.0);
    EXPECT_EQ(r->_pSpec->_cacheExprVal, 4.0);
    st = VKR_slewSaveState(r);
    // One byte short, the fifth double is incomplete and the read must report 0.
    EXPECT_EQ(probe->restoreCut(got, got.size() - 1, {st}), 0);
    freeSlewSpec(st);
    VKR_destroyOpBranch_slew(s);
    VKR_destroyOpBranch_slew(r);
}

TEST_F(Stream, LastCrossingTravelsInTheModuleBlock)
{
    VKR_LastCrossing lc{di(), 1.0, 2.0, 3.0, 4.0, -1.0};
    // A last crossing is no operator state, so the state list is empty and the record is written
    // by a callback into the block instead.
    auto saved = probe->save({}, [&](VKR_DeviceInst *inst, int32_t *dir) { VKR_serializeLastCrossing(&lc, inst, dir); });
    Bytes want;
    for (double v : {1.0, 2.0, 3.0, 4.0, -1.0})
        putF64(want, v);
    // Only the five doubles are written, 40 bytes; the instance pointer at the front of the record
    // is left out.
    EXPECT_EQ(saved.block, want);

    VKR_LastCrossing back{di(), 0, 0, 0, 0, 0};
    ASSERT_EQ(probe->restore({}, {}, [&](VKR_DeviceInst *inst, int32_t *dir) { VKR_serializeLastCrossing(&back, inst, dir); },
                             saved.block),
              1);
    // The first and the last field are checked, so a field skipped or read twice in between would
    // show in the second one.
    EXPECT_EQ(back._prevTime, 1.0);
    EXPECT_EQ(back._lastNegCrossing, -1.0);
}

TEST_F(Stream, TransitionWithAnEmptyChain)
{
    VKR_OpBranch_transition *op = transition();
    ops3::fillTransitionSpec(op->_pSpec);
    Bytes got = probe->save({VKR_transitionSaveState(op)}).states;
    // The markers take 16 and 15 bytes, the count and the last index 4 each, which leaves 132
    // bytes for the fields.
    EXPECT_EQ(got.size(), 171u);
    EXPECT_EQ(got, ops3::transitionBytes("Transition_Begin", "Transition_List", 0, -1));

    VKR_GenericOperatorState *st = freshTransitionState();
    // The receiving state starts with two events, so the null pointers below prove that reading an
    // empty chain also removes what was there.
    ops3::setChain(reinterpret_cast<VKR_TransitionSpec *>(st), 2, 1); // replaced on reading
    ASSERT_EQ(probe->restore(got, {st}), 1);
    auto *s = reinterpret_cast<VKR_TransitionSpec *>(st);
    ops3::expectTransitionFields(s);
    EXPECT_EQ(s->_pPendingFirst, nullptr);
    EXPECT_EQ(s->_pPendingLast, nullptr);
    EXPECT_EQ(s->_pSpareEvents, nullptr);
    freeTransitionSpec(st);
}

// _pPendingLast the third of five events: ixPendingLast 2, and the third
// event read becomes the last pending one.
TEST_F(Stream, TransitionWithFiveEvents)
{
    VKR_OpBranch_transition *op = transition();
    ops3::fillTransitionSpec(op->_pSpec);
    ops3::setChain(op->_pSpec, 5, 2);
    Bytes got = probe->save({VKR_transitionSaveState(op)}).states;
    // Each event adds 44 bytes to the fixed part: 171 + 220 = 391.
    EXPECT_EQ(got.size(), 171u + 5 * 44);
    EXPECT_EQ(got, ops3::transitionBytes("Transition_Begin", "Transition_List", 5, 2));

    VKR_GenericOperatorState *st = freshTransitionState();
    ASSERT_EQ(probe->restore(got, {st}), 1);
    auto *s = reinterpret_cast<VKR_TransitionSpec *>(st);
    auto chain = ops3::chainOf(s);
    ASSERT_EQ(chain.size(), 5u);
    // The stream holds an index, not a pointer, so the reader has to find the node again while it
    // rebuilds the chain.
    EXPECT_EQ(s->_pPendingLast, chain[2]);
    for (int k = 0; k < 5; ++k)
        ops3::expectEvent(chain[k], k);
    EXPECT_EQ(chain[4]->_pNext, nullptr);
    freeTransitionSpec(st);

    // Markers are skipped, not compared.
    Bytes other = got;
    // Byte 0 starts the first marker, and byte 171 - 15 - 8 = 148 starts the second, whose 15
    // bytes end just before the count.
    other[0] = 'X';
    other[171 - 15 - 8] = 'Y';
    st = freshTransitionState();
    EXPECT_EQ(probe->restore(other, {st}), 1);
    freeTransitionSpec(st);
}

TEST_F(Stream, HostileEventCountReadsOnlyWhatTheStreamHolds)
{
    // The count says INT32_MAX, the stream holds one event: the read fails
    // after that event instead of allocating for the count.
    Bytes b = ops3::transitionBytes("Transition_Begin", "Transition_List", 1, 0);
    // Count and last index close the fixed part, so the count sits at byte 163 and the index at
    // 167.
    const size_t countAt = 171 - 8;
    const int32_t huge = INT32_MAX;
    std::memcpy(&b[countAt], &huge, 4);
    VKR_GenericOperatorState *st = freshTransitionState();
    EXPECT_EQ(probe->restore(b, {st}), 0);
    auto *s = reinterpret_cast<VKR_TransitionSpec *>(st);
    // The event read before the failure stays linked into the state, so freeing the state releases
    // it as well.
    EXPECT_EQ(ops3::chainOf(s).size(), 1u);
    freeTransitionSpec(st);

    // A negative count reads no events.
    Bytes neg = ops3::transitionBytes("Transition_Begin", "Transition_List", 0, -1);
    const int32_t minus = -5;
    std::memcpy(&neg[countAt], &minus, 4);
    st = freshTransitionState();
    // The read succeeds here, with 1: a negative count is taken as an empty chain and not as an
    // error.
    EXPECT_EQ(probe->restore(neg, {st}), 1);
    EXPECT_EQ(reinterpret_cast<VKR_TransitionSpec *>(st)->_pPendingFirst, nullptr);
    freeTransitionSpec(st);
}

// An ixPendingLast outside the chain would leave events pending without a
// last one; the reader parks the chain as spare events instead, and the
// operator goes on scheduling and firing normally.
TEST_F(Stream, PendingLastOutsideTheChainLeavesNothingPending)
{
    // With two events the valid indices are 0 and 1. The cases are the value an empty chain
    // writes, the first index past the end, and one far beyond it.
    for (int32_t ix : {-1, 2, 1000}) {
        Bytes b = ops3::transitionBytes("Transition_Begin", "Transition_List", 2, ix);
        VKR_GenericOperatorState *st = freshTransitionState();
        ASSERT_EQ(probe->restore(b, {st}), 1) << ix;
        auto *s = reinterpret_cast<VKR_TransitionSpec *>(st);
        EXPECT_EQ(s->_pPendingFirst, nullptr) << ix;
        EXPECT_EQ(s->_pPendingLast, nullptr) << ix;
        ASSERT_NE(s->_pSpareEvents, nullptr) << ix;
        // Both events must be kept: the first spare has a successor and that one ends the list.
        EXPECT_EQ(s->_pSpareEvents->_pNext->_pNext, nullptr) << ix;

        VKR_OpBranch_transition *op = transition();
        VKR_transitionRestoreState(op, st);
        freeTransitionSpec(st);
        // The restored operator is now driven. With 0.0 as the second number the new value 99.0
        // becomes the destination at this very time point.
        ldr->time = 20.0;
        VKR_transitionSetArg(op, L(), 99.0, 0.0, 1.0, 1.0, 0.0);
        VKR_transitionAcceptTimePoint(op, L());
        EXPECT_EQ(op->_pSpec->_destination, 99.0) << ix;
        // With 5.0 in that place the change to 98.0 is still waiting at 21.0, so the pending list
        // must have been started again from empty.
        VKR_transitionSetArg(op, L(), 98.0, 5.0, 1.0, 1.0, 0.0);
        ldr->time = 21.0;
        VKR_transitionAcceptTimePoint(op, L());
        EXPECT_NE(op->_pSpec->_pPendingLast, nullptr) << ix;
    }
}

TEST_F(Stream, EveryTruncatedTransitionStreamFails)
{
    const Bytes full = ops3::transitionBytes("Transition_Begin", "Transition_List", 2, 1);
    // Two events make 171 + 88 = 259 bytes, so the cuts run from 0 to 258 and fall inside every
    // marker, field and event. Each cut gets a fresh state, because a failed read may have changed
    // the one it was given.
    for (size_t n = 0; n < full.size(); ++n) {
        VKR_GenericOperatorState *st = freshTransitionState();
        EXPECT_EQ(probe->restoreCut(full, n, {st}), 0) << n;
        freeTransitionSpec(st);
    }
}

// A filter state: "\nzi", target and next sample time, the filter's two
// orders, the histories, then the inner transition in its own form.
TEST_F(Stream, ZiStateAndItsOrderCheck)
{
    // Builds a filter and takes samples at 0 and 1e-6, so that its coefficients are computed and a
    // save has something to return.
    auto filter = [&](std::vector<double> b) {
        VKR_OpBranch_zi *z = VKR_createOpBranch_zi("_zi1", di(), 0, 0, 0.0);
        VKR_ziInitArrayArg(z, realArray(b), realArray({1.0, -0.5}));
        VKR_ziFinalizeTopology(z, data(), 0);
        VKR_ziSetStamp(z, data());
        for (double t : {0.0, 1e-6}) {
            ldr->time = t;
            VKR_ziSetArg(z, L(), 1.0, 1e-6, 1e-9, 0.0);
            VKR_ziAcceptTimePoint(z, L());
        }
        return z;
    };
    VKR_OpBranch_zi *z = filter({1.0});
    // The inner transition is saved alone first; its bytes must reappear unchanged at the end of
    // the filter's own.
    const Bytes inner = probe->save({VKR_transitionSaveState(z->_pTransition)}).states;
    const Bytes got = probe->save({VKR_ziSaveState(z)}).states;
    Bytes want;
    putText(want, "\nzi");
    // With y[n] = x + 0.5 y[n-1] and x = 1 the outputs are 1.0 and then 1.5. The target is already
    // the second output, while y[0] in the history still holds the first.
    putF64(want, 1.5);
    putF64(want, z->_nextSampleTime);
    // The orders count coefficients: one for {1.0} and two for {1.0, -0.5}. They also give the
    // number of history values that follow.
    putI32(want, 1);
    putI32(want, 2);
    putF64(want, 1.0);                // x[0]
    for (double v : {1.0, 0.0})       // y[0], y[1]
        putF64(want, v);
    want.insert(want.end(), inner.begin(), inner.end());
    EXPECT_EQ(got, want);

    // Round trip into a filter of the same orders.
    VKR_OpBranch_zi *z2 = filter({1.0});
    ldr->time = 0.0;
    VKR_GenericOperatorState *st = VKR_ziSaveState(z2);
    ASSERT_EQ(probe->restore(got, {st}), 1);
    VKR_ziRestoreState(z2, st);
    st->free(st);
    // Saving the restored filter again must give the same bytes, which checks every stored field
    // at once, the inner transition included.
    EXPECT_EQ(probe->save({VKR_ziSaveState(z2)}).states, got);

    // A filter whose numerator order differs does not restore it.
    VKR_OpBranch_zi *z3 = filter({1.0, 0.0, 0.0});
    st = VKR_ziSaveState(z3);
    // Three numerator coefficients meet an order of 1 in the stream. The value is kept so that the
    // check after the failed read can show that the histories were not overwritten.
    const double x0 = reinterpret_cast<VKR_ziState *>(st)->_xHist[0];
    EXPECT_EQ(probe->restore(got, {st}), 0);
    EXPECT_EQ(reinterpret_cast<VKR_ziState *>(st)->_xHist[0], x0);
    st->free(st);

    // A filter without computed coefficients has no state and no bytes; a
    // null slot restores by clearing the flag.
    VKR_OpBranch_zi *z4 = VKR_createOpBranch_zi("_zi4", di(), 0, 0, 0.0);
    EXPECT_EQ(VKR_ziSaveState(z4), nullptr);
    EXPECT_TRUE(probe->save({VKR_ziSaveState(z4)}).states.empty());
    for (VKR_OpBranch_zi *f : {z, z2, z3, z4})
        VKR_destroyOpBranch_zi(f);
}

TEST_F(Stream, ZiStateWithoutHistoriesOrInnerTransition)
{
    VKR_OpBranch_zi fake{};
    VKR_ziState s{};
    s._opState = {VKR_ZI_STATE, serialize_ziState, nullptr};
    s._targetVal = 2.0;
    s._nextSampleTime = 3.0;
    s._pFilter = &fake;
    // The probe is given an allocated copy and not the object on the stack.
    auto *copy = static_cast<VKR_ziState *>(VKR_malloc(sizeof s, nullptr, nullptr, nullptr));
    *copy = s;
    Bytes got = probe->save({&copy->_opState}).states;
    Bytes want;
    putText(want, "\nzi");
    putF64(want, 2.0);
    putF64(want, 3.0);
    putI32(want, 0);
    putI32(want, 0);
    // That is 3 + 16 + 8 = 27 bytes. A null inner transition adds nothing and leaves no flag, so a
    // reader cannot tell from the bytes whether one should follow.
    EXPECT_EQ(got, want);
}

// Delay history: host values, "TimeValHist_Begin", presence, the history,
// "TimeValHist_End".
TEST_F(Stream, DelayHistoryWithAndWithoutItsTimeValues)
{
    VKR_OpBranch_delay *d = VKR_createOpBranch_delay("_d1", di());
    auto *dspec = reinterpret_cast<VKR_DelaySpec *>(d->_pHistory);
    // The history pointer is used as a VKR_DelaySpec from here on; the serialiser in its header
    // confirms the type before any field is written.
    EXPECT_EQ(dspec->_opState.serialize, &serializeDelaySpec);
    for (int i = 0; i < 4; ++i)
        dspec->_hostVals[i] = 1.0 + i;
    dspec->_hostVal5 = 5.0;
    Bytes head;
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0})
        putF64(head, v);

    // Without time values the presence word is 0 and the end marker follows directly, 76 bytes in
    // all.
    Bytes want = head;
    putText(want, "TimeValHist_Begin");
    putI32(want, 0);
    putText(want, "TimeValHist_End");
    EXPECT_EQ(probe->save({VKR_delaySaveState(d)}).states, want);

    // The capacity is 3 and wordA is 2, yet three pairs are expected below: the capacity decides
    // how many are written.
    dspec->_pHist = allocTimeValHist(3, sim.si(), 0.5);
    dspec->_pHist->wordA = 2;
    dspec->_pHist->wordB = 7;
    for (int i = 0; i < 3; ++i) {
        dspec->_pHist->pTimes[i] = 0.1 * i;
        dspec->_pHist->pValues[i] = 10.0 + i;
    }
    want = head;
    putText(want, "TimeValHist_Begin");
    putI32(want, 1);
    putI32(want, 2);
    putI32(want, 7);
    putF64(want, 0.5);
    putI32(want, 3);
    // Times and values lie in two separate arrays but alternate in the stream.
    for (int i = 0; i < 3; ++i) {
        putF64(want, 0.1 * i);
        putF64(want, 10.0 + i);
    }
    putText(want, "TimeValHist_End");
    const Bytes got = probe->save({VKR_delaySaveState(d)}).states;
    EXPECT_EQ(got, want);

    // Round trip into a fresh operator's history.
    VKR_OpBranch_delay *r = VKR_createOpBranch_delay("_d1", di());
    VKR_GenericOperatorState *st = VKR_delaySaveState(r);
    ASSERT_EQ(probe->restore(got, {st}), 1);
    VKR_delayRestoreState(r, st);
    st->free(st);
    auto *rs = reinterpret_cast<VKR_DelaySpec *>(r->_pHistory);
    ASSERT_NE(rs->_pHist, nullptr);
    EXPECT_EQ(rs->_hostVal5, 5.0);
    EXPECT_EQ(rs->_pHist->wordB, 7);
    EXPECT_EQ(host::delayPoints(r->_pHistory), host::delayPoints(d->_pHistory));

    // Every cut fails and leaves the record without a history.
    for (size_t n = 0; n < got.size(); ++n) {
        // The state is a copy of d and so starts with a history. The null check below therefore
        // shows that the reader gave it up, even for a cut at 0 where no byte could be read.
        st = VKR_delaySaveState(d);
        EXPECT_EQ(probe->restoreCut(got, n, {st}), 0) << n;
        EXPECT_EQ(reinterpret_cast<VKR_DelaySpec *>(st)->_pHist, nullptr) << n;
        st->free(st);
    }
    VKR_destroyOpBranch_delay(d);
    VKR_destroyOpBranch_delay(r);
}

TEST_F(Stream, HostileDelayCapacityIsBoundedByTheStream)
{
    VKR_OpBranch_delay *d = VKR_createOpBranch_delay("_d1", di());
    // The stream holds one pair and the end marker after the capacity, 31 bytes, far less than
    // INT32_MAX pairs need. Unlike a negative event count, a negative capacity makes the read
    // fail.
    for (int32_t capacity : {INT32_MAX, -4}) {
        Bytes b;
        for (int i = 0; i < 5; ++i)
            putF64(b, 0.0);
        putText(b, "TimeValHist_Begin");
        putI32(b, 1);
        putI32(b, 0);
        putI32(b, 0);
        putF64(b, 0.0);
        putI32(b, capacity);
        putF64(b, 1.0);
        putF64(b, 2.0);
        putText(b, "TimeValHist_End");
        VKR_GenericOperatorState *st = VKR_delaySaveState(d);
        EXPECT_EQ(probe->restore(b, {st}), 0) << capacity;
        EXPECT_EQ(reinterpret_cast<VKR_DelaySpec *>(st)->_pHist, nullptr) << capacity;
        st->free(st);
    }
    VKR_destroyOpBranch_delay(d);
}

}  // namespace

#endif
