/*
 * Supplies the transistor tests with their devices and with the checks they run on a load. A build
 * name is looked up in one merged list of records, and its registration function and module shape
 * then yield a host module and a connected instance, which Fet holds on its own sim. A test writes
 * a bias into a loader's solution, runs a load, and reads the result back by batch, by stamp or by
 * request number. The last functions compare the Jacobian of a full load with differences of the
 * residual-only load.
 */
#include "fet_fixture.h"
#if !VKR_NEWER_RELEASE

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "vkr/module.h"
#include "vkr/serialize.h"

namespace fama {

// Only the reals are replaced; chargeModel and polarity keep the struct's defaults, 2 and 1.
FetParams baseParams() {
    FetParams p;
    p.r = baseDeviceReals();
    return p;
}

// The list is filled on the first call and not changed afterwards, so references into it, such as
// those buildRef returns, stay valid. A lookup stops at the first match, so a name present in two
// frames would resolve in the order switch, leak, eight.
const std::vector<BuildRef> &allBuilds() {
    static const std::vector<BuildRef> all = [] {
        std::vector<BuildRef> v = switchGateBuilds();
        for (const auto *frame : {&leakIntegralBuilds(), &eightTermBuilds()})
            v.insert(v.end(), frame->begin(), frame->end());
        return v;
    }();
    return all;
}

const BuildRef &buildRef(const std::string &build) { return byName(allBuilds(), build, "transistor"); }

host::RegisterFn registerFn(const std::string &build) { return buildRef(build).reg; }

// Any negative count selects the build's own, while 0 is a real override meaning no events. The
// port order matters: Fet takes d, g, s, b and gfe from ports 0 to 4.
host::ModuleInfo moduleInfo(const std::string &build, int events) {
    return shapeOf(build, {"d", "g", "s", "b", "gfe"}, {"di", "si"}, 3, events >= 0 ? events : buildRef(build).events);
}

host::ModuleInfo shapeOf(const std::string &build, std::vector<std::string> ports, std::vector<std::string> internal,
                         int aux, int events) {
    host::ModuleInfo mi;
    mi.build = build;
    mi.model = "fet";
    mi.config = build;
    mi.events = events;
    mi.numReal = 33;
    mi.numInt = 2;
    mi.ports = std::move(ports);
    mi.internal = std::move(internal);
    mi.aux = aux;
    return mi;
}

std::unique_ptr<host::Module> makeModule(host::RegisterFn reg, const host::ModuleInfo &info) {
    auto m = std::make_unique<host::Module>(reg, info, VKR_NEWER_RELEASE != 0, "famA");
    m->clonePrivateInfo = &VKR_ClonePrivateInfo;
#if !VKR_NEWER_RELEASE
    m->freeDeviceState = &VKR_freeDeviceState;
#endif
    return m;
}

// Parameters are set before the ports are connected, and setup is left to the caller. Port k gets
// a new node named after entry k of the module's port list, so the shape passed to makeModule
// decides the node order.
std::unique_ptr<host::Instance> makeInstance(host::Sim &sim, host::Module &m, const FetParams &p) {
    auto inst = m.instantiate(sim, "X1");
    inst->setReals(p.reals());
    inst->integer(0) = p.chargeModel;
    inst->integer(1) = p.polarity;
    for (size_t k = 0; k < m.info().ports.size(); ++k)
        inst->connect(static_cast<int>(k), sim.createNode(m.info().ports[k]));
    return inst;
}

// The base constructor has already run setup, if asked for, by the time gfe is read from port 4.
Fet::Fet(const std::string &bld, const FetParams &p, bool setupNow, int hostEvents)
    : FetInstance(buildRef(bld), moduleInfo(bld, hostEvents), p, setupNow), build(bld), gfe(inst->port(4)) {}

// The casts are unchecked: entry 0 must be the ddt operator and entry 1 the idt operator, the
// order in which the frame creates them.
VKR_StateVar *Fet::ddtVar() { return VKR_getBranchVar_ddt(static_cast<VKR_OpBranch_ddt *>(ls().ops[0])); }
VKR_StateVar *Fet::idtVar() { return VKR_getBranchVar_idt(static_cast<VKR_OpBranch_idt *>(ls().ops[1])); }

// The branch current and both operator variables are written too, so leaving out their arguments
// resets them to zero rather than keeping earlier values.
void Fet::apply(host::Loader &ldr, const Bias &v, double ibrVal, double ddtVal, double idtVal) {
    assign(ldr, {{d, v.d}, {g, v.g}, {s, v.s}, {b, v.b}, {gfe, v.gfe},
                 {di(), v.di}, {si(), v.si}, {ibr(), ibrVal}, {ddtVar(), ddtVal}, {idtVar(), idtVal}});
}

// The order is a contract with the floors table in expectJacobianMatchesDifferences, which pairs
// entries by index. Unlike apply, this dereferences each pointer, so all ten variables must exist.
std::vector<int> Fet::unknowns() {
    std::vector<int> ids;
    for (VKR_StateVar *sv : {d, g, s, b, gfe, di(), si(), ibr(), ddtVar(), idtVar()}) ids.push_back(sv->svId);
    return ids;
}

// A batch is judged by its first stamp alone: a doublet, or a row on the ddt or idt variable,
// marks it as an operator's.
const host::LoadBatch *moduleBatch(const host::Loader &ldr, int slot, Fet &f) {
    for (const host::LoadBatch *b : ldr.batchesOf(slot)) {
        if (b->stamps.empty() || b->stamps[0]->kind == host::StampKind::Doublet) continue;
        VKR_StateVar *a = b->stamps[0]->args[0];
        if (a == f.ddtVar() || a == f.idtVar()) continue;
        return b;
    }
    ADD_FAILURE() << "no module batch in slot " << slot;
    // After a recorded failure the caller still gets a valid pointer, to an empty batch, and can
    // go on without a null check.
    static const host::LoadBatch none{};
    return &none;
}

// Only the stamp count and the first handle are compared, not the later handles.
const host::LoadBatch *batchAt(const host::Loader &ldr, int slot, std::span<const VKR_StampHandle> handles) {
    if (handles.empty()) return nullptr;
    for (const host::LoadBatch *b : ldr.batchesOf(slot))
        if (b->stamps.size() == handles.size() && b->stamps[0] == host::Stamp::from(handles[0])) return b;
    return nullptr;
}

std::string describeStamp(const host::Stamp &st, const std::function<std::string(const VKR_StateVar *)> &name) {
    std::ostringstream os;
    const auto r = [&](int k) { return st.args[k] ? name(st.args[k]) : std::string(); };
    switch (st.kind) {
        case host::StampKind::StaticRhs: os << "R " << r(0) << "," << r(1) << " " << st.flag; break;
        case host::StampKind::ReactiveRhs: os << "Q " << r(0) << "," << r(1) << " " << st.flag; break;
        case host::StampKind::Jacobian:
            os << (st.fifth ? "C " : "J ") << r(0) << "," << r(1) << "|" << r(2) << "," << r(3) << " " << st.flag;
            break;
        case host::StampKind::Doublet:
            os << "D " << r(0) << "|" << r(1) << "," << r(2) << " " << st.target << " " << st.depKind;
            break;
        default: os << "?"; break;
    }
    return os.str();
}

// Four values at finalize times two at load give eight cases. Negative zero equals 0.0 and counts
// as collapsed; NaN compares unequal and does not. So -0.0 then `set` expects the swept text, and
// NaN then 0.0 the zero-resistance text. `set` must be non-zero for the cases to differ.
std::vector<CollapseCase> collapseCases(double set) {
    const std::string swept =
        "A node was collapsed during instantiation, and now its resistance has been swept to a non-zero value "
        "(nodes 'g' and 'gfe').";
    const std::string zero = "Zero resistance on non-collapsed node (nodes 'g' and 'gfe').";
    std::vector<CollapseCase> out;
    for (double atFinalize : {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), set}) {
        for (double atLoad : {0.0, set}) {
            const bool collapsed = atFinalize == 0.0;
            const std::string want = collapsed == (atLoad == 0.0) ? "" : collapsed ? swept : zero;
            out.push_back({atFinalize, atLoad, collapsed, want,
                           "finalize " + std::to_string(atFinalize) + " load " + std::to_string(atLoad)});
        }
    }
    return out;
}

