#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
# A short fuzz pass over every reader of outside input (clang, libFuzzer, ASan, UBSan).
echo "Fuzz smoke pass (2000 inputs per target):"
bash tests/fuzz/run.sh 2000
ctest --test-dir build --output-on-failure -j2
# The Windows build of the same code, its tests under Wine.
bash scripts/test-windows.sh
