#!/usr/bin/env python3
"""check_test.py CHECKER NAME=PROGRAM...

The XP import checker against programs built to break one rule each (NAME=PROGRAM, from
CMakeLists.txt here) and against PE files written here: ordinal and delay-loaded imports of
both descriptor kinds, hostile DLL names, header versions, damaged files, the command line.
Each case says the checker's exit status and its exact problem lines.
"""

import os
import struct
import subprocess
import sys
import tempfile

ABSENT = "XP SP3's DLL does not export it"
NO_LIST = "no list of XP SP3's exports for this DLL"
UNREADABLE = "not a program this check can read: "

# What the checker must say of each built program.
BUILT = {
    "plain": [],
    "vista_call": ["KERNEL32.dll!GetTickCount64: " + ABSENT],
    "unlisted_dll": ["VERSION.dll!GetFileVersionInfoSizeA: " + NO_LIST],
    "ordinals_delayed": ["comctl32.dll!#345: " + ABSENT, "shlwapi.dll!PathMatchSpecExW (delay-loaded): " + ABSENT],
    "newer_header": ["the PE header asks for operating system version 6.0; XP SP3 is 5.1",
                     "the PE header asks for subsystem version 6.0; XP SP3 is 5.1"],
}

IMAGE_BASE = 0x400000
SECTION_RVA = 0x1000
FILE_ALIGNMENT = 0x200


