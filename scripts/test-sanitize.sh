#!/usr/bin/env bash
# Builds everything (Qt dialog tests included) with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize and runs every test there. Leaks are checked; only fontconfig's own allocations
# kept until exit are suppressed (tests/lsan.supp).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Set before the build too: test discovery runs the test executables.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:check_initialization_order=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIKPATCH_SANITIZE=ON
cmake --build build-sanitize -j2
ctest --test-dir build-sanitize --output-on-failure -j2
