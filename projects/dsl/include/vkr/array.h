/* Run-time arrays: the values of array variables, array parameters and
 * array arguments of operators.
 *
 * Storage order: dimension 0 varies fastest; within a dimension storage
 * position p holds index min(l, r) + p whatever the declared direction.
 * Value lists and assignments follow the declared direction instead.
 * A bounds or dimension error is reported (error and "exit" request) and the
 * operation goes on with storage index -1: reads give 0, writes do nothing. */
#ifndef VKR_ARRAY_H
#define VKR_ARRAY_H

#include <stddef.h>
#include <stdint.h>

#include "vkr/api.h"
#include "vkr/concat.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VKR_INT_ARRAY = 0,
    VKR_REAL_ARRAY = 1
};

/* How two selector values a, b denote a bit range of a 32-bit integer. */
typedef enum RangeTypeE {
    NO_RANGE = 0,          /* plain element or a single bit selector */
    MIN_MAX_RANGE = 1,     /* bits min(a, b) .. max(a, b) */
    BASE_PLUS_RANGE = 2,   /* bits a .. a + b - 1 */
    BASE_MINUS_RANGE = 3   /* bits a - b + 1 .. a */
} RangeTypeE;

typedef struct s_VKR_Array {
    VKR_SimInterface *_pSimInterface;  /* allocation and messages */
    const char *_pName;                /* caller's text, not owned */
    int32_t _arrayType;                /* VKR_INT_ARRAY or VKR_REAL_ARRAY */
    int32_t _digID;                    /* -1 analog, else the digital net id */
    int32_t _digOwner;                 /* second key of a digital array */
    int32_t _numDims;
    int32_t *_pLeftBounds;             /* _numDims entries, owned */
    int32_t *_pRightBounds;            /* _numDims entries, owned */
    uint32_t _boundsSet : 1;           /* bounds and storage exist */
    uint32_t _changed : 1;             /* contents changed since last cleared */
    uint32_t _isVariable : 1;          /* module variable, may change between loads */
    int32_t _dataLen;
    union {
        int32_t *_pInt;
        double *_pReal;
    } _data;
    /* Target of an element reference made with the error index -1, so that
     * a model that goes on after a reported bounds error writes nowhere. */
    union {
        int32_t i;
        double r;
    } _discard;
} VKR_Array;

/* Creation and release */
VKR_API VKR_Array *VKR_createArray(int32_t arrayType, const char *name, VKR_SimInterface *si);
VKR_API VKR_Array *VKR_createArrayVar(int32_t arrayType, const char *name, VKR_SimInterface *si);
VKR_API VKR_Array *VKR_duplicateArray(VKR_Array *src);
VKR_API VKR_Array *VKR_cloneArray(VKR_Array *src);
VKR_API VKR_Array *VKR_createTempArray(VKR_Array *tmpl, const char *name);
VKR_API VKR_Array *analogArray(VKR_Array *array);
VKR_API VKR_Array *digitalArray(int32_t digID, int32_t owner, VKR_DeviceInst *inst, const char *name,
                                int32_t left, int32_t right);
VKR_API void VKR_freeArray(VKR_Array *array);
VKR_API void freeVKR_Array(VKR_Array *array);

/* Bounds and storage */
VKR_API void VKR_setArrayBoundVectors(VKR_Array *array, int32_t numDims, const int32_t *left,
                                      const int32_t *right);
VKR_API void VKR_setArrayBounds(VKR_Array *array, int32_t left, int32_t right);
VKR_API void VKR_setArrayBoundLists(VKR_Array *array, int32_t numDims, ...);
VKR_API void allocRealArrayData(VKR_Array *array, int32_t n);
VKR_API void allocIntArrayData(VKR_Array *array, int32_t n);

/* Indexing: storage index, -1 after a reported error */
#if VKR_NEWER_RELEASE
VKR_API int32_t VKR_getArrayIndex_1(VKR_Array *array, int32_t index);
#endif
VKR_API int32_t VKR_getArrayIndex(VKR_Array *array, int32_t ignored, int32_t count, ...);

/* Element access by storage index */
VKR_API double VKR_getArrayReal(VKR_Array *array, int32_t i);
VKR_API void VKR_setArrayReal(VKR_Array *array, int32_t i, double value);
#if VKR_NEWER_RELEASE
VKR_API int32_t VKR_getArrayInt(VKR_Array *array, int32_t i);
VKR_API void VKR_setArrayInt(VKR_Array *array, int32_t i, int32_t value);
#else
/* The older release reads and writes integer elements by index arguments. */
VKR_API int32_t VKR_getArrayInt(VKR_Array *array, RangeTypeE rangeType, int32_t count, ...);
VKR_API void VKR_setArrayInt(VKR_Array *array, int32_t value, RangeTypeE rangeType, int32_t count, ...);
#endif
VKR_API double *VKR_realRef(VKR_Array *array, int32_t i);
VKR_API int32_t *VKR_intRef(VKR_Array *array, int32_t i);

/* Integer elements by index arguments, with bit selects: the count integers
 * are the indices, then one bit number or two range selectors. */
VKR_API int32_t VKR_getArrayIntGeneric(VKR_Array *array, RangeTypeE rangeType, int32_t count, ...);
VKR_API void VKR_setArrayIntGeneric(VKR_Array *array, int32_t value, RangeTypeE rangeType, int32_t count,
                                    ...);

/* Initialisation of one-dimensional arrays */
VKR_API void VKR_initRealArray(VKR_Array *array, int32_t n, ...);
VKR_API void VKR_initIntArray(VKR_Array *array, int32_t n, ...);
VKR_API void VKR_initRealArrayByConcat(VKR_Array *array, VKR_Data e);
VKR_API void VKR_initIntArrayByConcat(VKR_Array *array, VKR_Data e);
VKR_API void VKR_initAndSetBoundsOfRealArrayByConcat(VKR_Array *array, VKR_Data e);
VKR_API void VKR_resetArray(VKR_Array *array);

/* Whole-array operations */
VKR_API void VKR_assignArray(VKR_Array *dst, VKR_Array *src);
VKR_API int32_t VKR_checkArrayRange(VKR_Array *array, char leftParen, double lo, double hi, char rightParen);

#ifdef __cplusplus
}

/* Refreshes a digital array from the loader's mixed-signal table. */
void doSyncDigitalArray(VKR_Array *array, VKR_DeviceInst *inst, VKR_ContribLoader *ldr);

/* Bit-range read and write shared with the bit selects. */
int32_t extractBits(int32_t value, RangeTypeE rangeType, int32_t a, int32_t b);
bool setBits(int32_t *word, int32_t value, RangeTypeE rangeType, int32_t a, int32_t b);

static_assert(offsetof(VKR_Array, _dataLen) == 52, "array element count");
static_assert(offsetof(VKR_Array, _data) == 56, "array storage");
#endif

#endif
