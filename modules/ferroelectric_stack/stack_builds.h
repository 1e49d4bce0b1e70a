// Ferroelectric-dielectric stack: every build as its reference build plus
// edits. Builds with operators (D235–D256) are edits of D235; the builds
// without operators (D259–D261, D263) are edits of D259.
#pragma once

#include "stack_core.h"

namespace vkr::stack {

// ---------------------------------------------------------------------------
// Builds with the integral and time-derivative operators.
// ---------------------------------------------------------------------------
struct OpsBuild {
    bool initialStepEvent;   // the initial-step event in pEvents[0]
    bool heldQinit;          // Qinit of the parameter-only statements kept for later loads
    int memoryVariables;     // 0; 1: Ileak held (_mem__id33); 2: also Qinit (_mem__id35)
    QinitInvariant qinitInvariant;
    QinitEveryLoad qinitEveryLoad;
    InitialStepArea initialStepArea;
    LayerCharge layerCharge;
    FieldTail fieldTail;
    LeakTerm leakTerm;
    int nullDescriptorLine = 0;  // line the registration's null-descriptor assertion reports (0: the template's)

    constexpr int moduleFlags() const { return 0x400 | (memoryVariables > 0 ? 0x1 : 0x0); }
    // A held integrand depends on no solution variable: no argument list,
    // no integral doublet, no integrand derivative.
    constexpr bool integrandDerivative() const { return memoryVariables == 0; }
};

inline constexpr OpsBuild kD235{
    .initialStepEvent = true,
    .heldQinit = true,
    .memoryVariables = 0,
    .qinitInvariant = QinitInvariant::SigmaArea,
    .qinitEveryLoad = QinitEveryLoad::None,
    .initialStepArea = InitialStepArea::Area,
    .layerCharge = LayerCharge::Reference,
    .fieldTail = FieldTail::NegZeroSigma,
    .leakTerm = LeakTerm::Reference,
};

namespace edits {
// Edits shared by most builds: the integral's share of Qfe and the leakage
// term of the branch current multiplied by zero.
constexpr OpsBuild zeroLeak(OpsBuild b) {
    b.layerCharge = LayerCharge::ZeroIdt;
    b.leakTerm = LeakTerm::Zeroed;
    return b;
}
constexpr OpsBuild qinit(OpsBuild b, QinitInvariant s1) { b.qinitInvariant = s1; return b; }
constexpr OpsBuild step(OpsBuild b, InitialStepArea s3) { b.initialStepArea = s3; return b; }
constexpr OpsBuild charge(OpsBuild b, LayerCharge s4) { b.layerCharge = s4; return b; }
constexpr OpsBuild tail(OpsBuild b, FieldTail s5) { b.fieldTail = s5; return b; }
// Builds without heldQinit: Qinit is only assigned by the initial step.
constexpr OpsBuild noHeldQinit(OpsBuild b) {
    b.heldQinit = false;
    b.qinitInvariant = QinitInvariant::NotFormed;
    return b;
}
// Builds without the initial-step event and without heldQinit.
constexpr OpsBuild noEvent(OpsBuild b) {
    b.initialStepEvent = false;
    b.heldQinit = false;
    return b;
}
// Builds whose integrand is the held leakage current (and, with 2, whose
// remanent charge is held too).
constexpr OpsBuild memory(OpsBuild b, int n, QinitEveryLoad every) {
    b = noEvent(zeroLeak(b));
    b.memoryVariables = n;
    b.qinitInvariant = QinitInvariant::NotFormed;
    b.qinitEveryLoad = every;
    return b;
}
}  // namespace edits

using namespace edits;
using QI = QinitInvariant;
using SA = InitialStepArea;
using FT = FieldTail;
using LC = LayerCharge;

inline constexpr OpsBuild kD236 = charge(step(qinit(zeroLeak(kD235), QI::Zero), SA::AreaNegZero),
                                         LC::NegZeroQinitZeroIdt);
inline constexpr OpsBuild kD237 = step(qinit(zeroLeak(kD235), QI::Zero), SA::AreaNegZero);
inline constexpr OpsBuild kD238 = tail(qinit(zeroLeak(kD235), QI::Zero), FT::SigmaArea);
inline constexpr OpsBuild kD239 = tail(qinit(zeroLeak(kD235), QI::Zero), FT::Sigma);
inline constexpr OpsBuild kD240 = tail(zeroLeak(kD235), FT::None);
inline constexpr OpsBuild kD241 = tail(step(qinit(zeroLeak(kD235), QI::Zero), SA::AreaNeg),
                                       FT::MinusSigma);
inline constexpr OpsBuild kD242 = tail(step(qinit(zeroLeak(kD235), QI::SigmaAreaNeg), SA::AreaNeg),
                                       FT::None);
inline constexpr OpsBuild kD243 = tail(kD235, FT::None);
inline constexpr OpsBuild kD244 = tail(qinit(zeroLeak(kD235), QI::Zero), FT::None);
inline constexpr OpsBuild kD245 = step(noHeldQinit(kD244), SA::AreaZero);
inline constexpr OpsBuild kD246 = step(noHeldQinit(kD244), SA::AreaNegZero);
inline constexpr OpsBuild kD247 = noHeldQinit(kD244);
inline constexpr OpsBuild kD248 = charge(step(noHeldQinit(kD244), SA::AreaNeg),
                                         LC::NegZeroQinitZeroIdt);
inline constexpr OpsBuild kD249 = step(noHeldQinit(kD244), SA::AreaNeg);
inline constexpr OpsBuild kD250 = step(noHeldQinit(kD243), SA::AreaNeg);
inline constexpr OpsBuild kD251 = noEvent(kD235);
inline constexpr OpsBuild kD254 = tail(qinit(zeroLeak(kD251), QI::Zero), FT::Sigma);
inline constexpr OpsBuild kD255 = tail(kD254, FT::SigmaZero);
inline constexpr OpsBuild kD252 = memory(kD235, 1, QinitEveryLoad::SigmaAreaZeroQlin);
inline constexpr OpsBuild kD253 = memory(kD235, 1, QinitEveryLoad::SigmaAreaNegZeroQlin);
inline constexpr OpsBuild kD256 = charge(memory(kD235, 2, QinitEveryLoad::None),
                                         LC::NegZeroQinitZeroIdt);

// ---------------------------------------------------------------------------
// Builds without operators: the layer is a potential branch whose voltage is
// the Landau voltage of Qlin/feArea.
// ---------------------------------------------------------------------------
struct NodeBuild {
    bool integratorNode;   // internal node idum integrating the leakage (D259–D261)
    bool qlinArea;         // Qlin = (V(gfe,s)·dielCapArea)·feArea; else V(gfe,s)·dielCapArea
    bool capacitorLeak;    // (gfe,s) static current (V(gfe,s)·0.0)/leakRes with its Jacobian
    bool seriesResistance; // branch row Ib·leakRes; else (Ib·0.0)·leakRes
    int capacitorReportKind;
    int nullDescriptorLine = 0;  // line the registration's null-descriptor assertion reports (0: the template's)

    constexpr int moduleFlags() const { return 0; }
};

inline constexpr NodeBuild kD259{
    .integratorNode = true,
    .qlinArea = true,
    .capacitorLeak = true,
    .seriesResistance = false,
    .capacitorReportKind = 2,
};

inline constexpr NodeBuild kD260 = [] {
    NodeBuild b = kD259;
    b.qlinArea = false;
    return b;
}();

inline constexpr NodeBuild kD261 = [] {
    NodeBuild b = kD259;
    b.capacitorLeak = false;
    b.seriesResistance = true;
    b.capacitorReportKind = 1;
    return b;
}();

inline constexpr NodeBuild kD263 = [] {
    NodeBuild b = kD259;
    b.integratorNode = false;
    return b;
}();

}  // namespace vkr::stack
