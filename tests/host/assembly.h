// Where the loader's load slots put their values.
//
// An Assembly receives every value a library loads, already resolved to its
// stamp; it adds it into the static or reactive right-hand side or Jacobian.
// DenseAssembly is the plain form for tests: dense vectors and row-major
// matrices over all unknowns of the simulator.
//
// An assembly whose layout is fixed once the stamps are known (a sparsity
// pattern, one accumulator per stamp entry) publishes it as DirectStamping:
// its value arrays, with each stamp's positions copied into the stamp under
// the layout's tag. The loader then adds values straight into the arrays, as
// a real host does through matrix pointers resolved at setup, and calls
// addRhs/addJac only for stamps that carry no target of this layout.
#ifndef VKR_TESTHOST_ASSEMBLY_H
#define VKR_TESTHOST_ASSEMBLY_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "host/sim.h"

namespace host {

// StampTarget (sim.h): one stamp resolved into an assembly.
struct DirectStamping {
    double *rhs[2] = {nullptr, nullptr};   // static, reactive residuals
    double *jac[2] = {nullptr, nullptr};   // static, reactive Jacobian values
    uint64_t tag = 0;                      // of the targets copied into the stamps (0: none)

    // The target of a stamp, or null when the stamp carries none of this
    // layout (made later, of another simulator, or unresolved).
    const StampTarget *find(const Stamp *s) const {
        return tag != 0 && s->directTag == tag ? &s->direct : nullptr;
    }
};

class Assembly {
public:
    virtual ~Assembly() = default;
    // Sizes to n unknowns and zeroes everything.
    virtual void reset(int n) = 0;
    // value at a right-hand-side stamp: +v into row[0], -v into row[1].
    virtual void addRhs(bool reactive, const Stamp &s, double v) = 0;
    // value at a Jacobian/doublet stamp: sign(row i) * sign(col j) * v.
    virtual void addJac(bool reactive, const Stamp &s, double v) = 0;

    // The published layout (empty when the assembly has none).
    const DirectStamping &direct() const { return direct_; }

protected:
    // Publishes the arrays values go to and the tag embedStamps gave the
    // stamps' targets (0: no direct stamping).
    void publish(double *staticRhs, double *reactiveRhs, double *staticJac, double *reactiveJac, uint64_t tag) {
        direct_ = {{staticRhs, reactiveRhs}, {staticJac, reactiveJac}, tag};
    }

private:
    DirectStamping direct_;
};

// Targets of every stamp in `stamps`, by seq. A right-hand-side stamp goes
// to its rows below n (+v row[0], -v row[1]); a Jacobian or doublet stamp to
// position(stamp, i, j) for each present (row i, col j), with sign(i) *
// sign(j). A stamp with an entry position() does not know (-1) stays
// unresolved.
std::vector<StampTarget> resolveStamps(const std::deque<Stamp> &stamps, int n,
                                       const std::function<int(const Stamp &, int i, int j)> &position);

// Copies each resolved target into its stamp under a new tag (unique in the
// process) and returns the tag, for publish().
uint64_t embedStamps(const std::vector<StampTarget> &targets);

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
