// The test host's simulator interface.
#include "host/sim.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "host/eigen.h"
#include "vkr/operators.h"

namespace host {

namespace {
// Plays the simulator towards a model library: it fills a table of C callbacks and answers them
// from the state of a Sim. The constructor installs the table, and the library then calls the
// slots with raw pointers, from which SimSlots recovers the owning Sim by checking a magic number.
// Requests for variables append to one list of unknowns, whose index is the id handed back, and
// requests for stamps append to a list of stamps returned as handles. Messages, diagnostics and
// control requests are stored for the caller to inspect, and slot calls also go to the log. Fixed
// simulator parameters are the one piece of state shared between Sims, so each Sim must give its
// slots back when it ends.
constexpr uint64_t kSimMagic = 0x53494d484f535431ull;    // "SIMHOST1"
// Differs from the interface's magic, so topology data and an interface cannot be taken for each
// other.
constexpr uint64_t kTopoMagic = 0x544f504f484f5354ull;   // "TOPOHOST"
// Fixed-value simulator parameters are answered by one of these slots. The
// runtime may ask with a null instance (the Laplace order limits do), so the
// value is found through the slot alone, never through the instance; slots
// are shared by every Sim of the process and given back when a Sim clears
// its table or ends.
constexpr size_t kMaxFixedParams = 256;
// The value and the in-use mark of a slot share an index. These are plain arrays without a lock,
// so Sims on different threads must not set or clear parameters at the same time.
std::array<double, kMaxFixedParams> g_fixedValue{};
std::array<bool, kMaxFixedParams> g_fixedUsed{};
// Capacity of a Sim's parameter table: the runtime keeps pointers to its
// entries, so the table never reallocates.
constexpr size_t kMaxSimParams = 256;

// The position in this list becomes the bit number in analysis masks: "ac" is bit 0 (mask 1), "dc"
// bit 1 (mask 2), "tran" bit 3 (mask 8). Inserting a name in the middle shifts the bits after it.
// "all" is a bit like the others, not a union of them.
const char *const kAnalysisNames[] = {"ac", "dc",      "noise", "tran", "ic",  "static",
                                      "nodeset", "hb", "env",   "pss",  "xf",  "all"};
}  // namespace

// Callers rely on this not returning: fromData, for one, dereferences its pointer right after the
// check. Aborting also means no exception has to pass through the library's C calls.
void hostFatal(const char *what) {
    std::fprintf(stderr, "host: %s\n", what);
    std::abort();
}

// The switch has no default, so a compiler can point out a kind added to the enum but not named
// here.
const char *stampKindName(StampKind k) {
    switch (k) {
    case StampKind::StaticRhs: return "StaticRhs";
    case StampKind::ReactiveRhs: return "ReactiveRhs";
    case StampKind::TargetRhs: return "TargetRhs";
    case StampKind::Jacobian: return "Jacobian";
    case StampKind::Doublet: return "Doublet";
    }
    return "?";
}

// The C entry points of the interface. Each recovers the Sim from an
// argument it is given (the interface, the instance's interface or the
// topology data) and records the call.
struct SimSlots {
    static Sim &ofInst(VKR_DeviceInst *inst) {
        Sim *s = inst ? Sim::from(inst->pSimInterface) : nullptr;
        if (!s) hostFatal("slot called with an instance that is not on a host::Sim");
        return *s;
    }

    // seq is the stamp's index in creation order: the first gets 0, the third 2. The callers fill
    // in the rows, columns and flags before they take the handle.
    static Stamp &newStamp(Sim &s, StampKind kind, VKR_DeviceInst *inst, void *data) {
        s.stamps_.emplace_back();
        Stamp &st = s.stamps_.back();
        st.kind = kind;
        st.seq = static_cast<int>(s.stamps_.size()) - 1;
        st.inst = inst;
        st.data = data;
        return st;
    }

