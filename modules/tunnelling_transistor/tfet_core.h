// Tunnelling field-effect transistor (family B): the model equations,
// written once over the number type (double for the right-hand-side load,
// vkr::Dual<N> for the full load) and shared by every frame and build.
//
// A four-terminal device d, g, s, b. The drain current is band-to-band
// tunnelling (Ibtbt) plus trap-assisted tunnelling (Itat) through a junction
// whose field follows from a smoothed surface potential; the gate charge is a
// softplus of the normalised gate overdrive z; node b is driven to a build's
// chosen quantity (z, the occupancy factor or the gate charge).
//
// The three analog functions elecfield, tatcurrent and btbtcurrent are
// expanded in place: their inputs, locals and results live in fixed slots of
// the real-variable array _RV (122 doubles, saved with the instance). Inputs
// that depend on parameters only are bound, and parameter-only statements
// evaluated, only while the exec-invariant flag is set; such statements keep
// their value in an element of the invariant cache and are reloaded from it
// on the other loads.
//
// A context C gives the evaluation its instance: p(i) and ip(i) (parameters
// by position), rv(i) (the _RV slots), held(k) (the invariant cache), invar()
// (the flag) and seed(column, x) (x as the variable of a derivative column).
#pragma once

#include <cmath>
#include <cstdint>

#include "vkr/arith.h"
#include "vkr/limexp.h"

#include "../template/dual.h"
#include "../template/guarded_exp.h"

