#!/usr/bin/env bash
# Demonstration: the integral-only ferroelectric capacitor C010 of
# modlib-A002x2-C010, driven by a 1 MHz, 1.5 V sine through a 10 kOhm
# resistor, s grounded. The test host's transient driver integrates the
# layer charge; the printed polarisation P = Q/(feLength*feWidth) against
# V(g,s) traces the hysteresis loop: remanence +-sqrt(2)*feCoeffP = +-0.283
# C/m^2 at 0 V and switching near +-feThick*sqrt(2/3)*feCoeffE = +-0.816 V.
#
# Usage: scripts/demo.sh [build directory]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
run="$build/tests/host/vkr_host_run"
lib="$build/lib/modlib-A002x2-C010.so"
for f in "$run" "$lib"; do
  if [ ! -e "$f" ]; then
    echo "demo: $f is missing; build first (scripts/build.sh)" >&2
    exit 1
  fi
done
# Real parameters: mult, feCoeffE, feLength, feCoeffP, feWidth, feThick.
csv=$("$run" "$lib" --build C010 --real 1,1e8,1e-6,0.2,1e-6,1e-8 \
  --port g=sin:0,1.5,1e6 --series g=1e4 --port s=gnd --tran 2e-6:2.5e-9 --all)
echo "Polarisation-voltage loop of C010 (one period after the first half):"
echo "time,v_gs,P"
# Columns: time, v(g), v(s), ..., the integral's charge last.
echo "$csv" | awk -F, 'NR > 1 && $1 >= 0.5e-6 && $1 <= 1.5e-6 && NR % 20 == 0 {
  printf "%.4g,%.4f,%.4f\n", $1, $2 - $3, $NF / 1e-12 }'
