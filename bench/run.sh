#!/usr/bin/env bash
# The benchmarks, side by side in one run: builds them in Release (build-bench/), serves their
# fixtures with nginx on loopback (demo/serve.sh), measures, prints the table and writes it to
# bench/RESULTS.md.
#   download  the program's client (bench_download) vs curl, 1 GiB from nginx into a file; and a signed
#             download (kept part, SHA-256, rename): its time vs curl and the bytes it wrote to disk
#   memory    peak resident memory of a 1 GiB vs a 1 KiB download: bench_download, and the real
#             program (TavikPatchBench, offscreen, Auto Scan/Update/Close preset)
#   update    the real program updating 10,000 files of 4 KiB and 1,000 of 1 MiB (start to exit, Auto
#             Update and Close on update preset) vs one curl process fetching the same URLs on one
#             kept-alive connection; and its peak memory for 10,000 files vs 10 files
#   scan      the dialog's scan of 100,000 entries vs reading the manifest and 4 KiB of every file,
#             and 100,000 vs 10,000 entries
#   verify    the manifest check of a client with keys (signature, serial, expiry) vs that scan
#   signed    the scan of 100,000 entries by a program with keys: with a warm hash record vs the keyless
#             scan of the same entries, and with a cold one (every file read) vs sha256sum over them
#   resume    a 1 GiB download going on from a kept half: bytes and requests nginx served, bytes written
#   make      TavikPublish make over the scan's 100,000 package files vs sha256sum over them, also with
#             --out (the upload folder, hard links)
#   deep      TavikPublish verify --url --deep of a release of one 1 GiB file vs curl fetching it
#   ini       Google Benchmark of reading a 100,000-line manifest and 100,000 lookups
#   deltas    bench/deltas.sh: patch bytes per average chunk size and against casync, release 2's upload
#             folder, a first install from chunks, a 1 GiB file rebuilt from its old copy, make --out of 1 GiB
#   https     the signed mode's transport (bench_download_curl) over https with a certificate of the
#             bench's own CA vs curl over the same https: 1 GiB into a file (and its peak memory vs 1 KiB),
#             and the 10,000 files of 4 KiB of the update part vs curl -K on one kept-alive connection
#   rtt       through the loopback delay proxy (tests/e2e/delay_proxy.py: 20 ms each way, 200 Mbit/s):
#             600 files of 16 KiB, a first install by the signed program (6 transfers at once) vs
#             curl --parallel --parallel-max 6, with sequential curl -K and the keyless program beside;
#             and 256 MiB, the signed program vs curl (at most 3 runs each: these take long); and the 600
#             files' first install when an origin 20 ms away answers each with a 301 to the far host, vs
#             the direct one: time, and the connections each host's nginx saw
# BENCH_RUNS (default 5) sets the runs per measurement. BENCH_ONLY="update scan" runs only the named
# parts (download memory update scan verify signed resume make deep ini https rtt deltas) and leaves RESULTS.md alone. Everything runs warm: each measured program
# has a discarded run first, so the page cache holds the served files and the package for all sides.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
work=$build/work # the download targets and the package live on the same file system as the build
runs=${BENCH_RUNS:-5}
serve=$root/demo/serve.sh
samples=$work/samples.txt
only=${BENCH_ONLY:-}
want() { [ -z "$only" ] || [[ " $only " == *" $1 "* ]]; }

