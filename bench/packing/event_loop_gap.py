#!/usr/bin/env python3
"""How long the GUI thread's event loop goes without running while ZipLogs packs.

    event_loop_gap.py --host PACKING_HOST [--size MiB] [--repeat N] [--work DIR]

Packs the generated benchmark data directory (make_data_dir.py through
run_bench.py's cache; 1 GiB by default) with packing_host in its two event
loop modes: ZipLogs called on the main thread from its event loop, as a host
that calls it on the GUI thread does, and through QtConcurrent::run with a
QFutureWatcher, as the LogUpload example in docs/using.md does. Each on
all cores and on 2 threads (BREVAK_THREADS=2), --repeat (3) times after one
untimed run, the modes taking turns. packing_host measures the longest time between two
ticks of a 1 ms timer on the main thread. Prints, per mode and thread count,
ZipLogs's time and the longest gap (median and largest of the runs), the
target (at most 50 ms through QtConcurrent::run), the load average before
and after (on a shared machine), and reads the last archive back as the
tests do. It reports only; the exit status says whether every run packed
and the archive passed.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys

from run_bench import DEFAULT_SEED, DEFAULT_WORK, check_archive, generated_data_dir, say

MODES = (("gui", "on the GUI thread"), ("concurrent", "QtConcurrent::run"))
TARGET_MS = 50.0


def workers(threads, cores):
    return str(threads) if threads else f"{cores} (all)"


def pack(host, data_dir, mode, threads):
    """(ZipLogs ms, longest gap ms) of one run, or None when it failed."""
    for name in ("log_upload.zip", "log.zip", "database.zip", "dump.zip"):
        path = os.path.join(data_dir, name)
        if os.path.exists(path):
            os.remove(path)
    env = dict(os.environ)
    if threads:
        env["BREVAK_THREADS"] = str(threads)
    os.sync()
    r = subprocess.run([host, data_dir, mode], env=env, capture_output=True, text=True)
    packed = re.search(r"^ZipLogs true ([0-9.]+) ms", r.stdout, re.M)
    gap = re.search(r"^longest event-loop gap ([0-9.]+) ms", r.stdout, re.M)
    if r.returncode != 0 or not packed or not gap:
        sys.stderr.write(r.stdout + r.stderr)
        return None
    return float(packed.group(1)), float(gap.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="the packing_host binary")
    parser.add_argument("--size", type=float, default=1024, help="data directory size in MiB (default 1024)")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--repeat", type=int, default=3, help="timed runs per mode and thread count (default 3)")
    parser.add_argument("--work", default=DEFAULT_WORK, help="where data and archives go (default: %(default)s)")
    parser.add_argument("--regenerate", action="store_true", help="generate the data directory afresh")
    parser.add_argument("--libzip-check", help="the libzip_check program of the build (default: LIBZIP_CHECK)")
    settings = parser.parse_args()
    host = os.path.abspath(settings.host)
    cores = len(os.sched_getaffinity(0))

    os.makedirs(settings.work, exist_ok=True)
    data_dir = generated_data_dir(settings.work, settings.size, settings.seed, settings.regenerate)
    load_before = os.getloadavg()[0]
    results, ok = {}, True
    for threads in (0, 2):
        for mode, _ in MODES:
            ok = pack(host, data_dir, mode, threads) is not None and ok  # warm-up
        for i in range(settings.repeat):
            for mode, label in MODES:
                run = pack(host, data_dir, mode, threads)
                ok = run is not None and ok
                if run:
                    results.setdefault((mode, threads), []).append(run)
                    say(f"run {i + 1}/{settings.repeat}: {label:<18} {workers(threads, cores):>8} threads: "
                        f"ZipLogs {run[0]:8.1f} ms, longest gap {run[1]:8.1f} ms")
    load_after = os.getloadavg()[0]

    say()
    say(f"{settings.size:.0f} MiB data directory {data_dir}, {cores} cores, {settings.repeat} timed run(s) each; "
        f"load average (1 min) {load_before:.1f} before, {load_after:.1f} after")
    head = f"{'ZipLogs called':<20}{'threads':>10}{'ZipLogs ms':>12}{'gap ms':>10}{'gap max ms':>12}"
    say(head)
    say("-" * len(head))
    for threads in (0, 2):
        for mode, label in MODES:
            runs = results.get((mode, threads), [])
            if not runs:
                continue
            say(f"{label:<20}{workers(threads, cores):>10}{statistics.median(r[0] for r in runs):>12.1f}"
                f"{statistics.median(r[1] for r in runs):>10.1f}{max(r[1] for r in runs):>12.1f}")
    say()
    say("gap ms: the longest time between two ticks of a 1 ms timer on the main thread, median of the "
        "runs; gap max ms: the largest of them.")
    say("target (reported only):")
    for threads in (0, 2):
        runs = results.get(("concurrent", threads), [])
        if runs:
            worst = max(r[1] for r in runs)
            say(f"  through QtConcurrent::run, {workers(threads, cores)} threads: longest gap {worst:.1f} ms "
                f"(<= {TARGET_MS:.0f} ms)  {'met' if worst <= TARGET_MS else 'MISSED'}")
    if not check_archive(data_dir, settings.libzip_check):
        ok = False
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
