// A ddt and an idt inside small circuits, run by the test host's transient
// driver: the derivative of a ramp, the integral of a constant from its
// initial condition and the integral of a ramp.
//
// Two minimal modules stand in for generated code; they drive the operators
// exactly as the module template does (argument, derivative, read-back,
// batches, then the operator's own load).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/circuit.h"
#include "host/library.h"
#include "vkr/ddt.h"
#include "vkr/idt.h"
#include "vkr/memory.h"
#include "vkr/statevar.h"

namespace {

// Runs the ddt and idt operators inside two small hand-written modules and compares the results
// with closed-form answers. A module's hooks build its state in pPrivate, finish the operator's
// topology, fetch the stamps, and then load, accept, reset and destroy. A load sets the operator's
// argument, reads the operator's value back, loads the module's current and lastly lets the
// operator load its own equation. registerFake puts the hooks into a module descriptor, through
// which the host calls them. The tests run transients on ramps and constants, and finally check
// the Jacobians against finite differences.
double volt(VKR_StateVar *sv, VKR_ContribLoader *ldr, VKR_DeviceInst *inst)
{
    return sv ? ldr->pGetSol(sv, ldr, inst) : 0.0;
}

// Loads a batch of one. The slot receives the addresses of this function's own parameters, which
// exist only until it returns.
void load1(VKR_LoadFn slot, VKR_StampHandle h, double v, VKR_ContribLoader *ldr, VKR_DeviceInst *inst)
{
    slot(1, &h, &v, ldr, inst);
}

// ------------------------------------------------------------------
// I(p, n) <+ C * ddt(V(p, n)), C = real parameter 0.
// ------------------------------------------------------------------
struct DdtCap {
    void *cloneFn;
    // Created in ddtFinalize and released in ddtDestroy.
    VKR_OpBranch_ddt *op;
    // hDeriv takes the derivative of the operator's argument, hRhs the module's current from p to
    // n, and hJac the derivative of that current by the operator's own variable.
    VKR_StampHandle hDeriv, hRhs, hJac;
};

DdtCap *ddtCap(VKR_DeviceInst *inst) { return static_cast<DdtCap *>(inst->pPrivate); }

// Returns 0 when the state cannot be allocated and 1 otherwise. The other hooks read pPrivate
// without a null check, except ddtDestroy, so they depend on this having succeeded.
int32_t ddtFinalize(VKR_DeviceInst *inst)
{
    auto *s = static_cast<DdtCap *>(VKR_calloc(1, sizeof(DdtCap), inst->pSimInterface, nullptr, nullptr));
    if (!s)
        return 0;
    inst->pPrivate = s;
    s->op = VKR_createOpBranch_ddt("_opddt1", inst);
    return 1;
}
void ddtSysVars(VKR_DeviceInst *inst, void *data)
{
    VKR_ddtFinalizeTopology(ddtCap(inst)->op, data, VKR_KeepStateVarName(inst->pSimInterface));
}
void ddtStamp(VKR_DeviceInst *inst, void *data)
{
    DdtCap *s = ddtCap(inst);
    VKR_SimInterface *si = inst->pSimInterface;
    VKR_StateVar *p = inst->pNodeVars[0], *n = inst->pNodeVars[1];
    // The argument is V(p) - V(n), so the entry is asked for over both nodes and ddtEval passes
    // the single value 1.0 for the pair.
    s->hDeriv = VKR_getDerivDoubletOpBranch_ddt(s->op, p, n, DDT_ENTRY, 0, data);
    s->hRhs = si->pGetRhsStamp(p, n, 1, inst, data);
    // The row is the current between p and n; the column is the operator's variable and not a node
    // voltage, because the current depends on the nodes just through that variable.
    s->hJac = si->pGetJacobianStamp(p, n, VKR_getBranchVar_ddt(s->op), nullptr, 0, 1, inst, data);
    VKR_ddtSetStamp(s->op, data);
}
// Shared by both load hooks. full adds the derivative of the argument and the Jacobian entries;
// the right-hand side is computed by the same lines either way, so the two loads agree.
void ddtEval(VKR_DeviceInst *inst, VKR_ContribLoader *ldr, bool full)
{
    DdtCap *s = ddtCap(inst);
    double c = inst->pRealParamVals[0];
    double x = volt(inst->pNodeVars[0], ldr, inst) - volt(inst->pNodeVars[1], ldr, inst);
    // The argument is set before the operator's value is read and before its own load at the end,
    // which works on this argument.
    VKR_OpBranch_ddt_setArg(s->op, ldr, x);
    if (full)
        VKR_OpBranch_ddt_setArg_dwrt(s->op, s->hDeriv, 1.0, ldr);
    // The solver's unknown is the derivative times _scale. With slope 2 and scale 1e-3 it is 2e-3,
    // and the division gives 2 back.
    double d = volt(VKR_getBranchVar_ddt(s->op), ldr, inst) / s->op->_scale;
    load1(ldr->pLoadStaticRhs, s->hRhs, c * d, ldr, inst);
    if (full) {
        // The current is c * y / _scale with y the unknown, so its derivative by y is c / _scale.
        // For c = 1e-6 and scale 1e-3 that is 1e-3.
        load1(ldr->pLoadStaticJacobian, s->hJac, c / s->op->_scale, ldr, inst);
        VKR_ddtGenericLoad(s->op, ldr);
    } else {
        VKR_ddtGenericLoadRHS(s->op, ldr);
    }
}
void ddtLoad(VKR_DeviceInst *inst, VKR_ContribLoader *ldr) { ddtEval(inst, ldr, true); }
void ddtLoadRhs(VKR_DeviceInst *inst, VKR_ContribLoader *ldr) { ddtEval(inst, ldr, false); }
void ddtAccept(VKR_DeviceInst *inst, VKR_ContribLoader *ldr) { VKR_ddtAcceptTimePoint(ddtCap(inst)->op, ldr); }
void ddtReset(VKR_DeviceInst *inst) { VKR_ddtReset(ddtCap(inst)->op); }
void ddtDestroy(VKR_DeviceInst *inst)
{
    if (DdtCap *s = ddtCap(inst)) {
        // The operator goes first because its pointer is stored in the block freed next. Clearing
        // pPrivate makes a second call do nothing.
        VKR_destroyOpBranch_ddt(s->op);
        VKR_free(s);
        inst->pPrivate = nullptr;
    }
}

// ------------------------------------------------------------------
// I(o) <+ -idt(V(in), ic): with a resistor from o to ground, V(o) follows
// the integral. ic = real parameter 0; real parameter 1 selects the form:
// 0 idt(x, ic), 1 idt(x, ic, 0) (the operator's own trapezoid in time-domain
// analyses).
// ------------------------------------------------------------------
struct IdtSrc {
    void *cloneFn;
    VKR_OpBranch_idt *op;
    // As in DdtCap, but the current runs from o to ground and the argument is the voltage of the
    // single node in.
    VKR_StampHandle hDeriv, hRhs, hJac;
    VKR_NodalInfo *unused;
};

IdtSrc *idtSrc(VKR_DeviceInst *inst) { return static_cast<IdtSrc *>(inst->pPrivate); }

int32_t idtFinalize(VKR_DeviceInst *inst)
{
    auto *s = static_cast<IdtSrc *>(VKR_calloc(1, sizeof(IdtSrc), inst->pSimInterface, nullptr, nullptr));
    if (!s)
        return 0;
    inst->pPrivate = s;
    s->op = VKR_createOpBranch_idt("_opidt0", inst);
    // Tells the operator that its argument depends on one unknown, the voltage of in. This is done
    // here, before the topology is finished and the stamps are fetched.
    VKR_idtSetArgInfo(s->op, 1, inst->pNodeVars[0]);
    return 1;
}
void idtSysVars(VKR_DeviceInst *inst, void *data)
{
    VKR_idtFinalizeTopology(idtSrc(inst)->op, data, VKR_KeepStateVarName(inst->pSimInterface));
}
void idtStamp(VKR_DeviceInst *inst, void *data)
{
    IdtSrc *s = idtSrc(inst);
    VKR_SimInterface *si = inst->pSimInterface;
    VKR_StateVar *in = inst->pNodeVars[0], *o = inst->pNodeVars[1];
    // The argument is a voltage to ground, so the second node is null.
    s->hDeriv = VKR_getDerivDoubletOpBranch_idt(s->op, in, nullptr, VKR_PLAIN_ENTRY, 0, data);
    s->hRhs = si->pGetRhsStamp(o, nullptr, 1, inst, data);
    s->hJac = si->pGetJacobianStamp(o, nullptr, VKR_getBranchVar_idt(s->op), nullptr, 0, 1, inst, data);
    VKR_idtSetStamp(s->op, data);
}
// Follows the order of ddtEval: argument, its derivative, read-back, the module's current, then
// the operator's own load. Both load hooks share it, so the right-hand sides agree.
void idtEval(VKR_DeviceInst *inst, VKR_ContribLoader *ldr, bool full)
{
    IdtSrc *s = idtSrc(inst);
    double ic = inst->pRealParamVals[0];
    double x = volt(inst->pNodeVars[0], ldr, inst);
    // The form is picked again on every load from real parameter 1; any value other than 0 selects
    // the form with the extra argument.
    if (inst->pRealParamVals[1] == 0.0)
        VKR_idtSetArg3(s->op, ldr, x, ic);
    else
        VKR_idtSetArg4(s->op, ldr, x, ic, 0.0);
    if (full)
        VKR_idtSetArg_dwrt(s->op, s->hDeriv, 1.0, ldr);
    double y = VKR_IBR_idt(s->op, ldr);
    // The minus sign makes the source push current into o. With 1 ohm to ground the balance is
    // V(o) / 1 - y = 0, so y = 1.5 shows as V(o) = 1.5.
    load1(ldr->pLoadStaticRhs, s->hRhs, -y, ldr, inst);
    if (full) {
        // The current is -y and y is used without a scale, so the derivative is the constant -1.
        load1(ldr->pLoadStaticJacobian, s->hJac, -1.0, ldr, inst);
        VKR_idtGenericLoad(s->op, ldr);
    } else {
        VKR_idtGenericLoadRHS(s->op, ldr);
    }
}
void idtLoad(VKR_DeviceInst *inst, VKR_ContribLoader *ldr) { idtEval(inst, ldr, true); }
void idtLoadRhs(VKR_DeviceInst *inst, VKR_ContribLoader *ldr) { idtEval(inst, ldr, false); }
void idtAccept(VKR_DeviceInst *inst, VKR_ContribLoader *ldr) { VKR_idtAcceptTimePoint(idtSrc(inst)->op, ldr); }
void idtReset(VKR_DeviceInst *inst) { VKR_idtReset(idtSrc(inst)->op); }
void idtDestroy(VKR_DeviceInst *inst)
{
    if (IdtSrc *s = idtSrc(inst)) {
        // The argument list went to the host with the nodal info.
        VKR_destroyOpBranch_idt(s->op);
        VKR_free(s);
        inst->pPrivate = nullptr;
    }
}

// These empty hooks fill the descriptor entries that the two modules have no work for, one for
// each signature needed.
void noTopo(VKR_DeviceInst *, void *) {}
void noInst(VKR_DeviceInst *) {}
// Hands the flag back reduced to 0 or 1.
int32_t noFlag(VKR_DeviceInst *, int32_t flag) { return flag != 0; }
void noLdr(VKR_DeviceInst *, VKR_ContribLoader *) {}

// The hooks are template arguments, so an instantiation is an ordinary function that takes just
// the descriptor, and its address can be given to host::Module. A lambda that captured the hooks
// could not be turned into such a pointer.
template <int32_t (*Fin)(VKR_DeviceInst *), void (*Sys)(VKR_DeviceInst *, void *),
          void (*Stamp)(VKR_DeviceInst *, void *), void (*Load)(VKR_DeviceInst *, VKR_ContribLoader *),
          void (*LoadRhs)(VKR_DeviceInst *, VKR_ContribLoader *),
          void (*Accept)(VKR_DeviceInst *, VKR_ContribLoader *), void (*Reset)(VKR_DeviceInst *),
          void (*Destroy)(VKR_DeviceInst *)>
void registerFake(VKR_ModuleDesc *md)
{
    md->finalizeAnalogTopology = Fin;
    md->reportTopology = noTopo;
    md->createBranches = noTopo;
    md->createSystemStateVars = Sys;
    md->setAnalogStamp = Stamp;
    md->doAnalogInitial = noInst;
    md->genericAnalogLoad = Load;
    md->genericAnalogLoadRHS = LoadRhs;
    md->doAnalogStrobe = noLdr;
    md->setMemoryStates = noInst;
    md->resetMemoryStates = Reset;
    md->tranAcceptPoint = Accept;
    md->forceExecInvarCode = noFlag;
#if VKR_NEWER_RELEASE
    md->destroyInst = Destroy;
#else
    // Without the named member the destroy hook goes into this slot, whose type is generic. The
    // cast changes the type alone, so the caller has to convert it back before the call. The tests
    // pass the same VKR_NEWER_RELEASE condition to host::Module.
    md->slot138 = reinterpret_cast<VKR_HostFn>(Destroy);
#endif
    md->moduleFlags = 0;
}

host::ModuleInfo fakeInfo(const char *build, std::vector<std::string> ports)
{
    host::ModuleInfo mi;
    mi.entry = std::string("fake_") + build;
    mi.build = build;
    mi.model = build;
    mi.config = build;
    // Both modules get two real parameters, though the ddt one reads just the first.
    mi.numReal = 2;
    mi.ports = std::move(ports);
    return mi;
}

// A pointer to the instantiated function. The order of the template arguments matters: load and
// loadRhs have the same type, so swapping them would still compile.
const auto registerDdtCap =
    registerFake<ddtFinalize, ddtSysVars, ddtStamp, ddtLoad, ddtLoadRhs, ddtAccept, ddtReset, ddtDestroy>;
const auto registerIdtSrc =
    registerFake<idtFinalize, idtSysVars, idtStamp, idtLoad, idtLoadRhs, idtAccept, idtReset, idtDestroy>;

} // namespace

