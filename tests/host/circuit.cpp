// Modified nodal analysis, Newton, DC and transient analyses over KLU.
#include "host/circuit.h"

#include <suitesparse/klu.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace host {

// ------------------------------------------------------------------
// Waveforms
// ------------------------------------------------------------------
Waveform Waveform::makeDC(double v) {
    Waveform w;
    w.dc = v;
    return w;
}

Waveform Waveform::makeSine(double vo, double va, double freq, double td, double theta, double phaseDeg) {
    Waveform w;
    w.kind = Kind::Sine;
    w.vo = vo;
    w.va = va;
    w.freq = freq;
    w.td = td;
    w.theta = theta;
    w.phase = phaseDeg;
    return w;
}

Waveform Waveform::makePulse(double v1, double v2, double delay, double rise, double fall, double width,
                             double period) {
    Waveform w;
    w.kind = Kind::Pulse;
    w.v1 = v1;
    w.v2 = v2;
    w.delay = delay;
    w.rise = rise;
    w.fall = fall;
    w.width = width;
    w.period = period;
    return w;
}

Waveform Waveform::makePWL(std::vector<std::pair<double, double>> pts) {
    Waveform w;
    w.kind = Kind::PWL;
    // Written as a negated test so that a NaN time is refused too. Equal times are allowed and
    // describe a jump.
    for (size_t i = 1; i < pts.size(); ++i)
        if (!(pts[i].first >= pts[i - 1].first)) throw std::invalid_argument("PWL times must ascend");
    w.points = std::move(pts);
    return w;
}

// Text without a colon is a plain DC value, so "5" and "dc:5" give the same waveform. Otherwise
// the word before the first colon picks the kind, and the comma-separated numbers after it are its
// parameters in the order of the make functions. A malformed number, a wrong count or an unknown
// kind throws std::invalid_argument.
Waveform Waveform::parse(const std::string &text) {
    std::string kind, rest = text;
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
        kind = text.substr(0, colon);
        rest = text.substr(colon + 1);
    }
    std::vector<double> v;
    std::stringstream ss(rest);
    std::string item;
    while (std::getline(ss, item, ',')) {
        size_t pos = 0;
        double d;
        try {
            d = std::stod(item, &pos);
        } catch (const std::exception &) {
            throw std::invalid_argument("bad number '" + item + "' in '" + text + "'");
        }
        if (pos != item.size()) throw std::invalid_argument("bad number '" + item + "' in '" + text + "'");
        v.push_back(d);
    }
    auto need = [&](size_t lo, size_t hi) {
        if (v.size() < lo || v.size() > hi) throw std::invalid_argument("wrong number of values in '" + text + "'");
    };
    auto at = [&](size_t i) { return i < v.size() ? v[i] : 0.0; };
    if (kind.empty() || kind == "dc") {
        need(1, 1);
        return makeDC(v[0]);
    }
    if (kind == "sin") {
        need(3, 6);
        return makeSine(v[0], v[1], v[2], at(3), at(4), at(5));
    }
    if (kind == "pulse") {
        need(6, 7);
        return makePulse(v[0], v[1], v[2], v[3], v[4], v[5], at(6));
    }
    if (kind == "pwl") {
        if (v.empty() || v.size() % 2) throw std::invalid_argument("pwl needs time,value pairs: '" + text + "'");
        std::vector<std::pair<double, double>> pts;
        for (size_t i = 0; i < v.size(); i += 2) pts.emplace_back(v[i], v[i + 1]);
        return makePWL(std::move(pts));
    }
    throw std::invalid_argument("unknown waveform kind '" + kind + "'");
}

double Waveform::value(double t) const {
    switch (kind) {
    case Kind::DC: return dc;
    case Kind::Sine: {
        // Up to td the sine is held at its phase value, which is also what the formula below gives
        // at u = 0, so the waveform has no jump there.
        if (t <= td) return vo + va * std::sin(phase * M_PI / 180.0);
        double u = t - td;
        return vo + va * std::exp(-theta * u) * std::sin(2.0 * M_PI * freq * u + phase * M_PI / 180.0);
    }
    case Kind::Pulse: {
        if (t <= delay) return v1;
        double u = t - delay;
        // Folding into one period comes before the corner tests. With v1 = 0, v2 = 1, delay 1,
        // rise 2, period 10 and t = 12, u goes from 11 to 1 and the result is 0.5.
        if (period > 0) u = std::fmod(u, period);
        if (u < rise) return rise > 0 ? v1 + (v2 - v1) * u / rise : v2;
        u -= rise;
        if (u < width) return v2;
        u -= width;
        if (u < fall) return fall > 0 ? v2 + (v1 - v2) * u / fall : v1;
        return v1;
    }
    case Kind::PWL: {
        if (points.empty()) return 0.0;
        if (t <= points.front().first) return points.front().second;
        for (size_t i = 1; i < points.size(); ++i) {
            // The first segment whose end is not before t is used. At a jump written as two points
            // of equal time, the first point's value still holds at that instant: with (0,0) (1,0)
            // (1,5) (2,5), t = 1 gives 0 and a later time up to 2 gives 5.
            if (t <= points[i].first) {
                double t0 = points[i - 1].first, t1 = points[i].first;
                if (t1 <= t0) return points[i].second;
                return points[i - 1].second + (points[i].second - points[i - 1].second) * (t - t0) / (t1 - t0);
            }
        }
        return points.back().second;
    }
    }
    return 0.0;
}

