"""A full disk: the package directory is a small tmpfs, filled so that one chosen write runs out of
space. The program must name the file and the cause in its error box, keep the installed file and
the previous FILES.LST and update.log, leave no temporary file behind, and still end normally once
the user has read its boxes. The boxes are read under Xvfb through the message box's own Ctrl+C copy.
Mounting needs root; the test is skipped where a tmpfs cannot be mounted. Run by CTest like
e2e_test, with the same environment."""

import gzip
import os
import shutil
import subprocess
import unittest
from dataclasses import dataclass, field

from e2e_test import EXE, HOST, UNPACK, Case, ErrorBoxReader, Xvfb, crlf

PAGE = 4096
KIB = 1024
NO_SPACE = "No space left on device"
PREVIOUS_LOG = b"the previous run's transcript\r\n"
OLD_TIME = 1_700_000_000
VERSION = "2026-12-01"


def pages(size):
    return -(-size // PAGE)


@dataclass
class Row:
    name: str
    published: dict          # key -> (size, sent as a .gz copy)
    room: int                # pages left free once MANIFEST.LST is written
    failing: str             # the file named by the first error box
    installed: dict = field(default_factory=dict)  # key -> size of the file there before the run
    close_fails: list = field(default_factory=list)  # files the close cannot write either
    files_lst: list = None   # lines FILES.LST holds afterwards; None: absent
    fetched: list = field(default_factory=list)    # keys that arrived whole before the failure


GROUPS = ["[Groups]", "(default)=1", ""]

# room counts what the run writes before the failing file: FILES.LST after the scan (1 page), the
# downloads that fit, and, for the download rows, 4 pages in hand so that the close can still write
# FILES.LST and update.log once the failed body is gone.
ROWS = [
    Row("a new file that does not fit",
        {"first.bin": (8 * KIB, False), "second.bin": (256 * KIB, False)},
        room=1 + 2 + 4, failing="second.bin", fetched=["first.bin"],
        files_lst=GROUPS + ["[Group (default)]", f"first.bin={VERSION}", ""]),
    Row("a replacement that does not fit",
        {"big.dat": (256 * KIB, False)}, installed={"big.dat": 200 * KIB},
        room=1 + 4, failing="big.dat", files_lst=GROUPS),
    Row("a gzip copy that does not fit",
        {"pack.dat": (256 * KIB, True)}, installed={"pack.dat": 16 * KIB},
        room=1 + 4, failing="pack.dat.gz", files_lst=GROUPS),
    Row("no room for FILES.LST after the scan, nor for update.log",
        {"one.bin": (8 * KIB, False)},
        room=0, failing="FILES.LST", close_fails=["FILES.LST", "update.log"]),
    Row("no room for FILES.LST after the update, nor for update.log",
        {"one.bin": (8 * KIB, False)},
        room=1 + 2, failing="FILES.LST", close_fails=["FILES.LST", "update.log"],
        fetched=["one.bin"], files_lst=GROUPS),
]


def no_space(directory, name):
    return f'Cannot write file "{directory}/{name}". {NO_SPACE}.'


class FullDisk(ErrorBoxReader, Case):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system for the package needs root")
        super().setUp()
        self.screen = Xvfb()
        self.addCleanup(self.screen.stop)

    def mount(self, name):
        """A fresh tmpfs as the package directory, with the program and its patch command: 24 MiB
        beyond the program, which a sanitizer build makes twice as large."""
        directory = self.work / name
        directory.mkdir()
        size_mib = 24 + -(-(os.path.getsize(EXE) + os.path.getsize(UNPACK)) // (1024 * KIB))
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size_mib}m,mode=0755",
                                 "tavik-full-disk", directory], stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {result.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", directory], check=True)
        shutil.copy2(EXE, directory / "TavikPatch")
        shutil.copy2(UNPACK, directory / "TavikUnpack")
        return directory

    def publish(self, root, row):
        """A one-group publisher with random (incompressible) files; returns the manifest's size and
        each key's content."""
        files = root / "tavik" / "files"
        files.mkdir(parents=True)
        (root / "tavik" / "beta").mkdir()
        lines = ["[General]", f"BaseURL=http://{HOST}/tavik/files/", "PatchCommand=TavikUnpack", "",
                 "[Groups]", "(default)=1", "", "[Group (default)]"]
        contents = {}
        for key, (size, compressed) in row.published.items():
            contents[key] = os.urandom(size)
            location = key + ".gz" if compressed else key
            body = gzip.compress(contents[key], mtime=0) if compressed else contents[key]
            (files / location).write_bytes(body)
            lines.append(f"{key}={len(body)};{VERSION};{location}")
        manifest = crlf(lines).encode()
        (root / "tavik" / "beta" / "tavikversions.ini").write_bytes(manifest)
        return len(manifest), contents

    def fill(self, directory, free_pages):
        """Fills the file system up to free_pages pages with one ballast file."""
        info = os.statvfs(directory)
        self.assertEqual(info.f_frsize, PAGE)
        (directory / "ballast").write_bytes(bytes((info.f_bavail - free_pages) * PAGE))
        self.assertEqual(os.statvfs(directory).f_bavail, free_pages)

    def close_dialog(self):
        self.xdotool("windowfocus", "--sync", self.window("Software Update"), "key", "Escape")

    def run_row(self, index, row):
        self.package = self.mount(f"disk-{index}")
        directory = os.path.realpath(self.package)
        (self.package / "update.log").write_bytes(PREVIOUS_LOG)
        old = {}
        for key, size in row.installed.items():
            old[key] = os.urandom(size)
            (self.package / key).write_bytes(old[key])
            os.utime(self.package / key, (OLD_TIME, OLD_TIME))
        manifest_size, new = self.publish(self.work / f"publisher-{index}", row)
        self.preset(1, 1)
        before = sorted(p.name for p in self.package.iterdir())
        self.fill(self.package, pages(manifest_size) + row.room)
        self.server.start(self.work / f"publisher-{index}")
        process = None
        try:
            process = self.start_program(QT_QPA_PLATFORM="xcb", DISPLAY=self.screen.display)
            said, copied = self.read_error_box(process, "")
            self.assertEqual(said, no_space(directory, row.failing))
            self.close_dialog()
            if row.close_fails:
                said, _ = self.read_error_box(process, copied)
                self.assertEqual(said, "\n".join(no_space(directory, name) for name in row.close_fails))
            self.assertEqual(process.wait(30), 0)
        finally:
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
            self.server.stop()

        # Nothing half-written, no temporary left: only what was there, the ballast, the manifest and
        # the files that arrived whole.
        left = sorted(p.name for p in self.package.iterdir())
        expected = set(before) | {"ballast", "MANIFEST.LST"} | set(row.fetched)
        if row.files_lst is not None:
            expected.add("FILES.LST")
        self.assertEqual(left, sorted(expected))
        for key in row.fetched:
            self.assertEqual(self.read(key), new[key], key)
        for key, content in old.items():
            self.assertEqual(self.read(key), content, f"{key} is byte-identical")
            self.assertEqual((self.package / key).stat().st_mtime, OLD_TIME, f"{key} keeps its time")
        if row.files_lst is not None:
            self.assertEqual(self.read("FILES.LST").decode(), crlf(row.files_lst))
        if "update.log" in row.close_fails:
            self.assertEqual(self.read("update.log"), PREVIOUS_LOG, "the previous log is whole")
        else:
            self.assertTrue(self.read("update.log").endswith(
                crlf([f"Downloading {row.failing.removesuffix('.gz')}..."]).encode()))

    def test_a_full_disk_names_the_file_and_keeps_what_was_there(self):
        for index, row in enumerate(ROWS):
            with self.subTest(row.name):
                self.run_row(index, row)


if __name__ == "__main__":
    unittest.main()
