// Tunnelling transistor builds: each is the reference build B138 (the core
// builds) or the first capacitance build B133 plus its edits, and selects its
// frame by its record.
#pragma once

#include "tfet_frames.h"

namespace vkr::tfet {

inline constexpr Build kB138{};

namespace edits {
// Every build but B138: stamp flag 1 on the b-ground branch row.
constexpr Build nonlinearRow(Build b) {
    b.branchRowNonlinear = true;
    return b;
}
constexpr Build drive(Build b, NodeB n) {
    b = nonlinearRow(b);
    b.nodeB = n;
    return b;
}
// Both tunnelling currents scaled by 1e6 inside; the drain current weighs Ibtbt.
constexpr Build scaled(Build b, double btbtWeight) {
    b.widthFactor = 1e6;
    b.btbtWeight = btbtWeight;
    return b;
}
constexpr Build uncut(Build b) {
    b.gateChargeCut = false;
    return b;
}
// The line the registration entry's null-descriptor assertion reports.
constexpr Build assertionLine(Build b, int line) {
    b.nullDescriptorLine = line;
    return b;
}
constexpr Build milliScale(Build b) {
    b.gateScale = 0.001;
    return b;
}
constexpr Build capacitance(Build b, GateCap c, ChargeSplit s) {
    b.gateCap = c;
    b.split = s;
    return b;
}
// B229's edits inside btbtcurrent and after elecfield.
constexpr Build sourceLevelWindow(Build b) {
    b.copySurfacePotential = false;
    b.levelFromSource = true;
    b.windowKT = 10.0;
    b.occupancyOutputIsField = true;
    return b;
}
}  // namespace edits

using namespace edits;

// Core builds.
inline constexpr Build kB143 = scaled(drive(kB138, NodeB::Occupancy), 10.0);
inline constexpr Build kB144 = drive(kB138, NodeB::GateCharge);
inline constexpr Build kB145 = scaled(drive(kB138, NodeB::Occupancy), 100.0);
inline constexpr Build kB146 = drive(kB138, NodeB::Occupancy);
inline constexpr Build kB147 = uncut(drive(kB138, NodeB::GateCharge));
inline constexpr Build kB229 = sourceLevelWindow(scaled(drive(kB138, NodeB::GateCharge), 1.0));
inline constexpr Build kB230 = scaled(drive(kB138, NodeB::Occupancy), 1e-6);

// Capacitance builds: B133 and its variants.
inline constexpr Build kB133 = capacitance(uncut(drive(kB138, NodeB::GateCharge)), GateCap::SimParam,
                                           ChargeSplit::ByMode);
inline constexpr Build kB134 = milliScale(kB133);
inline constexpr Build kB139 = capacitance(kB133, GateCap::Param17, ChargeSplit::ByMode);
inline constexpr Build kB148 = capacitance(kB134, GateCap::SimParam, ChargeSplit::GdHalves);
inline constexpr Build kB149 = capacitance(kB133, GateCap::SimParam, ChargeSplit::GdWhole);

using Frame_B138 = FrameOf<kB138>;
using Frame_B143 = FrameOf<kB143>;
using Frame_B144 = FrameOf<kB144>;
using Frame_B145 = FrameOf<kB145>;
using Frame_B146 = FrameOf<kB146>;
using Frame_B147 = FrameOf<kB147>;
using Frame_B229 = FrameOf<kB229>;
using Frame_B230 = FrameOf<kB230>;
using Frame_B133 = FrameOf<kB133>;
using Frame_B134 = FrameOf<kB134>;
using Frame_B139 = FrameOf<kB139>;
using Frame_B148 = FrameOf<kB148>;
using Frame_B149 = FrameOf<kB149>;

}  // namespace vkr::tfet
