#!/usr/bin/env bash
# A keyless program links no libcurl (the seed's transport only); a program built with keys does.
#   needed_libraries_test.sh --keyless PROGRAM... --signed PROGRAM...
set -euo pipefail
mode="" failures=0
for arg in "$@"; do
    case $arg in
    --keyless | --signed) mode=$arg; continue ;;
    esac
    needed=$(readelf -d "$arg" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    # Symbols too: a static libcurl would show no NEEDED line but its entry points.
    symbols=$(nm -D --undefined-only "$arg" 2>/dev/null | grep -c ' curl_' || true)
    if [ "$mode" = --keyless ] && { grep -q '^libcurl' <<<"$needed" || [ "$symbols" -ne 0 ]; }; then
        echo "FAIL: keyless $arg needs libcurl: $(tr '\n' ' ' <<<"$needed")"
        failures=$((failures + 1))
    elif [ "$mode" = --signed ] && ! grep -q '^libcurl' <<<"$needed"; then
        echo "FAIL: signed $arg does not link libcurl: $(tr '\n' ' ' <<<"$needed")"
        failures=$((failures + 1))
    else
        echo "ok: $mode $(basename "$arg")"
    fi
done
exit $((failures > 0))
