#!/usr/bin/env bash
# The deliverables from a fresh clone in one command: installs what the build needs
# (scripts/install-deps.sh), then builds the three programs only (no test) and packs the players' and the
# publishers' archives, for Linux (into build-release/) and for Windows (into build-release-windows/).
# Usage: scripts/build-release.sh [--linux | --windows] [CMAKE_OPTION...]   (both without either)
#   e.g. scripts/build-release.sh -DTAVIKPATCH_PUBLISHER_HOST=updates.example.org
set -euo pipefail
cd "$(dirname "$0")/.."
systems=(linux windows)
case ${1:-} in
--linux) systems=(linux) && shift ;;
--windows) systems=(windows) && shift ;;
esac
bash scripts/install-deps.sh
for system in "${systems[@]}"; do
    if [ "$system" = linux ]; then
        build=build-release
        toolchain=()
    else
        build=build-release-windows
        toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake)
    fi
    cmake -S . -B "$build" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DTAVIKPATCH_BUILD_GUI=ON \
        -DTAVIKPATCH_BUILD_TESTS=OFF "$@"
    cmake --build "$build" -j2 --target package
    ls "$build"/Tavik*-*.tar.gz "$build"/Tavik*-*.zip 2>/dev/null || true
done
