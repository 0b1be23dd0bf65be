// libFuzzer target: the listing reader, fed in pieces of a chosen size through a memory
// listing file, against a reading of the whole text at once.
// Input: one byte giving the piece size (0: as much as asked), then the file's content.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scan/ListingReader.h"
#include "tests/core/MemoryListingFile.h"

namespace {

using namespace quenrel;

using test::MemoryListingFile;

void Check(bool Condition)
{
    if (!Condition) std::abort();
}

// The same rules over the whole text: LF or CR LF ends a line, a lone CR is dropped, every
// other byte (0x1A and NUL included) is part of its line.
std::vector<std::string> WholeText(const std::string& Text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    do {
        std::string line;
        while (pos < Text.size()) {
            const char c = Text[pos];
            ++pos;
            if (c == '\n') break;
            if (c == '\r') {
                if (pos < Text.size() && Text[pos] == '\n') {
                    ++pos;
                    break;
                }
                continue;
            }
            line += c;
        }
        lines.push_back(line);
    } while (pos < Text.size());
    return lines;
}

// Without CR the lines are the pieces between LFs, a final LF closing the last one.
std::vector<std::string> SplitAtLf(const std::string& Text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t lf = Text.find('\n', start);
        if (lf == std::string::npos) {
            if (start < Text.size() || lines.empty()) lines.push_back(Text.substr(start));
            return lines;
        }
        lines.push_back(Text.substr(start, lf - start));
        start = lf + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0) return 0;
    const std::string content(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    MemoryListingFile file(content, Data[0]);
    ListingReader reader(file);

    // The archive check's loop; it must end within one round per byte.
    std::vector<std::string> lines;
    do {
        lines.push_back(file.DecodeLine(reader.ReadLine()));
        Check(lines.size() <= content.size() + 1);
    } while (!reader.AtEnd());

    for (const std::string& line : lines) Check(line.find_first_of("\r\n") == std::string::npos);
    Check(lines == WholeText(content));
    if (content.find('\r') == std::string::npos) Check(lines == SplitAtLf(content));
    return 0;
}
