// Where the loader's load slots put their values.
//
// An Assembly receives every value a library loads, already resolved to its
// stamp; it adds it into the static or reactive right-hand side or Jacobian.
// DenseAssembly is the plain form for tests: dense vectors and row-major
// matrices over all unknowns of the simulator.
#ifndef VKR_TESTHOST_ASSEMBLY_H
#define VKR_TESTHOST_ASSEMBLY_H

#include <vector>

#include "host/sim.h"

namespace host {

class Assembly {
public:
    virtual ~Assembly() = default;
    // Sizes to n unknowns and zeroes everything.
    virtual void reset(int n) = 0;
    // value at a right-hand-side stamp: +v into row[0], -v into row[1].
    virtual void addRhs(bool reactive, const Stamp &s, double v) = 0;
    // value at a Jacobian/doublet stamp: sign(row i) * sign(col j) * v.
    virtual void addJac(bool reactive, const Stamp &s, double v) = 0;
};

class DenseAssembly : public Assembly {
public:
    int n = 0;
    std::vector<double> staticRhs, reactiveRhs;   // length n
    std::vector<double> staticJac, reactiveJac;   // n*n, row-major

    void reset(int size) override;
    void addRhs(bool reactive, const Stamp &s, double v) override;
    void addJac(bool reactive, const Stamp &s, double v) override;
    void grow(int size);

    double F(int r) const { return staticRhs.at(r); }
    double Q(int r) const { return reactiveRhs.at(r); }
    double G(int r, int c) const { return staticJac.at(static_cast<size_t>(r) * n + c); }
    double C(int r, int c) const { return reactiveJac.at(static_cast<size_t>(r) * n + c); }
};

// Adds the value of one stamp entry pattern into a dense row-major matrix /
// vector; shared by the dense assembly and the circuit driver.
void addStampRhs(const Stamp &s, double v, double *vec);
void addStampJac(const Stamp &s, double v, double *mat, int n);

}  // namespace host

#endif
