// Slot and parameter layouts of the tunnelling transistor forms whose real
// variables or parameters sit elsewhere than in the 122-variable core.
//
// The model core (tfet_core.h) names every _RV slot and parameter by its
// core position. A Layout tells where each of them lives in a build's own
// record: its _RV index (several core slots may share one; a slot the build
// does not have is "none") and its real-parameter position. Remapped wraps
// the template's evaluation context so that the core's functions run
// unchanged on such a build: rv(i) and p(i) take core positions, everything
// else is passed through.
//
// A core slot the build has none of lands in scratch storage that lives for
// one load: in these forms such slots only ever feed other slots without a
// counterpart (the core's own intermediates that the build does not keep),
// never a kept slot or a loaded value. A core parameter the build has none of
// reads as NaN, so that any leak into a kept value would show.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "tfet_core.h"

namespace vkr::tfet {

inline constexpr int kCoreParams = 36;

struct Layout {
    int numRV = kNumRV;
    std::array<int16_t, kNumRV> slot{};       // build _RV index of each core slot, -1: none
    std::array<int8_t, kCoreParams> param{};  // build position of each core parameter, -1: none
};

// The core's own layout.
constexpr Layout identityLayout() {
    Layout l;
    for (int i = 0; i < kNumRV; ++i) l.slot[i] = static_cast<int16_t>(i);
    for (int i = 0; i < kCoreParams; ++i) l.param[i] = static_cast<int8_t>(i);
    return l;
}

// A layout whose slots are given as (build slot, core slot) pairs and whose
// parameters as (build position, core position) pairs; everything unlisted
// has no counterpart.
template <size_t NS, size_t NP>
constexpr Layout pairedLayout(int numRV, const std::array<std::pair<int, int>, NS> &slots,
                              const std::array<std::pair<int, int>, NP> &params) {
    Layout l;
    l.numRV = numRV;
    l.slot.fill(-1);
    l.param.fill(-1);
    for (const auto &[own, core] : slots) l.slot[core] = static_cast<int16_t>(own);
    for (const auto &[own, core] : params) l.param[core] = static_cast<int8_t>(own);
    return l;
}

// Every place a core slot takes lies inside the build's record.
constexpr bool layoutValid(const Layout &l) {
    for (int i = 0; i < kNumRV; ++i)
        if (l.slot[i] >= l.numRV) return false;
    return true;
}

// The template's evaluation context F, seen through layout L.
template <class F, const Layout &L>
class Remapped {
public:
    using Number = typename F::Number;
    static constexpr bool full = F::full;

    explicit Remapped(F &f) : inst(f.inst), f_(f) {}

    VKR_DeviceInst *const inst;

    double p(int i) const {
        return L.param[i] < 0 ? std::numeric_limits<double>::quiet_NaN() : f_.p(L.param[i]);
    }
    int32_t ip(int i) const { return f_.ip(i); }
    double &rv(int i) { return L.slot[i] < 0 ? scratch_[i] : f_.rv(L.slot[i]); }
    double &held(int k) { return f_.held(k); }
    bool invar() const { return f_.invar(); }
    Number seed(int c, double x) const { return f_.seed(c, x); }
    template <class V>
    double get(V v) const {
        return f_.get(v);
    }
    Number &rhs(int i) { return f_.rhs(i); }
    Number &qrhs(int i) { return f_.qrhs(i); }

    // The build's own record, by its own positions.
    F &own() { return f_; }

private:
    F &f_;
    std::array<double, kNumRV> scratch_{};
};

template <const Layout &L, class F>
Remapped<F, L> remapped(F &f) {
    return Remapped<F, L>(f);
}

}  // namespace vkr::tfet
