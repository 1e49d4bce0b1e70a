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
        if (c.leakRes != 0.0) EXPECT_EQ(arg->values[0], -scale * x);
        // Flow form: the leakage term in the branch row, 1/leakRes against (g, gfe).
        if (c.leakRes != 0.0) EXPECT_EQ(moduleBatch(ldr, 3, f)->values[16], 1.0 / c.leakRes);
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

using Serializer = int32_t (*)(FILE *, void *, int32_t);
Serializer serializerOf(const host::Snapshot &s) { return *static_cast<Serializer *>(s.state->pModuleBlock); }
double *blockRv(const host::Snapshot &s) {
    return reinterpret_cast<double *>(static_cast<char *>(s.state->pModuleBlock) + sizeof(void *));
}
char *blockFlags(const host::Snapshot &s) { return reinterpret_cast<char *>(blockRv(s) + 113); }

TEST(LeakFrame, FreshSnapshotAndItsStream) {
    Fet f("A036");
    host::Snapshot snap = f.module->save(*f.inst);
    ASSERT_NE(snap.state, nullptr);
    EXPECT_EQ(snap.state->numOpStates, 5);
    EXPECT_EQ(snap.state->numEventStates, 1);
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(serializerOf(snap)(file, snap.state->pModuleBlock, 0), 0);
    ASSERT_EQ(std::ftell(file), 919);
    std::rewind(file);
    unsigned char bytes[919];
    ASSERT_EQ(std::fread(bytes, 1, 919, file), 919u);
    std::fclose(file);
    for (int i = 0; i < 904; ++i) EXPECT_EQ(bytes[i], 0) << i;
    for (int k = 0; k < 15; ++k) EXPECT_EQ(bytes[904 + k], 1) << k;

    // A file that ends inside the 63rd real: 2, and the items after it keep
    // the block's values.
    Fet g("A036");
    host::Loader ldr(g.sim);
    g.apply(ldr, kBias, 1e-9, 100.0, 1e-18);
    g.module->load(*g.inst, ldr);
    host::Snapshot other = g.module->save(*g.inst);
    std::vector<double> before(blockRv(other), blockRv(other) + 113);
    ASSERT_NE(before[0], 0.0);
    FILE *shortFile = std::tmpfile();
    ASSERT_EQ(std::fwrite(bytes, 1, 62 * 8 + 3, shortFile), 62u * 8 + 3);
    std::rewind(shortFile);
    EXPECT_EQ(serializerOf(other)(shortFile, other.state->pModuleBlock, 1), 2);
    std::fclose(shortFile);
    for (int i = 0; i < 62; ++i) EXPECT_EQ(blockRv(other)[i], 0.0) << i;
    for (int i = 63; i < 113; ++i) EXPECT_EQ(std::memcmp(&blockRv(other)[i], &before[i], 8), 0) << i;
    for (int k = 0; k < 15; ++k) EXPECT_EQ(blockFlags(other)[k], 1) << k;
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
    EXPECT_EQ(f.rv(34), blockRv(snap)[34]);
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
    EXPECT_DEATH(b.module->restore(*b.inst, snap), "serialize");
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
    p.r[6] = 1e-6;     // gateCapArea
    p.r[10] = 1e-5;    // gateLength
    p.r[14] = 100.0;   // seriesRes
    p.r[15] = 300.0;   // tempK
    p.r[16] = 0.3;     // threshold0
    p.r[17] = 1e-4;    // gateWidth
    p.r[18] = 1.2;     // subthSlope
    p.r[19] = 2.0;     // satExponent
    p.r[20] = 1e-6;    // lengthReduction
    p.r[21] = 0.05;    // diblCoeff
    p.r[23] = 0.3;     // bodyFactor
    p.r[25] = 300.0;   // mobility
    p.r[26] = 1.3;     // ideality0
    p.r[27] = 0.1;     // idealityVds
    p.r[28] = 0.8;     // surfacePot
    p.r[32] = 1e7;     // injectionVel
    p.polarity = 1;
    // Stated to ten significant digits; the two small Jacobian entries (a
    // cancellation of about seven digits) to 1e-7.
    auto near = [](double got, double want, double rel, const std::string &what) {
        EXPECT_NEAR(got, want, rel * std::fabs(want)) << what;
    };
    const double ten = 5e-10;
    for (bool reverse : {false, true}) {
        Fet f("A036", p);
        host::Loader ldr(f.sim);
        const Bias fwd = {0.6, 0.0, 0.0, 0.0, 0.9, 0.55, 0.02};
        const Bias rev = {0.0, 0.0, 0.6, 0.0, 0.9, 0.02, 0.55};
        f.apply(ldr, reverse ? rev : fwd);
        f.module->load(*f.inst, ldr);
        const std::string m = reverse ? "reverse " : "normal ";
        EXPECT_EQ(f.rv(88), reverse ? -1.0 : 1.0);
        near(f.rv(101), 0.02585149404, ten, m + "vt");
        near(f.rv(100), 0.03515803190, ten, m + "nVt");
        near(f.rv(77), 0.2735, ten, m + "vthPre");
        near(f.rv(8), 2.181274738e-9, ten, m + "fermiCorr");
        near(f.rv(92), 17.15590270, ten, m + "ovCorr");
        near(f.rv(36), 6.031677754e-7, ten, m + "qInvCorr");
        near(f.rv(57), 0.2999999994, ten, m + "vdsat");
        near(f.rv(17), 0.8702568555, ten, m + "fSat");
        near(f.rv(19), 5.249108916e-4, ten, m + "ids");
        const auto &rhs = moduleBatch(ldr, 1, f)->values;
        const auto &jac = moduleBatch(ldr, 3, f)->values;
        const double s = reverse ? -1.0 : 1.0;
        near(rhs[0], s * 5.249108916e-4, ten, m + "rhs 0");
        near(rhs[1], reverse ? -2e-4 : 5e-4, ten, m + "rhs 1");
        near(rhs[2], reverse ? -5e-4 : 2e-4, ten, m + "rhs 2");
        // Columns gfe, si, di, d, s, b; reverse mode exchanges si and di.
        const double j[6] = {8.702568149e-4, -1.298228745e-3, 2.838161602e-4,
                             1.446895161e-12, -1.851844176e-12, 1.441557705e-4};
        const double jr[6] = {-8.702568149e-4, -2.838161602e-4, 1.298228745e-3,
                              1.851844176e-12, -1.446895161e-12, -1.441557705e-4};
        for (int k = 0; k < 6; ++k)
            near(jac[k], reverse ? jr[k] : j[k], k == 3 || k == 4 ? 1e-7 : ten, m + "jac " + std::to_string(k));
        near(jac[6], -0.01, ten, m + "jac 6");
        near(jac[7], 0.01, ten, m + "jac 7");
        near(jac[8], 0.01, ten, m + "jac 8");
        near(jac[9], -0.01, ten, m + "jac 9");
    }
}

}  // namespace
}  // namespace fama

#endif
