"""End to end for deltas: releases made by TavikPublish make --out with chunks, signed, served by nginx
from one document root that every release was uploaded into, and the program with keys building a
changed large file from its old copy and the new chunks, or falling back to the whole download when a
chunk or the index is missing or damaged. Run by CTest (tests/e2e/CMakeLists.txt)."""

import json
import random
import shutil
import struct
import subprocess
import time
import unittest
import zlib

import e2e_test as e2e
from concurrent_test import DelayProxy, ManyCase
from signed_test import KEY, MANIFEST_URL, PUBLISH, SignedCase

SIZE, RUNS, RUN = 8 << 20, 8, 16 << 10


def changed(data, seed):
    """data with RUNS runs of RUN bytes replaced, one in each slice."""
    rng, out = random.Random(seed), bytearray(data)
    part = len(data) // RUNS
    for i in range(RUNS):
        at = i * part + rng.randrange(part - RUN)
        out[at:at + RUN] = rng.randbytes(RUN)
    return bytes(out)


def release(work, uploads, www, name, files, patch_command="TavikUnpack", extra=(), files_host=e2e.HOST):
    """Makes and signs release name of files (key -> bytes) after the last of uploads, with the earlier
    upload folders as the chunk store, and uploads it over the document root www; returns its folder."""
    tree = work / f"tree-{name}"
    shutil.rmtree(tree, ignore_errors=True)
    for key, data in files.items():
        (tree / "files" / key).parent.mkdir(parents=True, exist_ok=True)
        (tree / "files" / key).write_bytes(data)
    out = work / f"upload-{name}"
    args = [PUBLISH, "make", "--quiet", "--group", "(default)=files", "--base-url",
            f"http://{files_host}/tavik/", "--manifest-url", MANIFEST_URL, "--patch-command", patch_command,
            "--gzip", "--default-version", name, "--out", out, *extra]
    if uploads:
        args += ["--previous", uploads[-1] / "tavik/beta/tavikversions.ini"]
    for store in uploads:
        args += ["--chunk-store", store]
    subprocess.run(args + [tree], check=True)
    subprocess.run([PUBLISH, "sign", "--key", KEY, out / "tavik/beta/tavikversions.ini"], check=True,
                   stdout=subprocess.DEVNULL)
    uploads.append(out)
    shutil.copytree(out, www, dirs_exist_ok=True)
    return out


