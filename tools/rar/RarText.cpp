#include "tools/rar/RarText.h"

#include <algorithm>
#include <utility>

#include "tools/rar/UnicodeTables.h"

namespace rar {

namespace {

uint8_t CombiningClass(char32_t C)
{
    if (C < 0x300) return 0;
    const unicode::ClassRange* End = unicode::kClasses + unicode::kClassCount;
    const unicode::ClassRange* R = std::upper_bound(
        unicode::kClasses, End, C, [](char32_t X, const unicode::ClassRange& Range) { return X < Range.First; });
    if (R == unicode::kClasses) return 0;
    --R;
    return C <= R->Last ? R->Class : 0;
}

// The primary composite of a pair, or 0.
char32_t Compose(char32_t First, char32_t Second)
{
    // Hangul syllables are composed by arithmetic: leading consonant + vowel, then + trailing.
    constexpr char32_t SBase = 0xAC00, LBase = 0x1100, VBase = 0x1161, TBase = 0x11A7;
    constexpr char32_t LCount = 19, VCount = 21, TCount = 28, SCount = LCount * VCount * TCount;
    if (First >= LBase && First < LBase + LCount && Second >= VBase && Second < VBase + VCount)
        return SBase + ((First - LBase) * VCount + (Second - VBase)) * TCount;
    if (First >= SBase && First < SBase + SCount && (First - SBase) % TCount == 0 && Second > TBase &&
        Second < TBase + TCount)
        return First + (Second - TBase);
    const unicode::Composition* End = unicode::kCompositions + unicode::kCompositionCount;
    const unicode::Composition* P =
        std::lower_bound(unicode::kCompositions, End, std::make_pair(First, Second),
                         [](const unicode::Composition& C, const std::pair<char32_t, char32_t>& K) {
                             return C.First < K.first || (C.First == K.first && C.Second < K.second);
                         });
    return P != End && P->First == First && P->Second == Second ? P->Composite : 0;
}

}  // namespace

std::string ComposeCanonical(const std::string& Utf8)
{
    bool Ascii = true;
    for (char C : Utf8) Ascii = Ascii && static_cast<unsigned char>(C) < 0x80;
    if (Ascii) return Utf8;
    std::u32string Text = DecodeUtf8(Utf8);
    // Each mark joins the last starter unless a mark of the same or a higher class, or another
    // starter, stands between them.
    size_t Starter = 0, Out = 0;
    bool HaveStarter = false;
    int LastClass = -1;  // of the last mark kept after the starter; -1: none, so the next may join
    for (size_t I = 0; I < Text.size(); ++I) {
        const char32_t C = Text[I];
        const int Class = CombiningClass(C);
        if (HaveStarter && LastClass < Class) {
            if (const char32_t Composite = Compose(Text[Starter], C)) {
                Text[Starter] = Composite;
                continue;
            }
        }
        if (Class == 0) {
            Starter = Out;
            HaveStarter = true;
            LastClass = -1;
        } else {
            LastClass = Class;
        }
        Text[Out++] = C;
    }
    Text.resize(Out);
    return EncodeUtf8(Text);
}

std::string DefaultLegacyDecode(const std::string& Bytes)
{
    if (IsValidUtf8(Bytes)) return Bytes;
    std::string Out = Bytes;
    for (char& C : Out)
        if (static_cast<unsigned char>(C) >= 0x80) C = '?';
    return Out;
}

std::string DefaultLegacyEncode(const std::string& Utf8)
{
    std::string Out;
    for (char32_t C : DecodeUtf8(Utf8)) Out += C < 0x80 ? static_cast<char>(C) : '_';
    return Out;
}

namespace {

// The encoded part of a RAR 4 Unicode name, after the legacy name and its zero: a high byte,
// then flag bytes of four 2-bit codes, each telling how the next unit or run is stored. What
// was decoded before the field ends inside a unit is kept.
class Rar4NameDecoder {
public:
    Rar4NameDecoder(const uint8_t* Field, size_t Size, size_t LegacyLen)
        : Field_(Field), Size_(Size), LegacyLen_(LegacyLen), Pos_(LegacyLen + 1)
    {}

