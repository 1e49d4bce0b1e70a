// Ferroelectric transistor (family A): the model core.
//
// Bias with source/drain interchange, thresholds, channel current, charges
// and the ferroelectric polarisation, written once over the number type T:
// `double` for the right-hand-side-only load, `vkr::Dual<N>` for the full
// load. The core reads no solution and calls no operator: the frame hands it
// the node values (seeded as independent variables in the full load), the
// integral's value and the time derivative's value, and takes back the
// quantities it loads. Every named quantity is stored in its `_RV` slot when
// it is computed, so that the slots keep their last values between loads.
// Expressions keep the association of the model source: a*b*c is (a*b)*c,
// x^3 is x*(x*x).
//
// How the family is put together, and how to add a build:
// modules/ferroelectric_transistor/README.md.
#pragma once

#include <array>
#include <cstdint>

#include "../template/dual.h"
#include "fet_number.h"
#include "fet_params.h"
#include "fet_reference.h"
#include "fet_rv_slots.h"

namespace vkr::fet {

// Node values as the core sees them. `gPair` is V(g) - V(gfe), its own
// column in the full load (the ferroelectric branch voltage). The channel
// and charges depend on the six node voltages only, so a frame may give
// them a narrower number type T than the layer's TL (see `Core`).
template <class T, class TL = T>
struct Nodes {
    T d, s, b, gfe, di, si;
    TL gPair;
};

// ---------------------------------------------------------------------------
// One evaluation of the model. The frame calls the stages in the load order;
// the members hold every quantity for the frame's loads. T is the number
// type of the bias, channel and charge stages, TL that of the ferroelectric
// layer (which adds the integral's, the derivative's and the pair's columns):
// in the full load T can be the dual number over the node columns alone, its
// results widened into TL where the layer takes them.
// ---------------------------------------------------------------------------
template <class B, class T, class TL = T>
struct Core {
    static constexpr const RvSlots &S = B::slots;
    static constexpr const HeldSlots &H = B::heldSlots;
    static_assert(!B::parameterOnlyOffset || (H.Qginit >= 0 && B::initialChargeRoot != OffsetRoot::None),
                  "a parameter-only offset has a root and a held copy");

    const Params &P;
    double *rv;      // `_RV`
    double *held;    // held copies
    const bool inv;  // execInvarFlag: the parameter-only statements run
    const Nodes<T, TL> &V;

    Core(const Params &p, double *rvArr, double *heldArr, bool execInvar, const Nodes<T, TL> &nodes)
        : P(p), rv(rvArr), held(heldArr), inv(execInvar), V(nodes) {}

    // Bias and orientation.
    double mode = 1.0;
    T vgsi, vgdi, vds, vgs, vbs, vdsi, vgsm, vbsi;
    // Channel.
    T ideality, nVt, vthX, expX, fermiX, vtDibl, dvDibl, vbsEff, vgsEff;
    T vthB, vthI, vthS, vthD, expS, fermiS, expD, fermiD;
    T qScale, argS, argD, qinvS, qinvD;
    T vdsat, satRatio, satPow, satRoot, fSat, ids;
    // Charges.
    T phiS, nBody, vQ, vQn, vdsatQ, fSatQ, eta, partDen, qddS, qddD, qddSum;
    T balW, qbS, qbD, qpS, qpD, qb, argX, qinvX, dqinv, qCorr, qchS, qchD;
    T qovS, qovD, vthFS, vthFD, argFS, expFS, vgsF, argFD, expFD, vgdF, qfS, qfD;
    T qs, qd, qg, qsi, qdi, qgi;
    // Ferroelectric layer.
    TL Qginit, Qgnet, pol, feGain, branchValue;

    template <class U>
    void put(int slot, const U &x) const {
        if (slot >= 0) rv[slot] = val(x);
    }
    double slot(int s) const { return rv[s]; }

    // The build's exponential of the channel and charges.
    static constexpr bool kGuarded = B::guardedExp;
    static_assert(!kGuarded || VKR_NEWER_RELEASE, "the older runtime release has no guarded exponential");
    T ex(const T &x) const { return channelExp<kGuarded>(x); }

