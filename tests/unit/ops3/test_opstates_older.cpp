// The older release's file form of the further operator states: bytes on
// file against forms laid out by hand, round trips, compared markers and
// the direction they fail, the z-domain order check and damaged files.
#include "opstates_golden.h"
#include "vkr/opstates.h"

#if !VKR_NEWER_RELEASE

namespace {

using ops3::Bytes;
using ops3::putF64;
using ops3::putI32;
using ops3::putText;
using ops3::readFile;
using ops3::writeFile;

// Fixture for the file form. The serialisers return nothing and report through the direction
// variable, which readFile hands back: still VKR_SRLZ_INPUT after a good read, VKR_SRLZ_FAILED
// otherwise.
class FileForm : public ops3::Ops3Test {
protected:
    void TearDown() override
    {
        // The operators go before the base fixture is torn down, and with them the specs the tests
        // have used.
        for (VKR_OpBranch_transition *op : ops_)
            VKR_destroyOpBranch_transition(op);
        Ops3Test::TearDown();
    }
    // Returns the spec of a new operator. The operator keeps owning it, so a test must not free
    // it.
    VKR_TransitionSpec *dspec()
    {
        ops_.push_back(VKR_createOpBranch_transition("_tr1", di(), 0.0));
        return ops_.back()->_pSpec;
    }
    static Bytes transitionFile(int n, int ix)
    {
        return ops3::transitionBytes("Transition Begin", "Transition List", n, ix);
    }
    std::vector<VKR_OpBranch_transition *> ops_;
};

TEST_F(FileForm, SlewAndLastCrossingAreFiveDoubles)
{
    VKR_SlewSpec s{};
    // The header is filled in by hand because the state is written through its own serialize
    // pointer; its free slot stays null for an object on the stack.
    s._opState = {VKR_SLEW_SPEC, serializeSlewSpec, nullptr};
    s._prevTime = 1.0;
    s._prevExprVal = 2.0;
    s._cacheTime = 3.0;
    s._cacheExprVal = 4.0;
    s._cacheDerivCoeff = 5.0;
    Bytes want;
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0})
        putF64(want, v);
    EXPECT_EQ(writeFile([&](FILE *f, int32_t *dir) { s._opState.serialize(&s._opState, f, dir); }), want);
    VKR_LastCrossing lc{di(), 1.0, 2.0, 3.0, 4.0, 5.0};
    // The same bytes are expected as for the slew state: the instance pointer of the record is not
    // written.
    EXPECT_EQ(writeFile([&](FILE *f, int32_t *dir) { VKR_serializeLastCrossing(&lc, f, dir); }), want);

    VKR_SlewSpec r{};
    VKR_LastCrossing back{};
    EXPECT_EQ(readFile(want, [&](FILE *f, int32_t *dir) { serializeSlewSpec(&r._opState, f, dir); }), VKR_SRLZ_INPUT);
    EXPECT_EQ(r._cacheDerivCoeff, 5.0);
    EXPECT_EQ(readFile(want, [&](FILE *f, int32_t *dir) { VKR_serializeLastCrossing(&back, f, dir); }),
              VKR_SRLZ_INPUT);
    EXPECT_EQ(back._lastNegCrossing, 5.0);
    // Without its last byte the fifth double is incomplete, which must turn the direction to
    // failed.
    Bytes cut(want.begin(), want.end() - 1);
    EXPECT_EQ(readFile(cut, [&](FILE *f, int32_t *dir) { VKR_serializeLastCrossing(&back, f, dir); }),
              VKR_SRLZ_FAILED);

    // A direction other than output and input counts as failed.
    int32_t dir = 3;
    // The file pointer is null, so the direction has to be rejected before the file is touched.
    VKR_serializeLastCrossing(&lc, nullptr, &dir);
    EXPECT_EQ(dir, VKR_SRLZ_FAILED);
}