// A ramp of slope 2 across C = 1e-6 through ddt: the operator's variable is
// scale * 2 from the first step on, the module reads 2, the source carries
// 2 uA. Backward Euler differentiates a ramp exactly.
TEST(OpsCircuit, DerivativeOfARamp)
{
    host::Sim sim;
    host::Module mod(registerDdtCap, fakeInfo("ddtcap", {"p", "n"}), VKR_NEWER_RELEASE != 0);
    mod.registerEntry();
    host::Circuit ckt(sim);
    ckt.opt.method = host::Integration::BackwardEuler;
    // The voltage goes from 0 to 2 V in one second, which is the slope of 2 expected below.
    int src = ckt.vsource("V1", "in", "0", host::Waveform::makePWL({{0.0, 0.0}, {1.0, 2.0}}));
    ckt.loader().setGetDefault(true);
    ckt.loader().defaults[5] = 1e-3; // the host's derivative scale
    host::Instance &x = ckt.add(mod, "D1", {"in", "0"}, {1e-6});
    // The operator exists once add() has run the module's finalize hook, so it is fetched after
    // that.
    VKR_OpBranch_ddt *op = ddtCap(x.raw())->op;
    int yid = VKR_getBranchVar_ddt(op)->svId;

    std::vector<double> times;
    bool ok = ckt.transient(1.0, 0.1, [&](double t, const std::vector<double> &sol) {
        times.push_back(t);
        double deriv = sol.at(yid) / op->_scale;
        // At the operating point nothing changes with time, so the derivative is 0; the checks
        // below hold from the first step on.
        if (t == 0.0) {
            EXPECT_NEAR(deriv, 0.0, 1e-12);
            return;
        }
        EXPECT_EQ(op->_scale, 1e-3);
        EXPECT_NEAR(deriv, 2.0, 1e-9) << "at t = " << t;
        // The host's gmin to ground adds at most 2e-12 here.
        EXPECT_NEAR(std::fabs(ckt.vsourceCurrent(src)), 2e-6, 3e-12) << "at t = " << t;
    });
    ASSERT_TRUE(ok) << ckt.failure;
    // Ten steps of 0.1 and the point at 0 make 11; a host that takes smaller steps gives more.
    ASSERT_GE(times.size(), 11u);
    EXPECT_EQ(times.front(), 0.0);
    EXPECT_NEAR(times.back(), 1.0, 1e-12);
}

