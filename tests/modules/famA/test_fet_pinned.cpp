// The transistor's loads pinned at a few operating points: the four batches
// the module hands over (static and reactive residuals, static and reactive
// Jacobian) of A002 and of the leakage-integral frame's A036, through the
// built libraries, against values recorded from the reference evaluation.
// Residuals must match bit for bit (signed zeros included), Jacobian entries
// too (a NaN matching any NaN); the right-hand-side load must hand over the
// same residuals. Any change
// of how the loads are computed (code layout, number types, inlining) has
// to leave these values as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/module_rig.h"

namespace {

using modtest::libraryPath;

// One operating point, filled by position in kPoints as an aggregate. The first eleven fields are
// spelled out there, and the ones with defaults are given only as far as the last one that
// differs, so "second load" has to write 2, 1, false before its 1 for loadsBefore. A new field
// belongs at the end with a default; placed earlier, it would shift the numbers of the existing
// rows into the wrong members.
struct Point {
    const char *name;
    // Matched by name in loadAt to the unknowns of the instance. The difference g - gfe drives the
    // branch between them: in "potential form" it is 1.3 - 1.0 = 0.3, and the seventh recorded
    // static residual there is -0x1.3333333333334p-2, which is -0.3.
    double d, g, s, b, gfe, di, si;  // node values
    // These reach unknowns whose names are found by substring, not by exact match. The branch
    // current shows up directly in the records: with ibr = 2e-9 in "saturation" the eighth static
    // residual is 0x1.12e0be826d695p-29, the same 2e-9, and with real parameter 0 set to 3 in the
    // p-type point a current of 1e-9 is recorded as 3e-9.
    double ibr, ddt, idt;            // g-gfe branch current, derivative's and integral's variables
    // Keyed by position in the real parameter vector, so {29, 0.0} overwrites element 29 and
    // leaves the rest of the set as it was. The index is used unchecked and has to lie inside that
    // vector.
    std::map<int, double> reals;     // real parameters changed from the generic set
    // Handed to the instance as its integer parameters in this order, charge model first. The
    // p-type point therefore ends in 2, -1, while the drift-diffusion point needs just a 1 and
    // keeps the default polarity.
    int32_t chargeModel = 2, polarity = 1;
    bool initialStep = false;
    // These loads run on the same instance and loader as the pinned one. "second load" repeats the
    // "saturation" point with one load in front, and its recorded values are those of
    // "saturation", so a result that depended on what an earlier load left behind would show here.
    int loadsBefore = 0;  // full loads at the point before the pinned one
};

// The operating points: regions of the channel, both orientations, the
// branch in both forms, the initial step, a square root at zero, the other
// partition and body factor, a p-type device, multiplicity, a second load,
// and an exponential that overflows (partials through non-finite factors).
const Point kPoints[] = {
    {"saturation", 1.15, 1.3, 0.0, -0.2, 1.0, 1.1, 0.02, 2e-9, 5e2, 2e-17, {}},
    {"subthreshold", 0.62, 0.35, 0.0, 0.0, 0.15, 0.6, 0.01, 1e-9, 1e3, 1e-17, {}},
    {"linear", 0.07, 1.1, 0.0, 0.0, 1.2, 0.06, 0.01, -1e-9, -2e2, 0.0, {}},
    {"reverse", 0.0, 1.05, 1.15, -0.1, 1.0, 0.02, 1.1, 0.0, 1e2, -3e-17, {}},
    {"potential form", 1.15, 1.3, 0.0, -0.2, 1.0, 1.1, 0.02, 2e-6, 3e2, 1e-17, {{29, 0.0}}},
    {"initial step", 1.15, 1.3, 0.0, -0.2, 1.0, 1.1, 0.02, 1e-9, 4e2, 0.0, {}, 2, 1, true},
    {"sqrt at zero", 0.5, 1.0, 0.0, 0.8, 0.9, 0.45, 0.8, 1e-9, 2e2, 1e-17, {}},
    {"drift-diffusion, no body factor", 0.52, 1.1, 0.0, 0.0, 1.0, 0.5, 0.02, 1e-9, 3e2, 1e-17, {{23, 0.0}}, 1},
    {"p-type, mult 3", -0.82, -1.1, 0.0, 0.0, -1.0, -0.8, -0.02, 1e-9, 3e2, 1e-17, {{0, 3.0}}, 2, -1},
    {"second load", 1.15, 1.3, 0.0, -0.2, 1.0, 1.1, 0.02, 2e-9, 5e2, 2e-17, {}, 2, 1, false, 1},
    {"exponential overflow", 1.15, 1.3, 0.0, -0.2, 1.0, 1.1, 0.02, 2e-9, 5e2, 2e-17, {{18, 1e-3}}},
};

// What loadAt collects for one point. The batches stand in the order of Pinned::batches, so the
// test can compare both by the same index k.
struct Loads {
    // Slot 4 is not collected, so position and slot number part at the end: full[3] holds slot 5.
    std::vector<std::vector<double>> full;  // slots 1, 2, 3, 5
    std::vector<std::vector<double>> rhs;   // slots 1, 2 of the right-hand-side load
};

// The module's own batch of a slot (the operators load theirs through the
// same slots, with other counts).
std::vector<double> ownBatch(const host::Loader &ldr, const host::Instance &inst, int slot, size_t count) {
    // The count is what tells the module's own batch from an operator's batch in the same slot of
    // the same instance. The first match wins, so records of an earlier load must not stand in
    // front of the one that is wanted.
    for (const host::LoadBatch &b : ldr.batches)
        if (b.slot == slot && b.inst == inst.raw() && b.values.size() == count) return b.values;
    // ADD_FAILURE records the failure without leaving the function, which a fatal assertion could
    // not do here because the function returns a value. The empty vector that follows then fails
    // the size comparison in expectBatch, where the library and the point are named.
    ADD_FAILURE() << "no batch of " << count << " values in slot " << slot;
    return {};
}

// Runs one operating point on two instances in one rig: X1 takes the full load and gives four
// batches, X2 takes the right-hand-side load and gives two. Both get the same parameters, node
// values and preceding loads, so the two paths can be held against the same recorded residuals.
Loads loadAt(const std::string &lib, size_t index, const Point &pt) {
    host::Library L(libraryPath(lib));
    // The index comes from the Pinned record and chooses within the library: 1 for the A002x2
    // library, 0 for the A036 one.
    modtest::Rig rig(L, index);
    modtest::ParamSet ps;
    // Both libraries are run with the parameter set found under this name, the A036 one included.
    // The check is an EXPECT because the ASSERT forms need a function that returns void.
    EXPECT_TRUE(modtest::findParams("A002", ps));
    std::vector<double> reals = ps.real;
    // Overrides go into a local copy of the set, before either instance is made, so X1 and X2 see
    // the same changed values.
    for (auto [k, v] : pt.reals) reals[k] = v;
    Loads out;
    // The full load comes first. Each pass makes its own instance and its own loader, so the
    // right-hand-side load cannot lean on a solution vector or on records that the full load
    // filled.
    for (bool full : {true, false}) {
        auto inst = rig.make(full ? "X1" : "X2", reals, {pt.chargeModel, pt.polarity});
        // Setup has to report 1 before the instance is loaded. A different result is noted as a
        // failure, but the pass goes on.
        EXPECT_EQ(rig.m.setup(*inst), 1);
        inst->finalized = true;
        host::Loader ldr(rig.sim);
        ldr.analysisMask = rig.sim.formMask({"tran"});
        ldr.initialStep = pt.initialStep;
        // Sizing has to come before the loop below, which writes ldr.solution by unknown id.
        rig.size(ldr);
        // The trailing dot belongs to the match: "X1." accepts "X1.gfe" but would refuse an
        // unknown of an instance called "X10".
        const std::string p = full ? "X1." : "X2.";
        // Keys are the local node names, without the instance prefix, and are matched exactly. A
        // node missing from this map would keep the value its solution entry already had.
        const std::map<std::string, double> v = {
            {"d", pt.d}, {"g", pt.g}, {"s", pt.s}, {"b", pt.b}, {"gfe", pt.gfe}, {"di", pt.di}, {"si", pt.si}};
        // Ids are looked up through the names, so the test does not depend on the order in which
        // the unknowns were numbered.
        for (int id = 0; id < rig.sim.numUnknowns(); ++id) {
            const std::string &n = rig.sim.unknown(id).name;
            // The comparison is zero only if the name begins with the prefix; a name shorter than
            // the prefix compares unequal and is skipped too. This keeps the unknowns of the other
            // instance and of the rig itself untouched.
            if (n.compare(0, p.size(), p) != 0) continue;
            const std::string local = n.substr(p.size());
            // Exact node names are tried first, then the internal variables by a part of their
            // name. With "X1.gfe" the local part is "gfe" and gets pt.gfe. An internal name that
            // fits none of the patterns is left alone, so a renamed variable would silently lose
            // its value here and show up as a changed residual or Jacobian entry.
            if (v.count(local)) ldr.solution[id] = v.at(local);
            else if (local.find("_opddt") != std::string::npos) ldr.solution[id] = pt.ddt;
            else if (local.find("_opidt") != std::string::npos) ldr.solution[id] = pt.idt;
            else if (local.find("_ub_g_gfe") != std::string::npos) ldr.solution[id] = pt.ibr;
        }
        // The preceding loads are full ones in both passes. For "second load" X2 therefore sees
        // one full load and then the right-hand-side load.
        for (int k = 0; k < pt.loadsBefore; ++k) rig.m.load(*inst, ldr);
        // Has to stand between the preceding loads and the pinned one: ownBatch returns the first
        // fitting batch, and one left over from an earlier load would be taken in place of the
        // pinned one.
        ldr.clearRecords();
        if (full) {
            rig.m.load(*inst, ldr);
            // Pairs of slot and batch size: 8 static and 3 reactive residuals, 21 static and 18
            // reactive Jacobian entries. The sizes have to agree with the rows of kPinned. Only
            // the first pair spells out its type, which the list needs because a bare {2, 3} gives
            // nothing to deduce from.
            for (auto [slot, count] : {std::pair<int, size_t>{1, 8}, {2, 3}, {3, 21}, {5, 18}})
                out.full.push_back(ownBatch(ldr, *inst, slot, count));
        } else {
            // This path is asked for slots 1 and 2 alone, with the same sizes as in the full load,
            // since it is checked for residuals and not for Jacobian entries.
            rig.m.loadRhs(*inst, ldr);
            for (auto [slot, count] : {std::pair<int, size_t>{1, 8}, {2, 3}})
                out.rhs.push_back(ownBatch(ldr, *inst, slot, count));
        }
        // The instance is destroyed while the rig and the library it came from are still alive.
        // The batches were copied into out before, so the returned values do not depend on it.
        rig.m.destroy(*inst);
    }
    return out;
}

// Hexadecimal literals cannot write a NaN, so the table uses this constant. Its own bits do not
// matter, because same() only asks whether the recorded value is a NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One recorded result: which module of which library, at which point, and what it has to hand
// over. The same point can appear once per library, as "saturation" does, and the records then
// differ where the two modules do, for instance in the seventh static residual.
struct Pinned {
    const char *lib;
    size_t index;
    // The name of an entry in kPoints, resolved by pointNamed. It has to match the text there
    // exactly, spaces and commas included.
    const char *point;
    // Holds 8, 3, 21 and 18 values. The first two batches are used twice, for the full load and
    // for the right-hand-side load.
    std::vector<std::vector<double>> batches;  // slots 1, 2, 3, 5
};

// Recorded values (hexadecimal floating literals, exact). A NaN stands for
// any NaN: its sign and payload are not part of what a load states. The
// values pass through libm (exp, log, pow): they are pinned for this
// toolchain and this libm, and must be re-recorded when either changes.
const Pinned kPinned[] = {
    {"modlib-C001-A002x2", 1, "saturation",
     {{0x1.e2cb37031bb3bp-12, 0x1.4f8b588e368dap-18, 0x1.0c6f7a0b5ed8cp-19, 0x0p+0, 0x0p+0, 0x0p+0, -0x1.12e07fee5d9e3p-29, 0x1.12e0be826d695p-29},
      {-0x1.09d8acb1d1e1ap-51, -0x1.4029ffd6b9254p-52, 0x1.2fc556409eacdp-48},
      {0x1.92c4e8a015707p-11, -0x1.1f2a90d1820fp-10, 0x1.bef9123cf4d73p-13, 0x1.82c983f47c824p-41, -0x1.82cc1153c4204p-41, 0x1.de8fa39d8c111p-14, -0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, -0x1.a36e2eb1c432bp-14, -0x1.00372d23f678ep-46, 0x1.5ff1adad9fa31p-47, 0x1.a0ac565f4b6e2p-49, 0x1.148d2830eda08p-59, -0x1.148d2830eda08p-59, 0x1.c28cb813d3991p-50, 0x0p+0, 0x1.00522c35d2ebap-56, -0x1.ac0701b127d3ap+1, 0x1p+0, -0x1p+0},
      {-0x1.0afa7c032cecap-49, 0x1.bed7f818c7d9bp-50, 0x1.32e18295a8752p-51, 0x1.7a6d5cf7e0f34p-66, -0x1.7a6d5cf7e0f34p-66, -0x1.094f057508eb9p-52, -0x1.72727b4bf814ep-50, 0x1.2a262d786d99p-50, 0x1.d7160619a1e94p-52, 0x1.0977e9c512205p-66, -0x1.0977e9c512205p-66, -0x1.6bc99d96eff37p-53, 0x1.352a55ba84c45p-48, -0x1.a7aca65475267p-49, -0x1.fd27a673717dep-51, -0x1.4ace82b88e06ap-61, 0x1.4ace82b88e06ap-61, -0x1.0d786e0ee00b3p-51}}},
    {"modlib-C001-A002x2", 1, "subthreshold",
     {{0x1.a9e97abf2e0bep-24, 0x1.0c6f7a0b5ed91p-19, 0x1.0c6f7a0b5ed8cp-20, 0x0p+0, 0x0p+0, 0x0p+0, -0x1.12dd6c65f0e45p-30, 0x1.12e0be826d695p-30},
      {-0x1.90c84bf202cb6p-58, 0x1.3cdd215c15f31p-56, 0x1.4d9eb9a40c525p-49},
      {0x1.81e05fe26f10ep-19, -0x1.d5876c80abb94p-19, 0x1.356fca32a259bp-23, 0x1.b5a5de775893fp-26, -0x1.b5a5de775893fp-26, 0x1.01403fec4a0b4p-21, -0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, -0x1.a36e2eb1c432bp-14, -0x1.035594c8c9f52p-45, -0x1.285e796ee5363p-45, -0x1.3813c11901355p-51, -0x1.d970153ec8414p-53, 0x1.d970153ec8414p-53, 0x1.184a2e9e09981p-44, 0x0p+0, 0x1.b341c8f84e73fp-55, -0x1.54e49eb20819p+5, 0x1p+0, -0x1p+0},
      {-0x1.681884c02ba5fp-55, 0x1.684cebbae33a6p-55, 0x1.6c2fb0a17defcp-71, -0x1.61a56d806a51p-70, 0x1.61a56d806a51p-70, -0x1.ae995341af573p-66, -0x1.5c5c4d916c561p-55, 0x1.e1834fff914eap-65, 0x1.5bf55e748eee7p-55, -0x1.db01b0af79f9dp-72, 0x1.db01b0af79f9dp-72, -0x1.171b7227cc55dp-67, 0x1.9afa1f205ee43p-51, 0x1.b2642272de163p-51, -0x1.b4d77ba6a66e8p-58, 0x1.638977471e78ap-58, -0x1.638977471e78ap-58, -0x1.a4fa494df7d6cp-50}}},
    {"modlib-C001-A002x2", 1, "linear",
     {{0x1.75db76398ae86p-15, 0x1.0c6f7a0b5ed91p-20, 0x1.0c6f7a0b5ed8cp-20, 0x0p+0, 0x0p+0, 0x0p+0, 0x1.12e0b646db837p-30, -0x1.12e0be826d695p-30},
      {-0x1.f699b04ea2261p-49, -0x1.e9ec3a002f94p-49, 0x1.760bac97115aap-47},
      {0x1.d150f64d36ecep-15, -0x1.ee32b13aafdafp-11, 0x1.cc3c6c8a19956p-11, 0x1.6ad232286db5cp-54, -0x1.37e26cf66fd41p-40, 0x1.384d55606f2d7p-17, -0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, -0x1.a36e2eb1c432bp-14, 0x1.06d2a9b7b6ce6p-50, -0x1.02ccb044a855p-51, -0x1.2f91b0e7c455p-51, -0x1.b9f88b389348p-65, 0x1.b9f88b389348p-65, 0x1.25c86de7f8682p-54, 0x0p+0, 0x1.5136104d7a236p-59, 0x1.6b0a49c72fd47p-4, 0x1p+0, -0x1p+0},
      {-0x1.472a6be4bc268p-48, 0x1.c3df8c1bb59f8p-49, 0x1.352f1e7e2b99bp-49, 0x1.7d48d79f4c8a7p-68, -0x1.7d48d79f4c8a7p-68, -0x1.aae74b41a3afbp-51, -0x1.4713eec51414fp-48, 0x1.90b1ed50f87adp-50, 0x1.17c3b7fc592ap-48, 0x1.4948ac69f5171p-67, -0x1.4948ac69f5171p-67, -0x1.a6e2245c199aap-51, 0x1.7401213af11ap-47, -0x1.6e548b5a3bb4cp-48, -0x1.ad7822c1ec3c2p-48, -0x1.37a89071ce334p-61, 0x1.37a89071ce334p-61, 0x1.9e535d322de2dp-51}}},
    {"modlib-C001-A002x2", 1, "reverse",
     {{-0x1.ef10ff0eee61ep-12, -0x1.0c6f7a0b5ed8cp-19, -0x1.4f8b588e368dap-18, 0x0p+0, 0x0p+0, 0x0p+0, 0x1.a39b7d534a535p-50, 0x0p+0},
      {-0x1.52e66d5e42c5p-52, -0x1.177fffe8143bfp-51, 0x1.2c7a94152a48ap-48},
      {-0x1.92c4e92ed395cp-11, -0x1.c8498b6cbe12ep-13, 0x1.21ea08a80e985p-10, 0x1.0098496b23787p-41, -0x1.00966d6db96b7p-41, -0x1.f7e62a30d0ee1p-14, -0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, -0x1.a36e2eb1c432bp-14, -0x1.c56b849da42bfp-49, 0x1.79105a2dac27bp-51, 0x1.39203c7ac94fep-49, -0x1.e85892f3cda63p-62, 0x1.e85892f3cda63p-62, 0x1.70398cbb7e928p-52, 0x0p+0, 0x1.0c8c792b10d92p-56, -0x1.6f58ec88b9426p-1, 0x1p+0, -0x1p+0},
      {-0x1.7cb2685e7d3dap-50, 0x1.ef40f103f846ep-52, 0x1.311efa72ab914p-50, -0x1.416a2e79f9c55p-66, 0x1.416a2e79f9c55p-66, -0x1.81e672a963299p-53, -0x1.11df59681617bp-49, 0x1.4353415694434p-51, 0x1.c855c3a014c42p-50, -0x1.c90b5590b22acp-66, 0x1.c90b5590b22acp-66, -0x1.1902c5eccad8dp-52, 0x1.3eaac99451068p-48, -0x1.0c23bdd8ff293p-50, -0x1.b71c91bcb5c71p-49, 0x1.54528fc88ceadp-61, -0x1.54528fc88ceadp-61, -0x1.009c89fdb2c64p-51}}},
    {"modlib-C001-A002x2", 1, "potential form",
     {{0x1.e2cb37031bb3bp-12, 0x1.4f8b588e368dap-18, 0x1.0c6f7a0b5ed8cp-19, 0x0p+0, 0x0p+0, 0x0p+0, -0x1.3333333333334p-2, 0x1.0c6f7a0b5ed8dp-19},
      {-0x1.09d8acb1d1e1ap-51, -0x1.4029ffd6b9254p-52, 0x1.2fc556409eacdp-48},
      {0x1.92c4e8a015707p-11, -0x1.1f2a90d1820fp-10, 0x1.bef9123cf4d73p-13, 0x1.82c983f47c824p-41, -0x1.82cc1153c4204p-41, 0x1.de8fa39d8c111p-14, -0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, -0x1.a36e2eb1c432bp-14, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, -0x1p+0, 0x0p+0, 0x0p+0, 0x1p+0, 0x0p+0},
      {-0x1.0afa7c032cecap-49, 0x1.bed7f818c7d9bp-50, 0x1.32e18295a8752p-51, 0x1.7a6d5cf7e0f34p-66, -0x1.7a6d5cf7e0f34p-66, -0x1.094f057508eb9p-52, -0x1.72727b4bf814ep-50, 0x1.2a262d786d99p-50, 0x1.d7160619a1e94p-52, 0x1.0977e9c512205p-66, -0x1.0977e9c512205p-66, -0x1.6bc99d96eff37p-53, 0x1.352a55ba84c45p-48, -0x1.a7aca65475267p-49, -0x1.fd27a673717dep-51, -0x1.4ace82b88e06ap-61, 0x1.4ace82b88e06ap-61, -0x1.0d786e0ee00b3p-51}}},
    {"modlib-C001-A002x2", 1, "initial step",
     {{0x1.e2cb37031bb3bp-12, 0x1.4f8b588e368dap-18, 0x1.0c6f7a0b5ed8cp-19, 0x0p+0, 0x0p+0, 0x0p+0, -0x1.12d40ab80a62fp-30, 0x1.12e0be826d695p-30},
      {-0x1.09d8acb1d1e1ap-51, -0x1.4029ffd6b9254p-52, 0x1.2fc556409eacdp-48},
      {0x1.92c4e8a015707p-11, -0x1.1f2a90d1820fp-10, 0x1.bef9123cf4d73p-13, 0x1.82c983f47c824p-41, -0x1.82cc1153c4204p-41, 0x1.de8fa39d8c111p-14, -0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, -0x1.a36e2eb1c432bp-14, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x1.0424abc3117ccp-51, -0x1.2ce581324faf1p+9, 0x1p+0, -0x1p+0},
      {-0x1.0afa7c032cecap-49, 0x1.bed7f818c7d9bp-50, 0x1.32e18295a8752p-51, 0x1.7a6d5cf7e0f34p-66, -0x1.7a6d5cf7e0f34p-66, -0x1.094f057508eb9p-52, -0x1.72727b4bf814ep-50, 0x1.2a262d786d99p-50, 0x1.d7160619a1e94p-52, 0x1.0977e9c512205p-66, -0x1.0977e9c512205p-66, -0x1.6bc99d96eff37p-53, 0x1.352a55ba84c45p-48, -0x1.a7aca65475267p-49, -0x1.fd27a673717dep-51, -0x1.4ace82b88e06ap-61, 0x1.4ace82b88e06ap-61, -0x1.0d786e0ee00b3p-51}}},
    {"modlib-C001-A002x2", 1, "sqrt at zero",
     {{-0x1.9e5c1e6904023p-15, 0x1.4f8b588e368eep-18, 0x1.4f8b588e368fp-14, 0x0p+0, 0x0p+0, 0x0p+0, -0x1.12dffdf8764a8p-30, 0x1.12e0be826d695p-30},
      {-0x1.4562679c09f1p-55, -0x1.3d4addd63772bp-54, 0x1.3cb6ca1c1b43cp-49},
      {-0x1.6a6b563377f44p-12, -0x1.24ab8638f46eap-13, 0x1.26d5e15da9728p-11, 0x1.4f495e8f24bcbp-23, -0x1.53d5caa7f79e6p-25, -0x1.4427cfa37579p-14, -0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, -0x1.a36e2eb1c432bp-14, -0x1.35f9f99958249p-45, 0x1.76b72edb9d399p-49, 0x1.7b35ceae234cdp-46, -0x1.d422897421718p-58, 0x1.cd74780827d49p-58, 0x1.83cf5314602a1p-47, 0x0p+0, 0x1.ece64fab032b5p-55, -0x1.49b987805efcdp+3, 0x1p+0, -0x1p+0},
      {-0x1.7c375b9a0569ap-51, 0x1.7ecbd8b974d27p-53, 0x1.66c1245c587bbp-51, 0x1.240c07fb36ca4p-64, -0x1.2bd28700995ccp-64, -0x1.28f202f2e06c3p-53, -0x1.1c1d19b9ecb99p-50, 0x1.b9b3b706969p-53, 0x1.1dab18a2a68ap-50, 0x1.bbf4b8776e945p-64, -0x1.c7ff2e6c166d2p-64, -0x1.c6222cfda67aap-53, 0x1.e6b3f6fee42cap-49, -0x1.38677f0f7fd02p-52, -0x1.291adbc96675p-49, 0x1.6b765f5793b5cp-61, -0x1.6646aaa98da4cp-61, -0x1.2d18fc9db13ccp-50}}},
    {"modlib-C001-A002x2", 1, "drift-diffusion, no body factor",
     {{0x1.2a0b2a2f8c5e8p-12, 0x1.0c6f7a0b5ed91p-19, 0x1.0c6f7a0b5ed8cp-19, 0x0p+0, 0x0p+0, 0x0p+0, -0x1.12e06be804e97p-30, 0x1.12e0be826d695p-30},
      {-0x1.4b14934a6692fp-49, -0x1.f74fb46a8a3ccp-50, 0x1.235e36bfd5d8ap-48},
      {0x1.ed728f9158fe6p-12, -0x1.f4c1aee0c41d3p-11, 0x1.fc10ce375d3a6p-12, 0x1.1bf3aa7a18a29p-42, -0x1.73b99d9788e6bp-41, 0x0p+0, -0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, -0x1.a36e2eb1c432bp-14, -0x1.41ab944f6021p-46, 0x1.18b4bd231f34dp-46, 0x1.47b6b96207612p-49, 0x1.53a5e89b3485fp-67, -0x1.53a5e89b44367p-67, 0x0p+0, 0x0p+0, 0x1.19f3bd702c81ep-56, -0x1.28826b4de264ep+1, 0x1p+0, -0x1p+0},
      {-0x1.260470c406e6ep-48, 0x1.194cd315aa585p-48, 0x1.96f3b5cb91d42p-53, -0x1.494f6aedb01dfp-79, 0x1.494f6ab48ec49p-79, 0x0p+0, -0x1.081d0631655dcp-48, 0x1.9981ac0e6d2bep-49, 0x1.dae18151763e1p-51, 0x1.2567e1247d801p-68, -0x1.2567e12483e7bp-68, 0x0p+0, 0x1.1710bb7ab6225p-47, -0x1.e60da91ce0ee4p-48, -0x1.204f37622d599p-50, -0x1.253eb7371fca1p-68, 0x1.253eb7372d55dp-68, 0x0p+0}}},
    {"modlib-C001-A002x2", 1, "p-type, mult 3",
     {{-0x1.3d1aae26bdf4cp-10, -0x1.92a737110e431p-18, -0x1.92a737110e452p-18, 0x0p+0, 0x0p+0, 0x0p+0, -0x1.9c50bb7f73045p-29, 0x1.9c511dc3a41ep-29},
      {0x1.4733287ee42e9p-49, 0x1.b15035512c32fp-50, -0x1.eb3f804a37adp-47},
      {0x1.018776da6eee1p-9, -0x1.ad25719dd315p-9, 0x1.01ea8c29d329ap-10, 0x1.03c2a7b447258p-40, -0x1.05feaa0c9a5ebp-40, 0x1.5545a573f851p-12, -0x1.3a92a3055326p-12, 0x1.3a92a3055326p-12, 0x1.3a92a3055326p-12, -0x1.3a92a3055326p-12, 0x1.0a999925ec1c4p-45, -0x1.592400eabe62cp-46, -0x1.533299c3de974p-47, -0x1.c38c95ca16815p-59, 0x1.c38c95ca16815p-59, -0x1.275e47f2a8a08p-50, 0x0p+0, 0x1.4f6a77cf309d6p-55, 0x1.3995dafe197d3p+2, 0x1.8p+1, -0x1.8p+1},
      {-0x1.2da6a064f6b78p-47, 0x1.ba36e0b8b1d7ap-48, 0x1.e5da23b5cb3f9p-49, 0x1.1b63a88b3a41dp-63, -0x1.1b63a88b3a41dp-63, -0x1.475ac726a821ap-50, -0x1.b6b9fb40be4p-48, 0x1.3360a19d0303ap-48, 0x1.7c3d6d3cd7cc9p-49, 0x1.abdd6a7d6e196p-64, -0x1.abdd6a7d6e196p-64, -0x1.d62ae7d5854e6p-51, 0x1.487a30d13d134p-46, -0x1.a8a76d6200a6bp-47, -0x1.a363c100ef87dp-48, -0x1.1478b87ebe52p-59, 0x1.1478b87ebe52p-59, -0x1.69b13c001bbe7p-51}}},
    {"modlib-C001-A002x2", 1, "second load",
     {{0x1.e2cb37031bb3bp-12, 0x1.4f8b588e368dap-18, 0x1.0c6f7a0b5ed8cp-19, 0x0p+0, 0x0p+0, 0x0p+0, -0x1.12e07fee5d9e3p-29, 0x1.12e0be826d695p-29},
      {-0x1.09d8acb1d1e1ap-51, -0x1.4029ffd6b9254p-52, 0x1.2fc556409eacdp-48},
      {0x1.92c4e8a015707p-11, -0x1.1f2a90d1820fp-10, 0x1.bef9123cf4d73p-13, 0x1.82c983f47c824p-41, -0x1.82cc1153c4204p-41, 0x1.de8fa39d8c111p-14, -0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, -0x1.a36e2eb1c432bp-14, -0x1.00372d23f678ep-46, 0x1.5ff1adad9fa31p-47, 0x1.a0ac565f4b6e2p-49, 0x1.148d2830eda08p-59, -0x1.148d2830eda08p-59, 0x1.c28cb813d3991p-50, 0x0p+0, 0x1.00522c35d2ebap-56, -0x1.ac0701b127d3ap+1, 0x1p+0, -0x1p+0},
      {-0x1.0afa7c032cecap-49, 0x1.bed7f818c7d9bp-50, 0x1.32e18295a8752p-51, 0x1.7a6d5cf7e0f34p-66, -0x1.7a6d5cf7e0f34p-66, -0x1.094f057508eb9p-52, -0x1.72727b4bf814ep-50, 0x1.2a262d786d99p-50, 0x1.d7160619a1e94p-52, 0x1.0977e9c512205p-66, -0x1.0977e9c512205p-66, -0x1.6bc99d96eff37p-53, 0x1.352a55ba84c45p-48, -0x1.a7aca65475267p-49, -0x1.fd27a673717dep-51, -0x1.4ace82b88e06ap-61, 0x1.4ace82b88e06ap-61, -0x1.0d786e0ee00b3p-51}}},
    {"modlib-C001-A002x2", 1, "exponential overflow",
     {{0x1.e2cb36fa1e28ep-12, 0x1.4f8b588e368dap-18, 0x1.0c6f7a0b5ed8cp-19, 0x0p+0, 0x0p+0, 0x0p+0, -0x1.12e07ff0a5067p-29, 0x1.12e0be826d695p-29},
      {-0x1.0a044bb511edfp-51, -0x1.4029ffd5736a3p-52, 0x1.2fcaca20d703bp-48},
      {kNaN, kNaN, kNaN, 0x1.82c983ee1ccedp-41, kNaN, kNaN, -0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, -0x1.a36e2eb1c432bp-14, kNaN, kNaN, kNaN, 0x1.147df9ee166fep-59, kNaN, kNaN, 0x0p+0, 0x1.0048d69300df8p-56, -0x1.abef8205d3074p+1, 0x1p+0, -0x1p+0},
      {kNaN, kNaN, kNaN, 0x1.7a6d87a8f9e1ap-66, kNaN, kNaN, kNaN, kNaN, kNaN, 0x1.0977d257586bcp-66, kNaN, kNaN, kNaN, kNaN, kNaN, -0x1.4ace8352d74d9p-61, kNaN, kNaN}}},
    {"modlib-A036-A035", 0, "saturation",
     {{0x1.e2cb37031bb3bp-12, 0x1.4f8b588e368dap-18, 0x1.0c6f7a0b5ed8cp-19, 0x0p+0, 0x0p+0, 0x0p+0, 0x1.3ff99e40fb7c3p-22, 0x1.12e0be826d695p-29},
      {-0x1.09d8acb1d1e1ap-51, -0x1.4029ffd6b9254p-52, 0x1.2fc556409eacdp-48},
      {0x1.92c4e8a015707p-11, -0x1.1f2a90d1820fp-10, 0x1.bef9123cf4d73p-13, 0x1.82c983f47c824p-41, -0x1.82cc1153c4204p-41, 0x1.de8fa39d8c111p-14, -0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, -0x1.a36e2eb1c432bp-14, -0x1.00372d23f678ep-46, 0x1.5ff1adad9fa31p-47, 0x1.a0ac565f4b6e2p-49, 0x1.148d2830eda08p-59, -0x1.148d2830eda08p-59, 0x1.c28cb813d3991p-50, 0x1.0c6f7a0b5ed8dp-20, 0x1.00522c35d2ebap-56, -0x1.ac0701b127d3ap+1, 0x1p+0, -0x1p+0},
      {-0x1.0afa7c032cecap-49, 0x1.bed7f818c7d9bp-50, 0x1.32e18295a8752p-51, 0x1.7a6d5cf7e0f34p-66, -0x1.7a6d5cf7e0f34p-66, -0x1.094f057508eb9p-52, -0x1.72727b4bf814ep-50, 0x1.2a262d786d99p-50, 0x1.d7160619a1e94p-52, 0x1.0977e9c512205p-66, -0x1.0977e9c512205p-66, -0x1.6bc99d96eff37p-53, 0x1.352a55ba84c45p-48, -0x1.a7aca65475267p-49, -0x1.fd27a673717dep-51, -0x1.4ace82b88e06ap-61, 0x1.4ace82b88e06ap-61, -0x1.0d786e0ee00b3p-51}}},
    {"modlib-A036-A035", 0, "reverse",
     {{-0x1.ef10ff0eee61ep-12, -0x1.0c6f7a0b5ed8cp-19, -0x1.4f8b588e368dap-18, 0x0p+0, 0x0p+0, 0x0p+0, 0x1.ad7f2a7d98b3ap-25, 0x0p+0},
      {-0x1.52e66d5e42c5p-52, -0x1.177fffe8143bfp-51, 0x1.2c7a94152a48ap-48},
      {-0x1.92c4e92ed395cp-11, -0x1.c8498b6cbe12ep-13, 0x1.21ea08a80e985p-10, 0x1.0098496b23787p-41, -0x1.00966d6db96b7p-41, -0x1.f7e62a30d0ee1p-14, -0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, -0x1.a36e2eb1c432bp-14, -0x1.c56b849da42bfp-49, 0x1.79105a2dac27bp-51, 0x1.39203c7ac94fep-49, -0x1.e85892f3cda63p-62, 0x1.e85892f3cda63p-62, 0x1.70398cbb7e928p-52, 0x1.0c6f7a0b5ed8dp-20, 0x1.0c8c792b10d92p-56, -0x1.6f58ec88b9426p-1, 0x1p+0, -0x1p+0},
      {-0x1.7cb2685e7d3dap-50, 0x1.ef40f103f846ep-52, 0x1.311efa72ab914p-50, -0x1.416a2e79f9c55p-66, 0x1.416a2e79f9c55p-66, -0x1.81e672a963299p-53, -0x1.11df59681617bp-49, 0x1.4353415694434p-51, 0x1.c855c3a014c42p-50, -0x1.c90b5590b22acp-66, 0x1.c90b5590b22acp-66, -0x1.1902c5eccad8dp-52, 0x1.3eaac99451068p-48, -0x1.0c23bdd8ff293p-50, -0x1.b71c91bcb5c71p-49, 0x1.54528fc88ceadp-61, -0x1.54528fc88ceadp-61, -0x1.009c89fdb2c64p-51}}},
    {"modlib-A036-A035", 0, "potential form",
     {{0x1.e2cb37031bb3bp-12, 0x1.4f8b588e368dap-18, 0x1.0c6f7a0b5ed8cp-19, 0x0p+0, 0x0p+0, 0x0p+0, -0x1.3333333333334p-2, 0x1.0c6f7a0b5ed8dp-19},
      {-0x1.09d8acb1d1e1ap-51, -0x1.4029ffd6b9254p-52, 0x1.2fc556409eacdp-48},
      {0x1.92c4e8a015707p-11, -0x1.1f2a90d1820fp-10, 0x1.bef9123cf4d73p-13, 0x1.82c983f47c824p-41, -0x1.82cc1153c4204p-41, 0x1.de8fa39d8c111p-14, -0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, -0x1.a36e2eb1c432bp-14, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, -0x1p+0, 0x0p+0, 0x0p+0, 0x1p+0, 0x0p+0},
      {-0x1.0afa7c032cecap-49, 0x1.bed7f818c7d9bp-50, 0x1.32e18295a8752p-51, 0x1.7a6d5cf7e0f34p-66, -0x1.7a6d5cf7e0f34p-66, -0x1.094f057508eb9p-52, -0x1.72727b4bf814ep-50, 0x1.2a262d786d99p-50, 0x1.d7160619a1e94p-52, 0x1.0977e9c512205p-66, -0x1.0977e9c512205p-66, -0x1.6bc99d96eff37p-53, 0x1.352a55ba84c45p-48, -0x1.a7aca65475267p-49, -0x1.fd27a673717dep-51, -0x1.4ace82b88e06ap-61, 0x1.4ace82b88e06ap-61, -0x1.0d786e0ee00b3p-51}}},
    {"modlib-A036-A035", 0, "initial step",
     {{0x1.e2cb37031bb3bp-12, 0x1.4f8b588e368dap-18, 0x1.0c6f7a0b5ed8cp-19, 0x0p+0, 0x0p+0, 0x0p+0, 0x1.410c8b36202dp-22, 0x1.12e0be826d695p-30},
      {-0x1.09d8acb1d1e1ap-51, -0x1.4029ffd6b9254p-52, 0x1.2fc556409eacdp-48},
      {0x1.92c4e8a015707p-11, -0x1.1f2a90d1820fp-10, 0x1.bef9123cf4d73p-13, 0x1.82c983f47c824p-41, -0x1.82cc1153c4204p-41, 0x1.de8fa39d8c111p-14, -0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, -0x1.a36e2eb1c432bp-14, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x1.0c6f7a0b5ed8dp-20, 0x1.0424abc3117ccp-51, 0x1.2ce581324faf1p+9, 0x1p+0, -0x1p+0},
      {-0x1.0afa7c032cecap-49, 0x1.bed7f818c7d9bp-50, 0x1.32e18295a8752p-51, 0x1.7a6d5cf7e0f34p-66, -0x1.7a6d5cf7e0f34p-66, -0x1.094f057508eb9p-52, -0x1.72727b4bf814ep-50, 0x1.2a262d786d99p-50, 0x1.d7160619a1e94p-52, 0x1.0977e9c512205p-66, -0x1.0977e9c512205p-66, -0x1.6bc99d96eff37p-53, 0x1.352a55ba84c45p-48, -0x1.a7aca65475267p-49, -0x1.fd27a673717dep-51, -0x1.4ace82b88e06ap-61, 0x1.4ace82b88e06ap-61, -0x1.0d786e0ee00b3p-51}}},
    {"modlib-A036-A035", 0, "second load",
     {{0x1.e2cb37031bb3bp-12, 0x1.4f8b588e368dap-18, 0x1.0c6f7a0b5ed8cp-19, 0x0p+0, 0x0p+0, 0x0p+0, 0x1.3ff99e40fb7c3p-22, 0x1.12e0be826d695p-29},
      {-0x1.09d8acb1d1e1ap-51, -0x1.4029ffd6b9254p-52, 0x1.2fc556409eacdp-48},
      {0x1.92c4e8a015707p-11, -0x1.1f2a90d1820fp-10, 0x1.bef9123cf4d73p-13, 0x1.82c983f47c824p-41, -0x1.82cc1153c4204p-41, 0x1.de8fa39d8c111p-14, -0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, 0x1.a36e2eb1c432bp-14, -0x1.a36e2eb1c432bp-14, -0x1.00372d23f678ep-46, 0x1.5ff1adad9fa31p-47, 0x1.a0ac565f4b6e2p-49, 0x1.148d2830eda08p-59, -0x1.148d2830eda08p-59, 0x1.c28cb813d3991p-50, 0x1.0c6f7a0b5ed8dp-20, 0x1.00522c35d2ebap-56, -0x1.ac0701b127d3ap+1, 0x1p+0, -0x1p+0},
      {-0x1.0afa7c032cecap-49, 0x1.bed7f818c7d9bp-50, 0x1.32e18295a8752p-51, 0x1.7a6d5cf7e0f34p-66, -0x1.7a6d5cf7e0f34p-66, -0x1.094f057508eb9p-52, -0x1.72727b4bf814ep-50, 0x1.2a262d786d99p-50, 0x1.d7160619a1e94p-52, 0x1.0977e9c512205p-66, -0x1.0977e9c512205p-66, -0x1.6bc99d96eff37p-53, 0x1.352a55ba84c45p-48, -0x1.a7aca65475267p-49, -0x1.fd27a673717dep-51, -0x1.4ace82b88e06ap-61, 0x1.4ace82b88e06ap-61, -0x1.0d786e0ee00b3p-51}}},
};

// Finds a point by comparing text, not pointers. The returned reference points into the constant
// array kPoints, so it stays valid for as long as the program runs.
const Point &pointNamed(const std::string &name) {
    for (const Point &p : kPoints)
        if (name == p.name) return p;
    // A misspelt name in kPinned ends the test with an exception instead of skipping the record
    // without notice. The records after it are then not reached.
    throw std::invalid_argument("no operating point " + name);
}

// Decides whether one loaded value agrees with the recorded one. There is no tolerance: a last-bit
// difference counts as a mismatch, and -0.0 does not stand in for 0.0 although == would call them
// equal.
bool same(double got, double want, bool residual) {
    // A recorded NaN is accepted for Jacobian entries only. For a residual this line returns false
    // whatever was loaded, so a NaN in a residual row can never pass.
    if (std::isnan(want)) return !residual && std::isnan(got);
    // Reached with a recorded number, so a loaded NaN fails here. In "exponential overflow" the
    // fourth static Jacobian entry is such a number between NaNs and is still held to its exact
    // bits.
    return modtest::sameBits(got, want);
}

// Compares one batch entry by entry. It returns void so that the fatal size check can be used
// inside; that check leaves this function only, and the caller goes on with the next batch.
void expectBatch(const std::vector<double> &got, const std::vector<double> &want, bool residual,
                 const std::string &what) {
    // Guards the indexing below. A batch that ownBatch did not find arrives here empty and is
    // reported as 0 against, say, 8 values.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        // Large enough for the longest line: two doubles in %a take at most 24 characters each,
        // and the text around them with a two-digit index takes 25, so 73 plus the terminator.
        // snprintf would cut a longer line short, not write past the end.
        char buf[96];
        // %a prints the exact value in the notation of kPinned, so a reported number can be
        // compared with the table digit by digit, or copied into it when the values are recorded
        // again.
        std::snprintf(buf, sizeof buf, "entry %zu: got %a, recorded %a", i, got[i], want[i]);
        // A non-fatal check, so one run lists each entry of the batch that differs, which helps to
        // see whether a single term or a whole group has moved.
        EXPECT_TRUE(same(got[i], want[i], residual)) << what << " " << buf;
    }
}

}  // namespace

