#!/usr/bin/env python3
"""Times ZipLogs beside zip -r -6, 7-Zip and tar | pigz on the same data directory.

    run_bench.py --host PACKING_HOST [--size MB] [--repeat N] [--threads N]
                 [--tools ziplogs,zip,7z,pigz] [--limits] [--compare OTHER_HOST] [--gib]
                 [--scaling PNG] [--work DIR] [--regenerate]

Generates (or reuses) a data directory with make_data_dir.py, runs every tool
once untimed so that all of them find the input in the page cache, then runs
each tool --repeat times in turn, with os.sync() before every run so that no
run pays for the previous one's write-back. Prints, per tool, the median and
the shortest wall time, CPU time, input MB/s, output size, compression ratio
and peak memory (ru_maxrss of the child from os.wait4), and each figure
divided by ZipLogs's; then the targets with the measured values, on the
median and on the shortest times (the shortest is the least disturbed by
other load on a shared machine). It only reports; the exit status says
nothing about the targets.

--limits adds, to the same rounds, ZipLogs on 1 and on 2 threads and
libdeflate-gzip -6 over each file whole, one file after the other (the
encoder alone, as deflate_levels.py runs it, but on one core at a time as
ZipLogs's 1-thread run is, so that the two share the machine alike: run
side by side, as deflate_levels.py runs them, other load on the machine
slows them more than it does a single thread), and reports ZipLogs
against the limits these set: on all cores a wall time of at most
1.25 x (1-thread wall / cores) + 0.1 s (80 % parallel efficiency, with
0.1 s for what can't be spread), on 2 threads at least 90 % efficiency
(1-thread wall / (2 x 2-thread wall)), and on 1 thread at most 1.10 times
the CPU time of libdeflate-gzip -6 (libdeflate-tools).

--compare OTHER_HOST adds another build's packing_host (an earlier commit's,
say) to the same rounds, on all cores and, with --limits, on 1 and 2
threads, so that both are measured under the same load.

--gib packs a 1 GiB directory with ZipLogs alone (unless --tools says more)
and compares its peak memory with the bound of 64 MiB + 4 MiB per worker.

--scaling PNG then runs ZipLogs, tar | pigz -6 and 7-Zip again at 1, 2, 4, ...
threads up to the cores (--repeat rounds each, the tools taking turns),
checks that the folder archives in log_upload.zip are the same byte for byte
at every count, and
draws throughput against threads beside the archive sizes into PNG with
plot_scaling.py (matplotlib: Debian's python3-matplotlib, run by this Python
or /usr/bin/python3), with the limit that ZipLogs's own 1-thread time sets
(that time over the threads) and the all-cores target drawn at every count.

The last log_upload.zip is then read back as the tests read theirs
(tests/common/zipcheck.py: unzip -t, 7z t, libzip's consistency check, and
its contents against the folders by Python's zipfile); the libzip checker is
the build's libzip_check (--libzip-check, or LIBZIP_CHECK). A refused
archive makes the exit status 1.
"""

import argparse
import datetime
import copy
import hashlib
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "make_data_dir.py")
PLOTTER = os.path.join(HERE, "plot_scaling.py")
ZIPCHECK = os.path.join(HERE, "..", "..", "tests", "common", "zipcheck.py")
FOLDERS = ("log", "database", "dump")
# Shared with deflate_levels.py, which must measure the same data directory.
DEFAULT_SEED = 20261222
DEFAULT_WORK = os.path.join(tempfile.gettempdir(), "logupload-packing-bench")
MB = 1e6
MIB = 1024 * 1024
# Qt derives the data directory as XDG_DATA_HOME/organization/application.
ORGANIZATION, APPLICATION = "LogUploadBench", "packing"
ZIPLOGS_FILES = ("log_upload.zip", "log.zip", "database.zip", "dump.zip")
# ZipLogs's archive over zip -r -6's before the packing ran at the cores'
# limit (0.99202 on the default 300 MiB, 0.99173 on 1 GiB): it must not grow.
SIZE_VS_ZIP = 0.9921


def say(text=""):
    print(text, flush=True)


def folder_bytes(path):
    total = 0
    for root, _, files in os.walk(path):
        total += sum(os.lstat(os.path.join(root, f)).st_size for f in files)
    return total


