"""The launcher mode (--check, --update) of the program built with trusted keys, run as a game launcher
runs it: no display at all (no DISPLAY, no QT_QPA_PLATFORM), output read through pipes. It must install
what the dialog installs, print parseable JSON, and end every failure with exit code 1 and the message in
the JSON, on stderr and in update.log. Also: without a display the dialog of either build ends with a
message and exit code 4, and the keyless build ignores the launcher's options. Run by CTest like
signed_test."""

import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import e2e_test as e2e
from e2e_test import crlf
from signed_test import KEY, PUBLISH, SIGNED_EXE, SignedCase, SignedPublisher, V1_FILES

MANIFEST_REQUEST = "GET /tavik/beta/tavikversions.ini HTTP/1.1"
NOTES = {"client.exe": ["Fixes the crash when closing the map", "Faster start-up"],
         r"data\maps\world.dat": ["New northern coast"], "engine.dll": ["Sound engine 3.1"]}
BUSY = "Another update is already running in this folder."
NOT_TRUSTED = "The manifest is not signed by a trusted key."
MANIFEST_URL = f"http://{e2e.HOST}/tavik/beta/tavikversions.ini"


def headless(env):
    """What a launcher on a machine without a display passes on."""
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    return env


class Run:
    """One finished run: exit code, the JSON objects of stdout, stderr, how long it took."""

    def __init__(self, process, seconds):
        self.code = process.returncode
        self.lines = process.stdout.decode().splitlines()
        self.objects = [json.loads(line) for line in self.lines]
        self.stderr = process.stderr.decode()
        self.seconds = seconds

    @property
    def result(self):
        return self.objects[-1]


class LauncherCase(SignedCase):
    def launch(self, *arguments, package=None):
        package = package or self.package
        self.server.forget_requests()
        began = time.monotonic()
        process = subprocess.run([package / "TavikPatch", *arguments], cwd=self.work, capture_output=True,
                                 env=headless(self.environment()), timeout=60)
        return Run(process, time.monotonic() - began)

    def requests(self):
        return [r["request"] for r in self.server.requests()]

    def new_package(self, name):
        package = self.work / name
        package.mkdir()
        shutil.copy2(SIGNED_EXE, package / "TavikPatch")
        shutil.copy2(e2e.UNPACK, package / "TavikUnpack")
        return package

    def files(self, package):
        return {p.relative_to(package).as_posix(): p.read_bytes() for p in package.rglob("*") if p.is_file()}

    def assertResult(self, run, command, result, code):
        self.assertEqual(run.code, code, run.stderr)
        self.assertEqual({k: run.result[k] for k in ("version", "event", "command", "result", "exitCode")},
                         {"version": 1, "event": "result", "command": command, "result": result,
                          "exitCode": code})

    def assertFailed(self, run, command, message):
        """Exit code 1, the message in the JSON, on stderr and as the last line of update.log."""
        self.assertResult(run, command, "failed", 1)
        self.assertEqual(run.result["error"], message)
        self.assertIn(f"Tavikpatch: {message}\n", run.stderr)
        self.assertTrue(self.read("update.log").decode().endswith(message + "\r\n"), self.read("update.log"))


