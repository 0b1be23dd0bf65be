#pragma once
// Archives read in the scanner's own process by the archiver's own reader: the entries its
// deletion would see, without starting it.
#include "scan/Ports.h"

namespace quenrel {

class HeaderReader : public IArchiveReader {
public:
    // Files are opened through Disk, legacy names decoded as the archiver on it decodes them.
    explicit HeaderReader(IDisk& Disk) : Disk_(Disk) {}
    bool Read(const std::string& Path, std::vector<ArchivedEntry>& Entries, LeftBecause& Why, int64_t& Code) override;

private:
    IDisk& Disk_;
};

// The same reading over bytes already in memory; what HeaderReader does once a file is open.
bool ReadArchiveHeaders(IFileBytes& File, IDisk& Disk, std::vector<ArchivedEntry>& Entries, LeftBecause& Why,
                        int64_t& Code);

// Where an entry's stored data lies in an archive (its packed bytes after its header, as the
// archive holds them), by the name HeaderReader gives it; false when the archive does not read
// whole or holds no such entry.
struct StoredRange {
    uint64_t Offset = 0;
    uint64_t Size = 0;
};
bool FindStoredData(IFileBytes& File, IDisk& Disk, const std::string& Name, StoredRange& Range);

}  // namespace quenrel
