#!/usr/bin/env python3
"""Installs the build into a fresh prefix with `cmake --install`, builds the
outside project tests/consumer against it twice (CMake package, pkg-config),
and runs both against the local receiver. Checks with tools of their own:
ldd for which libraries the consumers load, the receiver's stored objects
against the archive on disk, zipcheck.py for the archive's contents.

  check_installed_package.py BUILD_DIR SOURCE_DIR CXX_COMPILER BUILD_TYPE CXX_FLAGS LINKER_FLAGS
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

KEY_ID, SECRET = "consumer-key", "consumer-secret"


def run(cmd, **kw):
    out = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if out.returncode != 0:
        sys.exit(f"{' '.join(cmd)} exited {out.returncode}\n{out.stdout}\n{out.stderr}")
    return out.stdout


def build_consumer(source, work, name, cmake_args, env=None):
    build = os.path.join(work, name)
    run(["cmake", "-S", os.path.join(source, "tests", "consumer"), "-B", build] + cmake_args, env=env)
    run(["cmake", "--build", build], env=env)
    return os.path.join(build, "consumer")


def check_loads_from(program, libdir):
    lines = run(["ldd", program]).splitlines()
    for lib in ("liblogupload.so", "libbrevak.so"):
        found = [line for line in lines if lib in line]
        if not found or os.path.join(libdir, "") not in found[0]:
            sys.exit(f"{program} does not load {lib} from {libdir}:\n" + "\n".join(lines))


def start_receiver(source, work):
    keys = os.path.join(work, "keys")
    with open(keys, "w") as f:
        f.write(f"{KEY_ID}:{SECRET}\n")
    # It ends by itself should this script die: its stdin closes then.
    receiver = subprocess.Popen([sys.executable, os.path.join(source, "tools", "oss_receiver.py"),
                                 "--port", "0", "--store", os.path.join(work, "store"), "--keys-file", keys,
                                 "--until-stdin-closes"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    first = json.loads(receiver.stdout.readline())
    return receiver, first["port"]


def main(build_dir, source, cxx, build_type, cxx_flags, linker_flags):
    with tempfile.TemporaryDirectory() as work:
        prefix = os.path.join(work, "prefix")
        run(["cmake", "--install", build_dir, "--prefix", prefix])
        libdir = os.path.join(prefix, "lib")
        for path in ["include/logupload/logupload.h", "include/brevak/brevak.h",
                     "lib/cmake/LogUpload/LogUploadConfig.cmake", "lib/pkgconfig/logupload.pc", "bin/logupload"]:
            if not os.path.exists(os.path.join(prefix, path)):
                sys.exit(f"the install has no {path}")
        # The installed tool runs from the prefix alone.
        version = run([os.path.join(prefix, "bin", "logupload"), "--version"])
        if not version.startswith("logupload "):
            sys.exit(f"installed logupload --version printed {version!r}")

        common = [f"-DCMAKE_CXX_COMPILER={cxx}", f"-DCMAKE_BUILD_TYPE={build_type}",
                  f"-DCMAKE_CXX_FLAGS={cxx_flags}", f"-DCMAKE_EXE_LINKER_FLAGS={linker_flags}"]
        consumers = {
            "cmake-package": build_consumer(source, work, "with-package", common + [f"-DCMAKE_PREFIX_PATH={prefix}"]),
            "pkg-config": build_consumer(source, work, "with-pkgconfig", common + ["-DCONSUMER_USE_PKGCONFIG=ON"],
                                         env=dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))),
        }

        xdg = os.path.join(work, "xdg")
        data = os.path.join(xdg, "Example", "Consumer")
        shutil.copytree(os.path.join(source, "samples", "appdata"), data)
        store = os.path.join(work, "store")
        receiver, port = start_receiver(source, work)
        try:
            for label, program in consumers.items():
                check_loads_from(program, libdir)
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
                run([sys.executable, os.path.join(source, "tests", "common", "zipcheck.py"), "upload",
                     archive, data, "log.zip", "database.zip", "dump.zip"])
        finally:
            receiver.kill()
            receiver.wait()


if __name__ == "__main__":
    main(*sys.argv[1:])
