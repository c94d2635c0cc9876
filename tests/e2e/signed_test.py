"""End to end with signed manifests: the demo publisher made and signed by TavikPublish with a key
made at build time, the program built to trust that key (TavikPatchE2ESigned), and the program built
without keys (TavikPatchE2E) reading a signed manifest as it reads an unsigned one. Run by CTest
(tests/e2e/CMakeLists.txt); the helpers are those of e2e_test."""

import os
import re
import shutil
import subprocess
import unittest
from pathlib import Path

import e2e_test as e2e
from e2e_test import crlf, summary

SIGNED_EXE = Path(os.environ["TAVIK_E2E_SIGNED_EXE"])
KEY = Path(os.environ["TAVIK_E2E_KEY"])
PUBLISH = os.environ["TAVIK_PUBLISH"]
MANIFEST_URL = f"http://{e2e.HOST}/tavik/beta/tavikversions.ini"
SERIALS_KEY = r"HKEY_CURRENT_USER\Software\Velquist\AutoUpdate\TavikPatch\ManifestSerials"
# Keys of the signed demo in manifest order, with the version each records in FILES.LST (v1).
V1_FILES = [("client.exe", "1.2.0.5"), (r"data\maps\world.dat", "2026-12-01"),
            ("engine.dll", "3.1.4.1"), ("launcher.exe", "2.0.0.1")]


class SignedPublisher:
    """The demo publisher of one variant, made and signed by TavikPublish (make-publisher.sh with a key)."""

    def __init__(self, root, variant):
        self.root = root
        subprocess.run(["bash", e2e.DEMO / "make-publisher.sh", root, variant, e2e.HOST, KEY], check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, TAVIK_PUBLISH=PUBLISH))
        self.manifest = root / "tavik/beta/tavikversions.ini"

    def plain(self, key):
        return (self.root / "tavik/files" / e2e.native(key)).read_bytes()

    def copy_size(self, key):
        return (self.root / "tavik/files" / (e2e.native(key) + ".gz")).stat().st_size


class SignedCase(e2e.Case):
    """A package whose program trusts the demo key."""

    def setUp(self):
        super().setUp()
        shutil.copy2(SIGNED_EXE, self.package / "TavikPatch")

    def hive(self):
        return self.config / "TavikPatch" / "HKEY_CURRENT_USER.reg"

    def serials_section(self):
        """The lines of the key holding the accepted serials, as the hive file has them."""
        text = self.hive().read_bytes().decode().replace("\r\n", "\n") if self.hive().exists() else ""
        section = text.split(f"[{SERIALS_KEY}]\n", 1)
        return [] if len(section) < 2 else [line for line in section[1].split("\n\n", 1)[0].split("\n") if line]

    def stored_serial(self):
        values = dict(line.split("=", 1) for line in self.serials_section())
        return values.get(f'"{MANIFEST_URL}"')

    def preset(self, auto_update, auto_close):
        """The options as in e2e_test, keeping the serials the program accepted before."""
        serials = self.serials_section()
        super().preset(auto_update, auto_close)
        if serials:
            with self.hive().open("ab") as hive:
                hive.write(crlf([f"[{SERIALS_KEY}]"] + serials + [""]).encode())

    def serve(self, publisher):
        self.server.stop()
        self.server.start(publisher.root)

    def refused_run(self):
        """Runs the program under Xvfb until its error box is up; returns the requests it made."""
        self.preset(1, 1)
        self.server.forget_requests()
        screen = e2e.Xvfb()
        self.addCleanup(screen.stop)
        process = self.start_program(QT_QPA_PLATFORM="xcb", DISPLAY=screen.display)
        e2e.wait_for(lambda: "Tavikpatch" in screen.window_titles() or process.poll() is not None,
                     30, "the error box")
        self.assertIsNone(process.poll(), "the program waits in its error box")
        process.kill()
        process.wait()
        return [r["request"] for r in self.server.requests()]

    def package_files(self):
        """The package's files but the program and FILES.LST, which every start deletes."""
        return {p.relative_to(self.package).as_posix(): p.read_bytes() for p in self.package.rglob("*")
                if p.is_file() and p.name not in ("TavikPatch", "FILES.LST")}


