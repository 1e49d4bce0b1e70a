/* Helpers shared by the two releases' state serialisation sources. */
#ifndef VKR_SERIALIZE_INTERNAL_H
#define VKR_SERIALIZE_INTERNAL_H

#include <cstdint>

#include "vkr/array.h"
#include "vkr/serialize.h"

namespace vkr {

/* Whether event e of the instance has a slot in the record: e lies below
 * the descriptor's numEvents (read again at every call) and below the
 * record's own numEventStates, so that a host count above the module's own
 * never reaches past the module's slot array. */
bool hasEventSlot(const VKR_DeviceInst *inst, const VKR_DeviceState *pState, int32_t e);

/* Fills pEventState[e] for each event e that has a slot: a timer copy, the
 * host's crossing state, or null. Returns the number of events visited. */
int32_t fillEventStates(VKR_DeviceInst *inst, VKR_DeviceState *pState);

/* Releases the record's event states (VKR_free) and operator states (own
 * free function, else VKR_free); with clearSlots the slots become null. */
void releaseStates(VKR_DeviceState *pState, bool clearSlots);

/* The array walk shared by both releases: _numDims, the bounds of each
 * dimension, _dataLen, the elements. intFn / realFn move one item with the
 * release's primitive. On input the counts are checked against the storage
 * the array already has, before anything is stored: a larger count fails
 * the direction and leaves the array unchanged. */
template <class IntFn, class RealFn>
void serializeArrayFields(VKR_Array *a, int32_t *dir, IntFn intFn, RealFn realFn)
{
    const bool input = (*dir == VKR_SRLZ_INPUT);
    const int32_t dimCapacity = (a->_pLeftBounds && a->_pRightBounds) ? a->_numDims : 0;
    const int32_t dataCapacity = a->_data._pReal ? a->_dataLen : 0;

    int32_t numDims = a->_numDims;
    intFn("pArray->_numDims", &numDims);
    if (*dir == VKR_SRLZ_FAILED)
        return;
    if (input) {
        if (numDims < 0 || numDims > dimCapacity) {
            *dir = VKR_SRLZ_FAILED;
            return;
        }
        a->_numDims = numDims;
    }
    for (int32_t i = 0; i < numDims; ++i) {
        int32_t zeroL = 0, zeroR = 0;
        int32_t *pl = (i < dimCapacity) ? &a->_pLeftBounds[i] : &zeroL;
        int32_t *pr = (i < dimCapacity) ? &a->_pRightBounds[i] : &zeroR;
        intFn("pArray->_pLeftBounds[i]", pl);
        intFn("pArray->_pRightBounds[i]", pr);
    }
    int32_t dataLen = a->_dataLen;
    intFn("pArray->_dataLen", &dataLen);
    if (*dir == VKR_SRLZ_FAILED)
        return;
    if (input) {
        if (dataLen < 0 || dataLen > dataCapacity) {
            *dir = VKR_SRLZ_FAILED;
            return;
        }
        a->_dataLen = dataLen;
    }
    /* On output a missing bound or element storage is written as zeros, so
     * that the stream always holds the counts it announces. */
    for (int32_t i = 0; i < dataLen; ++i) {
        if (a->_arrayType == VKR_REAL_ARRAY) {
            double zero = 0.0;
            realFn("pArray->_data._pReal[i]", i < dataCapacity ? &a->_data._pReal[i] : &zero);
        } else {
            int32_t zero = 0;
            intFn("pArray->_data._pInt[i]", i < dataCapacity ? &a->_data._pInt[i] : &zero);
        }
    }
}

}  // namespace vkr

#endif
