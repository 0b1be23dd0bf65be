/*
 * Walks a RAR archive's headers, not its packed data, and builds a list of blocks and the entries
 * they describe. ReadArchive wraps the source in a read-ahead buffer and runs a Reader, which
 * finds the signature and picks one of three loops, for RAR 1.4, 1.5-4.x or 5.0. Each loop loads a
 * header, checks its sizes against what is left of the file, decodes its fields and adds the
 * block, then moves on to the next. The first failure stops the walk through Fail, and what was
 * added before it stays in the result beside the status.
 */
#include "tools/rar/Archive.h"

#include <algorithm>
#include <cstring>

#include "tools/rar/Crc32.h"
#include "tools/rar/Format.h"

namespace rar {
namespace {

// The last offset, 4 MiB, at which a signature may start behind a self-extracting stub.
constexpr uint64_t kSfxSearchLimit = 4u << 20;
constexpr uint64_t kRar5MaxHeader = 2u << 20;  // a 3-byte size vint cannot say more
// The search reads 64 KiB at a time, so an archive that starts at offset 0 costs one read of at
// most this size.
constexpr size_t kSignatureChunk = 64u << 10;

uint16_t Le16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
// The bytes are widened to unsigned before the shift: as an int, a top byte of 0x80 or more would
// be shifted into the sign bit.
uint32_t Le32(const uint8_t* P)
{
    return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) | (static_cast<uint32_t>(P[2]) << 16) |
           (static_cast<uint32_t>(P[3]) << 24);
}

// Bounded cursor over one header's bytes.
class Cursor {
public:
    // Size is the end position counted from Data, not from Pos. The bytes are borrowed, so a
    // cursor is good only until its buffer is resized or freed.
    Cursor(const uint8_t* Data, size_t Size, size_t Pos = 0) : Data_(Data), Size_(Size), Pos_(Pos) {}
    size_t Pos() const { return Pos_; }
    // Gives 0 rather than a wrapped huge number if the position is past the end; the other bounds
    // checks rest on this.
    size_t Left() const { return Pos_ <= Size_ ? Size_ - Pos_ : 0; }
    // A variable-length integer: seven bits a byte, lowest first, with the high bit set while more
    // follow. The bytes 0x96 0x01 give 0x16 + (1 << 7) = 150. False if the bytes run out or the
    // number does not fit 64 bits; the position has then moved and Value may hold a part, so
    // callers give up on the field.
    bool Vint(uint64_t& Value)
    {
        Value = 0;
        for (int I = 0; I < 10; ++I) {
            if (Pos_ >= Size_) return false;
            const uint8_t B = Data_[Pos_++];
            // The tenth byte is shifted by 63, which leaves room for one bit, so it may be 0 or 1
            // and no more.
            if (I < 9 || (B & 0x7F) <= 1) Value |= static_cast<uint64_t>(B & 0x7F) << (7 * I);
            else return false;
            if (!(B & 0x80)) return true;
        }
        return false;
    }
    // On failure neither Value nor the position changes.
    bool U32(uint32_t& Value)
    {
        if (Left() < 4) return false;
        Value = Le32(Data_ + Pos_);
        Pos_ += 4;
        return true;
    }
    bool Skip(uint64_t Count)
    {
        // Compared as 64 bits before the cast, so a huge count cannot shrink to a small one where
        // size_t has 32 bits.
        if (Count > Left()) return false;
        Pos_ += static_cast<size_t>(Count);
        return true;
    }
    const uint8_t* Here() const { return Data_ + Pos_; }
    // The next Count bytes as a cursor of their own; positions stay relative to the header.
    Cursor Span(size_t Count) const { return Cursor(Data_, Pos_ + Count, Pos_); }

private:
    const uint8_t* Data_;
    size_t Size_;
    size_t Pos_;
};

// The name as the Windows archiver shows it. Names from Unix hosts (macOS among them) may be
// decomposed, "フ" + U+309A for "プ"; they are composed first, as Windows keeps names
// composed. RAR 5 separates with '/', so a '\' there is part of a name; older formats
// separate with '\' but some writers used '/'; ':' is never shown as is.
std::string ShowName(std::string Name, bool Rar5, bool UnixHost)
{
    if (UnixHost) Name = ComposeCanonical(Name);
    // Works byte by byte: in UTF-8 these three characters do not occur inside a longer sequence.
    // "a/b\c:d" becomes "a\b_c_d" for RAR 5 and "a\b\c_d" for older formats.
    for (char& C : Name) {
        if (Rar5 && C == '\\') C = '_';
        else if (C == '/') C = '\\';
        else if (C == ':') C = '_';
    }
    return Name;
}

// One pass over one archive. The Read methods return false to stop the walk, both on a failure,
// with the status set by Fail, and at an end block, with the status left alone; the loops need not
// tell the two apart.
class Reader {
public:
    // The arguments are held by reference and must outlive Run. Arc_ is another name for Out.Arc,
    // so what is read shows in the result at once.
    Reader(IByteSource& Source, const LegacyDecoder& Decode, const ReadLimits& Limits, ReadResult& Out)
        : Src_(Source), Decode_(Decode), Limits_(Limits), Out_(Out), Arc_(Out.Arc)
    {}

    // Success sets no status: it stays as the caller's ReadResult began.
    void Run()
    {
        Arc_.FileSize = Src_.Size();
        if (!FindSignature()) return;
        if (Arc_.Kind == Format::Rar4) ReadRar4();
        else if (Arc_.Kind == Format::Rar5) ReadRar5();
        else ReadRar14();
    }

private:
    // Returns false so that a caller can set the status and leave in one statement.
    bool Fail(ReadStatus Status, std::string Message)
    {
        Out_.Status = Status;
        Out_.Message = std::move(Message);
        return false;
    }

