// The archive check over archives read in process: real RAR bytes in the fake disk, and an
// archiver that deletes from them with the archiver's own library.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/InProcessScan.h"

namespace quenrel {
namespace {

using Lines = std::vector<std::string>;
using test::EntryNames;
using test::Item;
using test::MakeRar;

class HeaderReadTest : public test::InProcessScan {
protected:
    void Check(const std::string& Path) { CheckArchive(Services, State, Path); }
    Lines Remaining(const std::string& Path) { return EntryNames(Disk.Nodes[Path].Content); }
};

// Sizes and folder flags come from the headers: what is inside the window goes in one
// deletion, the rest is found and left, and only the archiver's own listing is never run.
TEST_F(HeaderReadTest, OneDeletionTakesEveryEntryInsideTheWindowAndNothingElse)
{
    const std::string path = "C:\\t\\a.rar";
    Put(path, MakeRar({{"lpk.dll", 40000},
                       {"big\\lpk.dll", 60000},
                       {"small\\LPK.DLL", 20000},
                       {"sub\\lpk.dll", 0, true},
                       {"edge\\lpk.dll", 30001},
                       {"edge2\\lpk.dll", 47999},
                       {"at\\lpk.dll", 30000},
                       {"readme.txt", 40000}}));
    Check(path);
    EXPECT_EQ(Window.Lines,
              (Lines{"发现RAR文件:C:\\t\\a.rar", "分析C:\\t\\a.rar", "发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll",
                     "发现LPK.DLL文件:big\\lpk.dll", "发现LPK.DLL文件:small\\LPK.DLL",
                     "发现LPK.DLL文件:sub\\lpk.dll",  // a folder
                     "发现LPK.DLL文件:edge\\lpk.dll", "已清理:edge\\lpk.dll", "发现LPK.DLL文件:edge2\\lpk.dll",
                     "已清理:edge2\\lpk.dll", "发现LPK.DLL文件:at\\lpk.dll"}));
    EXPECT_EQ(Only("run:"), (Lines{"rar.exe d -sm30000 -sl48000 -@ -- \"C:\\t\\a.rar\" \"lpk.dll\" "
                                   "\"edge\\lpk.dll\" \"edge2\\lpk.dll\""}));
    EXPECT_EQ(Only("run-no-output:"), Lines{});
    EXPECT_EQ(Remaining(path), (Lines{"big\\lpk.dll", "small\\LPK.DLL", "sub\\lpk.dll", "at\\lpk.dll", "readme.txt"}));
    EXPECT_EQ(CleanedCount, 3);
    EXPECT_EQ(State.Tally.Found, 7u);
    EXPECT_EQ(State.Tally.Failures, 0u);
}

// The dry run tells exactly the deletions a real run makes.
TEST_F(HeaderReadTest, AReportTellsOnlyWhatARealRunWouldDelete)
{
    const std::string path = "C:\\t\\a.rar";
    const std::string bytes = MakeRar({{"a\\lpk.dll", 40000}, {"b\\lpk.dll", 60000}, {"c\\lpk.dll", 12}});
    Put(path, bytes);
    Services.ReportOnly = true;
    Check(path);
    EXPECT_EQ(Window.Lines,
              (Lines{"发现RAR文件:C:\\t\\a.rar", "分析C:\\t\\a.rar", "发现LPK.DLL文件:a\\lpk.dll",
                     "未清理（仅报告）:a\\lpk.dll", "发现LPK.DLL文件:b\\lpk.dll", "发现LPK.DLL文件:c\\lpk.dll"}));
    EXPECT_EQ(Only("run"), Lines{});
    EXPECT_EQ(Disk.Nodes[path].Content, bytes);
}

// Fifty planted entries are one rewrite; a runner that cannot pass them all at once gets
// commands it can pass, and every entry still has its found line, then its cleaned line.
TEST_F(HeaderReadTest, ManyEntriesAreOneRewriteSplitOnlyWhereTheRunnerNeedsIt)
{
    std::vector<Item> items{{"keep.txt", 5}};
    for (int i = 0; i < 50; ++i) items.push_back({"p" + std::to_string(100 + i) + "\\lpk.dll", 40000});
    for (size_t limit : {size_t{32766}, size_t{200}}) {
        Events.clear();
        Window.Lines.clear();
        CleanedCount = 0;
        Archiver.MaxLine = limit;
        Put("C:\\t\\many.rar", MakeRar(items));
        Check("C:\\t\\many.rar");
        const Lines runs = Only("run:");
        if (limit == 32766) EXPECT_EQ(runs.size(), 1u);
        else EXPECT_GT(runs.size(), 2u);
        for (const std::string& run : runs) EXPECT_LE(run.size(), limit);
        EXPECT_EQ(CleanedCount, 50);
        EXPECT_EQ(Remaining("C:\\t\\many.rar"), Lines{"keep.txt"});
        ASSERT_EQ(Window.Lines.size(), 2u + 100u);
        for (int i = 0; i < 50; ++i) {
            const std::string name = "p" + std::to_string(100 + i) + "\\lpk.dll";
            EXPECT_EQ(Window.Lines[2 + 2 * i], "发现LPK.DLL文件:" + name);
            EXPECT_EQ(Window.Lines[3 + 2 * i], "已清理:" + name);
        }
    }
}

// Whether an entry went is read from the archive afterwards, whatever the archiver said.
TEST_F(HeaderReadTest, CleanedOnlyWhatTheArchiveNoLongerHolds)
{
    const std::string without = MakeRar({{"b.txt", 3}});
    struct Case {
        bool Pretend;
        int32_t Exit;
        std::string After;  // the archive's bytes afterwards, when not the archiver's own
        Lines Second;       // the line after the found one
        uint64_t Failures;
        bool Silent = false;
    } cases[] = {
        {false, 0, "", {"已清理:a\\lpk.dll"}, 0},
        {false, 2, "", {"已清理:a\\lpk.dll"}, 0},        // gone, whatever the code
        {false, 0, "", {"已清理:a\\lpk.dll"}, 0, true},  // gone, the output worded otherwise
        {true, 10, without, {}, 0},                      // gone, but by another scanner's hand: it tells it
        {true, 0, "", {"未清理（压缩程序退出码 0）:a\\lpk.dll"}, 1},  // said done, did nothing
        {true, 15, "", {"未清理（压缩包正被别的程序改动）:a\\lpk.dll"}, 1},
        {true, 14, "", {"未清理（压缩包不能原样重写）:a\\lpk.dll"}, 0},
        {true, 10, "", {"未清理（压缩程序退出码 10）:a\\lpk.dll"}, 1},
        {false, 0, "garbage", {"未清理（删除后无法再次读取压缩包）:a\\lpk.dll"}, 1},
    };
    for (const Case& c : cases) {
        Window.Lines.clear();
        State.Tally = {};
        Archiver.Pretend = c.Pretend;
        Archiver.ExitCode = c.Exit;
        Archiver.ThenWrite = c.After;
        Archiver.Silent = c.Silent;
        Put("C:\\t\\a.rar", MakeRar({{"a\\lpk.dll", 40000}, {"b.txt", 3}}));
        Check("C:\\t\\a.rar");
        Lines expected{"发现RAR文件:C:\\t\\a.rar", "分析C:\\t\\a.rar", "发现LPK.DLL文件:a\\lpk.dll"};
        expected.insert(expected.end(), c.Second.begin(), c.Second.end());
        EXPECT_EQ(Window.Lines, expected) << c.Exit << c.Pretend;
        EXPECT_EQ(State.Tally.Failures, c.Failures) << c.Exit << c.Pretend;
    }
}

// An archive the deletion emptied is removed by the archiver: nothing of it is left.
TEST_F(HeaderReadTest, AnArchiveEmptiedAndRemovedHoldsNothing)
{
    Put("C:\\t\\only.rar", MakeRar({{"lpk.dll", 40000}}));
    Check("C:\\t\\only.rar");
    EXPECT_EQ(Window.Lines.back(), "已清理:lpk.dll");
    EXPECT_FALSE(Disk.Has("C:\\t\\only.rar"));
    EXPECT_EQ(CleanedCount, 1);
}

// What cannot be read whole is not read: no entry told from a part, no archiver started, the
// bytes as they were, and the line says why.
TEST_F(HeaderReadTest, AnArchiveNotReadWholeIsToldAndLeftByteForByte)
{
    const std::string good = MakeRar({{"a\\lpk.dll", 40000}, {"b\\lpk.dll", 40000}});
    const std::string rar4 = MakeRar({{"a\\lpk.dll", 40000}}, rar::Format::Rar4);
    std::string badCrc = good;
    badCrc[10] = static_cast<char>(badCrc[10] ^ 0x55);
    struct Case {
        std::string Bytes;
        uint32_t OpenError;
        const char* Line;
    } cases[] = {
        {"MZ not an archive at all", 0, "未能读取压缩包（不是RAR压缩包）：C:\\t\\x.rar"},
        {good.substr(0, good.size() - 100), 0, "未能读取压缩包（压缩包已损坏）：C:\\t\\x.rar"},
        {rar4.substr(0, rar4.size() - 20), 0, "未能读取压缩包（压缩包已损坏）：C:\\t\\x.rar"},
        {badCrc, 0, "未能读取压缩包（压缩包已损坏）：C:\\t\\x.rar"},
        {std::string("Rar!\x1A\x07\x02\x00", 8) + std::string(64, '\0'), 0,
         "未能读取压缩包（压缩包格式未知）：C:\\t\\x.rar"},
        {good, 5, "未能读取压缩包（拒绝访问）：C:\\t\\x.rar"},
        {good, 32, "未能读取压缩包（文件正被另一程序使用）：C:\\t\\x.rar"},
    };
    for (const Case& c : cases) {
        Window.Lines.clear();
        Events.clear();
        State.Tally = {};
        Disk.OpenBytesErrors.clear();
        if (c.OpenError) Disk.OpenBytesErrors["C:\\t\\x.rar"] = c.OpenError;
        Put("C:\\t\\x.rar", c.Bytes);
        Check("C:\\t\\x.rar");
        EXPECT_EQ(Window.Lines, (Lines{"发现RAR文件:C:\\t\\x.rar", "分析C:\\t\\x.rar", c.Line}));
        EXPECT_EQ(Only("run"), Lines{});
        EXPECT_EQ(Disk.Nodes["C:\\t\\x.rar"].Content, c.Bytes);
        EXPECT_EQ(State.Tally.Failures, 1u);
        EXPECT_EQ(State.Tally.Found, 0u);
    }
}

// The guard of a deletion by name stands as with the archiver's listing: a name that would
// take another entry and an archive path no command line carries are left. A control
// character goes as the listing shows it, '?', a mask judged against the other names.
TEST_F(HeaderReadTest, NamesThatWouldTakeMoreOrCannotBePassedAreLeft)
{
    Put("C:\\t\\a.rar", MakeRar({{"x\\lpk.dll", 40000},
                                 {"x\\lpk.dll\\inner.txt", 40000},
                                 {"*lpk.dll", 40000},
                                 {std::string("ctl\x01\\lpk.dll"), 40000}}));
    Check("C:\\t\\a.rar");
    EXPECT_EQ(Only("run:"), Lines{"rar.exe d -sm30000 -sl48000 -@ -- \"C:\\t\\a.rar\" \"ctl?\\lpk.dll\""});
    EXPECT_EQ(Remaining("C:\\t\\a.rar"), (Lines{"x\\lpk.dll", "x\\lpk.dll\\inner.txt", "*lpk.dll"}));
    EXPECT_EQ(Window.Lines.back(), "已清理:ctl<01>\\lpk.dll");
    EXPECT_EQ(State.Tally.Found, 3u);

    Put("C:\\t\\q\"uote.rar", MakeRar({{"lpk.dll", 40000}}));
    Window.Lines.clear();
    Events.clear();
    Check("C:\\t\\q\"uote.rar");
    EXPECT_EQ(Window.Lines,
              (Lines{"发现RAR文件:C:\\t\\q\"uote.rar", "分析C:\\t\\q\"uote.rar", "发现LPK.DLL文件:lpk.dll"}));
    EXPECT_EQ(Only("run"), Lines{});
}

// A stop asked for before the deletion leaves every entry found and untouched.
TEST_F(HeaderReadTest, AStopBeforeTheDeletionStillTellsWhatWasFound)
{
    class StoppingWindow : public test::FakeWindow {
    public:
        using FakeWindow::FakeWindow;
        bool StopRequested() override { return Lines.size() >= 2; }
    } window{Events};
    ScanServices scan{Disk, window, Archiver, "TEMP.TXT", false, &Reader};
    ScanState state{CleanedCount};
    const std::string bytes = MakeRar({{"a\\lpk.dll", 40000}, {"b\\lpk.dll", 40000}});
    Put("C:\\t\\a.rar", bytes);
    CheckArchive(scan, state, "C:\\t\\a.rar");
    EXPECT_EQ(window.Lines, (Lines{"发现RAR文件:C:\\t\\a.rar", "分析C:\\t\\a.rar", "发现LPK.DLL文件:a\\lpk.dll",
                                   "发现LPK.DLL文件:b\\lpk.dll"}));
    EXPECT_EQ(Only("run"), Lines{});
    EXPECT_EQ(Disk.Nodes["C:\\t\\a.rar"].Content, bytes);
    EXPECT_TRUE(state.Stopped);
}

// A reader keeps a bounded amount, whatever an archive claims to hold.
TEST(HeaderLimits, AnArchiveOfMoreHeadersThanAReaderKeepsIsNotRead)
{
    std::vector<Item> items;
    for (int i = 0; i < 40; ++i) items.push_back({"f" + std::to_string(i), 1});
    const std::string bytes = MakeRar(items);
    rar::MemorySource source(bytes.data(), bytes.size());
    EXPECT_EQ(rar::ReadArchive(source, {}, {20, UINT64_MAX}).Status, rar::ReadStatus::TooLarge);
    EXPECT_EQ(rar::ReadArchive(source, {}, {1000, 50}).Status, rar::ReadStatus::TooLarge);
    EXPECT_EQ(rar::ReadArchive(source, {}, {1000, 1000}).Status, rar::ReadStatus::Ok);
}

}  // namespace
}  // namespace quenrel
