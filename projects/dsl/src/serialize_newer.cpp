/* Device-state byte stream of the newer release.
 *
 * The instance's serializer slot holds at most one serializer: an output
 * serializer whose stream the writers append to during a save, or an input
 * serializer reading the host's buffer in place during a restore. Both derive
 * from one base with a virtual destructor, so whatever the slot holds is
 * always released as what it is.
 */
#include <cstring>
#include <string>

#include "serialize_internal.h"
#include "vkr/assert.h"
#include "vkr/memory.h"

namespace VKR {

class Serializer {
public:
    explicit Serializer(bool output) : _isOutput(output) {}
    virtual ~Serializer() = default;
    const bool _isOutput;
};

class OutputSerializer : public Serializer {
public:
    OutputSerializer() : Serializer(true) {}
    ~OutputSerializer() override { delete[] _pBuffer; }

    void append(const void *p, size_t n)
    {
        _stream.append(static_cast<const char *>(p), n);
        _numBytes += static_cast<int32_t>(n);
    }

    /* Copies the whole stream into a new buffer owned by the serializer. */
    char *finish()
    {
        delete[] _pBuffer;
        _pBuffer = new char[_stream.size() ? _stream.size() : 1];
        std::memcpy(_pBuffer, _stream.data(), _stream.size());
        _finished = true;
        return _pBuffer;
    }

    std::string _stream;
    char *_pBuffer = nullptr;
    int32_t _numBytes = 0;
    bool _finished = false;
};

class InputSerializer : public Serializer {
public:
    InputSerializer(const char *data, size_t size)
        : Serializer(false), _pData(data), _size(data ? size : 0) {}

    /* Copies n bytes into dst when that many are left; otherwise nothing. */
    bool read(void *dst, size_t n)
    {
        if (_size - _pos < n)
            return false;
        std::memcpy(dst, _pData + _pos, n);
        _pos += n;
        return true;
    }

    bool skip(size_t n)
    {
        if (_size - _pos < n)
            return false;
        _pos += n;
        return true;
    }

    size_t remaining() const { return _size - _pos; }

    bool restore(double &v) { return read(&v, sizeof v); }
    bool restore(int32_t &v) { return read(&v, sizeof v); }
    bool restore(bool &v)
    {
        uint8_t b = 0;
        if (!read(&b, 1))
            return false;
        v = (b != 0);
        return true;
    }

private:
    const char *_pData;
    size_t _size;
    size_t _pos = 0;
};

int peekStringstream(std::istream &stream)
{
    return stream.peek();
}

std::streamoff tellStringstream(std::istream &stream)
{
    return static_cast<std::streamoff>(stream.tellg());
}

}  // namespace VKR

