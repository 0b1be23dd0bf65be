#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/Fakes.h"
#include "tests/common/LogLines.h"
#include "tests/common/SizeWindowCases.h"
#include "scan/Scanner.h"
#include "scan/Target.h"

namespace quenrel {
namespace {

using test::EventLog;
using Lines = std::vector<std::string>;

Lines Sorted(Lines L)
{
    std::sort(L.begin(), L.end());
    return L;
}

class ScanTest : public ::testing::Test {
protected:
    void Scan(const std::string& Folder) { ScanFolder(Services, State, Folder, ScanMaskText); }

    // Only the events of one kind, prefix removed.
    Lines Only(const std::string& Kind) const { return test::EventsOfKind(Events, Kind); }

    EventLog Events;
    test::FakeDisk Disk{Events};
    test::FakeWindow Window{Events};
    test::FakeRunner Runner{Events, Disk};
    int32_t CleanedCount = 0;
    ScanServices Services{Disk, Window, Runner};
    ScanState State{CleanedCount};
};

// Nothing is walked for an empty path, a file or a missing folder; all but the empty path,
// which names nothing, say why.
TEST_F(ScanTest, NothingIsWalkedForAnEmptyPathAFileOrAMissingFolder)
{
    Disk.AddFile("C:\\x\\lpk.dll", 40000);
    for (const char* folder : {"", "C:\\x\\lpk.dll", "C:\\missing"}) {
        Scan(folder);
        EXPECT_EQ(Only("list:"), Lines{}) << folder;
    }
    EXPECT_EQ(Window.Lines, (Lines{"无法查看文件夹（不是文件夹）：C:\\x\\lpk.dll",
                                   "无法查看文件夹（找不到路径或路径太长）：C:\\missing"}));
    EXPECT_TRUE(Disk.Has("C:\\x\\lpk.dll"));
}

TEST_F(ScanTest, AddsOneBackslashAndNeverASecond)
{
    Disk.AddFolder("C:\\x\\y");
    Scan("C:\\");
    Scan("C:\\x");
    Scan("C:\\x\\");
    EXPECT_EQ(Only("list:"),
              (Lines{"C:\\", "C:\\x\\", "C:\\x\\y\\", "C:\\x\\", "C:\\x\\y\\", "C:\\x\\", "C:\\x\\y\\"}));
}

TEST_F(ScanTest, WalksPreOrderInListingOrderAndChecksOnlyMatchingFiles)
{
    // The listing gives a\z.dll before b and a\c.rar after it: b's files come in between.
    Disk.AddFile("C:\\t\\a\\z.dll");
    Disk.AddFile("C:\\t\\a\\b\\in.DLL");
    Disk.AddFile("C:\\t\\a\\b\\readme.txt");
    Disk.AddFile("C:\\t\\a\\c.rar");
    Disk.AddFolder("C:\\t\\a\\old.rar");  // a folder: entered, never checked
    Disk.AddFile("C:\\t\\a\\old.rar\\x.dll");
    Disk.AddFile("C:\\t\\a\\.rar");
    Disk.AddFile("C:\\t\\a\\Data.Rar");
    Disk.AddFile("C:\\t\\a\\SETUP.DLL", 0, 0x07);  // read-only, hidden, system
    Disk.AddFile("C:\\t\\a\\x.rar.bak");
    Disk.AddFile("C:\\t\\a\\x.rarx");
    Runner.Listing = "";
    Scan("C:\\t");
    EXPECT_EQ(Only("show:"),
              (Lines{"C:\\t\\a\\z.dll", "C:\\t\\a\\b\\in.DLL", "C:\\t\\a\\c.rar", "C:\\t\\a\\old.rar\\x.dll",
                     "C:\\t\\a\\.rar", "C:\\t\\a\\Data.Rar", "C:\\t\\a\\SETUP.DLL"}));
    // Each folder's listing let go once it is walked, before the folders after it are listed.
    EXPECT_EQ(Only("unlist:"), (Lines{"C:\\t\\a\\b\\", "C:\\t\\a\\old.rar\\", "C:\\t\\a\\", "C:\\t\\"}));
    Lines order;
    for (const std::string& e : Events)
        if (e.rfind("list:", 0) == 0 || e.rfind("unlist:", 0) == 0) order.push_back(e);
    EXPECT_EQ(order,
              (Lines{"list:C:\\t\\", "list:C:\\t\\a\\", "list:C:\\t\\a\\b\\", "unlist:C:\\t\\a\\b\\",
                     "list:C:\\t\\a\\old.rar\\", "unlist:C:\\t\\a\\old.rar\\", "unlist:C:\\t\\a\\", "unlist:C:\\t\\"}));
}

// Two links back to their own folder and one to a sibling: every folder is walked once,
// whichever path reaches it first, and every copy is reported once.
TEST_F(ScanTest, EachFolderIsWalkedOnceWhateverLinksLeadToIt)
{
    Disk.AddFile("C:\\t\\lpk.dll", 40000);
    Disk.AddLink("C:\\t\\x", "C:\\t");
    Disk.AddLink("C:\\t\\y", "C:\\t");
    Disk.AddLink("C:\\t\\early", "C:\\t\\b");  // met before the folder it leads to
    Disk.AddFile("C:\\t\\a\\lpk.dll", 40000);
    Disk.AddLink("C:\\t\\a\\up", "C:\\t");
    Disk.AddFile("C:\\t\\b\\c\\lpk.dll", 40000);
    Disk.AddLink("C:\\t\\late", "C:\\t\\a");  // met after it
    Scan("C:\\t");
    const Lines listed = Only("list:");
    // t, early (= b), its c, a; the links to folders already walked are not listed.
    EXPECT_EQ(listed, (Lines{"C:\\t\\", "C:\\t\\early\\", "C:\\t\\early\\c\\", "C:\\t\\a\\"}));
    EXPECT_EQ(Window.Lines,
              (Lines{"发现lpk.dll:C:\\t\\lpk.dll", "删除：C:\\t\\lpk.dll", "发现lpk.dll:C:\\t\\early\\c\\lpk.dll",
                     "删除：C:\\t\\early\\c\\lpk.dll", "发现lpk.dll:C:\\t\\a\\lpk.dll", "删除：C:\\t\\a\\lpk.dll"}));
    EXPECT_EQ(State.Walked.Size(), 4u);

    // A new scan walks them all again.
    Events.clear();
    RunScan(Services, State, {"C:\\t"});
    EXPECT_EQ(Only("list:").size(), 4u);
}

// Folders without one matching file still give the front end its chance, once for each
// folder the walk tries to list, one that cannot be listed too; a folder walked already is
// not listed again and gives none. Nothing is shown or logged for them.
TEST_F(ScanTest, EveryFolderListedGivesTheFrontEndAChanceWithoutAMatch)
{
    Disk.AddFile("C:\\t\\a\\b\\readme.txt");
    Disk.AddFolder("C:\\t\\a\\c");
    Disk.AddLink("C:\\t\\back", "C:\\t");
    Disk.AddLink("C:\\t\\broken", "C:\\gone");
    Disk.AddFile("C:\\t\\notes.txt");
    Scan("C:\\t");
    EXPECT_EQ(Window.Listed, (Lines{"C:\\t\\", "C:\\t\\a\\", "C:\\t\\a\\b\\", "C:\\t\\a\\c\\", "C:\\t\\broken\\"}));
    EXPECT_EQ(Only("show:"), Lines{});
    EXPECT_EQ(Only("messages"), Lines{});
    EXPECT_EQ(Window.Lines, Lines{"无法查看文件夹（原因不明）：C:\\t\\broken\\"});
}

// An excluded folder is named where the walk meets it and not listed: nothing below it is
// looked at, and it is no failure. A link is excluded by the path the walk reaches it by.
TEST_F(ScanTest, AnExcludedFolderIsNamedAndNotEntered)
{
    Disk.AddFile("C:\\t\\lpk.dll", 40000);
    Disk.AddFile("C:\\t\\skip\\lpk.dll", 40000);
    Disk.AddFile("C:\\t\\skipped\\lpk.dll", 40000);
    Disk.AddFile("C:\\t\\a\\Node_Modules\\lpk.dll", 40000);
    Disk.AddFile("C:\\t\\中文\\lpk.dll", 40000);
    Disk.AddLink("C:\\t\\to-skip", "C:\\t\\skip");
    Services.ExcludedFolders = {{"C:\\T\\SKIP", "*\\node_modules\\", "C:\\t\\?文"}, true};
    RunScan(Services, State, {"C:\\t"});
    EXPECT_EQ(Only("list:"), (Lines{"C:\\t\\", "C:\\t\\skipped\\", "C:\\t\\a\\", "C:\\t\\to-skip\\"}));
    EXPECT_EQ(Window.Lines, (Lines{"发现lpk.dll:C:\\t\\lpk.dll", "删除：C:\\t\\lpk.dll", "已排除文件夹：C:\\t\\skip\\",
                                   "发现lpk.dll:C:\\t\\skipped\\lpk.dll", "删除：C:\\t\\skipped\\lpk.dll",
                                   "已排除文件夹：C:\\t\\a\\Node_Modules\\", "已排除文件夹：C:\\t\\中文\\",
                                   "发现lpk.dll:C:\\t\\to-skip\\lpk.dll", "删除：C:\\t\\to-skip\\lpk.dll",
                                   "查杀结束，共查杀3个lpk.dll。"}));
    EXPECT_EQ(State.Tally.Failures, 0u);
    EXPECT_EQ(State.Tally.Files, 3u);
    EXPECT_TRUE(Disk.Has("C:\\t\\a\\Node_Modules\\lpk.dll"));

    // Where names differ by case, so do patterns.
    Events.clear();
    Window.Lines.clear();
    Disk.AddFile("C:\\t\\skip\\lpk.dll", 40000);
    Services.ExcludedFolders = {{"C:\\T\\SKIP", "*\\node_modules"}, false};
    RunScan(Services, State, {"C:\\t"});
    EXPECT_EQ(test::LinesStartingWith(Window.Lines, "已排除文件夹："), 0u);
    EXPECT_FALSE(Disk.Has("C:\\t\\a\\Node_Modules\\lpk.dll"));
    EXPECT_FALSE(Disk.Has("C:\\t\\skip\\lpk.dll"));
}

// A folder given that is excluded is named, not walked; the folders after it are.
TEST_F(ScanTest, AnExcludedFolderGivenIsNamedAndTheOthersAreWalked)
{
    Disk.AddFile("C:\\lpk.dll", 40000);
    Disk.AddFile("D:\\lpk.dll", 40000);
    Services.ExcludedFolders = {{"C:\\"}, true};
    RunScan(Services, State, {"C:\\", "D:\\"});
    EXPECT_EQ(Only("list:"), Lines{"D:\\"});
    EXPECT_EQ(Window.Lines, (Lines{"已排除文件夹：C:\\", "发现lpk.dll:D:\\lpk.dll", "删除：D:\\lpk.dll",
                                   "查杀结束，共查杀1个lpk.dll。"}));
    EXPECT_EQ(State.Tally.Failures, 0u);
}

TEST_F(ScanTest, ShowsThenProcessesMessagesThenRunsBothChecksInOrder)
{
    Disk.AddFile("C:\\t\\lpk.dll", 40000);
    Disk.AddFile("C:\\t\\a.rar");
    Runner.Listing = "lpk.dll\r\n";
    Scan("C:\\t");
    const EventLog expected = {
        "list:C:\\t\\",
        "show:C:\\t\\lpk.dll",
        "messages",
        "log:发现lpk.dll:C:\\t\\lpk.dll",
        "attr:C:\\t\\lpk.dll",
        "remove:C:\\t\\lpk.dll",
        "log:删除：C:\\t\\lpk.dll",
        "show:C:\\t\\a.rar",
        "messages",
        "log:发现RAR文件:C:\\t\\a.rar",
        "log:分析C:\\t\\a.rar",
        "run>TEMP.TXT:rar.exe vb \"C:\\t\\a.rar\"",
        "open:TEMP.TXT",
        "close:TEMP.TXT",
        "log:发现LPK.DLL文件:lpk.dll",
        "run:rar.exe d -sm30000 -sl48000 -@ -- \"C:\\t\\a.rar\" \"lpk.dll\"",
        "open:TEMP.TXT",
        "close:TEMP.TXT",
        "log:已清理:lpk.dll",
        "unlist:C:\\t\\",
    };
    // TEMP.TXT itself lands in the fake tree; the walk has already listed it by then.
    EXPECT_EQ(Events, expected);
    EXPECT_EQ(CleanedCount, 2);
}

TEST_F(ScanTest, AScanCountsFromZeroWalksEachFolderAndEndsWithTheSummary)
{
    Disk.AddFile("C:\\a\\lpk.dll", 40000);
    Disk.AddFile("D:\\b\\lpk.dll", 40000);
    CleanedCount = 7;
    RunScan(Services, State, {"C:\\a", "C:\\gone", "D:\\b\\"});
    EXPECT_EQ(Window.Lines, (Lines{"发现lpk.dll:C:\\a\\lpk.dll", "删除：C:\\a\\lpk.dll",
                                   "无法查看文件夹（找不到路径或路径太长）：C:\\gone", "发现lpk.dll:D:\\b\\lpk.dll",
                                   "删除：D:\\b\\lpk.dll", "查杀结束，共查杀2个lpk.dll。"}));
    EXPECT_EQ(State.Tally.Failures, 1u);
    EXPECT_EQ(CleanedCount, 2);

    Window.Lines.clear();
    RunScan(Services, State, {});
    EXPECT_EQ(Window.Lines, Lines{"查杀结束，共查杀0个lpk.dll。"});
    EXPECT_EQ(SummaryLine(-5), "查杀结束，共查杀-5个lpk.dll。");
}

// Report only: every copy found as always, nothing changed, and each deletion that would have
// been made says it was not.
// Where a platform follows links only to look, nothing at or below one is changed and each
// deletion left is a line; a link that is not to a folder is named, never looked through.
TEST_F(ScanTest, LinksFollowedOnlyToLookAndLinksToFiles)
{
    Disk.LinksOnlyToLook = true;
    Disk.AddFile("C:\\o\\lpk.dll", 40000, 0x01);
    Disk.AddFile("C:\\o\\sub\\lpk.dll", 40000);
    Disk.AddFile("C:\\o\\a.rar");
    Disk.AddFile("C:\\t\\real\\lpk.dll", 40000);
    Disk.AddLink("C:\\t\\x", "C:\\o");
    Disk.AddFileLink("C:\\t\\lpk.dll");
    Disk.AddFileLink("C:\\t\\y.rar");
    Disk.AddFileLink("C:\\t\\other.dll");
    Runner.Listing = "lpk.dll\r\n";
    RunScan(Services, State, {"C:\\t"});
    EXPECT_EQ(
        Sorted(Window.Lines),
        Sorted({"发现lpk.dll:C:\\t\\x\\lpk.dll", "未删除（经由链接）：C:\\t\\x\\lpk.dll",
                "发现lpk.dll:C:\\t\\x\\sub\\lpk.dll", "未删除（经由链接）：C:\\t\\x\\sub\\lpk.dll",
                "发现RAR文件:C:\\t\\x\\a.rar", "分析C:\\t\\x\\a.rar", "发现LPK.DLL文件:lpk.dll",
                "未清理（经由链接）:lpk.dll", "链接（未跟随）：C:\\t\\lpk.dll", "链接（未跟随）：C:\\t\\y.rar",
                "发现lpk.dll:C:\\t\\real\\lpk.dll", "删除：C:\\t\\real\\lpk.dll", "查杀结束，共查杀1个lpk.dll。"}));
    EXPECT_EQ(Only("attr:"), Lines{"C:\\t\\real\\lpk.dll"});
    EXPECT_EQ(Only("remove:"), Lines{"C:\\t\\real\\lpk.dll"});
    EXPECT_EQ(Only("run:"), Lines{});
    EXPECT_EQ(Disk.Nodes["C:\\o\\lpk.dll"].Attr, 0x01u);
    EXPECT_EQ(State.Tally.Found, 5u);  // the link named like a copy is one left
    EXPECT_FALSE(State.BelowLink);
}

// An archive the archiver will not rewrite as the same file keeps its entry, and says so; a
// platform that runs children in the archive's folder gives it the archive's name there.
TEST_F(ScanTest, AnArchiveNotRewrittenAndChildrenInTheArchivesFolder)
{
    Disk.RunsInFolder = true;
    Disk.AddFile("C:\\t\\-a.rar");
    Runner.Listing = "lpk.dll\r\nx\\LPK.DLL\r\n";
    Runner.OnRun = [](const std::string& Command) { return Command.find("x\\LPK.DLL") != std::string::npos ? 0 : 14; };
    RunScan(Services, State, {"C:\\t"});
    EXPECT_EQ(Window.Lines, (Lines{"发现RAR文件:C:\\t\\-a.rar", "分析C:\\t\\-a.rar", "发现LPK.DLL文件:lpk.dll",
                                   "未清理（压缩包不能原样重写）:lpk.dll", "发现LPK.DLL文件:x\\LPK.DLL",
                                   "已清理:x\\LPK.DLL", "查杀结束，共查杀1个lpk.dll。"}));
    EXPECT_EQ(Only("run:"), (Lines{"[in C:\\t\\] rar.exe d -sm30000 -sl48000 -@ -- \".\\-a.rar\" \"lpk.dll\"",
                                   "[in C:\\t\\] rar.exe d -sm30000 -sl48000 -@ -- \".\\-a.rar\" \"x\\LPK.DLL\""}));
}

// A line and a count for each entry the archiver says its deletion removed, and for nothing
// else: one name takes its twins in other cases; another writer's change leaves the entry.
TEST_F(ScanTest, OneLineForEachEntryTheDeletionRemoved)
{
    Disk.AddFile("C:\\t\\a.rar");
    Runner.Listing = "lpk.dll\r\nLPK.DLL\r\nfrom lpk.dll\r\nx\\lpk.dll\r\n";
    Runner.DeleteOutput = [](const std::string& Command) -> std::string {
        if (Command.find("\"lpk.dll\"") != std::string::npos)
            return "\r\nDeleting from C:\\t\\a.rar\r\n\r\nDeleting lpk.dll\r\nDeleting LPK.DLL\r\n";
        if (Command.find("\"from lpk.dll\"") != std::string::npos)
            return "Deleting from C:\\t\\a.rar\r\nDeleting from lpk.dll\r\n";
        return "No files to delete\r\n";
    };
    Runner.OnRun = [](const std::string& Command) {
        if (Command.find("\"LPK.DLL\"") != std::string::npos) return 10;  // gone with its twin
        return Command.find("x\\lpk.dll") != std::string::npos ? 15 : 0;
    };
    RunScan(Services, State, {"C:\\t"});
    EXPECT_EQ(Window.Lines, (Lines{"发现RAR文件:C:\\t\\a.rar", "分析C:\\t\\a.rar", "发现LPK.DLL文件:lpk.dll",
                                   "已清理:lpk.dll", "已清理:LPK.DLL", "发现LPK.DLL文件:LPK.DLL",
                                   "发现LPK.DLL文件:from lpk.dll", "已清理:from lpk.dll", "发现LPK.DLL文件:x\\lpk.dll",
                                   "未清理（压缩包正被别的程序改动）:x\\lpk.dll", "查杀结束，共查杀3个lpk.dll。"}));
}

TEST_F(ScanTest, AReportOnlyScanChangesNothingAndSaysWhatItLeft)
{
    Disk.AddFile("C:\\t\\lpk.dll", 40000, 0x07);
    Disk.AddFile("C:\\t\\big\\lpk.dll", 90000);
    Disk.AddFile("C:\\t\\a.rar");
    Disk.AddFile("C:\\t\\x.dll");
    Runner.Listing = "lpk.dll\r\nq\"lpk.dll\r\nreadme.txt\r\n";
    Services.ReportOnly = true;
    RunScan(Services, State, {"C:\\t"});
    EXPECT_EQ(Window.Lines, (Lines{"发现lpk.dll:C:\\t\\lpk.dll", "未删除（仅报告）：C:\\t\\lpk.dll",
                                   "发现lpk.dll:C:\\t\\big\\lpk.dll", "发现RAR文件:C:\\t\\a.rar", "分析C:\\t\\a.rar",
                                   "发现LPK.DLL文件:lpk.dll", "未清理（仅报告）:lpk.dll", "发现LPK.DLL文件:q\"lpk.dll",
                                   "查杀结束，共查杀0个lpk.dll。"}));
    EXPECT_EQ(Only("attr:"), Lines{});
    EXPECT_EQ(Only("remove:"), Lines{});
    EXPECT_EQ(Only("run:"), Lines{});
    EXPECT_EQ(Disk.Nodes["C:\\t\\lpk.dll"].Attr, 0x07u);
    EXPECT_EQ(State.Tally.Files, 4u);
    EXPECT_EQ(State.Tally.Archives, 1u);
    EXPECT_EQ(State.Tally.Found, 4u);
}

TEST_F(ScanTest, AScanEndedByAnErrorWritesNoSummary)
{
    Disk.AddFile("C:\\t\\lpk.dll", 40000);
    Disk.AddFile("C:\\t\\bad.rar");
    Disk.OpenError = 2;
    EXPECT_THROW(RunScan(Services, State, {"C:\\t"}), EInOutError);
    EXPECT_EQ(Window.Lines.back(), "分析C:\\t\\bad.rar");
    EXPECT_EQ(CleanedCount, 1);
}

TEST_F(ScanTest, AnErrorOfACheckUnwindsEveryLevelAndReleasesItsListing)
{
    Disk.AddFile("C:\\t\\a\\b\\bad.rar");
    Disk.AddFile("C:\\t\\a\\b\\later.dll");
    Disk.AddFile("C:\\t\\a\\after.dll");
    Disk.OpenError = 5;
    try {
        Scan("C:\\t");
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 5u);
    }
    // Deepest first, as a platform that reaches a folder relative to the one above needs.
    EXPECT_EQ(Only("unlist:"), (Lines{"C:\\t\\a\\b\\", "C:\\t\\a\\", "C:\\t\\"}));
    EXPECT_EQ(Only("show:"), Lines{"C:\\t\\a\\b\\bad.rar"});
}

TEST_F(ScanTest, LooseFileIsDeletedOnlyStrictlyInsideTheSizeWindow)
{
    for (const test::SizeCase& c : test::SizeWindowCases()) {
        SCOPED_TRACE(c.Size);
        Events.clear();
        Window.Lines.clear();
        CleanedCount = 0;
        Disk.AddFile("C:\\x\\lpk.dll", c.Size, 0x27);
        CheckLooseFile(Services, State, "C:\\x\\lpk.dll", c.Size);
        Lines expected{"发现lpk.dll:C:\\x\\lpk.dll"};
        if (c.Deleted) expected.push_back("删除：C:\\x\\lpk.dll");
        EXPECT_EQ(Window.Lines, expected);
        EXPECT_EQ(CleanedCount, c.Deleted ? 1 : 0);
        EXPECT_EQ(Disk.Has("C:\\x\\lpk.dll"), !c.Deleted);
        if (!c.Deleted) {
            EXPECT_EQ(Disk.Nodes["C:\\x\\lpk.dll"].Attr, 0u);
        }
        EXPECT_EQ(Only("attr:"), Lines{"C:\\x\\lpk.dll"});
    }
}

TEST_F(ScanTest, LooseFileNameTestAndRefusals)
{
    Disk.AddFile("C:\\x\\mylpk.dll", 40000);
    Disk.AddFile("C:\\x\\lpk.dl", 40000);
    Disk.AddFile("C:\\x\\held\\lpk.dll", 40000);
    Disk.Undeletable["C:\\x\\held\\lpk.dll"] = true;
    Disk.AddFile("C:\\x\\q\"lpk.dll", 40000);
    CheckLooseFile(Services, State, "C:\\x\\mylpk.dll", 40000);
    CheckLooseFile(Services, State, "C:\\x\\lpk.dl", 40000);
    CheckLooseFile(Services, State, "C:\\x\\held\\lpk.dll", 40000);
    CheckLooseFile(Services, State, "C:\\x\\q\"lpk.dll", 40000);
    EXPECT_EQ(Window.Lines,
              (Lines{"发现lpk.dll:C:\\x\\mylpk.dll", "删除：C:\\x\\mylpk.dll", "发现lpk.dll:C:\\x\\held\\lpk.dll",
                     "未能删除（拒绝访问）：C:\\x\\held\\lpk.dll", "发现lpk.dll:C:\\x\\q\"lpk.dll"}));
    EXPECT_EQ(State.Tally.Failures, 1u);
    EXPECT_EQ(CleanedCount, 1);
    EXPECT_TRUE(Disk.Has("C:\\x\\lpk.dl"));
    EXPECT_TRUE(Disk.Has("C:\\x\\held\\lpk.dll"));
    EXPECT_EQ(Only("remove:"), (Lines{"C:\\x\\mylpk.dll", "C:\\x\\held\\lpk.dll"}));
    // Refused for deletion, still cleared: it can then be removed by hand.
    EXPECT_EQ(Only("attr:"), (Lines{"C:\\x\\mylpk.dll", "C:\\x\\held\\lpk.dll", "C:\\x\\q\"lpk.dll"}));
}

TEST_F(ScanTest, ArchiveEntriesAreReportedAndDeletedInListingOrder)
{
    Runner.Listing = "readme.txt\r\nsys\\lpk.dll\r\nLPK.DLL\r\nmylpk.dll\nnotlpk.dll.txt\nq\"lpk.dll\nfails\\lpk.dll";
    Runner.OnRun = [](const std::string& cmd) { return cmd.find("fails") != std::string::npos ? 10 : 0; };
    CheckArchive(Services, State, "D:\\share\\Backup.RAR");
    EXPECT_EQ(Window.Lines,
              (Lines{"发现RAR文件:D:\\share\\Backup.RAR", "分析D:\\share\\Backup.RAR", "发现LPK.DLL文件:sys\\lpk.dll",
                     "已清理:sys\\lpk.dll", "发现LPK.DLL文件:LPK.DLL", "已清理:LPK.DLL", "发现LPK.DLL文件:mylpk.dll",
                     "已清理:mylpk.dll", "发现LPK.DLL文件:q\"lpk.dll", "发现LPK.DLL文件:fails\\lpk.dll"}));
    EXPECT_EQ(Only("run:"), (Lines{"rar.exe d -sm30000 -sl48000 -@ -- \"D:\\share\\Backup.RAR\" \"sys\\lpk.dll\"",
                                   "rar.exe d -sm30000 -sl48000 -@ -- \"D:\\share\\Backup.RAR\" \"LPK.DLL\"",
                                   "rar.exe d -sm30000 -sl48000 -@ -- \"D:\\share\\Backup.RAR\" \"mylpk.dll\"",
                                   "rar.exe d -sm30000 -sl48000 -@ -- \"D:\\share\\Backup.RAR\" \"fails\\lpk.dll\""}));
    EXPECT_EQ(CleanedCount, 3);
    // Each deletion's output goes into the listing file again: the runner could not write it
    // (error 32, the scan ended) were the listing still open then. The listing and the output
    // of the three deletions that ran are read and closed.
    EXPECT_TRUE(Disk.ClosedCleanly);
    EXPECT_EQ(Only("close:"), Lines(4, "TEMP.TXT"));
}

// Names an attacker can plant in an archive. Each must delete its own entry or nothing: a name
// the command line cannot carry, a folder with files below it, or a mask that reaches other
// entries is reported and kept; every line is shown whole, with its control characters visible.
TEST_F(ScanTest, HostileArchivedNamesDeleteOnlyThemselves)
{
    struct Case {
        const char* Name;
        std::string Listing;
        Lines Found;    // entries with a found line, as the log shows them
        Lines Deleted;  // entries passed to the deletion command
    };
    const std::string nul("\0", 1);
    const Case cases[] = {
        {"NUL before the ending", "*" + nul + "lpk.dll\r\nthesis.docx\r\nphoto.jpg\r\n", {"*<00>lpk.dll"}, {}},
        {"NUL after a real name", "thesis.docx" + nul + "lpk.dll\r\nthesis.docx\r\n", {"thesis.docx<00>lpk.dll"}, {}},
        {"control characters",
         "a\x01lpk.dll\r\nb\x7Flpk.dll\r\n\x1Blpk.dll\r\nc\rlpk.dll\r\n",
         {"a<01>lpk.dll", "b<7F>lpk.dll", "<1B>lpk.dll", "clpk.dll"},
         {"clpk.dll"}},
        {"0x1A first hides nothing",
         "\x1A\r\nlpk.dll\r\nsys\\lpk.dll\r\n",
         {"lpk.dll", "sys\\lpk.dll"},
         {"lpk.dll", "sys\\lpk.dll"}},
        {"folder named lpk.dll", "lpk.dll\r\nlpk.dll\\report.doc\r\n", {"lpk.dll"}, {}},
        {"folder in another case and with /",
         "docs\\old_lpk.dll\r\nDOCS/OLD_LPK.DLL/thesis.docx\r\n",
         {"docs\\old_lpk.dll"},
         {}},
        {"folder listed after its files", "x\\lpk.dll\\a.txt\r\nx\\lpk.dll\r\nx\\lpk.dll2\r\n", {"x\\lpk.dll"}, {}},
        {"sibling that only starts alike", "lpk.dll\r\nlpk.dll.bak\r\nlpk.dll2\\a\r\n", {"lpk.dll"}, {"lpk.dll"}},
        {"mask that reaches another entry", "??lpk.dll\r\nxylpk.dll\r\n", {"??lpk.dll", "xylpk.dll"}, {"xylpk.dll"}},
        {"mask reaching a deeper entry",
         "*lpk.dll\r\nsys\\mylpk.dll\r\n",
         {"*lpk.dll", "sys\\mylpk.dll"},
         {"sys\\mylpk.dll"}},
        {"mask reaching only itself", "?lpk.dll\r\nreadme.txt\r\n", {"?lpk.dll"}, {"?lpk.dll"}},
        {"mask reaching a folder's contents", "?lpk.dll\r\nxlpk.dll\\report.doc\r\n", {"?lpk.dll"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Events.clear();
        Window.Lines.clear();
        Runner.Listing = c.Listing;
        CheckArchive(Services, State, "C:\\x\\a.rar");
        Lines expected{"发现RAR文件:C:\\x\\a.rar", "分析C:\\x\\a.rar"};
        Lines commands;
        for (const std::string& found : c.Found) {
            expected.push_back("发现LPK.DLL文件:" + found);
            if (std::find(c.Deleted.begin(), c.Deleted.end(), found) == c.Deleted.end()) continue;
            expected.push_back("已清理:" + found);
            commands.push_back("rar.exe d -sm30000 -sl48000 -@ -- \"C:\\x\\a.rar\" \"" + found + "\"");
        }
        EXPECT_EQ(Window.Lines, expected);
        EXPECT_EQ(Only("run:"), commands);
    }
}

// The listing is read to its end and closed before the archiver is asked to delete anything,
// so an error reading it leaves the archive untouched.
TEST_F(ScanTest, TheListingIsClosedBeforeTheFirstDeletion)
{
    Runner.Listing = "lpk.dll\r\n";
    CheckArchive(Services, State, "C:\\x\\a.rar");
    const auto close = std::find(Events.begin(), Events.end(), "close:TEMP.TXT");
    const auto run =
        std::find_if(Events.begin(), Events.end(), [](const std::string& e) { return e.rfind("run:", 0) == 0; });
    ASSERT_NE(close, Events.end());
    ASSERT_NE(run, Events.end());
    EXPECT_LT(close, run);
}

TEST_F(ScanTest, ArchiveTestAndQuotedArchivePath)
{
    CheckArchive(Services, State, "C:\\x\\scar.dll");
    CheckArchive(Services, State, "C:\\x\\a\"b.rar");
    EXPECT_EQ(Window.Lines, (Lines{"发现RAR文件:C:\\x\\a\"b.rar", "分析C:\\x\\a\"b.rar",
                                   "未能读取压缩包（压缩程序无法启动，或命令行装不下这个路径）：C:\\x\\a\"b.rar"}));
    EXPECT_EQ(Only("run"), Lines{});
    EXPECT_EQ(Only("open:"), Lines{});
}

TEST_F(ScanTest, EmptyListingGivesOnlyTheTwoLines)
{
    Runner.Listing = "";
    CheckArchive(Services, State, "C:\\x\\a.rar");
    EXPECT_EQ(Window.Lines.size(), 2u);
    EXPECT_EQ(Only("run:"), Lines{});
}

TEST_F(ScanTest, ListingFileFailuresRaiseWithTheirCodeAndCloseTheFile)
{
    Runner.OutputFileError = 32;  // TEMP.TXT held by another process
    try {
        CheckArchive(Services, State, "C:\\x\\a.rar");
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 32u);
    }
    EXPECT_EQ(Only("open:"), Lines{});

    Runner.OutputFileError = 0;
    Disk.OpenError = 2;
    try {
        CheckArchive(Services, State, "C:\\x\\a.rar");
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()), "File not found");
    }
    EXPECT_EQ(Window.Lines.size(), 4u);  // the two lines of each archive, nothing after