    // Logs a stamp request: its state-variable arguments and data pointer,
    // then the integers given.
    static void logStamp(Sim &s, const char *slot, const Stamp &st, int nargs, std::vector<int64_t> ints) {
        s.log.record([&](Call &c) {
            c.slot = slot;
            c.inst = st.inst;
            for (int i = 0; i < nargs; ++i) c.ptrs.push_back(st.args[i]);
            c.ptrs.push_back(st.data);
            c.ints = std::move(ints);
        });
    }

    // Adds a system unknown named "instance.variable" and writes its index to *id. A null name
    // part counts as empty, so a null instance name with "x" gives ".x".
    static void createSystemVar(const char *instName, const char *varName, int32_t *id, int32_t two,
                                VKR_NodalInfo *info, void *data) {
        Sim &s = *Sim::fromData(data);
        std::string name = std::string(instName ? instName : "") + "." + (varName ? varName : "");
        int idx = s.addUnknown(name, UnknownKind::System);
        Unknown &u = s.unknowns_[idx];
        if (info) {
            // The runtime never releases the nodal-info record nor the
            // argument list it points to (shared by clones): the host does,
            // at its end.
            s.retire(info, [info] { std::free(info); });
            if (info->pVars) {
                // The lambda captures the list's address itself, so releasing the list does not
                // need the info record to be still alive.
                VKR_StateVar **vars = info->pVars;
                s.retire(vars, [vars] { std::free(vars); });
            }
            u.hasNodalInfo = true;
            u.nodalKind = info->kind;
            // A missing variable is stored as -1 instead of being skipped, so nodalIds keeps the
            // positions of the library's argument list.
            for (int32_t i = 0; i < info->count; ++i)
                u.nodalIds.push_back(info->pVars && info->pVars[i] ? info->pVars[i]->svId : -1);
        }
        *id = idx;
        s.log.record([&](Call &c) {
            c.slot = "pCreateSystemVar";
            c.text = name;
            c.ints = {two, idx};
            c.ptrs = {info, data};
        });
    }

    // Names and numbers the unknown as createSystemVar does, from the same index sequence, but
    // carries no nodal info.
    static void createBranchVar(const char *instName, const char *branchName, int32_t *id,
                                void *data) {
        Sim &s = *Sim::fromData(data);
        std::string name = std::string(instName ? instName : "") + "." + (branchName ? branchName : "");
        int idx = s.addUnknown(name, UnknownKind::Branch);
        *id = idx;
        s.log.record([&](Call &c) {
            c.slot = "pCreateBranchVar";
            c.text = name;
            c.ints = {idx};
            c.ptrs = {data};
        });
    }

