#!/usr/bin/env python3
"""Uploads past 2 GiB and 4 GiB, end to end, through the command-line host
(a program built on the public header and the shared library alone) to the
bundled receiver on loopback. Each case runs the host as a child process,
takes its peak resident memory from the kernel's account of it (the rusage
that wait4 returns), and checks the stored object with tools of their own:
cmp against the archive on disk, Info-ZIP unzip and Python's zipfile and
zlib for what a zip holds.

  check_large_uploads.py LOGUPLOAD [CASE...]

The files are sparse, with real bytes at a few places (the start, across
2 GiB and 4 GiB, the end), and the receiver stores runs of zeros as holes,
so a case takes little disk; each one's folder is removed as it ends.

Memory bounds: the host with Qt's libraries and no work rests at about
15 MiB; an upload adds a few 16 KiB pieces in flight, so 48 MiB is the bound
for an upload whatever the archive's size (one held in memory whole would
take its own size). Packing takes more: 64 MiB + 4 MiB per worker, the
bound bench/packing measures ZipLogs against.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

from measured_host import run_logupload

KEY_ID, SECRET = "large-key-id", "large-key-secret"
ORGANIZATION, APPLICATION = "LogUploadTests", "large"
MIB = 1 << 20
GIB = 1 << 30
UPLOAD_BOUND = 48 * MIB


def fail(why):
    sys.exit(why)


def sparse_file(path, size, head, marks):
    """A file of `size` bytes, all zeros but `head` at the start, 1 MiB of
    random bytes across each offset in marks, and 4 KiB at the end."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.truncate(size)
        f.write(head + os.urandom(MIB))
        for mark in marks:
            f.seek(mark - MIB // 2)
            f.write(os.urandom(MIB))
        f.seek(size - 4096)
        f.write(os.urandom(4096))


def packing_bound():
    # As many workers as brevak starts: one per core the machine has.
    workers = int(os.environ.get("BREVAK_THREADS") or os.cpu_count())
    return 64 * MIB + 4 * MIB * workers


class Receiver:
    def __init__(self, tools, work):
        self.store = os.path.join(work, "store")
        keys = os.path.join(work, "keys")
        with open(keys, "w") as f:
            f.write(f"{KEY_ID}:{SECRET}\n")
        # It ends by itself should this script die: its stdin closes then.
        self.proc = subprocess.Popen([sys.executable, os.path.join(tools, "oss_receiver.py"), "--port", "0",
                                      "--store", self.store, "--keys-file", keys, "--until-stdin-closes"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = json.loads(self.proc.stdout.readline())["port"]

    def close(self):
        self.proc.kill()
        self.proc.wait()


def check(label, condition, why):
    if not condition:
        fail(f"{label}: {why}")


def run_case(label, logupload, work, command, prepare, bound, verify):
    xdg = os.path.join(work, "xdg")
    data = os.path.join(xdg, ORGANIZATION, APPLICATION)
    os.makedirs(data)
    prepare(data)
    receiver = Receiver(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"), work)
    try:
        start = time.monotonic()
        code, output, peak = run_logupload(logupload, xdg, ORGANIZATION, APPLICATION, f"127.0.0.1:{receiver.port}",
                                           KEY_ID, SECRET, command, "large/object.zip")
        seconds = time.monotonic() - start
    finally:
        receiver.close()
    check(label, code == 0, f"logupload {command} exited {code}:\n{output}")
    archive = os.path.join(data, "log_upload.zip")
    stored = os.path.join(receiver.store, "large", "object.zip")
    check(label, os.path.isfile(stored), "nothing was stored")
    check(label, os.path.getsize(stored) == os.path.getsize(archive),
          f"stored {os.path.getsize(stored)} bytes of {os.path.getsize(archive)}")
    cmp = subprocess.run(["cmp", archive, stored], capture_output=True, text=True)
    check(label, cmp.returncode == 0, f"the stored object differs from the archive: {cmp.stdout}{cmp.stderr}")
    verify(label, stored, data, work)
    print(f"{label}: {os.path.getsize(archive)} bytes stored whole in {seconds:.1f} s, "
          f"peak resident memory {peak / MIB:.1f} MiB (bound {bound / MIB:.0f} MiB)")
    check(label, peak <= bound, f"peak resident memory {peak / MIB:.1f} MiB over {bound / MIB:.0f} MiB")


def archive_as_it_stands(size):
    # Not packed: whatever file stands at the archive path is sent, so this
    # one only begins like a zip.
    def prepare(data):
        sparse_file(os.path.join(data, "log_upload.zip"), size, b"PK\x03\x04",
                    [mark for mark in (2 * GIB, 4 * GIB) if mark < size - MIB])
    return prepare


def nothing_more(label, stored, data, work):
    pass


def bundle_past_4gib(data):
    # A crash dump of 4.3 GiB. Minidumps are deflated, whatever ZipDir does
    # with files that are compressed already, so the archive stays small
    # (a few MiB): what crosses 4 GiB here is the bundle being packed and
    # checked at the other end; the archives past 4 GiB are the cases above.
    sparse_file(os.path.join(data, "dump", "big.dmp"), 4 * GIB + 300 * MIB, b"MDMP", [2 * GIB, 4 * GIB])
    for name, content in (("log/app.log", b"started\nstopped\n"), ("database/app.db", os.urandom(50000))):
        os.makedirs(os.path.dirname(os.path.join(data, name)), exist_ok=True)
        with open(os.path.join(data, name), "wb") as f:
            f.write(content)


def crc32_of(path):
    crc = 0
    with open(path, "rb") as f:
        while True:
            piece = f.read(MIB)
            if not piece:
                return crc
            crc = zlib.crc32(piece, crc)


def bundle_arrived_whole(label, stored, data, work):
    """The stored object is a zip that Info-ZIP reads whole, and the dump
    archive inside it holds the dump at its size past 4 GiB, with the CRC-32
    of the dump's bytes (computed here, from the file)."""
    test = subprocess.run(["unzip", "-tqq", stored], capture_output=True, text=True)
    check(label, test.returncode == 0, f"unzip -t of the stored object: {test.stdout}{test.stderr}")
    with zipfile.ZipFile(stored) as outer, outer.open("dump.zip") as inner_bytes:
        with open(os.path.join(work, "dump.zip"), "wb") as out:
            shutil.copyfileobj(inner_bytes, out, MIB)
    with zipfile.ZipFile(os.path.join(work, "dump.zip")) as inner:
        entry = inner.getinfo("dump/big.dmp")
    dump = os.path.join(data, "dump", "big.dmp")
    check(label, (entry.file_size, entry.CRC) == (os.path.getsize(dump), crc32_of(dump)),
          f"dump/big.dmp is stored as {entry.file_size} bytes with CRC {entry.CRC:08x}")


def main(argv):
    logupload, wanted = os.path.abspath(argv[0]), argv[1:]
    cases = {
        "archive-2.5GB": ("upload", archive_as_it_stands(2_500_000_000), UPLOAD_BOUND, nothing_more),
        "archive-4.3GiB": ("upload", archive_as_it_stands(4 * GIB + 300 * MIB), UPLOAD_BOUND, nothing_more),
        "bundle-4.3GiB": ("send", bundle_past_4gib, packing_bound(), bundle_arrived_whole),
    }
    for label in wanted or cases:
        command, prepare, bound, verify = cases[label]
        with tempfile.TemporaryDirectory(prefix="large-upload-") as work:
            run_case(label, logupload, work, command, prepare, bound, verify)


if __name__ == "__main__":
    main(sys.argv[1:])
