// Ferroelectric transistor (family A): the record vocabulary. The forms of
// statements that builds state as data (laws, triggers, charges, field and
// row forms) and the reference build's record, FetReference, from which
// every build's record derives.
#pragma once

#include <cstdint>
#include <optional>

#include "fet_rv_slots.h"

namespace vkr::fet {

// The forms of the leakage sum of the inner gate (Core::innerGateLeak).
enum class InnerGateTerms : uint8_t { Subtracted, Halved, MainLessHalves };

// The radicand of the root r in the initial-step offset t*r.
enum class OffsetRoot : uint8_t {
    ZeroField,  // (-0.5*feA)/feB: r is the non-zero zero-field polarisation
    ZeroSlope,  // (feA/-6.0)/feB: r is where the law's slope vanishes
    None,       // no offset term: Qginit := qgi, no root taken
};

// ---------------------------------------------------------------------------
// Forms of the gate-layer statements that builds state as data.
// ---------------------------------------------------------------------------

// The layer's initial polarisation pInit, set by the parameter-only pass.
struct PolarisationLaw {
    enum Kind : uint8_t {
        Scaled,       // k*feCoeffP
        Zero,         // the constant +0.0 (feCoeffP not read)
        Negated,      // -feCoeffP, a change of sign (NaN's sign bit too)
        Root,         // sqrt((-0.5*feA)/feB) of this pass's coefficients:
                      // the zero-field polarisation, +sqrt(2)*|feCoeffP|
        NegatedRoot,  // -sqrt((-0.5*feA)/feB)
    };
    Kind kind;
    double k;
};

// The gate-charge offset Qginit of the initial-step statement (a constant
// one is the record's initialChargeConstant). X is one of the polarisations
// below (pInit as the last parameter-only pass stored it); A the area
// ((gateLength - lengthReduction)*f)*gateWidth with the record's
// initialChargeArea f (1e-4 in the layers driven by the gate charge: the
// layer's area).
struct InitialChargeLaw {
    enum Form : uint8_t {
        Root,        // qgi + t*r (initialChargeArea, ...ZeroWeight, ...Root)
        AddCharge,   // A*X + qgi, with qgi's derivatives
        ZeroCharge,  // 0.0*qgi + A*X, with 0.0 times qgi's derivatives
        AreaOnly,    // A*X: no gate charge read, no derivatives
        Alone,       // X itself: no area, no gate charge, no derivatives
    };
    enum Polarisation : uint8_t {
        WeightedCoeff,  // c*feCoeffP + pInit
        CoeffPlus,      // feCoeffP + pInit
        CoeffMinus,     // pInit - feCoeffP
        Initial,        // pInit alone
        CoeffLess,      // feCoeffP - pInit
        ZeroCoeff,      // 0.0*feCoeffP (pInit not read)
        Coeff,          // feCoeffP alone
    };
    Form form;
    Polarisation pol;
    double c;
};

// What runs the initial-step statement of Qginit.
enum class OffsetTrigger : uint8_t {
    Event,          // the initial-step event signals
    ParameterOnly,  // the load runs the parameter-only statements
    AnalysisMask,   // the running analysis shares a bit with the trigger mask
    EveryLoad,      // every load: no event, no test
    None,           // no Qginit: no statement
};

// The net charge of a layer driven by the gate charge, y being the
// integral's value (weighted by the record's netChargeIntegralWeight).
enum class NetCharge : uint8_t {
    Difference,          // y*w + (qgi - Qginit)
    ZeroWeightedOffset,  // y*w + ((-0.0*Qginit) + qgi)
};

// How the field law E(P) = 2aP + 4bP^3 + 6cP^5 + 8dP^7 is written.
enum class FieldLaw : uint8_t {
    Powers,    // ((2a)*P + (4b)*P^3) + (6c)*P^5 + (8d)*P^7, powers x*(x*...)
    Products,  // (((a+a)*P + (4b)*P3) + P*(((6c)*P3)*P)) + P3*(P4*(8d)),
               // P3 = P*(P*P), P4 = P3*P kept as numbers of the layer
};

// The value the charge port's branch (qin to ground) carries.
enum class QinRow : uint8_t {
    ChargePerArea,  // qgi/feArea
    Charge,         // qgi itself
    Polarisation,   // the layer's polarisation Qgnet/feArea, with its partial
                    // against the integral's variable (one Jacobian entry more)
};

// The initial voltage vFeInit in the layer voltage E*feThick.
enum class InitialVoltage : uint8_t {
    None,          // Vfe = E*feThick
    Added,         // Vfe = E*feThick + vFeInit
    ZeroWeighted,  // Vfe = E*feThick + 0.0*vFeInit (NaN for a non-finite vFeInit)
};

// Law factors -3*sqrt(3)/4 and 3*sqrt(3)/8 as the builds state them: with
// them feCoeffP is a zero of the field law, and the second factor is minus
// half the first.
inline constexpr double kLawAZeroAtCoeffP = -1.299038105676658, kLawBZeroAtCoeffP = 0.649519052838329;

// The charges with overlap less the added-capacitance part of it (A125's
// primed charges): the gate charge qgi that drives a layer without that
// part.
template <class E>
void chargesLessAddedOverlap(E &e) {
    const double gW = e.P.gateWidth();
    const double cAdd = e.P.overlapCapAdd();
    e.qsi = e.qs + gW * ((e.V.gfe - e.V.si) * cAdd);
    e.qdi = (e.V.gfe - e.V.di) * cAdd * gW + e.qd;
}

// ---------------------------------------------------------------------------
// The reference build's hooks and constants. A build derives from it (or from
// another build) and redefines what it edits.
// ---------------------------------------------------------------------------
struct FetReference {
    static constexpr RvSlots slots = kReferenceSlots;
    static constexpr int rvCount = kReferenceRvCount;
    static constexpr HeldSlots heldSlots = kReferenceHeld;

