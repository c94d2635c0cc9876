#!/usr/bin/env python3
"""Prints the benchmark table (markdown) from run.sh's samples ("name value" lines) and bench_ini's
Google Benchmark JSON: each figure as min / median / max, each goal with its ratio of medians.
  report.py SAMPLES INI_JSON RUNS"""

import json
import statistics
import sys
from collections import defaultdict

GIB = 1 << 30


def spread(values, fmt):
    return " / ".join(fmt(v) for v in (min(values), statistics.median(values), max(values)))


def main():
    samples = defaultdict(list)
    with open(sys.argv[1]) as lines:
        for line in lines:
            name, value = line.split()
            samples[name].append(float(value))
    med = {name: statistics.median(values) for name, values in samples.items()}
    mib_s = lambda seconds: f"{GIB / seconds / (1 << 20):.0f} MiB/s"
    sec = lambda seconds: f"{seconds:.3f} s"
    mib = lambda kib: f"{kib / 1024:.1f} MiB"
    rows = []

    def row(what, figures, ratio, goal, ok):
        rows.append(f"| {what} | {figures} | {ratio} | {goal} | {'met' if ok else 'MISSED'} |")

    def have(*names):
        return all(name in samples for name in names)

    if have("download.program", "download.curl"):
        program, curl = samples["download.program"], samples["download.curl"]
        ratio = med["download.curl"] / med["download.program"]
        row("download 1 GiB, program / curl throughput",
            f"program {spread(program, sec)} ({mib_s(med['download.program'])}); "
            f"curl {spread(curl, sec)} ({mib_s(med['download.curl'])})",
            f"{ratio:.2f}", "≥ 1.0", ratio >= 1.0)
    if have("download.signed", "download.curl"):
        ratio = med["download.curl"] / med["download.signed"]
        row("signed download 1 GiB (kept part, SHA-256, rename) / curl throughput",
            f"signed {spread(samples['download.signed'], sec)} ({mib_s(med['download.signed'])}); "
            f"curl {spread(samples['download.curl'], sec)} ({mib_s(med['download.curl'])})",
            f"{ratio:.2f}", "≥ 0.9", ratio >= 0.9)
    if have("download.signed.written"):
        gib = 1 << 30
        written = samples["download.signed.written"]
        row("signed download 1 GiB: bytes written to disk (/proc/<pid>/io write_bytes) / file size",
            spread(written, lambda b: f"{b / gib:.3f} GiB"),
            f"{med['download.signed.written'] / gib:.3f}", "≤ 1.05", max(written) <= 1.05 * gib)
    for label, big, small in [("bench_download", "memory.big", "memory.small"),
                              ("TavikPatch (whole program)", "program.big.bin", "program.small.bin")]:
        if not have(big, small):
            continue
        diff = med[big] - med[small]
        row(f"peak memory, 1 GiB − 1 KiB download, {label}",
            f"1 GiB {spread(samples[big], mib)}; 1 KiB {spread(samples[small], mib)}",
            f"{diff / 1024:+.1f} MiB", "≤ 16 MiB", diff <= 16 * 1024)
    if have("program.seconds"):
        row("TavikPatch run with a 1 GiB download (start to exit)",
            spread(samples["program.seconds"], sec) + f" ({mib_s(med['program.seconds'])})", "", "", True)

    for case, what, count in [("files4k", "10,000 files of 4 KiB", 10000),
                              ("files1m", "1,000 files of 1 MiB", 1000)]:
        program, curl = f"update.{case}.program", f"update.{case}.curl"
        if not have(program, curl):
            continue
        per_file = lambda name: f"{med[name] * 1000 / count:.3f} ms/file"
        ratio = med[curl] / med[program]
        row(f"update of {what}, TavikPatch (start to exit) / curl throughput",
            f"program {spread(samples[program], sec)} ({per_file(program)}); "
            f"curl {spread(samples[curl], sec)} ({per_file(curl)})",
            f"{ratio:.2f}", "≥ 1.0", ratio >= 1.0)
    if have("update.files4k.peak", "update.files4k-10.peak"):
        big, small = "update.files4k.peak", "update.files4k-10.peak"
        diff = med[big] - med[small]
        row("peak memory, update of 10,000 − 10 files, TavikPatch (whole program)",
            f"10,000 {spread(samples[big], mib)}; 10 {spread(samples[small], mib)}",
            f"{diff / 1024:+.1f} MiB", "≤ 8 MiB", diff <= 8 * 1024)

    if have("https.big.program", "https.big.curl"):
        program, curl = samples["https.big.program"], samples["https.big.curl"]
        ratio = med["https.big.curl"] / med["https.big.program"]
        row("https: download 1 GiB, libcurl transport / curl throughput",
            f"program {spread(program, sec)} ({mib_s(med['https.big.program'])}); "
            f"curl {spread(curl, sec)} ({mib_s(med['https.big.curl'])})",
            f"{ratio:.2f}", "≥ 0.9", ratio >= 0.9)
    if have("https.memory.big.bin", "https.memory.small.bin"):
        big, small = "https.memory.big.bin", "https.memory.small.bin"
        diff = med[big] - med[small]
        row("https: peak memory, 1 GiB − 1 KiB download, bench_download_curl",
            f"1 GiB {spread(samples[big], mib)}; 1 KiB {spread(samples[small], mib)}",
            f"{diff / 1024:+.1f} MiB", "≤ 16 MiB", diff <= 16 * 1024)
    if have("https.files4k.program", "https.files.curl"):
        program, curl = "https.files4k.program", "https.files.curl"
        ratio = med[curl] / med[program]
        row("https: 10,000 files of 4 KiB, libcurl transport / curl -K throughput",
            f"program {spread(samples[program], sec)} ({med[program] * 1000 / 10000:.3f} ms/file); "
            f"curl {spread(samples[curl], sec)} ({med[curl] * 1000 / 10000:.3f} ms/file)",
            f"{ratio:.2f}", "≥ 1.0", ratio >= 1.0)

    if have("rtt.files16k.signed", "rtt.files16k.parallel"):
        signed, parallel = "rtt.files16k.signed", "rtt.files16k.parallel"
        ratio = med[signed] / med[parallel]
        others = "; ".join(f"{label} {spread(samples[name], sec)}" for label, name in
                           (("curl -K", "rtt.files16k.sequential"), ("keyless program", "rtt.files16k.keyless"))
                           if name in samples)
        row("40 ms / 200 Mbit/s: 600 files of 16 KiB, signed first install / curl --parallel-max 6 time",
            f"signed {spread(samples[signed], sec)}; curl --parallel {spread(samples[parallel], sec)}; {others}",
            f"{ratio:.2f}", "≤ 1.2", ratio <= 1.2)
    if have("rtt.redirect.redirected", "rtt.redirect.direct"):
        redirected, direct = "rtt.redirect.redirected", "rtt.redirect.direct"
        ratio = med[redirected] / med[direct]
        row("40 ms / 200 Mbit/s: 600 files of 16 KiB, signed first install redirected by a 301 to another "
            "host / direct time",
            f"redirected {spread(samples[redirected], sec)}; direct {spread(samples[direct], sec)}",
            f"{ratio:.2f}", "≤ 1.2", ratio <= 1.2)
        counts = lambda name: spread(samples[name], lambda n: f"{n:.0f}")
        most = max(max(samples[f"{redirected}.connections.cdn"]), max(samples[f"{redirected}.connections.origin"]))
        row("the same: connections per host as each host's nginx saw them (MaxConnections 6)",
            f"redirected: target {counts(redirected + '.connections.cdn')}, origin "
            f"{counts(redirected + '.connections.origin')}; direct {counts(direct + '.connections.cdn')}",
            f"{most:.0f}", "≤ 8", most <= 8)
    if have("rtt.big.signed", "rtt.big.curl"):
        ratio = med["rtt.big.curl"] / med["rtt.big.signed"]
        row("40 ms / 200 Mbit/s: 256 MiB, signed program / curl throughput",
            f"signed {spread(samples['rtt.big.signed'], sec)}; curl {spread(samples['rtt.big.curl'], sec)}",
            f"{ratio:.2f}", "≥ 0.9", ratio >= 0.9)

    if have("https.files4k.signed", "https.files.curl"):
        program, curl = "https.files4k.signed", "https.files.curl"
        ratio = med[curl] / med[program]
        row("https: 10,000 files of 4 KiB, signed program's first install (6 at once) / curl -K throughput",
            f"program {spread(samples[program], sec)}; curl -K {spread(samples[curl], sec)}",
            f"{ratio:.2f}", "≥ 1.0", ratio >= 1.0)
    if have("scan.100000", "baseline.100000", "scan.10000"):
        ratio = med["scan.100000"] / med["baseline.100000"]
        row("scan 100,000 entries / baseline (manifest + 4 KiB of every file)",
            f"scan {spread(samples['scan.100000'], sec)}; baseline {spread(samples['baseline.100000'], sec)}",
            f"{ratio:.2f}", "≤ 1.2", ratio <= 1.2)
        ratio = med["scan.100000"] / med["scan.10000"]
        row("scan 100,000 / 10,000 entries (linear)",
            f"10,000: {spread(samples['scan.10000'], sec)}", f"{ratio:.2f}", "≤ 11", ratio <= 11)

    if have("verify.100000", "scan.100000"):
        ratio = med["verify.100000"] / med["scan.100000"]
        row("signed manifest check / scan of 100,000 entries (added cost)",
            f"check {spread(samples['verify.100000'], sec)}", f"{ratio:.3f}", "< 0.05", ratio < 0.05)
    if have("signed.warm", "signed.keyless"):
        ratio = med["signed.warm"] / med["signed.keyless"]
        row("signed scan of 100,000 entries, warm hash record / keyless scan of the same manifest",
            f"signed {spread(samples['signed.warm'], sec)}; keyless {spread(samples['signed.keyless'], sec)}",
            f"{ratio:.2f}", "≤ 1.3", ratio <= 1.3)
    if have("signed.cold", "signed.sha256sum", "signed.bytes"):
        ratio = med["signed.sha256sum"] / med["signed.cold"]
        mb = med["signed.bytes"] / (1 << 20)
        row("signed scan with a cold record (every file read) / sha256sum throughput, the same files",
            f"scan {spread(samples['signed.cold'], sec)} ({mb / med['signed.cold']:.0f} MiB/s); "
            f"sha256sum {spread(samples['signed.sha256sum'], sec)} ({mb / med['signed.sha256sum']:.0f} MiB/s)",
            f"{ratio:.2f}", "≥ 0.8", ratio >= 0.8)
    if have("resume.bytes", "resume.requests", "resume.seconds"):
        missing = 1 << 29
        row("resumed 1 GiB download from a kept half: body bytes sent / missing bytes, requests",
            f"{spread(samples['resume.bytes'], lambda b: f'{b:.0f} B')}; "
            f"{spread(samples['resume.requests'], lambda n: f'{n:.0f}')} request(s); "
            f"{spread(samples['resume.seconds'], sec)}",
            f"{med['resume.bytes'] / missing:.3f}", "≤ 1.0, 1 request",
            max(samples["resume.bytes"]) <= missing and max(samples["resume.requests"]) == 1)
    if have("resume.written"):
        written = samples["resume.written"]
        row("resumed 1 GiB download from a kept half: bytes written to disk / missing bytes",
            spread(written, lambda b: f"{b / (1 << 20):.1f} MiB"),
            f"{med['resume.written'] / (1 << 29):.3f}", "≤ 1.05", max(written) <= 1.05 * (1 << 29))
    if have("make.program", "make.sha256sum"):
        ratio = med["make.program"] / med["make.sha256sum"]
        row("TavikPublish make / sha256sum, the same 100,000 files",
            f"make {spread(samples['make.program'], sec)}; sha256sum {spread(samples['make.sha256sum'], sec)}",
            f"{ratio:.2f}", "≤ 1.5", ratio <= 1.5)
    if have("make.out", "make.sha256sum"):
        ratio = med["make.out"] / med["make.sha256sum"]
        row("TavikPublish make --out (upload folder) / sha256sum, the same 100,000 files",
            f"make --out {spread(samples['make.out'], sec)}; sha256sum {spread(samples['make.sha256sum'], sec)}",
            f"{ratio:.2f}", "≤ 1.5", ratio <= 1.5)
    if have("deep.program", "deep.curl"):
        ratio = med["deep.curl"] / med["deep.program"]
        row("TavikPublish verify --url --deep of 1 GiB / curl throughput",
            f"verify {spread(samples['deep.program'], sec)} ({mib_s(med['deep.program'])}); "
            f"curl {spread(samples['deep.curl'], sec)} ({mib_s(med['deep.curl'])})",
            f"{ratio:.2f}", "≥ 0.8", ratio >= 0.8)

    with open(sys.argv[2]) as stream:
        report = json.load(stream)
    times = defaultdict(list)
    for bench in report["benchmarks"]:
        if bench.get("run_type") == "iteration":
            times[bench["run_name"]].append(bench["real_time"])
    for name, values in times.items():
        row(f"ini: {name}", spread(values, lambda ms: f"{ms:.2f} ms"), "", "", True)

    print(f"Runs per figure: {sys.argv[3]}.\n")
    print("| measurement | min / median / max | ratio | goal | |")
    print("|---|---|---|---|---|")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
