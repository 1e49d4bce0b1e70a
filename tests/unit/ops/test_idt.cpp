// The integral operators on their own: creation, argument list and nodal
// info, stamps, every argument setter in every analysis, the derivative
// setters, y's own loads by load type, idtmod wrapping with its step and
// discontinuity requests, accept, reset, noise, clone and destroy.
#include <cmath>
#include <cstring>
#include <limits>

#include "ops_fixture.h"
#include "vkr/idt.h"
#include "vkr/memory.h"

using opstest::Load;
using opstest::OpsTest;
using opstest::sameBits;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// (slot, value) pairs of the loads, for compact expectations.
using SV = std::vector<std::pair<int, double>>;

class Idt : public OpsTest {
public:
    void SetUp() override
    {
        OpsTest::SetUp();
        op = VKR_createOpBranch_idt("_opidt0", di());
        ASSERT_NE(op, nullptr);
        VKR_idtFinalizeTopology(op, data(), 0);
        VKR_idtSetStamp(op, data());
        y = op->_branchVar;
        ASSERT_NE(y, nullptr);
        dh = VKR_getDerivDoubletOpBranch_idt(op, a, nullptr, VKR_PLAIN_ENTRY, 0, data());
        tran();
        clearLoads();
    }
    void TearDown() override { VKR_destroyOpBranch_idt(op); }

    void tran() { ldr->analysisMask = mask({"tran"}); }
    void tranOp() { ldr->analysisMask = mask({"tran", "static"}); }
    void ac() { ldr->analysisMask = mask({"ac"}); }

    SV got() const
    {
        SV out;
        for (const Load &l : loads())
            out.push_back({l.slot, l.value});
        return out;
    }
    // An accepted point at time t with y = value and integrand x.
    void accepted(double t, double value, double x)
    {
        tran();
        ldr->time = t;
        ldr->set(y, value);
        VKR_idtSetArg2(op, L(), x);
        VKR_idtAcceptTimePoint(op, L());
        clearLoads();
    }
    const host::Stamp *st(VKR_StampHandle h) const { return host::Stamp::from(h); }

    VKR_OpBranch_idt *op = nullptr;
    VKR_StateVar *y = nullptr;
    VKR_StampHandle dh = nullptr;
};

// Captures the nodal info the operator hands to the host.
VKR_NodalInfo *g_lastInfo = nullptr;
void (*g_hostCreate)(const char *, const char *, int32_t *, int32_t, VKR_NodalInfo *, void *) = nullptr;
void captureCreate(const char *inst, const char *var, int32_t *id, int32_t two, VKR_NodalInfo *info,
                   void *data)
{
    g_lastInfo = info;
    g_hostCreate(inst, var, id, two, info, data);
}

} // namespace

TEST_F(Idt, CreatedWithHistoryCleared)
{
    host::InstanceSpec spec2;
    spec2.name = "X2";
    host::Instance inst2(sim, nullptr, spec2);
    inst2.raw()->instFlags = 0x1;
    VKR_OpBranch_idt *p = VKR_createOpBranch_idt("_opidt3", inst2.raw());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(inst2.raw()->instFlags, 0x3); // bit 1 added, bit 0 kept
    EXPECT_STREQ(p->name, "_opidt3");
    EXPECT_EQ(p->inst, inst2.raw());
    EXPECT_EQ(p->_branchVar, nullptr);
    EXPECT_EQ(p->_prevVal, 0.0);
    EXPECT_EQ(p->_prevF, 0.0);
    EXPECT_EQ(p->_prevTime, -1.0);
    EXPECT_EQ(p->_loadType, NO_LOAD);
    EXPECT_EQ(p->_cacheF, 0.0);
    EXPECT_EQ(p->_scale, 1.0);
    EXPECT_EQ(p->_initVal, 0.0);
    EXPECT_EQ(p->_heldVal, 0.0);
    EXPECT_EQ(p->_modulus, 0.0);
    EXPECT_EQ(p->_offset, 0.0);
    EXPECT_EQ(p->_timeReversed, 0);
    EXPECT_EQ(p->_staticMask, mask({"static"}));
    EXPECT_EQ(p->_acNoiseMask, mask({"ac", "noise"}));
    EXPECT_EQ(p->_numArgs, 0);
    EXPECT_EQ(p->_pArgs, nullptr);
    // No solution variable yet: the value read back is 0 without asking.
    long calls = ldr->getSolCalls;
    EXPECT_EQ(VKR_IBR_idt(p, L()), 0.0);
    EXPECT_EQ(ldr->getSolCalls, calls);
    EXPECT_EQ(VKR_IBR_idt(nullptr, L()), 0.0);
    EXPECT_EQ(VKR_getBranchVar_idt(nullptr), nullptr);
    VKR_destroyOpBranch_idt(p);
}

