// The older-form builds B156, B231, B165 and B234 through their libraries:
// the shorter parameter block read by position, the effective gate voltage
// against B138 driven at that voltage, the gate-drain charges with "cmin"
// and the linear capacitance, the builds against B156 and B165, and the
// saved states of 115 and 113 reals.
#include "tfet40.h"

#include <set>
#include <vector>

namespace tfet40 {
namespace {

// _RV slots of B156 and B231; those from 108 up sit two lower in B165 and
// B234, which have no 106 and 107.
enum : int {
    kCg = 0, kTrapCharge = 1, kW = 2, kVds = 3, kVgd = 4, kVgs = 6, kVge = 7, kEfVgd = 27, kEfVge = 28,
    kTatVgd = 43, kBtVgd = 76, kOut85 = 85, kMode = 86, kEmag = 87, kOut90 = 90, kK = 91, kX = 92,
    kIbtbt = 95, kItat = 96, kCmin = 99, kPsi = 104, kQg = 105, kQlinD = 106, kQlinS = 107, kQ0 = 108,
    kVth = 113, kNumRV = 115, kNumRVGd = 113,
};
constexpr double kB = 8.617086918058125e-05;

// B156's slot s in the record of B165 and B234.
int gdSlot(int s) { return s >= kQ0 ? s - 2 : s; }

// The older slot of each core slot (-1: none), as B156 lays them out.
int olderSlot(int core) {
    static const std::vector<std::pair<int, int>> m = {
        {0, 2},   {1, 3},   {2, 4},   {3, 5},   {4, 6},   {5, 8},   {6, 9},   {7, 10},  {10, 11},
        {11, 12}, {15, 16}, {19, 17}, {20, 18}, {21, 19}, {23, 20}, {24, 21}, {25, 22}, {26, 23},
        {27, 24}, {28, 25}, {29, 26}, {30, 27}, {31, 28}, {49, 46}, {84, 47}, {85, 48}, {56, 49},
        {57, 49}, {61, 50}, {50, 51}, {51, 52}, {52, 53}, {53, 54}, {54, 55}, {55, 56}, {58, 57},
        {59, 58}, {67, 64}, {86, 81}, {87, 82}, {88, 83}, {89, 84}, {92, 86}, {93, 87}, {94, 88},
        {95, 89}, {98, 92}, {99, 93}, {100, 94}, {101, 95}, {102, 96}, {103, 97}, {104, 98}, {105, 99},
        {106, 100}, {109, 102}, {111, 104}, {113, 105}, {114, 108}, {115, 109}, {116, 110}, {118, 111},
        {119, 112}, {120, 113}, {121, 114}};
    for (const auto &[c, o] : m)
        if (c == core) return o;
    if (core >= 32 && core <= 48) return core - 3;   // tatcurrent
    if (core >= 62 && core <= 66) return core - 3;
    if (core >= 68 && core <= 83) return core - 3;
    return -1;
}

std::vector<double> olderDevice(bool withLinearCap = true, double vgeOffset = 0.02) {
    return olderParams(coreParams(), 1e-10, vgeOffset, withLinearCap);
}

struct Bias {
    double vd, vg, vs;
    int32_t polarity;
};
const std::vector<Bias> kBiases = {{0.5, 0.8, 0.0, 1},   {0.0, 0.8, 0.5, 1},   {0.3, 0.2, 0.0, 1},
                                   {-0.5, -0.8, 0.0, -1}, {0.0, -0.8, -0.5, -1}};

TEST(OlderForm, StampRequestsReportsAndExports) {
    const std::vector<Request> full = {
        {'R', "br", "-", "", "", 0, 1},   {'R', "b", "-", "", "", 0, 0},    {'R', "d", "s", "", "", 0, 1},
        {'R', "g", "d", "", "", 0, 0},    {'R', "g", "s", "", "", 0, 0},    {'Q', "g", "d", "", "", 0, 1},
        {'Q', "g", "s", "", "", 0, 0},    {'J', "br", "-", "b", "-", 0, 0}, {'J', "br", "-", "d", "-", 0, 1},
        {'J', "br", "-", "g", "-", 0, 1}, {'J', "br", "-", "s", "-", 0, 1}, {'J', "b", "-", "br", "-", 0, 0},
        {'J', "d", "s", "d", "-", 0, 1},  {'J', "d", "s", "g", "-", 0, 1},  {'J', "d", "s", "s", "-", 0, 1},
        {'J', "g", "d", "d", "-", 1, 1},  {'J', "g", "d", "g", "-", 1, 1},  {'J', "g", "d", "g", "d", 1, 0},
        {'J', "g", "d", "s", "-", 1, 1},  {'J', "g", "s", "g", "s", 1, 0},
    };
    std::vector<Request> gd;
    for (size_t i = 0; i < full.size(); ++i)
        if (i != 4 && i != 6 && i != 19) gd.push_back(full[i]);
    for (const char *build : {"B156", "B231", "B165", "B234"}) {
        const bool withGs = std::string(build) == "B156" || std::string(build) == "B231";
        Dev t(build, olderDevice(withGs));
        expectRequests(t, withGs ? full : gd, build);
        std::vector<std::string> reports;
        for (const auto &r : t.sim.unnamedBranches) reports.push_back(r.name);
        std::vector<std::string> want = {"_ub_b__gnd_i", "_ub_d_s_i", "_ub_g_d_i"};
        if (withGs) want.push_back("_ub_g_s_i");
        EXPECT_EQ(reports, want) << build;
        EXPECT_EQ(t.m.info().numReal, withGs ? 28 : 27);

        const VKR_ModuleDesc *md = t.m.desc();
        ASSERT_EQ(md->numExportFuncs, 4);
        const auto *f = static_cast<const VKR_ExportFunc *>(md->pExportFuncs);
        const std::vector<std::pair<std::string, int>> names = {
            {"absfunc", 1}, {"btbtcurrent", 16}, {"elecfield", 18}, {"tatcurrent", 14}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(f[k].name, names[k].first);
            EXPECT_EQ(f[k].numArgs, names[k].second);
            EXPECT_EQ(f[k].wrapper != nullptr, k == 0);
        }
    }
}

// With the trap-charge coupling and B138's time factor both reduced to what
// the older form uses (the time-factor ratio of B138 a power of two over
// itself), B138 driven at V(g) = vge computes the older form's three analog
// functions: every slot of theirs (but the gate-drain voltages, which the
// older form takes from vgs) and the drain current agree bit for bit.
TEST(OlderForm, FunctionsAgainstB138AtTheEffectiveGateVoltage) {
    std::vector<double> core = coreParams();
    core[22] = core[23] = 73786976294838206464.0;   // 2^66: B138's time factor = the lifetime factor
    const std::vector<double> older = olderParams(core, 1e-10, 0.02);
    const std::set<int> vgdSlots = {kVgd, kEfVgd, kTatVgd, kBtVgd};
    for (const Bias &bs : kBiases) {
        if (bs.vd != 0.0 && bs.vs != 0.0) continue;
        SCOPED_TRACE(bs.vg);
        Dev o("B156", older, bs.polarity);
        o.bias(bs.vd, bs.vg, bs.vs);
        o.load();
        const std::vector<double> r = o.rvs(kNumRV);
        EXPECT_TRUE(sameBits(r[kCg], (older[9] * 3.9) / older[24]));
        EXPECT_TRUE(sameBits(r[kTrapCharge], older[18] * 1.6021918e-19));
        EXPECT_TRUE(sameBits(r[kK], r[kCg] / (r[kTrapCharge] + r[kCg])));
        EXPECT_TRUE(sameBits(r[kVge], r[kVgs] * r[kK] + older[26]));
        EXPECT_TRUE(sameBits(r[kEfVge], r[kVge]));
        for (int s : {13, 14, 15}) EXPECT_EQ(r[s], 0.0);   // elecfield locals never assigned
        EXPECT_TRUE(sameBits(r[39], r[111]));   // tatcurrent's time input: the lifetime factor

        // B138 at the same drain-source pair with its gate at vge.
        const double vgeNode = bs.polarity * r[kVge] + (bs.vd == 0.0 ? bs.vd : bs.vs);
        const Loaded ref = loadAt("B138", core, 122, bs.vd, vgeNode, bs.vs, bs.polarity);
        ASSERT_TRUE(sameBits(ref.rv[4], r[kVge]));   // B138's vgs is the older form's vge
        int compared = 0;
        for (int c = 0; c < 122; ++c) {
            const int s = olderSlot(c);
            if (s < 0 || vgdSlots.count(s) || s == kVgs || s == 8 || s == 5) continue;
            if (c == 11 || c == 114 || c == 113 || c == 98) continue;   // Cox and the gate charge
            EXPECT_TRUE(sameBits(r[s], ref.rv[c])) << "core slot " << c << " older slot " << s;
            ++compared;
        }
        EXPECT_GE(compared, 90);
        EXPECT_TRUE(sameBits(o.batch(1)[1], ref.rhs[1]));   // the drain current
        EXPECT_TRUE(sameBits(o.batch(1)[0], r[kW] - 0.02)); // node b at the window

        // The gate charge: a softplus without cut of the overdrive of vge.
        const double kT = kB * older[23];
        EXPECT_TRUE(sameBits(r[kQ0], bs.polarity * older[27] * older[12] * r[kCg] * kT));
        EXPECT_TRUE(sameBits(r[kX], (r[kVge] - r[kVth]) / kT));
        EXPECT_TRUE(sameBits(r[kQg], r[kQ0] * std::log(1.0 + std::exp(r[kX]))));
    }
}

double cminValue(VKR_DeviceInst *, double) { return 2e-18; }

// The gate-drain charge carries "cmin", the whole gate charge and the linear
// charge; the gate-source pair "cmin" and its linear charge; the two-column
// entries are cmin + P27·P3. B165 and B234 load the gate-drain pair alone.
TEST(OlderForm, GateCharges) {
    for (const Bias &bs : kBiases) {
        for (bool hostCmin : {false, true}) {
            for (const char *build : {"B156", "B165"}) {
                const bool lin = std::string(build) == "B156";
                const std::vector<double> p = olderDevice(lin);
                Dev t(build, p, bs.polarity, false);
                if (hostCmin) t.sim.setSimParamFn("cmin", &cminValue);
                t.setup();
                t.bias(bs.vd, bs.vg, bs.vs);
                t.load();
                const std::vector<double> r = t.rvs(lin ? kNumRV : kNumRVGd);
                const double cmin = hostCmin ? 2e-18 : 1e-19;
                const double width = lin ? p[27] : p[26];
                const double vg = bs.vg, vd = bs.vd, vs = bs.vs;
                const double qg = r[kQg];
                const std::vector<double> q = t.batch(2), qj = t.batch(5);
                EXPECT_EQ(r[kCmin], hostCmin ? 2e-18 : 0.0);
                if (lin) {
                    EXPECT_TRUE(sameBits(r[kQlinD], width * p[3] * (vg - vd)));
                    EXPECT_TRUE(sameBits(r[kQlinS], width * p[3] * (vg - vs)));
                    ASSERT_EQ(q.size(), 2u);
                    EXPECT_TRUE(sameBits(q[0], cmin * (vg - vd) + qg + r[kQlinD]));
                    EXPECT_TRUE(sameBits(q[1], cmin * (vg - vs) + r[kQlinS]));
                    ASSERT_EQ(qj.size(), 5u);
                    EXPECT_TRUE(sameBits(qj[3], cmin + width * p[3]));
                    EXPECT_TRUE(sameBits(qj[4], cmin + width * p[3]));
                } else {
                    ASSERT_EQ(q.size(), 1u);
                    EXPECT_TRUE(sameBits(q[0], cmin * (vg - vd) + qg));
                    ASSERT_EQ(qj.size(), 4u);
                    EXPECT_TRUE(sameBits(qj[3], cmin));
                }
                // The gate charge's own partials sit on g-d in both modes: its
                // V(g) column is Q0·e^x/(1 + e^x)·k·I0/(kB·T).
                const double e = std::exp(r[kX]);
                const double dx = (r[kK] * bs.polarity) / (kB * (lin ? p[23] : p[22]));
                const double q0 = r[lin ? kQ0 : gdSlot(kQ0)];
                EXPECT_LE(rel(qj[0], q0 * e / (1.0 + e) * dx), 1e-12) << build;
            }
        }
    }
}

// Which real parameter feeds what: a changed value at a read position moves
// its witness slot, one at an unread position (or beyond the block) moves
// nothing at all.
TEST(OlderForm, ParameterBlockReadByPosition) {
    // B156 position -> a slot it must move (-1: the position is not read).
    const std::vector<int> witness = {
        -2 /* P0: the multiplicity */, -1, 94, kQlinD, 56, 30, 89, 97, 97, kCg, 34, 94, kQ0, 98, 98,
        -1, -1, -1, kTrapCharge, 21, 23, 111, 24, 25, kCg, 72, kVge, kQ0};
    for (bool lin : {true, false}) {
        const char *build = lin ? "B156" : "B165";
        std::vector<double> base = olderDevice(lin);
        base[lin ? 23 : 22] = 310.0;     // a temperature off 300 K, so that P2 counts
        const int n = lin ? kNumRV : kNumRVGd;
        base.resize(36, 0.0);           // positions beyond the block exist but are not read
        auto run = [&](const std::vector<double> &p) {
            Dev t(build, p);
            t.bias(0.5, 0.8, 0.1);
            t.load();
            return loaded(t, n);
        };
        const Loaded ref = run(base);
        for (int pos = 0; pos < 36; ++pos) {
            int w = -1;
            if (lin && pos < 28) w = witness[pos];
            if (!lin && pos < 27) w = witness[pos >= 3 ? pos + 1 : pos];
            if (!lin && w >= kQ0) w = gdSlot(w);
            std::vector<double> p = base;
            p[pos] = p[pos] == 0.0 ? 0.0123 : p[pos] * 1.25;
            const Loaded l = run(p);
            SCOPED_TRACE(std::string(build) + " P" + std::to_string(pos));
            if (w == -1) {
                EXPECT_TRUE(sameBits(l.rv, ref.rv));
                EXPECT_TRUE(sameBits(l.rhs, ref.rhs));
                EXPECT_TRUE(sameBits(l.q, ref.q));
            } else if (w == -2) {
                EXPECT_TRUE(sameBits(l.rv, ref.rv));
                EXPECT_TRUE(sameBits(l.rhs[1], 1.25 * ref.rhs[1]));
            } else {
                EXPECT_FALSE(sameBits(l.rv[w], ref.rv[w])) << "slot " << w;
            }
        }
    }
}

// B165 is B156 without the linear capacitance: with B156's P3 = 0 both load
// the same values on every handle they share.
TEST(OlderForm, B165IsB156WithoutTheLinearCapacitance) {
    const std::vector<double> p156 = olderParams(coreParams(), 0.0, 0.02, true);
    const std::vector<double> p165 = olderParams(coreParams(), 0.0, 0.02, false);
    for (const Bias &bs : kBiases) {
        const Loaded a = loadAt("B156", p156, kNumRV, bs.vd, bs.vg, bs.vs, bs.polarity);
        const Loaded b = loadAt("B165", p165, kNumRVGd, bs.vd, bs.vg, bs.vs, bs.polarity);
        EXPECT_TRUE(sameBits(b.rhs, {a.rhs[0], a.rhs[1], a.rhs[2], a.rhs[4]}));
        EXPECT_EQ(a.rhs[3], 0.0);
        EXPECT_TRUE(sameBits(b.q, {a.q[0]}));
        EXPECT_TRUE(sameBits(a.q[1], 1e-19 * (bs.vg - bs.vs)));
        EXPECT_TRUE(sameBits(b.jac, a.jac));
        EXPECT_TRUE(sameBits(b.qjac, {a.qjac[0], a.qjac[1], a.qjac[2], a.qjac[3]}));
        EXPECT_TRUE(sameBits(a.qjac[4], 1e-19));
        for (int s = 0; s < kNumRV; ++s) {
            if (s == kQlinD || s == kQlinS) continue;
            EXPECT_TRUE(sameBits(b.rv[gdSlot(s)], a.rv[s])) << "slot " << s;
        }
    }
}

// B231 zeroes the result slots at each call: the same loads as B156, and
// _RV[85], which B156 never writes, cleared by a load that runs the
// parameter-only statements.
TEST(OlderForm, B231AgainstB156) {
    for (const Bias &bs : kBiases) {
        const Loaded a = loadAt("B156", olderDevice(), kNumRV, bs.vd, bs.vg, bs.vs, bs.polarity);
        const Loaded b = loadAt("B231", olderDevice(), kNumRV, bs.vd, bs.vg, bs.vs, bs.polarity);
        EXPECT_TRUE(sameBits(b.rv, a.rv));
        EXPECT_TRUE(sameBits(b.rhs, a.rhs));
        EXPECT_TRUE(sameBits(b.q, a.q));
        EXPECT_TRUE(sameBits(b.jac, a.jac));
        EXPECT_TRUE(sameBits(b.qjac, a.qjac));
    }
    Dev src("B156", olderDevice());
    src.bias(0.5, 0.8, 0.0);
    src.load();
    host::Snapshot snap = src.m.save(*src.inst);
    ASSERT_TRUE(snap.ok);
    const double seven = 7.0, three = 3.0;
    std::memcpy(snap.bytes.data() + 8 * kOut85, &seven, 8);
    std::memcpy(snap.bytes.data() + 8 * kOut90, &three, 8);
    for (const char *build : {"B156", "B231"}) {
        Dev t(build, olderDevice());
        ASSERT_TRUE(t.m.restore(*t.inst, snap)) << build;
        EXPECT_EQ(t.rv(kOut85), 7.0);
        t.bias(0.5, 0.8, 0.0);
        t.load();
        EXPECT_EQ(t.rv(kOut85), std::string(build) == "B156" ? 7.0 : 0.0) << build;
        EXPECT_EQ(t.rv(kOut90), 0.0) << build;
    }
}

// B234 scales the gate charge by a further 0.01.
TEST(OlderForm, B234AgainstB165) {
    for (const Bias &bs : kBiases) {
        const Loaded a = loadAt("B165", olderDevice(false), kNumRVGd, bs.vd, bs.vg, bs.vs, bs.polarity);
        const Loaded b = loadAt("B234", olderDevice(false), kNumRVGd, bs.vd, bs.vg, bs.vs, bs.polarity);
        for (int s = 0; s < kNumRVGd; ++s) {
            if (s == kQg || s == gdSlot(kQ0)) {
                EXPECT_LE(rel(b.rv[s], 0.01 * a.rv[s]), 1e-15) << "slot " << s;
            } else {
                EXPECT_TRUE(sameBits(b.rv[s], a.rv[s])) << "slot " << s;
            }
        }
        EXPECT_TRUE(sameBits(b.rhs, a.rhs));
        EXPECT_TRUE(sameBits(b.jac, a.jac));
        EXPECT_TRUE(sameBits(b.q[0], 1e-19 * (bs.vg - bs.vd) + b.rv[kQg]));
        for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(b.qjac[k] - 0.01 * a.qjac[k]), 1e-14 * std::fabs(0.01 * a.qjac[k]) + 1e-300);
        EXPECT_TRUE(sameBits(b.qjac[3], a.qjac[3]));
    }
}

// Saved states: B156 and B231 hold 115 reals and four operator slots, B165
// and B234 113 reals and two; each pair restores the other's, the two
// layouts refuse each other.
TEST(OlderForm, SavedStates) {
    struct Case {
        const char *build;
        bool lin;
    };
    std::map<std::string, host::Snapshot> snaps;
    for (const Case c : {Case{"B156", true}, Case{"B231", true}, Case{"B165", false}, Case{"B234", false}}) {
        Dev t(c.build, olderDevice(c.lin));
        t.bias(0.5, 0.8, 0.0);
        t.load();
        snaps[c.build] = t.m.save(*t.inst);
        ASSERT_TRUE(snaps[c.build].ok);
        expectStream(snaps[c.build].bytes, c.lin ? kNumRV : kNumRVGd, c.lin ? 4 : 2, t.rvs(c.lin ? kNumRV : kNumRVGd),
                     c.build);
    }
    auto restores = [&](const char *from, const char *into, bool lin) {
        Dev t(into, olderDevice(lin));
        const std::vector<double> before = t.rvs(lin ? kNumRV : kNumRVGd);
        const bool ok = t.m.restore(*t.inst, snaps[from]);
        if (!ok) {
            EXPECT_TRUE(sameBits(t.rvs(lin ? kNumRV : kNumRVGd), before));
        }
        return ok;
    };
    EXPECT_TRUE(restores("B156", "B231", true));
    EXPECT_TRUE(restores("B231", "B156", true));
    EXPECT_TRUE(restores("B165", "B234", false));
    EXPECT_TRUE(restores("B234", "B165", false));
    EXPECT_FALSE(restores("B156", "B165", false));
    EXPECT_FALSE(restores("B165", "B156", true));
    Dev core("B138", coreParams());
    const host::Snapshot coreSnap = core.m.save(*core.inst);
    Dev t("B156", olderDevice());
    EXPECT_FALSE(t.m.restore(*t.inst, coreSnap));
    EXPECT_FALSE(core.m.restore(*core.inst, snaps["B156"]));
}

TEST(OlderForm, JacobianAgainstDifferences) {
    for (const char *build : {"B156", "B231", "B165", "B234"}) {
        const bool lin = std::string(build) == "B156" || std::string(build) == "B231";
        for (const Bias &bs : kBiases) {
            Dev t(build, olderDevice(lin), bs.polarity);
            t.bias(bs.vd, bs.vg, bs.vs);
            expectJacobianMatchesDifferences(t, build);
        }
    }
}

}  // namespace
}  // namespace tfet40
