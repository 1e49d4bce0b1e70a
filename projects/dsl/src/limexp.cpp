// Soft exponentials, exponential guards and $limit with the built-in
// junction and field-effect limiters and the host's named limiters.
#include "vkr/limexp.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vkr/assert.h"
#include "vkr/memory.h"

namespace {

constexpr size_t kLimitMessageSize = 5008;

// Formats a $limit message into a fixed buffer (longer text is cut) and
// sends it; an error is followed by the "exit" request.
void limitFunctionMessage(VKR_DeviceInst *inst, int32_t type, const char *format, ...)
{
    char text[kLimitMessageSize];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The instance may be null; the message is then sent without a simulator interface.
    VKR_SimInterface *si = inst ? inst->pSimInterface : nullptr;
    if (type == VKR_MSG_ERROR)
        vkr::fatalError(si, inst, text);
    else
        VKR_Message(si, inst, nullptr, type, text);
}

// Names must match exactly and the first match wins. The result points into the host's table, and
// descriptors keep that pointer, so the table must stay in place as long as they are used.
VKR_LimiterEntry *findLimiter(VKR_SimInterface *si, const char *name)
{
    if (!si || !si->pLimiters)
        return nullptr;
    for (int32_t i = 0; i < si->numLimiters; ++i) {
        VKR_LimiterEntry *e = &si->pLimiters[i];
        if (e->name && std::strcmp(e->name, name) == 0)
            return e;
    }
    return nullptr;
}

// Entry 0 of the host's table, or null when the table is empty.
VKR_LimiterEntry *defaultLimiter(VKR_SimInterface *si)
{
    if (!si || !si->pLimiters || si->numLimiters < 1)
        return nullptr;
    return &si->pLimiters[0];
}

bool limitDiffers(double a, double b)
{
    // Written as a negated equality so that NaN counts as different, even from itself.
    return !(a == b);
}

// Records a built-in limiter's outcome; the limited value becomes the
// reference of the next call.
double commitBuiltinLimit(VKR_BuiltinLimitState *st, double vnew, double r, int32_t limited)
{
    st->newVal = vnew;
    st->limited = limited;
    double v = limited ? r : vnew;
    st->prevLimitedVal = v;
    st->limitedVal = v;
    return v;
}

} // namespace

