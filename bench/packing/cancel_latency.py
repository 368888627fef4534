#!/usr/bin/env python3
"""How soon ZipDirArchives returns once cancelled, and what the walk that
counts the total costs.

    cancel_latency.py --host CONTROL_HOST [--repeat N] [--work DIR] [--size MiB]
                      [--skip-prewalk] [--regenerate] [--libzip-check PATH]

Cancel latency: control_host packs a 1 GiB data directory (--size) as
logupload does, through a BrevakControl, and another thread cancels it at a
few points: at the first report (the folders walked, nothing read yet),
once 10 %, 50 % and 90 % of the bytes are read, and at the last piece read
(the writes of the last entry still to come). The figure is the time from
the moment cancel() is called to the call's return. Two data directories:
the generated one of the other benchmarks (make_data_dir.py through
run_bench.py's cache: logs, databases, dumps; its archive is about a third
of it) and one of random bytes, whose archive is as large as the data.
Each on 2 threads (BREVAK_THREADS=2) and on brevak's default (a worker for
each of the machine's cores, also under taskset), --repeat (3) times
after one uncancelled run, which gives the whole call's time and whose
archive is read back as the tests read theirs. Every cancelled run must
fail with Cancelled and leave the earlier archive, the data directory's
names, the host's descriptors and threads as they were. The target, at
most 200 ms from cancel() to the return in every run, is printed met or
MISSED; it is not a test.

Pre-walk: 200,000 small files (150 to 250 bytes) in log/, all in one
folder ("flat") or in 200 folders of 1,000 ("spread"), packed with a
control (its first report comes once the walk is done: prewalk_ms) and
without one, taking turns, --repeat times each; then cancelled halfway
through that walk.

Data goes to DIR (default $TMPDIR/logupload-packing-bench, the other
benchmarks' cache), reused by later runs unless --regenerate. Run it under
`taskset -c 0,1` for a 2-core machine. It reports only; the exit status says
whether every run behaved (failed as it should, left nothing) and the
archives passed.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

from run_bench import DEFAULT_SEED, DEFAULT_WORK, MIB, check_archive, generated_data_dir, say

TARGET_MS = 200.0
CANCELLED = 1  # BrevakControl::Cancelled
POINTS = (("first report", "0"), ("10 % read", "0.1"), ("50 % read", "0.5"), ("90 % read", "0.9"),
          ("last piece read", "1"))
EARLIER = b"an earlier archive, which a cancelled call must leave as it was\n" * 64
SMALL_FILES = 200_000


def random_data_dir(work, size, regenerate):
    """A data directory of random bytes: nothing in it compresses."""
    root = os.path.join(work, f"random-{size:g}MiB")
    data_dir = os.path.join(root, "LogUploadBench", "packing")
    complete = os.path.join(root, "complete")
    if regenerate or not os.path.exists(complete):
        shutil.rmtree(root, ignore_errors=True)
        say(f"writing {size:g} MiB of random bytes in {data_dir}")
        rng = random.Random(DEFAULT_SEED)
        for folder, share, files in (("log", 0.40, 8), ("database", 0.35, 2), ("dump", 0.25, 5)):
            os.makedirs(os.path.join(data_dir, folder))
            each = int(size * MIB * share / files)
            for i in range(files):
                with open(os.path.join(data_dir, folder, f"{folder}-{i}.bin"), "wb") as f:
                    for left in range(each, 0, -MIB):
                        f.write(rng.randbytes(min(left, MIB)))
        open(complete, "w").close()
    return data_dir


def small_files_dir(work, layout, regenerate):
    """log/ with 200,000 small files, flat or in 200 folders; a small database/."""
    root = os.path.join(work, f"small-{layout}-{SMALL_FILES}")
    data_dir = os.path.join(root, "LogUploadBench", "packing")
    complete = os.path.join(root, "complete")
    if regenerate or not os.path.exists(complete):
        shutil.rmtree(root, ignore_errors=True)
        say(f"writing {SMALL_FILES:,} small files ({layout}) in {data_dir}")
        rng = random.Random(DEFAULT_SEED)
        os.makedirs(os.path.join(data_dir, "database"))
        with open(os.path.join(data_dir, "database", "app.db"), "wb") as f:
            f.write(b"database\n" * 1000)
        folders = 1 if layout == "flat" else 200
        for n in range(folders):
            folder = os.path.join(data_dir, "log", "" if folders == 1 else f"d{n:03d}")
            os.makedirs(folder, exist_ok=True)
            for i in range(SMALL_FILES // folders):
                line = f"2026-12-22 10:{i % 60:02d}:{n % 60:02d} [INFO] session {i} of folder {n} "
                with open(os.path.join(folder, f"{i:06d}.log"), "w") as f:
                    f.write((line * 4)[:rng.randrange(150, 251)])
        open(complete, "w").close()
    return data_dir


def names(data_dir):
    return sorted(os.listdir(data_dir))


def run_host(host, data_dir, threads, args):
    """One call of control_host: its key-value lines, or None when it failed to run."""
    env = dict(os.environ)
    env.pop("BREVAK_THREADS", None)
    if threads:
        env["BREVAK_THREADS"] = str(threads)
    r = subprocess.run([host, data_dir, *args], env=env, capture_output=True, text=True)
    if r.returncode != 0:
        sys.stderr.write(f"control_host exited {r.returncode}: {r.stdout}{r.stderr}")
        return None
    return dict(line.split(" ", 1) for line in r.stdout.splitlines() if " " in line)


def left_alone(out):
    """Whether the host ended the call with the descriptors and threads it began with."""
    return out["fds_before"] == out["fds_after"] and out["threads_before"] == out["threads_after"]


def cancelled_run(host, data_dir, threads, args):
    """The latency of one cancelled call in ms, or None when it misbehaved."""
    target = os.path.join(data_dir, "log_upload.zip")
    with open(target, "wb") as f:
        f.write(EARLIER)
    before = names(data_dir)
    out = run_host(host, data_dir, threads, args)
    problems = []
    if out is None:
        return None
    if out.get("result") != "false" or int(out.get("error", -1)) != CANCELLED:
        problems.append(f"result {out.get('result')}, error {out.get('error')} (want false, {CANCELLED})")
    if "cancel_to_return_ms" not in out:
        problems.append("never cancelled")
    with open(target, "rb") as f:
        if f.read() != EARLIER:
            problems.append("the earlier archive changed")
    if names(data_dir) != before:
        problems.append(f"names {names(data_dir)}, before {before}")
    if not left_alone(out):
        problems.append(f"descriptors {out['fds_before']} -> {out['fds_after']}, "
                        f"threads {out['threads_before']} -> {out['threads_after']}")
    if problems:
        say(f"  MISBEHAVED ({' '.join(args)}): {'; '.join(problems)}")
        return None
    return float(out["cancel_to_return_ms"])


def whole_run(host, data_dir, threads, libzip_check):
    """The uncancelled call's time in ms and the archive's size, or None."""
    out = run_host(host, data_dir, threads, [])
    if out is None or out.get("result") != "true" or not left_alone(out):
        say(f"  uncancelled call failed: {out}")
        return None
    if not check_archive(data_dir, libzip_check):
        return None
    return float(out["call_ms"]), os.path.getsize(os.path.join(data_dir, "log_upload.zip"))


def workers(threads):
    """BREVAK_THREADS, or what brevak takes without it: every core the machine
    has (std::thread::hardware_concurrency), whatever taskset allows."""
    return str(threads) if threads else f"{os.cpu_count()} (default)"


def cancel_section(settings, host):
    ok = True
    sets = (("generated", generated_data_dir(settings.work, settings.size, DEFAULT_SEED, settings.regenerate)),
            ("random", random_data_dir(settings.work, settings.size, settings.regenerate)))
    rows = []
    for label, data_dir in sets:
        for threads in (2, 0):
            whole = whole_run(host, data_dir, threads, settings.libzip_check)
            ok = whole is not None and ok
            say(f"{label}, {workers(threads)} threads: whole call "
                + (f"{whole[0]:.0f} ms, archive {whole[1] / 1e6:.1f} MB" if whole else "FAILED"))
            latencies = {point: [] for _, point in POINTS}
            for i in range(settings.repeat):
                for name, point in POINTS:
                    ms = cancelled_run(host, data_dir, threads, ["--cancel-at", point])
                    ok = ms is not None and ok
                    if ms is not None:
                        latencies[point].append(ms)
                        say(f"  run {i + 1}/{settings.repeat}: cancelled at {name:<16} {ms:8.1f} ms")
            for name, point in POINTS:
                rows.append((label, workers(threads), name, latencies[point]))
            os.remove(os.path.join(data_dir, "log_upload.zip"))
    say()
    head = f"{'data':<10}{'threads':>13}  {'cancelled at':<17}{'median ms':>10}{'max ms':>9}  target"
    say(head)
    say("-" * len(head))
    for label, threads, name, runs in rows:
        if not runs:
            say(f"{label:<10}{threads:>13}  {name:<17}{'-':>10}{'-':>9}  MISSED (no run)")
            continue
        worst = max(runs)
        verdict = "met" if worst <= TARGET_MS else "MISSED"
        say(f"{label:<10}{threads:>13}  {name:<17}{statistics.median(runs):>10.1f}{worst:>9.1f}  "
            f"{verdict} (<= {TARGET_MS:.0f} ms)")
    return ok


def prewalk_section(settings, host):
    ok = True
    say()
    head = (f"{'200,000 files':<14}{'prewalk ms':>11}{'with ms':>9}{'without ms':>11}{'difference':>11}"
            f"{'cancel ms':>10}")
    lines = []
    for layout in ("flat", "spread"):
        data_dir = small_files_dir(settings.work, layout, settings.regenerate)
        runs = {"prewalk": [], "with": [], "without": []}
        for i in range(settings.repeat + 1):  # the first untimed, for the page cache
            out_with = run_host(host, data_dir, 0, [])
            out_without = run_host(host, data_dir, 0, ["--no-control"])
            if not out_with or not out_without or out_with.get("result") != "true" \
                    or out_without.get("result") != "true":
                say(f"  {layout}: a call failed: {out_with} {out_without}")
                ok = False
                continue
            if i == 0:
                continue
            runs["prewalk"].append(float(out_with["prewalk_ms"]))
            runs["with"].append(float(out_with["call_ms"]))
            runs["without"].append(float(out_without["call_ms"]))
            say(f"  run {i}/{settings.repeat} {layout}: walk {runs['prewalk'][-1]:.1f} ms, "
                f"with a control {runs['with'][-1]:.1f} ms, without {runs['without'][-1]:.1f} ms")
        if not runs["prewalk"]:
            continue
        prewalk = statistics.median(runs["prewalk"])
        cancels = []
        for _ in range(settings.repeat):
            ms = cancelled_run(host, data_dir, 0, ["--cancel-after", f"{prewalk / 2:.3f}"])
            ok = ms is not None and ok
            if ms is not None:
                cancels.append(ms)
        os.remove(os.path.join(data_dir, "log_upload.zip"))
        with_ms, without_ms = statistics.median(runs["with"]), statistics.median(runs["without"])
        lines.append(f"{layout:<14}{prewalk:>11.1f}{with_ms:>9.1f}{without_ms:>11.1f}{with_ms - without_ms:>11.1f}"
                     + (f"{max(cancels):>10.1f}" if cancels else f"{'-':>10}"))
    say()
    say(f"pre-walk, {workers(0)} threads, median of {settings.repeat} (cancel: the largest, cancelled "
        f"halfway through the walk):")
    say(head)
    say("-" * len(head))
    for line in lines:
        say(line)
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="the control_host binary")
    parser.add_argument("--size", type=float, default=1024, help="data directory size in MiB (default 1024)")
    parser.add_argument("--repeat", type=int, default=3, help="runs per point and thread count (default 3)")
    parser.add_argument("--work", default=DEFAULT_WORK, help="where data and archives go (default: %(default)s)")
    parser.add_argument("--skip-prewalk", action="store_true", help="leave out the 200,000 small files")
    parser.add_argument("--regenerate", action="store_true", help="write the data directories afresh")
    parser.add_argument("--libzip-check", help="the libzip_check program of the build (default: LIBZIP_CHECK)")
    settings = parser.parse_args()
    host = os.path.abspath(settings.host)
    cores = len(os.sched_getaffinity(0))
    os.makedirs(settings.work, exist_ok=True)
    load_before = os.getloadavg()[0]
    start = time.perf_counter()
    ok = cancel_section(settings, host)
    if not settings.skip_prewalk:
        ok = prewalk_section(settings, host) and ok
    say()
    say(f"{cores} cores; load average (1 min) {load_before:.1f} before, {os.getloadavg()[0]:.1f} after; "
        f"{time.perf_counter() - start:.0f} s")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
