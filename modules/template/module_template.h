// The callback frame every compiled module shares.
//
// A module is a description (a struct of constexpr tables: ports, internal
// nodes, branches, operators, events, solution columns, stamp requests in
// storage and request order, _RV size, memory variables, flow slots) plus
// the model's equations, written once as a static member function template
// over the number type:
//
//     template <class T, class F> static void evaluate(F &f);
//
// F is vkr::tmpl::Eval<Desc, T>. T is double in the right-hand-side-only
// load and vkr::Dual<columns> in the full load; residuals accumulate as T in
// f.rhs(i) / f.qrhs(i), and each Jacobian value is the partial of its
// residual with respect to its column. Module<Desc> implements registration,
// local state, the topology callbacks, the load frame, the per-point
// callbacks, save, restore, clone and destroy, for either runtime release
// (VKR_NEWER_RELEASE of the translation unit).
//
// A build's translation unit ends with VKR_MODULE_DEFINE(Desc), which
// defines the hidden C function the library's registration entries call.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "vkr/assert.h"
#include "vkr/branchcheck.h"
#include "vkr/ddt.h"
#include "vkr/events.h"
#include "vkr/filedesc.h"
#include "vkr/idt.h"
#include "vkr/loaders.h"
#include "vkr/memory.h"
#include "vkr/module.h"
#include "vkr/records.h"
#include "vkr/serialize.h"
#include "vkr/statevar.h"

#include "dual.h"

namespace vkr::tmpl {

// ---------------------------------------------------------------------------
// Description vocabulary
// ---------------------------------------------------------------------------

// A state variable as the module names it: ground (none), a port
// (pNodeVars[i]), an entry of pAuxVars (internal node or branch current) or
// the own variable of the operator with the given operator number.
struct Var {
    enum Kind : uint8_t { None, Port, Aux, Op };
    Kind kind = None;
    uint8_t index = 0;
    friend constexpr bool operator==(Var, Var) = default;
};
inline constexpr Var none{};
constexpr Var port(int i) { return Var{Var::Port, static_cast<uint8_t>(i)}; }
constexpr Var aux(int i) { return Var{Var::Aux, static_cast<uint8_t>(i)}; }
constexpr Var opVar(int number) { return Var{Var::Op, static_cast<uint8_t>(number)}; }

enum class OpKind : uint8_t { Ddt, Idt };

// One analog operator, listed in creation (declaration) order. `number` is
// k of "_opddt<k>" / "_opidt<k>" and its slot in the saved state. For an
// integral, argInfo names the state variables VKR_idtSetArgInfo declares
// (numArgInfo < 0: the module makes no such call), resolved once the
// branch-current variables exist (createSystemStateVars).
struct OpSpec {
    OpKind kind;
    uint8_t number;
    const char *name;
    int8_t numArgInfo = -1;
    std::array<Var, 4> argInfo{};
};

// How the frame adds the branch equation of a branch with a current variable.
enum class Form : uint8_t {
    Potential,  // branch row gets -V(a,b) (Jacobian -1 at colV)
    Flow,       // branch row gets -I (Jacobian -1 at colI)
    Switch      // by the working flow flag of its flow slot
};

// An unnamed branch, in the module's order (reportTopology's order).
struct BranchSpec {
    const char *name;    // "_ub_<a>_<b>_i"
    Var a, b;            // ends
    int32_t type;        // VKR_BranchTypeE given to VKR_CreateBranchStateVar
    int32_t reportKind;  // kind passed to pReportUnnamedBranch
    uint8_t shared;      // its branchShared byte
    int8_t aux = -1;     // pAuxVars index of its current variable; -1: reported only
    Form form = Form::Potential;
    int8_t branchRow = -1;  // static rhs index of the branch row
    int8_t nodeRows = -1;   // static rhs index of the node pair (a, b)
    int8_t colI = -1;       // column of the branch current
    int8_t colV = -1;       // column of V(a, b): the pair (a, b)
};

// A solution column of the Jacobian: one variable, or a pair (a, b) whose
// entry is the partial with respect to V(a) (that of V(b) its negative).
struct Column {
    Var a{}, b{};
};

struct RhsStamp {
    Var a{}, b{};  // row, or node pair (a, b)
    int32_t flag = 0;
};

// A Jacobian entry: the partial of residual `res` (of the same kind: static
// or reactive) with respect to column `col`. Its rows are those of the
// residual's stamp.
struct JacStamp {
    uint8_t res;
    uint8_t col;
    int32_t flag;
};

// An operator derivative handle (doublet) of operator `op` (its number)
// against column `col`; in the full load the operator's argument setter
// passes the argument's partial with respect to that column through it.
struct DoubletSpec {
    uint8_t op;
    uint8_t col;
    int32_t target;  // VKR_StampTargetE
    int32_t dep;     // VKR_DepTypeE
};

enum class EventKind : uint8_t { InitialStep, FinalStep };
struct EventSpec {
    EventKind kind;
    int8_t numAnalyses = 0;  // 0: no analysis names (every analysis)
    std::array<const char *, 4> analyses{};
};

// A memory variable _mem__id<n>: held copy of an _RV slot between accepted points.
struct MemVarSpec {
    const char *label;  // "pLocalState->_mem__id<n>"
    uint8_t rvSlot;
};

// Defaults every description starts from; a build redefines what it has.
struct ModuleDefaults {
    static constexpr int32_t moduleFlags = 0;
    static constexpr int numRV = 0;
    static constexpr std::array<const char *, 0> ports{};
    static constexpr std::array<const char *, 0> internal{};
    static constexpr int numAux = 0;  // internal nodes + branch-current variables
    static constexpr int numReal = 0, numInt = 0, numStr = 0;
    static constexpr int numFiles = 0, numNoise = 0;
    static constexpr std::array<OpSpec, 0> ops{};
    static constexpr std::array<BranchSpec, 0> branches{};
    static constexpr int numShared = 0;     // branchShared bytes
    static constexpr int numFlowSlots = 0;  // flow-flag bytes (0: no flag arrays)
    static constexpr std::array<Column, 0> columns{};
    // Columns the full load's dual number carries (-1: all). Columns after
    // them are request-only: operator doublets whose derivatives the model
    // passes as given values (no Jacobian entry or seeded read uses them).
    static constexpr int numDualColumns = -1;
    static constexpr std::array<DoubletSpec, 0> doublets{};  // request = storage order
    static constexpr std::array<RhsStamp, 0> staticRhs{};    // storage (load) order
    static constexpr std::array<RhsStamp, 0> reactiveRhs{};
    static constexpr std::array<JacStamp, 0> staticJac{};
    static constexpr std::array<JacStamp, 0> reactiveJac{};
    // Request orders as storage indices; empty means storage order.
    static constexpr std::array<uint8_t, 0> staticRhsOrder{};
    static constexpr std::array<uint8_t, 0> reactiveRhsOrder{};
    static constexpr std::array<uint8_t, 0> staticJacOrder{};
    static constexpr std::array<uint8_t, 0> reactiveJacOrder{};
    static constexpr std::array<EventSpec, 0> events{};
    static constexpr std::array<MemVarSpec, 0> memVars{};
    static constexpr int numHeld = 0;  // held copies of parameter-only values
    // Bytes of the local state that the description's own hooks keep (after
    // branchShared; 0: none), and the hook finalizeAnalogTopology calls once
    // the operators exist, to set them from the instance (its parameters).
    static constexpr int numFrameBytes = 0;
    template <class LS>
    static void finalizeHook(VKR_DeviceInst *, LS &) {}
    // ... and the hook it calls earlier, right after the file records and
    // before the operators are created (for what the module asks the host
    // at that point, such as an analysis mask).
    template <class LS>
    static void finalizeBeforeOperators(VKR_DeviceInst *, LS &) {}
    static constexpr int numOpStates = -1;  // saved operator-state slots (-1: highest operator number + 1)
    static constexpr bool hasMult = true;               // real parameter 0 scales every value
    static constexpr bool autoBranchEquations = true;   // frame adds them after evaluate
    static constexpr bool strobeRunsRhsLoad = false;    // doAnalogStrobe runs the residual load (none without a loader)
    static constexpr int numExportFuncs = 0;
    static constexpr const VKR_ExportFunc *exportFuncs = nullptr;
    // The source line the registration entry's null-descriptor assertion
    // reports; 0: the line of that assertion in this file.
    static constexpr int nullDescriptorLine = 0;
};

// ---------------------------------------------------------------------------
// Local state and saved module block
// ---------------------------------------------------------------------------

// Fixed-size array member that takes no room when empty (std::array<T, 0>
// is not an empty class), so that a module's record holds only what it has.
template <class T, size_t N>
struct Slots {
    T a[N];
    constexpr size_t size() const { return N; }
    T *data() { return a; }
    T &operator[](size_t i) { return a[i]; }
    const T &operator[](size_t i) const { return a[i]; }
    T *begin() { return a; }
    T *end() { return a + N; }
    void fill(const T &v) {
        for (T &x : a) x = v;
    }
};
template <class T>
struct Slots<T, 0> {
    constexpr size_t size() const { return 0; }
    T *data() { return nullptr; }
    T &operator[](size_t) { __builtin_unreachable(); }
    const T &operator[](size_t) const { __builtin_unreachable(); }
    T *begin() { return nullptr; }
    T *end() { return nullptr; }
    void fill(const T &) {}
};

template <class D>
struct LocalState {
    VKR_CloneFn clone;                                       // word 0
    [[no_unique_address]] Slots<double, D::numRV> RV;
    int32_t execInvarFlag;
    [[no_unique_address]] Slots<VKR_StampHandle, D::staticRhs.size()> hStaticRhs;
    [[no_unique_address]] Slots<VKR_StampHandle, D::reactiveRhs.size()> hReactiveRhs;
    [[no_unique_address]] Slots<VKR_StampHandle, D::staticJac.size()> hStaticJac;
    [[no_unique_address]] Slots<VKR_StampHandle, D::reactiveJac.size()> hReactiveJac;
    [[no_unique_address]] Slots<void *, D::ops.size()> ops;                   // creation order
    [[no_unique_address]] Slots<VKR_StampHandle, D::doublets.size()> hDoublet;
    [[no_unique_address]] Slots<double, D::memVars.size()> mem;               // _mem__id<n>
    [[no_unique_address]] Slots<double, D::numHeld> held;
    int32_t amsIndex[4];
    [[no_unique_address]] Slots<uint8_t, D::numShared> branchShared;
    [[no_unique_address]] Slots<uint8_t, D::numFrameBytes> frameBytes;
    int32_t numBranchFlows;
    char *branchFlow;      // working flow flags (numFlowSlots bytes)
    char *memBranchFlow;   // held (accepted) flow flags
};

// The saved copy of the module's variables. Only word 0 is read outside the
// module. The older release keeps the held flow flags here too, inline: the
// host releases a saved state with VKR_freeDeviceState, which frees the
// block but knows nothing of blocks hanging off it.
template <class D>
struct ModuleBlock {
    VKR_ModuleBlockSerializeFn serialize;                    // word 0
    [[no_unique_address]] Slots<double, D::memVars.size()> mem;
    [[no_unique_address]] Slots<double, D::numRV> RV;
#if !VKR_NEWER_RELEASE
    [[no_unique_address]] Slots<char, D::numFlowSlots> flags;
#endif
};

namespace detail {

template <class D>
constexpr int opIndex(int number) {
    for (size_t i = 0; i < D::ops.size(); ++i)
        if (D::ops[i].number == number) return static_cast<int>(i);
    return -1;
}

// Operator-state slots a restore reads: the highest operator number + 1.
template <class D>
constexpr int opSlotsUsed() {
    int n = 0;
    for (const OpSpec &op : D::ops)
        if (op.number + 1 > n) n = op.number + 1;
    return n;
}

// Operator-state slots of a saved state: the description's count, or the
// highest operator number + 1.
template <class D>
constexpr int numOpStates() {
    return D::numOpStates >= 0 ? D::numOpStates : opSlotsUsed<D>();
}

template <class A>
constexpr bool orderValid(const A &order, size_t n) {
    if (order.size() != 0 && order.size() != n) return false;
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] >= n) return false;
        for (size_t j = 0; j < i; ++j)
            if (order[j] == order[i]) return false;
    }
    return true;
}