    // Sets the format and, for RAR 4 and 5, the signature's offset, from which the block loops
    // start. An empty file passes the first read with Head empty and ends as NotRar.
    bool FindSignature()
    {
        // The 8 extra bytes let a signature that starts exactly at the limit be read whole.
        const uint64_t Span = std::min<uint64_t>(Arc_.FileSize, kSfxSearchLimit + 8);
        std::vector<uint8_t> Head;
        // The signature is nearly always at the start: only an SFX stub makes the search read on.
        auto ReadOn = [&](uint64_t Want) {
            // Stops without an error when the file or the search span ends, so Head may be shorter
            // than Want; the code below checks its size before it looks at bytes.
            while (Head.size() < Want && Head.size() < Span) {
                const size_t Old = Head.size();
                const size_t Step = static_cast<size_t>(std::min<uint64_t>(kSignatureChunk, Span - Old));
                Head.resize(Old + Step);
                if (!Src_.Read(Old, Head.data() + Old, Step)) return false;
            }
            return true;
        };
        if (!ReadOn(8)) return Fail(ReadStatus::ReadError, "cannot read the archive");
        // RAR 1.4 is accepted at offset 0 alone. Its signature is four bytes long, so inside a
        // stub it is not looked for.
        if (Head.size() >= 4 && std::memcmp(Head.data(), rar14::kSignature, 4) == 0) {
            Arc_.Kind = Format::Rar14;
            return true;
        }
        for (size_t At = 0; At <= kSfxSearchLimit; ++At) {
            if (!ReadOn(At + 8)) return Fail(ReadStatus::ReadError, "cannot read the archive");
            // Seven bytes are the shortest signature searched for. With fewer left, no later
            // offset can match either.
            if (At + 7 > Head.size()) break;
            // The 7th byte tells the version: 0 RAR 4, 1 RAR 5, 2-4 later formats.
            if (Head[At] != rar4::kSignature[0] || std::memcmp(Head.data() + At, rar4::kSignature, 6) != 0) continue;
            const uint8_t Version = Head[At + 6];
            if (Version == 0) {
                Arc_.Kind = Format::Rar4;
                Arc_.SignatureOffset = At;
                return true;
            }
            if (Version == 1) {
                // RAR 5 has an eighth signature byte. A file that ends after the seventh is cut
                // off, while a nonzero eighth byte is a chance match and the search goes on.
                if (At + 8 > Head.size()) return Fail(ReadStatus::Truncated, "truncated signature");
                if (Head[At + 7] != 0) continue;
                Arc_.Kind = Format::Rar5;
                Arc_.SignatureOffset = At;
                return true;
            }
            // A later version ends the search at once; a seventh byte of 5 or more counts as no
            // signature.
            if (Version >= 2 && Version <= 4) return Fail(ReadStatus::FutureFormat, "unknown archive format version");
        }
        return Fail(ReadStatus::NotRar, "not a RAR archive");
    }

    // Reads Count header bytes at Offset into Buffer; the caller has checked they exist.
    bool Load(uint64_t Offset, size_t Count, std::vector<uint8_t>& Buffer)
    {
        // The block loops pass the same buffer for header after header, so cursors and pointers
        // into the last one end here.
        Buffer.resize(Count);
        if (!Src_.Read(Offset, Buffer.data(), Count)) return Fail(ReadStatus::ReadError, "read error");
        return true;
    }

    // Before each block: a file can hold far more small headers than a process can keep.
    bool WithinLimits()
    {
        // The block count is tested before the next is added, so it stops at MaxBlocks. Name bytes
        // are tested after the fact: the last name may go past the limit, and the walk ends before
        // the following block.
        if (Arc_.Blocks.size() >= Limits_.MaxBlocks || NameBytes_ > Limits_.MaxNameBytes)
            return Fail(ReadStatus::TooLarge, "more headers than this reader keeps");
        return true;
    }

    // Makes the entry the current one, so child blocks that follow are attached to it. BlockIndex
    // is the place its block will take: callers add the block right after this call.
    void AddEntry(Entry E, size_t BlockIndex)
    {
        // Counted before the move below, which may leave the name empty.
        NameBytes_ += E.Name.size();
        E.BlockIndex = BlockIndex;
        Arc_.Entries.push_back(std::move(E));
        CurrentEntry_ = Arc_.Entries.size() - 1;
    }

    // Ties a block to the file before it, or ends that file's run. After file A, two child blocks
    // both go to A; a block that wants no parent then clears the current entry, and a child after
    // it stays without one. It must run before the block is copied into Blocks, as it may set
    // Child.
    void AttachOrReset(Block& B, size_t BlockIndex, bool WantsParent)
    {
        if (WantsParent && CurrentEntry_ != SIZE_MAX) {
            B.Child = true;
            Arc_.Entries[CurrentEntry_].Children.push_back(BlockIndex);
        } else {
            CurrentEntry_ = SIZE_MAX;
        }
    }

    // ---- RAR 1.5 - 4.x ----

    // One header as read, before it joins the archive.
    struct Rar4Header {
        // Kept apart from the archive until the CRC and sizes have been checked, so that a damaged
        // header leaves no trace in the lists.
        Block B;
        Entry E;
        bool IsEntry = false;
        bool WantsParent = false;  // belongs to the file before it, if there is one
        // Turned off for the block types whose checksum is not tested.
        bool CheckCrc = true;
        size_t CrcEnd = 0;  // the CRC covers bytes 2 to CrcEnd
    };

