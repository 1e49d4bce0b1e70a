/* Saving and restoring the complete state of a device instance.
 *
 * A snapshot is a VKR_DeviceState: the module block (module-made, word 0 its
 * block serialiser), one operator state per operator number and one event
 * state per event of the instance. Every piece is written and read by one
 * symmetric serialiser driven by a direction value passed by address, so the
 * writer and the reader of a field can never disagree on the order.
 *
 * Newer release: the pieces go into one in-memory byte stream owned by the
 * instance's serializer (pSerializer); VKR_SaveDeviceState frames them and
 * hands the host one contiguous buffer, VKR_RestoreDeviceState reads such a
 * buffer back in place.
 *
 * Older release: there is no stream of our own; the host opens a FILE and
 * hands it with each piece to that piece's serialiser, which moves the fields
 * one by one with labelled primitives (labels are never stored) and compares
 * markers on input.
 *
 * Items are the bytes of the value in memory (little-endian on x86-64),
 * back to back, never aligned or padded.
 */
#ifndef VKR_SERIALIZE_H
#define VKR_SERIALIZE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "vkr/api.h"
#include "vkr/records.h"
#include "vkr/operators.h"
#include "vkr/ddt.h"
#include "vkr/idt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Serialisation direction, a 32-bit value passed by address through a whole
 * walk. Only readers set VKR_SRLZ_FAILED; once failed, every primitive does
 * nothing. */
typedef int32_t VKR_SrlzDirE;
enum {
    VKR_SRLZ_OUTPUT = 0,
    VKR_SRLZ_INPUT = 1,
    VKR_SRLZ_FAILED = 2
};

typedef struct s_VKR_Array VKR_Array;

/* One saved device state (48 bytes, shared with the host). The record owns
 * the states its slots point to; the module owns the two arrays and the block. */
struct s_VKR_DeviceState {
    void *pModuleBlock;                   /* 0: word 0 is the module's block serialiser */
    int32_t numOpStates;                  /* 8 */
    uint8_t _pad0c[4];
    VKR_GenericOperatorState **pOpStates; /* 16: numOpStates entries, may be null */
    int32_t numEventStates;               /* 24: the descriptor's numEvents */
    uint8_t _pad1c[4];
    void **pEventState;                   /* 32: one per event, in pEvents order */
    VKR_DeviceInst *pInst;                /* 40 */
};

/* Module block serialiser, stored in word 0 of the module block: moves the
 * module's variables in a fixed order and returns the final direction. */
#if VKR_NEWER_RELEASE
typedef int32_t (*VKR_ModuleBlockSerializeFn)(VKR_DeviceInst *inst, void *block, int32_t dir);
#else
typedef int32_t (*VKR_ModuleBlockSerializeFn)(FILE *file, void *block, int32_t dir);
#endif

/* Time and value history of an absolute-delay operator (40 bytes). The host
 * creates, fills and reads it; the runtime only saves and restores it. */
typedef struct TimeValHist {
    int32_t wordA;     /* 0: kept by the host */
    int32_t wordB;     /* 4: kept by the host */
    double value;      /* 8 */
    int32_t capacity;  /* 16: entries of each array, at least 3 */
    uint8_t _pad14[4];
    double *pTimes;    /* 24 */
    double *pValues;   /* 32 */
} TimeValHist;

/* Crossing-event state (host record): the fields the runtime carries. */
enum {
    VKR_CROSS_STATE_TAG = 3,     /* int32 at offset 0 of a crossing state */
    VKR_CROSS_STATE_BYTES = 99,  /* its size in the newer stream */
    VKR_TIMER_STATE_BYTES = 72   /* any other event state: raw bytes */
};

/* ------------------------------------------------------------------ */
/* Integral, derivative and event states (both releases)               */
/* ------------------------------------------------------------------ */
VKR_API VKR_GenericOperatorState *VKR_ddtSaveState(VKR_OpBranch_ddt *pOp);
VKR_API void VKR_ddtRestoreState(VKR_OpBranch_ddt *pOp, VKR_GenericOperatorState *pState);
VKR_API VKR_GenericOperatorState *VKR_idtSaveState(VKR_OpBranch_idt *pOp);
VKR_API void VKR_idtRestoreState(VKR_OpBranch_idt *pOp, VKR_GenericOperatorState *pState);

VKR_API void *VKR_saveSimEvent_cross(VKR_EventDesc *pEvent);
VKR_API void VKR_restoreSimEvent_cross(VKR_EventDesc *pEvent, void *pState);
/* Puts the record's event states back into the instance's timer, crossing
 * and above events that have a slot in the record; every other event's
 * entry must be null. */
VKR_API void VKR_RestoreEvents(VKR_DeviceInst *inst, VKR_DeviceState *pState);

/* Serialise function of an integral state (stored in its header). */
#if VKR_NEWER_RELEASE
void serialize_idtState(VKR_GenericOperatorState *p, VKR_DeviceInst *inst, int32_t *dir);
#else
void serialize_idtState(VKR_GenericOperatorState *p, FILE *file, int32_t *dir);
#endif

#if VKR_NEWER_RELEASE
/* ------------------------------------------------------------------ */
/* Newer release: byte-stream primitives and entry points               */
/* ------------------------------------------------------------------ */
/* Output appends to the instance's output serializer (created on first use);
 * input reads from its input serializer and fails the direction when too few
 * bytes are left. Nothing happens once the direction is failed. */