    // Stage one: bias, thresholds, channel current.
    void bias() {
        const double pol = P.polarity();
        vgsi = pol * (V.gfe - V.si);
        put(S.vgsi, vgsi);
        vgdi = pol * (V.gfe - V.di);
        put(S.vgdi, vgdi);
        // Equal values are forward; a not-a-number in either is reverse.
        mode = val(vgsi) >= val(vgdi) ? 1.0 : -1.0;
        put(S.mode, mode);
        if (mode > 0.0) {
            vds = pol * (V.d - V.s);
            vgs = pol * (V.gfe - V.s);
            vbs = pol * (V.b - V.s);
            vdsi = pol * (V.di - V.si);
            vgsm = vgsi;
            vbsi = pol * (V.b - V.si);
        } else {
            vds = pol * (V.s - V.d);
            vgs = pol * (V.gfe - V.d);
            vbs = pol * (V.b - V.d);
            vdsi = pol * (V.si - V.di);
            vgsm = vgdi;
            vbsi = pol * (V.b - V.di);
        }
        put(S.vds, vds);
        put(S.vgs, vgs);
        put(S.vbs, vbs);
        put(S.vdsi, vdsi);
        put(S.vgsm, vgsm);
        put(S.vbsi, vbsi);
    }

    // The parameter-only device constants: series resistances, overlap
    // capacitances, effective length, thermal voltage and carrier mass.
    void invariantDeviceConstants() {
        if (!inv) return;
        const double r = 1e-4 / P.gateWidth() * P.seriesRes();
        put(S.rd, r);
        put(S.rs, 1e-4 / P.gateWidth() * P.seriesRes());
        put(S.covD, 3.45e-13 / P.oxideThick() * P.lengthReduction() * 0.5 + P.overlapCapAdd());
        put(S.covS, 3.45e-13 / P.oxideThick() * P.lengthReduction() * 0.5 + P.overlapCapAdd());
        put(S.leff, P.gateLength() - P.lengthReduction());
        put(S.vt, P.tempK() * 8.617164680516357e-05);
        put(S.mass, P.relMass() * 9.1e-31);
    }

    void channel() {
        const double vt = slot(S.vt);
        const double dibl = P.diblCoeff();
        const double sp = P.surfacePot();
        const double bF = P.bodyFactor();
        const double vth0 = P.threshold0();

        ideality = P.idealityVds() * vds + P.ideality0();
        put(S.ideality, ideality);
        nVt = ideality * vt;
        put(S.nVt, nVt);
        if (inv) put(S.vtSub, P.subthSlope() * vt);
        const double vtSub = slot(S.vtSub);

        // External threshold and the DIBL shift.
        vthX = (sqrt(fabs(sp - vbs)) - sqrt(sp)) * bF + vth0 - vdsi * dibl;
        put(S.vthX, vthX);
        expX = ex((vgs - vthX) / (vtSub * 1.5));
        put(S.expX, expX);
        fermiX = 1.0 / (expX + 1.0);
        put(S.fermiX, fermiX);
        vtDibl = 2.0 * (1.0 - 0.99 * fermiX) * vt;
        put(S.vtDibl, vtDibl);
        dvDibl = (2.0 * dibl + 1.0) * vtDibl * 0.5 * ex(-vdsi / vtDibl);
        put(S.dvDibl, dvDibl);
        vbsEff = vbsi + dvDibl;
        put(S.vbsEff, vbsEff);
        vgsEff = dvDibl + vgsm;
        put(S.vgsEff, vgsEff);

        // Inner thresholds and blend factors.
        vthB = vth0 + bF * (sqrt(fabs(sp - vbsEff)) - sqrt(sp));
        put(S.vthB, vthB);
        vthI = vth0 + bF * (sqrt(fabs(sp - vbsi)) - sqrt(sp));
        put(S.vthI, vthI);
        vthS = vthB - vdsi * dibl - 0.5 * vtSub;
        put(S.vthS, vthS);
        vthD = vthI - vdsi * dibl - 0.5 * vtSub;
        put(S.vthD, vthD);
        expS = ex((vgsEff - vthS) / vtSub);
        put(S.expS, expS);
        fermiS = 1.0 / (expS + 1.0);
        put(S.fermiS, fermiS);
        expD = ex((vgsm - vthD) / vtSub);
        put(S.expD, expD);
        fermiD = 1.0 / (expD + 1.0);
        put(S.fermiD, fermiD);

        // Inversion charges per area.
        qScale = P.gateCapArea() * nVt;
        put(S.qScale, qScale);
        argS = (vgsEff - (vthB - vdsi * dibl - fermiS * vtSub)) / nVt;
        put(S.argS, argS);
        argD = (vgsm - (vthI - vdsi * dibl - fermiS * vtSub)) / nVt;
        put(S.argD, argD);
        qinvS = qScale * softplus<kGuarded>(argS, 1.0);
        put(S.qinvS, qinvS);
        qinvD = qScale * softplus<kGuarded>(argD, 1.0);
        put(S.qinvD, qinvD);

        if (inv) {
            put(S.vInj, P.injectionVel());
            put(S.vdsatV, P.injectionVel() * slot(S.leff) / P.mobility());
        }
        const double vdsatV = slot(S.vdsatV);
        const double vInj = slot(S.vInj);

        // Saturation and current.
        vdsat = (1.0 - fermiS) * vdsatV + fermiS * vt;
        put(S.vdsat, vdsat);
        satRatio = fabs(vdsi / vdsat);
        put(S.satRatio, satRatio);
        satPow = powr(satRatio, P.satExponent());
        put(S.satPow, satPow);
        satRoot = powr(satPow + 1.0, 1.0 / P.satExponent());
        put(S.satRoot, satRoot);
        fSat = satRatio / satRoot;
        put(S.fSat, fSat);
        // Core form; the grouping fSat*(qinvS*vInj)*gateWidth agrees with it to rounding.
        ids = fSat * qinvS * vInj * P.gateWidth();
        put(S.ids, ids);
    }

