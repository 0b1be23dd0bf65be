#include "Masks.h"

#include "Text.h"

namespace quenrel {

namespace {

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

} // namespace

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
        if (i < n && MaskText[i] == ';') ++i; // a line break is skipped at the next item's start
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

bool MatchesAnyMask(const std::string& Path, const MaskList& Masks)
{
    for (const std::string& mask : Masks)
        if (MatchesMask(Path, mask)) return true;
    return false;
}

} // namespace quenrel
