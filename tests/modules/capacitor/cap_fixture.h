// A ferroelectric capacitor instance of the test library holding every
// build, with direct control of the solution and the loads.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/module_rig.h"
#include "host/library.h"
#include "host/loader.h"

namespace captest {

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

inline host::Library &capLibrary() {
    static host::Library lib(std::string(VKR_TESTLIB_DIR) + "/modtest-capacitor.so");
    return lib;
}

inline size_t moduleIndex(const std::string &build) {
    const host::Manifest &m = capLibrary().manifest();
    for (size_t i = 0; i < m.modules.size(); ++i)
        if (m.modules[i].build == build) return i;
    ADD_FAILURE() << "no build " << build << " in the capacitor test library";
    return 0;
}

inline bool builtIn(const std::string &b) {
    for (const char *x : {"C004", "C005", "C006", "C011", "C012", "C013", "C014", "C257", "C258", "C262"})
        if (b == x) return true;
    return false;
}

// Geometry and material of a test device: 1 µm x 1 µm, 10 nm thick,
// coercive-field coefficient 1e8 V/m, polarisation coefficient 0.2 C/m².
struct Device {
    double mult = 1.0, coeffE = 1e8, L = 1e-6, coeffP = 0.2, W = 1e-6, thick = 1e-8;
    std::vector<double> reals(const std::string &build) const {
        if (builtIn(build)) return {mult, L, W, thick};
        return {mult, coeffE, L, coeffP, W, thick};
    }
};

// What one load of the module handed over.
struct Loaded {
    std::vector<double> R;      // the module's static right-hand side (R1, R2)
    std::vector<double> J;      // the module's static Jacobian, in handle order
    double ic = kNaN;           // initial condition given to the integral (static analyses)
    bool hasIc = false;
    std::vector<double> ddtArg;     // the derivative operator's reactive argument loads (-scale * x)
    std::vector<double> ddtDeriv;   // its doublet loads (-scale * dx)
    size_t discontinuities = 0;
    std::vector<modtest::Batch> all;
};

class Cap {
public:
    explicit Cap(const std::string &build, const Device &dev = Device{}, bool connect = true,
                 bool setup = true)
        : build(build), rig(capLibrary(), moduleIndex(build)), ldr(rig.sim) {
        inst = rig.make("X1", dev.reals(build), {}, connect);
        if (setup) {
            EXPECT_EQ(rig.m.setup(*inst), 1);
        }
        dc();
    }

    ~Cap() {
        if (inst && !inst->destroyed) rig.m.destroy(*inst);
    }

    void dc() {
        ldr.analysisMask = rig.sim.formMask({"dc", "static"});
        ldr.time = 0.0;
    }
    void tran(double t) {
        ldr.analysisMask = rig.sim.formMask({"tran"});
        ldr.time = t;
    }

    int id(const std::string &unknown) const { return rig.sim.findUnknown("X1." + unknown); }
    int g() const { return inst->port(0) ? inst->port(0)->svId : -1; }
    int s() const { return inst->port(1) ? inst->port(1)->svId : -1; }
    int I() const { return id("_ub_g_s_i"); }
    int Q() const { return id("_opidt0"); }
    int Dv() const { return id("_opddt1"); }

    // Sets the solution: node voltages, branch current, integral, derivative.
    void set(double vg, double vs, double i, double q, double dv = 0.0) {
        rig.size(ldr);
        if (g() >= 0) ldr.set(g(), vg);
        if (s() >= 0) ldr.set(s(), vs);
        if (I() >= 0) ldr.set(I(), i);
        if (Q() >= 0) ldr.set(Q(), q);
        if (Dv() >= 0) ldr.set(Dv(), dv);
    }

    Loaded load(bool full = true) {
        ldr.clearRecords();
        ldr.clearAssembly();
        full ? rig.m.load(*inst, ldr) : rig.m.loadRhs(*inst, ldr);
        return collect();
    }

    Loaded collect() const {
        Loaded out;
        out.discontinuities = ldr.discontinuities.size();
        out.all = modtest::batchesOf(ldr, inst->raw());
        for (const host::LoadBatch &b : ldr.batches) {
            if (b.inst != inst->raw()) continue;
            if (b.slot == 1 && b.values.size() > 1) out.R = b.values;
            if (b.slot == 3 && b.values.size() > 1) out.J = b.values;
            if (b.slot == 1 && b.values.size() == 1 && !out.hasIc && Q() >= 0 && b.stamps[0]->row[0] == Q()) {
                out.ic = -b.values[0];
                out.hasIc = true;
            }
            if (Dv() >= 0 && b.stamps.size() == 1 && b.stamps[0]->row[0] == Dv()) {
                if (b.slot == 2) out.ddtArg.push_back(b.values[0]);
                if (b.slot == 6) out.ddtDeriv.push_back(b.values[0]);
            }
        }
        return out;
    }

    std::string build;
    modtest::Rig rig;
    host::Loader ldr;
    std::unique_ptr<host::Instance> inst;
};

}  // namespace captest
