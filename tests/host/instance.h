// A host-allocated device instance.
//
// host::Instance owns the s_VKR_DeviceInst record and everything the host
// fills in it: name, parameter arrays, node variables, the aux array (the
// module's internal nodes first, created by the host, then room for the
// module's branch-current variables), events array, file-descriptor array,
// noise-source array, time-control record, descriptor and interface
// pointers. Runtime-owned fields are handed over zeroed.
#ifndef VKR_TESTHOST_INSTANCE_H
#define VKR_TESTHOST_INSTANCE_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/sim.h"

namespace host {

// Shape of an instance, usually taken from a library manifest.
struct InstanceSpec {
    std::string name = "X1";
    int numReal = 0, numInt = 0, numStr = 0;   // parameter array lengths
    std::vector<std::string> ports;            // port names (their number counts)
    std::vector<std::string> internal;         // internal node names (first aux entries)
    int numAux = 0;                            // aux array length (>= internal.size())
    int numEvents = 0, numFiles = 0, numNoise = 0;
};

class Instance {
public:
    Instance(Sim &sim, VKR_ModuleDesc *md, const InstanceSpec &shape);
    ~Instance();
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    VKR_DeviceInst *raw() { return &rec_; }
    const VKR_DeviceInst *raw() const { return &rec_; }
    Sim &sim() { return sim_; }
    const InstanceSpec &shape() const { return spec_; }
    const std::string &name() const { return name_; }

    // Parameters by position.
    double &real(int i) { return reals_.at(i); }
    int32_t &integer(int i) { return ints_.at(i); }
    void setString(int i, const std::string &text);
    void setReals(const std::vector<double> &vals);   // leading positions

    // Ports: null means ground.
    void connect(int port, VKR_StateVar *node);
    VKR_StateVar *port(int i) const { return nodes_.at(i); }
    VKR_StateVar *aux(int i) const { return aux_.at(i); }
    VKR_StateVar *internal(int i) const { return aux_.at(i); }
    int numAux() const { return static_cast<int>(aux_.size()); }

    VKR_EventDesc *event(int i) const { return events_.at(i); }
    void *fileDesc(int i) const { return files_.at(i); }
    void *noiseSrc(int i) { return noise_.data() + 12 * i; }   // 96-byte records
    VKR_TimeControlData &timeControl() { return tc_; }

    // Releasers of step-event and timer data, taken from the library that
    // made the events (null: the blocks are freed with free()).
    void (*destroyXstepInfo)(VKR_EventDesc *) = nullptr;
    void (*destroyTimerInfo)(VKR_EventDesc *) = nullptr;

    // Marks the module's private data as released (destroyInst ran).
    bool finalized = false;
    bool destroyed = false;

    // Copies what a clone shares with its source: parameters, ports and aux
    // entries (the same solution variables), events and file records.
    void copyHostFieldsFrom(const Instance &src);

private:
    Sim &sim_;
    InstanceSpec spec_;
    std::string name_;
    VKR_DeviceInst rec_{};
    std::vector<double> reals_;
    std::vector<int32_t> ints_;
    std::deque<std::string> strStore_;
    std::vector<char *> strs_;
    std::vector<VKR_StateVar *> nodes_;
    std::vector<VKR_StateVar *> aux_;
    std::vector<VKR_EventDesc *> events_;
    std::vector<void *> files_;
    std::vector<uint64_t> noise_;
    VKR_TimeControlData tc_{};
    VKR_TimeControlListNode tcList1_{}, tcList2_{};
    // Keeps the arrays non-null even when empty (the runtime may index 0).
    double realDummy_ = 0.0;
};

}  // namespace host

#endif
