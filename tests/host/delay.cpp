// The host side of the absolute-delay and z-domain operators.
#include "host/delay.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// Backs the absolute-delay operator with a record per operator that holds committed (time, value)
// points and one pending point. A load interpolates the delayed input, notes the pending point and
// its weight in the record and adds the result to the right-hand side. The derivative load reuses
// that weight, so it has to follow the load of the same evaluation. Accepting a point moves the
// pending input into the history. The z-domain functions stamp or log the number they are given,
// and a shared counter tracks records made and not yet freed.
std::atomic<int> gLive{0};

// The cast relies on _opState being the first member of the record, since newSpec hands out its
// address as the operator state.
VKR_DelaySpec *dspec(VKR_GenericOperatorState *s) { return reinterpret_cast<VKR_DelaySpec *>(s); }

void freeHist(TimeValHist *h) {
    if (!h) return;
    std::free(h->pTimes);
    std::free(h->pValues);
    std::free(h);
}

// The zeroed block starts with wordA at 0, which makes the history empty. Capacities below 3 are
// raised to 3.
TimeValHist *newHist(int32_t capacity) {
    auto *h = static_cast<TimeValHist *>(std::calloc(1, sizeof(TimeValHist)));
    h->capacity = capacity < 3 ? 3 : capacity;
    h->pTimes = static_cast<double *>(std::calloc(h->capacity, sizeof(double)));
    h->pValues = static_cast<double *>(std::calloc(h->capacity, sizeof(double)));
    return h;
}

TimeValHist *copyHist(const TimeValHist *src) {
    if (!src) return nullptr;
    TimeValHist *h = newHist(src->capacity);
    h->wordA = src->wordA;
    h->wordB = src->wordB;
    h->value = src->value;
    // The full capacity is copied, not just the committed points, so both arrays of the source
    // must be as long as its capacity says.
    std::memcpy(h->pTimes, src->pTimes, sizeof(double) * src->capacity);
    std::memcpy(h->pValues, src->pValues, sizeof(double) * src->capacity);
    return h;
}

// Runs through the record's own free pointer. Null returns before the counter is touched, so the
// count stays in step with newSpec.
void freeSpec(VKR_GenericOperatorState *s) {
    if (!s) return;
    freeHist(dspec(s)->_pHist);
    std::free(s);
    --gLive;
}

VKR_GenericOperatorState *newSpec(VKR_SimInterface *si) {
    auto *d = static_cast<VKR_DelaySpec *>(std::calloc(1, sizeof(VKR_DelaySpec)));
    d->_opState.opStateType = VKR_DELAY_SPEC;
#if VKR_NEWER_RELEASE
    d->_opState.serialize = serializeDelaySpec;
#else
    d->_opState.serialize = nullptr;   // the older release has no runtime form for it
#endif
    d->_opState.free = freeSpec;
    d->_pSimInterface = si;
    ++gLive;
    return &d->_opState;
}

VKR_GenericOperatorState *createSpec(VKR_SimInterface *si) { return newSpec(si); }

// Makes a deep copy: the pending values and the history are duplicated, so source and copy can
// accept points independently.
VKR_GenericOperatorState *copySpec(VKR_GenericOperatorState *src) {
    VKR_GenericOperatorState *c = newSpec(dspec(src)->_pSimInterface);
    VKR_DelaySpec *d = dspec(c);
    const VKR_DelaySpec *s = dspec(src);
    d->_opState.serialize = s->_opState.serialize;
    std::memcpy(d->_hostVals, s->_hostVals, sizeof d->_hostVals);
    d->_hostVal5 = s->_hostVal5;
    d->_pHist = copyHist(s->_pHist);
    return c;
}

// Committed points: wordA of the history.
int32_t numPoints(const VKR_DelaySpec *d) { return d->_pHist ? d->_pHist->wordA : 0; }

