#pragma once
// Archives for the tests, portable so that the Windows tests build them too: the stand-in's
// own writer, and blocks put together by hand for what that writer never makes (other hosts,
// '/' in RAR 4 names, service blocks, RAR 1.4).
#include <cstdint>
#include <string>
#include <vector>

#include "tools/rar/Archive.h"

namespace rartest {

using Bytes = std::vector<uint8_t>;

struct Item {
    std::string Name;  // as stored: bytes, separators as given
    size_t Size = 0;   // of its contents, made with Pattern
    bool Directory = false;
};

Bytes Pattern(size_t Size, uint32_t Seed);  // deterministic contents

// Written by the stand-in's own writer: stored entries in the given order.
Bytes StandInArchive(rar::Format Kind, const std::vector<Item>& Items);

enum class Host {
    Windows,
    Unix
};

// Stored entries written by hand. RAR 4: names as bytes without the Unicode field, as RAR for
// Unix writes them (UTF-8) or as a Windows archiver writes ASCII names.
Bytes Rar4Archive(const std::vector<Item>& Items, Host On);
Bytes Rar5Archive(const std::vector<Item>& Items, Host On);
// RAR 1.4: the "RE~^" header, then file headers without any header checksum.
Bytes Rar14Archive(const std::vector<Item>& Items);

// ---- single blocks ----
void Vint(Bytes& B, uint64_t X, size_t MinLen = 1);
void Le(Bytes& B, uint64_t X, int N);
Bytes Rar5Block(const Bytes& Body, const Bytes& Data = {});
// A file (2) or service (3) header with its data; FileFlags and Host as in the file fields.
Bytes Rar5Entry(uint64_t Type, const std::string& Name, const Bytes& Data, uint64_t HeaderFlags = 0,
                uint64_t FileFlags = 0, uint64_t HostOs = 0);
Bytes Rar4Block(uint8_t Type, uint16_t Flags, const Bytes& Fields, const Bytes& Data = {});
// A file (0x74) or service (0x7A) header with its data.
Bytes Rar4File(uint8_t Type, const std::string& Name, const Bytes& Data, uint16_t Flags = 0, uint8_t HostOs = 2,
               uint32_t Attr = 0x20);

}  // namespace rartest