# The port compiled into TavikPatchBench is kept while it is free, so a rerun rebuilds nothing.
port=$(sed -n "s/^TAVIKPATCH_BENCH_PORT:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null || true)
if [ -z "$port" ] || curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/"; then
    port=$(bash "$serve" free-port)
fi

echo "== building (Release, $build)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVIKPATCH_BUILD_TESTS=OFF \
    -DTAVIKPATCH_BUILD_BENCH=ON -DTAVIKPATCH_BENCH_PORT="$port" >/dev/null
targets="bench_download bench_download_curl bench_scan bench_ini TavikPatchBench TavikPatchBenchSigned TavikPublish bench_verify bench_deltas"
[ "$only" = https ] && targets=bench_download_curl # the https part alone needs only its client
cmake --build "$build" -j2 --target $targets

echo "== fixtures ($work)"
mkdir -p "$work/www/download" "$work/www/tavik/beta"
: >"$samples"
big=$work/www/download/big.bin
[ "$(stat -c %s "$big" 2>/dev/null || echo 0)" -eq 1073741824 ] || { rm -f "$big"; truncate -s 1G "$big"; }
head -c 1024 /dev/zero >"$work/www/download/small.bin"
# The https part alone needs none of the other fixtures.
if [ "$only" != https ]; then
if [ ! -f "$work/pe/tavik/files/engine.dll" ]; then
    bash "$root/demo/make-publisher.sh" "$work/pe" v1 "127.0.0.1:$port" >/dev/null
fi
if want update; then
    # The ports in the lists change with the run; the files are made once.
    for case in "files4k 10000 4096" "files4k-10 10000 4096 10" "files1m 1000 1048576"; do
        python3 "$root/bench/make-files-fixture.py" "$work/www" "http://127.0.0.1:$port" $case
    done
fi
stamp=$(sha1sum "$root/bench/make-scan-fixture.py" | cut -c1-40)
for count in 10000 100000; do
    out=$work/scan$count
    if [ "$(cat "$out/stamp" 2>/dev/null || true)" != "$stamp" ]; then
        python3 "$root/bench/make-scan-fixture.py" "$out" "$count" "$work/pe/tavik/files/engine.dll" 3.1.4.1
        echo "$stamp" >"$out/stamp"
    fi
    ln -sfn "$out/manifest.ini" "$work/www/scan$count.ini"
done
fi

rundir=$work/nginx
cleanup() { bash "$serve" stop "$rundir"; }
trap cleanup EXIT
bash "$serve" start "$work/www" "$port" "$rundir"
url=http://127.0.0.1:$port

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
sample() { echo "$1 $2" >>"$samples"; }
# sha256sum over the files of a fixture (the paths in ../files.txt, relative to DIR), timed as NAME.
sha256sum_run() { # dir name sample?
    local t0 t1
    t0=$(now)
    (cd "$1" && xargs -a ../files.txt -d '\n' sha256sum >/dev/null)
    t1=$(now)
    [ "$3" = yes ] && sample "$2" "$(elapsed "$t0" "$t1")"
    return 0
}

# A fresh package directory PKG holding the program, with its options preset in CONFIG (the settings
# store of the user) to Auto scan, Auto Update and Close on update: an unattended update.
install_program() { # pkg config
    mkdir -p "$1" "$2/TavikPatch"
    # Named as installed: the application title, and so the settings key, comes from the file name.
    cp "$build/bench/TavikPatchBench" "$1/TavikPatch"
    printf '%s\r\n' "Windows Registry Editor Version 5.00" "" \
        '[HKEY_CURRENT_USER\Software\Velquist\AutoUpdate\TavikPatch\TfrmUpdater]' \
        '"AutoScan"="1"' '"AutoUpdate"="1"' '"AutoClose"="1"' "" >"$2/TavikPatch/HKEY_CURRENT_USER.reg"
}
# Runs the program of install_program offscreen, start to exit; its peak resident KiB go to $work/peak.
run_program() { # pkg config
    XDG_CONFIG_HOME=$2 QT_QPA_PLATFORM=offscreen timeout 600 /usr/bin/time -o "$work/peak" -f %M \
        "$1/TavikPatch" >/dev/null 2>&1
}

# A first install by PROGRAM (a bench build of TavikPatch) of the manifest www/MANIFEST, served as the
# compiled-in one; checks that COUNT files came and samples the time as NAME.
fixture_program() { # sample? program manifest name count
    local pkg=$work/rtt/package config=$work/rtt/config t0 t1
    rm -rf "$work/rtt"
    mkdir -p "$pkg" "$config/TavikPatch"
    cp "$build/bench/$2" "$pkg/TavikPatch"
    printf '%s\r\n' "Windows Registry Editor Version 5.00" "" \
        '[HKEY_CURRENT_USER\Software\Velquist\AutoUpdate\TavikPatch\TfrmUpdater]' \
        '"AutoScan"="1"' '"AutoUpdate"="1"' '"AutoClose"="1"' "" >"$config/TavikPatch/HKEY_CURRENT_USER.reg"
    cp "$work/www/$3" "$work/www/tavik/beta/tavikversions.ini"
    t0=$(now)
    XDG_CACHE_HOME=$config/cache run_program "$pkg" "$config"
    t1=$(now)
    [ "$(find "$pkg" -name '*.bin' | wc -l)" -eq "$5" ] || { echo "$2: files missing" >&2; exit 1; }
    [ "$1" = yes ] && sample "$4" "$(elapsed "$t0" "$t1")"
    return 0
}

if want download; then
    echo "== download and memory: bench_download vs curl, $runs runs each, alternating"
    target=$work/download.bin
    download_program() { # sample? url
        rm -f "$target"
        sync
        local t0 t1 peak
        t0=$(now)
        /usr/bin/time -o "$work/peak" -f %M "$build/bench/bench_download" "$2" "$target" >/dev/null
        t1=$(now)
        peak=$(cat "$work/peak")
        [ "$1" = yes ] || return 0
        [ "$3" = big ] && sample download.program "$(elapsed "$t0" "$t1")"
        sample memory.$3 "$peak"
    }
    download_curl() {
        rm -f "$target"
        sync
        local t0 t1
        t0=$(now)
        curl -s -o "$target" "$url/download/big.bin"
        t1=$(now)
        [ "$1" = yes ] || return 0
        [ "$(stat -c %s "$target")" -eq 1073741824 ] || { echo "curl: short file" >&2; exit 1; }
        sample download.curl "$(elapsed "$t0" "$t1")"
    }
    # A signed download: kept in a hidden part beside the file, hashed as it arrives, renamed into place.
    signed_part=$work/.download.bin.bench.tavikpart
    big_sha=$(sha256sum "$work/www/download/big.bin" | cut -d' ' -f1)
    download_signed() { # sample?
        rm -f "$target" "$signed_part" "$signed_part-info"
        sync
        local t0 t1 line
        t0=$(now)
        line=$("$build/bench/bench_download" "$url/download/big.bin" "$target" "$signed_part" 1073741824 "$big_sha")
        t1=$(now)
        [ "$(stat -c %s "$target")" -eq 1073741824 ] || { echo "signed: short file" >&2; exit 1; }
        [ -e "$signed_part" ] && { echo "signed: part left" >&2; exit 1; }
        [ "$1" = yes ] || return 0
        sample download.signed "$(elapsed "$t0" "$t1")"
        sample download.signed.written "${line##* }"
    }
    download_program no "$url/download/big.bin" big
    download_curl no
    download_signed no
    for i in $(seq 1 "$runs"); do
        if [ $((i % 2)) -eq 1 ]; then
            download_program yes "$url/download/big.bin" big
            download_curl yes
            download_signed yes
        else
            download_signed yes
            download_curl yes
            download_program yes "$url/download/big.bin" big
        fi
        download_program yes "$url/download/small.bin" small
    done
    rm -f "$target"
fi

if want memory; then
    echo "== memory: the real program, 1 GiB vs 1 KiB download, $runs runs each"
    program_run() { # file
        local pkg=$work/program/package config=$work/program/config size
        rm -rf "$work/program"
        install_program "$pkg" "$config"
        size=$(stat -c %s "$work/www/download/$1")
        printf '%s\r\n' "[General]" "BaseURL=$url/download/" "" "[Groups]" "(default)=1" "" \
            "[Group (default)]" "$1=$size;1.0.0.1;$1" >"$work/www/tavik/beta/tavikversions.ini"
        sync
        local t0 t1 peak
        t0=$(now)
        run_program "$pkg" "$config"
        t1=$(now)
        peak=$(cat "$work/peak")
        [ "$(stat -c %s "$pkg/$1" 2>/dev/null || echo 0)" -eq "$size" ] || { echo "TavikPatch: $1 not fetched" >&2; exit 1; }
        [ "$2" = yes ] || return 0
        sample "program.$1" "$peak"
        [ "$1" = big.bin ] && sample program.seconds "$(elapsed "$t0" "$t1")"
        return 0
    }
    program_run big.bin no
    for i in $(seq 1 "$runs"); do
        program_run big.bin yes
        program_run small.bin yes
    done
    rm -rf "$work/program"
fi

if want update; then
    echo "== update: TavikPatch vs one curl process, 10,000 x 4 KiB and 1,000 x 1 MiB, $runs runs each"
    # Both sides fetch the manifest and then every file, in order, into a fresh directory tree; curl
    # on one kept-alive connection (nginx closes it after 1,000 requests, for both alike).
    update_program() { # case count size sample?
        local pkg=$work/update/package config=$work/update/config t0 t1 got
        rm -rf "$work/update"
        install_program "$pkg" "$config"
        cp "$work/www/$1.ini" "$work/www/tavik/beta/tavikversions.ini"
        sync
        t0=$(now)
        run_program "$pkg" "$config"
        t1=$(now)
        got=$(find "$pkg" -name 'f*.bin' -size "$3c" | wc -l)
        [ "$got" -eq "$2" ] || { echo "TavikPatch: $got of $2 files of $1 fetched" >&2; exit 1; }
        [ "$(grep -c '^d[0-9]*.f[0-9]*[.]bin=1[.]' "$pkg/FILES.LST")" -eq "$2" ] ||
            { echo "TavikPatch: FILES.LST of $1 incomplete" >&2; exit 1; }
        [ "$4" = yes ] || return 0
        sample "update.$1.program" "$(elapsed "$t0" "$t1")"
        sample "update.$1.peak" "$(cat "$work/peak")"
    }
    update_curl() { # case count size sample?
        local target=$work/update/curl t0 t1 got
        rm -rf "$work/update"
        mkdir -p "$target"
        sync
        t0=$(now)
        (cd "$target" && curl -s --fail --create-dirs -K "$work/www/$1.curl")
        t1=$(now)
        got=$(find "$target" -name 'f*.bin' -size "$3c" | wc -l)
        [ "$got" -eq "$2" ] || { echo "curl: $got of $2 files of $1 fetched" >&2; exit 1; }
        [ "$4" = yes ] || return 0
        sample "update.$1.curl" "$(elapsed "$t0" "$t1")"
    }
    for case in "files4k 10000 4096" "files1m 1000 1048576"; do
        set -- $case
        update_program "$@" no
        update_curl "$@" no
        for i in $(seq 1 "$runs"); do
            if [ $((i % 2)) -eq 1 ]; then
                update_program "$@" yes
                update_curl "$@" yes
            else
                update_curl "$@" yes
                update_program "$@" yes
            fi
        done
    done
    echo "== memory: the real program updating 10,000 vs 10 files of 4 KiB, $runs runs"
    update_program files4k-10 10 4096 no
    for i in $(seq 1 "$runs"); do
        update_program files4k-10 10 4096 yes
    done
    rm -rf "$work/update"
fi

if want scan; then
    echo "== scan: the dialog's scan vs the file-system baseline, 100,000 and 10,000 entries"
    scan_run() { # count sample?
        local out=$work/scan$1 line
        cp "$out/FILES.LST" "$out/package/FILES.LST"
        rm -f "$out/package/MANIFEST.LST"
        line=$("$build/bench/bench_scan" scan "$out/package" "$url/scan$1.ini")
        [ "$2" = yes ] && sample "scan.$1" "${line%% *}"
        return 0
    }
    baseline_run() { # count sample?
        local out=$work/scan$1 line
        line=$("$build/bench/bench_scan" baseline "$out/files.txt" "$url/scan$1.ini" "$out/package")
        [ "$2" = yes ] && sample "baseline.$1" "${line%% *}"
        return 0
    }
    scan_run 100000 no
    scan_run 10000 no
    baseline_run 100000 no
    for i in $(seq 1 "$runs"); do
        case $((i % 3)) in
        0) baseline_run 100000 yes; scan_run 100000 yes; scan_run 10000 yes ;;
        1) scan_run 100000 yes; scan_run 10000 yes; baseline_run 100000 yes ;;
        2) scan_run 10000 yes; baseline_run 100000 yes; scan_run 100000 yes ;;
        esac
    done