// x(tq) over the committed points and the pending point (t, x); w is the
// weight of the pending input.
double interpolate(const VKR_DelaySpec *d, double tq, double t, double x, double &w) {
    // Zero stays in force for results that depend on committed points alone, so the derivative
    // load then contributes nothing.
    w = 0.0;
    const int32_t n = numPoints(d);
    // With a zero delay or an empty history the pending input itself is the answer, at full
    // weight.
    if (tq >= t || n == 0) {
        w = 1.0;
        return x;
    }
    const double *ts = d->_pHist->pTimes, *vs = d->_pHist->pValues;
    // Before the first committed point the input is taken as constant at its first value.
    if (tq <= ts[0]) return vs[0];
    for (int32_t i = 0; i + 1 < n; ++i) {
        if (tq <= ts[i + 1]) {
            // Earlier passes ruled out tq <= ts[i], so f lies above 0 and at most 1. Between (0,
            // 0) and (1, 4), tq = 0.25 gives f = 0.25 and the result 1.
            const double f = (tq - ts[i]) / (ts[i + 1] - ts[i]);
            return vs[i] + f * (vs[i + 1] - vs[i]);
        }
    }
    const double tl = ts[n - 1], xl = vs[n - 1];
    if (!(t > tl)) return xl;
    // Here tq lies between the last committed point and the pending one. With tl = 1, xl = 4, t =
    // 3, x = 8 and tq = 2, w is 0.5 and the result 6.
    w = (tq - tl) / (t - tl);
    return xl + w * (x - xl);
}

Loader &loaderOf(VKR_ContribLoader *ldr) {
    Loader *l = Loader::from(ldr);
    if (!l) hostFatal("operator slot called with a loader the host does not know");
    return *l;
}

void loadDelay(VKR_GenericOperatorState *s, VKR_StampHandle target, VKR_ContribLoader *ldr, VKR_DeviceInst *inst,
               double td, double maxDelay, double x) {
    Loader &l = loaderOf(ldr);
    VKR_DelaySpec *d = dspec(s);
    const double t = l.time;
    double w = 0.0;
    const double v = interpolate(d, t - td, t, x, w);
    // Repeated loads overwrite the pending point and leave the history alone, so solver iterations
    // do not add points until acceptDelay runs.
    d->_hostVals[0] = t;
    d->_hostVals[1] = x;
    d->_hostVals[2] = w;
    d->_hostVals[3] = td;
    d->_hostVal5 = maxDelay;
    if (target) l.target().addRhs(false, *Stamp::from(target), v);
    l.log.record([&](Call &c) {
        c.slot = "pLoadDelay";
        c.inst = inst;
        c.reals = {td, maxDelay, x, v};
        c.ptrs = {s, target};
    });
}

void loadDelayDwrt(VKR_GenericOperatorState *s, VKR_StampHandle h, VKR_ContribLoader *ldr, VKR_DeviceInst *inst,
                   double deriv) {
    Loader &l = loaderOf(ldr);
    // This is the weight left by the last loadDelay on the same record. By the chain rule, a
    // weight of 0.5 and a derivative of 2 stamp 1.
    const double w = dspec(s)->_hostVals[2];
    if (h && l.mode() == Loader::Mode::Full) l.target().addJac(false, *Stamp::from(h), w * deriv);
    l.log.record([&](Call &c) {
        c.slot = "pLoadDelay_dwrt";
        c.inst = inst;
        c.reals = {deriv, w * deriv};
        c.ptrs = {s, h};
    });
}

