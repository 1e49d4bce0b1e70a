/*
 * Puts the stack builds into one table and wires an instance of any of them to host nodes,
 * covering two kinds: builds with a derivative and an integral operator, whose variables are extra
 * unknowns, and builds that may have an internal node instead. The kind, the node flag and the
 * function pointers in a table row decide which auxiliary variable is the branch and which ids are
 * listed as unknowns. That list drives the difference check, and the same variables tell the
 * module's own batches from those of its operators.
 */
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include "stack_fixture.h"

#include <algorithm>
#include <stdexcept>

#include "vkr/serialize.h"

namespace famd {

namespace {
template <class F>
BuildInfo opsBuild(const char* name) {
    return {name,
            &vkr::tmpl::Module<F>::registerModule,
            Kind::Ops,
            F::kBuild.initialStepEvent,
            F::kBuild.memoryVariables,
            false,
            [](VKR_DeviceInst* i) {
                // The cast is unchecked and relies on the order of ops: the derivative at index 0,
                // the integral at index 1.
                return VKR_getBranchVar_ddt(static_cast<VKR_OpBranch_ddt*>(vkr::tmpl::Module<F>::local(i)->ops[0]));
            },
            [](VKR_DeviceInst* i) {
                return VKR_getBranchVar_idt(static_cast<VKR_OpBranch_idt*>(vkr::tmpl::Module<F>::local(i)->ops[1]));
            }};
}
template <class F>
BuildInfo nodeBuild(const char* name) {
    // The two null pointers are what make ddtId and idtId return -1 for these builds.
    return {name, &vkr::tmpl::Module<F>::registerModule, Kind::Node, false, 0, F::kBuild.integratorNode,
            nullptr, nullptr};
}
}  // namespace

const std::vector<BuildInfo>& allBuilds() {
    static const std::vector<BuildInfo> all = {
        opsBuild<Frame_D235>("D235"), opsBuild<Frame_D236>("D236"), opsBuild<Frame_D237>("D237"),
        opsBuild<Frame_D238>("D238"), opsBuild<Frame_D239>("D239"), opsBuild<Frame_D240>("D240"),
        opsBuild<Frame_D241>("D241"), opsBuild<Frame_D242>("D242"), opsBuild<Frame_D243>("D243"),
        opsBuild<Frame_D244>("D244"), opsBuild<Frame_D245>("D245"), opsBuild<Frame_D246>("D246"),
        opsBuild<Frame_D247>("D247"), opsBuild<Frame_D248>("D248"), opsBuild<Frame_D249>("D249"),
        opsBuild<Frame_D250>("D250"), opsBuild<Frame_D251>("D251"), opsBuild<Frame_D252>("D252"),
        opsBuild<Frame_D253>("D253"), opsBuild<Frame_D254>("D254"), opsBuild<Frame_D255>("D255"),
        opsBuild<Frame_D256>("D256"), nodeBuild<Frame_D259>("D259"), nodeBuild<Frame_D260>("D260"),
        nodeBuild<Frame_D261>("D261"), nodeBuild<Frame_D263>("D263"),
    };
    return all;
}

const BuildInfo& buildInfo(const std::string& name) {
    for (const BuildInfo& b : allBuilds())
        if (b.name == name) return b;
    throw std::invalid_argument("no stack build " + name);
}

Stack::Stack(const BuildInfo& b, const StackParams& p, bool setupNow) : build(b) {
    host::ModuleInfo mi;
    mi.build = b.name;
    mi.model = "stack";
    mi.config = b.name;
    mi.events = b.event ? 1 : 0;
    mi.numReal = 12;
    mi.ports = {"g", "gfe", "s"};
    if (b.idumNode) mi.internal = {"idum"};
    // The branch variable is the last of these: index 0 with operators, index 1 without. branchId
    // and isModuleBatch depend on the same split.
    mi.aux = b.kind == Kind::Ops ? 1 : 2;
    module = std::make_unique<host::Module>(b.reg, mi, false, "famD");
    module->clonePrivateInfo = &VKR_ClonePrivateInfo;
    module->freeDeviceState = &VKR_freeDeviceState;
    inst = module->instantiate(sim, "X1");
    inst->setReals(p.reals());
    g = sim.createNode("g");
    gfe = sim.createNode("gfe");
    s = sim.createNode("s");
    inst->connect(0, g);
    inst->connect(1, gfe);
    inst->connect(2, s);
    if (b.idumNode) idum = inst->internal(0);
    // No loader is made here, so each test creates its own on sim.
    if (setupNow) setup();
}

double Stack::rv(int i) {
    OutVarDesc d{nullptr, 0, {}, i, {}};
    OutVarValue v{};
    module->desc()->getOutVarInfo(1, &d, &v, raw());
    return v.value.real;
}

int Stack::branchId() const {
    return host::Sim::idOf(inst->raw()->pAuxVars[build.kind == Kind::Ops ? 0 : 1]);
}

int Stack::ddtId() const { return build.ddtVar ? host::Sim::idOf(build.ddtVar(inst->raw())) : -1; }
int Stack::idtId() const { return build.idtVar ? host::Sim::idOf(build.idtVar(inst->raw())) : -1; }

std::vector<int> Stack::unknowns() const {
    std::vector<int> ids = {host::Sim::idOf(g), host::Sim::idOf(gfe), host::Sim::idOf(s), branchId()};
    if (build.kind == Kind::Ops) {
        ids.push_back(ddtId());
        ids.push_back(idtId());
    } else if (idum) {
        ids.push_back(host::Sim::idOf(idum));
    }
    return ids;
}

bool isModuleBatch(const host::LoadBatch& b, Stack& st) {
    if (b.stamps.empty() || b.stamps[0]->kind == host::StampKind::Doublet) return false;
    VKR_StateVar* a = b.stamps[0]->args[0];
    VKR_StateVar* bv = st.raw()->pAuxVars[st.build.kind == Kind::Ops ? 0 : 1];
    // The extra test on idum matters: in a build without that node idum is null, and a null first
    // argument would otherwise count as a match.
    return a == st.g || a == st.gfe || a == st.s || a == bv || (st.idum && a == st.idum);
}

const host::LoadBatch* moduleBatch(const host::Loader& ldr, int slot, Stack& st) {
    for (const host::LoadBatch* b : ldr.batchesOf(slot))
        if (isModuleBatch(*b, st)) return b;
    ADD_FAILURE() << "no module batch in slot " << slot;
    // A failed lookup still hands back a valid but empty batch, so callers can dereference the
    // result and the test reports the failure instead of crashing on null.
    static const host::LoadBatch none{};
    return &none;
}

void expectJacobianMatchesDifferences(Stack& st, host::Loader& ldr, double relTol) {
    const int n = st.sim.numUnknowns();
    // Resizing keeps the bias already set and fills only missing entries with zero.
    ldr.solution.resize(n, 0.0);
    ldr.clearAssembly();
    st.module->load(*st.inst, ldr);
    const host::DenseAssembly A = ldr.dense();
    for (int j : st.unknowns()) {
        ASSERT_GE(j, 0);
        const double x0 = ldr.solution[j];
        // Unknowns range from volts to tiny charges, so the step is relative: 1.3 gives 1.3e-6,
        // 3e-9 gives 3e-15, and 0 gives 1e-18.
        const double h = 1e-6 * std::max(std::fabs(x0), 1e-12);
        ldr.solution[j] = x0 + h;
        ldr.clearAssembly();
        st.module->loadRhs(*st.inst, ldr);
        const host::DenseAssembly up = ldr.dense();
        ldr.solution[j] = x0 - h;
        ldr.clearAssembly();
        st.module->loadRhs(*st.inst, ldr);
        const host::DenseAssembly dn = ldr.dense();
        // Restored before the tolerances are formed, since they weight the entries with the
        // solution at the bias itself.
        ldr.solution[j] = x0;
        for (int r = 0; r < n; ++r) {
            double rowMaxG = 0.0, rowMaxC = 0.0;
            for (int c = 0; c < n; ++c) {
                // An entry times its unknown is the size of the term it adds to the row. Bare
                // coefficients would not compare, as the unknowns differ by many decades.
                rowMaxG = std::max(rowMaxG, std::fabs(A.G(r, c)) * std::max(std::fabs(ldr.solution[c]), 1e-12));
                rowMaxC = std::max(rowMaxC, std::fabs(A.C(r, c)) * std::max(std::fabs(ldr.solution[c]), 1e-12));
            }
            const double fdG = (up.F(r) - dn.F(r)) / (2 * h);
            const double fdC = (up.Q(r) - dn.Q(r)) / (2 * h);
            const double scale = std::max(std::fabs(x0), 1e-12);
            // Dividing by scale turns the largest term back into a derivative. With relTol 2e-6, a
            // largest term of 1e-6 and x0 = 1e-6, a zero entry may be off by 2e-6.
            EXPECT_NEAR(A.G(r, j), fdG, relTol * (std::fabs(fdG) + rowMaxG / scale) + 1e-30)
                << st.build.name << " static row " << st.sim.unknown(r).name << " col "
                << st.sim.unknown(j).name;
            EXPECT_NEAR(A.C(r, j), fdC, relTol * (std::fabs(fdC) + rowMaxC / scale) + 1e-30)
                << st.build.name << " reactive row " << st.sim.unknown(r).name << " col "
                << st.sim.unknown(j).name;
        }
    }
}

}  // namespace famd

#endif
