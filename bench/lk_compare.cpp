// Transient driver of compare_ngspice.sh: N parallel branches, each a series
// resistor from a sine source into a ferroelectric capacitor to ground, run
// through the test host's circuit driver at fixed steps with the given
// Newton tolerances. Prints key=value lines: Newton iterations (linear
// solves, as a simulator counts them) and load passes (one more per Newton
// run: the load that sees the converged solution), accepted and rejected
// steps, the time spent in the capacitors' full loads and in the whole
// analysis, the same per device and iteration, and the polarisation loop
// (remanent polarisation and coercive voltage against the source voltage)
// of branch 0 over the last period.
//
// With --loop <file> it only reads a table of "t vin pol" rows (or the
// "t vin t pol" rows of ngspice's wrdata) and prints the loop
// figures of its last period, so that both simulators' loops are measured
// by the same code.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "host/circuit.h"

namespace {

struct Options {
    std::string build = "C007";
    int n = 10;
    double amp = 2.0, freq = 1e6, periods = 2.25, r = 1e4;
    int pointsPerPeriod = 400;
    bool trap = true;
    // Newton tolerances: relative, node voltages, branch currents, the
    // integrals (charges).
    double reltol = 1e-6, vabstol = 1e-9, iabstol = 1e-12, sysabstol = 1e-18;
    std::string loopFile, csv;
    bool printParams = false;
};

[[noreturn]] void usage() {
    std::cerr << "usage: vkr_lk_compare [--build B] [--n N] [--amp V] [--freq F] [--periods P]\n"
                 "                      [--points K] [--r OHMS] [--method trap|be] [--csv FILE]\n"
                 "                      [--reltol X] [--vabstol V] [--iabstol A] [--sysabstol C]\n"
                 "       vkr_lk_compare --loop FILE --freq F\n"
                 "       vkr_lk_compare --params [--build B]   (the build's real parameters)\n";
    std::exit(2);
}

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--build") o.build = next();
        else if (a == "--n") o.n = std::stoi(next());
        else if (a == "--amp") o.amp = std::stod(next());
        else if (a == "--freq") o.freq = std::stod(next());
        else if (a == "--periods") o.periods = std::stod(next());
        else if (a == "--points") o.pointsPerPeriod = std::stoi(next());
        else if (a == "--r") o.r = std::stod(next());
        else if (a == "--method") o.trap = next() != "be";
        else if (a == "--reltol") o.reltol = std::stod(next());
        else if (a == "--vabstol") o.vabstol = std::stod(next());
        else if (a == "--iabstol") o.iabstol = std::stod(next());
        else if (a == "--sysabstol") o.sysabstol = std::stod(next());
        else if (a == "--loop") o.loopFile = next();
        else if (a == "--csv") o.csv = next();
        else if (a == "--params") o.printParams = true;
        else usage();
    }
    if (o.n < 1 || !(o.freq > 0) || !(o.periods > 1) || o.pointsPerPeriod < 10) usage();
    return o;
}

struct Sample {
    double t, vin, pol;
};

// Linear interpolation of b where a crosses zero between samples i-1 and i.
double at0(double a0, double a1, double b0, double b1) { return b0 + (b1 - b0) * (0.0 - a0) / (a1 - a0); }

// Remanent polarisation (pol where the source passes zero) and coercive
// voltage (source voltage where pol passes zero) over the last period.
void printLoop(const std::vector<Sample> &s, double freq, double tstop, const char *prefix) {
    const double from = tstop - 1.0 / freq;
    double prPlus = NAN, prMinus = NAN, vcPlus = NAN, vcMinus = NAN;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i].t < from) continue;
        const Sample &a = s[i - 1], &b = s[i];
        if (a.vin > 0.0 && b.vin <= 0.0) prPlus = at0(a.vin, b.vin, a.pol, b.pol);
        if (a.vin < 0.0 && b.vin >= 0.0) prMinus = at0(a.vin, b.vin, a.pol, b.pol);
        if (a.pol < 0.0 && b.pol >= 0.0) vcPlus = at0(a.pol, b.pol, a.vin, b.vin);
        if (a.pol > 0.0 && b.pol <= 0.0) vcMinus = at0(a.pol, b.pol, a.vin, b.vin);
    }
    std::printf("%spr_plus=%.6g\n%spr_minus=%.6g\n%spr=%.6g\n", prefix, prPlus, prefix, prMinus, prefix,
                0.5 * (prPlus - prMinus));
    std::printf("%svc_plus=%.6g\n%svc_minus=%.6g\n%svc=%.6g\n", prefix, vcPlus, prefix, vcMinus, prefix,
                0.5 * (vcPlus - vcMinus));
}

