"""End to end over https, what only the signed mode does: redirects followed or refused, certificates
checked against the trusted authorities, the environment's proxy used (CONNECT through tinyproxy),
no_proxy honoured, a proxy asking for a sign-in reported. nginx serves https with certificates from the
tests' own CA (tls.py); the program is built with an https manifest URL (TavikPatchE2ESignedHttps).
Run by CTest with TAVIK_E2E_SCHEME=https; the helpers are those of signed_test and e2e_test."""

import json
import os
import re
import shutil
import socket
import subprocess
import time
import unittest

import e2e_test as e2e
import signed_test as signed
from signed_test import SignedCase, SignedPublisher

PORT = e2e.PORT
TLS = signed.TLS
MANIFEST = "/tavik/beta/tavikversions.ini"
HTTPS_BASE = f"https://127.0.0.1:{PORT}/tavik/files/"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class TlsServer(e2e.Server):
    """nginx with https on the program's port (certificate chosen per start), plain http on a second port
    that sends everything to the https one, and the redirects the cases need."""

    def __init__(self, run):
        super().__init__(run)
        self.http_port = free_port()
        self.certificate = TLS.server

    def start(self, root):
        self.run.mkdir(parents=True, exist_ok=True)
        (self.run / "temp").mkdir(exist_ok=True)
        cert, key = self.certificate
        user = "user root;" if os.getuid() == 0 else ""
        (self.run / "nginx.conf").write_text(f"""{user}
worker_processes 1;
daemon on;
pid {self.run}/nginx.pid;
error_log {self.run}/error.log notice;
events {{ worker_connections 64; }}
http {{
    default_type application/octet-stream;
    log_format tavik '$request|$http_content_type|$http_host|$http_accept|$http_accept_encoding|'
                     '$http_user_agent|$status|$body_bytes_sent|$connection|$connection_requests|'
                     '$msec|$request_time';
    access_log {self.run}/access.log tavik;
    client_body_temp_path {self.run}/temp/body;
    proxy_temp_path {self.run}/temp/proxy;
    fastcgi_temp_path {self.run}/temp/fastcgi;
    uwsgi_temp_path {self.run}/temp/uwsgi;
    scgi_temp_path {self.run}/temp/scgi;
    server {{
        listen 127.0.0.1:{PORT} ssl;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        root {root};
        location /down/ {{ return 302 http://127.0.0.1:{self.http_port}/tavik/files/$uri; }}
        # Plain http on this port: sent to its https form, as a host moving to https does.
        error_page 497 =301 https://127.0.0.1:{PORT}$request_uri;
        location ~ ^/loop/(.*)$ {{ return 302 /loop2/$1; }}
        location ~ ^/loop2/(.*)$ {{ return 307 /loop/$1; }}
    }}
    server {{
        listen 127.0.0.1:{self.http_port};
        return 301 https://127.0.0.1:{PORT}$request_uri;
    }}
}}
""")
        subprocess.run(["/usr/sbin/nginx", "-p", self.run, "-c", self.run / "nginx.conf", "-e",
                        self.run / "error.log"], check=True)
        e2e.wait_for(lambda: self.listening(PORT), 10, "nginx")
        (self.run / "access.log").write_bytes(b"")

    @staticmethod
    def listening(port):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", port)) == 0


class Tinyproxy:
    """Debian's tinyproxy on a loopback port of its own, its log kept; with a sign-in when given one."""

    def __init__(self, folder, sign_in=None):
        folder.mkdir(parents=True, exist_ok=True)
        self.port = free_port()
        self.log = folder / "tinyproxy.log"
        config = folder / "tinyproxy.conf"
        config.write_text(f"Port {self.port}\nListen 127.0.0.1\nTimeout 60\nLogFile \"{self.log}\"\n"
                          f"LogLevel Connect\nPidFile \"{folder}/tinyproxy.pid\"\nMaxClients 10\n"
                          "Allow 127.0.0.1\n" + (f"BasicAuth {sign_in[0]} {sign_in[1]}\n" if sign_in else ""))
        self.process = subprocess.Popen(["tinyproxy", "-d", "-c", config], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        e2e.wait_for(lambda: TlsServer.listening(self.port), 10, "tinyproxy")

    def stop(self):
        self.process.terminate()
        self.process.wait(10)

    def connects(self):
        """The CONNECT requests it took, as "host:port"."""
        text = self.log.read_text(errors="replace") if self.log.exists() else ""
        return re.findall(r"CONNECT (\S+) HTTP", text)


class HttpsCase(SignedCase):
    def setUp(self):
        super().setUp()
        self.server = TlsServer(self.work / "nginx")
        self.addCleanup(self.server.stop)
        self.extra = {}

    def environment(self, **extra):
        env = super().environment(**extra)
        for name in ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                     "NO_PROXY"):
            env.pop(name, None)
        env.update(self.extra)
        return env

    def publisher(self, base=None):
        """The signed demo v1 over https; its files' base URL replaced by base, signed again."""
        v1 = SignedPublisher(self.work / "v1", "v1")
        if base is None:
            return v1
        text = v1.manifest.read_bytes().replace(HTTPS_BASE.encode(), base.encode())
        v1.manifest.write_bytes(text)
        subprocess.run([signed.PUBLISH, "sign", "--key", signed.KEY, v1.manifest], check=True,
                       stdout=subprocess.DEVNULL)
        return v1

    def installs(self, publisher):
        self.run_unattended()
        self.assertTrue(self.read("update.log").endswith(b"Patch succeeded.\r\n"), self.read("update.log"))
        self.assertEqual(self.read("client.exe"), publisher.plain("client.exe"))