// idt(V(in), ic) with V(in) = 3 and ic = 1.5: held at 1.5 at the operating
// point, then 1.5 + 3 t.
TEST(OpsCircuit, IntegralOfAConstantFromItsInitialCondition)
{
    // A constant is integrated exactly by both methods, so one expected line serves for both. The
    // simulator, module and circuit are rebuilt inside the loop, so no history carries over.
    for (auto method : {host::Integration::BackwardEuler, host::Integration::Trapezoidal}) {
        SCOPED_TRACE(method == host::Integration::BackwardEuler ? "euler" : "trapezoidal");
        host::Sim sim;
        host::Module mod(registerIdtSrc, fakeInfo("idtsrc", {"in", "o"}), VKR_NEWER_RELEASE != 0);
        mod.registerEntry();
        host::Circuit ckt(sim);
        ckt.opt.method = method;
        ckt.vsource("V1", "in", "0", host::Waveform::makeDC(3.0));
        ckt.resistor("o", "0", 1.0);
        host::Instance &x = ckt.add(mod, "I1", {"in", "o"}, {1.5});
        VKR_OpBranch_idt *op = idtSrc(x.raw())->op;
        EXPECT_TRUE(x.raw()->instFlags & 0x2);

        int points = 0;
        bool ok = ckt.transient(1e-3, 1e-4, [&](double t, const std::vector<double> &) {
            points++;
            EXPECT_NEAR(ckt.v("o"), 1.5 + 3.0 * t, 1e-9) << "at t = " << t;
        });
        ASSERT_TRUE(ok) << ckt.failure;
        EXPECT_GE(points, 11);
        EXPECT_EQ(op->_initVal, 1.5);
        // After the last accepted point the stored history is the integral at 1 ms, 1.5 + 3 *
        // 0.001 = 1.503, and the argument there, 3.
        EXPECT_NEAR(op->_prevVal, 1.5 + 3e-3, 1e-9);
        EXPECT_EQ(op->_prevF, 3.0);
    }
}

