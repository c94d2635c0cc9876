#!/usr/bin/env bash
# The long run of interim (1xx) answers against the HTTP client: http_interim_stress serves RUNS answers
# (default 20000 each) with 100/101/102/103 answers before the real one, cut at random places, once from a
# normal build (build/) and once from a build with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-stress-sanitize/, the plain libraries only). Not part of the test command: it takes minutes.
#
#   scripts/stress-interim.sh [RUNS] [ROUNDS]   ROUNDS runs of RUNS per build (default 1), new seeds each
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20000}
rounds=${2:-1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target http_interim_stress >/dev/null
[ -f build-stress-sanitize/build.ninja ] ||
    cmake -S . -B build-stress-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIKPATCH_SANITIZE=ON \
        -DTAVIKPATCH_BUILD_GUI=OFF >/dev/null
cmake --build build-stress-sanitize -j2 --target http_interim_stress >/dev/null

for round in $(seq 1 "$rounds"); do
    for build in build build-stress-sanitize; do
        echo "$build, round $round:"
        "$build/tests/http_interim_stress" "$runs"
    done
done
