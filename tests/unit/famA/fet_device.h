// The device the transistor tests share: its 33 real parameters by position
// (the set of the generic checks, tests/modules/famA/generic.params), with a
// hysteretic ferroelectric layer 10 nm thick; and what a module prints when
// a restore hands it a block another build saved.
#pragma once

#include <array>

namespace fama {

// The template's restore stops at its check that the saved block carries
// this module's serializer: the death-test pattern of that assertion as
// the runtime prints it (file:line: function: Assertion `expr' failed.).
inline constexpr const char *kForeignBlockDeath =
    "module_template\\.h:[0-9]+: applyState: Assertion `b->serialize == &serializeBlock' failed\\.";

inline std::array<double, 33> baseDeviceReals() {
    std::array<double, 33> r{};
    r[0] = 1.0;       // mult
    r[1] = 1e-6;      // tunnelA
    r[3] = 1e9;       // tunnelB
    r[5] = 1e-12;     // innerFringeSlope
    r[6] = 0.01;      // gateCapArea
    r[7] = 2e-11;     // innerFringeOffset
    r[8] = 1e-11;     // overlapCapAdd
    r[9] = 4.7e7;     // feCoeffE
    r[10] = 1e-6;     // gateLength
    r[11] = 7.07;     // feCoeffP
    r[13] = 1e6;      // leakRes
    r[14] = 100.0;    // seriesRes
    r[15] = 300.0;    // tempK
    r[16] = 0.4;      // threshold0
    r[17] = 1e-6;     // gateWidth
    r[18] = 1.2;      // subthSlope
    r[19] = 2.0;      // satExponent
    r[20] = 1e-7;     // lengthReduction
    r[21] = 0.05;     // diblCoeff
    r[22] = 2e-9;     // oxideThick
    r[23] = 0.3;      // bodyFactor
    r[24] = 0.2;      // relMass
    r[25] = 0.1;      // mobility
    r[26] = 1.3;      // ideality0
    r[27] = 0.05;     // idealityVds
    r[28] = 0.8;      // surfacePot
    r[29] = 1e-8;     // feThick
    r[30] = 1e9;      // gateLeakRes
    r[32] = 1e5;      // injectionVel
    return r;
}

}  // namespace fama
