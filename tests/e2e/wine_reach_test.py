"""The signed programs' transport under Wine, reaching hosts the way a Windows player's system lets it:
https checked against the prefix's certificate store (the test's authority put there as an installer
does), the system proxy of the prefix's Internet Settings (static list and bypass list, a proxy script
served on loopback) and a proxy that asks for a sign-in. TavikFetch.exe is that transport alone; the
servers are Python's, on 127.0.0.1. Run by CTest in the Windows build (tests/e2e/CMakeLists.txt)."""

import os
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
import ssl

FETCH = os.environ["TAVIK_FETCH"]
TRUST_CA = os.environ["TAVIK_TRUST_CA"]
WINE_RUN = os.environ["TAVIK_WINE_RUN"]
CONNECTIONS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"
BODY = b"tavikversions over tls\r\n"


def wine(*arguments):
    return subprocess.run([WINE_RUN, *map(str, arguments)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)


def fetch(*urls):
    """TavikFetch's exit code, body bytes and message."""
    run = wine(FETCH, *urls)
    return run.returncode, run.stdout, run.stderr.decode(errors="replace").strip()


def connection_settings(flags, proxy="", bypass="", script=""):
    """The connection's settings blob as WinINet writes it and WinHTTP reads it: direct 1, proxy 2,
    script URL 4, automatic detection 8."""
    blob = struct.pack("<III", 0x46, 1, flags)
    for text in (proxy, bypass, script):
        blob += struct.pack("<I", len(text)) + text.encode()
    blob += bytes(32)
    run = wine("reg", "add", CONNECTIONS, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY", "/d",
               blob.hex(), "/f")
    assert run.returncode == 0, run.stderr


class Authority:
    """A certificate authority of the test's own and server certificates it signs."""

    def __init__(self, folder):
        self.folder = folder
        self.openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                     "-days", "2", "-subj", "/CN=Tavik Test Authority",
                     "-addext", "basicConstraints=critical,CA:TRUE",
                     "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        self.openssl("x509", "-in", "ca.pem", "-outform", "der", "-out", "ca.der")
        self.der = folder / "ca.der"

    def openssl(self, *arguments):
        subprocess.run(["openssl", *arguments], cwd=self.folder, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def server(self, name):
        """The certificate and key files of a server called name."""
        (self.folder / f"{name}.ext").write_text(
            f"subjectAltName=DNS:{name}\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
        self.openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr",
                     "-subj", f"/CN={name}")
        self.openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                     "-CAcreateserial", "-out", f"{name}.pem", "-days", "1", "-extfile", f"{name}.ext")
        return self.folder / f"{name}.pem", self.folder / f"{name}.key"


class Quiet(BaseHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


class TlsServer:
    """https on 127.0.0.1 with the given certificate; answers every GET with BODY."""

    def __init__(self, certificate, key):
        class Handler(Quiet):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Length", str(len(BODY)))
                self.end_headers()
                self.wfile.write(BODY)

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class ScriptServer:
    """Plain http on 127.0.0.1 serving one proxy script; counts how often it was fetched."""

    def __init__(self, script):
        owner = self
        self.fetched = 0

        class Handler(Quiet):
            def do_GET(self):
                owner.fetched += 1
                body = script.encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/proxy.pac"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class RecordingProxy:
    """A forward proxy on 127.0.0.1 that records each request line (CONNECT host:port for https) and
    tunnels to 127.0.0.1; with sign_in it answers every request 407, offering Basic only."""

    def __init__(self, sign_in=False):
        self.sign_in = sign_in
        self.requests = []
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(client,), daemon=True).start()

    def serve(self, client):
        with client:
            head = b""
            while b"\r\n\r\n" not in head:
                piece = client.recv(4096)
                if not piece:
                    return
                head += piece
            line = head.split(b"\r\n", 1)[0].decode()
            self.requests.append(line)
            if self.sign_in:
                client.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                               b"Proxy-Authenticate: Basic realm=\"corp\"\r\nContent-Length: 0\r\n\r\n")
                return
            method, target, _ = line.split(" ", 2)
            if method != "CONNECT":
                client.sendall(b"HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\n\r\n")
                return
            port = int(target.rsplit(":", 1)[1])
            with socket.create_connection(("127.0.0.1", port)) as upstream:
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                self.pipe(client, upstream)

    @staticmethod
    def pipe(a, b):
        while True:
            ready, _, _ = select.select([a, b], [], [], 30)
            if not ready:
                return
            for source in ready:
                data = source.recv(65536)
                if not data:
                    return
                (b if source is a else a).sendall(data)

    def stop(self):
        self.listener.close()


