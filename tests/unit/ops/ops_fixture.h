// Shared set-up of the operator tests: one host simulator, one instance with
// two connected ports, one loader that records every batch.
#ifndef VKR_TESTS_OPS_FIXTURE_H
#define VKR_TESTS_OPS_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "host/instance.h"
#include "host/loader.h"
#include "host/sim.h"

namespace opstest {

// One value as an operator loaded it: the slot, the stamp and the value.
struct Load {
    int slot;
    const host::Stamp *stamp;
    double value;
};

class OpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host::InstanceSpec shape;
        shape.name = "X1";
        shape.ports = {"a", "b"};
        inst = std::make_unique<host::Instance>(sim, nullptr, shape);
        a = sim.createNode("a");
        b = sim.createNode("b");
        inst->connect(0, a);
        inst->connect(1, b);
        ldr = std::make_unique<host::Loader>(sim);
    }

    VKR_DeviceInst *di() { return inst->raw(); }
    VKR_ContribLoader *L() { return ldr->raw(); }
    void *data() { return sim.topologyData(); }

    // Every value loaded since the last clear, in call order. Operators load
    // one value per batch; anything else fails the test.
    std::vector<Load> loads() const
    {
        std::vector<Load> out;
        for (const host::LoadBatch &bt : ldr->batches) {
            EXPECT_EQ(bt.values.size(), 1u) << "operators load one value at a time";
            for (size_t i = 0; i < bt.values.size(); i++)
                out.push_back({bt.slot, bt.stamps.at(i), bt.values[i]});
        }
        return out;
    }
    void clearLoads() { ldr->clearRecords(); }

    // Analysis masks the way the simulator maps names.
    uint64_t mask(std::initializer_list<const char *> names) const { return sim.formMask(names); }

    host::Sim sim;
    std::unique_ptr<host::Instance> inst;
    std::unique_ptr<host::Loader> ldr;
    VKR_StateVar *a = nullptr;
    VKR_StateVar *b = nullptr;
};

inline bool sameBits(double x, double y)
{
    return std::signbit(x) == std::signbit(y) && (x == y || (std::isnan(x) && std::isnan(y)));
}

}  // namespace opstest

#endif
