#!/usr/bin/env bash
# Builds the deliverable libraries of one commit in two folders of different
# paths and compares them byte for byte: the same commit must give the same
# libraries wherever it is built. Exits non-zero when a library differs or
# exists in one folder only.
#
# Usage: scripts/repro.sh [commit]      (default: HEAD)
# Environment: REPRO_DIR (where the two folders go; default $TMPDIR or /tmp),
# REPRO_JOBS (parallel jobs, default: all cores), REPRO_KEEP=1 (keep them).
# A compiler cache is bypassed, so that each folder really compiles.
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
jobs=${REPRO_JOBS:-$(nproc)}
root=$(mktemp -d "${REPRO_DIR:-${TMPDIR:-/tmp}}/vkr-repro.XXXXXX")
if [[ "${REPRO_KEEP:-0}" != 1 ]]; then
    trap 'rm -rf "$root"' EXIT
fi
export CCACHE_DISABLE=1

first=$root/a
second=$root/second/checkout-of-the-same-commit
for src in "$first" "$second"; do
    mkdir -p "$src"
    git archive "$commit" | tar -x -C "$src"
    echo "repro: building $commit in $src"
    cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$src/build" --target vkr_libraries -j"$jobs" >"$src/build.log" 2>&1 ||
        { tail -n 40 "$src/build.log" >&2; exit 1; }
done

status=0
count=0
for lib in "$first"/build/lib/*.so "$second"/build/lib/*.so; do
    name=$(basename "$lib")
    other=$first/build/lib/$name
    [[ "$lib" == "$first"/* ]] && other=$second/build/lib/$name
    if [[ ! -f "$other" ]]; then
        echo "repro: $name was built in one folder only" >&2
        status=1
    elif [[ "$lib" == "$first"/* ]]; then
        count=$((count + 1))
        if ! cmp -s "$lib" "$other"; then
            echo "repro: $name differs between the two folders" >&2
            status=1
        fi
    fi
done
if [[ $count -eq 0 ]]; then
    echo "repro: no library was built" >&2
    status=1
fi
[[ $status -eq 0 ]] && echo "repro: $count libraries identical in both folders"
exit $status
