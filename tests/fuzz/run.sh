#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz, makes the seed corpora and runs every target for
# a fixed number of inputs. Prints the executions per target; fails on the first finding.
# Usage: run.sh [RUNS]     (default 200000 per target; FUZZ_TARGETS="ini http" picks targets,
#                           FUZZ_ARGS="-max_total_time=600" adds libFuzzer options)
set -euo pipefail
runs=${1:-200000}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build-fuzz
work=$build/work
targets=${FUZZ_TARGETS:-"ini http pe xml hive signature hashes"}
declare -A max_len=([ini]=8192 [http]=8192 [pe]=16384 [xml]=8192 [hive]=8192 [signature]=4096 [hashes]=8192)

mkdir -p "$build"
if ! { cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ &&
    cmake --build "$build" -j2 -- $(for t in $targets; do echo "fuzz_$t"; done); } >"$build/build.log" 2>&1; then
    tail -n 40 "$build/build.log"
    echo "fuzz: the targets do not build (log $build/build.log)"
    exit 1
fi

rm -rf "$work/seeds"
bash "$root/tests/fuzz/make-seeds.sh" "$work/seeds" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for target in $targets; do
    corpus=$work/corpus/$target
    mkdir -p "$corpus" "$work/findings/$target"
    log=$work/fuzz_$target.log
    # The corpus grows across runs; the seeds and the inputs of past findings are read-only directories.
    regressions=()
    [ -d "$root/tests/fuzz/regressions/$target" ] && regressions=("$root/tests/fuzz/regressions/$target")
    if ! (cd "$work/findings/$target" &&
        "$build/fuzz_$target" -runs="$runs" -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 ${FUZZ_ARGS:-} "$corpus" "$work/seeds/$target" "${regressions[@]}") \
            >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz_$target: FINDING (log $log, input in $work/findings/$target)"
        exit 1
    fi
    echo "fuzz_$target: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") executions, no finding"
done
echo "fuzz: no finding in any target"
