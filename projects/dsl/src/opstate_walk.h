/* Field walks of the transition, slew, z-domain and last-crossing states,
 * shared by both releases' serialisers. Each walk writes or reads, by the
 * direction, through an IO object of its release:
 *
 *   int32_t *dir;
 *   void real(const char *label, double *p);
 *   void int32(const char *label, int32_t *p);
 *   void marker(const char *text);   // written; skipped or compared on input
 *   void nested(VKR_GenericOperatorState *s);
 *   void idle();                     // called for a direction other than 0 and 1
 *   static const char *const transitionBegin, *const transitionList, *const zi;
 */
#ifndef VKR_OPSTATE_WALK_H
#define VKR_OPSTATE_WALK_H

#include "vkr/assert.h"
#include "vkr/crossing.h"
#include "vkr/memory.h"
#include "vkr/serialize.h"
#include "vkr/slew.h"
#include "vkr/transition.h"
#include "vkr/zfilter.h"

namespace vkr {

template <class IO>
bool walkActive(IO &io)
{
    if (*io.dir == VKR_SRLZ_OUTPUT || *io.dir == VKR_SRLZ_INPUT)
        return true;
    io.idle();
    return false;
}

template <class IO>
void walkTransitionEvent(VKR_TransitionEvent *e, IO &io)
{
    io.real("p->_targetVal", &e->_targetVal);
    io.real("p->_evtStartTime", &e->_evtStartTime);
    io.real("p->_evtRiseTime", &e->_evtRiseTime);
    io.real("p->_evtFallTime", &e->_evtFallTime);
    io.real("p->_timeTol", &e->_timeTol);
    io.int32("p->_type", &e->_type);
}

/* Reads the event chain. Events are taken one at a time and only after all
 * their fields were read, so a damaged count can never make the reader
 * allocate more events than the stream holds. */
template <class IO>
void readTransitionList(VKR_TransitionSpec *s, IO &io)
{
    transitionFreeChain(s->_pPendingFirst);
    transitionFreeChain(s->_pSpareEvents);
    s->_pPendingFirst = nullptr;
    s->_pPendingLast = nullptr;
    s->_pSpareEvents = nullptr;
    int32_t count = 0, ixLast = 0;
    io.int32("numOfTransitionEvents", &count);
    io.int32("ixPendingLast", &ixLast);
    VKR_TransitionEvent **link = &s->_pPendingFirst;
    for (int32_t i = 0; i < count && *io.dir == VKR_SRLZ_INPUT; ++i) {
        VKR_TransitionEvent read{};
        walkTransitionEvent(&read, io);
        if (*io.dir != VKR_SRLZ_INPUT)
            break;
        auto *e = static_cast<VKR_TransitionEvent *>(
            VKR_calloc(1, sizeof(VKR_TransitionEvent), s->_pSimInterface, nullptr, "readTransitionList"));
        if (!e) {
            *io.dir = VKR_SRLZ_FAILED;
            break;
        }
        *e = read;
        e->_pNext = nullptr;
        *link = e;
        link = &e->_pNext;
        if (i == ixLast)
            s->_pPendingLast = e;
    }
    /* A last pending event outside the chain leaves nothing pending. */
    transitionNormalizeChain(s);
}

template <class IO>
void walkTransitionSpec(VKR_TransitionSpec *s, IO &io)
{
    if (!walkActive(io))
        return;
    VKR_ASSERT_MSG(s->_opState.opStateType == VKR_TRANSITION_SPEC,
                   "p->_opState.opStateType == VKR_TRANSITION_SPEC", "serializeTransitionSpec");
    io.marker(IO::transitionBegin);
    io.real("p->_cacheExprVal", &s->_cacheExprVal);
    io.real("p->_cacheDelay", &s->_cacheDelay);
    io.real("p->_cacheRiseTime", &s->_cacheRiseTime);
    io.real("p->_cacheFallTime", &s->_cacheFallTime);
    io.real("p->_cacheTimeTol", &s->_cacheTimeTol);
    io.int32("p->_numBreak", &s->_numBreak);
    io.int32("p->_type", &s->_type);
    io.real("p->_cacheOpVal", &s->_cacheOpVal);
    io.real("p->_startTime", &s->_startTime);
    io.real("p->_stopTime", &s->_stopTime);
    io.real("p->_origin", &s->_origin);
    io.real("p->_destination", &s->_destination);
    io.int32("p->_zeroDefault", &s->_zeroDefault);
    io.real("p->_prevTime", &s->_prevTime);
    io.real("p->_prevExprVal", &s->_prevExprVal);
    io.real("p->_prevOpVal", &s->_prevOpVal);
    io.real("p->_prevOpInVal", &s->_prevOpInVal);
    io.int32("p->_numConstantVals", &s->_numConstantVals);
    io.int32("p->_initDone", &s->_initDone);
    io.marker(IO::transitionList);

    if (*io.dir == VKR_SRLZ_OUTPUT) {
        int32_t count = 0, ixLast = -1;
        for (VKR_TransitionEvent *e = s->_pPendingFirst; e; e = e->_pNext) {
            if (e == s->_pPendingLast && ixLast < 0)
                ixLast = count;
            ++count;
        }
        io.int32("numOfTransitionEvents", &count);
        io.int32("ixPendingLast", &ixLast);
        for (VKR_TransitionEvent *e = s->_pPendingFirst; e; e = e->_pNext)
            walkTransitionEvent(e, io);
    } else if (*io.dir == VKR_SRLZ_INPUT) {
        readTransitionList(s, io);
    }
}

template <class IO>
void walkSlewSpec(VKR_SlewSpec *s, IO &io)
{
    if (!walkActive(io))
        return;
    io.real("p->_prevTime", &s->_prevTime);
    io.real("p->_prevExprVal", &s->_prevExprVal);
    io.real("p->_cacheTime", &s->_cacheTime);
    io.real("p->_cacheExprVal", &s->_cacheExprVal);
    io.real("p->_cacheDerivCoeff", &s->_cacheDerivCoeff);
}

template <class IO>
void walkLastCrossing(VKR_LastCrossing *lc, IO &io)
{
    if (!walkActive(io))
        return;
    io.real("p->_prevTime", &lc->_prevTime);
    io.real("p->_prevExprVal", &lc->_prevExprVal);
    io.real("p->_cacheExprVal", &lc->_cacheExprVal);
    io.real("p->_lastPosCrossing", &lc->_lastPosCrossing);
    io.real("p->_lastNegCrossing", &lc->_lastNegCrossing);
}

/* The histories travel with the filter's present orders; on input those
 * must match what the stream says (and the state's own copies), else the
 * read fails before any history element is touched. */
template <class IO>
void walkZiState(VKR_ziState *s, IO &io)
{
    if (!walkActive(io))
        return;
    const VKR_OpBranch_zi *f = s->_pFilter;
    const int32_t liveNumer = f ? f->numerOrder : 0, liveDenom = f ? f->denomOrder : 0;
    int32_t numer = liveNumer, denom = liveDenom;
    io.marker(IO::zi);
    io.real("p->_targetVal", &s->_targetVal);
    io.real("p->_nextSampleTime", &s->_nextSampleTime);
    io.int32("numerOrder", &numer);
    io.int32("denomOrder", &denom);
    if (*io.dir != VKR_SRLZ_OUTPUT && *io.dir != VKR_SRLZ_INPUT)
        return;
    if (numer != liveNumer || denom != liveDenom ||
        (*io.dir == VKR_SRLZ_INPUT && (numer > s->_numXHist || denom > s->_numYHist))) {
        *io.dir = VKR_SRLZ_FAILED;
        return;
    }
    for (int32_t i = 0; i < numer; ++i) {
        double zero = 0.0;
        io.real("p->_xHist[i]", i < s->_numXHist && s->_xHist ? &s->_xHist[i] : &zero);
    }
    for (int32_t i = 0; i < denom; ++i) {
        double zero = 0.0;
        io.real("p->_yHist[i]", i < s->_numYHist && s->_yHist ? &s->_yHist[i] : &zero);
    }
    if (s->_pTransitionState)
        io.nested(&s->_pTransitionState->_opState);
}

}  // namespace vkr

#endif
