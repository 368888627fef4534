"""Helpers for the scripts that test build folders as a whole: which Qt a
build folder was configured for, and the bundled receiver as a process."""
import json
import os
import subprocess
import sys


def cache_entry(build_dir, name):
    """The value of a build folder's CMake cache entry."""
    with open(os.path.join(build_dir, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    sys.exit(f"{build_dir} has no {name}")


def qt_major(build_dir):
    """The LOGUPLOAD_QT_MAJOR a build folder was configured with."""
    return cache_entry(build_dir, "LOGUPLOAD_QT_MAJOR")


def start_receiver(source, work, name, key_id, secret, *options):
    """tools/oss_receiver.py on a free port, storing into work/name; returns
    the process and its port. It ends by itself should the caller die: its
    stdin closes then."""
    keys = os.path.join(work, name + ".keys")
    with open(keys, "w") as f:
        f.write(f"{key_id}:{secret}\n")
    receiver = subprocess.Popen([sys.executable, os.path.join(source, "tools", "oss_receiver.py"),
                                 "--port", "0", "--store", os.path.join(work, name), "--keys-file", keys,
                                 "--until-stdin-closes", *options],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    first = json.loads(receiver.stdout.readline())
    return receiver, first["port"]
