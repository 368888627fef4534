#!/usr/bin/env python3
"""Independent check of archives written by the library.

Every mode first has the archive read by three strict readers: Info-ZIP's
`unzip -t`, 7-Zip's `7z t` and libzip with its consistency check (the
program named by the environment variable LIBZIP_CHECK, built from
libzip_check.cpp), which compare the local headers with the central
directory and the end records and check every CRC. Python's zipfile, which
is more lenient, then checks what the archive holds. Info-ZIP tests the data
of entries up to 1 GiB only (it takes about 5 s a GiB); the other two check
the data of every entry. An archive that passed is not read again by the
same test process, which names a file to keep them in through
ZIPCHECK_PASSED.

  zipcheck.py folder ARCHIVE FOLDER [--root NAME] [--skip REL ...]
      ARCHIVE holds exactly the regular files and empty folders of FOLDER
      (symbolic links excluded), named NAME/relative/path (NAME defaults to
      FOLDER's own name), with the same bytes. A skipped folder is skipped
      with all it holds.
  zipcheck.py upload ARCHIVE DATADIR INNER...
      ARCHIVE holds exactly the entries INNER (e.g. log.zip database.zip),
      in that order, each a zip that matches DATADIR/<INNER without .zip>.
  zipcheck.py readers ARCHIVE
      The strict readers alone.
  zipcheck.py names ARCHIVE
      Prints the entry names, one per line.
  zipcheck.py info ARCHIVE
      Prints the archive comment and each entry's header fields as JSON.
  zipcheck.py nested-sizes ARCHIVE
      Prints, as JSON, how many regular files the zips stored in ARCHIVE
      hold ("files") and the sum of their sizes ("bytes"), each of those
      zips read by the strict readers too.
  zipcheck.py same-but-times ARCHIVE OTHER
      The two archives are the same bytes but for their entries'
      modification times (the MS-DOS time and date of each local and
      central header, and the extended timestamp fields).
  zipcheck.py entry ARCHIVE NAME FILE [--prefix | --crc]
      The entry NAME holds the bytes of FILE (with --prefix: the first bytes
      of FILE), read in pieces so that entries of any size can be checked.
      With --crc, its size and CRC-32 are those of FILE: cheaper for entries
      of GiBs, whose data the strict readers have checked against that CRC.

Exits 0 when the archive matches, 1 with the reason on stderr otherwise.
"""
import io
import json
import os
import stat
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

# Info-ZIP unzip keeps names in a buffer of 4 KiB: it shortens longer ones
# in what it prints and unpacks, warns, and still tests their data.
UNZIP_NAME_LIMIT = 4095
UNZIP_NAME_WARNINGS = ("warning:  filename too long--truncating.",
                       "warning:  Converted Unicode filename too long--truncating.")
UNZIP_DATA_LIMIT = 1 << 30
WILDCARDS = ("*", "?", "[", "]", "\\")


def fail(why):
    sys.stderr.write(why + "\n")
    sys.exit(1)


def is_packed(name):
    """A regular file or a folder: what archives hold (links never)."""
    mode = os.lstat(name).st_mode
    return stat.S_ISREG(mode) or stat.S_ISDIR(mode)


def walk_tree(folder, skip=frozenset()):
    """Yields (path, bytes) for each regular file below folder and
    (path + b"/", None) for each folder below it that holds neither files
    nor folders, paths relative to folder, as bytes. A skipped item (its
    path as text) is left out with all it holds, and its folder still holds
    it.

    The walk changes into each folder and back out, so that neither the
    depth of the tree nor the length of its paths is limited."""
    home = os.open(".", os.O_RDONLY)
    try:
        os.chdir(os.fsencode(folder))
        stack = [(b"", iter(sorted(os.listdir(b"."))))]
        while stack:
            rel_dir, names = stack[-1]
            name = next(names, None)
            if name is None:
                stack.pop()
                if stack:
                    os.chdir(b"..")
                continue
            rel = rel_dir + name
            if rel.decode("utf-8", "surrogateescape") in skip or not is_packed(name):
                continue
            if not stat.S_ISDIR(os.lstat(name).st_mode):
                with open(name, "rb") as f:
                    yield rel, f.read()
                continue
            os.chdir(name)
            children = sorted(os.listdir(b"."))
            if not any(is_packed(c) for c in children):
                yield rel + b"/", None
            stack.append((rel + b"/", iter(children)))
    finally:
        os.fchdir(home)
        os.close(home)


