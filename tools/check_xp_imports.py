#!/usr/bin/env python3
"""check_xp_imports.py [--exports DIR] PROGRAM.exe...

Tells whether 32-bit Windows programs load on Windows XP SP3. Every import, by name or by
ordinal, plain or delay-loaded, must be an export of XP SP3's DLL as DIR/NAME.txt lists them
(NAME the DLL's name in lower case without ".dll"; DIR is winxp-exports beside this file unless
given); an import from a DLL with no list fails. The PE header's operating-system and subsystem
versions must not be above 5.1, and the program must be 32-bit x86.

Prints one line per problem, "PROGRAM: what", then "N passed, M failed". Exits 0 when every
program passes, 1 when one fails, 2 for a wrong command line. The PE file is read here, with
the standard library alone, so that the check runs wherever the build does.
"""

import os
import re
import struct
import sys

XP = (5, 1)
MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
DIRECTORY_IMPORT = 1
DIRECTORY_DELAY_IMPORT = 13
ORDINAL_FLAG = 0x80000000
SECTION_DISCARDABLE = 0x02000000
DLL_NAME = re.compile(rb"[A-Za-z0-9_+ .-]{1,250}\.[A-Za-z0-9]{3}")
IDENTIFIER = re.compile(rb"[A-Za-z_?@$][A-Za-z0-9_?@$]{0,1023}")

# A damaged or hostile file must end the reading, not loop or take all memory.
MAX_DESCRIPTORS = 4096
MAX_THUNKS = 65536
MAX_NAME = 4096


class Malformed(Exception):
    pass


def printable(raw):
    """A name from the file as one safe line: bytes outside printable ASCII as \\xNN."""
    return "".join(chr(b) if 0x20 <= b < 0x7F and b != 0x5C else "\\x%02x" % b for b in raw)