fi

if want verify; then
    echo "== signed manifests: the manifest check a client with keys adds to a scan of 100,000 entries"
    mkdir -p "$work/verify-config"
    for i in $(seq 0 "$runs"); do
        line=$(XDG_CONFIG_HOME=$work/verify-config "$build/bench/bench_verify" "$work/scan100000/manifest.ini")
        [ "$i" -gt 0 ] && sample verify.100000 "${line%% *}"
    done
fi

if want signed; then
    echo "== signed scan: warm and cold hash record vs the keyless scan and sha256sum, 100,000 entries"
    out=$work/scan100000
    if [ ! -f "$work/bench.key.pub" ]; then
        "$build/publisher/TavikPublish" keygen "$work/bench.key" >/dev/null
    fi
    # Signed manifests name the address they are served from, which holds the port.
    if [ "$(cat "$out/signed.stamp" 2>/dev/null || true)" != "$stamp $port" ]; then
        python3 "$root/bench/sign-scan-fixture.py" "$out" "$url/signed100000.ini"
        "$build/publisher/TavikPublish" sign --key "$work/bench.key" "$out/signed.ini" >/dev/null
        echo "$stamp $port" >"$out/signed.stamp"
    fi
    ln -sfn "$out/signed.ini" "$work/www/signed100000.ini"
    signed_run() { # warm|cold|keyless sample?
        local line
        cp "$out/FILES.LST" "$out/package/FILES.LST"
        rm -f "$out/package/MANIFEST.LST"
        [ "$1" = cold ] && rm -rf "$work/signed-cache"
        if [ "$1" = keyless ]; then
            line=$("$build/bench/bench_scan" scan "$out/package" "$url/signed100000.ini")
        else
            line=$(XDG_CACHE_HOME=$work/signed-cache "$build/bench/bench_scan" signed "$out/package" \
                "$url/signed100000.ini" "$work/bench.key.pub")
        fi
        [ "$2" = yes ] && sample "signed.$1" "${line%% *}"
        return 0
    }
    sha_files() { sha256sum_run "$out/package" signed.sha256sum "$1"; }
    signed_run keyless no
    signed_run cold no
    sha_files no
    for i in $(seq 1 "$runs"); do
        signed_run cold yes
        signed_run warm yes
        signed_run keyless yes
        sha_files yes
    done
    du -sb --apparent-size "$out/package" | awk '{print "signed.bytes", $1}' >>"$samples"
