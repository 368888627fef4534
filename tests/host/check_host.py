#!/usr/bin/env python3
"""Runs host_program on a fresh data directory and checks what it did with
independent tools: the archive with zipcheck.py, the upload's outcome by
what the program printed. The upload goes to a closed loopback port, so it
must fail with connection refused (code 1).

  check_host.py HOST_PROGRAM ZIPCHECK
"""
import os
import socket
import subprocess
import sys
import tempfile


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main(host_program, zipcheck):
    with tempfile.TemporaryDirectory() as xdg:
        data = os.path.join(xdg, "LogUploadTests", "host")
        for rel, content in [("log/app.log", b"line\n" * 1000), ("log/\u65e5\u5fd7.txt", "文".encode()),
                             ("log/empty.log", b""), ("database/app.db", os.urandom(50000)),
                             ("dump/crash.dmp", bytes(70000))]:
            path = os.path.join(data, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        env = dict(os.environ, XDG_DATA_HOME=xdg, HOST_SECRET="s3cr3t")
        out = subprocess.run([host_program, f"127.0.0.1:{closed_port()}", "a/b.zip"], env=env,
                             capture_output=True, timeout=60)
        lines = out.stdout.decode().splitlines()
        want = ["ZipLogs true", "logMessage 上传文件失败 code:1", "logUpload false"]
        if out.returncode != 0 or lines != want:
            sys.exit(f"host_program printed {lines} (exit {out.returncode}), want {want}\n"
                     f"{out.stderr.decode(errors='replace')}")
        archive = os.path.join(data, "log_upload.zip")
        subprocess.run([sys.executable, zipcheck, "upload", archive, data, "log.zip", "database.zip", "dump.zip"],
                       check=True)
        left = sorted(os.listdir(data))
        if left != ["database", "dump", "log", "log_upload.zip"]:
            sys.exit(f"data directory holds {left}")


if __name__ == "__main__":
    main(*sys.argv[1:])
