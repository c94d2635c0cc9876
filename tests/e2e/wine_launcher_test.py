"""The launcher mode on Windows: TavikPatch.exe built with the e2e key, run by Wine as a launcher runs it
(stdout and stderr through pipes; the program stays a windowed one), against nginx serving the signed
demo publisher with Windows' patch command. Its dialog, run as the Wine dialog tests run it, is what an
update must match. Run by CTest in the Windows build when a TavikPublish that runs here was given
(TAVIK_HOST_PUBLISH), which signs the manifests."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import e2e_test as e2e
from e2e_test import Server, Xvfb, crlf
from signed_test import KEY, PUBLISH, SignedPublisher, V1_FILES
from wine_e2e_test import raised_version, reg_values, windows_path, wine

SIGNED_EXE = Path(os.environ["TAVIK_E2E_SIGNED_EXE"])
WINE_RUN = os.environ["TAVIK_WINE_RUN"]
CONSOLE_HOST = Path(os.environ["TAVIK_CONSOLE_HOST"])
MANIFEST_REQUEST = "GET /tavik/beta/tavikversions.ini HTTP/1.1"
# The signed program files its settings under its own file name.
KEY_NAME = r"HKCU\Software\Velquist\AutoUpdate\TavikPatch.exe\TfrmUpdater"
# The prefix wine-run.sh runs in: the user's record of accepted serials lies in its application data.
USERS = Path(WINE_RUN).parent / "wine-prefix" / "drive_c" / "users"


def forget_accepted_serials():
    """Each test starts with no serial accepted: a release made earlier with a time-based serial (by
    another test in the same prefix) would otherwise refuse this file's releases as older."""
    for record in USERS.glob("*/AppData/*/TavikPatch/ManifestSerials.txt"):
        record.unlink(missing_ok=True)


BUSY = "Another update is already running in this folder."
NOT_TRUSTED = "The manifest is not signed by a trusted key."


class Run:
    """One finished run: exit code, the JSON objects of stdout, stderr."""

    def __init__(self, process):
        self.code = process.returncode
        self.objects = [json.loads(line) for line in process.stdout.decode().splitlines()]
        self.stderr = process.stderr.decode()

    @property
    def result(self):
        return self.objects[-1]


