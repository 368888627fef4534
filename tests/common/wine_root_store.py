#!/usr/bin/env python3
"""Adds a certificate authority to the Root store of a Wine prefix, or takes
it out again: the store that Windows' own TLS (Schannel) trusts.

  wine_root_store.py add|remove CA.pem

The prefix is WINEPREFIX's, which must be set: a test's own prefix, never
the default one and never the machine's store. The certificate goes into
HKLM\\Software\\Microsoft\\SystemCertificates\\Root in the serialized form
crypt32 reads there (property 32 holds the encoded certificate), under its
SHA-1 thumbprint, through Wine's reg.
"""
import base64
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile

WINE = "/usr/lib/wine/wine64"
ROOT = r"HKEY_LOCAL_MACHINE\Software\Microsoft\SystemCertificates\Root\Certificates"
CERT_CERT_PROP_ID = 32


def der_of(pem_file):
    with open(pem_file) as f:
        found = re.search(r"-----BEGIN CERTIFICATE-----(.*?)-----END CERTIFICATE-----", f.read(), re.S)
    if not found:
        sys.exit(f"{pem_file}: no certificate")
    return base64.b64decode("".join(found.group(1).split()))


def reg_file(der, key):
    """A .reg file that puts the certificate under key."""
    blob = struct.pack("<III", CERT_CERT_PROP_ID, 1, len(der)) + der
    data = ",".join("%02x" % b for b in blob)
    return f'Windows Registry Editor Version 5.00\r\n\r\n[{key}]\r\n"Blob"=hex:{data}\r\n'


def reg(*args):
    subprocess.run([WINE, "reg", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120)


def main(argv):
    if len(argv) != 2 or argv[0] not in ("add", "remove"):
        sys.exit(__doc__)
    if not os.environ.get("WINEPREFIX"):
        sys.exit("WINEPREFIX is not set: name the test's own Wine prefix")
    der = der_of(argv[1])
    key = ROOT + "\\" + hashlib.sha1(der).hexdigest().upper()
    if argv[0] == "remove":
        reg("delete", key, "/f")
        return
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "ca.reg")
        with open(path, "w", newline="") as f:
            f.write(reg_file(der, key))
        # reg takes a Windows path; Z: is Wine's drive for the Unix root.
        reg("import", "Z:" + path.replace("/", "\\"))


if __name__ == "__main__":
    main(sys.argv[1:])