// The integral of the ramp 2t: from one accepted trapezoidal point to the
// next it grows by h * (x(t) + x(t - h)) / 2 exactly (the host may start
// with a backward Euler step, so the first step is left out).
TEST(OpsCircuit, IntegralOfARamp)
{
    host::Sim sim;
    host::Module mod(registerIdtSrc, fakeInfo("idtsrc", {"in", "o"}), VKR_NEWER_RELEASE != 0);
    mod.registerEntry();
    host::Circuit ckt(sim);
    ckt.opt.method = host::Integration::Trapezoidal;
    ckt.vsource("V1", "in", "0", host::Waveform::makePWL({{0.0, 0.0}, {1.0, 2.0}}));
    ckt.resistor("o", "0", 1.0);
    ckt.add(mod, "I1", {"in", "o"}, {0.0});
    std::vector<std::pair<double, double>> pts;
    bool ok = ckt.transient(1.0, 0.125, [&](double t, const std::vector<double> &) {
        pts.push_back({t, ckt.v("o")});
    });
    ASSERT_TRUE(ok) << ckt.failure;
    ASSERT_GE(pts.size(), 9u);
    EXPECT_EQ(pts[0].second, 0.0);
    // Starting at 2 makes the first compared difference the one between points 1 and 2.
    for (size_t i = 2; i < pts.size(); i++) {
        double t0 = pts[i - 1].first, t1 = pts[i].first;
        // From 0.125 to 0.25 the growth is 0.125 * (0.5 + 0.25) / 2 = 0.046875, which is 0.25^2 -
        // 0.125^2.
        EXPECT_NEAR(pts[i].second - pts[i - 1].second, (t1 - t0) * (2.0 * t1 + 2.0 * t0) / 2.0, 1e-12)
            << "at t = " << t1;
    }
}

