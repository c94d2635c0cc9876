"""End to end: the real TavikPatch in a fresh package directory against nginx serving the demo
publisher on 127.0.0.1. Run by CTest (tests/e2e/CMakeLists.txt), which passes the program's path
and the port compiled into it. Everything a test starts is stopped in its clean-ups."""

import gzip
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

EXE = Path(os.environ["TAVIK_E2E_EXE"])
UNPACK = Path(os.environ["TAVIK_E2E_UNPACK"])
PORT = int(os.environ["TAVIK_E2E_PORT"])
SOURCE = Path(os.environ["TAVIK_SOURCE_DIR"])
OUT = Path(os.environ["TAVIK_E2E_OUT"])
DEMO = SOURCE / "demo"
HOST = f"127.0.0.1:{PORT}"
USER_AGENT = "Mozilla/3.0 (compatible; Indy Library)"
HIVE_KEY = r"HKEY_CURRENT_USER\Software\Velquist\AutoUpdate\TavikPatch\TfrmUpdater"
PLAIN = ["engine.dll", r"data\maps\world.dat", "launcher.exe"]
GEOMETRY = ["WindowState", "Left", "Top", "Width", "Height"]


def crlf(lines):
    return "".join(line + "\r\n" for line in lines)


def summary(total, blocks):
    """The transcript a scan leaves: heading, rule, notes blocks, empty line, rule."""
    heading = f"New updates ({total} bytes)"
    rule = "=" * len(heading)
    notes = ""
    for key, lines in blocks:
        if notes:
            notes += "\r\n\r\n--\r\n"
        notes += key + ":\r\n" + crlf(lines)
    return heading + "\r\n" + rule + "\r\n" + notes + "\r\n" + rule + "\r\n"


def even(seconds):
    """File times keep two-second resolution; the odd second is dropped."""
    return int(seconds) // 2 * 2


def native(key):
    return key.replace("\\", "/")


CONTENT_FOLDER = re.compile(r"/[0-9a-f]{64}/")


def by_name(request):
    """A request line without the folder named by the object's SHA-256 that make --out puts its files in:
    the tests name what travelled by the file's path."""
    return CONTENT_FOLDER.sub("/", request)


def obj(path):
    """The object make --out published for path (FOLDER/NAME): FOLDER/<sha256>/NAME; path itself when it
    is there (a tree published by path)."""
    if path.exists():
        return path
    found = [p for p in path.parent.glob("*/" + path.name) if re.fullmatch("[0-9a-f]{64}", p.parent.name)]
    if len(found) != 1:
        raise AssertionError(f"{len(found)} objects for {path}")
    return found[0]


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class Publisher:
    """A demo publisher tree of one variant, made by demo/make-publisher.sh."""

    def __init__(self, root, variant):
        self.root = root
        subprocess.run([DEMO / "make-publisher.sh", root, variant, HOST], check=True,
                       stdout=subprocess.DEVNULL)

    def path(self, key):
        location = {"client.exe": "files/client.exe.gz", "launcher.exe": "mirror/launcher.exe"}
        return self.root / "tavik" / location.get(key, "files/" + native(key))

    def size(self, key):
        return self.path(key).stat().st_size

    def mtime(self, key):
        return self.path(key).stat().st_mtime

    def manifest_mtime(self):
        return (self.root / "tavik/beta/tavikversions.ini").stat().st_mtime

    def client(self):
        return subprocess.run(["gzip", "-dc", self.path("client.exe")], check=True,
                              stdout=subprocess.PIPE).stdout


class Server:
    """nginx on the port compiled into the program, through demo/serve.sh."""

    def __init__(self, run):
        self.run = run

    def start(self, root):
        subprocess.run([DEMO / "serve.sh", "start", root, str(PORT), self.run], check=True)

    def stop(self):
        subprocess.run([DEMO / "serve.sh", "stop", self.run], check=True)

    def forget_requests(self):
        log = self.run / "access.log"
        if log.exists():
            log.write_bytes(b"")  # nginx appends, so the next line starts the file again

    def requests(self):
        fields = ["request", "content_type", "host", "accept", "accept_encoding", "user_agent",
                  "status", "bytes", "connection", "connection_requests", "msec", "request_time",
                  "bytes_sent", "cache"]
        log = (self.run / "access.log").read_text()
        lines = [dict(zip(fields, line.split("|"))) for line in log.splitlines()]
        for line in lines:
            line["request"] = by_name(line["request"])
        return lines


