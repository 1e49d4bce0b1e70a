// vkr_host_run: loads a model library, instantiates one of its modules with
// the given parameters, drives its ports from sources and prints a DC sweep
// or a transient as CSV.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/circuit.h"
#include "host/library.h"
#include "host/sim.h"

namespace {

// Turns command-line text into a small circuit around one library module, runs one analysis on it
// and prints a row per point. main first collects the options into plain strings and lists. It
// then opens the library, resolves the module and works out how each port is driven, because nets
// and sources depend on the module's port order. Only after that are the sources, the resistors
// and the device added, the header printed and the analysis started with the row callback. Errors
// found along the way go through fail, which ends the process with status 2.
const char kUsage[] =
    "usage: vkr_host_run LIBRARY.so [options]\n"
    "  --module N            module index in the library (default 0)\n"
    "  --build B             module by build label (e.g. C001)\n"
    "  --real v0,v1,...      real parameters by position (position 0: multiplicity)\n"
    "  --int  v0,v1,...      integer parameters by position\n"
    "  --str  i=text         string parameter at position i\n"
    "  --port P=WAVE         voltage source from port P to ground; WAVE is a number,\n"
    "                        dc:V, sin:VO,VA,F[,TD,THETA,PH], pulse:V1,V2,TD,TR,TF,PW[,PER]\n"
    "                        or pwl:T1,V1,T2,V2,...\n"
    "  --port P=i:WAVE       current source driving WAVE into port P\n"
    "  --port P=gnd          port tied to ground (the default for ports not given)\n"
    "  --series P=OHMS       resistor between port P and its voltage source\n"
    "  --dc P=START:STOP:STEP   DC sweep of port P's source\n"
    "  --tran TSTOP:TSTEP    transient analysis\n"
    "  --method be|trap      transient integration (default trap)\n"
    "  --all                 print every unknown, not only the ports\n"
    "  --messages            echo the library's messages to stderr\n"
    "Prints CSV: the swept value or time, the port voltages, the currents into\n"
    "the driven ports (and with --all every unknown of the system).\n";

// Ends the process through std::exit, so a call from inside the try block in main does not unwind
// to its catch clause. Output already written to stdout with printf is still flushed.
[[noreturn]] void fail(const std::string &what) {
    std::cerr << "vkr_host_run: " << what << "\n";
    std::exit(2);
}

// Splits at commas and converts each item with std::stod. An empty string gives an empty list, and
// a comma at the very end adds no item, but an empty item in the middle ("1,,2") is an error.
std::vector<double> parseList(const std::string &s) {
    std::vector<double> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ',')) {
        try {
            size_t pos = 0;
            out.push_back(std::stod(item, &pos));
            // stod stops at the first character it cannot use, so "1.5k" would pass as 1.5.
            // Comparing the used length (3) with the item's length (4) rejects it.
            if (pos != item.size()) throw std::invalid_argument(item);
        } catch (const std::exception &) {
            fail("bad number '" + item + "'");
        }
    }
    return out;
}

