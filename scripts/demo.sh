#!/usr/bin/env bash
# Demonstration: the ferroelectric capacitor of modlib-C262 (build C262, the
# layer voltage V(g,s) = feThick*feE(Q/A) with built-in Landau coefficients)
# driven by a sine current into g, s grounded. The host's transient driver
# integrates the charge Q; the CSV shows the time, the voltage of g, the
# current into g and every unknown (with the charge X1._opidt0): over one
# period the voltage traces the S-shaped Landau curve of the polarisation.
#
# Usage: scripts/demo.sh [build directory]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
run="$build/tests/host/vkr_host_run"
lib="$build/lib/modlib-C262.so"
for f in "$run" "$lib"; do
  if [ ! -e "$f" ]; then
    echo "demo: $f is missing; build first (scripts/build.sh)" >&2
    exit 1
  fi
done
# Real parameters: mult, feLength, feWidth, feThick (1 um x 1 um, 10 nm).
"$run" "$lib" --build C262 --real 1,1e-6,1e-6,1e-8 \
  --port g=i:sin:0,6e-6,1e6 --port s=gnd --tran 1e-6:5e-8 --method be --all
