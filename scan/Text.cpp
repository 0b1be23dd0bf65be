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
        static const char hex[] = "0123456789ABCDEF";
        const unsigned code = static_cast<unsigned char>(c);
        out += '<';
        out += hex[code >> 4];
        out += hex[code & 0xF];
        out += '>';
    }
    return out;
}

} // namespace quenrel