    // The signature counts as block 0 in RAR 4 and 5, so the block indexes of everything after it
    // start at 1.
    void AddMarker(uint64_t HeaderSize, uint32_t Type)
    {
        Block Marker;
        Marker.Kind = BlockKind::Marker;
        Marker.Offset = Arc_.SignatureOffset;
        Marker.HeaderSize = HeaderSize;
        Marker.Type = Type;
        Arc_.Blocks.push_back(Marker);
    }

    void ReadRar4()
    {
        AddMarker(sizeof rar4::kSignature, rar4::kMarkerBlock);
        uint64_t Pos = Arc_.SignatureOffset + sizeof rar4::kSignature;
        std::vector<uint8_t> H;
        while (Pos < Arc_.FileSize)
            if (!WithinLimits() || !ReadRar4Block(Pos, H)) return;
        // Reached when the blocks run to the file's end with no end block, which is no failure.
        // The main header can be missing here only if nothing follows the signature, since any
        // other first block is refused earlier.
        if (Arc_.MainIndex == SIZE_MAX) Fail(ReadStatus::Truncated, "archive header missing");
    }

    // Reads the block at Pos and moves Pos past it; false after the end block or a failure.
    bool ReadRar4Block(uint64_t& Pos, std::vector<uint8_t>& H)
    {
        const uint64_t Left = Arc_.FileSize - Pos;
        if (!LoadRar4Header(Pos, Left, H)) return false;
        const uint8_t Type = H[2];
        const bool HasMain = Arc_.MainIndex != SIZE_MAX;
        // The main header must come first and only once: its flags apply to the archive as a
        // whole.
        if (!HasMain && Type != rar4::kMainBlock) return Fail(ReadStatus::Corrupt, "archive header missing");
        if (HasMain && Type == rar4::kMainBlock) return Fail(ReadStatus::Corrupt, "second archive header");
        Rar4Header R;
        if (!ReadRar4Fields(Pos, H, R)) return false;
        // The stored checksum is the low 16 bits of a CRC-32: a CRC of 0x12345678 is stored as
        // 0x5678. It starts at byte 2 because bytes 0 and 1 hold the checksum itself.
        if (R.CheckCrc && static_cast<uint16_t>(Crc32(H.data() + 2, R.CrcEnd - 2)) != Le16(H.data()))
            return Fail(ReadStatus::CrcMismatch, "header CRC error");
        // A file whose data is cut off is still listed: its header was read whole.
        const bool DataCut = R.B.DataSize > Left - H.size();
        // The subtraction above cannot wrap, as the header was found to fit in Left. With 100
        // bytes left, a 40-byte header and 70 bytes of data, the data is cut: a file is added
        // first and fails below, any other block fails here and is not added.
        if (DataCut && !R.IsEntry) return Fail(ReadStatus::Truncated, "unexpected end of archive");
        const size_t Index = Arc_.Blocks.size();
        if (!AddRar4Block(R, Index)) return false;
        if (DataCut) return Fail(ReadStatus::Truncated, "unexpected end of archive");
        Pos = R.B.End();
        // An end block stops the loop with no status set, so bytes after it are not read as
        // blocks.
        if (Type != rar4::kEndBlock) return true;
        Arc_.EndIndex = Index;
        return false;
    }

    // Reads the header at Pos whole into H, once its size is known to fit in what is left.
    bool LoadRar4Header(uint64_t Pos, uint64_t Left, std::vector<uint8_t>& H)
    {
        // The fixed part is read first for the size it holds, then the whole header again from
        // Pos.
        if (Left < rar4::kBlockHeaderSize) return Fail(ReadStatus::Truncated, "unexpected end of archive");
        uint8_t Fixed[rar4::kBlockHeaderSize];
        if (!Src_.Read(Pos, Fixed, sizeof Fixed)) return Fail(ReadStatus::ReadError, "read error");
        const uint16_t HeadSize = Le16(Fixed + 5);
        // A smaller size would leave H too short for the type and flags read from it later.
        if (HeadSize < rar4::kBlockHeaderSize) return Fail(ReadStatus::Corrupt, "bad header size");
        if (HeadSize > Left) return Fail(ReadStatus::Truncated, "unexpected end of archive");
        return Load(Pos, HeadSize, H);
    }

    // The block's fields by its type, and with them how much of the header its CRC covers.
    bool ReadRar4Fields(uint64_t Pos, const std::vector<uint8_t>& H, Rar4Header& R)
    {
        Block& B = R.B;
        const uint16_t Flags = Le16(H.data() + 3);
        B.Offset = Pos;
        B.HeaderSize = H.size();
        B.Type = H[2];
        B.Flags = Flags;
        // With this flag a four-byte data size follows the fixed part, so the header must be long
        // enough to hold it.
        if (Flags & rar4::kLongBlock) {
            if (H.size() < rar4::kAddSizeAt + 4) return Fail(ReadStatus::Corrupt, "bad header size");
            B.DataSize = Le32(H.data() + rar4::kAddSizeAt);
        }
        // The whole header by default; main and file headers with an embedded comment shorten it
        // below.
        R.CrcEnd = H.size();
        switch (H[2]) {
        case rar4::kMainBlock: return ReadRar4Main(H, R);
        case rar4::kFileBlock:
        case rar4::kServiceBlock: return ReadRar4Named(H, R);
        case rar4::kOldCommentBlock: break;
        case rar4::kOldAuthenticityBlock:
        case rar4::kAuthenticitySignBlock:
            B.Authenticity = true;
            R.CheckCrc = false;
            break;
        case rar4::kOldSubBlock:  // follows its file
            R.WantsParent = true;
            // The length test comes first: a sub-block may be too short to have a subtype, and
            // then its CRC is checked as usual.
            if (H.size() >= rar4::kSubTypeAt + 2 && Le16(H.data() + rar4::kSubTypeAt) == rar4::kUnixOwnerSubBlock)
                R.CheckCrc = false;
            break;
        case rar4::kOldRecoveryBlock: B.Recovery = true; break;
        case rar4::kEndBlock: B.Kind = BlockKind::End; break;
        // Unknown types are kept in the list, and their own flag tells whether an update drops
        // them.
        default: B.DropOnUpdate = (Flags & rar4::kSkipIfUnknown) != 0; break;
        }
        return true;
    }

