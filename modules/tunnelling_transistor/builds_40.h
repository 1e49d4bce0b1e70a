// Tunnelling transistor builds without gate branches, with 118 variables or
// of the older form: each is the reference build B138 plus its edits, on the
// frame of its topology and local state.
#pragma once

#include "ds_frame.h"
#include "older_frame.h"
#include "tfet_builds.h"
#include "v118_frame.h"

namespace vkr::tfet {

namespace edits {
// Both tunnelling currents scaled by 1e6 inside, node b driven to the
// band-to-band window: the drain-source reference B159.
constexpr Build drainSource(Build b) { return scaled(drive(b, NodeB::Occupancy), 1.0); }

// The 118-variable reference B152: btbtcurrent without the window (its
// factor 1.0 while the band edge lies above psi, the logarithmic factor
// divided by a divisor chosen by the sign of the source offset), its field
// input shown in _RV[0], no second psi output, the currents scaled by 1e6,
// the gate charge without the polarity and node b at I0 times it.
constexpr Build var118(Build b) {
    b = scaled(drive(b, NodeB::PolarGateCharge), 1.0);
    b.btbtFactor = BtbtFactor::Switched;
    b.divisorBySign = true;
    b.polarGateScale = false;
    b.copySurfacePotential = false;
    b.occupancyOutputIsField = true;
    return b;
}
// The logarithmic factor at every bias.
constexpr Build logarithmic(Build b) {
    b.btbtFactor = BtbtFactor::Logarithmic;
    return b;
}
// The polarity back in the gate-charge scale; node b at the gate charge.
constexpr Build polarCharge(Build b) {
    b.polarGateScale = true;
    b.nodeB = NodeB::GateCharge;
    return b;
}

// The older form's model edits: node b at the window, the gate charge a
// softplus without cut, no second psi output.
constexpr Build olderForm(Build b) {
    b = uncut(drive(b, NodeB::Occupancy));
    b.copySurfacePotential = false;
    return b;
}
}  // namespace edits

// Drain-source builds.
inline constexpr Build kB159 = drainSource(kB138);
inline constexpr Build kB228 = kB159;                                 // node b alone
inline constexpr Build kB233 = scaled(drive(kB138, NodeB::Occupancy), 0.0);  // Ibtbt weighed by 0.0
inline constexpr Build kB160 = drive(kB138, NodeB::Occupancy);        // without the factors 1e6
inline constexpr Build kB158 = milliScale(uncut(drive(kB138, NodeB::GateCharge)));

// 118-variable builds.
inline constexpr Build kB152 = assertionLine(var118(kB138), 3478);
inline constexpr Build kB232 = scaled(kB152, 0.0);
inline constexpr Build kB155 = assertionLine(logarithmic(kB152), 3459);
inline constexpr Build kB154 = polarCharge(kB155);
inline constexpr Build kB161 = logarithmic(kB152);                   // and no gate charges

// Older-form builds.
inline constexpr Build kB156 = assertionLine(olderForm(kB138), 3280);
inline constexpr Build kB231 = assertionLine(kB156, 3370);
inline constexpr Build kB165 = assertionLine(kB156, 3218);            // also B234
inline constexpr OlderEdits kOlderReference{};
inline constexpr OlderEdits kZeroedResults{.zeroResults = true};      // B231
inline constexpr OlderEdits kCentiCharge{.chargeUnit = 0.01};         // B234

using Frame_B159 = DsFrame<kB159, false>;
using Frame_B228 = GroundFrame<kB228>;
using Frame_B233 = DsFrame<kB233, false>;
using Frame_B160 = DsFrame<kB160, false>;
using Frame_B158 = DsFrame<kB158, true>;

using Frame_B152 = Var118Frame<kB152>;
using Frame_B232 = Var118Frame<kB232>;
using Frame_B154 = Var118Frame<kB154>;
using Frame_B155 = Var118Frame<kB155>;
using Frame_B161 = Var118StaticFrame<kB161>;

using Frame_B156 = OlderFrame<kB156, kOlderReference>;
using Frame_B231 = OlderFrame<kB231, kZeroedResults>;
using Frame_B165 = OlderGdFrame<kB165, kOlderReference>;
using Frame_B234 = OlderGdFrame<kB165, kCentiCharge>;

}  // namespace vkr::tfet