def generated_data_dir(work, size, seed, regenerate):
    """The data directory for this size and seed, made once and then reused."""
    with open(GENERATOR, "rb") as f:
        version = hashlib.sha256(f.read()).hexdigest()[:10]
    root = os.path.join(work, f"data-{size:g}MiB-seed{seed}-{version}")
    data_dir = os.path.join(root, ORGANIZATION, APPLICATION)
    complete = os.path.join(root, "complete")
    if regenerate or not os.path.exists(complete):
        shutil.rmtree(root, ignore_errors=True)
        say(f"generating {size:g} MiB in {data_dir}")
        start = time.perf_counter()
        subprocess.run([sys.executable, GENERATOR, data_dir, "--size", str(size), "--seed", str(seed)],
                       check=True)
        say(f"generated in {time.perf_counter() - start:.1f} s")
        open(complete, "w").close()
    return data_dir


class Run:
    def __init__(self, wall, cpu, peaks, codes, stdout):
        self.wall, self.cpu, self.peaks, self.codes, self.stdout = wall, cpu, peaks, codes, stdout


def run_pipeline(commands, cwd, env, final_stdout):
    """Runs commands connected by pipes; wall time and each child's ru_maxrss."""
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        procs, previous = [], None
        for i, command in enumerate(commands):
            last = i == len(commands) - 1
            procs.append(subprocess.Popen(command, cwd=cwd, env=env,
                                          stdin=previous.stdout if previous else subprocess.DEVNULL,
                                          stdout=final_stdout if last else subprocess.PIPE,
                                          stderr=errors))
            if previous:
                previous.stdout.close()
            previous = procs[-1]
        peaks, codes, cpu = [], [], 0.0
        for proc in procs:
            _, status, usage = os.wait4(proc.pid, 0)
            proc.returncode = os.waitstatus_to_exitcode(status)
            codes.append(proc.returncode)
            peaks.append(usage.ru_maxrss * 1024)  # KiB on Linux
            cpu += usage.ru_utime + usage.ru_stime
        wall = time.perf_counter() - start
        if any(codes):
            errors.seek(0)
            sys.stderr.write(errors.read().decode(errors="replace"))
    return Run(wall, cpu, peaks, codes, None)


class Tool:
    """One packer: how to run it on the data directory and where its archive lands."""

    def __init__(self, key, label, memory_note=""):
        self.key, self.label, self.memory_note = key, label, memory_note
        self.runs = []
        self.output_bytes = 0
        self.remark = ""

    def run(self, data_dir, out_dir, settings):
        raise NotImplementedError

    def median_wall(self):
        return statistics.median(r.wall for r in self.runs)

    def best_wall(self):
        return min(r.wall for r in self.runs)

    def median_cpu(self):
        return statistics.median(r.cpu for r in self.runs)

    def peak(self):
        return max(sum(r.peaks) for r in self.runs)


class ZipLogsTool(Tool):
    def __init__(self, key, label, threads=None, other=False):
        super().__init__(key, label)
        self.threads = threads  # fixed, or those of the settings
        self.other = other      # the host of --compare

    def run(self, data_dir, out_dir, settings):
        for name in ZIPLOGS_FILES:
            if os.path.exists(os.path.join(data_dir, name)):
                os.remove(os.path.join(data_dir, name))
        env = dict(os.environ)
        threads = self.threads or settings.threads
        if threads:
            env["BREVAK_THREADS"] = str(threads)
        with tempfile.TemporaryFile() as out:
            run = run_pipeline([[settings.compare if self.other else settings.host, data_dir]], data_dir, env, out)
            out.seek(0)
            run.stdout = out.read().decode(errors="replace").strip()
        archive = os.path.join(data_dir, "log_upload.zip")
        self.output_bytes = os.path.getsize(archive) if os.path.exists(archive) else 0
        self.remark = run.stdout or f"exit {run.codes[0]}, no output"
        return run


class CommandTool(Tool):
    def __init__(self, key, label, archive, commands, memory_note=""):
        super().__init__(key, label, memory_note)
        self.archive, self.commands = archive, commands

    def run(self, data_dir, out_dir, settings):
        archive = os.path.join(out_dir, self.archive)
        if os.path.exists(archive):
            os.remove(archive)  # zip and 7z would update an existing archive
        commands = self.commands(archive, settings)
        if len(commands) > 1:
            with open(archive, "wb") as out:
                run = run_pipeline(commands, data_dir, None, out)
        else:
            run = run_pipeline(commands, data_dir, None, subprocess.DEVNULL)
        self.output_bytes = os.path.getsize(archive) if os.path.exists(archive) else 0
        if any(run.codes):
            self.remark = f"exit status {run.codes}"
        return run


