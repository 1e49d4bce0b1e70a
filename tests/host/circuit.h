// A small circuit simulator around the test host.
//
// A netlist of module instances and simple host elements (resistor,
// capacitor, voltage and current sources with DC / sine / pulse / PWL
// values), assembled by modified nodal analysis: every row is a residual
// F(x) + dQ(x)/dt = 0, node rows summing the currents leaving the node.
// DC points by Newton with gmin (gmin stepping when plain Newton fails),
// DC sweeps, transient by backward Euler or trapezoidal integration with
// step rejection on Newton failure, tranAcceptPoint after every accepted
// point, and the library's bound-step, discontinuity and cross-violation
// requests honoured. Linear solves through KLU.
#ifndef VKR_TESTHOST_CIRCUIT_H
#define VKR_TESTHOST_CIRCUIT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/instance.h"
#include "host/library.h"
#include "host/loader.h"
#include "host/sim.h"

namespace host {

struct Waveform {
    enum class Kind { DC, Sine, Pulse, PWL };
    Kind kind = Kind::DC;
    double dc = 0.0;
    // Sine: vo + va * exp(-theta (t - td)) * sin(2 pi f (t - td) + phase[deg]) for t >= td.
    double vo = 0, va = 0, freq = 0, td = 0, theta = 0, phase = 0;
    // Pulse: v1 -> v2 after delay, rise, width, fall, period (0: single).
    double v1 = 0, v2 = 0, delay = 0, rise = 0, fall = 0, width = 0, period = 0;
    std::vector<std::pair<double, double>> points;   // PWL (time, value), times ascending

    static Waveform makeDC(double v);
    static Waveform makeSine(double vo, double va, double freq, double td = 0, double theta = 0,
                             double phaseDeg = 0);
    static Waveform makePulse(double v1, double v2, double delay, double rise, double fall,
                              double width, double period = 0);
    static Waveform makePWL(std::vector<std::pair<double, double>> pts);
    // Parses "dc:V", "sin:VO,VA,F[,TD,THETA,PH]", "pulse:V1,V2,TD,TR,TF,PW[,PER]",
    // "pwl:T1,V1,T2,V2,..." or a plain number; throws std::invalid_argument.
    static Waveform parse(const std::string &text);

    double value(double t) const;      // at time t (t <= 0: the DC / initial value)
    double dcValue() const { return value(0.0); }
    // Corner times in (t0, t1], ascending.
    std::vector<double> breakpoints(double t0, double t1) const;
};

enum class Integration { BackwardEuler, Trapezoidal };

struct CircuitOptions {
    double gmin = 1e-12;          // conductance from every node to ground
    int maxNewtonIter = 100;
    double reltol = 1e-6;
    double vabstol = 1e-9;        // node unknowns
    double iabstol = 1e-12;       // branch-current unknowns
    double sysabstol = 1e-18;     // operator (system) unknowns: charges, integrals
    bool gminStepping = true;     // retry a failed DC point with decreasing gmin
    Integration method = Integration::Trapezoidal;
    double minStep = 1e-18;       // smaller steps abandon the transient
    double maxStep = 0.0;         // 0: the requested output step
    int maxRejections = 60;       // in a row, before giving up
    bool acceptDcPoints = true;   // tranAcceptPoint after DC (sweep) points too
    // Analysis masks the loader reports: DC points, the initial point of a
    // transient, and transient time points. 0 = formed from the names
    // ("dc","static"), ("tran","static"), ("tran").
    uint64_t dcMask = 0, tranOpMask = 0, tranMask = 0;
};

struct CircuitStats {
    long newtonIterations = 0;
    long loads = 0;
    long acceptedSteps = 0;
    long rejectedSteps = 0;
    long factorizations = 0;
    long boundStepsHonoured = 0;
    long discontinuities = 0;
    long crossViolationsHonoured = 0;
};

class Circuit {
public:
    explicit Circuit(Sim &sim);
    ~Circuit();
    Circuit(const Circuit &) = delete;
    Circuit &operator=(const Circuit &) = delete;

    // Nodes by name; "0" and "gnd" are ground (null).
    VKR_StateVar *node(const std::string &name);

    void resistor(const std::string &a, const std::string &b, double ohms);
    void capacitor(const std::string &a, const std::string &b, double farads);
    // Voltage source p-n; returns its index (its branch current flows from p
    // through the source to n).
    int vsource(const std::string &name, const std::string &p, const std::string &n, Waveform w);
    // Current source: the current flows from p through the source to n.
    int isource(const std::string &name, const std::string &p, const std::string &n, Waveform w);
    Waveform &vsourceWave(int i);
    Waveform &isourceWave(int i);
    int findVsource(const std::string &name) const;
    int findIsource(const std::string &name) const;

    // Creates an instance of the module, connects its ports to the named
    // nodes, sets the leading real parameters and runs the topology
    // callbacks. The circuit owns the instance.
    Instance &add(Module &m, const std::string &name, const std::vector<std::string> &ports,
                  const std::vector<double> &reals = {});
    // Adds an instance the caller has set up (not owned).
    void addExisting(Module &m, Instance &inst);

    CircuitOptions opt;
    CircuitStats stats;

    // DC operating point at time 0 (sources at their DC value). The solution
    // is x(); false when Newton (and gmin stepping) failed.
    bool op();
    // Sets the DC value of a voltage source (isCurrent: a current source) to
    // each value in turn, solving from the previous point. onPoint gets the
    // swept value and the solution.
    bool dcSweep(int src, bool isCurrent, const std::vector<double> &values,
                 const std::function<void(double, const std::vector<double> &)> &onPoint);
    // Transient from 0 to tstop with output step tstep: the initial point is a
    // DC solve, then every accepted point is reported (time 0 included).
    bool transient(double tstop, double tstep,
                   const std::function<void(double, const std::vector<double> &)> &onPoint);

    const std::vector<double> &x() const { return x_; }
    double v(const std::string &nodeName) const;
    double value(int id) const;
    double vsourceCurrent(int i) const;   // current from p through the source to n
    int vsourceBranch(int i) const;
    Loader &loader() { return *ldr_; }
    Sim &sim() { return sim_; }
    double time() const { return ldr_->time; }
    std::string failure;                  // reason of the last failed analysis

    struct Impl;   // assembly pattern, solver and netlist (circuit.cpp)

private:
    Sim &sim_;
    std::unique_ptr<Loader> ldr_;
    std::vector<double> x_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host

#endif
