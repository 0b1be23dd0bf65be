#include "Text.h"

#include <algorithm>

namespace quenrel {

bool EndsWithLower(const std::string& Text, const std::string& Suffix)
{
    if (Text.size() < Suffix.size()) return false; // compared whole: never equal
    size_t offset = Text.size() - Suffix.size();
    for (size_t i = 0; i < Suffix.size(); ++i) {
        if (LowerAscii(Text[offset + i]) != Suffix[i]) return false;
    }
    return true;
}

bool HasControlChar(const std::string& Text) { return std::any_of(Text.begin(), Text.end(), IsControl); }

std::string ShowControls(const std::string& Text)
{
    if (!HasControlChar(Text)) return Text;
    std::string out;
    out.reserve(Text.size() + 8);
    for (char c : Text) {
        if (!IsControl(c)) {
            out += c;
            continue;
        }
        // U+2400..U+241F and U+2421 in UTF-8: E2 90 80+code, E2 90 A1.
        const unsigned code = c == 0x7F ? 0x21 : static_cast<unsigned char>(c);
        out += '\xE2';
        out += '\x90';
        out += static_cast<char>(0x80 + code);
    }
    return out;
}

} // namespace quenrel
