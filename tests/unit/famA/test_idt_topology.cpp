// The integral-derivative frames as the host sees them apart from the loads:
// registration, the variables and the local state, the branch current,
// reported branches, stamp requests in request and storage order, the
// saved state and its stream, restore's guard.
#include "vkr/records.h"
#if !VKR_NEWER_RELEASE

#include <cstdio>
#include <cstring>
#include <set>

#include "idt_fixture.h"
#include "vkr/serialize.h"

namespace fama {
namespace {

// Runs the transistor builds of the integral-derivative frames through a simulated host and
// compares what they register, create, request, load and save with tables written out below. A
// test makes an IdtFet for a build name, reads its local state through ls(), and where values
// matter applies kBias to a Loader before calling the module. Builds fall into two frames:
// "branch" adds an unknown for the g-gfe current, the other has no such unknown and puts a charge
// on g,gfe instead. The expected stamp tables are assembled from small string helpers, so their
// index lists depend on the order in which the helpers emit entries.
const Bias kBias = {0.9, 1.2, 0.0, 0.0, 1.05, 0.85, 0.03};

// True for a name outside the set, so a new build counts as having the gfe,di and gfe,si leakage
// branches until it is listed here. The answer selects both the expected reported branches and the
// stamp tables.
bool halfLeaks(const std::string &b) {
    static const std::set<std::string> without = {"A208", "A207", "A214", "A213", "A227", "A164", "A162", "A163"};
    return !without.count(b);
}

TEST(IdtTopology, RegistrationFillsTheDescriptor) {
    for (const IdtBuildRef &b : idtBuilds()) {
        VKR_ModuleDesc md;
        // The 0xab fill makes a field that registration leaves alone differ from the expected
        // values; on a zeroed descriptor numOutVars would read 0 even if nobody wrote it.
        std::memset(&md, 0xab, sizeof md);
        b.reg(&md);
        EXPECT_EQ(md.moduleFlags, 0x400) << b.name;
        EXPECT_EQ(md.numOutVars, 0);
        EXPECT_EQ(md.pOutVarDescs[0].kind, 5);
        EXPECT_NE(md.slot138, nullptr) << b.name;  // destroyInst, older release
    }
}

TEST(IdtTopologyDeathTest, NullDescriptorReportsTheBuildsLine) {
    // The pattern contains the assertion's line number, which is why A180, one line lower, needs
    // an expectation of its own.
    for (const char *b : {"A179", "A177", "A175"})
        EXPECT_DEATH(idtBuild(b).reg(nullptr), ":4725: registerCallbacks: Assertion `pMD' failed") << b;
    EXPECT_DEATH(idtBuild("A180").reg(nullptr), ":4724: registerCallbacks: Assertion `pMD' failed");
}

TEST(IdtTopology, VariablesLocalStateAndTheIntegralsArguments) {
    for (const IdtBuildRef &b : idtBuilds()) {
        IdtFet f(b.name);
        const IdtView ls = f.ls();
        EXPECT_EQ(ls.RV.size(), 112u) << b.name;
        EXPECT_EQ(ls.ops.size(), 1u);
        EXPECT_STREQ(f.integral()->name, "_opidt3");
        EXPECT_EQ(ls.hDoublet.size(), 3u);
        EXPECT_EQ(ls.branchShared.size(), 15u);
        // nBody and uBal held; the flow frame also the field of its potential form.
        EXPECT_EQ(ls.held.size(), b.frame == "branch" ? 2u : 3u) << b.name;
        // These five builds keep one entry in frameBytes; a build not named here is expected to
        // keep none.
        const bool collapse = b.name == "A051" || b.name == "A050" || b.name == "A157" || b.name == "A162" ||
                              b.name == "A163";
        EXPECT_EQ(ls.frameBytes.size(), collapse ? 1u : 0u) << b.name;
        // The integral's variable names its integrand's nodes: di, g, gfe, si.
        const host::Unknown &u = f.sim.unknown(f.idt()->svId);
        // Fatal, because the node ids compared next mean nothing without nodal information. An
        // ASSERT leaves the whole test, so the builds later in the loop are then not examined.
        ASSERT_TRUE(u.hasNodalInfo) << b.name;
        EXPECT_EQ(u.nodalIds, (std::vector<int32_t>{f.di()->svId, f.g->svId, f.gfe()->svId, f.si()->svId})) << b.name;
        if (b.frame == "branch") {
            // The branch current after the internal nodes, a potential branch g-gfe.
            VKR_StateVar *ibr = f.ibr();
            // Both pointers are asserted before the lines below dereference them.
            ASSERT_NE(ibr, nullptr) << b.name;
            ASSERT_NE(ibr->pBranchInfo, nullptr);
            EXPECT_EQ(ibr->pBranchInfo->branchType, 0);
            EXPECT_EQ(ibr->pBranchInfo->flowIndex, 0);
            EXPECT_EQ(ibr->pBranchInfo->pPosVar, f.g);
            EXPECT_EQ(ibr->pBranchInfo->pNegVar, f.gfe());
            EXPECT_EQ(ls.numBranchFlows, 1) << b.name;
        } else {
            // createBranches creates nothing and writes no aux entry.
            EXPECT_EQ(ls.numBranchFlows, 0) << b.name;
            // Entries below internal.size() belong to the internal nodes. The first one after them
            // is where a branch current would go, so the scan starts there.
            for (int k = static_cast<int>(b.internal.size()); k < f.inst->numAux(); ++k)
                EXPECT_EQ(f.raw()->pAuxVars[k], nullptr) << b.name;
        }
        // Nothing else has created a branch between these nodes, so no flag may be set; the
        // shared-branch test below shows entry 6 becoming 1.
        for (uint8_t x : ls.branchShared) EXPECT_EQ(x, 0) << b.name;
    }
    // Slots no load writes: the potential-branch frame's gain, field and
    // tunnelling value (0, 6, 20) and the list's unused slots; the flow
    // frame writes the first three in its flow form.
    for (const char *b : {"A179", "A227", "A047", "A051"}) {
        IdtFet f(b);
        // Both kinds of load run on the same instance, so a slot written by either of them would
        // show up in the checks below.
        host::Loader ldr(f.sim), rhs(f.sim, host::Loader::Mode::RhsOnly);
        f.apply(ldr, kBias, 1e-6, 1e-15);
        f.apply(rhs, kBias, 1e-6, 1e-15);
        f.module->load(*f.inst, ldr);
        f.module->loadRhs(*f.inst, rhs);
        const bool branch = f.ref.frame == "branch";
        for (int s : {1, 33, 47, 61, 62}) EXPECT_EQ(f.rv(s), 0.0) << b << " " << s;
        // Comparing two truth values tests both directions: the slot must be zero in the
        // potential-branch frame and nonzero in the flow frame.
        for (int s : {0, 6, 20}) EXPECT_EQ(f.rv(s) == 0.0, branch) << b << " " << s;
        // These slots must be nonzero, which proves that the loads ran and that the zeros above
        // are not just an untouched block.
        for (int s : {21, 32, 39, 60, 111}) EXPECT_NE(f.rv(s), 0.0) << b << " " << s;
    }
    // The spare internal node is never read: its solution differs, nothing changes.
    for (const char *b : {"A179", "A051"}) {
        IdtFet f(b);
        ASSERT_NE(f.spare(), nullptr);
        host::Loader ldr(f.sim);
        f.apply(ldr, kBias, 1e-6, 1e-15);
        f.module->load(*f.inst, ldr);
        const auto before = f.loadedByRole(ldr);
        const long reads = ldr.getSolCalls;
        // The loader is reused, so its records and read counter are reset first; otherwise the
        // second load's count would include the reads of the first.
        ldr.clearRecords();
        ldr.getSolCalls = 0;
        ldr.set(f.spare(), 123.0);
        f.module->load(*f.inst, ldr);
        EXPECT_EQ(f.loadedByRole(ldr), before) << b;
        EXPECT_EQ(ldr.getSolCalls, reads) << b;
    }
}

TEST(IdtTopology, ReportedBranchesAndKinds) {
    for (const IdtBuildRef &b : idtBuilds()) {
        IdtFet f(b.name);
        // The g,gfe branch is reported with kind 0 in A227 and kind 2 elsewhere, in both frames.
        const int gateKind = b.name == "A227" ? 0 : 2;
        std::vector<std::string> want = {"_ub_d_di_i d,di 1", "_ub_di_b_i di,b 1", "_ub_di_si_i di,si 1",
                                         "_ub_g_gfe_i g,gfe " + std::to_string(gateKind), "_ub_gfe_b_i gfe,b 1"};
        // The vectors are compared element by element, so these two must be inserted here, between
        // the gfe,b and si,b entries. The list then has nine entries instead of seven.
        if (halfLeaks(b.name)) {
            want.push_back("_ub_gfe_di_i gfe,di 2");
            want.push_back("_ub_gfe_si_i gfe,si 2");
        }
        want.push_back("_ub_si_b_i si,b 1");
        want.push_back("_ub_si_s_i si,s 1");
        std::vector<std::string> got;
        for (const auto &r : f.sim.unnamedBranches)
            got.push_back(r.name + " " + f.role(r.a) + "," + f.role(r.b) + " " + std::to_string(r.kind));
        EXPECT_EQ(got, want) << b.name;
    }
}

// A stamp table in storage order and a request order over it, as the
// builds define them.
struct Table {
    std::vector<std::string> storage;
    std::vector<int> order;
};
// Turns storage order into request order: order[i] is the storage index of the i-th request. For
// kCharges, {1, 2, 0} yields di,b then gfe,b then si,b. Indices are not range-checked, so a
// changed storage list needs its order list changed with it.
std::vector<std::string> inOrder(const Table &t) {
    std::vector<std::string> r;
    for (int k : t.order) r.push_back(t.storage[k]);
    return r;
}
// The position here is the column offset within a six-entry row: gfe 0, si 1, di 2, d 3, s 4, b 5.
// The trailing comma stands for an empty second node name.
const std::vector<std::string> kNodes = {"gfe,", "si,", "di,", "d,", "s,", "b,"};
// Expands one row into six entries; ("J", "di,si", 1) starts with "J di,si|gfe, 1" and ends with
// "J di,si|b, 1".
std::vector<std::string> rowAgainstNodes(const std::string &kind, const std::string &row, int flag) {
    std::vector<std::string> r;
    for (const std::string &c : kNodes) r.push_back(kind + " " + row + "|" + c + " " + std::to_string(flag));
    return r;
}
std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> r;
    for (const auto &p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}
// Needs no order list, since these three are requested in the order they are stored, ahead of the
// other stamps.
const std::vector<std::string> kDoublets = {"D idt|gfe,si 0 0", "D idt|gfe,di 0 0", "D idt|g,gfe 0 0"};
const Table kCharges = {{"Q si,b 1", "Q di,b 1", "Q gfe,b 1"}, {1, 2, 0}};
// Storage holds si,b at 0 to 5, di,b at 6 to 11 and gfe,b at 12 to 17. The order begins 11, 9, 8,
// which is the di,b row against b, d and di; within a row the columns are requested alphabetically
// by node name.
const Table kChargeJac = {cat({rowAgainstNodes("C", "si,b", 1), rowAgainstNodes("C", "di,b", 1),
                               rowAgainstNodes("C", "gfe,b", 1)}),
                          {11, 9, 8, 6, 10, 7, 17, 15, 14, 12, 16, 13, 5, 3, 2, 0, 4, 1}};

// The tables of A179, A208 and A227 (potential-branch frame) and of A047 =
// A051 and A164 = A162 (flow frame).
struct Tables {
    Table rhs, reactive, jac, reactiveJac;
};
// Expects one of three representative names. Anything other than A179 or A227 gets the A208
// tables, so the caller must map its build first.
Tables branchTables(const std::string &build) {
    const std::string row = build == "A227" ? "R ibr, 0" : "R ibr, 1";
    if (build == "A179")
        return {{{"R di,si 1", "R d,di 0", "R si,s 0", "R si,b 0", "R di,b 0", "R gfe,b 0", "R gfe,si 0",
                  "R gfe,di 0", row, "R g,gfe 0"},
                 {8, 1, 4, 0, 9, 5, 7, 6, 3, 2}},
                kCharges,
                {cat({rowAgainstNodes("J", "di,si", 1),
                      {"J d,di|di, 0", "J d,di|d, 0", "J si,s|si, 0", "J si,s|s, 0", "J gfe,si|gfe,si 0",
                       "J gfe,di|gfe,di 0"},
                      rowAgainstNodes("J", "ibr,", 1),
                      {"J ibr,|ibr, 0", "J ibr,|idt, 1", "J g,gfe|ibr, 0", "J ibr,|g,gfe 0"}}),
                 {19, 18, 17, 15, 14, 12, 21, 16, 13, 7, 6, 5, 3, 2, 0, 4, 1, 11, 10, 20, 9, 8}},
                kChargeJac};
    // The A179 list without gfe,si and gfe,di. Removing them moves the ibr row from index 8 to 6
    // and g,gfe from 9 to 7, so the order list is renumbered as well.
    const Table rhs8 = {{"R di,si 1", "R d,di 0", "R si,s 0", "R si,b 0", "R di,b 0", "R gfe,b 0", row, "R g,gfe 0"},
                        {6, 1, 4, 0, 7, 5, 3, 2}};
    // A227 has no ibr row against the nodes, ibr or idt, only the two couplings between ibr and
    // g,gfe. That leaves 12 static Jacobian entries instead of 20.
    if (build == "A227")
        return {rhs8,
                kCharges,
                {cat({rowAgainstNodes("J", "di,si", 1),
                      {"J d,di|di, 0", "J d,di|d, 0", "J si,s|si, 0", "J si,s|s, 0", "J g,gfe|ibr, 0",
                       "J ibr,|g,gfe 0"}}),
                 {11, 7, 6, 5, 3, 2, 0, 4, 1, 10, 9, 8}},
                kChargeJac};
    return {rhs8,
            kCharges,
            {cat({rowAgainstNodes("J", "di,si", 1),
                  {"J d,di|di, 0", "J d,di|d, 0", "J si,s|si, 0", "J si,s|s, 0"},
                  rowAgainstNodes("J", "ibr,", 1),
                  {"J ibr,|ibr, 0", "J ibr,|idt, 1", "J g,gfe|ibr, 0", "J ibr,|g,gfe 0"}}),
             {17, 16, 15, 13, 12, 10, 19, 14, 11, 7, 6, 5, 3, 2, 0, 4, 1, 18, 9, 8}},
            kChargeJac};
}
Tables flowTables(bool halfLeak) {
    // g,gfe is stored last but requested second, between di,b and gfe,b.
    const Table reactive = {{"Q si,b 1", "Q di,b 1", "Q gfe,b 1", "Q g,gfe 1"}, {1, 3, 2, 0}};
    // The new row is appended after the 18 shared entries, so their indices stay valid and g,gfe
    // takes 18 to 25. Unlike the charges above, its block is requested after the gfe,b block.
    const Table reactiveJac = {
        cat({kChargeJac.storage, rowAgainstNodes("C", "g,gfe", 1), {"C g,gfe|g,gfe 1", "C g,gfe|idt, 1"}}),
        {11, 9, 8, 6, 10, 7, 17, 15, 14, 12, 16, 13, 25, 23, 21, 20, 18, 24, 22, 19, 5, 3, 2, 0, 4, 1}};
    // The leakage entries sit before g,gfe in storage and shift its index, so each variant spells
    // out its own order lists.
    if (halfLeak)
        return {{{"R di,si 1", "R d,di 0", "R si,s 0", "R si,b 0", "R di,b 0", "R gfe,b 0", "R gfe,si 0",
                  "R gfe,di 0", "R g,gfe 0"},
                 {1, 4, 0, 8, 5, 7, 6, 3, 2}},
                reactive,
                {cat({rowAgainstNodes("J", "di,si", 1),
                      {"J d,di|di, 0", "J d,di|d, 0", "J si,s|si, 0", "J si,s|s, 0", "J gfe,si|gfe,si 0",
                       "J gfe,di|gfe,di 0", "J g,gfe|g,gfe 0"}}),
                 {7, 6, 5, 3, 2, 0, 4, 1, 11, 10, 12, 9, 8}},
                reactiveJac};
    return {{{"R di,si 1", "R d,di 0", "R si,s 0", "R si,b 0", "R di,b 0", "R gfe,b 0", "R g,gfe 0"},
             {1, 4, 0, 6, 5, 3, 2}},
            reactive,
            {cat({rowAgainstNodes("J", "di,si", 1),
                  {"J d,di|di, 0", "J d,di|d, 0", "J si,s|si, 0", "J si,s|s, 0", "J g,gfe|g,gfe 0"}}),
             {7, 6, 5, 3, 2, 0, 4, 1, 10, 9, 8}},
            reactiveJac};
}

TEST(IdtTopology, StampRequestsInRequestAndStorageOrder) {
    struct Case {
        const char *build;
        // Total over the doublets and the four tables: A179 gives 3 + 10 + 3 + 22 + 18 = 56.
        // Without the leakage pair two residuals and two Jacobian entries go, leaving 52.
        size_t requests;
    };
    const Case cases[] = {{"A179", 56}, {"A177", 56}, {"A175", 56}, {"A180", 56}, {"A208", 52}, {"A207", 52},
                          {"A214", 52}, {"A213", 52}, {"A227", 44}, {"A047", 55}, {"A051", 55}, {"A050", 55},
                          {"A157", 55}, {"A164", 51}, {"A162", 51}, {"A163", 51}};
    for (const Case &c : cases) {
        IdtFet f(c.build);
        // Reduces the build to the representative that branchTables knows; the flow frame ignores
        // this name and uses only the leakage answer.
        const std::string tableOf = std::string(c.build) == "A227" ? "A227"
                                    : halfLeaks(c.build)           ? "A179"
                                                                   : "A208";
        const Tables t = f.ref.frame == "branch" ? branchTables(tableOf) : flowTables(halfLeaks(c.build));
        const std::vector<std::string> want =
            cat({kDoublets, inOrder(t.rhs), inOrder(t.reactive), inOrder(t.jac), inOrder(t.reactiveJac)});
        const std::vector<std::string> got = f.requests();
        EXPECT_EQ(got.size(), c.requests) << c.build;
        EXPECT_EQ(got, want) << c.build;
        // Each handle in its storage place.
        const IdtView ls = f.ls();
        // Describes the handles in the order the local state keeps them. A handle requested
        // correctly but put in the wrong place passes the comparison above and fails here.
        auto stored = [&](std::span<VKR_StampHandle> h) {
            std::vector<std::string> r;
            for (VKR_StampHandle x : h) r.push_back(f.describe(*host::Stamp::from(x)));
            return r;
        };
        EXPECT_EQ(stored(ls.hStaticRhs), t.rhs.storage) << c.build;
        EXPECT_EQ(stored(ls.hReactiveRhs), t.reactive.storage) << c.build;
        EXPECT_EQ(stored(ls.hStaticJac), t.jac.storage) << c.build;
        EXPECT_EQ(stored(ls.hReactiveJac), t.reactiveJac.storage) << c.build;
        EXPECT_EQ(stored(ls.hDoublet), kDoublets) << c.build;
    }
}

TEST(IdtTopology, ASharedBranchIsNotReportedAndItsCouplingTermsStayOut) {
    for (const char *build : {"A179", "A214", "A227"}) {
        // The false leaves the set-up calls to the test, which has to slip a foreign branch in
        // between finalize and createBranches.
        IdtFet f(build, baseParams(), false);
        ASSERT_EQ(f.module->finalize(*f.inst), 1);
        // Another instance's branch between the same nodes first.
        VKR_StateVar *other =
            VKR_CreateBranchStateVar("_ub_g_gfe_i", VKR_BRANCH_POTENTIAL, f.g, f.gfe(), f.raw(), f.sim.topologyData());
        ASSERT_NE(other, nullptr);
        other->pBranchInfo->flowIndex = 3;
        // From here the set-up continues by hand and in order: the branch must exist before
        // createBranches looks for it, and the stamps come after the topology is reported.
        f.module->createBranches(*f.inst);
        f.module->createSystemStateVars(*f.inst);
        f.module->reportTopology(*f.inst);
        f.module->setAnalogStamp(*f.inst);
        f.inst->finalized = true;
        // Entry 6 is the g,gfe branch; being shared, it adds no flow to this instance's count.
        EXPECT_EQ(f.ls().branchShared[6], 1) << build;
        EXPECT_EQ(f.ls().numBranchFlows, 0) << build;
        for (const auto &r : f.sim.unnamedBranches) EXPECT_NE(r.name, "_ub_g_gfe_i") << build;
        host::Loader ldr(f.sim);
        f.apply(ldr, kBias, 2e-6, 1e-15);
        f.module->load(*f.inst, ldr);
        const auto v = f.loadedByRole(ldr);
        EXPECT_EQ(v.at("R g,gfe 0"), 0.0) << build;
        EXPECT_EQ(v.at("J g,gfe|ibr, 0"), 0.0) << build;
        EXPECT_EQ(v.at("J ibr,|g,gfe 0"), 0.0) << build;
        // The row holds the layer's terms alone.
        const double series = std::string(build) == "A179" || std::string(build) == "A214" ? 2e-6 * 1e6 : 0.0;
        const std::string row = std::string(build) == "A227" ? "R ibr, 0" : "R ibr, 1";
        const double vfe = std::string(build) == "A227" ? 0.0 : f.rv(60);
        EXPECT_EQ(v.at(row), vfe + series) << build;
    }
}

// --- saved state ------------------------------------------------------------------


TEST(IdtTopology, SavedStateAndItsStream) {
    for (const char *build : {"A179", "A208", "A047", "A051", "A162"}) {
        IdtFet f(build);
        host::Loader ldr(f.sim);
        f.apply(ldr, kBias, 1e-6, 2e-15);
        f.module->load(*f.inst, ldr);
        f.module->accept(*f.inst, ldr);
        host::Snapshot snap = f.module->save(*f.inst);
        ASSERT_NE(snap.state, nullptr);
        const int slots = f.ref.frame == "branch" ? 4 : 5;
        EXPECT_EQ(snap.state->numOpStates, slots) << build;
        // Only slot 3 holds an operator state; the other slots must be null in both frames.
        for (int k = 0; k < slots; ++k) EXPECT_EQ(snap.state->pOpStates[k] != nullptr, k == 3) << build << " " << k;
        EXPECT_EQ(snap.state->numEventStates, 0);
        EXPECT_EQ(snap.state->pEventState, nullptr);
        for (int i = 0; i < 112; ++i) EXPECT_TRUE(sameBits(blockValues(snap)[i], f.rv(i))) << build << " " << i;

        // The module's part of the file: the 112 doubles, 896 bytes.
        const std::vector<unsigned char> stream = blockStream(snap);
        // Fatal, because the memcpy below takes 896 bytes whatever the vector's size.
        ASSERT_EQ(stream.size(), 896u) << build;
        std::vector<double> bytes(112);
        std::memcpy(bytes.data(), stream.data(), 896);
        for (int i = 0; i < 112; ++i) EXPECT_TRUE(sameBits(bytes[i], f.rv(i))) << build << " " << i;
        // A file ending inside the 40th double: direction 2, the doubles
        // after it keep the block's values.
        std::vector<double> before(blockValues(snap), blockValues(snap) + 112);
        const std::vector<double> zeros(112, 0.0);
        // 39 * 8 + 5 is 317 bytes: 39 whole doubles and five bytes of the one at index 39. The
        // loops below check 0 to 38 and 40 to 111 and make no claim about the cut one.
        EXPECT_EQ(readBlockStream(snap, zeros.data(), 39 * 8 + 5), 2) << build;
        for (int i = 0; i < 39; ++i) EXPECT_EQ(blockValues(snap)[i], 0.0) << i;
        for (int i = 40; i < 112; ++i) EXPECT_TRUE(sameBits(blockValues(snap)[i], before[i])) << i;
    }
}

TEST(IdtTopology, ADescriptorWithAnEventSlotSavesAndRestoresWithinTheRecord) {
    // The host gives the instance one event slot although the module makes
    // no event: its saved state has no event array, and the runtime walks
    // only the slots the record has.
    for (const char *build : {"A179", "A051"}) {
        IdtFet f(build, baseParams(), true, 1);
        ASSERT_EQ(f.module->desc()->numEvents, 1);
        host::Loader ldr(f.sim);
        f.apply(ldr, kBias, 1e-6, 2e-15);
        f.module->load(*f.inst, ldr);
        host::Snapshot snap = f.module->save(*f.inst);
        ASSERT_NE(snap.state, nullptr);
        EXPECT_EQ(snap.state->numEventStates, 0);
        EXPECT_EQ(snap.state->pEventState, nullptr);
        // A copy, because RV is a view of the live local state that the reset below changes.
        const std::vector<double> rv(f.ls().RV.begin(), f.ls().RV.end());
        // Without the reset the values would still be in place, and the comparison would pass even
        // if restore did nothing.
        f.module->resetMemoryStates(*f.inst);
        ASSERT_TRUE(f.module->restore(*f.inst, snap));
        for (int i = 0; i < 112; ++i) EXPECT_TRUE(sameBits(f.rv(i), rv[i])) << build << " " << i;
        EXPECT_EQ(f.ls().execInvarFlag, 1);
    }
}

TEST(IdtTopologyDeathTest, RestoreRefusesAnotherBuildsRecord) {
    // A047's record has five operator slots, A179's four; A002's 113 doubles.
    {
        // No load is needed: the refusal depends on the shape of the record, not on its values.
        IdtFet a("A047"), b("A179");
        host::Snapshot snap = a.module->save(*a.inst);
        ASSERT_NE(snap.state, nullptr);
        EXPECT_DEATH(b.module->restore(*b.inst, snap), kForeignBlockDeath);
    }
    {
        // The opposite direction, a record with fewer operator slots than the receiving build has.
        IdtFet a("A179"), b("A051");
        host::Snapshot snap = a.module->save(*a.inst);
        EXPECT_DEATH(b.module->restore(*b.inst, snap), kForeignBlockDeath);
    }
    {
        Fet a("A002");
        IdtFet b("A208");
        host::Snapshot snap = a.module->save(*a.inst);
        EXPECT_DEATH(b.module->restore(*b.inst, snap), kForeignBlockDeath);
    }
}

}  // namespace
}  // namespace fama

#endif
