#!/usr/bin/env bash
# With a code-signing certificate configured, `--target package` signs the players' executables before it
# packs them: its install step builds sign-windows (which builds the programs first). A scratch build
# folder is configured with a certificate made here; nothing is compiled: the real install step runs with
# a stand-in cmake that records what it is asked to build, and Ninja tells what sign-windows needs.
#   package_signs_first.sh CMAKE NINJA SOURCE_DIR TOOLCHAIN_FILE
set -euo pipefail
cmake=$1 ninja=$2 source=$3 toolchain=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
    -subj "/CN=Tavik Test Publisher" -addext "extendedKeyUsage=codeSigning" 2>/dev/null

# Without the certificate there is nothing to sign, and package does not ask for it.
built_targets() { # BUILD_DIR: the targets the install step builds, one a line
    rm -rf "$work/calls" && mkdir "$work/calls"
    cat >"$work/stand-in" <<'STAND_IN'
#!/usr/bin/env bash
printf '%s\n' "$@" >"$TAVIK_CALLS/$(ls "$TAVIK_CALLS" | wc -l)"
STAND_IN
    chmod +x "$work/stand-in"
    TAVIK_CALLS=$work/calls "$cmake" -DCMAKE_COMMAND="$work/stand-in" -DCMAKE_INSTALL_LOCAL_ONLY=ON \
        -DCMAKE_INSTALL_PREFIX="$work/prefix" -P "$1/cmake_install.cmake" >/dev/null
    cat "$work"/calls/* | sed -n '/^--target$/,$p' | tail -n +2
}
configure() { # BUILD_DIR [ARGS...]
    local dir=$1
    shift
    "$cmake" -S "$source" -B "$dir" -G Ninja -DCMAKE_MAKE_PROGRAM="$ninja" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DTAVIKPATCH_BUILD_GUI=ON -DTAVIKPATCH_BUILD_TESTS=OFF "$@" >"$work/configure.log" 2>&1 ||
        fail "configure failed: $(tail -5 "$work/configure.log")"
}

configure "$work/plain"
built_targets "$work/plain" | grep -qx sign-windows && fail "package signs without a certificate"

configure "$work/signed" -DTAVIKPATCH_SIGN_CERTIFICATE="$work/cert.pem" -DTAVIKPATCH_SIGN_KEY="$work/key.pem"
targets=$(built_targets "$work/signed")
echo "$targets" | grep -qx sign-windows || fail "package does not sign first; it builds: $(echo $targets)"
inputs=$("$ninja" -C "$work/signed" -t inputs sign-windows)
for program in TavikPatch.exe TavikUnpack.exe; do
    echo "$inputs" | grep -q "$program\$" || fail "sign-windows does not build $program first"
done
echo "package builds $(echo $targets), signing the players' executables first"