extern "C" {

// ------------------------------------------------------------------
// Soft exponentials and guards
// ------------------------------------------------------------------
double VKR_softExp(double *deriv, double x)
{
    // Above 300 the curve continues as a straight line, which avoids overflow and keeps a nonzero
    // slope for Newton steps. The factor is 1 at x = 300 and 3 at x = 302.
    if (x > 300.0) {
        *deriv = VKR_EXP_300;
        return (x + 1.0 - 300.0) * VKR_EXP_300;
    }
    double e = std::exp(x);
    *deriv = e;
    return e;
}

double VKR_defaultSoftExp(double x, s_VKR_LimexpDesc *desc)
{
    return VKR_softExp(&desc->deriv, x);
}

#if VKR_NEWER_RELEASE
double VKR_linExp(double x, double limit, double slope)
{
    // The two branches join smoothly only if the caller passes exp(limit) as slope, since the
    // line's value at the limit is slope itself.
    if (x <= limit)
        return std::exp(x);
    return (x + 1.0 - limit) * slope;
}

double VKR_linExp_deriv(double *deriv, double x, double limit, double slope)
{
    if (x <= limit) {
        double e = std::exp(x);
        *deriv = e;
        return e;
    }
    *deriv = slope;
    return (x + 1.0 - limit) * slope;
}

double VKR_exp_FP(double x)
{
    // Unlike the linear continuations, this one stays constant above 500, which is why the
    // derivative variant reports 0 there. NaN fails the comparison and also gets the constant.
    if (x <= 500.0)
        return std::exp(x);
    return VKR_EXP_500;
}

double VKR_exp_FP_deriv(double *deriv, double x)
{
    if (x <= 500.0) {
        double e = std::exp(x);
        *deriv = e;
        return e;
    }
    *deriv = 0.0;
    return VKR_EXP_500;
}
#endif

s_VKR_LimexpDesc *VKR_createLimexp(VKR_DeviceInst *inst, int32_t userInt, void *userPtr1, void *userPtr2)
{
    VKR_SimInterface *si = inst ? inst->pSimInterface : nullptr;
    auto *d = static_cast<s_VKR_LimexpDesc *>(VKR_calloc(1, sizeof(s_VKR_LimexpDesc), si, inst, nullptr));
    if (!d)
        return nullptr;
    d->inst = inst;
    d->userInt = userInt;
    d->userPtr1 = userPtr1;
    d->userPtr2 = userPtr2;
    // Every descriptor starts with the default function, so limFn can be called without a null
    // test.
    d->limFn = VKR_defaultSoftExp;
    return d;
}

// ------------------------------------------------------------------
// $limit with host limiters
// ------------------------------------------------------------------
VKR_LimitCallDesc *VKR_createLimitCallDesc(VKR_DeviceInst *inst, const char *limiterName, int32_t nArgs)
{
    VKR_SimInterface *si = inst ? inst->pSimInterface : nullptr;
    auto *d = static_cast<VKR_LimitCallDesc *>(VKR_malloc(sizeof(VKR_LimitCallDesc), si, inst, nullptr));
    if (!d)
        return nullptr;
    std::memset(d, 0, sizeof *d);
    d->inst = inst;
    // Without a name the descriptor has no limiter, and VKR_callLimitFunction returns its values
    // unchanged.
    if (!limiterName) {
        VKR_ASSERT_MSG(nArgs == 0, "nArgs == 0", __func__);
        return d;
    }
    VKR_LimiterEntry *e = findLimiter(si, limiterName);
    if (!e) {
        limitFunctionMessage(inst, VKR_MSG_WARNING,
                             "\nIn $limit(), The specified limit function '%s' is not supported. The "
                             "simulator default limit function will be used.",
                             limiterName);
        // With an empty table there is no default either; the descriptor
        // then passes values through unlimited.
        d->pLimiter = defaultLimiter(si);
        // nArgs in the descriptor stays 0 on this path, so the extra arguments of each call are
        // never read or passed to the default limiter.
        if (nArgs > 0)
            limitFunctionMessage(inst, VKR_MSG_WARNING,
                                 "\nIn $limit(), the default limiter will ignore arguments intended for "
                                 "the unsupported limiter '%s'.",
                                 limiterName);
        return d;
    }
    // A wrong argument count for a known limiter is an error, not a reason to fall back on the
    // default. If the error call returns, the caller gets null, which VKR_callLimitFunction
    // accepts.
    if (e->numArgs != nArgs) {
        limitFunctionMessage(inst, VKR_MSG_ERROR,
                             "\nIn $limit(), incorrect argument count. Limiter '%s' accepts %d arguments. "
                             "%d given.",
                             limiterName, e->numArgs, nArgs);
        VKR_free(d);
        return nullptr;
    }
    d->pLimiter = e;
    if (nArgs > 0) {
        d->pArgs = static_cast<double *>(VKR_malloc(sizeof(double) * static_cast<size_t>(nArgs), si, inst,
                                                    nullptr));
        if (!d->pArgs) {
            VKR_free(d);
            return nullptr;
        }
        // The other entries stay unset, since VKR_callLimitFunction fills all of them before the
        // limiter reads them.
        d->pArgs[0] = 0.0;
    }
    d->nArgs = nArgs;
    return d;
}

double VKR_callLimitFunction(void *, VKR_LimitCallDesc *desc, double newVal, ...)
{
    if (!desc)
        return newVal;
    va_list ap;
    va_start(ap, newVal);
    // The caller must pass exactly nArgs further arguments, all of type double; an integer literal
    // here would be undefined behaviour.
    for (int32_t i = 0; i < desc->nArgs; ++i)
        desc->pArgs[i] = va_arg(ap, double);
    va_end(ap);

    desc->newVal = newVal;
    auto fn = desc->pLimiter ? reinterpret_cast<VKR_HostLimiterFn>(desc->pLimiter->limiter) : nullptr;
    double result = newVal;
    int32_t limited = 0;
    // The limiter gets the previous accepted value as its reference, which is 0 on the first call.
    // Its result is used only when it returns nonzero; otherwise newVal is stored and becomes the
    // next reference.
    if (fn)
        limited = fn(desc->inst, &result, desc->pArgs, desc->nArgs, newVal, desc->prevLimitedVal);
    desc->limited = limited;
    if (limited) {
        desc->prevLimitedVal = result;
        desc->limitedVal = result;
        return result;
    }
    desc->prevLimitedVal = newVal;
    desc->limitedVal = newVal;
    return newVal;
}

void VKR_setLimitState(VKR_LimitCallDesc *desc, double newVal, double limitedVal)
{
    if (!desc)
        return;
    // Overwrites the state as if a limiter had produced limitedVal, so the next call starts from
    // it and the correction term follows from the difference.
    desc->newVal = newVal;
    desc->limitedVal = limitedVal;
    desc->prevLimitedVal = limitedVal;
    desc->limited = limitDiffers(newVal, limitedVal) ? 1 : 0;
}

double VKR_getPrevLimitVal(VKR_LimitCallDesc *desc)
{
    return desc ? desc->prevLimitedVal : 0.0;
}

double VKR_calcLimitCorrTerm(VKR_LimitCallDesc *desc, double x)
{
    // The negated comparison also turns a NaN x into a zero correction.
    if (!desc || !desc->limited || !(std::fabs(x) > 1e-100))
        return 0.0;
    if (desc->pLimiter) {
        VKR_SimInterface *si = desc->inst ? desc->inst->pSimInterface : nullptr;
        if (si && si->pNotifyLimiting) {
            auto notify = reinterpret_cast<VKR_NotifyLimitingFn>(si->pNotifyLimiting);
            notify(desc->inst, si, x, desc->newVal, desc->limitedVal);
        }
    }
    // With x as the slope, this is the linear step from the limited value back to the requested
    // one. For x = 0.002, newVal = 5 and limitedVal = 0.7 it gives 0.002 * 4.3 = 0.0086.
    return x * (desc->newVal - desc->limitedVal);
}

// ------------------------------------------------------------------
// Built-in limiters
// ------------------------------------------------------------------
double VKR_pnjLim(int32_t *limited, double vnew, double vold, double vt, double vcrit)
{
    // NaN would fail the comparisons below and be returned as it is, so it is replaced here by a
    // finite value and flagged as limited.
    if (std::isnan(vnew)) {
        *limited = 1;
        return 300.0 * vt;
    }
    // Only values above vcrit that move by more than 2*vt are limited; vt must be positive, and
    // vcrit must not be negative for the last logarithm to be defined.
    if (vnew > vcrit && std::fabs(vnew - vold) > vt + vt) {
        *limited = 1;
        if (vold > 0.0) {
            // The step is compressed logarithmically. With vt = 0.025, vold = 0.7 and vnew = 5,
            // arg is 173 and the result is about 0.7 + 0.025 * 5.15 = 0.83. A downward step that
            // gets here is over 2*vt, so arg is negative and vcrit is returned.
            double arg = 1.0 + (vnew - vold) / vt;
            if (arg > 0.0)
                return vold + vt * std::log(arg);
            return vcrit;
        }
        // With no positive reference the logarithm starts from vt itself: vnew = 5 and vt = 0.025
        // give about 0.13.
        return vt * std::log(vnew / vt);
    }
    *limited = 0;
    return vnew;
}

double VKR_fetLim(double vnew, double vold, double vto)
{
    // The allowed step grows with the distance from the threshold. For vto = 1 and vold = 5 it is
    // 10, so a request for 20 yields 15.
    double vtsthi = std::fabs(2.0 * (vold - vto)) + 2.0;
    double vtstlo = vtsthi / 2.0 + 2.0;
    double vtox = vto + 3.5;
    double delv = vnew - vold;

    if (vold >= vto) {
        if (vold >= vtox) {
            if (delv <= 0.0) {
                // going off
                if (vnew >= vtox) {
                    if (-delv > vtstlo)
                        return vold - vtstlo;
                } else {
                    // Leaving the strongly-on region stops at vto + 2 at the lowest: with vto = 1,
                    // a fall from 5 to 0 returns 3.
                    double floorV = vto + 2.0;
                    return vnew > floorV ? vnew : floorV;
                }
            } else if (delv >= vtsthi) {
                // staying on
                return vold + vtsthi;
            }
        } else if (delv <= 0.0) {
            // middle region, decreasing
            double floorV = vto - 0.5;
            return vnew > floorV ? vnew : floorV;
        } else {
            // middle region, increasing
            double ceilV = vto + 4.0;
            // Near the threshold the result is held between vto - 0.5 and vto + 4, whatever the
            // size of the step.
            return vnew < ceilV ? vnew : ceilV;
        }
    } else if (delv <= 0.0) {
        // off, decreasing
        if (-delv > vtsthi)
            return vold - vtsthi;
    } else {
        // off, increasing
        double vtemp = vto + 0.5;
        // Turning on from below stops just above the threshold, so the next call starts in the
        // middle region. With vto = 1, a jump from -3 to 10 gives 1.5, and a second request for 10
        // gives 5.
        if (vnew > vtemp)
            return vtemp;
        if (delv > vtstlo)
            return vold + vtstlo;
    }
    return vnew;
}

double VKR_callPnjLimitFunction(VKR_BuiltinLimitState *st, double vnew, double vt, double vcrit)
{
    int32_t flag = 0;
    double r = VKR_pnjLim(&flag, vnew, st->prevLimitedVal, vt, vcrit);
    return commitBuiltinLimit(st, vnew, r, flag);
}

double VKR_callFetLimitFunction(VKR_BuiltinLimitState *st, double vnew, double vto)
{
    double r = VKR_fetLim(vnew, st->prevLimitedVal, vto);
    // VKR_fetLim has no flag of its own, so limiting is inferred from a result that differs from
    // the request.
    return commitBuiltinLimit(st, vnew, r, r != vnew ? 1 : 0);
}

double VKR_calcBuiltinLimitCorrTerm(VKR_BuiltinLimitState *st, int32_t *applied, double x)
{
    *applied = 0;
    // applied tells the caller whether a correction was made, which a returned 0 alone would not
    // show.
    if (st->limited && std::fabs(x) > 1e-100) {
        *applied = 1;
        return x * (st->newVal - st->limitedVal);
    }
    return 0.0;
}

} // extern "C"