fi

if want resume; then
    echo "== resume: a 1 GiB download going on from its first half, $runs runs"
    part=$work/.resume.bin.bench.tavikpart
    target=$work/resume.bin
    etag=$(curl -sI "$url/download/big.bin" | tr -d '\r' | sed -n 's/^[Ee][Tt][Aa][Gg]: //p')
    for i in $(seq 0 "$runs"); do
        rm -f "$target"
        truncate -s 0 "$part" && truncate -s 512M "$part"
        echo "$etag" >"$part-info"
        : >"$rundir/access.log"
        sync
        t0=$(now)
        line=$("$build/bench/bench_download" "$url/download/big.bin" "$target" "$part" 1073741824)
        t1=$(now)
        [ "$(stat -c %s "$target")" -eq 1073741824 ] || { echo "resume: short file" >&2; exit 1; }
        [ -e "$part" ] && { echo "resume: part left" >&2; exit 1; }
        [ "$i" -gt 0 ] || continue
        sample resume.requests "$(wc -l <"$rundir/access.log")"
        sample resume.bytes "$(awk -F'|' '{ sum += $8 } END { print sum }' "$rundir/access.log")"
        sample resume.seconds "$(elapsed "$t0" "$t1")"
        sample resume.written "${line##* }"
    done
    rm -f "$target" "$part" "$part-info"