    bool ReadRar4Main(const std::vector<uint8_t>& H, Rar4Header& R)
    {
        const uint64_t Flags = R.B.Flags;
        // The encryption version, where flagged, adds one byte to the smallest valid size.
        if (H.size() < rar4::kMainHeaderSize ||
            ((Flags & rar4::kMainEncryptVersion) && H.size() < rar4::kMainHeaderSize + 1))
            return Fail(ReadStatus::Corrupt, "bad archive header");
        R.B.Kind = BlockKind::Main;
        // Clears a size taken from the long-block flag: the next block starts right after this
        // header.
        R.B.DataSize = 0;
        // The comment sits inside the header, after its fixed fields, and the CRC does not cover
        // it.
        if (Flags & rar4::kMainComment) R.CrcEnd = rar4::kMainHeaderSize;
        return true;
    }

    // File and service headers: sizes and a name; a service block may belong to the file before it.
    bool ReadRar4Named(const std::vector<uint8_t>& H, Rar4Header& R)
    {
        Block& B = R.B;
        const uint64_t Flags = B.Flags;
        // Large files have two more four-byte fields, the high halves of both sizes, which push
        // the name further on.
        const size_t NameAt = (Flags & rar4::kFileLarge) ? rar4::kLargeNameAt : rar4::kNameAt;
        // This one check covers the fixed fields read below, as they lie before the name; the
        // name's own end is checked once its length is known.
        if (H.size() < NameAt) return Fail(ReadStatus::Corrupt, "bad file header");
        // PACK_SIZE counts even where LONG_BLOCK is missing, as readers take it.
        B.DataSize = Le32(H.data() + rar4::kAddSizeAt);
        const uint16_t NameSize = Le16(H.data() + rar4::kNameSizeAt);
        if (NameAt + NameSize > H.size()) return Fail(ReadStatus::Corrupt, "bad file header");
        uint64_t Unpacked = Le32(H.data() + rar4::kUnpackedSizeAt);
        if (Flags & rar4::kFileLarge) {
            // The high half goes above the low one: low 0x10 and high 1 give 0x100000010, or
            // 4,294,967,312 bytes.
            B.DataSize |= static_cast<uint64_t>(Le32(H.data() + rar4::kHighPackSizeAt)) << 32;
            Unpacked |= static_cast<uint64_t>(Le32(H.data() + rar4::kHighUnpackedSizeAt)) << 32;
        }
        if (B.Type == rar4::kFileBlock) {
            ReadRar4Entry(H, NameAt, NameSize, Unpacked, R);
            return true;
        }
        B.Kind = BlockKind::Service;
        B.ServiceName.assign(reinterpret_cast<const char*>(H.data() + NameAt), NameSize);
        B.Recovery = B.ServiceName == "RR";
        B.Authenticity = B.ServiceName == "AV";
        // In a service header the solid bit means that the block belongs to the file before it.
        R.WantsParent = (Flags & rar4::kFileSolid) != 0;
        return true;
    }

    // A file header's entry; its sizes and the place of its name have been checked.
    void ReadRar4Entry(const std::vector<uint8_t>& H, size_t NameAt, uint16_t NameSize, uint64_t Unpacked,
                       Rar4Header& R)
    {
        const uint64_t Flags = R.B.Flags;
        R.B.Kind = BlockKind::File;
        if (Flags & rar4::kFileComment) R.CrcEnd = NameAt + NameSize;  // old embedded comment not covered
        R.IsEntry = true;
        Entry& E = R.E;
        const uint8_t HostOs = H[rar4::kHostOsAt];
        const uint32_t Attr = Le32(H.data() + rar4::kAttributesAt);
        const uint8_t UnpVer = H[rar4::kUnpackVersionAt];
        // RAR 1.5 marked folders by their DOS attribute, not the window mask.
        E.Directory = (Flags & rar4::kFileWindowMask) == rar4::kFileDirectory ||
                      (UnpVer < 20 && HostOs <= rar4::kHostWin32 && (Attr & rar4::kDosDirectory));
        // All ones means an unknown size. For a large file both halves must be all ones: a low
        // half of 0xFFFFFFFF with a high half of 0 is a real size of 4,294,967,295 bytes.
        E.SizeKnown = !(Le32(H.data() + rar4::kUnpackedSizeAt) == 0xFFFFFFFFu &&
                        (!(Flags & rar4::kFileLarge) || Le32(H.data() + rar4::kHighUnpackedSizeAt) == 0xFFFFFFFFu));
        E.UnpackedSize = Unpacked;
        E.Solid = (Flags & rar4::kFileSolid) != 0;
        // Set if the file continues from the volume before or into the next one.
        E.Split = (Flags & (rar4::kFileSplitBefore | rar4::kFileSplitAfter)) != 0;
        E.EncryptedData = (Flags & rar4::kFilePassword) != 0;
        E.Name = ShowName(Rar4Name(H.data() + NameAt, NameSize, (Flags & rar4::kFileUnicode) != 0, HostOs), false,
                          HostOs == rar4::kHostUnix || HostOs == rar4::kHostBeOs);
    }