TEST_F(FileForm, TransitionWithEventsRoundTrips)
{
    VKR_TransitionSpec *s = dspec();
    ops3::fillTransitionSpec(s);
    ops3::setChain(s, 5, 2);
    const Bytes got = writeFile([&](FILE *f, int32_t *dir) { serializeTransitionSpec(&s->_opState, f, dir); });
    EXPECT_EQ(got.size(), 171u + 5 * 44);
    EXPECT_EQ(got, transitionFile(5, 2));

    VKR_TransitionSpec *r = dspec();
    // The target starts with two events and the first as last pending; the five read from the file
    // must replace them.
    ops3::setChain(r, 2, 0);
    ASSERT_EQ(readFile(got, [&](FILE *f, int32_t *dir) { serializeTransitionSpec(&r->_opState, f, dir); }),
              VKR_SRLZ_INPUT);
    ops3::expectTransitionFields(r);
    auto chain = ops3::chainOf(r);
    ASSERT_EQ(chain.size(), 5u);
    EXPECT_EQ(r->_pPendingLast, chain[2]);
    for (int k = 0; k < 5; ++k)
        ops3::expectEvent(chain[k], k);

    // An empty chain writes 0 and -1 and reads back empty.
    ops3::setChain(s, 0, -1);
    const Bytes empty = writeFile([&](FILE *f, int32_t *dir) { serializeTransitionSpec(&s->_opState, f, dir); });
    EXPECT_EQ(empty, transitionFile(0, -1));
    ASSERT_EQ(readFile(empty, [&](FILE *f, int32_t *dir) { serializeTransitionSpec(&r->_opState, f, dir); }),
              VKR_SRLZ_INPUT);
    EXPECT_EQ(r->_pPendingFirst, nullptr);
    EXPECT_EQ(r->_pPendingLast, nullptr);
    EXPECT_EQ(r->_pSpareEvents, nullptr);

    // One event through its own serialiser: 44 bytes.
    VKR_TransitionEvent e = ops3::testEvent(3);
    // The event form has neither marker nor length, only the fields that also follow each other in
    // a chain.
    Bytes one;
    ops3::putEvent(one, 3);
    EXPECT_EQ(writeFile([&](FILE *f, int32_t *dir) { serializeTransitionEvent(&e, f, dir); }), one);
}

TEST_F(FileForm, MarkerMismatchFailsAndKeepsTheChain)
{
    // The first case damages byte 3, within the opening marker. The second damages byte 158; the
    // list marker covers bytes 148 to 162.
    struct Case {
        const char *what;
        size_t at;          // byte changed
        bool fieldsRead;    // fields before the list marker were read
    } cases[] = {
        {"Transition Begin", 3, false},
        {"Transition List", 171 - 8 - 5, true},
    };
    for (const Case &c : cases) {
        Bytes b = transitionFile(2, 1);
        b[c.at] = '#';
        VKR_TransitionSpec *r = dspec();
        ops3::setChain(r, 3, 2);
        VKR_TransitionEvent *first = r->_pPendingFirst;
        EXPECT_EQ(readFile(b, [&](FILE *f, int32_t *dir) { serializeTransitionSpec(&r->_opState, f, dir); }),
                  VKR_SRLZ_FAILED)
            << c.what;
        // The pointer itself is compared, so the old nodes must still be in place and not merely
        // be replaced by equal ones.
        EXPECT_EQ(r->_pPendingFirst, first) << c.what;
        EXPECT_EQ(ops3::chainOf(r).size(), 3u) << c.what;
        // 1.5 is the value the file carries for this field. It must have arrived when only the
        // list marker is wrong, and must not have when the opening marker already stopped the
        // read.
        EXPECT_EQ(r->_cacheExprVal == 1.5, c.fieldsRead) << c.what;
    }
}

TEST_F(FileForm, FileEndingAfterTheListMarkerLeavesAnEmptyChain)
{
    Bytes b = transitionFile(2, 1);
    // The file now has 163 bytes and ends just before the event count. Once the list marker has
    // matched, the old chain is given up, so it is gone although the read fails.
    b.resize(171 - 8);
    VKR_TransitionSpec *r = dspec();
    ops3::setChain(r, 3, 2);
    EXPECT_EQ(readFile(b, [&](FILE *f, int32_t *dir) { serializeTransitionSpec(&r->_opState, f, dir); }),
              VKR_SRLZ_FAILED);
    EXPECT_EQ(r->_pPendingFirst, nullptr);
    EXPECT_EQ(r->_pPendingLast, nullptr);
}

TEST_F(FileForm, DamagedCountsAndIndices)
{
    // A huge count with one event on file: one event, failed direction.
    Bytes b = transitionFile(1, 0);
    const int32_t huge = INT32_MAX;
    // The count lies at byte 163, directly before the last index.
    std::memcpy(&b[171 - 8], &huge, 4);
    VKR_TransitionSpec *r = dspec();
    EXPECT_EQ(readFile(b, [&](FILE *f, int32_t *dir) { serializeTransitionSpec(&r->_opState, f, dir); }),
              VKR_SRLZ_FAILED);
    EXPECT_EQ(ops3::chainOf(r).size(), 1u);

    // A last index outside the chain: nothing pending, the events kept as
    // spare ones.
    for (int32_t ix : {-1, 2}) {
        // Two events allow the indices 0 and 1. An index outside that range does not fail the
        // read, so the direction is still input.
        VKR_TransitionSpec *q = dspec();
        EXPECT_EQ(readFile(transitionFile(2, ix),
                           [&](FILE *f, int32_t *dir) { serializeTransitionSpec(&q->_opState, f, dir); }),
                  VKR_SRLZ_INPUT);
        EXPECT_EQ(q->_pPendingFirst, nullptr);
        EXPECT_EQ(q->_pPendingLast, nullptr);
        ASSERT_NE(q->_pSpareEvents, nullptr);
        EXPECT_EQ(q->_pSpareEvents->_pNext->_pNext, nullptr);
        // The insert starts from a state with spare events but none pending, and must set up the
        // last pointer again.
        transitionScheduleInsert(q, 1.0, 5.0, 2); // takes a spare node
        EXPECT_NE(q->_pPendingLast, nullptr);
    }
}