VKR_API void VKR_serializeDouble(double *pVal, VKR_DeviceInst *inst, int32_t *dir);
VKR_API void VKR_serializeInt(int32_t *pVal, VKR_DeviceInst *inst, int32_t *dir);
VKR_API void VKR_serializeChar(char *pVal, VKR_DeviceInst *inst, int32_t *dir);
/* int32 length, then the characters. Input stores a new VKR_malloc text
 * owned by the caller; a null text is written as the empty text. */
VKR_API void VKR_serializeString(char **pText, VKR_DeviceInst *inst, int32_t *dir);
/* int32 _numDims, (left, right) per dimension, int32 _dataLen, elements.
 * Input reads into the array's existing storage and fails on counts that
 * exceed it. */
VKR_API void VKR_serializeArray(VKR_Array *pArray, VKR_DeviceInst *inst, int32_t *dir);

/* Frames the record into one buffer owned by the instance's serializer:
 * module block, "Operator_states", count, operator states, "Event_states",
 * count, event states, count again. Releases the record's states. Null (size
 * unchanged) when the module block serialiser fails. */
VKR_API char *VKR_SaveDeviceState(VKR_DeviceState *pState, VKR_DeviceInst *inst, int32_t *pSize);
/* Reads a buffer of VKR_SaveDeviceState over the prepared record: 1 when the
 * whole stream was read and its counts and trailer match, else 0. */
VKR_API int32_t VKR_RestoreDeviceState(const char *pBuffer, int32_t size, VKR_DeviceState *pState,
                                       VKR_DeviceInst *inst);
/* Releases the instance's serializer (flag non-zero: output serializer with its
 * buffer; zero: input serializer). Null instance or empty slot: nothing. */
VKR_API void VKR_FreeDeviceSerializer(VKR_DeviceInst *inst, int32_t flag);
/* Releases the states in the record's slots and nulls the slots; the arrays,
 * the block and the record stay. */
VKR_API void VKR_FreeDeviceStateData(VKR_DeviceState *pState);

VKR_API TimeValHist *allocTimeValHist(int32_t capacity, VKR_SimInterface *si, double value);
VKR_API void freeTimeValHist(TimeValHist *pHist);
#else
/* ------------------------------------------------------------------ */
/* Older release: file-handle primitives                                */
/* ------------------------------------------------------------------ */
/* Each returns the count of its last fwrite/fread, or the direction when it
 * transferred nothing; success and failure are read from the direction. The
 * label names the item at the call site and is never stored. */
VKR_API long VKR_serializeDouble(const char *label, double *pVal, FILE *file, int32_t *dir);
VKR_API long VKR_serializeInt(const char *label, int32_t *pVal, FILE *file, int32_t *dir);
VKR_API long VKR_serializeChar(const char *label, char *pVal, FILE *file, int32_t *dir);
/* 8-byte length, then the characters. Input stores a new VKR_malloc text
 * owned by the caller. */
VKR_API long VKR_serializeString(const char *label, char **pText, FILE *file, int32_t *dir);
VKR_API long VKR_serializeArray(const char *label, VKR_Array *pArray, FILE *file, int32_t *dir);
/* Output writes the marker's characters; input compares them byte by byte
 * and fails at the first difference. */
VKR_API long VKR_serializeMarker(const char *marker, FILE *file, int32_t *dir);

/* Fills the record's event slots from the instance's events (timer copy,
 * host crossing state, else null), for each event below both the
 * descriptor's numEvents and the record's numEventStates. Returns the loop
 * count. */
VKR_API int32_t VKR_SaveEvents(VKR_DeviceInst *inst, VKR_DeviceState *pState);
/* Releases a saved state whole: event and operator states, the module block,
 * both arrays and the record. */
VKR_API void VKR_freeDeviceState(VKR_DeviceState *pState);
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#if VKR_NEWER_RELEASE
#include <istream>

/* Releases the record's operator and event states without nulling the slots
 * (exported for the host under its C++ name). */
VKR_API void VKR_freeDeviceStateData(VKR_DeviceState *pState);

namespace VKR {
/* Next byte of a string stream without consuming it, and its read position. */
int peekStringstream(std::istream &stream);
std::streamoff tellStringstream(std::istream &stream);
}
#endif
#endif

#ifdef __cplusplus
static_assert(sizeof(VKR_DeviceState) == 48, "VKR_DeviceState is 48 bytes");
static_assert(sizeof(TimeValHist) == 40, "TimeValHist is 40 bytes");
#endif
VKR_CHECK_OFFSET(VKR_DeviceState, pModuleBlock, 0);
VKR_CHECK_OFFSET(VKR_DeviceState, numOpStates, 8);
VKR_CHECK_OFFSET(VKR_DeviceState, pOpStates, 16);
VKR_CHECK_OFFSET(VKR_DeviceState, numEventStates, 24);
VKR_CHECK_OFFSET(VKR_DeviceState, pEventState, 32);
VKR_CHECK_OFFSET(VKR_DeviceState, pInst, 40);
VKR_CHECK_OFFSET(TimeValHist, wordA, 0);
VKR_CHECK_OFFSET(TimeValHist, wordB, 4);
VKR_CHECK_OFFSET(TimeValHist, value, 8);
VKR_CHECK_OFFSET(TimeValHist, capacity, 16);
VKR_CHECK_OFFSET(TimeValHist, pTimes, 24);
VKR_CHECK_OFFSET(TimeValHist, pValues, 32);

#endif /* VKR_SERIALIZE_H */