fi

if want make; then
    echo "== make: TavikPublish make over the 100,000 files of the scan package vs sha256sum over them"
    # The package's folders (dir000 ...) are the groups; its own lists at the top are no group's files.
    make_tree=$work/scan100000/package
    make_run() { # sample?
        local t0 t1
        t0=$(now)
        "$build/publisher/TavikPublish" make --quiet --base-url "$url/" --default-version 1 \
            -o "$work/made.ini" "$make_tree"
        t1=$(now)
        [ "$1" = yes ] && sample make.program "$(elapsed "$t0" "$t1")"
        return 0
    }
    sha_run() { sha256sum_run "$make_tree" make.sha256sum "$1"; }
    out_run() { # sample?
        local t0 t1
        rm -rf "$work/upload"
        sync # the removal of 100,000 links is the file system's work, not the next run's
        t0=$(now)
        "$build/publisher/TavikPublish" make --quiet --base-url "$url/" --default-version 1 \
            --out "$work/upload" "$make_tree"
        t1=$(now)
        [ "$1" = yes ] && sample make.out "$(elapsed "$t0" "$t1")"
        return 0
    }
    make_run no
    sha_run no
    out_run no
    for i in $(seq 1 "$runs"); do
        if [ $((i % 2)) -eq 1 ]; then make_run yes; sha_run yes; out_run yes; else out_run yes; sha_run yes; make_run yes; fi
    done
    [ "$(grep -c '^file[0-9]*[.][a-z]*=[0-9]*;' "$work/made.ini")" -eq 100000 ] || { echo "make: entries missing" >&2; exit 1; }
