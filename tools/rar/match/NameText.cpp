/*
 * Converts names between UTF-8, code points and UTF-16, and folds the case of single UTF-16 units.
 * Code points are the middle form: Utf16FromUtf8 goes through DecodeUtf8 and ToUtf16 unless the
 * name is pure ASCII. Bad input never fails a call; U+FFFD mostly stands in for it, and
 * IsValidUtf8 relies on that. The functions keep no state between calls.
 */
#include "tools/rar/match/NameText.h"

#include <algorithm>

#include "tools/rar/match/CaseTable.h"

namespace rar {

std::u32string DecodeUtf8(const std::string& Utf8)
{
    std::u32string Out;
    Out.reserve(Utf8.size());
    const auto* P = reinterpret_cast<const unsigned char*>(Utf8.data());
    const size_t N = Utf8.size();
    for (size_t I = 0; I < N;) {
        const unsigned char B = P[I];
        int Extra = B < 0x80 ? 0 : (B & 0xE0) == 0xC0 ? 1 : (B & 0xF0) == 0xE0 ? 2 : (B & 0xF8) == 0xF0 ? 3 : -1;
        if (Extra == 0) {
            Out.push_back(B);
            ++I;
            continue;
        }
        // A stray continuation byte, or a sequence cut off by the end of the string, costs one
        // byte only, so the bytes after it are still decoded on their own.
        if (Extra < 0 || I + Extra >= N) {
            Out.push_back(0xFFFD);
            ++I;
            continue;
        }
        char32_t C = Extra == 0 ? B : Extra == 1 ? (B & 0x1F) : Extra == 2 ? (B & 0x0F) : (B & 0x07);
        bool Ok = true;
        for (int K = 1; K <= Extra; ++K) {
            if ((P[I + K] & 0xC0) != 0x80) {
                Ok = false;
                break;
            }
            C = (C << 6) | (P[I + K] & 0x3F);
        }
        static const char32_t Min[] = {0, 0x80, 0x800, 0x10000};
        // Min refuses overlong forms by sequence length: C0 80 yields 0, below 0x80, so each of
        // its two bytes becomes U+FFFD.
        if (!Ok || C < Min[Extra] || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) {
            Out.push_back(0xFFFD);
            ++I;
            continue;
        }
        Out.push_back(C);
        I += Extra + 1;
    }
    return Out;
}

std::string EncodeUtf8(const std::u32string& Text)
{
    std::string Out;
    for (char32_t C : Text) {
        if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) C = 0xFFFD;
        if (C < 0x80) {
            Out += static_cast<char>(C);
        } else if (C < 0x800) {
            Out += static_cast<char>(0xC0 | (C >> 6));
            Out += static_cast<char>(0x80 | (C & 0x3F));
        } else if (C < 0x10000) {
            Out += static_cast<char>(0xE0 | (C >> 12));
            Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
            Out += static_cast<char>(0x80 | (C & 0x3F));
        } else {
            Out += static_cast<char>(0xF0 | (C >> 18));
            Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
            Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
            Out += static_cast<char>(0x80 | (C & 0x3F));
        }
    }
    return Out;
}

// A malformed byte comes back as the three bytes of U+FFFD, so the result is longer than the
// input; a U+FFFD properly encoded in the input survives and counts as valid.
bool IsValidUtf8(const std::string& Bytes) { return EncodeUtf8(DecodeUtf8(Bytes)) == Bytes; }

std::u16string ToUtf16(const std::u32string& Text)
{
    std::u16string Out;
    for (char32_t C : Text) {
        if (C >= 0x10000 && C <= 0x10FFFF) {
            C -= 0x10000;
            Out += static_cast<char16_t>(0xD800 + (C >> 10));
            Out += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
        } else {
            Out += static_cast<char16_t>(C > 0x10FFFF ? 0xFFFD : C);
        }
    }
    return Out;
}

std::u32string FromUtf16(const std::u16string& Units)
{
    std::u32string Out;
    for (size_t I = 0; I < Units.size(); ++I) {
        const char32_t U = Units[I];
        if (U >= 0xD800 && U <= 0xDBFF && I + 1 < Units.size() && Units[I + 1] >= 0xDC00 && Units[I + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Both units are consumed; a
            // surrogate without its partner becomes U+FFFD alone.
            Out += 0x10000 + ((U - 0xD800) << 10) + (Units[I + 1] - 0xDC00);
            ++I;
        } else if (U >= 0xD800 && U <= 0xDFFF) {
            Out += 0xFFFD;
        } else {
            Out += U;
        }
    }
    return Out;
}

std::u16string Utf16FromUtf8(const std::string& Utf8)
{
    std::u16string Out;
    Out.reserve(Utf8.size());
    size_t I = 0;
    for (; I < Utf8.size() && static_cast<unsigned char>(Utf8[I]) < 0x80; ++I) Out += static_cast<char16_t>(Utf8[I]);
    if (I == Utf8.size()) return Out;  // most names are ASCII
    // Decoding restarts from the first byte, so the ASCII prefix gathered in Out is dropped.
    return ToUtf16(DecodeUtf8(Utf8));
}

char16_t FoldCase(char16_t Unit)
{
    if (Unit < 0x80) return (Unit >= u'a' && Unit <= u'z') ? static_cast<char16_t>(Unit - 32) : Unit;
    const unicode::CasePair* End = unicode::kUpper + unicode::kUpperCount;
    // The binary search needs kUpper sorted by ascending Unit; a unit without an entry folds to
    // itself.
    const unicode::CasePair* P = std::lower_bound(
        unicode::kUpper, End, Unit, [](const unicode::CasePair& Pair, char16_t U) { return Pair.Unit < U; });
    return P != End && P->Unit == Unit ? P->Upper : Unit;
}

}  // namespace rar
