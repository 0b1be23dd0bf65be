#pragma once
// What quenrel-report's end-to-end tests read from its tables and from the results files they
// give it, on either platform.
#include <regex>
#include <string>

#include "tests/common/LogLines.h"

namespace quenrel::test {

// Cells of a text table's line: columns are two or more blanks apart, a cell holds one at most.
inline Lines Cells(const std::string& Line)
{
    Lines cells;
    std::regex gap(" {2,}");
    for (std::sregex_token_iterator it(Line.begin(), Line.end(), gap, -1), end; it != end; ++it) cells.push_back(*it);
    return cells;
}

// "2026-12-25 15:04:05" of a results file's last start, as the table shows it.
inline std::string StartedOf(const std::string& Results)
{
    std::smatch match;
    std::string last;
    for (const std::string& line : SplitLines(Results))
        if (std::regex_search(line, match, std::regex(R"("started":"(\d{4}-\d\d-\d\d)T(\d\d:\d\d:\d\d)Z")")))
            last = match[1].str() + " " + match[2].str();
    return last;
}

}  // namespace quenrel::test
