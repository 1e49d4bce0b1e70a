// Set-up shared by the tests of the transition, slew, delay, Laplace and
// z-domain operators: the operator fixture with the host's delay histories
// and operator slots, real arrays, a small time integrator over the dense
// assembly, and probes of both releases' saved-state forms.
#ifndef VKR_TESTS_OPS3_FIXTURE_H
#define VKR_TESTS_OPS3_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "host/delay.h"
#include "host/instance.h"
#include "unit/ops/ops_fixture.h"
#include "unit/state/fake.h"
#include "vkr/array.h"
#include "vkr/memory.h"
#include "vkr/opstates.h"
#include "vkr/serialize.h"

namespace ops3 {

using statetest::Bytes;
using statetest::putF64;
using statetest::putI32;
using statetest::putText;

class Ops3Test : public opstest::OpsTest {
protected:
    void SetUp() override
    {
        OpsTest::SetUp();
        host::installDelayHistories(sim);
        host::installOperatorSlots(*ldr);
    }
    void TearDown() override
    {
        for (VKR_Array *arr : arrays_)
            VKR_freeArray(arr);
    }

    // A one-dimensional analog real array [0 : n-1] with the values; with
    // variable set it is a module variable (the operators copy it).
    VKR_Array *realArray(std::vector<double> vals, bool variable = false)
    {
        VKR_Array *arr = variable ? VKR_createArrayVar(VKR_REAL_ARRAY, "arr", sim.si())
                                  : VKR_createArray(VKR_REAL_ARRAY, "arr", sim.si());
        VKR_setArrayBounds(arr, 0, static_cast<int32_t>(vals.size()) - 1);
        for (size_t i = 0; i < vals.size(); ++i)
            arr->_data._pReal[i] = vals[i];
        arrays_.push_back(arr);
        return arr;
    }

    // Messages of one type the host received.
    std::vector<std::string> texts(int32_t type) const { return sim.messageTexts(type); }

    // Bound-step requests since the last clear as (reason, step).
    std::vector<std::pair<int32_t, double>> bounds() const
    {
        std::vector<std::pair<int32_t, double>> out;
        for (const host::BoundStepRequest &r : ldr->boundSteps)
            out.push_back({r.reason, r.maxStep});
        return out;
    }

    std::vector<VKR_Array *> arrays_;
};

// ------------------------------------------------------------------
// Backward-Euler integration of F(x) + dQ(x)/dt = 0 over the unknowns
// [first, n) of the simulator, the loads made by `load` into the dense
// assembly. The system is linear in the tests, so one Newton step per
// point is exact; two are taken.
// ------------------------------------------------------------------
class Integrator {
public:
    Integrator(host::Loader &ldr, int first, std::function<void()> load)
        : ldr_(ldr), first_(first), load_(std::move(load)) {}

    // Solves F(x) = 0 at the present time (the DC point).
    void dc() { solve(0.0); }
    // One step of size h to time t.
    void step(double t, double h)
    {
        ldr_.time = t;
        solve(h);
    }
    double value(const VKR_StateVar *sv) const { return ldr_.sol(sv->svId); }

private:
    void assemble()
    {
        ldr_.clearAssembly();
        ldr_.clearRecords();
        load_();
    }
    void solve(double h)
    {
        const int n = ldr_.sim().numUnknowns();
        if (static_cast<int>(ldr_.solution.size()) < n)
            ldr_.solution.resize(n, 0.0);
        if (h > 0.0) {
            assemble();
            qPrev_ = ldr_.dense().reactiveRhs;
        }
        for (int it = 0; it < 2; ++it) {
            assemble();
            host::DenseAssembly &d = ldr_.dense();
            const int m = n - first_;
            std::vector<double> J(static_cast<size_t>(m) * m), r(m);
            for (int i = 0; i < m; ++i) {
                const int gi = first_ + i;
                r[i] = d.F(gi) + (h > 0.0 ? (d.Q(gi) - qPrev_[gi]) / h : 0.0);
                for (int j = 0; j < m; ++j)
                    J[static_cast<size_t>(i) * m + j] =
                        d.G(gi, first_ + j) + (h > 0.0 ? d.C(gi, first_ + j) / h : 0.0);
            }
            std::vector<double> dx = solveDense(J, r, m);
            for (int i = 0; i < m; ++i)
                ldr_.solution[first_ + i] -= dx[i];
        }
    }
    static std::vector<double> solveDense(std::vector<double> A, std::vector<double> b, int n)
    {
        for (int c = 0; c < n; ++c) {
            int p = c;
            for (int r = c + 1; r < n; ++r)
                if (std::fabs(A[r * n + c]) > std::fabs(A[p * n + c]))
                    p = r;
            for (int k = 0; k < n; ++k)
                std::swap(A[c * n + k], A[p * n + k]);
            std::swap(b[c], b[p]);
            for (int r = c + 1; r < n; ++r) {
                const double f = A[r * n + c] / A[c * n + c];
                for (int k = c; k < n; ++k)
                    A[r * n + k] -= f * A[c * n + k];
                b[r] -= f * b[c];
            }
        }
        std::vector<double> x(n);
        for (int r = n - 1; r >= 0; --r) {
            double s = b[r];
            for (int k = r + 1; k < n; ++k)
                s -= A[r * n + k] * x[k];
            x[r] = s / A[r * n + r];
        }
        return x;
    }

