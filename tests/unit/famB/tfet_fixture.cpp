/*
 * Looks a build up by name in a table filled on first use, then wires one instance of it to four
 * host nodes and a loader. A test sets the solution, runs a full or a right-hand-side load, and
 * reads the loader's batches or the output slots. Setup has to come before any load, and both
 * loads start from an emptied loader, so what is read belongs to the last load alone. The Jacobian
 * check joins these steps: one full load gives the entries, pairs of right-hand-side loads give
 * the differences.
 */
#include "tfet_fixture.h"
#if VKR_NEWER_RELEASE

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "vkr/module.h"

namespace famb {

namespace {
template <class F>
BuildRef ref(const char *name) {
    using LS = vkr::tmpl::LocalState<F>;
    // The two lambdas cast pPrivate to this build's own LocalState without a check, so a row's
    // flag and cache may only be used on an instance of the same build that has its private state.
    return {name,
            &vkr::tfet::Module<F>::registerModule,
            F::kBuild,
            topologyOf(F::kBuild),
            static_cast<int>(F::staticRhs.size()),
            static_cast<int>(F::reactiveRhs.size()),
            static_cast<int>(F::staticJac.size()),
            static_cast<int>(F::reactiveJac.size()),
            [](VKR_DeviceInst *i) { return &static_cast<LS *>(i->pPrivate)->execInvarFlag; },
            [](VKR_DeviceInst *i) { return static_cast<LS *>(i->pPrivate)->held.data(); },
            sizeof(LS)};
}
}  // namespace

const std::vector<BuildRef> &allBuilds() {
    static const std::vector<BuildRef> all = {
        ref<Frame_B138>("B138"), ref<Frame_B143>("B143"), ref<Frame_B144>("B144"),
        ref<Frame_B145>("B145"), ref<Frame_B146>("B146"), ref<Frame_B147>("B147"),
        ref<Frame_B229>("B229"), ref<Frame_B230>("B230"), ref<Frame_B133>("B133"),
        ref<Frame_B134>("B134"), ref<Frame_B139>("B139"), ref<Frame_B148>("B148"),
        ref<Frame_B149>("B149"),
    };
    return all;
}

const BuildRef &buildRef(const std::string &name) {
    for (const BuildRef &b : allBuilds())
        if (b.name == name) return b;
    throw std::invalid_argument("no tunnelling transistor build " + name);
}

// These counts have to agree with the rest of the fixture: 36 reals for Params::r, four ports in
// the order of the connect calls, and two auxiliary variables because brId reads index 1.
host::ModuleInfo moduleInfo(const std::string &build) {
    host::ModuleInfo mi;
    mi.build = build;
    mi.model = build;
    mi.config = "tunnelling_transistor";
    mi.numReal = 36;
    mi.numInt = 1;
    mi.ports = {"d", "g", "s", "b"};
    mi.aux = 2;
    return mi;
}

Params baseParams() {
    // The array starts zeroed, so positions not assigned below, such as 1, 2, 13 and 34, stay 0.
    Params p;
    auto &r = p.r;
    r[0] = 1.0;          // multiplicity
    r[3] = 0.0;          // temperature exponent
    r[4] = -0.05;        // source level offset
    r[5] = 1e-14;        // trap-assisted current scale
    r[6] = 0.6;          // band gap
    r[7] = 1.0;          // permittivity ratio of the natural length
    r[8] = 1.0;
    r[9] = 1.0;          // oxide capacitance factor
    r[10] = 0.5;         // alloy fraction
    r[11] = 1.0;         // trap factor
    r[12] = 1.0;         // smoothing coefficient at 300 K
    r[14] = 1e-16;       // gate-charge factor
    r[15] = 0.05;        // relative tunnelling mass
    r[16] = 9.109e-31;   // mass unit
    r[17] = 2e-16;       // linear gate capacitance of B139
    r[22] = 1e20;        // trap density
    r[23] = 1e18;        // time-factor divisor
    r[24] = 0.1;         // threshold offset
    r[25] = 0.05;        // drain coefficient of the threshold
    r[26] = 1e-15;       // lifetime factor
    r[30] = 1.0;         // surface-potential exponent factor
    r[31] = 300.0;       // temperature
    r[32] = 6e-9;        // oxide thickness
    r[33] = 1e-8;        // channel thickness
    r[35] = 1e-6;        // width
    return p;
}

Tfet::Tfet(const std::string &build, const Params &p, bool setupNow) : ref(buildRef(build)) {
    module = std::make_unique<host::Module>(ref.reg, moduleInfo(build), true, "famB");
    module->clonePrivateInfo = &VKR_ClonePrivateInfo;
    inst = module->instantiate(sim, "X1");
    inst->setReals(p.reals());
    inst->integer(0) = p.polarity;
    d = sim.createNode("d");
    g = sim.createNode("g");
    s = sim.createNode("s");
    b = sim.createNode("b");
    inst->connect(0, d);
    inst->connect(1, g);
    inst->connect(2, s);
    inst->connect(3, b);
    ldr = std::make_unique<host::Loader>(sim);
    // Setup comes last, once parameters, polarity and connections are in the instance; with
    // setupNow false the caller has to run it before any load.
    if (setupNow) setup();
}

Tfet::~Tfet() {
    // An instance without private state, or one the test has already destroyed, is left alone, so
    // destroy does not run twice.
    if (inst && inst->raw()->pPrivate && !inst->destroyed) module->destroy(*inst);
}

// ASSERT_EQ only returns from this function, so after a failed setup the constructor and the test
// still carry on.
void Tfet::setup() { ASSERT_EQ(module->setup(*inst), 1); }

int Tfet::brId() const { return host::Sim::idOf(inst->raw()->pAuxVars[1]); }

std::vector<int> Tfet::unknowns() const {
    return {host::Sim::idOf(g), host::Sim::idOf(s), host::Sim::idOf(d), host::Sim::idOf(b), brId()};
}

void Tfet::bias(double vd, double vg, double vs, double vb, double ibr) {
    ldr->set(d, vd);
    ldr->set(g, vg);
    ldr->set(s, vs);
    ldr->set(b, vb);
    if (brId() >= 0) ldr->set(brId(), ibr);
}

void Tfet::load() {
    // Records are cleared because batch() accepts exactly one batch per slot, and the assembly so
    // that the dense matrices hold this load alone.
    ldr->clearRecords();
    ldr->clearAssembly();
    module->load(*inst, *ldr);
}

void Tfet::loadRhs() {
    ldr->clearRecords();
    ldr->clearAssembly();
    module->loadRhs(*inst, *ldr);
}

std::vector<double> Tfet::batch(int slot) const {
    const auto bs = ldr->batchesOf(slot);
    if (bs.size() != 1) {
        ADD_FAILURE() << bs.size() << " batches in slot " << slot;
        return {};
    }
    return bs[0]->values;
}

double Tfet::rv(int i) {
    OutVarDesc dsc{nullptr, VKR_OUTVAR_REAL, {}, i, {}};
    OutVarValue v{};
    module->desc()->getOutVarInfo(1, &dsc, &v, raw());
    return v.value.real;
}

std::array<double, kNumRV> Tfet::rvs() {
    std::array<double, kNumRV> out{};
    for (int i = 0; i < kNumRV; ++i) out[i] = rv(i);
    return out;
}

void expectJacobianMatchesDifferences(Tfet &t, double relTol) {
    t.load();
    const host::DenseAssembly A = t.ldr->dense();
    const std::vector<int> cols = t.unknowns();
    std::vector<int> rows = cols;
    for (int j : cols) {
        ASSERT_GE(j, 0);
        const double x0 = t.ldr->sol(j);
        // The step follows the value but has a floor: 1 V gives 1e-6, and 0 V gives 5e-8 instead
        // of a zero divisor.
        const double h = 1e-6 * std::max(std::fabs(x0), 0.05);
        t.ldr->set(j, x0 + h);
        t.loadRhs();
        const host::DenseAssembly up = t.ldr->dense();
        t.ldr->set(j, x0 - h);
        t.loadRhs();
        const host::DenseAssembly dn = t.ldr->dense();
        // Restored before the next column, so one unknown is moved at a time and the caller gets
        // its bias back.
        t.ldr->set(j, x0);
        for (int r : rows) {
            double maxG = 0.0, maxC = 0.0;
            for (int c : cols) {
                maxG = std::max(maxG, std::fabs(A.G(r, c)));
                maxC = std::max(maxC, std::fabs(A.C(r, c)));
            }
            const double fdG = (up.F(r) - dn.F(r)) / (2 * h);
            const double fdC = (up.Q(r) - dn.Q(r)) / (2 * h);
            // Subtracting two row sums leaves round-off from the row's largest terms, so a
            // thousandth of the largest entry joins the tolerance: with relTol 1e-6 and a maximum
            // of 1, a zero entry may be off by 1e-9. The last constant keeps the bound above zero
            // for an all-zero row.
            EXPECT_NEAR(A.G(r, j), fdG, relTol * (std::fabs(fdG) + 1e-3 * maxG) + 1e-24)
                << t.ref.name << " static row " << t.sim.unknown(r).name << " col " << t.sim.unknown(j).name;
            EXPECT_NEAR(A.C(r, j), fdC, relTol * (std::fabs(fdC) + 1e-3 * maxC) + 1e-32)
                << t.ref.name << " reactive row " << t.sim.unknown(r).name << " col "
                << t.sim.unknown(j).name;
        }
    }
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

::testing::AssertionResult sameBits(const std::vector<double> &a, const std::vector<double> &b) {
    // Sizes are compared first so that b[i] stays in range below; two empty vectors count as
    // equal.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i], b[i]))
            return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

}  // namespace famb

#endif