int loopOnly(const Options &o) {
    std::ifstream in(o.loopFile);
    if (!in) {
        std::cerr << "cannot open " << o.loopFile << "\n";
        return 1;
    }
    std::vector<Sample> s;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<double> v;
        std::istringstream ls(line);
        double x;
        while (ls >> x) v.push_back(x);
        if (v.size() >= 4 && v[2] == v[0]) s.push_back({v[0], v[1], v[3]});   // wrdata: t v1 t v2
        else if (v.size() >= 3) s.push_back({v[0], v[1], v[2]});
    }
    if (s.empty()) {
        std::cerr << "no samples in " << o.loopFile << "\n";
        return 1;
    }
    printLoop(s, o.freq, s.back().t, "");
    return 0;
}

// The capacitors' full loads, timed as one block per Newton load pass: the
// clock is read before the first instance's load and after the last's.
namespace timing {
void (*original)(VKR_DeviceInst *, VKR_ContribLoader *) = nullptr;
VKR_DeviceInst *first = nullptr, *last = nullptr;
std::chrono::steady_clock::time_point start;
double seconds = 0.0;
long passes = 0;

void hook(VKR_DeviceInst *inst, VKR_ContribLoader *ldr) {
    if (inst == first) start = std::chrono::steady_clock::now();
    original(inst, ldr);
    if (inst == last) {
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++passes;
    }
}
}  // namespace timing

}  // namespace

int main(int argc, char **argv) {
    const Options o = parse(argc, argv);
    if (!o.loopFile.empty()) return loopOnly(o);

    std::string libPath;
    host::Module *m = vkrbench::findModule(o.build, &libPath);
    vkrbench::ParamSet p;
    if (!m || !vkrbench::findParams(o.build, p)) {
        std::cerr << "no built library or parameter set for " << o.build << " in " << vkrbench::libraryDir() << "\n";
        return 1;
    }
    if (o.printParams) {
        for (size_t i = 0; i < p.real.size(); ++i) std::printf("%s%.17g", i ? "," : "real=", p.real[i]);
        std::printf("\n");
        return 0;
    }

    host::Sim sim;
    host::Circuit c(sim);
    c.opt.method = o.trap ? host::Integration::Trapezoidal : host::Integration::BackwardEuler;
    c.opt.reltol = o.reltol;
    c.opt.vabstol = o.vabstol;
    c.opt.iabstol = o.iabstol;
    c.opt.sysabstol = o.sysabstol;
    c.vsource("V1", "in", "0", host::Waveform::makeSine(0.0, o.amp, o.freq));
    std::vector<host::Instance *> insts;
    for (int k = 0; k < o.n; ++k) {
        const std::string g = "g" + std::to_string(k);
        c.resistor("in", g, o.r);
        insts.push_back(&c.add(*m, "X" + std::to_string(k), {g, "0"}, p.real));
    }
    const int q = sim.findUnknown("X0._opidt0");
    if (q < 0) {
        std::cerr << o.build << ": no integral variable X0._opidt0\n";
        return 1;
    }
    // Area of the layer: feLength * feWidth (positions 2 and 4 of the
    // parameter-coefficient builds, 1 and 2 of the built-in ones).
    const double area = p.real.size() >= 6 ? p.real[2] * p.real[4] : p.real[1] * p.real[2];

    timing::original = m->desc()->genericAnalogLoad;
    timing::first = insts.front()->raw();
    timing::last = insts.back()->raw();
    m->desc()->genericAnalogLoad = &timing::hook;

    std::vector<Sample> s;
    const double period = 1.0 / o.freq, tstop = o.periods * period;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = c.transient(tstop, period / o.pointsPerPeriod, [&](double t, const std::vector<double> &x) {
        s.push_back({t, c.vsourceWave(0).value(t), x[q] / area});
    });
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m->desc()->genericAnalogLoad = timing::original;
    if (!ok) {
        std::cerr << "transient failed: " << c.failure << "\n";
        return 1;
    }
    if (!o.csv.empty()) {
        std::ofstream out(o.csv);
        out.precision(12);
        for (const Sample &x : s) out << x.t << " " << x.vin << " " << x.pol << "\n";
    }
    // Per device and Newton iteration: divided by the linear solves, as a
    // simulator counts its iterations (the loads include the confirming
    // load of each Newton run).
    const double perPass = 1e9 / (static_cast<double>(o.n) * timing::passes);
    const double perIter = 1e9 / (static_cast<double>(o.n) * c.stats.newtonIterations);
    std::printf("simulator=vkr\nbuild=%s\nlibrary=%s\nn=%d\n", o.build.c_str(), libPath.c_str(), o.n);
    std::printf("load_passes=%ld\nnewton_iterations=%ld\naccepted=%ld\nrejected=%ld\n", timing::passes,
                c.stats.newtonIterations, c.stats.acceptedSteps, c.stats.rejectedSteps);
    std::printf("total_s=%.6f\nload_s=%.6f\n", total, timing::seconds);
    std::printf("load_ns_per_device_iteration=%.2f\ntotal_ns_per_device_iteration=%.2f\n", timing::seconds * perIter,
                total * perIter);
    std::printf("load_ns_per_device_pass=%.2f\n", timing::seconds * perPass);
    printLoop(s, o.freq, tstop, "");
    return 0;
}
