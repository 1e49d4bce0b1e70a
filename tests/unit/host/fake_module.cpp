// Fake modules for the test host's own tests (see fake_module.h).
#include "fake_module.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Three small devices share one set of callbacks, which tell them apart by the kind stored in
// their FakeState. Registration fills a descriptor that varies only in its finalize function;
// finalize allocates the state and hangs it on pPrivate, where the later callbacks find it.
// Branches have to be created before stamping, because the capacitor's stamps refer to its branch
// variable, and stamping has to come before loading, because loads hand the stored handles back to
// the loader. The release form decides how the saved value travels and which slot destroys the
// instance.
enum { RESISTOR = 1, CAPACITOR = 2, TIMEKEEPER = 3 };

FakeState *S(VKR_DeviceInst *inst) { return static_cast<FakeState *>(inst->pPrivate); }

// Calls beyond FAKE_MAX_ORDER are dropped, so a long run cannot write past the trace array.
void note(VKR_DeviceInst *inst, int32_t what) {
    FakeState *st = S(inst);
    if (st && st->numOrder < FAKE_MAX_ORDER) st->order[st->numOrder++] = what;
}

// A null variable reads as 0 V, so an unconnected terminal behaves as ground.
double sol(VKR_StateVar *sv, VKR_ContribLoader *l, VKR_DeviceInst *inst) {
    return sv ? l->pGetSol(sv, l, inst) : 0.0;
}

// A byte copy carries over the handles, counters, trace and saved value; only allocInst is set
// afresh.
void *cloneFn(void *old, VKR_DeviceInst *alloc, VKR_DeviceInst *inst) {
    (void)inst;
    FakeState *n = static_cast<FakeState *>(malloc(sizeof(FakeState)));
    memcpy(n, old, sizeof(FakeState));
    n->allocInst = alloc;
    return n;
}

int32_t finalizeAny(VKR_DeviceInst *inst, int32_t kind) {
    FakeState *st = static_cast<FakeState *>(calloc(1, sizeof(FakeState)));
    if (!st) return 0;
    // registerAny sets no clone callback in the descriptor, so the state itself has to carry it.
    st->clone = reinterpret_cast<void *>(&cloneFn);
    st->kind = kind;
    // calloc would leave 0 here, which is a possible variable index; -1 is not.
    st->branch.svId = -1;
    inst->pPrivate = st;
    // Must follow the pPrivate assignment, since note finds the trace through it.
    note(inst, 1);
    return 1;
}
int32_t finalizeR(VKR_DeviceInst *inst) { return finalizeAny(inst, RESISTOR); }
int32_t finalizeC(VKR_DeviceInst *inst) { return finalizeAny(inst, CAPACITOR); }
int32_t finalizeT(VKR_DeviceInst *inst) { return finalizeAny(inst, TIMEKEEPER); }

void createBranches(VKR_DeviceInst *inst, void *data) {
    FakeState *st = S(inst);
    // Noted before the kind is tested, so the trace is the same for all three devices.
    note(inst, 2);
    if (st->kind != CAPACITOR) return;
    int32_t id = -1;
    inst->pSimInterface->pCreateBranchVar(inst->pHierName, "_ub_a_b_i", &id, data);
    st->branch.svId = id;
    // The host gets the address of a member of the state, so this entry is good only until destroy
    // frees that state.
    inst->pAuxVars[0] = &st->branch;
}

void createSystemStateVars(VKR_DeviceInst *inst, void *) { note(inst, 3); }

void reportTopology(VKR_DeviceInst *inst, void *data) {
    note(inst, 4);
    VKR_SimInterface *si = inst->pSimInterface;
    if (S(inst)->kind == CAPACITOR && si->pReportUnnamedBranch)
        si->pReportUnnamedBranch(inst->pNodeVars[0], inst->pNodeVars[1], 1, "_ub_a_b_i", inst, data);
}

void setAnalogStamp(VKR_DeviceInst *inst, void *data) {
    FakeState *st = S(inst);
    note(inst, 5);
    VKR_SimInterface *si = inst->pSimInterface;
    VKR_StateVar *a = inst->pNodeVars[0];
    // The timekeeper has a single port, so the second node entry is not read for it.
    VKR_StateVar *b = st->kind == TIMEKEEPER ? nullptr : inst->pNodeVars[1];
    VKR_StateVar *br = &st->branch;
    switch (st->kind) {
    case RESISTOR:
        st->rhs[0] = si->pGetRhsStamp(a, b, 1, inst, data);
        st->jac[0] = si->pGetJacobianStamp(a, b, a, b, 0, 1, inst, data);
        break;
    case CAPACITOR:
        // Each handle's index must match the index of its value in loadAny: rhs[0] is the a-b
        // pair, rhs[1] the branch row. The Jacobian calls name the row pair first and the column
        // pair second.
        st->rhs[0] = si->pGetRhsStamp(a, b, 0, inst, data);
        st->rhs[1] = si->pGetRhsStamp(br, nullptr, 1, inst, data);
        st->qrhs[0] = si->pGetReactiveRhsStamp(br, nullptr, 1, inst, data);
        st->jac[0] = si->pGetJacobianStamp(a, b, br, nullptr, 0, 0, inst, data);
        st->jac[1] = si->pGetJacobianStamp(br, nullptr, br, nullptr, 0, 0, inst, data);
        st->qjac[0] = si->pGetJacobianStamp(br, nullptr, a, b, 0, 0, inst, data);
        break;
    case TIMEKEEPER:
        st->rhs[0] = si->pGetRhsStamp(a, nullptr, 0, inst, data);
        break;
    }
}

