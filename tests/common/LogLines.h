#pragma once
// What the console programs' end-to-end tests do with a run's output, on either platform.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "scan/Scanner.h"

namespace quenrel::test {

using Lines = std::vector<std::string>;

// LF ends a line, a CR before it is dropped; a last line without LF counts.
inline Lines SplitLines(const std::string& Text)
{
    Lines lines;
    size_t start = 0;
    for (size_t end; (end = Text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(Text.substr(start, end - start - (end > start && Text[end - 1] == '\r')));
    if (start < Text.size()) lines.push_back(Text.substr(start));
    return lines;
}

// A console run's log: its lines without the tally line the console programs write just
// before the summary, which goes to Tally when asked for.
inline Lines LogLines(const std::string& Text, std::string* Tally = nullptr)
{
    Lines lines = SplitLines(Text);
    if (lines.size() >= 2 && lines[lines.size() - 2].rfind("统计：", 0) == 0) {
        if (Tally) *Tally = lines[lines.size() - 2];
        lines.erase(lines.end() - 2);
    }
    return lines;
}

// Lines as a reader splits them that decodes UTF-8 and ends lines as Unicode does (Python's
// splitlines): at LF, VT, FF, CR, CR LF, 0x1C-0x1E, U+0085, U+2028 and U+2029. It decodes
// leniently, as some do: any lead byte with its continuation bytes, overlong forms too; a byte
// that begins nothing is skipped. The bytes of each line are kept as they were.
inline Lines UnicodeLines(const std::string& Text)
{
    Lines lines;
    size_t start = 0, at = 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(Text[i]); };
    while (at < Text.size()) {
        const unsigned lead = byte(at);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        bool whole = length > 0 && at + length <= Text.size();
        unsigned long code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t i = 1; whole && i < length; ++i) {
            whole = (byte(at + i) & 0xC0) == 0x80;
            code = (code << 6) | (byte(at + i) & 0x3F);
        }
        if (!whole) {
            ++at;
            continue;
        }
        const bool ends = (code >= 0x0A && code <= 0x0D) || (code >= 0x1C && code <= 0x1E) || code == 0x85 ||
                          code == 0x2028 || code == 0x2029;
        if (!ends) {
            at += length;
            continue;
        }
        lines.push_back(Text.substr(start, at - start));
        at += (code == 0x0D && at + 1 < Text.size() && Text[at + 1] == '\n') ? 2 : length;
        start = at;
    }
    if (start < Text.size()) lines.push_back(Text.substr(start));
    return lines;
}

inline std::string Replace(std::string Text, const std::string& What, const std::string& With)
{
    for (size_t at = 0; (at = Text.find(What, at)) != std::string::npos; at += With.size())
        Text.replace(at, What.size(), With);
    return Text;
}

// The folders' order is the file system's: lines are compared in any order, the summary apart.
inline Lines Sorted(Lines Log)
{
    std::sort(Log.begin(), Log.end());
    return Log;
}

inline size_t LinesStartingWith(const Lines& Log, const std::string& Prefix)
{
    return static_cast<size_t>(
        std::count_if(Log.begin(), Log.end(), [&](const std::string& l) { return l.rfind(Prefix, 0) == 0; }));
}

inline std::string Summary(int Count) { return SummaryLine(Count); }

// Whether Out is all that a console program's version switch writes: its name, Version and the
// day of its build, End ending the line.
inline bool IsVersionLine(const std::string& Out, const std::string& Program, const std::string& Version,
                          const std::string& End)
{
    const std::string head = Program + " " + Version;
    return Out.rfind(head, 0) == 0 &&
           std::regex_match(Out.substr(head.size()), std::regex("（构建于 \\d{4}-\\d\\d-\\d\\d）" + End));
}

}  // namespace quenrel::test
