// --quarantine in the core: copies moved by the disk's port, entries kept by the archiver in
// an archive of their own, and the quarantine folder never scanned.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/InProcessScan.h"

namespace quenrel {
namespace {

using Lines = std::vector<std::string>;
using test::EntryNames;
using test::MakeRar;

// An entry's blocks (its header, data and service blocks) as the archive holds them.
std::string BlocksOf(const std::string& Bytes, const std::string& Name)
{
    rar::MemorySource source(Bytes.data(), Bytes.size());
    const rar::ReadResult read = rar::ReadArchive(source);
    for (const rar::Entry& entry : read.Arc.Entries) {
        if (entry.Name != Name) continue;
        std::string blocks;
        std::vector<size_t> indexes{entry.BlockIndex};
        indexes.insert(indexes.end(), entry.Children.begin(), entry.Children.end());
        for (size_t i : indexes) {
            const rar::Block& b = read.Arc.Blocks[i];
            blocks += Bytes.substr(static_cast<size_t>(b.Offset), static_cast<size_t>(b.End() - b.Offset));
        }
        return blocks;
    }
    return {};
}

rar::Format FormatOf(const std::string& Bytes)
{
    rar::MemorySource source(Bytes.data(), Bytes.size());
    return rar::ReadArchive(source).Arc.Kind;
}

class QuarantineTest : public test::InProcessScan {
protected:
    QuarantineTest()
    {
        Disk.AddFolder("C:\\q");
        Services.QuarantineFolder = "C:\\q\\";
    }
    std::vector<ScanEvent> Reported(EventKind Kind) const
    {
        std::vector<ScanEvent> out;
        for (const ScanEvent& e : Window.Reported)
            if (e.Kind == Kind) out.push_back(e);
        return out;
    }
};

// A copy inside the size window is moved, under a number no file in the folder has with
// either ending, and never removed; one outside stays where it is, and a move that fails
// leaves the copy and is a failure.
TEST_F(QuarantineTest, CopiesAreMovedUnderNewNumbersAndNeverRemoved)
{
    Disk.AddFile("C:\\q\\000001-lpk.dll", 5);
    Disk.AddFile("C:\\q\\000002.rar", 5);
    Disk.AddFile("C:\\t\\lpk.dll", 40000);
    Disk.Nodes["C:\\t\\lpk.dll"].Content = "planted";
    Disk.AddFile("C:\\t\\big\\lpk.dll", 50000);
    Disk.AddFile("C:\\t\\held\\lpk.dll", 40000);
    Disk.Undeletable["C:\\t\\held\\lpk.dll"] = true;
    Disk.AddFile("C:\\t\\b\\LPK.DLL", 40000);
    RunScan(Services, State, {"C:\\t\\"});
    EXPECT_EQ(Window.Lines,
              (Lines{"发现lpk.dll:C:\\t\\lpk.dll", "隔离：C:\\t\\lpk.dll", "发现lpk.dll:C:\\t\\big\\lpk.dll",
                     "发现lpk.dll:C:\\t\\held\\lpk.dll", "未能隔离（拒绝访问）：C:\\t\\held\\lpk.dll",
                     "发现lpk.dll:C:\\t\\b\\LPK.DLL", "隔离：C:\\t\\b\\LPK.DLL", "查杀结束，共查杀2个lpk.dll。"}));
    EXPECT_EQ(Only("quarantine:"),
              (Lines{"C:\\t\\lpk.dll>C:\\q\\000003-lpk.dll", "C:\\t\\held\\lpk.dll>C:\\q\\000004-lpk.dll",
                     "C:\\t\\b\\LPK.DLL>C:\\q\\000005-lpk.dll"}));
    EXPECT_EQ(Only("remove:"), Lines{});
    EXPECT_EQ(Disk.Nodes["C:\\q\\000003-lpk.dll"].Content, "planted");
    EXPECT_FALSE(Disk.Has("C:\\t\\lpk.dll"));
    EXPECT_TRUE(Disk.Has("C:\\t\\big\\lpk.dll"));
    EXPECT_TRUE(Disk.Has("C:\\t\\held\\lpk.dll"));
    EXPECT_EQ(CleanedCount, 2);
    EXPECT_EQ(State.Tally.Failures, 1u);
    // The events say where each went, for the manifest.
    const std::vector<ScanEvent> deleted = Reported(EventKind::CopyDeleted);
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_EQ(deleted[0].QuarantinedAs, "C:\\q\\000003-lpk.dll");
    EXPECT_EQ(deleted[0].Size, 40000u);
    EXPECT_EQ(deleted[1].QuarantinedAs, "C:\\q\\000005-lpk.dll");
}

// The quarantine folder is never walked, whether the walk meets it by its path or through a
// link to it (known by its identity); a scan of it alone looks at nothing.
TEST_F(QuarantineTest, TheQuarantineFolderIsNeverScanned)
{
    struct Case {
        const char* What;
        std::string Folder;  // the quarantine folder
        std::string Link;    // a link to it in the scanned tree, when not empty
        std::string Scanned;
        Lines Expected;
    };
    const std::vector<Case> cases = {
        {"below the scanned folder",
         "C:\\t\\Q\\",
         "",
         "C:\\t\\",
         {"已排除文件夹（隔离文件夹）：C:\\t\\Q\\", "发现lpk.dll:C:\\t\\lpk.dll", "隔离：C:\\t\\lpk.dll"}},
        {"reached through a link",
         "C:\\t\\Q\\",
         "C:\\t\\zlink",
         "C:\\t\\",
         {"已排除文件夹（隔离文件夹）：C:\\t\\Q\\", "发现lpk.dll:C:\\t\\lpk.dll", "隔离：C:\\t\\lpk.dll",
          "已排除文件夹（隔离文件夹）：C:\\t\\zlink\\"}},
        {"the folder scanned itself", "C:\\t\\Q\\", "", "C:\\t\\Q\\", {"已排除文件夹（隔离文件夹）：C:\\t\\Q\\"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Events.clear();
        Window.Lines.clear();
        Disk.Nodes.clear();
        Disk.AddFile("C:\\t\\Q\\000001-lpk.dll", 40000);
        Disk.AddFile("C:\\t\\lpk.dll", 40000);
        if (!c.Link.empty()) Disk.AddLink(c.Link, "C:\\t\\Q");
        Services.QuarantineFolder = c.Folder;
        State.QuarantineNext = 1;
        RunScan(Services, State, {c.Scanned});
        Lines expected = c.Expected;
        expected.push_back(SummaryLine(c.Scanned == "C:\\t\\" ? 1 : 0));
        EXPECT_EQ(Window.Lines, expected);
        EXPECT_TRUE(Disk.Has("C:\\t\\Q\\000001-lpk.dll"));
        EXPECT_EQ(Only("list:C:\\t\\Q"), Lines{});
        EXPECT_EQ(State.Tally.Failures, 0u);
    }
}

// Each deletion of an archive keeps what it removes in a new archive of the source's format:
// the entry's blocks exactly as the source held them, and nothing else of it.
TEST_F(QuarantineTest, EntriesAreKeptAsStoredInAnArchiveOfTheirOwn)
{
    for (rar::Format kind : {rar::Format::Rar4, rar::Format::Rar5}) {
        SCOPED_TRACE(kind == rar::Format::Rar4 ? "RAR 4" : "RAR 5");
        Events.clear();
        Window.Lines.clear();
        Disk.Nodes.clear();
        Disk.AddFolder("C:\\q");
        State.QuarantineNext = 1;
        CleanedCount = 0;
        const std::string path = "C:\\t\\a.rar";
        const std::string source = MakeRar({{"readme.txt", 10, false, 'r'},
                                            {"a\\lpk.dll", 40000, false, 'a'},
                                            {"big\\lpk.dll", 60000, false, 'b'},
                                            {"b\\LPK.DLL", 31000, false, 'c'}},
                                           kind);
        Put(path, source);
        CheckArchive(Services, State, path);
        EXPECT_EQ(Window.Lines, (Lines{"发现RAR文件:C:\\t\\a.rar", "分析C:\\t\\a.rar", "发现LPK.DLL文件:a\\lpk.dll",
                                       "已隔离:a\\lpk.dll", "发现LPK.DLL文件:big\\lpk.dll",
                                       "发现LPK.DLL文件:b\\LPK.DLL", "已隔离:b\\LPK.DLL"}));
        EXPECT_EQ(Only("run:"), (Lines{"rar.exe d -sm30000 -sl48000 -@ -qaC:\\q\\000001.rar -- \"C:\\t\\a.rar\" "
                                       "\"a\\lpk.dll\" \"b\\LPK.DLL\""}));
        const std::string kept = Disk.Nodes["C:\\q\\000001.rar"].Content;
        EXPECT_EQ(EntryNames(kept), (Lines{"a\\lpk.dll", "b\\LPK.DLL"}));
        EXPECT_EQ(FormatOf(kept), kind);
        for (const char* name : {"a\\lpk.dll", "b\\LPK.DLL"}) {
            EXPECT_FALSE(BlocksOf(source, name).empty());
            EXPECT_EQ(BlocksOf(kept, name), BlocksOf(source, name)) << name;
        }
        EXPECT_EQ(EntryNames(Disk.Nodes[path].Content), (Lines{"readme.txt", "big\\lpk.dll"}));
        EXPECT_EQ(CleanedCount, 2);
        EXPECT_EQ(State.Tally.Failures, 0u);
        for (const ScanEvent& e : Reported(EventKind::EntryCleaned)) EXPECT_EQ(e.QuarantinedAs, "C:\\q\\000001.rar");
    }
}

// An entry is quarantined only where the quarantine archive, read back, holds it: an archiver
// that deleted without keeping it (one that knows no -qa but took the command all the same)
// is a failure, and one that refuses the switch leaves the archive as it was.
TEST_F(QuarantineTest, AnEntryNotInTheQuarantineArchiveIsNotCalledQuarantined)
{
    const std::string path = "C:\\t\\a.rar";
    const std::string source = MakeRar({{"readme.txt", 10}, {"lpk.dll", 40000}});

    Put(path, source);
    Archiver.IgnoreQuarantine = true;
    CheckArchive(Services, State, path);
    EXPECT_EQ(Window.Lines, (Lines{"发现RAR文件:C:\\t\\a.rar", "分析C:\\t\\a.rar", "发现LPK.DLL文件:lpk.dll",
                                   "已清理（未能隔离）:lpk.dll"}));
    EXPECT_EQ(State.Tally.Failures, 1u);
    EXPECT_EQ(CleanedCount, 1);

    Window.Lines.clear();
    Put(path, source);
    Archiver.IgnoreQuarantine = false;
    Archiver.Pretend = true;
    Archiver.ExitCode = 7;  // a command line error: the real archiver's answer to a switch it lacks
    CheckArchive(Services, State, path);
    EXPECT_EQ(Window.Lines, (Lines{"发现RAR文件:C:\\t\\a.rar", "分析C:\\t\\a.rar", "发现LPK.DLL文件:lpk.dll",
                                   "未清理（压缩程序退出码 7）:lpk.dll"}));
    EXPECT_EQ(Disk.Nodes[path].Content, source);
}

// With the archiver's own listing, one deletion an entry, each with a quarantine archive.
TEST_F(QuarantineTest, TheArchiversListingQuarantinesTooOneArchiveAnEntry)
{
    test::FakeRunner runner{Events, Disk};
    ScanServices services{Disk, Window, runner};
    ScanState state{CleanedCount};
    services.QuarantineFolder = "C:\\q\\";
    runner.Listing = "a\\lpk.dll\r\nb\\lpk.dll\r\n";
    Disk.AddFile("C:\\t\\a.rar", 10);
    CheckArchive(services, state, "C:\\t\\a.rar");
    EXPECT_EQ(Only("run:"),
              (Lines{"rar.exe d -sm30000 -sl48000 -@ -qaC:\\q\\000001.rar -- \"C:\\t\\a.rar\" \"a\\lpk.dll\"",
                     "rar.exe d -sm30000 -sl48000 -@ -qaC:\\q\\000002.rar -- \"C:\\t\\a.rar\" \"b\\lpk.dll\""}));
    EXPECT_EQ(Window.Lines, (Lines{"发现RAR文件:C:\\t\\a.rar", "分析C:\\t\\a.rar", "发现LPK.DLL文件:a\\lpk.dll",
                                   "已隔离:a\\lpk.dll", "发现LPK.DLL文件:b\\lpk.dll", "已隔离:b\\lpk.dll"}));
}

}  // namespace
}  // namespace quenrel
