/*
 * Makes text that may hold raw bytes fit to show, and tests names byte by byte. Both public
 * display functions run through Show, which walks the text with Utf8At: where a valid character
 * starts it is copied or written as a code, and where none does the single byte is written as a
 * code.
 */
#include "scan/CoreText.h"

#include <algorithm>
#include <cstdint>

namespace quenrel {

namespace {

const char Hex[] = "0123456789ABCDEF";

}  // namespace

// The lead byte fixes the length and the range of codes that length may carry; each further byte
// adds six bits. E2 80 AE gives 0x2, 0x80, then 0x202E, and returns 3. Code can hold a partial
// value when the result is 0, so test the result first.
size_t Utf8At(const std::string& Text, size_t At, uint32_t& Code)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(Text[i]); };
    const unsigned lead = byte(At);
    size_t length;
    uint32_t low, high;
    if (lead < 0x80) {
        Code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, Code = lead & 0x1F, low = 0x80, high = 0x7FF;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, Code = lead & 0x0F, low = 0x800, high = 0xFFFF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, Code = lead & 0x07, low = 0x10000, high = 0x10FFFF;
    } else {
        return 0;
    }
    if (Text.size() - At < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(At + i) & 0xC0) != 0x80) return 0;
        Code = (Code << 6) | (byte(At + i) & 0x3F);
    }
    // Catches what the bit patterns let through: E0 80 80 decodes to 0, below the 0x800 a
    // three-byte form must reach.
    if (Code < low || Code > high || (Code >= 0xD800 && Code <= 0xDFFF)) return 0;
    return length;
}

namespace {

bool IsShownAsCharacterCode(uint32_t Code)
{
    return (Code >= 0x80 && Code <= 0x9F) || Code == 0x061C || Code == 0x200E || Code == 0x200F ||
           (Code >= 0x2028 && Code <= 0x202E) || (Code >= 0x2066 && Code <= 0x2069);
}

void AppendByteCode(std::string& Out, unsigned char Byte)
{
    Out += '<';
    Out += Hex[Byte >> 4];
    Out += Hex[Byte & 0xF];
    Out += '>';
}

void AppendCharacterCode(std::string& Out, uint32_t Code)
{
    Out += "<U+";
    // Four digits up to U+FFFF, six above, so 0x061C keeps its leading zero.
    for (int shift = Code > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) Out += Hex[(Code >> shift) & 0xF];
    Out += '>';
}

std::string Show(const std::string& Text, bool CodeLessThan)
{
    // Most lines are printable ASCII, or Chinese and a path: only the first kind is returned
    // without a second look.
    const bool plain = std::all_of(Text.begin(), Text.end(),
                                   [&](char c) { return c >= 0x20 && c < 0x7F && !(CodeLessThan && c == '<'); });
    if (plain) return Text;
    std::string out;
    out.reserve(Text.size() + 8);
    for (size_t at = 0; at < Text.size();) {
        uint32_t code = 0;
        const size_t length = Utf8At(Text, at, code);
        if (length == 0) {
            AppendByteCode(out, static_cast<unsigned char>(Text[at]));
            // Skips one byte only, so a character after a broken sequence survives: E4 41 becomes
            // "<E4>A".
            ++at;
            continue;
        }
        if (code < 0x20 || code == 0x7F || (CodeLessThan && code == '<'))
            AppendByteCode(out, static_cast<unsigned char>(code));
        else if (IsShownAsCharacterCode(code)) AppendCharacterCode(out, code);
        else out.append(Text, at, length);
        at += length;
    }
    return out;
}

}  // namespace

bool EndsWithLower(const std::string& Text, const std::string& Suffix)
{
    if (Text.size() < Suffix.size()) return false;  // compared whole: never equal
    size_t offset = Text.size() - Suffix.size();
    for (size_t i = 0; i < Suffix.size(); ++i) {
        // Only Text is lowered, so a Suffix holding A-Z never matches.
        if (LowerAscii(Text[offset + i]) != Suffix[i]) return false;
    }
    return true;
}

bool HasControlChar(const std::string& Text) { return std::any_of(Text.begin(), Text.end(), IsControl); }

std::string ShowControls(const std::string& Text) { return Show(Text, false); }

std::string ShowLogLine(const std::string& Line) { return Show(Line, true); }

}  // namespace quenrel