class Deltas(SignedCase):
    def setUp(self):
        super().setUp()
        self.www = self.work / "www"
        self.uploads = []

    def release(self, name, files, extra=()):
        return release(self.work, self.uploads, self.www, name, files, extra=extra)

    def check(self):
        """--check's final object."""
        process = subprocess.run([self.package / "TavikPatch", "--check"], cwd=self.work, capture_output=True,
                                 env=self.environment(), timeout=60)
        self.assertEqual(process.returncode, 10, process.stderr)
        return json.loads(process.stdout.decode().splitlines()[-1])

    def chunk_bytes(self):
        return sum(int(r["bytes"]) for r in self.chunk_requests() if r["request"].split()[1].endswith(".z"))

    def casync_sent(self, old, new):
        """The bytes nginx sends casync's extract of new seeded with old (its default chunking), the store
        holding the chunks of both."""
        if not shutil.which("casync"):
            self.skipTest("casync is not installed (scripts/install-deps.sh installs it)")
        store = self.www / "casync"
        store.mkdir(parents=True, exist_ok=True)
        for name, data in ("old", old), ("new", new):
            (self.work / f"casync-{name}").write_bytes(data)
            subprocess.run(["casync", "make", f"--store={store}/store.castr", f"{store}/{name}.caibx",
                            self.work / f"casync-{name}"], check=True, stdout=subprocess.DEVNULL)
        self.server.forget_requests()
        url = f"http://{e2e.HOST}/casync"
        subprocess.run(["casync", "extract", f"--store={url}/store.castr", f"--seed={self.work / 'casync-old'}",
                        f"{url}/new.caibx", self.work / "casync-out"], check=True, stdout=subprocess.DEVNULL)
        self.assertEqual((self.work / "casync-out").read_bytes(), new)
        return sum(int(r["bytes_sent"]) for r in self.server.requests())

    def chunk_requests(self):
        return [r for r in self.server.requests() if "/tavik/chunks/" in r["request"]]

    def test_a_changed_large_file_travels_as_its_new_chunks(self):
        old = random.Random(1).randbytes(SIZE)
        self.release("1", {"data.bin": old, "a.txt": b"a\n", "b.txt": b"b\n"})
        self.server.start(self.www)
        self.run_unattended()
        self.assertEqual(self.read("data.bin"), old)

        new = changed(old, 2)
        upload = self.release("2", {"data.bin": new, "a.txt": b"a, changed\n", "b.txt": b"b\n"})
        # A link where the chunks' part goes, naming a file that holds the new file's start: never followed.
        victim = self.work / "victim"
        victim.write_bytes(new[:1 << 20])
        (self.package / ".data.bin.tavikchunks").symlink_to(victim)
        self.run_unattended()
        self.assertEqual(victim.read_bytes(), new[:1 << 20])
        self.assertEqual(self.read("data.bin"), new)
        self.assertEqual(self.read("a.txt"), b"a, changed\n")
        requests = [r["request"] for r in self.server.requests()]
        self.assertNotIn("GET /tavik/files/data.bin HTTP/1.1", requests)
        self.assertIn("GET /tavik/files/a.txt HTTP/1.1", requests)
        self.assertNotIn("GET /tavik/files/b.txt HTTP/1.1", requests)
        # What travelled for data.bin: its index and at most the new chunks of release 2.
        travelled = sum(int(r["bytes"]) for r in self.chunk_requests())
        # The total the scan showed is what travelled after it: the new chunks and a.txt.
        total = self.chunk_bytes() + len(b"a, changed\n")
        self.assertIn(f"New updates ({total} bytes)".encode(), self.read("update.log"))
        uploaded = sum(p.stat().st_size for p in (upload / "tavik/chunks").rglob("*") if p.is_file())
        self.assertLessEqual(travelled, uploaded)
        self.assertLess(travelled, 2 * RUNS * 64 << 10)
        self.assertIn(b"Building data.bin from ", self.read("update.log"))
        self.assertFalse(list(self.package.glob(".data.bin*")), "no part left behind")
        # Against casync's own extract --seed of the same data file from the same nginx: what nginx sent.
        player = sum(int(r["bytes_sent"]) for r in self.chunk_requests())
        self.assertLessEqual(player, self.casync_sent(old, new))

        # A program without keys installs the same release whole.
        shutil.copy2(e2e.EXE, self.package / "TavikPatch")
        (self.package / "data.bin").write_bytes(old)
        (self.package / "a.txt").unlink()
        self.run_unattended()
        self.assertEqual(self.read("data.bin"), new)
        self.assertEqual(self.read("a.txt"), b"a, changed\n")
        self.assertEqual(self.chunk_requests(), [])

    def test_a_missing_or_damaged_chunk_or_index_falls_back_to_the_whole_file(self):
        old = random.Random(3).randbytes(SIZE)
        self.release("1", {"data.bin": old})
        new = changed(old, 4)
        upload = self.release("2", {"data.bin": new})
        self.server.start(self.www)
        chunk = sorted((upload / "tavik/chunks").rglob("*.z"))[0]
        index = next((upload / "tavik/chunks").rglob("*.idx"))
        served = lambda p: self.www / p.relative_to(upload)
        damages = {
            "missing chunk": lambda: served(chunk).unlink(),
            "chunk of other bytes": lambda: served(chunk).write_bytes(zlib.compress(b"x" * 40000)),
            # Larger than the chunk's stored size: a wrong answer, whose build is not kept as a cut one is.
            "chunk of more bytes": lambda: served(chunk).write_bytes(chunk.read_bytes() + b"x" * 70000),
            "damaged index": lambda: served(index).write_bytes(b"TAVIKCI1" + served(index).read_bytes()[8:-1]),
        }
        for name, damage in damages.items():
            with self.subTest(name):
                shutil.copytree(upload, self.www, dirs_exist_ok=True)
                damage()
                (self.package / "data.bin").write_bytes(old)
                self.run_unattended()
                self.assertEqual(self.read("data.bin"), new)
                self.assertIn(b"Chunks of data.bin failed (", self.read("update.log"))
                self.assertIn("GET /tavik/files/data.bin HTTP/1.1", [r["request"] for r in self.server.requests()])
                self.assertFalse(list(self.package.glob(".data.bin*")))

    def test_a_changed_file_made_only_of_chunks_the_old_one_holds_is_installed(self):
        old = random.Random(15).randbytes(SIZE)
        upload = self.release("1", {"data.bin": old})
        index = next((upload / "tavik/chunks").rglob("*.idx")).read_bytes()
        sizes = [struct.unpack_from("<I", index, 40 + 40 * i + 32)[0]
                 for i in range(struct.unpack_from("<Q", index, 32)[0])]
        # Release 2 is release 1 cut where one of its chunks ends, as a dropped tail gives.
        new = old[:sum(sizes[:len(sizes) // 2])]
        self.release("2", {"data.bin": new})
        self.server.start(self.www)
        for driver in "launcher", "dialog":
            with self.subTest(driver):
                (self.package / "data.bin").write_bytes(old)
                check = self.check()
                self.assertEqual((check["result"], check["bytes"]), ("pending", 0))
                self.assertEqual([(f["key"], f["size"]) for f in check["files"]], [("data.bin", 0)])
                if driver == "launcher":
                    run = subprocess.run([self.package / "TavikPatch", "--update", "--quiet"], cwd=self.work,
                                         capture_output=True, env=self.environment(), timeout=60)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(json.loads(run.stdout.decode().splitlines()[-1])["result"], "updated")
                else:
                    self.run_unattended()
                    self.assertIn(b"New updates (0 bytes)", self.read("update.log"))
                self.assertEqual(self.read("data.bin"), new)
                self.assertEqual(self.chunk_bytes(), 0)
                self.assertNotIn("GET /tavik/files/data.bin HTTP/1.1", [r["request"] for r in self.server.requests()])

    def test_verify_url_names_a_missing_chunk_and_a_damaged_index(self):
        upload = self.release("1", {"data.bin": random.Random(5).randbytes(SIZE), "small.txt": b"s\n"})
        self.server.start(self.www)
        chunks = sorted((upload / "tavik/chunks").rglob("*.z"))
        index = next((upload / "tavik/chunks").rglob("*.idx"))
        served = lambda p: self.www / p.relative_to(upload)
        url = lambda p: f"http://{e2e.HOST}/tavik/" + p.relative_to(upload / "tavik").as_posix()
        verify = lambda *extra: subprocess.run([PUBLISH, "verify", "--url", MANIFEST_URL, *extra],
                                               capture_output=True, text=True)
        for extra in [], ["--deep"]:
            with self.subTest("whole", extra=extra):
                whole = verify(*extra)
                self.assertEqual(whole.returncode, 0, whole.stdout + whole.stderr)
                self.assertIn(f"verify: {len(chunks)} chunks checked", whole.stderr)
        problem = 'PROBLEM: data.bin (group "(default)") '
        damages = {
            "missing chunk": (lambda: served(chunks[3]).unlink(), [], url(chunks[3]) + ": HTTP/1.1 404 Not Found"),
            "chunk of another size": (lambda: served(chunks[5]).write_bytes(zlib.compress(b"x" * 40000)), [],
                                      url(chunks[5]) + f": {len(zlib.compress(b'x' * 40000))} bytes on the server"),
            "chunk of other bytes, same size": (
                lambda: served(chunks[5]).write_bytes(bytes(b ^ 1 if i == 9 else b for i, b in
                                                           enumerate(chunks[5].read_bytes()))),
                ["--deep"], url(chunks[5]) + ": "),
            "damaged index": (lambda: served(index).write_bytes(b"TAVIKCI1" + served(index).read_bytes()[8:-1]),
                              [], url(index) + ": Damaged chunk index"),
            "missing index": (lambda: served(index).unlink(), [], url(index) + ": HTTP/1.1 404 Not Found"),
        }
        for name, (damage, extra, expected) in damages.items():
            with self.subTest(name):
                shutil.copytree(upload, self.www, dirs_exist_ok=True)
                damage()
                found = verify(*extra)
                self.assertEqual(found.returncode, 1, found.stdout + found.stderr)
                self.assertIn(problem + expected, found.stdout)
                self.assertEqual(found.stdout.count("PROBLEM"), 1, found.stdout)
                self.assertIn("1 problem(s) every player would meet", found.stdout)

    def test_a_kept_build_counts_in_the_total_and_the_launchers_sizes(self):
        old = random.Random(10).randbytes(SIZE)
        new = changed(old, 11)
        self.release("1", {"data.bin": old})
        self.release("2", {"data.bin": new})
        self.server.start(self.www)
        # What an earlier try kept: the first half of the new file, beside the old copy or alone.
        for name, old_copy in (("beside the old copy", old), ("without one", None)):
            with self.subTest(name):
                if old_copy is None:
                    (self.package / "data.bin").unlink()
                else:
                    (self.package / "data.bin").write_bytes(old_copy)
                (self.package / ".data.bin.tavikchunks").write_bytes(new[:SIZE // 2])
                check = self.check()
                self.assertEqual([f["key"] for f in check["files"]], ["data.bin"])
                self.assertEqual(check["files"][0]["size"], check["bytes"])
                self.run_unattended()
                self.assertEqual(self.read("data.bin"), new)
                self.assertNotIn("GET /tavik/files/data.bin HTTP/1.1", [r["request"] for r in self.server.requests()])
                # The chunks the kept half holds did not travel, nor were they counted.
                self.assertEqual(check["bytes"], self.chunk_bytes())
                self.assertIn(f"New updates ({check['bytes']} bytes)".encode(), self.read("update.log"))
                self.assertLess(check["bytes"], SIZE * 5 // 8 if old_copy is None else 2 * RUNS * 64 << 10)

    def test_an_upload_of_chunks_only_installs_from_chunks(self):
        words = [bytes(random.Random(i).choices(b"abcdefghij ", k=40)) for i in range(300)]
        kinds = {
            # Compressible: the chunks cost less than the plain file the manifest names.
            "compressible": b"\n".join(random.Random(12).choices(words, k=SIZE // 41)),
            # Not: the whole file would cost less, but the server holds none (a 404), so chunks it is.
            "random": random.Random(13).randbytes(SIZE),
        }
        for kind, data in kinds.items():
            self.uploads = []
            shutil.rmtree(self.www, ignore_errors=True)
            upload = self.release(kind, {"a.txt": b"a\n", "data.bin": data, "z.txt": b"z\n"},
                                  extra=["--chunks-only"])
            manifest = (upload / "tavik/beta/tavikversions.ini").read_bytes().decode()
            location = manifest.split("\r\ndata.bin=", 1)[1].split("\r\n", 1)[0].split(";")[2]
            self.assertFalse((upload / "tavik" / location).exists())
            self.server.stop()
            self.server.start(self.www)
            outcomes = {}
            for connections in (1, 6):
                with self.subTest(kind=kind, connections=connections):
                    for path in self.package.iterdir():
                        if path.name not in ("TavikPatch", "TavikUnpack"):
                            path.unlink()
                    shutil.rmtree(self.config, ignore_errors=True)
                    self.run_unattended(MaxConnections=connections)
                    self.assertEqual(self.read("data.bin"), data)
                    self.assertEqual(self.read("z.txt"), b"z\n")
                    whole = [r["status"] for r in self.server.requests()
                             if r["request"] == e2e.by_name(f"GET /tavik/{location} HTTP/1.1")]
                    self.assertEqual(whole, ["404"] if kind == "random" else [])
                    self.assertTrue(self.chunk_bytes())
                    log = self.read("update.log")
                    self.assertIn(b"Building data.bin from ", log)
                    self.assertNotIn(b"failed", log)
                    self.assertFalse(list(self.package.glob(".data.bin*")), "no part left behind")
                    outcomes[connections] = (log, self.read("FILES.LST"))
            self.assertEqual(outcomes[6], outcomes[1])

    def test_a_first_install_takes_the_gzip_copy_without_the_index(self):
        words = [bytes(random.Random(i).choices(b"abcdefghij ", k=40)) for i in range(300)]
        data = b"\n".join(random.Random(14).choices(words, k=SIZE // 41))
        upload = self.release("1", {"data.bin": data})
        self.assertTrue(e2e.obj(upload / "tavik/files/data.bin.gz").exists())
        self.server.start(self.www)
        self.run_unattended()
        self.assertEqual(self.read("data.bin"), data)
        self.assertEqual([r["request"] for r in self.server.requests()],
                         ["GET /tavik/beta/tavikversions.ini HTTP/1.1", "GET /tavik/files/data.bin.gz HTTP/1.1"])

class ChunksSideBySide(ManyCase):
    """The chunks of a file travel on the transport of concurrent downloads, under its cap."""

    def releases(self, old, new, files_host=e2e.HOST):
        """Document roots of release 1 alone and of both releases, as uploaded one after the other."""
        self.uploads = []
        for folder in [*self.work.glob("www-*"), *self.work.glob("upload-*")]:
            shutil.rmtree(folder)
        roots = []
        for name, files in (("1", old), ("2", new)):
            roots.append(self.work / f"www-{name}")
            if roots[:-1]:
                shutil.copytree(roots[-2], roots[-1])
            release(self.work, self.uploads, roots[-1], name, files, files_host=files_host)
        return roots

    def patched(self, roots, **dwords):
        """A fresh package given release 1, then patched to release 2 with dwords preset."""
        self.fresh_package()
        self.server.stop()
        self.server.start(roots[0])
        self.run_unattended(**dwords)
        self.server.stop()
        self.server.start(roots[1])
        began = time.time()
        self.run_unattended(**dwords)
        return began, time.time()

    def chunk_requests(self):
        return [r for r in self.server.requests() if r["request"].split()[1].endswith(".z")]

    def test_six_chunks_at_once_end_as_one_by_one(self):
        old = random.Random(5).randbytes(SIZE)
        # A few milliseconds away: on loopback an answer can be back before the next chunk asks, and one
        # kept-alive connection then serves them all one after another.
        proxy = DelayProxy(5)
        self.addCleanup(proxy.stop)
        roots = self.releases({"a.txt": b"a\n", "data.bin": old, "z.txt": b"z\n"},
                              {"a.txt": b"a2\n", "data.bin": changed(old, 6), "z.txt": b"z2\n"},
                              files_host=f"127.0.0.1:{proxy.port}")
        outcomes = {}
        for connections in (1, 6):
            with self.subTest(connections=connections):
                self.patched(roots, MaxConnections=connections)
                chunks = self.chunk_requests()
                self.assertGreater(len(chunks), connections)
                used = len({r["connection"] for r in chunks})
                self.assertEqual(used, 1) if connections == 1 else self.assertGreater(used, 1)
                self.assertNotIn("GET /tavik/files/data.bin HTTP/1.1", [r["request"] for r in self.server.requests()])
                self.assertIn(b"Building data.bin from ", self.read("update.log"))
                self.assertFalse(list(self.package.glob(".data.bin*")), "no part left behind")
                outcomes[connections] = self.outcome()
        self.assertEqual(outcomes[6], outcomes[1])
        self.assertEqual(outcomes[6][0]["data.bin"], changed(old, 6))

    def test_the_cap_holds_for_a_file_that_goes_alone(self):
        # 16 MiB whole (nothing shared with the old copy: it goes alone, as a file with an old copy does),
        # or about 4 MiB of new chunks; each capped to about two seconds' worth.
        old = random.Random(7).randbytes(2 * SIZE)
        half = random.Random(8).randbytes(SIZE // 2) + old[SIZE // 2:]
        cases = {"whole": (random.Random(9).randbytes(2 * SIZE), 8192, "/tavik/files/data.bin"),
                 "chunks": (half, 2048, ".z")}
        for name, (new, cap, travels) in cases.items():
            with self.subTest(name):
                roots = self.releases({"data.bin": old}, {"data.bin": new})
                _, ended = self.patched(roots, MaxConnections=6, MaxKBytesPerSecond=cap)
                self.assertEqual(self.read("data.bin"), new)
                requests = [r for r in self.server.requests() if r["request"].split()[1].endswith(travels)]
                self.assertTrue(requests)
                began = min(float(r["msec"]) - float(r["request_time"]) for r in requests)
                expected = sum(int(r["bytes"]) for r in requests) / (cap * 1024)
                # Generous for a shared machine, yet far from what no cap (well under a second) gives.
                self.assertTrue(expected * 0.9 <= ended - began <= expected * 1.1 + 0.5, (ended - began, expected))


if __name__ == "__main__":
    unittest.main()