// `before` is compared with the control requests as well as the messages, so both lists must have
// had the same length before the load.
void expectCollapseReport(const host::Sim &sim, size_t before, const std::string &want, const VKR_DeviceInst *inst,
                          host::Loader &l, const std::string &what) {
    if (want.empty()) {
        EXPECT_EQ(sim.messages.size(), before) << what;
        return;
    }
    ASSERT_EQ(sim.messages.size(), before + 1) << what;
    EXPECT_EQ(sim.messages.back().type, 2);
    EXPECT_EQ(sim.messages.back().text, want) << what;
    EXPECT_EQ(sim.messages.back().inst, inst);
    ASSERT_EQ(sim.controls.size(), before + 1) << what;
    EXPECT_EQ(sim.controls.back().action, "exit");
    EXPECT_EQ(sim.controls.back().arg, 1);
    EXPECT_EQ(sim.controls.back().inst, inst);
    EXPECT_EQ(sim.controls.back().extra, static_cast<void *>(l.raw())) << what;
}

double loadedAtRequest(const host::Loader &ldr, int seq) {
    for (const host::LoadBatch &b : ldr.batches)
        for (size_t k = 0; k < b.stamps.size(); ++k)
            if (b.stamps[k]->seq == seq) return b.values[k];
    ADD_FAILURE() << "nothing loaded at request " << seq;
    return 0.0;
}