class Xvfb:
    """A private X server with a screen large enough for the dialog's designed position."""

    def __init__(self):
        self.manager = None
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            self.display = ":" + pipe.readline().strip()

    def stop(self):
        if self.manager is not None:
            self.manager.terminate()
            self.manager.wait(10)
        self.process.terminate()
        self.process.wait(10)

    def start_window_manager(self):
        """openbox, which draws a title bar and borders round every window it manages."""
        # Without the iconify animation, which shrinks the window on its way to the task bar.
        config = Path(tempfile.mkdtemp(prefix="tavik-openbox-")) / "rc.xml"
        config.write_text('<openbox_config xmlns="http://openbox.org/3.4/rc"><theme>'
                          '<animateIconify>no</animateIconify></theme></openbox_config>\n')
        self.manager = subprocess.Popen(["openbox", "--sm-disable", "--config-file", config], env=dict(
            os.environ, DISPLAY=self.display), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: b"window id #" in subprocess.run(
            ["xprop", "-root", "-display", self.display, "_NET_SUPPORTING_WM_CHECK"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout, 20, "openbox")

    def window_titles(self):
        tree = subprocess.run(["xwininfo", "-root", "-tree", "-display", self.display],
                              stdout=subprocess.PIPE, text=True).stdout
        return re.findall(r'^\s*0x[0-9a-f]+ "([^"]*)"', tree, re.MULTILINE)


class ErrorBoxReader:
    """Reads the program's error boxes on self.screen (an Xvfb) through the box's own Ctrl+C copy."""

    SEPARATOR = "---------------------------\n"

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=self.screen.display),
                              stdout=subprocess.PIPE, text=True).stdout.split()

    def window(self, title):
        found = self.xdotool("search", "--onlyvisible", "--name", f"^{title}$")
        return found[0] if found else None

    def clipboard(self):
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, timeout=10,
                              env=dict(os.environ, DISPLAY=self.screen.display)).stdout

    def read_error_box(self, process, previous):
        """Waits for the error box, copies its text (Ctrl+C), closes it with Enter; returns what the
        box said and the whole copy."""
        wait_for(lambda: self.window("Tavikpatch") or process.poll() is not None, 60, "an error box")
        self.assertIsNone(process.poll(), "the program waits in its error box")
        box = self.window("Tavikpatch")
        copied = ""
        deadline = time.monotonic() + 20
        while (not copied.startswith(self.SEPARATOR) or copied == previous) and time.monotonic() < deadline:
            self.xdotool("windowfocus", "--sync", box, "key", "ctrl+c")
            time.sleep(0.1)
            copied = self.clipboard()
        parts = copied.split(self.SEPARATOR)
        self.assertEqual(len(parts), 5, f"the box's copy: {copied!r}")
        self.assertEqual(parts[1], "Tavikpatch\n")
        self.xdotool("windowfocus", "--sync", box, "key", "Return")
        wait_for(lambda: self.window("Tavikpatch") is None, 20, "the error box to close")
        return parts[2][:-1], copied


