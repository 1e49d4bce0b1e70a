// Ferroelectric transistor core on its own: the full-load partials against
// central finite differences of the value form across operating regions, the
// value form equal to the dual form's values, and properties that follow
// from the equations (zero current at zero drain bias, source/drain symmetry,
// the softplus cut-off, held parameter-only values).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../../../modules/ferroelectric_transistor/fet_builds.h"
#include "../../../modules/ferroelectric_transistor/fet_core.h"
#include "fet_device.h"

namespace vkr::fet::core_test {

// The reference `_RV` table, slot by slot.
static_assert(kReferenceSlots.feGain == 0);
// The numbering is not dense: slot 1 between feGain and covD has no named field, and neither do
// 33, 48, 62 and 63 further down. The cases below index the array with literal numbers, so a
// shifted slot must fail here, at compile time, before it can make them read the wrong quantity.
static_assert(kReferenceSlots.covD == 2);
static_assert(kReferenceSlots.covS == 3);
static_assert(kReferenceSlots.feE == 4);
static_assert(kReferenceSlots.igD == 5);
static_assert(kReferenceSlots.feField == 6);
static_assert(kReferenceSlots.igS == 7);
static_assert(kReferenceSlots.fermiS == 8);
static_assert(kReferenceSlots.fermiD == 9);
static_assert(kReferenceSlots.fermiX == 10);
static_assert(kReferenceSlots.vgsF == 11);
static_assert(kReferenceSlots.vgdF == 12);
static_assert(kReferenceSlots.expFD == 13);
static_assert(kReferenceSlots.argFD == 14);
static_assert(kReferenceSlots.expFS == 15);
static_assert(kReferenceSlots.argFS == 16);
static_assert(kReferenceSlots.fSat == 17);
static_assert(kReferenceSlots.fSatQ == 18);
static_assert(kReferenceSlots.ids == 19);
static_assert(kReferenceSlots.iTun == 20);
static_assert(kReferenceSlots.idtArg == 21);
static_assert(kReferenceSlots.leff == 22);
static_assert(kReferenceSlots.qb == 23);
static_assert(kReferenceSlots.qd == 24);
static_assert(kReferenceSlots.qdi == 25);
static_assert(kReferenceSlots.qfD == 26);
static_assert(kReferenceSlots.qovD == 27);
static_assert(kReferenceSlots.pol == 28);
static_assert(kReferenceSlots.pol3 == 29);
static_assert(kReferenceSlots.pol4 == 30);
static_assert(kReferenceSlots.qg == 31);
static_assert(kReferenceSlots.qgi == 32);
static_assert(kReferenceSlots.Qginit == 34);
static_assert(kReferenceSlots.qinvD == 35);
static_assert(kReferenceSlots.qinvS == 36);
static_assert(kReferenceSlots.qchD == 37);
static_assert(kReferenceSlots.qinvX == 38);
static_assert(kReferenceSlots.qchS == 39);
static_assert(kReferenceSlots.Qgnet == 40);
static_assert(kReferenceSlots.qScale == 41);
static_assert(kReferenceSlots.qs == 42);
static_assert(kReferenceSlots.qsi == 43);
static_assert(kReferenceSlots.qfS == 44);
static_assert(kReferenceSlots.qovS == 45);
static_assert(kReferenceSlots.rd == 46);
static_assert(kReferenceSlots.rs == 47);
static_assert(kReferenceSlots.vbs == 49);
static_assert(kReferenceSlots.vbsEff == 50);
static_assert(kReferenceSlots.vbsi == 51);
static_assert(kReferenceSlots.dvDibl == 52);
static_assert(kReferenceSlots.satPow == 53);
static_assert(kReferenceSlots.satRoot == 54);
static_assert(kReferenceSlots.satRatio == 55);
static_assert(kReferenceSlots.vds == 56);
static_assert(kReferenceSlots.vdsat == 57);
static_assert(kReferenceSlots.vdsatQ == 58);
static_assert(kReferenceSlots.vdsatV == 59);
static_assert(kReferenceSlots.vdsi == 60);
static_assert(kReferenceSlots.vFe == 61);
static_assert(kReferenceSlots.vgdi == 64);
static_assert(kReferenceSlots.vgs == 65);
static_assert(kReferenceSlots.vgsEff == 66);
static_assert(kReferenceSlots.vgsm == 67);
static_assert(kReferenceSlots.vgsi == 68);
static_assert(kReferenceSlots.vQ == 69);
static_assert(kReferenceSlots.vQn == 70);
static_assert(kReferenceSlots.vthB == 71);
static_assert(kReferenceSlots.vthI == 72);
static_assert(kReferenceSlots.vthFS == 73);
static_assert(kReferenceSlots.vthFD == 74);
static_assert(kReferenceSlots.vthS == 75);
static_assert(kReferenceSlots.vthD == 76);
static_assert(kReferenceSlots.vthX == 77);
static_assert(kReferenceSlots.nBody == 78);
static_assert(kReferenceSlots.feA == 79);
static_assert(kReferenceSlots.feB == 80);
static_assert(kReferenceSlots.feC == 81);
static_assert(kReferenceSlots.feD == 82);
static_assert(kReferenceSlots.vtDibl == 83);
static_assert(kReferenceSlots.vtSub == 84);
static_assert(kReferenceSlots.dqinv == 85);
static_assert(kReferenceSlots.partDen == 86);
static_assert(kReferenceSlots.qCorr == 87);
static_assert(kReferenceSlots.mode == 88);
static_assert(kReferenceSlots.expS == 89);
static_assert(kReferenceSlots.expD == 90);
static_assert(kReferenceSlots.expX == 91);
static_assert(kReferenceSlots.argS == 92);
static_assert(kReferenceSlots.argD == 93);
static_assert(kReferenceSlots.argX == 94);
static_assert(kReferenceSlots.uBal == 95);
static_assert(kReferenceSlots.balW == 96);
static_assert(kReferenceSlots.balW2 == 97);
static_assert(kReferenceSlots.mass == 98);
static_assert(kReferenceSlots.ideality == 99);
static_assert(kReferenceSlots.nVt == 100);
static_assert(kReferenceSlots.vt == 101);
static_assert(kReferenceSlots.phiS == 102);
static_assert(kReferenceSlots.qpD == 103);
static_assert(kReferenceSlots.qbD == 104);
static_assert(kReferenceSlots.qddD == 105);
static_assert(kReferenceSlots.qddSum == 106);
static_assert(kReferenceSlots.qpS == 107);
static_assert(kReferenceSlots.qbS == 108);
static_assert(kReferenceSlots.qddS == 109);
static_assert(kReferenceSlots.vBalLim == 110);
static_assert(kReferenceSlots.vInj == 111);
static_assert(kReferenceSlots.eta == 112);
// The count is the highest slot plus one, 112 + 1 = 113, and so includes the five unnamed slots;
// the array must be this long for eta to fit.
static_assert(kReferenceRvCount == 113);

// A frame's `_RV` map from its membership set: a slot's rank among the members.
constexpr std::array<int, kNamedQuantities> slotArray(const RvSlots &s) {
    // std::bit_cast compiles only when both types have the same size and are trivially copyable,
    // so RvSlots must consist of exactly kNamedQuantities ints. A field added without raising that
    // constant breaks the build here. The array form also gives two maps a constexpr == over all
    // their fields.
    return std::bit_cast<std::array<int, kNamedQuantities>>(s);
}
// The full membership set has to reproduce the hand-written table, unnamed slots included, since
// these still take up a rank.
static_assert(slotArray(slotsOf(kAllReferenceSlots)) == slotArray(kReferenceSlots));
static_assert(kAllReferenceSlots.count() == 113);
// Removing the unnamed slots lowers each later slot by the number of removed slots before it: covD
// goes from 2 to 1, Qginit from 34 to 32 (1 and 33 precede it), vgdi from 64 to 59 and eta from
// 112 to 107.
constexpr RvMembers kNamedOnly = kAllReferenceSlots.without({1, 33, 48, 62, 63});
static_assert(kNamedOnly.count() == 108);
static_assert(slotsOf(kNamedOnly).feGain == 0 && slotsOf(kNamedOnly).covD == 1 &&
              slotsOf(kNamedOnly).Qginit == 32 && slotsOf(kNamedOnly).vgdi == 59 && slotsOf(kNamedOnly).eta == 107);
// A dropped quantity gets slot -1 instead of a rank, and those behind it move down by one: iTun
// stays at 20, leff goes from 22 to 21 and eta from 112 to 111.
constexpr RvSlots kNoIntegrand = slotsOf(kAllReferenceSlots.without({21}));
static_assert(kNoIntegrand.idtArg == -1 && kNoIntegrand.iTun == 20 && kNoIntegrand.leff == 21 &&
              kNoIntegrand.eta == 111);

// Held arrays: A036's order nBody, uBal, Qginit, feField; without the held
// reset of Qginit one copy fewer.
static_assert(kReferenceHeld.count() == 3 && kReferenceHeld.Qginit == -1 && kReferenceHeld.feField == 2);
// Holding Qginit inserts it at index 2 and pushes feField from 2 to 3, so an array of held values
// sized for the reference set would be one entry short.
static_assert(kHeldQginit.count() == 4 && kHeldQginit.Qginit == 2 && kHeldQginit.feField == 3);

// One derivative column per independent input, so a single dual evaluation yields a whole Jacobian
// row for each output.
constexpr int kCols = 9;  // gfe, si, di, d, s, b, pair, ddt, idt
using D = Dual<kCols>;
// The enumerators index both the derivative columns and the entries of Point, so their order must
// agree with the literal rows in the region table.
enum { cGfe, cSi, cDi, cD, cS, cB, cPair, cDdt, cIdt };

// Params is built from raw pointers into these two arrays, so a ParamSet has to outlive each
// Params and Core made from it.
struct ParamSet {
    std::array<double, 33> r{};
    std::array<int32_t, 2> i{};
};

// The shared device; individual cases edit it.
ParamSet baseParams() {
    // Returned by value, so a case can edit its copy without affecting the others.
    ParamSet p;
    p.r = fama::baseDeviceReals();
    p.i[0] = 2;  // chargeModel: blended
    p.i[1] = 1;  // polarity
    return p;
}

// Node values in column order gfe, si, di, d, s, b, then V(g) - V(gfe), the
// time derivative's value and the integral's value.
using Point = std::array<double, kCols>;

// Everything the frame loads, as functions of the point.
struct Outputs {
    std::vector<double> v;
};

// Runs one whole load through the core and returns its outputs in the order of kOutNames. B picks
// the frame's record and T the number type: double gives values alone, D gives values with
// derivatives. With event set the initial charge is computed; otherwise qginitHeld stands in for a
// value kept from an earlier step. The stages share state through e and rv, so their order has to
// stay.
template <class B, class T>
std::vector<T> evaluate(const ParamSet &ps, const std::array<T, kCols> &x, double qginitHeld, bool event) {
    Params P{ps.r.data(), ps.i.data()};
    // Sized by the record, since a derived map can be shorter or longer than 113, and zeroed on
    // each call so that nothing carries over between the perturbed evaluations of a finite
    // difference.
    std::vector<double> rv(B::rvCount, 0.0);
    std::array<double, 3> held{};
    // Nodes takes its values in the order d, s, b, gfe, di, si, pair, which differs from the
    // column order; naming the columns here keeps the two apart.
    Nodes<T> n{x[cD], x[cS], x[cB], x[cGfe], x[cDi], x[cSi], x[cPair]};
    Core<B, T> e(P, rv.data(), held.data(), true, n);
    e.bias();
    e.invariantDeviceConstants();
    e.channel();
    e.charges();
    e.invariantLayerCoefficients();
    if (event) {
        e.initialCharge();
    } else {
        // The slot comes from the record's own map, and the value must be in place before
        // heldInitialCharge runs. A map without Qginit has -1 there, so this path needs a record
        // that keeps it.
        rv[B::slots.Qginit] = qginitHeld;
        e.heldInitialCharge();
    }
    e.polarisation(x[cIdt]);
    e.flowLayer(val(x[cPair]));
    e.flowBranchValue(x[cDdt], 0.0);
    // ids comes out the same in forward and reverse mode, so the direction of the current enters
    // here: mode is -1 in reverse, and the polarity flips the sign once more for a p-type device.
    const T ich = (P.polarity() * e.mode) * e.ids;
    return {ich, e.reactive(0), e.reactive(1), e.reactive(2), e.qb, e.qgi, e.pol, e.feGain, e.branchValue};
}

// Parallel to the list that evaluate returns. checkJacobian indexes it with the output number, so
// an output added there needs a name at the same position here.
const char *const kOutNames[] = {"ids", "react0", "react1", "react2", "qb", "qgi", "pol", "feGain", "branch"};

// Compares the two number types at one point, then checks each derivative of the dual form by
// moving one input at a time and differencing the double form. Both forms take the same
// parameters, held charge and event flag, so a mismatch points to the derivative code or to a
// branch that the two forms take differently.
template <class B>
void checkJacobian(const ParamSet &ps, const Point &pt, bool event, const std::string &what) {
    std::array<D, kCols> xd;
    std::array<double, kCols> xv;
    for (int c = 0; c < kCols; ++c) {
        xd[c] = D::variable(pt[c], c);
        xv[c] = pt[c];
    }
    const double qginit = -3e-16;
    const auto dual = evaluate<B, D>(ps, xd, qginit, event);
    const auto plain = evaluate<B, double>(ps, xv, qginit, event);
    ASSERT_EQ(dual.size(), plain.size());
    for (size_t k = 0; k < plain.size(); ++k) {
        // The full load's values are the right-hand-side load's, bit for bit.
        if (std::isnan(plain[k])) {
            // NaN compares unequal to itself, so a matching pair needs its own test; EXPECT_EQ
            // would reject it.
            EXPECT_TRUE(std::isnan(dual[k].v)) << what << " " << kOutNames[k];
        } else {
            EXPECT_EQ(plain[k], dual[k].v) << what << " " << kOutNames[k];
        }
    }
    for (int c = 0; c < kCols; ++c) {
        // The step is relative for inputs above 1 in magnitude and 1e-7 below that: a time
        // derivative of 1e3 moves by 1e-4, a node at 0.6 by 1e-7. The integral's value is of order
        // 1e-17 in the regions, so its step shrinks to 1e-21; a step of 1e-7 would swamp it.
        const double h = 1e-7 * std::max(1.0, std::fabs(pt[c])) * (c == cIdt ? 1e-14 : 1.0);
        auto xp = xv, xm = xv;
        xp[c] += h;
        xm[c] -= h;
        const auto fp = evaluate<B, double>(ps, xp, qginit, event);
        const auto fm = evaluate<B, double>(ps, xm, qginit, event);
        for (size_t k = 0; k < plain.size(); ++k) {
            const double fd = (fp[k] - fm[k]) / (2.0 * h);
            const double an = dual[k].d[c];
            double scale = 0.0;
            // The tolerance follows the largest derivative of this output over all columns,
            // because rounding noise in the difference can exceed a tiny entry. With a largest
            // entry of 1e-4 the limit is 1e-9. The added 1e-30 keeps it above zero for an output
            // whose derivatives are all zero.
            for (int cc = 0; cc < kCols; ++cc) scale = std::max(scale, std::fabs(dual[k].d[cc]));
            EXPECT_NEAR(an, fd, 1e-5 * scale + 1e-30)
                << what << ": d " << kOutNames[k] << " / d col " << c;
        }
    }
}

struct Region {
    const char *name;
    Point pt;  // gfe, si, di, d, s, b, pair, ddt, idt
    // Left empty where the shared parameters apply; the loop tests it first, since calling an
    // empty std::function throws.
    std::function<void(ParamSet &)> edit;
};

// Ten regions, each with the held and the computed initial charge and for four records, give 80
// Jacobian checks. Each region picks biases or parameters that aim at a particular branch of the
// equations.
TEST(FetCore, JacobianMatchesFiniteDifferencesAcrossRegions) {
    const std::vector<Region> regions = {
        {"subthreshold", {0.15, 0.01, 0.6, 0.62, 0.0, 0.0, 0.2, 1e3, 1e-17}, nullptr},
        {"linear", {1.2, 0.01, 0.06, 0.07, 0.0, 0.0, -0.1, -2e2, 0.0}, nullptr},
        {"saturation", {1.0, 0.02, 1.1, 1.15, 0.0, -0.2, 0.3, 5e2, 2e-17}, nullptr},
        {"reverse mode", {1.0, 1.1, 0.02, 0.0, 1.15, -0.1, 0.05, 1e2, 0.0}, nullptr},
        {"reverse subthreshold", {0.1, 0.5, 0.01, 0.0, 0.52, 0.0, 0.0, 1e2, 0.0}, nullptr},
        {"drift-diffusion partition", {1.0, 0.02, 0.5, 0.52, 0.0, 0.0, 0.1, 1e2, 0.0},
         [](ParamSet &p) { p.i[0] = 1; }},
        {"zero body factor", {0.9, 0.02, 0.5, 0.52, 0.0, 0.0, 0.1, 1e2, 0.0},
         [](ParamSet &p) { p.r[23] = 0.0; }},
        {"p-type", {-1.0, -0.02, -0.8, -0.82, 0.0, 0.0, -0.1, 1e2, 0.0},
         [](ParamSet &p) { p.i[1] = -1; }},
        {"series ballistic form", {1.0, 0.0, 1e-5, 1.1e-5, 0.0, 0.0, 0.1, 1e2, 0.0},
         [](ParamSet &p) { p.r[32] = 1e16; p.r[24] = 1.0; p.r[25] = 1e12; }},
        {"fringe above cut-off", {1.0, 0.02, 0.5, 0.52, 0.0, 0.0, 0.1, 1e2, 0.0},
         [](ParamSet &p) { p.r[26] = 0.02; p.r[27] = 0.0; }},
    };
    for (const auto &rg : regions) {
        // Taken afresh for each region, so that an edit such as the p-type polarity does not leak
        // into the next one.
        ParamSet ps = baseParams();
        if (rg.edit) rg.edit(ps);
        for (bool event : {false, true}) {
            const std::string what = std::string(rg.name) + (event ? " (initial step)" : "");
            checkJacobian<A002Traits>(ps, rg.pt, event, what);
            checkJacobian<A124Traits>(ps, rg.pt, event, what + " A124");
            checkJacobian<A125Traits>(ps, rg.pt, event, what + " A125");
            checkJacobian<A127Traits>(ps, rg.pt, event, what + " A127");
        }
    }
}

// Values of one evaluation in the value form, with the `_RV` array kept.
struct CoreRun {
    std::vector<double> rv;
    double ids, mode, qb, qs, qd, qg, qsi, qdi, qgi;
};

// Runs the stages up to charges and stops before the layer coefficients, initial charge and
// polarisation. The literal slot numbers in the cases below hold for the default record; a record
// with another map needs its own indices.
template <class B = A002Traits>
CoreRun run(const ParamSet &ps, const Point &pt) {
    Params P{ps.r.data(), ps.i.data()};
    CoreRun out;
    out.rv.assign(B::rvCount, 0.0);
    std::array<double, 3> held{};
    Nodes<double> n{pt[cD], pt[cS], pt[cB], pt[cGfe], pt[cDi], pt[cSi], pt[cPair]};
    Core<B, double> e(P, out.rv.data(), held.data(), true, n);
    e.bias();
    e.invariantDeviceConstants();
    e.channel();
    e.charges();
    out.ids = e.ids;
    out.mode = e.mode;
    out.qb = e.qb;
    out.qs = e.qs;
    out.qd = e.qd;
    out.qg = e.qg;
    out.qsi = e.qsi;
    out.qdi = e.qdi;
    out.qgi = e.qgi;
    return out;
}

TEST(FetCore, HandCheckedParameterOnlyValues) {
    const ParamSet ps = baseParams();
    const CoreRun r = run(ps, {1.0, 0.0, 0.5, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0});
    EXPECT_DOUBLE_EQ(r.rv[46], 1e-4 / 1e-6 * 100.0);  // rd = 10 kOhm
    EXPECT_EQ(r.rv[46], r.rv[47]);
    EXPECT_DOUBLE_EQ(r.rv[22], 9e-7);                  // leff
    EXPECT_DOUBLE_EQ(r.rv[101], 300.0 * 8.617164680516357e-05);
    // The first term is 3.45e-13 / 2e-9 * 1e-7 * 0.5 = 8.625e-12, and with the constant 1e-11 the
    // slot comes to 1.8625e-11.
    EXPECT_DOUBLE_EQ(r.rv[3], 3.45e-13 / 2e-9 * 1e-7 * 0.5 + 1e-11);
    EXPECT_EQ(r.rv[2], r.rv[3]);
    EXPECT_DOUBLE_EQ(r.rv[84], 1.2 * r.rv[101]);       // vtSub
    // 1e5 * 9e-7 / 0.1 = 0.9; the 9e-7 is the leff checked above, so an error there shows up here
    // too.
    EXPECT_DOUBLE_EQ(r.rv[59], 1e5 * 9e-7 / 0.1);       // vdsatV
    EXPECT_EQ(r.rv[88], 1.0);                           // forward mode
    EXPECT_DOUBLE_EQ(r.rv[60], 0.5);                    // vdsi
    EXPECT_DOUBLE_EQ(r.rv[68], 1.0);                    // vgsi
    EXPECT_DOUBLE_EQ(r.rv[64], 0.5);                    // vgdi
    // ideality = idealityVds*vds + ideality0 with vds = 0.5.
    EXPECT_DOUBLE_EQ(r.rv[99], 0.05 * 0.5 + 1.3);
    // The never-written slots stay zero.
    for (int s : {1, 33, 48, 62, 63}) EXPECT_EQ(r.rv[s], 0.0) << s;
    // The terminal charges: the primed ones leave out the overlap charges.
    const double gW = 1e-6;
    // Slots 45 and 27 hold qovS and qovD, which are scaled by the width gW before they are taken
    // off the primed charge.
    EXPECT_NEAR(r.qs, r.qsi - gW * r.rv[45], 1e-30);
    EXPECT_NEAR(r.qd, r.qdi - gW * r.rv[27], 1e-30);
    // Charge neutrality: the primed source, drain and gate charges balance the bulk charge, so a
    // change to one of the four has to be matched in the others.
    EXPECT_NEAR(r.qsi + r.qdi + r.qgi, -r.qb, 1e-28);
    EXPECT_GT(r.ids, 0.0);
}

// Source and drain nodes all sit at 0.3, so there is no drain bias inside or outside. The zero
// passes exactly from satRatio through fSat to ids, which is why the checks use no tolerance.
TEST(FetCore, ZeroDrainBiasGivesZeroCurrent) {
    const CoreRun r = run(baseParams(), {1.0, 0.3, 0.3, 0.3, 0.3, 0.0, 0.0, 0.0, 0.0});
    EXPECT_EQ(r.rv[55], 0.0);  // satRatio
    EXPECT_EQ(r.rv[17], 0.0);  // fSat
    EXPECT_EQ(r.ids, 0.0);
}

TEST(FetCore, ReverseModeMirrorsForwardMode) {
    const ParamSet ps = baseParams();
    // gfe, si, di, d, s, b: exchange d with s and di with si.
    const CoreRun f = run(ps, {1.0, 0.02, 0.8, 0.85, 0.0, 0.0, 0.0, 0.0, 0.0});
    const CoreRun b = run(ps, {1.0, 0.8, 0.02, 0.0, 0.85, 0.0, 0.0, 0.0, 0.0});
    EXPECT_EQ(f.mode, 1.0);
    EXPECT_EQ(b.mode, -1.0);
    // ids has the same sign in both runs; the direction is carried by mode alone.
    EXPECT_DOUBLE_EQ(f.ids, b.ids);
    // The channel charges swap ends; the bulk charge stays.
    EXPECT_DOUBLE_EQ(f.rv[39], b.rv[37]);
    EXPECT_DOUBLE_EQ(f.rv[37], b.rv[39]);
    EXPECT_DOUBLE_EQ(f.qb, b.qb);
}

TEST(FetCore, EqualGateBiasIsForwardAndNotANumberIsReverse) {
    const ParamSet ps = baseParams();
    EXPECT_EQ(run(ps, {1.0, 0.4, 0.4, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0}).mode, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The terminals stay at 0.5 and 0 here, so the switch to reverse comes from the inner node.
    // The forward test holds on equality and fails on NaN; rewriting it as the negated opposite
    // comparison would change the NaN result. The two cases put the NaN on either side.
    EXPECT_EQ(run(ps, {1.0, nan, 0.4, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0}).mode, -1.0);
    EXPECT_EQ(run(ps, {1.0, 0.0, nan, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0}).mode, -1.0);
}

TEST(FetCore, SoftplusCutOffAtForty) {
    EXPECT_EQ(softplus(40.0, 1.0), std::log(1.0 + std::exp(40.0)));
    // The next double above 40 already returns its argument unchanged. The pieces meet without a
    // visible jump, since the exact difference at 40 is about exp(-40) = 4e-18, far below the
    // spacing of doubles there. The linear piece also keeps exp from overflowing for large
    // arguments.
    const double above = std::nextafter(40.0, 100.0);
    EXPECT_EQ(softplus(above, 1.0), above);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(softplus(nan, 1.0)));
    // The derivative of the piece in use.
    const auto d = softplus(Dual<1>::variable(41.0, 0), 1.0);
    EXPECT_EQ(d.d[0], 1.0);
}

// The NaN has to travel from vthB to the current; a clamp or min/max added on the way could
// replace it with an ordinary number.
TEST(FetCore, NegativeSurfacePotentialMakesCurrentNotANumber) {
    ParamSet ps = baseParams();
    ps.r[28] = -0.5;
    const CoreRun r = run(ps, {1.0, 0.0, 0.5, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0});
    EXPECT_TRUE(std::isnan(r.rv[71]));  // vthB
    EXPECT_TRUE(std::isnan(r.ids));
}

// Two cores share rv, the first with the flag set and the second with it clear. The parameter edit
// is visible through the pointers in P, so an unchanged slot shows that the stored value was
// reused.
TEST(FetCore, ParameterOnlyValuesKeepTheirSlotsWhileTheFlagIsClear) {
    ParamSet ps = baseParams();
    Params P{ps.r.data(), ps.i.data()};
    std::vector<double> rv(113, 0.0);
    std::array<double, 3> held{};
    const Nodes<double> n{0.5, 0.0, 0.0, 1.0, 0.5, 0.0, 0.0};
    {
        Core<A002Traits, double> e(P, rv.data(), held.data(), true, n);
        e.bias();
        e.invariantDeviceConstants();
        e.channel();
        e.charges();
    }
    const double leff = rv[22], vdsatV = rv[59];
    ps.r[10] = 2e-6;  // gateLength changes without the flag
    // This must get the array that the first core filled; with a fresh zeroed one, the
    // parameter-only values would have nothing to be read from.
    Core<A002Traits, double> e(P, rv.data(), held.data(), false, n);
    e.bias();
    e.invariantDeviceConstants();
    e.channel();
    e.charges();
    EXPECT_EQ(rv[22], leff);
    EXPECT_EQ(rv[59], vdsatV);
}

// A record whose frame drops a quantity: the core writes every other one at
// its rank among the kept slots.
struct WithoutIntegrand : A002Traits {
    // These three hide the base record's constants and belong together: the map and the count both
    // derive from members, so changing the set alone keeps them consistent.
    static constexpr RvMembers members = kAllReferenceSlots.without({21});
    static constexpr RvSlots slots = slotsOf(members);
    static constexpr int rvCount = members.count();
};

TEST(FetCore, DerivedSlotMapPlacesTheQuantitiesAtTheirRanks) {
    const ParamSet ps = baseParams();
    const Point pt = {1.0, 0.02, 0.5, 0.52, 0.0, 0.0, 0.1, 1e2, 0.0};
    const CoreRun ref = run(ps, pt);
    const CoreRun r = run<WithoutIntegrand>(ps, pt);
    ASSERT_EQ(r.rv.size(), 112u);
    for (int s = 0; s < 113; ++s) {
        if (s == 21) continue;
        // Slots below 21 keep their index and later ones move down by one, so reference slot 22 is
        // compared with 21 and 112 with 111. Comparing bit patterns also accepts identical NaNs
        // and tells -0 from +0.
        EXPECT_EQ(std::bit_cast<uint64_t>(r.rv[s < 21 ? s : s - 1]), std::bit_cast<uint64_t>(ref.rv[s])) << s;
    }
}

TEST(FetCore, BallisticFormsAndTheirBoundary) {
    // vdsi exactly at vBalLim takes the series form, above it the asinh form;
    // near small u the asinh form agrees with the series form.
    ParamSet ps = baseParams();
    ps.r[32] = 1e16;
    ps.r[24] = 1.0;
    ps.r[25] = 1e12;
    Params P{ps.r.data(), ps.i.data()};
    std::vector<double> rv(113, 0.0);
    std::array<double, 3> held{};
    // Drives d and di together with s and si at 0, so vdsi equals the argument. It returns qinvD,
    // while the other quantities are read from the shared rv, which reflects the latest call.
    auto eval = [&](double vdi) {
        const Nodes<double> n{vdi, 0.0, 0.0, 1.0, vdi, 0.0, 0.0};
        Core<A002Traits, double> e(P, rv.data(), held.data(), true, n);
        e.bias();
        e.invariantDeviceConstants();
        e.channel();
        e.charges();
        return e.qinvD;
    };
    // This call serves to fill slot 110, vBalLim, from which the later biases are built.
    eval(0.0);
    const double lim = rv[110];
    ASSERT_GT(lim, 0.0);
    // Done before any asinh evaluation, because rv is shared between the calls and an earlier u
    // could still stand in slot 95.
    eval(lim);
    EXPECT_EQ(rv[95], 0.0);  // series form: uBal keeps 0
    eval(std::nextafter(lim, 1.0));
    EXPECT_GT(rv[95], 0.0);  // asinh form: uBal = u
    // u = 0.01: vdsi = lim * (u / 1e-10)^2.
    const double q = eval(lim * 1e16);
    const double u = rv[95];
    ASSERT_NEAR(u, 0.01, 1e-9);
    const double w = u * u;
    // With w = 1e-4 the expected ratio is 0.5 - 4.1667e-6 + 1.25e-10, about 0.4999958. The
    // tolerance of 1e-8 resolves the term in w, while the one in w * w lies below it.
    EXPECT_NEAR(rv[108] / q, w / (-24.0) + 0.5 + w * w / 80.0, 1e-8);
    // The drain-side ratio is 0.5 - 1.25e-5 + 6.25e-10, about 0.4999875, so mixing up the two ends
    // would miss by some 8e-6 and fail.
    EXPECT_NEAR(rv[104] / q, w * (-0.125) + 0.5 + w * w * 0.0625, 1e-8);
}

}  // namespace vkr::fet::core_test