class LibdeflateTool(Tool):
    """libdeflate-gzip -6 over each file whole, one at a time: the encoder's own time."""

    def run(self, data_dir, out_dir, settings):
        import deflate_levels  # it imports this module: not at the top
        files = [path for path in deflate_levels.input_files(data_dir) if os.path.getsize(path) > 0]
        start = time.perf_counter()
        self.output_bytes, cpu = deflate_levels.measure(files, lambda path: deflate_levels.compressed_size(
            ["libdeflate-gzip", "-6", "-c", path]) - deflate_levels.GZIP_HEADER_AND_TRAILER, workers=1)
        return Run(time.perf_counter() - start, cpu, [0], [0], None)


def make_tools(settings):
    threads = settings.threads
    return {
        # The other build goes first in each round: the archive checked at
        # the end is then this build's.
        "other": ZipLogsTool("other", "other ZipLogs", other=True),
        "other1": ZipLogsTool("other1", "other, 1 thread", threads=1, other=True),
        "other2": ZipLogsTool("other2", "other, 2 threads", threads=2, other=True),
        "ziplogs": ZipLogsTool("ziplogs", "ZipLogs"),
        "ziplogs1": ZipLogsTool("ziplogs1", "ZipLogs 1 thread", threads=1),
        "ziplogs2": ZipLogsTool("ziplogs2", "ZipLogs 2 threads", threads=2),
        "libdeflate": LibdeflateTool("libdeflate", "libdeflate -6", memory_note="not measured (a process per file)"),
        "zip": CommandTool("zip", "zip -r -6", "zip.zip",
                           lambda a, s: [["zip", "-r", "-6", "-q", a, *FOLDERS]]),
        "7z": CommandTool("7z", "7z -tzip -mx=5", "7z.zip",
                          lambda a, s: [["7z", "a", "-tzip", "-mx=5", f"-mmt={threads or 'on'}",
                                         "-bd", "-bso0", "-bsp0", a, *FOLDERS]]),
        "pigz": CommandTool("pigz", "tar | pigz -6", "pigz.tar.gz",
                            lambda a, s: [["tar", "-cf", "-", *FOLDERS],
                                          ["pigz", "-6", *(["-p", str(threads)] if threads else [])]],
                            memory_note="the sum of tar's and pigz's peaks (they run at the same time)"),
    }


def version_line(command, marker):
    """The first line of a program's banner that holds marker."""
    result = subprocess.run(command, capture_output=True, text=True)
    lines = [l.strip() for l in (result.stdout + result.stderr).splitlines() if marker in l]
    return lines[0] if lines else "?"


def baseline_peak(host, work):
    """Peak memory of the host on three empty folders: Qt, the libraries, no data."""
    empty = os.path.join(work, "empty", ORGANIZATION, APPLICATION)
    for folder in FOLDERS:
        os.makedirs(os.path.join(empty, folder), exist_ok=True)
    run = run_pipeline([[host, empty]], empty, None, subprocess.DEVNULL)
    return run.peaks[0]


def mark(ok):
    return "met" if ok else "MISSED"


