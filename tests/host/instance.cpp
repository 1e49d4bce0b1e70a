// Host-allocated device instances.
#include "host/instance.h"

#include <algorithm>
#include <cstdlib>

namespace host {

namespace {

// Builds the arrays behind a device-instance record, points the record at them and takes them down
// again. Vectors are sized before their data pointers are stored; copyHostFieldsFrom replaces
// several of them and therefore renews the pointers. Objects that clones may share go to the
// simulator's retire with a releasing function, while noise lists belong to one instance and are
// freed on the spot.
void freeBlock(void *p) { std::free(p); }

// A runtime-made state variable: its name (system strdup), its branch
// information and the variable itself.
void freeStateVar(void *p) {
    auto *sv = static_cast<VKR_StateVar *>(p);
    std::free(sv->svName);
    std::free(sv->pBranchInfo);
    std::free(sv);
}

// A runtime-made event descriptor with its kind-specific data. Crossing and
// above events carry host data, which the host's crossing service owns.
void freeEvent(VKR_EventDesc *ev, void (*xstep)(VKR_EventDesc *), void (*timer)(VKR_EventDesc *)) {
    // Data is released before the descriptor because the library's releasers receive the event
    // itself. For other kinds info is left alone.
    switch (ev->eventType) {
    case 0:
    case 1:
        if (xstep) xstep(ev);
        else delete static_cast<uint64_t *>(ev->info);   // the runtime's standard allocation
        break;
    case 2:
        if (timer) timer(ev);
        else std::free(ev->info);
        break;
    default: break;
    }
    std::free(ev);
}

}  // namespace

Instance::Instance(Sim &sim, VKR_ModuleDesc *md, const InstanceSpec &shape)
    : sim_(sim), spec_(shape), name_(shape.name) {
    reals_.assign(shape.numReal, 0.0);
    if (shape.numReal > 0) reals_[0] = 1.0;   // real parameter 0 is the multiplicity
    ints_.assign(shape.numInt, 0);
    strStore_.resize(shape.numStr);
    strs_.assign(shape.numStr, nullptr);
    // These pointers lead into the stored strings, so changes to a string have to go through
    // setString.
    for (int i = 0; i < shape.numStr; ++i) strs_[i] = strStore_[i].data();
    nodes_.assign(shape.ports.size(), nullptr);
    // The array is widened when needed to hold the internal nodes: numAux = 1 with three internal
    // names gives 3 entries.
    int numAux = std::max<int>(shape.numAux, static_cast<int>(shape.internal.size()));
    aux_.assign(numAux, nullptr);
    for (size_t i = 0; i < shape.internal.size(); ++i)
        aux_[i] = sim.createNode(name_ + "." + shape.internal[i]);
    events_.assign(shape.numEvents, nullptr);
    files_.assign(shape.numFiles, nullptr);
    noise_.assign(static_cast<size_t>(12) * shape.numNoise, 0);

    // A head linked to itself is an empty circular list. The links hold addresses inside this
    // object, so it must stay where it was built.
    tcList1_.next = tcList1_.prev = &tcList1_;
    tcList2_.next = tcList2_.prev = &tcList2_;
    tc_.list1 = &tcList1_;
    tc_.list2 = &tcList2_;

    rec_.pHierName = name_.c_str();
    // An instance without real parameters still gets a readable zero here, while the other arrays
    // become null when empty.
    rec_.pRealParamVals = reals_.empty() ? &realDummy_ : reals_.data();
    rec_.pIntParamVals = ints_.empty() ? nullptr : ints_.data();
    rec_.pStrParamVals = strs_.empty() ? nullptr : strs_.data();
    rec_.pNodeVars = nodes_.empty() ? nullptr : nodes_.data();
    rec_.pAuxVars = aux_.empty() ? nullptr : aux_.data();
    rec_.pEvents = events_.empty() ? nullptr : events_.data();
    rec_.pFileDescs = files_.empty() ? nullptr : files_.data();
    rec_.pNoiseSrcs = noise_.empty() ? nullptr : noise_.data();
    rec_.pMD = md;
    rec_.pSimInterface = sim.si();
    rec_.pTimeControl = &tc_;
}

Instance::~Instance() {
    // State variables, events and file records may be shared with clones
    // (the same solution variables): the simulator releases them at its end.
    for (auto *n = static_cast<VKR_StateVarNode *>(rec_.pStateVarList); n;) {
        auto *next = n->pNext;
        VKR_StateVar *sv = n->pVar;
        sim_.retire(sv, [sv] { freeStateVar(sv); });
        sim_.retire(n, [n] { freeBlock(n); });
        n = next;
    }
    for (VKR_EventDesc *ev : events_) {
        // The releasers are copied into the closure because it may run after this instance is
        // gone.
        auto xs = destroyXstepInfo;
        auto tm = destroyTimerInfo;
        sim_.retire(ev, [ev, xs, tm] { freeEvent(ev, xs, tm); });
    }
    for (void *fd : files_) sim_.retire(fd, [fd] { freeBlock(fd); });
    // Noise contribution lists: nodes {0, key, power, response, next}.
    for (int i = 0; i < spec_.numNoise; ++i) {
        // Word 9 of the 12-word noise record heads the list; for source 1 that is word 21 of the
        // array. The link in a node's word 4 must be read before the node is freed.
        void **head = reinterpret_cast<void **>(noiseSrc(i)) + 9;
        for (void *node = *head; node;) {
            void *next = static_cast<void **>(node)[4];
            std::free(node);
            node = next;
        }
        *head = nullptr;
    }
    std::free(rec_.pTerminateRequest);
    std::free(rec_.pMsgHashes);
}

void Instance::setString(int i, const std::string &text) {
    // An index out of range throws here, before strs_ is touched. Assigning may move the text's
    // buffer, hence the new pointer below.
    strStore_.at(i) = text;
    strs_[i] = strStore_[i].data();
}

void Instance::setReals(const std::vector<double> &vals) {
    // Surplus values are ignored and positions without a value keep theirs: two values for three
    // parameters leave the third unchanged.
    for (size_t i = 0; i < vals.size() && i < reals_.size(); ++i) reals_[i] = vals[i];
}

void Instance::connect(int port, VKR_StateVar *node) { nodes_.at(port) = node; }

void Instance::copyHostFieldsFrom(const Instance &src) {
    reals_ = src.reals_;
    ints_ = src.ints_;
    // Strings are copied as text into this instance's own buffers. The array of string pointers
    // does not move, so pStrParamVals needs no renewal.
    for (size_t i = 0; i < strStore_.size() && i < src.strStore_.size(); ++i) setString(i, src.strStore_[i]);
    nodes_ = src.nodes_;
    aux_ = src.aux_;
    events_ = src.events_;
    files_ = src.files_;
    // The vector assignments above may have reallocated, so the record's pointers are taken again.
    rec_.pRealParamVals = reals_.empty() ? &realDummy_ : reals_.data();
    rec_.pIntParamVals = ints_.empty() ? nullptr : ints_.data();
    rec_.pNodeVars = nodes_.empty() ? nullptr : nodes_.data();
    rec_.pAuxVars = aux_.empty() ? nullptr : aux_.data();
    rec_.pEvents = events_.empty() ? nullptr : events_.data();
    rec_.pFileDescs = files_.empty() ? nullptr : files_.data();
    rec_.instFlags = src.rec_.instFlags;
}

}  // namespace host
