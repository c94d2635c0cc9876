"""End to end on Windows: TavikPatch.exe, cross-built, run by Wine in a fresh package directory against
nginx serving the demo publisher on 127.0.0.1. Its settings live in Wine's registry: the options are
preset with "reg add" and the stored ones read back with "reg query". Run by CTest in the Windows build
(tests/e2e/CMakeLists.txt), which passes the program, its port and the build's Wine runner."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from e2e_test import (HOST, PLAIN, InFolderWithBlanksAndAccents, Publisher, Server, Xvfb, crlf, native,
                      summary, wait_for)

EXE = Path(os.environ["TAVIK_E2E_EXE"])
WINE_RUN = os.environ["TAVIK_WINE_RUN"]
KEY = r"HKCU\Software\Velquist\AutoUpdate\TavikPatch.exe\TfrmUpdater"


def wine(*arguments, **options):
    return subprocess.run([WINE_RUN, *arguments], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True, **options)


def reg_add(name, kind, value):
    wine("reg", "add", KEY, "/v", name, "/t", kind, "/d", str(value), "/f", check=True)


def reg_values():
    """The values under the dialog's key: name -> (type, data)."""
    listing = wine("reg", "query", KEY).stdout
    return {m[1]: (m[2], m[3]) for m in re.finditer(r"^\s+(\S+)\s+(REG_\w+)\s+(.*?)\s*$", listing,
                                                     re.MULTILINE)}