    // Adds a block whose header has been checked; the main header also gives the archive's flags.
    bool AddRar4Block(Rar4Header& R, size_t Index)
    {
        if (R.B.Type != rar4::kMainBlock) {
            // Both calls come before the push, while Index is still the next free place and R.B
            // can still be changed.
            if (R.IsEntry) AddEntry(std::move(R.E), Index);
            else AttachOrReset(R.B, Index, R.WantsParent);
            Arc_.Blocks.push_back(R.B);
            return true;
        }
        const uint64_t Flags = R.B.Flags;
        Arc_.MainIndex = Index;
        Arc_.Volume = (Flags & rar4::kMainVolume) != 0;
        Arc_.CommentInMain = (Flags & rar4::kMainComment) != 0;
        Arc_.Locked = (Flags & rar4::kMainLock) != 0;
        Arc_.Solid = (Flags & rar4::kMainSolid) != 0;
        Arc_.AuthenticityVerification = (Flags & rar4::kMainAuthenticity) != 0;
        Arc_.Recovery = (Flags & rar4::kMainProtect) != 0;
        Arc_.Blocks.push_back(R.B);
        // The main header itself is readable and stays in the result; the headers after it are
        // encrypted, so the walk ends here.
        if (Flags & rar4::kMainPassword) return Fail(ReadStatus::EncryptedHeaders, "archive headers are encrypted");
        return true;
    }

    // Picks the name's encoding. With the Unicode flag, a zero byte divides a legacy name from an
    // encoded Unicode one; without a zero, valid UTF-8 is taken as it is. What fits neither goes
    // on to the rules for names without the flag, and last to the legacy decoder.
    std::string Rar4Name(const uint8_t* Name, size_t Size, bool Unicode, uint8_t HostOs)
    {
        const std::string Raw(reinterpret_cast<const char*>(Name), Size);
        if (Unicode) {
            const size_t Zero = Raw.find('\0');
            if (Zero == std::string::npos) {
                // No encoded part: the bytes are UTF-8, as libarchive and UnRAR 3.x read them.
                if (IsValidUtf8(Raw)) return Raw;
            } else {
                // The decoder gets the whole field, both parts. If it gives nothing, the legacy
                // part before the zero is used.
                const std::u16string Wide = DecodeRar4UnicodeName(Name, Size);
                if (!Wide.empty()) return EncodeUtf8(FromUtf16(Wide));
                return Decode_(Raw.substr(0, Zero));
            }
        }
        // RAR for Unix stores the locale's bytes, which are UTF-8 on any current system.
        if (HostOs == rar4::kHostUnix && IsValidUtf8(Raw)) return Raw;
        return Decode_(Raw);
    }

    // ---- RAR 1.4 ----

    // Listed only, never changed. Nothing here has a checksum, so damage shows only as sizes
    // that do not fit; an archive that does not read to its end is reported as OldFormat,
    // with what was read before.
    void ReadRar14()
    {
        if (!ReadRar14Main()) return;
        // The archive starts at offset 0 and has no marker block, so the main header's size is
        // also where the first file begins.
        uint64_t Pos = Arc_.Blocks[Arc_.MainIndex].HeaderSize;
        std::vector<uint8_t> H;
        while (Pos < Arc_.FileSize)
            if (!WithinLimits() || !ReadRar14File(Pos, H)) return;
    }

    bool ReadRar14Main()
    {
        const uint64_t Size = Arc_.FileSize;
        uint8_t Main[rar14::kMainHeaderSize];
        if (Size < sizeof Main) return Fail(ReadStatus::OldFormat, "RAR 1.4 archive: unexpected end of archive");
        if (!Src_.Read(0, Main, sizeof Main)) return Fail(ReadStatus::ReadError, "read error");
        const uint16_t MainSize = Le16(Main + 4);  // from the signature on; a comment may follow inside
        // The size must cover the fixed part, and the header must end within the file, or the
        // first file's position would lie outside it.
        if (MainSize < sizeof Main || MainSize > Size)
            return Fail(ReadStatus::OldFormat, "RAR 1.4 archive: bad archive header");
        Block M;
        M.Kind = BlockKind::Main;
        M.HeaderSize = MainSize;
        // One byte of flags, tested with the RAR 4 masks.
        M.Flags = Main[6];
        Arc_.Volume = (Main[6] & rar4::kMainVolume) != 0;
        Arc_.Locked = (Main[6] & rar4::kMainLock) != 0;
        Arc_.Solid = (Main[6] & rar4::kMainSolid) != 0;
        Arc_.MainIndex = 0;
        Arc_.Blocks.push_back(M);
        return true;
    }

