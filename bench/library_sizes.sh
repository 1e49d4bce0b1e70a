#!/usr/bin/env bash
# Sizes of the built model libraries: per library its modules, its distinct
# builds, the file size and the size of its code and read-only data (the
# `text` column of binutils' size), then, per family, the code a library
# takes for its first build and for each further distinct build.
#
# Run by hand:  bench/library_sizes.sh [build-dir]     (default: build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
lib_dir=${1:-$here/../build}/lib
[[ -d $lib_dir ]] || { echo "no $lib_dir: build the libraries first" >&2; exit 1; }
command -v size >/dev/null || { echo "size (binutils) not found" >&2; exit 1; }

printf '%-24s %7s %6s %10s %9s\n' library modules builds "file (B)" "text (B)"
for so in "$lib_dir"/modlib-*.so; do
    man=${so%.so}.manifest
    [[ -f $man ]] || continue
    name=$(basename "$so" .so)
    modules=$(grep -c '^module ' "$man")
    builds=$(sed -n 's/.* build=\([^ ]*\).*/\1/p' "$man" | sort -u | tr '\n' ' ')
    nbuilds=$(wc -w <<<"$builds")
    file=$(stat -c %s "$so")
    text=$(size "$so" | awk 'NR == 2 { print $1 }')
    printf '%-24s %7s %6s %10s %9s  %s\n' "$name" "$modules" "$nbuilds" "$file" "$text" "$builds"
done | sort -k1,1 | tee "${TMPDIR:-/tmp}/vkr-library-sizes.$$"

# Per family (the first letter of the builds): the mean text of its
# single-build libraries and of its two-build ones; their difference is what
# a second build of the family adds to a library.
echo
awk '$3 == 1 || $3 == 2 {
        fam = substr($6, 1, 1); mixed = 0
        for (i = 7; i <= NF; ++i) if (substr($i, 1, 1) != fam) mixed = 1
        if (mixed) next
        n[fam, $3]++; t[fam, $3] += $5; fams[fam] = 1
     }
     END {
        printf "%-7s %22s %22s %18s\n", "family", "text, one build (B)", "text, two builds (B)", "second build (B)"
        for (f in fams)
            if (n[f, 1] && n[f, 2])
                printf "%-7s %22.0f %22.0f %18.0f\n", f, t[f, 1] / n[f, 1], t[f, 2] / n[f, 2],
                       t[f, 2] / n[f, 2] - t[f, 1] / n[f, 1]
     }' "${TMPDIR:-/tmp}/vkr-library-sizes.$$"
rm -f "${TMPDIR:-/tmp}/vkr-library-sizes.$$"
