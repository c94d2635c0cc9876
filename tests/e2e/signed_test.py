"""End to end with signed manifests: the demo publisher made and signed by TavikPublish with a key
made at build time, the program built to trust that key (TavikPatchE2ESigned), and the program built
without keys (TavikPatchE2E) reading a signed manifest as it reads an unsigned one. Refusals are read
from the error box under Xvfb. Run by CTest (tests/e2e/CMakeLists.txt); the helpers are those of
e2e_test."""

import gzip
import os
import re
import shutil
import socket
import ssl
import subprocess
import threading
import unittest
import urllib.parse
from pathlib import Path

import e2e_test as e2e
from e2e_test import ErrorBoxReader, crlf, summary
import tls

SIGNED_EXE = Path(os.environ["TAVIK_E2E_SIGNED_EXE"])
# A client of the previous release with the same key, built by scripts/check-previous-client.sh.
PREVIOUS_SIGNED_EXE = os.environ.get("TAVIK_PREVIOUS_SIGNED_EXE")
KEY = Path(os.environ["TAVIK_E2E_KEY"])
PUBLISH = os.environ["TAVIK_PUBLISH"]
# TAVIK_E2E_SCHEME=https runs the same cases over https: nginx with a certificate from the tests' own CA,
# which the program trusts through SSL_CERT_FILE, and a program built with an https manifest URL.
SCHEME = os.environ.get("TAVIK_E2E_SCHEME", "http")
MANIFEST_URL = f"{SCHEME}://{e2e.HOST}/tavik/beta/tavikversions.ini"
TLS = None
if SCHEME == "https":
    TLS = tls.Material(e2e.OUT / "tls")
    os.environ.update(TAVIK_SERVE_TLS_CERT=str(TLS.server[0]), TAVIK_SERVE_TLS_KEY=str(TLS.server[1]),
                      SSL_CERT_FILE=str(TLS.ca))
    os.environ.pop("SSL_CERT_DIR", None)
# Where versions before the record of accepted manifests kept the serials.
SETTINGS_SERIALS_KEY = r"HKEY_CURRENT_USER\Software\Velquist\AutoUpdate\TavikPatch\ManifestSerials"
OLDER = "The manifest is older than the one already installed (serial {}, installed serial {})."
# Keys of the signed demo in manifest order, with the version each records in FILES.LST (v1).
V1_FILES = [("client.exe", "1.2.0.5"), (r"data\maps\world.dat", "2026-12-01"),
            ("engine.dll", "3.1.4.1"), ("launcher.exe", "2.0.0.1")]


class SignedPublisher:
    """The demo publisher of one variant, made and signed by TavikPublish (make-publisher.sh with a key)."""

    def __init__(self, root, variant, host=e2e.HOST):
        self.root = root
        subprocess.run(["bash", e2e.DEMO / "make-publisher.sh", root, variant, host, KEY], check=True,
                       stdout=subprocess.DEVNULL,
                       env=dict(os.environ, TAVIK_PUBLISH=PUBLISH, PUBLISHER_SCHEME=SCHEME))
        self.manifest = root / "tavik/beta/tavikversions.ini"

    def plain(self, key):
        """The bytes of key as the player gets them: the file uploaded, or what its .gz copy holds (the
        upload folder holds only what the manifest names)."""
        data = self.object(key).read_bytes()
        return gzip.decompress(data) if self.location(key).endswith(".gz") else data

    def object(self, key):
        """The file the manifest offers for key (its copy, or the file itself) in the document root."""
        return self.root / "tavik/files" / urllib.parse.unquote(self.location(key))

    def location(self, key, group="(default)"):
        """key's location below its group's base URL, as the manifest gives it."""
        text = self.manifest.read_bytes().decode()
        section = text.split(f"[Group {group}]\r\n", 1)[1].split("\r\n[", 1)[0]
        entries = dict(line.split("=", 1) for line in section.split("\r\n") if "=" in line)
        return entries[key].split(";", 2)[2]

    def copy_size(self, key):
        return self.object(key).stat().st_size

    def spoil_contents_line(self, key):
        """key's copy still arrives whole and signed, but unpacks to other bytes than its contents line
        names (the manifest signed again)."""
        text, count = re.subn(rb"(\r\n" + re.escape(key.encode()) + rb"=\d+;)[0-9a-f]{64}\r\n",
                              rb"\g<1>" + b"0" * 64 + b"\r\n", self.manifest.read_bytes())
        assert count == 1, f"{count} contents lines for {key}"
        self.manifest.write_bytes(text)
        subprocess.run([PUBLISH, "sign", "--key", KEY, self.manifest], check=True, stdout=subprocess.DEVNULL)

    def variant(self, root, serial=None, url=None):
        """A copy of this publisher at root whose manifest has another serial or URL, signed again."""
        shutil.copytree(self.root, root)
        copy = SignedPublisher.__new__(SignedPublisher)
        copy.root, copy.manifest = root, root / "tavik/beta/tavikversions.ini"
        text = copy.manifest.read_bytes()
        if serial is not None:
            text = re.sub(rb"\r\nSerial=\d+\r\n", f"\r\nSerial={serial}\r\n".encode(), text)
        if url is not None:
            text = re.sub(rb"\r\nManifestURL=[^\r]*\r\n", f"\r\nManifestURL={url}\r\n".encode(), text)
        copy.manifest.write_bytes(text)
        subprocess.run([PUBLISH, "sign", "--key", KEY, copy.manifest], check=True, stdout=subprocess.DEVNULL)
        return copy