    // Reads the file header at Pos and moves Pos past its data; false on a failure.
    bool ReadRar14File(uint64_t& Pos, std::vector<uint8_t>& H)
    {
        const uint64_t Left = Arc_.FileSize - Pos;
        if (Left < rar14::kFileHeaderSize)
            return Fail(ReadStatus::OldFormat, "RAR 1.4 archive: unexpected end of archive");
        if (!Load(Pos, rar14::kFileHeaderSize, H)) return false;
        const uint16_t HeadSize = Le16(H.data() + rar14::kHeadSizeAt);
        const uint8_t NameSize = H[rar14::kNameSizeAt];
        // The header must hold its fixed part and the name. It may be longer: the name is read
        // from its place and the rest is passed over with HeaderSize.
        if (HeadSize < rar14::kFileHeaderSize + NameSize)
            return Fail(ReadStatus::OldFormat, "RAR 1.4 archive: bad file header");
        if (HeadSize > Left) return Fail(ReadStatus::OldFormat, "RAR 1.4 archive: unexpected end of archive");
        std::vector<uint8_t> Name;
        // Within the file, since the name ends inside the header and the header inside what is
        // left.
        if (!Load(Pos + rar14::kFileHeaderSize, NameSize, Name)) return false;
        Block B;
        B.Kind = BlockKind::File;
        B.Offset = Pos;
        B.HeaderSize = HeadSize;
        // The packed size is at byte 0 and the unpacked size at byte 4, ahead of the other fields.
        B.DataSize = Le32(H.data());
        // The high byte of the attributes field holds the file's flags; the low byte holds the DOS
        // attributes.
        B.Flags = H[rar14::kAttributesAt + 1];
        Entry E;
        E.Directory = (H[rar14::kAttributesAt] & rar14::kDirectory) != 0;
        E.UnpackedSize = Le32(H.data() + 4);
        E.Split = (B.Flags & (rar4::kFileSplitBefore | rar4::kFileSplitAfter)) != 0;
        E.EncryptedData = (B.Flags & rar4::kFilePassword) != 0;
        // Taken from the archive's flag for every file.
        E.Solid = Arc_.Solid;
        // DOS names in the OEM code page, '\' between folders.
        E.Name = ShowName(Decode_(std::string(Name.begin(), Name.end())), false, false);
        AddEntry(std::move(E), Arc_.Blocks.size());
        Arc_.Blocks.push_back(B);
        // Tested after the entry is added, so a file whose data is cut off is still listed.
        if (B.DataSize > Left - HeadSize)
            return Fail(ReadStatus::OldFormat, "RAR 1.4 archive: unexpected end of archive");
        Pos = B.End();
        return true;
    }

    // ---- RAR 5.0 ----

    void ReadRar5()
    {
        AddMarker(sizeof rar5::kSignature, 0);
        uint64_t Pos = Arc_.SignatureOffset + sizeof rar5::kSignature;
        std::vector<uint8_t> H;
        while (Pos < Arc_.FileSize)
            if (!WithinLimits() || !ReadRar5Block(Pos, H)) return;
        if (Arc_.MainIndex == SIZE_MAX) Fail(ReadStatus::Truncated, "archive header missing");
    }

    // Reads the block at Pos and moves Pos past it; false after the end block or a failure.
    bool ReadRar5Block(uint64_t& Pos, std::vector<uint8_t>& H)
    {
        const uint64_t Left = Arc_.FileSize - Pos;
        size_t SizeLen = 0;
        if (!LoadRar5Header(Pos, Left, H, SizeLen)) return false;
        // Starts behind the four CRC bytes and the size field, at the block type.
        Cursor C(H.data(), H.size(), 4 + SizeLen);
        uint64_t Type = 0, Flags = 0, ExtraSize = 0, DataSize = 0;
        // The order of the tests is the order of the fields: each Vint moves the cursor, and the
        // two sizes are present only if flagged. ExtraSize must fit in what then remains, which
        // keeps ExtraAt below from falling before the type's own fields.
        if (!C.Vint(Type) || !C.Vint(Flags) || ((Flags & rar5::kHasExtra) && !C.Vint(ExtraSize)) ||
            ((Flags & rar5::kHasData) && !C.Vint(DataSize)) || ExtraSize > C.Left())
            return Fail(ReadStatus::Corrupt, "bad block header");
        Block B;
        B.Offset = Pos;
        B.HeaderSize = H.size();
        B.DataSize = DataSize;
        // Capped rather than cut: 0x100000001 would otherwise be stored as type 1. The choices
        // below use the full 64-bit value.
        B.Type = static_cast<uint32_t>(std::min<uint64_t>(Type, 0xFFFFFFFFu));
        B.Flags = Flags;
        // A file whose data is cut off is still listed: its header was read whole.
        const bool DataCut = DataSize > Left - H.size();
        if (DataCut && Type != rar5::kFileHeader) return Fail(ReadStatus::Truncated, "unexpected end of archive");
        // The extra area is the header's tail. In a 60-byte header with 20 bytes of extra it
        // starts at 40, so the fields' cursor ends at 40 and the extra cursor runs from 40 to 60.
        const size_t ExtraAt = H.size() - static_cast<size_t>(ExtraSize);
        if (!AddRar5Block(Type, Cursor(H.data(), ExtraAt, C.Pos()), Cursor(H.data(), H.size(), ExtraAt), B))
            return false;
        // Comes before the test for cut data, which an end block has already passed, and stops the
        // loop without a failure.
        if (Type == rar5::kEndHeader) return false;
        if (DataCut) return Fail(ReadStatus::Truncated, "unexpected end of archive");
        Pos = B.End();
        return true;
    }

    // Reads the header at Pos whole into H and checks its CRC; SizeLen is its size field's length.
    bool LoadRar5Header(uint64_t Pos, uint64_t Left, std::vector<uint8_t>& H, size_t& SizeLen)
    {
        uint8_t Fixed[7] = {};
        // Four CRC bytes and at most three of size. Near the file's end fewer may be left, and the
        // cursor is bounded by what was read.
        const size_t FixedLen = static_cast<size_t>(std::min<uint64_t>(Left, 7));
        if (FixedLen < 6) return Fail(ReadStatus::Truncated, "unexpected end of archive");
        if (!Src_.Read(Pos, Fixed, FixedLen)) return Fail(ReadStatus::ReadError, "read error");
        Cursor SizeField(Fixed, FixedLen, 4);
        uint64_t HeaderSize = 0;
        if (!SizeField.Vint(HeaderSize) || SizeField.Pos() > 7) return Fail(ReadStatus::Corrupt, "bad header size");
        SizeLen = SizeField.Pos() - 4;
        // The least a header can hold is one byte of type and one of flags.
        if (HeaderSize < 2 || HeaderSize > kRar5MaxHeader) return Fail(ReadStatus::Corrupt, "bad header size");
        // The size field counts the bytes after itself. A size byte of 0x0A gives SizeLen 1,
        // HeaderSize 10 and a total of 15.
        const uint64_t Total = 4 + SizeLen + HeaderSize;
        if (Total > Left) return Fail(ReadStatus::Truncated, "unexpected end of archive");
        if (!Load(Pos, static_cast<size_t>(Total), H)) return false;
        // The CRC covers the size field too, so it starts at byte 4, right after the stored value.
        if (Crc32(H.data() + 4, static_cast<size_t>(Total - 4)) != Le32(H.data()))
            return Fail(ReadStatus::CrcMismatch, "header CRC error");
        return true;
    }