// The integral's own trapezoid (idt(x, ic, 0)) on the ramp 2t: t^2 at every
// accepted point, whatever the host's integration method.
TEST(OpsCircuit, ExplicitIntegralOfARamp)
{
    for (auto method : {host::Integration::BackwardEuler, host::Integration::Trapezoidal}) {
        host::Sim sim;
        host::Module mod(registerIdtSrc, fakeInfo("idtsrc", {"in", "o"}), VKR_NEWER_RELEASE != 0);
        mod.registerEntry();
        host::Circuit ckt(sim);
        ckt.opt.method = method;
        ckt.vsource("V1", "in", "0", host::Waveform::makePWL({{0.0, 0.0}, {1.0, 2.0}}));
        ckt.resistor("o", "0", 1.0);
        // The second parameter selects idt(x, ic, 0); the first is the initial value 0.
        ckt.add(mod, "I1", {"in", "o"}, {0.0, 1.0});
        int points = 0;
        bool ok = ckt.transient(1.0, 0.125, [&](double t, const std::vector<double> &) {
            points++;
            // The trapezoid is exact for a straight line, so the steps add up to t^2 without an
            // error that depends on their size.
            EXPECT_NEAR(ckt.v("o"), t * t, 1e-12) << "at t = " << t;
        });
        ASSERT_TRUE(ok) << ckt.failure;
        EXPECT_GE(points, 9);
    }
}

