#!/usr/bin/env python3
"""Times UploadFile beside curl -T: the same archive to the same nginx on loopback.

    run_bench.py --cli LOGUPLOAD [--sizes 300MB,4.3GiB] [--repeat N] [--work DIR]

Starts Debian's nginx with WebDAV PUT on a free port of 127.0.0.1. For each
size, writes an archive of incompressible bytes (a real file, not a sparse
one) as log_upload.zip of a data directory, runs each uploader once untimed
(both then read from a warm page cache, and the stored object is compared
with the archive by cmp), then --repeat (3) timed rounds, each tool in turn,
with os.sync() before every run and each stored object removed after it, so
that no run pays for another's write-back and the disk never holds more than
one copy. The library runs as the command-line host `logupload upload` (the
public header and the shared library only); curl as `curl -T FILE URL`.

Prints, per size and tool, the median and shortest wall time, CPU time
(user + system), MB/s, and peak resident memory (ru_maxrss of the uploading
process, as GNU time reports it), with the library's figures over curl's;
then the targets with the measured values. It only reports; the exit status
says nothing about the targets. About 2.2 times the largest size must be
free under --work.
"""

import argparse
import collections
import datetime
import os
import platform
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

MB = 1e6
MIB = 1 << 20
GIB = 1 << 30
# Qt derives the data directory as XDG_DATA_HOME/organization/application.
ORGANIZATION, APPLICATION = "LogUploadBench", "upload"
RSS_TARGET = 48 * MIB
WALL_TARGET = 1.5


def say(text=""):
    print(text, flush=True)


def parse_size(text):
    units = {"GiB": GIB, "MiB": MIB, "GB": 10**9, "MB": 10**6}
    for unit, factor in units.items():
        if text.endswith(unit):
            return int(float(text[:-len(unit)]) * factor)
    return int(text)


def write_archive(path, size):
    """size incompressible bytes, written a MiB at a time."""
    with open(path, "wb") as f:
        for offset in range(0, size, MIB):
            f.write(os.urandom(min(MIB, size - offset)))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nginx:
    """Debian's nginx in one process, storing each PUT under store/."""

    def __init__(self, work):
        self.dir = os.path.join(work, "nginx")
        self.store = os.path.join(self.dir, "store")
        os.makedirs(os.path.join(self.dir, "body"), exist_ok=True)
        os.makedirs(self.store, exist_ok=True)
        self.port = free_port()
        config = os.path.join(self.dir, "nginx.conf")
        with open(config, "w") as f:
            f.write(f"""daemon off;
master_process off;
pid {self.dir}/nginx.pid;
error_log {self.dir}/error.log;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {self.dir}/body;
  proxy_temp_path {self.dir}/proxy;
  fastcgi_temp_path {self.dir}/fastcgi;
  uwsgi_temp_path {self.dir}/uwsgi;
  scgi_temp_path {self.dir}/scgi;
  server {{
    listen 127.0.0.1:{self.port};
    client_max_body_size 0;
    location / {{ root {self.store}; dav_methods PUT; create_full_put_path on; }}
  }}
}}
""")
        self.proc = subprocess.Popen(["nginx", "-p", self.dir, "-c", config, "-e", f"{self.dir}/error.log"])
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    sys.exit("nginx does not start: see " + os.path.join(self.dir, "error.log"))
                time.sleep(0.05)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Run:
    def __init__(self, wall, cpu, peak, code, output):
        self.wall, self.cpu, self.peak, self.code, self.output = wall, cpu, peak, code, output


def timed(command, env=None):
    """Runs command under GNU time, which reports the command's own peak
    memory: a child of this script would count this script's resident
    memory at the fork as its own."""
    with tempfile.TemporaryFile() as out, tempfile.NamedTemporaryFile("r") as usage:
        start = time.perf_counter()
        code = subprocess.run(["time", "-o", usage.name, "-f", "%M %U %S", *command], env=env,
                              stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT).returncode
        wall = time.perf_counter() - start
        out.seek(0)
        peak_kib, user, system = usage.read().split()[-3:]
        return Run(wall, float(user) + float(system), int(peak_kib) * 1024, code,
                   out.read().decode(errors="replace"))


class Tool:
    def __init__(self, label):
        self.label = label
        self.runs = []

    def figures(self):
        """Median and best wall time, median CPU time, largest peak memory."""
        walls = sorted(r.wall for r in self.runs)
        return Figures(statistics.median(walls), walls[0], statistics.median(r.cpu for r in self.runs),
                       max(r.peak for r in self.runs))


Figures = collections.namedtuple("Figures", "wall best cpu peak")


class Library(Tool):
    def __init__(self, cli, work):
        super().__init__("UploadFile")
        self.cli = cli
        self.xdg = os.path.join(work, "xdg")
        self.secret = os.path.join(work, "secret")
        with open(self.secret, "w") as f:
            f.write("bench-secret")

    def run(self, nginx, archive, name):
        env = dict(os.environ, XDG_DATA_HOME=self.xdg)
        return timed([self.cli, "--org", ORGANIZATION, "--app", APPLICATION, "--host", f"127.0.0.1:{nginx.port}",
                      "--key-id", "bench", "--secret-file", self.secret, "upload", name], env)


class Curl(Tool):
    def __init__(self):
        super().__init__("curl -T")

    def run(self, nginx, archive, name):
        return timed(["curl", "-sS", "--fail", "-o", "/dev/null", "-T", archive, f"http://127.0.0.1:{nginx.port}/{name}"])


