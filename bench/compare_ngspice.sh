#!/usr/bin/env bash
# Side-by-side run of the same Landau-Khalatnikov capacitor circuit in ngspice
# and in the test host: a sine source, and N parallel branches each made of a
# series resistor and the integral-only ferroelectric capacitor to ground.
#
# In the test host the capacitor is the built module (build C007 by default).
# In ngspice it is written as behavioural sources with the module's equations
# and parameters:
#   Q   = idt(I)                      a capacitor of value A charged by I, so
#                                     that its voltage is pol = Q/A
#   feA = -0.75*feCoeffE/feCoeffP     feB = 0.1875*feCoeffE/(feCoeffP^3)
#   feC = feD = 0
#   V(g,s) = feThick*feE(pol),        feE = 2*feA*pol + 4*feB*pol^3
#                                           + 6*feC*pol^5 + 8*feD*pol^7
# (a zero-volt source senses I; the integral starts at 0, as C007's does).
#
# For each N it prints, per simulator, the cost per device per Newton
# iteration (device loads only, and the whole analysis) as medians of RUNS
# runs, their ratio, and both loops' remanent polarisation and coercive
# voltage (taken against the source voltage over the last period).
#
# Run by hand:  bench/compare_ngspice.sh [build-dir]
# Environment:  COUNTS="10 100 1000"  RUNS=5  BUILD=C007  NGSPICE=ngspice
#               FREQ=1e6  AMP=2  R=1e4  POINTS=400 (points per period)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build_dir=${1:-$here/../build-bench}
driver=$build_dir/bench/vkr_lk_compare
ngspice=${NGSPICE:-ngspice}
counts=${COUNTS:-"10 100 1000"}
runs=${RUNS:-5}
build=${BUILD:-C007}
freq=${FREQ:-1e6}
amp=${AMP:-2}
res=${R:-1e4}
points=${POINTS:-400}

[[ -x $driver ]] || { echo "no $driver: build with -DVKR_BUILD_BENCH=ON (target vkr_lk_compare)" >&2; exit 1; }
command -v "$ngspice" >/dev/null || { echo "ngspice not found (Debian package ngspice)" >&2; exit 1; }