class Case(unittest.TestCase):
    """A temporary workspace: publisher trees, nginx run directory, package, settings home."""

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="tavik-e2e-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.server = Server(self.work / "nginx")
        self.addCleanup(self.server.stop)
        self.package = self.work / "package"
        self.package.mkdir()
        shutil.copy2(EXE, self.package / "TavikPatch")
        # The patch command comes with the package, as the players' archive brings it.
        shutil.copy2(UNPACK, self.package / "TavikUnpack")
        self.config = self.work / "config"

    def hive(self):
        return self.config / "TavikPatch" / "HKEY_CURRENT_USER.reg"

    def preset(self, auto_update, auto_close, **dwords):
        self.hive().parent.mkdir(parents=True, exist_ok=True)
        self.hive().write_bytes(crlf(
            ["Windows Registry Editor Version 5.00", "", f"[{HIVE_KEY}]", '"AutoScan"="1"',
             f'"AutoUpdate"="{auto_update}"', f'"AutoClose"="{auto_close}"']
            + [f'"{name}"=dword:{value & 0xFFFFFFFF:08x}' for name, value in dwords.items()]
            + [""]).encode())

    def stored_geometry(self):
        """The dialog's stored state and bounds, as numbers."""
        hive = self.hive().read_bytes().decode().replace("\r\n", "\n")
        section = hive.split(f"[{HIVE_KEY}]\n", 1)[1].split("\n\n", 1)[0]
        values = dict(line.split("=", 1) for line in section.split("\n"))
        number = {}
        for name in GEOMETRY:
            value = values[f'"{name}"']
            self.assertRegex(value, r"^dword:[0-9a-f]{8}$", name)
            number[name] = int(value[6:], 16)
            number[name] -= (number[name] >> 31) << 32
        return number

    def environment(self, **extra):
        env = dict(os.environ, XDG_CONFIG_HOME=str(self.config), XDG_CACHE_HOME=str(self.config / "cache"), **extra)
        env.pop("DISPLAY", None)
        env.update(extra)
        return env

    def start_program(self, *arguments, **env):
        # Started from another directory: the program works in its own directory, not the cwd.
        process = subprocess.Popen([self.package / "TavikPatch", *arguments], cwd=self.work,
                                   env=self.environment(**env))
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        return process

    def run_unattended(self, *arguments, display=None, **dwords):
        """Runs the program with Auto Update and Close on update; waits for the patch command."""
        self.preset(1, 1, **dwords)
        self.server.forget_requests()
        unpacked = self.read("unpack.log").count(b"\n")
        screen = {"QT_QPA_PLATFORM": "offscreen"} if display is None else {
            "QT_QPA_PLATFORM": "xcb", "DISPLAY": display}
        process = self.start_program(*arguments, **screen)
        self.assertEqual(process.wait(60), 0)
        if b"Patch succeeded." in self.read("update.log"):
            # TavikUnpack writes its lines once it is done, after letting go of the package.
            wait_for(lambda: self.read("unpack.log").count(b"\n") > unpacked, 40, "TavikUnpack")
        return process

    def read(self, name):
        path = self.package / name
        return path.read_bytes() if path.exists() else b""

    def mtime(self, key):
        return (self.package / native(key)).stat().st_mtime

    def assertStampedWithDate(self, key, request):
        """A plain download carries its answer's Date, which lies within the request's time."""
        end = float(request["msec"])
        begin = end - float(request["request_time"])
        stamp = self.mtime(key)
        self.assertEqual(stamp, even(stamp), key)
        self.assertTrue(even(begin) <= stamp <= end, f"{key}: {stamp} not in [{begin}, {end}]")

    def first_run(self):
        # A player's own compressed files, which no manifest offers.
        (self.package / "saves").mkdir()
        (self.package / "saves/slot1.gz").write_bytes(b"\x1f\x8b not really\n")
        (self.package / "notes.txt.gz").write_bytes(b"\x1f\x8b mine\n")
        # What the patch command set aside when it replaced its running self (no longer running).
        (self.package / "TavikUnpack.old").write_bytes(b"the unpacker before\n")
        self.publisher = Publisher(self.work / "v1", "v1")
        self.server.start(self.publisher.root)
        self.run_unattended()