// Lists the corners after t0 up to and including t1, sorted and without repeats. transient() uses
// it to end a step on a corner instead of stepping over it.
std::vector<double> Waveform::breakpoints(double t0, double t1) const {
    std::vector<double> out;
    auto add = [&](double t) {
        if (t > t0 && t <= t1) out.push_back(t);
    };
    if (kind == Kind::Pulse) {
        double corners[4] = {0.0, rise, rise + width, rise + width + fall};
        if (period > 0) {
            // Starts one period earlier than the one holding t0, but not before the first pulse.
            // With delay 0, period 10 and t0 = 25 the scan begins at k = 1, and add() drops the
            // corners that are not after t0.
            double k0 = std::max(0.0, std::floor((t0 - delay) / period) - 1);
            for (double k = k0;; k += 1.0) {
                double base = delay + k * period;
                if (base > t1) break;
                for (double c : corners) add(base + c);
            }
        } else {
            for (double c : corners) add(delay + c);
        }
    } else if (kind == Kind::PWL) {
        for (const auto &p : points) add(p.first);
    } else if (kind == Kind::Sine) {
        add(td);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// ------------------------------------------------------------------
// Sparse assembly over the circuit's pattern
// ------------------------------------------------------------------
namespace {

struct Element {
    enum Kind { R, C, V, I } kind;
    std::string name;
    int a, b;        // node ids (-1 ground)
    double value;    // conductance or capacitance
    Waveform wave;
    int branch = -1; // voltage source current unknown
    // Jacobian positions, resolved with the pattern (-1: a ground entry).
    // R, C: (a,a) (b,b) (a,b) (b,a); V: (a,br) (br,a) (b,br) (br,b).
    int at[4] = {-1, -1, -1, -1};
};

// inst is set for each device, while owned is set only for those made by Circuit::add. Devices
// from addExisting leave it null, so the destructor does not touch them.
struct Device {
    Module *module;
    Instance *inst;
    std::unique_ptr<Instance> owned;
    void (*destroy)(VKR_DeviceInst *);
};

// The column sits in the upper half, so sorting keys orders entries by column and then by row, as
// the compressed columns handed to KLU need. Entry (5,0) has key 5 and sorts before (2,1), whose
// key is 4294967298.
uint64_t key(int r, int c) { return (static_cast<uint64_t>(static_cast<uint32_t>(c)) << 32) | static_cast<uint32_t>(r); }

// Holds the separate parts of the Newton system over a fixed pattern. pos must be set before
// resolve(), which sizes G and C and copies positions into the stamps; reset() then zeroes the
// values for each new assembly. Stamps without a current target arrive through addRhs and addJac,
// and the latter looks positions up by key.
class SparseAssembly : public Assembly {
public:
    int n = 0;
    std::vector<double> F, Q;     // static / reactive residuals
    std::vector<double> G, C;     // static / reactive Jacobian values, pattern order
    const std::unordered_map<uint64_t, int> *pos = nullptr;
    bool missing = false;         // an entry outside the pattern was loaded

    void reset(int size) override {
        n = size;
        F.assign(n, 0.0);
        Q.assign(n, 0.0);
        std::fill(G.begin(), G.end(), 0.0);
        std::fill(C.begin(), C.end(), 0.0);
        missing = false;
        // Resizing the vectors can move their storage, so the pointers are published again.
        publish();
    }
    // The pattern is known: every stamp's entries resolved to their positions.
    void resolve(const std::deque<Stamp> &stamps, int size, size_t entries) {
        G.assign(entries, 0.0);
        C.assign(entries, 0.0);
        tag_ = embedStamps(resolveStamps(stamps, size, [&](const Stamp &s, int i, int j) {
            return position(s.row[i], s.col[j]);
        }));
        resolvedFor_ = size;
        reset(size);
    }
    void addRhs(bool reactive, const Stamp &s, double v) override {
        std::vector<double> &vec = reactive ? Q : F;
        if (s.row[0] >= 0 && s.row[0] < n) vec[s.row[0]] += v;
        if (s.row[1] >= 0 && s.row[1] < n) vec[s.row[1]] -= v;
    }
    void addJac(bool reactive, const Stamp &s, double v) override {
        std::vector<double> &vals = reactive ? C : G;
        for (int i = 0; i < 2; ++i) {
            if (s.row[i] < 0) continue;
            for (int j = 0; j < 2; ++j) {
                if (s.col[j] < 0) continue;
                const int p = position(s.row[i], s.col[j]);
                if (p < 0) {
                    // The value cannot be placed without changing the pattern, so it is dropped
                    // and newton() turns the flag into a failed solve.
                    missing = true;
                    continue;
                }
                vals[p] += ((i == 0) == (j == 0)) ? v : -v;
            }
        }
    }

private:
    uint64_t tag_ = 0;
    int resolvedFor_ = -1;

    int position(int r, int c) const {
        auto it = pos->find(key(r, c));
        return it == pos->end() ? -1 : it->second;
    }
    // Row targets hold for the size they were resolved for only.
    void publish() {
        // With tag 0, DirectStamping::find returns null for every stamp, which sends values
        // through the add functions above.
        Assembly::publish(F.data(), Q.data(), G.data(), C.data(), n == resolvedFor_ ? tag_ : 0);
    }
};

}  // namespace

// State behind a Circuit: its elements and devices, the compressed-column pattern built by
// prepare(), and the KLU objects. pos maps a key to an index that is shared by Ai, J, as.G and
// as.C. sym depends on the pattern alone, num also on the values, so a new pattern discards both.
struct Circuit::Impl {
    Sim &sim;
    std::vector<Element> elems;
    std::vector<int> vsrcIdx, isrcIdx;
    std::vector<Device> devices;
    std::unordered_map<std::string, VKR_StateVar *> nodes;

    // pattern
    bool prepared = false;
    int n = 0;
    size_t stampsSeen = 0;
    std::vector<int> Ap, Ai;
    std::unordered_map<uint64_t, int> pos;
    std::vector<int> diag;
    std::vector<double> abstol;
    std::vector<char> isNode;
    SparseAssembly as;
    std::vector<double> J;   // combined Jacobian values
    klu_common common{};
    klu_symbolic *sym = nullptr;
    klu_numeric *num = nullptr;

    explicit Impl(Sim &s) : sim(s) { klu_defaults(&common); }
    ~Impl() { freeKlu(); }

    void freeKlu() {
        if (num) klu_free_numeric(&num, &common);
        if (sym) klu_free_symbolic(&sym, &common);
    }

    bool isOurs(const VKR_DeviceInst *inst) const {
        for (const Device &d : devices)
            if (d.inst->raw() == inst) return true;
        return false;
    }

    // Gathers the keys of the matrix entries that elements and stamps can write, sorts them into a
    // compressed-column pattern, and resolves both to positions in it. ensurePrepared() calls it
    // when the topology has changed.
    void prepare(const CircuitOptions &opt) {
        n = sim.numUnknowns();
        std::vector<uint64_t> keys;
        auto addEntry = [&](int r, int c) {
            if (r >= 0 && c >= 0) keys.push_back(key(r, c));
        };
        // Each diagonal entry is included even if nothing loads it: newton() adds gmin there for
        // nodes, and the lookup for diag below relies on the key being present.
        for (int i = 0; i < n; ++i) addEntry(i, i);
        for (const Element &e : elems) {
            if (e.kind == Element::R || e.kind == Element::C) {
                addEntry(e.a, e.a);
                addEntry(e.a, e.b);
                addEntry(e.b, e.a);
                addEntry(e.b, e.b);
            } else if (e.kind == Element::V) {
                addEntry(e.a, e.branch);
                addEntry(e.b, e.branch);
                addEntry(e.branch, e.a);
                addEntry(e.branch, e.b);
            }
        }
        for (const Stamp &s : sim.stamps()) {
            if (s.kind != StampKind::Jacobian && s.kind != StampKind::Doublet) continue;
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j) addEntry(s.row[i], s.col[j]);
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        Ap.assign(n + 1, 0);
        Ai.resize(keys.size());
        pos.clear();
        for (size_t k = 0; k < keys.size(); ++k) {
            int c = static_cast<int>(keys[k] >> 32), r = static_cast<int>(keys[k] & 0xffffffffu);
            Ai[k] = r;
            // Entries of column c are counted one slot ahead, so the running sum below turns
            // counts into column starts. Columns with 2, 1 and 3 entries give 0 2 1 3 and then 0 2
            // 3 6.
            Ap[c + 1]++;
            pos[keys[k]] = static_cast<int>(k);
        }
        for (int c = 0; c < n; ++c) Ap[c + 1] += Ap[c];
        diag.resize(n);
        for (int i = 0; i < n; ++i) diag[i] = pos.at(key(i, i));
        auto at = [&](int r, int c) { return r >= 0 && c >= 0 ? pos.at(key(r, c)) : -1; };
        for (Element &e : elems) {
            if (e.kind == Element::R || e.kind == Element::C) {
                e.at[0] = at(e.a, e.a);
                e.at[1] = at(e.b, e.b);
                e.at[2] = at(e.a, e.b);
                e.at[3] = at(e.b, e.a);
            } else if (e.kind == Element::V) {
                e.at[0] = at(e.a, e.branch);
                e.at[1] = at(e.branch, e.a);
                e.at[2] = at(e.b, e.branch);
                e.at[3] = at(e.branch, e.b);
            }
        }
        stampsSeen = sim.stamps().size();
        as.pos = &pos;
        as.resolve(sim.stamps(), n, keys.size());
        J.assign(keys.size(), 0.0);
        abstol.resize(n);
        isNode.resize(n);
        for (int i = 0; i < n; ++i) {
            UnknownKind k = sim.unknown(i).kind;
            isNode[i] = k == UnknownKind::Node;
            abstol[i] = k == UnknownKind::Node ? opt.vabstol : (k == UnknownKind::Branch ? opt.iabstol : opt.sysabstol);
        }
        freeKlu();
        prepared = true;
    }

    // Tries the cheap path first: klu_refactor keeps the pivot order of the last full
    // factorisation and only recomputes the numbers. If that fails, or the estimated reciprocal
    // condition is not above 1e-13, a full factorisation picks new pivots for the present values.
    // The symbolic analysis is made once per pattern.
    bool factor() {
        if (!sym) {
            sym = klu_analyze(n, Ap.data(), Ai.data(), &common);
            if (!sym) return false;
        }
        if (num) {
            if (klu_refactor(Ap.data(), Ai.data(), J.data(), sym, num, &common) && common.status == KLU_OK &&
                klu_rcond(sym, num, &common) && common.rcond > 1e-13)
                return true;
            klu_free_numeric(&num, &common);
        }
        num = klu_factor(Ap.data(), Ai.data(), J.data(), sym, &common);
        return num && common.status == KLU_OK;
    }
};

Circuit::Circuit(Sim &sim) : sim_(sim), ldr_(std::make_unique<Loader>(sim)), impl_(std::make_unique<Impl>(sim)) {
    ldr_->recordBatches = false;
    ldr_->log.enabled = false;
    ldr_->attach(&impl_->as);
}

// Owned instances are destroyed through the destroy callback taken when they
// were added (the Module object may already be gone).
Circuit::~Circuit() {
    for (Device &d : impl_->devices)
        if (d.owned && d.inst->finalized && !d.inst->destroyed && d.destroy) {
            d.destroy(d.inst->raw());
            d.inst->destroyed = true;
        }
}

VKR_StateVar *Circuit::node(const std::string &name) {
    if (name == "0" || name == "gnd" || name == "GND") return nullptr;
    auto it = impl_->nodes.find(name);
    if (it != impl_->nodes.end()) return it->second;
    VKR_StateVar *sv = sim_.createNode(name);
    impl_->nodes[name] = sv;
    impl_->prepared = false;
    return sv;
}

void Circuit::resistor(const std::string &a, const std::string &b, double ohms) {
    if (!(ohms != 0.0)) throw std::invalid_argument("resistor of 0 ohms");
    impl_->elems.push_back({Element::R, "", Sim::idOf(node(a)), Sim::idOf(node(b)), 1.0 / ohms, {}, -1});
    impl_->prepared = false;
}

void Circuit::capacitor(const std::string &a, const std::string &b, double farads) {
    impl_->elems.push_back({Element::C, "", Sim::idOf(node(a)), Sim::idOf(node(b)), farads, {}, -1});
    impl_->prepared = false;
}

int Circuit::vsource(const std::string &name, const std::string &p, const std::string &n, Waveform w) {
    Element e{Element::V, name, Sim::idOf(node(p)), Sim::idOf(node(n)), 0.0, std::move(w), -1};
    e.branch = sim_.addUnknown(name + ".i", UnknownKind::Branch);
    impl_->elems.push_back(std::move(e));
    impl_->vsrcIdx.push_back(static_cast<int>(impl_->elems.size()) - 1);
    impl_->prepared = false;
    // The handle counts voltage sources only, not elements: a first source added after two
    // resistors is element 2 but returns 0.
    return static_cast<int>(impl_->vsrcIdx.size()) - 1;
}

int Circuit::isource(const std::string &name, const std::string &p, const std::string &n, Waveform w) {
    impl_->elems.push_back({Element::I, name, Sim::idOf(node(p)), Sim::idOf(node(n)), 0.0, std::move(w), -1});
    impl_->isrcIdx.push_back(static_cast<int>(impl_->elems.size()) - 1);
    impl_->prepared = false;
    return static_cast<int>(impl_->isrcIdx.size()) - 1;
}

// The reference points into elems, so adding an element may leave it dangling. An unknown handle
// makes at() throw.
Waveform &Circuit::vsourceWave(int i) { return impl_->elems.at(impl_->vsrcIdx.at(i)).wave; }
Waveform &Circuit::isourceWave(int i) { return impl_->elems.at(impl_->isrcIdx.at(i)).wave; }
int Circuit::vsourceBranch(int i) const { return impl_->elems.at(impl_->vsrcIdx.at(i)).branch; }

int Circuit::findVsource(const std::string &name) const {
    for (size_t i = 0; i < impl_->vsrcIdx.size(); ++i)
        if (impl_->elems[impl_->vsrcIdx[i]].name == name) return static_cast<int>(i);
    return -1;
}
int Circuit::findIsource(const std::string &name) const {
    for (size_t i = 0; i < impl_->isrcIdx.size(); ++i)
        if (impl_->elems[impl_->isrcIdx[i]].name == name) return static_cast<int>(i);
    return -1;
}

Instance &Circuit::add(Module &m, const std::string &name, const std::vector<std::string> &ports,
                       const std::vector<double> &reals) {
    auto inst = m.instantiate(sim_, name);
    if (ports.size() != inst->shape().ports.size())
        throw std::invalid_argument("instance " + name + ": " + std::to_string(inst->shape().ports.size()) +
                                    " ports expected, " + std::to_string(ports.size()) + " given");
    for (size_t i = 0; i < ports.size(); ++i) inst->connect(static_cast<int>(i), node(ports[i]));
    inst->setReals(reals);
    if (m.setup(*inst) == 0) throw std::runtime_error("instance " + name + ": finalizeAnalogTopology failed");
    Instance &ref = *inst;
    // Braced initialisers are evaluated left to right, so inst.get() is read before the move
    // empties inst. ref stays valid as devices grows, since only the owning pointer moves.
    impl_->devices.push_back({&m, inst.get(), std::move(inst), m.destroyFn()});
    impl_->prepared = false;
    return ref;
}

// The caller keeps ownership and must keep the instance alive for as long as analyses run.
void Circuit::addExisting(Module &m, Instance &inst) {
    impl_->devices.push_back({&m, &inst, nullptr, m.destroyFn()});
    impl_->prepared = false;
}

double Circuit::value(int id) const { return id >= 0 && static_cast<size_t>(id) < x_.size() ? x_[id] : 0.0; }

double Circuit::v(const std::string &nodeName) const {
    auto it = impl_->nodes.find(nodeName);
    return it == impl_->nodes.end() ? 0.0 : value(it->second->svId);
}

// Positive current flows from p through the source to n, so a source that delivers power reads
// negative: 5 V across 1 kOhm to ground gives -5 mA.
double Circuit::vsourceCurrent(int i) const { return value(vsourceBranch(i)); }

// ------------------------------------------------------------------
// Newton
// ------------------------------------------------------------------
namespace {
// Integration of the reactive part: qdot = a0 * (Q - Qprev) + b * qdotPrev.
struct Integ {
    // Both are 0 in a DC solve, where the pointers stay null and are not read. A step h has a0 =
    // 1/h, b = 0 for backward Euler and a0 = 2/h, b = -1 for the trapezoidal rule.
    double a0 = 0.0, b = 0.0;
    const std::vector<double> *Qprev = nullptr, *qdotPrev = nullptr;
};
}  // namespace

// One Newton solve at the loader's current time and flags. Returns false on
// non-convergence; x_ holds the last iterate either way (the caller restores).
static bool newton(Circuit::Impl &im, Loader &ldr, std::vector<double> &x, const CircuitOptions &opt,
                   CircuitStats &st, double gmin, const Integ &ig, std::string &why) {
    const int n = im.n;
    std::vector<double> R(n);
    bool lastSmall = false;
    // The bound is inclusive because the last pass only assembles: with maxNewtonIter = 50 there
    // are at most 50 solves and 51 assemblies, the extra one following solve 50.
    for (int iter = 0; iter <= opt.maxNewtonIter; ++iter) {
        // Assemble at x.
        ldr.setSolution(x.data(), n);
        im.as.reset(n);
        double t = ldr.time;
        for (const Element &e : im.elems) {
            double va = e.a >= 0 ? x[e.a] : 0.0, vb = e.b >= 0 ? x[e.b] : 0.0;
            switch (e.kind) {
            case Element::R:
            case Element::C: {
                std::vector<double> &vec = e.kind == Element::R ? im.as.F : im.as.Q;
                std::vector<double> &mat = e.kind == Element::R ? im.as.G : im.as.C;
                double i = e.value * (va - vb);
                if (e.a >= 0) vec[e.a] += i;
                if (e.b >= 0) vec[e.b] -= i;
                if (e.a >= 0) mat[e.at[0]] += e.value;
                if (e.b >= 0) mat[e.at[1]] += e.value;
                // With a grounded end, at[2] and at[3] are -1 and must not index the matrix.
                if (e.a >= 0 && e.b >= 0) {
                    mat[e.at[2]] -= e.value;
                    mat[e.at[3]] -= e.value;
                }
                break;
            }
            case Element::V: {
                double ib = x[e.branch];
                if (e.a >= 0) {
                    im.as.F[e.a] += ib;
                    im.as.G[e.at[0]] += 1.0;
                    im.as.G[e.at[1]] += 1.0;
                }
                if (e.b >= 0) {
                    im.as.F[e.b] -= ib;
                    im.as.G[e.at[2]] -= 1.0;
                    im.as.G[e.at[3]] -= 1.0;
                }
                // Residual of the branch equation va - vb = wave(t). The source value does not
                // depend on x, so only the +1 at at[1] and the -1 at at[3] enter this row of the
                // Jacobian.
                im.as.F[e.branch] += (va - vb) - e.wave.value(t);
                break;
            }
            case Element::I: {
                double i = e.wave.value(t);
                if (e.a >= 0) im.as.F[e.a] += i;
                if (e.b >= 0) im.as.F[e.b] -= i;
                break;
            }
            }
        }
        for (const Device &d : im.devices) {
            d.module->load(*d.inst, ldr);
            ++st.loads;
        }
        if (im.as.missing) {
            why = "a library loaded a Jacobian entry it did not request";
            return false;
        }
        // lastSmall comes from the previous pass, so success is reported only after one more
        // assembly at the final x. transient() depends on this, since it takes the accepted
        // charges from as.Q.
        if (lastSmall) return true;   // the loads saw the converged solution
        if (iter == opt.maxNewtonIter) break;

        // Residual and Jacobian of the step.
        for (int i = 0; i < n; ++i) {
            // F(x) plus the time derivative of Q(x), plus a gmin conductance from each node to
            // ground. R takes the negative, so that the linear solve gives the update to add to x.
            double r = im.as.F[i];
            if (ig.a0 != 0.0) r += ig.a0 * (im.as.Q[i] - (*ig.Qprev)[i]);
            if (ig.b != 0.0) r += ig.b * (*ig.qdotPrev)[i];
            if (im.isNode[i]) r += gmin * x[i];
            R[i] = -r;
        }
        for (size_t k = 0; k < im.J.size(); ++k) im.J[k] = im.as.G[k] + ig.a0 * im.as.C[k];
        for (int i = 0; i < n; ++i)
            if (im.isNode[i]) im.J[im.diag[i]] += gmin;
        ++st.factorizations;
        if (!im.factor()) {
            why = "singular Jacobian";
            return false;
        }
        // The solution overwrites R, which holds the Newton update from here on.
        if (!klu_solve(im.sym, im.num, n, 1, R.data(), &im.common)) {
            why = "linear solve failed";
            return false;
        }
        ++st.newtonIterations;
        bool small = true;
        for (int i = 0; i < n; ++i) {
            double dx = R[i];
            if (!std::isfinite(dx)) {
                why = "non-finite Newton update";
                return false;
            }
            double xn = x[i] + dx;
            // Every unknown has to pass. With reltol = 1e-3 and abstol = 1e-6, moving from 1 to
            // 1.0005 changes x by 5e-4 against a limit of about 1.0015e-3 and counts as small.
            if (std::fabs(dx) > opt.reltol * std::max(std::fabs(x[i]), std::fabs(xn)) + im.abstol[i]) small = false;
            x[i] = xn;
        }
        lastSmall = small;
    }
    why = "Newton did not converge in " + std::to_string(opt.maxNewtonIter) + " iterations";
    return false;
}

namespace {
// A mask of 0 in the options selects the default, which the analyses form from the simulator's
// analysis names.
uint64_t maskOr(uint64_t m, uint64_t dflt) { return m ? m : dflt; }
}  // namespace

// A DC point at the loader's time and flags, from x_, with gmin stepping.
static bool dcPoint(Circuit::Impl &im, Loader &ldr, std::vector<double> &x, const CircuitOptions &opt,
                    CircuitStats &st, std::string &why) {
    Integ ig;
    // newton() overwrites x even when it fails, so the start point is kept for the second attempt.
    std::vector<double> x0 = x;
    if (newton(im, ldr, x, opt, st, opt.gmin, ig, why)) return true;
    if (!opt.gminStepping) return false;
    x = x0;
    // A large conductance to ground makes the first solve easier, and each solution starts the
    // next: 1e-2, 1e-3 and so on down towards opt.gmin. The result counts only after the last
    // solve, at opt.gmin itself.
    for (double g = 1e-2; g > opt.gmin; g *= 0.1) {
        if (!newton(im, ldr, x, opt, st, g, ig, why)) return false;
    }
    return newton(im, ldr, x, opt, st, opt.gmin, ig, why);
}

static void ensurePrepared(Circuit::Impl &im, const CircuitOptions &opt, std::vector<double> &x) {
    // The circuit's own edits clear prepared; the two counts also catch unknowns and stamps that
    // were added through the simulator directly.
    if (!im.prepared || im.n != im.sim.numUnknowns() || im.stampsSeen != im.sim.stamps().size()) im.prepare(opt);
    x.resize(im.n, 0.0);
}

bool Circuit::op() {
    ensurePrepared(*impl_, opt, x_);
    Loader &l = *ldr_;
    l.time = 0.0;
    l.analysisMask = maskOr(opt.dcMask, sim_.formMask({"dc", "static"}));
    l.initialStep = true;
    l.finalStep = true;
    l.clearRecords();
    failure.clear();
    if (!dcPoint(*impl_, l, x_, opt, stats, failure)) return false;
    if (opt.acceptDcPoints)
        for (const Device &d : impl_->devices) d.module->accept(*d.inst, l);
    return true;
}

bool Circuit::dcSweep(int src, bool isCurrent, const std::vector<double> &values,
                      const std::function<void(double, const std::vector<double> &)> &onPoint) {
    ensurePrepared(*impl_, opt, x_);
    Waveform &w = isCurrent ? isourceWave(src) : vsourceWave(src);
    // The sweep replaces the source's waveform, so the original is kept and put back whether the
    // points converge or one fails.
    Waveform saved = w;
    Loader &l = *ldr_;
    l.time = 0.0;
    l.analysisMask = maskOr(opt.dcMask, sim_.formMask({"dc", "static"}));
    failure.clear();
    bool ok = true;
    for (size_t k = 0; k < values.size(); ++k) {
        w = Waveform::makeDC(values[k]);
        l.initialStep = k == 0;
        l.finalStep = k + 1 == values.size();
        l.clearRecords();
        // x_ still holds the previous point's solution, which starts this one, so closely spaced
        // values help convergence.
        if (!dcPoint(*impl_, l, x_, opt, stats, failure)) {
            failure = "at " + std::to_string(values[k]) + ": " + failure;
            ok = false;
            break;
        }
        if (opt.acceptDcPoints)
            for (const Device &d : impl_->devices) d.module->accept(*d.inst, l);
        if (onPoint) onPoint(values[k], x_);
    }
    w = saved;
    return ok;
}

bool Circuit::transient(double tstop, double tstep,
                        const std::function<void(double, const std::vector<double> &)> &onPoint) {
    if (!(tstop > 0) || !(tstep > 0)) throw std::invalid_argument("transient needs tstop > 0 and tstep > 0");
    ensurePrepared(*impl_, opt, x_);
    Impl &im = *impl_;
    Loader &l = *ldr_;
    failure.clear();
    const uint64_t tranMask = maskOr(opt.tranMask, sim_.formMask({"tran"}));
    const double hmax = opt.maxStep > 0 ? std::min(opt.maxStep, tstep) : tstep;
    const double eps = 1e-12 * tstop;

    // Initial point.
    l.time = 0.0;
    l.analysisMask = maskOr(opt.tranOpMask, sim_.formMask({"tran", "static"}));
    l.initialStep = true;
    l.finalStep = false;
    l.clearRecords();
    if (!dcPoint(im, l, x_, opt, stats, failure)) {
        failure = "initial point: " + failure;
        return false;
    }
    // The initial point's loads supply the charges the first step starts
    // from (an integral loads its reactive part at time 0 also in a static
    // analysis).
    l.analysisMask = tranMask;
    std::vector<double> Qn = im.as.Q, qdotn(im.n, 0.0);
    l.clearRecords();
    for (const Device &d : im.devices) d.module->accept(*d.inst, l);
    ++stats.acceptedSteps;
    if (onPoint) onPoint(0.0, x_);

    // Smallest positive step limit among the loader's current records, or infinity when there is
    // none, which leaves h unrestricted.
    auto nextBound = [&]() {
        double b = std::numeric_limits<double>::infinity();
        for (const auto &r : l.boundSteps)
            if (r.maxStep > 0) b = std::min(b, r.maxStep);
        return b;
    };
    double bound = nextBound();
    if (std::isfinite(bound)) ++stats.boundStepsHonoured;
    // Backward Euler needs no earlier derivative, and before the first step none has been
    // integrated yet.
    bool useBE = true;
    double t = 0.0, h = hmax * 0.1;
    int rejections = 0;
    while (t < tstop - eps) {
        h = std::min({h, hmax, bound, tstop - t});
        // Land on the next source corner.
        double bp = std::numeric_limits<double>::infinity();
        for (const Element &e : im.elems)
            if (e.kind == Element::V || e.kind == Element::I)
                for (double c : e.wave.breakpoints(t + eps, t + h + eps)) bp = std::min(bp, c);
        bool atBreak = false;
        // The search reaches eps beyond the step, so a corner just past its end is hit exactly
        // instead of leaving a sliver for the next step.
        if (bp < t + h + eps) {
            h = bp - t;
            atBreak = true;
        }
        if (h < opt.minStep) {
            failure = "time step too small at t=" + std::to_string(t);
            return false;
        }
        // Within eps of the end the time becomes tstop exactly, so finalStep is set and the loop
        // ends. The integration below uses tn - t, the step really taken.
        const double tn = (tstop - (t + h) < eps) ? tstop : t + h;
        l.time = tn;
        l.analysisMask = tranMask;
        l.initialStep = false;
        l.finalStep = tn >= tstop;
        l.clearRecords();
        Integ ig;
        if (useBE || opt.method == Integration::BackwardEuler) {
            ig.a0 = 1.0 / (tn - t);
        } else {
            ig.a0 = 2.0 / (tn - t);
            ig.b = -1.0;
        }
        ig.Qprev = &Qn;
        ig.qdotPrev = &qdotn;
        // Newton works on a copy, so x_, Qn and qdotn still describe the last accepted point if
        // the step is rejected.
        std::vector<double> xs = x_;
        std::string why;
        bool ok = newton(im, l, xs, opt, stats, opt.gmin, ig, why);
        if (ok) {
            // A time point requested inside the step just taken: retake the
            // step to end there.
            double tc = std::numeric_limits<double>::infinity();
            // Only times more than minStep after t and clearly before tn force a retake; the
            // earliest wins.
            for (const auto &cv : l.crossViolations)
                if (cv.time > t + opt.minStep && cv.time < tn - eps) tc = std::min(tc, cv.time);
            if (std::isfinite(tc)) {
                ++stats.crossViolationsHonoured;
                ++stats.rejectedSteps;
                h = tc - t;
                bound = std::numeric_limits<double>::infinity();
                continue;
            }
        }
        if (!ok) {
            ++stats.rejectedSteps;
            if (++rejections > opt.maxRejections) {
                failure = "too many rejected steps at t=" + std::to_string(t) + ": " + why;
                return false;
            }
            // Each failure quarters the step: 1 ns, then 0.25 ns, then 0.0625 ns. The count of
            // failures in a row restarts once a step is accepted.
            h = (tn - t) * 0.25;
            useBE = true;
            continue;
        }
        rejections = 0;
        bool disc = !l.discontinuities.empty();
        if (disc) ++stats.discontinuities;
        // Accept.
        std::vector<double> qdot(im.n);
        // Same formula as in the residual, evaluated before Qn and qdotn are replaced by the new
        // values.
        for (int i = 0; i < im.n; ++i) qdot[i] = ig.a0 * (im.as.Q[i] - Qn[i]) + ig.b * qdotn[i];
        const double hTaken = tn - t;
        t = tn;
        x_ = xs;
        Qn = im.as.Q;
        qdotn = qdot;
        l.setSolution(x_.data(), im.n);
        for (const Device &d : im.devices) d.module->accept(*d.inst, l);
        ++stats.acceptedSteps;
        if (onPoint) onPoint(t, x_);
        bound = nextBound();
        if (std::isfinite(bound)) ++stats.boundStepsHonoured;
        // After a corner or a reported discontinuity the stored derivative no longer predicts the
        // next one, and the trapezoidal rule would carry the error on as ringing; a backward Euler
        // step leaves it out.
        useBE = opt.method == Integration::BackwardEuler || disc || atBreak;
        // With hmax = 1 ns the step restarts at 10 ps after such a point, if minStep is not above
        // 1 ps, and otherwise doubles up to hmax: 0.1, 0.2, 0.4, 0.8, 1 ns.
        h = (disc || atBreak) ? std::max(opt.minStep * 10, hmax * 0.01) : std::min(hTaken * 2.0, hmax);
    }
    return true;
}

}  // namespace host
