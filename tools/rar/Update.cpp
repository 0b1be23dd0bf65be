/*
 * Builds RAR 4 and RAR 5 headers and writes new or changed archives to a byte sink. WriteUpdated
 * walks the block list in order: dropped blocks are skipped, the main header and a RAR 4 end block
 * are patched, the rest is copied in runs, and new entries go in just before the end block. Its
 * drop list is indexed like Arc.Blocks and is prepared beforehand with BlocksToDropOnUpdate and
 * DropEntry. WriteExtracted instead puts chosen entries between the two halves of EmptyArchive. A
 * failure undoes nothing, so the sink may then hold part of an archive.
 */
#include "tools/rar/Update.h"

#include <ctime>
#include <iterator>

#include "tools/rar/Crc32.h"
#include "tools/rar/Format.h"

namespace rar {
namespace {

// Low byte first, as are all the fixed-width fields here; bits above 16 are dropped.
void Put16(std::vector<uint8_t>& V, uint32_t X)
{
    V.push_back(static_cast<uint8_t>(X));
    V.push_back(static_cast<uint8_t>(X >> 8));
}
void Put32(std::vector<uint8_t>& V, uint32_t X)
{
    Put16(V, X & 0xFFFF);
    Put16(V, X >> 16);
}
// Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes AC 02,
// and 0 still takes one byte.
void PutVint(std::vector<uint8_t>& V, uint64_t X)
{
    while (X >= 0x80) {
        V.push_back(static_cast<uint8_t>(X | 0x80));
        X >>= 7;
    }
    V.push_back(static_cast<uint8_t>(X));
}
void Set16(std::vector<uint8_t>& V, size_t At, uint32_t X)
{
    V[At] = static_cast<uint8_t>(X);
    V[At + 1] = static_cast<uint8_t>(X >> 8);
}
void Set32(std::vector<uint8_t>& V, size_t At, uint32_t X)
{
    Set16(V, At, X & 0xFFFF);
    Set16(V, At + 2, X >> 16);
}
// Overwrites a vint in place with the same number of bytes: 0x80 padding is legal.
void SetVintPadded(std::vector<uint8_t>& V, size_t At, size_t Len, uint64_t X)
{
    for (size_t I = 0; I < Len; ++I) {
        V[At + I] = static_cast<uint8_t>((X & 0x7F) | (I + 1 < Len ? 0x80 : 0));
        X >>= 7;
    }
}

std::vector<uint8_t> Rar4Main()
{
    std::vector<uint8_t> H = {0, 0, rar4::kMainBlock, 0, 0, rar4::kMainHeaderSize, 0, 0, 0, 0, 0, 0, 0};
    // The checksum is the low half of a CRC-32 over everything after its own two bytes, so it must
    // be set once the other fields are final.
    Set16(H, 0, Crc32(H.data() + 2, H.size() - 2) & 0xFFFF);
    return H;
}

// Body starts at the header type. The size field counts Body alone, while the CRC covers the size
// field too: a 3-byte Body gives 4 + 1 + 3 = 8 bytes.
std::vector<uint8_t> Rar5Block(const std::vector<uint8_t>& Body)
{
    std::vector<uint8_t> H(4);
    PutVint(H, Body.size());
    H.insert(H.end(), Body.begin(), Body.end());
    Set32(H, 0, Crc32(H.data() + 4, H.size() - 4));
    return H;
}

std::vector<uint8_t> Rar5Main() { return Rar5Block({rar5::kMainHeader, 0x00, 0x00}); }

uint32_t DosTime(uint32_t UnixTime)
{
    // UTC: the stand-in has no notion of the archiving machine's zone.
    const std::time_t T = UnixTime;
    std::tm Tm{};
#ifdef _WIN32
    gmtime_s(&Tm, &T);
#else
    gmtime_r(&T, &Tm);
#endif
    // DOS dates start in 1980, so anything earlier, including a UnixTime of 0, becomes 1 January
    // 1980.
    if (Tm.tm_year < 80) return (1u << 21) | (1u << 16);
    // The year takes the top 7 bits, and seconds are halved to fit 5 bits, so odd seconds round
    // down.
    return (static_cast<uint32_t>(Tm.tm_year - 80) << 25) | (static_cast<uint32_t>(Tm.tm_mon + 1) << 21) |
           (static_cast<uint32_t>(Tm.tm_mday) << 16) | (static_cast<uint32_t>(Tm.tm_hour) << 11) |
           (static_cast<uint32_t>(Tm.tm_min) << 5) | (static_cast<uint32_t>(Tm.tm_sec / 2));
}

std::string JoinComponents(const std::string& Name, char Separator)
{
    std::string Out;
    // Comparing single bytes works on UTF-8, as the bytes of a multibyte character are all 0x80 or
    // above and cannot equal a separator.
    for (char C : Name) Out += (C == '/' || C == '\\') ? Separator : C;
    return Out;
}

bool AllAscii(const std::string& S)
{
    for (char C : S)
        if (static_cast<unsigned char>(C) >= 0x80) return false;
    return true;
}

// Fields are appended in file order, so the bytes put before the name must add up to kNameAt, or
// kLargeNameAt for a large file. Returns false when the header would not fit its 16-bit size
// field.
bool Rar4FileHeader(const NewEntry& E, uint64_t Size, uint32_t Crc, const LegacyEncoder& EncodeLegacy,
                    std::vector<uint8_t>& H)
{
    const std::string Name = JoinComponents(E.Name, '\\');
    std::vector<uint8_t> Field(Name.begin(), Name.end());
    uint32_t Flags = rar4::kLongBlock;
    if (!AllAscii(Name)) {
        Flags |= rar4::kFileUnicode;
        // A non-ASCII name is stored twice, in legacy bytes and in UTF-16 form; an ASCII name is
        // stored plain, without the zero byte.
        Field = EncodeRar4UnicodeName(EncodeLegacy(Name), ToUtf16(DecodeUtf8(Name)));
    }
    const bool Large = Size > 0xFFFFFFFFu;
    if (Large) Flags |= rar4::kFileLarge;
    if (E.Directory) Flags |= rar4::kFileDirectory;
    const size_t HeadSize = (Large ? rar4::kLargeNameAt : rar4::kNameAt) + Field.size();
    if (HeadSize > 0xFFFF) return false;
    H = {0, 0, rar4::kFileBlock};
    Put16(H, Flags);
    Put16(H, static_cast<uint32_t>(HeadSize));
    Put32(H, static_cast<uint32_t>(Size));  // stored: packed = unpacked
    Put32(H, static_cast<uint32_t>(Size));
    H.push_back(rar4::kHostWin32);  // ATTR holds DOS attributes
    Put32(H, Crc);
    Put32(H, DosTime(E.UnixTime));
    H.push_back(E.Directory ? 20 : 29);
    H.push_back(rar4::kStoreMethod);
    Put16(H, static_cast<uint32_t>(Field.size()));
    Put32(H, E.Directory ? rar4::kDosDirectory : rar4::kDosArchive);
    // The upper halves of both sizes follow only when kFileLarge is set. A size of 0x140000000 is
    // stored as 0x40000000 above and 1 here.
    if (Large) {
        Put32(H, static_cast<uint32_t>(Size >> 32));
        Put32(H, static_cast<uint32_t>(Size >> 32));
    }
    H.insert(H.end(), Field.begin(), Field.end());
    Set16(H, 0, Crc32(H.data() + 2, H.size() - 2) & 0xFFFF);
    return true;
}

// Which fields follow depends on the flags: the time is there for both kinds, the CRC only for
// files. Changing a flag without its field would make a reader misread everything after it.
bool Rar5FileHeader(const NewEntry& E, uint64_t Size, uint32_t Crc, std::vector<uint8_t>& H)
{
    const std::string Name = JoinComponents(E.Name, '/');
    if (Name.size() > 0xFFFF) return false;
    std::vector<uint8_t> Body;
    PutVint(Body, rar5::kFileHeader);
    PutVint(Body, rar5::kHasData);  // also on directories: bsdtar 3.6 requires it
    PutVint(Body, Size);
    PutVint(Body, E.Directory ? rar5::kFileDirectory | rar5::kFileTime : rar5::kFileTime | rar5::kFileCrc);
    PutVint(Body, Size);
    PutVint(Body, E.Directory ? rar5::kWindowsDirectory : rar5::kWindowsArchive);
    Put32(Body, E.UnixTime);
    if (!E.Directory) Put32(Body, Crc);
    PutVint(Body, 0);  // RAR 5.0 algorithm, stored
    PutVint(Body, rar5::kHostWindows);
    PutVint(Body, Name.size());
    Body.insert(Body.end(), Name.begin(), Name.end());
    H = Rar5Block(Body);
    return true;
}

bool FileHeader(Format Kind, const NewEntry& E, uint64_t Size, uint32_t Crc, const LegacyEncoder& EncodeLegacy,
                std::vector<uint8_t>& H)
{
    H.clear();
    return Kind == Format::Rar4 ? Rar4FileHeader(E, Size, Crc, EncodeLegacy, H) : Rar5FileHeader(E, Size, Crc, H);
}

// Writes one header and its stored data. E.Data is used before E.Open, and neither is touched for
// a directory; a file with neither is written empty, with size and CRC 0.
WriteStatus WriteEntry(Format Kind, const NewEntry& E, IByteSink& Out, const LegacyEncoder& EncodeLegacy)
{
    uint64_t Size = 0;
    uint32_t Crc = 0;
    std::unique_ptr<IByteSource> Opened;
    IByteSource* Data = E.Data;
    if (!E.Directory && !Data && E.Open) {
        Opened = E.Open();
        if (!Opened) return WriteStatus::OpenError;
        // Opened keeps ownership until the function returns; Data only borrows it, as it does
        // E.Data.
        Data = Opened.get();
    }
    if (!E.Directory && Data) {
        // Stored data is read twice: the header carries the CRC, and nothing is held in memory.
        Size = Data->Size();
        std::vector<uint8_t> Chunk(65536);
        for (uint64_t At = 0; At < Size;) {
            // A source of 150000 bytes is read as 65536, 65536 and 18928. The CRC so far is passed
            // back in, so the result covers the whole file; the source must give the same bytes
            // again when it is copied below.
            const size_t Step = static_cast<size_t>(Size - At < Chunk.size() ? Size - At : Chunk.size());
            if (!Data->Read(At, Chunk.data(), Step)) return WriteStatus::ReadError;
            Crc = Crc32(Chunk.data(), Step, Crc);
            At += Step;
        }
    }
    std::vector<uint8_t> H;
    if (!FileHeader(Kind, E, Size, Crc, EncodeLegacy, H)) return WriteStatus::NameTooLong;
    if (!Out.Write(H.data(), H.size())) return WriteStatus::WriteError;
    // A nonzero Size implies that Data is set, since only the block above changes it.
    if (Size && !Out.CopyFrom(*Data, 0, Size)) return WriteStatus::WriteError;
    return WriteStatus::Ok;
}

// Takes out what the dropped blocks made untrue without changing the header's length, then
// computes its checksum again.
std::vector<uint8_t> PatchedMain(const Archive& Arc, std::vector<uint8_t> H)
{
    if (Arc.Kind == Format::Rar4) {
        uint32_t Flags = H[3] | (H[4] << 8);
        if (Flags & rar4::kMainAuthenticity) {
            for (size_t I = rar4::kMainAvPositionAt; I < rar4::kMainHeaderSize; ++I) H[I] = 0;
        }
        Flags &= ~static_cast<uint32_t>(rar4::kMainAuthenticity | rar4::kMainProtect);
        Set16(H, 3, Flags);
        // With kMainComment set, the checksum covers only the fixed part of the header, although H
        // is longer.
        const size_t CrcEnd = (Flags & rar4::kMainComment) ? rar4::kMainHeaderSize : H.size();
        Set16(H, 0, Crc32(H.data() + 2, CrcEnd - 2) & 0xFFFF);
        return H;
    }
    // A length of 0 means the header has no such field. The flags are read from their 7-bit
    // groups, lose the recovery bit and go back into the same bytes.
    if (Arc.MainFlagsLen) {
        uint64_t Flags = 0;
        for (size_t I = 0; I < Arc.MainFlagsLen; ++I)
            Flags |= static_cast<uint64_t>(H[Arc.MainFlagsAt + I] & 0x7F) << (7 * I);
        SetVintPadded(H, Arc.MainFlagsAt, Arc.MainFlagsLen, Flags & ~rar5::kArchiveRecovery);
    }
    if (Arc.LocatorQoLen) SetVintPadded(H, Arc.LocatorQoAt, Arc.LocatorQoLen, 0);
    if (Arc.LocatorRrLen) SetVintPadded(H, Arc.LocatorRrAt, Arc.LocatorRrLen, 0);
    Set32(H, 0, Crc32(H.data() + 4, H.size() - 4));
    return H;
}

// A RAR 4 end block carrying a data CRC describes the old bytes; that field goes.
std::vector<uint8_t> PatchedRar4End(std::vector<uint8_t> H)
{
    const uint32_t Flags = H[3] | (H[4] << 8);
    // The CRC is cut from directly behind the base header, so a block with kLongBlock set, or one
    // too short to hold the field, is left as it is.
    if (!(Flags & rar4::kEndDataCrc) || (Flags & rar4::kLongBlock) || H.size() < rar4::kBlockHeaderSize + 4) return H;
    H.erase(H.begin() + rar4::kBlockHeaderSize, H.begin() + rar4::kBlockHeaderSize + 4);
    Set16(H, 3, Flags & ~static_cast<uint32_t>(rar4::kEndDataCrc));
    // The header is now 4 bytes shorter, so its size must be updated before the checksum that
    // covers it.
    Set16(H, 5, static_cast<uint32_t>(H.size()));
    Set16(H, 0, Crc32(H.data() + 2, H.size() - 2) & 0xFFFF);
    return H;
}

WriteStatus WriteAdded(Format Kind, const std::vector<NewEntry>& Added, IByteSink& Out, const LegacyEncoder& Encode)
{
    for (const NewEntry& E : Added) {
        const WriteStatus S = WriteEntry(Kind, E, Out, Encode);
        if (S != WriteStatus::Ok) return S;
    }
    return WriteStatus::Ok;
}

// The main header, or a RAR 4 end block, with what no longer holds after the change taken out.
WriteStatus WritePatched(IByteSource& Source, const Archive& Arc, const Block& B, IByteSink& Out)
{
    std::vector<uint8_t> H(static_cast<size_t>(B.HeaderSize));
    if (!Source.Read(B.Offset, H.data(), H.size())) return WriteStatus::ReadError;
    H = B.Kind == BlockKind::Main ? PatchedMain(Arc, H) : PatchedRar4End(H);
    if (!Out.Write(H.data(), H.size())) return WriteStatus::WriteError;
    // The data is found by the old header size, as H may have been shortened by patching.
    if (B.DataSize && !Out.CopyFrom(Source, B.Offset + B.HeaderSize, B.DataSize)) return WriteStatus::WriteError;
    return WriteStatus::Ok;
}

}  // namespace

// The end block comes last, and WriteExtracted relies on that to split the result in two.
std::vector<uint8_t> EmptyArchive(Format Kind)
{
    std::vector<uint8_t> Out;
    if (Kind == Format::Rar4) {
        Out.assign(std::begin(rar4::kSignature), std::end(rar4::kSignature));
        const auto Main = Rar4Main();
        Out.insert(Out.end(), Main.begin(), Main.end());
        Out.insert(Out.end(), std::begin(rar4::kUsualEnd), std::end(rar4::kUsualEnd));
    } else {
        Out.assign(std::begin(rar5::kSignature), std::end(rar5::kSignature));
        const auto Main = Rar5Main();
        Out.insert(Out.end(), Main.begin(), Main.end());
        Out.insert(Out.end(), std::begin(rar5::kUsualEnd), std::end(rar5::kUsualEnd));
    }
    return Out;
}

std::vector<bool> BlocksToDropOnUpdate(const Archive& Arc)
{
    std::vector<bool> Drop(Arc.Blocks.size(), false);
    for (size_t I = 0; I < Arc.Blocks.size(); ++I) {
        const Block& B = Arc.Blocks[I];
        Drop[I] = B.Recovery || B.QuickOpen || B.Authenticity || B.DropOnUpdate;
    }
    return Drop;
}

WriteStatus WriteExtracted(IByteSource& Source, const Archive& Arc, const std::vector<size_t>& Entries, IByteSink& Out)
{
    const std::vector<uint8_t> Empty = EmptyArchive(Arc.Kind);
    const size_t EndSize = Arc.Kind == Format::Rar4 ? sizeof rar4::kUsualEnd : sizeof rar5::kUsualEnd;
    // RAR 1.4 is refused before anything is written, as EmptyArchive would have given it the RAR 5
    // form. Otherwise all but the end block goes out here.
    if (Arc.Kind == Format::Rar14 || !Out.Write(Empty.data(), Empty.size() - EndSize)) return WriteStatus::WriteError;
    for (size_t Index : Entries) {
        const Entry& E = Arc.Entries[Index];
        const Block& Header = Arc.Blocks[E.BlockIndex];
        // Entries go out in the order of the indices given, each with its service blocks straight
        // after it; an index given twice is written twice.
        if (!Out.CopyFrom(Source, Header.Offset, Header.End() - Header.Offset)) return WriteStatus::WriteError;
        for (size_t Child : E.Children) {
            const Block& B = Arc.Blocks[Child];
            if (!Out.CopyFrom(Source, B.Offset, B.End() - B.Offset)) return WriteStatus::WriteError;
        }
    }
    return Out.Write(Empty.data() + Empty.size() - EndSize, EndSize) ? WriteStatus::Ok : WriteStatus::WriteError;
}

// Only sets marks, so it may follow BlocksToDropOnUpdate or be repeated for the same entry. Drop
// must be as long as Arc.Blocks.
void DropEntry(const Archive& Arc, size_t EntryIndex, std::vector<bool>& Drop)
{
    const Entry& E = Arc.Entries[EntryIndex];
    Drop[E.BlockIndex] = true;
    for (size_t Child : E.Children) Drop[Child] = true;
}

// Drop must have one element per block and leave the end block unmarked, as meeting that block is
// what triggers writing the new entries.
WriteStatus WriteUpdated(IByteSource& Source, const Archive& Arc, const std::vector<bool>& Drop,
                         const std::vector<NewEntry>& Added, IByteSink& Out, const LegacyEncoder& EncodeLegacy)
{
    const LegacyEncoder Encode = EncodeLegacy ? EncodeLegacy : LegacyEncoder(DefaultLegacyEncode);
    if (!Out.CopyFrom(Source, 0, Arc.SignatureOffset)) return WriteStatus::WriteError;
    auto AddNew = [&]() { return WriteAdded(Arc.Kind, Added, Out, Encode); };
    // Blocks kept as they are, one after another in the old archive, go out as one range: a
    // deletion is then a few long copies, not one per entry.
    uint64_t RunStart = 0, RunEnd = 0;
    auto FlushRun = [&]() {
        const bool Ok = RunEnd == RunStart || Out.CopyFrom(Source, RunStart, RunEnd - RunStart);
        // Equal bounds mean that no run is pending, so a second flush writes nothing.
        RunStart = RunEnd = 0;
        return Ok;
    };
    for (size_t I = 0; I < Arc.Blocks.size(); ++I) {
        const Block& B = Arc.Blocks[I];
        if (Drop[I]) continue;
        const bool Patched = B.Kind == BlockKind::Main || (B.Kind == BlockKind::End && Arc.Kind == Format::Rar4);
        // Blocks at 20-50, 50-90 and 90-120 become one copy of 20-120; with the middle one
        // dropped, 90 no longer meets 50 and two copies are made. Patched blocks and the end block
        // never join a run.
        if (!Patched && B.Kind != BlockKind::End && RunEnd != RunStart && B.Offset == RunEnd) {
            RunEnd = B.End();
            continue;
        }
        // What is pending comes earlier in the archive, so it must be written before new entries
        // or a patched header.
        if (!FlushRun()) return WriteStatus::WriteError;
        if (B.Kind == BlockKind::End) {
            const WriteStatus S = AddNew();
            if (S != WriteStatus::Ok) return S;
        }
        if (Patched) {
            const WriteStatus S = WritePatched(Source, Arc, B, Out);
            if (S != WriteStatus::Ok) return S;
            continue;
        }
        // Starts a new run. An unpatched end block gets here too, after the new entries, and is
        // written by a later flush.
        RunStart = B.Offset;
        RunEnd = B.End();
    }
    if (!FlushRun()) return WriteStatus::WriteError;
    // SIZE_MAX means the archive has no end block: the new entries then close the file.
    if (Arc.EndIndex == SIZE_MAX) return AddNew();
    const uint64_t Tail = Arc.Blocks[Arc.EndIndex].End();
    // Whatever follows the end block in the old file is kept.
    return Out.CopyFrom(Source, Tail, Arc.FileSize - Tail) ? WriteStatus::Ok : WriteStatus::WriteError;
}

}  // namespace rar
