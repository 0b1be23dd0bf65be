// libFuzzer target: a shown log line, against the well-formed byte sequences of UTF-8 as
// Unicode tabulates them, and read back into the bytes it was made from.
// Input: any bytes, taken as a name.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scan/CoreText.h"

namespace {

using namespace quenrel;

// The length of the well-formed UTF-8 sequence at At (Unicode's table 3-7), 0 when none.
size_t WellFormedAt(const std::string& T, size_t At, uint32_t& Code)
{
    const auto b = [&](size_t i) { return i < T.size() ? static_cast<unsigned char>(T[i]) : 0u; };
    const unsigned b0 = b(At), b1 = b(At + 1), b2 = b(At + 2), b3 = b(At + 3);
    const auto in = [](unsigned v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; };
    const auto tail = [&](unsigned v) { return in(v, 0x80, 0xBF); };
    size_t n = 0;
    if (b0 <= 0x7F && At < T.size()) n = 1;
    else if (in(b0, 0xC2, 0xDF) && tail(b1)) n = 2;
    else if (b0 == 0xE0 && in(b1, 0xA0, 0xBF) && tail(b2)) n = 3;
    else if ((in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) && tail(b1) && tail(b2)) n = 3;
    else if (b0 == 0xED && in(b1, 0x80, 0x9F) && tail(b2)) n = 3;
    else if (b0 == 0xF0 && in(b1, 0x90, 0xBF) && tail(b2) && tail(b3)) n = 4;
    else if (in(b0, 0xF1, 0xF3) && tail(b1) && tail(b2) && tail(b3)) n = 4;
    else if (b0 == 0xF4 && in(b1, 0x80, 0x8F) && tail(b2) && tail(b3)) n = 4;
    if (n == 1) Code = b0;
    if (n == 2) Code = ((b0 & 0x1F) << 6) | (b1 & 0x3F);
    if (n == 3) Code = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
    if (n == 4) Code = ((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F);
    return n;
}

bool MayStandInALine(uint32_t c)
{
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F) && c != 0x061C && c != 0x200E && c != 0x200F &&
           !(c >= 0x2028 && c <= 0x202E) && !(c >= 0x2066 && c <= 0x2069);
}

void Encode(std::string& Out, uint32_t c)
{
    if (c < 0x80) {
        Out += static_cast<char>(c);
    } else if (c < 0x800) {
        Out += static_cast<char>(0xC0 | (c >> 6));
        Out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        Out += static_cast<char>(0xE0 | (c >> 12));
        Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string name(reinterpret_cast<const char*>(Data), Size);
    const std::string shown = ShowLogLine(name);
    std::string back;
    for (size_t at = 0; at < shown.size();) {
        uint32_t c = 0;
        const size_t n = WellFormedAt(shown, at, c);
        if (n == 0 || !MayStandInALine(c)) std::abort();  // only well-formed text that keeps a line whole
        if (c != '<') {
            back.append(shown, at, n);
            at += n;
            continue;
        }
        const size_t end = shown.find('>', at);
        if (end == std::string::npos) std::abort();  // a '<' that begins no code
        const std::string code = shown.substr(at + 1, end - at - 1);
        const bool character = code.size() == 6 && code.compare(0, 2, "U+") == 0;
        if (!character && code.size() != 2) std::abort();
        const std::string hex = character ? code.substr(2) : code;
        if (hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) std::abort();
        const uint32_t value = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
        if (character) {
            if (MayStandInALine(value)) std::abort();  // a character coded that needed none
            Encode(back, value);
        } else {
            back += static_cast<char>(value);
        }
        at = end + 1;
    }
    if (back != name) std::abort();                  // one name, one shown form
    if (ShowControls(shown) != shown) std::abort();  // shown again, unchanged
    if (ShowControls(ShowControls(name)) != ShowControls(name)) std::abort();
    return 0;
}
