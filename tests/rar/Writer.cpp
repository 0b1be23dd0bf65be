/*
 * Builds RAR archives in memory for the tests, with contents generated by Pattern instead of read
 * from files. StandInArchive goes through the archiver's own update code; Rar4Archive, Rar5Archive
 * and Rar14Archive lay out signature, headers and data by hand, so a test can choose details such
 * as the host system. Vint and Le append the number fields, and a RAR 4 or RAR 5 header gets its
 * checksum only once its other fields are complete.
 */
#include "tests/rar/Writer.h"

#include <iterator>

#include "tools/rar/ByteIo.h"
#include "tools/rar/Crc32.h"
#include "tools/rar/Format.h"
#include "tools/rar/Update.h"

namespace rartest {

Bytes Pattern(size_t Size, uint32_t Seed)
{
    Bytes B(Size);
    // The product wraps modulo 2^32. Adding 1 keeps seed 0 off the all-zero state, which the
    // shifts below could never leave: seed 0 starts at 1, and its first byte is 0x21. Equal seeds
    // give equal bytes, so a shorter pattern is a prefix of a longer one.
    uint32_t X = Seed * 2654435761u + 1;
    for (auto& C : B) {
        X ^= X << 13;
        X ^= X >> 17;
        X ^= X << 5;
        C = static_cast<uint8_t>(X);
    }
    return B;
}

// Adds the items to an empty archive of the wanted format, as an update would. A failed write
// gives back empty Bytes, not an exception.
Bytes StandInArchive(rar::Format Kind, const std::vector<Item>& Items)
{
    const Bytes Empty = rar::EmptyArchive(Kind);
    rar::MemorySource Source(Empty);
    const rar::ReadResult Read = rar::ReadArchive(Source);
    std::vector<Bytes> Contents;
    Contents.reserve(Items.size());
    std::vector<rar::MemorySource> Sources;
    // Added keeps pointers to these elements, so the vector must not reallocate while the loop
    // fills it.
    Sources.reserve(Items.size());
    std::vector<rar::NewEntry> Added;
    for (size_t I = 0; I < Items.size(); ++I) {
        // Seeds count from 1 in item order, as in the hand-built archives, so the same item list
        // gets the same contents there.
        Contents.push_back(Pattern(Items[I].Size, static_cast<uint32_t>(I + 1)));
        Sources.emplace_back(Contents.back());
        rar::NewEntry E;
        E.Name = Items[I].Name;
        E.Directory = Items[I].Directory;
        if (!E.Directory) E.Data = &Sources.back();
        Added.push_back(E);
    }
    rar::VectorSink Out;
    if (rar::WriteUpdated(Source, Read.Arc, rar::BlocksToDropOnUpdate(Read.Arc), Added, Out) != rar::WriteStatus::Ok)
        return {};
    return Out.Bytes;
}

void Vint(Bytes& B, uint64_t X, size_t MinLen)
{
    // Seven bits go out at a time, lowest first, with the top bit set while more follow: 300
    // becomes AC 02. MinLen pads with continuation bytes, so 5 with MinLen 3 becomes 85 80 00.
    for (size_t I = 0; X >= 0x80 || I + 1 < MinLen; ++I) {
        B.push_back(static_cast<uint8_t>((X & 0x7F) | 0x80));
        X >>= 7;
    }
    B.push_back(static_cast<uint8_t>(X));
}

void Le(Bytes& B, uint64_t X, int N)
{
    // Lowest byte first; bits above N bytes are dropped. N must not exceed 8, since a shift by 64
    // is undefined.
    for (int I = 0; I < N; ++I) B.push_back(static_cast<uint8_t>(X >> (8 * I)));
}

Bytes Rar5Block(const Bytes& Body, const Bytes& Data)
{
    Bytes H;
    // The size counts the body alone, but the CRC below covers this size field too. The data is in
    // neither.
    Vint(H, Body.size());
    H.insert(H.end(), Body.begin(), Body.end());
    Bytes Out;
    Le(Out, rar::Crc32(H.data(), H.size()), 4);
    Out.insert(Out.end(), H.begin(), H.end());
    Out.insert(Out.end(), Data.begin(), Data.end());
    return Out;
}

Bytes Rar5Entry(uint64_t Type, const std::string& Name, const Bytes& Data, uint64_t HeaderFlags, uint64_t FileFlags,
                uint64_t HostOs)
{
    Bytes Body;
    Vint(Body, Type);
    Vint(Body, HeaderFlags | rar::rar5::kHasData);  // on folders too: bsdtar wants it
    Vint(Body, Data.size());
    // Flags are written as given. One that announces a further field, such as a time or a CRC,
    // would need that field written here as well, or readers would misplace what follows.
    Vint(Body, FileFlags);
    Vint(Body, Data.size());
    Vint(Body, (FileFlags & rar::rar5::kFileDirectory) ? rar::rar5::kWindowsDirectory : rar::rar5::kWindowsArchive);
    Vint(Body, 0);  // stored
    Vint(Body, HostOs);
    Vint(Body, Name.size());
    Body.insert(Body.end(), Name.begin(), Name.end());
    return Rar5Block(Body, Data);
}

namespace {

// A RAR 4 block's header with its CRC in its first two bytes, then the block's data.
Bytes Rar4Sealed(Bytes H, const Bytes& Data)
{
    // H must already hold two placeholder bytes, which the sum skips. The data is appended
    // afterwards, so it stays outside the CRC.
    const uint32_t Crc = rar::Crc32(H.data() + 2, H.size() - 2) & 0xFFFF;
    H[0] = static_cast<uint8_t>(Crc);
    H[1] = static_cast<uint8_t>(Crc >> 8);
    H.insert(H.end(), Data.begin(), Data.end());
    return H;
}

}  // namespace

Bytes Rar4Block(uint8_t Type, uint16_t Flags, const Bytes& Fields, const Bytes& Data)
{
    Bytes H{0, 0, Type};
    Le(H, Flags | (Data.empty() ? 0 : rar::rar4::kLongBlock), 2);
    // 7 is CRC 2, type 1, flags 2 and size 2; the 4-byte data size is there only with data. The
    // main block's 6 field bytes make 13. Two bytes hold the result, so a header must stay below
    // 65536.
    const size_t Size = 7 + (Data.empty() ? 0 : 4) + Fields.size();
    Le(H, Size, 2);
    if (!Data.empty()) Le(H, Data.size(), 4);
    H.insert(H.end(), Fields.begin(), Fields.end());
    return Rar4Sealed(H, Data);
}

Bytes Rar4File(uint8_t Type, const std::string& Name, const Bytes& Data, uint16_t Flags, uint8_t HostOs, uint32_t Attr)
{
    Bytes F;
    Le(F, Data.size(), 4);  // unpacked size; PACK_SIZE is the block's ADD_SIZE
    F.push_back(HostOs);
    Le(F, rar::Crc32(Data.data(), Data.size()), 4);
    Le(F, 0x21, 4);
    F.push_back(29);
    F.push_back(0x30);
    Le(F, Name.size(), 2);
    Le(F, Attr, 4);
    F.insert(F.end(), Name.begin(), Name.end());
    Bytes H{0, 0, Type};
    Le(H, Flags | rar::rar4::kLongBlock, 2);
    // 11 is the 7 common bytes plus the data size, written here even when it is 0, unlike in
    // Rar4Block. F is 21 bytes plus the name, so "a.txt" gives 37.
    Le(H, 11 + F.size(), 2);
    Le(H, Data.size(), 4);
    H.insert(H.end(), F.begin(), F.end());
    return Rar4Sealed(H, Data);
}

Bytes Rar4Archive(const std::vector<Item>& Items, Host On)
{
    Bytes Out(std::begin(rar::rar4::kSignature), std::end(rar::rar4::kSignature));
    const Bytes Main = Rar4Block(rar::rar4::kMainBlock, 0, {0, 0, 0, 0, 0, 0});
    Out.insert(Out.end(), Main.begin(), Main.end());
    uint32_t Seed = 1;
    for (const Item& I : Items) {
        const uint8_t HostOs = On == Host::Unix ? rar::rar4::kHostUnix : rar::rar4::kHostWin32;
        // Unix attributes are octal modes with the file type included; the others are DOS
        // attribute bits.
        const uint32_t Attr = On == Host::Unix ? (I.Directory ? 040755 : 0100644)
                                               : (I.Directory ? rar::rar4::kDosDirectory : rar::rar4::kDosArchive);
        const Bytes File = Rar4File(rar::rar4::kFileBlock, I.Name, Pattern(I.Size, Seed++),
                                    I.Directory ? rar::rar4::kFileDirectory : 0, HostOs, Attr);
        Out.insert(Out.end(), File.begin(), File.end());
    }
    Out.insert(Out.end(), std::begin(rar::rar4::kUsualEnd), std::end(rar::rar4::kUsualEnd));
    return Out;
}

Bytes Rar5Archive(const std::vector<Item>& Items, Host On)
{
    Bytes Out(std::begin(rar::rar5::kSignature), std::end(rar::rar5::kSignature));
    const Bytes Main = Rar5Block({rar::rar5::kMainHeader, 0x00, 0x00});
    Out.insert(Out.end(), Main.begin(), Main.end());
    uint32_t Seed = 1;
    for (const Item& I : Items) {
        const Bytes File = Rar5Entry(rar::rar5::kFileHeader, I.Name, Pattern(I.Size, Seed++), 0,
                                     I.Directory ? rar::rar5::kFileDirectory : 0,
                                     On == Host::Unix ? rar::rar5::kHostUnix : rar::rar5::kHostWindows);
        Out.insert(Out.end(), File.begin(), File.end());
    }
    Out.insert(Out.end(), std::begin(rar::rar5::kUsualEnd), std::end(rar::rar5::kUsualEnd));
    return Out;
}

Bytes Rar14Archive(const std::vector<Item>& Items)
{
    Bytes Out(std::begin(rar::rar14::kSignature), std::end(rar::rar14::kSignature));
    Le(Out, rar::rar14::kMainHeaderSize, 2);  // from the signature on
    Out.push_back(0);
    uint32_t Seed = 1;
    for (const Item& I : Items) {
        const Bytes Data = Pattern(I.Size, Seed++);
        Le(Out, Data.size(), 4);  // packed
        Le(Out, Data.size(), 4);  // unpacked
        Le(Out, 0, 2);            // data checksum: never read here
        // Covers the name but not the data after it. The name's length is also stored in a single
        // byte below, so names must stay within 255 bytes.
        Le(Out, rar::rar14::kFileHeaderSize + I.Name.size(), 2);
        Le(Out, 0x21, 4);  // DOS time
        Out.push_back(I.Directory ? rar::rar14::kDirectory : 0x20);
        Out.push_back(0);  // flags
        Out.push_back(2);  // version
        Out.push_back(static_cast<uint8_t>(I.Name.size()));
        Out.push_back(0);  // method: stored
        Out.insert(Out.end(), I.Name.begin(), I.Name.end());
        Out.insert(Out.end(), Data.begin(), Data.end());
    }
    // No end block is added here, unlike in the other two layouts: the archive stops after the
    // last entry's data.
    return Out;
}

}  // namespace rartest
