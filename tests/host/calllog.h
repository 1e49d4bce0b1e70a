// In-memory record of the calls a library makes into the test host.
#ifndef VKR_TESTHOST_CALLLOG_H
#define VKR_TESTHOST_CALLLOG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// One call: the slot name as in the records ("pGetRhsStamp",
// "pLoadStaticRhs", "pReportDiscontinuity", ...) and its arguments, split
// into integers, doubles and pointers in argument order.
struct Call {
    std::string slot;
    const void *inst = nullptr;
    std::vector<int64_t> ints;
    std::vector<double> reals;
    std::vector<const void *> ptrs;
    std::string text;
};

class CallLog {
public:
    bool enabled = true;

    void add(Call c) {
        if (enabled) calls_.push_back(std::move(c));
    }
    // Builds a call only while the log is on: fill(Call &) sets its fields.
    // The host slots record through this: a log that is off costs one test.
    template <class Fill>
    void record(Fill &&fill) {
        if (!enabled) return;
        Call c;
        fill(c);
        calls_.push_back(std::move(c));
    }
    void clear() { calls_.clear(); }
    const std::vector<Call> &calls() const { return calls_; }
    size_t size() const { return calls_.size(); }
    const Call &operator[](size_t i) const { return calls_.at(i); }

    size_t count(std::string_view slot) const {
        size_t n = 0;
        for (const Call &c : calls_) n += (c.slot == slot);
        return n;
    }
    std::vector<const Call *> of(std::string_view slot) const {
        std::vector<const Call *> out;
        for (const Call &c : calls_)
            if (c.slot == slot) out.push_back(&c);
        return out;
    }
    // Slot names in call order, optionally only those whose name starts
    // with the prefix (e.g. "pLoad").
    std::vector<std::string> sequence(std::string_view prefix = {}) const {
        std::vector<std::string> out;
        for (const Call &c : calls_)
            if (c.slot.compare(0, prefix.size(), prefix) == 0) out.push_back(c.slot);
        return out;
    }

private:
    std::vector<Call> calls_;
};

}  // namespace host

#endif