fi

if want rtt; then
    rtt_runs=$((runs < 3 ? runs : 3))
    echo "== rtt: through the delay proxy (40 ms round trip, 200 Mbit/s), $rtt_runs runs each"
    python3 "$root/tests/e2e/delay_proxy.py" 0 "$port" 20 200 >"$work/proxy.out" 2>&1 &
    proxy_pid=$!
    for _ in $(seq 50); do grep -q ready "$work/proxy.out" && break; sleep 0.1; done
    far=http://127.0.0.1:$(awk '/ready/ { print $2 }' "$work/proxy.out")
    publish=$build/publisher/TavikPublish
    key=$build/bench/bench-publisher.key
    # The files come through the proxy; the manifest itself straight from nginx (one request either way).
    python3 "$root/bench/make-files-fixture.py" "$work/www" "$far" files16k 600 16384
    mkdir -p "$work/www/big256"
    [ "$(stat -c %s "$work/www/big256/big.bin" 2>/dev/null || echo 0)" -eq 268435456 ] ||
        head -c 268435456 /dev/urandom >"$work/www/big256/big.bin"
    # An origin that sends every file on to the far host with a 301 (a CDN in front): a second nginx
    # whose redirecting server sits behind a delay proxy of its own.
    origin_port=$(bash "$serve" free-port)
    TAVIK_SERVE_REDIRECT="$origin_port $far" bash "$serve" start "$work/www" "$(bash "$serve" free-port)" \
        "$work/nginx-origin"
    python3 "$root/tests/e2e/delay_proxy.py" 0 "$origin_port" 20 200 >"$work/origin-proxy.out" 2>&1 &
    origin_pid=$!
    for _ in $(seq 50); do grep -q ready "$work/origin-proxy.out" && break; sleep 0.1; done
    origin=http://127.0.0.1:$(awk '/ready/ { print $2 }' "$work/origin-proxy.out")
    for fixture in files16k big256 files16k-origin; do
        base=$far/$fixture/
        [ "$fixture" = files16k-origin ] && base=$origin/files16k/
        "$publish" make --quiet --group "(default)=${fixture%-origin}" --group-base-url "(default)=$base" \
            --manifest-url "$url/tavik/beta/tavikversions.ini" --default-version 1.0 \
            -o "$work/www/$fixture-signed.ini" "$work/www"
        "$publish" sign --key "$key" "$work/www/$fixture-signed.ini" >/dev/null 2>&1
    done
    # The files' connections each host's nginx saw during the last install: "cdn origin".
    connections() {
        local cdn origin
        cdn=$(awk -F'|' '$1 ~ /files16k/ { print $9 }' "$rundir/access.log" | sort -u | wc -l)
        origin=$(awk -F'|' '$1 ~ /files16k/ { print $9 }' "$work/nginx-origin/access.log" | sort -u | wc -l)
        echo "$cdn $origin"
    }
    # A signed first install of the 600 files, direct (NAME direct) or through the origin's redirects.
    redirect_program() { # sample? name
        : >"$rundir/access.log"
        : >"$work/nginx-origin/access.log"
        local manifest=files16k-signed.ini
        [ "$2" = redirected ] && manifest=files16k-origin-signed.ini
        fixture_program "$1" TavikPatchBenchSigned "$manifest" "rtt.redirect.$2" 600
        [ "$1" = yes ] || return 0
        read -r cdn_connections origin_connections <<<"$(connections)"
        sample "rtt.redirect.$2.connections.cdn" "$cdn_connections"
        sample "rtt.redirect.$2.connections.origin" "$origin_connections"
    }
    sed "s|http://127.0.0.1:$port|$far|" "$work/www/files16k.curl" >"$work/files16k-far.curl"
    rtt_curl() { # sample? name curl-options...
        local sample_it=$1 name=$2 t0 t1
        shift 2
        rm -rf "$work/rtt"
        mkdir -p "$work/rtt"
        t0=$(now)
        (cd "$work/rtt" && curl -s --fail --create-dirs "$@")
        t1=$(now)
        [ "$sample_it" = yes ] && sample "rtt.$name" "$(elapsed "$t0" "$t1")"
        return 0
    }
    fixture_program no TavikPatchBenchSigned files16k-signed.ini rtt.files16k.signed 600
    rtt_curl no files16k.parallel --parallel --parallel-max 6 -K "$work/files16k-far.curl"
    redirect_program no redirected
    for i in $(seq 1 "$rtt_runs"); do
        redirect_program yes direct
        redirect_program yes redirected
        fixture_program yes TavikPatchBenchSigned files16k-signed.ini rtt.files16k.signed 600
        rtt_curl yes files16k.parallel --parallel --parallel-max 6 -K "$work/files16k-far.curl"
        rtt_curl yes files16k.sequential -K "$work/files16k-far.curl"
        fixture_program yes TavikPatchBench files16k.ini rtt.files16k.keyless 600
        fixture_program yes TavikPatchBenchSigned big256-signed.ini rtt.big.signed 1
        rtt_curl yes big.curl -o big.bin "$far/big256/big.bin"
    done
    rm -rf "$work/rtt"
    kill "$proxy_pid" "$origin_pid"
    wait "$proxy_pid" "$origin_pid" 2>/dev/null || true
    bash "$serve" stop "$work/nginx-origin"
