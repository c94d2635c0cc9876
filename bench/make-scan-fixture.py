#!/usr/bin/env python3
"""Makes a scan fixture: a manifest of COUNT entries in five groups, and a package directory in which
every entry is present, one in five a PE image (a copy of PE, whose file version is PE_VERSION) and the
rest small data files whose versions FILES.LST records. One entry in a hundred is offered in a newer
version with a release note, so the scan also totals and builds notes.
  make-scan-fixture.py OUT COUNT PE PE_VERSION
writes OUT/manifest.ini (to be served), OUT/package/ (with FILES.LST kept as OUT/FILES.LST, since a scan
rewrites it) and OUT/files.txt (the package files, one relative path a line)."""

import shutil
import sys
from pathlib import Path

GROUPS = ["Base", "Maps", "Sound", "Texts", "Extras"]
PER_DIRECTORY = 1000
DATA_VERSION = "2026-12-01"


def main():
    out, count, pe, pe_version = Path(sys.argv[1]), int(sys.argv[2]), Path(sys.argv[3]), sys.argv[4]
    package = out / "package"
    if out.exists():
        shutil.rmtree(out)
    package.mkdir(parents=True)
    pe_bytes = pe.read_bytes()
    manifest = ["[General]", "BaseURL=http://127.0.0.1/tavik/files/", "", "[Groups]"]
    manifest += [f"{group}=1" for group in GROUPS]
    installed = ["[Groups]"] + [f"{group}=1" for group in GROUPS]
    notes, paths = [], []
    per_group = (count + len(GROUPS) - 1) // len(GROUPS)
    for g, group in enumerate(GROUPS):
        manifest += ["", f"[Group {group}]"]
        installed += ["", f"[Group {group}]"]
        for i in range(g * per_group, min(count, (g + 1) * per_group)):
            directory = f"dir{i // PER_DIRECTORY:03d}"
            (package / directory).mkdir(exist_ok=True)
            is_pe = i % 5 == 0
            name = f"file{i:06d}" + (".dll" if is_pe else ".dat")
            key = f"{directory}\\{name}"
            body = pe_bytes if is_pe else f"data file {i}\n".encode() * 8
            (package / directory / name).write_bytes(body)
            paths.append(f"{directory}/{name}")
            newer = i % 100 == 7
            version = pe_version if is_pe else DATA_VERSION
            if newer:
                version = pe_version[:-1] + "9" if is_pe else "2026-12-02"
                notes += ["", f"[Update {group} {key}]", f"Fixes entry {i}="]
            manifest.append(f"{key}={len(body)};{version};{directory}/{name}")
            if not is_pe:
                installed.append(f"{key}={DATA_VERSION}")
    crlf = lambda lines: "".join(line + "\r\n" for line in lines).encode()
    (out / "manifest.ini").write_bytes(crlf(manifest + notes))
    (out / "FILES.LST").write_bytes(crlf(installed + [""]))
    (out / "files.txt").write_text("".join(path + "\n" for path in paths))


if __name__ == "__main__":
    main()