    host::Loader &ldr_;
    int first_;
    std::function<void()> load_;
    std::vector<double> qPrev_;
};

// ------------------------------------------------------------------
// Saved-state probes
// ------------------------------------------------------------------
#if VKR_NEWER_RELEASE
// Runs the newer release's framing with the given operator states (the
// record takes them over) and, when set, a module block body; returns the
// bytes the states and the block wrote.
class StreamProbe {
public:
    explicit StreamProbe(host::Sim &sim)
    {
        host::InstanceSpec dspec;
        dspec.name = "X1";
        inst_ = std::make_unique<host::Instance>(sim, &md_, dspec);
    }
    ~StreamProbe() { VKR_FreeDeviceSerializer(inst_->raw(), 1); }

    VKR_DeviceInst *inst() { return inst_->raw(); }

    // Block bytes, then the operator-state bytes, of one save.
    struct Saved {
        Bytes block, states;
    };
    Saved save(std::vector<VKR_GenericOperatorState *> states,
               std::function<void(VKR_DeviceInst *, int32_t *)> block = nullptr)
    {
        int32_t size = 0;
        char *buf = withRecord(states, std::move(block),
                               [&](VKR_DeviceState &st) { return VKR_SaveDeviceState(&st, inst(), &size); });
        Saved out;
        if (!buf)
            return out;
        Bytes all(buf, buf + size);
        VKR_FreeDeviceSerializer(inst(), 1);
        const size_t blockLen = std::string(all.begin(), all.end()).find("Operator_states");
        out.block.assign(all.begin(), all.begin() + static_cast<long>(blockLen));
        out.states.assign(all.begin() + static_cast<long>(blockLen) + 19, all.end() - 20);
        return out;
    }

    // Restores the framed bytes into the given states (prepared by the
    // caller); returns what VKR_RestoreDeviceState returns. The states stay
    // the caller's.
    int32_t restore(const Bytes &stateBytes, std::vector<VKR_GenericOperatorState *> states,
                    std::function<void(VKR_DeviceInst *, int32_t *)> block = nullptr, const Bytes &blockBytes = {})
    {
        Bytes s = blockBytes;
        putText(s, "Operator_states");
        putI32(s, static_cast<int32_t>(states.size()));
        s.insert(s.end(), stateBytes.begin(), stateBytes.end());
        putText(s, "Event_states");
        putI32(s, 0);
        putI32(s, static_cast<int32_t>(states.size()));
        return restoreRaw(s, std::move(states), std::move(block));
    }
    // The framed stream of the state bytes, cut right after `keep` of them
    // (a truncated buffer, not a shorter state).
    int32_t restoreCut(const Bytes &stateBytes, size_t keep, std::vector<VKR_GenericOperatorState *> states)
    {
        Bytes s;
        putText(s, "Operator_states");
        putI32(s, static_cast<int32_t>(states.size()));
        s.insert(s.end(), stateBytes.begin(), stateBytes.begin() + static_cast<long>(keep));
        return restoreRaw(s, std::move(states));
    }
    int32_t restoreRaw(const Bytes &all, std::vector<VKR_GenericOperatorState *> states,
                       std::function<void(VKR_DeviceInst *, int32_t *)> block = nullptr)
    {
        const int32_t rc = withRecord(states, std::move(block), [&](VKR_DeviceState &st) {
            return VKR_RestoreDeviceState(reinterpret_cast<const char *>(all.data()), static_cast<int32_t>(all.size()),
                                          &st, inst());
        });
        VKR_FreeDeviceSerializer(inst(), 0);
        return rc;
    }

private:
    struct Block {
        VKR_ModuleBlockSerializeFn fn;
    };
    // Runs fn on a record over the states whose module block runs `block`.
    template <class Fn>
    std::invoke_result_t<Fn, VKR_DeviceState &> withRecord(std::vector<VKR_GenericOperatorState *> &states,
                    std::function<void(VKR_DeviceInst *, int32_t *)> block, Fn fn)
    {
        body() = std::move(block);
        VKR_DeviceState st{};
        Block blk{&blockFn};
        st.pModuleBlock = &blk;
        st.numOpStates = static_cast<int32_t>(states.size());
        st.pOpStates = states.data();
        st.pInst = inst();
        auto result = fn(st);
        body() = nullptr;
        return result;
    }
    static std::function<void(VKR_DeviceInst *, int32_t *)> &body()
    {
        static std::function<void(VKR_DeviceInst *, int32_t *)> f;
        return f;
    }
    static int32_t blockFn(VKR_DeviceInst *inst, void *, int32_t dir)
    {
        if (body())
            body()(inst, &dir);
        return dir;
    }
    VKR_ModuleDesc md_{};
    std::unique_ptr<host::Instance> inst_;
};
#else
// The older release's file form: what a serialiser writes to a file, and a
// read of given bytes through a file.
inline Bytes writeFile(const std::function<void(FILE *, int32_t *)> &body, int32_t *endDir = nullptr)
{
    FILE *f = std::tmpfile();
    int32_t dir = VKR_SRLZ_OUTPUT;
    body(f, &dir);
    if (endDir)
        *endDir = dir;
    std::fflush(f);
    Bytes out(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    if (!out.empty()) {
        EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    }
    std::fclose(f);
    return out;
}

inline int32_t readFile(const Bytes &bytes, const std::function<void(FILE *, int32_t *)> &body)
{
    FILE *f = std::tmpfile();
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    int32_t dir = VKR_SRLZ_INPUT;
    body(f, &dir);
    std::fclose(f);
    return dir;
}
#endif

}  // namespace ops3

#endif
