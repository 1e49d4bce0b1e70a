// The builds of the leakage-integral frame against each other and against
// A002 over one call sequence: loads before, at and after the initial step,
// flagged and flag-clear, after a forced flag, a restore and a reset. Every
// batch of both loads (the module's and the operators') is compared bit for
// bit.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <bit>
#include <cmath>
#include <functional>
#include <map>

#include "fet_sequence.h"

namespace fama {
namespace {

TEST(LeakBuilds, InitialChargeOffsetOverTheCallSequence) {
    for (double thick : {1e-8, 0.0}) {
        FetParams p = baseParams();
        p.r[29] = thick;
        std::map<std::string, std::vector<StepResult>> run;
        for (const BuildRef &b : leakIntegralBuilds()) run[b.name] = runSequence(b.name, p);
        const auto &r36 = run["A036"];
        const double L = p.r[10], dL = p.r[20], W = p.r[17];
        double kept37 = 0.0, kept38 = 0.0;
        for (size_t k = 0; k < r36.size(); ++k) {
            const std::string what = std::string(r36[k].name) + (thick != 0.0 ? " (flow)" : " (potential)");
            auto same = [&](const char *a, const char *b) {
                EXPECT_EQ(run[a][k].full, run[b][k].full) << a << " vs " << b << ", " << what;
                EXPECT_EQ(run[a][k].rhs, run[b][k].rhs) << a << " vs " << b << ", " << what;
                EXPECT_EQ(std::bit_cast<uint64_t>(run[a][k].Qginit), std::bit_cast<uint64_t>(run[b][k].Qginit))
                    << a << " vs " << b << ", " << what;
            };
            switch (r36[k].phase) {
                case Phase::Before:
                case Phase::Reset:
                    for (const char *b : {"A035", "A032", "A037", "A038"}) same("A036", b);
                    EXPECT_EQ(r36[k].Qginit, 0.0) << what;
                    break;
                case Phase::Event: {
                    same("A038", "A036");
                    same("A037", "A035");
                    // t*r of A035 is the exact negative of A036's.
                    const StepResult &a = r36[k], &c = run["A035"][k];
                    const double feA = -0.75 * p.r[9] / p.r[11];
                    const double feB = p.r[9] * 0.1875 / (p.r[11] * (p.r[11] * p.r[11]));
                    const double tr = (((L - dL) * 1e-4) * W) * std::sqrt((-0.5 * feA) / feB);
                    EXPECT_EQ(a.Qginit, a.qgi + tr) << what;
                    EXPECT_EQ(c.Qginit, c.qgi + -tr) << what;
                    // P = -r (A036), +r (A035) apart from the integral's share.
                    const double r = std::sqrt((-0.5 * feA) / feB), share = a.idt / ((L - dL) * 1e-4 * W);
                    EXPECT_NEAR(a.pol, -r + share, 1e-9 * r) << what;
                    EXPECT_NEAR(c.pol, r + share, 1e-9 * r) << what;
                    EXPECT_EQ(run["A032"][k].Qginit, run["A032"][k].qgi) << what;
                    kept37 = run["A037"][k].Qginit;
                    kept38 = run["A038"][k].Qginit;
                    break;
                }
                case Phase::After:
                    same("A036", "A035");
                    same("A036", "A032");
                    EXPECT_EQ(r36[k].Qginit, 0.0) << what;
                    // Without the held reset the offset stays, flagged or not.
                    EXPECT_EQ(run["A037"][k].Qginit, kept37) << what;
                    EXPECT_EQ(run["A038"][k].Qginit, kept38) << what;
                    EXPECT_NE(kept37, 0.0);
                    // The polarisation reaches the loads in the flow form only.
                    if (thick != 0.0) { EXPECT_NE(run["A037"][k].full, r36[k].full) << what; }
                    break;
            }
        }
    }
}

// A batch sequence with the integral's argument and derivative loads taken
// out (the one thing the integrand changes), and the module's flow-form
// leakage entries (static rhs 6, static Jacobian 16) zeroed.
Loads withoutIntegrand(const Loads &in, bool flow, double &rhs6, double &jac16) {
    Loads out;
    for (const Batch &b : in) {
        if (b.integrand) continue;
        const bool own = (b.slot == 1 && b.bits.size() == 8) || (b.slot == 3 && b.bits.size() == 21);
        Batch c{b.slot, {}, b.bits};
        if (own && flow) {
            const size_t k = b.slot == 1 ? 6 : 16;
            (b.slot == 1 ? rhs6 : jac16) = std::bit_cast<double>(c.bits[k]);
            c.bits[k] = 0;
        }
        out.push_back(c);
    }
    return out;
}

TEST(LeakBuilds, OneCoreAcrossFrames) {
    for (double thick : {1e-8, 0.0}) {
        FetParams p = baseParams();
        p.r[29] = thick;
        const bool flow = thick != 0.0;
        const auto a002 = runSequence("A002", p);
        const auto a036 = runSequence("A036", p);
        const auto a037 = runSequence("A037", p);
        for (size_t k = 0; k < a002.size(); ++k) {
            const std::string what = std::string(a002[k].name) + (flow ? " (flow)" : " (potential)");
            auto compare = [&](const std::vector<StepResult> &x, const char *name) {
                for (bool full : {true, false}) {
                    double r6a = 0, j16a = 0, r6b = 0, j16b = 0;
                    const Loads la = withoutIntegrand(full ? a002[k].full : a002[k].rhs, flow, r6a, j16a);
                    const Loads lb = withoutIntegrand(full ? x[k].full : x[k].rhs, flow, r6b, j16b);
                    EXPECT_EQ(la, lb) << name << ", " << what << (full ? "" : ", rhs load");
                    if (!flow) continue;
                    // The leakage term (V(g) - V(gfe))/leakRes and its derivative.
                    const double leak = x[k].vPair / p.r[13];
                    EXPECT_NEAR(r6b - r6a, leak, 1e-9 * std::fabs(leak)) << name << ", " << what;
                    if (full) {
                        EXPECT_EQ(j16a, 0.0) << what;
                        EXPECT_EQ(j16b, 1.0 / p.r[13]) << name << ", " << what;
                    }
                }
            };
            if (a002[k].phase == Phase::Before || a002[k].phase == Phase::Reset) compare(a036, "A036");
            compare(a037, "A037");
        }
    }
}

}  // namespace
}  // namespace fama

#endif