class WineCase(unittest.TestCase):
    """A package directory holding TavikPatch.exe and a batch file as its patch command; a private X
    server for its windows; the dialog's registry key emptied before and after."""

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="tavik-wine-e2e-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.server = Server(self.work / "nginx")
        self.addCleanup(self.server.stop)
        self.package = self.work / "package"
        self.package.mkdir()
        shutil.copy2(EXE, self.package / "TavikPatch.exe")
        # Wine starts no shell script: the patch command is a batch file that records its start.
        (self.package / "unpack.bat").write_bytes(b'@echo unpack.bat ran>>"%~dp0unpack.log"\r\n')
        self.screen = Xvfb()
        self.addCleanup(self.screen.stop)
        wine("reg", "delete", KEY, "/f")
        self.addCleanup(wine, "reg", "delete", KEY, "/f")

    def publish(self, variant):
        publisher = Publisher(self.work / variant, variant)
        manifest = publisher.root / "tavik/beta/tavikversions.ini"
        stamp = manifest.stat().st_mtime
        manifest.write_bytes(manifest.read_bytes().replace(b"PatchCommand=unpack.sh",
                                                           b"PatchCommand=unpack.bat"))
        os.utime(manifest, (stamp, stamp))
        return publisher

    def preset(self, auto_update, auto_close, **geometry):
        reg_add("AutoScan", "REG_SZ", 1)
        reg_add("AutoUpdate", "REG_SZ", auto_update)
        reg_add("AutoClose", "REG_SZ", auto_close)
        for name, value in geometry.items():
            reg_add(name, "REG_DWORD", value)

    def start(self):
        process = subprocess.Popen([WINE_RUN, self.package / "TavikPatch.exe"], cwd=self.work,
                                   env=dict(os.environ, DISPLAY=self.screen.display),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        return process

    def read(self, name):
        path = self.package / name
        return path.read_bytes() if path.exists() else b""


class FirstRun(WineCase):
    CODE_PAGE = "ascii"

    def test_empty_package_is_filled_and_the_settings_stay_in_the_registry(self):
        publisher = self.publish("v1")
        self.server.start(publisher.root)
        self.preset(1, 1, Left=100, Top=50, Width=420, Height=300, WindowState=0)
        self.assertEqual(self.start().wait(120), 0)
        wait_for(lambda: b"unpack.bat ran" in self.read("unpack.log"), 20, "the patch command")

        total = sum(publisher.size(key) for key in ["client.exe"] + PLAIN)
        log = self.read("update.log").decode(self.CODE_PAGE)
        self.assertTrue(log.startswith(summary(total, [
            ("client.exe", ["Fixes the crash when closing the map", "Faster start-up"]),
            ("engine.dll", ["Sound engine 3.1"]),
            (r"data\maps\world.dat", ["New northern coast"])]) + crlf([
                "Downloading client.exe...", "Downloading engine.dll...",
                r"Downloading data\maps\world.dat...", "Downloading launcher.exe...", "Done."])), log)
        # The package directory as Windows names it, with backslashes.
        self.assertRegex(log, r'\r\nRunning patch command: "Z:\\.*\\' + re.escape(self.package.name)
                         + r'\\unpack\.bat"\r\nPatch succeeded\.\r\n$')
        self.assertEqual(self.read("FILES.LST").decode(), crlf([
            "[Groups]", "(default)=1", "Extras=0", "", "[Group (default)]",
            "client.exe=1.2.0.5", "engine.dll=3.1.4.1", r"data\maps\world.dat=2026-12-01",
            "launcher.exe=2.0.0.1", ""]))
        for key in PLAIN:
            self.assertEqual(self.read(native(key)), publisher.path(key).read_bytes(), key)
        self.assertEqual(self.read("client.exe.gz"), publisher.path("client.exe").read_bytes())
        self.assertEqual(sorted(p.name for p in self.package.iterdir()), sorted([
            "FILES.LST", "MANIFEST.LST", "TavikPatch.exe", "client.exe.gz", "data", "engine.dll",
            "launcher.exe", "unpack.bat", "unpack.log", "update.log"]))

        # The options as strings, the geometry as DWORDs: the preset geometry was restored and stored.
        values = reg_values()
        for name in ["AutoScan", "AutoUpdate", "AutoClose"]:
            self.assertEqual(values[name], ("REG_SZ", "1"), name)
        for name, value in {"Left": 100, "Top": 50, "Width": 420, "Height": 300,
                            "WindowState": 0}.items():
            self.assertEqual(values[name], ("REG_DWORD", hex(value)), name)


class FolderWithBlanksAndAccents(InFolderWithBlanksAndAccents, FirstRun):
    CODE_PAGE = "cp1252"  # the letters as the program's ANSI calls write them


class LaterRun(WineCase):
    def test_new_release_fetches_the_raised_file_and_removes_the_withdrawn_one(self):
        first = self.publish("v1")
        self.server.start(first.root)
        self.preset(1, 1)
        self.assertEqual(self.start().wait(120), 0)
        wait_for(lambda: b"unpack.bat ran" in self.read("unpack.log"), 20, "the first patch command")
        release = self.publish("v2")
        self.server.stop()
        self.server.start(release.root)
        self.assertEqual(self.start().wait(120), 0)
        wait_for(lambda: self.read("unpack.log").count(b"unpack.bat ran") == 2, 20, "the patch command")

        # Installed versions are read through the system's version API: only the raised file comes.
        data = r"data\maps\world.dat"
        log = self.read("update.log").decode("ascii")
        self.assertTrue(log.startswith(summary(
            release.size("client.exe") + release.size(data),
            [("client.exe", ["Fixes the login timeout"]), (data, ["New northern coast"])])
            + crlf(["Downloading client.exe...", "Removing engine.dll...",
                    r"Downloading data\maps\world.dat...", "Done."])), log)
        self.assertTrue(log.endswith("Patch succeeded.\r\n"), log)
        self.assertFalse((self.package / "engine.dll").exists())
        self.assertEqual(self.read("client.exe.gz"), release.path("client.exe").read_bytes())
        self.assertEqual(self.read("FILES.LST").decode(), crlf([
            "[Groups]", "(default)=1", "Extras=0", "", "[Group (default)]",
            "client.exe=1.2.0.6", r"data\maps\world.dat=2026-12-01", ""]))


class Geometry(WineCase):
    def test_stored_bounds_stay_run_after_run_whatever_the_state(self):
        publisher = self.publish("v1")
        self.server.start(publisher.root)
        bounds = {"Left": 140, "Top": 90, "Width": 420, "Height": 330}
        for state in [1, 2]:  # minimised, maximised
            self.preset(1, 1, WindowState=state, **bounds)
            for run in range(2):
                self.assertEqual(self.start().wait(120), 0)
                values = reg_values()
                self.assertEqual({name: values[name] for name in [*bounds, "WindowState"]},
                                 {name: ("REG_DWORD", hex(value)) for name, value in
                                  dict(bounds, WindowState=state).items()}, f"state {state}, run {run + 1}")


class ServerDown(WineCase):
    def test_error_box_stays_up_and_nothing_changes(self):
        publisher = self.publish("v1")
        self.server.start(publisher.root)
        self.server.stop()
        (self.package / "old.dll").write_bytes(b"kept\n")
        self.preset(1, 1)
        process = self.start()
        # The failed scan shows a modal error box titled with the application's title.
        wait_for(lambda: "Tavikpatch" in self.screen.window_titles() or process.poll() is not None,
                 60, "the error box")
        time.sleep(0.5)
        self.assertIsNone(process.poll(), "the program waits in its error box")
        self.assertIn("Software Update", self.screen.window_titles())
        process.kill()
        process.wait()
        left = sorted(p.name for p in self.package.iterdir())
        self.assertIn(left, [["TavikPatch.exe", "old.dll", "unpack.bat"],
                             ["MANIFEST.LST", "TavikPatch.exe", "old.dll", "unpack.bat"]])
        self.assertEqual(self.read("MANIFEST.LST"), b"")
        self.assertEqual(self.read("old.dll"), b"kept\n")


if __name__ == "__main__":
    unittest.main()
