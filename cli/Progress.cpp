/*
 * Builds the text of the progress line and measures how wide it is on a terminal. Widths come from
 * one path: Sequence decodes a character, IsWide decides between one and two columns, and
 * Characters lists the starts and widths that DisplayWidth and the cutting helpers work from.
 * ProgressText puts the elapsed time and counts first and gives the folder the room that is left.
 * Nothing here keeps state or writes to a console.
 */
#include "cli/Progress.h"

#include <cstdio>
#include <vector>

#include "scan/CoreText.h"

namespace quenrel::cli {

namespace {

// Length of the UTF-8 sequence starting at Text[At] and its code point; 1 and none for a byte
// that does not start a well-formed sequence.
size_t Sequence(const std::string& Text, size_t At, uint32_t& CodePoint)
{
    const unsigned char lead = static_cast<unsigned char>(Text[At]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // A stray continuation byte has length 0, and a sequence cut off by the end of the text must
    // not be read past it. Both step one byte, so Characters moves on and its loop ends.
    if (length == 0 || At + length > Text.size()) {
        CodePoint = 0xFFFD;
        return 1;
    }
    // The mask drops the lead's length bits: for E4 B8 AD, 0xE4 & 0x0F is 4, and the loop makes it
    // 0x138, then 0x4E2D.
    CodePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(Text[At + i]);
        if ((next & 0xC0) != 0x80) {
            CodePoint = 0xFFFD;
            return 1;
        }
        CodePoint = (CodePoint << 6) | (next & 0x3F);
    }
    return length;
}

bool IsWide(uint32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

struct Character {
    size_t Start;
    size_t Width;
};

std::vector<Character> Characters(const std::string& Text)
{
    std::vector<Character> characters;
    uint32_t c = 0;
    for (size_t i = 0, n = 0; i < Text.size(); i += n) {
        n = Sequence(Text, i, c);
        characters.push_back({i, IsWide(c) ? size_t{2} : size_t{1}});
    }
    return characters;
}

// The longest start of Text at most Columns wide, ending on a character's end.
std::string HeadWithin(const std::string& Text, size_t Columns)
{
    size_t used = 0;
    for (const Character& c : Characters(Text)) {
        // A wide character that would only half fit is left out: three of them in 5 columns give
        // two, 4 columns wide.
        if (used + c.Width > Columns) return Text.substr(0, c.Start);
        used += c.Width;
    }
    return Text;
}

// The longest end of Text at most Columns wide, starting on a character.
std::string TailWithin(const std::string& Text, size_t Columns)
{
    const std::vector<Character> characters = Characters(Text);
    // from starts at the end, so the result is empty when not even the last character fits.
    size_t used = 0, from = Text.size();
    for (size_t k = characters.size(); k-- > 0;) {
        if (used + characters[k].Width > Columns) break;
        used += characters[k].Width;
        from = characters[k].Start;
    }
    return Text.substr(from);
}

}  // namespace

size_t DisplayWidth(const std::string& Text)
{
    size_t columns = 0;
    for (const Character& c : Characters(Text)) columns += c.Width;
    return columns;
}

std::string ElapsedText(uint64_t Milliseconds)
{
    const uint64_t seconds = Milliseconds / 1000;
    char text[32];
    if (seconds < 3600) std::snprintf(text, sizeof text, "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                      unsigned(seconds / 60 % 60), unsigned(seconds % 60));
    return text;
}

std::string ProgressText(const std::string& Folder, const ScanTally& Tally, uint64_t ElapsedMs, size_t Columns)
{
    const std::string head = ElapsedText(ElapsedMs) + " 已查 " + std::to_string(Tally.Files) + " 个文件、" +
                             std::to_string(Tally.Archives) + " 个压缩包 ";
    // One column short of the width: a line that fills it would wrap on some consoles.
    const size_t room = Columns > 0 ? Columns - 1 : 0;
    const size_t headWidth = DisplayWidth(head);
    if (headWidth >= room) return HeadWithin(head, room);
    const std::string folder = ShowLogLine(Folder);  // as the log shows it
    // With 80 columns room is 79; a head of 32 leaves 47, so a wider folder becomes "..." and at
    // most its last 44 columns.
    const size_t left = room - headWidth;
    if (DisplayWidth(folder) <= left) return head + folder;
    // Three columns would hold the dots and nothing of the folder.
    if (left <= 3) return head;
    return head + "..." + TailWithin(folder, left - 3);
}

std::string FolderOf(const std::string& Path, char Separator)
{
    const size_t cut = Path.rfind(Separator);
    return cut == std::string::npos ? std::string() : Path.substr(0, cut + 1);
}

}  // namespace quenrel::cli
