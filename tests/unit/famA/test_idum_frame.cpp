// The integrator-node frame without operators as the host sees it:
// registration, reports, the stamp handles of every build (entries, flags,
// storage and request order), the local state, the memory variable and the
// saved state with its stream.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <cstdio>
#include <cstring>
#include <map>

#include "fet_idum_fixture.h"

namespace fama {
namespace {

using host::StampKind;

// Short names of an instance's state variables.
std::map<const VKR_StateVar *, std::string> names(IdumFet &f) {
    // Keyed by pointer and read with at(), so a handle on a variable that is not listed throws
    // instead of printing a wrong name. idum is added only where the build has one, and null maps
    // to an empty name.
    std::map<const VKR_StateVar *, std::string> n = {{f.d, "d"},       {f.g, "g"},     {f.s, "s"},
                                                     {f.b, "b"},       {f.gfe(), "gfe"}, {f.di(), "di"},
                                                     {f.si(), "si"},   {f.ibr(), "ibr"}};
    if (f.idum()) n[f.idum()] = "idum";
    n[nullptr] = "";
    return n;
}

// A handle as "row|column" (a pair joined by a comma; a single variable
// alone), with its flag.
std::string entry(IdumFet &f, VKR_StampHandle h) {
    // Arguments 0 and 1 are the row, 2 and 3 the column, which is read for Jacobian stamps only.
    // The derivative of the di-si row against gfe reads di,si|gfe:1, the single-variable residual
    // of idum reads idum:0.
    const host::Stamp &s = *host::Stamp::from(h);
    auto n = names(f);
    auto pair = [&](VKR_StateVar *a, VKR_StateVar *b) { return n.at(a) + (b ? "," + n.at(b) : ""); };
    std::string e = pair(s.args[0], s.args[1]);
    if (s.kind == StampKind::Jacobian) e += "|" + pair(s.args[2], s.args[3]);
    return e + ":" + std::to_string(s.flag);
}
std::vector<std::string> entries(IdumFet &f, std::span<VKR_StampHandle> hs) {
    std::vector<std::string> out;
    for (VKR_StampHandle h : hs) out.push_back(entry(f, h));
    return out;
}
// The request number (from 1) of each handle, in storage order.
std::vector<int> requests(std::span<VKR_StampHandle> hs) {
    std::vector<int> out;
    for (VKR_StampHandle h : hs) out.push_back(host::Stamp::from(h)->seq + 1);
    return out;
}

TEST(IdumFrame, TheReferenceBuildsHandlesEntriesAndFlags) {
    IdumFet f("A219");
    const IdumView v = f.ls();
    using V = std::vector<std::string>;
    EXPECT_EQ(entries(f, v.hStaticRhs),
              (V{"di,si:1", "d,di:0", "si,s:0", "si,b:0", "di,b:0", "gfe,b:0", "idum:0", "ibr:1", "g,gfe:0"}));
    EXPECT_EQ(entries(f, v.hReactiveRhs), (V{"si,b:1", "di,b:1", "gfe,b:1", "idum:0"}));
    EXPECT_EQ(entries(f, v.hStaticJac),
              (V{"di,si|gfe:1", "di,si|si:1", "di,si|di:1", "di,si|d:1", "di,si|s:1", "di,si|b:1", "d,di|di:0",
                 "d,di|d:0", "si,s|si:0", "si,s|s:0", "idum|gfe,si:0", "idum|gfe,di:0", "idum|g,gfe:0",
                 "ibr|gfe:1", "ibr|si:1", "ibr|ibr:0", "ibr|di:1", "ibr|d:1", "ibr|s:1", "ibr|b:1", "ibr|idum:1",
                 "g,gfe|ibr:0", "ibr|g,gfe:0"}));
    V reactive;
    // Three charges with six columns each give 18 entries in storage order, row by row; idum
    // against itself is the nineteenth.
    for (const char *row : {"si,b", "di,b", "gfe,b"})
        for (const char *col : {"gfe", "si", "di", "d", "s", "b"}) reactive.push_back(std::string(row) + "|" + col + ":1");
    reactive.push_back("idum|idum:0");
    EXPECT_EQ(entries(f, v.hReactiveJac), reactive);
    // Jacobian requests pass the stamp target: 0 static, 1 reactive.
    for (VKR_StampHandle h : v.hStaticJac) EXPECT_EQ(host::Stamp::from(h)->fifth, 0);
    for (VKR_StampHandle h : v.hReactiveJac) EXPECT_EQ(host::Stamp::from(h)->fifth, 1);
}

// Request numbers by storage index, each kind counted on from the kinds
// requested before it (static right-hand side, reactive, static Jacobian,
// reactive Jacobian). `sequence`: the table lists the storage entries (from
// 1) in request order instead.
struct Fingerprint {
    const char *build;
    std::vector<int> rhs, reac, jac, reacJac;
    bool sequence = false;
};

std::vector<int> asRequests(const std::vector<int> &order) {
    std::vector<int> r(order.size());
    // Inverts the permutation. For {3, 1, 2} entry 3 was requested first, entry 1 second and entry
    // 2 third, so the result is {2, 3, 1}. The input must hold each number from 1 to its size
    // once; a larger number or 0 would write outside r.
    for (size_t k = 0; k < order.size(); ++k) r[order[k] - 1] = static_cast<int>(k) + 1;
    return r;
}

TEST(IdumFrame, RequestOrderOfEveryBuild) {
    const std::vector<int> a205Reac = {4, 1, 2, 3}, a205ReacJac = {17, 19, 16, 15, 18, 14, 4, 6, 3, 2,
                                                                   5, 1, 10, 12, 9, 8, 11, 7, 13};
    const std::vector<int> a224Reac = {2, 3, 1},
                           a224ReacJac = {12, 10, 9, 7, 11, 8, 18, 16, 15, 13, 17, 14, 6, 4, 3, 1, 5, 2};
    const std::vector<int> a225ReacJac = {12, 10, 9, 7, 11, 8, 18, 16, 15, 13, 17, 14, 19, 6, 4, 3, 1, 5, 2};
    const std::vector<int> rhs9 = {4, 2, 9, 8, 3, 6, 7, 1, 5}, rhs11 = {4, 2, 11, 10, 3, 6, 8, 7, 9, 1, 5};
    // A048's reactive Jacobian as its table lists it: storage entries in request order.
    const std::vector<int> a048ReacJac =
        asRequests({12, 10, 9, 7, 11, 8, 18, 16, 15, 13, 17, 14, 24, 22, 21, 19, 25, 23, 20, 6, 4, 3, 1, 5, 2});
    const std::vector<int> a205Jac = {15, 17, 14, 13, 16, 12, 11, 10, 23, 22, 20, 19,
                                      21, 5,  9,  1,  4,  3,  8,  2,  7,  18, 6};
    // The sequence flag covers all four tables of a row. A048 and A049 mix the two forms, so their
    // reactive Jacobian is converted beforehand and their rows leave the flag unset.
    const Fingerprint table[] = {
        {"A219", rhs9, {4, 1, 2, 3}, a205Jac, a205ReacJac},
        {"A217", rhs9, {4, 1, 2, 3}, a205Jac, a205ReacJac},
        {"A218", rhs9, {4, 1, 2, 3}, a205Jac, a205ReacJac},
        {"A220", rhs9, {4, 1, 2, 3}, a205Jac, a205ReacJac},
        {"A221", rhs9, {3, 1, 2}, a205Jac, {16, 18, 15, 14, 17, 13, 4, 6, 3, 2, 5, 1, 10, 12, 9, 8, 11, 7}},
        {"A205", rhs9, a205Reac, a205Jac, a205ReacJac},
        {"A206", rhs9, a205Reac, a205Jac, a205ReacJac},
        {"A222", rhs11, a205Reac, {15, 17, 14, 13, 16, 12, 11, 10, 22, 21, 19, 18, 5, 9, 4, 3, 8, 2, 7, 1, 20, 6},
         a205ReacJac},
        {"A226", rhs9, a205Reac, {15, 17, 14, 13, 16, 12, 11, 10, 20, 19, 5, 9, 4, 3, 8, 2, 7, 1, 18, 6},
         a205ReacJac},
        {"A183", rhs11, a205Reac,
         {14, 16, 13, 12, 15, 11, 10, 9, 24, 23, 18, 17, 21, 20, 22, 4, 8, 3, 2, 7, 1, 6, 19, 5}, a205ReacJac},
        {"A223", rhs9, {3, 1, 2}, a205Jac, {16, 18, 15, 14, 17, 13, 4, 6, 3, 2, 5, 1, 10, 12, 9, 8, 11, 7}},
        {"A224",
         {7, 2, 5, 1, 8, 6, 4, 3},
         a224Reac,
         {13, 17, 15, 14, 11, 20, 18, 16, 12, 8, 7, 6, 4, 3, 1, 5, 2, 19, 10, 9},
         a224ReacJac,
         true},
        {"A105",
         {7, 2, 5, 1, 8, 6, 4, 3},
         a224Reac,
         {17, 16, 14, 13, 11, 19, 15, 12, 8, 7, 6, 4, 3, 1, 5, 2, 18, 10, 9},
         a224ReacJac,
         true},
        {"A225",
         {8, 2, 5, 1, 9, 6, 7, 4, 3},
         {2, 3, 4, 1},
         {18, 16, 14, 13, 11, 20, 17, 15, 12, 8, 7, 6, 4, 3, 1, 5, 2, 19, 10, 9},
         a225ReacJac,
         true},
        {"A178",
         {10, 2, 5, 1, 11, 6, 8, 7, 9, 4, 3},
         {2, 3, 4, 1},
         {18, 22, 20, 19, 16, 25, 23, 21, 17, 8, 7, 6, 4, 3, 1, 5, 2, 12, 11, 24, 14, 13, 15, 10, 9},
         a225ReacJac,
         true},
        {"A176",
         {10, 2, 5, 1, 11, 6, 8, 7, 9, 4, 3},
         {2, 3, 4, 1},
         {18, 22, 20, 19, 16, 25, 23, 21, 17, 8, 7, 6, 4, 3, 1, 5, 2, 12, 11, 24, 14, 13, 15, 10, 9},
         a225ReacJac,
         true},
        {"A048", rhs9, {4, 1, 2, 3}, a205Jac, a048ReacJac},
        {"A049", rhs9, {4, 1, 2, 3}, a205Jac, a048ReacJac},
        {"A123", rhs9, {3, 1, 2}, {15, 17, 14, 13, 16, 12, 11, 10, 20, 19, 5, 9, 4, 3, 8, 2, 7, 1, 18, 6},
         {16, 18, 15, 14, 17, 13, 4, 6, 3, 2, 5, 1, 10, 12, 9, 8, 11, 7}},
    };
    // A build added to idumBuilds() without a row here stops the test at this point instead of
    // going unchecked in the loop below.
    ASSERT_EQ(std::size(table), idumBuilds().size());
    for (const Fingerprint &fp : table) {
        IdumFet f(fp.build);
        const IdumView v = f.ls();
        auto expected = [&](const std::vector<int> &x, size_t before) {
            // The inversion comes before the offset, since asRequests indexes by entry numbers
            // from 1. For A219 the reactive table {4, 1, 2, 3} moves up by the 9 static residuals
            // to {13, 10, 11, 12}.
            std::vector<int> r = fp.sequence ? asRequests(x) : x;
            for (int &k : r) k += static_cast<int>(before);
            return r;
        };
        const size_t nR = v.hStaticRhs.size(), nQ = v.hReactiveRhs.size(), nJ = v.hStaticJac.size();
        EXPECT_EQ(requests(v.hStaticRhs), expected(fp.rhs, 0)) << fp.build;
        EXPECT_EQ(requests(v.hReactiveRhs), expected(fp.reac, nR)) << fp.build;
        EXPECT_EQ(requests(v.hStaticJac), expected(fp.jac, nR + nQ)) << fp.build;
        EXPECT_EQ(requests(v.hReactiveJac), expected(fp.reacJac, nR + nQ + nJ)) << fp.build;
        // No stamp may exist outside the four tables: A219 has 9 + 4 + 23 + 19 = 55 requests.
        EXPECT_EQ(f.sim.stampsOf(f.raw()).size(), nR + nQ + nJ + v.hReactiveJac.size()) << fp.build;
    }
    // The reference's fingerprint as the request numbers themselves, and
    // A123's.
    IdumFet f("A219");
    // Written out as literals so that an error in the offset arithmetic above cannot hide in both
    // sides of a comparison.
    EXPECT_EQ(requests(f.ls().hStaticRhs), (std::vector<int>{4, 2, 9, 8, 3, 6, 7, 1, 5}));
    EXPECT_EQ(requests(f.ls().hReactiveRhs), (std::vector<int>{13, 10, 11, 12}));
    IdumFet a123("A123");
    EXPECT_EQ(requests(a123.ls().hReactiveRhs), (std::vector<int>{12, 10, 11}));
    const std::vector<int> jac = requests(a123.ls().hStaticJac);
    EXPECT_EQ(std::vector<int>(jac.end() - 4, jac.end()), (std::vector<int>{19, 13, 30, 18}));
}

TEST(IdumFrame, EntriesOfTheBuildsThatChangeTheirTables) {
    using V = std::vector<std::string>;
    // A222 and A183: the leakage branches; A183 without (ibr; ibr).
    IdumFet a222("A222");
    EXPECT_EQ(entries(a222, a222.ls().hStaticRhs), (V{"di,si:1", "d,di:0", "si,s:0", "si,b:0", "di,b:0", "gfe,b:0",
                                                      "gfe,si:0", "gfe,di:0", "idum:0", "ibr:1", "g,gfe:0"}));
    const V tail222 = {"gfe,si|gfe,si:0", "gfe,di|gfe,di:0", "ibr|gfe:1", "ibr|si:1", "ibr|di:1", "ibr|d:1",
                       "ibr|s:1",          "ibr|b:1",         "ibr|idum:1", "ibr|ibr:0", "g,gfe|ibr:0", "ibr|g,gfe:0"};
    const V got222 = entries(a222, a222.ls().hStaticJac);
    // In the reference the first ten entries are six of di,si, two of d,di and two of si,s. The
    // comparison starts behind ten entries here too, and since it runs to the end, an extra entry
    // at the tail fails as well.
    EXPECT_EQ(V(got222.begin() + 10, got222.end()), tail222);
    IdumFet a183("A183");
    const V tail183 = {"gfe,si|gfe,si:0", "gfe,di|gfe,di:0", "idum|gfe,si:0", "idum|gfe,di:0", "idum|g,gfe:0",
                       "ibr|gfe:1",       "ibr|si:1",        "ibr|di:1",      "ibr|d:1",       "ibr|s:1",
                       "ibr|b:1",         "ibr|idum:1",      "g,gfe|ibr:0",   "ibr|g,gfe:0"};
    const V got183 = entries(a183, a183.ls().hStaticJac);
    // A183 has the three idum entries that A222 lacks but no ibr|ibr, so its table holds 24
    // entries against 22.
    EXPECT_EQ(V(got183.begin() + 10, got183.end()), tail183);
    // A048: idum's charge, flag 1, with its entries against the node columns.
    IdumFet a048("A048");
    EXPECT_EQ(entries(a048, a048.ls().hReactiveRhs)[3], "idum:1");
    const V got048 = entries(a048, a048.ls().hReactiveJac);
    EXPECT_EQ(V(got048.begin() + 18, got048.end()), (V{"idum|gfe:1", "idum|si:1", "idum|di:1", "idum|d:1", "idum|s:1",
                                                        "idum|b:1", "idum|idum:1"}));
    IdumFet a219("A219");
    // The charge on idum belongs to the reactive tables alone; the static Jacobian has to stay
    // that of A219, entry for entry and flag for flag.
    EXPECT_EQ(entries(a048, a048.ls().hStaticJac), entries(a219, a219.ls().hStaticJac));
    // A105: gfe a port, no idum, (ibr; ibr) after (ibr; b).
    IdumFet a105("A105");
    const V got105 = entries(a105, a105.ls().hStaticJac);
    EXPECT_EQ(V(got105.begin() + 10, got105.end()),
              (V{"ibr|gfe:1", "ibr|si:1", "ibr|di:1", "ibr|d:1", "ibr|s:1", "ibr|b:1", "ibr|ibr:0", "g,gfe|ibr:0",
                 "ibr|g,gfe:0"}));
    // gfe must be the very variable at index 4 of the device's node list, so the pointers are
    // compared and not the names.
    EXPECT_EQ(a105.gfe(), a105.raw()->pNodeVars[4]);
}

TEST(IdumFrame, RegistrationAndReports) {
    struct Case {
        const char *build;
        int32_t flags;
        int shared;
        std::vector<std::string> reports;  // name:kind
    };
    const std::vector<std::string> ref = {"_ub_d_di_i:1",  "_ub_di_b_i:1",      "_ub_di_si_i:1", "_ub_g_gfe_i:2",
                                          "_ub_gfe_b_i:1", "_ub_idum__gnd_i:1", "_ub_si_b_i:1",  "_ub_si_s_i:1"};
    std::vector<std::string> noIdum = ref;
    // Position 5 is _ub_idum__gnd_i, which a build without idum does not report.
    noIdum.erase(noIdum.begin() + 5);
    std::vector<std::string> leak = ref;
    // The leakage branches go in before the idum entry, which keeps the list in name order; the
    // reports are compared in sequence, so the position matters.
    leak.insert(leak.begin() + 5, {"_ub_gfe_di_i:2", "_ub_gfe_si_i:2"});
    std::vector<std::string> leak0 = leak;
    // Index 3 is still g-gfe, because the two leakage names were inserted behind it. A183 reports
    // it with kind 0 where the others have 2.
    leak0[3] = "_ub_g_gfe_i:0";
    const Case cases[] = {
        {"A219", 0, 16, ref},     {"A217", 0, 16, ref},    {"A218", 0, 16, ref},     {"A220", 0, 16, ref},
        {"A221", 0x21, 16, ref},  {"A224", 0, 16, noIdum}, {"A105", 0, 15, noIdum},  {"A225", 0x21, 16, ref},
        {"A178", 0x21, 16, leak}, {"A176", 0x21, 16, leak}, {"A205", 0x21, 16, ref}, {"A206", 0x21, 16, ref},
        {"A222", 0, 16, leak},    {"A226", 0, 16, ref},    {"A183", 0, 16, leak0},   {"A223", 0, 16, ref},
        {"A048", 0x20, 16, ref},  {"A049", 0x20, 16, ref}, {"A123", 0x21, 16, ref},
    };
    for (const Case &c : cases) {
        VKR_ModuleDesc md;
        // The descriptor is filled with a nonzero pattern first, so a checked field that
        // registration leaves unwritten reads as 0xab bytes and fails below.
        std::memset(&md, 0xab, sizeof md);
        idumBuild(c.build).reg(&md);
        EXPECT_EQ(md.moduleFlags, c.flags) << c.build;
        EXPECT_EQ(md.numOutVars, 0);
        IdumFet f(c.build);
        EXPECT_EQ(f.ls().branchShared.size(), static_cast<size_t>(c.shared)) << c.build;
        std::vector<std::string> got;
        for (const auto &r : f.sim.unnamedBranches) got.push_back(r.name + ":" + std::to_string(r.kind));
        EXPECT_EQ(got, c.reports) << c.build;
        for (const auto &r : f.sim.unnamedBranches)
            if (r.name == "_ub_idum__gnd_i") {
                EXPECT_EQ(r.b, nullptr);
            }
        // The layer's branch: potential, its variable in the last aux entry.
        VKR_BranchInfo *bi = f.ibr()->pBranchInfo;
        ASSERT_NE(bi, nullptr);
        EXPECT_EQ(bi->branchType, 0);
        EXPECT_EQ(bi->flowIndex, 0);
        EXPECT_EQ(f.ls().numBranchFlows, 1);
        // A second request finds the record: shared, g-gfe no longer reported.
        f.module->createBranches(*f.inst);
        // Slot 6 is the g-gfe branch. Creating the branches again marks it as shared and takes the
        // number of branch flows from 1 to 0, so a repeated createBranches changes the instance
        // and is not a harmless refresh.
        EXPECT_EQ(f.ls().branchShared[6], 1) << c.build;
        EXPECT_EQ(f.ls().numBranchFlows, 0);
        // The list still holds the reports of the setup; once cleared, it counts the second report
        // alone, 7 for A219 instead of 8.
        f.sim.unnamedBranches.clear();
        f.module->reportTopology(*f.inst);
        EXPECT_EQ(f.sim.unnamedBranches.size(), c.reports.size() - 1) << c.build;
    }
}

// --- local state, memory variable, saved state ---------------------------------

const IdumBias kBias = {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03, 2e-15, 1e-9};

TEST(IdumFrame, LocalStateAndSavedState) {
    struct Case {
        const char *build;
        size_t rv, mem;
        int opStates, events;
        int memSlot;  // working copy of the memory variable (-1: none)
    };
    // The number of operator states equals the number of reactive residuals in the request tables
    // above: 3 for A221, A224, A105, A223 and A123, 4 for the others. The last column is the _RV
    // slot into which a load copies mem[0], 21 in A123 and 33 in the other builds that hold a
    // value.
    const Case cases[] = {
        {"A219", 109, 0, 4, 0, -1}, {"A217", 109, 0, 4, 0, -1}, {"A218", 110, 0, 4, 0, -1},
        {"A220", 109, 0, 4, 0, -1}, {"A221", 112, 1, 3, 0, 33}, {"A224", 110, 0, 3, 0, -1},
        {"A105", 113, 0, 3, 1, -1}, {"A225", 112, 1, 4, 0, 33}, {"A178", 112, 1, 4, 0, 33},
        {"A176", 112, 1, 4, 0, 33}, {"A205", 112, 1, 4, 0, 33}, {"A206", 112, 1, 4, 0, 33},
        {"A222", 109, 0, 4, 0, -1}, {"A226", 109, 0, 4, 0, -1}, {"A183", 109, 0, 4, 0, -1},
        {"A223", 110, 0, 3, 0, -1}, {"A048", 112, 0, 4, 0, -1}, {"A049", 112, 0, 4, 0, -1},
        {"A123", 112, 1, 3, 0, 21},
    };
    for (const Case &c : cases) {
        IdumFet f(c.build);
        const IdumView v = f.ls();
        EXPECT_EQ(v.RV.size(), c.rv) << c.build;
        EXPECT_EQ(v.mem.size(), c.mem) << c.build;
        EXPECT_EQ(v.held.size(), 2u) << c.build;
        host::Snapshot snap = f.module->save(*f.inst);
        ASSERT_NE(snap.state, nullptr);
        EXPECT_EQ(snap.state->numOpStates, c.opStates) << c.build;
        // The instance has not loaded yet, and each operator slot of its snapshot is expected to
        // be present but null; the count alone would not show that.
        for (int k = 0; k < c.opStates; ++k) EXPECT_EQ(snap.state->pOpStates[k], nullptr);
        EXPECT_EQ(snap.state->numEventStates, c.events) << c.build;
        // The stream: the memory variable, then _RV; 872, 880 or 904 bytes.
        EXPECT_EQ(blockStream(snap).size(), 8 * (c.mem + c.rv)) << c.build;
        if (c.memSlot < 0) continue;

        // A restored held value reaches the working copy at every load and
        // goes back at every accept; no loaded value depends on it but A123's
        // idum row, which loads it.
        host::Loader ldr(f.sim);
        f.apply(ldr, kBias);
        f.module->load(*f.inst, ldr);
        // The baseline is loaded with the memory variable at its fresh value and copied out,
        // because clearRecords below drops the recorded batches.
        std::vector<double> plain = f.loaded(ldr, 1);
        const std::vector<double> plainQ = f.loaded(ldr, 2), plainJ = f.loaded(ldr, 3);
        // The edit goes into the snapshot's first value, which is the memory variable only in
        // builds that have one; elsewhere it would be _RV[0]. That is why builds with memSlot -1
        // have already left the loop body.
        blockValues(snap)[0] = 2.5;
        ASSERT_TRUE(f.module->restore(*f.inst, snap));
        EXPECT_EQ(f.ls().mem[0], 2.5);
        ldr.clearRecords();
        f.module->load(*f.inst, ldr);
        EXPECT_EQ(f.rv(c.memSlot), 2.5) << c.build;
        // Row 6 is idum's static residual, the one place where the held value itself is loaded.
        if (std::string(c.build) == "A123") plain[6] = 2.5;
        EXPECT_EQ(f.loaded(ldr, 1), plain) << c.build;
        EXPECT_EQ(f.loaded(ldr, 2), plainQ) << c.build;
        EXPECT_EQ(f.loaded(ldr, 3), plainJ) << c.build;
        f.module->accept(*f.inst, ldr);
        EXPECT_EQ(f.ls().mem[0], 2.5);
        f.module->setMemoryStates(*f.inst);
        EXPECT_EQ(f.ls().mem[0], 2.5);
        // The stream leads with it, under its own label.
        const std::vector<unsigned char> bytes = blockStream(f.module->save(*f.inst));
        double first;
        std::memcpy(&first, bytes.data(), 8);
        EXPECT_EQ(first, 2.5);
        f.module->resetMemoryStates(*f.inst);
        EXPECT_EQ(f.ls().mem[0], 0.0);
        // A reset clears the working copy too; otherwise a commit with no load in between would
        // bring 2.5 back.
        EXPECT_EQ(f.rv(c.memSlot), 0.0);
    }
}

TEST(IdumFrame, StreamsReadShortAndAcrossBuilds) {
    // One value short: direction 2, the last value keeps its block value.
    IdumFet f("A205");
    host::Loader ldr(f.sim);
    f.apply(ldr, kBias);
    f.module->load(*f.inst, ldr);
    host::Snapshot snap = f.module->save(*f.inst);
    std::vector<unsigned char> bytes = blockStream(snap);
    ASSERT_EQ(bytes.size(), 904u);
    // Index 112 is the last of 1 + 112 values, so it is _RV[111], and the 8 bytes cut off below
    // are its own.
    const double last = blockValues(snap)[112];
    std::vector<unsigned char> shortBytes(bytes.begin(), bytes.end() - 8);
    // A marker the stream does not contain: finding 7.0 after the read shows that the reader left
    // the missing value alone instead of clearing it.
    blockValues(snap)[112] = 7.0;
    EXPECT_EQ(readBlockStream(snap, shortBytes), 2);
    EXPECT_EQ(blockValues(snap)[112], 7.0);
    blockValues(snap)[112] = last;

    // A205's file read by A223: the first 110 values, direction 1, every
    // quantity shifted (the memory variable lands in _RV[0]).
    IdumFet g("A223");
    host::Snapshot other = g.module->save(*g.inst);
    // A223 has no memory variable and 110 working values, so it takes 880 of the 904 bytes and
    // leaves three values unread. The read reports 1 for surplus data, where short data gave 2; it
    // does not refuse the stream.
    EXPECT_EQ(readBlockStream(other, bytes), 1);
    for (int k = 0; k < 110; ++k)
        EXPECT_EQ(std::memcmp(&blockValues(other)[k], bytes.data() + 8 * k, 8), 0) << k;
    ASSERT_TRUE(g.module->restore(*g.inst, other));
    EXPECT_EQ(g.rv(0), f.ls().mem[0]);
    // The shift by one in numbers: value 0 is A205's memory variable, value 1 its _RV[0], and so
    // on up to value 109, its _RV[108].
    EXPECT_EQ(g.rv(1), f.rv(0));
}

TEST(IdumFrameDeathTest, RestoreRefusesAnotherBuildsBlock) {
    // A219 and A217 save blocks of one shape under different serializers.
    IdumFet a("A219"), b("A217");
    host::Snapshot snap = a.module->save(*a.inst);
    // Both blocks hold 109 values, so size cannot tell them apart. The refusal ends the process,
    // which EXPECT_DEATH lets happen in a child process whose message it then matches.
    EXPECT_DEATH(b.module->restore(*b.inst, snap), kForeignBlockDeath);
}

TEST(IdumFrame, CloneCopiesEveryMember) {
    IdumFet f("A205");
    host::Loader ldr(f.sim);
    f.apply(ldr, kBias);
    f.module->load(*f.inst, ldr);
    // Set after the load, so it differs from the working copy as well as from the fresh 0; a clone
    // that rebuilt mem from either would not give 1.25.
    f.ls().mem[0] = 1.25;
    auto c = f.module->clone(*f.inst, "X2");
    ASSERT_NE(c, nullptr);
    const IdumView a = f.ls(), b = f.viewOf(*c);
    EXPECT_EQ(elements(b.RV), elements(a.RV));
    EXPECT_EQ(b.mem[0], 1.25);
    EXPECT_EQ(elements(b.held), elements(a.held));
    // Equal handles show that the clone copies them and makes no stamp requests of its own for
    // this table.
    EXPECT_EQ(elements(b.hStaticJac), elements(a.hStaticJac));
    EXPECT_EQ(elements(b.branchShared), elements(a.branchShared));
    f.module->destroy(*c);
}

}  // namespace
}  // namespace fama

#endif