template <class D>
constexpr int dualColumns() {
    return D::numDualColumns >= 0 ? D::numDualColumns : static_cast<int>(D::columns.size());
}

template <class D>
constexpr bool descriptionValid() {
    const int nCols = dualColumns<D>();
    if (nCols > static_cast<int>(D::columns.size())) return false;
    for (const OpSpec &op : D::ops)
        if (op.numArgInfo > 4) return false;
    for (const BranchSpec &b : D::branches) {
        if (b.shared >= D::numShared) return false;
        if (b.aux >= D::numAux) return false;
        if (b.aux >= 0 && (b.colI < 0 || b.colI >= nCols)) return false;
        if (b.aux >= 0 && b.form != Form::Flow && (b.colV < 0 || b.colV >= nCols)) return false;
        if (b.branchRow >= static_cast<int>(D::staticRhs.size())) return false;
        if (b.nodeRows >= static_cast<int>(D::staticRhs.size())) return false;
        if (b.form == Form::Switch && D::numFlowSlots == 0) return false;
    }
    for (const DoubletSpec &d : D::doublets)
        if (opIndex<D>(d.op) < 0 || d.col >= D::columns.size()) return false;
    for (const MemVarSpec &m : D::memVars)
        if (m.rvSlot >= D::numRV) return false;
    if (D::numOpStates >= 0 && D::numOpStates < opSlotsUsed<D>()) return false;
    for (const JacStamp &j : D::staticJac)
        if (j.res >= D::staticRhs.size() || j.col >= nCols) return false;
    for (const JacStamp &j : D::reactiveJac)
        if (j.res >= D::reactiveRhs.size() || j.col >= nCols) return false;
    return orderValid(D::staticRhsOrder, D::staticRhs.size()) &&
           orderValid(D::reactiveRhsOrder, D::reactiveRhs.size()) &&
           orderValid(D::staticJacOrder, D::staticJac.size()) &&
           orderValid(D::reactiveJacOrder, D::reactiveJac.size());
}

