// The test host's contribution loader.
#include "host/loader.h"

#include <bit>

#include <mutex>
#include <unordered_map>

namespace host {

namespace {
// Gives a module a table of plain function pointers to call and turns each contribution call back
// into work on a host Loader object. The constructor fills the table and registers its address; a
// slot then recovers its Loader from that address, through a per-thread cache, the registry, or
// the thread's last loader. Load slots add their values into the arrays of the current target,
// with a direct path for resolved stamps and a checked path for recording, dropped batches and
// everything else. The other slots answer from the loader's fields or append to its records, which
// tests read and then empty with clearRecords.
constexpr uint64_t kLoaderMagic = 0x4c4f4144484f5354ull;   // "LOADHOST"

// Loaders by slot-table address. The runtime may copy a host loader's slots
// into a loader of its own (the right-hand-side-only copy) and call the
// slots with the copy; such calls fall back to the loader of the last
// host-made call on this thread.
std::mutex gRegistryMutex;
std::unordered_map<const VKR_ContribLoader *, Loader *> gRegistry;
// Constant initialisation lets the compiler read this without a run-time initialisation check,
// which matters because LoaderSlots::of reads it first.
constinit thread_local Loader *tLast = nullptr;
}  // namespace

// Resolves a table address in three steps: the cached loader, the registry under its lock, then
// the cached loader again as a fallback. Only a registry hit changes the cache, so calls made with
// a copied table keep pointing at the loader used before them. Null input gives null.
Loader *Loader::from(VKR_ContribLoader *ldr) {
    if (!ldr) return nullptr;
    if (tLast && tLast->raw() == ldr) return tLast;
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        auto it = gRegistry.find(ldr);
        if (it != gRegistry.end()) {
            tLast = it->second;
            return tLast;
        }
    }
    // The address is unregistered, so it is taken for a copy. The result is null if this thread
    // has not resolved a loader yet; ofRegistered turns that into a fatal error.
    return tLast;
}

namespace {

// What a load slot accepts and where its values go.
template <int Slot>
struct SlotKind {
    static_assert(Slot >= 1 && Slot <= 6);
    // Slots 1 and 2 are right-hand sides and 3 to 6 matrix loads. For example, slot 5 gives jac
    // true, reactive true and kind Jacobian, while slot 4 gives jac true, reactive false and kind
    // Doublet.
    static constexpr bool jac = Slot >= 3;
    static constexpr bool reactive = Slot == 2 || Slot == 5 || Slot == 6;
    static constexpr StampKind kind = Slot == 1   ? StampKind::StaticRhs
                                      : Slot == 2 ? StampKind::ReactiveRhs
                                      : (Slot == 3 || Slot == 5) ? StampKind::Jacobian
                                                                 : StampKind::Doublet;
};

// A value at a resolved stamp, in the order the stamp's entries come; a
// negative entry takes -v (the sign bit flipped, as unary minus does).
inline void addAt(double *arr, const StampTarget &t, double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    // Bit k of negative belongs to entry k. With count 2, negative 0b10 and v 3.0, off[0] gains
    // 3.0 and off[1] gains -3.0, without a branch on the sign.
    for (int k = 0; k < t.count; ++k)
        arr[t.off[k]] += std::bit_cast<double>(bits ^ (static_cast<uint64_t>((t.negative >> k) & 1u) << 63));
}

}  // namespace

