"""End to end on Windows: TavikPatch.exe and its patch command TavikUnpack.exe, cross-built, run by Wine in
a fresh package directory against nginx serving the demo publisher on 127.0.0.1. Its settings live in Wine's registry: the options are
preset with "reg add" and the stored ones read back with "reg query". Run by CTest in the Windows build
(tests/e2e/CMakeLists.txt), which passes the program, its port and the build's Wine runner."""

import gzip
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

from e2e_test import (HOST, PLAIN, PORT, UNPACK, Publisher, Server, Xvfb, crlf, even, native, summary,
                      wait_for)

EXE = Path(os.environ["TAVIK_E2E_EXE"])
WINE_RUN = os.environ["TAVIK_WINE_RUN"]
HOLD_FILE = Path(os.environ["TAVIK_HOLD_FILE"])
KEY = r"HKCU\Software\Velquist\AutoUpdate\TavikPatch.exe\TfrmUpdater"


def wine(*arguments, **options):
    return subprocess.run([WINE_RUN, *arguments], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True, **options)


def reg_add(name, kind, value):
    wine("reg", "add", KEY, "/v", name, "/t", kind, "/d", str(value), "/f", check=True)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def raised_version(image):
    """The image with its file version raised from 1.0.0.0 to 1.0.0.1 in its fixed version info."""
    at = image.index(b"\xbd\x04\xef\xfe")  # VS_FIXEDFILEINFO's signature
    assert image[at + 8:at + 16] == b"\x00\x00\x01\x00\x00\x00\x00\x00", "version 1.0.0.0"
    return image[:at + 12] + b"\x01\x00\x00\x00" + image[at + 16:]


def reg_values():
    """The values under the dialog's key: name -> (type, data)."""
    listing = wine("reg", "query", KEY).stdout
    return {m[1]: (m[2], m[3]) for m in re.finditer(r"^\s+(\S+)\s+(REG_\w+)\s+(.*?)\s*$", listing,
                                                     re.MULTILINE)}


class WineCase(unittest.TestCase):
    """A package directory holding TavikPatch.exe and TavikUnpack.exe, its patch command; a private X
    server for their windows; the dialog's registry key emptied before and after."""

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="tavik-wine-e2e-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.server = Server(self.work / "nginx")
        self.addCleanup(self.server.stop)
        self.package = self.work / "package"
        self.package.mkdir()
        shutil.copy2(EXE, self.package / "TavikPatch.exe")
        shutil.copy2(UNPACK, self.package / "TavikUnpack.exe")
        self.screen = Xvfb()
        self.addCleanup(self.screen.stop)
        wine("reg", "delete", KEY, "/f")
        self.addCleanup(wine, "reg", "delete", KEY, "/f")

    def publish(self, variant, updater=None):
        """The demo publisher for Windows players, with the plain size and SHA-256 of its copies as
        TavikPublish make --gzip records them; with updater (the bytes of a TavikPatch.exe of version
        1.0.0.1), it also offers that as a copy."""
        publisher = Publisher(self.work / variant, variant)
        manifest = publisher.root / "tavik/beta/tavikversions.ini"
        stamp = manifest.stat().st_mtime
        text = manifest.read_bytes().replace(b"PatchCommand=TavikUnpack", b"PatchCommand=TavikUnpack.exe")
        contents = {"client.exe": publisher.client()}
        if updater is not None:
            copy = gzip.compress(updater, mtime=0)
            (publisher.root / "tavik/files/TavikPatch.exe.gz").write_bytes(copy)
            text = text.replace(b"old.dll=\r\n", b"old.dll=\r\nTavikPatch.exe=%d;1.0.0.1;TavikPatch.exe.gz\r\n"
                                % len(copy))
            contents["TavikPatch.exe"] = updater
        text += crlf(["", "[Contents Group (default)]"] + [
            f"{key}={len(plain)};{hashlib.sha256(plain).hexdigest()}" for key, plain in contents.items()]).encode()
        manifest.write_bytes(text)
        os.utime(manifest, (stamp, stamp))
        return publisher

    def unpacked(self, count):
        """Waits for TavikUnpack's lines of count runs (a line each here)."""
        wait_for(lambda: self.read("unpack.log").count(b"\r\n") >= count, 45, "TavikUnpack")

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
    def test_empty_package_is_filled_and_the_settings_stay_in_the_registry(self):
        publisher = self.publish("v1")
        self.server.start(publisher.root)
        self.preset(1, 1, Left=100, Top=50, Width=420, Height=300, WindowState=0)
        self.assertEqual(self.start().wait(120), 0)
        self.unpacked(1)

        total = sum(publisher.size(key) for key in ["client.exe"] + PLAIN)
        log = self.read("update.log").decode("utf-8")
        self.assertTrue(log.startswith(summary(total, [
            ("client.exe", ["Fixes the crash when closing the map", "Faster start-up"]),
            ("engine.dll", ["Sound engine 3.1"]),
            (r"data\maps\world.dat", ["New northern coast"])]) + crlf([
                "Downloading client.exe...", "Downloading engine.dll...",
                r"Downloading data\maps\world.dat...", "Downloading launcher.exe...", "Done."])), log)
        # The package directory as Windows names it, with backslashes.
        self.assertRegex(log, r'\r\nRunning patch command: "Z:\\.*\\' + re.escape(self.package.name)
                         + r'\\TavikUnpack\.exe"\r\nPatch succeeded\.\r\n$')
        self.assertEqual(self.read("FILES.LST").decode(), crlf([
            "[Groups]", "(default)=1", "Extras=0", "", "[Group (default)]",
            "client.exe=1.2.0.5", "engine.dll=3.1.4.1", r"data\maps\world.dat=2026-12-01",
            "launcher.exe=2.0.0.1", ""]))
        for key in PLAIN:
            self.assertEqual(self.read(native(key)), publisher.path(key).read_bytes(), key)
        # The copy became client.exe, with the copy's time, and is gone.
        self.assertEqual(self.read("unpack.log"), b"Unpacked client.exe\r\n")
        self.assertEqual(self.read("client.exe"), publisher.client())
        self.assertEqual((self.package / "client.exe").stat().st_mtime, even(publisher.mtime("client.exe")))
        self.assertEqual(sorted(p.name for p in self.package.iterdir()), sorted([
            "FILES.LST", "MANIFEST.LST", "TavikPatch.exe", "TavikUnpack.exe", "client.exe", "data",
            "engine.dll", "launcher.exe", "unpack.log", "update.log"]))

        # The options as strings, the geometry as DWORDs: the preset geometry was restored and stored.
        values = reg_values()
        for name in ["AutoScan", "AutoUpdate", "AutoClose"]:
            self.assertEqual(values[name], ("REG_SZ", "1"), name)
        for name, value in {"Left": 100, "Top": 50, "Width": 420, "Height": 300,
                            "WindowState": 0}.items():
            self.assertEqual(values[name], ("REG_DWORD", hex(value)), name)


