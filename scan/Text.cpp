#include "Text.h"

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

} // namespace quenrel
