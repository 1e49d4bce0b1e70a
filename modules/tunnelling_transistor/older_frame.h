// The older form of the tunnelling transistor: a shorter parameter block
// (P0..P27), 115 real variables, and an effective gate voltage
// vge = k·vgs + offset with the coupling k = Cg/(q·Nt + Cg) of the gate
// capacitance Cg and the trap charge. vge takes the place of vgs in the three
// analog functions and in the gate charge; the gate charge, softplus without
// cut, sits wholly on g-d, beside the host's "cmin" and a linear gate
// capacitance on both gate pairs; node b shows the band-to-band window.
//
//   OlderFrame    gate pairs g-d and g-s: 20 stamps, 4 operator-state slots.
//   OlderGdFrame  without the linear capacitance (one parameter and two
//                 variables fewer) and without the g-s pair: GdCapFrame's
//                 17 stamps, 2 operator-state slots.
//
// The older form's functions bind shorter argument lists (tables below, by
// core slot) and run the core's function bodies through the slot layout of
// this form: elecfield without the mobile charge, series capacitance and psi
// copy, tatcurrent with the lifetime factor as its time input, btbtcurrent
// with its own half band gap in place of the core's input.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "ds_frame.h"
#include "remap.h"
#include "tfet_frames.h"

namespace vkr::tfet {

// ---------------------------------------------------------------------------
// Layouts
// ---------------------------------------------------------------------------

// The form's own variables, in its own slots (the same in both layouts).
enum OlderSlot : int {
    olCg = 0,          // gate capacitance (P9·3.9)/P24
    olTrapCharge = 1,  // P18·q
    olVge = 7,         // effective gate voltage
    olEfLocal0 = 13,   // elecfield locals 13, 14, 15: zeroed, never assigned
    olEfOut85 = 85,    // elecfield output, never assigned
    olEfOut90 = 90,    // elecfield output, 0.0
    olCoupling = 91,   // k
    olQlinD = 106,     // P27·P3·(V(g) − V(d)) (OlderFrame only)
    olQlinS = 107,     // P27·P3·(V(g) − V(s))
};

// (own slot, core slot) of B156. Slot 79, btbtcurrent's own half band gap,
// also serves where the core reads its half-band-gap input; slot 49 holds
// both copies of the lower window edge.
inline constexpr auto kOlderSlots = std::to_array<std::pair<int, int>>({
    {2, rvOccupancy}, {3, rvVds}, {4, rvVgd}, {5, rvModeGD}, {6, rvVgs}, {8, rvModeGS},
    {9, efEmag}, {10, efE}, {11, efRet}, {12, efCox}, {16, efEg}, {17, efLambda}, {18, efP14},
    {19, efMass}, {20, efNt}, {21, efV0}, {22, efW}, {23, efKd}, {24, efM}, {25, efT}, {26, efVds},
    {27, efVgd}, {28, efVgs},
    {29, tatRet}, {30, tatS}, {31, tatF}, {32, tatN}, {33, tatEt}, {34, tatC11}, {35, tatR},
    {36, tatK}, {37, tatMass}, {38, tatNi}, {39, tatTau}, {40, tatT}, {41, tatUnused}, {42, tatVds},
    {43, tatVgd}, {44, tatVgs}, {45, tatW},
    {46, btRet}, {47, btWt}, {48, btWs}, {49, btE1}, {49, btE1b}, {50, btE2}, {51, btG}, {52, btKT},
    {53, btP}, {54, btA}, {55, btB}, {56, btDelta}, {57, btF}, {58, btEg}, {59, btF2}, {60, btOcc},
    {61, btR1}, {62, btPhi}, {63, btPhiW}, {64, btLambda}, {65, btEd}, {66, btEs}, {67, btDE},
    {68, btPsi}, {69, btPsi2}, {70, btR2}, {71, btT}, {72, btThick}, {73, btSigma}, {74, btKT3},
    {75, btVds}, {76, btVgd}, {77, btVgs}, {78, btEc}, {79, btEh2}, {79, btEh}, {80, btEcPlus},
    {81, btW},
    {82, rvGenA}, {83, rvGenB}, {84, rvBtRet}, {86, rvMode}, {87, rvEmag}, {88, rvEfRet},
    {89, rvHalfGap2}, {92, rvZ}, {93, rvTrapLevel}, {94, rvTempCoeff}, {95, rvIbtbt}, {96, rvItat},
    {97, rvLambda}, {98, rvMass}, {99, rvCmin}, {100, rvGdev}, {102, rvNi}, {104, rvPsi}, {105, rvQg},
    {108, rvCg}, {109, rvTatRet}, {110, rvTatK}, {111, rvLifetime}, {112, rvSigma}, {113, rvVth},
    {114, rvVthermal},
});
// (own position, core position) of B156's real parameters.
inline constexpr auto kOlderParams = std::to_array<std::pair<int, int>>({
    {0, 0}, {2, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 11}, {11, 12}, {12, 14},
    {13, 15}, {14, 16}, {18, 22}, {19, 24}, {20, 25}, {21, 26}, {22, 30}, {23, 31}, {24, 32},
    {25, 33}, {27, 35},
});

inline constexpr Layout kLayoutOlder = pairedLayout(115, kOlderSlots, kOlderParams);

// Without the linear capacitance: its parameter P3 and the two linear charges
// (slots 106, 107) are gone; the positions and slots above them move down.
constexpr Layout withoutLinearCap(Layout l) {
    l.numRV -= 2;
    for (auto &s : l.slot)
        if (s >= olQlinS + 1) s = static_cast<int16_t>(s - 2);
    for (auto &p : l.param)
        if (p >= 4) p = static_cast<int8_t>(p - 1);
    return l;
}
inline constexpr Layout kLayoutOlderGd = withoutLinearCap(kLayoutOlder);

static_assert(layoutValid(kLayoutOlder) && layoutValid(kLayoutOlderGd));
static_assert(kLayoutOlder.slot[rvQg] == 105 && kLayoutOlder.slot[btEh] == 79 &&
              kLayoutOlder.slot[btE1b] == 49 && kLayoutOlder.slot[efCt] == -1 &&
              kLayoutOlder.slot[rvVthermal] == 114 && kLayoutOlder.param[35] == 27);
static_assert(kLayoutOlderGd.slot[rvCg] == 106 && kLayoutOlderGd.slot[rvVthermal] == 112 &&
              kLayoutOlderGd.param[35] == 26 && kLayoutOlderGd.param[31] == 22);

// ---------------------------------------------------------------------------
// Argument lists
// ---------------------------------------------------------------------------

// A parameter-only input of an analog function: core slot := parameter,
// slot, the form's own slot or zero.
struct Input {
    enum Kind : uint8_t { Param, Slot, Own, Zero };
    uint8_t slot;
    Kind kind;
    uint8_t from = 0;
};

inline constexpr std::array<Input, 10> kOlderFieldInputs{{
    {efCox, Input::Own, olCg}, {efEg, Input::Param, 6}, {efLambda, Input::Slot, rvLambda},
    {efP14, Input::Param, 14}, {efMass, Input::Slot, rvMass}, {efNt, Input::Param, 22},
    {efV0, Input::Param, 24}, {efKd, Input::Param, 25}, {efM, Input::Param, 30},
    {efT, Input::Param, 31},
}};
inline constexpr std::array<Input, 9> kOlderTatInputs{{
    {tatS, Input::Param, 5}, {tatEt, Input::Slot, rvTrapLevel}, {tatC11, Input::Param, 11},
    {tatMass, Input::Slot, rvMass}, {tatNi, Input::Slot, rvNi}, {tatTau, Input::Slot, rvLifetime},
    {tatT, Input::Param, 31}, {tatW, Input::Param, 35}, {tatUnused, Input::Zero},
}};
inline constexpr std::array<Input, 9> kOlderBtbtInputs{{
    {btA, Input::Slot, rvGenA}, {btB, Input::Slot, rvGenB}, {btDelta, Input::Param, 4},
    {btEg, Input::Param, 6}, {btLambda, Input::Slot, rvLambda}, {btT, Input::Param, 31},
    {btThick, Input::Param, 33}, {btSigma, Input::Slot, rvSigma}, {btW, Input::Param, 35},
}};

// Binds the parameter-only inputs (only while the flag is set).
template <class C, size_t N>
void bindInputs(C &c, const std::array<Input, N> &inputs) {
    if (!c.invar()) return;
    for (const Input &in : inputs) {
        switch (in.kind) {
            case Input::Param: c.rv(in.slot) = c.p(in.from); break;
            case Input::Slot: c.rv(in.slot) = c.rv(in.from); break;
            case Input::Own: c.rv(in.slot) = c.own().rv(in.from); break;
            case Input::Zero: c.rv(in.slot) = 0.0; break;
        }
    }
}

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

// The edits of one older-form build beyond its topology.
struct OlderEdits {
    double chargeUnit = 1.0;   // factor of the gate-charge scale
    bool zeroResults = false;  // each function first zeroes the variables its results go to
};

template <class T>
struct OlderFunctions {
    Field<T> fld;
    T itat;
    Btbt<T> bt;
};

// The three analog functions on the oriented bias, vge in place of vgs.
template <class T, class C>
OlderFunctions<T> olderFunctions(C &c, const Build &b, const OlderEdits &e, const Bias<T> &bias,
                                 const T &vge) {
    auto &own = c.own();
    OlderFunctions<T> r;

    c.rv(efVgs) = val(vge);
    c.rv(efVgd) = val(bias.vgd);
    c.rv(efVds) = val(bias.vds);
    bindInputs(c, kOlderFieldInputs);
    for (int k = 0; k < 3; ++k) cachedZero(own, k, olEfLocal0 + k);
    cachedZero(c, 3, efW);
    if (e.zeroResults) {
        if (c.invar()) own.rv(olEfOut85) = 0.0;
        for (int s : {rvEmag, rvPsi, rvVth}) c.rv(s) = 0.0;
        own.rv(olEfOut90) = 0.0;
    }
    r.fld = elecfieldBody<T>(c, b, vge, bias.vds);
    if (c.invar() || e.zeroResults) own.rv(olEfOut90) = 0.0;
    c.rv(rvEfRet) = c.rv(efRet);

    c.rv(tatVgs) = val(vge);
    c.rv(tatVgd) = val(bias.vgd);
    c.rv(tatVds) = val(bias.vds);
    c.rv(tatF) = val(r.fld.emag);
    bindInputs(c, kOlderTatInputs);
    if (e.zeroResults) c.rv(rvItat) = c.rv(rvTatK) = 0.0;
    r.itat = tatcurrentBody<T>(c, b, bias.vds, r.fld.emag);
    c.rv(rvTatRet) = c.rv(tatRet);

    c.rv(btF) = val(r.fld.emag);
    c.rv(btPsi) = val(r.fld.psi);
    c.rv(btVds) = val(bias.vds);
    c.rv(btVgd) = val(bias.vgd);
    c.rv(btVgs) = val(vge);
    bindInputs(c, kOlderBtbtInputs);
    if (e.zeroResults) c.rv(rvOccupancy) = c.rv(rvIbtbt) = 0.0;
    r.bt = btbtcurrentBody<T>(c, b, bias.vds, r.fld.emag, r.fld.psi);
    c.rv(rvBtRet) = c.rv(btRet);
    return r;
}

template <class Fr, class T, class F>
void loadOlder(F &f) {
    constexpr Build B = Fr::kBuild;
    constexpr OlderEdits E = Fr::kEdits;
    auto c = remapped<Fr::kLayout>(f);
    const double I0 = static_cast<double>(c.ip(0));
    const double kT = kBoltzmannOverQ * c.p(31);

    leadingCmin(c);
    const Bias<T> bias = orient<T>(c, [&](int t) { return c.get(tm::port(t)); });
    if (c.invar()) {
        f.rv(olCg) = (c.p(9) * 3.9) / c.p(32);
        f.rv(olTrapCharge) = c.p(22) * kCharge;
        f.rv(olCoupling) = f.rv(olCg) / (f.rv(olTrapCharge) + f.rv(olCg));
    }
    const T vge = bias.vgs * f.rv(olCoupling) + f.p(Fr::kVgeOffset);
    f.rv(olVge) = val(vge);
    parameterBlock(c);
    const OlderFunctions<T> fn = olderFunctions<T>(c, B, E, bias, vge);

    // Gate charge: softplus of the overdrive of vge, scaled by Q0.
    if (c.invar()) c.rv(rvCg) = I0 * c.p(35) * c.p(14) * f.rv(olCg) * E.chargeUnit * kT;
    const T z = (vge - fn.fld.vth) / kT;
    c.rv(rvZ) = val(z);
    const T qg = gateCharge<T>(c, B, z);

    // Linear gate charges from the node voltages as read, no polarity.
    T qlinS{}, qlinD{};
    if constexpr (Fr::kLinearCap) {
        const double cl = c.p(35) * f.p(Fr::kLinearCapParam);
        const double vg1 = f.get(vG);
        const double vs = f.get(vS);
        qlinS = cl * (f.seed(Fr::cGS, vg1) - vs);
        f.rv(olQlinS) = val(qlinS);
        const double vg2 = f.get(vG);
        const double vd = f.get(vD);
        qlinD = cl * (f.seed(Fr::cGD, vg2) - vd);
        f.rv(olQlinD) = val(qlinD);
    }

    f.rhs(0) += fn.bt.occupancy;
    f.rhs(Fr::rDS) += (I0 * bias.mode) * (fn.bt.ibtbt + fn.itat);
    f.rhs(Fr::rGD) += 0.0;
    if constexpr (Fr::kGsPair) f.rhs(Fr::rGS) += 0.0;
    const double cmin = c.rv(rvCmin);
    {
        const double vg = f.get(vG);
        const double vd = f.get(vD);
        if constexpr (Fr::kLinearCap)
            f.qrhs(Fr::qGD) += cmin * (f.seed(Fr::cGD, vg) - vd) + qg + qlinD;
        else
            f.qrhs(Fr::qGD) += cmin * (f.seed(Fr::cGD, vg) - vd) + qg;
    }
    if constexpr (Fr::kGsPair) {
        const double vg = f.get(vG);
        const double vs = f.get(vS);
        f.qrhs(Fr::qGS) += cmin * (f.seed(Fr::cGS, vg) - vs) + qlinS;
    }
    closingSimParams(c, 1);
}

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

inline const VKR_ExportFunc kOlderExportFuncs[4] = {
    {"absfunc", 1, {}, reinterpret_cast<void *>(&absfuncWrapper)},
    {"btbtcurrent", 16, {}, nullptr},
    {"elecfield", 18, {}, nullptr},
    {"tatcurrent", 14, {}, nullptr},
};

template <class Fr, Build B, OlderEdits E, const Layout &L>
struct OlderShape : Shape<B> {
    static constexpr OlderEdits kEdits = E;
    static constexpr const Layout &kLayout = L;
    static constexpr int numRV = L.numRV;
    static constexpr const VKR_ExportFunc *exportFuncs = kOlderExportFuncs;
    static constexpr auto kSimParams = kLeadingCminSimParams;
    static constexpr int numHeld = kCacheSize + static_cast<int>(kSimParams.size());

