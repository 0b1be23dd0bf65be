/*
 * Feeds byte strings to the listing reader and checks the lines that come out. Content is held in
 * memory and handed over in reads of a chosen size, so a line or its break can be split between
 * reads. Most tests read a whole file through ReadListing; one steps a ListingReader by hand past
 * its end.
 */
#include <gtest/gtest.h>

#include "scan/ListingReader.h"
#include "tests/core/MemoryListingFile.h"

namespace quenrel {
namespace {

using MemoryFile = test::MemoryListingFile;

// The lines the archive check reads from a listing file: the product's own loop.
std::vector<std::string> Passes(const std::string& Content, size_t Chunk)
{
    MemoryFile file(Content, Chunk);
    return ReadListing(file);
}

using Lines = std::vector<std::string>;

TEST(ListingReader, FollowsTheTextFileRules)
{
    struct Case {
        const char* Name;
        std::string Content;
        Lines Expected;
    };
    // Only LF ends a line, and CR is dropped wherever it stands, so "ab\rc\r\nd" gives "abc" and
    // "d". A final break starts no further line, yet an empty file still gives one, so "" and
    // "\r\n" read alike.
    const Case cases[] = {
        {"CR LF", "readme.txt\r\nsys\\lpk.dll\r\nLPK.DLL\r\n", {"readme.txt", "sys\\lpk.dll", "LPK.DLL"}},
        {"bare LF", "readme.txt\nsys\\lpk.dll\nLPK.DLL\n", {"readme.txt", "sys\\lpk.dll", "LPK.DLL"}},
        {"last line without a break", "a\r\nlpk.dll", {"a", "lpk.dll"}},
        {"empty file: one empty pass", "", {""}},
        {"only a line break", "\r\n", {""}},
        {"empty lines kept", "a\n\nb\n", {"a", "", "b"}},
        {"lone CR dropped", "ab\rc\r\nd", {"abc", "d"}},
        {"CR CR LF", "a\r\r\nb", {"a", "b"}},
        {"trailing lone CR", "a\r", {"a"}},
        // 0x1A is data: a name starting with it must not hide the entries after it.
        {"Ctrl-Z first, more lines after",
         "\x1A"
         "\r\nlpk.dll\r\nsys\\lpk.dll\r\n",
         {"\x1A", "lpk.dll", "sys\\lpk.dll"}},
        {"Ctrl-Z at a line start",
         "a\r\n\x1A"
         "b\r\nc\r\n",
         {"a",
          "\x1A"
          "b",
          "c"}},
        {"Ctrl-Z inside a line",
         "ab\x1A"
         "cd\r\nef\r\n",
         {"ab\x1A"
          "cd",
          "ef"}},
        {"Ctrl-Z alone at the end", "a\r\n\x1A", {"a", "\x1A"}},
        {"GBK bytes pass through", "\xD6\xD0\xCE\xC4\\lpk.dll\r\n", {"\xD6\xD0\xCE\xC4\\lpk.dll"}},
        {"NUL is data", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    // Reads of one byte put CR and LF in separate reads; the largest size exceeds every content
    // here.
    for (const Case& c : cases)
        for (size_t chunk : {size_t{1}, size_t{3}, size_t{1} << 16})
            EXPECT_EQ(Passes(c.Content, chunk), c.Expected) << c.Name << ", reads of " << chunk;
}

// Each line goes through the file's decoding, and the file is closed once the last is read,
// before the caller sees any of them.
TEST(ListingReader, TheListingIsDecodedLineByLineAndClosed)
{
    class Decoding : public MemoryFile {
    public:
        using MemoryFile::MemoryFile;
        std::string DecodeLine(const std::string& Raw) override
        {
            // Closed is a count, so this holds only while no close has happened.
            EXPECT_FALSE(Closed) << "a line decoded after the close";
            return "<" + Raw + ">";
        }
        void Close() override { ++Closed; }
        int Closed = 0;
    };
    // With reads of 2, CR and LF arrive apart, and so do \xD6 and \xD0: decoding has to wait for
    // the whole line.
    Decoding file("a\\lpk.dll\r\n\xD6\xD0\r\nlast", 2);
    EXPECT_EQ(ReadListing(file), (Lines{"<a\\lpk.dll>", "<\xD6\xD0>", "<last>"}));
    EXPECT_EQ(file.Closed, 1);
}

TEST(ListingReader, ReadingAtTheEndGivesEmptyLinesWithoutError)
{
    MemoryFile file("x\n", 64);
    ListingReader reader(file);
    EXPECT_EQ(reader.ReadLine(), "x");
    // The break after "x" is already consumed, so no empty last line is pending.
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.ReadLine(), "");
    EXPECT_EQ(reader.ReadLine(), "");
    EXPECT_TRUE(reader.AtEnd());
}

TEST(ListingReader, HasNoLineLengthLimit)
{
    // 1048576 bytes, at least 256 reads of 4096; the name at the second line's end would be lost
    // if it were cut.
    const std::string longLine(1 << 20, 'x');
    EXPECT_EQ(Passes(longLine + "\r\n" + longLine + "lpk.dll", 4096), (Lines{longLine, longLine + "lpk.dll"}));
}

}  // namespace
}  // namespace quenrel
