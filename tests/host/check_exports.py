#!/usr/bin/env python3
"""The shared library's exported symbols: it exports the LogUpload,
LogUploader and LogUploadResult classes (their meta-objects among them) and
nothing of the implementation. An ELF library
carries a versioned SONAME; a Windows DLL is read by the export table that
OBJDUMP prints.

  check_exports.py LIBRARY [OBJDUMP]
"""
import re
import subprocess
import sys


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def elf_exports(library):
    out = run(["nm", "-DC", "--defined-only", library])
    symbols = [line.split(" ", 2)[2] for line in out.splitlines() if line.count(" ") >= 2]
    problems = []
    dyn = run(["readelf", "-d", library])
    soname = re.search(r"\(SONAME\)\s+Library soname: \[(.*)\]", dyn)
    if not soname or not re.fullmatch(r"liblogupload(-qt6)?\.so\.\d+", soname.group(1)):
        problems.append(f"SONAME is {soname.group(1) if soname else 'missing'}")
    return symbols, problems


def pe_exports(library, objdump):
    # The name table follows its heading up to the first empty line.
    out = run([objdump, "-p", library])
    table = out.split("[Ordinal/Name Pointer] Table", 1)
    names = []
    if len(table) == 2:
        for line in table[1].splitlines()[1:]:
            if not line.strip():
                break
            names.append(line.split("]", 1)[1].strip())
    demangled = run(["c++filt"] + names).splitlines() if names else []
    return demangled, [] if names else ["no export table"]


def main(library, objdump="objdump"):
    with open(library, "rb") as f:
        is_pe = f.read(2) == b"MZ"
    symbols, problems = pe_exports(library, objdump) if is_pe else elf_exports(library)
    for cls in ("LogUpload", "LogUploader", "LogUploadResult"):
        if cls + "::staticMetaObject" not in symbols:
            problems.append(cls + "::staticMetaObject is not exported")
    # The private classes appear only in the signature of a private
    # constructor, never as symbols of their own.
    leaked = [s for s in symbols if "LogUploadImp" in s or "LogUploaderPrivate" in s
              or s.startswith("LogUploadResultData") or "for LogUploadResultData" in s]
    if leaked:
        problems.append(f"implementation symbols exported: {leaked}")
    # Everything defined must belong to the three (typeinfo and vtable included).
    foreign = [s for s in symbols if "LogUpload" not in s and not s.startswith("_")]
    if foreign:
        problems.append(f"symbols beyond the interface exported: {foreign[:20]}")
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main(*sys.argv[1:])
