// One call sequence that the build tables of several frames run: loads
// before, at and after the initial step, flagged and flag-clear, after a
// forced flag, a restore and a reset, each step ending in a full load and a
// right-hand-side load at the same solution, every batch recorded bit for
// bit.
#pragma once

#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fet_fixture.h"

namespace fama {

enum class Phase { Before, Event, After, Reset };

// One batch as loaded: slot, the request numbers of its stamps, the bits of
// its values (signed zeros and NaN payloads included), and whether it is
// the integral's argument or one of its derivatives.
struct Batch {
    int slot;
    std::vector<int> stamps;
    std::vector<uint64_t> bits;
    bool integrand = false;
    friend bool operator==(const Batch &, const Batch &) = default;
};
using Loads = std::vector<Batch>;
void PrintTo(const Batch &b, std::ostream *os);

// The batches of the loader's last load.
Loads record(const host::Loader &ldr, const VKR_StateVar *idtVar);

struct StepResult {
    const char *name;
    Phase phase;
    Loads full, rhs;
    double Qginit, qgi, pol;
    double vPair;  // V(g) - V(gfe)
    double idt;    // the integral's value
    std::vector<double> rv;  // _RV after the full load
};

struct SequenceOptions {
    // The integral's value in the initial-step loads (otherwise small
    // charges that differ from load to load).
    bool zeroIntegralAtEvents = false;
};

std::vector<StepResult> runSequence(const std::string &build, const FetParams &p, SequenceOptions o = {});

}  // namespace fama

#endif
