#!/usr/bin/env python3
"""Compares a Qt 5 and a Qt 6 build of the tree on what a host or a support
engineer can observe, with tools of their own:

- the exported surface: nm's dynamic symbols of both liblogupload (libbrevak
  names QStringList in its signatures, which Qt 6 spells QList<QString>);
- the meta-objects, as meta_object_dump prints them;
- the archive: one data directory packed by each build's command-line host
  gives the same bytes, but for the time of packing that the upload archive
  records for its three members (DOS time and date, extended timestamp);
  the members themselves, read back by Python's zipfile, are identical;
- the outcomes: each host's --json report of the same uploads (stored,
  refused signature, redirect, nothing listening, no archive), messages and
  codes in order, against the bundled receiver.

  compare_builds.py BUILD_DIR OTHER_BUILD_DIR SOURCE_DIR
"""
import io
import json
import os
import random
import socket
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from builds import qt_major, start_receiver  # noqa: E402

KEY_ID, SECRET = "compare-key", "compare-secret"
# 2026-12-01 10:00:00 UTC and one odd second later (DOS times have 2 s steps).
FIXED_TIMES = (1796119200, 1796119201)


def build_files(build):
    major = qt_major(build)
    suffix = "" if major == "5" else f"-qt{major}"
    return {"major": major,
            "cli": os.path.join(build, "tools", "cli", "logupload" + suffix),
            "library": os.path.join(build, "logupload", f"liblogupload{suffix}.so.1"),
            "dump": os.path.join(build, "tests", "qtversions", "meta_object_dump")}


def output(cmd, **kw):
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=120, **kw)
    if out.returncode != 0:
        sys.exit(f"{' '.join(cmd)} exited {out.returncode}\n{out.stdout}\n{out.stderr}")
    return out.stdout


def exported(library):
    """Type letter and demangled name of every defined dynamic symbol."""
    lines = output(["nm", "-DC", "--defined-only", library]).splitlines()
    return sorted(line.split(" ", 1)[1] for line in lines if " " in line)


