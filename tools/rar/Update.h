#pragma once
// Writes a changed copy of an archive: dropped blocks left out, every other block copied byte
// for byte, new stored entries inserted before the end block. Compressed data is never touched.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/rar/Archive.h"
#include "tools/rar/ByteIo.h"
#include "tools/rar/RarText.h"

namespace rar {

struct NewEntry {
    std::string Name;  // UTF-8, components separated by '\' or '/'
    bool Directory = false;
    uint32_t UnixTime = 0;
    IByteSource* Data = nullptr;  // file contents; null for directories
    // Or opened only while this entry is written, so a large folder never holds many handles.
    std::function<std::unique_ptr<IByteSource>()> Open;
};

enum class WriteStatus {
    Ok,
    ReadError,
    WriteError,
    NameTooLong,
    OpenError
};

// The fixed start of a new empty archive (signature, main header, end block).
std::vector<uint8_t> EmptyArchive(Format Kind);

// Blocks that any change must drop: recovery records and authenticity data (they describe the
// old bytes), RAR 5 quick open (a position-keyed cache of headers that will move), and unknown
// blocks that ask to be dropped.
std::vector<bool> BlocksToDropOnUpdate(const Archive& Arc);

// Marks an entry's header and the service blocks that belong to it.
void DropEntry(const Archive& Arc, size_t EntryIndex, std::vector<bool>& Drop);

// A new archive of Arc's format holding only the given entries: a fresh signature, main header
// and end block, and between them each entry's blocks (its header, its data, the service blocks
// that belong to it) copied byte for byte, compressed data untouched.
WriteStatus WriteExtracted(IByteSource& Source, const Archive& Arc, const std::vector<size_t>& Entries, IByteSink& Out);

WriteStatus WriteUpdated(IByteSource& Source, const Archive& Arc, const std::vector<bool>& Drop,
                         const std::vector<NewEntry>& Added, IByteSink& Out,
                         const LegacyEncoder& EncodeLegacy = DefaultLegacyEncode);

}  // namespace rar