// The request order of stamp kind: the listed order, or storage order.
template <class A>
constexpr size_t requestIndex(const A &order, size_t i) {
    if constexpr (std::tuple_size_v<A> == 0) {
        return i;
    } else {
        return order[i];
    }
}

// Comma-separated list of names, for comparing with the manifest.
template <class A>
constexpr bool namesEqual(const A &names, const char *list) {
    size_t p = 0;
    if (names.size() == 0) return list[0] == '-' && list[1] == '\0';
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (list[p] != ',') return false;
            ++p;
        }
        for (const char *c = names[i]; *c; ++c, ++p)
            if (list[p] != *c) return false;
    }
    return list[p] == '\0';
}

}  // namespace detail

template <class D>
inline constexpr int kNumColumns = D::columns.size() > 0 ? static_cast<int>(D::columns.size()) : 1;
template <class D>
inline constexpr int kDualColumns = detail::dualColumns<D>() > 0 ? detail::dualColumns<D>() : 1;

// The number type of the full load.
template <class D>
using FullNumber = Dual<kDualColumns<D>>;

// ---------------------------------------------------------------------------
// One evaluation: what the model's equations see
// ---------------------------------------------------------------------------

template <class D>
struct Module;

template <class D, class T>
class Eval {
public:
    static constexpr bool full = is_dual_v<T>;
    using Number = T;
    using Desc = D;

    Eval(VKR_DeviceInst *i, VKR_ContribLoader *l, LocalState<D> *s) : inst(i), ldr(l), ls(s) {}

    VKR_DeviceInst *const inst;
    VKR_ContribLoader *const ldr;
    LocalState<D> *const ls;

    // --- parameters and variables ------------------------------------------
    double p(int i) const { return inst->pRealParamVals[i]; }
    int32_t ip(int i) const { return inst->pIntParamVals[i]; }
    double &rv(int i) { return ls->RV[i]; }
    double &held(int i) { return ls->held[i]; }
    double &mem(int i) { return ls->mem[i]; }
    // True while the parameter-only statements must run.
    bool invar() const { return ls->execInvarFlag != 0; }
    VKR_EventDesc *event(int i) const { return inst->pEvents[i]; }

    // --- residual accumulators (storage order of the handles) ----------------
    T &rhs(int i) { return rhs_[i]; }
    T &qrhs(int i) { return qrhs_[i]; }

    // --- solution reads -------------------------------------------------------
    VKR_StateVar *var(Var v) const { return resolve(inst, ls, v); }
    // pGetSol of a state variable; a null variable reads 0.0 without a call.
    double get(VKR_StateVar *sv, VKR_DeviceInst *who = nullptr) const {
        return sv ? ldr->pGetSol(sv, ldr, who ? who : inst) : 0.0;
    }
    double get(Var v) const { return get(var(v)); }
    // x as an independent variable of column c (a constant in the residual load).
    T seed(int c, double x) const {
        if constexpr (full) {
            VKR_ASSERT(c < kDualColumns<D>);
            return T::variable(x, c);
        } else {
            (void)c;
            return x;
        }
    }
    // The value of column c's (first) variable, seeded on column c.
    // Each column's variable is read from the host once per load.
    T probe(int c) const { return seed(c, columnValue(c)); }
    double columnValue(int c) const {
        if (!((colRead_ >> c) & 1u)) {
            colVal_[c] = get(D::columns[c].a);
            colRead_ |= uint64_t(1) << c;
        }
        return colVal_[c];
    }
    // The value of v, through column c's read when c's variable is v.
    double read(int c, Var v) const { return D::columns[c].a == v ? columnValue(c) : get(v); }

    // --- operators -----------------------------------------------------------------
    VKR_OpBranch_ddt *ddt(int number) const { return static_cast<VKR_OpBranch_ddt *>(opRecord(number)); }
    VKR_OpBranch_idt *idt(int number) const { return static_cast<VKR_OpBranch_idt *>(opRecord(number)); }
    void *opRecord(int number) const {
        const int i = detail::opIndex<D>(number);
        return i < 0 ? nullptr : ls->ops[i];
    }
    // Sets the integral's argument and initial condition; the full load then
    // passes the argument's partial through each of the operator's doublets.
    void idtSetArg3(int number, const T &x, double ic) {
        VKR_OpBranch_idt *op = idt(number);
        VKR_idtSetArg3(op, ldr, val(x), ic);
        if constexpr (full) {
            for (size_t j = 0; j < D::doublets.size(); ++j)
                if (D::doublets[j].op == number) {
                    VKR_ASSERT(D::doublets[j].col < kDualColumns<D>);
                    VKR_idtSetArg_dwrt(op, ls->hDoublet[j], x.der(D::doublets[j].col), ldr);
                }
        }
    }
    // ... with the argument's derivatives given, one per doublet of the
    // operator in doublet order: for request-only columns, for derivatives
    // against node pairs that no column of the dual can carry, and for
    // values (signed zeros) that the dual's sums would not keep. The
    // right-hand-side load ignores them.
    template <size_t K>
    void idtSetArg3(int number, double x, double ic, const std::array<double, K> &given) {
        VKR_OpBranch_idt *op = idt(number);
        VKR_idtSetArg3(op, ldr, x, ic);
        if constexpr (full) {
            size_t k = 0;
            for (size_t j = 0; j < D::doublets.size(); ++j)
                if (D::doublets[j].op == number) {
                    VKR_ASSERT(k < K);
                    VKR_idtSetArg_dwrt(op, ls->hDoublet[j], given[k++], ldr);
                }
            VKR_ASSERT(k == K);
        }
    }
    // The integral's value, seeded on column c.
    T idtValue(int number, int c) { return seed(c, VKR_IBR_idt(idt(number), ldr)); }

    void ddtSetArg(int number, const T &x) {
        VKR_OpBranch_ddt *op = ddt(number);
        VKR_OpBranch_ddt_setArg(op, ldr, val(x));
        if constexpr (full) {
            for (size_t j = 0; j < D::doublets.size(); ++j)
                if (D::doublets[j].op == number)
                    VKR_OpBranch_ddt_setArg_dwrt(op, ls->hDoublet[j], x.der(D::doublets[j].col), ldr);
        }
    }
    // pGetSol of the operator's own variable (read for the operator's
    // instance), seeded on column c; 0.0 when it has no variable.
    T ddtSol(int number, int c) const {
        VKR_OpBranch_ddt *op = ddt(number);
        VKR_StateVar *sv = op ? VKR_getBranchVar_ddt(op) : nullptr;
        return seed(c, sv ? get(sv, op->inst) : 0.0);
    }
    // 1/scale of the operator record (1.0 without a record).
    double ddtInvScale(int number) const {
        VKR_OpBranch_ddt *op = ddt(number);
        return op ? 1.0 / op->_scale : 1.0;
    }

    // --- branches ------------------------------------------------------------
    VKR_StateVar *branchVar(int b) const { return inst->pAuxVars[D::branches[b].aux]; }
    bool shared(int b) const { return ls->branchShared[D::branches[b].shared] != 0; }
    int flowSlot(int b) const { return flowSlotOf(inst, b); }

