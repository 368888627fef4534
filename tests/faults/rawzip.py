#!/usr/bin/env python3
"""Checks a zip, or one nested in an upload archive, against a folder, by raw bytes.

  rawzip.py ARCHIVE INNER FOLDER [--prefix REL ORIGINAL]...
  rawzip.py --serve

ARCHIVE, and its entry INNER (e.g. log.zip; "-" for ARCHIVE itself), must
pass the strict readers of tests/common/zipcheck.py (Info-ZIP, 7-Zip,
libzip's consistency check). INNER must hold exactly the regular files
below FOLDER (symbolic links neither followed nor packed), each named after
the zip (INNER without .zip, or FOLDER's own name for "-") + "/" + its
path, compared as bytes: names are taken back to the bytes that were
written (UTF-8 when the entry says so, else the bytes as they stand), so
names that are not UTF-8 are checked too. Folder entries are not compared.
With --prefix, the entry REL must instead be a prefix of the file ORIGINAL
(a file that shrank while it was packed). Exits 0 on a match, 1 with the
reason on stderr.

--serve answers many checks of whole archives (INNER "-") for a fuzzer:
each stdin line "ARCHIVE<TAB>FOLDER" gets the line "ok" or the reason.
"""
import io
import os
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from zipcheck import ReaderError, fail, raw_name, strict_readers, strict_readers_nested, walk_tree  # noqa: E402


class Mismatch(Exception):
    pass


def folder_files(folder, root):
    return {root + b"/" + rel: data for rel, data in walk_tree(folder) if data is not None}


def compare(zf, root, folder, prefixes):
    bad = zf.testzip()
    if bad is not None:
        raise Mismatch(f"bad CRC in {bad!r}")
    got = {raw_name(i): zf.read(i) for i in zf.infolist() if not i.is_dir()}
    want = folder_files(folder, root)
    for rel, original in prefixes.items():
        name = root + b"/" + rel
        if name not in got or not original.startswith(got[name]):
            raise Mismatch(f"{name!r} is not a prefix of its original")
        want[name] = got[name]
    if set(got) != set(want):
        raise Mismatch(f"names differ: missing {sorted(set(want) - set(got))}, "
                       f"extra {sorted(set(got) - set(want))}")
    for name, data in want.items():
        if got[name] != data:
            raise Mismatch(f"content of {name!r} differs")


def serve():
    for line in sys.stdin:
        archive, folder = line.rstrip("\n").split("\t")
        try:
            strict_readers(archive)
            with zipfile.ZipFile(archive) as zf:
                compare(zf, os.fsencode(os.path.basename(folder)), folder, {})
            answer = "ok"
        except (ReaderError, Mismatch, zipfile.BadZipFile, OSError, ValueError) as e:
            answer = f"{type(e).__name__}: {e}".replace("\n", " ")
        print(answer, flush=True)


def main(argv):
    if argv[1:] == ["--serve"]:
        serve()
        return
    if len(argv) < 4:
        fail(__doc__)
    archive, inner, folder = argv[1], argv[2], argv[3]
    prefixes = {}
    rest = argv[4:]
    while rest:
        if rest[0] != "--prefix" or len(rest) < 3:
            fail(__doc__)
        with open(rest[2], "rb") as f:
            prefixes[os.fsencode(rest[1])] = f.read()
        rest = rest[3:]
    with zipfile.ZipFile(archive) as outer:
        try:
            strict_readers(archive)
            if inner != "-":
                strict_readers_nested(outer, inner)
        except ReaderError as e:
            fail(str(e))
        if inner == "-":
            zf, root = outer, os.fsencode(os.path.basename(os.path.normpath(folder)))
        else:
            zf, root = zipfile.ZipFile(io.BytesIO(outer.read(inner))), os.fsencode(inner[:-4])
        try:
            compare(zf, root, folder, prefixes)
        except Mismatch as e:
            fail(f"{inner}: {e}")


if __name__ == "__main__":
    main(sys.argv)