    // Stage two: charges.
    void charges() {
        const double vt = slot(S.vt);
        const double vtSub = slot(S.vtSub);
        const double sp = P.surfacePot();
        const double bF = P.bodyFactor();
        const double pol = P.polarity();
        const double leff = slot(S.leff);
        const double gW = P.gateWidth();
        const double m = P.satExponent();

        // Surface potential and body slope factor.
        if (bF != 0.0) {
            // Core form; the grouping sp + (L+1)*(((1-bF)/(bF+1))*vt) agrees with it to rounding.
            phiS = sp + (1.0 + log(softplus<kGuarded>(argD, 1.0000000001))) * ((1.0 - bF) / (1.0 + bF)) * vt;
            put(S.phiS, phiS);
            nBody = bF / (2.0 * sqrt(fabs(phiS - vbsi))) + 1.0;
            put(S.nBody, nBody);
        } else {
            if (inv) {
                put(S.nBody, 1.0);
                held[H.nBody] = 1.0;
            } else {
                put(S.nBody, held[H.nBody]);
            }
            nBody = slot(S.nBody);
            phiS = sp + (1.0 + log(softplus<kGuarded>(argD, 1.0000000001))) * vt;
            put(S.phiS, phiS);
        }

        // Saturation degree of the charge model.
        vQ = qinvD / P.gateCapArea();
        put(S.vQ, vQ);
        vQn = vQ / nBody;
        put(S.vQn, vQn);
        vdsatQ = sqrt(vtSub * fermiD * vtSub + vQn * vQn);
        put(S.vdsatQ, vdsatQ);
        const T x = fabs(vdsi / vdsatQ);
        fSatQ = x / powr(powr(x, m) + 1.0, 1.0 / m);
        put(S.fSatQ, fSatQ);
        eta = 1.0 - fSatQ;
        put(S.eta, eta);

        // Drift-diffusion partition.
        // Core form; the grouping ((1+eta)*15)*(1+eta) agrees with it to rounding.
        partDen = 15.0 * ipow(eta + 1.0, 2);
        put(S.partDen, partDen);
        qddS = (6.0 + 12.0 * eta + 8.0 * ipow(eta, 2) + 4.0 * ipow(eta, 3)) * qinvD / partDen;
        put(S.qddS, qddS);
        qddD = (4.0 + 8.0 * eta + 12.0 * ipow(eta, 2) + 6.0 * ipow(eta, 3)) * qinvD / partDen;
        put(S.qddD, qddD);
        qddSum = qddD + qddS;
        put(S.qddSum, qddSum);

        // Ballistic partition.
        if (inv) {
            put(S.uBal, 0.0);
            held[H.uBal] = 0.0;
            const double v = P.injectionVel() * 1e-10 / 100.0;
            put(S.vBalLim, ipow(v, 2) * slot(S.mass) / 3.2043836e-19);
        } else {
            put(S.uBal, held[H.uBal]);
        }
        const double vInj = slot(S.vInj);
        const double k = 3.2043836e-19 / slot(S.mass);
        if (!(val(vdsi) <= slot(S.vBalLim))) {
            const T u = sqrt(k * vdsi) / vInj * 100.0;
            put(S.uBal, u);
            balW = u * u;
            put(S.balW, balW);
            qbS = (asinh(u) / u - (sqrt(u * u + 1.0) - 1.0) / balW) * qinvD;
            qbD = ((sqrt(balW + 1.0) - 1.0) / balW) * qinvD;
        } else {
            balW = k * vdsi / (vInj * vInj) * 10000.0;
            put(S.balW, balW);
            const T balW2 = balW * balW;
            put(S.balW2, balW2);
            qbS = (balW / (-24.0) + 0.5 + balW * balW / 80.0) * qinvD;
            qbD = qinvD * (balW * (-0.125) + 0.5 + balW2 * 0.0625);
        }
        put(S.qbS, qbS);
        put(S.qbD, qbD);

        if (P.chargeModel() == 1) {
            qpS = qddS;
            qpD = qddD;
        } else {
            const T f2 = ipow(fSatQ, 2);
            // Core form; the grouping (1-F*F)*qddS + (F*qbS)*F and
            // (1-F*F)*qddD + F*(F*qbD) agrees with it to rounding.
            qpS = (1.0 - f2) * qddS + f2 * qbS;
            qpD = (1.0 - f2) * qddD + f2 * qbD;
        }
        put(S.qpS, qpS);
        put(S.qpD, qpD);

        // Bulk charge.
        qb = -pol * gW * leff *
             (P.gateCapArea() * bF * sqrt(fabs(phiS - vbsi)) + (nBody - 1.0) / nBody * qinvD * (1.0 - qddSum));
        put(S.qb, qb);

        // Drain-end correction.
        argX = (vgsm - (vthI - fermiS * vtSub)) / nVt;
        put(S.argX, argX);
        qinvX = qScale * softplus<kGuarded>(argX, 1.0);
        put(S.qinvX, qinvX);
        dqinv = qinvD - qinvX;
        put(S.dqinv, dqinv);
        qCorr = (1.0 - fermiD) * (1.0 - fSatQ) * qddSum * dqinv;
        put(S.qCorr, qCorr);
        qpD = qpD - qCorr;
        put(S.qpD, qpD);

        // Channel charges back in the physical frame.
        qchS = ((mode + 1.0) * qpS + (1.0 - mode) * qpD) * (pol * leff) * 0.5;
        put(S.qchS, qchS);
        qchD = (pol * leff) * ((1.0 - mode) * qpS + (mode + 1.0) * qpD) * 0.5;
        put(S.qchD, qchD);

        // Overlap charges (physical frame, no polarity).
        qovS = (V.gfe - V.si) * slot(S.covS);
        put(S.qovS, qovS);
        qovD = (V.gfe - V.di) * slot(S.covD);
        put(S.qovD, qovD);

        // Inner-fringe charges.
        const double dibl = P.diblCoeff();
        const double vth0 = P.threshold0();
        vthFS = vth0 + (sqrt(fabs(sp - pol * (V.b - V.si))) - sqrt(sp)) * bF;
        put(S.vthFS, vthFS);
        vthFD = vth0 + (sqrt(fabs(sp - pol * (V.b - V.di))) - sqrt(sp)) * bF;
        put(S.vthFD, vthFD);
        fringe(vgsi, vthFS, vtSub, dibl, argFS, expFS, vgsF);
        put(S.argFS, argFS);
        put(S.expFS, expFS);
        put(S.vgsF, vgsF);
        fringe(vgdi, vthFD, vtSub, dibl, argFD, expFD, vgdF);
        put(S.argFD, argFD);
        put(S.expFD, expFD);
        put(S.vgdF, vgdF);
        qfS = (P.innerFringeSlope() * vgsi + P.innerFringeOffset()) * pol * vgsF;
        put(S.qfS, qfS);
        qfD = (P.innerFringeSlope() * vgdi + P.innerFringeOffset()) * pol * vgdF;
        put(S.qfD, qfD);

        // Terminal charges, then the primed charges of the build.
        qs = -gW * (qchS + qovS + qfS);
        put(S.qs, qs);
        qd = -gW * (qchD + qovD + qfD);
        put(S.qd, qd);
        qg = -(qd + qs + qb);
        put(S.qg, qg);
        B::primedCharges(*this);
        put(S.qsi, qsi);
        put(S.qdi, qdi);
        qgi = -(qdi + qsi + qb);
        put(S.qgi, qgi);
    }

