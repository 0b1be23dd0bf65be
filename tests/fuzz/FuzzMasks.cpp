// libFuzzer target: the mask text splitting, the whole-path match and the folder patterns'
// match, against plain dynamic-programming matchers and the splitting's own invariants.
// Input: mask text, a zero byte, then the path.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan/Masks.h"
#include "scan/CoreText.h"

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

// Bytes of the character at Text[At]: a lead byte with all its continuation bytes, else one.
size_t Step(const std::string& Text, size_t At)
{
    const unsigned char lead = static_cast<unsigned char>(Text[At]);
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 1;
    for (size_t i = 1; i < length; ++i)
        if (At + i >= Text.size() || (static_cast<unsigned char>(Text[At + i]) & 0xC0) != 0x80) return 1;
    return length;
}

// Match[i][j]: Path from byte i matches Pattern from j; '*' and '?' take whole characters.
bool ReferencePattern(const std::string& Path, const std::string& Pattern, bool IgnoreCase)
{
    const size_t n = Path.size(), m = Pattern.size();
    std::vector<std::vector<char>> match(n + 2, std::vector<char>(m + 1, 0));
    match[n][m] = 1;
    for (size_t i = n + 1; i-- > 0;) {
        for (size_t j = m; j-- > 0;) {
            if (i > n) continue;
            const char c = Pattern[j];
            const size_t next = i < n ? i + Step(Path, i) : n + 1;
            if (c == '*') match[i][j] = match[i][j + 1] || (i < n && match[next][j]);
            else if (c == '?') match[i][j] = i < n && match[next][j + 1];
            else match[i][j] = i < n && (IgnoreCase ? Lower(c) == Lower(Path[i]) : c == Path[i]) && match[i + 1][j + 1];
        }
    }
    return match[0][0];
}

std::string WithoutEndingSlashes(std::string Text)
{
    while (!Text.empty() && Text.back() == '/') Text.pop_back();
    return Text;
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

}  // namespace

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
    // The raw text as a folder pattern, in either case.
    if (path.size() * text.size() <= 1u << 14) {
        for (bool ignoreCase : {true, false}) {
            const bool expected = ReferencePattern(WithoutEndingSlashes(path), WithoutEndingSlashes(text), ignoreCase);
            Check(MatchesFolderPattern(path, FolderPatterns{{text}, ignoreCase}, '/') == expected);
        }
    }
    return 0;
}
