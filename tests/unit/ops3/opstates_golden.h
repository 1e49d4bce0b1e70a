// Operator states with distinct field values and their saved forms laid out
// by hand, field by field in the documented order (both releases share the
// order and widths; only the markers differ).
#ifndef VKR_TESTS_OPS3_OPSTATES_GOLDEN_H
#define VKR_TESTS_OPS3_OPSTATES_GOLDEN_H

#include "ops3_fixture.h"
#include "vkr/transition.h"

namespace ops3 {

// Transition state fields in record order: reals 1.5, 2.5, ... and ints.
inline void fillTransitionSpec(VKR_TransitionSpec *s)
{
    s->_cacheExprVal = 1.5;
    s->_cacheDelay = 2.5;
    s->_cacheRiseTime = 3.5;
    s->_cacheFallTime = 4.5;
    s->_cacheTimeTol = 5.5;
    s->_numBreak = 7;
    s->_type = 2;
    s->_cacheOpVal = 6.5;
    s->_startTime = 7.5;
    s->_stopTime = 8.5;
    s->_origin = 9.5;
    s->_destination = 10.5;
    s->_zeroDefault = 1;
    s->_prevTime = 11.5;
    s->_prevExprVal = 12.5;
    s->_prevOpVal = 13.5;
    s->_prevOpInVal = 14.5;
    s->_numConstantVals = 9;
    s->_initDone = 1;
}

// Event k of a test chain.
inline VKR_TransitionEvent testEvent(int k)
{
    VKR_TransitionEvent e{};
    e._targetVal = 10.0 * k + 1;
    e._evtStartTime = 10.0 * k + 2;
    e._evtRiseTime = 10.0 * k + 3;
    e._evtFallTime = 10.0 * k + 4;
    e._timeTol = 10.0 * k + 5;
    e._type = k % 2 + 1;
    return e;
}

// Replaces the state's chain by n test events, the last pending one at
// index ixLast (-1: none).
inline void setChain(VKR_TransitionSpec *s, int n, int ixLast)
{
    transitionFreeChain(s->_pPendingFirst);
    transitionFreeChain(s->_pSpareEvents);
    s->_pPendingFirst = s->_pPendingLast = s->_pSpareEvents = nullptr;
    VKR_TransitionEvent **link = &s->_pPendingFirst;
    for (int k = 0; k < n; ++k) {
        auto *e = static_cast<VKR_TransitionEvent *>(VKR_calloc(1, sizeof(VKR_TransitionEvent), nullptr, nullptr, nullptr));
        *e = testEvent(k);
        *link = e;
        link = &e->_pNext;
        if (k == ixLast)
            s->_pPendingLast = e;
    }
}

inline std::vector<VKR_TransitionEvent *> chainOf(const VKR_TransitionSpec *s)
{
    std::vector<VKR_TransitionEvent *> v;
    for (VKR_TransitionEvent *e = s->_pPendingFirst; e; e = e->_pNext)
        v.push_back(e);
    return v;
}

inline void putEvent(Bytes &b, int k)
{
    for (double v : {10.0 * k + 1, 10.0 * k + 2, 10.0 * k + 3, 10.0 * k + 4, 10.0 * k + 5})
        putF64(b, v);
    putI32(b, k % 2 + 1);
}

// The transition form of fillTransitionSpec with n test events.
inline Bytes transitionBytes(const char *begin, const char *list, int n, int ixLast)
{
    Bytes b;
    putText(b, begin);
    for (double v : {1.5, 2.5, 3.5, 4.5, 5.5})
        putF64(b, v);
    putI32(b, 7);
    putI32(b, 2);
    for (double v : {6.5, 7.5, 8.5, 9.5, 10.5})
        putF64(b, v);
    putI32(b, 1);
    for (double v : {11.5, 12.5, 13.5, 14.5})
        putF64(b, v);
    putI32(b, 9);
    putI32(b, 1);
    putText(b, list);
    putI32(b, n);
    putI32(b, ixLast);
    for (int k = 0; k < n; ++k)
        putEvent(b, k);
    return b;
}

// The fields fillTransitionSpec set, as read back.
inline void expectTransitionFields(const VKR_TransitionSpec *s)
{
    EXPECT_EQ(s->_cacheExprVal, 1.5);
    EXPECT_EQ(s->_cacheTimeTol, 5.5);
    EXPECT_EQ(s->_numBreak, 7);
    EXPECT_EQ(s->_type, 2);
    EXPECT_EQ(s->_cacheOpVal, 6.5);
    EXPECT_EQ(s->_destination, 10.5);
    EXPECT_EQ(s->_zeroDefault, 1);
    EXPECT_EQ(s->_prevTime, 11.5);
    EXPECT_EQ(s->_prevOpInVal, 14.5);
    EXPECT_EQ(s->_numConstantVals, 9);
    EXPECT_EQ(s->_initDone, 1);
}

inline void expectEvent(const VKR_TransitionEvent *e, int k)
{
    const VKR_TransitionEvent want = testEvent(k);
    EXPECT_EQ(e->_targetVal, want._targetVal) << k;
    EXPECT_EQ(e->_evtStartTime, want._evtStartTime) << k;
    EXPECT_EQ(e->_evtRiseTime, want._evtRiseTime) << k;
    EXPECT_EQ(e->_evtFallTime, want._evtFallTime) << k;
    EXPECT_EQ(e->_timeTol, want._timeTol) << k;
    EXPECT_EQ(e->_type, want._type) << k;
}

}  // namespace ops3

#endif