namespace {

using VKR::InputSerializer;
using VKR::OutputSerializer;
using VKR::Serializer;

const char kOperatorMarker[] = "Operator_states";
const char kEventMarker[] = "Event_states";
constexpr size_t kOperatorMarkerLen = sizeof kOperatorMarker - 1;  // 15
constexpr size_t kEventMarkerLen = sizeof kEventMarker - 1;        // 12

void releaseSerializer(VKR_DeviceInst *inst)
{
    delete static_cast<Serializer *>(inst->pSerializer);
    inst->pSerializer = nullptr;
}

/* The instance's output serializer, created when the slot is empty; an
 * input serializer left in the slot is released first. */
OutputSerializer *getOutputSerializer(VKR_DeviceInst *inst)
{
    auto *s = static_cast<Serializer *>(inst->pSerializer);
    if (s && s->_isOutput)
        return static_cast<OutputSerializer *>(s);
    releaseSerializer(inst);
    auto *out = new OutputSerializer;
    inst->pSerializer = out;
    return out;
}

InputSerializer *inputSerializer(VKR_DeviceInst *inst)
{
    auto *s = static_cast<Serializer *>(inst->pSerializer);
    return (s && !s->_isOutput) ? static_cast<InputSerializer *>(s) : nullptr;
}

/* One item of n bytes in the instance's stream, by direction. */
void transfer(void *p, size_t n, VKR_DeviceInst *inst, int32_t *dir)
{
    if (*dir == VKR_SRLZ_OUTPUT) {
        getOutputSerializer(inst)->append(p, n);
    } else if (*dir == VKR_SRLZ_INPUT) {
        InputSerializer *in = inputSerializer(inst);
        if (!in || !in->read(p, n))
            *dir = VKR_SRLZ_FAILED;
    }
}

/* Crossing-event state: the fields the runtime carries, in stream order. */
constexpr size_t kCrossDoublesA[] = {8, 16, 24, 32};
constexpr size_t kCrossFlagsFirst = 40, kCrossFlagsCount = 7;
constexpr size_t kCrossDoublesB[] = {48, 56};
constexpr size_t kCrossIntA = 64;
constexpr size_t kCrossDoublesC[] = {72, 80, 88, 96};
constexpr size_t kCrossIntB = 104;
constexpr size_t kCrossEnum = 108;

void serializeCrossState(unsigned char *rec, VKR_DeviceInst *inst, int32_t *dir)
{
    auto moveDouble = [&](size_t off) { transfer(rec + off, 8, inst, dir); };
    for (size_t off : kCrossDoublesA)
        moveDouble(off);
    transfer(rec + kCrossFlagsFirst, kCrossFlagsCount, inst, dir);
    for (size_t off : kCrossDoublesB)
        moveDouble(off);
    transfer(rec + kCrossIntA, 4, inst, dir);
    for (size_t off : kCrossDoublesC)
        moveDouble(off);
    transfer(rec + kCrossIntB, 4, inst, dir);

    /* The three-valued enumeration travels as 0, 1 or 2. */
    int32_t e = 0;
    std::memcpy(&e, rec + kCrossEnum, 4);
    int32_t v = (e == 0) ? 0 : (e == 1) ? 1 : 2;
    transfer(&v, 4, inst, dir);
    if (*dir == VKR_SRLZ_INPUT) {
        e = (v == 0) ? 0 : (v == 1) ? 1 : 2;
        std::memcpy(rec + kCrossEnum, &e, 4);
    }
}

/* One event state: the crossing form when its first int32 is 3, else the
 * 72 bytes of a timer record. */
void serializeEventState(void *state, VKR_DeviceInst *inst, int32_t *dir)
{
    auto *rec = static_cast<unsigned char *>(state);
    int32_t tag = 0;
    std::memcpy(&tag, rec, 4);
    if (tag == VKR_CROSS_STATE_TAG)
        serializeCrossState(rec, inst, dir);
    else
        transfer(rec, VKR_TIMER_STATE_BYTES, inst, dir);
}

VKR_ModuleBlockSerializeFn blockSerializer(VKR_DeviceState *pState)
{
    VKR_ASSERT(pState->pModuleBlock != 0);
    VKR_ModuleBlockSerializeFn fn;
    std::memcpy(&fn, pState->pModuleBlock, sizeof fn);
    return fn;
}

void serializeOpStates(VKR_DeviceState *pState, VKR_DeviceInst *inst, int32_t *dir)
{
    if (!pState->pOpStates)
        return;
    for (int32_t k = 0; k < pState->numOpStates; ++k) {
        VKR_GenericOperatorState *s = pState->pOpStates[k];
        if (s && s->serialize)
            s->serialize(s, inst, dir);
    }
}

void serializeEventStates(VKR_DeviceState *pState, VKR_DeviceInst *inst, int32_t *dir)
{
    if (!pState->pEventState)
        return;
    for (int32_t e = 0; e < pState->numEventStates; ++e) {
        if (pState->pEventState[e])
            serializeEventState(pState->pEventState[e], inst, dir);
    }
}

}  // namespace

/* ------------------------------------------------------------------ */
/* Primitives                                                           */
/* ------------------------------------------------------------------ */

extern "C" void VKR_serializeDouble(double *pVal, VKR_DeviceInst *inst, int32_t *dir)
{
    transfer(pVal, sizeof(double), inst, dir);
}

extern "C" void VKR_serializeInt(int32_t *pVal, VKR_DeviceInst *inst, int32_t *dir)
{
    transfer(pVal, sizeof(int32_t), inst, dir);
}

extern "C" void VKR_serializeChar(char *pVal, VKR_DeviceInst *inst, int32_t *dir)
{
    transfer(pVal, 1, inst, dir);
}

extern "C" void VKR_serializeString(char **pText, VKR_DeviceInst *inst, int32_t *dir)
{
    if (*dir == VKR_SRLZ_OUTPUT) {
        const char *text = *pText ? *pText : "";
        int32_t n = static_cast<int32_t>(std::strlen(text));
        OutputSerializer *out = getOutputSerializer(inst);
        out->append(&n, sizeof n);
        out->append(text, static_cast<size_t>(n));
    } else if (*dir == VKR_SRLZ_INPUT) {
        InputSerializer *in = inputSerializer(inst);
        int32_t n = 0;
        if (!in || !in->restore(n) || n < 0 || in->remaining() < static_cast<size_t>(n)) {
            *dir = VKR_SRLZ_FAILED;
            return;
        }
        auto *text = static_cast<char *>(VKR_malloc(static_cast<size_t>(n) + 1, nullptr, inst, nullptr));
        if (!text) {
            *dir = VKR_SRLZ_FAILED;
            return;
        }
        in->read(text, static_cast<size_t>(n));
        text[n] = '\0';
        *pText = text;
    }
}

extern "C" void VKR_serializeArray(VKR_Array *pArray, VKR_DeviceInst *inst, int32_t *dir)
{
    if (*dir != VKR_SRLZ_OUTPUT && *dir != VKR_SRLZ_INPUT)
        return;
    vkr::serializeArrayFields(
        pArray, dir, [&](const char *, int32_t *p) { VKR_serializeInt(p, inst, dir); },
        [&](const char *, double *p) { VKR_serializeDouble(p, inst, dir); });
}

