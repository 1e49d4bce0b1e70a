// Test fixture for the ferroelectric-dielectric stack modules linked into
// the test: every build registered in process, instances wired to host
// nodes, _RV read through getOutVarInfo, and a finite-difference check of
// the full load against the right-hand-side load.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../../modules/ferroelectric_stack/stack_frames.h"
#include "host/assembly.h"
#include "host/instance.h"
#include "host/library.h"
#include "host/loader.h"
#include "host/sim.h"

extern "C" void* VKR_ClonePrivateInfo(void* old, VKR_DeviceInst* alloc, VKR_DeviceInst* inst);

namespace famd {

using namespace vkr::stack;

enum class Kind { Ops, Node };

struct BuildInfo {
    std::string name;
    host::RegisterFn reg;
    Kind kind;
    bool event;
    int memVars;
    bool idumNode;
    VKR_StateVar* (*ddtVar)(VKR_DeviceInst*);   // the operators' variables (operator builds)
    VKR_StateVar* (*idtVar)(VKR_DeviceInst*);
};


// Every build of the family.
const std::vector<BuildInfo>& allBuilds();
const BuildInfo& buildInfo(const std::string& name);

// Parameters by position: mult, tunnelA, -, tunnelB, -, dielCapArea,
// feCoeffE, areaSide1, feCoeffP, leakRes, areaSide2, feThick.
struct StackParams {
    double mult = 1.0, tunnelA = 1e-3, tunnelB = 1e9, dielCapArea = 0.017, feCoeffE = 1e8,
           areaSide1 = 1e-2, feCoeffP = 0.2, leakRes = 1e9, areaSide2 = 1e-2, feThick = 10e-9;
    std::vector<double> reals() const {
        return {mult, tunnelA, 0.0, tunnelB, 0.0, dielCapArea, feCoeffE, areaSide1, feCoeffP,
                leakRes, areaSide2, feThick};
    }
    double feArea() const { return (1e-4 * areaSide1) * areaSide2; }
    double sigma() const {
        const double a = (-0.75 * feCoeffE) / feCoeffP;
        const double b = (0.1875 * feCoeffE) / ((feCoeffP * feCoeffP) * feCoeffP);
        return std::sqrt((-0.5 * a) / b);
    }
};

// One build registered in process with an instance set up on host nodes.
class Stack {
public:
    explicit Stack(const BuildInfo& b, const StackParams& p = {}, bool setupNow = true);
    ~Stack() {
        if (inst && inst->raw()->pPrivate && !inst->destroyed) module->destroy(*inst);
    }
    host::Sim sim;
    BuildInfo build;
    std::unique_ptr<host::Module> module;
    std::unique_ptr<host::Instance> inst;
    VKR_StateVar *g, *gfe, *s, *idum = nullptr;

    VKR_DeviceInst* raw() { return inst->raw(); }
    void setup() { ASSERT_EQ(module->setup(*inst), 1); }
    // _RV entry i through getOutVarInfo with a kind-0 descriptor.
    double rv(int i);
    // Solution ids of the module's unknowns (-1 when absent).
    int id(VKR_StateVar* sv) const { return host::Sim::idOf(sv); }
    int branchId() const;
    int ddtId() const;  // operator builds
    int idtId() const;
    std::vector<int> unknowns() const;   // every unknown the module's loads read
    host::Loader makeLoader() { return host::Loader(sim); }
};

// The module's own batch of a load slot (1, 2, 3 or 5) among the batches
// the load handed over: the first whose entries name the module's nodes or
// branch variable rather than an operator's variable.
const host::LoadBatch* moduleBatch(const host::Loader& ldr, int slot, Stack& st);
bool isModuleBatch(const host::LoadBatch& b, Stack& st);

// Full load against central differences of the right-hand-side load, for
// the static and the reactive parts, over every unknown the module reads.
void expectJacobianMatchesDifferences(Stack& st, host::Loader& ldr, double relTol = 2e-6);

}  // namespace famd
