/* Small helpers shared by the transition, Laplace and z-domain operators. */
#ifndef VKR_OPSUPPORT_H
#define VKR_OPSUPPORT_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdarg>
#include <initializer_list>

#include "vkr/array.h"
#include "vkr/memory.h"

namespace vkr {

/* Truncation toward zero to int32 as the processor does it: a value that is
 * not a number or lies outside the int32 range gives INT32_MIN. */
inline int32_t truncToInt32(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

/* Value of a simulator parameter entry, or the default without one. */
inline double simParamValue(const VKR_SimParamEntry *e, VKR_DeviceInst *inst, double dflt)
{
    return (e && e->valueFn) ? e->valueFn(inst, dflt) : dflt;
}

/* Element i of an array as a double (integer arrays converted); 0 outside
 * its storage. */
inline double arrayValue(const VKR_Array *a, int32_t i)
{
    if (!a || i < 0 || i >= a->_dataLen || !a->_data._pReal)
        return 0.0;
    return a->_arrayType == VKR_REAL_ARRAY ? a->_data._pReal[i] : static_cast<double>(a->_data._pInt[i]);
}

inline int32_t arrayLength(const VKR_Array *a)
{
    return (a && a->_dataLen > 0) ? a->_dataLen : 0;
}

/* Error text formatted into a 2048-byte buffer (longer text is cut), sent as
 * an error and followed by the "exit" request. */
__attribute__((format(printf, 3, 4))) inline void opError(VKR_SimInterface *si, VKR_DeviceInst *inst,
                                                          const char *fmt, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    fatalError(si, inst, buf);
}

/* Names of operator variables: "<fmt>" formatted into 2048 bytes. */
__attribute__((format(printf, 2, 3))) inline void opName(char (&buf)[2048], const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
}

/* The changed-flag rule: a stored value differs from the old one, a
 * not-a-number value always. */
inline bool realDiffers(double a, double b)
{
    return std::isnan(a) || std::isnan(b) || a != b;
}

/* Copies an analog variable array so that the operator can notice the
 * module's changes; other arrays are used as they are. Returns the array to
 * store and sets owned when it is a copy. */
inline VKR_Array *adoptArray(VKR_Array *a, bool &owned)
{
    owned = false;
    if (a && a->_digID < 0 && a->_isVariable) {
        VKR_Array *copy = VKR_duplicateArray(a);
        if (copy) {
            owned = true;
            return copy;
        }
    }
    return a;
}

/* The copy an owner clone needs of an array it owns; a borrowed array is
 * shared. The copy keeps the changed flag of its source. */
inline VKR_Array *cloneOwnedArray(VKR_Array *a, bool owned)
{
    if (!owned || !a)
        return a;
    VKR_Array *c = VKR_duplicateArray(a);
    if (c)
        c->_changed = a->_changed;
    return c;
}

inline void freeOwnedArray(VKR_Array *a, bool owned)
{
    if (owned)
        VKR_freeArray(a);
}

/* Refreshes the digital ones of an operator's two arrays from the loader's
 * mixed-signal table; true when either array carries its changed flag. */
inline bool refreshArrays(VKR_Array *numer, VKR_Array *denom, VKR_DeviceInst *inst, VKR_ContribLoader *ldr)
{
    for (VKR_Array *a : {numer, denom})
        if (a && a->_digID >= 0)
            doSyncDigitalArray(a, inst, ldr);
    return (numer && numer->_changed) || (denom && denom->_changed);
}

}  // namespace vkr

#endif