template <int Slot>
inline void Loader::load(int32_t count, VKR_StampHandle *h, double *v, VKR_DeviceInst *inst) {
    using K = SlotKind<Slot>;
    // Both cases concern the batch as a whole, so they must be decided before the first value is
    // added.
    if (recordBatches || (K::jac && mode_ == Mode::RhsOnly)) [[unlikely]]
        return loadChecked<Slot>(true, 0, count, h, v, inst);
    const DirectStamping &d = target_->direct();
    double *const arr = K::jac ? d.jac[K::reactive] : d.rhs[K::reactive];
    for (int32_t i = 0; i < count; ++i) {
        const Stamp *s = Stamp::from(h[i]);
        // A missing array, a null stamp or a stamp of another kind leaves t null before find is
        // tried.
        const StampTarget *t = arr && s && s->kind == K::kind ? d.find(s) : nullptr;
        // Values before i are already in the arrays, so the checked path takes over at i and
        // finishes the batch. If entry 2 of 5 has no direct target, entries 0 and 1 stay as added
        // and loadChecked handles 2 to 4; starting again from 0 would count two values twice.
        if (!t) [[unlikely]]
            return loadChecked<Slot>(false, i, count, h, v, inst);
        addAt(arr, *t, v[i]);
    }
}


// The slow path behind load. wholeBatch is true when nothing has been added yet, and only then is
// the batch recorded or dropped; when false, it just completes a batch begun by load, from index
// first.
template <int Slot>
[[gnu::noinline]] void Loader::loadChecked(bool wholeBatch, int32_t first, int32_t count, VKR_StampHandle *h,
                                           double *v, VKR_DeviceInst *inst) {
    using K = SlotKind<Slot>;
    if (wholeBatch) {
        // Recording comes before the right-hand-side-only test, so a dropped matrix batch still
        // shows up in batches.
        if (recordBatches) {
            LoadBatch b{Slot, inst, {}, {}};
            b.stamps.reserve(count);
            b.values.reserve(count);
            for (int32_t i = 0; i < count; ++i) {
                b.stamps.push_back(Stamp::from(h[i]));
                b.values.push_back(v[i]);
            }
            batches.push_back(std::move(b));
        }
        if (K::jac && mode_ == Mode::RhsOnly) {
            // Counts calls, not values: one dropped batch of five values adds 1.
            ++jacobianLoadsDropped;
            return;
        }
    }
    // Read per value: a call of addRhs/addJac may move the target's arrays.
    const DirectStamping &d = target_->direct();
    for (int32_t i = first; i < count; ++i) {
        const Stamp *s = Stamp::from(h[i]);
        // There is no stamp to add to, so the value is counted and skipped; the rest of the batch
        // goes on.
        if (!s) {
            ++wrongKindLoads;
            continue;
        }
        if (s->kind == K::kind) {
            double *const arr = K::jac ? d.jac[K::reactive] : d.rhs[K::reactive];
            if (const StampTarget *t = arr ? d.find(s) : nullptr) {
                addAt(arr, *t, v[i]);
                continue;
            }
        } else {
            // Unlike a null stamp, a stamp of the wrong kind is counted but its value is still
            // passed to the target below.
            ++wrongKindLoads;
        }
        // Reached by wrong-kind stamps and by right-kind ones without a direct target. The slot,
        // not the stamp's kind, decides between matrix and right-hand side.
        if (K::jac)
            target_->addJac(K::reactive, *s, v[i]);
        else
            target_->addRhs(K::reactive, *s, v[i]);
    }
}

// Static functions with the signatures of the slot table. Those that need host state recover their
// Loader through of, since the table address is all the module passes back.
struct LoaderSlots {
    // Every slot call starts here: the loader of the last host-made call on
    // this thread is checked inline, the registry only on a change of loader.
    static Loader &of(VKR_ContribLoader *ldr) {
        Loader *l = tLast;
        if (l && &l->rec_.ldr == ldr) [[likely]]
            return *l;
        return ofRegistered(ldr);
    }
    [[gnu::noinline]] static Loader &ofRegistered(VKR_ContribLoader *ldr) {
        Loader *l = Loader::from(ldr);
        if (!l) hostFatal("loader slot called with a loader the host does not know");
        return *l;
    }

    template <int Slot>
    static void load(int32_t count, VKR_StampHandle *h, double *v, VKR_ContribLoader *ldr,
                     VKR_DeviceInst *inst) {
        of(ldr).load<Slot>(count, h, v, inst);
    }

