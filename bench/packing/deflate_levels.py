#!/usr/bin/env python3
"""What deflate itself allows on the benchmark's data, without brevak.

    deflate_levels.py [--size MiB] [--seed N] [--levels 4,5,6,7,8,9] [--work DIR]

Compresses every file of the log, database and dump folders whole, one
process per file on all cores: once with Info-ZIP zip -6 (zlib, the size
yardstick) and once per level with libdeflate-gzip (Debian's
libdeflate-tools, the library brevak deflates with). Prints, per level, the
CPU seconds of all the compressions and the compressed bytes over zip's.
Whole files are the best case for size: brevak's 1 MiB pieces start without
the previous window, so its archive is a little larger than these figures.
The size is the compressed data alone (each tool's headers left out).
"""

import argparse
import concurrent.futures
import os
import resource
import subprocess
import tempfile
import zipfile

from run_bench import DEFAULT_SEED, DEFAULT_WORK, FOLDERS, generated_data_dir

GZIP_HEADER_AND_TRAILER = 18


def input_files(data_dir):
    for folder in FOLDERS:
        for root, _, names in os.walk(os.path.join(data_dir, folder)):
            yield from (os.path.join(root, name) for name in sorted(names))


def compressed_size(command):
    """The bytes the command writes, counted as they come, so that this
    process does not grow by the output (which would count in the peak
    memory of the children it starts later: run_bench.py --limits)."""
    total = 0
    with subprocess.Popen(command, stdout=subprocess.PIPE) as child:
        while chunk := child.stdout.read(64 << 10):
            total += len(chunk)
    if child.returncode:
        raise subprocess.CalledProcessError(child.returncode, command)
    return total


def zip_deflated_size(path):
    # zip -6 writes a whole archive; its one entry's compressed size is what counts.
    with tempfile.TemporaryDirectory() as scratch:
        archive = os.path.join(scratch, "one.zip")
        subprocess.run(["zip", "-q", "-6", "-j", archive, path], check=True)
        with zipfile.ZipFile(archive) as opened:
            return opened.infolist()[0].compress_size


def measure(files, size_of, workers=None):
    """Total size and the CPU seconds the child processes spent on it, with
    `workers` of them at a time (default: one per core)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with concurrent.futures.ThreadPoolExecutor(workers or os.cpu_count()) as pool:
        total = sum(pool.map(size_of, files))
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return total, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=float, default=300, help="data directory size in MiB (default 300)")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--levels", default="4,5,6,7,8,9")
    parser.add_argument("--work", default=DEFAULT_WORK)
    args = parser.parse_args()

    data_dir = generated_data_dir(args.work, args.size, args.seed, regenerate=False)
    files = [path for path in input_files(data_dir) if os.path.getsize(path) > 0]
    yardstick, _ = measure(files, zip_deflated_size)
    print(f"{len(files)} files; zip -6 deflates them to {yardstick} bytes")
    print(f"{'libdeflate level':>16}  {'CPU s':>7}  {'bytes':>11}  vs zip -6")
    for level in (int(text) for text in args.levels.split(",")):
        total, cpu = measure(files, lambda path: compressed_size(
            ["libdeflate-gzip", f"-{level}", "-c", path]) - GZIP_HEADER_AND_TRAILER)
        print(f"{level:>16}  {cpu:7.2f}  {total:11d}  {total / yardstick:.4f}")


if __name__ == "__main__":
    main()
