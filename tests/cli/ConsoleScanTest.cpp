#include <gtest/gtest.h>

#include <algorithm>

#include "cli/ConsoleScan.h"
#include "tests/core/Fakes.h"
#include "cli/Progress.h"

namespace quenrel::cli {
namespace {

using Lines = std::vector<std::string>;

// Records what reaches standard output ("out:"), standard error ("err:") and the progress
// line ("progress:"), in one order, on a clock the test moves.
class FakeConsole : public IConsole {
public:
    void WriteLine(const std::string& Line) override
    {
        Events.push_back("out:" + Line);
        if (!StopAfter.empty() && Line == StopAfter) Stop = 130;
    }
    int StopCode() override { return Stop; }
    void WriteError(const std::string& Line) override { Events.push_back("err:" + Line); }
    bool ShowsProgress() override { return Progress; }
    bool ProgressSharesOutput() override { return Shared; }
    size_t ProgressColumns() override { return Columns; }
    void WriteProgress(const std::string& Text) override { Events.push_back("progress:" + Text); }
    uint64_t NowMs() override
    {
        const uint64_t now = Now;
        Now += Step;
        return now;
    }

    Lines Only(const std::string& Kind) const { return test::EventsOfKind(Events, Kind); }

    Lines Events;
    std::string StopAfter;  // asked to stop once this line is written
    int Stop = 0;
    bool Progress = true, Shared = true;
    size_t Columns = 80;
    uint64_t Now = 1000;
    uint64_t Step = 0;  // how far the clock moves each time it is read
};

class ConsoleOutputTest : public ::testing::Test {
protected:
    std::string Line(uint64_t Elapsed, const std::string& Folder = "C:\\a\\") const
    {
        return "\r" + ProgressText(Folder, Tally, Elapsed, Console.Columns);
    }
    // Tracks the tally and shows the progress of a first file.
    void ShowFirstFile(ConsoleOutput& Output)
    {
        Output.Track(Tally);
        Output.SetCurrentFile("C:\\a\\x.dll");
        Output.ProcessMessages();
    }
    FakeConsole Console;
    ScanTally Tally;
};

TEST_F(ConsoleOutputTest, RedrawsAtMostEveryIntervalFromTheFirstFile)
{
    ConsoleOutput output(Console, '\\');
    output.Track(Tally);
    output.SetCurrentFile("C:\\a\\x.dll");
    for (uint64_t at : {0, 100, 199, 200, 250, 399, 400, 1000}) {
        Console.Now = 1000 + at;
        output.ProcessMessages();
    }
    EXPECT_EQ(Console.Only("progress:"), (Lines{Line(0), Line(200), Line(400), Line(1000)}));
}

TEST_F(ConsoleOutputTest, NothingOfItWhenStandardErrorIsNoConsole)
{
    Console.Progress = false;
    Console.Shared = false;
    ConsoleOutput output(Console, '\\');
    ShowFirstFile(output);
    output.AppendLog("line");
    output.ClearProgress();
    EXPECT_EQ(Console.Events, Lines{"out:line"});
}

TEST_F(ConsoleOutputTest, ALogLineOnTheSameConsoleClearsTheProgressFirst)
{
    ConsoleOutput output(Console, '\\');
    ShowFirstFile(output);
    output.AppendLog("发现lpk.dll:C:\\a\\lpk.dll");
    output.AppendLog("删除：C:\\a\\lpk.dll");
    const std::string blank = "\r" + std::string(DisplayWidth(Line(0)) - 1, ' ') + "\r";
    EXPECT_EQ(Console.Events, (Lines{"progress:" + Line(0), "progress:" + blank, "out:发现lpk.dll:C:\\a\\lpk.dll",
                                     "out:删除：C:\\a\\lpk.dll"}));
}

TEST_F(ConsoleOutputTest, ALogLineElsewhereLeavesTheProgress)
{
    Console.Shared = false;
    ConsoleOutput output(Console, '\\');
    ShowFirstFile(output);
    output.AppendLog("line");
    EXPECT_EQ(Console.Events, (Lines{"progress:" + Line(0), "out:line"}));
}

TEST_F(ConsoleOutputTest, AShorterLineBlanksWhatWasLeftOfTheLongerOne)
{
    ConsoleOutput output(Console, '\\');
    output.Track(Tally);
    output.SetCurrentFile("C:\\a\\very\\long\\folder\\x.dll");
    output.ProcessMessages();
    output.SetCurrentFile("C:\\a\\x.dll");
    Console.Now += ProgressIntervalMs;
    output.ProcessMessages();
    const Lines drawn = Console.Only("progress:");
    ASSERT_EQ(drawn.size(), 2u);
    const std::string shorter = Line(ProgressIntervalMs);
    EXPECT_EQ(drawn[1], shorter + std::string(DisplayWidth(drawn[0]) - DisplayWidth(shorter), ' '));
}

class RunConsoleScanTest : public ::testing::Test {
protected:
    int Run(const Lines& Folders, bool ReportOnly = false, bool Quiet = false, FolderPatterns Excluded = {})
    {
        return RunConsoleScan({Disk, Runner, Console, "TEMP.77.TXT", ReportOnly, nullptr, nullptr, Quiet, Excluded},
                              Folders);
    }
    test::EventLog Events;
    test::FakeDisk Disk{Events};
    test::FakeRunner Runner{Events, Disk};
    FakeConsole Console;
};

TEST_F(RunConsoleScanTest, EveryFolderIsCheckedBeforeAnyIsScanned)
{
    Disk.AddFile("C:\\a\\lpk.dll", 40000);
    EXPECT_EQ(Run({"C:\\a", "C:\\missing", "C:\\a\\lpk.dll"}), Failed);
    EXPECT_EQ(Console.Events, (Lines{"err:不是文件夹：C:\\missing", "err:不是文件夹：C:\\a\\lpk.dll"}));
    EXPECT_TRUE(Disk.Has("C:\\a\\lpk.dll"));
}

TEST_F(RunConsoleScanTest, FoldersAreScannedInTurnAsOneScan)
{
    Disk.AddFile("C:\\a\\lpk.dll", 40000);
    Disk.AddFile("C:\\b\\lpk.dll", 40000);
    EXPECT_EQ(Run({"C:\\a", "C:\\b"}), AllDeleted);
    EXPECT_EQ(Console.Only("out:"),
              (Lines{"发现lpk.dll:C:\\a\\lpk.dll", "删除：C:\\a\\lpk.dll", "发现lpk.dll:C:\\b\\lpk.dll",
                     "删除：C:\\b\\lpk.dll",
                     "统计：检查文件2个、压缩包0个，发现lpk.dll 2个，删除2个，留下0个，未能查看或处理0处。",
                     "查杀结束，共查杀2个lpk.dll。"}));
    EXPECT_TRUE(Console.Only("err:").empty());
}

TEST_F(RunConsoleScanTest, TheListingGoesWhereTheFrontEndSays)
{
    Disk.AddFile("C:\\a\\x.rar");
    Runner.Listing = "readme.txt\r\n";
    EXPECT_EQ(Run({"C:\\a"}), NothingFound);
    EXPECT_NE(std::find(Events.begin(), Events.end(), "run>TEMP.77.TXT:rar.exe vb \"C:\\a\\x.rar\""), Events.end());
}

TEST_F(RunConsoleScanTest, ReportOnlyLeavesCopiesInPlace)
{
    Disk.AddFile("C:\\a\\lpk.dll", 40000);
    EXPECT_EQ(Run({"C:\\a"}, true), SomeLeft);
    EXPECT_TRUE(Disk.Has("C:\\a\\lpk.dll"));
}

TEST_F(RunConsoleScanTest, AnErrorEndsTheScanWithItsMessageAndNoSummary)
{
    Disk.AddFile("C:\\a\\lpk.dll", 40000);
    Disk.AddFile("C:\\a\\x.rar");
    Disk.OpenError = 5;
    Console.Shared = false;
    EXPECT_EQ(Run({"C:\\a"}), Failed);
    // The progress line is cleared before the message, which stays on the console.
    const Lines events = Console.Events;
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back(), "err:无法读写清单文件 TEMP.77.TXT：拒绝访问，其余部分未查杀");
    EXPECT_EQ(events[events.size() - 2].rfind("progress:\r ", 0), 0u);
    EXPECT_EQ(Console.Only("out:"), (Lines{"发现lpk.dll:C:\\a\\lpk.dll", "删除：C:\\a\\lpk.dll",
                                           "发现RAR文件:C:\\a\\x.rar", "分析C:\\a\\x.rar"}));
}

TEST_F(RunConsoleScanTest, TheProgressLineIsGoneAtTheEnd)
{
    Disk.AddFile("C:\\a\\b\\x.dll");
    Console.Shared = false;
    EXPECT_EQ(Run({"C:\\a"}), NothingFound);
    const Lines drawn = Console.Only("progress:");
    ASSERT_EQ(drawn.size(), 2u);
    // Drawn first as the walk lists its first folder; the clock stands still after.
    EXPECT_NE(drawn[0].find("已查 0 个文件、0 个压缩包 C:\\a\\"), std::string::npos);
    EXPECT_EQ(drawn[1], "\r" + std::string(DisplayWidth(drawn[0]) - 1, ' ') + "\r");
}

// A walk of folders without one matching file moves the progress line on, with the folder
// it is in, still no more often than the interval; the log is as it would be without it.
TEST_F(RunConsoleScanTest, ProgressMovesThroughFoldersWithoutAMatch)
{
    for (const char* folder : {"f0", "f1", "f2", "f3", "f4", "f5"})
        Disk.AddFile(std::string("C:\\t\\") + folder + "\\readme.txt");
    Console.Shared = false;
    Console.Step = ProgressIntervalMs / 2;
    EXPECT_EQ(Run({"C:\\t"}), NothingFound);
    const auto line = [](const std::string& Folder, uint64_t Elapsed) {
        return "\r" + ProgressText(Folder, ScanTally{}, Elapsed, 80);
    };
    const std::string blank = "\r" + std::string(DisplayWidth(line("C:\\t\\f5\\", 0)) - 1, ' ') + "\r";
    EXPECT_EQ(Console.Only("progress:"), (Lines{line("C:\\t\\", 100), line("C:\\t\\f1\\", 300),
                                                line("C:\\t\\f3\\", 500), line("C:\\t\\f5\\", 700), blank}));
    EXPECT_EQ(Console.Only("out:"),
              (Lines{"统计：检查文件0个、压缩包0个，发现lpk.dll 0个，删除0个，留下0个，未能查看或处理0处。",
                     "查杀结束，共查杀0个lpk.dll。"}));
}

// Asked to stop, the scan goes no further than the archiver run under way: that run's result
// is logged, what its listing holds is still told, nothing else is started, and the run ends
// with the stop's code after a line that says so and the summary.
TEST_F(RunConsoleScanTest, AStopEndsTheScanAfterTheRunningArchiverIsLogged)
{
    Disk.AddFile("C:\\a\\x.rar");
    Disk.AddFile("C:\\a\\later\\lpk.dll", 40000);
    Disk.AddFile("C:\\b\\lpk.dll", 40000);
    Runner.Listing = "lpk.dll\r\nsub\\lpk.dll\r\n";
    Console.StopAfter = "已清理:lpk.dll";
    Console.Shared = false;
    EXPECT_EQ(Run({"C:\\a", "C:\\b"}), 130);
    EXPECT_EQ(Console.Only("out:"),
              (Lines{"发现RAR文件:C:\\a\\x.rar", "分析C:\\a\\x.rar", "发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll",
                     "发现LPK.DLL文件:sub\\lpk.dll", "查杀已中止。",
                     "统计：检查文件1个、压缩包1个，发现lpk.dll 2个，删除1个，留下1个，未能查看或处理0处。",
                     "查杀结束，共查杀1个lpk.dll。"}));
    size_t deletions = 0;
    for (const std::string& e : Events) deletions += e.rfind("run:", 0) == 0;
    EXPECT_EQ(deletions, 1u);
    EXPECT_TRUE(Disk.Has("C:\\b\\lpk.dll"));
}

// Quiet: what was found and what became of it, what failed, what was left out, the stop and
// the end; an archive's found line only for an archive another line tells of, just before
// that line, and its listing line never. The same scan without it writes every line.
TEST(QuietRun, WritesFindingsOutcomesFailuresAndTheEndOnly)
{
    const auto scan = [](bool Quiet) {
        test::EventLog events;
        test::FakeDisk disk{events};
        test::FakeRunner runner{events, disk};
        FakeConsole console;
        console.Progress = console.Shared = false;
        disk.AddLink("C:\\a\\broken", "C:\\gone");
        disk.AddFile("C:\\a\\clean.rar");
        disk.AddFile("C:\\a\\lpk.dll", 40000);
        disk.AddFile("C:\\a\\x.rar");
        disk.AddFile("C:\\a\\big.rar");
        disk.AddFile("C:\\a\\q\".rar");
        disk.AddFile("C:\\a\\skip\\lpk.dll", 40000);
        disk.AddFile("C:\\a\\last.rar");
        runner.ListingOf = [](const std::string& Command) {
            return Command.find("clean.rar") != std::string::npos || Command.find("last.rar") != std::string::npos
                       ? "readme.txt\r\n"
                       : "lpk.dll\r\n";
        };
        // The big one's entry is outside the size window: the archiver finds nothing to delete.
        runner.OnRun = [](const std::string& Command) { return Command.find("big.rar") != std::string::npos ? 10 : 0; };
        const int code = RunConsoleScan(
            {disk, runner, console, "TEMP.77.TXT", false, nullptr, nullptr, Quiet, FolderPatterns{{"*\\skip"}, true}},
            {"C:\\a"});
        EXPECT_EQ(code, NeedsAttention);
        return console.Only("out:");
    };
    const std::string tally = "统计：检查文件6个、压缩包4个，发现lpk.dll 3个，删除2个，留下1个，未能查看或处理2处。";
    EXPECT_EQ(scan(true),
              (Lines{"无法查看文件夹（原因不明）：C:\\a\\broken\\", "发现lpk.dll:C:\\a\\lpk.dll",
                     "删除：C:\\a\\lpk.dll", "发现RAR文件:C:\\a\\x.rar", "发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll",
                     "发现RAR文件:C:\\a\\big.rar", "发现LPK.DLL文件:lpk.dll", "发现RAR文件:C:\\a\\q\".rar",
                     "未能读取压缩包（压缩程序无法启动，或命令行装不下这个路径）：C:\\a\\q\".rar",
                     "已排除文件夹：C:\\a\\skip\\", tally, "查杀结束，共查杀2个lpk.dll。"}));
    EXPECT_EQ(scan(false), (Lines{"无法查看文件夹（原因不明）：C:\\a\\broken\\",
                                  "发现RAR文件:C:\\a\\clean.rar",
                                  "分析C:\\a\\clean.rar",
                                  "发现lpk.dll:C:\\a\\lpk.dll",
                                  "删除：C:\\a\\lpk.dll",
                                  "发现RAR文件:C:\\a\\x.rar",
                                  "分析C:\\a\\x.rar",
                                  "发现LPK.DLL文件:lpk.dll",
                                  "已清理:lpk.dll",
                                  "发现RAR文件:C:\\a\\big.rar",
                                  "分析C:\\a\\big.rar",
                                  "发现LPK.DLL文件:lpk.dll",
                                  "发现RAR文件:C:\\a\\q\".rar",
                                  "分析C:\\a\\q\".rar",
                                  "未能读取压缩包（压缩程序无法启动，或命令行装不下这个路径）：C:\\a\\q\".rar",
                                  "已排除文件夹：C:\\a\\skip\\",
                                  "发现RAR文件:C:\\a\\last.rar",
                                  "分析C:\\a\\last.rar",
                                  tally,
                                  "查杀结束，共查杀2个lpk.dll。"}));
}

// Quiet keeps the stop line: a run cut short says so.
TEST_F(RunConsoleScanTest, AQuietRunStillSaysItWasStopped)
{
    Disk.AddFile("C:\\a\\x.rar");
    Disk.AddFile("C:\\b\\lpk.dll", 40000);
    Runner.Listing = "lpk.dll\r\n";
    Console.StopAfter = "已清理:lpk.dll";
    Console.Shared = false;
    EXPECT_EQ(Run({"C:\\a", "C:\\b"}, false, true), 130);
    EXPECT_EQ(Console.Only("out:"),
              (Lines{"发现RAR文件:C:\\a\\x.rar", "发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll", "查杀已中止。",
                     "统计：检查文件1个、压缩包1个，发现lpk.dll 1个，删除1个，留下0个，未能查看或处理0处。",
                     "查杀结束，共查杀1个lpk.dll。"}));
}

}  // namespace
}  // namespace quenrel::cli