void serialize_idtState(VKR_GenericOperatorState *p, VKR_DeviceInst *inst, int32_t *dir)
{
    VKR_ASSERT_MSG(p->opStateType == VKR_IDT_STATE, "p->_opState.opStateType == VKR_IDT_STATE",
                   __func__);
    auto *s = reinterpret_cast<VKR_idtState *>(p);
    VKR_serializeDouble(&s->_prevVal, inst, dir);
    VKR_serializeDouble(&s->_prevF, inst, dir);
    VKR_serializeDouble(&s->_prevTime, inst, dir);
    VKR_serializeDouble(&s->_cacheF, inst, dir);
}

/* ------------------------------------------------------------------ */
/* Save, restore and release                                            */
/* ------------------------------------------------------------------ */

extern "C" char *VKR_SaveDeviceState(VKR_DeviceState *pState, VKR_DeviceInst *inst, int32_t *pSize)
{
    /* Every buffer holds exactly its own save: start from an empty slot. */
    releaseSerializer(inst);
    OutputSerializer *out = getOutputSerializer(inst);

    vkr::fillEventStates(inst, pState);

    if (blockSerializer(pState)(inst, pState->pModuleBlock, VKR_SRLZ_OUTPUT) == VKR_SRLZ_FAILED) {
        VKR_FreeDeviceStateData(pState);
        return nullptr;
    }

    int32_t dir = VKR_SRLZ_OUTPUT;
    int32_t numOps = pState->numOpStates;
    int32_t numEvents = pState->numEventStates;
    out->append(kOperatorMarker, kOperatorMarkerLen);
    out->append(&numOps, sizeof numOps);
    serializeOpStates(pState, inst, &dir);
    out->append(kEventMarker, kEventMarkerLen);
    out->append(&numEvents, sizeof numEvents);
    serializeEventStates(pState, inst, &dir);
    out->append(&numOps, sizeof numOps);

    char *buffer = out->finish();
    *pSize = out->_numBytes;
    VKR_FreeDeviceStateData(pState);
    return buffer;
}

extern "C" int32_t VKR_RestoreDeviceState(const char *pBuffer, int32_t size, VKR_DeviceState *pState,
                                          VKR_DeviceInst *inst)
{
    releaseSerializer(inst);
    auto *in = new InputSerializer(pBuffer, size > 0 ? static_cast<size_t>(size) : 0);
    inst->pSerializer = in;

    vkr::fillEventStates(inst, pState);

    if (blockSerializer(pState)(inst, pState->pModuleBlock, VKR_SRLZ_INPUT) == VKR_SRLZ_FAILED)
        return 0;

    int32_t numOps = 0;
    if (!in->skip(kOperatorMarkerLen) || !in->restore(numOps) || numOps != pState->numOpStates)
        return 0;
    int32_t dir = VKR_SRLZ_INPUT;
    serializeOpStates(pState, inst, &dir);
    if (dir == VKR_SRLZ_FAILED)
        return 0;

    int32_t numEvents = 0;
    if (!in->skip(kEventMarkerLen) || !in->restore(numEvents) || numEvents != pState->numEventStates)
        return 0;
    serializeEventStates(pState, inst, &dir);
    if (dir == VKR_SRLZ_FAILED)
        return 0;

    int32_t trailer = 0;
    return (in->restore(trailer) && trailer == numOps) ? 1 : 0;
}

extern "C" void VKR_FreeDeviceSerializer(VKR_DeviceInst *inst, int32_t)
{
    if (inst)
        releaseSerializer(inst);
}

extern "C" void VKR_FreeDeviceStateData(VKR_DeviceState *pState)
{
    vkr::releaseStates(pState, true);
}

void VKR_freeDeviceStateData(VKR_DeviceState *pState)
{
    vkr::releaseStates(pState, false);
}

/* ------------------------------------------------------------------ */
/* Delay histories                                                      */
/* ------------------------------------------------------------------ */

extern "C" TimeValHist *allocTimeValHist(int32_t capacity, VKR_SimInterface *si, double value)
{
    if (capacity < 3)
        capacity = 3;
    auto *h = static_cast<TimeValHist *>(VKR_calloc(1, sizeof(TimeValHist), si, nullptr, nullptr));
    if (!h)
        return nullptr;
    h->value = value;
    h->capacity = capacity;
    h->pTimes = static_cast<double *>(VKR_calloc(capacity, sizeof(double), si, nullptr, nullptr));
    h->pValues = static_cast<double *>(VKR_calloc(capacity, sizeof(double), si, nullptr, nullptr));
    return h;
}

extern "C" void freeTimeValHist(TimeValHist *pHist)
{
    if (!pHist)
        return;
    VKR_free(pHist->pTimes);
    VKR_free(pHist->pValues);
    VKR_free(pHist);
}
