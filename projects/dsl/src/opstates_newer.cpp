/* Serialise functions of the further operator states in the newer
 * release's byte stream. Markers are written and skipped on input. */
#include <vector>

#include "opstate_walk.h"
#include "vkr/opstates.h"

namespace {

struct StreamIO {
    VKR_DeviceInst *inst;
    int32_t *dir;

    static constexpr const char *transitionBegin = "Transition_Begin";
    static constexpr const char *transitionList = "Transition_List";
    static constexpr const char *zi = "\nzi";

    void real(const char *, double *p) { VKR_serializeDouble(p, inst, dir); }
    void int32(const char *, int32_t *p) { VKR_serializeInt(p, inst, dir); }
    /* On input each byte is read over a scratch copy: the marker is skipped,
     * not compared. */
    void marker(const char *text)
    {
        for (const char *c = text; *c; ++c) {
            char b = *c;
            VKR_serializeChar(&b, inst, dir);
        }
    }
    void nested(VKR_GenericOperatorState *s)
    {
        if (s->serialize)
            s->serialize(s, inst, dir);
    }
    void idle() {}
};

constexpr const char *kHistBegin = "TimeValHist_Begin";
constexpr const char *kHistEnd = "TimeValHist_End";

}  // namespace

void serializeTransitionSpec(VKR_GenericOperatorState *pState, VKR_DeviceInst *inst, int32_t *dir)
{
    StreamIO io{inst, dir};
    vkr::walkTransitionSpec(reinterpret_cast<VKR_TransitionSpec *>(pState), io);
}

void serializeSlewSpec(VKR_GenericOperatorState *pState, VKR_DeviceInst *inst, int32_t *dir)
{
    StreamIO io{inst, dir};
    vkr::walkSlewSpec(reinterpret_cast<VKR_SlewSpec *>(pState), io);
}

void serialize_ziState(VKR_GenericOperatorState *pState, VKR_DeviceInst *inst, int32_t *dir)
{
    StreamIO io{inst, dir};
    vkr::walkZiState(reinterpret_cast<VKR_ziState *>(pState), io);
}

extern "C" void VKR_serializeLastCrossing(VKR_LastCrossing *lc, VKR_DeviceInst *inst, int32_t *dir)
{
    StreamIO io{inst, dir};
    vkr::walkLastCrossing(lc, io);
}

/* The delay history record: its host values, then the time and value
 * history between two markers. On input the record's history is replaced;
 * the pairs are gathered before the history is allocated, so a damaged
 * capacity costs no more memory than the stream holds, and any failure
 * leaves the record without a history. */
extern "C" void serializeDelaySpec(VKR_GenericOperatorState *pState, VKR_DeviceInst *inst, int32_t *dir)
{
    if (*dir != VKR_SRLZ_OUTPUT && *dir != VKR_SRLZ_INPUT)
        return;
    auto *d = reinterpret_cast<VKR_DelaySpec *>(pState);
    StreamIO io{inst, dir};
    for (double &v : d->_hostVals)
        io.real("", &v);
    io.real("", &d->_hostVal5);

    if (*dir == VKR_SRLZ_OUTPUT) {
        io.marker(kHistBegin);
        TimeValHist *h = d->_pHist;
        int32_t present = h ? 1 : 0;
        io.int32("", &present);
        if (h) {
            io.int32("", &h->wordA);
            io.int32("", &h->wordB);
            io.real("", &h->value);
            io.int32("", &h->capacity);
            for (int32_t i = 0; i < h->capacity; ++i) {
                double zero = 0.0;
                io.real("", h->pTimes ? &h->pTimes[i] : &zero);
                io.real("", h->pValues ? &h->pValues[i] : &zero);
            }
        }
        io.marker(kHistEnd);
        return;
    }

    freeTimeValHist(d->_pHist);
    d->_pHist = nullptr;
    if (*dir != VKR_SRLZ_INPUT)
        return;
    io.marker(kHistBegin);
    int32_t present = 0;
    io.int32("", &present);
    int32_t wordA = 0, wordB = 0, capacity = 0;
    double value = 0.0;
    std::vector<double> times, values;
    if (present != 0) {
        io.int32("", &wordA);
        io.int32("", &wordB);
        io.real("", &value);
        io.int32("", &capacity);
        if (*dir == VKR_SRLZ_INPUT && capacity < 0)
            *dir = VKR_SRLZ_FAILED;
        for (int32_t i = 0; i < capacity && *dir == VKR_SRLZ_INPUT; ++i) {
            double t = 0.0, v = 0.0;
            io.real("", &t);
            io.real("", &v);
            if (*dir != VKR_SRLZ_INPUT)
                break;
            times.push_back(t);
            values.push_back(v);
        }
    }
    io.marker(kHistEnd);
    if (*dir != VKR_SRLZ_INPUT || present == 0)
        return;
    TimeValHist *h = allocTimeValHist(capacity, d->_pSimInterface, value);
    if (!h || !h->pTimes || !h->pValues) {
        freeTimeValHist(h);
        *dir = VKR_SRLZ_FAILED;
        return;
    }
    h->wordA = wordA;
    h->wordB = wordB;
    for (size_t i = 0; i < times.size(); ++i) {
        h->pTimes[i] = times[i];
        h->pValues[i] = values[i];
    }
    d->_pHist = h;
}
