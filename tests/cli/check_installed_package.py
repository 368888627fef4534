#!/usr/bin/env python3
"""Installs the build into a fresh prefix with `cmake --install`, builds the
outside project tests/consumer against it under every name the build's
packages have (each CMake package, and each pkg-config file from CMake and
from qmake: the Qt 5 build's packages go by their Qt-named names and by
their first ones), and runs each against the local receiver; and the
README's example program, taken from the README, with CMake and with qmake
as an adopter who pastes it would (tests/example runs it). With --beside
OTHER_BUILD (a build against the other Qt major version), installs
OTHER_BUILD first and the build after it into the same prefix, checks that
the second install overwrote none of the first's files, then builds and runs
the consumers of both from that one prefix. Checks with tools of their own:
ldd for which libraries the consumers load, pkg-config for the flags, the
receiver's stored objects against the archive on disk, zipcheck.py for the
archive's contents.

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
from builds import cache_entry, qt_major, start_receiver  # noqa: E402

KEY_ID, SECRET = "consumer-key", "consumer-secret"

# What each Qt major version's build installs, by the names hosts and
# packagers rely on: the Qt 5 build keeps the names of the first release
# (the package LogUpload, logupload.pc, the plain file names) beside the
# names for its Qt.
FLAVOURS = {
    "5": {"include": "include", "libraries": ["liblogupload.so.1", "libbrevak.so.1"],
          "packages": ["LogUploadQt5", "LogUpload"], "pkgconfig": ["logupload-qt5", "logupload"],
          "cli": "logupload", "qt": ["Qt5Core", "Qt5Network"], "qtcore": "libQt5Core.so.5"},
    "6": {"include": "include/logupload-qt6", "libraries": ["liblogupload-qt6.so.1", "libbrevak-qt6.so.1"],
          "packages": ["LogUploadQt6"], "pkgconfig": ["logupload-qt6"],
          "cli": "logupload-qt6", "qt": ["Qt6Core", "Qt6Network"], "qtcore": "libQt6Core.so.6"},
}


def run(cmd, **kw):
    out = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if out.returncode != 0:
        sys.exit(f"{' '.join(cmd)} exited {out.returncode}\n{out.stdout}\n{out.stderr}")
    return out.stdout


def expected_files(flavour):
    f = FLAVOURS[flavour]
    files = [f"{f['include']}/logupload/{header}"
             for header in ("logupload.h", "logupload_export.h", "logupload_version.h",
                             "loguploader.h", "loguploadresult.h")]
    files += [f"{f['include']}/brevak/{header}" for header in ("brevak.h", "brevakcontrol.h")]
    files += [f"bin/{f['cli']}"]
    for package in f["packages"]:
        files += [f"lib/cmake/{package}/{package}Config.cmake", f"lib/cmake/{package}/{package}ConfigVersion.cmake"]
    files += [f"lib/pkgconfig/{module}.pc" for module in f["pkgconfig"]]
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


def pkgconfig_env(prefix):
    return dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))


def check_pkgconfig_flags(prefix, flavour):
    """Each pkg-config file gives the prefix's include folder and adds no
    compiler flag of its own: any other flag is Qt's."""
    f = FLAVOURS[flavour]
    env = pkgconfig_env(prefix)
    qt_flags = set(run(["pkg-config", "--cflags-only-other"] + f["qt"], env=env).split())
    include = os.path.join(prefix, f["include"])
    for module in f["pkgconfig"]:
        flags = set(run(["pkg-config", "--cflags-only-other", module], env=env).split())
        if flags != qt_flags:
            sys.exit(f"pkg-config {module}: flags {sorted(flags - qt_flags)} besides the include paths and Qt's")
        includes = [os.path.realpath(flag[2:]) for flag in run(["pkg-config", "--cflags-only-I", module],
                                                               env=env).split()]
        if os.path.realpath(include) not in includes:
            sys.exit(f"pkg-config {module}: no -I for {include} in {includes}")


def build_cmake_consumer(args, work, prefix, flavour, package=None, module=None):
    """tests/consumer built with CMake, finding the CMake package or (module)
    the pkg-config file of that name."""
    build = os.path.join(work, f"consumer-qt{flavour}-cmake-{package or 'pkgconfig-' + module}")
    cmake_args = [f"-DCMAKE_CXX_COMPILER={args.cxx}", f"-DCMAKE_BUILD_TYPE={args.build_type}",
                  f"-DCMAKE_CXX_FLAGS={args.cxx_flags}", f"-DCMAKE_EXE_LINKER_FLAGS={args.linker_flags}",
                  f"-DCONSUMER_QT_MAJOR={flavour}"]
    env = None
    if module:
        cmake_args += ["-DCONSUMER_USE_PKGCONFIG=ON", f"-DCONSUMER_PKGCONFIG_MODULE={module}"]
        env = pkgconfig_env(prefix)
    else:
        cmake_args += [f"-DCMAKE_PREFIX_PATH={prefix}", f"-DCONSUMER_PACKAGE={package}"]
    run(["cmake", "-S", os.path.join(args.source, "tests", "consumer"), "-B", build] + cmake_args, env=env)
    run(["cmake", "--build", build], env=env)
    return os.path.join(build, "consumer")


