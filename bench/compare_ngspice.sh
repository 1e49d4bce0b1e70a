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
# Like for like: both run the trapezoidal rule at the same fixed step
# (POINTS per period; ngspice's step held by tmax, its truncation-error
# control switched off with a huge trtol, so it only adds a few short steps
# at the start) under the same Newton tolerances (RELTOL, VNTOL on node
# voltages, ABSTOL on currents; the test host's integral unknown is a charge,
# whose tolerance is VNTOL times the layer area, the same as ngspice's on
# the polarisation node). Newton iterations are counted alike: linear solves
# (ngspice's iterations; the test host's load passes add one confirming load
# per Newton run, which its load time includes).
#
# For each N it prints, per simulator, the medians over RUNS runs of the
# accepted time points, the Newton iterations, the analysis time, the cost
# per device per Newton iteration (device loads only, and the whole
# analysis), the ratio of the analysis times, and both loops' remanent
# polarisation and coercive voltage (taken against the source voltage over
# the last period, by the same code).
#
# Run by hand:  bench/compare_ngspice.sh [build-dir]
# Environment:  COUNTS="10 100 1000"  RUNS=5  BUILD=C007  NGSPICE=ngspice
#               FREQ=1e6  AMP=2  R=1e4  POINTS=400 (points per period)
#               RELTOL=1e-6  VNTOL=1e-9  ABSTOL=1e-12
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
reltol=${RELTOL:-1e-6}
vntol=${VNTOL:-1e-9}
abstol=${ABSTOL:-1e-12}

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
        -v mult="$mult" -v ce="$coeffE" -v l="$len" -v cp="$coeffP" -v w="$wid" -v th="$thick" -v data="$work/loop.txt" \
        -v reltol="$reltol" -v vntol="$vntol" -v abstol="$abstol" '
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
        printf ".options reltol=%s vntol=%s abstol=%s method=trap trtol=1e9\n", reltol, vntol, abstol
        print ".control"
        printf "tran %.6g %.6g 0 %.6g uic\n", step, stop, step
        printf "wrdata %s v(in) v(q0)\n", data
        print "rusage all"
        print ".endc"
        print ".end"
    }' > "$out"
}

area=$(awk -v l="$len" -v w="$wid" 'BEGIN { printf "%.17g", l * w }')
sysabstol=$(awk -v v="$vntol" -v a="$area" 'BEGIN { printf "%.6g", v * a }')

printf 'build %s, parameters %s; sine %s V at %s Hz through %s ohm; %s points per period; %s runs each\n' \
    "$build" "${params#real=}" "$amp" "$freq" "$res" "$points" "$runs"
printf 'both: trapezoidal rule, fixed step, reltol %s, node %s V, current %s A (integral %s C)\n' \
    "$reltol" "$vntol" "$abstol" "$sysabstol"
printf 'iterations: Newton iterations (linear solves); time: the transient analysis; load: device loads only\n'
printf '(ngspice: its whole matrix load, series resistors included); ratio = ngspice / vkr\n\n'
printf '%6s %6s | %11s | %13s | %17s %6s | %15s | %15s | %15s | %15s\n' \
    N periods "points" "iterations" "time (ms)" ratio "load ns/dev/it" "total ns/dev/it" "Pr (C/m^2)" "Vc (V)"
printf '%6s %6s | %11s | %13s | %17s %6s | %15s | %15s | %15s | %15s\n' \
    "" "" "vkr / ngsp" "vkr / ngsp" "vkr / ngsp" "" "vkr / ngsp" "vkr / ngsp" "vkr / ngsp" "vkr / ngsp"

for n in $counts; do
    periods=$(periods_for "$n")
    for f in vkr_points vkr_iters vkr_time vkr_load vkr_total ng_points ng_iters ng_time ng_load ng_total; do
        : > "$work/$f"
    done
    for ((i = 0; i < runs; i++)); do
        "$driver" --build "$build" --n "$n" --amp "$amp" --freq "$freq" --periods "$periods" \
            --points "$points" --r "$res" --reltol "$reltol" --vabstol "$vntol" --iabstol "$abstol" \
            --sysabstol "$sysabstol" > "$work/vkr.out"
        key accepted < "$work/vkr.out" >> "$work/vkr_points"
        key newton_iterations < "$work/vkr.out" >> "$work/vkr_iters"
        awk -v t="$(key total_s < "$work/vkr.out")" 'BEGIN { print t * 1e3 }' >> "$work/vkr_time"
        key load_ns_per_device_iteration < "$work/vkr.out" >> "$work/vkr_load"
        key total_ns_per_device_iteration < "$work/vkr.out" >> "$work/vkr_total"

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
        sed -n 's/^Accepted timepoints = *//p' "$work/ng.out" | head -1 >> "$work/ng_points"
        echo "$iters" >> "$work/ng_iters"
        awk -v t="$total" 'BEGIN { print t * 1e3 }' >> "$work/ng_time"
        awk -v t="$load" -v it="$iters" -v n="$n" 'BEGIN { print t * 1e9 / (it * n) }' >> "$work/ng_load"
        awk -v t="$total" -v it="$iters" -v n="$n" 'BEGIN { print t * 1e9 / (it * n) }' >> "$work/ng_total"
    done
    for f in vkr_points vkr_iters vkr_time vkr_load vkr_total ng_points ng_iters ng_time ng_load ng_total; do
        printf -v "m_$f" '%s' "$(median < "$work/$f")"
    done
    # Loops of the last run of each simulator, measured by the same code.
    vpr=$(key pr < "$work/vkr.out"); vvc=$(key vc < "$work/vkr.out")
    "$driver" --loop "$work/loop.txt" --freq "$freq" > "$work/ngloop.out"
    npr=$(key pr < "$work/ngloop.out"); nvc=$(key vc < "$work/ngloop.out")
    printf '%6s %6s | %5.0f %5.0f | %6.0f %6.0f | %8.1f %8.1f %6.1f | %7.1f %7.1f | %7.1f %7.1f | %7.5f %7.5f | %7.4f %7.4f\n' \
        "$n" "$periods" "$m_vkr_points" "$m_ng_points" "$m_vkr_iters" "$m_ng_iters" \
        "$m_vkr_time" "$m_ng_time" "$(awk -v a="$m_ng_time" -v b="$m_vkr_time" 'BEGIN{print a/b}')" \
        "$m_vkr_load" "$m_ng_load" "$m_vkr_total" "$m_ng_total" "$vpr" "$npr" "$vvc" "$nvc"
done