// Computes residuals and derivatives together; the counts nr, nq, nj and nqj say how many entries
// are sent, and full=false only holds back the Jacobian ones.
void loadAny(VKR_DeviceInst *inst, VKR_ContribLoader *l, bool full) {
    FakeState *st = S(inst);
    const double *p = inst->pRealParamVals;
    const double mult = p[0];
    ++st->loads;
    VKR_StateVar *a = inst->pNodeVars[0];
    double rhs[3] = {0, 0, 0}, qrhs[1] = {0}, jac[3] = {0, 0, 0}, qjac[1] = {0};
    int nr = 0, nq = 0, nj = 0, nqj = 0;
    switch (st->kind) {
    case RESISTOR: {
        double v = sol(a, l, inst) - sol(inst->pNodeVars[1], l, inst);
        // With R = 1000, k = 1e-3 and v = 1 the current is 0.001 + 0.001 = 0.002, and its
        // derivative below is 0.001 + 0.003 = 0.004.
        rhs[0] = v / p[1] + p[2] * v * v * v;
        jac[0] = 1.0 / p[1] + 3.0 * p[2] * v * v;
        nr = 1;
        nj = 1;
        break;
    }
    case CAPACITOR: {
        double v = sol(a, l, inst) - sol(inst->pNodeVars[1], l, inst);
        double i = sol(&st->branch, l, inst);
        rhs[0] = i;
        rhs[1] = -i;
        // The charge goes in as a reactive term, leaving d/dt to the loader's side. With C = 2e-6
        // and v = 0.5 it is 1e-6, and its derivative by v is C.
        qrhs[0] = p[1] * v;
        jac[0] = 1.0;
        jac[1] = -1.0;
        qjac[0] = p[1];
        nr = 2;
        nq = 1;
        nj = 2;
        nqj = 1;
        break;
    }
    case TIMEKEEPER: {
        double t = l->pGetTime(l, inst);
        // Reported on every load past the time until accept sets crossDone. The test is strict
        // here but >= there, so a point exactly on p[1] raises no request and ends them.
        if (p[1] > 0 && t > p[1] && !st->crossDone && l->pReportCrossViolation)
            l->pReportCrossViolation(0, 0, l, inst, p[1]);
        if (p[3] > 0 && t > p[3] && !st->failed) {
            // Set together with the NaN, so a retried load sends the zero already in rhs[0].
            st->failed = 1;
            rhs[0] = NAN;
        }
        nr = 1;
        break;
    }
    }
    if (mult != 1.0) {
        for (double &x : rhs) x *= mult;
        for (double &x : qrhs) x *= mult;
        for (double &x : jac) x *= mult;
        for (double &x : qjac) x *= mult;
    }
    if (nr) l->pLoadStaticRhs(nr, st->rhs, rhs, l, inst);
    if (nq) l->pLoadReactiveRhs(nq, st->qrhs, qrhs, l, inst);
    if (full && nj) l->pLoadStaticJacobian(nj, st->jac, jac, l, inst);
    if (full && nqj) l->pLoadReactiveJacobian(nqj, st->qjac, qjac, l, inst);
}
void load(VKR_DeviceInst *inst, VKR_ContribLoader *l) { loadAny(inst, l, true); }
void loadRhs(VKR_DeviceInst *inst, VKR_ContribLoader *l) { loadAny(inst, l, false); }

void accept(VKR_DeviceInst *inst, VKR_ContribLoader *l) {
    FakeState *st = S(inst);
    ++st->accepts;
    double t = l->pGetTime(l, inst);
    st->lastAcceptTime = t;
    if (st->kind == TIMEKEEPER) {
        const double *p = inst->pRealParamVals;
        if (p[1] > 0 && t >= p[1]) st->crossDone = 1;
        // Requested again at each accepted point, not once for the whole run.
        if (p[2] > 0) l->pDoBoundStep(5, l, inst, p[2]);
    }
}

void nothing(VKR_DeviceInst *) {}
void nothingL(VKR_DeviceInst *, VKR_ContribLoader *) {}
int32_t forceExec(VKR_DeviceInst *, int32_t flag) { return flag != 0; }
void getOutVarInfo(int32_t, OutVarDesc *, OutVarValue *, VKR_DeviceInst *) {}
void setAMS(VKR_DeviceInst *, int32_t, int32_t, int32_t, int32_t) {}
void amsSizes(void) {}

void destroy(VKR_DeviceInst *inst) {
    free(inst->pPrivate);
    // Clearing the pointer makes a second destroy a free of null.
    inst->pPrivate = nullptr;
}