class FirstRun(Case):
    def test_fetches_unpacks_and_records_everything(self):
        self.first_run()
        pub = self.publisher
        total = sum(pub.size(key) for key in ["client.exe"] + PLAIN)
        expected_log = summary(total, [
            ("client.exe", ["Fixes the crash when closing the map", "Faster start-up"]),
            ("engine.dll", ["Sound engine 3.1"]),
            (r"data\maps\world.dat", ["New northern coast"])]) + crlf([
                "Downloading client.exe...", "Downloading engine.dll...",
                r"Downloading data\maps\world.dat...", "Downloading launcher.exe...", "Done.",
                f'Running patch command: "{self.package}/TavikUnpack"', "Patch succeeded."])
        self.assertEqual(self.read("update.log").decode(), expected_log)
        self.assertEqual(self.read("FILES.LST").decode(), crlf([
            "[Groups]", "(default)=1", "Extras=0", "", "[Group (default)]",
            "client.exe=1.2.0.5", "engine.dll=3.1.4.1", r"data\maps\world.dat=2026-12-01",
            "launcher.exe=2.0.0.1", ""]))
        self.assertEqual(self.read("unpack.log"), b"Unpacked client.exe\r\n")

        for key in PLAIN:
            self.assertEqual(self.read(native(key)), pub.path(key).read_bytes(), key)
        self.assertEqual(self.read("client.exe"), pub.client())
        self.assertFalse((self.package / "client.exe.gz").exists(), "the copy is gone once unpacked")
        self.assertEqual(self.read("saves/slot1.gz"), b"\x1f\x8b not really\n")
        self.assertEqual(self.read("notes.txt.gz"), b"\x1f\x8b mine\n")
        self.assertFalse((self.package / "music").exists(), "the Extras group is not selected")
        self.assertFalse((self.package / "old.dll").exists())
        self.assertFalse((self.package / "TavikUnpack.old").exists(), "the start removes it")

        # Manifest and the file unpacked from its copy: Last-Modified; FILES.LST: the manifest's time.
        self.assertEqual(self.mtime("MANIFEST.LST"), even(pub.manifest_mtime()))
        self.assertEqual(self.mtime("FILES.LST"), even(pub.manifest_mtime()))
        self.assertEqual(self.mtime("client.exe"), even(pub.mtime("client.exe")))
        requests = {r["request"].split()[1]: r for r in self.server.requests()}
        for key in PLAIN:
            path = "/tavik/mirror/launcher.exe" if key == "launcher.exe" else \
                "/tavik/files/" + native(key)
            self.assertStampedWithDate(key, requests[path])

    def test_sends_the_client_headers_on_one_connection(self):
        self.first_run()
        requests = self.server.requests()
        self.assertEqual([r["request"] for r in requests], [
            "GET /tavik/beta/tavikversions.ini HTTP/1.1", "GET /tavik/files/client.exe.gz HTTP/1.1",
            "GET /tavik/files/engine.dll HTTP/1.1", "GET /tavik/files/data/maps/world.dat HTTP/1.1",
            "GET /tavik/mirror/launcher.exe HTTP/1.1"])
        for r in requests:
            self.assertEqual(
                (r["content_type"], r["host"], r["accept"], r["accept_encoding"], r["user_agent"],
                 r["status"]),
                ("text/html", HOST, "text/html, */*", "identity", USER_AGENT, "200"))
        # Keep-alive: one connection carries every request, in turn.
        self.assertEqual({r["connection"] for r in requests}, {requests[0]["connection"]})
        self.assertEqual([int(r["connection_requests"]) for r in requests], [1, 2, 3, 4, 5])

    def test_stores_options_and_geometry(self):
        self.first_run()
        hive = (self.config / "TavikPatch" / "HKEY_CURRENT_USER.reg").read_bytes().decode()
        hive = hive.replace("\r\n", "\n")
        self.assertTrue(hive.startswith("Windows Registry Editor Version 5.00\n\n"), hive)
        section = hive.split(f"[{HIVE_KEY}]\n", 1)[1].split("\n\n", 1)[0]
        values = dict(line.split("=", 1) for line in section.split("\n"))
        for name in ["AutoScan", "AutoUpdate", "AutoClose"]:
            self.assertEqual(values[f'"{name}"'], '"1"', name)
        dwords = {name: values[f'"{name}"'] for name in
                  ["WindowState", "Left", "Top", "Width", "Height"]}
        for name, value in dwords.items():
            self.assertRegex(value, r"^dword:[0-9a-f]{8}$", name)
        number = {name: int(value[6:], 16) for name, value in dwords.items()}
        # Nothing was stored before: the designed top, and an outer size around the designed
        # 307 x 218 client area. The designed left edge 1209 would leave the window off the
        # offscreen platform's 800-pixel screen, so it was moved onto it.
        self.assertEqual((number["WindowState"], number["Top"]), (0, 299))
        self.assertGreaterEqual(number["Left"], 0)
        self.assertLessEqual(number["Left"] + number["Width"] // 2, 800)
        self.assertGreaterEqual(number["Width"], 307)
        self.assertGreaterEqual(number["Height"], 218)


class InFolderWithBlanksAndAccents:
    """Mixed into a case: its package folder's name has blanks and non-ASCII letters."""

    def setUp(self):
        super().setUp()
        moved = self.work / "Spiele für Tavik é"
        self.package.rename(moved)
        self.package = moved


class FolderWithBlanksAndAccents(InFolderWithBlanksAndAccents, FirstRun):
    pass


class LaterRuns(Case):
    def test_nothing_new_fetches_only_the_unversioned_data_file(self):
        self.first_run()
        before = {key: self.mtime(key) for key in ["client.exe", "engine.dll", "launcher.exe"]}
        unpacked = self.read("unpack.log")
        self.run_unattended()
        # The program forgets FILES.LST at every start, so a file without a version resource has
        # no installed version and is fetched again; the PE files are judged by their resources.
        pub = self.publisher
        self.assertEqual(self.read("update.log").decode(), summary(
            pub.size(r"data\maps\world.dat"), [(r"data\maps\world.dat", ["New northern coast"])])
            + crlf([r"Downloading data\maps\world.dat...", "Done."]))
        self.assertEqual([r["request"] for r in self.server.requests()], [
            "GET /tavik/beta/tavikversions.ini HTTP/1.1",
            "GET /tavik/files/data/maps/world.dat HTTP/1.1"])
        self.assertEqual({key: self.mtime(key) for key in before}, before)
        self.assertEqual(self.read("unpack.log"), unpacked, "no compressed copy, no patch command")
        self.assertEqual(self.read("FILES.LST").decode(), crlf([
            "[Groups]", "(default)=1", "Extras=0", "", "[Group (default)]",
            r"data\maps\world.dat=2026-12-01", ""]))

    def test_command_line_options_change_nothing(self):
        # The program has no options; a toolkit that took these would not even start.
        self.first_run()
        self.run_unattended()
        expected = self.read("update.log")
        self.run_unattended("-platform", "no-such-platform", "-reverse", "-style", "none")
        self.assertEqual(self.read("update.log"), expected)

    def test_new_release_fetches_the_raised_file_and_removes_the_withdrawn_one(self):
        self.first_run()
        release = Publisher(self.work / "v2", "v2")
        self.server.stop()
        self.server.start(release.root)
        self.run_unattended()
        data = r"data\maps\world.dat"
        self.assertEqual(self.read("update.log").decode(), summary(
            release.size("client.exe") + release.size(data),
            [("client.exe", ["Fixes the login timeout"]), (data, ["New northern coast"])])
            + crlf(["Downloading client.exe...", "Removing engine.dll...",
                    r"Downloading data\maps\world.dat...", "Done.",
                    f'Running patch command: "{self.package}/TavikUnpack"', "Patch succeeded."]))
        self.assertEqual([r["request"] for r in self.server.requests()], [
            "GET /tavik/beta/tavikversions.ini HTTP/1.1", "GET /tavik/files/client.exe.gz HTTP/1.1",
            "GET /tavik/files/data/maps/world.dat HTTP/1.1"])
        self.assertFalse((self.package / "engine.dll").exists())
        self.assertEqual(self.read("client.exe"), release.client())
        self.assertNotEqual(release.client(), self.publisher.client())
        self.assertEqual(self.mtime("client.exe"), even(release.mtime("client.exe")))
        self.assertFalse((self.package / "client.exe.gz").exists())
        self.assertEqual(self.mtime("MANIFEST.LST"), even(release.manifest_mtime()))
        self.assertEqual(self.read("unpack.log"), b"Unpacked client.exe\r\n" * 2)
        self.assertEqual(self.read("FILES.LST").decode(), crlf([
            "[Groups]", "(default)=1", "Extras=0", "", "[Group (default)]",
            "client.exe=1.2.0.6", r"data\maps\world.dat=2026-12-01", ""]))


class ServerDown(Case):
    def test_error_box_stays_up_and_nothing_changes(self):
        publisher = Publisher(self.work / "v1", "v1")
        self.server.start(publisher.root)
        self.server.stop()
        (self.package / "old.dll").write_bytes(b"kept\n")
        (self.package / "FILES.LST").write_bytes(b"[Groups]\r\n")
        self.preset(1, 1)
        screen = Xvfb()
        self.addCleanup(screen.stop)
        process = self.start_program(QT_QPA_PLATFORM="xcb", DISPLAY=screen.display)
        # The failed scan shows a modal error box titled with the application's title.
        wait_for(lambda: "Tavikpatch" in screen.window_titles() or process.poll() is not None,
                 30, "the error box")
        self.assertIsNone(process.poll(), "the program waits in its error box")
        self.assertIn("Software Update", screen.window_titles())
        process.kill()
        process.wait()
        left = sorted(p.name for p in self.package.iterdir())
        self.assertIn(left, [["TavikPatch", "TavikUnpack", "old.dll"],
                             ["MANIFEST.LST", "TavikPatch", "TavikUnpack", "old.dll"]])
        self.assertEqual(self.read("MANIFEST.LST"), b"")
        self.assertEqual(self.read("old.dll"), b"kept\n")


class SecondInstance(Case):
    def test_a_second_start_in_the_same_folder_touches_nothing(self):
        publisher = Publisher(self.work / "v1", "v1")
        self.server.start(publisher.root)
        self.server.stop()
        self.preset(1, 1)
        screen = Xvfb()
        self.addCleanup(screen.stop)
        display = dict(QT_QPA_PLATFORM="xcb", DISPLAY=screen.display)
        first = self.start_program(**display)
        # The first run waits in its error box (the server is down) with FILES.LST deleted.
        wait_for(lambda: "Tavikpatch" in screen.window_titles(), 30, "the first run's error box")
        (self.package / "FILES.LST").write_bytes(b"[Groups]\r\nmarker=1\r\n")
        second = self.start_program(**display)
        wait_for(lambda: screen.window_titles().count("Tavikpatch") == 2 or second.poll() is not None,
                 30, "the second run's notice")
        self.assertIsNone(second.poll(), "the second run shows its notice")
        self.assertEqual(screen.window_titles().count("Software Update"), 1, "one update dialog")
        second.kill()
        second.wait()
        self.assertEqual(self.read("FILES.LST"), b"[Groups]\r\nmarker=1\r\n")
        self.assertIsNone(first.poll())
        first.kill()
        first.wait()
        # A killed run leaves no lock behind: the next one runs as usual.
        self.server.start(publisher.root)
        self.run_unattended()
        self.assertIn(b"Done.", self.read("update.log"))


class UnpackByHand(Case):
    """TavikUnpack started by hand from another folder: it unpacks what it can, leaves a damaged copy
    with its file, names it in a box under its own title, and exits with 1 once the box is closed."""

    def test_a_damaged_copy_is_reported_and_left_for_the_next_update(self):
        (self.package / "MANIFEST.LST").write_bytes(crlf([
            "[Groups]", "(default)=1", "[Group (default)]", "good.txt=1;1;good.txt.gz",
            "bad.txt=1;1;bad.txt.gz"]).encode())
        (self.package / "good.txt.gz").write_bytes(gzip.compress(b"good\n", mtime=0))
        (self.package / "bad.txt").write_bytes(b"old\n")
        damaged = gzip.compress(b"new\n", mtime=0)[:-3]
        (self.package / "bad.txt.gz").write_bytes(damaged)
        screen = Xvfb()
        self.addCleanup(screen.stop)
        process = subprocess.Popen([self.package / "TavikUnpack"], cwd=self.work, env=self.environment(
            QT_QPA_PLATFORM="xcb", DISPLAY=screen.display))
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        wait_for(lambda: "Tavikunpack" in screen.window_titles() or process.poll() is not None, 30, "the box")
        self.assertIsNone(process.poll(), "TavikUnpack waits in its box")
        self.assertEqual(self.read("unpack.log"), b"Unpacked good.txt\r\nFailed bad.txt: truncated\r\n")
        self.assertEqual(self.read("good.txt"), b"good\n")
        self.assertFalse((self.package / "good.txt.gz").exists())
        self.assertEqual((self.read("bad.txt"), self.read("bad.txt.gz")), (b"old\n", damaged))
        xdotool = lambda *arguments: subprocess.run(["xdotool", *arguments], stdout=subprocess.PIPE, text=True,
                                                    env=dict(os.environ, DISPLAY=screen.display)).stdout.split()
        box = []
        wait_for(lambda: box.extend(xdotool("search", "--onlyvisible", "--name", "^Tavikunpack$")) or box, 30,
                 "the box to show")
        # The box's text, through its own Ctrl+C copy.
        copied = []
        def copy():
            xdotool("windowfocus", "--sync", box[0], "key", "ctrl+c")
            copied[:] = [subprocess.run(["xclip", "-o", "-selection", "clipboard"], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, timeout=10,
                                        env=dict(os.environ, DISPLAY=screen.display)).stdout]
            return "bad.txt" in copied[0]
        wait_for(copy, 20, "the box's text")
        self.assertIn("Tavikunpack", copied[0])
        self.assertIn("These files could not be unpacked:\n\nbad.txt: truncated\n\n"
                      "The files are as they were; the next update will try again.", copied[0])
        xdotool("windowfocus", "--sync", box[0], "key", "Return")
        self.assertEqual(process.wait(30), 1)
        self.assertEqual(sorted(p.name for p in self.package.iterdir()), [
            "MANIFEST.LST", "TavikPatch", "TavikUnpack", "bad.txt", "bad.txt.gz", "good.txt", "unpack.log"])


    def test_without_a_manifest_beside_it_it_fails_in_its_box(self):
        """A PatchCommand naming a subfolder: TavikUnpack finds no MANIFEST.LST in its own folder."""
        (self.package / "MANIFEST.LST").write_bytes(crlf(["[Groups]", "(default)=1"]).encode())
        tools = self.package / "tools"
        tools.mkdir()
        shutil.move(self.package / "TavikUnpack", tools / "TavikUnpack")
        screen = Xvfb()
        self.addCleanup(screen.stop)
        process = subprocess.Popen([tools / "TavikUnpack"], cwd=self.work, env=self.environment(
            QT_QPA_PLATFORM="xcb", DISPLAY=screen.display))
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        wait_for(lambda: "Tavikunpack" in screen.window_titles() or process.poll() is not None, 30, "the box")
        self.assertIsNone(process.poll(), "TavikUnpack waits in its box")
        self.assertEqual((tools / "unpack.log").read_bytes().decode(),
                         f"Failed MANIFEST.LST: there is none in {tools}/ (TavikUnpack works in its own folder: "
                         "put it beside TavikPatch)\r\n")
        box = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tavikunpack$"],
                             stdout=subprocess.PIPE, text=True, timeout=30,
                             env=dict(os.environ, DISPLAY=screen.display)).stdout.split()
        subprocess.run(["xdotool", "windowfocus", "--sync", box[0], "key", "Return"], timeout=30,
                       env=dict(os.environ, DISPLAY=screen.display))
        self.assertEqual(process.wait(30), 1)


