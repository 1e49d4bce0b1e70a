// The builds of the eight-term frame against each other over one call
// sequence (fet_sequence.h), with the integral at 0 in the initial-step
// loads: where their initial-step statements and Qginit's lifetimes differ
// and where they load the same bits.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <bit>
#include <cmath>
#include <limits>
#include <map>

#include "fet_sequence.h"

namespace fama {
namespace {

enum class Root { Field, Slope, None };

// Each build's initial-step statement and lifetime, as its description
// states them; `start` is the polarisation at the initial step in units of r.
struct Statement {
    const char *build;
    double f;           // area factor of t
    Root root;          // Field: (-0.5*a)/b, Slope: (a/-6.0)/b, None: Qginit := qgi
    double weight;      // zero weight of t (NaN: none)
    bool parameterOnly; // Qginit between initial steps: r*t (else kept)
    double start;
};
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
const Statement kStatements[] = {
    {"A027", 1e-4, Root::Field, kNone, false, -1.0},   {"A028", 1e-4, Root::Slope, kNone, false, -1.0},
    {"A029", -0.0001, Root::Slope, kNone, false, 1.0}, {"A021", -0.0001, Root::Field, kNone, false, 1.0},
    {"A025", 1e-4, Root::Slope, -0.0, false, 0.0},     {"A026", 1e-4, Root::Field, 0.0, false, 0.0},
    {"A034", 1e-4, Root::None, kNone, false, 0.0},     {"A017", 1e-4, Root::Field, kNone, true, -1.0},
    {"A016", -0.0001, Root::Field, kNone, true, 1.0},
};

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

struct Expect {
    const FetParams &p;
    const Statement &s;
    // r and t from the coefficients a load left in _RV.
    double root(const std::vector<double> &rv) const {
        const double a = rv[79], b = rv[80];
        return s.root == Root::Slope ? std::sqrt((a / -6.0) / b) : std::sqrt((-0.5 * a) / b);
    }
    double area() const {
        double t = ((p.r[10] - p.r[20]) * s.f) * p.r[17];
        if (!std::isnan(s.weight)) t = t * s.weight;
        return t;
    }
    double atEvent(const StepResult &x) const {
        return s.root == Root::None ? x.qgi : x.qgi + area() * root(x.rv);
    }
    double parameterOnly(const StepResult &x) const { return root(x.rv) * area(); }
};

TEST(EightTermBuilds, InitialChargeOffsetOverTheCallSequence) {
    for (double thick : {1e-8, 0.0}) {
        const bool flow = thick != 0.0;
        FetParams p = baseParams();
        p.r[29] = thick;
        std::map<std::string, std::vector<StepResult>> run;
        for (const Statement &st : kStatements) run[st.build] = runSequence(st.build, p, {.zeroIntegralAtEvents = true});
        const auto &ref = run["A027"];
        for (const Statement &st : kStatements) {
            const Expect e{p, st};
            const auto &r = run[st.build];
            double kept = 0.0;
            for (size_t k = 0; k < r.size(); ++k) {
                const std::string what = std::string(st.build) + ", " + r[k].name + (flow ? " (flow)" : " (potential)");
                const StepResult &x = r[k];
                auto sameAs = [&](const StepResult &y, const char *other) {
                    EXPECT_EQ(x.full, y.full) << what << " vs " << other;
                    EXPECT_EQ(x.rhs, y.rhs) << what << " vs " << other;
                    EXPECT_EQ(bits(x.Qginit), bits(y.Qginit)) << what << " vs " << other;
                };
                switch (x.phase) {
                    case Phase::Before:
                    case Phase::Reset:
                        if (st.parameterOnly) {
                            EXPECT_EQ(bits(x.Qginit), bits(e.parameterOnly(x))) << what;
                            // The polarisation reaches the loads in the flow form only.
                            if (flow) EXPECT_NE(x.full, ref[k].full) << what;
                            else EXPECT_EQ(x.full, ref[k].full) << what;
                        } else {
                            EXPECT_EQ(x.Qginit, 0.0) << what;
                            sameAs(ref[k], "A027");
                        }
                        break;
                    case Phase::Event: {
                        EXPECT_EQ(bits(x.Qginit), bits(e.atEvent(x))) << what;
                        // The layer starts at -r, +r or 0 (the integral is 0 here).
                        const double rr = st.root == Root::None ? 0.0 : e.root(x.rv);
                        if (st.start == 0.0) {
                            EXPECT_EQ(x.Qginit, x.qgi) << what;
                            EXPECT_EQ(x.pol, 0.0) << what;
                        } else {
                            EXPECT_NEAR(x.pol, st.start * rr, 1e-9 * rr) << what;
                        }
                        kept = x.Qginit;
                        break;
                    }
                    case Phase::After:
                        if (st.parameterOnly) {
                            EXPECT_EQ(bits(x.Qginit), bits(e.parameterOnly(x))) << what;
                        } else {
                            EXPECT_EQ(bits(x.Qginit), bits(kept)) << what << ": kept from the initial step";
                        }
                        break;
                }
            }
        }
        for (size_t k = 0; k < ref.size(); ++k) {
            const std::string what = std::string(ref[k].name) + (flow ? " (flow)" : " (potential)");
            auto same = [&](const char *a, const char *b) {
                EXPECT_EQ(run[a][k].full, run[b][k].full) << a << " vs " << b << ", " << what;
                EXPECT_EQ(run[a][k].rhs, run[b][k].rhs) << a << " vs " << b << ", " << what;
            };
            // The three builds whose layer starts unpolarised hold Qginit = qgi alike.
            same("A025", "A026");
            same("A025", "A034");
            if (ref[k].phase == Phase::Event) {
                // At an initial step the parameter-only builds are A027 and A021.
                same("A017", "A027");
                same("A016", "A021");
                // A029's and A021's offsets are the exact negatives of A028's and A027's.
                const Expect e27{p, kStatements[0]}, e28{p, kStatements[1]}, e29{p, kStatements[2]},
                    e21{p, kStatements[3]};
                EXPECT_EQ(bits(e29.area()), bits(-e28.area()));
                EXPECT_EQ(bits(e21.area()), bits(-e27.area()));
                EXPECT_EQ(bits(e28.root(run["A028"][k].rv)), bits(e29.root(run["A029"][k].rv)));
            }
            if (ref[k].phase != Phase::Event) {
                // A016's parameter-only offset is the exact negative of A017's.
                EXPECT_EQ(bits(run["A016"][k].Qginit), bits(-run["A017"][k].Qginit)) << what;
            }
        }
        // A034 at the initial step: P = 0 exactly, so the slope is 2a and the
        // capacitance 1/(2a feThick); the ddt derivative against the
        // integral's variable (request 11) is 0.
        if (flow) {
            for (const StepResult &x : run["A034"]) {
                if (x.phase != Phase::Event) continue;
                EXPECT_EQ(x.rv[0], 1.0 / (2.0 * x.rv[79] * thick)) << x.name;
                bool seen = false;
                for (const Batch &b : x.full) {
                    if (b.slot != 6 || b.stamps.size() != 1 || b.stamps[0] != 10) continue;
                    EXPECT_EQ(std::bit_cast<double>(b.bits[0]), 0.0) << x.name;
                    seen = true;
                }
                EXPECT_TRUE(seen) << x.name;
            }
        }
    }
}

// feCoeffE = 0: feA = feB = 0 and the radicand 0/0. Qginit is NaN from the
// first initial step on (the zero weights keep it), from the first load in
// the parameter-only builds; A034 takes no root and stays finite, with a
// zero slope and an infinite capacitance in the flow form.
TEST(EightTermBuilds, ZeroCoefficientRoutesNotANumberThroughTheRoot) {
    FetParams p = baseParams();
    p.r[9] = 0.0;
    for (const Statement &st : kStatements) {
        const auto r = runSequence(st.build, p, {.zeroIntegralAtEvents = true});
        bool eventSeen = false;
        for (const StepResult &x : r) {
            const std::string what = std::string(st.build) + ", " + x.name;
            if (x.phase == Phase::Event) eventSeen = true;
            if (st.root == Root::None) {
                EXPECT_FALSE(std::isnan(x.Qginit)) << what;
                if (x.phase == Phase::Event) {
                    EXPECT_EQ(x.pol, 0.0) << what;
                    EXPECT_TRUE(std::isinf(x.rv[0])) << what;
                }
            } else if (st.parameterOnly || (eventSeen && x.phase != Phase::Reset)) {
                EXPECT_TRUE(std::isnan(x.Qginit)) << what;
            } else {
                EXPECT_EQ(x.Qginit, 0.0) << what;
            }
        }
    }
}

}  // namespace
}  // namespace fama

#endif