    // The inner-fringe smoothing of one channel end.
    void fringe(const T &vgx, const T &vthF, double vtSub, double dibl, T &arg, T &ex, T &vgF) const {
        arg = ((vgx - (vthF - vdsi * dibl * fSat)) + vtSub * 0.5) / (nVt * 1.1);
        if (val(arg) <= kSoftplusCut) {
            ex = channelExp<kGuarded>(arg) + 1.0;
            vgF = vgx - log(ex) * nVt;
        } else {
            ex = T(0.0);
            vgF = vgx - nVt * arg;
        }
    }

    // Reactive residuals of si-b, di-b and gfe-b.
    const T &reactive(int k) const {
        if constexpr (B::loadsPrimedCharges) {
            return k == 0 ? qsi : k == 1 ? qdi : qgi;
        } else {
            return k == 0 ? qs : k == 1 ? qd : qg;
        }
    }

    // Gate-leak values: computed, never loaded.
    void gateLeak(double vGfe, double vSi, double vDi) {
        put(S.igS, (vGfe - vSi) / P.gateLeakRes());
        put(S.igD, (vGfe - vDi) / P.gateLeakRes());
    }

    // Ferroelectric polynomial coefficients and, in a build with a held copy
    // of it, the gate-charge offset's parameter-only value (0, or the offset
    // r*t) in a flagged load, the held copy otherwise.
    void invariantLayerCoefficients() {
        if (inv) {
            const double E = P.feCoeffE(), Pc = P.feCoeffP();
            put(S.feA, B::feLawA * E / Pc);
            put(S.feB, B::feLawB * E / ipow(Pc, 3));
            put(S.feC, 0.0);
            put(S.feD, 0.0);
        }
        if constexpr (H.Qginit >= 0) {
            if (inv) {
                double q = 0.0;
                if constexpr (B::parameterOnlyOffset) q = offsetRoot() * offsetArea();
                put(S.Qginit, q);
                held[H.Qginit] = q;
            } else {
                put(S.Qginit, held[H.Qginit]);
            }
        }
    }

