#!/usr/bin/env python3
"""The most disk ZipLogs takes beyond its input: one or more packing hosts
taking turns on one data directory.

    disk_peak.py DATA_DIR HOST [HOST ...] [--repeat N]

DATA_DIR should lie on a file system of its own (a tmpfs mounted for the
run, say), so that nothing else writes to it. Before each run the outputs
of earlier ones (log_upload.zip, and the folder archives that older builds
wrote beside it) are removed. A sampler process then reads statvfs of that
file system about every millisecond, from before the host starts until it
has ended; a run's figure is the most it held less what it held before.
Prints each run, then each host's median and maximum.
"""
import argparse
import os
import statistics
import subprocess
import time

OUTPUTS = ("log_upload.zip", "log.zip", "database.zip", "dump.zip")


def used(path):
    s = os.statvfs(path)
    return (s.f_blocks - s.f_bfree) * s.f_frsize


def sample(path, stop_fd, out_fd):
    """The sampler's loop, in a child of its own: peak and sample count."""
    peak, count = used(path), 0
    os.write(out_fd, b"r")  # ready
    while True:
        peak = max(peak, used(path))
        count += 1
        try:
            if os.read(stop_fd, 1):
                break
        except BlockingIOError:
            pass
        time.sleep(0.001)
    peak = max(peak, used(path))
    os.write(out_fd, f"{peak} {count}\n".encode())
    os._exit(0)


def measure(data_dir, host):
    for name in OUTPUTS:
        path = os.path.join(data_dir, name)
        if os.path.exists(path):
            os.remove(path)
    os.sync()
    before = used(data_dir)
    stop_r, stop_w = os.pipe()
    out_r, out_w = os.pipe()
    os.set_blocking(stop_r, False)
    pid = os.fork()
    if pid == 0:
        os.close(stop_w)
        os.close(out_r)
        sample(data_dir, stop_r, out_w)
    os.close(stop_r)
    os.close(out_w)
    assert os.read(out_r, 1) == b"r"
    start = time.perf_counter()
    run = subprocess.run([host, data_dir], cwd=data_dir, capture_output=True, text=True)
    wall = time.perf_counter() - start
    os.write(stop_w, b"x")
    peak, count = map(int, os.read(out_r, 100).split())
    os.waitpid(pid, 0)
    os.close(stop_w)
    os.close(out_r)
    return {"peak": peak - before, "after": used(data_dir) - before, "samples": count, "wall": wall,
            "out": run.stdout.strip(), "rc": run.returncode}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("data_dir")
    parser.add_argument("hosts", nargs="+")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    runs = {host: [] for host in args.hosts}
    for i in range(args.repeat):
        for host in args.hosts:
            m = measure(args.data_dir, host)
            runs[host].append(m)
            print(f"run {i + 1} {host}: peak {m['peak'] / 1e6:.1f} MB beyond the input, "
                  f"{m['samples']} samples in {m['wall']:.2f} s; {m['out']} (exit {m['rc']})", flush=True)
    for host in args.hosts:
        peaks = [m["peak"] for m in runs[host]]
        print(f"{host}: peak beyond the input, median {statistics.median(peaks) / 1e6:.1f} MB, "
              f"max {max(peaks) / 1e6:.1f} MB; the archive {runs[host][-1]['after'] / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