class ReachCase(unittest.TestCase):
    """A fresh authority and a server for localhost (Wine matches no address in a certificate's names);
    the prefix's settings say "direct" again afterwards."""

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="tavik-wine-reach-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.authority = Authority(self.work)
        self.server = TlsServer(*self.authority.server("localhost"))
        self.addCleanup(self.server.stop)
        self.url = f"https://localhost:{self.server.port}/tavik/beta/tavikversions.ini"
        connection_settings(1)
        self.addCleanup(connection_settings, 1)

    def trust(self):
        self.assertEqual(wine(TRUST_CA, "add", self.authority.der).returncode, 0)
        self.addCleanup(wine, TRUST_CA, "remove", self.authority.der)

    def proxy(self, **options):
        proxy = RecordingProxy(**options)
        self.addCleanup(proxy.stop)
        return proxy


class Trust(ReachCase):
    def test_an_authority_is_trusted_once_it_is_in_the_store_and_not_before(self):
        code, body, message = fetch(self.url)
        self.assertEqual(code, 1)
        self.assertEqual(message, f"Cannot connect securely to localhost:{self.server.port}: "
                                  "its certificate is not from an authority this computer trusts")
        self.trust()
        self.assertEqual(fetch(self.url, self.url), (0, BODY + BODY, ""))

    def test_a_certificate_made_out_to_another_name_is_refused(self):
        self.trust()
        other = TlsServer(*self.authority.server("other.example"))
        self.addCleanup(other.stop)
        code, body, message = fetch(f"https://localhost:{other.port}/x")
        self.assertEqual((code, body), (1, b""))
        self.assertEqual(message, f"Cannot connect securely to localhost:{other.port}: "
                                  "its certificate is made out to another name")


class SystemProxy(ReachCase):
    def test_the_static_proxy_carries_https_through_connect_and_the_bypass_list_goes_direct(self):
        self.trust()
        proxy = self.proxy()
        # Windows sends nothing for loopback through a proxy unless the list says "<-loopback>".
        connection_settings(3, f"127.0.0.1:{proxy.port}", "*.intranet;<-loopback>")
        self.assertEqual(fetch(self.url), (0, BODY, ""))
        self.assertEqual(proxy.requests, [f"CONNECT localhost:{self.server.port} HTTP/1.1"])
        connection_settings(3, f"127.0.0.1:{proxy.port}", "*.intranet;<-loopback>;localhost")
        self.assertEqual(fetch(self.url), (0, BODY, ""))
        connection_settings(3, f"127.0.0.1:{proxy.port}", "")
        self.assertEqual(fetch(self.url), (0, BODY, ""))
        self.assertEqual(len(proxy.requests), 1, "bypassed and loopback requests go direct")

    def test_a_proxy_script_on_loopback_chooses_the_proxy_url_by_url(self):
        self.trust()
        proxy = self.proxy()
        script = ScriptServer("function FindProxyForURL(url, host) {\n"
                              "  if (shExpMatch(url, \"*/tavik/*\")) return \"PROXY 127.0.0.1:%d; DIRECT\";\n"
                              "  return \"DIRECT\";\n}\n" % proxy.port)
        self.addCleanup(script.stop)
        # The static proxy is a dead end: the script's answer wins.
        connection_settings(7, "127.0.0.1:9", "<-loopback>", script.url)
        other = f"https://localhost:{self.server.port}/elsewhere/notes.txt"
        self.assertEqual(fetch(self.url, other), (0, BODY + BODY, ""))
        self.assertEqual(proxy.requests, [f"CONNECT localhost:{self.server.port} HTTP/1.1"])
        self.assertGreaterEqual(script.fetched, 1)

    def test_a_proxy_that_asks_for_a_sign_in_is_named(self):
        proxy = self.proxy(sign_in=True)
        connection_settings(3, f"127.0.0.1:{proxy.port}", "<-loopback>")
        code, body, message = fetch(self.url)
        self.assertEqual((code, body), (1, b""))
        self.assertTrue(message.startswith(f"The proxy 127.0.0.1:{proxy.port} asks for a sign-in"), message)
        self.assertEqual(proxy.requests, [f"CONNECT localhost:{self.server.port} HTTP/1.1"])


if __name__ == "__main__":
    unittest.main()