def expected_tree(folder, root, skip):
    """name -> bytes for files, name -> None for empty folders."""
    return {root + "/" + rel.decode("utf-8", "surrogateescape"): data
            for rel, data in walk_tree(folder, skip)}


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


class ReaderError(Exception):
    """A strict reader refused an archive."""


def raw_name(info):
    # zipfile decodes names without the UTF-8 flag as cp437, which maps every
    # byte to one character and back.
    return info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")


def unzip_test(path):
    with zipfile.ZipFile(path) as zf:
        infos = zf.infolist()
    big = [i.filename for i in infos if i.file_size > UNZIP_DATA_LIMIT]
    # Left out by name, which unzip takes as a pattern; and all of them at
    # most: with nothing to test it only complains.
    if any(c in n for n in big for c in WILDCARDS) or len(big) == len(infos):
        big = []
    r = subprocess.run(["unzip", "-t", path] + (["-x"] + big if big else []), capture_output=True)
    out = (r.stdout + r.stderr).decode("utf-8", "replace")
    if r.returncode == 0:
        return
    if r.returncode == 1:
        # unzip has no success code for an archive without entries.
        if not infos and "zipfile is empty" in out:
            return
        lines = [l.strip() for l in out.splitlines()[1:] if l.strip()]
        warnings = [l for l in lines if not l.startswith("testing:")]
        if (any(len(raw_name(i)) > UNZIP_NAME_LIMIT for i in infos)
                and all(l.endswith("OK") for l in lines if l.startswith("testing:"))
                and all(l in UNZIP_NAME_WARNINGS or l.startswith("At least one warning-error")
                        for l in warnings)):
            return
    raise ReaderError(f"unzip -t {path} (exit {r.returncode}): {out[-3000:]}")


def sevenzip_test(path):
    r = subprocess.run(["7z", "t", "-bd", path], capture_output=True)
    out = (r.stdout + r.stderr).decode("utf-8", "replace")
    # The archive's own path is printed too: only the rest may not warn.
    said = "\n".join(l for l in out.splitlines() if not l.startswith(("Path = ", "Testing archive: ")))
    if (r.returncode != 0 or "Everything is Ok" not in out
            or "warning" in said.lower() or "error" in said.lower()):
        raise ReaderError(f"7z t {path} (exit {r.returncode}): {out[-3000:]}")


def libzip_test(path):
    checker = os.environ.get("LIBZIP_CHECK")
    if not checker:
        raise ReaderError("LIBZIP_CHECK does not name the libzip checker (build target libzip_check)")
    r = subprocess.run([checker, path], capture_output=True)
    if r.returncode != 0:
        raise ReaderError((r.stdout + r.stderr).decode("utf-8", "replace").strip())


def identity(path):
    """Changes whenever the file is written to or replaced."""
    st = os.stat(path)
    return f"{st.st_dev}:{st.st_ino}:{st.st_size}:{st.st_mtime_ns}:{st.st_ctime_ns}\n"


def strict_readers(path):
    """Info-ZIP, 7-Zip and libzip accept the archive, every CRC included;
    ReaderError says which did not."""
    passed = os.environ.get("ZIPCHECK_PASSED")
    key = identity(path)
    if passed and os.path.exists(passed):
        with open(passed) as f:
            if key in f:
                return
    unzip_test(path)
    sevenzip_test(path)
    libzip_test(path)
    if passed:
        with open(passed, "a") as f:
            f.write(key)


def strict_readers_nested(zf, name):
    """The strict readers on an archive stored inside another."""
    with tempfile.NamedTemporaryFile(suffix=".zip") as f:
        with zf.open(name) as inner:
            while True:
                piece = inner.read(1 << 20)
                if not piece:
                    break
                f.write(piece)
        f.flush()
        strict_readers(f.name)