def report(tools, settings, data_dir, sizes, workers, baseline):
    total = sum(sizes.values())
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    say()
    say(f"packing benchmark, {now}, {settings.cores} cores, {platform.node()}, "
        f"Linux {platform.release()}")
    say(f"input: {total / MB:.1f} MB (" + ", ".join(f"{k} {v / MB:.1f}" for k, v in sizes.items())
        + f") in {data_dir}")
    say(f"each tool ran once untimed (warm page cache), then {settings.repeat} timed run(s); "
        f"wall s is the median, best s the shortest; peak memory is the largest of the timed runs")
    say(f"load average (1 min) before the runs {settings.load_before:.1f}, after {os.getloadavg()[0]:.1f}")
    say(f"threads: {settings.threads or 'all cores'} (ZipLogs workers counted for the bound: {workers})")
    say()
    zl = tools.get("ziplogs")
    head = f"{'tool':<16}{'wall s':>8}{'best s':>8}{'cpu s':>8}{'MB/s':>9}{'output MB':>11}{'ratio':>7}{'peak MiB':>10}"
    if zl:
        head += f"  |{'time/ZL':>8}{'size/ZL':>9}{'mem/ZL':>8}"
    say(head)
    say("-" * len(head))
    for tool in tools.values():
        wall, peak = tool.median_wall(), tool.peak()
        line = (f"{tool.label:<16}{wall:>8.2f}{tool.best_wall():>8.2f}{tool.median_cpu():>8.2f}{total / MB / wall:>9.1f}{tool.output_bytes / MB:>11.2f}"
                f"{total / max(tool.output_bytes, 1):>7.2f}{peak / MIB:>10.1f}")
        if zl:
            line += (f"  |{wall / zl.median_wall():>8.2f}{tool.output_bytes / max(zl.output_bytes, 1):>9.4f}"
                     f"{peak / zl.peak():>8.2f}")
        say(line)
    say()
    say("MB = 10^6 bytes, MiB = 2^20 bytes; cpu s = user + system time of the child(ren); "
        "ratio = input / output; x/ZL = the tool's figure over ZipLogs's.")
    for tool in tools.values():
        if tool.memory_note:
            say(f"{tool.label}: peak memory: {tool.memory_note}.")
        if tool.remark and not isinstance(tool, ZipLogsTool):
            say(f"{tool.label}: {tool.remark}")
    if zl:
        say(f"ZipLogs: wall time includes starting the host process; the host itself reports "
            f"'{zl.remark}' for the last run.")
        say(f"ZipLogs: the host on three empty folders peaks at {baseline / MIB:.1f} MiB (Qt and the libraries).")
        say()
        say("targets (reported only):")
        report_limits(tools, settings, workers)
        for basis, wall_of in (("median", Tool.median_wall), ("best", Tool.best_wall)):
            speed = total / MB / wall_of(zl)
            if "pigz" in tools:
                pigz = total / MB / wall_of(tools["pigz"])
                say(f"  throughput vs tar | pigz -6, {basis:<6}  {speed:.1f} / {pigz:.1f} MB/s = "
                    f"{speed / pigz:.3f}x   (for comparison)")
        if "zip" in tools:
            ratio = zl.output_bytes / tools["zip"].output_bytes
            say(f"  archive size vs zip -r -6             {zl.output_bytes} / {tools['zip'].output_bytes} bytes = "
                f"{ratio:.4f}x   (<= {SIZE_VS_ZIP}x, as before)  {mark(ratio <= SIZE_VS_ZIP)}")
        bound = 64 * MIB + 4 * MIB * workers
        say(f"  peak memory                           {zl.peak() / MIB:.1f} MiB of {bound / MIB:.0f} MiB "
            f"(64 + 4 x {workers} workers) on {total / MIB:.0f} MiB of input  {mark(zl.peak() <= bound)}"
            + ("" if settings.size >= 1024 else "   (the target is set on 1 GiB: use --gib)"))


def report_limits(tools, settings, workers):
    """ZipLogs (and the other build's) against the limits that its 1-thread run and the encoder set."""
    report_limits_of("", [tools.get(k) for k in ("ziplogs", "ziplogs1", "ziplogs2")], tools.get("libdeflate"), workers)
    if "other" in tools:
        report_limits_of("other: ", [tools.get(k) for k in ("other", "other1", "other2")], tools.get("libdeflate"),
                         workers)


def report_limits_of(prefix, runs, encoder, workers):
    zl, one, two = runs
    if not one:
        return
    for basis, wall_of in (("median", Tool.median_wall), ("best", Tool.best_wall)):
        t1, tn = wall_of(one), wall_of(zl)
        allowed = 1.25 * t1 / workers + 0.1
        say(f"  {prefix}{workers} threads, {basis:<6} wall {tn:.3f} s  (<= 1.25 x {t1:.2f} / {workers} + 0.1 = "
            f"{allowed:.3f} s)  efficiency {t1 / (workers * tn):.1%}  {mark(tn <= allowed)}")
        if two:
            t2 = wall_of(two)
            efficiency = t1 / (2 * t2)
            say(f"  {prefix}2 threads, {basis:<6} wall {t2:.3f} s  efficiency {t1:.2f} / (2 x {t2:.2f}) = "
                f"{efficiency:.1%}  (>= 90 %)  {mark(efficiency >= 0.9)}")
    if encoder:
        ratio = one.median_cpu() / encoder.median_cpu()
        say(f"  {prefix}1 thread CPU vs libdeflate-gzip -6, median  {one.median_cpu():.2f} / {encoder.median_cpu():.2f} s = "
            f"{ratio:.3f}x   (<= 1.10x)  {mark(ratio <= 1.10)}")