class SignedCase(ErrorBoxReader, e2e.Case):
    """A package whose program trusts the demo key."""

    def setUp(self):
        super().setUp()
        shutil.copy2(SIGNED_EXE, self.package / "TavikPatch")

    def record(self):
        return self.config / "TavikPatch" / "ManifestSerials.txt"

    def stored_serial(self):
        """The serial the record holds for the manifest URL."""
        lines = self.record().read_text().split("\n")
        serials = {line.split(" ", 1)[1]: int(line.split(" ", 1)[0]) for line in lines[1:-2]}
        return serials.get(MANIFEST_URL)

    def serve(self, publisher):
        self.server.stop()
        self.server.start(publisher.root)

    def refused_run(self, damage=None, **dwords):
        """Runs the program under Xvfb (after damage(), when given) until its error box is up; returns
        the requests it made and what the box said."""
        self.preset(1, 1, **dwords)
        if damage:
            damage()
        self.server.forget_requests()
        self.screen = e2e.Xvfb()
        self.addCleanup(self.screen.stop)
        process = self.start_program(QT_QPA_PLATFORM="xcb", DISPLAY=self.screen.display)
        said, _ = self.read_error_box(process, "")
        process.kill()
        process.wait()
        return [r["request"] for r in self.server.requests()], said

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
        self.assertEqual(self.stored_serial(), 2)

        # The next release: raised serial, a new client, a withdrawn engine.
        v2 = SignedPublisher(self.work / "v2", "v2")
        self.serve(v2)
        self.run_unattended()
        log = self.read("update.log").decode()
        # The manifest withdraws the copy engine.dll.gz with the file, but TavikUnpack removed it already.
        # The data file has not changed: its content is what the manifest gives, so it is not fetched again.
        self.assertIn(crlf(["Downloading client.exe...", "Removing engine.dll...", "Done."]), log)
        self.assertTrue(log.endswith("Done.\r\n" + f'Running patch command: "{self.package}/TavikUnpack"\r\n'
                                     "Patch succeeded.\r\n"), log)
        self.assertEqual(self.read("client.exe"), v2.plain("client.exe"))
        self.assertNotEqual(v2.plain("client.exe"), v1.plain("client.exe"))
        self.assertFalse((self.package / "engine.dll").exists())
        self.assertFalse((self.package / "engine.dll.gz").exists())
        self.assertEqual(self.stored_serial(), 3)

    def test_tampered_stripped_or_older_manifest_is_refused_before_it_replaces_the_old_one(self):
        v1 = SignedPublisher(self.work / "v1", "v1")
        v2 = SignedPublisher(self.work / "v2", "v2")
        self.server.start(v2.root)
        self.run_unattended()
        accepted = v2.manifest.read_bytes()
        self.assertEqual(self.read("MANIFEST.LST"), accepted)
        self.assertEqual(self.stored_serial(), 3)
        installed = self.package_files()

        # A version raised on the way (the signature is left as it was), the signature line cut off,
        # and a replay of the older release: each is refused, and nothing in the package changes.
        tampered = SignedPublisher(self.work / "tampered", "v2")
        text = tampered.manifest.read_bytes()
        tampered.manifest.write_bytes(text.replace(b";2.0.0.1;", b";2.0.0.9;", 1))
        stripped = SignedPublisher(self.work / "stripped", "v2")
        text = stripped.manifest.read_bytes()
        stripped.manifest.write_bytes(text[:text.rindex(b";signature ")])
        untrusted = "The manifest is not signed by a trusted key."
        for publisher, message in [(tampered, untrusted), (stripped, untrusted), (v1, OLDER.format(2, 3))]:
            self.serve(publisher)
            requests, said = self.refused_run()
            self.assertEqual(requests, ["GET /tavik/beta/tavikversions.ini HTTP/1.1"], publisher.root.name)
            self.assertEqual(said, message)
            self.assertEqual(self.package_files(), installed, publisher.root.name)
            self.assertEqual(self.stored_serial(), 3, publisher.root.name)

    def test_a_download_that_does_not_match_leaves_the_installed_file(self):
        v1 = SignedPublisher(self.work / "v1", "v1")
        copy = e2e.obj(v1.root / "tavik/files/engine.dll.gz")
        size = copy.stat().st_size
        copy.write_bytes(b"\x1f\x8b" + b"\0" * (size - 2))  # same size, other bytes
        (self.package / "engine.dll").write_bytes(b"installed engine\n")
        self.server.start(v1.root)
        # One file after another, so that nothing after the refused file travels (concurrent_test has more).
        requests, said = self.refused_run(MaxConnections=1)
        self.assertEqual(said, "The download of engine.dll does not match the manifest.")
        self.assertEqual(requests, ["GET /tavik/beta/tavikversions.ini HTTP/1.1",
                                    "GET /tavik/files/client.exe.gz HTTP/1.1",
                                    "GET /tavik/files/data/maps/world.dat.gz HTTP/1.1",
                                    "GET /tavik/files/engine.dll.gz HTTP/1.1"])
        self.assertEqual(self.read("engine.dll"), b"installed engine\n")
        self.assertEqual(sorted(p.name for p in self.package.iterdir()),
                         ["FILES.LST", "MANIFEST.LST", "TavikPatch", "TavikUnpack", "client.exe.gz", "data", "engine.dll"])
        self.assertEqual(self.read("client.exe.gz"), e2e.obj(v1.root / "tavik/files/client.exe.gz").read_bytes())