    // The integrand as a parameter-only zero (a frame without the leakage
    // integral).
    void invariantIntegrand() {
        if (inv) put(S.idtArg, 0.0);
    }

    // The integrand as the leakage current through the layer, at every load,
    // with the record's weight of the node-pair terms: a zero weight makes
    // it NaN when they are not finite.
    void leakIntegrand(double vGfe, double vSi, double vDi, double vGPair) {
        const double R = P.leakRes();
        double pairs = ((vGfe - vSi) * -0.5) / R + ((vGfe - vDi) * -0.5) / R;
        if constexpr (B::leakPairWeight.has_value()) pairs = pairs * *B::leakPairWeight;
        put(S.idtArg, pairs + vGPair / R);
    }
    // Its derivatives against V(gfe) - V(si), V(gfe) - V(di), V(g) - V(gfe):
    // z = w*(-0.5/leakRes) with the weight w (with the zero weight a signed
    // zero, NaN for a zero leakRes), twice, then 1/leakRes. Without a weight
    // (an integrand whose half terms are not weighted) z is -0.5/leakRes.
    std::array<double, 3> leakIntegrandPairDerivatives(std::optional<double> w = B::leakPairWeight) const {
        const double R = P.leakRes();
        double z = -0.5 / R;
        if (w.has_value()) z = *w * z;
        return {z, z, 1.0 / R};
    }

    double idtArg() const { return slot(S.idtArg); }

    // Ferroelectric area (gateLength - lengthReduction)*1e-4*gateWidth.
    double feArea() const { return (P.gateLength() - P.lengthReduction()) * 0.0001 * P.gateWidth(); }