#if VKR_NEWER_RELEASE
// The returned bytes live inside the state, so the caller must not free them, and the next save or
// destroy ends their validity.
void *saveNewer(VKR_DeviceInst *inst, VKR_DeviceState *, int32_t *size) {
    FakeState *st = S(inst);
    memcpy(st->buffer, &st->saved, 8);
    *size = 8;
    return st->buffer;
}
// A null buffer or any size but 8 is refused with 0, leaving the saved value untouched.
int32_t restoreNewer(VKR_DeviceInst *inst, VKR_DeviceState *, void *buf, int32_t size) {
    if (size != 8 || !buf) return 0;
    memcpy(&S(inst)->saved, buf, 8);
    return 1;
}
void freeSerializer(VKR_DeviceInst *inst, int32_t flag) {
    FakeState *st = S(inst);
    if (st->numSerializerFreed < 2) st->serializerFreed[st->numSerializerFreed] = flag;
    // Counts on past the two recorded flags, so extra releases still show.
    ++st->numSerializerFreed;
}
#else
/* Older form: a 48-byte record whose module block is {serialiser, saved
 * value}; the serialiser moves the value through the host's file. */
struct OlderBlock {
    int32_t (*serialize)(FILE *, void *, int32_t);
    double saved;
};
struct OlderState {
    // Has to stay the first word: fake_freeDeviceState reaches the block by reading it from there.
    OlderBlock *block;
    uint8_t rest[40];
};
// Direction 0 writes and returns 0, direction 1 reads and returns 1; a short transfer or another
// direction gives 2.
int32_t serializeBlock(FILE *file, void *block, int32_t dir) {
    double *v = &static_cast<OlderBlock *>(block)->saved;
    if (dir == 0) return fwrite(v, 8, 1, file) == 1 ? 0 : 2;
    if (dir == 1) return fread(v, 8, 1, file) == 1 ? 1 : 2;
    return 2;
}
// Makes two allocations, the record and its block, which fake_freeDeviceState releases together.
VKR_DeviceState *saveOlder(VKR_DeviceInst *inst) {
    OlderState *s = static_cast<OlderState *>(calloc(1, sizeof(OlderState)));
    s->block = static_cast<OlderBlock *>(calloc(1, sizeof(OlderBlock)));
    s->block->serialize = &serializeBlock;
    s->block->saved = S(inst)->saved;
    return reinterpret_cast<VKR_DeviceState *>(s);
}
int32_t restoreOlder(VKR_DeviceInst *inst, VKR_DeviceState *state) {
    S(inst)->saved = reinterpret_cast<OlderState *>(state)->block->saved;
    return 1;
}
#endif

void registerAny(VKR_ModuleDesc *md, int32_t (*fin)(VKR_DeviceInst *)) {
    md->numOutVars = 0;
    md->moduleFlags = 0;
    md->finalizeAnalogTopology = fin;
    md->reportTopology = &reportTopology;
    md->createBranches = &createBranches;
    md->createSystemStateVars = &createSystemStateVars;
    md->setAnalogStamp = &setAnalogStamp;
    md->doAnalogInitial = &nothing;
    md->genericAnalogLoad = &load;
    md->genericAnalogLoadRHS = &loadRhs;
    md->doAnalogStrobe = &nothingL;
    md->setMemoryStates = &nothing;
    md->resetMemoryStates = &nothing;
    md->tranAcceptPoint = &accept;
    md->forceExecInvarCode = &forceExec;
    md->getOutVarInfo = &getOutVarInfo;
    md->setAMS_Indices = &setAMS;
    md->AMS_GetArraySizes = &amsSizes;
#if VKR_NEWER_RELEASE
    md->stateSave = reinterpret_cast<VKR_HostFn>(&saveNewer);
    md->restoreDeviceState = reinterpret_cast<VKR_HostFn>(&restoreNewer);
    md->slot138 = reinterpret_cast<VKR_HostFn>(&freeSerializer);
    md->destroyInst = &destroy;
#else
    md->stateSave = reinterpret_cast<VKR_HostFn>(&saveOlder);
    md->restoreDeviceState = reinterpret_cast<VKR_HostFn>(&restoreOlder);
    // This slot takes the instance destructor here, but the serializer release with its extra flag
    // in the newer form.
    md->slot138 = reinterpret_cast<VKR_HostFn>(&destroy);
#endif
}

}  // namespace

extern "C" {
void registerCallbacks_fake_resistor(VKR_ModuleDesc *md) { registerAny(md, &finalizeR); }
void registerCallbacks_fake_capacitor(VKR_ModuleDesc *md) { registerAny(md, &finalizeC); }
void registerCallbacks_fake_timekeeper(VKR_ModuleDesc *md) { registerAny(md, &finalizeT); }
void fake_freeDeviceState(VKR_DeviceState *state) {
    if (!state) return;
    // The block goes first, because its address is stored in the record freed next.
    free(*reinterpret_cast<void **>(state));
    free(state);
}
}
