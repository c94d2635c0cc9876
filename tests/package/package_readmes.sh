#!/usr/bin/env bash
# The archives' README.txt, as the install step of each component puts it (nothing is built: a stand-in
# cmake takes the build step): CR LF line ends in the Windows archives, LF ones elsewhere.
#   package_readmes.sh CMAKE BUILD_DIR crlf|lf
set -euo pipefail
cmake=$1 build=$2 style=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for component in TavikPatch TavikPublish; do
    "$cmake" -DCMAKE_COMMAND=true -DCMAKE_INSTALL_COMPONENT="$component" -DCMAKE_INSTALL_PREFIX="$work/$component" \
        -P "$build/cmake_install.cmake" >/dev/null
    readme=$work/$component/README.txt
    lines=$(wc -l <"$readme")
    crlf=$(grep -c $'\r$' "$readme" || true)
    expected=$([ "$style" = crlf ] && echo "$lines" || echo 0)
    if [ "$lines" -lt 3 ] || [ "$crlf" -ne "$expected" ]; then
        echo "FAIL: $component's README.txt: $crlf of $lines lines end in CR LF, $style wanted" >&2
        failed=1
    else
        echo "$component's README.txt: $lines lines, $style"
    fi
done
exit "$failed"