fi

if want https; then
    echo "== https: bench_download_curl vs curl over https, $runs runs each, alternating"
    tls=$work/tls
    python3 -c "import sys; sys.path.insert(0, '$root/tests/e2e'); import tls; tls.Material('$tls')"
    tls_port=$(bash "$serve" free-port)
    TAVIK_SERVE_TLS_CERT=$tls/server.pem TAVIK_SERVE_TLS_KEY=$tls/server.key \
        bash "$serve" start "$work/www" "$tls_port" "$work/nginx-tls"
    trap 'cleanup; bash "$serve" stop "$work/nginx-tls"' EXIT
    secure=https://127.0.0.1:$tls_port
    [ -f "$work/www/files4k.curl" ] ||
        python3 "$root/bench/make-files-fixture.py" "$work/www" "http://127.0.0.1:$port" files4k 10000 4096
    sed "s|http://127.0.0.1:$port|$secure|" "$work/www/files4k.curl" >"$work/files4k-https.curl"
    target=$work/https.bin
    https_program() { # sample? name what
        rm -rf "$target" "$work/https-files"
        sync
        local t0 t1
        t0=$(now)
        if [ "$2" = files ]; then
            mkdir -p "$work/https-files"
            SSL_CERT_FILE=$tls/ca.pem /usr/bin/time -o "$work/peak" -f %M "$build/bench/bench_download_curl" \
                --list "$work/files4k-https.curl" "$work/https-files" >/dev/null
        else
            SSL_CERT_FILE=$tls/ca.pem /usr/bin/time -o "$work/peak" -f %M "$build/bench/bench_download_curl" \
                "$secure/download/$3" "$target" >/dev/null
        fi
        t1=$(now)
        [ "$1" = yes ] || return 0
        [ "${3:-}" = big.bin ] && sample https.big.program "$(elapsed "$t0" "$t1")"
        [ "$2" = files ] && sample https.files4k.program "$(elapsed "$t0" "$t1")"
        [ "$2" = memory ] && sample "https.memory.${3:-}" "$(cat "$work/peak")"
        return 0
    }
    https_curl() { # sample? what
        rm -rf "$target" "$work/https-files"
        sync
        local t0 t1
        t0=$(now)
        if [ "$2" = files ]; then
            mkdir -p "$work/https-files"
            (cd "$work/https-files" && curl -s --fail --create-dirs --cacert "$tls/ca.pem" -K "$work/files4k-https.curl")
        else
            curl -s --fail --cacert "$tls/ca.pem" -o "$target" "$secure/download/big.bin"
        fi
        t1=$(now)
        [ "$1" = yes ] && sample "https.$2.curl" "$(elapsed "$t0" "$t1")"
        return 0
    }
    https_program no big big.bin
    https_curl no big
    for i in $(seq 1 "$runs"); do
        if [ $((i % 2)) -eq 1 ]; then https_program yes memory big.bin; https_curl yes big
        else https_curl yes big; https_program yes memory big.bin; fi
        https_program yes memory small.bin
    done
    https_program no files
    https_curl no files
    for i in $(seq 1 "$runs"); do
        if [ $((i % 2)) -eq 1 ]; then https_program yes files; https_curl yes files
        else https_curl yes files; https_program yes files; fi
    done
    # The same files installed by the signed program over https, 6 at once (its manifest over http).
    if [ "$only" != https ]; then
        "$build/publisher/TavikPublish" make --quiet --group "(default)=files4k" \
            --group-base-url "(default)=$secure/files4k/" --manifest-url "$url/tavik/beta/tavikversions.ini" \
            --default-version 1.0 -o "$work/www/files4k-https-signed.ini" "$work/www"
        "$build/publisher/TavikPublish" sign --key "$build/bench/bench-publisher.key" \
            "$work/www/files4k-https-signed.ini" >/dev/null 2>&1
        SSL_CERT_FILE=$tls/ca.pem fixture_program no TavikPatchBenchSigned files4k-https-signed.ini https.files4k.signed 10000
        for i in $(seq 1 "$runs"); do
            SSL_CERT_FILE=$tls/ca.pem fixture_program yes TavikPatchBenchSigned files4k-https-signed.ini \
                https.files4k.signed 10000
        done
        rm -rf "$work/rtt"
    fi
