#!/usr/bin/env python3
"""Installs the build into a fresh prefix with `cmake --install`, builds the
outside project tests/consumer against it twice (CMake package, pkg-config),
and runs both against the local receiver. With --beside OTHER_BUILD (a build
against the other Qt major version), installs OTHER_BUILD first and the build
after it into the same prefix, checks that the second install overwrote none
of the first's files, then builds and runs the consumers of both from that
one prefix. Checks with tools of their own: ldd for which libraries the
consumers load, the receiver's stored objects against the archive on disk,
zipcheck.py for the archive's contents.

  check_installed_package.py BUILD_DIR SOURCE_DIR CXX_COMPILER BUILD_TYPE CXX_FLAGS LINKER_FLAGS
                             [--beside OTHER_BUILD]
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import types

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from builds import qt_major, start_receiver  # noqa: E402

KEY_ID, SECRET = "consumer-key", "consumer-secret"

# What each Qt major version's build installs, by the names hosts and
# packagers rely on: the Qt 5 names are those of the first release.
FLAVOURS = {
    "5": {"include": "include", "libraries": ["liblogupload.so.1", "libbrevak.so.1"],
          "package": "LogUpload", "pkgconfig": "logupload", "cli": "logupload", "qtcore": "libQt5Core.so.5"},
    "6": {"include": "include/logupload-qt6", "libraries": ["liblogupload-qt6.so.1", "libbrevak-qt6.so.1"],
          "package": "LogUploadQt6", "pkgconfig": "logupload-qt6", "cli": "logupload-qt6",
          "qtcore": "libQt6Core.so.6"},
}


def run(cmd, **kw):
    out = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if out.returncode != 0:
        sys.exit(f"{' '.join(cmd)} exited {out.returncode}\n{out.stdout}\n{out.stderr}")
    return out.stdout


def expected_files(flavour):
    f = FLAVOURS[flavour]
    files = [f"{f['include']}/logupload/logupload.h", f"{f['include']}/brevak/brevak.h",
             f"{f['include']}/brevak/brevakcontrol.h",
             f"lib/cmake/{f['package']}/{f['package']}Config.cmake",
             f"lib/cmake/{f['package']}/{f['package']}ConfigVersion.cmake",
             f"lib/pkgconfig/{f['pkgconfig']}.pc", f"bin/{f['cli']}"]
    for soname in f["libraries"]:
        files += [f"lib/{soname}", f"lib/{soname}.0.0", f"lib/{soname[:-2]}"]
    return files


def install(build_dir, prefix):
    """Installs and returns the paths it wrote, relative to the prefix."""
    run(["cmake", "--install", build_dir, "--prefix", prefix])
    with open(os.path.join(build_dir, "install_manifest.txt")) as manifest:
        return {os.path.relpath(line.strip(), prefix) for line in manifest if line.strip()}


def check_install(prefix, flavour, written):
    missing = [path for path in expected_files(flavour) if not os.path.lexists(os.path.join(prefix, path))]
    if missing:
        sys.exit(f"the Qt {flavour} install has no {missing}")
    # The installed tool runs from the prefix alone, and says what it is called.
    cli = FLAVOURS[flavour]["cli"]
    version = run([os.path.join(prefix, "bin", cli), "--version"])
    if not version.startswith(cli + " "):
        sys.exit(f"installed {cli} --version printed {version!r}")
    if not set(expected_files(flavour)) <= written:
        sys.exit(f"the Qt {flavour} install manifest lacks {sorted(set(expected_files(flavour)) - written)}")


def snapshot(prefix):
    """Every file and link below prefix, with its content or target."""
    files = {}
    for root, _, names in os.walk(prefix):
        for name in names:
            path = os.path.join(root, name)
            if os.path.islink(path):
                files[os.path.relpath(path, prefix)] = "-> " + os.readlink(path)
            else:
                with open(path, "rb") as f:
                    files[os.path.relpath(path, prefix)] = hashlib.sha256(f.read()).hexdigest()
    return files


def build_consumer(args, work, prefix, flavour, use_pkgconfig):
    build = os.path.join(work, f"consumer-qt{flavour}-{'pkgconfig' if use_pkgconfig else 'package'}")
    cmake_args = [f"-DCMAKE_CXX_COMPILER={args.cxx}", f"-DCMAKE_BUILD_TYPE={args.build_type}",
                  f"-DCMAKE_CXX_FLAGS={args.cxx_flags}", f"-DCMAKE_EXE_LINKER_FLAGS={args.linker_flags}",
                  f"-DCONSUMER_QT_MAJOR={flavour}"]
    env = None
    if use_pkgconfig:
        cmake_args.append("-DCONSUMER_USE_PKGCONFIG=ON")
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
    else:
        cmake_args.append(f"-DCMAKE_PREFIX_PATH={prefix}")
    run(["cmake", "-S", os.path.join(args.source, "tests", "consumer"), "-B", build] + cmake_args, env=env)
    run(["cmake", "--build", build], env=env)
    return os.path.join(build, "consumer")


def project_version(source):
    """The version that the project's CMakeLists.txt gives."""
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        return re.search(r"project\(logupload VERSION ([0-9.]+)", f.read()).group(1)