    // The offset's area term t of the record (with its zero weight) and its
    // root r; the coefficients are those of this load.
    double offsetArea() const {
        double t = ((P.gateLength() - P.lengthReduction()) * B::initialChargeArea) * P.gateWidth();
        if constexpr (B::initialChargeZeroWeight.has_value()) t = t * *B::initialChargeZeroWeight;
        return t;
    }
    double offsetRoot() const {
        const double feA = slot(S.feA), feB = slot(S.feB);
        if constexpr (B::initialChargeRoot == OffsetRoot::ZeroSlope) {
            return sqrt((feA / -6.0) / feB);
        } else {
            return zeroFieldRoot();
        }
    }
    // The non-zero root sqrt((-0.5*feA)/feB) of the field law (feC = feD = 0).
    double zeroFieldRoot() const { return sqrt((-0.5 * slot(S.feA)) / slot(S.feB)); }

    // The layer's initial polarisation, its powers and the voltage of the
    // layer there (parameter-only, after the coefficients). The law's two
    // zero coefficients enter as the literal 0.0 in their products.
    void initialPolarisation() {
        if constexpr (S.pInit < 0) return;  // a map without it
        if (!inv) return;
        constexpr PolarisationLaw L = B::initialPolarisation;
        double p = 0.0;
        if constexpr (L.kind == PolarisationLaw::Scaled) {
            p = L.k * P.feCoeffP();
        } else if constexpr (L.kind == PolarisationLaw::Negated) {
            p = -P.feCoeffP();
        } else if constexpr (L.kind == PolarisationLaw::Root) {
            p = zeroFieldRoot();
        } else if constexpr (L.kind == PolarisationLaw::NegatedRoot) {
            p = -zeroFieldRoot();
        }
        put(S.pInit, p);
        const double p3 = ipow(p, 3);
        put(S.pInit3, p3);
        const double p4 = p3 * p;
        put(S.pInit4, p4);
        const double a = slot(S.feA), b = slot(S.feB);
        put(S.vFeInit, ((((a + a) * p + (4.0 * b) * p3) + p * ((0.0 * p3) * p)) + p3 * (p4 * 0.0)) * P.feThick());
    }

    // Initial gate-charge offset, at a load in which the initial step fires,
    // in the build's form. With qgi's own derivatives (the root form, and
    // feArea*X + qgi) the net charge's vanish there; a constant offset
    // carries none.
    void initialCharge() {
        static_assert(S.Qginit >= 0, "a frame without Qginit has no initial-step statement");
        constexpr InitialChargeLaw L = B::initialChargeLaw;
        static_assert(S.pInit >= 0 || L.pol == InitialChargeLaw::ZeroCoeff || L.pol == InitialChargeLaw::Coeff ||
                          L.form == InitialChargeLaw::Root || B::initialChargeConstant.has_value(),
                      "an offset form that reads the initial polarisation needs its slot");
        if constexpr (B::initialChargeConstant.has_value()) {
            Qginit = TL(*B::initialChargeConstant);
        } else if constexpr (L.form == InitialChargeLaw::Root) {
            if constexpr (B::initialChargeRoot == OffsetRoot::None) {
                if constexpr (B::initialChargeGateFactor.has_value()) {
                    Qginit = widen<TL>(qgi) * *B::initialChargeGateFactor;
                } else {
                    Qginit = widen<TL>(qgi);
                }
            } else {
                Qginit = widen<TL>(qgi) + offsetArea() * offsetRoot();
            }
        } else {
            [[maybe_unused]] const double area = offsetArea();
            const double c = P.feCoeffP();
            double x;
            if constexpr (L.pol == InitialChargeLaw::WeightedCoeff) {
                x = L.c * c + slot(S.pInit);
            } else if constexpr (L.pol == InitialChargeLaw::CoeffPlus) {
                x = c + slot(S.pInit);
            } else if constexpr (L.pol == InitialChargeLaw::CoeffMinus) {
                x = slot(S.pInit) - c;
            } else if constexpr (L.pol == InitialChargeLaw::Initial) {
                x = slot(S.pInit);
            } else if constexpr (L.pol == InitialChargeLaw::CoeffLess) {
                x = c - slot(S.pInit);
            } else if constexpr (L.pol == InitialChargeLaw::ZeroCoeff) {
                x = 0.0 * c;
            } else {
                x = c;
            }
            if constexpr (L.form == InitialChargeLaw::AddCharge) {
                Qginit = area * x + widen<TL>(qgi);
            } else if constexpr (L.form == InitialChargeLaw::ZeroCharge) {
                Qginit = 0.0 * widen<TL>(qgi) + area * x;
            } else if constexpr (L.form == InitialChargeLaw::AreaOnly) {
                Qginit = TL(area * x);
            } else {
                Qginit = TL(x);
            }
        }
        put(S.Qginit, Qginit);
    }
    // At every other load the offset is the value its slot holds.
    void heldInitialCharge() {
        static_assert(S.Qginit >= 0, "a frame without Qginit has no initial-step statement");
        Qginit = TL(slot(S.Qginit));
    }

