// libFuzzer target of one runtime release's restore path. The first input
// byte selects the module, the rest is the saved state handed to restore.
//
// With VKR_FUZZ_SEEDS_DIR set, the initialisation first writes one seed per
// module there (its selector byte and a valid saved state).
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

std::vector<std::unique_ptr<fuzzh::Fixture>> &fixtures() {
    static std::vector<std::unique_ptr<fuzzh::Fixture>> f;
    return f;
}

void writeSeeds(const char *dir) {
    for (size_t i = 0; i < fixtures().size(); ++i) {
        std::vector<uint8_t> bytes = fixtures()[i]->seed();
        bytes.insert(bytes.begin(), static_cast<uint8_t>(i));
        const std::string path = std::string(dir) + "/seed_" + fixtures()[i]->build();
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) continue;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    for (const fuzzh::ModuleEntry &e : kFuzzModules) fixtures().push_back(std::make_unique<fuzzh::Fixture>(e));
    if (const char *dir = std::getenv("VKR_FUZZ_SEEDS_DIR"); dir && *dir) writeSeeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || kNumModules == 0) return 0;
    fixtures()[data[0] % kNumModules]->run(data + 1, size - 1);
    return 0;
}
