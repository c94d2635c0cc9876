"""Certificates for the https tests, made with openssl: a CA of the tests' own and server certificates
it signs (for 127.0.0.1, for another name, and one that has expired). The program trusts the CA through
SSL_CERT_FILE, as any OpenSSL program on Debian does; nothing of the system's is touched."""

import subprocess
from pathlib import Path

CA_CONFIG = """[ca]
default_ca = tests
[tests]
dir = {folder}
database = {folder}/index.txt
new_certs_dir = {folder}
serial = {folder}/serial
default_md = sha256
policy = anything
copy_extensions = copy
unique_subject = no
[anything]
commonName = supplied
[req]
distinguished_name = name
[name]
"""


def openssl(folder, *arguments):
    subprocess.run(["openssl", *arguments], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


class Material:
    """The CA and server certificates in folder, made once and kept there."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.ca = self.folder / "ca.pem"
        if not self.ca.exists():
            self.make_ca()
        self.server = self.issue("server", "127.0.0.1", "IP:127.0.0.1,DNS:localhost")
        self.other = self.issue("other", "other.example", "DNS:other.example")
        self.expired = self.issue("expired", "127.0.0.1", "IP:127.0.0.1,DNS:localhost",
                                  dates=("20200101000000Z", "20200201000000Z"))

    def make_ca(self):
        (self.folder / "ca.cnf").write_text(CA_CONFIG.format(folder=self.folder))
        (self.folder / "index.txt").write_text("")
        (self.folder / "serial").write_text("1000\n")
        openssl(self.folder, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj", "/CN=Tavik test CA",
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")

    def issue(self, name, common_name, names, dates=None):
        """(certificate, key) for the names, signed by the CA; valid for a month from now unless dates."""
        cert, key = self.folder / f"{name}.pem", self.folder / f"{name}.key"
        if cert.exists():
            return cert, key
        openssl(self.folder, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", key.name, "-out", f"{name}.csr", "-subj", f"/CN={common_name}",
                "-addext", f"subjectAltName={names}")
        validity = ["-startdate", dates[0], "-enddate", dates[1]] if dates else ["-days", "30"]
        openssl(self.folder, "ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key",
                "-in", f"{name}.csr", "-out", cert.name, "-notext", *validity)
        return cert, key
