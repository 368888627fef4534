#!/usr/bin/env python3
"""What answers that Qt's HTTP layer handles by itself cost an upload.

    qt_costs.py LOGUPLOAD [LOGUPLOAD...] [--case NAME]... [--list]

Each LOGUPLOAD is a command-line host (build/tools/cli/logupload for the Qt 5
build, build-qt6/tools/cli/logupload-qt6 for the Qt 6 one). For each case it
uploads a 100 KB archive to tests/upload/capture_server.py on 127.0.0.1,
which answers as the case says: a 401 or 407 with a large body, many header
fields, a very long status or header line, or a status code in a spelling
that curl refuses. The host runs as a child process; printed per case and
host: its exit status and message, the wall time, and its peak resident
memory (the rusage that wait4 returns). It only reports: nothing here is a
pass or a fail. The cases with 100,000 header fields take a minute each on
Qt 5 and run only when named.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "upload"))
from measured_host import run_logupload  # noqa: E402

KEY_ID, SECRET = "cost-key-id", "cost-key-secret"
ORGANIZATION, APPLICATION = "LogUploadBench", "qtcosts"
MIB = 1 << 20

# name: capture_server.py's options; the named-only cases are marked.
CASES = {
    "401-body-256MiB": ["--status", "401", "--body-bytes", str(256 * MIB)],
    "407-body-256MiB": ["--status", "407", "--body-bytes", str(256 * MIB)],
    "403-body-256MiB": ["--status", "403", "--body-bytes", str(256 * MIB)],
    "200-headers-150": ["--extra-headers", "150"],
    "200-headers-10000": ["--extra-headers", "10000"],
    "200-headers-30000": ["--extra-headers", "30000"],
    "200-headers-100000": ["--extra-headers", "100000"],
    "200-status-line-16MiB": ["--reason-bytes", str(16 * MIB)],
    "200-status-line-100MiB": ["--reason-bytes", str(100 * MIB)],
    "200-header-line-16MiB": ["--long-header-bytes", str(16 * MIB)],
    "200-header-line-100MiB": ["--long-header-bytes", str(100 * MIB)],
    "status-+200": ["--status-code", "+200"],
    "status-0200": ["--status-code", "0200"],
    "status-00000200": ["--status-code", "00000200"],
    "status-2000": ["--status-code", "2000", "--status", "200"],
    "status-20x": ["--status-code", "20x", "--status", "200"],
}
NAMED_ONLY = {"200-headers-100000"}


def run_case(name, logupload):
    with tempfile.TemporaryDirectory(prefix="qt-costs-") as work:
        keys = os.path.join(work, "keys")
        with open(keys, "w") as f:
            json.dump({KEY_ID: SECRET}, f)
        xdg = os.path.join(work, "xdg")
        data = os.path.join(xdg, ORGANIZATION, APPLICATION)
        os.makedirs(data)
        with open(os.path.join(data, "log_upload.zip"), "wb") as f:
            f.write(b"PK\x03\x04" + os.urandom(100000))
        server = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "..", "tests", "upload", "capture_server.py"),
                                   "--keys-file", keys] + CASES[name],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = json.loads(server.stdout.readline())["port"]
            start = time.monotonic()
            code, output, peak = run_logupload(logupload, xdg, ORGANIZATION, APPLICATION, f"127.0.0.1:{port}",
                                               KEY_ID, SECRET, "upload", "cost/object.zip")
            seconds = time.monotonic() - start
        finally:
            server.stdin.close()
            server.kill()
            server.wait()
    message = next((line.strip() for line in output.splitlines() if "code:" in line), "")
    return code, message or ("Uploaded" if code == 0 else output.strip().splitlines()[-1:]), seconds, peak


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("hosts", nargs="+", metavar="LOGUPLOAD")
    p.add_argument("--case", action="append", default=[])
    p.add_argument("--list", action="store_true")
    args = p.parse_args(argv)
    if args.list:
        print("\n".join(CASES))
        return 0
    names = args.case or [n for n in CASES if n not in NAMED_ONLY]
    print("| case | host | exit | outcome | seconds | peak MiB |")
    print("|---|---|---|---|---|---|")
    for name in names:
        for host in args.hosts:
            code, message, seconds, peak = run_case(name, os.path.abspath(host))
            print(f"| {name} | {os.path.basename(host)} | {code} | {message} | {seconds:.2f} | {peak / MIB:.1f} |",
                  flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