TEST_F(FileForm, ZiStateOrdersAreCompared)
{
    // Only the two orders of the filter are set, since they are what the file's orders are
    // compared with.
    VKR_OpBranch_zi filter{};
    filter.numerOrder = 1;
    filter.denomOrder = 2;
    double x[1] = {7.0}, y[2] = {8.0, 9.0};
    VKR_ziState s{};
    s._opState = {VKR_ZI_STATE, serialize_ziState, nullptr};
    s._targetVal = 1.5;
    s._nextSampleTime = 2.5;
    s._xHist = x;
    s._yHist = y;
    s._numXHist = 1;
    s._numYHist = 2;
    s._pFilter = &filter;
    VKR_TransitionSpec *inner = dspec();
    ops3::fillTransitionSpec(inner);
    s._pTransitionState = inner;

    Bytes want;
    putText(want, "zi");
    putF64(want, 1.5);
    putF64(want, 2.5);
    putI32(want, 1);
    putI32(want, 2);
    for (double v : {7.0, 8.0, 9.0})
        putF64(want, v);
    const Bytes tr = transitionFile(0, -1);
    // The inner transition is fully embedded with its own markers: 2 + 16 + 8 + 24 + 171 = 221
    // bytes.
    want.insert(want.end(), tr.begin(), tr.end());
    const Bytes got = writeFile([&](FILE *f, int32_t *dir) { serialize_ziState(&s._opState, f, dir); });
    EXPECT_EQ(got, want);

    // Read back into a state of a filter with the same orders.
    double rx[1] = {0}, ry[2] = {0, 0};
    // The copy shares its pointers with s, so both histories and the transition are replaced
    // before reading. The filter stays shared on purpose, which lets the test change the orders
    // for all states at once.
    VKR_ziState r = s;
    r._xHist = rx;
    r._yHist = ry;
    r._pTransitionState = dspec();
    ASSERT_EQ(readFile(got, [&](FILE *f, int32_t *dir) { serialize_ziState(&r._opState, f, dir); }), VKR_SRLZ_INPUT);
    EXPECT_EQ(ry[1], 9.0);
    ops3::expectTransitionFields(r._pTransitionState);

    // Another numerator order: the target and next sample time are read,
    // the histories stay.
    filter.numerOrder = 2;
    double qx[2] = {-1, -1};
    VKR_ziState q = r;
    q._xHist = qx;
    q._numXHist = 2;
    q._targetVal = 0.0;
    // q shares its y history with r, so the value is reset here and a write by the failed read
    // would be noticed.
    ry[0] = -1;
    EXPECT_EQ(readFile(got, [&](FILE *f, int32_t *dir) { serialize_ziState(&q._opState, f, dir); }), VKR_SRLZ_FAILED);
    EXPECT_EQ(q._targetVal, 1.5);
    EXPECT_EQ(q._nextSampleTime, 2.5);
    EXPECT_EQ(qx[0], -1.0);
    EXPECT_EQ(ry[0], -1.0);

    // A "zi" marker that differs fails at once.
    Bytes bad = got;
    bad[1] = 'x';
    // The order is put back so that the marker is the only reason left for a failure.
    filter.numerOrder = 1;
    EXPECT_EQ(readFile(bad, [&](FILE *f, int32_t *dir) { serialize_ziState(&r._opState, f, dir); }), VKR_SRLZ_FAILED);

    // Orders 0 and 0, no inner transition: marker, two doubles, two zeros.
    filter.numerOrder = filter.denomOrder = 0;
    // The counts in the state are cleared together with the orders in the filter, which keeps the
    // two in step.
    s._numXHist = s._numYHist = 0;
    s._pTransitionState = nullptr;
    Bytes small;
    putText(small, "zi");
    putF64(small, 1.5);
    putF64(small, 2.5);
    putI32(small, 0);
    putI32(small, 0);
    EXPECT_EQ(writeFile([&](FILE *f, int32_t *dir) { serialize_ziState(&s._opState, f, dir); }), small);
}

}  // namespace

#endif
