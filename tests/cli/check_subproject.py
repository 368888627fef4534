#!/usr/bin/env python3
"""Builds tests/subproject, an outside project that builds logupload from
this source tree as a part of its own build, twice: with add_subdirectory,
and with FetchContent from the source folder (no network), the second with
the benchmarks asked for and Google Benchmark hidden from it. Each time the
consumer must link the library of that build and upload the sample data to
the local receiver, and the library's tree must have added no test and no
install rule to the outside project (the project itself checks its
variables and targets when it configures).

  check_subproject.py SOURCE_DIR QT_MAJOR JOBS [CMAKE_ARG...]

CMAKE_ARGs (the compilers and flags of the build under test) are given to
each configure.
"""
import os
import subprocess
import sys
import tempfile
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_installed_package import project_version, run, upload_with_each  # noqa: E402

VARIANTS = {
    "add_subdirectory": [],
    "FetchContent": ["-DLOGUPLOAD_BUILD_BENCH=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"],
}


def library_of(program, soname):
    """Where the loader takes the library soname from for program."""
    for line in run(["ldd", program]).splitlines():
        fields = line.split()
        if len(fields) > 2 and fields[0] == soname and fields[1] == "=>":
            return os.path.realpath(fields[2])
    sys.exit(f"{program} loads no {soname}:\n{run(['ldd', program])}")


def build_variant(args, work, how):
    build = os.path.join(work, how)
    configured = run(["cmake", "-S", os.path.join(args.source, "tests", "subproject"), "-B", build,
                      f"-DSUBPROJECT_HOW={how}", f"-DSUBPROJECT_QT_MAJOR={args.qt_major}",
                      f"-DLOGUPLOAD_SOURCE_DIR={args.source}"]
                     + args.cmake_args + VARIANTS[how])
    if "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON" in VARIANTS[how] and "bench_sha1 left out" not in configured:
        sys.exit(f"{how}: configured without Google Benchmark, with no word of bench_sha1:\n{configured}")
    run(["cmake", "--build", build, "--target", "consumer", "-j", args.jobs])

    program = os.path.join(build, "consumer")
    # The library of the Qt asked for, from this build.
    soname = "liblogupload.so.1" if args.qt_major == "5" else f"liblogupload-qt{args.qt_major}.so.1"
    library = library_of(program, soname)
    if not library.startswith(os.path.realpath(build) + os.sep):
        sys.exit(f"{how}: the consumer loads {library}, not the library built in {build}")
    library_of(program, f"libQt{args.qt_major}Core.so.{args.qt_major}")
    version = run([program, "--version"]).strip()
    if version != project_version(args.source):
        sys.exit(f"{how}: consumer --version printed {version!r}")

    tests = [os.path.join(root, "CTestTestfile.cmake") for root, _, names in os.walk(build)
             if "CTestTestfile.cmake" in names]
    if tests:
        sys.exit(f"{how}: logupload added tests to the outside project: {tests}")
    prefix = os.path.join(work, how + "-prefix")
    run(["cmake", "--install", build, "--prefix", prefix])
    installed = [os.path.join(root, name) for root, _, names in os.walk(prefix) for name in names]
    if installed:
        sys.exit(f"{how}: installing the outside project installed logupload's {installed}")
    return program


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    args = types.SimpleNamespace(source=os.path.realpath(argv[0]), qt_major=argv[1], jobs=argv[2],
                                 cmake_args=argv[3:])
    with tempfile.TemporaryDirectory() as work:
        consumers = [(how, build_variant(args, work, how)) for how in VARIANTS]
        upload_with_each(args, work, consumers)


if __name__ == "__main__":
    main(sys.argv[1:])
