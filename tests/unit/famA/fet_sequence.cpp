/*
 * Runs a fixed series of loads on one build and records each step, so that results of different
 * builds can be compared by index. Every step makes a full load and then a right-hand-side load at
 * the same solution. Local state carries over from step to step, so the order of the calls is part
 * of the test.
 */
#include "fet_sequence.h"
#if !VKR_NEWER_RELEASE

#include <bit>

namespace fama {
namespace {

const Bias kA = {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03};
const Bias kB = {0.8, 1.0, 0.0, -0.1, 0.9, 0.75, 0.02};

}  // namespace

// GoogleTest finds this by argument-dependent lookup; the bits are turned back into doubles for
// readable failure messages.
void PrintTo(const Batch &b, std::ostream *os) {
    *os << "slot " << b.slot << (b.integrand ? " (integral)" : "") << ":";
    for (uint64_t x : b.bits) *os << " " << std::bit_cast<double>(x);
}

// Stamps are stored as request numbers, since pointers would differ between instances. The first
// stamp decides the integrand mark: it must belong to idtVar and be a static residual in slot 1 or
// a doublet in slot 4. An empty batch is never marked.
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

std::vector<StepResult> runSequence(const std::string &build, const FetParams &p, SequenceOptions o) {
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
        StepResult r{name, phase, {}, {}, 0, 0, 0, cur.g - cur.gfe, curIdt, {}};
        // Clearing before each of the two loads keeps their batches apart. The state values are
        // read between them, so they show the full load's effect.
        ldr.clearRecords();
        f.module->load(*f.inst, ldr);
        r.full = record(ldr, f.idtVar());
        r.Qginit = f.rv(34);
        r.qgi = f.rv(32);
        r.pol = f.rv(28);
        r.rv = elements(f.ls().RV);
        ldr.clearRecords();
        f.module->loadRhs(*f.inst, ldr);
        r.rhs = record(ldr, f.idtVar());
        out.push_back(std::move(r));
    };
    const bool z = o.zeroIntegralAtEvents;
    at(kA, 1e-9, 100.0, 2e-18);
    loads("before, flagged", Phase::Before);
    at(kB, 2e-9, 150.0, 3e-18);
    loads("before, flag clear", Phase::Before);
    ldr.initialStep = true;
    at(kA, 1e-9, 100.0, z ? 0.0 : 2e-18);
    loads("initial step", Phase::Event);
    f.module->forceExecInvarCode(*f.inst, 1);
    at(kB, 2e-9, 150.0, z ? 0.0 : 3e-18);
    loads("initial step, flagged", Phase::Event);
    // The step is accepted while initialStep is still set; the flag and the time change
    // afterwards.
    f.module->accept(*f.inst, ldr);
    ldr.initialStep = false;
    ldr.time = 1e-9;
    at(kA, 1e-9, 120.0, 4e-18);
    loads("after", Phase::After);
    f.module->forceExecInvarCode(*f.inst, 1);
    loads("after, forced flag", Phase::After);
    f.module->accept(*f.inst, ldr);
    {
        // The load at kB disturbs the local state after the snapshot, so the "after, restored"
        // step depends on restore() bringing the saved state back.
        host::Snapshot snap = f.module->save(*f.inst);
        at(kB, 2e-9, 80.0, 5e-18);
        f.module->load(*f.inst, ldr);
        EXPECT_TRUE(f.module->restore(*f.inst, snap));
    }
    ldr.time = 2e-9;
    at(kA, 3e-9, 90.0, 6e-18);
    loads("after, restored", Phase::After);
    // No new bias is applied here: the reset step loads at the same solution and time as the
    // restored step, with initialStep still false.
    f.module->resetMemoryStates(*f.inst);
    loads("reset", Phase::Reset);
    ldr.initialStep = true;
    at(kA, 3e-9, 90.0, z ? 0.0 : 6e-18);
    loads("initial step after reset", Phase::Event);
    return out;
}

}  // namespace fama

#endif