    std::u16string Decode()
    {
        if (Pos_ >= Size_) return Out_;
        High_ = static_cast<char16_t>(Field_[Pos_++] << 8);
        unsigned Flags = 0;
        int FlagBits = 0;
        while (Pos_ < Size_) {
            if (FlagBits == 0) {
                if (!Next(Flags)) break;
                FlagBits = 8;
            }
            FlagBits -= 2;
            if (!DecodeUnit((Flags >> FlagBits) & 3)) break;
        }
        return Out_;
    }

private:
    bool Next(unsigned& Byte)
    {
        if (Pos_ >= Size_) return false;
        Byte = Field_[Pos_++];
        return true;
    }

    // False when the field ends inside the unit.
    bool DecodeUnit(unsigned Code)
    {
        unsigned A = 0, B = 0;
        switch (Code) {
        case 0:
            if (!Next(A)) return false;
            Out_ += static_cast<char16_t>(A);
            return true;
        case 1:
            if (!Next(A)) return false;
            Out_ += static_cast<char16_t>(High_ | A);
            return true;
        case 2:
            if (!Next(A) || !Next(B)) return false;
            Out_ += static_cast<char16_t>(A | (B << 8));
            return true;
        default: return Next(A) && CopyLegacy(A);
        }
    }

    // A run of units taken from the legacy name at the same places; with the top bit set,
    // a correction byte follows, added to each byte, and the high byte goes above.
    bool CopyLegacy(unsigned Run)
    {
        const bool Corrected = (Run & 0x80) != 0;
        unsigned Correction = 0;
        if (Corrected && !Next(Correction)) return false;
        for (unsigned K = 0; K < (Run & 0x7F) + 2; ++K) {
            const size_t At = Out_.size();
            if (At >= LegacyLen_) return false;
            Out_ += Corrected ? static_cast<char16_t>(High_ | ((Field_[At] + Correction) & 0xFF))
                              : static_cast<char16_t>(Field_[At]);
        }
        return true;
    }

    const uint8_t* Field_;
    size_t Size_;
    size_t LegacyLen_;
    size_t Pos_;
    char16_t High_ = 0;
    std::u16string Out_;
};

}  // namespace

std::u16string DecodeRar4UnicodeName(const uint8_t* Field, size_t Size)
{
    size_t Zero = 0;
    while (Zero < Size && Field[Zero] != 0) ++Zero;
    return Rar4NameDecoder(Field, Size, Zero).Decode();
}

std::vector<uint8_t> EncodeRar4UnicodeName(const std::string& Legacy, const std::u16string& Name)
{
    std::vector<uint8_t> Out(Legacy.begin(), Legacy.end());
    Out.push_back(0);
    // One high byte serves code 1; take the first unit that needs more than Latin-1.
    uint8_t High = 0;
    for (char16_t U : Name)
        if (U > 0xFF) {
            High = static_cast<uint8_t>(U >> 8);
            break;
        }
    Out.push_back(High);
    for (size_t I = 0; I < Name.size(); I += 4) {
        const size_t FlagsAt = Out.size();
        Out.push_back(0);
        uint8_t Flags = 0;
        for (size_t K = 0; K < 4 && I + K < Name.size(); ++K) {
            const char16_t U = Name[I + K];
            unsigned Code;
            if (U <= 0xFF) {
                Code = 0;
                Out.push_back(static_cast<uint8_t>(U));
            } else if ((U >> 8) == High) {
                Code = 1;
                Out.push_back(static_cast<uint8_t>(U & 0xFF));
            } else {
                Code = 2;
                Out.push_back(static_cast<uint8_t>(U & 0xFF));
                Out.push_back(static_cast<uint8_t>(U >> 8));
            }
            Flags |= static_cast<uint8_t>(Code << (6 - 2 * K));
        }
        Out[FlagsAt] = Flags;
    }
    return Out;
}

}  // namespace rar