// Walks through the records, loads each at its point and compares both load paths with the
// recorded batches. Mismatching values do not stop the walk, so a run shows which points and which
// kinds of batch are affected.
TEST(FetPinned, LoadsKeepTheirRecordedValues) {
    // In the order of Pinned::batches, since k picks the name as well as the batch. The
    // right-hand-side check uses the first two.
    const char *const kinds[] = {"static residuals", "reactive residuals", "static Jacobian", "reactive Jacobian"};
    for (const Pinned &p : kPinned) {
        // The library, the rig and the instances are set up anew for each record inside loadAt, so
        // the order of the records has no part in the comparison.
        const Loads l = loadAt(p.lib, p.index, pointNamed(p.point));
        // Begins each message, for example "modlib-C001-A002x2 1 saturation", so a failure can be
        // traced to its record in the table.
        const std::string what = std::string(p.lib) + " " + std::to_string(p.index) + " " + p.point;
        // Fatal, and placed in the test body itself, so it ends the whole test: the loop below
        // indexes four batches and must not run on fewer.
        ASSERT_EQ(l.full.size(), 4u) << what;
        // k < 2 marks the residual batches, for which a NaN is refused; batches 2 and 3 are
        // Jacobian entries and may match a recorded NaN.
        for (int k = 0; k < 4; ++k) expectBatch(l.full[k], p.batches[k], k < 2, what + ", " + kinds[k]);
        // The right-hand-side load hands over the same residuals.
        ASSERT_EQ(l.rhs.size(), 2u) << what;
        // Compared with the recorded values and not with l.full, so a failure tells which of the
        // two paths has moved. If both fail in the same entries, the change lies in something they
        // have in common.
        for (int k = 0; k < 2; ++k)
            expectBatch(l.rhs[k], p.batches[k], true, what + ", right-hand-side load, " + kinds[k]);
    }
}
