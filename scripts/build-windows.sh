#!/usr/bin/env bash
# Cross-builds for 64-bit Windows with mingw-w64 into build-windows: TavikPatch.exe (no DLL beside it)
# and the tests. Extra arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DTAVIKPATCH_BUILD_GUI=ON "$@"
cmake --build build-windows -j2