class Image:
    def __init__(self, data):
        self.data = data
        if self.read(0, 2) != b"MZ":
            raise Malformed("no MZ header")
        pe = self.u32(0x3C)
        if self.read(pe, 4) != b"PE\0\0":
            raise Malformed("no PE signature")
        coff = pe + 4
        machine, sections = struct.unpack("<HH", self.read(coff, 4))
        optional_size = self.u16(coff + 16)
        opt = coff + 20
        magic = self.u16(opt)
        if machine != MACHINE_I386 or magic != PE32_MAGIC:
            raise Malformed("not a 32-bit x86 program (machine 0x%x, optional header 0x%x)" % (machine, magic))
        if optional_size < 96:
            raise Malformed("optional header too short")
        self.image_base = self.u32(opt + 28)
        self.os_version = struct.unpack("<HH", self.read(opt + 40, 4))
        self.subsystem_version = struct.unpack("<HH", self.read(opt + 48, 4))
        self.headers_size = self.u32(opt + 60)
        directories = min(self.u32(opt + 92), (optional_size - 96) // 8)
        self.directories = [struct.unpack("<II", self.read(opt + 96 + 8 * i, 8)) for i in range(directories)]
        # (RVA, size in memory, size in the file, offset in the file, characteristics)
        self.sections = []
        table = opt + optional_size
        for i in range(sections):
            virtual_size, address, raw_size, raw_pointer = struct.unpack("<IIII", self.read(table + 40 * i + 8, 16))
            characteristics = self.u32(table + 40 * i + 36)
            self.sections.append((address, max(virtual_size, raw_size), raw_size, raw_pointer, characteristics))

    def read(self, offset, size):
        if offset < 0 or offset + size > len(self.data):
            raise Malformed("file ends inside a structure at offset 0x%x" % offset)
        return self.data[offset:offset + size]

    def u16(self, offset):
        return struct.unpack("<H", self.read(offset, 2))[0]

    def u32(self, offset):
        return struct.unpack("<I", self.read(offset, 4))[0]

    def offset(self, rva):
        for address, span, raw_size, raw_pointer, _ in self.sections:
            if address <= rva < address + span:
                if rva - address >= raw_size:
                    raise Malformed("RVA 0x%x lies past its section's bytes in the file" % rva)
                return raw_pointer + rva - address
        if rva < self.headers_size:
            return rva
        raise Malformed("RVA 0x%x is in no section" % rva)

    def mapped(self, rva):
        return any(address <= rva < address + span for address, span, _, _, _ in self.sections)

    def rva_u32(self, rva):
        return self.u32(self.offset(rva))

    def rva_string(self, rva):
        start = self.offset(rva)
        end = self.data.find(b"\0", start, start + MAX_NAME)
        if end < 0:
            raise Malformed("name at RVA 0x%x does not end" % rva)
        return self.data[start:end]

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def thunks(self, rva, base=0):
        """The lookup table at rva: a name (bytes) or an ordinal (int) an entry. base is
        subtracted from each name's place: the image base where the table holds addresses."""
        out = []
        for i in range(MAX_THUNKS):
            value = self.rva_u32(rva + 4 * i)
            if value == 0:
                return out
            if value & ORDINAL_FLAG:
                if value & 0x7FFF0000:
                    raise Malformed("ordinal import 0x%x has bits set besides the ordinal" % value)
                out.append(value & 0xFFFF)
            elif value < base:
                raise Malformed("import name at 0x%x lies below the image" % value)
            else:
                out.append(self.rva_string(value - base + 2))  # past the hint
        raise Malformed("import lookup table at RVA 0x%x does not end" % rva)

    def imports(self):
        """(DLL name, [name or ordinal], delay-loaded) for each DLL the program imports from."""
        out = []
        rva, size = self.directory(DIRECTORY_IMPORT)
        if rva and size:
            for i in range(MAX_DESCRIPTORS):
                lookup, _, _, name, address = struct.unpack("<5I", self.read(self.offset(rva + 20 * i), 20))
                # Where the loader stops too.
                if name == 0 or address == 0:
                    break
                out.append((self.rva_string(name), self.thunks(lookup or address), False))
            else:
                raise Malformed("import table does not end")
        seen = set()
        rva, size = self.directory(DIRECTORY_DELAY_IMPORT)
        if rva and size:
            for i in range(MAX_DESCRIPTORS):
                at = self.offset(rva + 32 * i)
                fields = struct.unpack("<8I", self.read(at, 32))
                if fields[1] == 0:
                    break
                seen.add(at)
                out.append(self.delayed(fields))
            else:
                raise Malformed("delay-load table does not end")
        for at, fields in self.delay_candidates():
            if at in seen:
                continue
            try:
                found = self.delayed(fields)
            except Malformed:
                continue
            if self.plausible(fields, found):
                out.append(found)
        return out

    def delayed(self, fields):
        attributes, name, _, _, lookup = fields[:5]
        # Attribute bit 0 clear: an old linker's descriptor, holding addresses, not RVAs.
        base = 0 if attributes & 1 else self.image_base
        if name < base or lookup < base:
            raise Malformed("delay-load descriptor points outside the image")
        return (self.rva_string(name - base), self.thunks(lookup - base, base), True)

    def delay_candidates(self):
        """(file offset, fields) of every place that could hold a delay-load descriptor. GNU
        ld does not enter the descriptors that dlltool's delay-load libraries bring in the PE
        header's delay-load directory, so they are looked for in the sections themselves."""
        for address, _, raw_size, raw_pointer, characteristics in self.sections:
            if characteristics & SECTION_DISCARDABLE:
                continue
            size = max(0, min(raw_size, len(self.data) - raw_pointer)) & ~3
            words = struct.unpack("<%dI" % (size // 4), self.data[raw_pointer:raw_pointer + size])
            for i in range(len(words) - 7):
                attributes, name = words[i], words[i + 1]
                base = 0 if attributes == 1 else self.image_base if attributes == 0 else None
                if base is None or name <= base or not self.mapped(name - base):
                    continue
                yield raw_pointer + 4 * i, words[i:i + 8]

    def plausible(self, fields, found):
        """Whether what was read at a candidate place is a descriptor: a DLL's file name, the
        module handle's and the addresses' places in the image, names that are identifiers."""
        base = 0 if fields[0] == 1 else self.image_base
        handle, address, lookup, bound, unload, stamp = fields[2:]
        for place in (handle, address, lookup):
            if place <= base or not self.mapped(place - base):
                return False
        for place in (bound, unload):
            if place and (place <= base or not self.mapped(place - base)):
                return False
        dll, entries, _ = found
        return bool(stamp == 0 and address != lookup and entries and DLL_NAME.fullmatch(dll) and
                    all(isinstance(e, int) or IDENTIFIER.fullmatch(e) for e in entries))


class Exports:
    """XP SP3's export lists, one file a DLL, read once each."""

    LIST_NAME = re.compile(rb"[a-z0-9_][a-z0-9_.-]*")

    def __init__(self, folder):
        self.folder = folder
        self.lists = {}

    def get(self, dll):
        """The DLL's exports as a set of names and "#ORDINAL" strings, or None with no list."""
        lower = dll.lower()
        if not lower.endswith(b".dll") or not self.LIST_NAME.fullmatch(lower[:-4]):
            return None
        stem = lower[:-4].decode("ascii")
        if stem not in self.lists:
            path = os.path.join(self.folder, stem + ".txt")
            try:
                with open(path, "rb") as f:
                    self.lists[stem] = {line.strip().decode("ascii", "replace") for line in f if line.strip()}
            except OSError:
                self.lists[stem] = None
        return self.lists[stem]


def problems(path, exports):
    with open(path, "rb") as f:
        image = Image(f.read())
    out = []
    for what, version in (("operating system", image.os_version), ("subsystem", image.subsystem_version)):
        if tuple(version) > XP:
            out.append("the PE header asks for %s version %d.%d; XP SP3 is %d.%d" % ((what,) + tuple(version) + XP))
    for dll, entries, delayed in image.imports():
        how = " (delay-loaded)" if delayed else ""
        known = exports.get(dll)
        if known is None and not entries:
            out.append("%s%s: no list of XP SP3's exports for this DLL" % (printable(dll), how))
        for entry in entries:
            key = "#%d" % entry if isinstance(entry, int) else printable(entry)
            if known is None:
                out.append("%s!%s%s: no list of XP SP3's exports for this DLL" % (printable(dll), key, how))
            elif key not in known:
                out.append("%s!%s%s: XP SP3's DLL does not export it" % (printable(dll), key, how))
    return sorted(set(out))


def main(argv):
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "winxp-exports")
    files = []
    args = iter(argv)
    for arg in args:
        if arg == "--exports":
            folder = next(args, None)
        elif arg == "--":
            files.extend(args)
        elif arg.startswith("-"):
            print("check_xp_imports.py: unknown option %s" % arg, file=sys.stderr)
            return 2
        else:
            files.append(arg)
    if not files or folder is None:
        print("usage: " + __doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    if not os.path.isdir(folder):
        print("check_xp_imports.py: no export lists in %s" % folder, file=sys.stderr)
        return 2
    exports = Exports(folder)
    failed = 0
    for path in files:
        try:
            found = problems(path, exports)
        except OSError as e:
            found = ["cannot read: %s" % (e.strerror or e)]
        except Malformed as e:
            found = ["not a program this check can read: %s" % e]
        for line in found:
            print("%s: %s" % (path, line))
        failed += bool(found)
    print("%d passed, %d failed" % (len(files) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