class LauncherCase(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="tavik-wine-launcher-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.server = Server(self.work / "nginx")
        self.addCleanup(self.server.stop)
        self.package = self.new_package("package")
        wine("reg", "delete", KEY_NAME, "/f")
        self.addCleanup(wine, "reg", "delete", KEY_NAME, "/f")
        forget_accepted_serials()
        self.addCleanup(forget_accepted_serials)

    def new_package(self, name, parent=None):
        package = (parent or self.work) / name
        package.mkdir()
        shutil.copy2(SIGNED_EXE, package / "TavikPatch.exe")
        shutil.copy2(e2e.UNPACK, package / "TavikUnpack.exe")
        return package

    def publish(self, name):
        """The signed demo v1 naming Windows' patch command, signed again."""
        publisher = SignedPublisher(self.work / name, "v1")
        text = publisher.manifest.read_bytes()
        publisher.manifest.write_bytes(text.replace(b"PatchCommand=TavikUnpack\r\n",
                                                    b"PatchCommand=TavikUnpack.exe\r\n"))
        subprocess.run([PUBLISH, "sign", "--key", KEY, publisher.manifest], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return publisher

    def launched(self, *arguments):
        """Runs the program as a launcher does, its output read through pipes."""
        self.server.forget_requests()
        return Run(subprocess.run([WINE_RUN, self.package / "TavikPatch.exe", *arguments], cwd=self.work,
                                  capture_output=True, timeout=120))

    def launch(self, *arguments):
        run = self.launched(*arguments)
        return run.code, run.objects, run.stderr

    def requests(self):
        return [r["request"] for r in self.server.requests()]

    def read(self, name):
        path = self.package / name
        return path.read_bytes() if path.exists() else b""

    def files(self, package=None):
        package = package or self.package
        return {p.relative_to(package).as_posix(): p.read_bytes() for p in package.rglob("*") if p.is_file()}

    def screen(self):
        screen = Xvfb()
        self.addCleanup(screen.stop)
        return screen

    def start_dialog(self, package, display):
        """The dialog with Scan, Update and Close preset, as the Wine dialog tests start it."""
        for name in ("AutoScan", "AutoUpdate", "AutoClose"):
            wine("reg", "add", KEY_NAME, "/v", name, "/t", "REG_SZ", "/d", "1", "/f", check=True)
        process = subprocess.Popen([WINE_RUN, package / "TavikPatch.exe"], cwd=self.work,
                                   env=dict(os.environ, DISPLAY=display),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        return process

    def assertResult(self, run, command, result, code):
        self.assertEqual(run.code, code, run.stderr)
        self.assertEqual({k: run.result[k] for k in ("version", "event", "command", "result", "exitCode")},
                         {"version": 1, "event": "result", "command": command, "result": result,
                          "exitCode": code})

    def assertFailed(self, run, command, message):
        """Exit code 1, the message in the JSON (matching it, when it is a pattern), on stderr and, after an
        update (a check writes no log), as the last line of update.log."""
        self.assertResult(run, command, "failed", 1)
        if isinstance(message, re.Pattern):
            self.assertRegex(run.result["error"], message)
            message = run.result["error"]
        self.assertEqual(run.result["error"], message)
        self.assertIn(f"Tavikpatch: {message}\n", run.stderr)
        if command == "update":
            self.assertTrue(self.read("update.log").decode().endswith(message + "\r\n"), self.read("update.log"))


class WineLauncher(LauncherCase):
    def test_check_update_and_failures(self):
        v1 = self.publish("v1")
        self.server.start(v1.root)
        code, objects, stderr = self.launch("--check")
        self.assertEqual(code, 10, stderr)
        self.assertEqual(len(objects), 1)
        result = objects[0]
        self.assertEqual((result["version"], result["event"], result["result"]), (1, "result", "pending"))
        self.assertEqual(result["bytes"], sum(v1.copy_size(key) for key, _ in V1_FILES))
        self.assertEqual([(f["key"], f["size"]) for f in result["files"]],
                         [(key, v1.copy_size(key)) for key, _ in V1_FILES])
        self.assertEqual(self.requests(), [MANIFEST_REQUEST])

        code, objects, stderr = self.launch("--update")
        self.assertEqual(code, 0, stderr)
        self.assertEqual(objects[-1]["result"], "updated")
        for line in objects[:-1]:
            self.assertEqual((line["event"], line["total"]), ("progress", objects[-1]["bytes"]))
        # The update ends once the patch command has: every copy is unpacked at exit.
        self.assertEqual(objects[-1]["patch"], {"command": f"{windows_path(self.package)}\\TavikUnpack.exe",
                                                "exitCode": 0, "failures": []})
        self.assertEqual(list(self.package.rglob("*.gz")), [])
        self.assertEqual(self.read("unpack.log").count(b"\r\n"), len(V1_FILES))
        for key, _ in V1_FILES:
            self.assertEqual(self.read(e2e.native(key)), v1.plain(key), key)
        self.assertTrue(self.read("update.log").endswith(b"Patch succeeded.\r\n"))

        code, objects, stderr = self.launch("--check")
        self.assertEqual((code, objects[-1]["result"]), (0, "current"), stderr)
        self.assertEqual(self.requests(), [MANIFEST_REQUEST])

        # A file missing on the server in a fresh package: exit code 1, the message everywhere.
        shutil.rmtree(self.package)
        self.package.mkdir()
        shutil.copy2(SIGNED_EXE, self.package / "TavikPatch.exe")
        copy = e2e.obj(v1.root / "tavik/files/engine.dll.gz")
        copy.unlink()
        code, objects, stderr = self.launch("--update", "--quiet")
        url = f"http://{e2e.HOST}/{copy.relative_to(v1.root).as_posix()}"
        message = f"Cannot download engine.dll from {url}: HTTP/1.1 404 Not Found."
        self.assertEqual((code, len(objects), objects[0]["result"], objects[0]["error"]),
                         (1, 1, "failed", message), stderr)
        self.assertIn(f"Tavikpatch: {message}", stderr)
        self.assertTrue(self.read("update.log").endswith(f"{message}\r\n".encode()))

        code, objects, stderr = self.launch("--bogus")
        self.assertEqual((code, objects), (2, []))
        self.assertIn("Usage: TavikPatch.exe", stderr)


class PatchCommand(LauncherCase):
    def test_a_copy_that_does_not_unpack_fails_the_update_and_shows_no_box(self):
        v1 = self.publish("v1")
        v1.spoil_contents_line("engine.dll")
        self.server.start(v1.root)
        # On a screen where its box would show and wait: a launcher's run shows none.
        screen = self.screen()
        run = Run(subprocess.run([WINE_RUN, self.package / "TavikPatch.exe", "--update", "--quiet"], cwd=self.work,
                                 capture_output=True, timeout=120, env=dict(os.environ, DISPLAY=screen.display)))
        command = f"{windows_path(self.package)}\\TavikUnpack.exe"
        reason = "engine.dll: unpacks to content whose SHA-256 is not the manifest's"
        self.assertResult(run, "update", "failed", 12)
        self.assertEqual(run.result["error"], f"Patch program failed (exit code 1): {command}\n{reason}")
        self.assertEqual(run.result["patch"], {"command": command, "exitCode": 1, "failures": [reason]})
        self.assertIn(f"Tavikpatch: {reason}", run.stderr)
        self.assertTrue(self.read("update.log").endswith(f"{reason}\r\n".encode()), self.read("update.log"))
        self.assertNotIn("Tavikunpack", screen.window_titles())
        self.assertEqual([p.name for p in self.package.rglob("*.gz")], ["engine.dll.gz"])
        self.assertEqual(self.read("client.exe"), v1.plain("client.exe"))


    def test_a_copy_of_the_program_itself_takes_its_place(self):
        """The running program cannot be overwritten: while it waits for the patch command, it makes way."""
        newer = raised_version(SIGNED_EXE.read_bytes())
        tree, upload = self.work / "release", self.work / "upload"
        (tree / "files").mkdir(parents=True)
        (tree / "files" / "TavikPatch.exe").write_bytes(newer)
        subprocess.run([PUBLISH, "make", "--quiet", "--group", "(default)=files", "--group-base-url",
                        f"(default)=http://{e2e.HOST}/tavik/files/", "--patch-command", "TavikUnpack.exe",
                        "--gzip", "--no-chunks", "--manifest-url", f"http://{e2e.HOST}/tavik/beta/tavikversions.ini",
                        "--out", upload, tree], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([PUBLISH, "sign", "--key", KEY, upload / "tavik/beta/tavikversions.ini"], check=True,
                       stdout=subprocess.DEVNULL)
        self.server.start(upload)
        run = self.launched("--update", "--quiet")
        self.assertResult(run, "update", "updated", 0)
        self.assertIn("patch", run.result, (run.result, self.read("update.log")))
        self.assertEqual(run.result["patch"]["failures"], [])
        self.assertEqual(self.read("TavikPatch.exe"), newer)
        self.assertFalse((self.package / "TavikPatch.exe.gz").exists())


class SameAsDialog(LauncherCase):
    def unpacked(self, package):
        """Waits until TavikUnpack has turned every copy into its file and logged it."""
        e2e.wait_for(lambda: (package / "unpack.log").exists() and not list(package.rglob("*.gz")), 45,
                     "TavikUnpack")

    def test_update_installs_what_the_dialog_installs(self):
        v1 = self.publish("v1")
        self.server.start(v1.root)
        dialog = self.new_package("dialog")
        self.assertEqual(self.start_dialog(dialog, self.screen().display).wait(120), 0)
        self.unpacked(dialog)
        settings = reg_values()

        check = self.launched("--check")
        self.assertResult(check, "check", "pending", 10)
        self.assertEqual(sorted(self.files()), ["FILES.LST", "MANIFEST.LST", "TavikPatch.exe", "TavikUnpack.exe"],
                         "a check downloads nothing")
        update = self.launched("--update")
        self.assertResult(update, "update", "updated", 0)
        total = sum(v1.copy_size(key) for key, _ in V1_FILES)
        self.assertEqual(update.result["bytes"], total)
        progress = update.objects[:-1]
        self.assertTrue(progress, "progress lines")
        for line in progress:
            self.assertEqual((line["version"], line["event"], line["total"]), (1, "progress", total))
            self.assertIn(line["file"], [key for key, _ in V1_FILES])
        self.assertEqual([line["bytes"] for line in progress], sorted(line["bytes"] for line in progress))
        self.assertNotIn("Tavikpatch:", update.stderr)
        self.unpacked(self.package)
        self.assertEqual(reg_values(), settings, "the dialog's settings stay as they were")

        # The same files with the same bytes, FILES.LST and update.log as the dialog's run.
        ours, theirs = self.files(), self.files(dialog)
        self.assertEqual(sorted(ours), sorted(theirs))
        for name, content in theirs.items():
            if name != "update.log":
                self.assertEqual(ours[name], content, name)
        self.assertEqual(self.read("update.log").decode(), theirs["update.log"].decode().replace(
            windows_path(dialog), windows_path(self.package)))
        self.assertTrue(self.read("update.log").endswith(b"Patch succeeded.\r\n"))
        # The same times: the copies' own, as the server gave them, in both packages.
        for name in theirs:
            if name not in ("update.log", "unpack.log", "FILES.LST", "MANIFEST.LST"):
                self.assertEqual((self.package / name).stat().st_mtime, (dialog / name).stat().st_mtime, name)
        for package in (dialog, self.package):
            self.assertEqual((package / "FILES.LST").stat().st_mtime, (package / "MANIFEST.LST").stat().st_mtime)
            for key, _ in V1_FILES:
                stamp = (package / e2e.native(key)).stat().st_mtime
                self.assertEqual(stamp, e2e.even(stamp), key)

        again = self.launched("--check")
        self.assertResult(again, "check", "current", 0)
        self.assertEqual(self.requests(), [MANIFEST_REQUEST])


class Failures(LauncherCase):
    """Each way an update fails ends with exit code 1, the message in the JSON, on stderr and as the last
    line of update.log, and nothing half-installed."""

    PAGE = 4096

    def refuse_manifest(self, publisher):
        text = publisher.manifest.read_bytes()
        publisher.manifest.write_bytes(text.replace(b";2.0.0.1;", b";2.0.0.9;", 1))
        return NOT_TRUSTED

    def lose_patch_command(self, publisher):
        (self.package / "TavikUnpack.exe").unlink()
        return f"Unable to run patch program (2): {windows_path(self.package)}\\TavikUnpack.exe"

    def fill_disk(self, publisher, connections=None):
        """The package on a small tmpfs, reached through Wine's Z: drive, filled so that the first download
        cannot be written: room for MANIFEST.LST, FILES.LST and one more page, so FILES.LST and update.log
        still fit at the close once the failed body is gone (mounting needs root). MaxConnections as given,
        else at its default."""
        disk = self.work / f"disk-{connections}"
        disk.mkdir()
        size_mib = 24 + -(-(SIGNED_EXE.stat().st_size + e2e.UNPACK.stat().st_size) // (1024 * 1024))
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size_mib}m,mode=0755",
                                  "tavik-wine-launcher-disk", disk], stderr=subprocess.PIPE, text=True)
        if mounted.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", disk], check=True)
        self.package = self.new_package("package", disk)
        first = e2e.obj(publisher.root / "tavik/files/client.exe.gz")
        self.assertGreater(first.stat().st_size, self.PAGE, "the first download needs two pages")
        room = -(-publisher.manifest.stat().st_size // self.PAGE) + 2
        info = os.statvfs(self.package)
        (self.package / "ballast").write_bytes(bytes((info.f_bavail - room) * self.PAGE))
        if connections:
            wine("reg", "add", KEY_NAME, "/v", "MaxConnections", "/t", "REG_DWORD", "/d", str(connections),
                 "/f", check=True)
        else:
            wine("reg", "delete", KEY_NAME, "/v", "MaxConnections", "/f")
        # The part being written names the file; the reason is the system's own text for a full disk.
        return re.compile(r'^Cannot write file "' + re.escape(windows_path(self.package))
                          + r'\\\.client\.exe\.gz\.[0-9a-f]+\.tavikpart"\. '
                          + r"(Disk full|There is not enough space on the disk)\.$")

    def assertFailsCleanly(self, label, prepare, commands, left):
        """Runs the commands once prepare(publisher) has broken something, in a package of their own; each
        fails with prepare's message, and only the files left remain beside the programs: the program's own
        and whole copies the publisher sent, waiting for the next update."""
        self.server.stop()
        publisher = self.publish(f"publisher-{label}")
        self.package = self.new_package(f"package-{label}")
        message = prepare(publisher)
        self.server.start(publisher.root)
        for command in commands:
            run = self.launched("--" + command)
            self.assertFailed(run, command, message)
        programs = {"TavikPatch.exe", "TavikUnpack.exe"}
        found = {name: content for name, content in self.files().items() if name not in programs}
        self.assertEqual(sorted(found), sorted(left))
        for name, content in found.items():
            if name.endswith(".gz"):
                self.assertEqual(content, e2e.obj(publisher.root / "tavik/files" / name).read_bytes(), name)
        self.assertNotIn(b"Patch succeeded.", self.read("update.log"))
        return publisher

    def test_each_failure_ends_with_exit_code_1_and_its_message(self):
        copies = [e2e.native(key) + ".gz" for key, _ in V1_FILES]
        for prepare, commands, left in [
                # what goes wrong, the commands run, the files left beside the programs
                (self.refuse_manifest, ("check", "update"), ["FILES.LST", "update.log"]),
                (self.lose_patch_command, ("update",), ["FILES.LST", "MANIFEST.LST", "update.log", *copies])]:
            with self.subTest(prepare.__name__):
                self.assertFailsCleanly(prepare.__name__, prepare, commands, left)
                if prepare == self.refuse_manifest:
                    self.assertEqual(self.requests(), [MANIFEST_REQUEST], "nothing fetched after the manifest")

    def test_a_full_disk(self):
        # One file after another, and the default number at once: the small files after the first that
        # arrive before it fails go with it, so the list and the log find their room.
        for connections in (1, None):
            with self.subTest(connections=connections):
                self.assertFailsCleanly(f"full-disk-{connections}",
                                        lambda publisher: self.fill_disk(publisher, connections), ("update",),
                                        ["FILES.LST", "MANIFEST.LST", "ballast", "update.log"])


class SecondInstance(LauncherCase):
    def test_a_run_while_the_dialog_holds_the_folder_is_refused_with_its_exit_code(self):
        # The dialog waits in its error box, holding the folder: the server is down.
        publisher = self.publish("v1")
        self.server.start(publisher.root)
        self.server.stop()
        dialog = self.start_dialog(self.package, self.screen().display)
        # A launch before the dialog holds the folder would take it itself: wait for the dialog's failed
        # scan, which a signed program logs before its box.
        e2e.wait_for(lambda: (self.package / "update.log").exists() or dialog.poll() is not None, 60,
                     "the dialog's failed scan")
        self.assertIsNone(dialog.poll(), "the dialog waits in its box")
        before = self.files()
        for command in ("check", "update"):
            with self.subTest(command):
                run = self.launched("--" + command)
                self.assertResult(run, command, "busy", 11)
                self.assertEqual(run.result["error"], BUSY)
                self.assertIn(f"Tavikpatch: {BUSY}\n", run.stderr)
        self.assertIsNone(dialog.poll())
        self.assertEqual(self.files(), before, "the refused runs touch nothing")


class Console(LauncherCase):
    """Started from a console, with no standard handle handed over, the program writes into that
    console; started by a launcher, into its pipes (every other case here)."""

    def in_console(self, *arguments):
        process = subprocess.run([WINE_RUN, CONSOLE_HOST, windows_path(self.package / "TavikPatch.exe"),
                                  *arguments], cwd=self.work, capture_output=True, timeout=120)
        return process.returncode, process.stdout.decode()

    def test_the_output_reaches_the_console_it_was_started_from(self):
        publisher = self.publish("v1")
        self.server.start(publisher.root)
        for arguments, code, seen in [
                (["--version"], 0, "TavikPatch 1."),
                (["--help"], 0, "Usage: TavikPatch.exe"),
                (["--bogus"], 2, "Usage: TavikPatch.exe"),
                (["--check"], 10, '{"version":1,"event":"result","command":"check","result":"pending"')]:
            with self.subTest(arguments=arguments):
                got, screen = self.in_console(*arguments)
                self.assertEqual(got, code, screen)
                # The console wraps long lines at its width.
                self.assertIn(seen, screen.replace("\n", ""))
        # A check from a console writes what a check writes.
        self.assertEqual(sorted(self.files()), ["FILES.LST", "MANIFEST.LST", "TavikPatch.exe", "TavikUnpack.exe"])


if __name__ == "__main__":
    unittest.main()