    // Switching-branch bookkeeping: the branch carries a flow contribution in
    // this evaluation. A form other than the accepted one is reported.
    void flowForm(int b) { switchForm(b, 1); }
    // ... a potential contribution; the full load clears what the branch row
    // has gathered so far when the working flag changes on this branch.
    void potentialForm(int b) { switchForm(b, 0); }
    // The working flow flag of a switching branch.
    bool isFlow(int b) const { return ls->branchFlow[flowSlot(b)] == 1; }

    // The branch equation of branch b (skipped when the branch is shared):
    // the node rows get +I; the branch row -I (flow) or -V(a, b) (potential).
    void branchEquation(int b) {
        const BranchSpec &br = D::branches[b];
        if (br.aux < 0 || shared(b)) return;
        const T I = seed(br.colI, read(br.colI, aux(br.aux)));
        if (br.nodeRows >= 0) rhs_[br.nodeRows] = rhs_[br.nodeRows] + I;
        if (br.branchRow < 0) return;
        const bool flow = br.form == Form::Flow || (br.form == Form::Switch && isFlow(b));
        if (flow) {
            rhs_[br.branchRow] = rhs_[br.branchRow] - I;
        } else {
            const T v = seed(br.colV, read(br.colV, br.a)) - get(br.b);
            rhs_[br.branchRow] = rhs_[br.branchRow] - v;
        }
    }

    static VKR_StateVar *resolve(VKR_DeviceInst *inst, LocalState<D> *ls, Var v) {
        switch (v.kind) {
            case Var::Port: return inst->pNodeVars[v.index];
            case Var::Aux: return inst->pAuxVars[v.index];
            case Var::Op: {
                const int i = detail::opIndex<D>(v.index);
                if (i < 0) return nullptr;
                void *op = ls->ops[i];
                if (!op) return nullptr;
                return D::ops[i].kind == OpKind::Ddt ? VKR_getBranchVar_ddt(static_cast<VKR_OpBranch_ddt *>(op))
                                                     : VKR_getBranchVar_idt(static_cast<VKR_OpBranch_idt *>(op));
            }
            case Var::None: break;
        }
        return nullptr;
    }
    static int flowSlotOf(VKR_DeviceInst *inst, int b) {
        VKR_StateVar *sv = inst->pAuxVars[D::branches[b].aux];
        VKR_ASSERT(sv && sv->pBranchInfo);
        const int slot = sv->pBranchInfo->flowIndex;
        VKR_ASSERT(slot >= 0 && slot < D::numFlowSlots);
        return slot;
    }

private:
    template <class>
    friend struct Module;

    void switchForm(int b, char form) {
        const int slot = flowSlot(b);
        if (ls->memBranchFlow[slot] != form)
            ldr->pReportDiscontinuity(0, ldr, inst, 1, branchVar(b));
        if (ls->branchFlow[slot] != form) {
            ls->branchFlow[slot] = form;
            if constexpr (full) {
                const BranchSpec &br = D::branches[b];
                VKR_StateVar *sv = branchVar(b);
                if (br.branchRow >= 0 && VKR_UBranchMatch(sv->pBranchInfo, var(br.a), var(br.b)))
                    rhs_[br.branchRow] = T(0.0);
            }
        }
    }

    std::array<T, D::staticRhs.size()> rhs_{};
    std::array<T, D::reactiveRhs.size()> qrhs_{};
    // Column variables read so far in this load.
    mutable double colVal_[kNumColumns<D>];
    mutable uint64_t colRead_ = 0;
};

// ---------------------------------------------------------------------------
// The callbacks
// ---------------------------------------------------------------------------

template <class D>
struct Module {
    static_assert(detail::descriptionValid<D>(), "inconsistent module description");
    using LS = LocalState<D>;
    using Block = ModuleBlock<D>;
    static constexpr size_t nOps = D::ops.size();
    static constexpr int nFlow = D::numFlowSlots;
    static constexpr int nEvents = static_cast<int>(D::events.size());

    static LS *local(VKR_DeviceInst *inst) { return static_cast<LS *>(inst->pPrivate); }
    static VKR_SimInterface *si(VKR_DeviceInst *inst) { return inst->pSimInterface; }

    // --- static tables ------------------------------------------------------------
    static inline const OutVarDesc outVarDescs[1] = {{nullptr, VKR_OUTVAR_END, {}, -1, {}}};
    static inline const char *const d2aImportNames[1] = {""};
    static inline const int32_t d2aImportEvents[1] = {-1};
    static inline const int32_t d2aImportTypes[1] = {0};
    static inline const int32_t amsSizes[4] = {0, 0, 0, 0};

    // --- registration -------------------------------------------------------------
    static void registerEntry(VKR_ModuleDesc *pMD, const char *sourceFile) {
        static_assert(D::nullDescriptorLine >= 0, "a source line is positive (0: the template's own)");
        VKR_ASSERT_MSG_FILE_AT(pMD, "pMD", sourceFile, "registerCallbacks", D::nullDescriptorLine > 0 ? D::nullDescriptorLine : __LINE__);
        pMD->numOutVars = 0;
        pMD->moduleFlags = D::moduleFlags;
        pMD->pOutVarDescs = outVarDescs;
        pMD->finalizeAnalogTopology = &finalizeAnalogTopology;
        pMD->reportTopology = &reportTopology;
        pMD->createBranches = &createBranches;
        pMD->createSystemStateVars = &createSystemStateVars;
        pMD->setAnalogStamp = &setAnalogStamp;
        pMD->doAnalogInitial = &doAnalogInitial;
        pMD->genericAnalogLoad = &genericAnalogLoad;
        pMD->genericAnalogLoadRHS = &genericAnalogLoadRHS;
        pMD->doAnalogStrobe = &doAnalogStrobe;
        pMD->setMemoryStates = &setMemoryStates;
        pMD->resetMemoryStates = &resetMemoryStates;
        pMD->tranAcceptPoint = &tranAcceptPoint;
        pMD->forceExecInvarCode = &forceExecInvarCode;
        pMD->getOutVarInfo = &getOutVarInfo;
        pMD->setAMS_Indices = &setAMS_Indices;
        pMD->AMS_GetArraySizes = &AMS_GetArraySizes;
        pMD->pD2A_ImportNames = d2aImportNames;
        pMD->pD2A_ImportEvents = d2aImportEvents;
        pMD->pD2A_ImportTypes = d2aImportTypes;
        pMD->pAMS_Sizes = amsSizes;
        pMD->stateSave = reinterpret_cast<VKR_HostFn>(&saveState);
        pMD->restoreDeviceState = reinterpret_cast<VKR_HostFn>(&restoreState);
#if VKR_NEWER_RELEASE
        pMD->slot138 = reinterpret_cast<VKR_HostFn>(&VKR_FreeDeviceSerializer);
        pMD->destroyInst = &destroyInst;
#else
        pMD->slot138 = reinterpret_cast<VKR_HostFn>(&destroyInst);
#endif
        if constexpr (D::numExportFuncs > 0) {
            pMD->numExportFuncs = D::numExportFuncs;
            pMD->pExportFuncs = D::exportFuncs;
        }
    }
    // Registration outside a library entry (a module linked into a test
    // program): the assertion names the template itself.
    static void registerModule(VKR_ModuleDesc *pMD) { registerEntry(pMD, __FILE__); }

