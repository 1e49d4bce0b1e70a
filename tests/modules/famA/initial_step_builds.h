// The builds of the initial-step frame as the tests see them: each with the
// law of its initial polarisation, the form of its initial-step offset and
// the weights of the offset and of the initial voltage.
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace fetrig {

enum class PInit { Scaled, Negated, Zero, Root, NegatedRoot };
enum class Offset {
    WithCharge,     // Qginit = feArea*pInit + Qg
    WithoutCharge,  // Qginit = 0.0*Qg + feArea*pInit
};

struct InitialStepBuild {
    std::string name;
    PInit law;
    double k;                   // the factor of feCoeffP (Scaled)
    Offset offset;
    bool offsetZeroWeighted;    // Qgnet = y*0 + (Qg + (-0.0)*Qginit)
    bool voltageZeroWeighted;   // Vfe = E*feThick + 0.0*vFeInit

    // The initial polarisation for feCoeffE = 1 and the given feCoeffP.
    double pInit(double P11) const {
        const double r = std::sqrt(2.0) * std::fabs(P11);
        switch (law) {
            case PInit::Scaled: return k * P11;
            case PInit::Negated: return -P11;
            case PInit::Zero: return 0.0;
            case PInit::Root: return r;
            case PInit::NegatedRoot: return -r;
        }
        return 0.0;
    }
};

inline const std::vector<InitialStepBuild> &initialStepBuilds() {
    using enum PInit;
    using enum Offset;
    static const std::vector<InitialStepBuild> b = {
        {"A090", Scaled, 0.67, WithCharge, false, false},   {"A087", Scaled, -0.5, WithCharge, false, false},
        {"A089", Scaled, -0.67, WithCharge, false, true},   {"A091", Scaled, -0.8, WithCharge, false, false},
        {"A092", Scaled, 0.8, WithCharge, false, false},    {"A094", Scaled, 0.75, WithCharge, false, false},
        {"A097", Negated, 0.0, WithCharge, false, false},   {"A088", Scaled, 0.5, WithCharge, false, false},
        {"A093", Scaled, -0.75, WithCharge, false, false},  {"A053", Scaled, 0.67, WithoutCharge, false, false},
        {"A084", Scaled, -0.67, WithoutCharge, false, false}, {"A085", Scaled, 0.75, WithCharge, true, false},
        {"A098", Scaled, 1.0, WithCharge, false, false},    {"A086", Scaled, -0.75, WithCharge, true, false},
        {"A100", Zero, 0.0, WithCharge, false, true},       {"A101", Zero, 0.0, WithCharge, false, false},
        {"A195", Scaled, 0.75, WithCharge, true, true},     {"A099", Zero, 0.0, WithoutCharge, false, false},
        {"A095", Scaled, -0.75, WithCharge, true, true},    {"A079", Root, 0.0, WithCharge, false, false},
        {"A078", NegatedRoot, 0.0, WithCharge, false, false},
    };
    return b;
}

inline const InitialStepBuild &initialStepBuild(const std::string &name) {
    for (const InitialStepBuild &b : initialStepBuilds())
        if (b.name == name) return b;
    static const InitialStepBuild none{};
    ADD_FAILURE() << "no initial-step build " << name;
    return none;
}

inline const std::vector<std::string> kInitialStepBuilds = [] {
    std::vector<std::string> v;
    for (const InitialStepBuild &b : initialStepBuilds()) v.push_back(b.name);
    return v;
}();

}  // namespace fetrig
