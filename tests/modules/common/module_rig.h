// Shared helpers of the module tests: the libraries under test, the
// parameter sets of the generic checks, and a rig that instantiates one
// module of a built library on its own nodes and drives its loads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/library.h"
#include "host/loader.h"
#include "host/sim.h"
#include "vkr/module.h"

namespace modtest {

inline std::vector<std::string> splitPaths(const std::string &s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ':'))
        if (!item.empty()) out.push_back(item);
    return out;
}

inline std::vector<std::string> deliverables() { return splitPaths(VKR_DELIVERABLES); }
inline std::vector<std::string> testLibraries() { return splitPaths(VKR_TEST_LIBRARIES); }
inline std::vector<std::string> allLibraries() {
    std::vector<std::string> v = deliverables();
    for (auto &p : testLibraries()) v.push_back(p);
    return v;
}

inline std::string baseName(const std::string &path) {
    std::string b = path.substr(path.find_last_of('/') + 1);
    if (b.size() > 3 && b.compare(b.size() - 3, 3, ".so") == 0) b.resize(b.size() - 3);
    return b;
}

inline host::Manifest manifestOf(const std::string &soPath) {
    std::string base = soPath.substr(0, soPath.size() - 3);
    return host::readManifest(base + ".manifest");
}

// A deliverable by name (<build>/lib/<name>.so).
inline std::string libraryPath(const std::string &name) { return std::string(VKR_LIBRARY_DIR) + "/" + name + ".so"; }

// A library's manifest: its runtime release and its modules' builds in
// library order.
inline void expectModules(const std::string &soPath, const std::string &release,
                          const std::vector<std::string> &builds) {
    const host::Manifest m = manifestOf(soPath);
    EXPECT_EQ(m.release, release) << soPath;
    std::vector<std::string> got;
    for (const auto &mod : m.modules) got.push_back(mod.build);
    EXPECT_EQ(got, builds) << soPath;
}

// One module of one built library.
struct ModuleCase {
    std::string path;   // .so
    size_t index = 0;
    std::string build;
    std::string entry;
};

inline void PrintTo(const ModuleCase &c, std::ostream *os) {
    *os << c.path << " module " << c.index << " (" << c.build << ")";
}

inline std::vector<ModuleCase> allModuleCases() {
    std::vector<ModuleCase> out;
    for (const std::string &p : allLibraries()) {
        host::Manifest m = manifestOf(p);
        for (size_t i = 0; i < m.modules.size(); ++i) out.push_back({p, i, m.modules[i].build, m.modules[i].entry});
    }
    return out;
}

inline std::string testName(const std::string &s) {
    std::string r;
    for (char c : s) r += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return r;
}

inline std::string caseName(const ModuleCase &c) {
    return testName(baseName(c.path) + "_" + std::to_string(c.index) + "_" + c.build);
}

// Parameter set and solution magnitudes of the generic checks, read from
// tests/modules/*/generic.params. A line:
//   <build>[,<build>...] [real=v,...] [int=n,...] [node=v] [branch=v] [system=v]
//                        [potential=<i>] [skip=<check>,...]
// where a build ending in '*' is a prefix; the first matching line wins.
// potential names the real parameter whose value 0 selects the potential
// form of a switching branch (the checks run in that form too).
// skip names checks that do not apply to the build because its stated
// values differ from them on purpose ("jacobian": a build whose stated
// Jacobian is not the derivative of its residuals); say why in a comment.
// rhsdiffers=<unknown>,<k> names the one row (an unknown whose name ends
// with <unknown>, entry k of the module's static right-hand-side batch) in
// which the build's residual-only load states other values than its full
// load: the residual comparison leaves that row out, and the
// finite differences take it from the full load.
struct ParamSet {
    std::vector<double> real;
    std::vector<int32_t> ints;
    double node = 0.3, branch = 1e-6, system = 1e-12;
    int potential = -1;
    std::vector<std::string> skip;
    std::string rhsDiffersRow;
    int rhsDiffersEntry = -1;
    bool rhsDiffersAt(const std::string &unknownName) const {
        return !rhsDiffersRow.empty() && unknownName.size() >= rhsDiffersRow.size() &&
               unknownName.compare(unknownName.size() - rhsDiffersRow.size(), rhsDiffersRow.size(),
                                   rhsDiffersRow) == 0;
    }
    bool skips(const std::string &check) const {
        return std::find(skip.begin(), skip.end(), check) != skip.end();
    }
};

