/*
 * Checks the text a running scan shows as progress, from its parts to the whole line. Display
 * width, elapsed time and a file's folder are tested alone first; ProgressText then joins time,
 * counts and folder into one line that must fit the given columns. These functions take and return
 * plain values, so the tests need no console or clock.
 */
#include <gtest/gtest.h>

#include "cli/Progress.h"

namespace quenrel::cli {
namespace {

TEST(Progress, WidthCountsWideCharactersTwiceAndStrayBytesOnce)
{
    const std::vector<std::pair<std::string, size_t>> cases = {
        {"", 0},
        {"abc", 3},
        {"病毒", 4},
        {"a病b", 4},
        {"한글", 4},
        {"ü", 1},
        {"…", 1},
        {"\xb2\xa1\xb6\xbe", 4},  // GBK bytes, not UTF-8: one column each
        {"\xe7\x97", 2},          // a cut sequence
        {"\xf0\x9f\x98\x80", 2},  // an emoji
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.first), c.second) << c.first;
}

TEST(Progress, ElapsedTimeInMinutesThenHours)
{
    // Milliseconds are cut, not rounded: 59999 is still 0:59. The hour field appears at 3600000,
    // and from there minutes are padded to two digits: 36061000 is 10:01:01.
    const std::vector<std::pair<uint64_t, std::string>> cases = {
        {0, "0:00"},     {999, "0:00"},      {1000, "0:01"},       {59999, "0:59"},
        {60000, "1:00"}, {3599999, "59:59"}, {3600000, "1:00:00"}, {36061000, "10:01:01"},
    };
    for (const auto& c : cases) EXPECT_EQ(ElapsedText(c.first), c.second) << c.first;
}

TEST(Progress, FolderOfAFile)
{
    EXPECT_EQ(FolderOf("C:\\a\\b.rar", '\\'), "C:\\a\\");
    EXPECT_EQ(FolderOf("/srv/x/lpk.dll", '/'), "/srv/x/");
    EXPECT_EQ(FolderOf("lpk.dll", '/'), "");
}

ScanTally Tally(uint64_t Files, uint64_t Archives)
{
    ScanTally tally;
    tally.Files = Files;
    tally.Archives = Archives;
    return tally;
}

TEST(Progress, LineShowsTimeCountsAndFolder)
{
    EXPECT_EQ(ProgressText("C:\\data\\", Tally(1234, 56), 12000, 120), "0:12 已查 1234 个文件、56 个压缩包 C:\\data\\");
}

TEST(Progress, LineStaysNarrowerThanTheConsoleCuttingTheFolderFromTheStart)
{
    const std::string folders[] = {"/srv/share/" + std::string(200, 'a') + "/", "C:\\病毒样本\\" + std::string(50, 'x'),
                                   std::string(100, '\xb2'), "/a/\x1b[2J/"};
    for (const std::string& folder : folders)
        for (size_t columns = 0; columns <= 160; ++columns) {
            // With 0 or 1 columns the bound is 1, so the line must be empty; above that, at least
            // one column stays free.
            const std::string line = ProgressText(folder, Tally(99, 7), 61000, columns);
            EXPECT_LT(DisplayWidth(line), std::max<size_t>(columns, 1)) << columns << " " << folder;
            EXPECT_EQ(line.find('\x1b'), std::string::npos);
        }
    // 31 columns before the folder, 49 in all.
    const std::string line = ProgressText("/srv/share/very/deep/folder/", Tally(1, 0), 0, 50);
    // 49 less 31 leaves 18 columns: three dots and the last 15 characters of the folder.
    EXPECT_EQ(line, "0:00 已查 1 个文件、0 个压缩包 ...ry/deep/folder/");
}

TEST(Progress, ControlCharactersInTheFolderAreShown)
{
    EXPECT_EQ(ProgressText("/a\r\n/", Tally(0, 0), 0, 80), "0:00 已查 0 个文件、0 个压缩包 /a<0D><0A>/");
}

}  // namespace
}  // namespace quenrel::cli