    // --- topology -------------------------------------------------------------------
    static int32_t finalizeAnalogTopology(VKR_DeviceInst *inst) {
        auto *ls = static_cast<LS *>(VKR_calloc(1, sizeof(LS), si(inst), nullptr, nullptr));
        if (!ls) return 0;
        inst->pPrivate = ls;
        ls->execInvarFlag = 1;
        ls->clone = &clone;
        ls->ops.fill(nullptr);
        for (int e = 0; e < nEvents; ++e) inst->pEvents[e] = createEvent(inst, D::events[e]);
        VKR_initFileDescs(inst);
        D::finalizeBeforeOperators(inst, *ls);
        ls->RV.fill(0.0);
        ls->mem.fill(0.0);
        if constexpr (nFlow > 0) {
            ls->branchFlow = static_cast<char *>(VKR_calloc(nFlow, 1, si(inst), inst, nullptr));
            ls->memBranchFlow = static_cast<char *>(VKR_calloc(nFlow, 1, si(inst), inst, nullptr));
            for (int k = 0; k < nFlow; ++k) {
                if (ls->branchFlow) ls->branchFlow[k] = 1;
                if (ls->memBranchFlow) ls->memBranchFlow[k] = 1;
            }
        }
        inst->instFlags &= static_cast<uint8_t>(~1u);
        for (size_t i = 0; i < nOps; ++i) {
            const OpSpec &op = D::ops[i];
            ls->ops[i] = op.kind == OpKind::Ddt
                             ? static_cast<void *>(VKR_createOpBranch_ddt(op.name, inst))
                             : static_cast<void *>(VKR_createOpBranch_idt(op.name, inst));
        }
        D::finalizeHook(inst, *ls);
        return 1;
    }

    // Declares the state variables of an integral's integrand. Called in
    // createSystemStateVars, just before the integral hands them to the host:
    // by then createBranches has stored the branch-current variables, so the
    // list names the real variables rather than the still empty pAuxVars
    // entries that finalizeAnalogTopology would see.
    static void setArgInfo(VKR_DeviceInst *inst, LS *ls, size_t i) {
        const OpSpec &op = D::ops[i];
        if (op.kind != OpKind::Idt || op.numArgInfo < 0) return;
        auto *idt = static_cast<VKR_OpBranch_idt *>(ls->ops[i]);
        VKR_StateVar *v[4] = {};
        for (int k = 0; k < op.numArgInfo; ++k) v[k] = Eval<D, double>::resolve(inst, ls, op.argInfo[k]);
        switch (op.numArgInfo) {
            case 0: VKR_idtSetArgInfo(idt, 0); break;
            case 1: VKR_idtSetArgInfo(idt, 1, v[0]); break;
            case 2: VKR_idtSetArgInfo(idt, 2, v[0], v[1]); break;
            case 3: VKR_idtSetArgInfo(idt, 3, v[0], v[1], v[2]); break;
            default: VKR_idtSetArgInfo(idt, 4, v[0], v[1], v[2], v[3]); break;
        }
    }

    static VKR_EventDesc *createEvent(VKR_DeviceInst *inst, const EventSpec &e) {
        auto *make = e.kind == EventKind::InitialStep ? &VKR_createSimEvent_initial_step
                                                      : &VKR_createSimEvent_final_step;
        const auto &a = e.analyses;
        switch (e.numAnalyses) {
            case 0: return make(inst, 0);
            case 1: return make(inst, 1, a[0]);
            case 2: return make(inst, 2, a[0], a[1]);
            case 3: return make(inst, 3, a[0], a[1], a[2]);
            default: return make(inst, 4, a[0], a[1], a[2], a[3]);
        }
    }

    static void createBranches(VKR_DeviceInst *inst, void *data) {
        LS *ls = local(inst);
        ls->numBranchFlows = 0;
        for (int k = 0; k < nFlow; ++k) ls->memBranchFlow[k] = 1;
        for (const BranchSpec &b : D::branches) {
            if (b.aux < 0) continue;
            VKR_StateVar *sv = VKR_CreateBranchStateVar(
                b.name, static_cast<VKR_BranchTypeE>(b.type), Eval<D, double>::resolve(inst, ls, b.a),
                Eval<D, double>::resolve(inst, ls, b.b), inst, data);
            if (!sv) return;
            VKR_BranchInfo *bi = sv->pBranchInfo;
            VKR_ASSERT(bi);
            if (bi->flowIndex < 0) {
                bi->flowIndex = ls->numBranchFlows;
                ls->numBranchFlows = ls->numBranchFlows + 1;
                if (nFlow > 0 && bi->flowIndex < nFlow) {
                    ls->branchFlow[bi->flowIndex] = 1;
                    ls->memBranchFlow[bi->flowIndex] = ls->branchFlow[bi->flowIndex];
                }
            }
            ls->branchShared[b.shared] = bi->refCount > 1;
            inst->pAuxVars[b.aux] = sv;
        }
    }

    static void createSystemStateVars(VKR_DeviceInst *inst, void *data) {
        LS *ls = local(inst);
        for (size_t i = 0; i < nOps; ++i) {
            if (D::ops[i].kind == OpKind::Ddt)
                VKR_ddtFinalizeTopology(static_cast<VKR_OpBranch_ddt *>(ls->ops[i]), data,
                                        VKR_KeepStateVarName(si(inst)));
            else {
                setArgInfo(inst, ls, i);
                VKR_idtFinalizeTopology(static_cast<VKR_OpBranch_idt *>(ls->ops[i]), data,
                                        VKR_KeepStateVarName(si(inst)));
            }
        }
    }

    static void reportTopology(VKR_DeviceInst *inst, void *data) {
        VKR_SimInterface *s = si(inst);
        if (!s->pReportUnnamedBranch) return;
        LS *ls = local(inst);
        for (const BranchSpec &b : D::branches) {
            if (ls->branchShared[b.shared]) continue;
            s->pReportUnnamedBranch(Eval<D, double>::resolve(inst, ls, b.a),
                                    Eval<D, double>::resolve(inst, ls, b.b), b.reportKind, b.name, inst,
                                    data);
        }
    }

    // Right-hand-side handles of one kind, requested in their request order
    // and stored in storage order.
    template <class Fn, class Stamps, class Order, class Handles>
    static void requestRhs(VKR_DeviceInst *inst, void *data, Fn request, const Stamps &stamps,
                           const Order &order, Handles &handles) {
        LS *ls = local(inst);
        for (size_t i = 0; i < stamps.size(); ++i) {
            const size_t k = detail::requestIndex(order, i);
            const RhsStamp &r = stamps[k];
            handles[k] = request(Eval<D, double>::resolve(inst, ls, r.a), Eval<D, double>::resolve(inst, ls, r.b),
                                 r.flag, inst, data);
        }
    }
    // Jacobian handles of one kind (reactive 0 or 1); rows from the residual's stamp.
    template <class Rows, class Stamps, class Order, class Handles>
    static void requestJac(VKR_DeviceInst *inst, void *data, int32_t reactive, const Rows &rows,
                           const Stamps &stamps, const Order &order, Handles &handles) {
        LS *ls = local(inst);
        auto res = [&](Var v) { return Eval<D, double>::resolve(inst, ls, v); };
        for (size_t i = 0; i < stamps.size(); ++i) {
            const size_t k = detail::requestIndex(order, i);
            const JacStamp &j = stamps[k];
            const RhsStamp &r = rows[j.res];
            const Column &c = D::columns[j.col];
            handles[k] = si(inst)->pGetJacobianStamp(res(r.a), res(r.b), res(c.a), res(c.b), reactive, j.flag,
                                                     inst, data);
        }
    }

