/*
 * Edits RAR archives held in memory, giving an entry another name or setting the archive's lock
 * flag, and then recomputes the CRC of the header it touched. RAR 4 headers are read at fixed
 * offsets, while RAR 5 headers are runs of variable-length integers that have to be read in order
 * to reach a later field. Each edit keeps the length, so sizes and offsets stored elsewhere stay
 * true. The bytes have to be a whole, well-formed archive.
 */
#include "tests/win/RenamedEntry.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace quenrel::test {

namespace {

// The usual reflected CRC-32, bit by bit, over Begin up to but not including End. The term 0 -
// (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is mixed in
// only then.
uint32_t Crc32(const std::string& Bytes, size_t Begin, size_t End)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = Begin; i < End; ++i) {
        crc ^= static_cast<unsigned char>(Bytes[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Little-endian, built from the last byte down: 34 12 gives 0x1234. The unsigned cast keeps bytes
// from 0x80 up from being sign-extended over the rest.
uint32_t Get(const std::string& B, size_t At, int Bytes)
{
    uint32_t v = 0;
    for (int i = Bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(B[At + i]);
    return v;
}

void Put(std::string& B, size_t At, uint32_t V, int Bytes)
{
    for (int i = 0; i < Bytes; ++i) B[At + i] = static_cast<char>((V >> (8 * i)) & 0xFF);
}

// Seven bits a byte, lowest group first, with the high bit meaning that more follow: AC 02 gives
// 44 + 2 * 128 = 300. At ends on the next field, so callers also use this just to step over one.
uint64_t VarInt(const std::string& B, size_t& At)
{
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char c = static_cast<unsigned char>(B[At++]);
        v |= uint64_t{c & 0x7Fu} << shift;
        if (!(c & 0x80)) return v;
    }
}

}  // namespace

std::string Locked(std::string B)
{
    if (B.compare(0, 7, "Rar!\x1A\x07\x00", 7) == 0 && B[7] != 1) {
        const size_t at = 7;  // the archive header, right after the marker
        if (B.size() < at + 13 || static_cast<unsigned char>(B[at + 2]) != 0x73)
            throw std::invalid_argument("no RAR 4 archive header");
        const uint32_t flags = Get(B, at + 3, 2) | 0x0004;
        Put(B, at + 3, flags, 2);
        // With an embedded comment (RAR 1.5-2.x) only the header's fixed 13 bytes are covered.
        const size_t end = (flags & 0x0002) ? at + 13 : at + Get(B, at + 5, 2);
        // The CRC field is the header's first two bytes, so the sum starts behind it and keeps
        // only the low 16 bits. The flags lie inside the summed range and must be written before
        // this.
        Put(B, at, Crc32(B, at + 2, end) & 0xFFFF, 2);
        return B;
    }
    // RAR 5: the main header first; its archive flags a one-byte vint the lock bit fits in.
    size_t p = 8 + 4;
    const uint64_t headSize = VarInt(B, p);
    // The size counts from behind its own field, so this holds only once VarInt has moved p past
    // it.
    const size_t end = p + headSize;
    if (VarInt(B, p) != 1) throw std::invalid_argument("no RAR 5 main header first");
    const uint64_t flags = VarInt(B, p);
    // An extra-area size stands before the archive flags when this bit is set; left unread, it
    // would be taken for them.
    if (flags & 1) VarInt(B, p);
    const size_t archiveFlags = p;
    if (static_cast<unsigned char>(B[archiveFlags]) & 0x80) throw std::invalid_argument("archive flags of two bytes");
    B[archiveFlags] = static_cast<char>(B[archiveFlags] | 0x10);
    Put(B, 8, Crc32(B, 8 + 4, end), 4);
    return B;
}

std::string Renamed(std::string B, const std::string& Placeholder, const std::string& Name)
{
    // Neither the stored name length nor the header size is rewritten, so another length would
    // break the archive. When no entry matches, the bytes come back unchanged.
    if (Placeholder.size() != Name.size()) throw std::invalid_argument("a name of another length: " + Name);
    if (B.compare(0, 7, "Rar!\x1A\x07\x00", 7) == 0 && B[7] != 1) {
        for (size_t at = 7; at + 7 <= B.size();) {
            const uint32_t type = static_cast<unsigned char>(B[at + 2]);
            const uint32_t flags = Get(B, at + 3, 2), size = Get(B, at + 5, 2);
            const uint32_t add = (flags & 0x8000) ? Get(B, at + 7, 4) : 0;
            if (type == 0x74 && B.compare(at + 32, Get(B, at + 26, 2), Placeholder) == 0 &&
                Get(B, at + 26, 2) == Placeholder.size()) {
                B.replace(at + 32, Name.size(), Name);
                // A RAR 1.5-2.x comment embedded in the header is not covered: the CRC ends with the name.
                const size_t crcEnd = (flags & 0x0008) ? at + 32 + Name.size() : at + size;
                Put(B, at, Crc32(B, at + 2, crcEnd) & 0xFFFF, 2);
            }
            // On to the next header, past this one and its data: a header of 39 bytes with 40000
            // bytes of data moves 40039.
            at += size + add;
        }
        return B;
    }
    for (size_t at = 8; at + 5 <= B.size();) {
        size_t p = at + 4;
        const uint64_t headSize = VarInt(B, p);
        const size_t headStart = p, end = p + headSize;
        // The two are initialised from left to right, which is the order of the fields.
        const uint64_t type = VarInt(B, p), flags = VarInt(B, p);
        if (flags & 1) VarInt(B, p);
        const uint64_t dataSize = (flags & 2) ? VarInt(B, p) : 0;
        if (type == 2) {
            const uint64_t fileFlags = VarInt(B, p);
            VarInt(B, p);               // unpacked size
            VarInt(B, p);               // attributes
            if (fileFlags & 2) p += 4;  // mtime
            if (fileFlags & 4) p += 4;  // data CRC
            VarInt(B, p);               // compression
            VarInt(B, p);               // host OS
            const uint64_t nameLength = VarInt(B, p);
            if (nameLength == Placeholder.size() && B.compare(p, nameLength, Placeholder) == 0) {
                B.replace(p, Name.size(), Name);
                Put(B, at, Crc32(B, at + 4, end), 4);
            }
        }
        (void)headStart;
        // The data area is not part of the header size and is added separately.
        at = end + dataSize;
    }
    return B;
}

}  // namespace quenrel::test