def check_archive(data_dir, libzip_check):
    """Whether the strict readers and zipfile take ZipLogs's last archive."""
    archive = os.path.join(data_dir, "log_upload.zip")
    env = dict(os.environ, LIBZIP_CHECK=libzip_check or os.environ.get("LIBZIP_CHECK", ""))
    inner = [f"{f}.zip" for f in FOLDERS if os.path.isdir(os.path.join(data_dir, f))]
    r = subprocess.run([sys.executable, ZIPCHECK, "upload", archive, data_dir, *inner], env=env,
                       capture_output=True, text=True)
    say()
    if r.returncode == 0:
        say(f"archive check: {archive} passes unzip -t, 7z t, libzip's consistency check and zipfile")
        return True
    say(f"archive check FAILED: {r.stdout}{r.stderr}".strip())
    return False


def thread_counts(cores):
    counts, t = [], 1
    while t < cores:
        counts.append(t)
        t *= 2
    return counts + [cores]


def inner_digest(archive):
    """SHA-256 of the folder archives that log_upload.zip holds, byte for byte.

    log_upload.zip itself differs from one run to the next by the times of
    those archives, which each run writes anew."""
    h = hashlib.sha256()
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            h.update(info.filename.encode() + b"\0" + z.read(info))
    return h.hexdigest()


def plotting_python():
    """A Python that has matplotlib: this one, or Debian's."""
    for python in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(python) and subprocess.run([python, "-c", "import matplotlib"],
                                                     capture_output=True).returncode == 0:
            return python
    return None