# The build's parameters: mult, feCoeffE, feLength, feCoeffP, feWidth, feThick.
params=$("$driver" --params --build "$build")
IFS=, read -r mult coeffE len coeffP wid thick <<<"${params#real=}"
if [[ -z ${thick:-} ]]; then
    echo "$build: expected the six parameters of a parameter-coefficient build, got $params" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{v[NR]=$1} END {if (NR==0) print "nan"; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
key() { sed -n "s/^$1=//p"; }

# Longer runs for small N, so that ngspice's millisecond timers resolve.
periods_for() {
    awk -v n="$1" 'BEGIN { p = int(1e6 / (n * 1200)) + 0.25; if (p < 2.25) p = 2.25; print p }'
}

netlist() {   # N periods file
    local n=$1 periods=$2 out=$3
    awk -v n="$n" -v f="$freq" -v amp="$amp" -v r="$res" -v pts="$points" -v per="$periods" \
        -v mult="$mult" -v ce="$coeffE" -v l="$len" -v cp="$coeffP" -v w="$wid" -v th="$thick" -v data="$work/loop.txt" '
    BEGIN {
        step = 1 / f / pts; stop = per / f
        print "* Landau-Khalatnikov capacitors, " n " branches"
        printf ".param feCoeffE=%s feLength=%s feCoeffP=%s feWidth=%s feThick=%s mult=%s\n", ce, l, cp, w, th, mult
        print ".param feA={-0.75*feCoeffE/feCoeffP} feB={0.1875*feCoeffE/(feCoeffP*feCoeffP*feCoeffP)} feC=0 feD=0"
        print ".param A={feLength*feWidth}"
        printf "Vin in 0 sin(0 %s %s)\n", amp, f
        for (k = 0; k < n; k++) {
            q = "v(q" k ")"
            printf "R%d in g%d %s\n", k, k, r
            printf "Vs%d g%d m%d 0\n", k, k, k
            printf "B%d m%d 0 V = (2*feA*%s + 4*feB*(%s*%s*%s) + 6*feC*(%s*%s*%s)*%s*%s + 8*feD*(%s*%s*%s*%s)*(%s*%s*%s))*feThick\n",
                   k, k, q, q, q, q, q, q, q, q, q, q, q, q, q, q, q, q
            printf "Bq%d 0 q%d I = i(Vs%d)\n", k, k, k
            printf "Cq%d q%d 0 {A} ic=0\n", k, k
        }
        print ".control"
        printf "tran %.6g %.6g 0 %.6g uic\n", step, stop, step
        printf "wrdata %s v(in) v(q0)\n", data
        print "rusage all"
        print ".endc"
        print ".end"
    }' > "$out"
}

printf 'build %s, parameters %s; sine %s V at %s Hz through %s ohm; %s points per period; %s runs each\n' \
    "$build" "${params#real=}" "$amp" "$freq" "$res" "$points" "$runs"
printf 'load: device loads only (ngspice: its whole matrix load, series resistors included); total: whole analysis\n\n'
printf '%6s  %8s | %12s %12s %7s | %12s %12s %7s | %9s %9s | %9s %9s\n' \
    N periods "vkr load" "ngspice load" ratio "vkr total" "ngsp total" ratio "Pr vkr" "Pr ngsp" "Vc vkr" "Vc ngsp"
printf '%6s  %8s | %12s %12s %7s | %12s %12s %7s | %9s %9s | %9s %9s\n' \
    "" "" "ns/dev/it" "ns/dev/it" "" "ns/dev/it" "ns/dev/it" "" "C/m^2" "C/m^2" "V" "V"

for n in $counts; do
    periods=$(periods_for "$n")
    : > "$work/vkr_load" ; : > "$work/vkr_total" ; : > "$work/ng_load" ; : > "$work/ng_total"
    for ((i = 0; i < runs; i++)); do
        "$driver" --build "$build" --n "$n" --amp "$amp" --freq "$freq" --periods "$periods" \
            --points "$points" --r "$res" > "$work/vkr.out"
        key load_ns_per_device_pass < "$work/vkr.out" >> "$work/vkr_load"
        key total_ns_per_device_pass < "$work/vkr.out" >> "$work/vkr_total"

        netlist "$n" "$periods" "$work/lk.cir"
        # ngspice -b exits with 1 when a deck has only a .control section.
        "$ngspice" -b "$work/lk.cir" > "$work/ng.out" 2>&1 || true
        iters=$(sed -n 's/^Transient iterations = *//p' "$work/ng.out" | head -1)
        if [[ -z $iters || ! -s $work/loop.txt ]]; then
            cat "$work/ng.out" >&2
            echo "ngspice run failed (N=$n)" >&2
            exit 1
        fi
        load=$(sed -n 's/^Transient load time = *//p' "$work/ng.out" | head -1)
        total=$(sed -n 's/^Transient analysis time = *//p' "$work/ng.out" | head -1)
        awk -v t="$load" -v it="$iters" -v n="$n" 'BEGIN { print t * 1e9 / (it * n) }' >> "$work/ng_load"
        awk -v t="$total" -v it="$iters" -v n="$n" 'BEGIN { print t * 1e9 / (it * n) }' >> "$work/ng_total"
    done
    vl=$(median < "$work/vkr_load"); vt=$(median < "$work/vkr_total")
    nl=$(median < "$work/ng_load"); nt=$(median < "$work/ng_total")
    # Loops of the last run of each simulator, measured by the same code.
    vpr=$(key pr < "$work/vkr.out"); vvc=$(key vc < "$work/vkr.out")
    "$driver" --loop "$work/loop.txt" --freq "$freq" > "$work/ngloop.out"
    npr=$(key pr < "$work/ngloop.out"); nvc=$(key vc < "$work/ngloop.out")
    printf '%6s  %8s | %12.1f %12.1f %7.1f | %12.1f %12.1f %7.1f | %9.5f %9.5f | %9.4f %9.4f\n' \
        "$n" "$periods" "$vl" "$nl" "$(awk -v a="$nl" -v b="$vl" 'BEGIN{print a/b}')" \
        "$vt" "$nt" "$(awk -v a="$nt" -v b="$vt" 'BEGIN{print a/b}')" "$vpr" "$npr" "$vvc" "$nvc"
done
printf '\nratio = ngspice / vkr (above 1: the test host with the compiled module is cheaper)\n'
