// Tunnelling transistor frames that load no gate charge.
//
//   DsFrame      drain-source builds: the b-ground branch and the drain
//                current on d-s, 11 stamps; the gate node gets nothing.
//   GroundFrame  the b-ground branch alone, 7 stamps: the whole model is
//                evaluated, but only node b is driven.
//
// Both keep the core's 122 variables and save no operator-state slots. The
// 118-variable build without gate charges (v118_frame.h) shares their load.
#pragma once

#include <array>
#include <cstdint>

#include "remap.h"
#include "tfet_frames.h"

namespace vkr::tfet {

// Rows a frame without gate charges loads besides the b-ground branch.
struct StaticRows {
    bool drain = true;         // the drain current on d-s
    bool gateRows = false;     // zero static rows on g-s and g-d
    bool leadingCmin = false;  // "cmin" queried before the solution is read
};

inline constexpr Layout kCoreLayout = identityLayout();

// Simulator parameters held from finalize: the closing queries, after a
// leading "cmin" where the build makes one.
inline constexpr std::array<const char *, 3> kClosingSimParams{"gmin", "gdev", "cmin"};
inline constexpr std::array<const char *, 4> kLeadingCminSimParams{"cmin", "gmin", "gdev", "cmin"};
template <bool LeadingCmin>
constexpr auto simParamsOf() {
    if constexpr (LeadingCmin)
        return kLeadingCminSimParams;
    else
        return kClosingSimParams;
}

// The leading "cmin" query (default 1e-19) into the "cmin" slot.
template <class C>
void leadingCmin(C &c) {
    c.rv(rvCmin) = simEntry(c, 0)->valueFn(c.inst, 1e-19);
}

// The closing queries from held entry k0 on: "gmin" (default 1e-12), "gdev"
// (default the "gmin" value), "cmin" (default 0.0).
template <class C>
void closingSimParams(C &c, int k0) {
    c.rv(rvGdev) = simEntry(c, k0)->valueFn(c.inst, 1e-12);
    c.rv(rvGdev) = simEntry(c, k0 + 1)->valueFn(c.inst, c.rv(rvGdev));
    c.rv(rvCmin) = simEntry(c, k0 + 2)->valueFn(c.inst, 0.0);
}

// One load of a frame without gate charges: the core's evaluation, then node
// b, the drain current and the zero gate rows as the frame has them; the
// template adds the b-ground branch terms, the multiplicity and the batches.
template <class Fr, class T, class C>
void loadStatic(C &c) {
    constexpr StaticRows R = Fr::kRows;
    if constexpr (R.leadingCmin) leadingCmin(c);
    const Bias<T> bias = orient<T>(c, [&](int t) { return c.get(tm::port(t)); });
    const Result<T> r = evaluate<T>(c, Fr::kBuild, bias);
    c.rhs(0) += r.nodeB;
    if constexpr (R.drain) c.rhs(Fr::rDS) += r.ids;
    if constexpr (R.gateRows) {
        c.rhs(Fr::rGS) += 0.0;
        c.rhs(Fr::rGD) += 0.0;
    }
    closingSimParams(c, R.leadingCmin ? 1 : 0);
}

// What the frames without gate charges share (Fr: the frame itself).
template <class Fr, Build B, StaticRows R, const Layout &L>
struct StaticShape : Shape<B> {
    static_assert(layoutValid(L));
    static constexpr StaticRows kRows = R;
    static constexpr int numRV = L.numRV;
    static constexpr auto kSimParams = simParamsOf<R.leadingCmin>();
    static constexpr int kOpStates = 0;  // the saved state has no operator-state slots
    static constexpr int numHeld = kCacheSize + static_cast<int>(kSimParams.size());
    static constexpr std::array<tm::Column, 5> columns{{{vG}, {vS}, {vD}, {vB}, {vBr}}};

    template <class T, class F>
    static void evaluate(F &f) {
        auto c = remapped<L>(f);
        loadStatic<Fr, T>(c);
    }
};

template <Build B, bool LeadingCmin>
struct DsFrame : StaticShape<DsFrame<B, LeadingCmin>, B, StaticRows{true, false, LeadingCmin}, kCoreLayout> {
    using S = Shape<B>;
    enum : uint8_t { rDS = 1, rNodeB = 2 };
    static constexpr std::array<tm::BranchSpec, 2> branches{{S::groundBranch(rNodeB), S::dsBranch}};
    static constexpr int numShared = 5;
    static constexpr std::array<tm::RhsStamp, 3> staticRhs{
        {{vBr, tm::none, S::kRowFlag}, {vD, vS, 1}, {vB, tm::none, 0}}};
    static constexpr std::array<uint8_t, 3> staticRhsOrder{0, 2, 1};
    static constexpr auto staticJac = S::staticJacOf(rDS, rNodeB);
};

template <Build B>
struct GroundFrame : StaticShape<GroundFrame<B>, B, StaticRows{false, false, false}, kCoreLayout> {
    using S = Shape<B>;
    enum : uint8_t { rNodeB = 1 };
    static constexpr std::array<tm::BranchSpec, 1> branches{{S::groundBranch(rNodeB)}};
    static constexpr int numShared = 4;
    static constexpr std::array<tm::RhsStamp, 2> staticRhs{{{vBr, tm::none, S::kRowFlag}, {vB, tm::none, 0}}};
    // The branch row against g, s, d; node b against the branch current; the
    // branch row against b. Requested row/b, d, g, s, then node b.
    static constexpr std::array<tm::JacStamp, 5> staticJac{
        {{0, cG, S::kRowFlag}, {0, cS, S::kRowFlag}, {0, cD, S::kRowFlag}, {rNodeB, cBr, 0}, {0, cB, 0}}};
    static constexpr std::array<uint8_t, 5> staticJacOrder{4, 2, 0, 1, 3};
};

}  // namespace vkr::tfet