TEST_F(Idt, ArgumentListBecomesNodalInfo)
{
    g_hostCreate = sim.raw().pCreateSystemVar;
    sim.raw().pCreateSystemVar = &captureCreate;

    VKR_OpBranch_idt *p = VKR_createOpBranch_idt("_opidt1", di());
    VKR_idtSetArgInfo(p, 2, a, b);
    EXPECT_EQ(p->_numArgs, 2);
    ASSERT_NE(p->_pArgs, nullptr);
    EXPECT_EQ(p->_pArgs[0], a);
    EXPECT_EQ(p->_pArgs[1], b);
    g_lastInfo = nullptr;
    VKR_idtFinalizeTopology(p, data(), 1);
    ASSERT_NE(p->_branchVar, nullptr);
    EXPECT_STREQ(p->_branchVar->svName, "X1._opidt1");
    ASSERT_NE(g_lastInfo, nullptr);
    EXPECT_EQ(g_lastInfo->kind, 1);
    EXPECT_EQ(g_lastInfo->count, 2);
    EXPECT_EQ(g_lastInfo->pVars, p->_pArgs);
    const host::Unknown &u = sim.unknown(p->_branchVar->svId);
    ASSERT_TRUE(u.hasNodalInfo);
    EXPECT_EQ(u.nodalIds, (std::vector<int32_t>{a->svId, b->svId}));
    // The nodal info and the argument list it points to are the host's now.
    VKR_destroyOpBranch_idt(p);

    // No argument list: no nodal info.
    VKR_OpBranch_idt *q = VKR_createOpBranch_idt("_opidt2", di());
    VKR_idtSetArgInfo(q, 0);
    EXPECT_EQ(q->_numArgs, 0);
    EXPECT_EQ(q->_pArgs, nullptr);
    g_lastInfo = reinterpret_cast<VKR_NodalInfo *>(1);
    VKR_idtFinalizeTopology(q, data(), 0);
    EXPECT_EQ(g_lastInfo, nullptr);
    EXPECT_FALSE(sim.unknown(q->_branchVar->svId).hasNodalInfo);
    VKR_destroyOpBranch_idt(q);

    sim.raw().pCreateSystemVar = g_hostCreate;
}

TEST_F(Idt, StampRequests)
{
    const host::Stamp *rhs = st(op->_rhsStamp), *q = st(op->_qRhsStamp), *d = st(op->_diagStamp);
    EXPECT_EQ(rhs->kind, host::StampKind::StaticRhs);
    EXPECT_EQ(q->kind, host::StampKind::ReactiveRhs);
    EXPECT_EQ(d->kind, host::StampKind::Doublet);
    EXPECT_EQ(rhs->args[0], y);
    EXPECT_EQ(rhs->args[1], nullptr);
    EXPECT_EQ(rhs->flag, 0);
    EXPECT_EQ(q->args[0], y);
    EXPECT_EQ(q->flag, 0);
    EXPECT_EQ(d->args[0], y);
    EXPECT_EQ(d->args[1], y);
    EXPECT_EQ(d->args[2], nullptr);
    EXPECT_EQ(d->target, 2);
    EXPECT_EQ(d->depKind, 0);
    EXPECT_EQ(rhs->seq + 1, q->seq);
    EXPECT_EQ(q->seq + 1, d->seq);
    const host::Stamp *dep = st(dh);
    EXPECT_EQ(dep->args[0], y);
    EXPECT_EQ(dep->args[1], a);
    EXPECT_EQ(dep->target, 0);
    const host::Stamp *dep2 = st(VKR_getDerivDoubletOpBranch_idt(op, a, b, 4, 1, data()));
    EXPECT_EQ(dep2->args[2], b);
    EXPECT_EQ(dep2->target, 4);
    EXPECT_EQ(dep2->depKind, 1);
    EXPECT_DEATH(VKR_idtFinalizeTopology(op, data(), 0), "pOp->_branchVar == 0");
}

