#include "Archive.h"

#include <algorithm>
#include <cstring>

#include "Crc32.h"

namespace rar {
namespace {

constexpr uint64_t kSfxSearchLimit = 4u << 20;
constexpr uint64_t kRar5MaxHeader = 2u << 20;  // a 3-byte size vint cannot say more

uint16_t Le16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
uint32_t Le32(const uint8_t* P) {
    return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) |
           (static_cast<uint32_t>(P[2]) << 16) | (static_cast<uint32_t>(P[3]) << 24);
}

// Bounded cursor over one header's bytes.
class Cursor {
public:
    Cursor(const uint8_t* Data, size_t Size, size_t Pos = 0) : Data_(Data), Size_(Size), Pos_(Pos) {}
    size_t Pos() const { return Pos_; }
    size_t Left() const { return Pos_ <= Size_ ? Size_ - Pos_ : 0; }
    bool Vint(uint64_t& Value) {
        Value = 0;
        for (int I = 0; I < 10; ++I) {
            if (Pos_ >= Size_) return false;
            const uint8_t B = Data_[Pos_++];
            if (I < 9 || (B & 0x7F) <= 1) Value |= static_cast<uint64_t>(B & 0x7F) << (7 * I);
            else return false;
            if (!(B & 0x80)) return true;
        }
        return false;
    }
    bool U32(uint32_t& Value) {
        if (Left() < 4) return false;
        Value = Le32(Data_ + Pos_);
        Pos_ += 4;
        return true;
    }
    bool Skip(uint64_t Count) {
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

std::string ShowName(std::string Name, bool Rar5) {
    // RAR 5 stores '/', so a '\' there is part of a name; ':' is never shown as is.
    for (char& C : Name) {
        if (Rar5 && C == '\\') C = '_';
        else if (Rar5 && C == '/') C = '\\';
        else if (C == ':') C = '_';
    }
    return Name;
}

class Reader {
public:
    Reader(IByteSource& Source, const LegacyDecoder& Decode, ReadResult& Out)
        : Src_(Source), Decode_(Decode), Out_(Out), Arc_(Out.Arc) {}

    void Run() {
        Arc_.FileSize = Src_.Size();
        if (!FindSignature()) return;
        if (Arc_.Kind == Format::Rar4) ReadRar4();
        else ReadRar5();
    }

private:
    bool Fail(ReadStatus Status, std::string Message) {
        Out_.Status = Status;
        Out_.Message = std::move(Message);
        return false;
    }

    bool FindSignature() {
        const uint64_t Size = Arc_.FileSize;
        const size_t Span = static_cast<size_t>(std::min<uint64_t>(Size, kSfxSearchLimit + 8));
        std::vector<uint8_t> Head(Span);
        if (!Src_.Read(0, Head.data(), Span)) return Fail(ReadStatus::ReadError, "cannot read the archive");
        if (Span >= 4 && std::memcmp(Head.data(), "RE~^", 4) == 0)
            return Fail(ReadStatus::OldFormat, "RAR 1.4 archives are not supported");
        static const uint8_t Sig[6] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
        for (size_t At = 0; At + 7 <= Span && At <= kSfxSearchLimit; ++At) {
            if (Head[At] != 0x52 || std::memcmp(Head.data() + At, Sig, 6) != 0) continue;
            const uint8_t Version = Head[At + 6];
            if (Version == 0) {
                Arc_.Kind = Format::Rar4;
                Arc_.SignatureOffset = At;
                return true;
            }
            if (Version == 1) {
                if (At + 8 > Span) return Fail(ReadStatus::Truncated, "truncated signature");
                if (Head[At + 7] != 0) continue;
                Arc_.Kind = Format::Rar5;
                Arc_.SignatureOffset = At;
                return true;
            }
            if (Version >= 2 && Version <= 4)
                return Fail(ReadStatus::FutureFormat, "unknown archive format version");
        }
        return Fail(ReadStatus::NotRar, "not a RAR archive");
    }

    // Reads Count header bytes at Offset into Buffer; the caller has checked they exist.
    bool Load(uint64_t Offset, size_t Count, std::vector<uint8_t>& Buffer) {
        Buffer.resize(Count);
        if (!Src_.Read(Offset, Buffer.data(), Count)) return Fail(ReadStatus::ReadError, "read error");
        return true;
    }

    void AddEntry(Entry E, size_t BlockIndex) {
        E.BlockIndex = BlockIndex;
        Arc_.Entries.push_back(std::move(E));
        CurrentEntry_ = Arc_.Entries.size() - 1;
    }

    void AttachOrReset(Block& B, size_t BlockIndex, bool WantsParent) {
        if (WantsParent && CurrentEntry_ != SIZE_MAX) {
            B.Child = true;
            Arc_.Entries[CurrentEntry_].Children.push_back(BlockIndex);
        } else {
            CurrentEntry_ = SIZE_MAX;
        }
    }

    // ---- RAR 1.5 - 4.x ----

    void ReadRar4() {
        const uint64_t Size = Arc_.FileSize;
        Block Marker;
        Marker.Kind = BlockKind::Marker;
        Marker.Offset = Arc_.SignatureOffset;
        Marker.HeaderSize = 7;
        Marker.Type = 0x72;
        Arc_.Blocks.push_back(Marker);
        uint64_t Pos = Arc_.SignatureOffset + 7;
        std::vector<uint8_t> H;
        while (Pos < Size) {
            const uint64_t Left = Size - Pos;
            if (Left < 7) { Fail(ReadStatus::Truncated, "unexpected end of archive"); return; }
            uint8_t Fixed[7];
            if (!Src_.Read(Pos, Fixed, 7)) { Fail(ReadStatus::ReadError, "read error"); return; }
            const uint16_t StoredCrc = Le16(Fixed);
            const uint8_t Type = Fixed[2];
            const uint16_t Flags = Le16(Fixed + 3);
            const uint16_t HeadSize = Le16(Fixed + 5);
            if (HeadSize < 7) { Fail(ReadStatus::Corrupt, "bad header size"); return; }
            if (HeadSize > Left) { Fail(ReadStatus::Truncated, "unexpected end of archive"); return; }
            if (!Load(Pos, HeadSize, H)) return;
            const bool HasMain = Arc_.MainIndex != SIZE_MAX;
            if (!HasMain && Type != 0x73) { Fail(ReadStatus::Corrupt, "archive header missing"); return; }
            if (HasMain && Type == 0x73) { Fail(ReadStatus::Corrupt, "second archive header"); return; }

            Block B;
            B.Offset = Pos;
            B.HeaderSize = HeadSize;
            B.Type = Type;
            B.Flags = Flags;
            if (Flags & 0x8000) {
                if (HeadSize < 11) { Fail(ReadStatus::Corrupt, "bad header size"); return; }
                B.DataSize = Le32(H.data() + 7);
            }
            size_t CrcEnd = HeadSize;
            bool CheckCrc = true;
            Entry E;
            bool IsEntry = false;
            bool WantsParent = false;

            switch (Type) {
            case 0x73:
                if (HeadSize < 13 || ((Flags & 0x0200) && HeadSize < 14)) { Fail(ReadStatus::Corrupt, "bad archive header"); return; }
                B.Kind = BlockKind::Main;
                B.DataSize = 0;
                if (Flags & 0x0002) CrcEnd = 13;
                break;
            case 0x74:
            case 0x7A: {
                const size_t NameAt = (Flags & 0x0100) ? 40 : 32;
                if (HeadSize < NameAt) { Fail(ReadStatus::Corrupt, "bad file header"); return; }
                // PACK_SIZE counts even where LONG_BLOCK is missing, as readers take it.
                B.DataSize = Le32(H.data() + 7);
                const uint16_t NameSize = Le16(H.data() + 26);
                if (NameAt + NameSize > HeadSize) { Fail(ReadStatus::Corrupt, "bad file header"); return; }
                uint64_t Unpacked = Le32(H.data() + 11);
                if (Flags & 0x0100) {
                    B.DataSize |= static_cast<uint64_t>(Le32(H.data() + 32)) << 32;
                    Unpacked |= static_cast<uint64_t>(Le32(H.data() + 36)) << 32;
                }
                const uint8_t* Name = H.data() + NameAt;
                if (Type == 0x7A) {
                    B.Kind = BlockKind::Service;
                    B.ServiceName.assign(reinterpret_cast<const char*>(Name), NameSize);
                    B.Recovery = B.ServiceName == "RR";
                    B.Authenticity = B.ServiceName == "AV";
                    WantsParent = (Flags & 0x0010) != 0;
                    break;
                }
                B.Kind = BlockKind::File;
                if (Flags & 0x0008) CrcEnd = NameAt + NameSize;  // old embedded comment not covered
                IsEntry = true;
                const uint8_t HostOs = H[15];
                const uint32_t Attr = Le32(H.data() + 28);
                const uint8_t UnpVer = H[24];
                E.Directory = (Flags & 0x00E0) == 0x00E0 || (UnpVer < 20 && HostOs <= 2 && (Attr & 0x10));
                E.SizeKnown = !(Le32(H.data() + 11) == 0xFFFFFFFFu &&
                                (!(Flags & 0x0100) || Le32(H.data() + 36) == 0xFFFFFFFFu));
                E.UnpackedSize = Unpacked;
                E.Solid = (Flags & 0x0010) != 0;
                E.Split = (Flags & 0x0003) != 0;
                E.EncryptedData = (Flags & 0x0004) != 0;
                E.Name = ShowName(Rar4Name(Name, NameSize, (Flags & 0x0200) != 0, HostOs), false);
                break;
            }
            case 0x75:  // old comment
                break;
            case 0x76:  // old authenticity verification
            case 0x79:  // authenticity signature
                B.Authenticity = true;
                CheckCrc = false;
                break;
            case 0x77:  // old subblock: follows its file
                WantsParent = true;
                if (HeadSize >= 13 && Le16(H.data() + 11) == 0x101) CheckCrc = false;  // Unix owner
                break;
            case 0x78:
                B.Recovery = true;
                break;
            case 0x7B:
                B.Kind = BlockKind::End;
                break;
            default:
                B.DropOnUpdate = (Flags & 0x4000) != 0;
                break;
            }
            if (CheckCrc && static_cast<uint16_t>(Crc32(H.data() + 2, CrcEnd - 2)) != StoredCrc) {
                Fail(ReadStatus::CrcMismatch, "header CRC error");
                return;
            }
            if (B.DataSize > Left - HeadSize) { Fail(ReadStatus::Truncated, "unexpected end of archive"); return; }

            const size_t Index = Arc_.Blocks.size();
            if (Type == 0x73) {
                Arc_.MainIndex = Index;
                Arc_.Volume = (Flags & 0x0001) != 0;
                Arc_.CommentInMain = (Flags & 0x0002) != 0;
                Arc_.Locked = (Flags & 0x0004) != 0;
                Arc_.Solid = (Flags & 0x0008) != 0;
                Arc_.AuthenticityVerification = (Flags & 0x0020) != 0;
                Arc_.Recovery = (Flags & 0x0040) != 0;
                Arc_.Blocks.push_back(B);
                if (Flags & 0x0080) { Fail(ReadStatus::EncryptedHeaders, "archive headers are encrypted"); return; }
            } else {
                if (IsEntry) AddEntry(std::move(E), Index);
                else AttachOrReset(B, Index, WantsParent);
                Arc_.Blocks.push_back(B);
            }
            Pos = B.End();
            if (Type == 0x7B) {
                Arc_.EndIndex = Index;
                return;
            }
        }
        if (Arc_.MainIndex == SIZE_MAX) Fail(ReadStatus::Truncated, "archive header missing");
    }

    std::string Rar4Name(const uint8_t* Name, size_t Size, bool Unicode, uint8_t HostOs) {
        const std::string Raw(reinterpret_cast<const char*>(Name), Size);
        if (Unicode) {
            const size_t Zero = Raw.find('\0');
            if (Zero == std::string::npos) {
                // No encoded part: the bytes are UTF-8, as libarchive and UnRAR 3.x read them.
                if (IsValidUtf8(Raw)) return Raw;
            } else {
                const std::u16string Wide = DecodeRar4UnicodeName(Name, Size);
                if (!Wide.empty()) return EncodeUtf8(FromUtf16(Wide));
                return Decode_(Raw.substr(0, Zero));
            }
        }
        // RAR for Unix stores the locale's bytes, which are UTF-8 on any current system.
        if (HostOs == 3 && IsValidUtf8(Raw)) return Raw;
        return Decode_(Raw);
    }

    // ---- RAR 5.0 ----

    void ReadRar5() {
        const uint64_t Size = Arc_.FileSize;
        Block Marker;
        Marker.Kind = BlockKind::Marker;
        Marker.Offset = Arc_.SignatureOffset;
        Marker.HeaderSize = 8;
        Arc_.Blocks.push_back(Marker);
        uint64_t Pos = Arc_.SignatureOffset + 8;
        std::vector<uint8_t> H;
        while (Pos < Size) {
            const uint64_t Left = Size - Pos;
            uint8_t Fixed[7] = {};
            const size_t FixedLen = static_cast<size_t>(std::min<uint64_t>(Left, 7));
            if (FixedLen < 6) { Fail(ReadStatus::Truncated, "unexpected end of archive"); return; }
            if (!Src_.Read(Pos, Fixed, FixedLen)) { Fail(ReadStatus::ReadError, "read error"); return; }
            Cursor SizeField(Fixed, FixedLen, 4);
            uint64_t HeaderSize = 0;
            if (!SizeField.Vint(HeaderSize) || SizeField.Pos() > 7) { Fail(ReadStatus::Corrupt, "bad header size"); return; }
            const size_t SizeLen = SizeField.Pos() - 4;
            if (HeaderSize < 2 || HeaderSize > kRar5MaxHeader) { Fail(ReadStatus::Corrupt, "bad header size"); return; }
            const uint64_t Total = 4 + SizeLen + HeaderSize;
            if (Total > Left) { Fail(ReadStatus::Truncated, "unexpected end of archive"); return; }
            if (!Load(Pos, static_cast<size_t>(Total), H)) return;
            if (Crc32(H.data() + 4, static_cast<size_t>(Total - 4)) != Le32(H.data())) {
                Fail(ReadStatus::CrcMismatch, "header CRC error");
                return;
            }
            Cursor C(H.data(), H.size(), 4 + SizeLen);
            uint64_t Type = 0, Flags = 0, ExtraSize = 0, DataSize = 0;
            if (!C.Vint(Type) || !C.Vint(Flags) || ((Flags & 0x01) && !C.Vint(ExtraSize)) ||
                ((Flags & 0x02) && !C.Vint(DataSize)) || ExtraSize > C.Left()) {
                Fail(ReadStatus::Corrupt, "bad block header");
                return;
            }
            const size_t ExtraAt = H.size() - static_cast<size_t>(ExtraSize);
            Block B;
            B.Offset = Pos;
            B.HeaderSize = Total;
            B.DataSize = DataSize;
            B.Type = static_cast<uint32_t>(std::min<uint64_t>(Type, 0xFFFFFFFFu));
            B.Flags = Flags;
            if (DataSize > Left - Total) { Fail(ReadStatus::Truncated, "unexpected end of archive"); return; }

            const bool HasMain = Arc_.MainIndex != SIZE_MAX;
            if (Type == 4) {
                B.Kind = BlockKind::Encryption;
                Arc_.Blocks.push_back(B);
                Fail(ReadStatus::EncryptedHeaders, "archive headers are encrypted");
                return;
            }
            if (!HasMain && Type != 1) { Fail(ReadStatus::Corrupt, "archive header missing"); return; }
            if (HasMain && Type == 1) { Fail(ReadStatus::Corrupt, "second archive header"); return; }

            const size_t Index = Arc_.Blocks.size();
            Cursor Fields(H.data(), ExtraAt, C.Pos());
            if (Type == 1) {
                B.Kind = BlockKind::Main;
                if (!ReadMain(Fields, Cursor(H.data(), H.size(), ExtraAt))) return;
                Arc_.MainIndex = Index;
                Arc_.Blocks.push_back(B);
            } else if (Type == 2 || Type == 3) {
                Entry E;
                std::string Name;
                if (!ReadFileFields(Fields, Cursor(H.data(), H.size(), ExtraAt), E, Name)) return;
                E.Split = (Flags & 0x18) != 0;
                if (Type == 2) {
                    B.Kind = BlockKind::File;
                    E.Name = ShowName(Name, true);
                    AddEntry(std::move(E), Index);
                } else {
                    B.Kind = BlockKind::Service;
                    B.ServiceName = Name;
                    B.QuickOpen = Name == "QO";
                    B.Recovery = Name == "RR";
                    AttachOrReset(B, Index, (Flags & 0x20) != 0);
                }
                Arc_.Blocks.push_back(B);
            } else if (Type == 5) {
                B.Kind = BlockKind::End;
                uint64_t EndFlags = 0;
                if (Fields.Left() && Fields.Vint(EndFlags) && (EndFlags & 0x01)) Arc_.Volume = true;
                Arc_.EndIndex = Index;
                Arc_.Blocks.push_back(B);
                return;
            } else {
                B.DropOnUpdate = (Flags & 0x04) != 0;
                AttachOrReset(B, Index, (Flags & 0x20) != 0);
                Arc_.Blocks.push_back(B);
            }
            Pos = B.End();
        }
        if (Arc_.MainIndex == SIZE_MAX) Fail(ReadStatus::Truncated, "archive header missing");
    }

    bool ReadMain(Cursor Fields, Cursor Extra) {
        uint64_t ArcFlags = 0, VolumeNumber = 0;
        Arc_.MainFlagsAt = Fields.Pos();
        if (!Fields.Vint(ArcFlags)) return Fail(ReadStatus::Corrupt, "bad archive header");
        Arc_.MainFlagsLen = Fields.Pos() - Arc_.MainFlagsAt;
        if ((ArcFlags & 0x02) && !Fields.Vint(VolumeNumber)) return Fail(ReadStatus::Corrupt, "bad archive header");
        Arc_.Volume = (ArcFlags & 0x01) != 0;
        Arc_.Solid = (ArcFlags & 0x04) != 0;
        Arc_.Recovery = (ArcFlags & 0x08) != 0;
        Arc_.Locked = (ArcFlags & 0x10) != 0;
        while (Extra.Left()) {
            uint64_t RecSize = 0;
            if (!Extra.Vint(RecSize) || RecSize == 0 || RecSize > Extra.Left())
                return Fail(ReadStatus::Corrupt, "bad archive header extra");
            Cursor Rec = Extra.Span(static_cast<size_t>(RecSize));
            uint64_t RecType = 0;
            if (!Rec.Vint(RecType)) return Fail(ReadStatus::Corrupt, "bad archive header extra");
            if (RecType == 1) {
                uint64_t LocFlags = 0, Value = 0;
                if (!Rec.Vint(LocFlags)) return Fail(ReadStatus::Corrupt, "bad locator");
                if (LocFlags & 0x01) {
                    const size_t At = Rec.Pos();
                    if (!Rec.Vint(Value)) return Fail(ReadStatus::Corrupt, "bad locator");
                    Arc_.LocatorQoAt = At;
                    Arc_.LocatorQoLen = Rec.Pos() - At;
                }
                if (LocFlags & 0x02) {
                    const size_t At = Rec.Pos();
                    if (!Rec.Vint(Value)) return Fail(ReadStatus::Corrupt, "bad locator");
                    Arc_.LocatorRrAt = At;
                    Arc_.LocatorRrLen = Rec.Pos() - At;
                }
            }
            Extra.Skip(RecSize);
        }
        return true;
    }

    bool ReadFileFields(Cursor Fields, Cursor Extra, Entry& E, std::string& Name) {
        uint64_t FileFlags = 0, Unpacked = 0, Attr = 0, CompInfo = 0, HostOs = 0, NameLen = 0;
        uint32_t Skip32 = 0;
        if (!Fields.Vint(FileFlags) || !Fields.Vint(Unpacked) || !Fields.Vint(Attr) ||
            ((FileFlags & 0x02) && !Fields.U32(Skip32)) || ((FileFlags & 0x04) && !Fields.U32(Skip32)) ||
            !Fields.Vint(CompInfo) || !Fields.Vint(HostOs) || !Fields.Vint(NameLen) || NameLen > Fields.Left())
            return Fail(ReadStatus::Corrupt, "bad file header");
        Name = EncodeUtf8(DecodeUtf8(std::string(reinterpret_cast<const char*>(Fields.Here()), static_cast<size_t>(NameLen))));
        E.Directory = (FileFlags & 0x01) != 0;
        E.SizeKnown = (FileFlags & 0x08) == 0;
        E.UnpackedSize = Unpacked;
        E.Solid = (CompInfo & 0x40) != 0;
        while (Extra.Left()) {
            uint64_t RecSize = 0;
            if (!Extra.Vint(RecSize) || RecSize == 0 || RecSize > Extra.Left())
                return Fail(ReadStatus::Corrupt, "bad file header extra");
            Cursor Rec = Extra.Span(static_cast<size_t>(RecSize));
            uint64_t RecType = 0;
            if (Rec.Vint(RecType)) {
                if (RecType == 1) E.EncryptedData = true;
                uint64_t VerFlags = 0, Version = 0;
                if (RecType == 4 && Rec.Vint(VerFlags) && Rec.Vint(Version) && Version != 0)
                    Name += ";" + std::to_string(Version);
            }
            Extra.Skip(RecSize);
        }
        return true;
    }

    IByteSource& Src_;
    const LegacyDecoder& Decode_;
    ReadResult& Out_;
    Archive& Arc_;
    size_t CurrentEntry_ = SIZE_MAX;
};

} // namespace

ReadResult ReadArchive(IByteSource& Source, const LegacyDecoder& DecodeLegacy) {
    ReadResult Result;
    Reader(Source, DecodeLegacy ? DecodeLegacy : LegacyDecoder(DefaultLegacyDecode), Result).Run();
    return Result;
}

const char* Describe(ReadStatus Status) {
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
    }
    return "?";
}

} // namespace rar
