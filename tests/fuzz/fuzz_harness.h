// A real instance of a module linked into a fuzzer, and the restore path of
// its runtime release fed with arbitrary bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_common.h"
#include "host/library.h"

namespace fuzzh {

struct ModuleEntry {
    const char *build;
    host::RegisterFn reg;
    const char *facts;   // the manifest facts of the build (events=... aux=...)
};

class Fixture {
public:
    explicit Fixture(const ModuleEntry &e);
    const std::string &build() const { return build_; }

    // Valid saved states, as the restore path reads them (the newer
    // release's stream, or the older release's state file), by name: a
    // freshly set-up instance ("fresh") and one after a short transient
    // ("transient").
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> &seeds() const { return seeds_; }

    // Resets the target instance to the source's state, then restores the
    // bytes into it; after a restore that reports success, loads, accepts
    // and saves again.
    void run(const uint8_t *data, size_t size);

private:
    std::string build_;
    std::unique_ptr<host::Module> module_;
    std::unique_ptr<vkrbench::Device> src_, dst_;
    host::Snapshot pristine_;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds_;
    bool verbose_ = false;   // $VKR_FUZZ_VERBOSE: report each restore's outcome
};

}  // namespace fuzzh