    // Common body of the static and the reactive right-hand-side slots, which differ only in the
    // stamp kind and the logged slot name. The two variables become the two rows of the stamp.
    static VKR_StampHandle rhsStamp(StampKind kind, const char *slot, VKR_StateVar *a,
                                    VKR_StateVar *b, int32_t flag, VKR_DeviceInst *inst, void *data) {
        Sim &s = *Sim::fromData(data);
        Stamp &st = newStamp(s, kind, inst, data);
        st.args[0] = a;
        st.args[1] = b;
        st.row[0] = Sim::idOf(a);
        st.row[1] = Sim::idOf(b);
        st.flag = flag;
        logStamp(s, slot, st, 2, {flag, st.seq});
        return st.handle();
    }
    static VKR_StampHandle getRhsStamp(VKR_StateVar *a, VKR_StateVar *b, int32_t flag,
                                       VKR_DeviceInst *inst, void *data) {
        return rhsStamp(StampKind::StaticRhs, "pGetRhsStamp", a, b, flag, inst, data);
    }
    static VKR_StampHandle getReactiveRhsStamp(VKR_StateVar *a, VKR_StateVar *b, int32_t flag,
                                               VKR_DeviceInst *inst, void *data) {
        return rhsStamp(StampKind::ReactiveRhs, "pGetReactiveRhsStamp", a, b, flag, inst, data);
    }
    // Has a single row variable, so only row[0] is set here. The last integer argument is kept in
    // flag.
    static VKR_StampHandle getTargetRhsStamp(VKR_StateVar *a, int32_t target, int32_t one,
                                             VKR_DeviceInst *inst, void *data) {
        Sim &s = *Sim::fromData(data);
        Stamp &st = newStamp(s, StampKind::TargetRhs, inst, data);
        st.args[0] = a;
        st.row[0] = Sim::idOf(a);
        st.target = target;
        st.flag = one;
        logStamp(s, "pGetTargetRhsStamp", st, 1, {target, one, st.seq});
        return st.handle();
    }
    // One row against two columns: args keeps the order row, col, col2, while the ids are split
    // into row[0] and col[0..1].
    static VKR_StampHandle getDerivDoubletStamp(VKR_StateVar *row, VKR_StateVar *col,
                                                VKR_StateVar *col2, int32_t target, int32_t depKind,
                                                VKR_DeviceInst *inst, void *data) {
        Sim &s = *Sim::fromData(data);
        Stamp &st = newStamp(s, StampKind::Doublet, inst, data);
        st.args[0] = row;
        st.args[1] = col;
        st.args[2] = col2;
        st.row[0] = Sim::idOf(row);
        st.col[0] = Sim::idOf(col);
        st.col[1] = Sim::idOf(col2);
        st.target = target;
        st.depKind = depKind;
        logStamp(s, "pGetDerivDoubletStamp", st, 3, {target, depKind, st.seq});
        return st.handle();
    }
    // Two rows and two columns. The arguments come with both rows first, and args keeps that
    // order, so args[2] is the first column and not a row.
    static VKR_StampHandle getJacobianStamp(VKR_StateVar *row, VKR_StateVar *row2, VKR_StateVar *col,
                                            VKR_StateVar *col2, int32_t zero, int32_t flag,
                                            VKR_DeviceInst *inst, void *data) {
        Sim &s = *Sim::fromData(data);
        Stamp &st = newStamp(s, StampKind::Jacobian, inst, data);
        st.args[0] = row;
        st.args[1] = row2;
        st.args[2] = col;
        st.args[3] = col2;
        st.row[0] = Sim::idOf(row);
        st.row[1] = Sim::idOf(row2);
        st.col[0] = Sim::idOf(col);
        st.col[1] = Sim::idOf(col2);
        st.fifth = zero;
        st.flag = flag;
        logStamp(s, "pGetJacobianStamp", st, 4, {zero, flag, st.seq});
        return st.handle();
    }

    // The caller must pass exactly count C strings after count. Names that have no bit add nothing
    // to the mask, and an interface that is not a host Sim gives 0. For "dc","tran" the default
    // bits give 2 | 8 = 10.
    static uint64_t formAnalysisQueryMask(VKR_SimInterface *si, int32_t count, ...) {
        Sim *s = Sim::from(si);
        uint64_t mask = 0;
        const bool logging = s && s->log.enabled;
        std::string names;
        va_list ap;
        va_start(ap, count);
        for (int32_t i = 0; i < count; ++i) {
            const char *name = va_arg(ap, const char *);
            // The argument has already been consumed by va_arg, so skipping a null name leaves the
            // following ones in step.
            if (!name) continue;
            if (logging) {
                if (!names.empty()) names += ",";
                names += name;
            }
            if (s) mask |= s->bitOf(name);
        }
        va_end(ap);
        if (logging)
            s->log.record([&](Call &c) {
                c.slot = "pFormAnalysisQueryMask";
                c.ints = {count, static_cast<int64_t>(mask)};
                c.text = std::move(names);
            });
        return mask;
    }