    static void setAnalogStamp(VKR_DeviceInst *inst, void *data) {
        LS *ls = local(inst);
        VKR_SimInterface *s = si(inst);
        auto res = [&](Var v) { return Eval<D, double>::resolve(inst, ls, v); };
        for (size_t j = 0; j < D::doublets.size(); ++j) {
            const DoubletSpec &d = D::doublets[j];
            const Column &c = D::columns[d.col];
            const int oi = detail::opIndex<D>(d.op);
            if (oi < 0) continue;  // excluded by descriptionValid
            void *op = ls->ops[oi];
            ls->hDoublet[j] =
                D::ops[oi].kind == OpKind::Ddt
                    ? VKR_getDerivDoubletOpBranch_ddt(static_cast<VKR_OpBranch_ddt *>(op), res(c.a),
                                                      res(c.b), d.target, d.dep, data)
                    : VKR_getDerivDoubletOpBranch_idt(static_cast<VKR_OpBranch_idt *>(op), res(c.a),
                                                      res(c.b), d.target, d.dep, data);
        }
        requestRhs(inst, data, s->pGetRhsStamp, D::staticRhs, D::staticRhsOrder, ls->hStaticRhs);
        requestRhs(inst, data, s->pGetReactiveRhsStamp, D::reactiveRhs, D::reactiveRhsOrder, ls->hReactiveRhs);
        requestJac(inst, data, 0, D::staticRhs, D::staticJac, D::staticJacOrder, ls->hStaticJac);
        requestJac(inst, data, 1, D::reactiveRhs, D::reactiveJac, D::reactiveJacOrder, ls->hReactiveJac);
        for (size_t i = 0; i < nOps; ++i) {
            if (D::ops[i].kind == OpKind::Ddt)
                VKR_ddtSetStamp(static_cast<VKR_OpBranch_ddt *>(ls->ops[i]), data);
            else
                VKR_idtSetStamp(static_cast<VKR_OpBranch_idt *>(ls->ops[i]), data);
        }
    }

    // --- loads -----------------------------------------------------------------------
    template <class T>
    static void load(VKR_DeviceInst *inst, VKR_ContribLoader *ldr) {
        constexpr bool full = is_dual_v<T>;
        LS *ls = local(inst);
        Eval<D, T> f(inst, ldr, ls);
        for (int b = 0; b < static_cast<int>(D::branches.size()); ++b)
            if (D::branches[b].form == Form::Switch && D::branches[b].aux >= 0)
                ls->branchFlow[f.flowSlot(b)] = 1;
        if (inst->pTimeControl) VKR_InitTimeControlData(static_cast<VKR_TimeControlData *>(inst->pTimeControl));
        if (inst->pTerminateRequest)
            VKR_InitTerminateRequest(static_cast<VKR_TerminateRequest *>(inst->pTerminateRequest));
        if (inst->instFlags & 1u) inst->instFlags &= static_cast<uint8_t>(~1u);

        D::template evaluate<T>(f);

        if constexpr (D::autoBranchEquations)
            for (int b = 0; b < static_cast<int>(D::branches.size()); ++b) f.branchEquation(b);

        // Multiplicity: every value of every batch is multiplied, also the
        // entries the active form of a switching branch leaves at zero (a
        // residual that does not depend on an entry's column), so that a
        // NaN or infinite mult gives NaN there and a negative one -0.0.
        double mult = 1.0;
        if constexpr (D::hasMult) mult = f.p(0);
        const bool scaled = !(mult == 1.0);
        const auto load1 = [&](double x) { return scaled ? x * mult : x; };

        constexpr size_t nSR = D::staticRhs.size(), nRR = D::reactiveRhs.size();
        constexpr size_t nSJ = D::staticJac.size(), nRJ = D::reactiveJac.size();
        if constexpr (nSR > 0) {
            double v[nSR];
            for (size_t i = 0; i < nSR; ++i) v[i] = load1(val(f.rhs_[i]));
            ldr->pLoadStaticRhs(nSR, ls->hStaticRhs.data(), v, ldr, inst);
        }
        if constexpr (nRR > 0) {
            double v[nRR];
            for (size_t i = 0; i < nRR; ++i) v[i] = load1(val(f.qrhs_[i]));
            ldr->pLoadReactiveRhs(nRR, ls->hReactiveRhs.data(), v, ldr, inst);
        }
        if constexpr (full && nSJ > 0) {
            double v[nSJ];
            for (size_t i = 0; i < nSJ; ++i)
                v[i] = load1(f.rhs_[D::staticJac[i].res].der(D::staticJac[i].col));
            ldr->pLoadStaticJacobian(nSJ, ls->hStaticJac.data(), v, ldr, inst);
        }
        if constexpr (full && nRJ > 0) {
            double v[nRJ];
            for (size_t i = 0; i < nRJ; ++i)
                v[i] = load1(f.qrhs_[D::reactiveJac[i].res].der(D::reactiveJac[i].col));
            ldr->pLoadReactiveJacobian(nRJ, ls->hReactiveJac.data(), v, ldr, inst);
        }

        for (size_t i = 0; i < nOps; ++i) {
            if (D::ops[i].kind == OpKind::Ddt) {
                auto *op = static_cast<VKR_OpBranch_ddt *>(ls->ops[i]);
                full ? VKR_ddtGenericLoad(op, ldr) : VKR_ddtGenericLoadRHS(op, ldr);
            } else {
                auto *op = static_cast<VKR_OpBranch_idt *>(ls->ops[i]);
                full ? VKR_idtGenericLoad(op, ldr) : VKR_idtGenericLoadRHS(op, ldr);
            }
        }
        ls->execInvarFlag = 0;
    }

    static void genericAnalogLoad(VKR_DeviceInst *inst, VKR_ContribLoader *ldr) {
        load<FullNumber<D>>(inst, ldr);
    }
    static void genericAnalogLoadRHS(VKR_DeviceInst *inst, VKR_ContribLoader *ldr) {
        load<double>(inst, ldr);
    }

    // --- per-point callbacks --------------------------------------------------------
    // A strobe that evaluates needs the loader it reads the solution
    // through; a host may strobe without one (other modules' strobes read
    // nothing), and then nothing is evaluated.
    static void doAnalogStrobe(VKR_DeviceInst *inst, VKR_ContribLoader *ldr) {
        if constexpr (D::strobeRunsRhsLoad) {
            if (ldr) genericAnalogLoadRHS(inst, ldr);
        } else {
            (void)inst;
            (void)ldr;
        }
    }