class Launcher(LauncherCase):
    def test_check_and_update_install_what_the_dialog_installs(self):
        v1 = SignedPublisher(self.work / "v1", "v1")
        self.server.start(v1.root)
        dialog = self.new_package("dialog")
        launched, self.package = self.package, dialog
        self.run_unattended()
        self.package = launched
        settings = self.hive().read_bytes()

        check = self.launch("--check")
        self.assertResult(check, "check", "pending", 10)
        self.assertEqual(len(check.objects), 1, "a check prints one object")
        self.assertEqual(self.requests(), [MANIFEST_REQUEST])
        total = sum(v1.copy_size(key) for key, _ in V1_FILES)
        self.assertEqual(check.result["bytes"], total)
        self.assertEqual(check.result["files"], [
            {"group": "(default)", "key": key, "size": v1.copy_size(key), "notes": NOTES.get(key, [])}
            for key, _ in V1_FILES])
        self.assertEqual(check.result["withdrawals"], [])
        self.assertEqual(check.result["manifest"], {"url": f"http://{e2e.HOST}/tavik/beta/tavikversions.ini",
                                                    "serial": 2})
        self.assertEqual(sorted(self.files(self.package)),
                         ["FILES.LST", "MANIFEST.LST", "TavikPatch", "TavikUnpack"], "a check downloads nothing")

        update = self.launch("--update")
        self.assertResult(update, "update", "updated", 0)
        self.assertEqual(update.result["bytes"], total)
        progress = update.objects[:-1]
        self.assertTrue(progress, "progress lines")
        for line in progress:
            self.assertEqual((line["version"], line["event"], line["total"]), (1, "progress", total))
            self.assertIn(line["file"], [key for key, _ in V1_FILES])
        counts = [line["bytes"] for line in progress]
        self.assertEqual(counts, sorted(counts))
        self.assertLessEqual(len(progress), 1 + update.seconds * 10)
        self.assertEqual(update.stderr.count("Tavikpatch:"), 0, update.stderr)
        e2e.wait_for(lambda: self.read("unpack.log").count(b"\n") == len(V1_FILES), 40, "TavikUnpack")
        self.assertEqual(self.hive().read_bytes(), settings, "the dialog's settings stay as they were")

        # The same files with the same bytes, FILES.LST and update.log as the dialog's run.
        self.assertEqual(self.files(self.package).keys(), self.files(dialog).keys())
        for name, content in self.files(dialog).items():
            if name not in ("TavikPatch", "update.log"):
                self.assertEqual(self.files(self.package)[name], content, name)
        self.assertEqual(self.read("update.log").decode(),
                         (dialog / "update.log").read_bytes().decode().replace(str(dialog), str(self.package)))
        for package in (dialog, self.package):
            self.assertEqual((package / "FILES.LST").stat().st_mtime, (package / "MANIFEST.LST").stat().st_mtime)
            for key, _ in V1_FILES:
                stamp = (package / e2e.native(key)).stat().st_mtime
                self.assertEqual(stamp, e2e.even(stamp), key)
        # Both runs took the times from the server's answers, a few seconds apart at most.
        for key, _ in V1_FILES:
            gap = self.mtime(key) - (dialog / e2e.native(key)).stat().st_mtime
            self.assertTrue(0 <= gap <= update.seconds + check.seconds + 4, (key, gap))

        again = self.launch("--check")
        self.assertResult(again, "check", "current", 0)
        self.assertEqual((again.result["bytes"], again.result["files"]), (0, []))
        self.assertEqual(self.requests(), [MANIFEST_REQUEST])

        # The next release raises the client and withdraws the engine.
        v2 = SignedPublisher(self.work / "v2", "v2")
        self.serve(v2)
        check = self.launch("--check")
        self.assertResult(check, "check", "pending", 10)
        self.assertEqual([f["key"] for f in check.result["files"]], ["client.exe"])
        self.assertEqual(check.result["withdrawals"], [{"group": "(default)", "key": "engine.dll"}])
        self.assertEqual(check.result["manifest"]["serial"], 3)
        quiet = self.launch("--update", "--quiet")
        self.assertResult(quiet, "update", "updated", 0)
        self.assertEqual(len(quiet.objects), 1, "--quiet prints only the result")
        self.assertFalse((self.package / "engine.dll").exists())

    def test_the_demo_launcher_draws_its_bar_and_updates(self):
        v1 = SignedPublisher(self.work / "v1", "v1")
        self.server.start(v1.root)
        script = [sys.executable, e2e.DEMO / "launcher.py", self.package / "TavikPatch"]
        run = subprocess.run(script, capture_output=True, text=True, env=headless(self.environment()), timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("4 file(s) to fetch", run.stdout)
        self.assertIn("] 100% done", run.stdout)
        self.assertTrue(run.stdout.endswith("Updated; starting the game.\n"), run.stdout)
        e2e.wait_for(lambda: self.read("unpack.log").count(b"\n") == len(V1_FILES), 40, "TavikUnpack")
        run = subprocess.run(script, capture_output=True, text=True, env=headless(self.environment()), timeout=60)
        self.assertEqual((run.returncode, run.stdout), (0, "Up to date.\n"))

    def test_options_outside_the_update(self):
        for arguments, code, out in [(["--help"], 0, "Usage: TavikPatch"), (["--version"], 0, "TavikPatch 1."),
                                     (["--update", "--help"], 0, "Usage: TavikPatch"),
                                     (["--bogus"], 2, ""), (["--check", "--update"], 2, ""), (["--quiet"], 2, "")]:
            with self.subTest(arguments=arguments):
                process = subprocess.run([self.package / "TavikPatch", *arguments], capture_output=True,
                                         env=headless(self.environment()), timeout=30)
                self.assertEqual(process.returncode, code)
                self.assertTrue(process.stdout.decode().startswith(out), process.stdout)
                if code == 2:
                    self.assertIn("Usage: TavikPatch", process.stderr.decode())
        self.assertEqual(sorted(self.files(self.package)), ["TavikPatch", "TavikUnpack"], "nothing touched")


class Failures(LauncherCase):
    def setUp(self):
        super().setUp()
        self.v1 = SignedPublisher(self.work / "v1", "v1")

    def assertWholeOrAbsent(self):
        """Nothing half-installed: each file is the program's own, or a whole copy the publisher sent."""
        ours = {"TavikPatch", "TavikUnpack", "MANIFEST.LST", "FILES.LST", "update.log"}
        for name, content in self.files(self.package).items():
            if name not in ours:
                self.assertEqual(content, e2e.obj(self.v1.root / "tavik/files" / name).read_bytes(), name)

    def test_a_missing_file_mid_run(self):
        copy = e2e.obj(self.v1.root / "tavik/files/engine.dll.gz")
        copy.unlink()
        self.server.start(self.v1.root)
        run = self.launch("--update")
        # The file and where it was asked for, not only the status line.
        url = f"http://{e2e.HOST}/{copy.relative_to(self.v1.root).as_posix()}"
        self.assertFailed(run, "update", f"Cannot download engine.dll from {url}: HTTP/1.1 404 Not Found.")
        self.assertIn("GET /tavik/files/engine.dll.gz HTTP/1.1", self.requests())
        self.assertIn(b"Downloading engine.dll...\r\n", self.read("update.log"))
        self.assertFalse((self.package / "engine.dll").exists())
        self.assertWholeOrAbsent()

    def test_a_refused_manifest(self):
        text = self.v1.manifest.read_bytes()
        self.v1.manifest.write_bytes(text.replace(b";2.0.0.1;", b";2.0.0.9;", 1))
        self.server.start(self.v1.root)
        for command in ("check", "update"):
            run = self.launch("--" + command)
            self.assertResult(run, command, "failed", 1)
            self.assertEqual(run.result["error"], NOT_TRUSTED)
            self.assertIn(f"Tavikpatch: {NOT_TRUSTED}\n", run.stderr)
            self.assertEqual(self.requests(), [MANIFEST_REQUEST])
        self.assertFailed(run, "update", NOT_TRUSTED)
        self.assertEqual(sorted(self.files(self.package)), ["FILES.LST", "TavikPatch", "TavikUnpack", "update.log"])

    def test_a_patch_command_that_cannot_run(self):
        (self.package / "TavikUnpack").unlink()
        self.server.start(self.v1.root)
        run = self.launch("--update")
        self.assertFailed(run, "update", f"Unable to run patch program (2): {self.package}/TavikUnpack")
        self.assertIn(crlf(["Done.", f'Running patch command: "{self.package}/TavikUnpack"', "Patch failed."]),
                      self.read("update.log").decode(), "tried once: the default answer is Abort")
        self.assertWholeOrAbsent()

    def test_a_check_that_fails_leaves_the_record_and_the_log(self):
        self.server.start(self.v1.root)
        self.assertResult(self.launch("--update"), "update", "updated", 0)
        names = ("FILES.LST", "update.log")
        kept = {name: (self.read(name), (self.package / name).stat().st_mtime_ns) for name in names}
        signed = self.v1.manifest.read_bytes()
        for label, damage, message in [
                ("refused", lambda: self.v1.manifest.write_bytes(signed.replace(b";2.0.0.1;", b";2.0.0.9;", 1)),
                 NOT_TRUSTED),
                ("gone", self.v1.manifest.unlink,
                 f"Cannot download the manifest from {MANIFEST_URL}: HTTP/1.1 404 Not Found."),
                ("server down", self.server.stop,
                 re.compile(f"^Cannot download the manifest from {re.escape(MANIFEST_URL)}: .+"))]:
            with self.subTest(label):
                damage()
                run = self.launch("--check")
                self.assertResult(run, "check", "failed", 1)
                if isinstance(message, re.Pattern):
                    self.assertRegex(run.result["error"], message)
                else:
                    self.assertEqual(run.result["error"], message)
                self.assertIn(f"Tavikpatch: {run.result['error']}\n", run.stderr)
                self.assertEqual({name: (self.read(name), (self.package / name).stat().st_mtime_ns)
                                  for name in names}, kept, "as the last update left them")

    def test_a_second_instance(self):
        # The first run waits in its error box, offscreen, holding the folder: the server is down.
        self.preset(1, 1)
        first = self.start_program(QT_QPA_PLATFORM="offscreen")
        # A launch before the first run holds the folder would take it itself: wait for the first run's
        # failed scan, which a signed program logs before its box.
        e2e.wait_for(lambda: (self.package / "update.log").exists(), 30, "the first run's failed scan")
        for command in ("check", "update"):
            run = self.launch("--" + command)
            self.assertResult(run, command, "busy", 11)
            self.assertEqual(run.result["error"], BUSY)
            self.assertIn(f"Tavikpatch: {BUSY}\n", run.stderr)
        self.assertIsNone(first.poll())
        self.assertEqual(sorted(set(self.files(self.package)) - {"update.log"}), ["TavikPatch", "TavikUnpack"])


class PatchCommand(LauncherCase):
    """--update ends once the patch command has ended, and says how it ended."""

    def launch_to_files(self, *arguments):
        """A launcher that waits for the program, not for the end of its output: stdout and stderr go to
        files, so a patch command still running after the program's exit holds nothing it waits for."""
        out, err = self.work / "out.txt", self.work / "err.txt"
        began = time.monotonic()
        with open(out, "wb") as stdout, open(err, "wb") as stderr:
            process = subprocess.run([self.package / "TavikPatch", *arguments], cwd=self.work, stdout=stdout,
                                     stderr=stderr, env=headless(self.environment()), timeout=90)
        process.stdout, process.stderr = out.read_bytes(), err.read_bytes()
        return Run(process, time.monotonic() - began)

    def test_at_exit_every_copy_is_unpacked(self):
        v1 = SignedPublisher(self.work / "v1", "v1")
        self.server.start(v1.root)
        run = self.launch_to_files("--update", "--quiet")
        self.assertResult(run, "update", "updated", 0)
        self.assertEqual(list(self.package.rglob("*.gz")), [], "no copy left at exit")
        for key, _ in V1_FILES:
            self.assertEqual(self.read(e2e.native(key)), v1.plain(key), key)
        self.assertEqual(self.read("unpack.log").count(b"\r\n"), len(V1_FILES))
        self.assertEqual(run.result["patch"], {"command": f"{self.package}/TavikUnpack", "exitCode": 0,
                                               "failures": []})

    def test_a_copy_that_does_not_unpack_fails_the_update(self):
        v1 = SignedPublisher(self.work / "v1", "v1")
        v1.spoil_contents_line("engine.dll")
        self.server.start(v1.root)
        run = self.launch_to_files("--update", "--quiet")
        reason = "engine.dll: unpacks to content whose SHA-256 is not the manifest's"
        message = f"Patch program failed (exit code 1): {self.package}/TavikUnpack\n{reason}"
        self.assertResult(run, "update", "failed", 12)
        self.assertEqual(run.result["error"], message)
        self.assertEqual(run.result["patch"], {"command": f"{self.package}/TavikUnpack", "exitCode": 1,
                                               "failures": [reason]})
        for line in message.split("\n"):
            self.assertIn(f"Tavikpatch: {line}\n", run.stderr)
        self.assertTrue(self.read("update.log").decode().endswith(message.replace("\n", "\r\n") + "\r\n"),
                        self.read("update.log"))
        self.assertEqual([p.name for p in self.package.rglob("*.gz")], ["engine.dll.gz"])
        self.assertFalse((self.package / "engine.dll").exists())
        self.assertEqual(self.read("client.exe"), v1.plain("client.exe"))


class FullDisk(LauncherCase):
    """The package on a small tmpfs, filled so that the first download cannot be written (mounting needs
    root; skipped where it cannot be done)."""

    PAGE = 4096

    def mount(self, name):
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system for the package needs root")
        directory = self.work / name
        directory.mkdir()
        size_mib = 24 + -(-(os.path.getsize(SIGNED_EXE) + os.path.getsize(e2e.UNPACK)) // (1024 * 1024))
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size_mib}m,mode=0755",
                                 "tavik-launcher-disk", directory], stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {result.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", directory], check=True)
        shutil.copy2(SIGNED_EXE, directory / "TavikPatch")
        shutil.copy2(e2e.UNPACK, directory / "TavikUnpack")
        return directory

    def test_a_download_that_does_not_fit(self):
        v1 = SignedPublisher(self.work / "v1", "v1")
        first = e2e.obj(v1.root / "tavik/files/client.exe.gz")
        self.assertGreater(first.stat().st_size, self.PAGE, "the first download needs two pages")
        pages = lambda size: -(-size // self.PAGE)
        self.server.start(v1.root)
        copies = sorted(f"GET /tavik/files/{e2e.native(key)}.gz HTTP/1.1" for key, _ in V1_FILES)
        outcomes = {}
        # One file after another, and the default number at once: the small files after the first arrive
        # before it fails, wait for their turn and go with it, so the list and the log find their room.
        for connections in (1, None):
            with self.subTest(connections=connections):
                self.package = self.mount(f"disk-{connections}")
                # Room for MANIFEST.LST, FILES.LST and one more page: FILES.LST and update.log still fit
                # at the close once the failed body is gone.
                room = pages(v1.manifest.stat().st_size) + 2
                info = os.statvfs(self.package)
                (self.package / "ballast").write_bytes(bytes((info.f_bavail - room) * self.PAGE))
                self.preset(0, 0, **({"MaxConnections": connections} if connections else {}))
                run = self.launch("--update")
                self.assertResult(run, "update", "failed", 1)
                self.assertIn("No space left on device", run.result["error"])
                self.assertIn("client.exe.gz", run.result["error"])
                self.assertFailed(run, "update", run.result["error"])
                self.assertEqual(sorted(p.name for p in self.package.rglob("*") if p.is_file()),
                                 ["FILES.LST", "MANIFEST.LST", "TavikPatch", "TavikUnpack", "ballast",
                                  "update.log"], "no part of any download is left")
                outcomes[connections] = [self.read(name).replace(str(self.package).encode(), b"PACKAGE")
                                         for name in ("FILES.LST", "update.log")]
                # Space freed: the next run fetches what is missing and completes.
                (self.package / "ballast").unlink()
                run = self.launch("--update")
                self.assertResult(run, "update", "updated", 0)
                self.assertEqual(sorted(r for r in self.requests() if r.startswith("GET /tavik/files/")), copies)
                installed = self.read("FILES.LST").decode()
                for key, version in V1_FILES:
                    self.assertIn(f"{key}={version}\r\n", installed)
        self.assertEqual(outcomes[None], outcomes[1], "FILES.LST and update.log as one by one")


class NoDisplay(LauncherCase):
    def test_the_dialog_of_either_build_ends_with_a_message(self):
        message = "Error creating window: no display could be opened."
        for program in (e2e.EXE, SIGNED_EXE):
            with self.subTest(program=program.name):
                shutil.copy2(program, self.package / "TavikPatch")
                process = subprocess.run([self.package / "TavikPatch"], capture_output=True,
                                         env=headless(self.environment()), timeout=30)
                self.assertEqual(process.returncode, 4)
                self.assertIn(f"Tavikpatch: {message}\n", process.stderr.decode())
                self.assertEqual(self.read("update.log"), (message + "\r\n").encode())


class KeylessIgnoresOptions(e2e.Case):
    def test_the_launcher_options_change_nothing_in_the_keyless_build(self):
        self.first_run()
        self.run_unattended()
        expected = self.read("update.log")
        for arguments in (["--check"], ["--update", "--quiet"], ["--help"], ["--version"], ["--bogus"]):
            with self.subTest(arguments=arguments):
                process = self.run_unattended(*arguments)
                self.assertEqual(self.read("update.log"), expected)
                self.assertEqual([r["request"] for r in self.server.requests()], [
                    MANIFEST_REQUEST, "GET /tavik/files/data/maps/world.dat HTTP/1.1"])


if __name__ == "__main__":
    unittest.main()