// idt(x, ic) holds y at ic in "static" analyses; at exactly time zero (also
// a negative zero) the full load adds the reactive terms so that the
// transient starts from a consistent charge.
TEST_F(Idt, InitialConditionInStaticAnalyses)
{
    ldr->set(y, 0.5);
    struct Case {
        double time;
        bool reactive;
    } cases[] = {{0.0, true}, {-0.0, true}, {1e-9, false}, {-1e-300, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        tranOp();
        ldr->time = c.time;
        clearLoads();
        VKR_idtSetArg3(op, L(), 4.0, 1.5);
        EXPECT_EQ(op->_loadType, IC_LOAD);
        EXPECT_EQ(op->_cacheF, 4.0);
        VKR_idtSetArg_dwrt(op, dh, 2.0, L());   // the integrand does not enter
        VKR_idtSetArgIC_dwrt(op, dh, 2.0, L()); // the initial condition does
        VKR_idtGenericLoad(op, L());
        SV full = {{1, -1.5}, {4, -2.0}, {1, 0.5}, {4, 1.0}};
        if (c.reactive) {
            full.push_back({2, 0.5});
            full.push_back({6, 1.0});
        }
        EXPECT_EQ(got(), full);
        clearLoads();
        VKR_idtGenericLoadRHS(op, L());
        SV rhs = {{1, 0.5}};
        if (c.reactive)
            rhs.push_back({2, 0.5});
        EXPECT_EQ(got(), rhs);
        EXPECT_EQ(VKR_IBR_idt(op, L()), 0.5);
    }
}

TEST_F(Idt, IntegratingRowInTimeDomain)
{
    ldr->set(y, 0.5);
    ldr->time = 1e-6;
    for (auto setArg : {+[](VKR_OpBranch_idt *p, VKR_ContribLoader *l) { VKR_idtSetArg2(p, l, 4.0); },
                        +[](VKR_OpBranch_idt *p, VKR_ContribLoader *l) { VKR_idtSetArg3(p, l, 4.0, 9.0); }}) {
        for (bool acAnalysis : {false, true}) {
            SCOPED_TRACE(acAnalysis);
            acAnalysis ? ac() : tran();
            clearLoads();
            setArg(op, L());
            EXPECT_EQ(op->_loadType, INTEGRATE_LOAD);
            VKR_idtSetArg_dwrt(op, dh, 2.0, L());
            VKR_idtSetArgIC_dwrt(op, dh, 2.0, L());
            VKR_idtGenericLoad(op, L());
            EXPECT_EQ(got(), (SV{{1, -4.0}, {4, -2.0}, {2, 0.5}, {6, 1.0}}));
            const std::vector<Load> l = loads();
            EXPECT_EQ(l[0].stamp, st(op->_rhsStamp));
            EXPECT_EQ(l[1].stamp, st(dh));
            EXPECT_EQ(l[2].stamp, st(op->_qRhsStamp));
            EXPECT_EQ(l[3].stamp, st(op->_diagStamp));
        }
    }
}

// The host's integral scale replaces the scale only when it is positive.
TEST_F(Idt, ScaleRule)
{
    ldr->setGetDefault(true);
    ldr->set(y, 2.0);
    struct Case {
        double answer, scale;
    } cases[] = {{3.0, 3.0}, {0.0, 3.0}, {-1.0, 3.0}, {kNaN, 3.0}, {0.5, 0.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        ldr->defaults[7] = c.answer;
        clearLoads();
        VKR_idtSetArg2(op, L(), 2.0);
        VKR_idtSetArg_dwrt(op, dh, 1.0, L());
        VKR_idtGenericLoad(op, L());
        EXPECT_EQ(got(), (SV{{1, -c.scale * 2.0}, {4, -c.scale}, {2, c.scale * 2.0}, {6, c.scale}}));
    }
    ldr->setGetDefault(false);
    VKR_idtSetArg2(op, L(), 2.0);
    EXPECT_EQ(op->_scale, 0.5);
}

TEST_F(Idt, AssertedFormInEachAnalysis)
{
    ldr->set(y, 0.25);
    ldr->time = 0.0;
    struct Case {
        const char *what;
        void (Idt::*analysis)();
        double assertVal;
        int loadType;
        SV argLoads;
        SV ownLoads; // full load at time 0
    } cases[] = {
        {"static", &Idt::tranOp, 1.0, IC_LOAD_NO_Q, {{1, -1.5}}, {{1, 0.25}, {4, 1.0}}},
        {"asserted", &Idt::tran, 1.0, IC_LOAD, {{1, -1.5}}, {{1, 0.25}, {4, 1.0}, {2, 0.25}, {6, 1.0}}},
        {"asserted by NaN", &Idt::tran, kNaN, IC_LOAD, {{1, -1.5}}, {{1, 0.25}, {4, 1.0}, {2, 0.25}, {6, 1.0}}},
        {"ac", &Idt::ac, 0.0, INTEGRATE_LOAD, {{1, -4.0}}, {{2, 0.25}, {6, 1.0}}},
        {"explicit", &Idt::tran, 0.0, EXPLICIT_LOAD, {{1, -0.0}}, {{1, 0.25}, {4, 1.0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        (this->*c.analysis)();
        clearLoads();
        VKR_idtSetArg4(op, L(), 4.0, 1.5, c.assertVal);
        EXPECT_EQ(op->_loadType, c.loadType);
        EXPECT_EQ(got(), c.argLoads);
        ASSERT_EQ(loads().size(), 1u);
        EXPECT_TRUE(sameBits(loads()[0].value, c.argLoads[0].second));
        clearLoads();
        VKR_idtGenericLoad(op, L());
        EXPECT_EQ(got(), c.ownLoads);
    }
}

// Explicit trapezoid step from the last accepted point: value 2 and
// integrand 4 accepted at 1e-9, x = 6 at 2e-9.
TEST_F(Idt, ExplicitTrapezoidStep)
{
    accepted(1e-9, 2.0, 4.0);
    EXPECT_EQ(op->_prevVal, 2.0);
    EXPECT_EQ(op->_prevF, 4.0);
    EXPECT_EQ(op->_prevTime, 1e-9);

    ldr->time = 2e-9;
    ldr->set(y, 7.0);
    VKR_idtSetArg4(op, L(), 6.0, 0.0, 0.0);
    EXPECT_EQ(op->_loadType, EXPLICIT_LOAD);
    EXPECT_EQ(op->_heldVal, 2.0 + 0.5e-9 * 10.0);
    EXPECT_DOUBLE_EQ(op->_heldVal, 2.000000005);
    VKR_idtSetArg_dwrt(op, dh, 3.0, L());
    VKR_idtSetArgIC_dwrt(op, dh, 3.0, L());
    EXPECT_EQ(got(), (SV{{1, -op->_heldVal}, {4, -0.5 * 1e-9 * 3.0}}));
    // The module reads the solution; the accept commits the held value.
    EXPECT_EQ(VKR_IBR_idt(op, L()), 7.0);
    VKR_idtAcceptTimePoint(op, L());
    EXPECT_EQ(op->_prevVal, 2.0 + 0.5e-9 * 10.0);
    EXPECT_EQ(op->_prevF, 6.0);
    EXPECT_EQ(op->_prevTime, 2e-9);

    // A load at the accepted time itself: no step, derivative -0 * d.
    for (double d : {2.0, -2.0, 0.0}) {
        SCOPED_TRACE(d);
        clearLoads();
        VKR_idtSetArg4(op, L(), 6.0, 0.0, 0.0);
        EXPECT_EQ(op->_heldVal, 2.0 + 0.5e-9 * 10.0);
        VKR_idtSetArg_dwrt(op, dh, d, L());
        ASSERT_EQ(loads().size(), 2u);
        EXPECT_TRUE(sameBits(loads()[1].value, -0.0 * d));
    }
}

// Before the first accepted point there is no history: the explicit forms
// must not integrate over the step from the reset marker (time -1).
TEST_F(Idt, NoIntegrationBeforeFirstAcceptedPoint)
{
    ASSERT_EQ(op->_prevTime, -1.0);
    ldr->time = 1e-9;
    VKR_idtSetArg4(op, L(), 6.0, 0.0, 0.0);
    EXPECT_EQ(op->_loadType, EXPLICIT_LOAD);
    EXPECT_EQ(op->_heldVal, 0.0); // not 0.5 * (1e-9 + 1) * 6
    VKR_idtSetArg_dwrt(op, dh, 1.0, L());
    ASSERT_EQ(loads().size(), 2u);
    EXPECT_TRUE(sameBits(loads()[0].value, -0.0));
    EXPECT_TRUE(sameBits(loads()[1].value, -0.0));

    // idtmod, with and without branch variable: the prediction is the
    // accepted value, no wrap and no step request.
    ldr->setReportCrossViolation(true);
    ldr->setRequestIntStep(false);
    for (int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        clearLoads();
        VKR_idtSetArgMod(op, flag, L(), 6.0, 0.0, 1.0, 0.0);
        EXPECT_EQ(op->_heldVal, 0.0);
        EXPECT_TRUE(ldr->crossViolations.empty());
        EXPECT_TRUE(ldr->discontinuities.empty());
    }

    // After a reset the kept value is held, not integrated further.
    accepted(1.0, 2.0, 4.0);
    VKR_idtReset(op);
    ldr->time = 3.0;
    VKR_idtSetArg4(op, L(), 6.0, 0.0, 0.0);
    EXPECT_EQ(op->_heldVal, 2.0);
}

TEST_F(Idt, DerivativeSettersByLoadType)
{
    op->_scale = 3.0;
    op->_prevTime = 1.0;
    ldr->time = 3.0;
    struct Case {
        int loadType;
        SV argDeriv, icDeriv; // loads for a derivative of 2
    } cases[] = {
        {IC_LOAD, {}, {{4, -2.0}}},
        {IC_LOAD_NO_Q, {}, {{4, -2.0}}},
        {INTEGRATE_LOAD, {{4, -6.0}}, {}},
        {IDTMOD_LOAD, {{4, -6.0}}, {}},
        {IDTMOD_IC_LOAD, {}, {{4, -2.0}}},
        {EXPLICIT_LOAD, {{4, -2.0}}, {}}, // -0.5 * (3 - 1) * 2
        {IDTMOD_BRANCHLESS_LOAD, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loadType);
        op->_loadType = c.loadType;
        clearLoads();
        VKR_idtSetArg_dwrt(op, dh, 2.0, L());
        EXPECT_EQ(got(), c.argDeriv);
        clearLoads();
        VKR_idtSetArgIC_dwrt(op, dh, 2.0, L());
        EXPECT_EQ(got(), c.icDeriv);
    }

    // Derivatives must follow an argument setter of the same load.
    op->_loadType = NO_LOAD;
    EXPECT_DEATH(VKR_idtSetArg_dwrt(op, dh, 1.0, L()),
                 "pOp->_loadType == IC_LOAD \\|\\| pOp->_loadType == IC_LOAD_NO_Q \\|\\| "
                 "pOp->_loadType == IDTMOD_IC_LOAD \\|\\| pOp->_loadType == IDTMOD_BRANCHLESS_LOAD");
    EXPECT_DEATH(VKR_idtSetArgIC_dwrt(op, dh, 1.0, L()), "pOp->_loadType != NO_LOAD");
}

TEST_F(Idt, OwnTermsByLoadType)
{
    op->_scale = 3.0;
    ldr->set(y, 2.0);
    const SV reactive = {{2, 6.0}, {6, 3.0}};
    const SV held = {{1, 2.0}, {4, 1.0}};
    struct Case {
        int loadType;
        double time;
        SV full;
    } cases[] = {
        {NO_LOAD, 0.5, reactive},
        {INTEGRATE_LOAD, 0.5, reactive},
        {IDTMOD_LOAD, 0.5, reactive},
        {IC_LOAD, 0.5, held},
        {IC_LOAD, 0.0, {{1, 2.0}, {4, 1.0}, {2, 6.0}, {6, 3.0}}},
        {IC_LOAD_NO_Q, 0.0, held},
        {IDTMOD_IC_LOAD, 0.0, held},
        {EXPLICIT_LOAD, 0.0, held},
        {IDTMOD_BRANCHLESS_LOAD, 0.0, held},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.loadType << " at " << c.time);
        op->_loadType = c.loadType;
        ldr->time = c.time;
        clearLoads();
        VKR_idtGenericLoad(op, L());
        EXPECT_EQ(got(), c.full);
        clearLoads();
        VKR_idtGenericLoadRHS(op, L());
        SV rhs;
        for (const auto &e : c.full)
            if (e.first == 1 || e.first == 2)
                rhs.push_back(e);
        EXPECT_EQ(got(), rhs);
    }
}

TEST(IdtWrap, ModValue)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v, m, o, want;
    } cases[] = {
        {7, 5, 0, 2},     {-1, 5, 0, 4},  {5, 5, 0, 0},       {0, 5, 0, 0},   {2.5, 5, 0, 2.5},
        {3, 0, 0, 0},     {-3, 0, 0, 0},  {3, -1, 0, 0},      {12, 5, 2, 2},  {0.5, 1, 2, 2.5},
        {-7, 5, -2, -2},  {1.5, 1, -0.5, -0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " mod " << c.m << " from " << c.o);
        EXPECT_EQ(getModValue(c.v, c.m, c.o), c.want);
    }
    EXPECT_TRUE(std::isnan(getModValue(kNaN, 5, 0)));
    EXPECT_TRUE(std::isnan(getModValue(inf, 5, 0)));
    EXPECT_EQ(getModValue(inf, 0, 0), 0.0);
}

TEST_F(Idt, ModularInStaticAndAcAnalyses)
{
    ldr->set(y, 0.75);
    for (int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        tranOp();
        ldr->time = 0.0;
        clearLoads();
        VKR_idtSetArgMod(op, flag, L(), 3.0, 7.0, 5.0, 0.0);
        EXPECT_EQ(op->_loadType, flag ? IC_LOAD : IDTMOD_IC_LOAD);
        EXPECT_EQ(op->_cacheF, 3.0);
        EXPECT_EQ(op->_modulus, 5.0);
        EXPECT_EQ(op->_offset, 0.0);
        VKR_idtSetArgIC_dwrt(op, dh, 1.0, L());
        VKR_idtGenericLoad(op, L());
        SV want = {{1, -2.0}, {4, -1.0}, {1, 0.75}, {4, 1.0}};
        if (flag) { // IC_LOAD at time 0 carries the reactive terms too
            want.push_back({2, 0.75});
            want.push_back({6, 1.0});
        }
        EXPECT_EQ(got(), want);
        EXPECT_EQ(VKR_IBR_idt(op, L()), 0.75);

        ac();
        clearLoads();
        VKR_idtSetArgMod(op, flag, L(), 3.0, 7.0, 5.0, 0.0);
        EXPECT_EQ(op->_loadType, INTEGRATE_LOAD);
        EXPECT_EQ(got(), (SV{{1, -3.0}}));
    }
}

// Value 1 and integrand 3 accepted at 0, modulus 5: at t = 1 the trapezoid
// prediction is 1 + 0.5 * (x + 3).
TEST_F(Idt, ModularWithoutBranchVariable)
{
    accepted(0.0, 1.0, 3.0);
    EXPECT_EQ(op->_initVal, 1.0);
    ldr->setRequestIntStep(false);
    ldr->setReportCrossViolation(true);
    ldr->set(y, 1.0);
    ldr->time = 1.0;

    VKR_idtSetArgMod(op, 0, L(), 3.0, 0.0, 5.0, 0.0);
    EXPECT_EQ(op->_loadType, IDTMOD_BRANCHLESS_LOAD);
    EXPECT_EQ(op->_heldVal, 4.0);
    EXPECT_EQ(got(), (SV{{1, -1.0}})); // y stays at the value accepted at time 0
    EXPECT_EQ(VKR_IBR_idt(op, L()), 4.0);
    EXPECT_TRUE(ldr->discontinuities.empty());
    // The increment 3 exceeds a quarter modulus: a time point is asked for.
    ASSERT_EQ(ldr->crossViolations.size(), 1u);
    EXPECT_EQ(ldr->crossViolations[0].a, 0);
    EXPECT_EQ(ldr->crossViolations[0].b, 0);
    EXPECT_EQ(ldr->crossViolations[0].inst, di());
    EXPECT_EQ(ldr->crossViolations[0].time, 0.0 + 0.945321 * (0.5 * 5.0 / 6.0));

    // A wrapped prediction reports a discontinuity of kind 2 on y.
    ldr->clearRecords();
    VKR_idtSetArgMod(op, 0, L(), 5.0, 0.0, 5.0, 0.0);
    EXPECT_EQ(op->_heldVal, 0.0);
    ASSERT_EQ(ldr->discontinuities.size(), 1u);
    EXPECT_EQ(ldr->discontinuities[0].zero, 0);
    EXPECT_EQ(ldr->discontinuities[0].kind, 2);
    EXPECT_EQ(ldr->discontinuities[0].var, y);
    EXPECT_EQ(ldr->discontinuities[0].inst, di());

    // Commit: the held value becomes the history; y's initial value stays.
    VKR_idtAcceptTimePoint(op, L());
    EXPECT_EQ(op->_prevVal, 0.0);
    EXPECT_EQ(op->_prevTime, 1.0);
    EXPECT_EQ(op->_initVal, 1.0);
    EXPECT_TRUE(ldr->intSteps.empty());
}

TEST_F(Idt, ModularWithBranchVariable)
{
    accepted(0.0, 1.0, 3.0);
    ldr->time = 1.0;

    // Without pRequestIntStep: the wrapped prediction is loaded explicitly.
    ldr->setRequestIntStep(false);
    VKR_idtSetArgMod(op, 1, L(), 5.0, 0.0, 5.0, 0.0);
    EXPECT_EQ(op->_loadType, EXPLICIT_LOAD);
    EXPECT_EQ(op->_heldVal, 0.0);
    EXPECT_TRUE(sameBits(loads().at(0).value, -0.0));
    EXPECT_EQ(ldr->discontinuities.size(), 1u);
    VKR_idtSetArg_dwrt(op, dh, 1.0, L());
    EXPECT_EQ(loads().at(1).value, -0.5);

    // With pRequestIntStep: the host integrates, the value read back is y
    // wrapped; a jump of more than half the modulus is a discontinuity.
    ldr->setRequestIntStep(true);
    struct Case {
        double y, held;
        size_t reports;
    } cases[] = {{6.5, 1.5, 0}, {9.0, 4.0, 1}, {-0.5, 4.5, 1}, {3.0, 3.0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.y);
        ldr->clearRecords();
        ldr->set(y, c.y);
        VKR_idtSetArgMod(op, 1, L(), 5.0, 0.0, 5.0, 0.0);
        EXPECT_EQ(op->_loadType, IDTMOD_LOAD);
        EXPECT_EQ(op->_heldVal, c.held);
        EXPECT_EQ(got(), (SV{{1, -5.0}}));
        EXPECT_EQ(ldr->discontinuities.size(), c.reports);
        EXPECT_EQ(VKR_IBR_idt(op, L()), c.held);
    }

    // The accept asks the host for the integration step of the wrap.
    ldr->clearRecords();
    VKR_idtAcceptTimePoint(op, L());
    ASSERT_EQ(ldr->intSteps.size(), 1u);
    const host::IntStepRequest &r = ldr->intSteps[0];
    EXPECT_EQ(r.a, 1);
    EXPECT_EQ(r.b, 1);
    EXPECT_EQ(r.var, y);
    EXPECT_EQ(r.inst, di());
    EXPECT_EQ(r.zero, 0.0);
    EXPECT_EQ(r.modulus, 5.0);
    EXPECT_EQ(r.offset, 0.0);
    EXPECT_EQ(op->_prevVal, 3.0);

    // Modulus 0: no request.
    ldr->clearRecords();
    VKR_idtSetArgMod(op, 1, L(), 5.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(op->_loadType, IDTMOD_LOAD);
    VKR_idtAcceptTimePoint(op, L());
    EXPECT_TRUE(ldr->intSteps.empty());

    // A type-4 load accepted by a loader without the slot is a consistency failure.
    VKR_idtSetArgMod(op, 1, L(), 5.0, 0.0, 5.0, 0.0);
    ldr->setRequestIntStep(false);
    EXPECT_DEATH(VKR_idtAcceptTimePoint(op, L()), "ldr->pRequestIntStep");
}

TEST_F(Idt, ModularStepHookAndTimeReversal)
{
    ldr->setReportCrossViolation(true);
    ldr->setRequestIntStep(false);
    accepted(2.0, 0.0, 1.0);
    ldr->time = 3.0; // increment 0.5 * 1 * (1 + 1) = 1 > 0.25
    VKR_idtSetArgMod(op, 1, L(), 1.0, 0.0, 1.0, 0.0);
    ASSERT_EQ(ldr->crossViolations.size(), 1u);
    EXPECT_EQ(ldr->crossViolations[0].time, 2.0 + 0.945321 * (0.5 * 1.0 / 2.0));

    // An increment of a quarter modulus or less asks nothing.
    ldr->clearRecords();
    VKR_idtSetArgMod(op, 1, L(), 1.0, 0.0, 8.0, 0.0);
    EXPECT_TRUE(ldr->crossViolations.empty());

    // The host goes back before the accepted point: the history restarts
    // there and the hook stays quiet until a reset.
    ldr->clearRecords();
    ldr->time = 1.0;
    VKR_idtSetArgMod(op, 1, L(), 1.0, 0.0, 1.0, 0.0);
    EXPECT_EQ(op->_timeReversed, 1);
    EXPECT_EQ(op->_prevTime, 1.0);
    EXPECT_EQ(op->_heldVal, 0.0);
    ldr->time = 3.0;
    VKR_idtSetArgMod(op, 1, L(), 1.0, 0.0, 1.0, 0.0);
    EXPECT_TRUE(ldr->crossViolations.empty());
    VKR_idtReset(op);
    EXPECT_EQ(op->_timeReversed, 0);
    accepted(2.0, 0.0, 1.0);
    ldr->time = 3.0;
    VKR_idtSetArgMod(op, 1, L(), 1.0, 0.0, 1.0, 0.0);
    EXPECT_EQ(ldr->crossViolations.size(), 1u);

    // Without the slot nothing is asked.
    ldr->setReportCrossViolation(false);
    ldr->clearRecords();
    VKR_idtSetArgMod(op, 1, L(), 1.0, 0.0, 1.0, 0.0);
    EXPECT_TRUE(ldr->crossViolations.empty());
}

TEST_F(Idt, AcceptAndReset)
{
    accepted(0.0, 2.0, 5.0);
    EXPECT_EQ(op->_prevVal, 2.0);
    EXPECT_EQ(op->_prevF, 5.0);
    EXPECT_EQ(op->_prevTime, 0.0);
    EXPECT_EQ(op->_initVal, 2.0);
    accepted(1e-9, 3.0, 6.0);
    EXPECT_EQ(op->_prevVal, 3.0);
    EXPECT_EQ(op->_initVal, 2.0); // set only at exactly time 0

    op->_timeReversed = 1;
    VKR_idtReset(op);
    EXPECT_EQ(op->_loadType, NO_LOAD);
    EXPECT_EQ(op->_prevTime, -1.0);
    EXPECT_EQ(op->_timeReversed, 0);
    EXPECT_EQ(op->_prevVal, 3.0);
    EXPECT_EQ(op->_prevF, 6.0);
    EXPECT_EQ(op->_initVal, 2.0);
}

TEST_F(Idt, Noise)
{
    VKR_NoiseSrc src{};
    src.inst = di();
    int key = 0;
    double first = VKR_addNoiseForOp_idt(&src, op, &key, 3.0);
    EXPECT_EQ(first, VKR_NEWER_RELEASE ? 3.0 : 1.0);
    ASSERT_NE(src.pContribs, nullptr);
    EXPECT_EQ(src.pContribs->key, op->_rhsStamp); // the key argument is not used
    EXPECT_EQ(src.pContribs->pFreqResp, nullptr);
    EXPECT_EQ(src.numContribs, 1);
    VKR_free(src.pContribs);
}

TEST_F(Idt, CloneIsIndependent)
{
    VKR_StateVar *args[1] = {a};
    op->_pArgs = args;
    op->_numArgs = 1;
    accepted(0.0, 2.0, 5.0);
    ldr->time = 1e-9;
    VKR_idtSetArg3(op, L(), 7.0, 0.0);

    host::InstanceSpec spec2;
    spec2.name = "X2";
    host::Instance inst2(sim, nullptr, spec2);
    VKR_OpBranch_idt *c = VKR_OpClone_idt(op, inst2.raw());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->inst, inst2.raw());
    EXPECT_EQ(c->name, op->name);
    EXPECT_EQ(c->_branchVar, op->_branchVar);
    EXPECT_EQ(c->_rhsStamp, op->_rhsStamp);
    EXPECT_EQ(c->_qRhsStamp, op->_qRhsStamp);
    EXPECT_EQ(c->_diagStamp, op->_diagStamp);
    EXPECT_EQ(c->_prevVal, op->_prevVal);
    EXPECT_EQ(c->_prevF, op->_prevF);
    EXPECT_EQ(c->_prevTime, op->_prevTime);
    EXPECT_EQ(c->_loadType, op->_loadType);
    EXPECT_EQ(c->_cacheF, op->_cacheF);
    EXPECT_EQ(c->_scale, op->_scale);
    EXPECT_EQ(c->_initVal, op->_initVal);
    EXPECT_EQ(c->_heldVal, op->_heldVal);
    EXPECT_EQ(c->_modulus, op->_modulus);
    EXPECT_EQ(c->_offset, op->_offset);
    EXPECT_EQ(c->_timeReversed, op->_timeReversed);
    EXPECT_EQ(c->_staticMask, op->_staticMask);
    EXPECT_EQ(c->_acNoiseMask, op->_acNoiseMask);
    EXPECT_EQ(c->_numArgs, 1);
    EXPECT_EQ(c->_pArgs, args); // shared

    // The original moves on; the clone keeps its history and loads for its
    // own instance.
    VKR_idtAcceptTimePoint(op, L());
    VKR_idtReset(op);
    EXPECT_EQ(c->_prevTime, 0.0);
    EXPECT_EQ(c->_prevF, 5.0);
    EXPECT_EQ(c->_loadType, INTEGRATE_LOAD);
    clearLoads();
    VKR_idtGenericLoad(c, L());
    ASSERT_EQ(ldr->batches.size(), 2u);
    EXPECT_EQ(ldr->batches[0].inst, inst2.raw());
    VKR_destroyOpBranch_idt(c);

    op->_pArgs = nullptr;
}
