#!/usr/bin/env python3
"""Installs a Windows build into a fresh prefix with `cmake --install` and
checks the DLLs and the program as an application ships them: stripped (no
.debug_* section, no path of the build machine), each with a version
resource of the project's version (read here from the PE file's resource
section, by this script's own reader), and each with its debug
information in lib/debug/NAME.debug, which the stripped file names with
its CRC and from which addr2line symbolises an address of the stripped
file. The installed program runs under the emulator, with the stripped
DLLs beside it.

  check_installed_windows.py BUILD_DIR SOURCE_DIR VERSION OBJDUMP ADDR2LINE NM FILE... -- EMULATOR...

FILE: the names of the DLLs and the program in the prefix's bin folder.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

RT_VERSION = 16
VFT_APP, VFT_DLL = 1, 2


def run(cmd):
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        sys.exit(f"{' '.join(cmd)} exited {out.returncode}\n{out.stdout}\n{out.stderr}")
    return out.stdout


class Pe:
    """The parts of a PE file that the checks read: its sections and its
    resource directory."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)  # PE32+ or PE32
        self.resources_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.sections = []
        for i in range(sections):
            virtual_size, rva, raw_size, raw_at = struct.unpack_from("<8xIIII", data, optional + optional_size + 40 * i)
            self.sections.append((rva, max(virtual_size, raw_size), raw_at))

    def at(self, rva):
        """The file offset of an address relative to the image."""
        for start, size, raw_at in self.sections:
            if start <= rva < start + size:
                return raw_at + rva - start
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def resource(self, type_id):
        """The bytes of the first resource of that type, in its first
        language; None when there is none."""
        if not self.resources_rva:
            return None
        base = self.at(self.resources_rva)

        def entries(directory):
            named, ids = struct.unpack_from("<12xHH", self.data, base + directory)
            for i in range(named + ids):
                yield struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)

        def first_leaf(offset):
            while offset & 0x80000000:  # a subdirectory
                offset = next(entries(offset & 0x7FFFFFFF))[1]
            rva, size = struct.unpack_from("<II", self.data, base + offset)
            return self.data[self.at(rva):self.at(rva) + size]

        for name, offset in entries(0):
            if name == type_id:
                return first_leaf(offset)
        return None


def version_block(data, at=0):
    """One block of a VS_VERSIONINFO tree: (key, value, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    align = lambda n: (n + 3) & ~3  # noqa: E731 (blocks start on 32-bit boundaries)
    value_at = align(key_end + 2)
    value_size = value_length * 2 if kind == 1 else value_length  # text in characters, binary in bytes
    value = data[value_at:value_at + value_size]
    if kind == 1:
        value = value.decode("utf-16-le").rstrip("\0")
    children = []
    child = align(value_at + value_size)
    while child < at + length:
        children.append(version_block(data, child))
        child = align(child + struct.unpack_from("<H", data, child)[0])
    return key, value, children


def version_info(pe):
    """The fixed part's file and product versions and file type, and the
    strings, of the version resource."""
    data = pe.resource(RT_VERSION)
    if data is None:
        return None
    key, fixed, children = version_block(data)
    if key != "VS_VERSION_INFO" or len(fixed) < 52:
        raise ValueError(f"a version resource of key {key!r} and a fixed part of {len(fixed)} bytes")
    signature, _, file_ms, file_ls, product_ms, product_ls, _, _, _, file_type = struct.unpack_from("<10I", fixed)
    if signature != 0xFEEF04BD:
        raise ValueError(f"fixed part's signature {signature:#x}")
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)  # noqa: E731
    strings, tables, translations = {}, [], []
    for key, _, blocks in children:
        if key == "StringFileInfo":
            for table, _, values in blocks:
                tables.append(table.upper())
                strings.update((name, value) for name, value, _ in values)
        elif key == "VarFileInfo":
            for _, value, _ in blocks:
                pairs = struct.unpack(f"<{len(value) // 2}H", value)
                translations += [f"{pairs[i]:04X}{pairs[i + 1]:04X}" for i in range(0, len(pairs), 2)]
    return {"file": split(file_ms, file_ls), "product": split(product_ms, product_ls), "type": file_type,
            "strings": strings, "tables": tables, "translations": translations}


def section_names(objdump, path):
    return re.findall(r"^\s*\d+\s+(\S+)", run([objdump, "-h", path]), re.M)


def debug_link(objdump, path):
    """The file name and CRC that .gnu_debuglink holds."""
    # Lines of " ADDRESS" and four groups of 4 bytes in hex (35 characters,
    # fewer on the last line), then the same bytes as text.
    dump = run([objdump, "-s", "-j", ".gnu_debuglink", path])
    rows = (re.match(r"^ ([0-9a-f]+) (.{1,35})", line) for line in dump.splitlines())
    raw = bytes.fromhex("".join(row.group(2).replace(" ", "") for row in rows if row))
    name = raw.split(b"\0", 1)[0].decode()
    crc_at = (len(name) + 1 + 3) & ~3
    return name, struct.unpack_from("<I", raw, crc_at)[0]


def an_address(tools, binary, debug):
    """An address of the project's own code in the stripped binary: a DLL's
    first export (from the stripped file's export table), the program's main
    (from the debug file's symbols)."""
    if binary.endswith(".dll"):
        table = run([tools["objdump"], "-p", binary])
        base = int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)", table, re.M).group(1), 16)
        rva = int(re.search(r"\[\s*0\] \+base\[\s*\d+\]\s+([0-9a-fA-F]+) Export RVA", table).group(1), 16)
        return base + rva
    for line in run([tools["nm"], debug]).splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] == "T" and parts[2] == "main":
            return int(parts[0], 16)
    sys.exit(f"{debug}: no main among its symbols")