def pe(imports=(), delayed=(), old_delayed=(), machine=0x14C, magic=0x10B, os_version=(5, 1),
       subsystem_version=(5, 1), spoil=None):
    """A 32-bit PE file with one section holding its import tables. imports, delayed (RVA
    descriptors) and old_delayed (address descriptors, as old linkers wrote them) are lists of
    (DLL name, [function name or ordinal]). spoil(image, section_offset) damages the bytes."""
    blob = bytearray()

    def put(data, align=4):
        blob.extend(b"\0" * (-len(blob) % align))
        at = SECTION_RVA + len(blob)
        blob.extend(data)
        return at

    def lookup_table(entries, base):
        values = [0x80000000 | e if isinstance(e, int) else put(b"\0\0" + e + b"\0", 2) + base for e in entries]
        table = b"".join(struct.pack("<I", v) for v in values + [0])
        return put(table), put(table)

    descriptors = b""
    for dll, entries in imports:
        name = put(dll + b"\0")
        lookup, address = lookup_table(entries, 0)
        descriptors += struct.pack("<5I", lookup, 0, 0, name, address)
    import_rva = put(descriptors + b"\0" * 20) if imports else 0

    def delay_table(items, attributes, base):
        table = b""
        for dll, entries in items:
            name = put(dll + b"\0") + base
            handle = put(b"\0" * 4) + base
            lookup, address = lookup_table(entries, base)
            table += struct.pack("<8I", attributes, name, handle, address + base, lookup + base, 0, 0, 0)
        return put(table + b"\0" * 32) if items else 0

    delay_rva = delay_table(delayed, 1, 0)
    # Left out of the header's directory, as GNU ld leaves dlltool's: found by the scan alone.
    delay_table(old_delayed, 0, IMAGE_BASE)
    put(b"\0" * 16)
    raw_size = len(blob) + (-len(blob) % FILE_ALIGNMENT)

    optional = bytearray(224)
    struct.pack_into("<H", optional, 0, magic)
    struct.pack_into("<III", optional, 28, IMAGE_BASE, 0x1000, FILE_ALIGNMENT)
    struct.pack_into("<HH", optional, 40, *os_version)
    struct.pack_into("<HH", optional, 48, *subsystem_version)
    struct.pack_into("<II", optional, 56, SECTION_RVA + 0x1000 * (1 + raw_size // 0x1000), FILE_ALIGNMENT)
    struct.pack_into("<H", optional, 68, 3)
    struct.pack_into("<I", optional, 92, 16)
    struct.pack_into("<II", optional, 96 + 8 * 1, import_rva, 40 * len(imports) + 20 if imports else 0)
    struct.pack_into("<II", optional, 96 + 8 * 13, delay_rva, 32 * len(delayed) + 32 if delayed else 0)
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 64)
    coff = struct.pack("<HHIIIHH", machine, 1, 0, 0, 0, len(optional), 0x0102)
    section = struct.pack("<8sIIIIIIHHI", b".idata", len(blob), SECTION_RVA, raw_size, FILE_ALIGNMENT,
                          0, 0, 0, 0, 0xC0000040)
    headers = bytes(dos) + b"PE\0\0" + coff + bytes(optional) + section
    image = bytearray(headers + b"\0" * (FILE_ALIGNMENT - len(headers)) + blob + b"\0" * (raw_size - len(blob)))
    if spoil:
        spoil(image, FILE_ALIGNMENT)
    return bytes(image)


OPTIONAL_HEADER = 64 + 4 + 20


def cut_at(size):
    def spoil(image, _):
        del image[size:]
    return spoil


def import_directory_to(rva):
    def spoil(image, _):
        struct.pack_into("<I", image, OPTIONAL_HEADER + 96 + 8, rva)
    return spoil


def loose_terminator(image, section):
    """The descriptor that ends the import table with a lookup table of garbage: the loader
    stops at its empty name and address all the same."""
    descriptor = struct.unpack_from("<I", image, OPTIONAL_HEADER + 96 + 8)[0] - SECTION_RVA + section
    struct.pack_into("<I", image, descriptor + 20, 0x41414141)


def name_without_end(image, section):
    """The first DLL name moved to the file's last bytes, with no NUL after it."""
    image[-64:] = b"A" * 64
    descriptor = struct.unpack_from("<I", image, OPTIONAL_HEADER + 96 + 8)[0] - SECTION_RVA + section
    struct.pack_into("<I", image, descriptor + 12, len(image) - 64 - section + SECTION_RVA)


KERNEL32 = (b"KERNEL32.dll", [b"GetTickCount", b"ExitProcess"])

# (name, PE file, exit status, problem lines; a line ending in ": " is matched as a prefix)
SYNTHETIC = [
    ("every import XP's, header 5.1", pe([KERNEL32, (b"comctl32.dll", [17, b"InitCommonControls"])]), 0, []),
    ("header 4.0, as the toolchain writes by default", pe([KERNEL32], os_version=(4, 0), subsystem_version=(4, 0)), 0, []),
    ("an import table ended by a descriptor with an empty name", pe([KERNEL32], spoil=loose_terminator), 0, []),
    ("DLL names in any case", pe([(b"kernel32.DLL", [b"GetTickCount"]), (b"USER32.DLL", [b"MessageBoxW"])]), 0, []),
    ("a name XP lacks", pe([(b"KERNEL32.dll", [b"GetTickCount", b"GetTickCount64"])]), 1,
     ["KERNEL32.dll!GetTickCount64: " + ABSENT]),
    ("names compared in their case", pe([(b"kernel32.dll", [b"gettickcount"])]), 1, ["kernel32.dll!gettickcount: " + ABSENT]),
    ("an ordinal XP lacks", pe([(b"comctl32.dll", [17, 345])]), 1, ["comctl32.dll!#345: " + ABSENT]),
    ("by ordinal from a DLL listed by names", pe([(b"kernel32.dll", [1])]), 1, ["kernel32.dll!#1: " + ABSENT]),
    ("a DLL with no list", pe([KERNEL32, (b"ntdll.dll", [b"NtClose", 5])]), 1,
     ["ntdll.dll!#5: " + NO_LIST, "ntdll.dll!NtClose: " + NO_LIST]),
    ("a DLL with no list and nothing taken from it", pe([KERNEL32, (b"dwmapi.dll", [])]), 1, ["dwmapi.dll: " + NO_LIST]),
    ("a DLL name outside the lists' folder", pe([(b"../winxp-exports/kernel32.dll", [b"GetTickCount"])]), 1,
     ["../winxp-exports/kernel32.dll!GetTickCount: " + NO_LIST]),
    ("a DLL name that is not a .dll", pe([(b"kernel32", [b"GetTickCount"])]), 1, ["kernel32!GetTickCount: " + NO_LIST]),
    ("control characters and other bytes shown escaped", pe([(b"ker\nnel32.dll", [b"Get\x1b[2J\xff\\"])]), 1,
     ["ker\\x0anel32.dll!Get\\x1b[2J\\xff\\x5c: " + NO_LIST]),
    ("delay-loaded, named in the header", pe([KERNEL32], delayed=[(b"shlwapi.dll", [b"PathFileExistsW", b"PathMatchSpecExW"])]), 1,
     ["shlwapi.dll!PathMatchSpecExW (delay-loaded): " + ABSENT]),
    ("delay-loaded by ordinal", pe([KERNEL32], delayed=[(b"comctl32.dll", [17, 380])]), 1,
     ["comctl32.dll!#380 (delay-loaded): " + ABSENT]),
    ("delay-loaded through addresses, not in the header", pe([KERNEL32], old_delayed=[(b"user32.dll", [b"MessageBoxW", b"UpdateLayeredWindowIndirect"])]), 1,
     ["user32.dll!UpdateLayeredWindowIndirect (delay-loaded): " + ABSENT]),
    ("delay-loaded from a DLL with no list", pe([KERNEL32], delayed=[(b"dwmapi.dll", [b"DwmIsCompositionEnabled"])]), 1,
     ["dwmapi.dll!DwmIsCompositionEnabled (delay-loaded): " + NO_LIST]),
    ("delay-loaded, every import XP's", pe([KERNEL32], delayed=[(b"shlwapi.dll", [b"PathFileExistsW"])],
                                            old_delayed=[(b"user32.dll", [b"MessageBoxW"])]), 0, []),
    ("operating system 6.0", pe([KERNEL32], os_version=(6, 0)), 1,
     ["the PE header asks for operating system version 6.0; XP SP3 is 5.1"]),
    ("subsystem 5.2", pe([KERNEL32], subsystem_version=(5, 2)), 1,
     ["the PE header asks for subsystem version 5.2; XP SP3 is 5.1"]),
    ("both 10.0 and an import", pe([(b"kernel32.dll", [b"GetTickCount64"])], os_version=(10, 0), subsystem_version=(6, 2)), 1,
     ["kernel32.dll!GetTickCount64: " + ABSENT, "the PE header asks for operating system version 10.0; XP SP3 is 5.1",
      "the PE header asks for subsystem version 6.2; XP SP3 is 5.1"]),
    ("a 64-bit program", pe([KERNEL32], machine=0x8664, magic=0x20B), 1, [UNREADABLE]),
    ("not a PE file", b"#!/bin/sh\necho hello\n", 1, [UNREADABLE]),
    ("an empty file", b"", 1, [UNREADABLE]),
    ("cut inside the headers", pe([KERNEL32], spoil=cut_at(100)), 1, [UNREADABLE]),
    ("cut before its import tables", pe([KERNEL32], spoil=cut_at(FILE_ALIGNMENT + 8)), 1, [UNREADABLE]),
    ("an import table in no section", pe([KERNEL32], spoil=import_directory_to(0x7FFF0000)), 1, [UNREADABLE]),
    ("a name that runs to the end of the file", pe([KERNEL32], spoil=name_without_end), 1, [UNREADABLE]),
]


def run(checker, *args):
    done = subprocess.run([sys.executable, checker] + list(args), capture_output=True, text=True)
    return done.returncode, done.stdout.splitlines(), done.stderr


def matches(lines, expected):
    return len(lines) == len(expected) and all(
        line.startswith(want) if want.endswith(": ") else line == want for line, want in zip(lines, expected))


def check_file(checker, name, path, status, expected):
    """The checker on one program: its exit status, its problem lines, its summary."""
    code, out, err = run(checker, path)
    prefix = path + ": "
    problems = [line[len(prefix):] for line in out[:-1] if line.startswith(prefix)]
    summary = "0 passed, 1 failed" if status else "1 passed, 0 failed"
    if code != status or len(problems) != len(out) - 1 or not matches(problems, expected) or out[-1:] != [summary]:
        return ["%s: exit %d, stdout %r, stderr %r; wanted exit %d and %r" % (name, code, out, err, status, expected)]
    return []


def main(argv):
    if len(argv) < 1:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    checker = argv[0]
    built = dict(arg.split("=", 1) for arg in argv[1:])
    failures = []
    if set(built) != set(BUILT):
        failures.append("built programs given: %s; wanted: %s" % (sorted(built), sorted(BUILT)))
    for name, path in sorted(built.items()):
        expected = BUILT.get(name, [])
        failures += check_file(checker, name, path, 1 if expected else 0, expected)

    with tempfile.TemporaryDirectory() as work:
        written = {}
        for i, (name, data, status, expected) in enumerate(SYNTHETIC):
            written[name] = path = os.path.join(work, "case%02d.exe" % i)
            with open(path, "wb") as f:
                f.write(data)
            failures += check_file(checker, name, path, status, expected)

        good = written["every import XP's, header 5.1"]
        bad = written["a name XP lacks"]
        missing = os.path.join(work, "missing.exe")
        # Several programs: each one's lines, one summary for all; a missing one fails too.
        code, out, _ = run(checker, good, bad, missing, good)
        want = [bad + ": KERNEL32.dll!GetTickCount64: " + ABSENT, missing + ": cannot read: "]
        if code != 1 or not matches(out[:-1], want) or out[-1] != "2 passed, 2 failed":
            failures.append("several programs: exit %d, %r" % (code, out))

        # Another folder of lists: what it holds decides, the usual lists are not read.
        lists = os.path.join(work, "lists")
        os.mkdir(lists)
        with open(os.path.join(lists, "kernel32.txt"), "w", newline="\r\n") as f:
            f.write("ExitProcess\nGetTickCount\nGetTickCount64\n\n")
        code, out, _ = run(checker, "--exports", lists, bad)
        if code != 0 or out != ["1 passed, 0 failed"]:
            failures.append("--exports with GetTickCount64 listed: exit %d, %r" % (code, out))
        code, out, _ = run(checker, "--exports", lists, good)
        if code != 1 or out[:-1] != [good + ": comctl32.dll!#17: " + NO_LIST, good + ": comctl32.dll!InitCommonControls: " + NO_LIST]:
            failures.append("--exports without comctl32's list: exit %d, %r" % (code, out))

        # A wrong command line checks nothing and says so, never "0 passed, 0 failed".
        for args in ([], ["--exports"], ["--exports", os.path.join(work, "nowhere"), good], ["--quick", good]):
            code, out, err = run(checker, *args)
            if code != 2 or out or not err:
                failures.append("command line %r: exit %d, stdout %r, stderr %r" % (args, code, out, err))

    for failure in failures:
        print("FAILED " + failure)
    print("%d cases, %d failed" % (len(SYNTHETIC) + len(BUILT) + 7, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