class Signed(SignedCase):
    def test_signed_demo_end_to_end(self):
        v1 = SignedPublisher(self.work / "v1", "v1")
        self.server.start(v1.root)
        self.run_unattended()
        total = sum(v1.copy_size(key) for key, _ in V1_FILES)
        self.assertEqual(self.read("update.log").decode(), summary(total, [
            ("client.exe", ["Fixes the crash when closing the map", "Faster start-up"]),
            (r"data\maps\world.dat", ["New northern coast"]), ("engine.dll", ["Sound engine 3.1"])])
            + crlf([f"Downloading {key}..." for key, _ in V1_FILES] + [
                "Done.", f'Running patch command: "{self.package}/TavikUnpack"', "Patch succeeded."]))
        self.assertEqual(self.read("FILES.LST").decode(), crlf(
            ["[Groups]", "(default)=1", "Extras=0", "", "[Group (default)]"]
            + [f"{key}={version}" for key, version in V1_FILES] + [""]))
        for key, _ in V1_FILES:  # every file came as a checked .gz copy, unpacked by the patch command
            self.assertEqual(self.read(e2e.native(key)), v1.plain(key), key)
        self.assertEqual(list(self.package.rglob("*.gz")), [], "every copy is gone once unpacked")
        self.assertEqual(self.read("unpack.log").decode(), crlf([f"Unpacked {key}" for key, _ in V1_FILES]))
        self.assertEqual(self.stored_serial(), '"2"')

        # The next release: raised serial, a new client, a withdrawn engine.
        v2 = SignedPublisher(self.work / "v2", "v2")
        self.serve(v2)
        self.run_unattended()
        log = self.read("update.log").decode()
        # The manifest withdraws the copy engine.dll.gz with the file, but TavikUnpack removed it already.
        self.assertIn(crlf(["Downloading client.exe...", r"Downloading data\maps\world.dat...",
                            "Removing engine.dll...", "Done."]), log)
        self.assertTrue(log.endswith("Done.\r\n" + f'Running patch command: "{self.package}/TavikUnpack"\r\n'
                                     "Patch succeeded.\r\n"), log)
        self.assertEqual(self.read("client.exe"), v2.plain("client.exe"))
        self.assertNotEqual(v2.plain("client.exe"), v1.plain("client.exe"))
        self.assertFalse((self.package / "engine.dll").exists())
        self.assertFalse((self.package / "engine.dll.gz").exists())
        self.assertEqual(self.stored_serial(), '"3"')

    def test_tampered_stripped_or_older_manifest_is_refused_before_it_replaces_the_old_one(self):
        v1 = SignedPublisher(self.work / "v1", "v1")
        v2 = SignedPublisher(self.work / "v2", "v2")
        self.server.start(v2.root)
        self.run_unattended()
        accepted = v2.manifest.read_bytes()
        self.assertEqual(self.read("MANIFEST.LST"), accepted)
        self.assertEqual(self.stored_serial(), '"3"')
        installed = self.package_files()

        # A version raised on the way (the signature is left as it was), the signature line cut off,
        # and a replay of the older release: each is refused, and nothing in the package changes.
        tampered = SignedPublisher(self.work / "tampered", "v2")
        text = tampered.manifest.read_bytes()
        tampered.manifest.write_bytes(text.replace(b";2.0.0.1;", b";2.0.0.9;", 1))
        stripped = SignedPublisher(self.work / "stripped", "v2")
        text = stripped.manifest.read_bytes()
        stripped.manifest.write_bytes(text[:text.rindex(b";signature ")])
        for publisher in [tampered, stripped, v1]:
            self.serve(publisher)
            requests = self.refused_run()
            self.assertEqual(requests, ["GET /tavik/beta/tavikversions.ini HTTP/1.1"], publisher.root.name)
            self.assertEqual(self.package_files(), installed, publisher.root.name)
            self.assertEqual(self.stored_serial(), '"3"', publisher.root.name)

    def test_a_download_that_does_not_match_leaves_the_installed_file(self):
        v1 = SignedPublisher(self.work / "v1", "v1")
        copy = v1.root / "tavik/files/engine.dll.gz"
        size = copy.stat().st_size
        copy.write_bytes(b"\x1f\x8b" + b"\0" * (size - 2))  # same size, other bytes
        (self.package / "engine.dll").write_bytes(b"installed engine\n")
        self.server.start(v1.root)
        requests = self.refused_run()
        self.assertEqual(requests, ["GET /tavik/beta/tavikversions.ini HTTP/1.1",
                                    "GET /tavik/files/client.exe.gz HTTP/1.1",
                                    "GET /tavik/files/data/maps/world.dat.gz HTTP/1.1",
                                    "GET /tavik/files/engine.dll.gz HTTP/1.1"])
        self.assertEqual(self.read("engine.dll"), b"installed engine\n")
        self.assertEqual(sorted(p.name for p in self.package.iterdir()),
                         ["FILES.LST", "MANIFEST.LST", "TavikPatch", "TavikUnpack", "client.exe.gz", "data", "engine.dll"])
        self.assertEqual(self.read("client.exe.gz"), (v1.root / "tavik/files/client.exe.gz").read_bytes())


class OldClient(e2e.Case):
    """The program built without keys (TavikPatchE2E) gets the hand-written demo manifest once
    unsigned and once signed: the same requests, files, FILES.LST and transcript."""

    def run_once(self, name, sign):
        publisher = e2e.Publisher(self.work / name, "v1")
        if sign:
            subprocess.run([PUBLISH, "sign", "--key", KEY, publisher.root / "tavik/beta/tavikversions.ini"],
                           check=True, stdout=subprocess.DEVNULL)
        self.server.stop()
        self.server.start(publisher.root)
        for path in self.package.iterdir():
            if path.name not in ("TavikPatch", "TavikUnpack"):
                shutil.rmtree(path) if path.is_dir() else path.unlink()
        self.run_unattended()
        files = {p.relative_to(self.package).as_posix(): p.read_bytes()
                 for p in self.package.rglob("*") if p.is_file() and p.name != "MANIFEST.LST"}
        return files, [r["request"] for r in self.server.requests()]

    def test_signed_manifest_reads_as_the_unsigned_one(self):
        plain_files, plain_requests = self.run_once("plain", sign=False)
        signed_files, signed_requests = self.run_once("signed", sign=True)
        self.assertIn(b";signature ed25519 ", self.read("MANIFEST.LST"))
        self.assertEqual(signed_requests, plain_requests)
        self.assertEqual(set(signed_files), set(plain_files))
        for name in plain_files:
            if name.endswith(".dll"):  # the demo's DLL is rebuilt per publisher with a new time stamp
                continue
            self.assertEqual(signed_files[name], plain_files[name], name)
        self.assertIn(b"Downloading client.exe...", plain_files["update.log"])


if __name__ == "__main__":
    unittest.main()
