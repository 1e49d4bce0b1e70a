#!/usr/bin/env bash
# Builds the deliverable libraries of two commits and compares their machine
# code and loaded data: a change meant to leave the code alone (comments,
# layout, tidying) must give libraries that load the same bytes. For each
# library it compares
#   - .text as a disassembly listing (addresses, instructions, symbol names),
#   - .rodata and every other section that is loaded into memory (.data,
#     .data.rel.ro, .eh_frame, .plt, .dynsym, ...): address, size and bytes.
# The build-id note and the debug sections are left out: both change with the
# line numbers of the sources even when the code does not.
# One line per differing library names its sections, followed for .text by
# the start of a diff of the two listings. A library built by one commit only
# is a difference. Exits non-zero when any library differs.
#
# Usage: scripts/compare_code.sh <before-commit> [<after-commit>]  (default: HEAD)
#        scripts/compare_code.sh --dirs <before-lib-dir> <after-lib-dir>
# The second form compares two folders of built libraries without building.
# Environment: COMPARE_DIR (where the two build folders go; default $TMPDIR or
# /tmp), COMPARE_JOBS (parallel jobs, default: all cores), COMPARE_KEEP=1
# (keep them). A compiler cache is bypassed, so that each commit is compiled.
set -euo pipefail

usage() {
    echo "usage: $0 <before-commit> [<after-commit>] | --dirs <before-dir> <after-dir>" >&2
    exit 2
}

if [[ "${1:-}" == --dirs ]]; then
    [[ $# -eq 3 && -d "$2" && -d "$3" ]] || usage
    before=$2
    after=$3
    root=$(mktemp -d "${TMPDIR:-/tmp}/vkr-compare.XXXXXX")
    trap 'rm -rf "$root"' EXIT
    trap 'exit 130' INT TERM
else
    [[ $# -ge 1 && $# -le 2 ]] || usage
    cd "$(dirname "$0")/.."
    commits=("$(git rev-parse --verify "$1^{commit}")"
             "$(git rev-parse --verify "${2:-HEAD}^{commit}")")
    jobs=${COMPARE_JOBS:-$(nproc)}
    root=$(mktemp -d "${COMPARE_DIR:-${TMPDIR:-/tmp}}/vkr-compare.XXXXXX")
    if [[ "${COMPARE_KEEP:-0}" != 1 ]]; then
        trap 'rm -rf "$root"' EXIT
        trap 'exit 130' INT TERM
    fi
    export CCACHE_DISABLE=1
    sides=(before after)
    for i in 0 1; do
        src=$root/${sides[i]}
        mkdir -p "$src"
        git archive "${commits[i]}" | tar -x -C "$src"
        echo "compare: building ${commits[i]} in $src"
        cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        cmake --build "$src/build" --target vkr_libraries -j"$jobs" >"$src/build.log" 2>&1 ||
            { tail -n 40 "$src/build.log" >&2; exit 1; }
    done
    before=$root/before/build/lib
    after=$root/after/build/lib
fi

# Prints "name address offset size" for each section of library $1 that is
# loaded and has contents in the file, except the build-id note.
loaded_sections() {
    readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] //p' |
        awk '$7 ~ /A/ && $2 != "NOBITS" && $1 != ".note.gnu.build-id" { print $1, $3, $4, $5 }'
}

# Prints the disassembly of .text of library $1, without the header lines
# that name the file.
listing() {
    objdump -d --no-show-raw-insn -j .text "$1" | sed '1,/^Disassembly of section/d'
}

# Prints listing $1 without addresses, so that code or constants moved by a
# change of size elsewhere do not show up in the diff: instructions only, jump
# and call targets by function name, %rip-relative operands without target.
without_addresses() {
    sed -E -e 's/^ +[0-9a-f]+:\t//' -e 's/\b[0-9a-f]+ <([^>+]*)(\+0x[0-9a-f]+)?>/<\1>/g' \
        -e 's/-?0x[0-9a-f]+\(%rip\)/(%rip)/g' -e 's/(\(%rip\).*[^ ]) +# <[^>]*>$/\1/' "$1"
}

# Prints the names of the sections that differ between libraries $1 and $2.
differing_sections() {
    local a=$1 b=$2 name addr off size
    declare -A in_a=() in_b=()
    while read -r name addr off size; do in_a[$name]="$addr $off $size"; done < <(loaded_sections "$a")
    while read -r name addr off size; do in_b[$name]="$addr $off $size"; done < <(loaded_sections "$b")
    {
        for name in "${!in_a[@]}" "${!in_b[@]}"; do
            [[ -v in_a[$name] && -v in_b[$name] ]] || { echo "$name"; continue; }
            [[ "$name" == .text ]] && continue
            read -r addr off size <<<"${in_a[$name]}"
            local addr_b off_b size_b
            read -r addr_b off_b size_b <<<"${in_b[$name]}"
            if [[ "$addr" != "$addr_b" || "$size" != "$size_b" ]] ||
                ! cmp -s -i "$((16#$off)):$((16#$off_b))" -n "$((16#$size))" "$a" "$b"; then
                echo "$name"
            fi
        done
        if [[ -v in_a[.text] && -v in_b[.text] ]] &&
            ! cmp -s <(listing "$a") <(listing "$b"); then
            echo .text
        fi
    } | sort -u
}

total=0
differ=0
for lib in "$before"/*.so; do
    [[ -f "$lib" ]] || continue
    name=$(basename "$lib")
    total=$((total + 1))
    if [[ ! -f "$after/$name" ]]; then
        differ=$((differ + 1))
        echo "compare: $name is built before only"
        continue
    fi
    cmp -s "$lib" "$after/$name" && continue
    sections=$(differing_sections "$lib" "$after/$name")
    [[ -z "$sections" ]] && continue
    differ=$((differ + 1))
    echo "compare: $name differs in ${sections//$'\n'/ }"
    if grep -qx .text <<<"$sections"; then
        listing "$lib" >"$root/before.lst"
        listing "$after/$name" >"$root/after.lst"
        without_addresses "$root/before.lst" >"$root/before.ins"
        without_addresses "$root/after.lst" >"$root/after.ins"
        # When only addresses moved, the listings with addresses show how.
        ext=ins
        cmp -s "$root/before.ins" "$root/after.ins" && ext=lst
        diff -U 2 --label "before/$name" --label "after/$name" \
            "$root/before.$ext" "$root/after.$ext" | head -n 40 || true
    fi
done
for lib in "$after"/*.so; do
    [[ -f "$lib" ]] || continue
    name=$(basename "$lib")
    [[ -f "$before/$name" ]] && continue
    total=$((total + 1))
    differ=$((differ + 1))
    echo "compare: $name is built after only"
done

if [[ $total -eq 0 ]]; then
    echo "compare: no library found" >&2
    exit 1
fi
if [[ $differ -eq 0 ]]; then
    echo "compare: $total libraries, code identical"
else
    echo "compare: $differ of $total libraries differ"
    exit 1
fi