    // Net charge, polarisation and field from the integral's value.
    void polarisation(const TL &integral) { layerField(widen<TL>(qgi) - Qginit + integral); }
    // ... in a frame without Qginit: Qgnet := integral*w + qgi with the
    // weight w, or integral + qgi without one.
    void polarisationWithoutOffset(const TL &integral, std::optional<double> w) {
        if (w) {
            layerField(integral * *w + widen<TL>(qgi));
        } else {
            layerField(integral + widen<TL>(qgi));
        }
    }

    // The net charge of a layer driven by the gate charge in the build's
    // form, the integral's value y added with the record's weight (on y's
    // column only: a partial of the rest keeps its sign).
    TL layerNetCharge(const TL &integral) const {
        const TL q = widen<TL>(qgi);
        TL net;
        if constexpr (B::netCharge == NetCharge::Difference) {
            net = q - Qginit;
        } else {
            net = -0.0 * Qginit + q;
        }
        if constexpr (B::netChargeIntegralWeight.has_value()) {
            return ownColumnsSum(integral * *B::netChargeIntegralWeight, net);
        } else {
            return ownColumnsSum(integral, net);
        }
    }

    // The polarisation of the net charge Qgnet, the field E(P) and
    // Vfe = E(P)*feThick, returned. U is the number type of E(P) and Vfe:
    // double where they are only kept, TL where a branch row loads Vfe with
    // its derivatives (against the nodes and the integral).
    template <class U = double>
    U layerField(const TL &qgnet) {
        Qgnet = qgnet;
        put(S.Qgnet, Qgnet);
        pol = Qgnet / feArea();
        put(S.pol, pol);
        U p;
        if constexpr (is_dual_v<U>) {
            p = pol;
        } else {
            p = val(pol);
        }
        const double feA = slot(S.feA), feB = slot(S.feB), feC = slot(S.feC), feD = slot(S.feD);
        U feE;
        if constexpr (B::fieldLaw == FieldLaw::Powers) {
            const double p3 = ipow(val(pol), 3);
            put(S.pol3, p3);
            put(S.pol4, p3 * val(pol));
            feE = 2.0 * feA * p + 4.0 * feB * ipow(p, 3) + 6.0 * feC * ipow(p, 5) + 8.0 * feD * ipow(p, 7);
        } else {
            const U p3 = ipow(p, 3);
            put(S.pol3, p3);
            const U p4 = p3 * p;
            put(S.pol4, p4);
            feE = (((feA + feA) * p + (4.0 * feB) * p3) + p * (((6.0 * feC) * p3) * p)) + p3 * (p4 * (8.0 * feD));
        }
        put(S.feE, feE);
        U vFe = feE * P.feThick();
        static_assert(B::initialVoltage == InitialVoltage::None || S.vFeInit >= 0,
                      "an initial voltage in the layer voltage needs its slot");
        if constexpr (B::initialVoltage == InitialVoltage::Added) {
            vFe = vFe + slot(S.vFeInit);
        } else if constexpr (B::initialVoltage == InitialVoltage::ZeroWeighted) {
            vFe = vFe + 0.0 * slot(S.vFeInit);
        }
        put(S.vFe, vFe);
        return vFe;
    }

    // --- frames with the integrator node idum ------------------------------