class FolderWithBlanksAndOtherScripts(FirstRun):
    """The package folder's name has blanks, accents and Greek, Cyrillic and CJK letters: no ANSI code
    page holds them all, so only the wide calls reach it. The log names it in UTF-8."""

    def setUp(self):
        super().setUp()
        moved = self.work / "Spiele für Tavik Ελληνικά Кириллица 游戏"
        self.package.rename(moved)
        self.package = moved


class LaterRun(WineCase):
    def hold(self, path):
        """Another program holds path open without sharing until release() is called."""
        held, release = self.work / "held", self.work / "release"
        process = subprocess.Popen([WINE_RUN, HOLD_FILE, windows_path(path), windows_path(held),
                                    windows_path(release)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        wait_for(lambda: held.exists() or process.poll() is not None, 60, "the file to be held")
        self.assertIsNone(process.poll(), "the file is held")
        return lambda: (release.write_bytes(b""), process.wait(60))

    def test_new_release_with_a_held_file_and_a_new_updater_comes_through_the_patch_command(self):
        first = self.publish("v1")
        self.server.start(first.root)
        self.preset(1, 1)
        self.assertEqual(self.start().wait(120), 0)
        self.unpacked(1)

        # The next release raises client.exe, which the game holds open while the update runs, withdraws
        # engine.dll, and brings a new TavikPatch.exe, which arrives as a copy while the old one runs.
        updater = raised_version(EXE.read_bytes())
        release = self.publish("v2", updater)
        self.server.stop()
        self.server.start(release.root)
        let_go = self.hold(self.package / "client.exe")
        self.assertEqual(self.start().wait(120), 0)
        # TavikUnpack has started by now and keeps trying while the file is held.
        time.sleep(2)
        self.assertTrue((self.package / "client.exe.gz").exists())
        self.assertEqual(self.read("client.exe"), first.client())
        let_go()
        self.unpacked(3)

        data = r"data\maps\world.dat"
        log = self.read("update.log").decode("ascii")
        self.assertTrue(log.startswith(summary(
            release.size("client.exe") + release.size(data) + (release.root / "tavik/files/TavikPatch.exe.gz")
            .stat().st_size,
            [("client.exe", ["Fixes the login timeout"]), (data, ["New northern coast"])])
            + crlf(["Downloading client.exe...", "Removing engine.dll...",
                    r"Downloading data\maps\world.dat...", "Downloading TavikPatch.exe...", "Done."])), log)
        self.assertTrue(log.endswith("Patch succeeded.\r\n"), log)
        self.assertEqual(self.read("unpack.log"),
                         b"Unpacked client.exe\r\nUnpacked client.exe\r\nUnpacked TavikPatch.exe\r\n")
        self.assertFalse((self.package / "engine.dll").exists())
        self.assertEqual(self.read("client.exe"), release.client())
        self.assertEqual(self.read("TavikPatch.exe"), updater)
        self.assertEqual(sorted(p.name for p in self.package.iterdir()), sorted([
            "FILES.LST", "MANIFEST.LST", "TavikPatch.exe", "TavikUnpack.exe", "client.exe", "data",
            "launcher.exe", "unpack.log", "update.log"]), "no copy, no temporary file, nothing set aside")
        self.assertEqual(self.read("FILES.LST").decode(), crlf([
            "[Groups]", "(default)=1", "Extras=0", "", "[Group (default)]",
            "client.exe=1.2.0.6", r"data\maps\world.dat=2026-12-01", "TavikPatch.exe=1.0.0.1", ""]))

        # The next start runs the new program, which finds itself current.
        self.assertEqual(self.start().wait(120), 0)
        self.assertTrue(self.read("update.log").decode("ascii").endswith(
            crlf([r"Downloading data\maps\world.dat...", "Done."])), self.read("update.log"))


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


class UnpackerInASubfolder(WineCase):
    def test_without_a_manifest_beside_it_it_fails_in_its_box(self):
        """PatchCommand=tools\\TavikUnpack.exe: no MANIFEST.LST in its own folder is a failure, not a success."""
        (self.package / "MANIFEST.LST").write_bytes(crlf(["[Groups]", "(default)=1"]).encode())
        tools = self.package / "tools"
        tools.mkdir()
        shutil.move(self.package / "TavikUnpack.exe", tools / "TavikUnpack.exe")
        process = subprocess.Popen([WINE_RUN, tools / "TavikUnpack.exe"], cwd=self.work,
                                   env=dict(os.environ, DISPLAY=self.screen.display),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        wait_for(lambda: "Tavikunpack" in self.screen.window_titles() or process.poll() is not None, 60,
                 "the box")
        self.assertIsNone(process.poll(), "TavikUnpack waits in its box")
        self.assertEqual((tools / "unpack.log").read_bytes().decode(),
                         f"Failed MANIFEST.LST: there is none in {windows_path(tools)}\\ (TavikUnpack works in "
                         "its own folder: put it beside TavikPatch)\r\n")
        display = dict(os.environ, DISPLAY=self.screen.display)
        box = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tavikunpack$"],
                             stdout=subprocess.PIPE, text=True, timeout=30, env=display).stdout.split()
        subprocess.run(["xdotool", "windowfocus", "--sync", box[0], "key", "Return"], timeout=30, env=display)
        self.assertEqual(process.wait(30), 1)


class ServerDown(WineCase):
    def test_error_box_stays_up_and_nothing_changes(self):
        publisher = self.publish("v1")
        self.server.start(publisher.root)
        self.server.stop()
        (self.package / "old.dll").write_bytes(b"kept\n")
        # What the patch command set aside when it replaced its running self: the start removes it, also
        # when no update follows.
        (self.package / "TavikUnpack.exe.old").write_bytes(UNPACK.read_bytes())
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
        self.assertIn(left, [["TavikPatch.exe", "TavikUnpack.exe", "old.dll"],
                             ["MANIFEST.LST", "TavikPatch.exe", "TavikUnpack.exe", "old.dll"]])
        self.assertEqual(self.read("MANIFEST.LST"), b"")
        self.assertEqual(self.read("old.dll"), b"kept\n")


class ThrottledHandler(SimpleHTTPRequestHandler):
    """Bodies sent slowly while delay is set, so a run can be killed while a file arrives."""
    protocol_version = "HTTP/1.1"
    delay = 0.05

    def copyfile(self, source, outputfile):
        while block := source.read(16384):
            outputfile.write(block)
            time.sleep(self.delay)

    def handle(self):
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError):
            pass  # the program was killed mid-transfer

    def log_message(self, *args):
        pass


class KilledRun(WineCase):
    def test_next_run_removes_what_a_run_killed_during_a_transfer_left(self):
        www = self.work / "www"
        (www / "tavik/beta").mkdir(parents=True)
        (www / "tavik/beta/tavikversions.ini").write_bytes(crlf([
            "[General]", f"BaseURL=http://{HOST}/files/", "[Groups]", "(default)=1",
            "[Group (default)]", "big.dat=1000000;1;big.dat", ""]).encode())
        (www / "files").mkdir()
        (www / "files/big.dat").write_bytes(os.urandom(1_000_000))
        (self.package / "big.dat").write_bytes(b"old")
        handler = type("Handler", (ThrottledHandler,), {})
        server = ThreadingHTTPServer(("127.0.0.1", PORT), partial(handler, directory=str(www)))
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.preset(1, 1)

        parts = lambda: [p.name for p in self.package.iterdir() if ".part-" in p.name]
        process = self.start()
        wait_for(lambda: parts() or process.poll() is not None, 60, "the transfer")
        process.kill()
        process.wait()
        self.assertTrue(parts(), "the killed run left its temporary")
        self.assertEqual(self.read("big.dat"), b"old")

        handler.delay = 0
        self.assertEqual(self.start().wait(120), 0)
        self.assertEqual(self.read("big.dat"), (www / "files/big.dat").read_bytes())
        self.assertEqual(parts(), [])


if __name__ == "__main__":
    unittest.main()