    // Looks for the Sim in the interface first and then through the instance, so a message that
    // comes with only one of them is still kept. With neither it is dropped.
    static void message(int32_t type, const char *text, VKR_DeviceInst *inst, VKR_SimInterface *si) {
        Sim *s = Sim::from(si);
        if (!s && inst) s = Sim::from(inst->pSimInterface);
        if (!s) return;
        s->messages.push_back({type, text ? text : "", inst});
        if (s->echoMessages) std::fprintf(stderr, "[host message %d] %s\n", type, text ? text : "");
        s->log.record([&](Call &c) {
            c.slot = "pMessage";
            c.inst = inst;
            c.ints = {type};
            c.text = text ? text : "";
        });
    }

    // Only stores the request and returns to the library; nothing is stopped here. Code that
    // drives an analysis finds out through exitRequested.
    static void simControl(const char *action, int32_t one, VKR_DeviceInst *inst, void *extra,
                           VKR_SimInterface *si) {
        Sim *s = Sim::from(si);
        if (!s) return;
        s->controls.push_back({action ? action : "", one, inst, extra});
        s->log.record([&](Call &c) {
            c.slot = "pSimControl";
            c.inst = inst;
            c.ints = {one};
            c.ptrs = {extra};
            c.text = action ? action : "";
        });
    }

    // Also restarts the sequence getInitialSeed hands out: after a seed of 5, the next calls there
    // return 5, 6, 7.
    static void setRandomSeed(VKR_SimInterface *si, int32_t seed) {
        Sim *s = Sim::from(si);
        if (!s) return;
        s->setSeeds.push_back(seed);
        s->nextSeed = seed;
        s->log.record([&](Call &c) {
            c.slot = "pSetRandomSeed";
            c.ints = {seed};
        });
    }

    // Each call returns the current seed and moves on by one, so successive requests get different
    // seeds and a run can be repeated.
    static int32_t getInitialSeed(VKR_SimInterface *si) {
        Sim *s = Sim::from(si);
        if (!s) return 0;
        int32_t v = s->nextSeed++;
        s->log.record([&](Call &c) {
            c.slot = "pGetInitialSeed";
            c.ints = {v};
        });
        return v;
    }

    // (code, inst, id, name, ldr, doubles...): the number of doubles follows
    // the code (code 3 carries three for a negative base, two for a zero base;
    // three are read and the caller tells them apart by the base).
    static void diagnostic(int32_t code, ...) {
        va_list ap;
        va_start(ap, code);
        VKR_DeviceInst *inst = va_arg(ap, VKR_DeviceInst *);
        int32_t id = va_arg(ap, int32_t);
        const char *name = va_arg(ap, const char *);
        VKR_ContribLoader *ldr = va_arg(ap, VKR_ContribLoader *);
        int nd = 0;
        // The count must match what the library pushes for the code, since a variadic call carries
        // no count of its own. An unknown code reads no doubles but is still recorded with its id
        // and name.
        switch (code) {
        case 0: nd = 2; break;
        case 1: case 2: case 4: nd = 1; break;
        case 3: nd = 3; break;
        case 5: case 6: case 7: case 8: nd = 2; break;
        default: nd = 0; break;
        }
        // A null name is stored as empty text, and the flag after it keeps the two cases apart.
        Diagnostic d{code, inst, id, name ? name : "", name != nullptr, ldr, {}};
        for (int i = 0; i < nd; ++i) d.values.push_back(va_arg(ap, double));
        va_end(ap);
        Sim *s = inst ? Sim::from(inst->pSimInterface) : nullptr;
        if (!s) return;
        s->log.record([&](Call &c) {
            c.slot = "pDiagnostic";
            c.inst = inst;
            c.ints = {code, id};
            c.reals = d.values;
            c.text = d.name;
        });
        // Moved only now, because the log callback above still copies the values and the name out
        // of d.
        s->diagnostics.push_back(std::move(d));
    }