    // The initial-step statement of the gate-charge offset:
    //   t := ((gateLength - lengthReduction)*f)*gateWidth;
    //   t := t*w                       (with a zero weight w, -0.0 or +0.0)
    //   Qginit := qgi + t*sqrt(radicand)
    // (Qginit := qgi with OffsetRoot::None).
    static constexpr double initialChargeArea = -0.0001;  // f
    static constexpr std::optional<double> initialChargeZeroWeight{};
    static constexpr OffsetRoot initialChargeRoot = OffsetRoot::ZeroField;
    // With a held copy of Qginit (heldSlots.Qginit >= 0): its parameter-only
    // value is the offset r*t (true) or 0 (false).
    static constexpr bool parameterOnlyOffset = false;
    // The initial-step statement as a constant instead: Qginit := c, which
    // depends on no solution variable.
    static constexpr std::optional<double> initialChargeConstant{};
    // With OffsetRoot::None, the gate charge scaled: Qginit := qgi*k, with
    // k times qgi's derivatives.
    static constexpr std::optional<double> initialChargeGateFactor{};

    // Weight of the leakage integrand's node-pair terms
    // (V(gfe)-V(si))*-0.5/leakRes + (V(gfe)-V(di))*-0.5/leakRes; none: they
    // enter unweighted.
    static constexpr std::optional<double> leakPairWeight = 0.0;

    // The source line the registration entry's null-descriptor assertion
    // reports (0: the template's own); a build whose line differs sets it.
    static constexpr int nullDescriptorLine = 0;

    // The eleven exponentials of the channel and charges through the
    // runtime's guarded exponential (builds of the newer release).
    static constexpr bool guardedExp = false;

    // Factors of the layer's polynomial coefficients and the law's form:
    //   feA = (lawA*feCoeffE)/feCoeffP, feB = (lawB*feCoeffE)/feCoeffP^3.
    static constexpr double feLawA = -0.75, feLawB = 0.1875;
    static constexpr FieldLaw fieldLaw = FieldLaw::Powers;
    static constexpr InitialVoltage initialVoltage = InitialVoltage::None;

    // Frames that keep the initial polarisation (pInit) and drive the layer
    // by the gate charge read the records below.
    static constexpr PolarisationLaw initialPolarisation = {PolarisationLaw::Scaled, 0.67};
    static constexpr InitialChargeLaw initialChargeLaw = {InitialChargeLaw::Root, InitialChargeLaw::WeightedCoeff, 0.0};
    static constexpr NetCharge netCharge = NetCharge::Difference;
    static constexpr QinRow qinRow = QinRow::ChargePerArea;

    // Reactive residuals of the branches si-b, di-b, gfe-b: the charges with
    // overlap (qs, qd, qg), or the primed charges (qsi, qdi, qgi).
    static constexpr bool loadsPrimedCharges = false;

    // The charges without overlap, which also give the gate charge that
    // feeds the ferroelectric layer.
    template <class E>
    static void primedCharges(E &e) {
        const double gW = e.P.gateWidth();
        e.qsi = -gW * (e.qchS + e.qfS);
        e.qdi = -gW * (e.qchD + e.qfD);
    }
};

}  // namespace vkr::fet
