#!/usr/bin/env python3
"""Independent check of archives written by the library, with Python's zipfile.

  zipcheck.py folder ARCHIVE FOLDER [--root NAME] [--skip REL ...]
      ARCHIVE holds exactly the regular files and empty folders of FOLDER
      (symbolic links excluded), named NAME/relative/path (NAME defaults to
      FOLDER's own name), with the same bytes.
  zipcheck.py upload ARCHIVE DATADIR INNER...
      ARCHIVE holds exactly the entries INNER (e.g. log.zip database.zip),
      in that order, each a zip that matches DATADIR/<INNER without .zip>.
  zipcheck.py names ARCHIVE
      Prints the entry names, one per line.

Exits 0 when the archive matches, 1 with the reason on stderr otherwise.
"""
import io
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
        dirnames[:] = [d for d in dirnames if not os.path.islink(os.path.join(dirpath, d))]
        if not kept and rel_dir != ".":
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
    if r.returncode != 0:
        fail(f"unzip -t {path}: {r.stdout.decode(errors='replace')}{r.stderr.decode(errors='replace')}")


def main(argv):
    if len(argv) < 3:
        fail(__doc__)
    mode, archive = argv[1], argv[2]
    if mode == "names":
        with zipfile.ZipFile(archive) as zf:
            for n in zf.namelist():
                print(n)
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
