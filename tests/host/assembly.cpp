// Stamp resolution and the dense assembly of loaded values.
#include "host/assembly.h"

#include <algorithm>
#include <atomic>

namespace host {

// Negative rows are ground and are skipped. vec must already reach the largest row, which
// DenseAssembly::addRhs ensures by calling grow() first.
void addStampRhs(const Stamp &s, double v, double *vec) {
    if (s.row[0] >= 0) vec[s.row[0]] += v;
    if (s.row[1] >= 0) vec[s.row[1]] -= v;
}

// The sign is plus where row and column have the same index and minus otherwise: rows {2,5} with
// columns {2,5} and v = 3 add 3 at (2,2) and (5,5) and -3 at (2,5) and (5,2).
void addStampJac(const Stamp &s, double v, double *mat, int n) {
    for (int i = 0; i < 2; ++i) {
        int r = s.row[i];
        if (r < 0) continue;
        for (int j = 0; j < 2; ++j) {
            int c = s.col[j];
            if (c < 0) continue;
            double sv = ((i == 0) == (j == 0)) ? v : -v;
            mat[static_cast<size_t>(r) * n + c] += sv;
        }
    }
}

std::vector<StampTarget> resolveStamps(const std::deque<Stamp> &stamps, int n,
                                       const std::function<int(const Stamp &, int i, int j)> &position) {
    std::vector<StampTarget> out(stamps.size());
    for (const Stamp &s : stamps) {
        StampTarget t;
        bool resolved = true;
        auto put = [&](int off, bool negative) {
            // Bit k of negative belongs to off[k], so it is set before count moves on.
            if (negative) t.negative |= static_cast<uint8_t>(1u << t.count);
            t.off[t.count++] = off;
        };
        if (s.isRhs()) {
            for (int i = 0; i < 2; ++i)
                if (s.row[i] >= 0 && s.row[i] < n) put(s.row[i], i == 1);
        } else {
            for (int i = 0; i < 2 && resolved; ++i) {
                if (s.row[i] < 0) continue;
                for (int j = 0; j < 2; ++j) {
                    if (s.col[j] < 0) continue;
                    const int p = position(s, i, j);
                    if (p < 0) {
                        // The break leaves only the column loop; the cleared flag ends the row
                        // loop too.
                        resolved = false;
                        break;
                    }
                    put(p, (i == 0) != (j == 0));
                }
            }
        }
        // Skipped stamps leave their slot default-made, and embedStamps passes over a slot with no
        // stamp.
        if (!resolved || s.seq < 0 || static_cast<size_t>(s.seq) >= out.size()) continue;
        t.stamp = &s;
        out[static_cast<size_t>(s.seq)] = t;
    }
    return out;
}

uint64_t embedStamps(const std::vector<StampTarget> &targets) {
    static std::atomic<uint64_t> last{0};
    // Counting starts at 1, because tag 0 means no direct stamping.
    const uint64_t tag = ++last;
    for (const StampTarget &t : targets) {
        if (!t.stamp) continue;
        t.stamp->direct = t;
        t.stamp->directTag = tag;
    }
    return tag;
}

void DenseAssembly::reset(int size) {
    n = size;
    staticRhs.assign(n, 0.0);
    reactiveRhs.assign(n, 0.0);
    staticJac.assign(static_cast<size_t>(n) * n, 0.0);
    reactiveJac.assign(static_cast<size_t>(n) * n, 0.0);
}

// Unknowns created after the last reset: grow, keeping what was loaded.
void DenseAssembly::grow(int size) {
    if (size <= n) return;
    // The row stride changes with the size, so entries are copied one by one: with n = 2 growing
    // to 3, (1,0) moves from index 2 to index 3.
    std::vector<double> g(static_cast<size_t>(size) * size, 0.0), c(g);
    for (int r = 0; r < n; ++r)
        for (int k = 0; k < n; ++k) {
            g[static_cast<size_t>(r) * size + k] = staticJac[static_cast<size_t>(r) * n + k];
            c[static_cast<size_t>(r) * size + k] = reactiveJac[static_cast<size_t>(r) * n + k];
        }
    staticJac.swap(g);
    reactiveJac.swap(c);
    staticRhs.resize(size, 0.0);
    reactiveRhs.resize(size, 0.0);
    n = size;
}

void DenseAssembly::addRhs(bool reactive, const Stamp &s, double v) {
    // Growing comes first, since it can replace the vectors' storage and data() is read
    // afterwards.
    grow(std::max(s.row[0], s.row[1]) + 1);
    addStampRhs(s, v, reactive ? reactiveRhs.data() : staticRhs.data());
}

void DenseAssembly::addJac(bool reactive, const Stamp &s, double v) {
    grow(std::max({s.row[0], s.row[1], s.col[0], s.col[1]}) + 1);
    addStampJac(s, v, reactive ? reactiveJac.data() : staticJac.data(), n);
}

}  // namespace host
