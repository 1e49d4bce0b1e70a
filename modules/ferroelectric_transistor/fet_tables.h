// Ferroelectric transistor, tables of a frame whose builds differ in which
// rows, entries and branches they have: each table is written once in full,
// every entry tagged with the part of the model it belongs to; a build keeps
// the entries of the parts it has, in their order, renumbered (`select`,
// `kept`), requested in the full table's request order restricted to them
// (`keptOrder`), with the Jacobian entries' residuals and the branches' rows
// renumbered as the kept residuals (`withResiduals`, `withRows`).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "../template/module_template.h"

namespace vkr::fet {

using namespace vkr::tmpl;

// A table entry with the part of the model it belongs to (a bit; kAlways:
// every build has it).
inline constexpr uint8_t kAlways = 0;
// The parts of the transistor frames' tables: the half-leakage branches
// gfe-si and gfe-di, the layer's entries of a branch row.
enum : uint8_t { kHalfLeak = 1, kRowLayer = 2 };
template <class E>
struct Tagged {
    E e;
    uint8_t part = kAlways;
};

// The entries of a table, each tagged with `part`.
template <class E, size_t N>
constexpr std::array<Tagged<E>, N> tagged(const std::array<E, N> &a, uint8_t part = kAlways) {
    std::array<Tagged<E>, N> r{};
    for (size_t i = 0; i < N; ++i) r[i] = {a[i], part};
    return r;
}

// The entries of a tagged table without their parts.
template <class E, size_t N>
constexpr std::array<E, N> untagged(const std::array<Tagged<E>, N> &a) {
    std::array<E, N> r{};
    for (size_t i = 0; i < N; ++i) r[i] = a[i].e;
    return r;
}

// The entries of a full table that a build keeps (those whose part is not
// in `drop`), with the new index of each entry (-1: dropped).
template <size_t N>
struct Selection {
    std::array<int8_t, N> index{};
    int count = 0;
};
template <class E, size_t N>
constexpr Selection<N> select(const std::array<Tagged<E>, N> &full, uint8_t drop) {
    Selection<N> s;
    for (size_t i = 0; i < N; ++i) s.index[i] = (full[i].part & drop) ? int8_t(-1) : int8_t(s.count++);
    return s;
}
template <size_t M, class E, size_t N>
constexpr std::array<E, M> kept(const std::array<Tagged<E>, N> &full, const Selection<N> &s) {
    std::array<E, M> r{};
    for (size_t i = 0; i < N; ++i)
        if (s.index[i] >= 0) r[s.index[i]] = full[i].e;
    return r;
}
// A request order over the full table, restricted to the kept entries.
template <size_t M, size_t N>
constexpr std::array<uint8_t, M> keptOrder(const std::array<uint8_t, N> &order, const Selection<N> &s) {
    std::array<uint8_t, M> r{};
    size_t k = 0;
    for (uint8_t i : order)
        if (s.index[i] >= 0) r[k++] = static_cast<uint8_t>(s.index[i]);
    return r;
}
// The entries of each row against each column, row by row, each with its
// row's flag and part.
template <size_t R, size_t C>
constexpr std::array<Tagged<JacStamp>, R * C> rowsAgainst(const std::array<uint8_t, R> &rows,
                                                          const std::array<uint8_t, C> &cols,
                                                          const std::array<int32_t, R> &flags,
                                                          const std::array<uint8_t, R> &parts) {
    std::array<Tagged<JacStamp>, R * C> r{};
    for (size_t i = 0; i < R; ++i)
        for (size_t k = 0; k < C; ++k) r[C * i + k] = {{rows[i], cols[k], flags[i]}, parts[i]};
    return r;
}
// Jacobian entries with their residuals renumbered as the kept residuals.
template <size_t M, size_t N>
constexpr std::array<JacStamp, M> withResiduals(std::array<JacStamp, M> jac, const Selection<N> &rows) {
    for (JacStamp &j : jac) j.res = static_cast<uint8_t>(rows.index[j.res]);
    return jac;
}
// Branches with their rows renumbered as the kept residuals.
template <size_t M, size_t N>
constexpr std::array<BranchSpec, M> withRows(std::array<BranchSpec, M> br, const Selection<N> &rows) {
    for (BranchSpec &b : br) {
        if (b.branchRow >= 0) b.branchRow = rows.index[b.branchRow];
        if (b.nodeRows >= 0) b.nodeRows = rows.index[b.nodeRows];
    }
    return br;
}

}  // namespace vkr::fet
