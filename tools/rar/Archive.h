#pragma once
// Reads the block structure of RAR 4.x and RAR 5.0 archives without unpacking anything.
// Every size and offset is checked against the file before use; allocations are bounded by
// header sizes that were checked first.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/rar/ByteIo.h"
#include "tools/rar/RarText.h"

namespace rar {

enum class Format {
    Rar4,
    Rar5,
    Rar14
};  // Rar4: RAR 1.5 to 4.x; Rar14: listed only

enum class ReadStatus {
    Ok,
    NotRar,
    OldFormat,     // a RAR 1.4 archive that does not read to its end
    FutureFormat,  // a signature version this reader does not know
    Truncated,
    Corrupt,
    CrcMismatch,
    EncryptedHeaders,
    ReadError,
    TooLarge,  // more headers or names than the reader was allowed to keep
};

enum class BlockKind {
    Marker,
    Main,
    File,
    Service,
    End,
    Encryption,
    Other
};

struct Block {
    BlockKind Kind = BlockKind::Other;
    uint64_t Offset = 0;      // of the header in the file
    uint64_t HeaderSize = 0;  // bytes of header, CRC included
    uint64_t DataSize = 0;    // bytes following the header
    uint32_t Type = 0;
    uint64_t Flags = 0;         // header flags (RAR 4 HEAD_FLAGS, RAR 5 HeaderFlags)
    bool DropOnUpdate = false;  // unknown type flagged to be dropped when the archive changes
    bool Child = false;         // belongs to the preceding file entry
    bool Recovery = false;      // recovery record
    bool QuickOpen = false;
    bool Authenticity = false;  // RAR 4 AV blocks
    std::string ServiceName;
    uint64_t End() const { return Offset + HeaderSize + DataSize; }
};

struct Entry {
    std::string Name;  // UTF-8 as listed: '\' separators, ':' shown as '_'
    bool Directory = false;
    bool SizeKnown = true;
    uint64_t UnpackedSize = 0;
    bool Solid = false;
    bool Split = false;  // continued from or into another volume
    bool EncryptedData = false;
    size_t BlockIndex = 0;
    std::vector<size_t> Children;  // blocks that belong to it (streams, ACL, owner)
};

struct Archive {
    Format Kind = Format::Rar5;
    uint64_t SignatureOffset = 0;  // bytes of SFX stub before it
    uint64_t FileSize = 0;
    std::vector<Block> Blocks;
    std::vector<Entry> Entries;
    size_t MainIndex = SIZE_MAX;
    size_t EndIndex = SIZE_MAX;  // SIZE_MAX when the archive has no end block
    bool Volume = false;
    bool Solid = false;
    bool Locked = false;
    bool Recovery = false;
    bool AuthenticityVerification = false;
    bool CommentInMain = false;  // RAR 4 MHD_COMMENT: main header CRC covers bytes 2-12 only
    // RAR 5: where the archive flags and the locator's offsets sit inside the main header.
    size_t MainFlagsAt = 0, MainFlagsLen = 0;
    size_t LocatorQoAt = 0, LocatorRrAt = 0;
    size_t LocatorQoLen = 0, LocatorRrLen = 0;
};

struct ReadResult {
    ReadStatus Status = ReadStatus::Ok;
    std::string Message;
    Archive Arc;  // everything read before any failure
};

// What one reading may keep in memory. The archiver keeps whatever the archive holds; a
// scanner reading other people's files in a 32-bit process keeps a bounded amount.
struct ReadLimits {
    size_t MaxBlocks = SIZE_MAX;
    uint64_t MaxNameBytes = UINT64_MAX;  // of all entries' names together
};

ReadResult ReadArchive(IByteSource& Source, const LegacyDecoder& DecodeLegacy = DefaultLegacyDecode,
                       const ReadLimits& Limits = ReadLimits());

const char* Describe(ReadStatus Status);

}  // namespace rar