def build_qmake_consumer(args, work, prefix, flavour, qmake, module):
    """tests/consumer/consumer.pro built with the qmake of that Qt, with the
    compiler and flags of the build under test."""
    build = os.path.join(work, f"consumer-qt{flavour}-qmake-{module}")
    os.makedirs(build)
    env = pkgconfig_env(prefix)
    run([qmake, os.path.join(args.source, "tests", "consumer", "consumer.pro"), f"LOGUPLOAD_MODULE={module}",
         f"QMAKE_CXX={args.cxx}", f"QMAKE_LINK={args.cxx}",
         f"QMAKE_CXXFLAGS+={args.cxx_flags}", f"QMAKE_LFLAGS+={args.linker_flags}"], cwd=build, env=env)
    run(["make"], cwd=build, env=env)
    return os.path.join(build, "consumer")


def readme_example(args, work):
    """The README's example program, taken from the README as a main.cpp."""
    folder = os.path.join(work, "readme_example")
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(folder, "main.cpp")
    run([sys.executable, os.path.join(args.source, "tests", "example", "extract_example.py"),
         os.path.join(args.source, "README.md"), source])
    return source


def build_readme_example(args, work, prefix, flavour, qmake):
    """The README's example built as an adopter would: with CMake against
    the package, and with qmake against the pkg-config file."""
    source = readme_example(args, work)
    package, module = FLAVOURS[flavour]["packages"][0], FLAVOURS[flavour]["pkgconfig"][0]
    build = os.path.join(work, f"readme-example-qt{flavour}-cmake")
    run(["cmake", "-S", os.path.join(args.source, "tests", "consumer"), "-B", build,
         f"-DCMAKE_CXX_COMPILER={args.cxx}", f"-DCMAKE_BUILD_TYPE={args.build_type}",
         f"-DCMAKE_CXX_FLAGS={args.cxx_flags}", f"-DCMAKE_EXE_LINKER_FLAGS={args.linker_flags}",
         f"-DCONSUMER_QT_MAJOR={flavour}", f"-DCMAKE_PREFIX_PATH={prefix}", f"-DCONSUMER_PACKAGE={package}",
         f"-DCONSUMER_README_EXAMPLE={source}"])
    run(["cmake", "--build", build, "--target", "readme_example"])
    programs = [os.path.join(build, "readme_example")]
    build = os.path.join(work, f"readme-example-qt{flavour}-qmake")
    os.makedirs(build)
    env = pkgconfig_env(prefix)
    run([qmake, os.path.join(args.source, "tests", "consumer", "readme_example.pro"),
         f"README_EXAMPLE={source}", f"LOGUPLOAD_MODULE={module}", f"QMAKE_CXX={args.cxx}",
         f"QMAKE_LINK={args.cxx}", f"QMAKE_CXXFLAGS+={args.cxx_flags}", f"QMAKE_LFLAGS+={args.linker_flags}"],
        cwd=build, env=env)
    run(["make"], cwd=build, env=env)
    programs.append(os.path.join(build, "readme_example"))
    for program in programs:
        check_loads(program, os.path.join(prefix, "lib"), flavour)


def project_version(source):
    """The version that the project's CMakeLists.txt gives."""
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        return re.search(r"project\(logupload VERSION ([0-9.]+)", f.read()).group(1)


def check_loads(program, libdir, flavour):
    """The program loads this flavour's libraries from libdir, its Qt, and
    nothing of the other flavour."""
    lines = [line.strip() for line in run(["ldd", program]).splitlines()]
    loaded = {line.split()[0]: line for line in lines if line}

    def loaded_from(lib):
        fields = loaded.get(lib, "").split()
        return os.path.realpath(fields[2]) if len(fields) > 2 and fields[1] == "=>" else None

    f = FLAVOURS[flavour]
    problems = [f"{lib} not from {libdir}" for lib in f["libraries"]
                if loaded_from(lib) != os.path.realpath(os.path.join(libdir, lib))]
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
        for build, flavour in zip(builds, flavours):
            check_pkgconfig_flags(prefix, flavour)
            qmake = cache_entry(build, "LOGUPLOAD_TEST_QMAKE")
            f = FLAVOURS[flavour]
            programs = [(f"qt{flavour}-cmake-{package}", build_cmake_consumer(args, work, prefix, flavour, package))
                        for package in f["packages"]]
            for module in f["pkgconfig"]:
                programs += [
                    (f"qt{flavour}-cmake-pkg-config-{module}",
                     build_cmake_consumer(args, work, prefix, flavour, module=module)),
                    (f"qt{flavour}-qmake-{module}", build_qmake_consumer(args, work, prefix, flavour, qmake, module))]
            for label, program in programs:
                check_loads(program, libdir, flavour)
                # Built with QT_NO_KEYWORDS, against the installed version header.
                version = run([program, "--version"]).strip()
                if version != project_version(args.source):
                    sys.exit(f"{label} --version: {version!r}, the project is {project_version(args.source)}")
            consumers += programs
            build_readme_example(args, work, prefix, flavour, qmake)
        upload_with_each(args, work, consumers)


if __name__ == "__main__":
    main(sys.argv[1:])