fi

if want deep; then
    echo "== deep: TavikPublish verify --url --deep of one 1 GiB file vs curl fetching it"
    digest=$work/big.sha256
    [ -s "$digest" ] || sha256sum "$big" | cut -c1-64 >"$digest"
    printf '[General]\r\nBaseURL=%s/download/\r\nSerial=1\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\nbig.bin=1073741824;1;big.bin\r\n[Hashes Group (default)]\r\nbig.bin=%s\r\n' \
        "$url" "$(cat "$digest")" >"$work/www/download/deep.ini"
    deep_run() { # sample?
        local t0 t1
        t0=$(now)
        "$build/publisher/TavikPublish" verify --url "$url/download/deep.ini" --deep >/dev/null 2>&1
        t1=$(now)
        [ "$1" = yes ] && sample deep.program "$(elapsed "$t0" "$t1")"
        return 0
    }
    curl_run() { # sample?
        local t0 t1
        t0=$(now)
        curl -s -o /dev/null "$url/download/big.bin"
        t1=$(now)
        [ "$1" = yes ] && sample deep.curl "$(elapsed "$t0" "$t1")"
        return 0
    }
    "$build/publisher/TavikPublish" verify --url "$url/download/deep.ini" --deep >/dev/null 2>&1 ||
        { echo "deep: verify fails" >&2; exit 1; }
    deep_run no
    curl_run no
    for i in $(seq 1 "$runs"); do
        if [ $((i % 2)) -eq 1 ]; then deep_run yes; curl_run yes; else curl_run yes; deep_run yes; fi
    done
fi

if want ini; then
    echo "== ini: Google Benchmark"
    "$build/bench/bench_ini" --benchmark_repetitions="$runs" --benchmark_format=console \
        --benchmark_out="$work/ini.json" --benchmark_out_format=json >/dev/null
fi

# Deltas write their own section of RESULTS.md (bench/deltas.sh).
if want deltas; then
    bash "$root/bench/deltas.sh" "$build" "$work" "$runs"
fi

echo
want ini || echo '{"benchmarks": []}' >"$work/ini.json"
python3 "$root/bench/report.py" "$samples" "$work/ini.json" "$runs" | tee "$work/table.md"
if [ -n "$only" ]; then
    echo "BENCH_ONLY set: bench/RESULTS.md left as it was"
    exit 0
fi
# The hand-kept history below the table (per-file costs before and after changes) stays.
history=$(sed -n '/^## /,$p' "$root/bench/RESULTS.md" 2>/dev/null || true)
{
    echo "# Benchmark results"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), \`bash bench/run.sh\` (BENCH_RUNS=$runs) on $(nproc) cores,"
    echo "$(uname -sr). Figures are min / median / max over the runs; ratios use the medians."
    echo
    cat "$work/table.md"
    [ -z "$history" ] || printf '\n%s\n' "$history"
} >"$root/bench/RESULTS.md"
echo "written to bench/RESULTS.md"