std::map<StampKey, double> loadedByKey(const host::Loader &ldr) {
    std::map<StampKey, double> out;
    std::map<StampKey, int> seen;
    for (const host::LoadBatch &b : ldr.batches) {
        for (size_t k = 0; k < b.stamps.size(); ++k) {
            const host::Stamp &s = *b.stamps[k];
            std::array<int, 4> ends;
            for (int a = 0; a < 4; ++a) ends[a] = s.args[a] ? s.args[a]->svId : -1;
            StampKey key{b.slot, static_cast<int>(s.kind), ends, s.kind == host::StampKind::Jacobian ? s.fifth : 0, 0};
            // The key is counted while its last field is still 0, then gets that count: two loads
            // of one stamp become entries 0 and 1 instead of the second overwriting the first.
            std::get<4>(key) = seen[key]++;
            out[key] = b.values[k];
        }
    }
    return out;
}

void expectJacobianMatchesDifferences(Fet &f, host::Loader &ldr, const std::string &what, double relTol) {
    // Typical magnitudes: node voltages, the branch current, the time
    // derivative's variable, the integral (a charge).
    const std::vector<int> ids = f.unknowns();
    // Same order as unknowns(): seven nodes, ibr, ddt, idt. A node at 0 V is thus stepped by 1e-9.
    const double floors[10] = {1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-12, 1.0, 1e-13};
    std::vector<Unknown> u;
    for (size_t k = 0; k < ids.size(); ++k) u.push_back({ids[k], floors[k]});
    expectJacobianMatchesDifferences(f.sim, *f.module, *f.inst, ldr, u, what, relTol);
}

void expectJacobianMatchesDifferences(host::Sim &sim, host::Module &module, host::Instance &inst,
                                      host::Loader &ldr, const std::vector<Unknown> &unknowns,
                                      const std::string &what, double relTol) {
    const int n = sim.numUnknowns();
    ldr.solution.resize(n, 0.0);
    ldr.clearAssembly();
    module.load(inst, ldr);
    const host::DenseAssembly A = ldr.dense();
    for (const Unknown &u : unknowns) {
        const int j = u.id;
        const double x0 = ldr.solution[j];
        // The step scales with the value but not below the floor's share: 0.8 with floor 1e-3
        // gives 8e-7.
        const double h = 1e-6 * std::max(std::fabs(x0), u.floor);
        // This leaves the solution at the shifted value, so x0 must be put back before the next
        // unknown is stepped.
        auto at = [&](double x) {
            ldr.solution[j] = x;
            ldr.clearAssembly();
            module.loadRhs(inst, ldr);
            return ldr.dense();
        };
        const host::DenseAssembly up = at(x0 + h), dn = at(x0 - h);
        ldr.solution[j] = x0;
        for (int r = 0; r < n; ++r) {
            // The row's largest entry joins the tolerance, so a tiny entry is judged on its row's
            // scale: with fdG 0, rowG 1e-3 and relTol 2e-6 the allowance is 2e-9 before noise.
            double rowG = 0.0, rowC = 0.0;
            for (int c = 0; c < n; ++c) {
                rowG = std::max(rowG, std::fabs(A.G(r, c)));
                rowC = std::max(rowC, std::fabs(A.C(r, c)));
            }
            const double fdG = (up.F(r) - dn.F(r)) / (2 * h);
            const double fdC = (up.Q(r) - dn.Q(r)) / (2 * h);
            // The difference cannot resolve less than the rounding of the
            // residuals it subtracts.
            const double noiseG = 8 * DBL_EPSILON * std::max(std::fabs(up.F(r)), std::fabs(dn.F(r))) / (2 * h);
            const double noiseC = 8 * DBL_EPSILON * std::max(std::fabs(up.Q(r)), std::fabs(dn.Q(r))) / (2 * h);
            EXPECT_NEAR(A.G(r, j), fdG, relTol * (std::fabs(fdG) + rowG) + noiseG + 1e-30)
                << what << ": static row " << sim.unknown(r).name << " col " << sim.unknown(j).name;
            EXPECT_NEAR(A.C(r, j), fdC, relTol * (std::fabs(fdC) + rowC) + noiseC + 1e-30)
                << what << ": reactive row " << sim.unknown(r).name << " col " << sim.unknown(j).name;
        }
    }
    // The residual load leaves the state as the full load would.
    ldr.clearAssembly();
    module.load(inst, ldr);
}

}  // namespace fama

#endif