    // The Sim comes from the topology data, not from the instance, which is only recorded.
    static void reportUnnamedBranch(VKR_StateVar *a, VKR_StateVar *b, int32_t kind, const char *name,
                                    VKR_DeviceInst *inst, void *data) {
        Sim &s = *Sim::fromData(data);
        s.unnamedBranches.push_back({a, b, kind, name ? name : "", inst, data});
        s.log.record([&](Call &c) {
            c.slot = "pReportUnnamedBranch";
            c.inst = inst;
            c.ints = {kind};
            c.ptrs = {a, b, data};
            c.text = name ? name : "";
        });
    }

    static void notifyLimiting(VKR_DeviceInst *inst, VKR_SimInterface *si, double x, double nv,
                               double lv) {
        Sim *s = Sim::from(si);
        if (!s) return;
        s->limitingNotices.push_back({inst, x, nv, lv});
        s->log.record([&](Call &c) {
            c.slot = "pNotifyLimiting";
            c.inst = inst;
            c.reals = {x, nv, lv};
        });
    }

    // Passes the new value through unchanged: for nv = 0.8 it writes 0.8 to *out. The 0 it returns
    // does not depend on the inputs.
    static int32_t defaultLimiter(VKR_DeviceInst *, double *out, double *, int32_t, double nv, double) {
        if (out) *out = nv;
        return 0;
    }