    static double getSol(VKR_StateVar *sv, VKR_ContribLoader *ldr, VKR_DeviceInst *) {
        Loader &l = of(ldr);
        ++l.getSolCalls;
        // Bad requests read as 0.0 and are counted in badGetSol as well as in getSolCalls.
        if (!sv || sv->svId < 0) [[unlikely]] {
            ++l.badGetSol;
            return 0.0;
        }
        return l.sol(sv->svId);
    }

    // Kept twice, as a typed record and as an entry in the common log; the three request slots
    // that follow the same pattern do likewise.
    static void reportDiscontinuity(int32_t zero, VKR_ContribLoader *ldr, VKR_DeviceInst *inst,
                                    int32_t kind, VKR_StateVar *sv) {
        Loader &l = of(ldr);
        l.discontinuities.push_back({zero, inst, kind, sv});
        l.log.record([&](Call &c) {
            c.slot = "pReportDiscontinuity";
            c.inst = inst;
            c.ints = {zero, kind};
            c.ptrs = {sv};
        });
    }

    static void doBoundStep(int32_t reason, VKR_ContribLoader *ldr, VKR_DeviceInst *inst,
                            double maxStep) {
        Loader &l = of(ldr);
        l.boundSteps.push_back({reason, inst, maxStep});
        l.log.record([&](Call &c) {
            c.slot = "pDoBoundStep";
            c.inst = inst;
            c.ints = {reason};
            c.reals = {maxStep};
        });
    }

    static void reportCrossViolation(int32_t a, int32_t b, VKR_ContribLoader *ldr,
                                     VKR_DeviceInst *inst, double time) {
        Loader &l = of(ldr);
        l.crossViolations.push_back({a, b, inst, time});
        l.log.record([&](Call &c) {
            c.slot = "pReportCrossViolation";
            c.inst = inst;
            c.ints = {a, b};
            c.reals = {time};
        });
    }

    static void requestIntStep(int32_t a, int32_t b, VKR_StateVar *sv, VKR_ContribLoader *ldr,
                               VKR_DeviceInst *inst, double zero, double modulus, double offset) {
        Loader &l = of(ldr);
        l.intSteps.push_back({a, b, sv, inst, zero, modulus, offset});
        l.log.record([&](Call &c) {
            c.slot = "pRequestIntStep";
            c.inst = inst;
            c.ints = {a, b};
            c.reals = {zero, modulus, offset};
            c.ptrs = {sv};
        });
    }

    static int32_t isInitialStep(VKR_ContribLoader *ldr, VKR_DeviceInst *) {
        return of(ldr).initialStep ? 1 : 0;
    }
    static int32_t isFinalStep(VKR_ContribLoader *ldr, VKR_DeviceInst *) {
        return of(ldr).finalStep ? 1 : 0;
    }
    static double getTime(VKR_ContribLoader *ldr, VKR_DeviceInst *) { return of(ldr).time; }
    static double getTimeTol(VKR_ContribLoader *ldr, VKR_DeviceInst *) { return of(ldr).timeTol; }
    static double getFreq(VKR_ContribLoader *ldr, VKR_DeviceInst *) { return of(ldr).freq; }
    static double getDefault(int32_t kind, VKR_ContribLoader *ldr, VKR_DeviceInst *inst) {
        Loader &l = of(ldr);
        // A kind with no entry answers 0.0. The log gets the value actually returned, so a missing
        // entry and a stored 0.0 look alike there.
        double v = 0.0;
        if (!l.defaults.empty()) {
            auto it = l.defaults.find(kind);
            if (it != l.defaults.end()) v = it->second;
        }
        l.log.record([&](Call &c) {
            c.slot = "pGetDefault";
            c.inst = inst;
            c.ints = {kind};
            c.reals = {v};
        });
        return v;
    }
    static uint64_t getAnalysisQueryMask(VKR_ContribLoader *ldr, VKR_DeviceInst *) {
        return of(ldr).analysisMask;
    }
    // The answer is whatever the test preset; the call only counts.
    static int32_t statementCheck(VKR_ContribLoader *ldr, VKR_DeviceInst *) {
        Loader &l = of(ldr);
        ++l.statementChecks;
        return l.statementCheckAnswer;
    }
    static double contribFactor(VKR_ContribLoader *ldr, VKR_DeviceInst *) {
        Loader &l = of(ldr);
        ++l.contribFactorCalls;
        return l.contribFactor;
    }
    // Slots 7-9: counted; their arguments belong to services the host does
    // not model yet.
    static void loadRhsAC(void *, void *, void *, double, VKR_ContribLoader *ldr) { ++of(ldr).acLoads; }
    static void loadDelay(void *, VKR_StampHandle, VKR_ContribLoader *ldr, VKR_DeviceInst *) {
        ++of(ldr).delayLoads;
    }
    static void loadDelayDwrt(void *, VKR_StampHandle, VKR_ContribLoader *ldr, VKR_DeviceInst *) {
        ++of(ldr).delayDerivLoads;
    }
    // Null mixed-signal rows.
    static int32_t amsInt0() { return 0; }
    static double amsReal0() { return 0.0; }
    static VKR_LogicValue amsLogic0() { return VKR_LogicValue{1, 0, 0, 0}; }
    static int32_t doNoise() { return 0; }
    static int32_t noStrobe() { return 0; }
};