def check_binary(tools, prefix, name, version, work, build_paths):
    problems = []
    binary = os.path.join(prefix, "bin", name)
    debug = os.path.join(prefix, "lib", "debug", name + ".debug")
    with open(binary, "rb") as f:
        data = f.read()

    sections = section_names(tools["objdump"], binary)
    left = [s for s in sections if s.startswith(".debug")]
    if left:
        problems.append(f"debug sections left: {left}")
    problems += [f"holds the build machine's path {path}" for path in build_paths if path.encode() in data]

    info = version_info(Pe(data))
    numbers = tuple(int(n) for n in version.split(".")) + (0,)
    if info is None:
        problems.append("no version resource")
    else:
        expected = {"FileVersion": version, "ProductVersion": version, "ProductName": "logupload",
                    "OriginalFilename": name, "InternalName": os.path.splitext(name)[0]}
        for key, value in expected.items():
            if info["strings"].get(key) != value:
                problems.append(f"version resource's {key} is {info['strings'].get(key)!r}, not {value!r}")
        if not info["strings"].get("FileDescription"):
            problems.append("version resource without a FileDescription")
        if info["file"] != numbers or info["product"] != numbers:
            problems.append(f"version resource's fixed versions are {info['file']} and {info['product']}")
        if info["type"] != (VFT_DLL if name.endswith(".dll") else VFT_APP):
            problems.append(f"version resource's file type is {info['type']}")
        if not info["tables"] or info["tables"] != info["translations"]:
            problems.append(f"string tables {info['tables']} for the translations {info['translations']}")

    if not os.path.isfile(debug):
        return problems + [f"no debug file {debug}"]
    if ".gnu_debuglink" not in sections:
        return problems + ["no .gnu_debuglink"]
    with open(debug, "rb") as f:
        crc = zlib.crc32(f.read())
    linked, linked_crc = debug_link(tools["objdump"], binary)
    if (linked, linked_crc) != (name + ".debug", crc):
        problems.append(f"names {linked} of CRC {linked_crc:#010x}; {debug} has {crc:#010x}")
    missing = {".debug_info", ".debug_line"} - set(section_names(tools["objdump"], debug))
    if missing:
        problems.append(f"{debug} lacks {sorted(missing)}")

    # addr2line finds the debug file beside the stripped one, and only there.
    alone = os.path.join(work, "alone", name)
    beside = os.path.join(work, "beside", name)
    for path in (alone, beside):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copy2(binary, path)
    shutil.copy2(debug, os.path.dirname(beside))
    address = f"{an_address(tools, binary, debug):#x}"
    without = run([tools["addr2line"], "-f", "-e", alone, address]).split()
    found = run([tools["addr2line"], "-f", "-e", beside, address]).split()
    if without[:1] != ["??"]:
        problems.append(f"addr2line named {without} from the stripped file alone")
    if len(found) != 2 or found[0] == "??" or not re.search(r"\.(cpp|h):\d+$", found[1]):
        problems.append(f"addr2line gave {found} for {address} with the debug file beside")
    return problems


def main(argv):
    if "--" not in argv or argv.index("--") < 7:
        sys.exit(__doc__)
    end = argv.index("--")
    build, source, version, objdump, addr2line, nm = argv[:6]
    names, emulator = argv[6:end], argv[end + 1:]
    tools = {"objdump": objdump, "addr2line": addr2line, "nm": nm}
    build_paths = {os.path.realpath(build), os.path.realpath(source)}
    with tempfile.TemporaryDirectory() as work:
        prefix = os.path.join(work, "prefix")
        run(["cmake", "--install", build, "--prefix", prefix])
        problems = []
        for name in names:
            problems += [f"{name}: {p}" for p in check_binary(tools, prefix, name, version, work, build_paths)]
        # The stripped program runs, with the stripped DLLs beside it.
        program = [name for name in names if name.endswith(".exe")][0]
        said = run(emulator + [os.path.join(prefix, "bin", program), "--version"])
        if not said.startswith(f"{os.path.splitext(program)[0]} {version}"):
            problems.append(f"the installed {program} --version printed {said!r}")
        if problems:
            sys.exit("\n".join(problems))


if __name__ == "__main__":
    main(sys.argv[1:])