def check_loads(program, libdir, flavour):
    """The program loads this flavour's libraries from libdir, its Qt, and
    nothing of the other flavour."""
    lines = [line.strip() for line in run(["ldd", program]).splitlines()]
    loaded = {line.split()[0]: line for line in lines if line}
    f = FLAVOURS[flavour]
    problems = [f"{lib} not from {libdir}" for lib in f["libraries"]
                if os.path.join(libdir, lib) not in loaded.get(lib, "")]
    if f["qtcore"] not in loaded:
        problems.append(f"no {f['qtcore']}")
    for other, o in FLAVOURS.items():
        if other != flavour:
            problems += [f"also {lib}" for lib in o["libraries"] + [o["qtcore"]] if lib in loaded]
    if problems:
        sys.exit(f"{program}: {', '.join(problems)}:\n" + "\n".join(lines))


def upload_with_each(args, work, consumers):
    """consumers: (label, program) pairs; each packs the sample data and uploads it."""
    xdg = os.path.join(work, "xdg")
    data = os.path.join(xdg, "Example", "Consumer")
    shutil.copytree(os.path.join(args.source, "samples", "appdata"), data)
    store = os.path.join(work, "store")
    receiver, port = start_receiver(args.source, work, "store", KEY_ID, SECRET)
    try:
        for label, program in consumers:
            obj = f"consumer/{label}.zip"
            env = dict(os.environ, XDG_DATA_HOME=xdg, LOGUPLOAD_ACCESS_KEY_SECRET=SECRET)
            out = subprocess.run([program, f"127.0.0.1:{port}", KEY_ID, obj], env=env,
                                 capture_output=True, text=True, timeout=60)
            if out.returncode != 0:
                sys.exit(f"{label} consumer exited {out.returncode}: {out.stderr}")
            archive = os.path.join(data, "log_upload.zip")
            with open(archive, "rb") as a, open(os.path.join(store, obj), "rb") as s:
                if a.read() != s.read():
                    sys.exit(f"{label}: the stored object differs from {archive}")
            run([sys.executable, os.path.join(args.source, "tests", "common", "zipcheck.py"), "upload",
                 archive, data, "log.zip", "database.zip", "dump.zip"])
    finally:
        receiver.kill()
        receiver.wait()


def main(argv):
    # By hand, not argparse: the flags arguments begin with "-" themselves.
    names = ("build_dir", "source", "cxx", "build_type", "cxx_flags", "linker_flags")
    if len(argv) not in (len(names), len(names) + 2) or (len(argv) > len(names) and argv[-2] != "--beside"):
        sys.exit(__doc__)
    args = types.SimpleNamespace(**dict(zip(names, argv)), beside=argv[-1] if len(argv) > len(names) else None)

    with tempfile.TemporaryDirectory() as work:
        prefix = os.path.join(work, "prefix")
        builds = [args.build_dir] if not args.beside else [args.beside, args.build_dir]
        flavours = [qt_major(build) for build in builds]
        if len(set(flavours)) != len(flavours):
            sys.exit(f"--beside needs builds against two Qt versions, not {flavours}")
        installed = {}
        for build, flavour in zip(builds, flavours):
            before = snapshot(prefix) if installed else {}
            written = install(build, prefix)
            check_install(prefix, flavour, written)
            for earlier, paths in installed.items():
                if paths & written:
                    sys.exit(f"the Qt {flavour} install writes the Qt {earlier} install's {sorted(paths & written)}")
            after = snapshot(prefix)
            changed = sorted(path for path, state in before.items() if after.get(path) != state)
            if changed:
                sys.exit(f"installing the Qt {flavour} build changed {changed}")
            installed[flavour] = written

        libdir = os.path.join(prefix, "lib")
        consumers = []
        for flavour in flavours:
            for use_pkgconfig in (False, True):
                program = build_consumer(args, work, prefix, flavour, use_pkgconfig)
                check_loads(program, libdir, flavour)
                # Built with QT_NO_KEYWORDS, against the installed version header.
                version = run([program, "--version"]).strip()
                if version != project_version(args.source):
                    sys.exit(f"{program} --version: {version!r}, the project is {project_version(args.source)}")
                consumers.append((f"qt{flavour}-{'pkg-config' if use_pkgconfig else 'cmake-package'}", program))
        upload_with_each(args, work, consumers)


if __name__ == "__main__":
    main(sys.argv[1:])