class Redirects(HttpsCase):
    def test_http_to_https_is_followed(self):
        v1 = self.publisher(base=f"http://127.0.0.1:{self.server.http_port}/tavik/files/")
        self.server.start(v1.root)
        self.installs(v1)
        self.assertIn("GET /tavik/files/client.exe.gz HTTP/1.1",
                      [r["request"] for r in self.server.requests()])
        # The publisher's check goes the players' way and says where it was sent.
        start = f"http://127.0.0.1:{self.server.http_port}{MANIFEST}"
        verify = subprocess.run([signed.PUBLISH, "verify", "--url", start, "--key", f"{signed.KEY}.pub",
                                 "--manifest-url", f"https://127.0.0.1:{PORT}{MANIFEST}"],
                                env=self.environment(), capture_output=True, text=True)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        self.assertIn(f"Redirected: {start} -> https://127.0.0.1:{PORT}{MANIFEST}\n", verify.stdout)

    def test_https_to_http_and_a_loop_are_refused_naming_the_first_url(self):
        down = self.publisher(base=f"https://127.0.0.1:{PORT}/down/")
        self.server.start(down.root)
        _, said = self.refused_run()
        location = down.location("client.exe")
        first = f"https://127.0.0.1:{PORT}/down/{location}"
        self.assertEqual(said, f"Redirect refused: {first} leads from the secure {first} to the insecure "
                               f"http://127.0.0.1:{self.server.http_port}/tavik/files//down/{location}.")
        self.assertFalse((self.package / "client.exe").exists())

        shutil.rmtree(self.work / "v1")
        loop = self.publisher(base=f"https://127.0.0.1:{PORT}/loop/")
        self.server.stop()
        self.server.start(loop.root)
        _, said = self.refused_run()
        first = f"https://127.0.0.1:{PORT}/loop/{loop.location('client.exe')}"
        self.assertEqual(said, f"Redirect loop: {first} leads back to {first}.")


class MoveToHttps(HttpsCase):
    def test_a_program_built_for_http_keeps_updating_behind_a_301_to_https(self):
        """The manifest names its http URL and that URL's https form: programs built for either take it,
        the one built for http through the host's 301 to https. Another host's form is refused."""
        v1 = self.publisher()
        http, https = f"http://127.0.0.1:{PORT}{MANIFEST}", f"https://127.0.0.1:{PORT}{MANIFEST}"

        def names(publisher, url, https_url):
            text = re.sub(rb"\r\nManifestURL=[^\r]*\r\n",
                          f"\r\nManifestURL={url}\r\nHttpsManifestURL={https_url}\r\n".encode(),
                          publisher.manifest.read_bytes())
            publisher.manifest.write_bytes(text)
            subprocess.run([signed.PUBLISH, "sign", "--key", signed.KEY, publisher.manifest], check=True,
                           stdout=subprocess.DEVNULL)

        names(v1, http, https)
        self.server.start(v1.root)
        self.installs(v1)  # the program built for https
        self.package, self.config = self.work / "old-player", self.work / "old-config"
        self.package.mkdir()
        shutil.copy2(os.environ["TAVIK_E2E_SIGNED_HTTP_EXE"], self.package / "TavikPatch")
        shutil.copy2(e2e.UNPACK, self.package / "TavikUnpack")
        self.installs(v1)
        self.assertEqual(self.server.requests()[0]["status"], "301")
        # A form for another host (or a downgrade) binds nothing: the program built for https refuses.
        shutil.rmtree(self.work / "v1")
        other = self.publisher()
        names(other, f"http://localhost:{PORT}{MANIFEST}", f"https://127.0.0.1:{PORT}{MANIFEST}")
        self.server.stop()
        self.server.start(other.root)
        self.package = self.work / "package"
        self.config = self.work / "config"
        _, said = self.refused_run()
        self.assertEqual(said, f"The manifest is published for another address (http://localhost:{PORT}{MANIFEST}).")


