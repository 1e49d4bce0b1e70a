#!/usr/bin/env bash
# Builds the restore fuzzers (clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; a project of its own in tests/fuzz, apart from
# the normal build) and runs each for a bounded time. Exits non-zero when a
# fuzzer reports a crash, a sanitizer finding or a leak; the input that did
# it is left in <build>/artifacts_<release>/.
#
# Environment: FUZZ_BUILD_DIR (build-fuzz), FUZZ_TIME (seconds per fuzzer,
# 60), FUZZ_JOBS (8), FUZZ_CC / FUZZ_CXX (clang-14 / clang++-14).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}
time_each=${FUZZ_TIME:-60}
jobs=${FUZZ_JOBS:-8}

cmake -S tests/fuzz -B "$build" -G Ninja \
      -DCMAKE_C_COMPILER="${FUZZ_CC:-clang-14}" -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++-14}" >/dev/null
cmake --build "$build" --target fuzz_restore_older fuzz_restore_newer -j"$jobs"

status=0
for rel in older newer; do
    corpus=$build/corpus_$rel
    artifacts=$build/artifacts_$rel
    log=$build/fuzz_$rel.log
    mkdir -p "$corpus" "$artifacts"
    echo "fuzz_restore_$rel: ${time_each}s"
    if ! VKR_FUZZ_SEEDS_DIR="$corpus" \
         ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}" \
         UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
         "$build/fuzz_restore_$rel" -max_total_time="$time_each" -timeout=10 -rss_limit_mb=2048 \
             -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1; then
        status=1
    fi
    # A report that did not stop the run still fails it.
    if grep -qE "runtime error|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|==ERROR" "$log"; then
        status=1
    fi
    if [[ $status -ne 0 ]]; then
        echo "fuzz_restore_$rel failed; end of $log:" >&2
        tail -n 60 "$log" >&2
    else
        grep -E "^stat::number_of_executed_units|^Done" "$log" || true
    fi
done
exit $status