def scaling(settings, data_dir, out_dir, total, done):
    """Throughput at 1, 2, 4, ... threads; the archive's digest at each; the chart."""
    counts = thread_counts(settings.cores)
    keys = [k for k in ("ziplogs", "pigz", "7z") if k in done or k == "ziplogs"]
    throughput, digests = {}, {}
    say()
    say(f"scaling: {', '.join(keys)} at {', '.join(map(str, counts))} threads, {settings.repeat} round(s) each")
    for threads in counts:
        at = copy.copy(settings)
        at.threads = threads
        tools = {k: make_tools(at)[k] for k in keys}
        for i in range(settings.repeat):
            for tool in tools.values():
                os.sync()
                tool.runs.append(tool.run(data_dir, out_dir, at))
        for tool in tools.values():
            throughput.setdefault(tool.label, {})[str(threads)] = total / MB / tool.median_wall()
        digests[threads] = inner_digest(os.path.join(data_dir, "log_upload.zip"))
        say(f"  {threads:>3} threads: " + ", ".join(f"{t.label} {t.median_wall():.2f} s" for t in tools.values()))
    same = len(set(digests.values())) == 1
    say(f"the archives in log_upload.zip at every thread count: {'the same bytes' if same else 'DIFFER'} "
        f"(sha256 {next(iter(digests.values()))[:16]}...)")

    sizes = {done[k].label: done[k].output_bytes for k in ("ziplogs", "zip", "7z", "pigz") if k in done}
    if "zip -r -6" not in sizes:
        zip_tool = make_tools(settings)["zip"]
        zip_tool.run(data_dir, out_dir, settings)
        sizes["zip -r -6"] = zip_tool.output_bytes
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    figures = {"threads": counts, "throughput": throughput, "sizes": sizes, "input_mb": total / MB,
               "title": f"bench/packing, {now}, {settings.cores} cores, {total / MB:.0f} MB of input, "
                        f"medians of {settings.repeat}"}
    figures_path = os.path.splitext(settings.scaling)[0] + ".json"
    with open(figures_path, "w") as f:
        json.dump(figures, f, indent=1)
    python = plotting_python()
    if not python:
        say(f"no matplotlib (python3-matplotlib): figures left in {figures_path}, no chart drawn")
        return same
    subprocess.run([python, PLOTTER, figures_path, settings.scaling], check=True)
    say(f"chart: {settings.scaling} (figures: {figures_path})")
    return same


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="the packing_host binary")
    parser.add_argument("--size", type=float, help="data directory size in MiB (default 300, 1024 with --gib)")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--repeat", type=int, default=3, help="timed runs per tool (default 3)")
    parser.add_argument("--threads", type=int, default=0,
                        help="threads for ZipLogs (BREVAK_THREADS), 7z and pigz (default: all cores)")
    parser.add_argument("--tools", help="comma-separated subset of ziplogs,zip,7z,pigz")
    parser.add_argument("--limits", action="store_true",
                        help="also ZipLogs on 1 and 2 threads and libdeflate-gzip -6: the efficiency targets")
    parser.add_argument("--compare", metavar="OTHER_HOST", help="another build's packing_host, in the same rounds")
    parser.add_argument("--gib", action="store_true", help="1 GiB input; ZipLogs's peak memory against its bound")
    parser.add_argument("--scaling", metavar="PNG",
                        help="also measure at 1, 2, 4, ... threads and draw the chart into PNG")
    parser.add_argument("--work", default=DEFAULT_WORK,
                        help="where data and archives go (default: %(default)s)")
    parser.add_argument("--regenerate", action="store_true", help="generate the data directory afresh")
    parser.add_argument("--libzip-check", help="the libzip_check program of the build (default: LIBZIP_CHECK)")
    settings = parser.parse_args()
    settings.host = os.path.abspath(settings.host)
    if settings.scaling:
        settings.scaling = os.path.abspath(settings.scaling)
    settings.size = settings.size or (1024 if settings.gib else 300)
    settings.cores = len(os.sched_getaffinity(0))
    wanted = (settings.tools or ("ziplogs" if settings.gib else "ziplogs,zip,7z,pigz")).split(",")
    if settings.compare:
        settings.compare = os.path.abspath(settings.compare)
        wanted += ["other"]
    if settings.limits:
        wanted += ["ziplogs1", "ziplogs2", "libdeflate"] + (["other1", "other2"] if settings.compare else [])

    all_tools = make_tools(settings)
    unknown = [k for k in wanted if k not in all_tools]
    if unknown:
        parser.error(f"unknown tools: {', '.join(unknown)}")
    tools = {k: all_tools[k] for k in all_tools if k in wanted}
    programs = {"zip": ["zip"], "7z": ["7z"], "pigz": ["tar", "pigz"], "libdeflate": ["libdeflate-gzip"]}
    missing = [p for k in tools for p in programs.get(k, []) if not shutil.which(p)]
    if missing:
        parser.error(f"not installed: {', '.join(missing)} (scripts/install-deps.sh installs them)")

    settings.load_before = os.getloadavg()[0]
    os.makedirs(settings.work, exist_ok=True)
    data_dir = generated_data_dir(settings.work, settings.size, settings.seed, settings.regenerate)
    out_dir = os.path.join(settings.work, "out")
    os.makedirs(out_dir, exist_ok=True)
    sizes = {f: folder_bytes(os.path.join(data_dir, f)) for f in FOLDERS}
    workers = settings.threads or settings.cores

    for key, command, marker in (("zip", ["zip", "-v"], "This is Zip"), ("7z", ["7z"], "7-Zip"),
                                 ("pigz", ["pigz", "--version"], "pigz")):
        if key in tools:
            say(f"{tools[key].label}: {version_line(command, marker)}")
    baseline = baseline_peak(settings.host, settings.work) if "ziplogs" in tools else 0

    for tool in tools.values():
        say(f"warm-up: {tool.label}")
        tool.run(data_dir, out_dir, settings)
    for i in range(settings.repeat):
        for tool in tools.values():
            os.sync()
            run = tool.run(data_dir, out_dir, settings)
            tool.runs.append(run)
            say(f"run {i + 1}/{settings.repeat}: {tool.label:<16} {run.wall:7.2f} s")

    report(tools, settings, data_dir, sizes, workers, baseline)
    if "ziplogs" in tools and not check_archive(data_dir, settings.libzip_check):
        sys.exit(1)
    if settings.scaling and not scaling(settings, data_dir, out_dir, sum(sizes.values()), tools):
        sys.exit(1)


if __name__ == "__main__":
    main()