void acceptDelay(VKR_GenericOperatorState *s, VKR_ContribLoader *ldr, VKR_DeviceInst *inst) {
    Loader &l = loaderOf(ldr);
    VKR_DelaySpec *d = dspec(s);
    const double t = l.time;
    // The history is made at the first accepted point, which is why numPoints treats a null
    // history as empty.
    if (!d->_pHist) d->_pHist = newHist(8);
    TimeValHist *h = d->_pHist;
    // The count is walked back past points at or after t, so times stay strictly increasing and
    // interpolate cannot divide by zero. With times 1, 2, 3, accepting at 2 leaves n = 1 and
    // stores the new point at index 1.
    int32_t n = h->wordA;
    while (n > 0 && h->pTimes[n - 1] >= t) --n;
    // Growth is decided after the trimming and carries over just the n points kept; wordA is set
    // further down.
    if (n == h->capacity) {
        TimeValHist *g = newHist(2 * h->capacity);
        std::memcpy(g->pTimes, h->pTimes, sizeof(double) * n);
        std::memcpy(g->pValues, h->pValues, sizeof(double) * n);
        g->wordB = h->wordB;
        g->value = h->value;
        freeHist(h);
        d->_pHist = h = g;
    }
    h->pTimes[n] = t;
    // The value comes from the last load while the time comes from the loader, so a load at this
    // time has to come first.
    h->pValues[n] = d->_hostVals[1];
    h->wordA = n + 1;
    l.log.record([&](Call &c) {
        c.slot = "pAcceptDelay";
        c.inst = inst;
        c.reals = {t};
        c.ptrs = {s};
    });
}

void loadZ(void *op, VKR_StampHandle h, VKR_ContribLoader *ldr, VKR_DeviceInst *inst, double value) {
    Loader &l = loaderOf(ldr);
    if (h) l.target().addRhs(false, *Stamp::from(h), value);
    l.log.record([&](Call &c) {
        c.slot = "pLoadZ_Transform";
        c.inst = inst;
        c.reals = {value};
        c.ptrs = {op, h};
    });
}

// The derivative is the first variadic argument and must be passed as a double; further arguments
// are not read.
void loadZDwrt(void *op, VKR_StampHandle h, VKR_ContribLoader *ldr, VKR_DeviceInst *inst, ...) {
    va_list ap;
    va_start(ap, inst);
    const double deriv = va_arg(ap, double);
    va_end(ap);
    Loader &l = loaderOf(ldr);
    l.log.record([&](Call &c) {
        c.slot = "pLoadZ_Transform_dwrt";
        c.inst = inst;
        c.reals = {deriv};
        c.ptrs = {op, h};
    });
}

}  // namespace

void installDelayHistories(Sim &sim) {
    VKR_SimInterface &si = sim.raw();
    // The cast erases the signature, so a caller has to cast back to the exact type before
    // calling.
    si.pCreateDelaySpec = reinterpret_cast<VKR_HostFn>(&createSpec);
    si.pCopyDelaySpec = reinterpret_cast<VKR_HostFn>(&copySpec);
}

void installOperatorSlots(Loader &ldr, bool withAccept) {
    VKR_ContribLoader &l = ldr.rawSlots();
    l.pLoadDelay = reinterpret_cast<VKR_HostFn>(&loadDelay);
    l.pLoadDelay_dwrt = reinterpret_cast<VKR_HostFn>(&loadDelayDwrt);
    // Storing null also removes an accept function installed earlier.
    l.pAcceptDelay = withAccept ? reinterpret_cast<VKR_HostFn>(&acceptDelay) : nullptr;
    l.pLoadZ_Transform = reinterpret_cast<VKR_HostFn>(&loadZ);
    l.pLoadZ_Transform_dwrt = reinterpret_cast<VKR_HostFn>(&loadZDwrt);
}

std::vector<std::pair<double, double>> delayPoints(const VKR_GenericOperatorState *history) {
    std::vector<std::pair<double, double>> out;
    const auto *d = reinterpret_cast<const VKR_DelaySpec *>(history);
    // A null record, or one without an accepted point yet, gives an empty list.
    if (!d || !d->_pHist) return out;
    for (int32_t i = 0; i < d->_pHist->wordA && i < d->_pHist->capacity; ++i)
        out.emplace_back(d->_pHist->pTimes[i], d->_pHist->pValues[i]);
    return out;
}

int liveDelayHistories() { return gLive.load(); }

}  // namespace host
