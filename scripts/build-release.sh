#!/usr/bin/env bash
# The deliverables from a fresh clone in one command: installs what the build needs
# (scripts/install-deps.sh), then builds the three programs only (no test) and packs the players' and the
# publishers' archives, for Linux (into build-release/) and for Windows (into build-release-windows/).
# Usage: scripts/build-release.sh [--linux | --windows] [--new-key DIR | --key DIR] [--build-dir PREFIX]
#                                 [--skip-deps] [CMAKE_OPTION...]   (both systems without --linux or --windows)
#   --new-key DIR  makes the publisher's key pair DIR/publisher.key (secret, readable by its owner only; it
#                  never enters an archive or the output) and DIR/publisher.key.pub with the Linux build's
#                  TavikPublish keygen, and builds the players' programs to trust it (the signed mode).
#                  Refuses, before building anything, when DIR holds a key already: a key is never replaced.
#   --key DIR      builds the players' programs to trust the existing DIR/publisher.key.pub.
#   --build-dir PREFIX  the build folders are PREFIX and PREFIX-windows (default: build-release).
#   --skip-deps    when scripts/install-deps.sh has run already.
#   e.g. scripts/build-release.sh --new-key ~/tavik-key -DTAVIKPATCH_PUBLISHER_HOST=updates.example.org
set -euo pipefail
cd "$(dirname "$0")/.."
systems=(linux windows)
new_key="" key_dir="" prefix=build-release skip_deps=""
while [ $# -gt 0 ]; do
    case $1 in
    --linux) systems=(linux) ;;
    --windows) systems=(windows) ;;
    --new-key) new_key=1 key_dir=${2:?--new-key needs a folder} && shift ;;
    --key) key_dir=${2:?--key needs a folder} && shift ;;
    --build-dir) prefix=${2:?--build-dir needs a folder} && shift ;;
    --skip-deps) skip_deps=1 ;;
    *) break ;;
    esac
    shift
done
secret=${key_dir:+$key_dir/publisher.key}
if [ -n "$new_key" ] && { [ -e "$secret" ] || [ -e "$secret.pub" ]; }; then
    echo "build-release: $secret (or its .pub) exists already; a key is never replaced (use --key $key_dir)" >&2
    exit 2
fi
if [ -n "$key_dir" ] && [ -z "$new_key" ] && [ ! -f "$secret.pub" ]; then
    echo "build-release: there is no public key $secret.pub (--new-key $key_dir makes one)" >&2
    exit 2
fi
[ -n "$skip_deps" ] || bash scripts/install-deps.sh

configure() {  # system, build folder, further options
    local system=$1 build=$2 toolchain=()
    shift 2
    [ "$system" = windows ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake)
    cmake -S . -B "$build" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DTAVIKPATCH_BUILD_GUI=ON \
        -DTAVIKPATCH_BUILD_TESTS=OFF "$@"
}

keys=()
if [ -n "$new_key" ]; then
    # The key comes first, from a TavikPublish of this machine: the Linux build's, built alone.
    configure linux "$prefix" "$@"
    cmake --build "$prefix" -j2 --target TavikPublish
    mkdir -p "$key_dir"
    "$prefix/publisher/TavikPublish" keygen "$secret" >/dev/null
fi
if [ -n "$key_dir" ]; then
    keys=("-DTAVIKPATCH_MANIFEST_PUBLIC_KEYS=$(cat "$secret.pub")")
fi
for system in "${systems[@]}"; do
    build=$prefix
    [ "$system" = windows ] && build=$prefix-windows
    configure "$system" "$build" "${keys[@]}" "$@"
    cmake --build "$build" -j2 --target package
    ls "$build"/Tavik*-*.tar.gz "$build"/Tavik*-*.zip 2>/dev/null || true
done