// Contributions go to the loader's own dense target from the start. The table, its self pointer
// and the registry all hold addresses inside this object, so it must stay in place for its whole
// life.
Loader::Loader(Sim &sim, Mode mode) : sim_(sim), mode_(mode), target_(&dense_) {
    rec_.magic = kLoaderMagic;
    rec_.self = this;
    VKR_ContribLoader &l = rec_.ldr;
    l.pLoadStaticRhs = &LoaderSlots::load<1>;
    l.pLoadReactiveRhs = &LoaderSlots::load<2>;
    l.pLoadStaticJacobian = &LoaderSlots::load<3>;
    l.pLoadStaticDoublet = &LoaderSlots::load<4>;
    l.pLoadReactiveJacobian = &LoaderSlots::load<5>;
    l.pLoadReactiveDoublet = &LoaderSlots::load<6>;
    l.pGetSol = &LoaderSlots::getSol;
    l.pDoNoise = &LoaderSlots::doNoise;
    l.pDoStrobe = &LoaderSlots::noStrobe;
    l.slot16 = &LoaderSlots::noStrobe;
    l.pReportDiscontinuity = &LoaderSlots::reportDiscontinuity;
    l.pDoBoundStep = &LoaderSlots::doBoundStep;
    l.pReportCrossViolation = &LoaderSlots::reportCrossViolation;
    l.pIsInitialStep = &LoaderSlots::isInitialStep;
    l.pIsFinalStep = &LoaderSlots::isFinalStep;
    l.pGetTime = &LoaderSlots::getTime;
    l.pGetTimeTol = &LoaderSlots::getTimeTol;
    l.pGetFreq = &LoaderSlots::getFreq;
    l.pGetDefault = &LoaderSlots::getDefault;
    l.pGetAnalysisQueryMask = &LoaderSlots::getAnalysisQueryMask;
    l.pRequestIntStep = &LoaderSlots::requestIntStep;
    // The table holds these slots under a generic function type, so a caller must cast back to the
    // real signature before calling.
    l.pLoadRhsAC = reinterpret_cast<VKR_HostFn>(&LoaderSlots::loadRhsAC);
    l.pLoadDelay = reinterpret_cast<VKR_HostFn>(&LoaderSlots::loadDelay);
    l.pLoadDelay_dwrt = reinterpret_cast<VKR_HostFn>(&LoaderSlots::loadDelayDwrt);
    l.pStatementCheck = &LoaderSlots::statementCheck;
    // Rows 0, 1, 4, 5, 8: int32 0; 3, 7, 9: 0.0; 2, 6: one-bit logic 0.
    const int intRows[] = {0, 1, 4, 5, 8}, realRows[] = {3, 7, 9}, logicRows[] = {2, 6};
    for (int r : intRows) ams_.rows[r] = reinterpret_cast<VKR_HostFn>(&LoaderSlots::amsInt0);
    for (int r : realRows) ams_.rows[r] = reinterpret_cast<VKR_HostFn>(&LoaderSlots::amsReal0);
    for (int r : logicRows) ams_.rows[r] = reinterpret_cast<VKR_HostFn>(&LoaderSlots::amsLogic0);
    l.pAMS = &ams_;
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    // Done last, so that a registry lookup finds only a filled table.
    gRegistry[&rec_.ldr] = this;
}