    // A read that fails partway leaves the archive alone: nothing is deleted on half a listing.
    Disk.OpenError = 0;
    Disk.ReadError = 5;
    Disk.ReadErrorAt = 9;
    Runner.Listing = "a.txt\r\nlpk.dll\r\nb\\lpk.dll\r\n";
    Events.clear();
    Window.Lines.clear();
    try {
        CheckArchive(Services, State, "C:\\x\\a.rar");
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 5u);
    }
    EXPECT_EQ(Only("run:"), Lines{});
    EXPECT_EQ(Window.Lines.size(), 2u);

    // The file a failed read left is let go with the error: the next archive is listed into it
    // and cleaned (the runner cannot write a listing file still open).
    Disk.ReadError = 0;
    Window.Lines.clear();
    CheckArchive(Services, State, "C:\\x\\b.rar");
    EXPECT_EQ(Window.Lines, (Lines{"发现RAR文件:C:\\x\\b.rar", "分析C:\\x\\b.rar", "发现LPK.DLL文件:lpk.dll",
                                   "已清理:lpk.dll", "发现LPK.DLL文件:b\\lpk.dll", "已清理:b\\lpk.dll"}));
}

// A front end that shows events its own way learns from each what the log line tells and
// more: an entry's archive, a copy's size.
TEST_F(ScanTest, EventsNameAnEntrysArchiveAndACopysSize)
{
    Disk.AddFile("C:\\x\\lpk.dll", 40000);
    Disk.AddFile("C:\\x\\big\\lpk.dll", 50000);
    Disk.AddFile("C:\\x\\a.rar");
    Runner.Listing = "lpk.dll\r\nsub\\lpk.dll\r\n";
    Runner.OnRun = [](const std::string& cmd) { return cmd.find("sub") != std::string::npos ? 3 : 0; };
    Scan("C:\\x");
    Lines events;
    for (const ScanEvent& e : Window.Reported) {
        std::string event = std::to_string(static_cast<int>(e.Kind)) + " " + e.Subject + " in [" + e.ArchivePath + "]";
        if (e.SizeKnown) event += " size " + std::to_string(e.Size);
        events.push_back(event);
    }
    const auto kind = [](EventKind K) { return std::to_string(static_cast<int>(K)) + " "; };
    EXPECT_EQ(events, (Lines{kind(EventKind::CopyFound) + "C:\\x\\lpk.dll in [] size 40000",
                             kind(EventKind::CopyDeleted) + "C:\\x\\lpk.dll in [] size 40000",
                             kind(EventKind::CopyFound) + "C:\\x\\big\\lpk.dll in [] size 50000",
                             kind(EventKind::CopyLeft) + "C:\\x\\big\\lpk.dll in [] size 50000",
                             kind(EventKind::ArchiveFound) + "C:\\x\\a.rar in []",
                             kind(EventKind::EntryFound) + "lpk.dll in [C:\\x\\a.rar]",
                             kind(EventKind::EntryCleaned) + "lpk.dll in [C:\\x\\a.rar]",
                             kind(EventKind::EntryFound) + "sub\\lpk.dll in [C:\\x\\a.rar]",
                             kind(EventKind::EntryLeft) + "sub\\lpk.dll in [C:\\x\\a.rar]"}));
    ASSERT_FALSE(Window.Reported.empty());
    EXPECT_EQ(Window.Reported.back().Code, 3);
}

}  // namespace
}  // namespace quenrel