    static void setMemoryStates(VKR_DeviceInst *inst) {
        LS *ls = local(inst);
        for (int k = 0; k < nFlow; ++k) ls->memBranchFlow[k] = ls->branchFlow[k];
        for (size_t i = 0; i < D::memVars.size(); ++i) ls->mem[i] = ls->RV[D::memVars[i].rvSlot];
    }

    static void tranAcceptPoint(VKR_DeviceInst *inst, VKR_ContribLoader *ldr) {
        setMemoryStates(inst);
        LS *ls = local(inst);
        for (size_t i = 0; i < nOps; ++i) {
            if (D::ops[i].kind == OpKind::Ddt)
                VKR_ddtAcceptTimePoint(static_cast<VKR_OpBranch_ddt *>(ls->ops[i]), ldr);
            else
                VKR_idtAcceptTimePoint(static_cast<VKR_OpBranch_idt *>(ls->ops[i]), ldr);
        }
    }

    static void resetMemoryStates(VKR_DeviceInst *inst) {
        LS *ls = local(inst);
        ls->RV.fill(0.0);
        ls->mem.fill(0.0);
        ls->execInvarFlag = 1;
        for (int k = 0; k < nFlow; ++k) ls->memBranchFlow[k] = 1;
        for (size_t i = 0; i < nOps; ++i) {
            if (D::ops[i].kind == OpKind::Ddt)
                VKR_ddtReset(static_cast<VKR_OpBranch_ddt *>(ls->ops[i]));
            else
                VKR_idtReset(static_cast<VKR_OpBranch_idt *>(ls->ops[i]));
        }
        inst->instFlags |= 1u;
    }

    static void doAnalogInitial(VKR_DeviceInst *inst) { inst->instFlags &= static_cast<uint8_t>(~1u); }

    // Returns the flag's new value.
    static int32_t forceExecInvarCode(VKR_DeviceInst *inst, int32_t flag) {
        return local(inst)->execInvarFlag = flag != 0 ? 1 : 0;
    }

    static void getOutVarInfo(int32_t n, OutVarDesc *descs, OutVarValue *vals, VKR_DeviceInst *inst) {
        LS *ls = local(inst);
        for (int32_t i = 0; i < n; ++i) {
            vals[i].pDesc = &descs[i];
            // An index outside _RV is left unwritten.
            const int32_t k = descs[i].index;
            if (descs[i].kind == VKR_OUTVAR_REAL && k >= 0 && k < D::numRV) vals[i].value.real = ls->RV[k];
        }
    }

    static void setAMS_Indices(VKR_DeviceInst *inst, int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
        LS *ls = local(inst);
        const int32_t idx[4] = {i0, i1, i2, i3};
        for (int k = 0; k < 4; ++k)
            if (amsSizes[k] > 0) ls->amsIndex[k] = idx[k];
    }

    static void AMS_GetArraySizes() {}

    // --- state save and restore -----------------------------------------------------
    // The block's serializer names its module: applyState tells the
    // module's own blocks from another's by it. The libraries fold identical
    // code, and another module's serializer can compile to the same code, so
    // each one refers to a byte of its own module and keeps its own address.
    static inline char serializerTag = 0;
    static void tagSerializer() { asm volatile("" : : "r"(&serializerTag)); }
#if VKR_NEWER_RELEASE
    static int32_t serializeBlock(VKR_DeviceInst *inst, void *block, int32_t dir) {
        tagSerializer();
        Block *b = static_cast<Block *>(block);
        int32_t d = dir;
        for (double &x : b->mem) VKR_serializeDouble(&x, inst, &d);
        for (double &x : b->RV) VKR_serializeDouble(&x, inst, &d);
        return d;
    }
#else
    static int32_t serializeBlock(FILE *file, void *block, int32_t dir) {
        tagSerializer();
        Block *b = static_cast<Block *>(block);
        int32_t d = dir;
        for (size_t i = 0; i < D::memVars.size(); ++i)
            VKR_serializeDouble(D::memVars[i].label, &b->mem[i], file, &d);
        for (double &x : b->RV) VKR_serializeDouble("pLocalState->_RV[i]", &x, file, &d);
        for (int k = 0; k < nFlow; ++k) {
            char label[64];
            std::snprintf(label, sizeof label, "pLocalState->_mem_branchFlow[%d]", k);
            VKR_serializeChar(label, &b->flags[k], file, &d);
        }
        return d;
    }
#endif

    // Allocates the module block and the slot arrays of `state` and fills them
    // with the instance's current values and operator states (integrals
    // first, then derivatives).
    static void fillState(VKR_DeviceInst *inst, VKR_DeviceState *state) {
        LS *ls = local(inst);
        Block *b = static_cast<Block *>(VKR_calloc(1, sizeof(Block), si(inst), inst, nullptr));
        state->pModuleBlock = b;
        if (b) b->serialize = &serializeBlock;
        state->pInst = inst;
        state->numOpStates = detail::numOpStates<D>();
        state->pOpStates = static_cast<VKR_GenericOperatorState **>(
            VKR_calloc(state->numOpStates, sizeof(void *), si(inst), inst, nullptr));
        state->numEventStates = nEvents;
        state->pEventState =
            nEvents > 0 ? static_cast<void **>(VKR_calloc(nEvents, sizeof(void *), si(inst), inst, nullptr))
                        : nullptr;
        if (b) {
            b->mem = ls->mem;
            b->RV = ls->RV;
#if !VKR_NEWER_RELEASE
            for (int k = 0; k < nFlow; ++k) b->flags[k] = ls->memBranchFlow[k];
#endif
        }
        if (!state->pOpStates) return;
        for (size_t i = 0; i < nOps; ++i)
            if (D::ops[i].kind == OpKind::Idt)
                state->pOpStates[D::ops[i].number] =
                    VKR_idtSaveState(static_cast<VKR_OpBranch_idt *>(ls->ops[i]));
        for (size_t i = 0; i < nOps; ++i)
            if (D::ops[i].kind == OpKind::Ddt)
                state->pOpStates[D::ops[i].number] =
                    VKR_ddtSaveState(static_cast<VKR_OpBranch_ddt *>(ls->ops[i]));
    }

    // Copies a restored state into the instance: block values, held flow
    // flags (older release), operator states (integrals first), events.
    static void applyState(VKR_DeviceInst *inst, VKR_DeviceState *state) {
        // A record this module made: its own block (another module's block
        // of another size carries another serializer) and every operator slot.
        VKR_ASSERT(state->pModuleBlock && state->numOpStates >= detail::opSlotsUsed<D>() &&
                   (state->pOpStates || detail::opSlotsUsed<D>() == 0));
        const Block *b = static_cast<const Block *>(state->pModuleBlock);
        VKR_ASSERT(b->serialize == &serializeBlock);
        LS *ls = local(inst);
        ls->mem = b->mem;
        ls->RV = b->RV;
#if !VKR_NEWER_RELEASE
        for (int k = 0; k < nFlow; ++k) ls->memBranchFlow[k] = b->flags[k];
#endif
        for (size_t i = 0; i < nOps; ++i)
            if (D::ops[i].kind == OpKind::Idt)
                VKR_idtRestoreState(static_cast<VKR_OpBranch_idt *>(ls->ops[i]),
                                    state->pOpStates[D::ops[i].number]);
        for (size_t i = 0; i < nOps; ++i)
            if (D::ops[i].kind == OpKind::Ddt)
                VKR_ddtRestoreState(static_cast<VKR_OpBranch_ddt *>(ls->ops[i]),
                                    state->pOpStates[D::ops[i].number]);
        VKR_RestoreEvents(inst, state);
    }

#if VKR_NEWER_RELEASE
    static void releaseArrays(VKR_DeviceState *state) {
        VKR_free(state->pModuleBlock);
        VKR_free(state->pOpStates);
        VKR_free(state->pEventState);
        state->pModuleBlock = nullptr;
        state->pOpStates = nullptr;
        state->pEventState = nullptr;
    }

