#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz and runs each target, one at a time, from its kept
# corpus (tests/fuzz/corpus/<target>), the seeds of make-seeds.sh and the inputs of past findings
# (tests/fuzz/regressions/<target>). Prints executions, inputs a second and time per target; fails on the
# first finding.
#
#   run.sh [RUNS]            RUNS inputs per target (default 200000; CI's short pass uses 2000)
#   run.sh --release [RUNS]  the release run: 1000000 inputs per target, then the inputs that reached new
#                            coverage are merged, minimised, into tests/fuzz/corpus; commit that folder
#                            (git add tests/fuzz/corpus) so the next run starts where this one ended
#   run.sh --merge           only the merge, of what earlier runs found
#
# FUZZ_TARGETS="ini http" picks targets, FUZZ_ARGS="-max_total_time=600" adds libFuzzer options. A finding
# is fixed in the reader, its input kept under regressions/<target>/ (with a unit test for a real fault).
# On a shared machine run it under "nice -n 10".
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/tests/fuzz
build=$root/build-fuzz
work=$build/work
mode=run
case ${1:-} in
--release) mode=release && shift ;;
--merge) mode=merge && shift ;;
esac
runs=${1:-$([ $mode = release ] && echo 1000000 || echo 200000)}
targets=${FUZZ_TARGETS:-"ini http pe xml hive signature hashes record url gzip version chunks plan"}
# Inputs are cut to these lengths, which keeps the kept corpora small and every input fast.
declare -A max_len=([ini]=8192 [http]=8192 [pe]=16384 [xml]=8192 [hive]=8192 [signature]=4096 [hashes]=8192 [record]=4096
    [url]=512 [gzip]=8192 [version]=256 [chunks]=4096 [plan]=4096)

mkdir -p "$build"
if ! { cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ &&
    cmake --build "$build" -j2 -- $(for t in $targets; do echo "fuzz_$t"; done); } >"$build/build.log" 2>&1; then
    tail -n 40 "$build/build.log"
    echo "fuzz: the targets do not build (log $build/build.log)"
    exit 1
fi

rm -rf "$work/seeds"
bash "$here/make-seeds.sh" "$work/seeds" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The read-only inputs of a target, one directory a line: kept corpus, seeds, past findings.
inputs() {
    local d
    for d in "$here/corpus/$1" "$work/seeds/$1" "$here/regressions/$1"; do
        if [ -d "$d" ]; then echo "$d"; fi
    done
}

fuzz() {
    local target=$1 corpus=$work/corpus/$1 log=$work/fuzz_$1.log start=$SECONDS dirs
    mkdir -p "$corpus" "$work/findings/$target"
    mapfile -t dirs < <(inputs "$target")
    # New inputs go to the first directory, the working corpus in the build directory.
    if ! (cd "$work/findings/$target" &&
        "$build/fuzz_$target" -runs="$runs" -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 ${FUZZ_ARGS:-} "$corpus" "${dirs[@]}") >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz_$target: FINDING (log $log, input in $work/findings/$target)"
        exit 1
    fi
    printf 'fuzz_%s: %s executions, %s/s, %ss, no finding\n' "$target" \
        "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")" \
        "$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")" $((SECONDS - start))
}

# Rewrites tests/fuzz/corpus/<target> as the smallest set of kept and newly found inputs that reaches
# their coverage beyond what the seeds and past findings reach already.
merge() {
    local target=$1 kept=$here/corpus/$1 into=$work/merge/$1 d f
    rm -rf "$into" && mkdir -p "$into" "$kept" "$work/corpus/$target" "$work/findings/$target"
    for d in "$work/seeds/$target" "$here/regressions/$target"; do
        [ -d "$d" ] || continue
        for f in "$d"/*; do cp "$f" "$into/base-$(basename "$f")"; done
    done
    if ! (cd "$work/findings/$target" &&
        "$build/fuzz_$target" -merge=1 -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048 \
            "$into" "$kept" "$work/corpus/$target") >"$work/merge_$target.log" 2>&1; then
        tail -n 30 "$work/merge_$target.log"
        echo "fuzz_$target: the merge failed (log $work/merge_$target.log)"
        exit 1
    fi
    rm -f "$into"/base-*
    rm -rf "$kept" && mv "$into" "$kept"
    echo "fuzz_$target: kept corpus $(find "$kept" -type f | wc -l) inputs, $(($(du -sb "$kept" | cut -f1) / 1024)) KiB"
}

for target in $targets; do
    [ $mode = merge ] || fuzz "$target"
    [ $mode = run ] || merge "$target"
done
echo "fuzz: no finding in any target"
[ $mode = run ] || echo "fuzz: commit the kept corpora: git add tests/fuzz/corpus && git commit"
