/*
 * Converts archive names between UTF-8, UTF-16 and the name field of RAR 4 headers, and maps
 * lower-case letters to upper case. Code points are the middle form: a name goes from UTF-8
 * through DecodeUtf8 to ToUtf16, and back through FromUtf16 and EncodeUtf8. The functions share no
 * state and report no errors: what cannot be converted becomes U+FFFD, '?' or '_', and a RAR 4
 * name that is cut off yields the units read so far.
 */
#include "Text.h"

namespace rar {

std::u32string DecodeUtf8(const std::string& Utf8) {
    std::u32string Out;
    Out.reserve(Utf8.size());
    const auto* P = reinterpret_cast<const unsigned char*>(Utf8.data());
    const size_t N = Utf8.size();
    for (size_t I = 0; I < N;) {
        const unsigned char B = P[I];
        // The lead byte tells how many bytes follow: 0x41 none, 0xC3 one, 0xE2 two, 0xF0 three. A
        // stray continuation byte such as 0x80 gives -1.
        int Extra = B < 0x80 ? 0 : (B & 0xE0) == 0xC0 ? 1 : (B & 0xF0) == 0xE0 ? 2 : (B & 0xF8) == 0xF0 ? 3 : -1;
        if (Extra == 0) {
            Out.push_back(B);
            ++I;
            continue;
        }
        // The second test keeps the loop below inside the buffer: with N = 3, a lead byte at 1
        // that needs two more would reach index 3.
        if (Extra < 0 || I + Extra >= N) {
            Out.push_back(0xFFFD);
            ++I;
            continue;
        }
        char32_t C = Extra == 0 ? B : Extra == 1 ? (B & 0x1F) : Extra == 2 ? (B & 0x0F) : (B & 0x07);
        bool Ok = true;
        for (int K = 1; K <= Extra; ++K) {
            if ((P[I + K] & 0xC0) != 0x80) { Ok = false; break; }
            C = (C << 6) | (P[I + K] & 0x3F);
        }
        static const char32_t Min[] = {0, 0x80, 0x800, 0x10000};
        // Also refuses overlong forms and surrogates. Only the lead byte is consumed, so the bytes
        // after it are decoded afresh: C0 80 computes 0, below the minimum of 0x80, and gives two
        // U+FFFD, while E2 41 42 gives one and keeps "AB".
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

std::string EncodeUtf8(const std::u32string& Text) {
    std::string Out;
    for (char32_t C : Text) {
        if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) C = 0xFFFD;
        if (C < 0x80) {
            Out += static_cast<char>(C);
        } else if (C < 0x800) {
            Out += static_cast<char>(0xC0 | (C >> 6));
            Out += static_cast<char>(0x80 | (C & 0x3F));
        } else if (C < 0x10000) {
            // U+20AC is split into 2, 0x02 and 0x2C, giving E2 82 AC.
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

bool IsValidUtf8(const std::string& Bytes) {
    // A rejected byte comes back as the three bytes EF BF BD, so malformed input never compares
    // equal, while a genuine U+FFFD does.
    return EncodeUtf8(DecodeUtf8(Bytes)) == Bytes;
}

std::u16string ToUtf16(const std::u32string& Text) {
    std::u16string Out;
    for (char32_t C : Text) {
        if (C >= 0x10000 && C <= 0x10FFFF) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give D83D
            // DE00.
            C -= 0x10000;
            Out += static_cast<char16_t>(0xD800 + (C >> 10));
            Out += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
        } else {
            Out += static_cast<char16_t>(C > 0x10FFFF ? 0xFFFD : C);
        }
    }
    return Out;
}

std::u32string FromUtf16(const std::u16string& Units) {
    std::u32string Out;
    for (size_t I = 0; I < Units.size(); ++I) {
        const char32_t U = Units[I];
        // The length test must come before Units[I + 1] is read. A surrogate without its partner
        // falls to the next branch and becomes U+FFFD.
        if (U >= 0xD800 && U <= 0xDBFF && I + 1 < Units.size() && Units[I + 1] >= 0xDC00 && Units[I + 1] <= 0xDFFF) {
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

// Gives one code point for one, so text keeps its length. Values outside the ranges below come
// back unchanged.
char32_t FoldCase(char32_t C) {
    if (C < 0x80) return (C >= 'a' && C <= 'z') ? C - 32 : C;
    if ((C >= 0xE0 && C <= 0xFE && C != 0xF7)) return C - 32;
    if (C == 0xFF) return 0x178;
    // Upper case is even and lower case odd here, so 0x101 gives 0x100; in the OddUpper ranges it
    // is the other way round, and 0x13A gives 0x139. The excluded values follow neither pattern.
    if (C >= 0x100 && C <= 0x17F && C != 0x130 && C != 0x131 && C != 0x138 && C != 0x149 && C != 0x17F) {
        const bool OddUpper = (C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E);
        if (OddUpper) return (C & 1) ? C : C - 1;
        return (C & 1) ? C - 1 : C;
    }
    if (C >= 0x3B1 && C <= 0x3CB && C != 0x3C2) return C - 32;
    // Final sigma shares the capital of 0x3C3; subtracting 32 would give 0x3A2 instead.
    if (C == 0x3C2) return 0x3A3;
    if (C >= 0x430 && C <= 0x44F) return C - 32;
    if (C >= 0x450 && C <= 0x45F) return C - 80;
    if (C >= 0x460 && C <= 0x4FF && !(C >= 0x482 && C <= 0x489)) {
        if (C >= 0x4C1 && C <= 0x4CE) return (C & 1) ? C : C - 1;
        return (C & 1) ? C - 1 : C;
    }
    if (C >= 0x561 && C <= 0x586) return C - 48;
    if (C >= 0xFF41 && C <= 0xFF5A) return C - 32;
    return C;
}

std::string DefaultLegacyDecode(const std::string& Bytes) {
    if (IsValidUtf8(Bytes)) return Bytes;
    std::string Out = Bytes;
    for (char& C : Out)
        if (static_cast<unsigned char>(C) >= 0x80) C = '?';
    return Out;
}

std::string DefaultLegacyEncode(const std::string& Utf8) {
    std::string Out;
    // One '_' stands for a whole code point, not for each of its bytes.
    for (char32_t C : DecodeUtf8(Utf8)) Out += C < 0x80 ? static_cast<char>(C) : '_';
    return Out;
}

// The field holds the legacy name, a zero byte, a shared high byte, then groups of one flag byte
// and the data for up to four 2-bit codes, highest bits first.
std::u16string DecodeRar4UnicodeName(const uint8_t* Field, size_t Size) {
    size_t Zero = 0;
    while (Zero < Size && Field[Zero] != 0) ++Zero;
    const uint8_t* Legacy = Field;
    const size_t LegacyLen = Zero;
    std::u16string Out;
    size_t Pos = Zero + 1;
    // Without a zero byte, or with nothing after it, there is no Unicode part and the result is
    // empty.
    if (Pos >= Size) return Out;
    const char16_t High = static_cast<char16_t>(Field[Pos++] << 8);
    unsigned Flags = 0;
    int FlagBits = 0;
    auto Next = [&](unsigned& Byte) {
        if (Pos >= Size) return false;
        Byte = Field[Pos++];
        return true;
    };
    while (Pos < Size) {
        if (FlagBits == 0) {
            if (!Next(Flags)) break;
            FlagBits = 8;
        }
        FlagBits -= 2;
        unsigned A = 0, B = 0;
        switch ((Flags >> FlagBits) & 3) {
        case 0:
            if (!Next(A)) return Out;
            Out += static_cast<char16_t>(A);
            break;
        case 1:
            if (!Next(A)) return Out;
            Out += static_cast<char16_t>(High | A);
            break;
        case 2:
            if (!Next(A) || !Next(B)) return Out;
            Out += static_cast<char16_t>(A | (B << 8));
            break;
        default: {
            if (!Next(A)) return Out;
            // Code 3 copies a run from the legacy name at the position the output has reached. A
            // length byte of 0x03 copies 5 characters as they are; 0x83 also copies 5, but adds
            // the correction byte modulo 256 and sets the high byte.
            if (A & 0x80) {
                unsigned Correction = 0;
                if (!Next(Correction)) return Out;
                for (unsigned K = 0; K < (A & 0x7F) + 2; ++K) {
                    const size_t At = Out.size();
                    if (At >= LegacyLen) return Out;
                    Out += static_cast<char16_t>(High | ((Legacy[At] + Correction) & 0xFF));
                }
            } else {
                for (unsigned K = 0; K < A + 2; ++K) {
                    const size_t At = Out.size();
                    if (At >= LegacyLen) return Out;
                    Out += static_cast<char16_t>(Legacy[At]);
                }
            }
            break;
        }
        }
    }
    return Out;
}

// Writes the layout DecodeRar4UnicodeName reads, without using code 3. For the units 0041 4E2D
// 0416 the part after the zero is 4E 18 41 2D 16 04: high byte, flags 00 01 10 00, then the data.
std::vector<uint8_t> EncodeRar4UnicodeName(const std::string& Legacy, const std::u16string& Name) {
    std::vector<uint8_t> Out(Legacy.begin(), Legacy.end());
    Out.push_back(0);
    // One high byte serves code 1; take the first unit that needs more than Latin-1.
    uint8_t High = 0;
    for (char16_t U : Name)
        if (U > 0xFF) { High = static_cast<uint8_t>(U >> 8); break; }
    Out.push_back(High);
    for (size_t I = 0; I < Name.size(); I += 4) {
        // The flag byte precedes its data but is known only afterwards, so its place is kept as an
        // index, which stays valid when the vector grows.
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

} // namespace rar
