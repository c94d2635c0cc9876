#!/usr/bin/env bash
# A client of the previous release, built with the end-to-end tests' key, against manifests the current
# TavikPublish makes: it must read them (and the names they add) exactly as the current client does.
# Builds that client once from the given commit (default: the last one before manifests named their
# URL) into BUILD/previous-client/, for BUILD's end-to-end port and key, then runs
# signed_test.PreviousClient. A second run reuses the build. Not part of the test command: the build of
# the older sources takes minutes where the compiler cache has not seen them.
#
#   scripts/check-previous-client.sh [BUILD [COMMIT]]    BUILD defaults to build/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
commit=${2:-42376b5defabc3e1ab0f391f4b0b3a258fc6d94c}
previous=$build/previous-client

port=$(sed -n 's/^TAVIKPATCH_E2E_PORT:STRING=//p' "$build/CMakeCache.txt")
key=$build/tests/e2e/e2e-publisher.key
cmake --build "$build" -j2 --target TavikPatchE2E TavikPatchE2ESigned TavikPublish TavikUnpack >/dev/null
if ! git -C "$root" cat-file -e "$commit^{commit}" 2>/dev/null; then
    echo "check-previous-client: commit $commit is not in this clone (a shallow one?)" >&2
    exit 1
fi

stamp="$commit $port $(head -n1 "$key.pub")"
if [ ! -x "$previous/TavikPatch" ] || [ "$(cat "$previous/stamp" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$previous" && mkdir -p "$previous/src"
    git -C "$root" archive "$commit" | tar -x -C "$previous/src"
    cmake -S "$previous/src" -B "$previous/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTAVIKPATCH_BUILD_TESTS=OFF "-DTAVIKPATCH_PUBLISHER_HOST=127.0.0.1:$port" \
        "-DTAVIKPATCH_MANIFEST_PUBLIC_KEYS=$(head -n1 "$key.pub")" >"$previous/build.log"
    cmake --build "$previous/build" -j2 --target TavikPatch >>"$previous/build.log"
    cp "$previous/build/app/TavikPatch" "$previous/TavikPatch"
    echo "$stamp" >"$previous/stamp"
fi

unpack=$build/unpack/TavikUnpack
cd "$root/tests/e2e"
PYTHONDONTWRITEBYTECODE=1 TAVIK_E2E_EXE=$build/tests/e2e/TavikPatchE2E TAVIK_E2E_UNPACK=$unpack \
    TAVIK_E2E_SIGNED_EXE=$build/tests/e2e/TavikPatchE2ESigned TAVIK_E2E_KEY=$key \
    TAVIK_PUBLISH=$build/publisher/TavikPublish TAVIK_E2E_PORT=$port TAVIK_SOURCE_DIR=$root \
    TAVIK_E2E_OUT=$build/tests/e2e TAVIK_PREVIOUS_SIGNED_EXE=$previous/TavikPatch \
    python3 -m unittest -v signed_test.PreviousClient