namespace {

// Jacobian entries against central differences of the right-hand-side
// load, and the right-hand-side load equal to the full load's residuals.
void checkJacobian(host::Module &mod, host::Instance &inst, host::Loader &ldr, const char *what)
{
    SCOPED_TRACE(what);
    const int n = ldr.sim().numUnknowns();
    // The solution is saved because the loop below changes it; it is put back at the end so that
    // the next check starts from the same point.
    const std::vector<double> x0 = ldr.solution;
    // The assembly is cleared before every load here, so that dense() shows that load alone.
    ldr.clearAssembly();
    mod.load(inst, ldr);
    const host::DenseAssembly full = ldr.dense();
    ldr.clearAssembly();
    mod.loadRhs(inst, ldr);
    // Compared exactly and without a tolerance: both loads must do the same arithmetic for the
    // right-hand side.
    EXPECT_EQ(ldr.dense().staticRhs, full.staticRhs);
    EXPECT_EQ(ldr.dense().reactiveRhs, full.reactiveRhs);
    for (int j = 0; j < n; j++) {
        // The step grows with the unknown, and the 1 keeps it above zero when the unknown is 0.
        // For 0.3 it is 1.3e-6.
        const double h = 1e-6 * (1.0 + std::fabs(x0[j]));
        std::vector<double> fp, fm, qp, qm;
        for (double sgn : {1.0, -1.0}) {
            // Starting again from x0 leaves unknown j as the one value that differs.
            ldr.solution = x0;
            ldr.solution[j] += sgn * h;
            ldr.clearAssembly();
            mod.loadRhs(inst, ldr);
            (sgn > 0 ? fp : fm) = ldr.dense().staticRhs;
            (sgn > 0 ? qp : qm) = ldr.dense().reactiveRhs;
        }
        for (int i = 0; i < n; i++) {
            // Column j of G is the change of the static residuals per unit of unknown j, and C is
            // the same for the reactive ones. Every row is compared, so a missing entry shows as
            // well as a wrong one.
            EXPECT_NEAR(full.G(i, j), (fp[i] - fm[i]) / (2 * h), 1e-6) << "dF" << i << "/dx" << j;
            EXPECT_NEAR(full.C(i, j), (qp[i] - qm[i]) / (2 * h), 1e-6) << "dQ" << i << "/dx" << j;
        }
    }
    ldr.solution = x0;
}

} // namespace

