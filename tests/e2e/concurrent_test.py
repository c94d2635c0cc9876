"""Several downloads at once in the signed mode (MaxConnections, MaxKBytesPerSecond): whatever the number
of transfers, a signed install ends with the same files, FILES.LST, transcript, patch command list and
hash record as one file after another; a failure reports the first failing file in the manifest's order
and the next run fetches only what is still missing; the rate cap holds. Run by CTest
(tests/e2e/CMakeLists.txt); the helpers are those of e2e_test and signed_test."""

import json
import os
import random
import shutil
import subprocess
import sys
import time
import unittest
import urllib.parse
from pathlib import Path

import e2e_test as e2e
from e2e_test import crlf
from signed_test import KEY, MANIFEST_URL, PUBLISH, SCHEME, SignedCase

COUNT = 48


def content(i, size):
    """Every other file random (sent as it is), the rest repetitive (sent as a gzip copy)."""
    if i % 2:
        return random.Random(i).randbytes(size)
    head = f"file {i} of the many\n".encode()
    return (head * (size // len(head) + 1))[:size]


class ManyFiles:
    """A signed publisher of count files in three folders (sizes from 0 to about 300 KiB unless size is
    given, or sizes, a list of them), made by TavikPublish make from a release tree; a previous release
    offered old.dll, now withdrawn."""

    def __init__(self, root, gzip, count=COUNT, size=None, files_host=e2e.HOST, sizes=None):
        self.root = root
        tree, notes = root.parent / (root.name + "-tree"), root.parent / (root.name + "-notes")
        self.made = []
        for i in range(count):
            key = f"d{i % 3}\\file{i:02d}.bin"
            path = tree / "files" / e2e.native(key)
            path.parent.mkdir(parents=True, exist_ok=True)
            if sizes is not None:
                path.write_bytes(os.urandom(sizes[i]))
            else:
                path.write_bytes(content(i, (i * 7919) % 300000) if size is None else os.urandom(size))
            self.made.append(key)
        previous = root.parent / (root.name + "-previous.ini")
        previous.write_bytes(b"[General]\r\nSerial=1\r\n[Group (default)]\r\nold.dll=10;1.0.0.0;old.dll\r\n")
        notes.mkdir(parents=True, exist_ok=True)
        extra = ["--gzip", "--patch-command", "TavikUnpack"] if gzip else []
        subprocess.run([PUBLISH, "make", "--quiet", "--group", "(default)=files",
                        "--group-base-url", f"(default)={SCHEME}://{files_host}/tavik/files/",
                        "--manifest-url", MANIFEST_URL, "--default-version", "1.0", "--previous", previous, "--notes", notes, *extra,
                        "--out", root, tree], check=True, stdout=subprocess.DEVNULL)
        self.manifest = root / "tavik/beta/tavikversions.ini"
        subprocess.run([PUBLISH, "sign", "--key", KEY, self.manifest], check=True, stdout=subprocess.DEVNULL)
        self.gzip = gzip
        # In the manifest's order, as make wrote it.
        section = self.manifest.read_bytes().decode().split("[Group (default)]\r\n", 1)[1].split("\r\n[", 1)[0]
        self.keys = [line.split("=", 1)[0] for line in section.split("\r\n")
                     if "=" in line and line.split("=", 1)[1] and not line.startswith("old.dll")]
        self.locations = {key: value.split(";", 2)[2] for key, value in
                          (line.split("=", 1) for line in section.split("\r\n") if "=" in line) if value}
        assert sorted(self.keys) == sorted(self.made), "every file in the manifest"

    def served(self, key):
        """The file a download of key fetches: make keeps a copy only where it is smaller."""
        return self.root / "tavik/files" / urllib.parse.unquote(self.locations[key])

    def request(self, key):
        return e2e.by_name("GET /" + self.served(key).relative_to(self.root).as_posix() + " HTTP/1.1")


class DelayProxy:
    """delay_proxy.py in front of nginx: the distance of a player's line, on loopback."""

    def __init__(self, delay_ms):
        self.process = subprocess.Popen([sys.executable, Path(__file__).with_name("delay_proxy.py"), "0",
                                         str(e2e.PORT), str(delay_ms)], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[1])

    def stop(self):
        self.process.kill()
        self.process.wait()


class ManyCase(SignedCase):
    def fresh_package(self):
        shutil.rmtree(self.package)
        shutil.rmtree(self.config, ignore_errors=True)
        self.package.mkdir()
        shutil.copy2(os.environ["TAVIK_E2E_SIGNED_EXE"], self.package / "TavikPatch")
        shutil.copy2(e2e.UNPACK, self.package / "TavikUnpack")
        (self.package / "old.dll").write_bytes(b"withdrawn by now\n")

    def hash_record(self):
        """The record's digest, size and key of every file (the stamps differ from one install to the next)."""
        records = list((self.config / "cache" / "TavikPatch").glob("*.hashes"))
        self.assertEqual(len(records), 1)
        lines = records[0].read_text().splitlines()
        return sorted((f[0], f[1], f[-1]) for f in (line.split(" ") for line in lines) if len(f) == 7)

    def outcome(self):
        files = {p.relative_to(self.package).as_posix(): p.read_bytes() for p in self.package.rglob("*")
                 if p.is_file()}
        return files, self.hash_record()

    def far_publisher(self):
        """Many files served 20 ms away each way, through the delay proxy, from a started server."""
        proxy = DelayProxy(20)
        self.addCleanup(proxy.stop)
        publisher = ManyFiles(self.work / "far", gzip=True, files_host=f"127.0.0.1:{proxy.port}")
        self.server.start(publisher.root)
        return publisher

    def file_requests(self):
        """The whole files' requests (the scan asks for the chunk index of a large plain file to install)."""
        return [r for r in self.server.requests()
                if r["request"].startswith("GET /tavik/files/") and "/chunks/" not in r["request"]]


class SideBySide(ManyCase):
    def test_one_six_or_sixteen_at_once_end_the_same(self):
        publisher = ManyFiles(self.work / "many", gzip=True)
        self.server.start(publisher.root)
        outcomes = {}
        for connections in (1, 6, 16, 40):
            self.fresh_package()
            self.run_unattended(MaxConnections=connections)
            requests = self.file_requests()
            # The transfers really overlapped: as many connections as allowed, never more.
            used = len({r["connection"] for r in requests})
            self.assertLessEqual(used, min(connections, 16), connections)
            # Over https the later transfers first wait to learn whether the first connection multiplexes,
            # and may then find it free again: more than one connection is certain over http only.
            if connections > 1 and SCHEME == "http":
                self.assertGreater(used, 1, connections)
            outcomes[connections] = self.outcome()
            # Kept through the dialog's own save, which neither shows nor writes it.
            self.assertIn(f'"MaxConnections"=dword:{connections:08x}', self.hive().read_bytes().decode())
        files, record = outcomes[1]
        log = files["update.log"].decode()
        self.assertIn(crlf([f"Downloading {k}..." for k in publisher.keys] + ["Removing old.dll...", "Done."]), log)
        self.assertEqual(files["unpack.log"].decode(), crlf([f"Unpacked {k}" for k in publisher.keys
                                                              if publisher.served(k).suffix == ".gz"]))
        # The plain downloads are recorded as they land; the copies once the next scan reads what they became.
        self.assertEqual(sorted(key for _, _, key in record),
                         sorted(k for k in publisher.keys if publisher.served(k).suffix != ".gz"))
        for connections in (6, 16):
            self.assertEqual(outcomes[connections], outcomes[1], connections)
        # Out of range: clamped to 16, said once in the transcript, all else the same.
        clamped, clamped_record = outcomes[40]
        note = "MaxConnections 40 is outside 1 to 16: 16 at once.\r\n"
        self.assertEqual(clamped.pop("update.log").decode().replace(note, "", 1), log)
        self.assertEqual(clamped, {k: v for k, v in files.items() if k != "update.log"})
        self.assertEqual(clamped_record, record)


class Distance(ManyCase):
    def test_at_20_ms_each_way_six_at_once_end_as_one_by_one(self):
        publisher = self.far_publisher()
        outcomes = {}
        for connections in (1, 6):
            self.fresh_package()
            self.run_unattended(MaxConnections=connections)
            self.assertEqual(sorted(r["request"] for r in self.file_requests()),
                             sorted(publisher.request(k) for k in publisher.keys))
            outcomes[connections] = self.outcome()
        self.assertEqual(outcomes[6], outcomes[1])


class FailureMidway(ManyCase):
    def test_the_first_failing_file_is_reported_and_the_next_run_fetches_the_rest(self):
        publisher = ManyFiles(self.work / "many", gzip=False)
        self.server.start(publisher.root)
        missing = [publisher.keys[20], publisher.keys[33]]
        hidden = {}
        for key in missing:
            hidden[key] = publisher.served(key).read_bytes()
            publisher.served(key).unlink()
        self.fresh_package()
        self.preset(1, 1, MaxConnections=6)
        self.server.forget_requests()
        run = subprocess.run([self.package / "TavikPatch", "--update"], cwd=self.work, capture_output=True,
                             env=dict(self.environment(), QT_QPA_PLATFORM="offscreen"), timeout=60)
        self.assertNotEqual(run.returncode, 0)
        log = self.read("update.log").decode()
        downloads = [line for line in log.split("\r\n") if line.startswith("Downloading ")]
        self.assertEqual(downloads, [f"Downloading {k}..." for k in publisher.keys[:21]])
        self.assertTrue(log.endswith("HTTP/1.1 404 Not Found.\r\n"), log[-300:])
        self.assertIn("HTTP/1.1 404 Not Found.", run.stdout.decode())
        # Those before it are in place; those after it that were under way stopped.
        for key in publisher.keys[:20]:
            self.assertEqual(self.read(e2e.native(key)), publisher.served(key).read_bytes(), key)
        first = {r["request"] for r in self.file_requests()}
        self.assertLessEqual(len(first), 21 + 6)
        present = {k for k in publisher.keys
                   if k not in hidden and self.read(e2e.native(k)) == publisher.served(k).read_bytes()}
        for key, data in hidden.items():
            publisher.served(key).write_bytes(data)
        self.run_unattended(MaxConnections=6)
        second = sorted(r["request"] for r in self.file_requests())
        self.assertEqual(second, sorted(publisher.request(k) for k in publisher.keys if k not in present))
        for key in publisher.keys:
            self.assertEqual(self.read(e2e.native(key)), publisher.served(key).read_bytes(), key)
        self.assertTrue(self.read("update.log").decode().endswith("Done.\r\n"))



class FullDiskMidway(ManyCase):
    """The package on a small tmpfs (mounting needs root; skipped where it cannot be done): files of 64 KiB
    and one of 2 MiB that does not fit, while the small ones after it arrive during its transfer."""

    PAGE = 4096
    SIZE = 64 << 10
    BIG = 2 << 20

    def mount(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system for the package needs root")
        disk = self.work / "disk"
        disk.mkdir()
        size_mib = 24 + -(-(os.path.getsize(os.environ["TAVIK_E2E_SIGNED_EXE"]) + os.path.getsize(e2e.UNPACK))
                          // (1 << 20))
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size_mib}m,mode=0755",
                                  "tavik-many-disk", disk], stderr=subprocess.PIPE, text=True)
        if mounted.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", disk], check=True)
        return disk

    def fresh_package(self):
        shutil.rmtree(self.package, ignore_errors=True)
        self.package = self.mount()
        shutil.copy2(os.environ["TAVIK_E2E_SIGNED_EXE"], self.package / "TavikPatch")
        shutil.copy2(e2e.UNPACK, self.package / "TavikUnpack")

    def test_at_the_default_number_the_files_before_the_failure_stay_recorded_and_the_rest_follow(self):
        # d0\file12.bin, the fifth in the manifest's order, is the large one.
        publisher = ManyFiles(self.work / "many", gzip=False, count=24,
                              sizes=[self.BIG if i == 12 else self.SIZE for i in range(24)])
        self.assertEqual(publisher.keys[4], "d0\\file12.bin")
        self.server.start(publisher.root)
        self.fresh_package()
        # Room for the four before it, and for it but its last 16 pages. Whichever file finds the disk full
        # first, every file before it fits with pages to spare for FILES.LST and update.log.
        pages = lambda size: -(-size // self.PAGE)
        room = pages(publisher.manifest.stat().st_size) + 1 + 4 * pages(self.SIZE) + pages(self.BIG) - 16
        info = os.statvfs(self.package)
        (self.package / "ballast").write_bytes(bytes((info.f_bavail - room) * self.PAGE))
        self.preset(1, 1)  # MaxConnections at its default
        self.server.forget_requests()
        run = subprocess.run([self.package / "TavikPatch", "--update"], cwd=self.work, capture_output=True,
                             env=dict(self.environment(), QT_QPA_PLATFORM="offscreen"), timeout=60)
        self.assertEqual(run.returncode, 1, run.stderr)
        error = json.loads(run.stdout.decode().splitlines()[-1])["error"]
        self.assertRegex(error, r'^Cannot write file ".*\.tavikpart"\. No space left on device\.$')
        failing = next(i for i, key in enumerate(publisher.keys)
                       if "/." + e2e.native(key).rsplit("/", 1)[-1] + "." in error)
        before = publisher.keys[:failing]
        # The first failure in the order is the one reported, as the transcript's last file.
        log = self.read("update.log").decode()
        self.assertEqual([line for line in log.split("\r\n") if line.startswith("Downloading ")],
                         [f"Downloading {k}..." for k in publisher.keys[:failing + 1]])
        self.assertTrue(log.endswith(error + "\r\n"), log[-300:])
        # Those before it in place and recorded; nothing after it, neither files nor parts.
        landed = sorted(p.relative_to(self.package).as_posix() for p in self.package.rglob("*")
                        if p.is_file() and p.parent != self.package)
        self.assertEqual(landed, sorted(e2e.native(k) for k in before))
        for key in before:
            self.assertEqual(self.read(e2e.native(key)), publisher.served(key).read_bytes(), key)
        self.assertEqual(self.read("FILES.LST").decode(), crlf(
            ["[Groups]", "(default)=1", "", "[Group (default)]"] + [f"{k}=1.0" for k in before] + [""]))
        # Room freed: the next run fetches only the rest and ends with every file recorded.
        (self.package / "ballast").unlink()
        self.run_unattended()
        self.assertEqual(sorted(r["request"] for r in self.file_requests()),
                         sorted(publisher.request(k) for k in publisher.keys[failing:]))
        for key in publisher.keys:
            self.assertEqual(self.read(e2e.native(key)), publisher.served(key).read_bytes(), key)
        self.assertEqual(sorted(key for _, _, key in self.hash_record()), sorted(publisher.keys))


def nginx_speaks_http2():
    nginx = os.environ.get("NGINX", "/usr/sbin/nginx")
    version = subprocess.run([nginx, "-V"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return "--with-http_v2_module" in version.stdout


class Http2(ManyCase):
    """nginx offers HTTP/2 over https: the transfers share connections as streams."""

    def setUp(self):
        if SCHEME != "https":
            self.skipTest("HTTP/2 is offered over https only")
        if not nginx_speaks_http2():
            self.skipTest("this nginx is built without HTTP/2")
        super().setUp()
        os.environ["TAVIK_SERVE_HTTP2"] = "1"
        self.addCleanup(os.environ.pop, "TAVIK_SERVE_HTTP2")

    def test_six_at_once_go_as_streams_of_fewer_connections_and_end_as_one_by_one(self):
        # Through the delay proxy: one request after another on a connection arrive a round trip apart.
        publisher = self.far_publisher()
        outcomes = {}
        for connections in (1, 6):
            self.fresh_package()
            self.run_unattended(MaxConnections=connections)
            requests = self.file_requests()
            self.assertEqual(sorted(r["request"] for r in requests),
                             sorted(publisher.request(k).replace("HTTP/1.1", "HTTP/2.0") for k in publisher.keys))
            outcomes[connections] = self.outcome()
        self.assertEqual(outcomes[6], outcomes[1])
        # Fewer connections than transfers, and requests of one connection that came within less than a
        # round trip of each other: streams side by side.
        self.assertLess(len({r["connection"] for r in requests}), len(requests))
        logged = sorted((float(r["msec"]), r["connection"]) for r in requests)
        self.assertTrue(any(a[1] == b[1] and b[0] - a[0] < 0.020 for a, b in zip(logged, logged[1:])),
                        "no two streams of one connection overlapped")


class RateCap(ManyCase):
    def test_the_cap_holds_over_all_transfers_together(self):
        # 64 MiB in 8 files, 6 at once, capped at 8 MiB/s: 8 seconds from the first file's request on.
        publisher = ManyFiles(self.work / "big", gzip=False, count=8, size=8 << 20)
        self.server.start(publisher.root)
        self.fresh_package()
        self.run_unattended(MaxConnections=6, MaxKBytesPerSecond=8192)
        self.assertIn('"MaxKBytesPerSecond"=dword:00002000', self.hive().read_bytes().decode())
        ended = time.time()
        requests = self.file_requests()
        self.assertEqual(len(requests), 8)
        began = min(float(r["msec"]) - float(r["request_time"]) for r in requests)
        self.assertGreater(len({r["connection"] for r in requests}), 1)
        for key in publisher.keys:
            self.assertEqual(self.read(e2e.native(key)), publisher.served(key).read_bytes(), key)
        # Generous for a shared machine, yet far from what no cap (well under a second) gives.
        self.assertTrue(8 * 0.9 <= ended - began <= 8 * 1.1 + 0.5, ended - began)


if __name__ == "__main__":
    unittest.main()
