// Host modules made from the fake registration entries.
#ifndef VKR_TEST_FAKES_H
#define VKR_TEST_FAKES_H

#include <memory>
#include <string>
#include <vector>

#include "fake_module.h"
#include "host/library.h"

namespace fakes {

// Wraps the registration entries as host modules, so tests can run them without opening a shared
// library. The entry name doubles as the build name, and the function that frees older-form
// records is installed on each module. Port and parameter counts given by the wrappers must cover
// the indices the callbacks read.
inline std::unique_ptr<host::Module> make(host::RegisterFn reg, const char *entry,
                                          std::vector<std::string> ports, int numReal, int aux) {
    host::ModuleInfo mi;
    mi.entry = entry;
    mi.build = entry;
    mi.ports = std::move(ports);
    mi.numReal = numReal;
    mi.aux = aux;
    auto m = std::make_unique<host::Module>(reg, mi, VKR_NEWER_RELEASE != 0);
    m->freeDeviceState = &fake_freeDeviceState;
    return m;
}
inline std::unique_ptr<host::Module> resistor() {
    return make(&registerCallbacks_fake_resistor, "registerCallbacks_fake_resistor", {"a", "b"}, 3, 0);
}
inline std::unique_ptr<host::Module> capacitor() {
    return make(&registerCallbacks_fake_capacitor, "registerCallbacks_fake_capacitor", {"a", "b"}, 2, 1);
}
inline std::unique_ptr<host::Module> timekeeper() {
    return make(&registerCallbacks_fake_timekeeper, "registerCallbacks_fake_timekeeper", {"a"}, 4, 0);
}
// Usable only between finalize and destroy, which clears pPrivate.
inline FakeState *state(host::Instance &inst) { return static_cast<FakeState *>(inst.raw()->pPrivate); }

}  // namespace fakes

#endif
