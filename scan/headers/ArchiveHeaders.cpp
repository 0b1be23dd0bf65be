#include "scan/headers/ArchiveHeaders.h"

#include "tools/rar/Archive.h"

namespace quenrel {

namespace {

// Enough for any archive people make; a crafted one of millions of tiny headers would
// otherwise take a 32-bit scanner's whole address space.
constexpr rar::ReadLimits Limits{500000, 64u << 20};

class Source : public rar::IByteSource {
public:
    explicit Source(IFileBytes& File) : File_(File), Size_(File.Size()) {}
    uint64_t Size() const override { return Size_; }
    bool Read(uint64_t Offset, void* Buffer, size_t Count) override
    {
        // A file that shrank under the reader reads short, never past what it said it held.
        return Offset <= Size_ && Count <= Size_ - Offset && File_.Read(Offset, Buffer, Count);
    }

private:
    IFileBytes& File_;
    const uint64_t Size_;
};

LeftBecause WhyNotRead(rar::ReadStatus Status)
{
    switch (Status) {
    case rar::ReadStatus::NotRar: return LeftBecause::NotAnArchive;
    case rar::ReadStatus::FutureFormat: return LeftBecause::UnknownFormat;
    case rar::ReadStatus::EncryptedHeaders: return LeftBecause::EncryptedHeaders;
    case rar::ReadStatus::ReadError: return LeftBecause::ReadFailed;
    case rar::ReadStatus::TooLarge: return LeftBecause::TooManyEntries;
    case rar::ReadStatus::OldFormat:
    case rar::ReadStatus::Truncated:
    case rar::ReadStatus::Corrupt:
    case rar::ReadStatus::CrcMismatch:
    case rar::ReadStatus::Ok: break;
    }
    return LeftBecause::Damaged;
}

}  // namespace

bool ReadArchiveHeaders(IFileBytes& File, IDisk& Disk, std::vector<ArchivedEntry>& Entries, LeftBecause& Why,
                        int64_t& Code)
{
    Entries.clear();
    Source source(File);
    const rar::ReadResult read = rar::ReadArchive(
        source, [&Disk](const std::string& Bytes) { return Disk.DecodeLegacyName(Bytes); }, Limits);
    if (read.Status != rar::ReadStatus::Ok) {
        Why = WhyNotRead(read.Status);
        Code = Why == LeftBecause::ReadFailed ? File.LastError() : 0;
        return false;
    }
    Entries.reserve(read.Arc.Entries.size());
    for (const rar::Entry& entry : read.Arc.Entries)
        Entries.push_back({entry.Name, entry.Directory, entry.SizeKnown, entry.UnpackedSize});
    return true;
}

bool FindStoredData(IFileBytes& File, IDisk& Disk, const std::string& Name, StoredRange& Range)
{
    Source source(File);
    const rar::ReadResult read = rar::ReadArchive(
        source, [&Disk](const std::string& Bytes) { return Disk.DecodeLegacyName(Bytes); }, Limits);
    if (read.Status != rar::ReadStatus::Ok) return false;
    for (const rar::Entry& entry : read.Arc.Entries) {
        if (entry.Name != Name) continue;
        const rar::Block& block = read.Arc.Blocks[entry.BlockIndex];
        Range = {block.Offset + block.HeaderSize, block.DataSize};
        return true;
    }
    return false;
}

bool HeaderReader::Read(const std::string& Path, std::vector<ArchivedEntry>& Entries, LeftBecause& Why, int64_t& Code)
{
    Entries.clear();
    std::unique_ptr<IFileBytes> file = Disk_.OpenBytes(Path);
    if (!file) {
        Why = LeftBecause::ReadFailed;
        Code = Disk_.LastError();
        return false;
    }
    return ReadArchiveHeaders(*file, Disk_, Entries, Why, Code);
}

}  // namespace quenrel