namespace vkr::tfet {

// ---------------------------------------------------------------------------
// Build record: the reference build B138 and the edits of the other builds.
// ---------------------------------------------------------------------------

// What the b-ground branch equation drives node b to.
enum class NodeB : uint8_t { Overdrive, Occupancy, GateCharge, PolarGateCharge /* I0·Qg */ };
// How btbtcurrent weighs the window width Wt: by the blend f + (1 - f)·Φw of
// the occupancy factor and the window factor, or by Φw alone, set to 1.0
// while the band-edge level lies above psi (Switched) or at every bias.
enum class BtbtFactor : uint8_t { Blend, Switched, Logarithmic };
// Where the linear gate capacitance comes from.
enum class GateCap : uint8_t { None, SimParam, Param17 };
// How the gate charge is placed on the gate branches.
enum class ChargeSplit : uint8_t {
    ByMode,   // Qgs = ((1 - mode)·Qg)·0.5 on g-s, Qgd = ((1 + mode)·Qg)·0.5 on g-d
    GdHalves, // g-d only: (Qg + Qg)·0.5
    GdWhole   // g-d only: Qg
};

struct Build {
    NodeB nodeB = NodeB::Overdrive;
    bool branchRowNonlinear = false;  // stamp flag 1 on the branch row's rhs and g, s, d entries
    double widthFactor = 1.0;         // leading factor of the width inside both currents
    double btbtWeight = 1.0;          // weight of Ibtbt in the drain current
    bool gateChargeCut = true;        // softplus linear above z = 34, zero below -34
    double gateScale = 1.0;           // factor of the gate-charge scale _RV[114]
    bool copySurfacePotential = true; // elecfield's second psi output into _RV[96]
    bool levelFromSource = false;     // btbtcurrent's ΔE from Es instead of E2
    double windowKT = 3.0;            // occupancy smoothing energy in units of kT
    bool occupancyOutputIsField = false;  // btbtcurrent's output _RV[0]: F' instead of f
    BtbtFactor btbtFactor = BtbtFactor::Blend;
    bool divisorBySign = false;       // ΔE: E1 for a positive source offset, Es - E1 otherwise
    bool polarGateScale = true;       // the gate-charge scale starts with the polarity I0
    GateCap gateCap = GateCap::None;
    ChargeSplit split = ChargeSplit::ByMode;
    int nullDescriptorLine = 0;       // line the registration's null-descriptor assertion reports (0: the template's)
};

// ---------------------------------------------------------------------------
// Positions
// ---------------------------------------------------------------------------

// Terminals in pNodeVars.
enum Terminal : int { kTermD = 0, kTermG = 1, kTermS = 2, kTermB = 3 };

// Derivative columns: the potentials of g, s and d carry every bias-dependent
// quantity; b and the b-ground branch current enter only the branch terms;
// the pairs (g, s) and (g, d) carry the linear gate capacitances.
enum Col : uint8_t { cG = 0, cS = 1, cD = 2, cB = 3, cBr = 4 };

// _RV slots (the 122-variable layout).
enum Slot : int {
    rvOccupancy = 0, rvVds = 1, rvVgd = 2, rvModeGD = 3, rvVgs = 4, rvModeGS = 5,
    // elecfield: 6 .. 31
    efEmag = 6, efE = 7, efQmAbs = 8, efQmArg = 9, efRet = 10, efCox = 11, efVthCopy = 12,
    efCsum = 13, efCt = 14, efEg = 15, efP7 = 16, efEg2 = 17, efP9 = 18, efLambda = 19,
    efP14 = 20, efMass = 21, efN2D = 22, efNt = 23, efV0 = 24, efW = 25, efKd = 26, efM = 27,
    efT = 28, efVds = 29, efVgd = 30, efVgs = 31,
    // tatcurrent: 32 .. 48
    tatRet = 32, tatS = 33, tatF = 34, tatN = 35, tatEt = 36, tatC11 = 37, tatR = 38, tatK = 39,
    tatMass = 40, tatNi = 41, tatTau = 42, tatT = 43, tatUnused = 44, tatVds = 45, tatVgd = 46,
    tatVgs = 47, tatW = 48,
    // btbtcurrent: 49 .. 86
    btRet = 49, btG = 50, btKT = 51, btP = 52, btA = 53, btB = 54, btDelta = 55, btE1 = 56,
    btE1b = 57, btF = 58, btEg = 59, btEh = 60, btE2 = 61, btF2 = 62, btOcc = 63, btR1 = 64,
    btPhi = 65, btPhiW = 66, btLambda = 67, btEd = 68, btEs = 69, btDE = 70, btPsi = 71,
    btPsi2 = 72, btR2 = 73, btT = 74, btThick = 75, btSigma = 76, btKT3 = 77, btVds = 78,
    btVgd = 79, btVgs = 80, btEc = 81, btEh2 = 82, btEcPlus = 83, btWt = 84, btWs = 85, btW = 86,
    // the evaluation's own variables
    rvGenA = 87, rvGenB = 88, rvBtRet = 89, rvCox = 90, rvCser = 91, rvMode = 92, rvEmag = 93,
    rvEfRet = 94, rvHalfGap2 = 95, rvPsi2 = 96, rvHalfGap = 97, rvZ = 98, rvTrapLevel = 99,
    rvTempCoeff = 100, rvIbtbt = 101, rvItat = 102, rvLambda = 103, rvMass = 104, rvCmin = 105,
    rvGdev = 106, rvN2D = 107, rvNc1 = 108, rvNi = 109, rvNc2 = 110, rvPsi = 111, rvQm = 112,
    rvQg = 113, rvCg = 114, rvTatRet = 115, rvTatK = 116, rvTau = 117, rvLifetime = 118,
    rvSigma = 119, rvVth = 120, rvVthermal = 121,
};
inline constexpr int kNumRV = 122;

// Invariant-cache elements: 0-9 elecfield, 10-14 tatcurrent, 15-44 btbtcurrent.
inline constexpr int kCacheSize = 45;

// Stored constants.
inline constexpr double kCharge = 1.6021918e-19;
inline constexpr double kBoltzmann = 1.3806226e-23;
inline constexpr double kHbar = 1.054572669125102e-34;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kBoltzmannOverQ = 8.617086918058125e-05;
inline constexpr double kQHbar = 1.6896276829763517e-53;

// ---------------------------------------------------------------------------
// Helpers over the number type
// ---------------------------------------------------------------------------

// The model's absolute value: x when x > 0 or x is NaN, else -x (so +0.0
// gives -0.0), with the partials of the branch taken.
template <class T>
T absfunc(const T &x) {
    if (x > 0.0 || x != x) return x;
    return -x;
}

// A parameter-only statement of an analog function: evaluated, stored in its
// slot and in cache element k while the flag is set; otherwise the slot is
// reloaded from the element.
template <class C, class Fn>
double cached(C &c, int k, int slot, Fn value) {
    if (c.invar()) {
        const double v = value();
        c.rv(slot) = v;
        c.held(k) = v;
    } else {
        c.rv(slot) = c.held(k);
    }
    return c.rv(slot);
}
template <class C>
double cachedZero(C &c, int k, int slot) {
    return cached(c, k, slot, [] { return 0.0; });
}

// ---------------------------------------------------------------------------
// Bias and mode
// ---------------------------------------------------------------------------

template <class T>
struct Bias {
    T vds, vgs, vgd;
    double mode;
};

// Orients the device by the polarity I0 and the source/drain interchange.
// read(terminal) is one solution read (0.0 for a missing state variable); the
// terminals are read g, s, g, d for the mode test, then d, s, g, s (mode +1)
// or s, d, g, d (mode -1).
template <class T, class C, class Read>
Bias<T> orient(C &c, Read read) {
    const double vg1 = read(kTermG);
    const double vs1 = read(kTermS);
    c.rv(rvModeGS) = static_cast<double>(c.ip(0)) * (vg1 - vs1);
    const double vg2 = read(kTermG);
    const double vd2 = read(kTermD);
    c.rv(rvModeGD) = static_cast<double>(c.ip(0)) * (vg2 - vd2);
    Bias<T> b;
    if (c.rv(rvModeGS) >= c.rv(rvModeGD)) {
        const double vd = read(kTermD);
        const double vs = read(kTermS);
        b.vds = (c.seed(cD, vd) - c.seed(cS, vs)) * static_cast<double>(c.ip(0));
        b.mode = 1.0;
        const double vg = read(kTermG);
        const double vs2 = read(kTermS);
        b.vgs = (c.seed(cG, vg) - c.seed(cS, vs2)) * static_cast<double>(c.ip(0));
    } else {
        const double vs = read(kTermS);
        const double vd = read(kTermD);
        b.vds = (c.seed(cS, vs) - c.seed(cD, vd)) * static_cast<double>(c.ip(0));
        const double vg = read(kTermG);
        const double vd2b = read(kTermD);
        b.vgs = (c.seed(cG, vg) - c.seed(cD, vd2b)) * static_cast<double>(c.ip(0));
        b.mode = -1.0;
    }
    c.rv(rvVds) = val(b.vds);
    c.rv(rvMode) = b.mode;
    c.rv(rvVgs) = val(b.vgs);
    b.vgd = b.vgs - b.vds;
    c.rv(rvVgd) = val(b.vgd);
    return b;
}

// ---------------------------------------------------------------------------
// Parameter-only block
// ---------------------------------------------------------------------------

template <class C>
void parameterBlock(C &c) {
    if (!c.invar()) return;
    auto P = [&](int i) { return c.p(i); };
    c.rv(rvMass) = P(15) * P(16);
    c.rv(rvN2D) = P(15) * P(16) * kBoltzmann / kCharge * P(31) * kCharge / kPi / kHbar / kHbar;
    c.rv(rvHalfGap) = 0.5 * P(6);
    c.rv(rvLambda) = std::sqrt(P(7) / P(8) * P(33) * P(32));
    c.rv(rvCox) = 3.9 * P(9) / P(32) / 10000.0 / 1e-06;
    const double t15 = VKR_pow(nullptr, nullptr, P(31), 1.5);
    c.rv(rvNc1) =
        VKR_pow(nullptr, nullptr, (0.037 * P(10) + 0.023) + P(10) * (0.003 * P(10)), 1.5) * 4.82e21 * t15;
    c.rv(rvNc2) = VKR_pow(nullptr, nullptr, -0.1 * P(10) + 0.41, 1.5) * 4.82e21 *
                  VKR_pow(nullptr, nullptr, P(31), 1.5);
    c.rv(rvNi) = VKR_exp_FP(-0.5 * P(6) / kBoltzmann * kCharge / P(31)) * 1.4581e24;
    c.rv(rvHalfGap2) = 0.5 * P(6);
    c.rv(rvTrapLevel) = (0.5 * P(6)) / 1.8;
    c.rv(rvVthermal) = std::sqrt(0.00068936695344465 * P(31) * kCharge / (kPi * c.rv(rvMass)));
    c.rv(rvLifetime) = 1.0 / (c.rv(rvVthermal) * P(26) * P(22));
    c.rv(rvGenA) = 2.12e26;
    c.rv(rvGenB) = 6.6635e8;
    c.rv(rvTau) = c.rv(rvLifetime) * P(22) / P(23);
    c.rv(rvTempCoeff) = P(12) * VKR_pow(nullptr, nullptr, 300.0 / P(31), P(3));
    c.rv(rvSigma) = 0.025851260754174377 / c.rv(rvTempCoeff);
}

// ---------------------------------------------------------------------------
// elecfield: threshold, surface potential and junction field
// ---------------------------------------------------------------------------

template <class T>
struct Field {
    T vth, psi, emag;
};

// The body over its bound slots (inputs 11, 15-24, 26-28; vgs and vds as
// numbers carrying their partials).
template <class T, class C>
Field<T> elecfieldBody(C &c, const Build &b, const T &vgs, const T &vds) {
    cachedZero(c, 4, efRet);
    const double eg = c.rv(efEg), m = c.rv(efM);
    const T vth = (0.5 * eg + vds * c.rv(efKd)) + c.rv(efV0);
    c.rv(rvVth) = val(vth);

    const double vt = kBoltzmannOverQ * c.rv(efT);
    const T x = ((vgs - vth) / vt) * m;
    const T e = expFP(x);
    T L = log(1.0 + e);
    if (L == 0.0) L = e;  // 1 + e rounds to 1: ln(1 + e) ~ e
    const T y = log(L);
    const T psi = (vt * ((vth / vt) * m + y)) / m;
    c.rv(rvPsi) = val(psi);

    const double w = cachedZero(c, 5, efW);
    // Mobile sheet charge and series capacitance: stored, never loaded.
    const double qm =
        (std::log(1.0 + VKR_exp_FP(((-c.rv(efEg2) - val(vds)) + val(psi)) / vt)) * (kCharge * c.rv(efN2D))) * w;
    c.rv(rvQm) = qm;

    const T E = (1.0 / c.rv(efLambda)) * (-0.5 * eg - psi);
    c.rv(efE) = val(E);
    cachedZero(c, 6, efEmag);
    const T emag = absfunc(E);
    c.rv(efEmag) = val(emag);
    c.rv(rvEmag) = val(emag);

    const double ct = cached(c, 7, efCt, [&] { return (kCharge * c.rv(efNt)) * 100.0; });
    c.rv(efQmArg) = qm;
    cachedZero(c, 8, efQmAbs);
    c.rv(efQmAbs) = absfunc(c.rv(efQmArg));
    c.rv(efVthCopy) = val(vth);
    const double csum = ((c.rv(efQmAbs) / val(psi)) / 10000.0) * 1000000.0 + ct;
    c.rv(efCsum) = csum;
    c.rv(rvCser) = (csum * c.rv(efCox)) / (csum + c.rv(efCox));
    cached(c, 9, efRet, [] { return 1.0; });
    if (b.copySurfacePotential) c.rv(rvPsi2) = val(psi);
    return {vth, psi, emag};
}

template <class T, class C>
Field<T> elecfield(C &c, const Build &b, const T &vgs, const T &vgd, const T &vds) {
    c.rv(efVgs) = val(vgs);
    c.rv(efVgd) = val(vgd);
    c.rv(efVds) = val(vds);
    if (c.invar()) {
        c.rv(efCox) = c.rv(rvCox);
        c.rv(efEg) = c.p(6);
        c.rv(efP7) = c.p(7);
        c.rv(efEg2) = c.rv(rvHalfGap);
        c.rv(efP9) = c.p(9);
        c.rv(efLambda) = c.rv(rvLambda);
        c.rv(efP14) = c.p(14);
        c.rv(efMass) = c.rv(rvMass);
        c.rv(efN2D) = c.rv(rvN2D);
        c.rv(efNt) = c.p(22);
        c.rv(efV0) = c.p(24);
        c.rv(efKd) = c.p(25);
        c.rv(efM) = c.p(30);
        c.rv(efT) = c.p(31);
    }
    cachedZero(c, 0, efVthCopy);
    cachedZero(c, 1, efCsum);
    cachedZero(c, 2, efCt);
    cachedZero(c, 3, efW);
    const Field<T> f = elecfieldBody<T>(c, b, vgs, vds);
    c.rv(rvEfRet) = c.rv(efRet);
    return f;
}

// ---------------------------------------------------------------------------
// tatcurrent: trap-assisted tunnelling
// ---------------------------------------------------------------------------

template <class T, class C>
T tatcurrentBody(C &c, const Build &b, const T &vds, const T &F) {
    cachedZero(c, 10, tatN);
    cachedZero(c, 11, tatR);
    cachedZero(c, 12, tatK);
    cachedZero(c, 13, tatRet);
    const double m = c.rv(tatMass), et = c.rv(tatEt), q = kCharge;
    const T K = std::sqrt((m + m) * et * et * et * q * q * q) * 1.3333333333333333 / (kQHbar * F);
    c.rv(tatK) = val(K);
    const T s = sqrt(6.283185307179586 / (K * 3.0));
    const double kT = kBoltzmannOverQ * c.rv(tatT);
    const T R = expFP(et / kT - K) * (s * (et / kT * c.rv(tatC11)));
    c.rv(tatR) = val(R);
    const double n = vds < 1.0 ? 2.0 : 1.0;  // NaN: 1.0
    c.rv(tatN) = n;
    const T g = 1.0 - expFP((-vds / n) / kT);
    c.rv(rvTatK) = val(K);
    const double w = b.widthFactor * c.rv(tatW);
    const T itat = (w * c.rv(tatNi) / (c.rv(tatTau) + c.rv(tatTau)) * R) * q * c.rv(tatS) * g;
    c.rv(rvItat) = val(itat);
    cached(c, 14, tatRet, [] { return 1.0; });
    return itat;
}

template <class T, class C>
T tatcurrent(C &c, const Build &b, const T &vgs, const T &vgd, const T &vds, const T &F) {
    c.rv(tatVgs) = val(vgs);
    c.rv(tatVgd) = val(vgd);
    c.rv(tatVds) = val(vds);
    c.rv(tatF) = val(F);
    if (c.invar()) {
        c.rv(tatMass) = c.rv(rvMass);
        c.rv(tatEt) = c.rv(rvTrapLevel);
        c.rv(tatT) = c.p(31);
        c.rv(tatC11) = c.p(11);
        c.rv(tatNi) = c.rv(rvNi);
        c.rv(tatW) = c.p(35);
        c.rv(tatS) = c.p(5);
        c.rv(tatTau) = c.rv(rvTau);
        c.rv(tatUnused) = 0.0;
    }
    const T itat = tatcurrentBody<T>(c, b, vds, F);
    c.rv(rvTatRet) = c.rv(tatRet);
    return itat;
}

// ---------------------------------------------------------------------------
// btbtcurrent: band-to-band tunnelling
// ---------------------------------------------------------------------------

template <class T>
struct Btbt {
    T ibtbt, occupancy;
};

template <class T, class C>
Btbt<T> btbtcurrentBody(C &c, const Build &b, const T &vds, const T &F, const T &psi) {
    static constexpr int locals[22] = {btG,   btKT,  btP,   btE1,  btE1b, btE2,  btF2,   btOcc,
                                       btR1,  btPhi, btPhiW, btEd, btEs,  btDE,  btPsi2, btR2,
                                       btKT3, btEc,  btEh2, btEcPlus, btWt, btWs};
    for (int k = 0; k < 22; ++k) cachedZero(c, 15 + k, locals[k]);
    cachedZero(c, 37, btRet);

    const double e2 = cachedZero(c, 38, btE2);
    const double es = cached(c, 39, btEs, [&] { return c.rv(btE2) + c.rv(btDelta); });
    const T ed = es - vds;
    c.rv(btEd) = val(ed);
    cached(c, 40, btEc, [&] { return 0.5 * c.rv(btEg); });
    const double eh2 = cached(c, 41, btEh2, [&] { return 0.5 * c.rv(btEg); });

    // Band-edge level of the window by the signs of the offset and of vds.
    const double delta = c.rv(btDelta);
    auto lowLevel = [&]() -> T { return ed > e2 ? T(e2) : ed; };
    T ec = T(c.rv(btEc));
    if (delta < 0.0) {
        if (vds >= 0.0)
            ec = T(eh2 - delta);
        else if (vds < 0.0)
            ec = eh2 - lowLevel();
    } else if (vds < 0.0) {
        ec = eh2 - lowLevel();
    }
    c.rv(btEc) = val(ec);

    const T psi2 = psi;
    c.rv(btPsi2) = val(psi2);
    const T f2 = F;
    c.rv(btF2) = val(f2);

    // Window width, smoothed; its exponential tail where the softplus rounds to 0.
    const double sigma = c.rv(btSigma);
    const T ws = log(1.0 + expFP((psi - ec) / sigma)) * sigma;
    c.rv(btWs) = val(ws);
    T wt = ws;
    if (ws == 0.0) wt = sigma * expFP((psi2 - ec) / sigma);
    c.rv(btWt) = val(wt);

    const double eh = c.rv(btEh);
    const T e1 = eh - psi2;
    c.rv(btE1) = val(e1);
    const T e1b = eh - psi2;
    c.rv(btE1b) = val(e1b);
    const T dE = b.divisorBySign ? (c.rv(btDelta) > 0.0 ? e1 : c.rv(btEs) - e1)
                                 : (b.levelFromSource ? c.rv(btEs) : e2) - e1;
    c.rv(btDE) = val(dE);

    const double kT = cached(c, 42, btKT, [&] { return kBoltzmannOverQ * c.rv(btT); });
    const T r1 = (expFP(ed / kT) + expFP(e2 / kT)) / (expFP(es / kT) + expFP(e2 / kT));
    c.rv(btR1) = val(r1);
    const T r2 = (expFP(es / kT) + expFP(e1b / kT)) / (expFP(ed / kT) + expFP(e1b / kT));
    c.rv(btR2) = val(r2);
    const T phiW = b.btbtFactor == BtbtFactor::Switched && ec > psi2 ? T(1.0) : log(r2 * r1) * (kT / dE);
    c.rv(btPhiW) = val(phiW);

    T f(0.0), P;
    if (b.btbtFactor == BtbtFactor::Blend) {
        const T ecPlus = ec + 0.03;
        c.rv(btEcPlus) = val(ecPlus);
        const double kT3 = cached(c, 43, btKT3, [&] { return b.windowKT * kT; });

        f = (1.0 - expFP(-vds / kT)) / (expFP((psi2 - ecPlus) / kT3) + 1.0);
        c.rv(btOcc) = val(f);
        if (!b.occupancyOutputIsField) c.rv(rvOccupancy) = val(f);

        const T phi = f + (1.0 - f) * phiW;
        c.rv(btPhi) = val(phi);
        P = phi * wt;
    } else {
        P = phiW * wt;
    }
    c.rv(btP) = val(P);

    const T u = f2 / 100.0;
    const T G = c.rv(btA) * (u * u) * expFP(-c.rv(btB) / f2);
    c.rv(btG) = val(G);

    const double w = b.widthFactor * c.rv(btW);
    const T ibtbt = (w * c.rv(btThick) * kCharge * G) * P * c.rv(btLambda);
    c.rv(rvIbtbt) = val(ibtbt);
    if (b.occupancyOutputIsField) c.rv(rvOccupancy) = c.rv(btF2);
    cached(c, 44, btRet, [] { return 1.0; });
    return {ibtbt, f};
}

template <class T, class C>
Btbt<T> btbtcurrent(C &c, const Build &b, const T &vgs, const T &vgd, const T &vds, const T &F,
                    const T &psi) {
    c.rv(btF) = val(F);
    c.rv(btPsi) = val(psi);
    c.rv(btVds) = val(vds);
    c.rv(btVgd) = val(vgd);
    c.rv(btVgs) = val(vgs);
    if (c.invar()) {
        c.rv(btA) = c.rv(rvGenA);
        c.rv(btB) = c.rv(rvGenB);
        c.rv(btDelta) = c.p(4);
        c.rv(btEg) = c.p(6);
        c.rv(btEh) = c.rv(rvHalfGap);
        c.rv(btLambda) = c.rv(rvLambda);
        c.rv(btT) = c.p(31);
        c.rv(btThick) = c.p(33);
        c.rv(btSigma) = c.rv(rvSigma);
        c.rv(btW) = c.p(35);
    }
    const Btbt<T> r = btbtcurrentBody<T>(c, b, vds, F, psi);
    c.rv(rvBtRet) = c.rv(btRet);
    return r;
}

// ---------------------------------------------------------------------------
// Gate charge and the whole evaluation
// ---------------------------------------------------------------------------

// Qg = Cg·softplus(z), with the tails cut at ±34 where the build has the cut.
template <class T, class C>
T gateCharge(C &c, const Build &b, const T &z) {
    const double cg = b.gateScale * c.rv(rvCg);
    T qg;
    if (b.gateChargeCut && z > 34.0) {
        qg = z * cg;
    } else if (b.gateChargeCut && z < -34.0) {
        qg = T(0.0);
    } else {
        const T e = expFP(z);
        qg = cg * log(1.0 + e);
    }
    c.rv(rvQg) = val(qg);
    return qg;
}

template <class T>
struct Result {
    T nodeB;   // the quantity node b is driven to
    T ids;     // drain current, branch d-s
    T qg;      // gate charge before its split
    double mode;
};

// Everything from the oriented bias to the loaded quantities.
template <class T, class C>
Result<T> evaluate(C &c, const Build &b, const Bias<T> &bias) {
    parameterBlock(c);
    const Field<T> fld = elecfield<T>(c, b, bias.vgs, bias.vgd, bias.vds);
    const T itat = tatcurrent<T>(c, b, bias.vgs, bias.vgd, bias.vds, fld.emag);
    const Btbt<T> bt = btbtcurrent<T>(c, b, bias.vgs, bias.vgd, bias.vds, fld.emag, fld.psi);

    if (c.invar())
        c.rv(rvCg) = (b.polarGateScale ? static_cast<double>(c.ip(0)) * c.p(35) : c.p(35)) * c.p(14) *
                     c.rv(rvCox) * 0.01 * (kBoltzmannOverQ * c.p(31));
    const T z = (bias.vgs - fld.vth) / (kBoltzmannOverQ * c.p(31));
    c.rv(rvZ) = val(z);
    const T qg = gateCharge<T>(c, b, z);

    Result<T> r;
    r.mode = bias.mode;
    r.qg = qg;
    switch (b.nodeB) {
        case NodeB::Overdrive: r.nodeB = z; break;
        case NodeB::Occupancy: r.nodeB = bt.occupancy; break;
        case NodeB::GateCharge: r.nodeB = qg; break;
        case NodeB::PolarGateCharge: r.nodeB = static_cast<double>(c.ip(0)) * qg; break;
    }
    r.ids = (static_cast<double>(c.ip(0)) * bias.mode) * (b.btbtWeight * bt.ibtbt + itat);
    return r;
}

}  // namespace vkr::tfet
