// The test host's contribution loader.
//
// Load slots 1-6 add into an Assembly (a DenseAssembly of its own unless
// another one is attached); pGetSol reads the current solution; the query
// slots answer from settable fields; every discontinuity, bound-step,
// cross-violation and int-step request is recorded.
#ifndef VKR_TESTHOST_LOADER_H
#define VKR_TESTHOST_LOADER_H

#include <cstdint>
#include <map>
#include <vector>

#include "host/assembly.h"
#include "host/calllog.h"
#include "host/sim.h"

namespace host {

struct DiscontinuityReport {
    int32_t zero;
    VKR_DeviceInst *inst;
    int32_t kind;
    VKR_StateVar *var;
};

struct BoundStepRequest {
    int32_t reason;
    VKR_DeviceInst *inst;
    double maxStep;
};

struct CrossViolation {
    int32_t a, b;
    VKR_DeviceInst *inst;
    double time;
};

struct IntStepRequest {
    int32_t a, b;
    VKR_StateVar *var;
    VKR_DeviceInst *inst;
    double zero, modulus, offset;
};

// One batch handed to a load slot.
struct LoadBatch {
    int slot;                         // 1..6
    VKR_DeviceInst *inst;
    std::vector<const Stamp *> stamps;
    std::vector<double> values;
};

class Loader {
public:
    enum class Mode {
        Full,     // every load slot adds
        RhsOnly   // slots 3-6 add nothing and count a violation (as a
                  // right-hand-side-only loader would drop them)
    };

    explicit Loader(Sim &sim, Mode mode = Mode::Full);
    ~Loader();
    Loader(const Loader &) = delete;
    Loader &operator=(const Loader &) = delete;

    VKR_ContribLoader *raw() { return &rec_.ldr; }
    static Loader *from(VKR_ContribLoader *ldr);   // null when not a host loader
    Sim &sim() { return sim_; }
    Mode mode() const { return mode_; }

    // --- assembly -------------------------------------------------------
    DenseAssembly &dense() { return dense_; }
    void attach(Assembly *a) { target_ = a ? a : &dense_; }
    Assembly &target() { return *target_; }
    // Sizes the target to the simulator's unknowns and zeroes it.
    void clearAssembly();

    // --- solution ---------------------------------------------------------
    // pGetSol reads solution[svId]; point it elsewhere with setSolution.
    std::vector<double> solution;
    void setSolution(const double *x, int n) { ext_ = x; extN_ = n; }
    void useOwnSolution() { ext_ = nullptr; }
    double sol(int id) const {
        if (ext_) return id < extN_ ? ext_[id] : 0.0;
        return static_cast<size_t>(id) < solution.size() ? solution[id] : 0.0;
    }
    // Sets the value of a node/unknown in the own solution vector (grown to
    // the simulator's size as needed).
    void set(const VKR_StateVar *sv, double v);
    void set(int id, double v);

    // --- answers of the query slots -------------------------------------
    double time = 0.0;
    double freq = 0.0;
    uint64_t analysisMask = 0;
    bool initialStep = false;
    bool finalStep = false;
    std::map<int32_t, double> defaults;     // pGetDefault(kind); missing kinds answer 0.0
    void setTimeTol(bool present, double value = 1e-16);
    void setGetDefault(bool present);       // null slot when off
    void setRequestIntStep(bool present);   // null slot when off
    void setReportCrossViolation(bool present);
    double timeTol = 1e-16;
    // pStatementCheck (slot 33): its answer and its calls; null when off.
    int32_t statementCheckAnswer = 1;
    long statementChecks = 0;
    void setStatementCheck(bool present);
    // pGetContribFactor (slot 27, optional, null by default): its answer and calls.
    void setContribFactor(bool present, double value = 0.0);
    double contribFactor = 0.0;
    long contribFactorCalls = 0;

    // Mixed-signal table behind slot 31: null rows (logic 0, 0.0, 0) and an
    // export array of a settable length (pA2D_SM).
    std::vector<double> a2d;
    void setA2DSize(size_t n);
    VKR_AMS_ContribLoader &ams() { return ams_; }

    // --- records -----------------------------------------------------------
    std::vector<DiscontinuityReport> discontinuities;
    std::vector<BoundStepRequest> boundSteps;
    std::vector<CrossViolation> crossViolations;
    std::vector<IntStepRequest> intSteps;
    std::vector<LoadBatch> batches;        // kept while recordBatches is set
    bool recordBatches = true;
    int jacobianLoadsDropped = 0;          // Jacobian batches a RhsOnly loader received
    int wrongKindLoads = 0;                // values loaded through a slot that does not fit the handle
    int badGetSol = 0;                     // pGetSol with a null or unknown variable
    long getSolCalls = 0;
    CallLog log;                           // query and report slot calls
    void clearRecords();

    // Batches of one slot (1..6) in order.
    std::vector<const LoadBatch *> batchesOf(int slot) const;

    // Slots 7-9 (AC stimulus, delay input and its derivative) only record
    // their calls until the host has a delay history; slots 10-12, 19 and 20
    // are null. Extension points for those services: the raw slot table.
    long acLoads = 0, delayLoads = 0, delayDerivLoads = 0;
    VKR_ContribLoader &rawSlots() { return rec_.ldr; }

private:
    struct Rec {
        VKR_ContribLoader ldr;
        uint64_t magic;
        Loader *self;
    };
    // Load slot `Slot` (1..6). load adds values at stamps the target's
    // direct stamping resolves straight into its arrays; from the first
    // value it cannot place that way (or for the whole batch while batches
    // are recorded or the loader drops Jacobians) loadChecked takes over:
    // kind checks, addRhs/addJac, records.
    template <int Slot>
    void load(int32_t count, VKR_StampHandle *h, double *v, VKR_DeviceInst *inst);
    template <int Slot>
    void loadChecked(bool wholeBatch, int32_t first, int32_t count, VKR_StampHandle *h, double *v,
                     VKR_DeviceInst *inst);

    Sim &sim_;
    Mode mode_;
    Rec rec_{};
    VKR_AMS_ContribLoader ams_{};
    DenseAssembly dense_;
    Assembly *target_;
    const double *ext_ = nullptr;
    int extN_ = 0;

    friend struct LoaderSlots;
};

}  // namespace host

#endif
