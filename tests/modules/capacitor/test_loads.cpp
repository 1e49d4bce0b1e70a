// The load frame on the reference build C001: both forms of the switching
// branch, discontinuity reports, multiplicity, the shared branch, absent
// nodes and the per-point callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cap_fixture.h"

namespace captest {
namespace {

// These tests load one C001 instance at a fixed operating point and compare residuals, Jacobian
// entries and derivative arguments with closed-form values. A non-zero thickness selects the flow
// form, zero the potential form. The form in use is held per instance, and accepting a point or
// setting the memory states updates it, so the order of load and accept decides whether a
// discontinuity is reported. Further tests cover multiplicity, a shared branch, an unconnected
// node, cached coefficients and records cleared by a load.
constexpr double kVg = 0.4, kVs = -0.1, kI = 2e-6, kQ = 1.5e-13, kDv = 3e-4;

// C001 with the test device: feA = -0.75 E/P, feB = 0.1875 E/P³.
struct Expect {
    Device d;
    double feA() const { return -0.75 * d.coeffE / d.coeffP; }
    double feB() const { return 0.1875 * d.coeffE / (d.coeffP * d.coeffP * d.coeffP); }
    double A() const { return d.L * d.W; }
    double pol() const { return kQ / A(); }
    // Derivative by P of the field 2·feA·P + 4·feB·P³, hence the factors 2 and 12.
    double slope() const { return 2.0 * feA() + 12.0 * feB() * pol() * pol(); }
    // Has no finite value at thickness 0, so the tests use it for the flow form alone.
    double gain() const { return 1.0 / (d.thick * slope()); }
};

TEST(CapLoads, FlowFormValues) {
    Cap c("C001");
    // The scale enters twice: R[0] divides kDv by 4, while the derivative argument is multiplied
    // by -4, so 0.4 - (-0.1) = 0.5 becomes -2.0.
    c.ldr.defaults[5] = 4.0;   // the host's time-derivative scale
    c.tran(1e-9);
    c.set(kVg, kVs, kI, kQ, kDv);
    Loaded l = c.load();
    Expect e;
    const double k = 1.0 / 4.0;
    ASSERT_EQ(l.R.size(), 2u);
    ASSERT_EQ(l.J.size(), 5u);
    EXPECT_DOUBLE_EQ(l.R[0], e.A() * e.gain() * kDv * k - kI);
    EXPECT_EQ(l.R[1], kI);
    EXPECT_DOUBLE_EQ(l.J[0], e.A() * e.gain() * k);                                    // J1
    // Quotient rule on gain() by the charge: P = Q/A brings in the factor 1/A, and the slope's
    // derivative by P is 24·feB·P.
    const double dGain = -e.d.thick * (24.0 * e.feB() * e.pol()) * (1.0 / e.A()) /
                         ((e.d.thick * e.slope()) * (e.d.thick * e.slope()));
    // The tolerance is relative to the expected value; fabs keeps it positive whatever the sign of
    // the product.
    EXPECT_NEAR(l.J[1], kDv * k * e.A() * dGain, 1e-12 * std::fabs(kDv * k * e.A() * dGain));   // J2
    EXPECT_EQ(l.J[2], 1.0);    // J3
    EXPECT_EQ(l.J[3], 0.0);    // J4
    EXPECT_EQ(l.J[4], -1.0);   // J5
    // The derivative's argument V(g) - V(s) with derivative 1 against (g, s).
    ASSERT_EQ(l.ddtArg.size(), 1u);
    EXPECT_EQ(l.ddtArg[0], -4.0 * (kVg - kVs));
    ASSERT_EQ(l.ddtDeriv.size(), 1u);
    EXPECT_EQ(l.ddtDeriv[0], -4.0);
    EXPECT_EQ(l.discontinuities, 0u);   // held flag 1 after finalize
}

TEST(CapLoads, FeThickSelectsTheForm) {
    struct Row {
        double thick;
        bool flow;
    };
    // The form depends on a comparison with zero, not on sign or validity: NaN is unequal to 0.0
    // and takes the flow form, while -0.0 equals 0.0 and takes the potential form.
    for (const Row &r : {Row{1e-8, true}, Row{-1e-8, true}, Row{kNaN, true}, Row{0.0, false}, Row{-0.0, false}}) {
        SCOPED_TRACE(r.thick);
        Device d;
        d.thick = r.thick;
        Cap c("C001", d);
        c.tran(1e-9);
        c.set(kVg, kVs, kI, kQ, kDv);
        Loaded l = c.load();
        if (r.flow) {
            EXPECT_EQ(l.ddtArg.size(), 1u);
            EXPECT_EQ(l.J[4], -1.0);
            EXPECT_EQ(l.J[3], 0.0);
            EXPECT_EQ(l.discontinuities, 0u);
        } else {
            EXPECT_TRUE(l.ddtArg.empty()) << "no derivative argument in the potential form";
            // The row is now 0 - V, here -0.5, so its derivative by the voltage (J[3]) is -1 and
            // by the current (J[4]) is 0; the flow form has these the other way round.
            EXPECT_EQ(l.R[0], 0.0 - (kVg - kVs));
            EXPECT_EQ(l.J[0], 0.0);
            EXPECT_EQ(l.J[1], 0.0);
            EXPECT_EQ(l.J[3], -1.0);
            EXPECT_EQ(l.J[4], 0.0);
            EXPECT_EQ(l.discontinuities, 1u);
        }
        EXPECT_EQ(l.J[2], 1.0);
    }
}

TEST(CapLoads, DiscontinuityReportedUntilTheNewFormIsAccepted) {
    Cap c("C001");
    c.tran(1e-9);
    c.set(kVg, kVs, kI, kQ, kDv);
    EXPECT_EQ(c.load().discontinuities, 0u);
    c.rig.m.accept(*c.inst, c.ldr);
    c.inst->real(5) = 0.0;   // to the potential form
    // Nothing is accepted between the two passes, so the second load must report the change again.
    for (int k = 0; k < 2; ++k) {
        Loaded l = c.load(k == 0);
        ASSERT_EQ(l.discontinuities, 1u);
        const host::DiscontinuityReport &r = c.ldr.discontinuities[0];
        EXPECT_EQ(r.zero, 0);
        EXPECT_EQ(r.kind, 1);
        EXPECT_EQ(r.var, c.inst->aux(0));
        EXPECT_EQ(r.inst, c.inst->raw());
    }
    c.rig.m.accept(*c.inst, c.ldr);
    EXPECT_EQ(c.load().discontinuities, 0u);
    c.inst->real(5) = 1e-8;   // back: reported until accepted again
    EXPECT_EQ(c.load().discontinuities, 1u);
    // Setting the memory states commits the form just as accept does, which ends the report.
    c.rig.m.setMemoryStates(*c.inst);
    EXPECT_EQ(c.load().discontinuities, 0u);
}

TEST(CapLoads, MultiplicityScalesTheModulesValuesOnly) {
    Loaded base, twice, zero;
    for (double mult : {1.0, 2.0, 0.0}) {
        Device d;
        d.mult = mult;
        Cap c("C001", d);
        c.tran(1e-9);
        c.set(kVg, kVs, kI, kQ, kDv);
        (mult == 1.0 ? base : mult == 2.0 ? twice : zero) = c.load();
    }
    // Exact comparison is sound because doubling a double only changes its exponent.
    for (size_t i = 0; i < base.R.size(); ++i) {
        EXPECT_EQ(twice.R[i], 2.0 * base.R[i]);
        EXPECT_EQ(zero.R[i], 0.0 * base.R[i]);
    }
    for (size_t i = 0; i < base.J.size(); ++i) {
        EXPECT_EQ(twice.J[i], 2.0 * base.J[i]);
        EXPECT_EQ(zero.J[i], 0.0 * base.J[i]);
    }
    // R[0] already carries the multiplicity, so scaling the derivative's argument as well would
    // count it twice.
    EXPECT_EQ(twice.ddtArg, base.ddtArg);
    EXPECT_EQ(twice.ddtDeriv, base.ddtDeriv);
    EXPECT_EQ(zero.ddtArg, base.ddtArg);
}

TEST(CapLoads, SharedBranchLoadsOnlyTheModelsTerm) {
    for (double thick : {1e-8, 0.0}) {
        SCOPED_TRACE(thick);
        Device d;
        d.thick = thick;
        // The last argument leaves set-up to the test, which can then call createBranches twice
        // before the unknowns and stamps are made.
        Cap c("C001", d, true, false);
        host::Module &m = c.rig.m;
        m.finalize(*c.inst);
        m.createBranches(*c.inst);
        m.createBranches(*c.inst);   // the second request shares the branch
        m.createSystemStateVars(*c.inst);
        m.setAnalogStamp(*c.inst);
        c.ldr.defaults[5] = 2.0;
        c.tran(1e-9);
        c.set(kVg, kVs, kI, kQ, kDv);
        Loaded l = c.load();
        Expect e;
        e.d = d;
        if (thick != 0.0) {
            // The current term -kI of the unshared case is gone; what stays is the model's own
            // term, divided by the scale of 2.
            EXPECT_DOUBLE_EQ(l.R[0], e.A() * e.gain() * kDv / 2.0);
        } else {
            EXPECT_EQ(l.R[0], 0.0);
        }
        EXPECT_EQ(l.R[1], 0.0);
        EXPECT_EQ(l.J[2], 0.0);
        EXPECT_EQ(l.J[3], 0.0);
        EXPECT_EQ(l.J[4], 0.0);
        m.destroy(*c.inst);
    }
}

TEST(CapLoads, AbsentNodesReadZeroWithoutAsking) {
    for (int absent : {0, 1}) {
        SCOPED_TRACE(absent);
        for (double thick : {1e-8, 0.0}) {
            Device d;
            d.thick = thick;
            Cap c("C001", d, false, false);
            VKR_StateVar *n = c.rig.node("X1.present");
            // Connects the other port: with absent = 0 the node goes to port 1, so the voltage is
            // 0 - 0.25 = -0.25.
            c.inst->connect(1 - absent, n);
            EXPECT_EQ(c.rig.m.setup(*c.inst), 1);
            c.tran(1e-9);
            c.rig.size(c.ldr);
            c.ldr.set(n, 0.25);
            c.ldr.set(c.I(), kI);
            c.ldr.set(c.Q(), kQ);
            c.ldr.set(c.Dv(), kDv);
            Loaded l = c.load();
            EXPECT_EQ(c.ldr.badGetSol, 0);
            const double v = absent == 0 ? 0.0 - 0.25 : 0.25 - 0.0;
            if (thick == 0.0) {
                EXPECT_EQ(l.R[0], 0.0 - v);
            } else {
                ASSERT_EQ(l.ddtArg.size(), 1u);
                EXPECT_EQ(l.ddtArg[0], -1.0 * v);
            }
            c.rig.m.destroy(*c.inst);
        }
    }
}

TEST(CapLoads, RepeatedLoadsAndParameterOnlyCode) {
    Cap c("C001");
    c.tran(1e-9);
    c.set(kVg, kVs, kI, kQ, kDv);
    const Loaded first = c.load();
    // The coefficients are parameter-only: a changed coefficient parameter
    // shows only after the exec-invariant flag is set again.
    c.inst->real(1) = 2e8;
    const Loaded second = c.load();
    EXPECT_EQ(second.all, first.all);
    c.rig.m.forceExecInvarCode(*c.inst, 7);
    const Loaded third = c.load();
    // Doubling the coefficient doubles feA and feB and therefore the slope, which halves the gain
    // in R[0].
    EXPECT_NE(third.R[0], first.R[0]);
    c.rig.m.forceExecInvarCode(*c.inst, 0);
    c.inst->real(1) = 1e8;
    // The parameter is back at 1e8, yet the load still uses the coefficients cached from 2e8.
    EXPECT_EQ(c.load().all, third.all);
    // Reset: instance flag bit 0 set until the next load; the parameter-only
    // statements run again.
    c.rig.m.resetMemoryStates(*c.inst);
    EXPECT_EQ(c.inst->raw()->instFlags & 1, 1);
    const Loaded afterReset = c.load();
    EXPECT_EQ(c.inst->raw()->instFlags & 1, 0);
    EXPECT_EQ(afterReset.R, first.R);
    c.rig.m.resetMemoryStates(*c.inst);
    c.rig.m.doAnalogInitial(*c.inst);
    EXPECT_EQ(c.inst->raw()->instFlags & 1, 0);
    // Strobe does nothing.
    c.ldr.clearRecords();
    c.rig.m.strobe(*c.inst, c.ldr);
    EXPECT_TRUE(c.ldr.batches.empty());
}

TEST(CapLoads, TimeControlAndTerminateRecordsAreReset) {
    Cap c("C001");
    // The records start with values that differ from the expected ones, so a load that left them
    // alone would fail.
    VKR_TerminateRequest term{5, 5, 5};
    c.inst->raw()->pTerminateRequest = &term;
    c.inst->timeControl().d0 = 3.0;
    c.inst->timeControl().i28 = 4;
    c.set(kVg, kVs, kI, kQ, kDv);
    c.load(false);
    EXPECT_EQ(c.inst->timeControl().d0, -1.0);
    EXPECT_EQ(c.inst->timeControl().i28, -999);
    EXPECT_EQ(term.w0, 0);
    EXPECT_EQ(term.w4, -1);
    EXPECT_EQ(term.w8, 0u);
    // term is destroyed before c, so the instance must drop the pointer first.
    c.inst->raw()->pTerminateRequest = nullptr;
}

}  // namespace
}  // namespace captest
