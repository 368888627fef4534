#!/usr/bin/env python3
"""Peak memory of ZipLogs against the number of entries and the depth of the tree.

  entry_memory.py --host PACKING_HOST [--work DIR] [--threads N] [--regenerate]

Builds data directories of empty files, so that what grows is the
bookkeeping alone, and packs each with packing_host (BREVAK_THREADS=N,
default 1), reading the peak resident memory of the host process from
os.wait4:

  flat-N     N files in log/, each named by 208 bytes (eight digits and 200 x)
  spread     200,000 such files, 1,000 in each of 200 folders
  chain-D    a chain of D folders named "a", one file at the bottom

Prints each peak, and over the data directory with no entries the bytes per
entry (per level for the chains). Data goes to DIR (default
$TMPDIR/logupload-entry-bench), reused by later runs unless --regenerate.
It reports only; it asserts nothing.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

NAME_FILL = b"x" * 200
FLAT_COUNTS = (0, 50000, 100000, 200000)
SPREAD = (200, 1000)
CHAIN_DEPTHS = (1000, 16000)


def make_data_dir(path, make_log):
    """A data directory at path (…/xdg/Org/App) with a database and the log
    folder that make_log fills through a descriptor of it."""
    app = os.path.join(path, "xdg", "Org", "App")
    os.makedirs(os.path.join(app, "database"))
    os.makedirs(os.path.join(app, "log"))
    with open(os.path.join(app, "database", "app.db"), "wb") as f:
        f.write(b"database\n")
    fd = os.open(os.path.join(app, "log"), os.O_RDONLY | os.O_DIRECTORY)
    try:
        make_log(fd)
    finally:
        os.close(fd)
    return app


def empty_files(fd, first, count):
    for i in range(first, first + count):
        os.close(os.open(b"%08d" % i + NAME_FILL, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd))


def flat(count):
    return lambda fd: empty_files(fd, 0, count)


def spread(fd):
    folders, each = SPREAD
    for n in range(folders):
        name = b"d%03d" % n
        os.mkdir(name, dir_fd=fd)
        sub = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        try:
            empty_files(sub, n * each, each)
        finally:
            os.close(sub)


def chain(depth):
    def make(fd):
        fd = os.dup(fd)
        for _ in range(depth):
            os.mkdir("a", dir_fd=fd)
            below = os.open("a", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = below
        os.close(os.open("bottom.log", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd))
        os.close(fd)
    return make


def remove_tree(path):
    """Removes a tree of any depth, changing into each folder in turn."""
    if not os.path.lexists(path):
        return
    home = os.open(".", os.O_RDONLY)
    try:
        os.chdir(path)
        below = []
        while True:
            names = os.listdir(".")
            sub = next((n for n in names if os.path.isdir(n) and not os.path.islink(n)), None)
            if sub is not None:
                os.chdir(sub)
                below.append(sub)
                continue
            for name in names:
                os.unlink(name)
            if not below:
                break
            os.chdir("..")
            os.rmdir(below.pop())
    finally:
        os.fchdir(home)
        os.close(home)
    os.rmdir(path)


def peak_of(host, app, threads):
    """The host's peak resident memory in bytes, as wait4 reports it, and
    its wall time."""
    for name in ("log.zip", "database.zip", "dump.zip", "log_upload.zip"):
        try:
            os.unlink(os.path.join(app, name))
        except FileNotFoundError:
            pass
    env = dict(os.environ, BREVAK_THREADS=str(threads))
    start = time.monotonic()
    child = subprocess.Popen([host, app], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = child.stdout.read()
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = 0  # reaped here: Popen must not wait for it again
    seconds = time.monotonic() - start
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        sys.exit(f"packing_host failed on {app}: {out.decode()} {err.decode()}")
    return usage.ru_maxrss * 1024, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", required=True)
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "logupload-entry-bench"))
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--regenerate", action="store_true")
    args = parser.parse_args()
    host = os.path.abspath(args.host)

    cases = [(f"flat-{n}", n, "entry", flat(n)) for n in FLAT_COUNTS]
    cases.append(("spread", SPREAD[0] * SPREAD[1], "entry", spread))
    cases += [(f"chain-{d}", d, "level", chain(d)) for d in CHAIN_DEPTHS]

    os.makedirs(args.work, exist_ok=True)
    print(f"packing_host {host}, BREVAK_THREADS={args.threads}, load {os.getloadavg()[0]:.1f}")
    print(f"{'data':<12} {'count':>8} {'peak MiB':>9} {'seconds':>8} {'bytes each':>11}")
    base = None
    for label, count, unit, make_log in cases:
        path = os.path.join(args.work, label)
        if args.regenerate:
            remove_tree(path)
        if not os.path.exists(path):
            make_data_dir(path, make_log)
        app = os.path.join(path, "xdg", "Org", "App")
        peak, seconds = peak_of(host, app, args.threads)
        if base is None:
            base = peak
        each = f"{(peak - base) / count:.0f} /{unit}" if count else "-"
        print(f"{label:<12} {count:>8} {peak / 2**20:>9.1f} {seconds:>8.2f} {each:>11}")
    print(f"load {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