    static char *saveState(VKR_DeviceInst *inst, VKR_DeviceState *state, int32_t *size) {
        fillState(inst, state);
        // After a failed allocation (the host returned from its "exit") the
        // record lacks its block or a slot array: nothing is written.
        const bool complete = state->pModuleBlock && (state->pOpStates || state->numOpStates == 0) &&
                              (state->pEventState || nEvents == 0);
        char *buffer = nullptr;
        if (complete) {
            buffer = VKR_SaveDeviceState(state, inst, size);
        } else if (state->pOpStates) {
            VKR_FreeDeviceStateData(state);
        }
        releaseArrays(state);
        return buffer;
    }

    static int32_t restoreState(VKR_DeviceInst *inst, VKR_DeviceState *state, char *buffer, int32_t size) {
        fillState(inst, state);
        const bool prepared = state->pModuleBlock && (state->pOpStates || detail::opSlotsUsed<D>() == 0);
        const int32_t ok = prepared ? VKR_RestoreDeviceState(buffer, size, state, inst) : 0;
        if (ok) applyState(inst, state);
        VKR_FreeDeviceStateData(state);
        releaseArrays(state);
        if (!ok) return 0;
        inst->pMD->forceExecInvarCode(inst, 1);
        return 1;
    }
#else
    static VKR_DeviceState *saveState(VKR_DeviceInst *inst) {
        auto *state = static_cast<VKR_DeviceState *>(
            VKR_calloc(1, sizeof(VKR_DeviceState), si(inst), inst, nullptr));
        if (!state) return nullptr;
        fillState(inst, state);
        VKR_SaveEvents(inst, state);
        return state;
    }

    // Returns what the descriptor's forceExecInvarCode returns.
    static int32_t restoreState(VKR_DeviceInst *inst, VKR_DeviceState *state) {
        applyState(inst, state);
        return inst->pMD->forceExecInvarCode(inst, 1);
    }
#endif

    // --- clone and destroy -------------------------------------------------------------
    static void *clone(void *old, VKR_DeviceInst *allocInst, VKR_DeviceInst *newInst) {
        const LS *src = static_cast<const LS *>(old);
        auto *ls = static_cast<LS *>(VKR_calloc(1, sizeof(LS), si(allocInst), allocInst, nullptr));
        if (!ls) return nullptr;
        std::memcpy(static_cast<void *>(ls), src, sizeof(LS));
        for (size_t i = 0; i < nOps; ++i) {
            ls->ops[i] =
                D::ops[i].kind == OpKind::Ddt
                    ? static_cast<void *>(VKR_OpClone_ddt(static_cast<VKR_OpBranch_ddt *>(src->ops[i]), newInst))
                    : static_cast<void *>(VKR_OpClone_idt(static_cast<VKR_OpBranch_idt *>(src->ops[i]), newInst));
        }
        if constexpr (nFlow > 0) {
            ls->branchFlow = static_cast<char *>(VKR_calloc(nFlow, 1, si(allocInst), allocInst, nullptr));
            ls->memBranchFlow = static_cast<char *>(VKR_calloc(nFlow, 1, si(allocInst), allocInst, nullptr));
            for (int k = 0; k < nFlow; ++k) {
                if (ls->branchFlow) ls->branchFlow[k] = src->branchFlow[k];
                if (ls->memBranchFlow) ls->memBranchFlow[k] = src->memBranchFlow[k];
            }
            ls->numBranchFlows = src->numBranchFlows;
            ls->branchShared = src->branchShared;
        }
        return ls;
    }

    static void destroyInst(VKR_DeviceInst *inst) {
        LS *ls = local(inst);
        if (!ls) return;
        for (size_t i = 0; i < nOps; ++i) {
            if (D::ops[i].kind == OpKind::Ddt)
                VKR_destroyOpBranch_ddt(static_cast<VKR_OpBranch_ddt *>(ls->ops[i]));
            else
                VKR_destroyOpBranch_idt(static_cast<VKR_OpBranch_idt *>(ls->ops[i]));
        }
        if constexpr (nFlow > 0) {
            VKR_free(ls->branchFlow);
            VKR_free(ls->memBranchFlow);
        }
        VKR_free(ls);
        inst->pPrivate = nullptr;
    }
};

}  // namespace vkr::tmpl

// Manifest facts the library machinery passes to a build's translation unit;
// they must agree with the description.
#if defined(VKR_MANIFEST_REAL)
#define VKR_MODULE_MANIFEST_CHECK(DESC)                                                          \
    static_assert((DESC::numReal) == VKR_MANIFEST_REAL, "manifest: real parameter count");      \
    static_assert((DESC::numInt) == VKR_MANIFEST_INT, "manifest: integer parameter count");     \
    static_assert((DESC::numStr) == VKR_MANIFEST_STR, "manifest: string parameter count");      \
    static_assert(static_cast<int>(DESC::events.size()) == VKR_MANIFEST_EVENTS,                 \
                  "manifest: event count");                                                      \
    static_assert((DESC::numFiles) == VKR_MANIFEST_FILES, "manifest: file record count");       \
    static_assert((DESC::numNoise) == VKR_MANIFEST_NOISE, "manifest: noise source count");      \
    static_assert((DESC::numAux) == VKR_MANIFEST_AUX, "manifest: aux array length");            \
    static_assert(::vkr::tmpl::detail::namesEqual(DESC::ports, VKR_MANIFEST_PORTS),             \
                  "manifest: port names");                                                       \
    static_assert(::vkr::tmpl::detail::namesEqual(DESC::internal, VKR_MANIFEST_INTERNAL),       \
                  "manifest: internal node names");
#else
#define VKR_MODULE_MANIFEST_CHECK(DESC)
#endif

// Defines the build's registration function (hidden; the library's
// registerCallbacks_<hex>_<hex> entries call it with the name of the entry's
// generated source file, which its null-descriptor assertion reports).
// VKR_MODULE_REGISTER_FN is set by the library machinery.
#define VKR_MODULE_DEFINE(DESC)                                                 \
    VKR_MODULE_MANIFEST_CHECK(DESC)                                             \
    extern "C" __attribute__((visibility("hidden"))) void VKR_MODULE_REGISTER_FN( \
        VKR_ModuleDesc *pMD, const char *sourceFile) {                          \
        ::vkr::tmpl::Module<DESC>::registerEntry(pMD, sourceFile);              \
    }
