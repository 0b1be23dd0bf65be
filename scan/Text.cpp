#include "Text.h"

namespace quenrel {

bool EndsWithLower(const std::string& Text, const std::string& Suffix)
{
    if (Text.size() < Suffix.size()) return false; // compared whole: never equal
    size_t offset = Text.size() - Suffix.size();
    for (size_t i = 0; i < Suffix.size(); ++i) {
        char c = Text[offset + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != Suffix[i]) return false;
    }
    return true;
}

} // namespace quenrel