inline bool buildMatches(const std::string &pattern, const std::string &build) {
    if (!pattern.empty() && pattern.back() == '*')
        return build.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == build;
}

inline std::vector<std::string> paramFiles() {
    std::vector<std::string> files;
    const std::string root = VKR_TEST_MODULES_DIR;
    if (DIR *d = opendir(root.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string f = root + "/" + e->d_name + "/generic.params";
            if (e->d_name[0] != '.' && std::ifstream(f).good()) files.push_back(f);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline bool findParams(const std::string &build, ParamSet &out) {
    for (const std::string &f : paramFiles()) {
        std::ifstream in(f);
        std::string line;
        while (std::getline(in, line)) {
            line = line.substr(0, line.find('#'));
            std::stringstream ls(line);
            std::string pats;
            if (!(ls >> pats)) continue;
            bool match = false;
            std::stringstream ps(pats);
            std::string p;
            while (std::getline(ps, p, ','))
                if (buildMatches(p, build)) match = true;
            if (!match) continue;
            ParamSet s;
            std::string kv;
            while (ls >> kv) {
                const size_t eq = kv.find('=');
                const std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
                std::stringstream vs(v);
                std::string item;
                if (k == "real") {
                    while (std::getline(vs, item, ',')) s.real.push_back(std::stod(item));
                } else if (k == "int") {
                    while (std::getline(vs, item, ',')) s.ints.push_back(std::stoi(item));
                } else if (k == "node") {
                    s.node = std::stod(v);
                } else if (k == "branch") {
                    s.branch = std::stod(v);
                } else if (k == "system") {
                    s.system = std::stod(v);
                } else if (k == "potential") {
                    s.potential = std::stoi(v);
                } else if (k == "skip") {
                    while (std::getline(vs, item, ',')) s.skip.push_back(item);
                } else if (k == "rhsdiffers") {
                    std::getline(vs, s.rhsDiffersRow, ',');
                    if (std::getline(vs, item, ',')) s.rhsDiffersEntry = std::stoi(item);
                }
            }
            out = s;
            return true;
        }
    }
    return false;
}

// The registration entries of a library's modules, in order: the build and
// the two 32-digit groups of its entry name.
struct Entry {
    std::string build, first, second;
};
inline std::vector<Entry> entriesOf(const std::string &soPath) {
    std::vector<Entry> out;
    for (const host::ModuleInfo &m : manifestOf(soPath).modules) {
        const std::string e = m.entry;
        const std::string prefix = "registerCallbacks_";
        EXPECT_EQ(e.compare(0, prefix.size(), prefix), 0) << e;
        EXPECT_EQ(e.size(), prefix.size() + 65) << e;
        out.push_back({m.build, e.substr(prefix.size(), 32), e.substr(prefix.size() + 33)});
    }
    return out;
}

// The line of the template's own null-descriptor assertion (-1: not found).
inline int templateNullDescriptorLine() {
    std::ifstream in(std::string(VKR_SOURCE_DIR) + "/modules/template/module_template.h");
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find("VKR_ASSERT_MSG_FILE_AT(pMD, \"pMD\", sourceFile, \"registerCallbacks\"") != std::string::npos)
            return n;
    return -1;
}

// The whole text of the null-descriptor assertion of the registration entry
// `entry` (registerCallbacks_<first>_<second>) at `line` (0: any line), as a
// death-test pattern: the file it names is the entry's generated source
// file, <first>_<second>, with no folder and no extension.
inline std::string nullDescriptorText(const std::string &entry, int line) {
    const std::string prefix = "registerCallbacks_";
    EXPECT_EQ(entry.compare(0, prefix.size(), prefix), 0) << entry;
    const std::string at = line > 0 ? std::to_string(line) : "[0-9]+";
    return "(^|[^A-Za-z0-9_/.])" + entry.substr(prefix.size()) + ":" + at +
           ": registerCallbacks: Assertion `pMD' failed\\.";
}

// Every registration entry of `build` in the library stops the process on a
// null descriptor with the assertion "pMD" of "registerCallbacks" at `line`
// of the entry's own generated source file. Returns the number of entries.
inline int expectNullDescriptorDeaths(host::Library &lib, const std::string &build, int line) {
    int entries = 0;
    for (const host::ModuleInfo &m : lib.manifest().modules) {
        if (m.build != build) continue;
        SCOPED_TRACE(build + " " + m.entry);
        auto reg = reinterpret_cast<void (*)(VKR_ModuleDesc *)>(lib.symbol(m.entry.c_str()));
        if (!reg) {
            ADD_FAILURE() << "no symbol " << m.entry;
            continue;
        }
        EXPECT_DEATH(reg(nullptr), nullDescriptorText(m.entry, line));
        ++entries;
    }
    return entries;
}

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The batches one load handed over, without their stamps: slot and values.
struct Batch {
    int slot;
    std::vector<double> values;
    bool operator==(const Batch &o) const {
        if (slot != o.slot || values.size() != o.values.size()) return false;
        for (size_t i = 0; i < values.size(); ++i)
            if (!sameBits(values[i], o.values[i])) return false;
        return true;
    }
};

inline std::vector<Batch> batchesOf(const host::Loader &l, const VKR_DeviceInst *inst) {
    std::vector<Batch> out;
    for (const host::LoadBatch &b : l.batches)
        if (b.inst == inst) out.push_back({b.slot, b.values});
    return out;
}

inline std::string describe(const std::vector<Batch> &v) {
    std::ostringstream os;
    os.precision(17);
    for (const Batch &b : v) {
        os << "[slot " << b.slot << ":";
        for (double x : b.values) os << " " << x;
        os << "]";
    }
    return os.str();
}

// _RV slot i of an instance, read through the module's getOutVarInfo.
inline double outputValue(host::Module &m, host::Instance &x, int i) {
    OutVarDesc d{nullptr, 0, {}, i, {}};
    OutVarValue v{};
    m.desc()->getOutVarInfo(1, &d, &v, x.raw());
    return v.value.real;
}

// One instance of a module on nodes of its own ("<inst>.<port>").
class Rig {
public:
    Rig(host::Library &lib, size_t index) : lib_(lib), m(lib.module(index)) {}

    std::unique_ptr<host::Instance> make(const std::string &name, const std::vector<double> &reals,
                                         const std::vector<int32_t> &ints = {}, bool connect = true) {
        host::InstanceSpec shape = m.shape(name);
        shape.numReal = std::max<int>(shape.numReal, static_cast<int>(reals.size()));
        shape.numInt = std::max<int>(shape.numInt, static_cast<int>(ints.size()));
        auto inst = m.instantiate(sim, shape);
        for (size_t i = 0; i < reals.size(); ++i) inst->real(static_cast<int>(i)) = reals[i];
        for (size_t i = 0; i < ints.size(); ++i) inst->integer(static_cast<int>(i)) = ints[i];
        if (connect)
            for (size_t p = 0; p < shape.ports.size(); ++p)
                inst->connect(static_cast<int>(p), node(name + "." + shape.ports[p]));
        return inst;
    }

    VKR_StateVar *node(const std::string &n) {
        for (auto &e : nodes_)
            if (e.first == n) return e.second;
        nodes_.push_back({n, sim.createNode(n)});
        return nodes_.back().second;
    }

    // Sizes the loader's solution to the simulator's unknowns.
    void size(host::Loader &l) {
        if (static_cast<int>(l.solution.size()) < sim.numUnknowns()) l.solution.resize(sim.numUnknowns(), 0.0);
    }

    host::Sim sim;

private:
    host::Library &lib_;
    std::vector<std::pair<std::string, VKR_StateVar *>> nodes_;

public:
    host::Module &m;
};

}  // namespace modtest
