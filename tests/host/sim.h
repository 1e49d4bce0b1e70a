// The test host's simulator: the VKR_SimInterface a library talks to.
//
// A host::Sim owns the solution unknowns (state-variable ids are indices of
// the solution vector), hands out stamp handles that name entries of the
// assembled system, and captures everything the library reports through the
// interface (messages, "exit" requests, diagnostics, unnamed branches, ...).
#ifndef VKR_TESTHOST_SIM_H
#define VKR_TESTHOST_SIM_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/calllog.h"
#include "vkr/records.h"

namespace host {

class Sim;

// ------------------------------------------------------------------
// Unknowns
// ------------------------------------------------------------------
enum class UnknownKind { Node, Branch, System };

struct Unknown {
    std::string name;          // node name, "<inst>.<branch>" or "<inst>.<var>"
    UnknownKind kind;
    VKR_StateVar *hostVar;     // the host's node variable (Node kind), else null
    // pCreateSystemVar extras: the nodal-info record as passed (kind, count,
    // ids of the argument variables), empty when the library passed null.
    bool hasNodalInfo = false;
    int32_t nodalKind = 0;
    std::vector<int32_t> nodalIds;
};

// ------------------------------------------------------------------
// Stamps: every handle the host hands out points to one of these.
// ------------------------------------------------------------------
enum class StampKind {
    StaticRhs,    // pGetRhsStamp
    ReactiveRhs,  // pGetReactiveRhsStamp
    TargetRhs,    // pGetTargetRhsStamp (delay / z-domain targets)
    Jacobian,     // pGetJacobianStamp (module entries)
    Doublet       // pGetDerivDoubletStamp (operator entries)
};

const char *stampKindName(StampKind k);

// Stops the process with a message: the library broke a rule of the host
// interface (a C frame cannot carry an exception back).
[[noreturn]] void hostFatal(const char *what);

struct Stamp;

// One stamp resolved into an assembly: a value v loaded at it is added at
// off[0..count) of one value array, as -v where bit k of `negative` is set.
// `stamp` names the stamp the entry was resolved for (null: not resolved,
// the assembly's addRhs/addJac handle it).
struct StampTarget {
    const Stamp *stamp = nullptr;
    int32_t off[4] = {0, 0, 0, 0};
    uint8_t count = 0;
    uint8_t negative = 0;
};

struct Stamp {
    StampKind kind;
    int seq;                    // index in Sim::stamps() (request order)
    // The assembly's target of this stamp, copied in for the load path
    // (valid for the table whose tag it carries; see DirectStamping).
    mutable uint64_t directTag = 0;
    mutable StampTarget direct;
    VKR_DeviceInst *inst;       // instance argument of the request
    void *data;                 // data argument of the request
    // Raw state-variable arguments as passed, in argument order:
    //   StaticRhs/ReactiveRhs: a, b      TargetRhs: a
    //   Jacobian: row, row2, col, col2  Doublet: row, col, col2
    VKR_StateVar *args[4] = {nullptr, nullptr, nullptr, nullptr};
    // Entries named: row[0] enters with +1, row[1] with -1; likewise the
    // columns. -1 = ground / absent (the contribution is dropped).
    int row[2] = {-1, -1};
    int col[2] = {-1, -1};
    int32_t flag = 0;           // rhs/Jacobian flag; 1 for TargetRhs requests
    int32_t target = 0;         // VKR_StampTargetE (Doublet, TargetRhs)
    int32_t depKind = 0;        // VKR_DepTypeE (Doublet)
    int32_t fifth = 0;          // Jacobian: the fifth argument (always 0)

    bool isRhs() const { return kind == StampKind::StaticRhs || kind == StampKind::ReactiveRhs ||
                                kind == StampKind::TargetRhs; }
    VKR_StampHandle handle() { return static_cast<VKR_StampHandle>(this); }
    static Stamp *from(VKR_StampHandle h) { return static_cast<Stamp *>(h); }
};

// ------------------------------------------------------------------
// Captured reports
// ------------------------------------------------------------------
struct Message {
    int32_t type;
    std::string text;
    VKR_DeviceInst *inst;
};

struct SimControlRequest {
    std::string action;   // "exit"
    int32_t arg;          // 1
    VKR_DeviceInst *inst;
    void *extra;          // null
};

struct Diagnostic {
    int32_t code;
    VKR_DeviceInst *inst;
    int32_t id;
    std::string name;     // empty when null was passed
    bool hasName;
    VKR_ContribLoader *loader;
    std::vector<double> values;  // the double arguments the code carries
};

struct UnnamedBranchReport {
    VKR_StateVar *a;
    VKR_StateVar *b;
    int32_t kind;
    std::string name;
    VKR_DeviceInst *inst;
    void *data;
};

struct LimitingNotice {
    VKR_DeviceInst *inst;
    double x, newValue, limitedValue;
};

// A host limiter: (instance, limited out, arguments, count, new, previous)
// -> nonzero when it limited.
using LimiterFn = int32_t (*)(VKR_DeviceInst *, double *, double *, int32_t, double, double);
using SimParamFn = double (*)(VKR_DeviceInst *, double);

// The opaque "data" the host passes to the topology callbacks.
struct TopologyData {
    uint64_t magic;
    Sim *sim;
};

// ------------------------------------------------------------------
// The simulator
// ------------------------------------------------------------------
// A Sim must outlive the Instances, Loaders and Circuits made on it (declare
// it first): instances hand it the runtime-made blocks they shared with
// clones, released when the Sim goes.
class Sim {
public:
    Sim();
    ~Sim();
    Sim(const Sim &) = delete;
    Sim &operator=(const Sim &) = delete;

