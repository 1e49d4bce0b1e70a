// Run-time arrays: creation, bounds and storage, indexing with error
// reports, element access, bit selects, initialisation, assignment, range
// checks and the refresh of arrays that mirror digital nets.
#include "vkr/array.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vkr/assert.h"
#include "vkr/memory.h"
#include "vkr/tagged.h"

namespace {

// Includes the terminator, so a message holds at most 2047 characters.
constexpr size_t kArrayMessageSize = 2048;

// Text built in steps into a fixed buffer; whatever does not fit is cut.
class MessageText {
public:
    // The format attribute counts the implicit object as argument 1, hence the positions 2 and 3.
    void append(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        // Once the buffer is full, later pieces are dropped without formatting them.
        if (len_ >= sizeof buf_ - 1)
            return;
        va_list ap;
        va_start(ap, format);
        int n = std::vsnprintf(buf_ + len_, sizeof buf_ - len_, format, ap);
        va_end(ap);
        // vsnprintf returns the length the whole text would have needed, not what it wrote. With
        // 10 bytes left and n = 25 the length grows by 9, so it stops on the terminator.
        if (n > 0)
            len_ += static_cast<size_t>(n) < sizeof buf_ - len_ ? static_cast<size_t>(n) : sizeof buf_ - 1 - len_;
    }
    const char *str() const { return buf_; }

private:
    // Zero-filled, so str() is a valid empty string before the first append.
    char buf_[kArrayMessageSize] = {};
    size_t len_ = 0;
};

// Array names may be null, which a %s conversion must not receive.
const char *nameOf(const VKR_Array *a)
{
    return a->_pName ? a->_pName : "";
}

// Array errors carry no instance: error message, then the "exit" request.
void reportArrayError(const VKR_Array *a, const MessageText &text)
{
    vkr::fatalError(a->_pSimInterface, nullptr, text.str());
}

void reportDimensionError(const VKR_Array *a, int32_t given)
{
    MessageText t;
    t.append("Invalid array access: %s has %d dimensions but %d were given.", nameOf(a), a->_numDims, given);
    reportArrayError(a, t);
}

// Marks the failing dimension by position and prints the bounds in declared order. For index 9 in
// the second of three dimensions the text reads "name[][9][] out of allowed range (0:7) for
// dimension (2)"; the printed dimension counts from 1.
void reportBoundsError(const VKR_Array *a, int32_t dim, int32_t index)
{
    MessageText t;
    t.append("Invalid array access: %s", nameOf(a));
    for (int32_t d = 0; d < dim; ++d)
        t.append("[]");
    t.append("[%d]", index);
    for (int32_t d = dim + 1; d < a->_numDims; ++d)
        t.append("[]");
    t.append(" out of allowed range (%d:%d)", a->_pLeftBounds[dim], a->_pRightBounds[dim]);
    if (a->_numDims > 1)
        t.append(" for dimension (%d)", dim + 1);
    reportArrayError(a, t);
}

// Bounds may be declared in either direction, so [7:0] and [0:7] both have low end 0 here and high
// end 7 in dimHi.
int32_t dimLo(const VKR_Array *a, int32_t d)
{
    return a->_pLeftBounds[d] < a->_pRightBounds[d] ? a->_pLeftBounds[d] : a->_pRightBounds[d];
}

int32_t dimHi(const VKR_Array *a, int32_t d)
{
    return a->_pLeftBounds[d] < a->_pRightBounds[d] ? a->_pRightBounds[d] : a->_pLeftBounds[d];
}

// Direction is judged by dimension 0 alone; equal bounds count as ascending.
bool descending(const VKR_Array *a)
{
    return a->_pLeftBounds[0] > a->_pRightBounds[0];
}

// Storage index of count indices read from ap, or -1 after a reported
// dimension or bounds error. Offsets and strides are 64-bit so that bounds
// at the ends of the int32 range stay defined.
int32_t storageIndex(const VKR_Array *a, int32_t count, va_list *ap)
{
    VKR_ASSERT_MSG(a->_pLeftBounds && a->_pRightBounds, "pArray->_boundsSet", __func__);
    // The count must match before anything is read, since va_arg cannot detect missing arguments.
    if (count != a->_numDims) {
        reportDimensionError(a, count);
        return -1;
    }
    int64_t index = 0;
    int64_t stride = 1;
    for (int32_t d = 0; d < count; ++d) {
        // Reading through the pointer advances the caller's list, so readGenericArgs can go on
        // with the selectors that follow the indices.
        int32_t v = va_arg(*ap, int32_t);
        int32_t lo = dimLo(a, d), hi = dimHi(a, d);
        if (v < lo || v > hi) {
            reportBoundsError(a, d, v);
            return -1;
        }
        // Offsets count from the low bound whatever the declared direction, and the first
        // dimension varies fastest. In [0:3][0:1] the indices 2 and 1 give 2 + 1 * 4 = 6.
        index += (static_cast<int64_t>(v) - lo) * stride;
        stride *= static_cast<int64_t>(hi) - lo + 1;
    }
    // A position too large for int32_t becomes -1 without a message, unlike the two errors above.
    return index <= INT32_MAX ? static_cast<int32_t>(index) : -1;
}

// Turns away the -1 of a failed index as well as positions beyond the storage, which can be
// shorter than the bounds suggest after a failed allocation.
bool inStorage(const VKR_Array *a, int32_t i)
{
    return i >= 0 && i < a->_dataLen;
}

// The element type is checked before the data is read as integers, because both types keep their
// block in the same _data member.
void requireInt(const VKR_Array *a)
{
    VKR_ASSERT_MSG(a->_boundsSet, "pArray->_boundsSet", __func__);
    VKR_ASSERT_MSG(a->_arrayType == VKR_INT_ARRAY, "pArray->_arrayType == VKR_INT_ARRAY", __func__);
}

void requireReal(const VKR_Array *a)
{
    VKR_ASSERT_MSG(a->_boundsSet, "pArray->_boundsSet", __func__);
    VKR_ASSERT_MSG(a->_arrayType == VKR_REAL_ARRAY, "pArray->_arrayType == VKR_REAL_ARRAY", __func__);
}

// For reals a NaN always differs.
bool realDiffers(double a, double b)
{
    return !(a == b);
}

// Truncation toward zero; NaN and values outside the int32 range give
// INT32_MIN, as the processor's conversion does, without undefined behaviour.
int32_t truncToInt(double x)
{
    // The limits lie one beyond the int32 range because truncation brings fractions back in:
    // 2147483647.9 becomes 2147483647. Writing the test negated makes NaN fail it too.
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

size_t elementSize(const VKR_Array *a)
{
    return a->_arrayType == VKR_REAL_ARRAY ? sizeof(double) : sizeof(int32_t);
}

// The pointers are cleared because other functions test them to learn whether bounds exist.
void releaseBounds(VKR_Array *a)
{
    VKR_free(a->_pLeftBounds);
    VKR_free(a->_pRightBounds);
    a->_pLeftBounds = nullptr;
    a->_pRightBounds = nullptr;
}

// Storage of at least n elements of size es: replaced (zeroed) when too
// small, kept otherwise. A failed allocation leaves an empty array.
void sizeStorage(VKR_Array *a, int32_t n, size_t es)
{
    if (a->_dataLen < n) {
        // Blocks of either element type are released through _pReal.
        VKR_free(a->_data._pReal);
        a->_data._pReal = static_cast<double *>(VKR_calloc(static_cast<size_t>(n), es, a->_pSimInterface,
                                                           nullptr, nullptr));
        if (!a->_data._pReal) {
            a->_dataLen = 0;
            return;
        }
    }
    a->_dataLen = n;
}

// Builds an array with no bounds and no storage yet. The name pointer is stored, not copied, so
// the string must outlive the array. A _digID of -1 means that no digital net is mirrored.
VKR_Array *newArray(int32_t arrayType, const char *name, VKR_SimInterface *si)
{
    auto *a = static_cast<VKR_Array *>(VKR_calloc(1, sizeof(VKR_Array), si, nullptr, nullptr));
    if (!a)
        return nullptr;
    a->_pSimInterface = si;
    a->_pName = name;
    a->_arrayType = arrayType;
    a->_digID = -1;
    a->_digOwner = 0;
    a->_numDims = 1;
    a->_changed = 1;
    return a;
}

// Stores value list element i (in declared order) with the conversion rule
// of value lists: integers become doubles, reals are truncated.
void storeListValue(VKR_Array *a, int32_t pos, double real, int32_t integer, bool isReal)
{
    if (a->_arrayType == VKR_REAL_ARRAY)
        a->_data._pReal[pos] = isReal ? real : static_cast<double>(integer);
    else if (a->_arrayType == VKR_INT_ARRAY)
        a->_data._pInt[pos] = isReal ? truncToInt(real) : integer;
}

// Initialisation from n values; next(i) yields value i as {real, int, isReal}.
template <typename Next>
void initFromList(VKR_Array *a, int32_t n, Next next)
{
    VKR_ASSERT_MSG(a->_numDims == 1, "pArray->_numDims == 1", __func__);
    sizeStorage(a, n, elementSize(a));
    // After a failed allocation _dataLen is 0, so nothing is stored, yet the array is still marked
    // as changed.
    if (n > 0 && a->_dataLen == n) {
        VKR_ASSERT_MSG(a->_pLeftBounds && a->_pRightBounds, "pArray->_boundsSet", __func__);
        bool desc = descending(a);
        for (int32_t i = 0; i < n; ++i) {
            double r = 0.0;
            int32_t k = 0;
            bool isReal = next(i, r, k);
            // The first listed value belongs to the left bound, while storage runs from the low
            // bound. For [3:0] and the list 10, 20, 30, 40 the 10 goes to position 3, which is
            // index 3.
            storeListValue(a, desc ? n - 1 - i : i, r, k, isReal);
        }
    }
    a->_changed = 1;
}

// The source type comes from the data itself, and storeListValue converts whatever differs from
// the array's type.
void initFromData(VKR_Array *a, const VKR_Data &e)
{
    initFromList(a, e.arrayLen, [&](int32_t i, double &r, int32_t &k) {
        if (e.dataType == VKR_REAL_DATA) {
            r = e.data.pReal[i];
            return true;
        }
        k = e.data.pInt[i];
        return false;
    });
}

// Generic integer access: the count integers are indices, then one bit
// number (range type 0 and one more than the dimensions) or two selectors.
struct GenericArgs {
    int32_t index;       // storage index or -1
    bool singleBit;
    int32_t bit;
    int32_t a, b;        // range selectors
};

// Splits the argument count into indices and selectors. For a two-dimensional array, count 3
// without a range means two indices and a bit number; count 4 with a range means two indices and
// two selectors.
GenericArgs readGenericArgs(const VKR_Array *arr, RangeTypeE rangeType, int32_t count, va_list *ap)
{
    GenericArgs g{-1, false, 0, 0, 0};
    int32_t numIdx = count;
    if (rangeType != NO_RANGE)
        numIdx = count - 2;
    else if (count == arr->_numDims + 1) {
        numIdx = count - 1;
        g.singleBit = true;
    }
    VKR_ASSERT_MSG(numIdx > 0, "numDims > 0", __func__);
    // The indices have to be read first, as the selectors come after them in the argument list.
    g.index = storageIndex(arr, numIdx, ap);
    if (g.index == -1)
        return g;   // selectors are not needed after an error
    if (rangeType != NO_RANGE) {
        g.a = va_arg(*ap, int32_t);
        g.b = va_arg(*ap, int32_t);
    } else if (g.singleBit) {
        g.bit = va_arg(*ap, int32_t);
    }
    return g;
}

// An index error reads as 0. Otherwise the result is the whole element, one bit, or a bit range
// shifted down to bit 0.
int32_t getIntGenericV(VKR_Array *arr, RangeTypeE rangeType, int32_t count, va_list *ap)
{
    requireInt(arr);
    GenericArgs g = readGenericArgs(arr, rangeType, count, ap);
    if (!inStorage(arr, g.index))
        return 0;
    int32_t elem = arr->_data._pInt[g.index];
    if (rangeType != NO_RANGE)
        return extractBits(elem, rangeType, g.a, g.b);
    // The bit number is taken modulo 32, and the unsigned shift keeps sign bits out, so the result
    // is 0 or 1.
    if (g.singleBit)
        return static_cast<int32_t>((static_cast<uint32_t>(elem) >> (static_cast<uint32_t>(g.bit) & 31u)) & 1u);
    return elem;
}

// Mirrors getIntGenericV. An index error drops the write, and _changed is raised only when the
// stored word really differs.
void setIntGenericV(VKR_Array *arr, int32_t value, RangeTypeE rangeType, int32_t count, va_list *ap)
{
    requireInt(arr);
    GenericArgs g = readGenericArgs(arr, rangeType, count, ap);
    if (!inStorage(arr, g.index))
        return;
    int32_t *word = &arr->_data._pInt[g.index];
    if (rangeType != NO_RANGE) {
        if (setBits(word, value, rangeType, g.a, g.b))
            arr->_changed = 1;
        return;
    }
    if (g.singleBit) {
        uint32_t bit = 1u << (static_cast<uint32_t>(g.bit) & 31u);
        uint32_t old = static_cast<uint32_t>(*word);
        // Only the lowest bit of the value counts: 1 sets the selected bit, 2 clears it.
        uint32_t nw = (old & ~bit) | ((static_cast<uint32_t>(value) & 1u) ? bit : 0u);
        if (nw != old) {
            *word = static_cast<int32_t>(nw);
            arr->_changed = 1;
        }
        return;
    }
    if (*word != value) {
        *word = value;
        arr->_changed = 1;
    }
}

// Low and high bit of a range selected by (a, b); 64-bit so that extreme
// selectors stay defined (shift counts are then taken modulo 32).
void rangeEnds(RangeTypeE rangeType, int32_t a, int32_t b, int64_t &lo, int64_t &hi)
{
    int64_t e;
    if (rangeType == BASE_PLUS_RANGE)
        e = static_cast<int64_t>(a) + b - 1;
    else if (rangeType == BASE_MINUS_RANGE)
        e = static_cast<int64_t>(a) - b + 1;
    else {
        VKR_ASSERT_MSG(rangeType == MIN_MAX_RANGE, "rangeType == MIN_MAX_RANGE", __func__);
        e = b;
    }
    // Ordering the ends lets a MIN_MAX_RANGE be given as 7:4 or 4:7 with the same result.
    lo = a < e ? a : e;
    hi = a < e ? e : a;
}

// Ones from bit lo to bit hi: 4 and 7 give 0xFFFFFFF0 & 0xFF = 0xF0.
uint32_t rangeMask(int64_t lo, int64_t hi)
{
    uint32_t mask = 0xFFFFFFFFu << (static_cast<uint64_t>(lo) & 31u);
    // At hi = 31 the shift count would wrap to 0 and empty the mask, so from there on no upper cut
    // is made.
    if (hi <= 30)
        mask &= (1u << (static_cast<uint64_t>(hi + 1) & 31u)) - 1u;
    return mask;
}

} // namespace

// Bits 4 to 7 of 0xAB give 0xA0 >> 4 = 10. The shift is unsigned, so a range that includes bit 31
// is not sign-extended.
int32_t extractBits(int32_t value, RangeTypeE rangeType, int32_t a, int32_t b)
{
    int64_t lo, hi;
    rangeEnds(rangeType, a, b, lo, hi);
    uint32_t mask = rangeMask(lo, hi);
    return static_cast<int32_t>((static_cast<uint32_t>(value) & mask) >> (static_cast<uint64_t>(lo) & 31u));
}

// Replaces only the selected bits: writing 3 to bits 4 to 7 of 0xFF gives 0x3F. Value bits that do
// not fit the range are cut by the mask. The word is written either way; the result tells callers
// whether it changed.
bool setBits(int32_t *word, int32_t value, RangeTypeE rangeType, int32_t a, int32_t b)
{
    int64_t lo, hi;
    rangeEnds(rangeType, a, b, lo, hi);
    uint32_t mask = rangeMask(lo, hi);
    uint32_t old = static_cast<uint32_t>(*word);
    uint32_t nw = ((static_cast<uint32_t>(value) << (static_cast<uint64_t>(lo) & 31u)) & mask) | (old & ~mask);
    *word = static_cast<int32_t>(nw);
    return nw != old;
}

// Pulls every element of a one-dimensional mirrored array from the host. The array must have a
// _digID of 0 or more, and ldr with its pAMS table must be present, as both are dereferenced
// unchecked.
void doSyncDigitalArray(VKR_Array *array, VKR_DeviceInst *inst, VKR_ContribLoader *ldr)
{
    using RealElementFn = double (*)(VKR_DeviceInst *, VKR_ContribLoader *, int32_t, int32_t, RangeTypeE, int32_t,
                                     ...);
    using IntElementFn = int32_t (*)(VKR_DeviceInst *, VKR_ContribLoader *, int32_t, int32_t, RangeTypeE,
                                     int32_t, ...);
    VKR_ASSERT_MSG(array->_digID >= 0, "pArray->_digID >= 0", __func__);
    VKR_AMS_ContribLoader *ams = ldr->pAMS;
    int32_t lo = dimLo(array, 0), hi = dimHi(array, 0);
    // The 64-bit counter lets the loop end even when the high bound is INT32_MAX.
    for (int64_t v = lo; v <= hi; ++v) {
        int32_t vi = static_cast<int32_t>(v);
        int32_t i = VKR_getArrayIndex(array, 0, 1, vi);
        if (array->_arrayType == VKR_REAL_ARRAY) {
            // Table slots are untyped here, so the cast must match the host function's signature
            // exactly: slot 7 delivers reals and slot 8 integers.
            auto fn = reinterpret_cast<RealElementFn>(ams->rows[7]);
            double x = fn(inst, ldr, array->_digOwner, array->_digID, NO_RANGE, 1, vi);
            // Comparing first keeps _changed untouched when a refresh brings no new value.
            if (inStorage(array, i) && realDiffers(array->_data._pReal[i], x)) {
                array->_data._pReal[i] = x;
                array->_changed = 1;
            }
        } else {
            VKR_ASSERT_MSG(array->_arrayType == VKR_INT_ARRAY, "pArray->_arrayType == VKR_INT_ARRAY", __func__);
            auto fn = reinterpret_cast<IntElementFn>(ams->rows[8]);
            int32_t x = fn(inst, ldr, array->_digOwner, array->_digID, NO_RANGE, 1, vi);
            if (inStorage(array, i) && array->_data._pInt[i] != x) {
                array->_data._pInt[i] = x;
                array->_changed = 1;
            }
        }
    }
}

extern "C" {

// ------------------------------------------------------------------
// Creation and release
// ------------------------------------------------------------------
VKR_Array *VKR_createArray(int32_t arrayType, const char *name, VKR_SimInterface *si)
{
    return newArray(arrayType, name, si);
}

VKR_Array *VKR_createArrayVar(int32_t arrayType, const char *name, VKR_SimInterface *si)
{
    VKR_Array *a = newArray(arrayType, name, si);
    if (a)
        a->_isVariable = 1;
    return a;
}

// The copy shares the name pointer but owns its bounds and storage. It is neither flagged as a
// variable nor tied to a digital net, even if the source is. The source must have bounds, as
// VKR_assignArray asserts.
VKR_Array *VKR_duplicateArray(VKR_Array *src)
{
    if (!src)
        return nullptr;
    VKR_Array *a = newArray(src->_arrayType, src->_pName, src->_pSimInterface);
    if (a)
        VKR_assignArray(a, src);
    return a;
}

VKR_Array *VKR_cloneArray(VKR_Array *src)
{
    return VKR_duplicateArray(src);
}

// Takes type and bounds from the template but none of its values. A template without bounds gives
// an array without bounds.
VKR_Array *VKR_createTempArray(VKR_Array *tmpl, const char *name)
{
    VKR_Array *a = newArray(tmpl->_arrayType, name, tmpl->_pSimInterface);
    if (a && tmpl->_pLeftBounds && tmpl->_pRightBounds)
        VKR_setArrayBoundVectors(a, tmpl->_numDims, tmpl->_pLeftBounds, tmpl->_pRightBounds);
    return a;
}

// Passes the pointer through after asserting that the array mirrors no digital net; null is let
// through.
VKR_Array *analogArray(VKR_Array *array)
{
    if (array)
        VKR_ASSERT_MSG(array->_digID == -1, "pArray->_digID == -1", __func__);
    return array;
}

// Creates a one-dimensional real array tied to a net. No values are fetched here; that is left to
// doSyncDigitalArray.
VKR_Array *digitalArray(int32_t digID, int32_t owner, VKR_DeviceInst *inst, const char *name, int32_t left,
                        int32_t right)
{
    VKR_ASSERT_MSG(digID >= 0, "digID >= 0", __func__);
    VKR_Array *a = newArray(VKR_REAL_ARRAY, name, inst ? inst->pSimInterface : nullptr);
    if (!a)
        return nullptr;
    VKR_setArrayBounds(a, left, right);
    a->_digID = digID;
    a->_digOwner = owner;
    return a;
}

// Accepts null. The name is not released, since the array only borrowed it.
void VKR_freeArray(VKR_Array *array)
{
    if (!array)
        return;
    // Storage can exist without bounds (a value list on an unbounded array);
    // release whatever is held.
    VKR_free(array->_data._pReal);
    releaseBounds(array);
    VKR_free(array);
}

void freeVKR_Array(VKR_Array *array)
{
    VKR_freeArray(array);
}

// ------------------------------------------------------------------
// Bounds and storage
// ------------------------------------------------------------------
void VKR_setArrayBoundVectors(VKR_Array *array, int32_t numDims, const int32_t *left, const int32_t *right)
{
    // Copies are made before the old bounds go, which may be the source.
    size_t bytes = sizeof(int32_t) * static_cast<size_t>(numDims > 0 ? numDims : 0);
    auto *l = static_cast<int32_t *>(VKR_malloc(bytes, array->_pSimInterface, nullptr, nullptr));
    auto *r = static_cast<int32_t *>(VKR_malloc(bytes, array->_pSimInterface, nullptr, nullptr));
    // Nothing is copied unless both allocations succeeded, so a partial failure never reads into a
    // null pointer.
    if (l && r) {
        std::memcpy(l, left, bytes);
        std::memcpy(r, right, bytes);
    }
    // The old bounds go even when allocation failed; the array then counts as unbounded, while its
    // old storage and length remain.
    releaseBounds(array);
    array->_boundsSet = 0;
    if (!l || !r) {
        VKR_free(l);
        VKR_free(r);
        return;
    }
    array->_pLeftBounds = l;
    array->_pRightBounds = r;
    array->_numDims = numDims;
    array->_boundsSet = 1;
    array->_changed = 1;

    int64_t count = 1;
    for (int32_t d = 0; d < numDims; ++d) {
        // Checking after each dimension keeps the product within 64 bits: a count below 2^31 times
        // a width of at most 2^32 stays under 2^63.
        count *= dimHi(array, d) - static_cast<int64_t>(dimLo(array, d)) + 1;
        if (count > INT32_MAX)
            break;
    }
    if (count > INT32_MAX) {
        // No storage can be counted in an int32: the allocation fails.
        vkr::fatalError(array->_pSimInterface, nullptr, "Out of memory.");
        // If the error call returns, the array keeps its bounds but gets length 0, so the checked
        // getters read 0 and the setters drop their writes.
        count = 0;
    }
    // Storage that is already large enough is kept, old values included; only a new block starts
    // at zero.
    if (array->_arrayType == VKR_REAL_ARRAY)
        allocRealArrayData(array, static_cast<int32_t>(count));
    else if (array->_arrayType == VKR_INT_ARRAY)
        allocIntArrayData(array, static_cast<int32_t>(count));
}

// Passing the addresses of the parameters is fine because the vectors are copied.
void VKR_setArrayBounds(VKR_Array *array, int32_t left, int32_t right)
{
    VKR_setArrayBoundVectors(array, 1, &left, &right);
}

// Bounds arrive as left, right pairs per dimension: 2, 3, 0, 0, 7 describes [3:0][0:7]. The lists
// are temporary, as VKR_setArrayBoundVectors makes its own copies.
void VKR_setArrayBoundLists(VKR_Array *array, int32_t numDims, ...)
{
    size_t n = static_cast<size_t>(numDims > 0 ? numDims : 0);
    auto *l = static_cast<int32_t *>(VKR_malloc(sizeof(int32_t) * n, array->_pSimInterface, nullptr, nullptr));
    auto *r = static_cast<int32_t *>(VKR_malloc(sizeof(int32_t) * n, array->_pSimInterface, nullptr, nullptr));
    if (n > 0 && (!l || !r)) {
        VKR_free(l);
        VKR_free(r);
        return;
    }
    va_list ap;
    va_start(ap, numDims);
    for (size_t d = 0; d < n; ++d) {
        l[d] = va_arg(ap, int32_t);
        r[d] = va_arg(ap, int32_t);
    }
    va_end(ap);
    VKR_setArrayBoundVectors(array, numDims, l, r);
    VKR_free(l);
    VKR_free(r);
}

void allocRealArrayData(VKR_Array *array, int32_t n)
{
    sizeStorage(array, n, sizeof(double));
}

void allocIntArrayData(VKR_Array *array, int32_t n)
{
    sizeStorage(array, n, sizeof(int32_t));
}

// ------------------------------------------------------------------
// Indexing
// ------------------------------------------------------------------
#if VKR_NEWER_RELEASE
int32_t VKR_getArrayIndex_1(VKR_Array *array, int32_t index)
{
    VKR_ASSERT_MSG(array->_pLeftBounds && array->_pRightBounds, "pArray->_boundsSet", __func__);
    int32_t lo = dimLo(array, 0), hi = dimHi(array, 0);
    if (index < lo || index > hi) {
        reportBoundsError(array, 0, index);
        return -1;
    }
    int64_t i = static_cast<int64_t>(index) - lo;
    return i <= INT32_MAX ? static_cast<int32_t>(i) : -1;
}
#endif

// The unnamed second parameter is ignored. A result of -1 follows a reported error and can go
// straight to the element functions, which treat it as no element.
int32_t VKR_getArrayIndex(VKR_Array *array, int32_t, int32_t count, ...)
{
    va_list ap;
    va_start(ap, count);
    int32_t i = storageIndex(array, count, &ap);
    va_end(ap);
    return i;
}

// ------------------------------------------------------------------
// Element access by storage index
// ------------------------------------------------------------------
double VKR_getArrayReal(VKR_Array *array, int32_t i)
{
    requireReal(array);
    return inStorage(array, i) ? array->_data._pReal[i] : 0.0;
}

// Positions outside the storage are dropped silently, and rewriting an equal value leaves _changed
// alone.
void VKR_setArrayReal(VKR_Array *array, int32_t i, double value)
{
    requireReal(array);
    if (!inStorage(array, i))
        return;
    if (realDiffers(array->_data._pReal[i], value)) {
        array->_data._pReal[i] = value;
        array->_changed = 1;
    }
}

#if VKR_NEWER_RELEASE
int32_t VKR_getArrayInt(VKR_Array *array, int32_t i)
{
    requireInt(array);
    return inStorage(array, i) ? array->_data._pInt[i] : 0;
}

void VKR_setArrayInt(VKR_Array *array, int32_t i, int32_t value)
{
    requireInt(array);
    if (!inStorage(array, i))
        return;
    if (array->_data._pInt[i] != value) {
        array->_data._pInt[i] = value;
        array->_changed = 1;
    }
}
#endif

// After a reported bounds error the index is -1: the reference then names
// the array's discard slot (reading 0), so the write that follows changes
// no element and the model goes on as the error rule says.
double *VKR_realRef(VKR_Array *array, int32_t i)
{
    requireReal(array);
    if (i == -1) {
        // The slot is cleared on each request so that an earlier discarded write cannot be read
        // back.
        array->_discard.r = 0.0;
        return &array->_discard.r;
    }
    VKR_ASSERT_MSG(i >= 0 && i < array->_dataLen, "indx >= 0 && indx < pArray->_dataLen", __func__);
    // The write happens later through the pointer and cannot be observed, so the array is marked
    // now, even if the caller only reads.
    array->_changed = 1;
    return &array->_data._pReal[i];
}

// Integer counterpart of VKR_realRef. The pointer goes stale once the storage is replaced, for
// example when larger bounds are set.
int32_t *VKR_intRef(VKR_Array *array, int32_t i)
{
    requireInt(array);
    if (i == -1) {
        array->_discard.i = 0;
        return &array->_discard.i;
    }
    VKR_ASSERT_MSG(i >= 0 && i < array->_dataLen, "indx >= 0 && indx < pArray->_dataLen", __func__);
    array->_changed = 1;
    return &array->_data._pInt[i];
}

// The trailing arguments are the indices, followed by a bit number or two range selectors; count
// covers all of them.
int32_t VKR_getArrayIntGeneric(VKR_Array *array, RangeTypeE rangeType, int32_t count, ...)
{
    va_list ap;
    va_start(ap, count);
    int32_t v = getIntGenericV(array, rangeType, count, &ap);
    va_end(ap);
    return v;
}

void VKR_setArrayIntGeneric(VKR_Array *array, int32_t value, RangeTypeE rangeType, int32_t count, ...)
{
    va_list ap;
    va_start(ap, count);
    setIntGenericV(array, value, rangeType, count, &ap);
    va_end(ap);
}

#if !VKR_NEWER_RELEASE
// The older release's integer element access is the generic form itself.
int32_t VKR_getArrayInt(VKR_Array *array, RangeTypeE rangeType, int32_t count, ...)
    __attribute__((alias("VKR_getArrayIntGeneric")));
void VKR_setArrayInt(VKR_Array *array, int32_t value, RangeTypeE rangeType, int32_t count, ...)
    __attribute__((alias("VKR_setArrayIntGeneric")));
#endif

// ------------------------------------------------------------------
// Initialisation
// ------------------------------------------------------------------
void VKR_initRealArray(VKR_Array *array, int32_t n, ...)
{
    va_list ap;
    va_start(ap, n);
    // Every listed value must be passed as a double, because an integer argument would be read
    // with the wrong type. Capturing ap by reference lets successive calls advance the same list.
    initFromList(array, n, [&](int32_t, double &r, int32_t &) {
        r = va_arg(ap, double);
        return true;
    });
    va_end(ap);
}

void VKR_initIntArray(VKR_Array *array, int32_t n, ...)
{
    va_list ap;
    va_start(ap, n);
    // The values must be passed as 32-bit integers; if the array is real, storeListValue widens
    // them.
    initFromList(array, n, [&](int32_t, double &, int32_t &k) {
        k = va_arg(ap, int32_t);
        return false;
    });
    va_end(ap);
}

void VKR_initRealArrayByConcat(VKR_Array *array, VKR_Data e)
{
    initFromData(array, e);
}

void VKR_initIntArrayByConcat(VKR_Array *array, VKR_Data e)
{
    initFromData(array, e);
}

void VKR_initAndSetBoundsOfRealArrayByConcat(VKR_Array *array, VKR_Data e)
{
    // A length of 0 would give the bounds 0:-1, which the code would take as a descending range of
    // two elements.
    VKR_ASSERT_MSG(e.arrayLen > 0, "e.arrayLen > 0", __func__);
    VKR_setArrayBounds(array, 0, e.arrayLen - 1);
    VKR_initRealArrayByConcat(array, e);
}

// All-zero bytes are the value 0 for both element types, so one memset serves them. Bounds and
// length are kept.
void VKR_resetArray(VKR_Array *array)
{
    VKR_ASSERT_MSG(array, "pArray", __func__);
    if (array->_data._pReal && array->_dataLen > 0)
        std::memset(array->_data._pReal, 0, static_cast<size_t>(array->_dataLen) * elementSize(array));
    array->_changed = 1;
}

// ------------------------------------------------------------------
// Whole-array operations
// ------------------------------------------------------------------
void VKR_assignArray(VKR_Array *dst, VKR_Array *src)
{
    if (dst == src)
        return;
    VKR_ASSERT_MSG(src->_boundsSet, "pSrc->_boundsSet", __func__);
    if (!dst->_boundsSet)
        VKR_setArrayBoundVectors(dst, src->_numDims, src->_pLeftBounds, src->_pRightBounds);
    // Setting the bounds may have failed for lack of memory; there is then nothing to copy into.
    if (!dst->_boundsSet)
        return;
    int32_t n = src->_dataLen < dst->_dataLen ? src->_dataLen : dst->_dataLen;
    // Storage follows the low bound, so opposite directions need mirrored positions. Copying [0:3]
    // to [3:0] puts source position 0 into position 3, leftmost to leftmost.
    bool reverse = descending(src) != descending(dst);
    bool changed = false;
    for (int32_t i = 0; i < n; ++i) {
        int32_t p = reverse ? n - 1 - i : i;
        if (dst->_arrayType == VKR_REAL_ARRAY) {
            double v = src->_arrayType == VKR_REAL_ARRAY ? src->_data._pReal[i]
                                                         : static_cast<double>(src->_data._pInt[i]);
            if (realDiffers(dst->_data._pReal[p], v)) {
                dst->_data._pReal[p] = v;
                changed = true;
            }
        } else if (dst->_arrayType == VKR_INT_ARRAY) {
            int32_t v = src->_arrayType == VKR_REAL_ARRAY ? VKR_doubleToInt(src->_data._pReal[i])
                                                          : src->_data._pInt[i];
            if (dst->_data._pInt[p] != v) {
                dst->_data._pInt[p] = v;
                changed = true;
            }
        }
    }
    // The flag is only ever raised here; an identical copy does not clear an earlier change.
    if (changed)
        dst->_changed = 1;
}

// Returns 1 when every element lies in the interval and 0 at the first that does not. A round
// parenthesis excludes its end: with (0, 5] an element 0 fails and 5 passes. An array with no
// elements passes.
int32_t VKR_checkArrayRange(VKR_Array *array, char leftParen, double lo, double hi, char rightParen)
{
    if (leftParen != '(')
        VKR_ASSERT_MSG(leftParen == '[', "leftParen == '['", __func__);
    if (rightParen != ')')
        VKR_ASSERT_MSG(rightParen == ']', "rightParen == ']'", __func__);
    bool openLo = leftParen == '(';
    bool openHi = rightParen == ')';
    for (int32_t i = 0; i < array->_dataLen; ++i) {
        double x = array->_arrayType == VKR_REAL_ARRAY ? array->_data._pReal[i]
                                                       : static_cast<double>(array->_data._pInt[i]);
        // Each test fails only on a definite violation, so NaN passes.
        if (openLo ? x <= lo : x < lo)
            return 0;
        if (openHi ? x >= hi : x > hi)
            return 0;
    }
    return 1;
}

} // extern "C"
