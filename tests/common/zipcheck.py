#!/usr/bin/env python3
"""Independent check of archives written by the library, with Python's zipfile.

  zipcheck.py folder ARCHIVE FOLDER [--root NAME] [--skip REL ...]
      ARCHIVE holds exactly the regular files and empty folders of FOLDER
      (symbolic links excluded), named NAME/relative/path (NAME defaults to
      FOLDER's own name), with the same bytes. A skipped folder is skipped
      with all it holds.
  zipcheck.py upload ARCHIVE DATADIR INNER...
      ARCHIVE holds exactly the entries INNER (e.g. log.zip database.zip),
      in that order, each a zip that matches DATADIR/<INNER without .zip>.
  zipcheck.py names ARCHIVE
      Prints the entry names, one per line.
  zipcheck.py info ARCHIVE
      Prints the archive comment and each entry's header fields as JSON.
  zipcheck.py entry ARCHIVE NAME FILE [--prefix]
      The entry NAME holds the bytes of FILE (with --prefix: the first bytes
      of FILE), read in pieces so that entries of any size can be checked.

Exits 0 when the archive matches, 1 with the reason on stderr otherwise.
"""
import io
import json
import os
import stat
import subprocess
import sys
import zipfile


def fail(why):
    sys.stderr.write(why + "\n")
    sys.exit(1)


def expected_tree(folder, root, skip):
    """name -> bytes for files, name -> None for empty folders."""
    want = {}
    base = os.fsencode(folder)
    for dirpath, dirnames, filenames in os.walk(base):
        rel_dir = os.path.relpath(dirpath, base)
        entries = [n for n in dirnames + filenames]
        kept = []
        for n in entries:
            full = os.path.join(dirpath, n)
            rel = os.path.normpath(os.path.join(rel_dir, n)).decode("utf-8", "surrogateescape")
            if rel in skip:
                continue
            st = os.lstat(full)
            if stat.S_ISLNK(st.st_mode):
                continue
            kept.append(n)
            name = root + "/" + rel
            if stat.S_ISREG(st.st_mode):
                with open(full, "rb") as f:
                    want[name] = f.read()
        dirnames[:] = [d for d in dirnames if not os.path.islink(os.path.join(dirpath, d))
                       and os.path.normpath(os.path.join(rel_dir, d)).decode("utf-8", "surrogateescape")
                       not in skip]
        if not kept and rel_dir != b".":
            name = root + "/" + os.path.normpath(rel_dir).decode("utf-8", "surrogateescape") + "/"
            want[name] = None
    return want


def check_zip_against(zf, folder, root, skip, label):
    bad = zf.testzip()
    if bad is not None:
        fail(f"{label}: bad CRC in {bad}")
    want = expected_tree(folder, root, skip)
    got = {}
    for info in zf.infolist():
        if info.is_dir():
            got[info.filename] = None
        else:
            got[info.filename] = zf.read(info)
    # Folders that hold something may or may not have entries of their own.
    for name in list(got):
        if got[name] is None and name not in want and any(k.startswith(name) for k in want):
            del got[name]
    if set(got) != set(want):
        fail(f"{label}: names differ: missing {sorted(set(want) - set(got))}, "
             f"extra {sorted(set(got) - set(want))}")
    for name, data in want.items():
        if got[name] != data:
            fail(f"{label}: content of {name} differs")
    return zf


def unzip_test(path):
    r = subprocess.run(["unzip", "-tqq", path], capture_output=True)
    # unzip has no success code for an archive without entries.
    if r.returncode == 1 and b"zipfile is empty" in r.stdout + r.stderr:
        with zipfile.ZipFile(path) as zf:
            if not zf.infolist():
                return
    if r.returncode != 0:
        fail(f"unzip -t {path}: {r.stdout.decode(errors='replace')}{r.stderr.decode(errors='replace')}")


def entry_info(info):
    return {"name": info.filename, "method": info.compress_type, "flags": info.flag_bits,
            "date_time": list(info.date_time), "size": info.file_size,
            "compressed_size": info.compress_size, "mode": info.external_attr >> 16,
            "is_dir": info.is_dir()}


def compare_entry(archive, name, path, prefix_only):
    piece = 1 << 20
    with zipfile.ZipFile(archive) as zf, zf.open(name) as got, open(path, "rb") as want:
        offset = 0
        while True:
            g = got.read(piece)  # zipfile checks the CRC when the entry ends
            w = want.read(len(g)) if g else b""
            if g != w:
                fail(f"{archive}!{name}: differs from {path} after byte {offset}")
            if not g:
                break
            offset += len(g)
        if not prefix_only and want.read(1):
            fail(f"{archive}!{name}: only the first {offset} bytes of {path}")


def main(argv):
    if len(argv) < 3:
        fail(__doc__)
    mode, archive = argv[1], argv[2]
    if mode == "names":
        with zipfile.ZipFile(archive) as zf:
            for n in zf.namelist():
                print(n)
        return
    if mode == "info":
        with zipfile.ZipFile(archive) as zf:
            print(json.dumps({"comment": zf.comment.decode("utf-8", "replace"),
                              "entries": [entry_info(i) for i in zf.infolist()]}))
        return
    if mode == "entry":
        if len(argv) < 5:
            fail(__doc__)
        unzip_test(archive)
        compare_entry(archive, argv[3], argv[4], "--prefix" in argv[5:])
        return
    if mode == "folder":
        folder = argv[3]
        rest = argv[4:]
        root = os.path.basename(os.path.normpath(folder))
        skip = set()
        while rest:
            opt = rest.pop(0)
            if opt == "--root":
                root = rest.pop(0)
            elif opt == "--skip":
                skip.add(rest.pop(0))
            else:
                fail(f"unknown option {opt}")
        unzip_test(archive)
        with zipfile.ZipFile(archive) as zf:
            check_zip_against(zf, folder, root, skip, archive)
        return
    if mode == "upload":
        datadir, inner = argv[3], argv[4:]
        unzip_test(archive)
        with zipfile.ZipFile(archive) as zf:
            if zf.testzip() is not None:
                fail(f"{archive}: bad CRC")
            if zf.namelist() != inner:
                fail(f"{archive}: entries {zf.namelist()}, want {inner}")
            for name in inner:
                data = zf.read(name)
                with zipfile.ZipFile(io.BytesIO(data)) as nested:
                    check_zip_against(nested, os.path.join(datadir, name[:-4]), name[:-4], set(),
                                      f"{archive}!{name}")
        return
    fail(f"unknown mode {mode}")


if __name__ == "__main__":
    main(sys.argv)