    template <class T, class F>
    static void evaluate(F &f) {
        loadOlder<Fr, T>(f);
    }
};

template <Build B, OlderEdits E>
struct OlderFrame : OlderShape<OlderFrame<B, E>, B, E, kLayoutOlder> {
    using S = Shape<B>;
    enum : uint8_t { rDS = 1, rGD = 2, rGS = 3, rNodeB = 4, qGD = 0, qGS = 1, cGD = 5, cGS = 6 };
    static constexpr int numReal = 28;
    static constexpr bool kLinearCap = true, kGsPair = true;
    static constexpr int kLinearCapParam = 3, kVgeOffset = 26;
    static constexpr int kOpStates = 4;

    static constexpr std::array<tm::BranchSpec, 4> branches{
        {S::groundBranch(rNodeB), S::dsBranch, S::gdBranch, S::gsBranch}};
    static constexpr int numShared = 7;
    static constexpr std::array<tm::Column, 7> columns{
        {{vG}, {vS}, {vD}, {vB}, {vBr}, {vG, vD}, {vG, vS}}};
    static constexpr std::array<tm::RhsStamp, 5> staticRhs{
        {{vBr, tm::none, S::kRowFlag}, {vD, vS, 1}, {vG, vD, 0}, {vG, vS, 0}, {vB, tm::none, 0}}};
    static constexpr std::array<uint8_t, 5> staticRhsOrder{0, 4, 1, 2, 3};
    static constexpr std::array<tm::RhsStamp, 2> reactiveRhs{{{vG, vD, 1}, {vG, vS, 0}}};
    static constexpr auto staticJac = S::staticJacOf(rDS, rNodeB);
    static constexpr std::array<tm::JacStamp, 5> reactiveJac{
        {{qGD, cG, 1}, {qGD, cS, 1}, {qGD, cD, 1}, {qGD, cGD, 0}, {qGS, cGS, 0}}};
    static constexpr std::array<uint8_t, 5> reactiveJacOrder{2, 0, 3, 1, 4};
};

// The gate-drain capacitance topology of GdCapFrame (tfet_frames.h).
template <Build B, OlderEdits E>
struct OlderGdFrame : OlderShape<OlderGdFrame<B, E>, B, E, kLayoutOlderGd> {
    using Gd = GdCapFrame<B>;
    enum : uint8_t { rDS = Gd::rDS, rGD = Gd::rGD, rNodeB = Gd::rNodeB, qGD = Gd::qGD, cGD = Gd::cGD };
    static constexpr int numReal = 27;
    static constexpr bool kLinearCap = false, kGsPair = false;
    static constexpr int kVgeOffset = 25;
    static constexpr int kOpStates = Gd::kOpStates;

    static constexpr auto branches = Gd::branches;
    static constexpr int numShared = 6;
    static constexpr auto columns = Gd::columns;
    static constexpr auto staticRhs = Gd::staticRhs;
    static constexpr auto staticRhsOrder = Gd::staticRhsOrder;
    static constexpr auto reactiveRhs = Gd::reactiveRhs;
    static constexpr auto staticJac = Gd::staticJac;
    static constexpr auto reactiveJac = Gd::reactiveJac;
    static constexpr auto reactiveJacOrder = Gd::reactiveJacOrder;
};

}  // namespace vkr::tfet