class Certificates(HttpsCase):
    def test_a_certificate_for_another_name_expired_or_untrusted_is_refused_with_its_reason(self):
        v1 = self.publisher()
        host = f"127.0.0.1:{PORT}"
        cases = [(TLS.other, {}, "its certificate is made out to another name"),
                 (TLS.expired, {}, "its certificate has expired"),
                 # The system's own authorities, which never signed the tests' CA.
                 (TLS.server, {"SSL_CERT_FILE": "/etc/ssl/certs/ca-certificates.crt"},
                  "its certificate is not from an authority this computer trusts")]
        for certificate, environment, reason in cases:
            self.server.stop()
            self.server.certificate = certificate
            self.server.start(v1.root)
            self.extra = environment
            requests, said = self.refused_run()
            self.assertEqual(said, f"Cannot connect securely to {host}: {reason}.")
            # The signed mode leaves the failure as the last line of update.log too.
            self.assertTrue(self.read("update.log").endswith(f"Cannot connect securely to {host}: {reason}\r\n".encode()),
                            self.read("update.log"))
            self.assertEqual(requests, [], "no request goes to a server the program does not trust")
            self.assertFalse((self.package / "MANIFEST.LST").exists() and
                             (self.package / "MANIFEST.LST").read_bytes())


    def test_a_check_refused_for_its_certificate_leaves_the_record_and_the_log(self):
        v1 = self.publisher()
        self.server.start(v1.root)
        self.installs(v1)
        names = ("FILES.LST", "update.log")
        kept = {name: (self.read(name), (self.package / name).stat().st_mtime_ns) for name in names}
        self.server.stop()
        self.server.certificate = TLS.other
        self.server.start(v1.root)
        environment = self.environment()
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            environment.pop(name, None)
        run = subprocess.run([self.package / "TavikPatch", "--check"], cwd=self.work, capture_output=True,
                             env=environment, timeout=60)
        self.assertEqual(run.returncode, 1, run.stderr)
        result = json.loads(run.stdout.decode().splitlines()[-1])
        host = f"127.0.0.1:{PORT}"
        self.assertEqual(result["error"], f"Cannot download the manifest from https://{host}{MANIFEST}: "
                                          f"Cannot connect securely to {host}: its certificate is made out to "
                                          "another name.")
        self.assertEqual({name: (self.read(name), (self.package / name).stat().st_mtime_ns) for name in names},
                         kept, "as the last update left them")


class Proxies(HttpsCase):
    def test_the_environments_proxy_carries_https_by_connect_unless_no_proxy_names_the_host(self):
        v1 = self.publisher()
        self.server.start(v1.root)
        proxy = Tinyproxy(self.work / "proxy")
        self.addCleanup(proxy.stop)
        self.extra = {"https_proxy": f"http://127.0.0.1:{proxy.port}"}
        self.installs(v1)
        self.assertGreaterEqual(len(proxy.connects()), 1)
        self.assertEqual(set(proxy.connects()), {f"127.0.0.1:{PORT}"})

        used = len(proxy.connects())
        (self.package / "client.exe").write_bytes(b"damaged\n")
        self.extra["no_proxy"] = "localhost,127.0.0.1"
        self.installs(v1)
        self.assertEqual(len(proxy.connects()), used, "no_proxy names the host: no CONNECT")

    def test_a_proxy_that_asks_for_a_sign_in_or_is_gone_is_named(self):
        v1 = self.publisher()
        self.server.start(v1.root)
        proxy = Tinyproxy(self.work / "proxy", sign_in=("player", "secret"))
        self.addCleanup(proxy.stop)
        self.extra = {"https_proxy": f"http://127.0.0.1:{proxy.port}"}
        requests, said = self.refused_run()
        self.assertEqual(said, f"The proxy 127.0.0.1:{proxy.port} asks for a sign-in, and it took none this "
                               "program could give (HTTP 407)")
        self.assertEqual(requests, [])

        gone = free_port()
        self.extra = {"https_proxy": f"http://127.0.0.1:{gone}"}
        requests, said = self.refused_run()
        self.assertEqual(said, f"Cannot connect to proxy 127.0.0.1:{gone}: Connection refused.")


if __name__ == "__main__":
    unittest.main()
