#!/usr/bin/env python3
"""Runs host_program on a fresh data directory and checks what it did with
independent tools: the archive with zipcheck.py, the upload with the bundled
receiver on loopback, which checks the signature itself and must have
stored the archive byte for byte.

  check_host.py [--emulator COMMAND... --] [--same-as LINUX_HOST_PROGRAM]
                HOST_PROGRAM SOURCE_DIR

A Windows host program runs through the emulator (scripts/mingw/wine-run.sh
PREFIX DLL_DIRS); its data directory is then in the Wine prefix's
AppData\\Local, as a Windows application's is. With --same-as, the Linux
build's host program packs a copy of the same data directory (the same
times, and modes as Windows has them), and the folder archives inside the
two upload archives must be the same bytes.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import builds  # noqa: E402

ORG, APP = "LogUploadTests", "host"


def windows_local_app_data(emulator):
    """%LOCALAPPDATA% of the Wine prefix, as a Unix path."""
    said = subprocess.run(emulator + ["cmd", "/c", "echo", "%LOCALAPPDATA%"], capture_output=True, text=True,
                          check=True, timeout=120).stdout.strip()
    return subprocess.run(emulator + ["winepath", "-u", said], capture_output=True, text=True, check=True,
                          timeout=120).stdout.strip()


def main(argv):
    emulator = []
    if argv[:1] == ["--emulator"]:
        end = argv.index("--")
        emulator, argv = argv[1:end], argv[end + 1:]
    linux_host = None
    if argv[:1] == ["--same-as"]:
        linux_host, argv = argv[1], argv[2:]
    host_program, source = argv
    zipcheck = os.path.join(source, "tests", "common", "zipcheck.py")
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, HOST_SECRET="s3cr3t")
        if emulator:
            data = os.path.join(windows_local_app_data(emulator), ORG, APP)
        else:
            env["XDG_DATA_HOME"] = os.path.join(work, "xdg")
            data = os.path.join(work, "xdg", ORG, APP)
        shutil.rmtree(data, ignore_errors=True)
        try:
            fill(data)
            check(emulator + [host_program], env, data, source, work, "store", zipcheck)
            if linux_host:
                same_as_linux(linux_host, data, source, work, zipcheck)
        finally:
            shutil.rmtree(data, ignore_errors=True)


def fill(data):
    for rel, content in [("log/app.log", b"line\n" * 1000), ("log/\u65e5\u5fd7.txt", "文".encode()),
                         ("log/empty.log", b""), ("database/app.db", os.urandom(50000)),
                         ("dump/crash.dmp", bytes(70000))]:
        path = os.path.join(data, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)


def same_as_linux(linux_host, data, source, work, zipcheck):
    xdg = os.path.join(work, "linux")
    copy = os.path.join(xdg, ORG, APP)
    for folder in ("log", "database", "dump"):
        shutil.copytree(os.path.join(data, folder), os.path.join(copy, folder))  # times kept
    for folder, _, files in os.walk(copy):
        for name in files:
            os.chmod(os.path.join(folder, name), 0o644)
    check([linux_host], dict(os.environ, HOST_SECRET="s3cr3t", XDG_DATA_HOME=xdg), copy, source, work,
          "linux-store", zipcheck)
    with zipfile.ZipFile(os.path.join(data, "log_upload.zip")) as ours, \
            zipfile.ZipFile(os.path.join(copy, "log_upload.zip")) as linux:
        for name in ("log.zip", "database.zip", "dump.zip"):
            if ours.read(name) != linux.read(name):
                sys.exit(f"{name} differs from the Linux build's")


def check(command, env, data, source, work, store, zipcheck, scheme="", receiver_options=()):
    receiver, port = builds.start_receiver(source, work, store, "test-key-id", "s3cr3t", *receiver_options)
    try:
        out = subprocess.run(command + [f"{scheme}127.0.0.1:{port}", "a/b.zip"], env=env, capture_output=True,
                             timeout=120)
    finally:
        receiver.stdin.close()
        receiver.wait(10)
    lines = out.stdout.decode().splitlines()
    want = ["ZipLogs true", "logUpload true"]
    if out.returncode != 0 or lines != want:
        sys.exit(f"host_program printed {lines} (exit {out.returncode}), want {want}\n"
                 f"{out.stderr.decode(errors='replace')}")
    archive = os.path.join(data, "log_upload.zip")
    subprocess.run([sys.executable, zipcheck, "upload", archive, data, "log.zip", "database.zip", "dump.zip"],
                   check=True)
    with open(archive, "rb") as sent, open(os.path.join(work, store, "a", "b.zip"), "rb") as stored:
        if sent.read() != stored.read():
            sys.exit("the stored object is not the archive")
    left = sorted(os.listdir(data))
    if left != ["database", "dump", "log", "log_upload.zip"]:
        sys.exit(f"data directory holds {left}")


if __name__ == "__main__":
    main(sys.argv[1:])
