#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; does nothing when all are there.
set -euo pipefail
packages=(
    cmake ninja-build g++ pkg-config git curl python3
    qt6-base-dev libboost1.81-dev libpugixml-dev libgcrypt20-dev zlib1g-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
    g++-mingw-w64-x86-64-posix wine wine64 fonts-wine libgcrypt-mingw-w64-dev libz-mingw-w64-dev dpkg-dev
    nginx-light xvfb x11-apps x11-utils openbox imagemagick fonts-urw-base35 fonts-dejavu-core
    clang libclang-rt-14-dev valgrind time ccache
    libcurl4-openssl-dev libcurl4-doc tinyproxy
    # Wine's Schannel (https of the Windows programs under Wine) is GnuTLS on the host.
    libgnutls30
    xdotool xclip osslsigncode openssl
    # The deltas benchmark holds the patch bytes against casync's for the same change (bench/deltas.sh).
    casync bc
    # The players' Linux archive: patchelf points the run paths of the programs and the libraries they
    # carry at each other; its test runs the archive in a minimal Debian root that debootstrap makes.
    patchelf debootstrap
)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

# pugixml and libcurl have no mingw packages: the Windows build compiles Debian's source packages,
# fetched once into third_party/ (not in git). Their source entry is derived from the machine's own
# configured apt sources (every enabled "deb" entry gets a "deb-src" twin), so no mirror is named here.
cd "$(dirname "$0")/.."
fetch_source() {  # package, a file that shows it is unpacked
    ls third_party/$1-*/$2 >/dev/null 2>&1 && return
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    if ! grep -rqsE "^(Types:.*deb-src|deb-src )" /etc/apt/sources.list /etc/apt/sources.list.d/; then
        derived=$(bash scripts/derive-deb-src.sh)
        if [ -z "$derived" ]; then
            echo "install-deps: no apt source to derive a deb-src entry from" >&2
            exit 1
        fi
        printf '%s\n' "$derived" | $sudo_cmd tee /etc/apt/sources.list.d/tavik-deb-src.sources >/dev/null
        $sudo_cmd apt-get update
    fi
    mkdir -p third_party
    (cd third_party && apt-get source -qq "$1")
}
fetch_source pugixml src/pugixml.cpp
fetch_source curl lib/easy.c
