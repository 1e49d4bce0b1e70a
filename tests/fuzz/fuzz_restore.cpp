// libFuzzer target of one runtime release's restore path. The first input
// byte (the first two, little-endian, once more than 256 modules are
// linked) selects the module, the rest is the saved state handed to
// restore. The modules are every build registered for the release.
//
// With VKR_FUZZ_SEEDS_DIR set, the initialisation first writes two seeds per
// module there (its selector and a valid saved state: of a freshly set-up
// instance and of one after a short transient).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_harness.h"
#include VKR_FUZZ_MODULES_HEADER

namespace {

constexpr size_t kNumModules = sizeof(kFuzzModules) / sizeof(kFuzzModules[0]);
constexpr size_t kSelectorBytes = kNumModules > 256 ? 2 : 1;
static_assert(kNumModules <= 65536, "a selector of two bytes names every module");

std::vector<std::unique_ptr<fuzzh::Fixture>> &fixtures() {
    static std::vector<std::unique_ptr<fuzzh::Fixture>> f;
    return f;
}

void writeSeeds(const char *dir) {
    for (size_t i = 0; i < fixtures().size(); ++i) {
        for (const auto &[name, state] : fixtures()[i]->seeds()) {
            std::vector<uint8_t> bytes;
            for (size_t k = 0; k < kSelectorBytes; ++k) bytes.push_back(static_cast<uint8_t>(i >> (8 * k)));
            bytes.insert(bytes.end(), state.begin(), state.end());
            const std::string path = std::string(dir) + "/seed_" + fixtures()[i]->build() + "_" + name;
            FILE *f = std::fopen(path.c_str(), "wb");
            if (!f) continue;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    for (const fuzzh::ModuleEntry &e : kFuzzModules) fixtures().push_back(std::make_unique<fuzzh::Fixture>(e));
    if (const char *dir = std::getenv("VKR_FUZZ_SEEDS_DIR"); dir && *dir) writeSeeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kSelectorBytes || kNumModules == 0) return 0;
    size_t selector = 0;
    for (size_t k = 0; k < kSelectorBytes; ++k) selector |= size_t(data[k]) << (8 * k);
    fixtures()[selector % kNumModules]->run(data + kSelectorBytes, size - kSelectorBytes);
    return 0;
}