    // One function is generated per slot number, so the function's address alone selects the value
    // and both arguments can be ignored.
    template <size_t N>
    static double fixedParam(VKR_DeviceInst *, double) {
        return g_fixedValue[N];
    }
    // Expands the index sequence into a table in which entry i points to fixedParam<i>.
    template <size_t... I>
    static constexpr std::array<SimParamFn, sizeof...(I)> makeFixed(std::index_sequence<I...>) {
        return {&fixedParam<I>...};
    }
};

// "default" is added first and so takes index 0 of the limiter table. The reserve must come before
// a parameter is set, because setSimParamFn publishes a pointer into params_.
Sim::Sim() {
    rec_.magic = kSimMagic;
    rec_.self = this;
    topo_.magic = kTopoMagic;
    topo_.sim = this;
    for (size_t i = 0; i < sizeof kAnalysisNames / sizeof *kAnalysisNames; ++i)
        analysisBits[kAnalysisNames[i]] = static_cast<int>(i);
    installSlots();
    addLimiter("default", 0, &SimSlots::defaultLimiter);
    params_.reserve(kMaxSimParams);
}

// Frees the retired blocks in the reverse order of their registration. The library must not touch
// them once the Sim is gone.
Sim::~Sim() {
    releaseFixedSlots();
    for (auto it = retired_.rbegin(); it != retired_.rend(); ++it) (*it)();
}

void Sim::installSlots() {
    VKR_SimInterface &si = rec_.si;
    si.pCreateSystemVar = &SimSlots::createSystemVar;
    si.pCreateBranchVar = &SimSlots::createBranchVar;
    si.pGetRhsStamp = &SimSlots::getRhsStamp;
    si.pGetReactiveRhsStamp = &SimSlots::getReactiveRhsStamp;
    si.pGetTargetRhsStamp = &SimSlots::getTargetRhsStamp;
    si.pGetDerivDoubletStamp = &SimSlots::getDerivDoubletStamp;
    si.pGetJacobianStamp = &SimSlots::getJacobianStamp;
    si.pFormAnalysisQueryMask = &SimSlots::formAnalysisQueryMask;
    si.pMessage = &SimSlots::message;
    // This slot has a generic function type in the table, so the compiler does not check the
    // signature. The caller has to use exactly the parameters of notifyLimiting.
    si.pNotifyLimiting = reinterpret_cast<VKR_HostFn>(&SimSlots::notifyLimiting);
    si.pSetRandomSeed = &SimSlots::setRandomSeed;
    si.pGetInitialSeed = &SimSlots::getInitialSeed;
    si.pSimControl = &SimSlots::simControl;
    si.pDiagnostic = &SimSlots::diagnostic;
    si.pEigenSolve = eigenRecord();
    si.pReportUnnamedBranch = &SimSlots::reportUnnamedBranch;
    si.keepStateVarNames = 0;
}

// The cast from the interface to the enclosing Rec works only while si is the first member of Rec.
// A wrong magic gives null, which lets callers ignore the call, whereas fromData aborts.
Sim *Sim::from(VKR_SimInterface *si) {
    if (!si) return nullptr;
    Rec *r = reinterpret_cast<Rec *>(si);
    return r->magic == kSimMagic ? r->self : nullptr;
}

Sim *Sim::fromData(void *data) {
    auto *t = static_cast<TopologyData *>(data);
    if (!t || t->magic != kTopoMagic) hostFatal("topology slot called with data the host did not pass");
    return t->sim;
}

// The variable lives in its own heap block, so its address holds while hostVars_ grows. svId is
// set to the unknown's index, the same number used to look up its value in a solution vector.
VKR_StateVar *Sim::createNode(const std::string &name) {
    hostVars_.push_back(std::make_unique<VKR_StateVar>());
    VKR_StateVar *sv = hostVars_.back().get();
    *sv = VKR_StateVar{};
    int id = addUnknown(name, UnknownKind::Node, sv);
    sv->svId = id;
    return sv;
}

// Nodes, branches and system variables share one numbering, and the index returned is the id the
// library keeps. Entries must therefore not be reordered or removed. Duplicate names are accepted.
int Sim::addUnknown(const std::string &name, UnknownKind kind, VKR_StateVar *hostVar) {
    Unknown u;
    u.name = name;
    u.kind = kind;
    u.hostVar = hostVar;
    unknowns_.push_back(std::move(u));
    return static_cast<int>(unknowns_.size()) - 1;
}

// Returns the first match if a name occurs twice, and -1 if there is none.
int Sim::findUnknown(std::string_view name) const {
    for (size_t i = 0; i < unknowns_.size(); ++i)
        if (unknowns_[i].name == name) return static_cast<int>(i);
    return -1;
}

// The result points into the Sim's own stamp list, in request order, so it must not be used after
// the Sim ends.
std::vector<const Stamp *> Sim::stampsOf(const VKR_DeviceInst *inst) const {
    std::vector<const Stamp *> out;
    for (const Stamp &s : stamps_)
        if (s.inst == inst) out.push_back(&s);
    return out;
}

std::vector<const Stamp *> Sim::stampsOf(const VKR_DeviceInst *inst, StampKind kind) const {
    std::vector<const Stamp *> out;
    for (const Stamp &s : stamps_)
        if (s.inst == inst && s.kind == kind) out.push_back(&s);
    return out;
}

// Looks through all stored requests, so an exit stays in effect until controls is cleared.
bool Sim::exitRequested() const {
    for (const auto &c : controls)
        if (c.action == "exit") return true;
    return false;
}

std::vector<std::string> Sim::messageTexts(int32_t type) const {
    std::vector<std::string> out;
    for (const auto &m : messages)
        if (m.type == type) out.push_back(m.text);
    return out;
}

// Takes the lowest free slot in the process: if other Sims hold 0 and 1, the value goes to slot 2.
// Each call uses up a new slot and adds a new entry, even for a name that was set before.
void Sim::setSimParam(const std::string &name, double value) {
    static const auto fixed = SimSlots::makeFixed(std::make_index_sequence<kMaxFixedParams>{});
    size_t slot = 0;
    while (slot < kMaxFixedParams && g_fixedUsed[slot]) ++slot;
    if (slot >= kMaxFixedParams) hostFatal("too many fixed simulator parameters");
    g_fixedUsed[slot] = true;
    g_fixedValue[slot] = value;
    fixedSlots_.push_back(slot);
    setSimParamFn(name, fixed[slot]);
}

// index counts the parameters set through setSimParam in order; those added with setSimParamFn are
// not counted. An index past the end throws std::out_of_range.
double Sim::simParamValue(size_t index) const { return g_fixedValue[fixedSlots_.at(index)]; }

// Only the marks are reset. A released slot can be taken by another Sim, after which its function
// answers with the new value, so the old table must no longer be in use.
void Sim::releaseFixedSlots() {
    for (size_t slot : fixedSlots_) g_fixedUsed[slot] = false;
    fixedSlots_.clear();
}

void Sim::setSimParamFn(const std::string &name, SimParamFn fn) {
    // Stops before the push that would exceed the reserved capacity, since a reallocation would
    // leave the runtime with dangling entry pointers.
    if (params_.size() == kMaxSimParams) hostFatal("too many simulator parameters");
    paramNames_.push_back(name);
    // The entry points at the characters of the stored name, so that string must stay in place as
    // long as the entry does.
    params_.push_back(VKR_SimParamEntry{paramNames_.back().c_str(), fn});
    rec_.si.numSimParams = static_cast<int32_t>(params_.size());
    rec_.si.pSimParams = params_.data();
}

// clear() keeps the vector's capacity, so the table still does not move when parameters are added
// afterwards. The published count and pointer are reset so that the library sees no entries.
void Sim::clearSimParams() {
    params_.clear();
    paramNames_.clear();
    releaseFixedSlots();
    rec_.si.numSimParams = 0;
    rec_.si.pSimParams = nullptr;
}

void Sim::addLimiter(const std::string &name, int32_t numArgs, LimiterFn fn) {
    limiterNames_.push_back(name);
    limiters_.push_back(VKR_LimiterEntry{limiterNames_.back().c_str(), numArgs,
                                         reinterpret_cast<VKR_HostFn>(fn)});
    rec_.si.numLimiters = static_cast<int32_t>(limiters_.size());
    // Published again after each addition, because push_back may have moved the table.
    rec_.si.pLimiters = limiters_.data();
}

// Removes the "default" limiter of the constructor too; add it again if it is still needed.
void Sim::clearLimiters() {
    limiters_.clear();
    limiterNames_.clear();
    rec_.si.numLimiters = 0;
    rec_.si.pLimiters = nullptr;
}

// An unknown name gives 0, so it drops out of a mask silently. The shift is done on a 64-bit one,
// so bit numbers must stay below 64.
uint64_t Sim::bitOf(std::string_view name) const {
    auto it = analysisBits.find(name);
    return it == analysisBits.end() ? 0 : (uint64_t{1} << it->second);
}

// Uses the same bits as the library's mask query, so results can be compared directly: "ac" and
// "tran" give 1 | 8 = 9 with the default table.
uint64_t Sim::formMask(std::initializer_list<const char *> names) const {
    uint64_t m = 0;
    for (const char *n : names) m |= bitOf(n);
    return m;
}

// Switching off leaves a null slot, which lets a test show the library an interface that lacks the
// function; switching on puts the same callback back.
void Sim::setReportUnnamedBranch(bool on) {
    rec_.si.pReportUnnamedBranch = on ? &SimSlots::reportUnnamedBranch : nullptr;
}
void Sim::setCreateSystemVar(bool on) {
    rec_.si.pCreateSystemVar = on ? &SimSlots::createSystemVar : nullptr;
}
void Sim::setEigenSolve(bool on) { rec_.si.pEigenSolve = on ? eigenRecord() : nullptr; }
void Sim::setDiagnostic(bool on) { rec_.si.pDiagnostic = on ? &SimSlots::diagnostic : nullptr; }

// The block's address is the key: a second call with the same address drops its release function
// unused, so a record shared by several instances is freed once. A null block is ignored.
void Sim::retire(void *block, std::function<void()> release) {
    if (!block || !retiredSet_.insert(block).second) return;
    retired_.push_back(std::move(release));
}

}  // namespace host
