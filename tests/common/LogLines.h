#pragma once
// What the console programs' end-to-end tests do with a run's output, on either platform.
#include <algorithm>
#include <string>
#include <vector>

#include "Scanner.h"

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

} // namespace quenrel::test