    VKR_SimInterface *si() { return &rec_.si; }
    static Sim *from(VKR_SimInterface *si);   // null when si is not a host::Sim
    static Sim *fromData(void *data);         // asserts the data pointer is ours
    void *topologyData() { return &topo_; }

    // --- unknowns ---------------------------------------------------
    // A host node variable (48-byte state variable with svId = its index).
    VKR_StateVar *createNode(const std::string &name);
    int addUnknown(const std::string &name, UnknownKind kind, VKR_StateVar *hostVar = nullptr);
    int numUnknowns() const { return static_cast<int>(unknowns_.size()); }
    const Unknown &unknown(int id) const { return unknowns_.at(id); }
    int findUnknown(std::string_view name) const;   // -1 when absent
    static int idOf(const VKR_StateVar *sv) { return sv ? sv->svId : -1; }

    // --- stamps -----------------------------------------------------
    const std::deque<Stamp> &stamps() const { return stamps_; }
    std::deque<Stamp> &stamps() { return stamps_; }
    std::vector<const Stamp *> stampsOf(const VKR_DeviceInst *inst) const;
    std::vector<const Stamp *> stampsOf(const VKR_DeviceInst *inst, StampKind kind) const;

    // --- captured reports ---------------------------------------------
    std::vector<Message> messages;
    std::vector<SimControlRequest> controls;
    std::vector<Diagnostic> diagnostics;
    std::vector<UnnamedBranchReport> unnamedBranches;
    std::vector<LimitingNotice> limitingNotices;
    CallLog log;   // every interface call in order (slot name + arguments)
    bool exitRequested() const;
    std::vector<std::string> messageTexts(int32_t type) const;
    bool echoMessages = false;   // also print messages to stderr

    // --- simulator parameters and limiters ----------------------------
    void setSimParam(const std::string &name, double value);   // table entry with a fixed value
    void setSimParamFn(const std::string &name, SimParamFn fn);
    void clearSimParams();
    // Entry 0 is the simulator's default limiter (installed at construction:
    // name "default", no arguments, never limits).
    void addLimiter(const std::string &name, int32_t numArgs, LimiterFn fn);
    void clearLimiters();
    double simParamValue(size_t index) const;

    // --- random seeds -------------------------------------------------
    // pGetInitialSeed returns initialSeed, initialSeed+1, ... (recorded);
    // pSetRandomSeed stores the seed in lastSetSeed and appends it to setSeeds.
    int32_t initialSeed = 1;
    int32_t nextSeed = 1;
    std::vector<int32_t> setSeeds;

    // --- analysis masks -----------------------------------------------
    // pFormAnalysisQueryMask's name -> bit mapping (the default table:
    // ac dc noise tran ic static nodeset hb env pss xf all = bits 0..11).
    uint64_t formMask(std::initializer_list<const char *> names) const;
    uint64_t bitOf(std::string_view name) const;
    std::map<std::string, int, std::less<>> analysisBits;

    // --- switches -----------------------------------------------------
    void setKeepStateVarNames(bool keep) { rec_.si.keepStateVarNames = keep ? 1 : 0; }
    void setReportUnnamedBranch(bool on);     // null slot when off
    void setCreateSystemVar(bool on);         // null slot when off
    void setEigenSolve(bool on);              // pEigenSolve record present or null
    void setDiagnostic(bool on);              // null slot when off

    // Blocks whose release is deferred to the simulator's end (state
    // variables and events shared by clones). Each pointer is released once.
    void retire(void *block, std::function<void()> release);

    // Extension points for services other helpers fill in (delay histories,
    // crossing events, files, noise): raw access to the interface.
    VKR_SimInterface &raw() { return rec_.si; }

private:
    struct Rec {
        VKR_SimInterface si;
        uint64_t magic;
        Sim *self;
    };
    void installSlots();

    Rec rec_{};
    TopologyData topo_{};
    std::vector<Unknown> unknowns_;
    std::deque<Stamp> stamps_;
    std::vector<std::unique_ptr<VKR_StateVar>> hostVars_;
    std::vector<VKR_SimParamEntry> params_;
    std::deque<std::string> paramNames_;
    std::vector<size_t> fixedSlots_;   // process-wide fixed-value slots this Sim holds
    void releaseFixedSlots();
    std::vector<VKR_LimiterEntry> limiters_;
    std::deque<std::string> limiterNames_;
    std::vector<std::function<void()>> retired_;
    std::set<void *> retiredSet_;

    friend struct SimSlots;
};

}  // namespace host

#endif
