// The eight-term frame's variants: the held reset of Qginit, the gate-charge
// prints and the evaluating strobe, Qginit as a constant, the parameter-only
// and analysis-mask triggers with the memory variable, and the frame without
// Qginit (A040). Equivalences over the call sequence (fet_sequence.h), the
// messages, the lifecycles of Qginit and the saved blocks.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "fet_sequence.h"
#include "vkr/serialize.h"

namespace fama {
namespace {

const Bias kBias = {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03};

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// The sequence's batches without the integral's argument and derivatives.
Loads withoutIntegrand(const Loads &in) {
    Loads out;
    for (const Batch &b : in)
        if (!b.integrand) out.push_back(b);
    return out;
}

// A load's batches without any of the integral's own row (its argument,
// derivatives and equation).
Loads withoutIntegralRow(const host::Loader &ldr, const VKR_StateVar *idtVar) {
    const Loads all = record(ldr, idtVar);
    Loads out;
    for (size_t i = 0; i < ldr.batches.size(); ++i) {
        const host::LoadBatch &b = ldr.batches[i];
        if (!b.stamps.empty() && b.stamps[0]->args[0] == idtVar) continue;
        out.push_back(all[i]);
    }
    return out;
}

TEST(EightTermVariants, EquivalencesOverTheCallSequence) {
    for (double thick : {1e-8, 0.0}) {
        const bool flow = thick != 0.0;
        FetParams p = baseParams();
        p.r[29] = thick;
        std::map<std::string, std::vector<StepResult>> run;
        for (const char *b : {"A021", "A028", "A029", "A025", "A019", "A023", "A024", "A022", "A018", "A020",
                              "A034", "A033", "A027", "A040"})
            run[b] = runSequence(b, p);
        const auto &ref = run["A027"];
        for (size_t k = 0; k < ref.size(); ++k) {
            const Phase phase = ref[k].phase;
            const std::string what = std::string(ref[k].name) + (flow ? " (flow)" : " (potential)");
            auto same = [&](const char *a, const char *b) {
                EXPECT_EQ(run[a][k].full, run[b][k].full) << a << " vs " << b << ", " << what;
                EXPECT_EQ(run[a][k].rhs, run[b][k].rhs) << a << " vs " << b << ", " << what;
                EXPECT_EQ(bits(run[a][k].Qginit), bits(run[b][k].Qginit)) << a << " vs " << b << ", " << what;
            };
            // The held reset against the kept offset: alike up to and
            // including the initial steps; in between Qginit is 0.
            const std::pair<const char *, const char *> resetKept[] = {
                {"A019", "A021"}, {"A023", "A028"}, {"A024", "A029"}, {"A022", "A025"}};
            for (auto [reset, kept] : resetKept) {
                if (phase != Phase::After) {
                    same(reset, kept);
                    continue;
                }
                EXPECT_EQ(bits(run[reset][k].Qginit), bits(0.0)) << reset << ", " << what;
                EXPECT_NE(run[kept][k].Qginit, 0.0) << kept << ", " << what;
                if (flow && std::string(reset) != "A022") { EXPECT_NE(run[reset][k].full, run[kept][k].full) << what; }
            }
            // The prints change no load.
            same("A020", "A021");
            same("A033", "A034");
            same("A018", "A019");
            // Without Qginit, A040 loads A027's values in the potential form
            // but for the integral's argument and derivatives.
            if (!flow) {
                EXPECT_EQ(withoutIntegrand(run["A040"][k].full), withoutIntegrand(ref[k].full)) << what;
                EXPECT_EQ(withoutIntegrand(run["A040"][k].rhs), withoutIntegrand(ref[k].rhs)) << what;
            }
        }
    }
}

// A040: the polarisation is the gate charge's, whatever the integral holds;
// the integrand's node-pair terms count and its derivatives are -0.5/leakRes;
// the flow value carries the leak at weight 0.0.
TEST(EightTermVariants, WithoutQginitThePolarisationFollowsTheGateCharge) {
    for (double thick : {1e-8, 0.0}) {
        FetParams p = baseParams();
        p.r[29] = thick;
        std::vector<Loads> loads;
        for (double idt : {0.0, 1e-12}) {
            Fet f("A040", p);
            host::Loader ldr(f.sim);
            ldr.initialStep = true;  // no event: nothing differs at the initial step
            f.apply(ldr, kBias, 1e-9, 100.0, idt);
            f.module->load(*f.inst, ldr);
            ASSERT_EQ(f.ls().RV.size(), 112u);
            const double area = (p.r[10] - p.r[20]) * 0.0001 * p.r[17];
            EXPECT_EQ(f.rv(39), f.rv(32)) << "Qgnet = integral*0.0 + Qg";
            EXPECT_EQ(f.rv(28), f.rv(32) / area);
            const double R = p.r[13];
            const double gfe = kBias.gfe;
            EXPECT_EQ(f.rv(21), (((gfe - kBias.si) * -0.5) / R + ((gfe - kBias.di) * -0.5) / R) + (kBias.g - gfe) / R);
            loads.push_back(withoutIntegralRow(ldr, f.idtVar()));
            if (thick == 0.0) continue;
            const auto &rhs = moduleBatch(ldr, 1, f)->values;
            const auto &jac = moduleBatch(ldr, 3, f)->values;
            EXPECT_EQ(rhs[6], 100.0 + ((kBias.g - gfe) * 0.0) / R - 1e-9);
            EXPECT_EQ(jac[10], 0.0 / R);
        }
        EXPECT_EQ(loads[0], loads[1]) << "integral 0 and 1e-12 load alike";
    }
    // The pair derivatives of the integrand through its doublets: -0.5/leakRes.
    Fet f("A040");
    host::Loader ldr(f.sim);
    ldr.time = 1e-9;
    f.apply(ldr, {0.5, 0.7, 0.0, 0.0, 0.6, 0.6, 0.6}, 1e-9, 100.0, 0.0);
    f.module->load(*f.inst, ldr);
    EXPECT_EQ(f.rv(21), (0.7 - 0.6) / 1e6);
    int seen = 0;
    for (const host::LoadBatch &b : ldr.batches) {
        if (b.slot != 4 || b.stamps.size() != 1 || b.stamps[0]->seq > 1) continue;
        EXPECT_EQ(b.values[0], -1.0 * (-0.5 / 1e6));  // the integral's scale 1
        ++seen;
    }
    EXPECT_EQ(seen, 2);
}

TEST(EightTermVariants, ZeroSlopeRadicandInItsStatedOrder) {
    FetParams p = baseParams();
    p.r[9] = 1.0;    // feCoeffE
    p.r[11] = 1.5;   // feCoeffP
    Fet f("A023", p);
    host::Loader ldr(f.sim);
    ldr.initialStep = true;
    f.apply(ldr, kBias, 1e-9, 100.0, 0.0);
    f.module->load(*f.inst, ldr);
    const double a = f.rv(79), b = f.rv(80);
    EXPECT_EQ((a / -6.0) / b, 1.5);
    const double t = ((p.r[10] - p.r[20]) * 1e-4) * p.r[17];
    EXPECT_EQ(f.rv(34), f.rv(32) + t * std::sqrt(1.5));
}

// --- messages ---------------------------------------------------------------------

std::vector<std::string> texts(const host::Sim &sim) {
    std::vector<std::string> out;
    for (const host::Message &m : sim.messages) {
        EXPECT_EQ(m.type, 5) << m.text;
        out.push_back(m.text);
    }
    return out;
}

std::vector<std::string> printed(double qginit, double qgnet) {
    char a[64], b[64];
    std::snprintf(a, sizeof a, "Qginit=%e ", qginit);
    std::snprintf(b, sizeof b, "Qgnet=%e ", qgnet);
    return {a, "\n", b, "\n"};
}

TEST(EightTermVariants, PrintsFourMessagesPerLoadAndStrobe) {
    const char *printing[] = {"A018", "A020", "A033", "A141", "A142", "A031", "A135", "A136", "A137"};
    for (double thick : {1e-8, 0.0}) {
        for (const char *build : printing) {
            FetParams p = baseParams();
            p.r[29] = thick;
            Fet f(build, p);
            host::Loader ldr(f.sim);
            f.apply(ldr, kBias, 1e-9, 100.0, 2e-18);
            const std::string what = std::string(build) + (thick != 0.0 ? " flow" : " potential");
            // Outside a trigger Qginit prints as 0 (A142 sets it at its
            // first, flagged load).
            f.module->load(*f.inst, ldr);
            const double first = std::string(build) == "A142" ? 1e-16 : 0.0;
            EXPECT_EQ(f.rv(34), first) << what;
            EXPECT_EQ(texts(f.sim), printed(first, f.rv(40))) << what;
            ASSERT_FALSE(texts(f.sim).empty()) << what;
            if (first == 0.0) {
                EXPECT_EQ(texts(f.sim)[0], "Qginit=0.000000e+00 ") << what;
            } else {
                EXPECT_EQ(texts(f.sim)[0], "Qginit=1.000000e-16 ") << what;
            }
            f.sim.messages.clear();
            f.module->loadRhs(*f.inst, ldr);
            EXPECT_EQ(texts(f.sim), printed(f.rv(34), f.rv(40))) << what;
            // A strobe is one more residual-only load.
            f.sim.messages.clear();
            ldr.clearRecords();
            f.module->strobe(*f.inst, ldr);
            EXPECT_EQ(texts(f.sim), printed(f.rv(34), f.rv(40))) << what;
            EXPECT_NE(moduleBatch(ldr, 1, f)->values.size(), 0u) << what;
        }
    }
    // The other builds print nothing and their strobe does nothing.
    for (const char *build : {"A019", "A021", "A027", "A040"}) {
        Fet f(build);
        host::Loader ldr(f.sim);
        f.apply(ldr, kBias);
        f.module->load(*f.inst, ldr);
        f.module->loadRhs(*f.inst, ldr);
        ldr.clearRecords();
        f.module->strobe(*f.inst, ldr);
        EXPECT_TRUE(f.sim.messages.empty()) << build;
        EXPECT_TRUE(ldr.batches.empty()) << build;
    }
}

TEST(EightTermVariants, PrintsShowTheTriggeredOffsetUnscaled) {
    // A141 at its initial step: 1e-16, Qgnet = (Qg - 1e-16) + integral.
    for (double mult : {1.0, 2.0}) {
        FetParams p = baseParams();
        p.r[0] = mult;
        Fet f("A141", p);
        host::Loader ldr(f.sim);
        ldr.initialStep = true;
        f.apply(ldr, kBias, 1e-9, 100.0, 2e-18);
        f.module->load(*f.inst, ldr);
        EXPECT_EQ(f.rv(34), 1e-16);
        EXPECT_EQ(f.rv(40), (f.rv(32) - 1e-16) + 2e-18);
        const auto t = texts(f.sim);
        ASSERT_EQ(t.size(), 4u);
        EXPECT_EQ(t[0], "Qginit=1.000000e-16 ");
        EXPECT_EQ(t, printed(1e-16, f.rv(40))) << "mult " << mult << " scales loads, not prints";
    }
    // An encrypted instance loads the same values and sends nothing.
    Fet a("A018"), b("A018");
    b.raw()->isEncrypted = 1;
    host::Loader la(a.sim), lb(b.sim);
    for (auto [f, l] : {std::pair{&a, &la}, std::pair{&b, &lb}}) {
        l->initialStep = true;
        f->apply(*l, kBias, 1e-9, 100.0, 2e-18);
        f->module->load(*f->inst, *l);
    }
    EXPECT_EQ(record(la, a.idtVar()), record(lb, b.idtVar()));
    EXPECT_EQ(a.sim.messages.size(), 4u);
    EXPECT_TRUE(b.sim.messages.empty());
}

// A host may strobe without a loader: the evaluating strobe then does
// nothing (it would read the solution through it).
TEST(EightTermVariants, StrobeWithoutALoaderEvaluatesNothing) {
    for (const char *build : {"A018", "A031"}) {
        Fet f(build);
        f.module->desc()->doAnalogStrobe(f.raw(), nullptr);
        EXPECT_TRUE(f.sim.messages.empty()) << build;
        EXPECT_EQ(f.ls().execInvarFlag, 1) << build << ": no load ran";
    }
}

// --- triggers and lifecycles -------------------------------------------------------

uint64_t storedMask(Fet &f) {
    uint64_t m;
    std::memcpy(&m, f.ls().frameBytes.data(), sizeof m);
    return m;
}

TEST(EightTermVariants, AnalysisMaskTriggerAndTheMemoryVariable) {
    Fet f("A031");
    host::Loader ldr(f.sim);
    ASSERT_EQ(f.ls().mem.size(), 1u);
    ASSERT_EQ(f.ls().frameBytes.size(), 8u);
    const uint64_t ic = f.sim.formMask({"ic"}), tran = f.sim.formMask({"tran"});
    EXPECT_EQ(storedMask(f), ic);
    auto loadWith = [&](uint64_t mask, Bias v) {
        ldr.analysisMask = mask;
        f.apply(ldr, v, 1e-9, 100.0, 3e-18);
        ldr.clearRecords();
        f.module->load(*f.inst, ldr);
    };
    loadWith(tran, kBias);
    EXPECT_EQ(f.rv(34), 0.0) << "the memory variable's 0";
    // One common bit triggers: Qginit is the gate charge, Qgnet the integral.
    loadWith(tran | ic, kBias);
    EXPECT_EQ(f.rv(34), f.rv(32));
    EXPECT_EQ(f.rv(40), 3e-18);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(loadedAtRequest(ldr, 3 + k), 0.0) << "ddt doublet " << k;
    const double taken = f.rv(32);
    // Not accepted: the next load starts again from the held 0.
    Bias other = kBias;
    other.gfe += 0.05;
    loadWith(tran, other);
    EXPECT_EQ(f.rv(34), 0.0);
    // A trigger load followed by setMemoryStates commits; a flagged load keeps it.
    loadWith(ic, kBias);
    f.module->setMemoryStates(*f.inst);
    EXPECT_EQ(f.ls().mem[0], taken);
    loadWith(tran, other);
    EXPECT_EQ(f.rv(34), taken);
    f.module->forceExecInvarCode(*f.inst, 1);
    loadWith(tran, other);
    EXPECT_EQ(f.rv(34), taken);
    EXPECT_EQ(f.rv(40), (f.rv(32) - taken) + 3e-18);
    // A trigger mask of 0 never matches.
    std::memset(f.ls().frameBytes.data(), 0, 8);
    loadWith(~uint64_t(0), kBias);
    EXPECT_EQ(f.rv(34), taken);
    // Reset: the memory variable 0.
    f.module->resetMemoryStates(*f.inst);
    EXPECT_EQ(f.ls().mem[0], 0.0);
    loadWith(tran, kBias);
    EXPECT_EQ(f.rv(34), 0.0);
}

TEST(EightTermVariants, ConstantOffsetsOfTheMaskBuilds) {
    // Running masks: neither name, both names, "ic" only, "static" only.
    struct Expect {
        const char *build;
        double ic, st;  // Qginit when "ic" / "static" runs (NaN: no trigger)
    };
    const double no = std::numeric_limits<double>::quiet_NaN();
    for (const Expect e : {Expect{"A135", 1e-19, no}, Expect{"A137", no, 1e-19}, Expect{"A136", no, 1e-16}}) {
        Fet f(e.build);
        host::Loader ldr(f.sim);
        auto q = [&](std::initializer_list<const char *> names) {
            ldr.analysisMask = f.sim.formMask(names);
            f.apply(ldr, kBias, 1e-9, 100.0, 3e-18);
            f.module->load(*f.inst, ldr);
            return f.rv(34);
        };
        EXPECT_EQ(q({"tran"}), 0.0) << e.build;
        EXPECT_EQ(q({"ic"}), std::isnan(e.ic) ? 0.0 : e.ic) << e.build;
        EXPECT_EQ(q({"static"}), std::isnan(e.st) ? 0.0 : e.st) << e.build;
        const double both = q({"ic", "static"});
        EXPECT_EQ(both, std::isnan(e.ic) ? e.st : e.ic) << e.build;
        EXPECT_EQ(f.rv(40), (f.rv(32) - both) + 3e-18) << e.build;
    }
    // A135 and A137 load alike whenever their masks answer alike.
    for (std::initializer_list<const char *> names :
         {std::initializer_list<const char *>{"tran"}, std::initializer_list<const char *>{"ic", "static"}}) {
        Fet a("A135"), b("A137");
        host::Loader la(a.sim), lb(b.sim);
        la.analysisMask = a.sim.formMask(names);
        lb.analysisMask = b.sim.formMask(names);
        a.apply(la, kBias, 1e-9, 100.0, 3e-18);
        b.apply(lb, kBias, 1e-9, 100.0, 3e-18);
        a.module->load(*a.inst, la);
        b.module->load(*b.inst, lb);
        EXPECT_EQ(record(la, a.idtVar()), record(lb, b.idtVar()));
        EXPECT_EQ(bits(a.rv(40)), bits(b.rv(40)));
    }
}

// Qginit after a restore and the flagged load that follows it: kept where it
// lives in _RV alone, reset to 0 by the held reset, 1e-16 again in A142.
TEST(EightTermVariants, RestoredOffsetAndTheFlaggedLoadAfterIt) {
    struct Case {
        const char *build;
        bool keeps;
    };
    for (const Case c : {Case{"A033", true}, Case{"A141", true}, Case{"A020", true}, Case{"A018", false},
                         Case{"A019", false}, Case{"A022", false}, Case{"A023", false}, Case{"A024", false}}) {
        Fet f(c.build);
        host::Loader ldr(f.sim);
        ldr.initialStep = true;
        f.apply(ldr, kBias, 1e-9, 100.0, 2e-18);
        f.module->load(*f.inst, ldr);
        const double saved = f.rv(34);
        ASSERT_NE(saved, 0.0) << c.build;
        host::Snapshot snap = f.module->save(*f.inst);
        f.module->resetMemoryStates(*f.inst);
        ASSERT_TRUE(f.module->restore(*f.inst, snap));
        EXPECT_EQ(f.rv(34), saved) << c.build;
        ldr.initialStep = false;
        f.module->load(*f.inst, ldr);
        EXPECT_EQ(f.rv(34), c.keeps ? saved : 0.0) << c.build;
    }
    // A142: no event; the parameter-only statements set 1e-16.
    Fet f("A142");
    host::Loader ldr(f.sim);
    f.apply(ldr, kBias, 1e-9, 100.0, 2e-18);
    f.module->forceExecInvarCode(*f.inst, 0);
    f.module->load(*f.inst, ldr);
    EXPECT_EQ(f.rv(34), 0.0) << "no flagged load yet";
    EXPECT_EQ(f.rv(79), 0.0) << "nor coefficients";
    f.module->forceExecInvarCode(*f.inst, 1);
    f.module->load(*f.inst, ldr);
    EXPECT_EQ(f.rv(34), 1e-16);
    EXPECT_NE(f.rv(79), 0.0);
    ldr.initialStep = true;
    f.module->load(*f.inst, ldr);
    EXPECT_EQ(f.rv(34), 1e-16) << "the initial step changes nothing";
    f.ls().RV[34] = 5e-15;
    host::Snapshot snap = f.module->save(*f.inst);
    ASSERT_TRUE(f.module->restore(*f.inst, snap));
    EXPECT_EQ(f.rv(34), 5e-15);
    f.module->load(*f.inst, ldr);
    EXPECT_EQ(f.rv(34), 1e-16);
}
// --- saved state ---------------------------------------------------------------------


TEST(EightTermVariants, SavedBlocksAndEventStates) {
    struct Case {
        const char *build;
        size_t bytes, leadingZeros;
        int events;
    };
    for (const Case c : {Case{"A019", 919, 904, 1}, Case{"A142", 919, 904, 0}, Case{"A040", 911, 896, 0},
                         Case{"A031", 927, 912, 0}, Case{"A137", 927, 912, 0}}) {
        Fet f(c.build);
        host::Snapshot snap = f.module->save(*f.inst);
        ASSERT_NE(snap.state, nullptr);
        EXPECT_EQ(snap.state->numOpStates, 5) << c.build;
        EXPECT_EQ(snap.state->numEventStates, c.events) << c.build;
        EXPECT_EQ(snap.state->pEventState == nullptr, c.events == 0) << c.build;
        const auto block = blockStream(snap);
        ASSERT_EQ(block.size(), c.bytes) << c.build;
        for (size_t i = 0; i < c.leadingZeros; ++i) EXPECT_EQ(block[i], 0) << c.build << " " << i;
        for (size_t i = c.leadingZeros; i < c.bytes; ++i) EXPECT_EQ(block[i], 1) << c.build << " " << i;
    }
    // The memory variable leads the block.
    Fet f("A031");
    host::Loader ldr(f.sim);
    ldr.analysisMask = f.sim.formMask({"ic"});
    f.apply(ldr, kBias, 1e-9, 100.0, 3e-18);
    f.module->load(*f.inst, ldr);
    f.module->accept(*f.inst, ldr);
    const auto block = blockStream(f.module->save(*f.inst));
    double mem, rv34;
    std::memcpy(&mem, block.data(), 8);
    std::memcpy(&rv34, block.data() + 8 + 34 * 8, 8);
    EXPECT_EQ(mem, f.rv(32));
    EXPECT_EQ(rv34, f.rv(32));
}

// A host that counts one event for A040 (which has none): save and restore
// stop at the module's empty event array.
TEST(EightTermVariants, HostCountingAnEventForTheFrameWithout) {
    Fet src("A040", baseParams(), true, 1), dst("A040", baseParams(), true, 1);
    host::Loader ls(src.sim), ld(dst.sim);
    src.apply(ls, kBias, 1e-9, 100.0, 2e-18);
    src.module->load(*src.inst, ls);
    host::Snapshot snap = src.module->save(*src.inst);
    ASSERT_NE(snap.state, nullptr);
    EXPECT_EQ(snap.state->numEventStates, 0);
    ASSERT_TRUE(dst.module->restore(*dst.inst, snap));
    EXPECT_EQ(elements(dst.ls().RV), elements(src.ls().RV));
    dst.apply(ld, kBias, 1e-9, 100.0, 2e-18);
    ls.clearRecords();
    src.module->load(*src.inst, ls);
    dst.module->load(*dst.inst, ld);
    EXPECT_EQ(record(ls, src.idtVar()), record(ld, dst.idtVar()));
}

// The 911- and 927-byte blocks share the file form of the 919-byte one; a
// block of another module is refused rather than read past its end.
TEST(EightTermVariantsDeathTest, RestoreRefusesTheBlocksOfOtherVariants) {
    for (const char *other : {"A040", "A031"}) {
        Fet a(other), b("A027");
        host::Snapshot snap = a.module->save(*a.inst);
        ASSERT_NE(snap.state, nullptr);
        EXPECT_DEATH(b.module->restore(*b.inst, snap), kForeignBlockDeath) << other;
    }
}

}  // namespace
}  // namespace fama

#endif
