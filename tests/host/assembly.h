// Where the loader's load slots put their values.
//
// An Assembly receives every value a library loads, already resolved to its
// stamp; it adds it into the static or reactive right-hand side or Jacobian.
// DenseAssembly is the plain form for tests: dense vectors and row-major
// matrices over all unknowns of the simulator.
//
// An assembly whose layout is fixed once the stamps are known (a sparsity
// pattern, one accumulator per stamp entry) publishes it as DirectStamping:
// its value arrays and, per stamp, the positions a value goes to. The
// loader then adds values straight into the arrays, as a real host does
// through matrix pointers resolved at setup, and calls addRhs/addJac only
// for stamps the table does not cover.
#ifndef VKR_TESTHOST_ASSEMBLY_H
#define VKR_TESTHOST_ASSEMBLY_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "host/sim.h"

namespace host {

// One stamp resolved into an assembly: a value v loaded at it is added at
// off[0..count) of one value array, as -v where bit k of `negative` is set.
// `stamp` names the stamp the entry was resolved for (null: not resolved,
// the assembly's addRhs/addJac handle it).

struct DirectStamping {
    double *rhs[2] = {nullptr, nullptr};   // static, reactive residuals
    double *jac[2] = {nullptr, nullptr};   // static, reactive Jacobian values
    const StampTarget *targets = nullptr;  // by Stamp::seq
    size_t count = 0;
    uint64_t tag = 0;                      // of the entries copied into the stamps (0: none)

    // The entry of a stamp, or null when the table does not cover it. The
    // copy inside the stamp is used when it was made for this table (it
    // shares the stamp's cache line).
    const StampTarget *find(const Stamp *s) const {
        if (tag != 0 && s->directTag == tag) return &s->direct;
        if (static_cast<size_t>(s->seq) >= count) return nullptr;
        const StampTarget *t = &targets[s->seq];
        return t->stamp == s ? t : nullptr;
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
    // Publishes the arrays values go to and `count` targets (by seq).
    // `tag` names the copies embedStamps made of these targets (0: none).
    void publish(double *staticRhs, double *reactiveRhs, double *staticJac, double *reactiveJac,
                 const StampTarget *targets, size_t count, uint64_t tag = 0) {
        direct_ = {{staticRhs, reactiveRhs}, {staticJac, reactiveJac}, targets, count, count ? tag : 0};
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
