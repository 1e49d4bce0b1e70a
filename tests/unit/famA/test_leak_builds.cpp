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

#include "fet_fixture.h"

namespace fama {
namespace {

const Bias kA = {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03};
const Bias kB = {0.8, 1.0, 0.0, -0.1, 0.9, 0.75, 0.02};

enum class Phase { Before, Event, After, Reset };

// One batch as loaded: slot, the request numbers of its stamps, the bits of
// its values (signed zeros and NaN payloads included), and whether it is
// the integral's argument or one of its derivatives.
struct Batch {
    int slot;
    std::vector<int> stamps;
    std::vector<uint64_t> bits;
    bool integrand = false;
    friend bool operator==(const Batch &, const Batch &) = default;
};
using Loads = std::vector<Batch>;
void PrintTo(const Batch &b, std::ostream *os) {
    *os << "slot " << b.slot << (b.integrand ? " (integral)" : "") << ":";
    for (uint64_t x : b.bits) *os << " " << std::bit_cast<double>(x);
}

Loads record(const host::Loader &ldr, const VKR_StateVar *idtVar) {
    Loads out;
    for (const host::LoadBatch &b : ldr.batches) {
        Batch x{b.slot, {}, {}};
        for (const host::Stamp *s : b.stamps) x.stamps.push_back(s->seq);
        for (double v : b.values) x.bits.push_back(std::bit_cast<uint64_t>(v));
        const host::Stamp *s = b.stamps.empty() ? nullptr : b.stamps[0];
        x.integrand = s && s->args[0] == idtVar &&
                      ((b.slot == 1 && s->kind == host::StampKind::StaticRhs) ||
                       (b.slot == 4 && s->kind == host::StampKind::Doublet));
        out.push_back(x);
    }
    return out;
}

struct StepResult {
    const char *name;
    Phase phase;
    Loads full, rhs;
    double Qginit, qgi, pol;
    double vPair;  // V(g) - V(gfe)
    double idt;    // the integral's value
};

// The call sequence, each step ending in a full load and a right-hand-side
// load at the same solution.
std::vector<StepResult> runSequence(const std::string &build, const FetParams &p) {
    Fet f(build, p);
    host::Loader ldr(f.sim);
    std::vector<StepResult> out;
    Bias cur{};
    double curIdt = 0.0;
    auto at = [&](const Bias &v, double ibr, double ddt, double idt) {
        cur = v;
        curIdt = idt;
        f.apply(ldr, v, ibr, ddt, idt);
    };
    auto loads = [&](const char *name, Phase phase) {
        StepResult r{name, phase, {}, {}, 0, 0, 0, cur.g - cur.gfe, curIdt};
        ldr.clearRecords();
        f.module->load(*f.inst, ldr);
        r.full = record(ldr, f.idtVar());
        r.Qginit = f.rv(34);
        r.qgi = f.rv(32);
        r.pol = f.rv(28);
        ldr.clearRecords();
        f.module->loadRhs(*f.inst, ldr);
        r.rhs = record(ldr, f.idtVar());
        out.push_back(std::move(r));
    };
    at(kA, 1e-9, 100.0, 2e-18);
    loads("before, flagged", Phase::Before);
    at(kB, 2e-9, 150.0, 3e-18);
    loads("before, flag clear", Phase::Before);
    ldr.initialStep = true;
    at(kA, 1e-9, 100.0, 2e-18);
    loads("initial step", Phase::Event);
    f.module->forceExecInvarCode(*f.inst, 1);
    at(kB, 2e-9, 150.0, 3e-18);
    loads("initial step, flagged", Phase::Event);
    f.module->accept(*f.inst, ldr);
    ldr.initialStep = false;
    ldr.time = 1e-9;
    at(kA, 1e-9, 120.0, 4e-18);
    loads("after", Phase::After);
    f.module->forceExecInvarCode(*f.inst, 1);
    loads("after, forced flag", Phase::After);
    f.module->accept(*f.inst, ldr);
    {
        host::Snapshot snap = f.module->save(*f.inst);
        at(kB, 2e-9, 80.0, 5e-18);
        f.module->load(*f.inst, ldr);
        EXPECT_TRUE(f.module->restore(*f.inst, snap));
    }
    ldr.time = 2e-9;
    at(kA, 3e-9, 90.0, 6e-18);
    loads("after, restored", Phase::After);
    f.module->resetMemoryStates(*f.inst);
    loads("reset", Phase::Reset);
    ldr.initialStep = true;
    loads("initial step after reset", Phase::Event);
    return out;
}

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
                    if (thick != 0.0) EXPECT_NE(run["A037"][k].full, r36[k].full) << what;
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
