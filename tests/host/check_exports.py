#!/usr/bin/env python3
"""The shared library's dynamic symbol table: it exports the LogUpload class
(its meta-object among it) and nothing of the implementation, and carries a
versioned SONAME.

  check_exports.py LIBRARY
"""
import re
import subprocess
import sys


def main(library):
    out = subprocess.run(["nm", "-DC", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    symbols = [line.split(" ", 2)[2] for line in out.splitlines() if line.count(" ") >= 2]
    problems = []
    if "LogUpload::staticMetaObject" not in symbols:
        problems.append("LogUpload::staticMetaObject is not exported")
    leaked = [s for s in symbols if "LogUploadImp" in s]
    if leaked:
        problems.append(f"implementation symbols exported: {leaked}")
    # Everything defined must belong to LogUpload (typeinfo and vtable included).
    foreign = [s for s in symbols if "LogUpload" not in s and not s.startswith("_")]
    if foreign:
        problems.append(f"symbols beyond LogUpload exported: {foreign[:20]}")
    dyn = subprocess.run(["readelf", "-d", library], check=True, capture_output=True, text=True).stdout
    soname = re.search(r"\(SONAME\)\s+Library soname: \[(.*)\]", dyn)
    if not soname or not re.fullmatch(r"liblogupload(-qt6)?\.so\.\d+", soname.group(1)):
        problems.append(f"SONAME is {soname.group(1) if soname else 'missing'}")
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main(sys.argv[1])
