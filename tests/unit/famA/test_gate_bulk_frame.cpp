// The gate-to-bulk frame without operators as the host sees it: the stamp
// handles of every build (entries and flags in request order, the request
// number of each handle in storage order), the reports with their kinds and
// bytes, the local state, the saved state with its stream, the null
// descriptor's line, the gate-dummy branches (created and shared).
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <cstdio>

#include "fet_gate_bulk_fixture.h"

namespace fama {
namespace {

using V = std::vector<std::string>;
using I = std::vector<int>;

// The six node columns of a charge row as the frame requests them.
V six(const std::string &row, int flag) {
    // For row "C di,b" and flag 1 the entries run from "C di,b|b, 1" to "C di,b|si, 1". A
    // single-node column has an empty second name, hence the comma before the flag. The order of
    // the nodes counts, since the tests compare whole lists.
    V out;
    for (const char *c : {"b", "d", "di", "gfe", "s", "si"}) out.push_back(row + "|" + c + ", " + std::to_string(flag));
    return out;
}
// Keeps argument order and duplicates, so a position in the result, counted from 1, is the request
// number the fingerprints use. The shared blocks are copied during initialization, which follows
// definition order, so they must stay above the tables that use them.
V join(std::initializer_list<V> parts) {
    V out;
    for (const V &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The layouts of the frame's builds, in request order.
const V kChannelJac = join({{"J d,di|d, 0", "J d,di|di, 0"}, six("J di,si", 1)});
const V kSeries = {"J si,s|s, 0", "J si,s|si, 0"};
// Seven R, four Q, eleven J and nineteen C entries take the numbers 1 to 7, 8 to 11, 12 to 22 and
// 23 to 41.
const V kA119 = join({{"R d,di 0", "R di,b 0", "R di,si 1", "R g,gfe 0", "R gfe,b 0", "R si,b 0", "R si,s 0",
                       "Q di,b 1", "Q g,gfe 0", "Q gfe,b 1", "Q si,b 1"},
                      kChannelJac, {"J g,gfe|g,gfe 0"}, kSeries,
                      six("C di,b", 1), six("C gfe,b", 1), {"C g,gfe|g,gfe 0"}, six("C si,b", 1)});
// The body row of the gate is g,b here instead of gfe,b. It is requested before g,gfe, not after
// it, which swaps two numbers in the fingerprints.
const V kGateRhs = {"R d,di 0", "R di,b 0", "R di,si 1", "R g,b 0", "R g,gfe 0", "R si,b 0", "R si,s 0"};
const V kA115 = join({kGateRhs, {"Q di,b 1", "Q g,b 1", "Q g,gfe 0", "Q si,b 1"}, kChannelJac,
                      {"J g,gfe|g,gfe 0"}, kSeries,
                      six("C di,b", 1), six("C g,b", 1), {"C g,gfe|g,gfe 0"}, six("C si,b", 1)});
// Without "J g,gfe|g,gfe 0" the total is 40, and every request after that place moves up by one.
const V kA120 = join({kGateRhs, {"Q di,b 1", "Q g,b 1", "Q g,gfe 0", "Q si,b 1"}, kChannelJac, kSeries,
                      six("C di,b", 1), six("C g,b", 1), {"C g,gfe|g,gfe 0"}, six("C si,b", 1)});
// The g,gfe pair carries no charge here, so its Q entry and its single C entry both go: 40 - 2 =
// 38.
const V kA122 = join({kGateRhs, {"Q di,b 1", "Q g,b 1", "Q si,b 1"}, kChannelJac, kSeries, six("C di,b", 1),
                      six("C g,b", 1), six("C si,b", 1)});
// The rows of the two branch currents come first and push the node rows back by two, so d,di is
// request 3.
const V kDummyRhs = {"R iG, 0",   "R iGfe, 0",       "R d,di 0",   "R di,b 0",  "R di,si 1", "R g,b 0",
                     "R g,gdum 0", "R g,gfe 0", "R gfe,gdum 0", "R si,b 0", "R si,s 0"};
// Each current has an entry against itself and one against its node pair. The transposed entries
// follow the channel block, gfe before g, and get numbers 28 and 29 in A104.
const V kDummyJac = join({{"J iG,|iG, 0", "J iG,|g,gdum 0", "J iGfe,|iGfe, 0", "J iGfe,|gfe,gdum 0"}, kChannelJac,
                          {"J gfe,gdum|iGfe, 0", "J g,gdum|iG, 0"}, kSeries});
const V kA104 = join({kDummyRhs, {"Q di,b 1", "Q g,b 1", "Q g,gfe 0", "Q si,b 1"}, kDummyJac, six("C di,b", 1),
                      six("C g,b", 1), {"C g,gfe|g,gfe 0"}, six("C si,b", 1)});
const V kA110 = join({kDummyRhs, {"Q di,b 1", "Q g,b 1", "Q si,b 1"}, kDummyJac, six("C di,b", 1), six("C g,b", 1),
                      six("C si,b", 1)});
const V kLeakRhs = {"R d,di 0",    "R di,b 0",    "R di,si 1", "R g,b 0", "R g,gfe 0",
                    "R gfe,di 0", "R gfe,si 0", "R si,b 0",  "R si,s 0"};
const V kLeakJac = join({kChannelJac, {"J gfe,di|gfe,di 0", "J gfe,si|gfe,si 0", "J g,gfe|g,gfe 0"}, kSeries});
const V kA108 = join({kLeakRhs, {"Q di,b 1", "Q g,b 1", "Q g,gfe 0", "Q si,b 1"}, kLeakJac, six("C di,b", 1),
                      six("C g,b", 1), {"C g,gfe|g,gfe 0"}, six("C si,b", 1)});
// The g,gfe charge has flag 1 and seven columns where A108 has one: 45 + 6 = 51. Its pair column
// stands fifth, between gfe and s, so six() cannot build the row.
const V kA075 = join({kLeakRhs, {"Q di,b 1", "Q g,b 1", "Q g,gfe 1", "Q si,b 1"}, kLeakJac, six("C di,b", 1),
                      six("C g,b", 1),
                      {"C g,gfe|b, 1", "C g,gfe|d, 1", "C g,gfe|di, 1", "C g,gfe|gfe, 1", "C g,gfe|g,gfe 1",
                       "C g,gfe|s, 1", "C g,gfe|si, 1"},
                      six("C si,b", 1)});

// Request numbers (from 1, counted over all four kinds) of each slot's
// handles in storage order, as the builds' tables give them.
struct Fingerprint {
    // Each list is a permutation of the consecutive range its kind occupies in the request list;
    // changing the number of R entries therefore shifts the numbers in all the later lists.
    I rhs, reac, jac, reacJac;
};
// 17, 19, 16, 15, 18, 14 are row di,si against gfe, si, di, d, s, b, though requested as b, d, di,
// gfe, s, si. Then come d,di against di and d, si,s against si and s, and g,gfe last.
const I kJac119 = {17, 19, 16, 15, 18, 14, 13, 12, 22, 21, 20};
// Rows si,b, di,b and gfe,b follow in turn, each with its six columns in the storage order of the
// channel row; the lone g,gfe entry, 35, ends the list.
const I kReacJac119 = {39, 41, 38, 37, 40, 36, 26, 28, 25, 24, 27, 23, 32, 34, 31, 30, 33, 29, 35};
const Fingerprint kF119 = {{3, 1, 7, 6, 2, 5, 4}, {11, 8, 10, 9}, kJac119, kReacJac119};
// The storage places match kF119 and only the numbers differ: g,b is request 4 and g,gfe 5, where
// g,gfe was 4 and gfe,b 5. The charges change from 10, 9 to 9, 10 for the same reason.
const Fingerprint kF115 = {{3, 1, 7, 6, 2, 4, 5}, {11, 8, 9, 10}, kJac119, kReacJac119};
const Fingerprint kF120 = {{3, 1, 7, 6, 2, 4, 5},
                           {11, 8, 9, 10},
                           {17, 19, 16, 15, 18, 14, 13, 12, 21, 20},
                           {38, 40, 37, 36, 39, 35, 25, 27, 24, 23, 26, 22, 31, 33, 30, 29, 32, 28, 34}};
// The entries of the branch currents end the J list: 16 and 18 are each current against itself, 29
// and 17 couple iG with g,gdum, and 28 and 19 couple iGfe with gfe,gdum.
const Fingerprint kF104 = {{5, 3, 11, 10, 4, 6, 8, 1, 2, 7, 9},
                           {15, 12, 13, 14},
                           {25, 27, 24, 23, 26, 22, 21, 20, 31, 30, 16, 18, 29, 17, 28, 19},
                           {48, 50, 47, 46, 49, 45, 35, 37, 34, 33, 36, 32, 41, 43, 40, 39, 42, 38, 44}};
const Fingerprint kF122 = {{3, 1, 7, 6, 2, 4, 5},
                           {10, 8, 9},
                           {16, 18, 15, 14, 17, 13, 12, 11, 20, 19},
                           {36, 38, 35, 34, 37, 33, 24, 26, 23, 22, 25, 21, 30, 32, 29, 28, 31, 27}};
const I kRhs108 = {3, 1, 9, 8, 2, 4, 7, 6, 5};
const I kJac108 = {19, 21, 18, 17, 20, 16, 15, 14, 26, 25, 23, 22, 24};
const Fingerprint kF108 = {kRhs108, {13, 10, 11, 12}, kJac108,
                           {43, 45, 42, 41, 44, 40, 30, 32, 29, 28, 31, 27, 36, 38, 35, 34, 37, 33, 39}};
// The tail 42, 45, 41, 40, 44, 39 is row g,gfe against gfe, si, di, d, s, b, as in the other rows,
// and 43 is its own pair column. The si,b row moves from 40 to 45 in kF108 to 46 to 51.
const Fingerprint kF075 = {kRhs108, {13, 10, 11, 12}, kJac108,
                           {49, 51, 48, 47, 50, 46, 30, 32, 29, 28, 31, 27, 36,
                            38, 35, 34, 37, 33, 42, 45, 41, 40, 44, 39, 43}};
const Fingerprint kF110 = {{5, 3, 11, 10, 4, 6, 8, 1, 2, 7, 9},
                           {14, 12, 13},
                           {24, 26, 23, 22, 25, 21, 20, 19, 30, 29, 15, 17, 28, 16, 27, 18},
                           {46, 48, 45, 44, 47, 43, 34, 36, 33, 32, 35, 31, 40, 42, 39, 38, 41, 37}};

struct Layout {
    const char *build;
    const V *requests;
    const Fingerprint *fingerprint;
};
// Builds with equal requests point to the same tables, so an edit to one table changes the
// expectation for all of them. The test asserts the row count, so a newly registered build needs a
// row here.
const Layout kLayouts[] = {
    {"A119", &kA119, &kF119}, {"A117", &kA119, &kF119}, {"A118", &kA119, &kF119}, {"A115", &kA115, &kF115},
    {"A116", &kA115, &kF115}, {"A120", &kA120, &kF120}, {"A121", &kA120, &kF120}, {"A104", &kA104, &kF104},
    {"A106", &kA104, &kF104}, {"A107", &kA104, &kF104}, {"A111", &kA115, &kF115}, {"A112", &kA115, &kF115},
    {"A113", &kA115, &kF115}, {"A122", &kA122, &kF122}, {"A114", &kA115, &kF115}, {"A108", &kA108, &kF108},
    {"A109", &kA108, &kF108}, {"A075", &kA075, &kF075}, {"A076", &kA075, &kF075}, {"A077", &kA075, &kF075},
    {"A110", &kA110, &kF110},
};

// seq counts from 0 across all kinds of request, while the tables count from 1.
I requestNumbers(std::span<VKR_StampHandle> hs) {
    I out;
    for (VKR_StampHandle h : hs) out.push_back(host::Stamp::from(h)->seq + 1);
    return out;
}

TEST(GateBulkFrame, StampRequestsOfEveryBuildInRequestAndStorageOrder) {
    ASSERT_EQ(std::size(kLayouts), gateBulkBuilds().size());
    for (const Layout &l : kLayouts) {
        GateBulkFet f(l.build);
        EXPECT_EQ(f.requests(), *l.requests) << l.build;
        // The kinds are addressed as 1 for residuals, 2 for reactive residuals, 3 for the Jacobian
        // and 5 for the reactive Jacobian.
        EXPECT_EQ(requestNumbers(f.handles(1)), l.fingerprint->rhs) << l.build;
        EXPECT_EQ(requestNumbers(f.handles(2)), l.fingerprint->reac) << l.build;
        EXPECT_EQ(requestNumbers(f.handles(3)), l.fingerprint->jac) << l.build;
        EXPECT_EQ(requestNumbers(f.handles(5)), l.fingerprint->reacJac) << l.build;
        // A second run makes the same requests and replaces every handle.
        const std::vector<VKR_StampHandle> first(f.handles(5).begin(), f.handles(5).end());
        // The request log is not cleared between runs, so its length doubles. The old handles are
        // copied out beforehand because this call overwrites their storage.
        f.module->setAnalogStamp(*f.inst);
        EXPECT_EQ(f.requests().size(), 2 * l.requests->size()) << l.build;
        EXPECT_NE(std::vector<VKR_StampHandle>(f.handles(5).begin(), f.handles(5).end()), first);
    }
    // The counts each build requests.
    const std::pair<const char *, size_t> counts[] = {{"A119", 41}, {"A111", 41}, {"A114", 41}, {"A120", 40},
                                                      {"A104", 50}, {"A122", 38}, {"A108", 45}, {"A075", 51},
                                                      {"A110", 48}};
    for (const auto &[b, n] : counts) EXPECT_EQ(GateBulkFet(b).requests().size(), n) << b;
}

// --- registration, reports, local state -------------------------------------------

TEST(GateBulkFrame, ReportsWithTheirKindsAndBytes) {
    using B = std::vector<std::pair<int, std::string>>;  // byte, report
    const B a119 = {{2, "_ub_d_di_i d,di 1"}, {4, "_ub_di_b_i di,b 1"}, {5, "_ub_di_si_i di,si 1"},
                    {6, "_ub_g_gfe_i g,gfe 2"}, {8, "_ub_gfe_b_i gfe,b 1"}, {13, "_ub_si_b_i si,b 1"},
                    {14, "_ub_si_s_i si,s 1"}};
    B a115 = a119;
    // The indices are positions in the list, not byte numbers: g,b takes over byte 6, and g,gfe
    // moves to byte 7 in the place of gfe,b.
    a115[3] = {6, "_ub_g_b_i g,b 1"};
    a115[4] = {7, "_ub_g_gfe_i g,gfe 2"};
    B a120 = a115;
    // The builds that expect kind 1 for g,gfe, here and in a104, are the ones that request no "J
    // g,gfe|g,gfe" entry.
    a120[4] = {7, "_ub_g_gfe_i g,gfe 1"};
    B a108 = a115;
    // Inserted ahead of byte 13, since reports are compared in ascending byte order.
    a108.insert(a108.begin() + 5, {{9, "_ub_gfe_di_i gfe,di 2"}, {10, "_ub_gfe_si_i gfe,si 2"}});
    // The two dummy branches take bytes 7 and 11, which moves si,b and si,s from 13 and 14 to 15
    // and 16 and makes the array 17 bytes long.
    const B a104 = {{2, "_ub_d_di_i d,di 1"},       {4, "_ub_di_b_i di,b 1"},   {5, "_ub_di_si_i di,si 1"},
                    {6, "_ub_g_b_i g,b 1"},         {7, "_ub_g_gdum_i g,gdum 2"}, {8, "_ub_g_gfe_i g,gfe 1"},
                    {11, "_ub_gfe_gdum_i gfe,gdum 2"}, {15, "_ub_si_b_i si,b 1"}, {16, "_ub_si_s_i si,s 1"}};
    const std::pair<const char *, const B *> cases[] = {
        {"A119", &a119}, {"A117", &a119}, {"A118", &a119}, {"A115", &a115}, {"A116", &a115}, {"A120", &a120},
        {"A121", &a120}, {"A104", &a104}, {"A106", &a104}, {"A107", &a104}, {"A111", &a115}, {"A112", &a115},
        {"A113", &a115}, {"A122", &a120}, {"A114", &a115}, {"A108", &a108}, {"A109", &a108}, {"A075", &a108},
        {"A076", &a108}, {"A077", &a108}, {"A110", &a104},
    };
    for (const auto &[build, want] : cases) {
        GateBulkFet f(build);
        V all;
        for (const auto &[byte, r] : *want) all.push_back(r);
        EXPECT_EQ(f.reports(), all) << build;
        const size_t bytes = f.ls().branchShared.size();
        EXPECT_EQ(bytes, f.dummy() ? 17u : 15u) << build;
        // Each report's byte leaves it out; no other byte leaves anything out.
        for (size_t k = 0; k < bytes; ++k) {
            // Marks one branch as shared by hand. The list of reports is emptied first because
            // reportTopology appends to it.
            f.ls().branchShared[k] = 1;
            f.sim.unnamedBranches.clear();
            f.module->reportTopology(*f.inst);
            V expected;
            for (const auto &[byte, r] : *want)
                if (static_cast<size_t>(byte) != k) expected.push_back(r);
            EXPECT_EQ(f.reports(), expected) << build << " byte " << k;
            // Reset so that just one byte is set in each pass, and none when the switch is tested
            // below.
            f.ls().branchShared[k] = 0;
        }
        f.sim.setReportUnnamedBranch(false);
        f.sim.unnamedBranches.clear();
        f.module->reportTopology(*f.inst);
        EXPECT_TRUE(f.reports().empty());
    }
}

TEST(GateBulkFrame, RegistrationLocalStateAndSavedState) {
    for (const GateBulkBuild &b : gateBulkBuilds()) {
        VKR_ModuleDesc md;
        // A non-zero fill shows that registration itself writes the zeros checked next.
        std::memset(&md, 0xab, sizeof md);
        b.reg(&md);
        EXPECT_EQ(md.moduleFlags, 0) << b.name;
        EXPECT_EQ(md.numOutVars, 0);
        GateBulkFet f(b.name);
        const IdtView v = f.ls();
        EXPECT_EQ(v.RV.size(), 108u) << b.name;
        // The invariant copies: nBody's 1.0 and uBal's 0.0, then the held
        // layer field of the node collapse.
        EXPECT_EQ(v.held.size(), b.collapse ? 3u : 2u) << b.name;
        EXPECT_EQ(v.frameBytes.size(), b.collapse ? 1u : 0u) << b.name;
        EXPECT_TRUE(v.ops.empty());
        // One flow slot for each of the two dummy branches.
        EXPECT_EQ(v.numBranchFlows, f.dummy() ? 2 : 0) << b.name;
        EXPECT_EQ(f.raw()->instFlags & 1u, 0u);
        host::Loader ldr(f.sim);
        f.apply(ldr, {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03});
        f.module->load(*f.inst, ldr);
        EXPECT_EQ(v.execInvarFlag, 0);
        host::Snapshot snap = f.module->save(*f.inst);
        ASSERT_NE(snap.state, nullptr);
        // One empty operator slot per reactive residual, no event.
        EXPECT_EQ(snap.state->numOpStates, static_cast<int>(f.handles(2).size())) << b.name;
        for (int k = 0; k < snap.state->numOpStates; ++k) EXPECT_EQ(snap.state->pOpStates[k], nullptr);
        EXPECT_EQ(snap.state->numEventStates, 0);
        EXPECT_EQ(snap.state->pInst, f.raw());
        FILE *file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        // The last argument selects the direction, 0 to write and 1 to read. A good write returns
        // 0, a good read 1 and a short read 2.
        EXPECT_EQ(host::Module::serializeOlderState(snap, file, 0), 0);
        // 864 is 108 _RV values of 8 bytes. The size is the same with two or three held values, so
        // those are not in the stream.
        EXPECT_EQ(std::ftell(file), 864) << b.name;
        std::fclose(file);
        // Restored into a fresh instance: the same _RV, the flag set.
        GateBulkFet g(b.name);
        ASSERT_TRUE(g.module->restore(*g.inst, snap));
        EXPECT_EQ(elements(g.ls().RV), elements(v.RV)) << b.name;
        // The load above left this flag at 0 in the source instance, so the 1 comes from the
        // restore.
        EXPECT_EQ(g.ls().execInvarFlag, 1);
        // The never written slots stay 0.
        for (int k : {43, 57, 58}) EXPECT_EQ(v.RV[k], 0.0) << b.name << " " << k;
    }
    // The stream of a six-load history reads back whole, and short.
    GateBulkFet f("A119");
    host::Snapshot snap = f.module->save(*f.inst);
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(host::Module::serializeOlderState(snap, file, 0), 0);
    // Without the rewind the read would start at the end of the data just written.
    std::rewind(file);
    EXPECT_EQ(host::Module::serializeOlderState(snap, file, 1), 1);
    std::fclose(file);
    FILE *shortFile = std::tmpfile();
    ASSERT_NE(shortFile, nullptr);
    // Eight bytes are one value of the 108 the reader needs.
    std::fwrite("12345678", 1, 8, shortFile);
    std::rewind(shortFile);
    EXPECT_EQ(host::Module::serializeOlderState(snap, shortFile, 1), 2);
    std::fclose(shortFile);
}

TEST(GateBulkFrameDeathTest, NullDescriptorReportsTheBuildsLine) {
    const std::pair<const char *, int> lines[] = {
        {"A119", 4639}, {"A117", 4639}, {"A118", 4639}, {"A115", 4638}, {"A116", 4638}, {"A120", 4639},
        {"A121", 4639}, {"A104", 4639}, {"A106", 4639}, {"A107", 4639}, {"A111", 4639}, {"A112", 4639},
        {"A113", 4639}, {"A122", 4622}, {"A114", 4622}, {"A108", 4622}, {"A109", 4730}, {"A075", 4762},
        {"A076", 4762}, {"A077", 4762}, {"A110", 4686},
    };
    ASSERT_EQ(std::size(lines), gateBulkBuilds().size());
    for (const auto &[build, line] : lines) {
        EXPECT_EQ(gateBulkBuild(build).nullDescriptorLine, line) << build;
        // The colon before the number keeps a longer line number with the same ending from
        // matching.
        EXPECT_DEATH(gateBulkBuild(build).reg(nullptr),
                     ":" + std::to_string(line) + ": registerCallbacks: Assertion `pMD' failed")
            << build;
    }
}

TEST(GateBulkFrameDeathTest, RestoreRefusesAnotherBuildsBlock) {
    // A119 and A117 save blocks of one shape under their own serializers;
    // A122's block, with another snapshot's operator count, likewise.
    GateBulkFet a("A119"), b("A117"), c("A122");
    host::Snapshot snap = a.module->save(*a.inst);
    // The two builds have the same requests and fingerprint, so the refusal cannot rest on the
    // shape of the block.
    EXPECT_DEATH(b.module->restore(*b.inst, snap), kForeignBlockDeath);
    host::Snapshot other = c.module->save(*c.inst);
    // Here the shapes differ as well: A119 has four reactive residuals and A122 three.
    EXPECT_DEATH(a.module->restore(*a.inst, other), kForeignBlockDeath);
}

// --- the gate-dummy branches ---------------------------------------------------

TEST(GateBulkFrame, GateDummyBranchesAndTheirRecords) {
    // These are the builds whose layouts start from kDummyRhs.
    for (const char *build : {"A104", "A106", "A107", "A110"}) {
        GateBulkFet f(build);
        ASSERT_NE(f.iG(), nullptr);
        ASSERT_NE(f.iGfe(), nullptr);
        VKR_BranchInfo *g = f.iG()->pBranchInfo, *e = f.iGfe()->pBranchInfo;
        ASSERT_NE(g, nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(g->branchType, 0);
        EXPECT_EQ(g->flowIndex, 0);
        EXPECT_EQ(e->flowIndex, 1);
        EXPECT_EQ(g->pPosVar, f.g);
        EXPECT_EQ(g->pNegVar, f.gdum());
        EXPECT_EQ(e->pPosVar, f.gfe());
        EXPECT_EQ(e->pNegVar, f.gdum());
        EXPECT_EQ(f.ls().numBranchFlows, 2);
        EXPECT_EQ(f.ls().branchShared[7], 0);
        EXPECT_EQ(f.ls().branchShared[11], 0);
        // A second request finds both records: shared, not reported, no new
        // flow slot.
        f.module->createBranches(*f.inst);
        // Both records survive the second request, and their flow indices stay 0 and 1. The
        // instance's own flow count drops to 0 because that request created no branch.
        EXPECT_EQ(g->refCount, 2);
        EXPECT_EQ(f.ls().branchShared[7], 1) << build;
        EXPECT_EQ(f.ls().branchShared[11], 1);
        EXPECT_EQ(f.ls().numBranchFlows, 0);
        EXPECT_EQ(g->flowIndex, 0);
        EXPECT_EQ(e->flowIndex, 1);
        f.sim.unnamedBranches.clear();
        f.module->reportTopology(*f.inst);
        // Nine reports less the two branches now shared.
        EXPECT_EQ(f.reports().size(), 7u) << build;
        // A shared branch's coupling terms stay out of the loads; its
        // resistance still stands on its row. One shared, then both.
        const double leakRes = f.inst->real(13);
        const GateBias v = {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03, 1.1, 2e-7, -3e-7};
        // The bytes are set directly because createBranches marks both branches at once, and the
        // case with only g,gdum shared has to be tested too.
        for (int shared : {1, 2}) {
            f.ls().branchShared[7] = 1;
            f.ls().branchShared[11] = shared == 2 ? 1 : 0;
            host::Loader ldr(f.sim);
            f.apply(ldr, v);
            f.module->load(*f.inst, ldr);
            const std::map<std::string, double> m = f.loadedByRole(ldr);
            // An unshared branch would also subtract the voltage across g and gdum; only the
            // resistive term is left here.
            EXPECT_EQ(m.at("R iG, 0"), leakRes * v.iG) << build;
            EXPECT_EQ(m.at("J iG,|iG, 0"), leakRes);
            EXPECT_EQ(m.at("R g,gdum 0"), 0.0);
            EXPECT_EQ(m.at("J g,gdum|iG, 0"), 0.0);
            EXPECT_EQ(m.at("J iG,|g,gdum 0"), 0.0);
            // The gfe branch has a fixed resistance of 1e-6. With its byte clear, the row also
            // holds -(V(gfe) - V(gdum)), whose derivative is the -1.0 expected below, and the node
            // pair receives iGfe.
            EXPECT_EQ(m.at("R iGfe, 0"), shared == 2 ? 1e-6 * v.iGfe : 1e-6 * v.iGfe - (v.gfe - v.gdum)) << build;
            EXPECT_EQ(m.at("R gfe,gdum 0"), shared == 2 ? 0.0 : v.iGfe);
            EXPECT_EQ(m.at("J iGfe,|gfe,gdum 0"), shared == 2 ? 0.0 : -1.0);
        }
    }
}

}  // namespace
}  // namespace fama

#endif