    // Adds a block whose header has been checked, read by its type; Fields and Extra are the
    // type's own fields and the extra area.
    bool AddRar5Block(uint64_t Type, Cursor Fields, Cursor Extra, Block& B)
    {
        // Tested before the main header rule, because this block stands ahead of the main header.
        // It is kept in the list, but what follows it cannot be read.
        if (Type == rar5::kEncryptionHeader) {
            B.Kind = BlockKind::Encryption;
            Arc_.Blocks.push_back(B);
            return Fail(ReadStatus::EncryptedHeaders, "archive headers are encrypted");
        }
        const bool HasMain = Arc_.MainIndex != SIZE_MAX;
        if (!HasMain && Type != rar5::kMainHeader) return Fail(ReadStatus::Corrupt, "archive header missing");
        if (HasMain && Type == rar5::kMainHeader) return Fail(ReadStatus::Corrupt, "second archive header");
        const size_t Index = Arc_.Blocks.size();
        if (Type == rar5::kMainHeader) {
            B.Kind = BlockKind::Main;
            if (!ReadMain(Fields, Extra)) return false;
            // Set only once the main header has been read well; after a failure the index stays
            // unset and the block is not added.
            Arc_.MainIndex = Index;
        } else if (Type == rar5::kFileHeader || Type == rar5::kServiceHeader) {
            if (!ReadNamed(Type, Fields, Extra, B, Index)) return false;
        } else if (Type == rar5::kEndHeader) {
            B.Kind = BlockKind::End;
            uint64_t EndFlags = 0;
            // The end flags are optional: if they are missing or unreadable, Volume keeps what the
            // main header said. They can set it but not clear it.
            if (Fields.Left() && Fields.Vint(EndFlags) && (EndFlags & rar5::kEndNotLastVolume)) Arc_.Volume = true;
            Arc_.EndIndex = Index;
        } else {
            B.DropOnUpdate = (B.Flags & rar5::kSkipIfUnknown) != 0;
            AttachOrReset(B, Index, (B.Flags & rar5::kChild) != 0);
        }
        // Added last, since the branches above fill in the kind, the parent and the other marks on
        // B.
        Arc_.Blocks.push_back(B);
        return true;
    }

    // A file header lists an entry; a service header may belong to the file before it.
    bool ReadNamed(uint64_t Type, Cursor Fields, Cursor Extra, Block& B, size_t Index)
    {
        // Both types share one layout, so an entry is filled for a service header too and then
        // dropped; only its name is used.
        Entry E;
        std::string Name;
        bool UnixHost = false;
        if (!ReadFileFields(Fields, Extra, E, Name, UnixHost)) return false;
        E.Split = (B.Flags & (rar5::kSplitBefore | rar5::kSplitAfter)) != 0;
        if (Type == rar5::kFileHeader) {
            B.Kind = BlockKind::File;
            E.Name = ShowName(Name, true, UnixHost);
            AddEntry(std::move(E), Index);
            return true;
        }
        B.Kind = BlockKind::Service;
        B.ServiceName = Name;
        B.QuickOpen = Name == "QO";
        B.Recovery = Name == "RR";
        AttachOrReset(B, Index, (B.Flags & rar5::kChild) != 0);
        return true;
    }

    bool ReadMain(Cursor Fields, Cursor Extra)
    {
        uint64_t ArcFlags = 0, VolumeNumber = 0;
        // Positions count from the header's first byte, the CRC included, so this and the locator
        // offsets below are offsets into the block. The lengths are those of the numbers as
        // stored, which may take more bytes than their values need.
        Arc_.MainFlagsAt = Fields.Pos();
        if (!Fields.Vint(ArcFlags)) return Fail(ReadStatus::Corrupt, "bad archive header");
        Arc_.MainFlagsLen = Fields.Pos() - Arc_.MainFlagsAt;
        // Read for its check alone; the number is not kept.
        if ((ArcFlags & rar5::kArchiveVolumeNumber) && !Fields.Vint(VolumeNumber))
            return Fail(ReadStatus::Corrupt, "bad archive header");
        Arc_.Volume = (ArcFlags & rar5::kArchiveVolume) != 0;
        Arc_.Solid = (ArcFlags & rar5::kArchiveSolid) != 0;
        Arc_.Recovery = (ArcFlags & rar5::kArchiveRecovery) != 0;
        Arc_.Locked = (ArcFlags & rar5::kArchiveLocked) != 0;
        while (Extra.Left()) {
            uint64_t RecSize = 0;
            // A record's size leaves out the size field itself. Zero is refused, as even an empty
            // record needs a type.
            if (!Extra.Vint(RecSize) || RecSize == 0 || RecSize > Extra.Left())
                return Fail(ReadStatus::Corrupt, "bad archive header extra");
            // Bounded to the record, so a bad field cannot run on into the next one.
            Cursor Rec = Extra.Span(static_cast<size_t>(RecSize));
            uint64_t RecType = 0;
            if (!Rec.Vint(RecType)) return Fail(ReadStatus::Corrupt, "bad archive header extra");
            if (RecType == rar5::kLocatorRecord) {
                uint64_t LocFlags = 0, Value = 0;
                if (!Rec.Vint(LocFlags)) return Fail(ReadStatus::Corrupt, "bad locator");
                if (LocFlags & rar5::kLocatorQuickOpen) {
                    // The place is stored only after the value has been read. The quick-open value
                    // comes before the recovery one, so it must be read first for the second
                    // offset to be right.
                    const size_t At = Rec.Pos();
                    if (!Rec.Vint(Value)) return Fail(ReadStatus::Corrupt, "bad locator");
                    Arc_.LocatorQoAt = At;
                    Arc_.LocatorQoLen = Rec.Pos() - At;
                }
                if (LocFlags & rar5::kLocatorRecovery) {
                    const size_t At = Rec.Pos();
                    if (!Rec.Vint(Value)) return Fail(ReadStatus::Corrupt, "bad locator");
                    Arc_.LocatorRrAt = At;
                    Arc_.LocatorRrLen = Rec.Pos() - At;
                }
            }
            // Rec is a copy, so Extra still stands at the record's start; skipping the full size
            // also passes unknown records and unread fields.
            Extra.Skip(RecSize);
        }
        return true;
    }

