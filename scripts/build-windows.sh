#!/usr/bin/env bash
# Cross-builds for 64-bit Windows with mingw-w64 into build-windows. The dialogs wait for the Win32 forms
# backend; everything below them and the unit tests are built. Extra arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DTAVIKPATCH_BUILD_GUI=OFF "$@"
cmake --build build-windows -j2
