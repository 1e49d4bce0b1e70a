// The leakage-integral frame (A036 and its builds) as the host sees it: the
// integral's argument list and derivatives, the local state, the saved
// state, restore and output-value guards, the initial-step load and the
// reference operating point of the channel.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "fet_fixture.h"
#include "fet_reference_point.h"
#include "vkr/serialize.h"

namespace fama {
namespace {

const Bias kBias = {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03};

VKR_OpBranch_idt *integral(Fet &f) { return static_cast<VKR_OpBranch_idt *>(f.ls().ops[1]); }

// The values loaded at the given handles (in loader slot `slot`), in load order.
std::vector<double> loadedAt(const host::Loader &ldr, int slot, std::span<VKR_StampHandle> handles) {
    std::vector<double> out;
    for (const host::LoadBatch *b : ldr.batchesOf(slot))
        for (size_t k = 0; k < b->stamps.size(); ++k)
            for (VKR_StampHandle h : handles)
                if (b->stamps[k] == host::Stamp::from(h)) out.push_back(b->values[k]);
    return out;
}

TEST(LeakFrame, IntegralArgumentListAndLocalState) {
    for (const BuildRef &b : leakIntegralBuilds()) {
        Fet f(b.name);
        // The integral's variable names its integrand's nodes: di, g, gfe, si.
        const host::Unknown &u = f.sim.unknown(f.idtVar()->svId);
        ASSERT_TRUE(u.hasNodalInfo) << b.name;
        EXPECT_EQ(u.nodalIds, (std::vector<int32_t>{f.di()->svId, f.g->svId, f.gfe->svId, f.si()->svId}))
            << b.name;
        EXPECT_EQ(f.ls().RV.size(), 113u);
        EXPECT_EQ(f.ls().hDoublet.size(), 4u);
        // A037 and A038 keep no held copy of the offset.
        const bool heldReset = b.name != "A037" && b.name != "A038";
        EXPECT_EQ(f.ls().held.size(), heldReset ? 4u : 3u) << b.name;
    }
}

TEST(LeakFrame, IntegrandAndItsDerivativesInATransientLoad) {
    struct Case {
        double leakRes;
        bool zerosNegative;  // -scale*z is -0.0 (z = +0.0)
    };
    for (const Case c : {Case{1e6, false}, Case{-2e5, true}, Case{0.0, false}}) {
        FetParams p = baseParams();
        p.r[13] = c.leakRes;
        Fet f("A036", p);
        host::Loader ldr(f.sim);
        ldr.time = 1e-9;
        ldr.defaults[7] = 2.5;  // the integral's scale
        f.apply(ldr, kBias, 1e-9, 100.0, 1e-18);
        f.module->load(*f.inst, ldr);
        const double scale = integral(f)->_scale;
        ASSERT_EQ(scale, 2.5);
        const std::vector<double> d = loadedAt(ldr, 4, f.ls().hDoublet.subspan(0, 3));
        ASSERT_EQ(d.size(), 3u) << c.leakRes;
        const double x = f.rv(21);
        if (c.leakRes == 0.0) {
            EXPECT_TRUE(std::isnan(d[0]) && std::isnan(d[1]));
            EXPECT_TRUE(std::isnan(x));
        } else {
            EXPECT_EQ(d[0], 0.0);
            EXPECT_EQ(std::signbit(d[0]), c.zerosNegative) << c.leakRes;
            EXPECT_EQ(std::signbit(d[1]), c.zerosNegative) << c.leakRes;
            EXPECT_EQ(x, (kBias.g - kBias.gfe) / c.leakRes);
        }
        EXPECT_EQ(d[2], -scale * (1.0 / c.leakRes)) << c.leakRes;
        // The integral's own argument load: -scale times the integrand.
        const host::LoadBatch *arg = nullptr;
        for (const host::LoadBatch *b : ldr.batchesOf(1))
            if (b->stamps.size() == 1 && b->stamps[0]->args[0] == f.idtVar()) arg = b;
        ASSERT_NE(arg, nullptr);
        if (c.leakRes != 0.0) { EXPECT_EQ(arg->values[0], -scale * x); }
        // Flow form: the leakage term in the branch row, 1/leakRes against (g, gfe).
        if (c.leakRes != 0.0) { EXPECT_EQ(moduleBatch(ldr, 3, f)->values[16], 1.0 / c.leakRes); }
    }
    // In an analysis of the integral's static mask it loads its initial
    // condition and no derivative.
    Fet f("A036");
    host::Loader ldr(f.sim);
    ldr.analysisMask = f.sim.formMask({"dc", "static"});
    f.apply(ldr, kBias);
    f.module->load(*f.inst, ldr);
    EXPECT_TRUE(loadedAt(ldr, 4, f.ls().hDoublet.subspan(0, 3)).empty());
    EXPECT_EQ(f.rv(21), (kBias.g - kBias.gfe) / 1e6);
}

TEST(LeakFrame, InitialStepLoadStartsThePolarisationAtAZeroFieldPoint) {
    // feCoeffE 2, feCoeffP 20: r = sqrt((-0.5 feA)/feB) = 20 sqrt(2).
    FetParams p = baseParams();
    p.r[9] = 2.0;
    p.r[11] = 20.0;
    const double L = p.r[10], dL = p.r[20], W = p.r[17];
    const double area = (L - dL) * 0.0001 * W;
    struct Case {
        const char *build;
        double f;       // area factor of the offset
        double sign;    // P = sign * r apart from the integral's share
    };
    for (const Case c : {Case{"A036", 1e-4, -1.0}, Case{"A035", -0.0001, 1.0}, Case{"A038", 1e-4, -1.0},
                         Case{"A037", -0.0001, 1.0}}) {
        Fet f(c.build, p);
        host::Loader ldr(f.sim);
        ldr.initialStep = true;
        f.apply(ldr, kBias, 1e-9, 100.0, 0.0);
        f.module->load(*f.inst, ldr);
        const double r = std::sqrt((-0.5 * f.rv(79)) / f.rv(80));
        EXPECT_EQ(r, 28.284271247461902);
        const double t = ((L - dL) * c.f) * W;
        EXPECT_EQ(f.rv(34), f.rv(32) + t * r) << c.build;
        EXPECT_NEAR(f.rv(28), c.sign * r, 1e-9 * r) << c.build;
        EXPECT_EQ(f.rv(28), (f.rv(32) - f.rv(34)) / area);
        // The offset carries the gate charge's derivatives: none through P.
        const auto &jac = moduleBatch(ldr, 3, f)->values;
        for (int k = 10; k <= 15; ++k) EXPECT_EQ(jac[k], 0.0) << c.build << " " << k;
    }
    // A032: the area term has a zero weight, the offset is the gate charge.
    Fet f("A032", p);
    host::Loader ldr(f.sim);
    ldr.initialStep = true;
    f.apply(ldr, kBias);
    f.module->load(*f.inst, ldr);
    EXPECT_EQ(f.rv(34), f.rv(32));
    EXPECT_EQ(f.rv(28), 0.0);
}

// --- saved state --------------------------------------------------------------

char *blockFlags(const host::Snapshot &s) { return reinterpret_cast<char *>(blockValues(s) + 113); }

TEST(LeakFrame, FreshSnapshotAndItsStream) {
    // A file that ends inside the 63rd real (A036) or right after the 50th
    // (A027, the eight-term frame).
    struct Case {
        const char *build;
        size_t fileBytes, complete;
    };
    for (const Case c : {Case{"A036", 62 * 8 + 3, 62}, Case{"A027", 50 * 8, 50}}) {
        Fet f(c.build);
        host::Snapshot snap = f.module->save(*f.inst);
        ASSERT_NE(snap.state, nullptr);
        EXPECT_EQ(snap.state->numOpStates, 5);
        EXPECT_EQ(snap.state->numEventStates, 1);
        const std::vector<unsigned char> bytes = blockStream(snap);
        ASSERT_EQ(bytes.size(), 919u) << c.build;
        for (int i = 0; i < 904; ++i) EXPECT_EQ(bytes[i], 0) << i;
        for (int k = 0; k < 15; ++k) EXPECT_EQ(bytes[904 + k], 1) << k;

        // A short file: 2, and the items after the last complete one keep
        // the block's values.
        Fet g(c.build);
        host::Loader ldr(g.sim);
        g.apply(ldr, kBias, 1e-9, 100.0, 1e-18);
        g.module->load(*g.inst, ldr);
        host::Snapshot other = g.module->save(*g.inst);
        std::vector<double> before(blockValues(other), blockValues(other) + 113);
        ASSERT_NE(before[0], 0.0);
        for (int k = 0; k < 15; ++k) blockFlags(other)[k] = 7;
        EXPECT_EQ(readBlockStream(other, bytes.data(), c.fileBytes), 2) << c.build;
        for (size_t i = 0; i < c.complete; ++i) EXPECT_EQ(blockValues(other)[i], 0.0) << c.build << " " << i;
        for (size_t i = c.complete + 1; i < 113; ++i)
            EXPECT_EQ(std::memcmp(&blockValues(other)[i], &before[i], 8), 0) << c.build << " " << i;
        if (c.complete == 50) { EXPECT_EQ(std::memcmp(&blockValues(other)[50], &before[50], 8), 0) << c.build; }
        for (int k = 0; k < 15; ++k) EXPECT_EQ(blockFlags(other)[k], 7) << c.build << " " << k;
    }
}

TEST(LeakFrame, RestoreSetsTheFlagAndLeavesTheWorkingFlagsAndHeldCopies) {
    FetParams p = baseParams();
    p.r[29] = 0.0;  // potential form: the working flag 0
    Fet f("A036", p);
    host::Loader ldr(f.sim);
    f.apply(ldr, kBias, 1e-9, 100.0, 1e-18);
    ldr.initialStep = true;
    f.module->load(*f.inst, ldr);
    f.module->accept(*f.inst, ldr);
    host::Snapshot snap = f.module->save(*f.inst);
    ASSERT_EQ(f.ls().memBranchFlow[0], 0);
    ASSERT_NE(f.rv(34), 0.0);
    f.module->resetMemoryStates(*f.inst);
    f.module->forceExecInvarCode(*f.inst, 0);
    for (size_t k = 0; k < f.ls().held.size(); ++k) f.ls().held[k] = 10.0 + k;
    f.ls().branchFlow[0] = 1;
    ASSERT_TRUE(f.module->restore(*f.inst, snap));
    EXPECT_EQ(f.ls().execInvarFlag, 1);
    EXPECT_EQ(f.ls().branchFlow[0], 1);
    EXPECT_EQ(f.ls().memBranchFlow[0], 0);  // the saved held flag
    for (size_t k = 0; k < f.ls().held.size(); ++k) EXPECT_EQ(f.ls().held[k], 10.0 + k) << k;
    EXPECT_EQ(f.rv(34), blockValues(snap)[34]);
    // The flagged load after it resets the offset and its held copy.
    ldr.initialStep = false;
    f.module->load(*f.inst, ldr);
    EXPECT_EQ(f.rv(34), 0.0);
    EXPECT_EQ(f.ls().held[2], 0.0);
}

TEST(LeakFrameDeathTest, RestoreRefusesAnotherModulesBlock) {
    // A002's block has the same shape; its serializer is another module's.
    Fet a("A002"), b("A036");
    host::Snapshot snap = a.module->save(*a.inst);
    ASSERT_NE(snap.state, nullptr);
    EXPECT_DEATH(b.module->restore(*b.inst, snap), kForeignBlockDeath);
}

// --- output values ---------------------------------------------------------------

TEST(LeakFrame, OutputValuesReadOnlyIndicesInsideRv) {
    for (const char *build : {"A002", "A036"}) {
        Fet f(build);
        host::Loader ldr(f.sim);
        f.apply(ldr, kBias);
        f.module->load(*f.inst, ldr);
        const int32_t index[4] = {-1, 113, 0, 112};
        OutVarDesc d[4];
        OutVarValue v[4];
        for (int k = 0; k < 4; ++k) {
            d[k] = {nullptr, VKR_OUTVAR_REAL, {}, index[k], {}};
            v[k].pDesc = nullptr;
            v[k].value.real = 7.5;
        }
        f.module->desc()->getOutVarInfo(4, d, v, f.raw());
        for (int k = 0; k < 4; ++k) EXPECT_EQ(v[k].pDesc, &d[k]) << build << " " << k;
        EXPECT_EQ(v[0].value.real, 7.5) << build;
        EXPECT_EQ(v[1].value.real, 7.5) << build;
        EXPECT_EQ(v[2].value.real, f.rv(0)) << build;
        EXPECT_EQ(v[3].value.real, f.rv(112)) << build;
        v[0].pDesc = nullptr;
        f.module->desc()->getOutVarInfo(0, d, v, f.raw());
        f.module->desc()->getOutVarInfo(-3, d, v, f.raw());
        EXPECT_EQ(v[0].pDesc, nullptr);
    }
}

// --- the reference operating point of the channel -----------------------------

TEST(LeakFrame, ReferenceOperatingPointOfTheChannel) {
    FetParams p = baseParams();
    referencePointReals(p.r);
    p.polarity = 1;
    for (bool reverse : {false, true}) {
        Fet f("A036", p);
        host::Loader ldr(f.sim);
        const auto v = referencePointNodes(reverse);
        f.apply(ldr, {v[0], v[1], v[2], v[3], v[4], v[5], v[6]});
        f.module->load(*f.inst, ldr);
        expectReferencePoint([&](int i) { return f.rv(i); }, moduleBatch(ldr, 1, f)->values,
                             moduleBatch(ldr, 3, f)->values, reverse, "A036");
    }
}

}  // namespace
}  // namespace fama

#endif
