// Ferroelectric transistor (family A): the instance parameters, read by
// position.
#pragma once

#include <cstdint>

namespace vkr::fet {

// ---------------------------------------------------------------------------
// Instance parameters, read by position.
// ---------------------------------------------------------------------------
// Every build has 33 real and 2 integer parameters (no string ones).
inline constexpr int kNumRealParams = 33, kNumIntParams = 2;

// A view over two arrays, with the index in each accessor as the only link to a parameter's
// meaning, so the numbers must follow the parameter order. Real positions 2, 4, 12 and 31 have no
// accessor.
struct Params {
    // Borrowed pointers: both arrays must outlive this struct.
    const double *r;   // pRealParamVals
    const int32_t *i;  // pIntParamVals

    double mult() const { return r[0]; }
    double tunnelA() const { return r[1]; }
    double tunnelB() const { return r[3]; }
    double innerFringeSlope() const { return r[5]; }
    double gateCapArea() const { return r[6]; }
    double innerFringeOffset() const { return r[7]; }
    double overlapCapAdd() const { return r[8]; }
    double feCoeffE() const { return r[9]; }
    double gateLength() const { return r[10]; }
    // Divides in both layer coefficients, cubed in feB, so zero makes them non-finite. With the
    // reference factors, feCoeffE 1 and feCoeffP 2 give feA -0.375 and feB 0.0234375.
    double feCoeffP() const { return r[11]; }
    // A divisor in the leakage integrand, (V(g) - V(gfe))/leakRes.
    double leakRes() const { return r[13]; }
    double seriesRes() const { return r[14]; }
    double tempK() const { return r[15]; }
    double threshold0() const { return r[16]; }
    double gateWidth() const { return r[17]; }
    double subthSlope() const { return r[18]; }
    double satExponent() const { return r[19]; }
    // Subtracted from gateLength before the area is formed, so both need the same unit.
    double lengthReduction() const { return r[20]; }
    double diblCoeff() const { return r[21]; }
    double oxideThick() const { return r[22]; }
    double bodyFactor() const { return r[23]; }
    double relMass() const { return r[24]; }
    double mobility() const { return r[25]; }
    double ideality0() const { return r[26]; }
    double idealityVds() const { return r[27]; }
    double surfacePot() const { return r[28]; }
    // Scales field to layer voltage; zero is a separate case in which the held feField is 0.
    double feThick() const { return r[29]; }
    double gateLeakRes() const { return r[30]; }
    double injectionVel() const { return r[32]; }

    int32_t chargeModel() const { return i[0]; }
    // The polarity multiplies as a real.
    double polarity() const { return static_cast<double>(i[1]); }
};

}  // namespace vkr::fet