def make_data_dir(data):
    """A data directory that crosses the packer's chunk boundaries, with the
    names and kinds of files users have, every time stamp fixed."""
    rng = random.Random(12)
    words = [b"connect", b"retry", b"render", b"frame", b"\xe6\x97\xa5\xe5\xbf\x97", b"cache", b"sync"]
    files = {
        "log/app.log": b"".join(b"2026-12-01 10:%02d:%02d INFO %s id=%d\n" % (i // 60 % 60, i % 60, rng.choice(words), i)
                                for i in range(90000)),
        "log/2026-11/app-2026-11-30.log": b"older line\n" * 20000,
        "log/empty.log": b"",
        "log/.hidden": b"kept",
        "log/更新日志.txt": "第一行\n".encode() * 100,
        "database/app.db": bytes(rng.getrandbits(8) for _ in range(300000)),
        "dump/crash.dmp": bytes(1 << 20) + bytes(rng.getrandbits(8) for _ in range(200000)) + bytes(1 << 19),
    }
    for rel, content in files.items():
        path = os.path.join(data, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    os.makedirs(os.path.join(data, "log", "empty folder"))
    for root, dirs, names in os.walk(data, topdown=False):
        for i, name in enumerate(names + dirs):
            os.utime(os.path.join(root, name), (FIXED_TIMES[i % 2],) * 2)


def packing_time_fields(data):
    """Byte ranges of an archive that hold when its entries were written."""
    ranges = []

    def timestamp_extras(start, length):
        pos = start
        while pos + 4 <= start + length:
            kind, size = struct.unpack_from("<HH", data, pos)
            if kind == 0x5455:
                ranges.append((pos + 4, pos + 4 + size))
            pos += 4 + size

    with zipfile.ZipFile(io.BytesIO(data)) as zf:
        infos, central = zf.infolist(), zf.start_dir
    for info in infos:
        local = info.header_offset
        ranges.append((local + 10, local + 14))
        name_length, extra_length = struct.unpack_from("<HH", data, local + 26)
        timestamp_extras(local + 30 + name_length, extra_length)
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, central + 28)
        ranges.append((central + 12, central + 16))
        timestamp_extras(central + 46 + name_length, extra_length)
        central += 46 + name_length + extra_length + comment_length
    return ranges


def compare_archives(first, second):
    if len(first) != len(second):
        return f"the archives are {len(first)} and {len(second)} bytes long"
    masked = set()
    for start, end in packing_time_fields(first):
        masked.update(range(start, end))
    if packing_time_fields(second) != packing_time_fields(first):
        return "the archives keep their time stamps in different places"
    differing = [i for i in range(len(first)) if first[i] != second[i] and i not in masked]
    if differing:
        return f"the archives differ at byte {differing[0]} ({len(differing)} bytes outside the time stamps)"
    with zipfile.ZipFile(io.BytesIO(first)) as a, zipfile.ZipFile(io.BytesIO(second)) as b:
        for name in a.namelist():
            if a.read(name) != b.read(name):
                return f"the member {name} differs"
    return None


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_cli(cli, xdg, args):
    """The host's --json report, with what differs from run to run left out."""
    env = dict(os.environ, XDG_DATA_HOME=xdg, LOGUPLOAD_ACCESS_KEY_SECRET=SECRET)
    out = subprocess.run([cli, "--org", "Compare", "--app", "Host", "--json"] + args, env=env,
                         capture_output=True, text=True, timeout=120)
    report = json.loads(out.stdout)
    for stage in ("pack", "upload"):
        if stage in report:
            for field in ("seconds", "url", "archive"):
                report[stage].pop(field, None)
            # The hint may name the tool, whose name differs by Qt.
            (report[stage].get("result") or {}).pop("hint", None)
    report.pop("dataDirectory", None)
    return out.returncode, report


def compare_outcomes(builds, source, work):
    xdg = os.path.join(work, "xdg")
    data = os.path.join(xdg, "Compare", "Host")
    make_data_dir(data)
    empty_xdg = os.path.join(work, "empty-xdg")
    os.makedirs(os.path.join(empty_xdg, "Compare", "Host"))
    problems = []
    archives = []
    receivers = [start_receiver(source, work, "store", KEY_ID, SECRET),
                 start_receiver(source, work, "redirecting", KEY_ID, SECRET, "--status", "307")]
    try:
        (_, port), (_, redirect_port) = receivers
        scenarios = {
            "pack": (xdg, ["pack"]),
            "stored": (xdg, ["upload", "--host", f"127.0.0.1:{port}", "--key-id", KEY_ID, "same/name.zip"]),
            "refused": (xdg, ["upload", "--host", f"127.0.0.1:{port}", "--key-id", "unknown", "x.zip"]),
            "redirect": (xdg, ["upload", "--host", f"127.0.0.1:{redirect_port}", "--key-id", KEY_ID, "x.zip"]),
            "nothing listening": (xdg, ["upload", "--host", f"127.0.0.1:{closed_port()}", "--key-id", KEY_ID,
                                        "x.zip"]),
            "no archive": (empty_xdg, ["upload", "--host", f"127.0.0.1:{port}", "--key-id", KEY_ID, "x.zip"]),
        }
        seen = {}
        for files in builds:
            for label, (home, args) in scenarios.items():
                seen.setdefault(label, []).append(run_cli(files["cli"], home, args))
                if label == "pack":
                    with open(os.path.join(data, "log_upload.zip"), "rb") as f:
                        archives.append(f.read())
                if label == "stored":
                    with open(os.path.join(work, "store", "same", "name.zip"), "rb") as f:
                        if f.read() != archives[-1]:
                            problems.append(f"Qt {files['major']}: the stored object is not the archive")
        for label, (first, second) in seen.items():
            if first != second:
                problems.append(f"{label}: Qt {builds[0]['major']} gave {first}, Qt {builds[1]['major']} {second}")
        if seen["stored"][0][1].get("ok") is not True:
            problems.append(f"stored: the upload failed: {seen['stored'][0]}")
    finally:
        for receiver, _ in receivers:
            receiver.kill()
            receiver.wait()
    difference = compare_archives(*archives)
    if difference:
        problems.append(difference)
    return problems


def main(build, other, source):
    builds = [build_files(other), build_files(build)]
    if builds[0]["major"] == builds[1]["major"]:
        sys.exit(f"both builds are against Qt {builds[0]['major']}")
    problems = []
    symbols = [exported(files["library"]) for files in builds]
    if symbols[0] != symbols[1]:
        problems.append(f"the libraries export different symbols:\n{symbols[0]}\n{symbols[1]}")
    dumps = [output([files["dump"]]) for files in builds]
    if dumps[0] != dumps[1]:
        problems.append(f"the meta-objects differ:\n{dumps[0]}\n{dumps[1]}")
    with tempfile.TemporaryDirectory() as work:
        problems += compare_outcomes(builds, source, work)
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main(*sys.argv[1:])
