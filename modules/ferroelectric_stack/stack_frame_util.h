// Ferroelectric-dielectric stack: small pieces the stack frames share
// (runtime headers, solution reads, optional local-state members, the
// snapshot record of the older runtime release).
#pragma once

#include <cstdint>
#include <cstdio>

#include "../template/dual.h"
#include "vkr/assert.h"
#include "vkr/ddt.h"
#include "vkr/events.h"
#include "vkr/filedesc.h"
#include "vkr/idt.h"
#include "vkr/loaders.h"
#include "vkr/memory.h"
#include "vkr/records.h"
#include "vkr/branchcheck.h"
#include "vkr/serialize.h"
#include "vkr/statevar.h"

#if VKR_NEWER_RELEASE
#error "the stack modules are built against the older runtime release"
#endif

namespace vkr::stack {

using CloneFn = void* (*)(void*, VKR_DeviceInst*, VKR_DeviceInst*);
using ModuleBlockFn = int32_t (*)(FILE*, void*, int32_t);

// A local-state or module-block member that only some builds have: N values
// of T, or nothing at all.
template <class T, int N>
struct Held {
    T v[N];
};
template <class T>
struct Held<T, 0> {};

// Solution reads through the loader; a null state variable reads 0 without
// a call.
struct Probe {
    VKR_DeviceInst* inst;
    VKR_ContribLoader* ldr;
    double operator()(VKR_StateVar* sv) const { return sv ? ldr->pGetSol(sv, ldr, inst) : 0.0; }
    double operator()(VKR_StateVar* sv, VKR_DeviceInst* owner) const {
        return sv ? ldr->pGetSol(sv, ldr, owner) : 0.0;
    }
};

// The value x as solution column i of the full load's partials (a plain
// double in the right-hand-side load).
template <class T>
T column(double x, int i) {
    if constexpr (vkr::is_dual_v<T>) return T::variable(x, i);
    else return (void)i, x;
}

// A new zero-filled snapshot record with its module block (word 0 the block
// serialiser), numOps operator-state slots and numEvents event-state slots
// (no array without events). Null, with nothing left allocated, when an
// allocation fails (the allocator has reported it).
template <class Block>
VKR_DeviceState* newSnapshot(VKR_DeviceInst* inst, int numOps, int numEvents, ModuleBlockFn ser) {
    VKR_SimInterface* si = inst->pSimInterface;
    auto* st = static_cast<VKR_DeviceState*>(VKR_calloc(1, sizeof(VKR_DeviceState), si, inst, nullptr));
    if (!st) return nullptr;
    auto* block = static_cast<Block*>(VKR_calloc(1, sizeof(Block), si, inst, nullptr));
    auto** ops = static_cast<VKR_GenericOperatorState**>(
        VKR_calloc(numOps, sizeof(VKR_GenericOperatorState*), si, inst, nullptr));
    void** events = numEvents > 0
                        ? static_cast<void**>(VKR_calloc(numEvents, sizeof(void*), si, inst, nullptr))
                        : nullptr;
    if (!block || !ops || (numEvents > 0 && !events)) {
        VKR_free(block);
        VKR_free(ops);
        VKR_free(events);
        VKR_free(st);
        return nullptr;
    }
    block->serialize = ser;
    st->pModuleBlock = block;
    st->pInst = inst;
    st->numOpStates = numOps;
    st->pOpStates = ops;
    st->numEventStates = numEvents;
    st->pEventState = events;
    return st;
}

}  // namespace vkr::stack
