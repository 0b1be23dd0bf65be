#include "scan/Masks.h"

#include "scan/CoreText.h"

namespace quenrel {

namespace {

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

MaskList BuildMaskList(const std::string& MaskText)
{
    MaskList masks;
    size_t i = 0;
    const size_t n = MaskText.size();
    while (i < n) {
        while (i < n && IsLineBreak(MaskText[i])) ++i;
        std::string item;
        char quote = 0;
        for (; i < n; ++i) {
            char c = MaskText[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == ';' || IsLineBreak(c)) {
                break;
            }
            item += c;
        }
        if (!item.empty()) masks.push_back(std::move(item));
        if (i < n && MaskText[i] == ';') ++i;  // a line break is skipped at the next item's start
    }
    return masks;
}

bool MatchesMask(const std::string& Path, const std::string& Mask)
{
    // What follows the mask's last '*' can only match the path's last characters: most paths
    // of a walk fail here, at the cost of one comparison of their ending.
    const size_t lastStar = Mask.rfind('*');
    if (lastStar != std::string::npos) {
        const size_t tail = Mask.size() - lastStar - 1;
        if (Path.size() < tail) return false;
        for (size_t i = 0; i < tail; ++i)
            if (LowerAscii(Mask[lastStar + 1 + i]) != LowerAscii(Path[Path.size() - tail + i])) return false;
    }

    // Greedy match with one backtrack point: the last '*' seen.
    size_t p = 0, m = 0;
    size_t starMask = std::string::npos, starPath = 0;
    while (p < Path.size()) {
        if (m < Mask.size() && Mask[m] == '*') {
            starMask = m++;
            starPath = p;
        } else if (m < Mask.size() && LowerAscii(Mask[m]) == LowerAscii(Path[p])) {
            ++m;
            ++p;
        } else if (starMask != std::string::npos) {
            m = starMask + 1;
            p = ++starPath;
        } else {
            return false;
        }
    }
    while (m < Mask.size() && Mask[m] == '*') ++m;
    return m == Mask.size();
}

namespace {

// Bytes of the character that starts at Text[At]: a well-formed UTF-8 sequence, or one byte.
size_t CharacterLength(const std::string& Text, size_t At)
{
    const unsigned char lead = static_cast<unsigned char>(Text[At]);
    const size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    if (At + length > Text.size()) return 1;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(Text[At + i]) & 0xC0) != 0x80) return 1;
    return length;
}

std::string WithoutEndingSeparators(const std::string& Path, char Separator)
{
    size_t end = Path.size();
    while (end > 0 && Path[end - 1] == Separator) --end;
    return Path.substr(0, end);
}

// Greedy match with one backtrack point, the last '*' seen, which gives up one character at a
// time: a '?' after it never starts inside a character.
bool MatchesPattern(const std::string& Path, const std::string& Pattern, bool IgnoreCase)
{
    const auto same = [IgnoreCase](char a, char b) { return IgnoreCase ? LowerAscii(a) == LowerAscii(b) : a == b; };
    size_t p = 0, m = 0;
    size_t starPattern = std::string::npos, starPath = 0;
    while (p < Path.size()) {
        if (m < Pattern.size() && Pattern[m] == '*') {
            starPattern = m++;
            starPath = p;
        } else if (m < Pattern.size() && Pattern[m] == '?') {
            ++m;
            p += CharacterLength(Path, p);
        } else if (m < Pattern.size() && same(Pattern[m], Path[p])) {
            ++m;
            ++p;
        } else if (starPattern != std::string::npos) {
            m = starPattern + 1;
            starPath += CharacterLength(Path, starPath);
            p = starPath;
        } else {
            return false;
        }
    }
    while (m < Pattern.size() && Pattern[m] == '*') ++m;
    return m == Pattern.size();
}

}  // namespace

bool MatchesFolderPattern(const std::string& Folder, const FolderPatterns& Patterns, char Separator)
{
    if (Patterns.Patterns.empty()) return false;
    const std::string folder = WithoutEndingSeparators(Folder, Separator);
    for (const std::string& pattern : Patterns.Patterns)
        if (MatchesPattern(folder, WithoutEndingSeparators(pattern, Separator), Patterns.IgnoreCase)) return true;
    return false;
}

bool MatchesAnyMask(const std::string& Path, const MaskList& Masks)
{
    for (const std::string& mask : Masks)
        if (MatchesMask(Path, mask)) return true;
    return false;
}

}  // namespace quenrel
