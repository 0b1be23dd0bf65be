#pragma once
// Archived names no file system would take, put into an archive the stand-in made.
#include <string>

namespace quenrel::test {

// Gives the entry named Placeholder the name Name (same length in bytes, any bytes at all: no
// file system would take them) and mends that header's CRC. Archives as the stand-in writes
// them: stored, RAR 4 names in plain bytes when ASCII.
std::string Renamed(std::string Bytes, const std::string& Placeholder, const std::string& Name);

// The archive with its lock flag set and that header's CRC mended: an archive the archiver
// must not change. RAR 4 (1.5 on) and RAR 5.
std::string Locked(std::string Bytes);

}  // namespace quenrel::test