def upload(tool, nginx, archive, name, compare=False):
    run = tool.run(nginx, archive, name)
    stored = os.path.join(nginx.store, name)
    if run.code != 0 or not os.path.isfile(stored) or os.path.getsize(stored) != os.path.getsize(archive):
        sys.exit(f"{tool.label}: exit {run.code}, stored "
                 f"{os.path.getsize(stored) if os.path.isfile(stored) else 'nothing'}:\n{run.output}")
    if compare and subprocess.run(["cmp", "-s", archive, stored]).returncode != 0:
        sys.exit(f"{tool.label}: the stored object differs from the archive")
    os.remove(stored)
    return run


def mark(ok):
    return "met" if ok else "MISSED"


def bench_size(size, settings, nginx):
    data = os.path.join(settings.work, "xdg", ORGANIZATION, APPLICATION)
    os.makedirs(data, exist_ok=True)
    archive = os.path.join(data, "log_upload.zip")
    say(f"writing a {size / MB:.0f} MB archive")
    write_archive(archive, size)
    tools = [Library(settings.cli, settings.work), Curl()]
    try:
        for tool in tools:
            say(f"warm-up: {tool.label}")
            upload(tool, nginx, archive, "warm-up.bin", compare=True)
        for i in range(settings.repeat):
            for tool in tools:
                os.sync()
                run = upload(tool, nginx, archive, f"run-{i}.bin")
                tool.runs.append(run)
                say(f"run {i + 1}/{settings.repeat}: {tool.label:<10} {run.wall:7.2f} s")
    finally:
        os.remove(archive)
    return tools


def report(results, settings):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    say()
    say(f"upload benchmark, {now}, {len(os.sched_getaffinity(0))} cores, {platform.node()}, "
        f"Linux {platform.release()}")
    say(f"each tool ran once untimed (warm page cache), then {settings.repeat} timed run(s); "
        f"wall s is the median, best s the shortest; peak memory is the largest of the timed runs")
    say(f"load average (1 min) before the runs {settings.load_before:.1f}, after {os.getloadavg()[0]:.1f}")
    say()
    head = (f"{'archive':>10}  {'tool':<11}{'wall s':>8}{'best s':>8}{'cpu s':>8}{'MB/s':>8}{'peak MiB':>10}"
            f"  |{'time/curl':>10}{'mem/curl':>9}")
    say(head)
    say("-" * len(head))
    for size, tools in results.items():
        curl = tools[1].figures()
        for tool in tools:
            f = tool.figures()
            say(f"{size / MB:>7.0f} MB  {tool.label:<11}{f.wall:>8.2f}{f.best:>8.2f}{f.cpu:>8.2f}"
                f"{size / MB / f.wall:>8.0f}{f.peak / MIB:>10.1f}  |{f.wall / curl.wall:>10.2f}{f.peak / curl.peak:>9.2f}")
    say()
    say("MB = 10^6 bytes, MiB = 2^20 bytes; cpu s = user + system time of the uploading process; "
        "wall time includes starting it.")
    say()
    say("targets (reported only):")
    for size, tools in results.items():
        library, curl = tools[0].figures(), tools[1].figures()
        for basis, ours, theirs in (("median", library.wall, curl.wall), ("best", library.best, curl.best)):
            ratio = ours / theirs
            say(f"  {size / MB:>7.0f} MB  wall vs curl -T, {basis:<6}  {ours:.2f} / {theirs:.2f} s "
                f"= {ratio:.2f}x   (<= {WALL_TARGET}x)  {mark(ratio <= WALL_TARGET)}")
        say(f"  {size / MB:>7.0f} MB  peak memory                {library.peak / MIB:.1f} MiB   "
            f"(<= {RSS_TARGET / MIB:.0f} MiB)  {mark(library.peak <= RSS_TARGET)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True, help="the logupload command-line host")
    parser.add_argument("--sizes", default="300MB,4.3GiB", help="archive sizes (default: %(default)s)")
    parser.add_argument("--repeat", type=int, default=3, help="timed runs per tool and size (default 3)")
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "logupload-upload-bench"),
                        help="where the archive and the stored objects go (default: %(default)s)")
    settings = parser.parse_args()
    settings.cli = os.path.abspath(settings.cli)
    sizes = [parse_size(s) for s in settings.sizes.split(",")]
    missing = [p for p in ("nginx", "curl", "cmp", "time") if not shutil.which(p)]
    if missing:
        parser.error(f"not installed: {', '.join(missing)} (scripts/install-deps.sh installs them)")
    os.makedirs(settings.work, exist_ok=True)
    needed = 2.2 * max(sizes)
    if shutil.disk_usage(settings.work).free < needed:
        parser.error(f"{settings.work} has less than {needed / GIB:.1f} GiB free")

    for command in ([settings.cli, "--version"], ["curl", "--version"], ["nginx", "-v"]):
        out = subprocess.run(command, capture_output=True, text=True)
        say((out.stdout + out.stderr).splitlines()[0])
    settings.load_before = os.getloadavg()[0]
    nginx = Nginx(settings.work)
    try:
        results = {size: bench_size(size, settings, nginx) for size in sizes}
    finally:
        nginx.stop()
    report(results, settings)


if __name__ == "__main__":
    main()
