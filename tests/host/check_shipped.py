#!/usr/bin/env python3
"""Runs the Windows host program as an application ships it: from a folder
of its own that holds the program and the given files, with nothing else
on Wine's DLL path, packing and uploading over HTTPS. The server's
certificate authority is in the Root store of the test's own Wine prefix,
the system store that both of Qt's TLS backends on Windows consult (the
program itself names none), and is taken out again at the end.

  check_shipped.py WINE_RUN PREFIX SOURCE_DIR HOST_PROGRAM FILE...

WINE_RUN is scripts/mingw/wine-run.sh, PREFIX the test's own Wine prefix.
A FILE goes beside the program; one given as SUBFOLDER=FILE goes into that
subfolder (Qt 6 looks for its TLS backends in tls/).
"""
import os
import shutil
import subprocess
import sys
import tempfile

import check_host

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT_STORE = os.path.join(HERE, "..", "common", "wine_root_store.py")


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=60)


def make_server_certificate(work):
    """A certificate authority and a certificate for 127.0.0.1 signed by it."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    ca, ca_key = os.path.join(work, "ca.pem"), os.path.join(work, "ca.key")
    cert, key, csr = (os.path.join(work, name) for name in ("server.pem", "server.key", "server.csr"))
    ext = os.path.join(work, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
    openssl("req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=shipped-test-ca")
    openssl("req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-days", "2",
            "-extfile", ext, "-out", cert)
    return ca, cert, key


def ship(program, files, app):
    os.makedirs(app)
    for item in [program] + files:
        subfolder, _, path = item.rpartition("=")
        target = os.path.join(app, subfolder)
        os.makedirs(target, exist_ok=True)
        shutil.copy2(path, target)


def main(argv):
    wine_run, prefix, source, program, *files = argv
    # No DLL folders: the program finds what it loads beside it, or in Wine.
    emulator = [wine_run, prefix, ""]
    zipcheck = os.path.join(source, "tests", "common", "zipcheck.py")
    with tempfile.TemporaryDirectory() as work:
        app = os.path.join(work, "app")
        ship(program, files, app)
        ca, cert, key = make_server_certificate(work)
        data = os.path.join(check_host.windows_local_app_data(emulator), check_host.ORG, check_host.APP)
        store_env = dict(os.environ, WINEPREFIX=prefix)
        subprocess.run([sys.executable, ROOT_STORE, "add", ca], env=store_env, check=True)
        shutil.rmtree(data, ignore_errors=True)
        try:
            check_host.fill(data)
            check_host.check(emulator + [os.path.join(app, os.path.basename(program))],
                             dict(os.environ, HOST_SECRET="s3cr3t"), data, source, work, "store", zipcheck,
                             scheme="https://", receiver_options=("--tls", cert, key))
        finally:
            shutil.rmtree(data, ignore_errors=True)
            subprocess.run([sys.executable, ROOT_STORE, "remove", ca], env=store_env, check=True)


if __name__ == "__main__":
    main(sys.argv[1:])