    // The leakage sum of the inner gate at gfe in the form F:
    //   Subtracted      V(g, gfe)/leakRes + ((-V(gfe, si))/leakRes - V(gfe, di)/leakRes)
    //   Halved          V(g, gfe)/leakRes + ((V(gfe, di)*-0.5)/leakRes + (V(gfe, si)*-0.5)/leakRes)
    //   MainLessHalves  (V(g, gfe)/leakRes - (0.5*V(gfe, di))/leakRes) - (0.5*V(gfe, si))/leakRes
    // with, where given, a weight of the bracket of the first two forms;
    // kept in its slot where the build has one. The voltages are node
    // differences without the polarity (seeded on their pair columns in a
    // full load that loads the sum).
    template <InnerGateTerms F, class U>
    U innerGateLeak(const U &gPair, const U &gfeSi, const U &gfeDi, std::optional<double> bracketWeight = {}) const {
        const double R = P.leakRes();
        U sum;
        if constexpr (F == InnerGateTerms::MainLessHalves) {
            sum = (gPair / R - (0.5 * gfeDi) / R) - (0.5 * gfeSi) / R;
        } else {
            U inner;
            if constexpr (F == InnerGateTerms::Subtracted) {
                inner = (-gfeSi) / R - gfeDi / R;
            } else {
                inner = (gfeDi * -0.5) / R + (gfeSi * -0.5) / R;
            }
            if (bracketWeight) inner = *bracketWeight * inner;
            sum = gPair / R + inner;
        }
        put(S.ileak, sum);
        return sum;
    }

    // The layer's net charge in a frame with the integrator node: qgi plus
    // V(idum), weighted where the record gives a weight (`idumChargeWeight`).
    TL idumNetCharge(const TL &vIdum) const {
        if constexpr (B::idumChargeWeight.has_value()) {
            return widen<TL>(qgi) + vIdum * *B::idumChargeWeight;
        } else {
            return widen<TL>(qgi) + vIdum;
        }
    }

    // Flow mode of the g-gfe branch, before the time derivative is set.
    void flowLayer(double vGPair) {
        const double feA = slot(S.feA), feB = slot(S.feB), feC = slot(S.feC), feD = slot(S.feD);
        const double t = P.feThick();
        // Core form; the grouping ((12*feB)*P)*P agrees with it to rounding.
        feGain = 1.0 / (t * (2.0 * feA + 12.0 * feB * ipow(pol, 2) + 30.0 * feC * ipow(pol, 4) +
                             56.0 * feD * ipow(pol, 6)));
        put(S.feGain, feGain);
        const double field = vGPair / t;
        put(S.feField, field);
        const double gW = P.gateWidth();
        put(S.iTun, gW * slot(S.leff) * P.tunnelA() * field * std::fabs(field) *
                        std::exp(-P.tunnelB() / std::fabs(field + 1e-20)));
    }

    // Flow-mode branch value from the time derivative of V(g) - V(gfe), with
    // the frame's weight of the leakage term (V(g) - V(gfe))/leakRes. A
    // frame stating the sum as (feArea*feGain)*ddt + ... keeps this grouping.
    void flowBranchValue(const TL &ddtVal, double leakWeight) {
        branchValue = ddtVal * (P.gateLength() - P.lengthReduction()) * 1e-4 * P.gateWidth() * feGain +
                      V.gPair * leakWeight / P.leakRes();
    }

    // The layer's charge (feArea*feGain)*(V(g) - V(gfe)), for a frame whose
    // time derivative takes it as its argument: its partials against the
    // nodes and the integral come through the polarisation, that against
    // the pair is feArea*feGain.
    TL layerCharge() const { return feArea() * feGain * V.gPair; }
    // The charge of a linear layer capacitance of 1e-12 per unit area,
    // (feArea*1e-12)*(V(g) - V(gfe)), for a frame whose time derivative
    // takes it: its only partial is against the pair, feArea*1e-12.
    TL linearLayerCharge() const { return feArea() * 1e-12 * V.gPair; }
    // Flow-mode branch value of such a frame: the charge's time derivative
    // plus the weighted leakage term, added to each other first.
    void chargeFlowBranchValue(const TL &ddtVal, double leakWeight) {
        branchValue = ddtVal + V.gPair * leakWeight / P.leakRes();
    }

    // Potential mode: the layer field is a held parameter-only zero.
    void potentialLayer() {
        if (inv) {
            put(S.feField, 0.0);
            held[H.feField] = 0.0;
        } else {
            put(S.feField, held[H.feField]);
        }
        branchValue = TL(0.0);
    }
};

}  // namespace vkr::fet