TEST(OpsCircuit, JacobiansMatchFiniteDifferences)
{
    host::Sim sim;
    VKR_StateVar *in = sim.createNode("in");
    VKR_StateVar *o = sim.createNode("o");

    host::Module ddtMod(registerDdtCap, fakeInfo("ddtcap", {"p", "n"}), VKR_NEWER_RELEASE != 0);
    ddtMod.registerEntry();
    auto d = ddtMod.instantiate(sim, "D1");
    d->connect(0, in);
    d->connect(1, o);
    d->real(0) = 2e-6;
    // Setup comes after the ports are connected and the parameter is set, since its hooks read the
    // node variables.
    ASSERT_EQ(ddtMod.setup(*d), 1);

    host::Module idtMod(registerIdtSrc, fakeInfo("idtsrc", {"in", "o"}), VKR_NEWER_RELEASE != 0);
    idtMod.registerEntry();
    auto i0 = idtMod.instantiate(sim, "I0");
    auto i1 = idtMod.instantiate(sim, "I1");
    // The two instances differ in parameter 1, so they cover both forms of the integral at the
    // same solution.
    for (host::Instance *p : {i0.get(), i1.get()}) {
        p->connect(0, in);
        p->connect(1, o);
        p->real(0) = 0.5;
        p->real(1) = p == i1.get() ? 1.0 : 0.0;
        ASSERT_EQ(idtMod.setup(*p), 1);
    }

    host::Loader ldr(sim);
    ldr.setGetDefault(true);
    ldr.defaults[5] = 1e-3;
    ldr.defaults[7] = 4.0;
    // The loop runs over the unknowns present after the three setups, so the operators' own
    // variables get values too. They are all different (0.3, 1.0, 1.7 and so on), so the voltage
    // across the capacitor is not zero.
    for (int id = 0; id < sim.numUnknowns(); id++)
        ldr.set(id, 0.3 + 0.7 * id);

    ldr.analysisMask = sim.formMask({"tran"});
    ldr.time = 1e-3;
    checkJacobian(ddtMod, *d, ldr, "ddt");

    ldr.analysisMask = sim.formMask({"tran", "static"});
    // Time 0 and a later time are both tried with the static mask, and the Jacobian must match in
    // both.
    for (double t : {0.0, 1e-3}) {
        ldr.time = t;
        checkJacobian(idtMod, *i0, ldr, t == 0.0 ? "idt static at 0" : "idt static");
        checkJacobian(idtMod, *i1, ldr, "asserted idt static");
    }
    // Accepted at 0, then time-domain loads.
    idtMod.accept(*i0, ldr);
    idtMod.accept(*i1, ldr);
    ldr.analysisMask = sim.formMask({"tran"});
    // The loop above left the time at 1e-3, where both instances were then accepted, so this load
    // is a step of 1e-3 from stored history.
    ldr.time = 2e-3;
    checkJacobian(idtMod, *i0, ldr, "idt integrating");
    checkJacobian(idtMod, *i1, ldr, "idt explicit");

    // The instances are destroyed by hand while the simulator and their modules still exist.
    ddtMod.destroy(*d);
    idtMod.destroy(*i0);
    idtMod.destroy(*i1);
}