// How one port is driven, held at the port's index in the module. source is the index the circuit
// returned for the port's source and stays -1 for a grounded port.
struct PortDrive {
    enum { Ground, Voltage, Current } kind = Ground;
    host::Waveform wave;
    int source = -1;
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::cout << kUsage;
        return argc < 2 ? 2 : 0;
    }
    std::string libPath = argv[1];
    int moduleIndex = 0;
    std::string build, dcSpec, tranSpec, method = "trap";
    std::vector<double> reals, ints;
    std::map<int, std::string> strs;
    std::map<std::string, std::string> portArgs;
    std::map<std::string, double> seriesArgs;
    bool all = false, echo = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the value after the current option by advancing the loop's own i, so the loop does
        // not see the value as an option of its own.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) fail("missing value after " + a);
            return argv[++i];
        };
        if (a == "--module") moduleIndex = std::atoi(next().c_str());
        else if (a == "--build") build = next();
        else if (a == "--real") reals = parseList(next());
        else if (a == "--int") ints = parseList(next());
        else if (a == "--str") {
            std::string v = next();
            // Only the first '=' separates, so the text may contain more of them: "1=a=b" sets
            // position 1 to "a=b".
            size_t eq = v.find('=');
            if (eq == std::string::npos) fail("--str needs i=text");
            strs[std::atoi(v.substr(0, eq).c_str())] = v.substr(eq + 1);
        } else if (a == "--port") {
            std::string v = next();
            size_t eq = v.find('=');
            if (eq == std::string::npos) fail("--port needs P=WAVE");
            portArgs[v.substr(0, eq)] = v.substr(eq + 1);
        } else if (a == "--series") {
            std::string v = next();
            size_t eq = v.find('=');
            if (eq == std::string::npos) fail("--series needs P=OHMS");
            std::vector<double> r = parseList(v.substr(eq + 1));
            // Written as a negated comparison so that a NaN resistance is refused along with zero
            // and negative ones.
            if (r.size() != 1 || !(r[0] > 0.0)) fail("--series needs a positive resistance");
            seriesArgs[v.substr(0, eq)] = r[0];
        } else if (a == "--dc") dcSpec = next();
        else if (a == "--tran") tranSpec = next();
        else if (a == "--method") method = next();
        else if (a == "--all") all = true;
        else if (a == "--messages") echo = true;
        else fail("unknown option " + a + "\n" + kUsage);
    }
    // The two tests are equal when both specs are missing and also when both are given, so one
    // check refuses both cases.
    if (dcSpec.empty() == tranSpec.empty()) fail("give exactly one of --dc and --tran");

    try {
        // m and info refer to things owned by lib, and ckt refers to sim. Declaring them in the
        // order lib, sim, ckt makes them go away in reverse, users first.
        host::Library lib(libPath);
        host::Module *m = nullptr;
        if (!build.empty()) {
            m = lib.findBuild(build);
            if (!m) fail("no module with build " + build + " in " + libPath);
        } else {
            if (moduleIndex < 0 || static_cast<size_t>(moduleIndex) >= lib.size())
                fail("module index out of range (library has " + std::to_string(lib.size()) + ")");
            m = &lib.module(moduleIndex);
        }
        const host::ModuleInfo &info = m->info();
        if (reals.size() > static_cast<size_t>(info.numReal)) fail("too many real parameters");
        if (ints.size() > static_cast<size_t>(info.numInt)) fail("too many integer parameters");

        host::Sim sim;
        sim.echoMessages = echo;
        host::Circuit ckt(sim);
        ckt.opt.method = method == "be" ? host::Integration::BackwardEuler : host::Integration::Trapezoidal;
        // The line above maps every text other than "be" to trapezoidal, so this check must stay
        // to catch a misspelt method.
        if (method != "be" && method != "trap") fail("unknown method " + method);

        // Both vectors run parallel to info.ports. Ports that no --port names keep the default
        // kind, Ground.
        std::vector<PortDrive> drives(info.ports.size());
        std::vector<std::string> nets(info.ports.size());
        for (auto &[name, shape] : portArgs) {
            size_t k = 0;
            while (k < info.ports.size() && info.ports[k] != name) ++k;
            if (k == info.ports.size()) fail("module has no port '" + name + "'");
            PortDrive &d = drives[k];
            if (shape == "gnd") {
                d.kind = PortDrive::Ground;
            } else if (shape.rfind("i:", 0) == 0) {
                d.kind = PortDrive::Current;
                d.wave = host::Waveform::parse(shape.substr(2));
            } else {
                d.kind = PortDrive::Voltage;
                d.wave = host::Waveform::parse(shape);
            }
        }
        // Runs after all port drives are settled, because a series resistor only makes sense on a
        // voltage-driven port.
        for (auto &[name, ohms] : seriesArgs) {
            size_t k = 0;
            while (k < info.ports.size() && info.ports[k] != name) ++k;
            if (k == info.ports.size() || drives[k].kind != PortDrive::Voltage)
                fail("--series: port '" + name + "' is not driven by a voltage source");
        }
        // A driven port gets a net of its own name and a grounded one gets "0". With a series
        // resistance on port d, the source Vd sits on net src_d and the resistor links src_d to d,
        // so v(d) shows the voltage after the drop.
        for (size_t k = 0; k < drives.size(); ++k) {
            nets[k] = drives[k].kind == PortDrive::Ground ? "0" : info.ports[k];
            auto series = seriesArgs.find(info.ports[k]);
            if (drives[k].kind == PortDrive::Voltage && series != seriesArgs.end()) {
                // The source drives its own net; the resistor carries its current to the port.
                const std::string src = "src_" + info.ports[k];
                drives[k].source = ckt.vsource("V" + info.ports[k], src, "0", drives[k].wave);
                ckt.resistor(src, nets[k], series->second);
            } else if (drives[k].kind == PortDrive::Voltage)
                drives[k].source = ckt.vsource("V" + info.ports[k], nets[k], "0", drives[k].wave);
            else if (drives[k].kind == PortDrive::Current)
                // Current from ground through the source into the port.
                drives[k].source = ckt.isource("I" + info.ports[k], "0", nets[k], drives[k].wave);
        }
        host::Instance &inst = ckt.add(*m, "X1", nets, reals);
        // Integers were parsed as doubles, and the cast drops a fraction toward zero: 2.7 becomes
        // 2.
        for (size_t k = 0; k < ints.size(); ++k) inst.integer(static_cast<int>(k)) = static_cast<int32_t>(ints[k]);
        for (auto &[k, v] : strs) inst.setString(k, v);

        // Header.
        std::vector<std::string> cols;
        cols.push_back(tranSpec.empty() ? "sweep" : "time");
        for (size_t k = 0; k < info.ports.size(); ++k) cols.push_back("v(" + info.ports[k] + ")");
        for (size_t k = 0; k < info.ports.size(); ++k)
            if (drives[k].kind == PortDrive::Voltage) cols.push_back("i(" + info.ports[k] + ")");
        // The ids are fixed here once and reused by each row, so the columns printed with --all
        // match the header even if the number of unknowns changes later.
        std::vector<int> extra;
        if (all)
            for (int id = 0; id < sim.numUnknowns(); ++id) {
                extra.push_back(id);
                cols.push_back(sim.unknown(id).name);
            }
        for (size_t c = 0; c < cols.size(); ++c) std::printf("%s%s", c ? "," : "", cols[c].c_str());
        std::printf("\n");

        // Must print in the order of the header: swept value, all port voltages, currents of
        // voltage-driven ports, extras. The solution argument is ignored, since values are read
        // back through ckt. %.17g is enough digits to recover the exact double. Subtracting the
        // current from 0.0 rather than negating it prints a zero current as 0, not -0.
        auto row = [&](double s, const std::vector<double> &) {
            std::printf("%.17g", s);
            for (size_t k = 0; k < info.ports.size(); ++k)
                std::printf(",%.17g", nets[k] == "0" ? 0.0 : ckt.v(nets[k]));
            // Current into the device terminal: the source current flows
            // from the port through the source to ground.
            for (size_t k = 0; k < info.ports.size(); ++k)
                if (drives[k].kind == PortDrive::Voltage) std::printf(",%.17g", 0.0 - ckt.vsourceCurrent(drives[k].source));
            for (int id : extra) std::printf(",%.17g", ckt.value(id));
            std::printf("\n");
        };

        bool ok;
        if (!dcSpec.empty()) {
            size_t eq = dcSpec.find('=');
            if (eq == std::string::npos) fail("--dc needs P=START:STOP:STEP");
            std::string port = dcSpec.substr(0, eq);
            std::vector<double> r;
            {
                std::string s = dcSpec.substr(eq + 1);
                // Turning colons into commas lets parseList do the splitting and the number
                // checks.
                for (char &ch : s)
                    if (ch == ':') ch = ',';
                r = parseList(s);
            }
            if (r.size() != 3 || !(r[2] != 0.0)) fail("--dc needs START:STOP:STEP with STEP != 0");
            size_t k = 0;
            while (k < info.ports.size() && info.ports[k] != port) ++k;
            if (k == info.ports.size() || drives[k].kind == PortDrive::Ground)
                fail("--dc: port '" + port + "' is not driven by a source");
            std::vector<double> values;
            // The 1e-9 makes up for rounding in the division: for 0:0.3:0.1 the quotient is just
            // under 3 and would be cut to 2, losing the last point. With it the result is 3 + 1 =
            // 4 points. A stop value off the grid is not reached: 0:1:0.3 ends at 0.9.
            long npts = static_cast<long>((r[1] - r[0]) / r[2] + 1e-9) + 1;
            if (npts < 1 || npts > 10000000) fail("--dc: bad sweep range");
            // Each value is computed from the start, so rounding errors do not add up along the
            // sweep.
            for (long j = 0; j < npts; ++j) values.push_back(r[0] + j * r[2]);
            ok = ckt.dcSweep(drives[k].source, drives[k].kind == PortDrive::Current, values, row);
        } else {
            std::string s = tranSpec;
            for (char &ch : s)
                if (ch == ':') ch = ',';
            std::vector<double> r = parseList(s);
            if (r.size() != 2) fail("--tran needs TSTOP:TSTEP");
            ok = ckt.transient(r[0], r[1], row);
        }
        // With echo on, the messages have already gone to stderr as they arrived. Otherwise those
        // of type 2 are shown here, ahead of the failure text they may explain.
        for (const host::Message &msg : sim.messages)
            if (!echo && msg.type == 2) std::fprintf(stderr, "library error: %s\n", msg.text.c_str());
        if (!ok) fail("analysis failed: " + ckt.failure);
        if (sim.exitRequested()) fail("the library requested exit");
    } catch (const std::exception &e) {
        fail(e.what());
    }
    return 0;
}