Loader::~Loader() {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    // The registry holds a raw pointer, so the entry must go before the object's storage does.
    gRegistry.erase(&rec_.ldr);
    if (tLast == this) tLast = nullptr;
}

// A null slot presents a host without this service. The value is stored either way.
void Loader::setTimeTol(bool present, double value) {
    timeTol = value;
    rec_.ldr.pGetTimeTol = present ? &LoaderSlots::getTimeTol : nullptr;
}
void Loader::setGetDefault(bool present) {
    rec_.ldr.pGetDefault = present ? &LoaderSlots::getDefault : nullptr;
}
void Loader::setRequestIntStep(bool present) {
    rec_.ldr.pRequestIntStep = present ? &LoaderSlots::requestIntStep : nullptr;
}
void Loader::setReportCrossViolation(bool present) {
    rec_.ldr.pReportCrossViolation = present ? &LoaderSlots::reportCrossViolation : nullptr;
}

void Loader::setStatementCheck(bool present) {
    rec_.ldr.pStatementCheck = present ? &LoaderSlots::statementCheck : nullptr;
}
// The constructor does not install this slot, so it has to be switched on here.
void Loader::setContribFactor(bool present, double value) {
    contribFactor = value;
    rec_.ldr.pGetContribFactor = present ? &LoaderSlots::contribFactor : nullptr;
}

void Loader::setA2DSize(size_t n) {
    a2d.assign(n, 0.0);
    // assign may move the storage, so the pointer handed to modules is refreshed each time; size 0
    // gives null. Resizing a2d elsewhere would leave the pointer stale.
    ams_.pA2D_SM = a2d.empty() ? nullptr : a2d.data();
}

// Uses the simulator's unknown count at the time of the call, so call it after the unknowns have
// been added.
void Loader::clearAssembly() { target_->reset(sim_.numUnknowns()); }

// Grows the solution as needed, filling with zeros. With 4 unknowns and an empty solution, set(6,
// 1.5) resizes to 4, then to 7, and writes the last element. Negative ids are ignored.
void Loader::set(int id, double v) {
    if (id < 0) return;
    if (solution.size() < static_cast<size_t>(sim_.numUnknowns())) solution.resize(sim_.numUnknowns(), 0.0);
    if (static_cast<size_t>(id) >= solution.size()) solution.resize(id + 1, 0.0);
    solution[id] = v;
}

// A null variable is ignored here, and a negative svId by the overload above.
void Loader::set(const VKR_StateVar *sv, double v) {
    if (sv) set(sv->svId, v);
}

// Empties what calls have left behind but keeps the solution, the preset answers and the assembled
// values, so a test can load again from the same point.
void Loader::clearRecords() {
    discontinuities.clear();
    boundSteps.clear();
    crossViolations.clear();
    intSteps.clear();
    batches.clear();
    jacobianLoadsDropped = 0;
    wrongKindLoads = 0;
    badGetSol = 0;
    getSolCalls = 0;
    statementChecks = 0;
    contribFactorCalls = 0;
    log.clear();
}

// Returns the matching batches in call order as pointers into batches, so use them before
// clearRecords empties it.
std::vector<const LoadBatch *> Loader::batchesOf(int slot) const {
    std::vector<const LoadBatch *> out;
    for (const LoadBatch &b : batches)
        if (b.slot == slot) out.push_back(&b);
    return out;
}

}  // namespace host