class Rollback(SignedCase):
    """Serial 6 accepted, then a genuine serial 5 replayed: refused whatever became of the settings
    file, and refused while the record of accepted manifests is damaged, with a message saying so."""

    def setUp(self):
        super().setUp()
        v1 = SignedPublisher(self.work / "v1", "v1")
        self.serial5 = v1.variant(self.work / "serial5", serial=5)
        self.serial6 = v1.variant(self.work / "serial6", serial=6)

    def damaged_settings(self):
        def appended():
            with self.hive().open("ab") as hive:
                hive.write(b"this line does not parse\r\n")

        def utf16():
            self.hive().write_bytes(self.hive().read_bytes().decode().encode("utf-16-le"))

        def folder():
            self.hive().unlink()
            self.hive().mkdir()
        return [("a line appended", appended), ("UTF-16 without BOM", utf16), ("a folder", folder)]

    def refuse_serial5(self, damage, message):
        self.serve(self.serial5)
        requests, said = self.refused_run(damage)
        self.assertEqual(said, message)
        self.assertEqual(requests, ["GET /tavik/beta/tavikversions.ini HTTP/1.1"])
        self.assertEqual(self.read("MANIFEST.LST"), self.serial6.manifest.read_bytes())

    def undo(self, path):
        if path.is_dir():
            path.rmdir()

    def test_an_older_manifest_stays_refused_whatever_became_of_the_settings(self):
        self.serve(self.serial6)
        self.run_unattended()
        self.assertEqual(self.stored_serial(), 6)
        for name, damage in self.damaged_settings():
            with self.subTest(name):
                self.refuse_serial5(damage, OLDER.format(5, 6))
                self.undo(self.hive())

    def test_a_damaged_record_refuses_and_says_where_it_is(self):
        self.serve(self.serial6)
        self.run_unattended()
        good = self.record().read_bytes()

        def appended():
            with self.record().open("ab") as record:
                record.write(b"5 http://elsewhere/\n")

        def utf16():
            self.record().write_bytes(good.decode().encode("utf-16-le"))

        def folder():
            self.record().unlink()
            self.record().mkdir()
        damaged = f'The record of accepted manifests "{self.record()}" is damaged (line {{}}); ' \
                  "updates stay refused until it is restored or deleted."
        for name, damage, message in [
                ("a line appended", appended, damaged.format(4)),
                ("UTF-16 without BOM", utf16, damaged.format(1)),
                ("a folder", folder, f'The record of accepted manifests "{self.record()}" cannot be read '
                                     "(Is a directory); updates stay refused until it is restored or deleted.")]:
            with self.subTest(name):
                self.refuse_serial5(damage, message)
                self.undo(self.record())
                self.record().write_bytes(good)

    def test_serials_kept_in_the_settings_by_an_earlier_version_still_count(self):
        def earlier_version():
            with self.hive().open("ab") as hive:
                hive.write(crlf([f"[{SETTINGS_SERIALS_KEY}]", f'"{MANIFEST_URL}"="6"', ""]).encode())
        self.serve(self.serial5)
        requests, said = self.refused_run(earlier_version)
        self.assertEqual(said, OLDER.format(5, 6))
        self.assertFalse(self.record().exists())
        self.serve(self.serial6)
        self.run_unattended()
        self.assertEqual(self.stored_serial(), 6)