    bool ReadFileFields(Cursor Fields, Cursor Extra, Entry& E, std::string& Name, bool& UnixHost)
    {
        uint64_t FileFlags = 0, Unpacked = 0, Attr = 0, CompInfo = 0, HostOs = 0, NameLen = 0;
        // The time and CRC are read into this only to get past them.
        uint32_t Skip32 = 0;
        // Reads the fields in their stored order up to the name. The last test lets the length be
        // cast and the name's bytes be taken without a further check.
        if (!Fields.Vint(FileFlags) || !Fields.Vint(Unpacked) || !Fields.Vint(Attr) ||
            ((FileFlags & rar5::kFileTime) && !Fields.U32(Skip32)) ||
            ((FileFlags & rar5::kFileCrc) && !Fields.U32(Skip32)) || !Fields.Vint(CompInfo) || !Fields.Vint(HostOs) ||
            !Fields.Vint(NameLen) || NameLen > Fields.Left())
            return Fail(ReadStatus::Corrupt, "bad file header");
        Name = EncodeUtf8(
            DecodeUtf8(std::string(reinterpret_cast<const char*>(Fields.Here()), static_cast<size_t>(NameLen))));
        UnixHost = HostOs == rar5::kHostUnix;
        E.Directory = (FileFlags & rar5::kFileDirectory) != 0;
        E.SizeKnown = (FileFlags & rar5::kFileSizeUnknown) == 0;
        E.UnpackedSize = Unpacked;
        E.Solid = (CompInfo & rar5::kSolidCompression) != 0;
        while (Extra.Left()) {
            uint64_t RecSize = 0;
            if (!Extra.Vint(RecSize) || RecSize == 0 || RecSize > Extra.Left())
                return Fail(ReadStatus::Corrupt, "bad file header extra");
            Cursor Rec = Extra.Span(static_cast<size_t>(RecSize));
            uint64_t RecType = 0;
            // More lenient than the main header: a record whose type or version cannot be read is
            // passed over, and only a bad record size fails.
            if (Rec.Vint(RecType)) {
                if (RecType == rar5::kEncryptionRecord) E.EncryptedData = true;
                uint64_t VerFlags = 0, Version = 0;
                // A nonzero version becomes part of the name: version 3 of "a.txt" is listed as
                // "a.txt;3".
                if (RecType == rar5::kVersionRecord && Rec.Vint(VerFlags) && Rec.Vint(Version) && Version != 0)
                    Name += ";" + std::to_string(Version);
            }
            Extra.Skip(RecSize);
        }
        return true;
    }

    IByteSource& Src_;
    const LegacyDecoder& Decode_;
    const ReadLimits& Limits_;
    ReadResult& Out_;
    Archive& Arc_;
    // The entry that child blocks attach to, SIZE_MAX for none. An index rather than a pointer, as
    // Entries may move its contents when it grows.
    size_t CurrentEntry_ = SIZE_MAX;
    // Bytes of the entry names kept so far, tested by WithinLimits; service names are not counted.
    uint64_t NameBytes_ = 0;
};

}  // namespace

// Does not throw away a partial result: a caller must look at the status, and may still use the
// blocks and entries read before a failure.
ReadResult ReadArchive(IByteSource& Source, const LegacyDecoder& DecodeLegacy, const ReadLimits& Limits)
{
    ReadResult Result;
    ReadAhead Buffered(Source);
    // An empty DecodeLegacy is replaced by the default. Reader keeps a reference to the decoder
    // chosen here, a temporary that lives to the end of this statement, so Run has to be called
    // within it.
    Reader(Buffered, DecodeLegacy ? DecodeLegacy : LegacyDecoder(DefaultLegacyDecode), Limits, Result).Run();
    return Result;
}

// A general text for each status, without the detail that Message may carry. The strings are
// literals, so the caller must not free them.
const char* Describe(ReadStatus Status)
{
    switch (Status) {
    case ReadStatus::Ok: return "ok";
    case ReadStatus::NotRar: return "not a RAR archive";
    case ReadStatus::OldFormat: return "RAR 1.4 archive";
    case ReadStatus::FutureFormat: return "unknown archive format";
    case ReadStatus::Truncated: return "unexpected end of archive";
    case ReadStatus::Corrupt: return "corrupt archive";
    case ReadStatus::CrcMismatch: return "header CRC error";
    case ReadStatus::EncryptedHeaders: return "encrypted headers";
    case ReadStatus::ReadError: return "read error";
    case ReadStatus::TooLarge: return "too many headers";
    }
    // Reached only by a value outside the cases above.
    return "?";
}

}  // namespace rar