def has_zip64_field(extra):
    while len(extra) >= 4:
        tag, size = struct.unpack("<HH", extra[:4])
        if tag == 0x0001:
            return True
        extra = extra[4 + size:]
    return False


def entry_info(info):
    return {"name": info.filename, "method": info.compress_type, "flags": info.flag_bits,
            "date_time": list(info.date_time), "size": info.file_size,
            "compressed_size": info.compress_size, "mode": info.external_attr >> 16,
            "msdos": info.external_attr & 0xFFFF, "system": info.create_system,
            "version_needed": info.extract_version, "zip64": has_zip64_field(info.extra),
            "is_dir": info.is_dir()}


def compare_crc(archive, name, path):
    crc, size = 0, 0
    with open(path, "rb") as f:
        while True:
            piece = f.read(1 << 20)
            if not piece:
                break
            crc, size = zlib.crc32(piece, crc), size + len(piece)
    with zipfile.ZipFile(archive) as zf:
        info = zf.getinfo(name)
    if (info.file_size, info.CRC) != (size, crc):
        fail(f"{archive}!{name}: {info.file_size} bytes, CRC {info.CRC:08x}; "
             f"{path}: {size} bytes, CRC {crc:08x}")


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


def nested_sizes(archive):
    files, size = 0, 0
    with zipfile.ZipFile(archive) as zf:
        for name in zf.namelist():
            with zf.open(name) as stored, zipfile.ZipFile(stored) as nested:
                for info in nested.infolist():
                    if not info.is_dir():
                        files, size = files + 1, size + info.file_size
    return {"files": files, "bytes": size}


EXTENDED_TIMESTAMP = 0x5455


def clear_timestamps(data, extra_at, extra_len):
    """Zeroes the data of the extended timestamp fields among the extra
    fields at data[extra_at:extra_at + extra_len]."""
    at, end = extra_at, extra_at + extra_len
    while at + 4 <= end:
        tag, size = struct.unpack_from("<HH", data, at)
        if tag == EXTENDED_TIMESTAMP:
            data[at + 4:at + 4 + size] = bytes(size)
        at += 4 + size


def without_times(path):
    """The archive's bytes with every time field of its entries zeroed."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    with zipfile.ZipFile(path) as zf:
        central = zf.start_dir
        for info in zf.infolist():
            local = info.header_offset
            name_len, extra_len = struct.unpack_from("<HH", data, local + 26)
            data[local + 10:local + 14] = bytes(4)
            clear_timestamps(data, local + 30 + name_len, extra_len)
            name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, central + 28)
            data[central + 12:central + 16] = bytes(4)
            clear_timestamps(data, central + 46 + name_len, extra_len)
            central += 46 + name_len + extra_len + comment_len
    return data


def main(argv):
    if len(argv) < 3:
        fail(__doc__)
    mode, archive = argv[1], argv[2]
    if mode == "same-but-times" and len(argv) < 4:
        fail(__doc__)
    try:
        strict_readers(archive)
        if mode == "same-but-times":
            strict_readers(argv[3])
        if mode in ("upload", "nested-sizes"):
            with zipfile.ZipFile(archive) as zf:
                for name in zf.namelist():
                    strict_readers_nested(zf, name)
    except ReaderError as e:
        fail(str(e))
    if mode == "readers":
        return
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
    if mode == "nested-sizes":
        print(json.dumps(nested_sizes(archive)))
        return
    if mode == "same-but-times":
        if without_times(archive) != without_times(argv[3]):
            fail(f"{archive} and {argv[3]} differ beyond their times")
        return
    if mode == "entry":
        if len(argv) < 5:
            fail(__doc__)
        if "--crc" in argv[5:]:
            compare_crc(archive, argv[3], argv[4])
        else:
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
        with zipfile.ZipFile(archive) as zf:
            check_zip_against(zf, folder, root, skip, archive)
        return
    if mode == "upload":
        datadir, inner = argv[3], argv[4:]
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