class BoundToItsUrl(SignedCase):
    def test_a_manifest_signed_for_another_url_is_refused(self):
        v1 = SignedPublisher(self.work / "v1", "v1")
        stable = f"{SCHEME}://{e2e.HOST}/tavik/stable/tavikversions.ini"
        self.serve(v1.variant(self.work / "stable", url=stable))
        requests, said = self.refused_run()
        self.assertEqual(said, f"The manifest is published for another address ({stable}).")
        self.assertEqual(requests, ["GET /tavik/beta/tavikversions.ini HTTP/1.1"])
        self.assertFalse((self.package / "MANIFEST.LST").exists())
        # The same manifest for this URL, its scheme and host in capitals.
        capitals = f"{SCHEME.upper()}://{e2e.HOST}/tavik/beta/tavikversions.ini"
        self.serve(v1.variant(self.work / "beta", url=capitals))
        self.run_unattended()
        self.assertEqual(self.stored_serial(), 2)
        self.assertEqual(self.read("client.exe"), v1.plain("client.exe"))


class CuttingProxy:
    """A loopback proxy in front of nginx, one request per connection: it records every request as it
    came and the body bytes of every answer it passed on; it can close a connection once that many body
    bytes are through (cut_after, for the next answer only) and drop Range and If-Range on the way (a
    server that ignores them)."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.cut_after = None
        self.strip_range = False
        self.requests = []  # (raw request, body bytes passed on)
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def stop(self):
        self.listener.close()

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with client:
                try:
                    self.relay(self.secure(client, server_side=True) if TLS else client)
                except (OSError, ssl.SSLError):
                    pass  # the program went away mid-answer

    @staticmethod
    def secure(sock, server_side):
        """The proxy speaks https on both sides when the tests run over https."""
        if server_side:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*TLS.server)
            return context.wrap_socket(sock, server_side=True)
        return ssl.create_default_context(cafile=TLS.ca).wrap_socket(sock, server_hostname="127.0.0.1")

    def relay(self, client):
        request = b""
        while b"\r\n\r\n" not in request:
            data = client.recv(65536)
            if not data:
                return
            request += data
        lines = request.split(b"\r\n\r\n", 1)[0].split(b"\r\n")
        entry = [e2e.by_name(request.decode()), 0]
        self.requests.append(entry)
        if self.strip_range:
            lines = [line for line in lines if not line.lower().startswith((b"range:", b"if-range:"))]
        cut, self.cut_after = self.cut_after, None
        upstream = socket.create_connection(("127.0.0.1", e2e.PORT))
        with (self.secure(upstream, server_side=False) if TLS else upstream) as upstream:
            upstream.sendall(b"\r\n".join(lines + [b"Connection: close", b"", b""]))
            answer = b""
            while True:
                data = upstream.recv(65536)
                if not data:
                    break
                answer += data
                header, _, body = answer.partition(b"\r\n\r\n")
                if _ and cut is not None and len(body) >= cut:
                    client.sendall(header + b"\r\n\r\n" + body[:cut])
                    entry[1] = cut
                    return
            header, _, body = answer.partition(b"\r\n\r\n")
            entry[1] = len(body)
            client.sendall(answer)

    def downloads(self):
        return [(request, sent) for request, sent in self.requests if "/tavik/files/" in request]


class Economy(SignedCase):
    """What the signed mode saves: unchanged files are not fetched again, damage is repaired, and a cut
    download goes on from where it stopped."""

    def state(self):
        state = self.config / "cache" / "TavikPatch"
        return sorted(p.suffix for p in state.iterdir()) if state.exists() else []

    def parts(self):
        """The endings of the kept parts and validators hidden beside the package's files."""
        return sorted(p.suffix for p in self.package.rglob(".*") if ".tavikpart" in p.name)

    def damage_in_place(self, key):
        path = self.package / e2e.native(key)
        stat = path.stat()
        data = bytearray(path.read_bytes())
        data[len(data) // 2] ^= 1
        path.write_bytes(bytes(data))
        os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns))

    def test_unchanged_files_are_never_fetched_again_and_damage_is_repaired(self):
        v1 = SignedPublisher(self.work / "v1", "v1")
        self.server.start(v1.root)
        self.run_unattended()
        installed = self.package_files()
        manifest_only = ["GET /tavik/beta/tavikversions.ini HTTP/1.1"]
        # An unchanged release costs the manifest only, though the data file has no version resource.
        self.run_unattended()
        self.assertEqual([r["request"] for r in self.server.requests()], manifest_only)
        self.assertTrue(self.read("update.log").startswith(b"New updates (0 bytes)\r\n"))
        # A data file changed on disk is fetched again, and only it.
        (self.package / "data/maps/world.dat").write_bytes(b"edited by hand\n")
        self.run_unattended()
        self.assertEqual([r["request"] for r in self.server.requests()],
                         manifest_only + ["GET /tavik/files/data/maps/world.dat.gz HTTP/1.1"])
        self.assertEqual(self.read("data/maps/world.dat"), v1.plain(r"data\maps\world.dat"))
        # Damage that puts size and time back still shows: the change time is in the record.
        self.damage_in_place("engine.dll")
        self.run_unattended()
        self.assertEqual([r["request"] for r in self.server.requests()],
                         manifest_only + ["GET /tavik/files/engine.dll.gz HTTP/1.1"])
        self.assertEqual(self.read("engine.dll"), v1.plain("engine.dll"))
        # VerifyFiles reads every file again: all current, the manifest only.
        self.run_unattended(VerifyFiles=1)
        self.assertEqual([r["request"] for r in self.server.requests()], manifest_only)
        self.assertIn('"VerifyFiles"=dword:00000001', self.hive().read_bytes().decode())
        # Nothing beside the files: the record is the program's, in its state directory.
        self.assertEqual(set(self.package_files()), set(installed))
        self.assertEqual(self.state(), [".hashes"])

    def cut_first_run(self, proxy):
        """A first run whose first download is cut in the middle of its body; returns the publisher."""
        # Files through the proxy; the manifest still names the address the program fetches it from.
        v1 = SignedPublisher(self.work / "proxied", "v1", host=f"127.0.0.1:{proxy.port}").variant(
            self.work / "v1", url=MANIFEST_URL)
        self.server.start(v1.root)
        size = v1.copy_size("client.exe")
        proxy.cut_after = size // 2
        # One file after another: the proxy serves one connection at a time and cuts the next answer.
        self.refused_run(MaxConnections=1)
        self.assertEqual(proxy.downloads(), [(proxy.downloads()[0][0], size // 2)])
        self.assertFalse((self.package / "client.exe.gz").exists())
        return v1, size

    def test_a_cut_download_sends_only_the_rest(self):
        proxy = CuttingProxy()
        self.addCleanup(proxy.stop)
        v1, size = self.cut_first_run(proxy)
        self.assertEqual(self.parts(), [".tavikpart", ".tavikpart-info"])
        self.assertEqual(self.state(), [])
        self.run_unattended(MaxConnections=1)
        request, sent = proxy.downloads()[1]
        self.assertIn(f"Range: bytes={size // 2}-\r\nIf-Range: \"", request)
        self.assertEqual(sent, size - size // 2)
        self.assertEqual(self.read("client.exe"), v1.plain("client.exe"))
        self.assertTrue(self.read("update.log").endswith(b"Patch succeeded.\r\n"))
        self.assertEqual(self.parts(), [])  # no part outlives the update

    def test_a_server_that_ignores_range_still_gives_the_right_file(self):
        proxy = CuttingProxy()
        self.addCleanup(proxy.stop)
        v1, size = self.cut_first_run(proxy)
        proxy.strip_range = True
        self.run_unattended(MaxConnections=1)
        self.assertEqual(proxy.downloads()[1][1], size)
        self.assertEqual(self.read("client.exe"), v1.plain("client.exe"))
        self.assertEqual(self.state(), [])

    def test_the_keyless_program_sends_its_plain_request_after_a_cut(self):
        shutil.copy2(e2e.EXE, self.package / "TavikPatch")
        proxy = CuttingProxy()
        self.addCleanup(proxy.stop)
        v1, size = self.cut_first_run(proxy)
        self.run_unattended(MaxConnections=1)
        self.assertEqual(proxy.downloads()[1], (
            "GET /tavik/files/client.exe.gz HTTP/1.1\r\nContent-Type: text/html\r\n"
            f"Host: 127.0.0.1:{proxy.port}\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
            f"User-Agent: {e2e.USER_AGENT}\r\n\r\n", size))
        self.assertEqual(self.read("client.exe"), v1.plain("client.exe"))
        self.assertEqual(self.state(), [])


class OldClient(e2e.Case):
    """The program built without keys (TavikPatchE2E) gets the hand-written demo manifest once
    unsigned and once signed: the same requests, files, FILES.LST and transcript."""

    def run_once(self, name, sign):
        publisher = e2e.Publisher(self.work / name, "v1")
        if sign:
            manifest = publisher.root / "tavik/beta/tavikversions.ini"
            manifest.write_bytes(manifest.read_bytes().replace(
                b"[General]\r\n", f"[General]\r\nManifestURL={MANIFEST_URL}\r\n".encode(), 1))
            subprocess.run([PUBLISH, "sign", "--key", KEY, manifest], check=True, stdout=subprocess.DEVNULL)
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


@unittest.skipUnless(PREVIOUS_SIGNED_EXE, "no client of the previous release (scripts/check-previous-client.sh)")
class PreviousClient(SignedCase):
    """A client with keys built before manifests named their URL reads one that does exactly as the
    current client reads it: the same requests, files, FILES.LST and transcript."""

    def run_with(self, program):
        for path in self.package.iterdir():
            if path.name != "TavikUnpack":
                shutil.rmtree(path) if path.is_dir() else path.unlink()
        shutil.rmtree(self.config, ignore_errors=True)
        shutil.copy2(program, self.package / "TavikPatch")
        self.run_unattended()
        files = {p.relative_to(self.package).as_posix(): p.read_bytes() for p in self.package.rglob("*")
                 if p.is_file() and p.name != "TavikPatch"}
        return files, [r["request"] for r in self.server.requests()]

    def test_reads_a_manifest_with_the_new_name_unchanged(self):
        v1 = SignedPublisher(self.work / "v1", "v1")
        self.assertIn(f"\r\nManifestURL={MANIFEST_URL}\r\n".encode(), v1.manifest.read_bytes())
        self.server.start(v1.root)
        current_files, current_requests = self.run_with(SIGNED_EXE)
        previous_files, previous_requests = self.run_with(PREVIOUS_SIGNED_EXE)
        self.assertEqual(previous_requests, current_requests)
        self.assertEqual(previous_files, current_files)
        self.assertIn(b"Patch succeeded.", previous_files["update.log"])


if __name__ == "__main__":
    unittest.main()
