// libFuzzer target: the mask text splitting and the whole-path match, against a plain
// dynamic-programming matcher and the splitting's own invariants.
// Input: mask text, a zero byte, then the path.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Masks.h"
#include "Text.h"

namespace {

using namespace quenrel;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Slow but obviously right: Next[j] says whether the rest of the path after position i
// matches Mask[j..], built from the path's end backwards.
bool ReferenceMatch(const std::string& Path, const std::string& Mask)
{
    const size_t m = Mask.size();
    std::vector<char> next(m + 1), row(m + 1);
    next[m] = 1;
    for (size_t j = m; j-- > 0;) next[j] = Mask[j] == '*' && next[j + 1];
    for (size_t i = Path.size(); i-- > 0;) {
        row[m] = 0;
        for (size_t j = m; j-- > 0;)
            row[j] = Mask[j] == '*' ? (row[j + 1] || next[j]) : (Lower(Mask[j]) == Lower(Path[i]) && next[j + 1]);
        next.swap(row);
    }
    return next[0];
}

bool ReferenceEndsWith(const std::string& Text, const std::string& Suffix)
{
    if (Text.size() < Suffix.size()) return false;
    for (size_t i = 0; i < Suffix.size(); ++i)
        if (Lower(Text[Text.size() - Suffix.size() + i]) != Suffix[i]) return false;
    return true;
}

void Check(bool Condition)
{
    if (!Condition) std::abort();
}

// No item is empty, none starts with a line break, and outside quotes none holds a separator.
void CheckSplit(const std::string& Text, const MaskList& Masks)
{
    for (const std::string& mask : Masks) {
        Check(!mask.empty());
        Check(mask[0] != '\r' && mask[0] != '\n');
        Check(Text.find(mask) != std::string::npos);
        char quote = 0;
        for (char c : mask) {
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else {
                Check(c != ';' && c != '\r' && c != '\n');
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string input(reinterpret_cast<const char*>(Data), Size);
    const size_t zero = input.find('\0');
    const std::string text = input.substr(0, zero);
    const std::string path = zero == std::string::npos ? std::string() : input.substr(zero + 1);

    const MaskList masks = BuildMaskList(text);
    CheckSplit(text, masks);

    bool any = false;
    for (const std::string& mask : masks) {
        const bool matched = MatchesMask(path, mask);
        any = any || matched;
        // The reference is quadratic: only where it stays quick.
        if (path.size() * mask.size() <= 1u << 16) Check(matched == ReferenceMatch(path, mask));
        Check(MatchesMask(mask, mask));
    }
    Check(MatchesAnyMask(path, masks) == any);
    // The raw text as one mask: quotes, separators and all.
    if (path.size() * text.size() <= 1u << 16) Check(MatchesMask(path, text) == ReferenceMatch(path, text));
    for (const char* suffix : {"lpk.dll", "rar"}) Check(EndsWithLower(path, suffix) == ReferenceEndsWith(path, suffix));
    return 0;
}
