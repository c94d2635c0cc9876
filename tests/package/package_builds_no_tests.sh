#!/usr/bin/env bash
# `--target package` builds the programs the archives hold and no test program. Cheap, nothing is built:
# Ninja tells what the package target depends on, and the real install step (whose first action builds
# the programs) runs with a stand-in cmake that records what it is asked to build.
#   package_builds_no_tests.sh NINJA BUILD_DIR
set -euo pipefail
ninja=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Build outputs of tests and benchmarks: Ninja names outputs relative to the build folder.
test_outputs() { grep -E '^(tests|bench)/' || true; }

# The check can see test programs: the whole build has them.
[ -n "$("$ninja" -C "$build" -t inputs all | test_outputs)" ] ||
    { echo "FAIL: no test program among the inputs of all; the check would see none" >&2; exit 1; }

failed=0
found=$("$ninja" -C "$build" -t inputs package | test_outputs)
if [ -n "$found" ]; then
    echo "FAIL: the package target depends on test programs:" >&2
    echo "$found" | head -20 >&2
    failed=1
fi

# The stand-in keeps each call's arguments, one a line, in a file of its own.
mkdir "$work/calls"
cat >"$work/cmake" <<'STAND_IN'
#!/usr/bin/env bash
printf '%s\n' "$@" >"$TAVIK_CALLS/$(ls "$TAVIK_CALLS" | wc -l)"
STAND_IN
chmod +x "$work/cmake"
# Only the top folder's install script, the one that builds; the others copy files.
TAVIK_CALLS=$work/calls cmake -DCMAKE_COMMAND="$work/cmake" -DCMAKE_INSTALL_LOCAL_ONLY=ON \
    -DCMAKE_INSTALL_PREFIX="$work/prefix" -P "$build/cmake_install.cmake" >/dev/null
built=""
for call in "$work"/calls/*; do
    [ -f "$call" ] || { echo "FAIL: the install step builds nothing" >&2; exit 1; }
    mapfile -t args <"$call"
    if [ "${args[0]}" != --build ]; then
        echo "FAIL: the install step runs cmake ${args[*]}" >&2
        failed=1
        continue
    fi
    targets=()
    taking=0
    for arg in "${args[@]:2}"; do
        case $arg in
        --target | -t) taking=1 ;;
        -*) taking=0 ;;
        *) if [ "$taking" -eq 1 ]; then targets+=("$arg"); fi ;;
        esac
    done
    [ ${#targets[@]} -gt 0 ] || targets=(all) # cmake --build without --target builds all
    built+=" ${targets[*]}"
    found=$({ printf '%s\n' "${targets[@]}"; "$ninja" -C "${args[1]}" -t inputs "${targets[@]}"; } | test_outputs)
    if [ -n "$found" ]; then
        echo "FAIL: the install step builds ${targets[*]}, which needs test programs:" >&2
        echo "$found" | head -20 >&2
        failed=1
    fi
done
[[ " $built " == *" TavikPublish "* ]] || { echo "FAIL: the install step does not build TavikPublish" >&2; failed=1; }
[ "$failed" -ne 0 ] || echo "package builds$built and no test program"
exit "$failed"
