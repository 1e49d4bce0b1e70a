// The channel's reference operating point of the transistor: the device,
// the node values in both modes, and the values the loads give there (stated
// to ten significant digits; the Jacobian entries against d and s, a
// cancellation of about seven digits whose stated digits come from the
// quotient rule, to 1e-7). Shared by the unit tests and the tests through
// built libraries.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <string>

namespace fama {

// The reference device: these reals by position over the tests' device.
inline void referencePointReals(std::span<double> r) {
    r[6] = 1e-6;     // gateCapArea
    r[10] = 1e-5;    // gateLength
    r[14] = 100.0;   // seriesRes
    r[15] = 300.0;   // tempK
    r[16] = 0.3;     // threshold0
    r[17] = 1e-4;    // gateWidth
    r[18] = 1.2;     // subthSlope
    r[19] = 2.0;     // satExponent
    r[20] = 1e-6;    // lengthReduction
    r[21] = 0.05;    // diblCoeff
    r[23] = 0.3;     // bodyFactor
    r[25] = 300.0;   // mobility
    r[26] = 1.3;     // ideality0
    r[27] = 0.1;     // idealityVds
    r[28] = 0.8;     // surfacePot
    r[32] = 1e7;     // injectionVel
}

// Node values d, g, s, b, gfe, di, si; reverse mode exchanges d and s, di and si.
inline std::array<double, 7> referencePointNodes(bool reverse) {
    return reverse ? std::array<double, 7>{0.0, 0.0, 0.6, 0.0, 0.9, 0.02, 0.55}
                   : std::array<double, 7>{0.6, 0.0, 0.0, 0.0, 0.9, 0.55, 0.02};
}

// rv reads the instance's _RV; rhs and jac are the module's static batches
// (the channel and series-resistance entries come first in every frame).
inline void expectReferencePoint(const std::function<double(int)> &rv, std::span<const double> rhs,
                                 std::span<const double> jac, bool reverse, const std::string &what) {
    auto near = [&](double got, double want, double rel, const std::string &name) {
        EXPECT_NEAR(got, want, rel * std::fabs(want)) << what << (reverse ? " reverse " : " normal ") << name;
    };
    const double ten = 5e-10;
    EXPECT_EQ(rv(88), reverse ? -1.0 : 1.0) << what;
    near(rv(101), 0.02585149404, ten, "vt");
    near(rv(100), 0.03515803190, ten, "nVt");
    near(rv(77), 0.2735, ten, "vthPre");
    near(rv(8), 2.181274738e-9, ten, "fermiCorr");
    near(rv(92), 17.15590270, ten, "ovCorr");
    near(rv(36), 6.031677754e-7, ten, "qInvCorr");
    near(rv(57), 0.2999999994, ten, "vdsat");
    near(rv(17), 0.8702568555, ten, "fSat");
    near(rv(19), 5.249108916e-4, ten, "ids");
    ASSERT_GE(rhs.size(), 3u);
    ASSERT_GE(jac.size(), 10u);
    const double s = reverse ? -1.0 : 1.0;
    near(rhs[0], s * 5.249108916e-4, ten, "rhs 0");
    near(rhs[1], reverse ? -2e-4 : 5e-4, ten, "rhs 1");
    near(rhs[2], reverse ? -5e-4 : 2e-4, ten, "rhs 2");
    // Columns gfe, si, di, d, s, b; reverse mode exchanges si and di.
    const double j[6] = {8.702568149e-4, -1.298228745e-3, 2.838161602e-4,
                         1.446895161e-12, -1.851844176e-12, 1.441557705e-4};
    const double jr[6] = {-8.702568149e-4, -2.838161602e-4, 1.298228745e-3,
                          1.851844176e-12, -1.446895161e-12, -1.441557705e-4};
    for (int k = 0; k < 6; ++k)
        near(jac[k], reverse ? jr[k] : j[k], k == 3 || k == 4 ? 1e-7 : ten, "jac " + std::to_string(k));
    near(jac[6], -0.01, ten, "jac 6");
    near(jac[7], 0.01, ten, "jac 7");
    near(jac[8], 0.01, ten, "jac 8");
    near(jac[9], -0.01, ten, "jac 9");
}

}  // namespace fama