class UnpackUnattended(Case):
    """TavikUnpack where no one can answer a box: on the offscreen platform, without a display, or started
    by a launcher (which sets TAVIKPATCH_UNATTENDED): it logs the failure, shows nothing and ends with 1."""

    def test_a_damaged_copy_ends_the_run_without_a_box(self):
        screen = Xvfb()
        self.addCleanup(screen.stop)
        damaged = gzip.compress(b"new\n", mtime=0)[:-3]
        for name, environment in [
                ("offscreen", {"QT_QPA_PLATFORM": "offscreen", "DISPLAY": screen.display}),
                ("no display", {}),
                ("driven by a launcher", {"QT_QPA_PLATFORM": "xcb", "DISPLAY": screen.display,
                                          "TAVIKPATCH_UNATTENDED": "1"})]:
            with self.subTest(name):
                (self.package / "unpack.log").unlink(missing_ok=True)
                (self.package / "MANIFEST.LST").write_bytes(crlf([
                    "[Groups]", "(default)=1", "[Group (default)]", "good.txt=1;1;good.txt.gz",
                    "bad.txt=1;1;bad.txt.gz"]).encode())
                (self.package / "good.txt.gz").write_bytes(gzip.compress(b"good\n", mtime=0))
                (self.package / "bad.txt.gz").write_bytes(damaged)
                env = self.environment(**environment)
                if not environment:
                    for variable in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
                        env.pop(variable, None)
                process = subprocess.Popen([self.package / "TavikUnpack"], cwd=self.work, env=env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.addCleanup(lambda p=process: p.poll() is None and (p.kill(), p.wait()))
                try:
                    code = process.wait(30)
                except subprocess.TimeoutExpired:
                    code = None
                self.assertEqual(code, 1, "ends on its own with 1")
                self.assertNotIn("Tavikunpack", screen.window_titles())
                self.assertEqual(self.read("unpack.log"), b"Unpacked good.txt\r\nFailed bad.txt: truncated\r\n")
                self.assertEqual((self.read("good.txt"), self.read("bad.txt.gz")), (b"good\n", damaged))


class Geometry(Case):
    """Stored bounds come back exactly and are stored again unchanged, run after run, whatever the
    stored state: with a window manager that frames the dialog, and on the offscreen platform."""

    BOUNDS = dict(Left=140, Top=90, Width=420, Height=330)

    def assertBoundsKept(self, display):
        self.first_run()
        for state in [0, 1, 2]:  # normal, minimised, maximised
            stored = dict(self.BOUNDS, WindowState=state)
            for run in range(3):
                self.run_unattended(display=display, **stored)
                self.assertEqual(self.stored_geometry(), stored, f"state {state}, run {run + 1}")
                stored = self.stored_geometry()

    def test_offscreen(self):
        self.assertBoundsKept(None)

    def test_framed_by_a_window_manager(self):
        screen = Xvfb()
        self.addCleanup(screen.stop)
        screen.start_window_manager()
        self.assertBoundsKept(screen.display)


class Look(Case):
    def test_screenshot_of_the_dialog(self):
        publisher = Publisher(self.work / "v1", "v1")
        self.server.start(publisher.root)
        self.preset(0, 0)
        screen = Xvfb()
        self.addCleanup(screen.stop)
        process = self.start_program(QT_QPA_PLATFORM="xcb", DISPLAY=screen.display)
        wait_for(lambda: process.poll() is not None or any(
            r["request"].startswith("GET /tavik/beta/") for r in self.server.requests()),
            30, "the manifest request")
        time.sleep(1)
        self.assertIsNone(process.poll(), "without Auto Update the dialog waits for the user")
        self.assertIn("Software Update", screen.window_titles())
        shot = OUT / "screenshot.png"
        xwd = subprocess.run(["xwd", "-root", "-display", screen.display], check=True,
                             stdout=subprocess.PIPE).stdout
        subprocess.run(["convert", "xwd:-", "-crop", "347x258+1189+279", "+repage", f"png:{shot}"],
                       input=xwd, check=True)
        self.assertGreater(shot.stat().st_size, 1000)
        self.assertEqual([r["request"] for r in self.server.requests()],
                         ["GET /tavik/beta/tavikversions.ini HTTP/1.1"])


if __name__ == "__main__":
    unittest.main()
