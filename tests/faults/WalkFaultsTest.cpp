// Folders that vanish or turn unreadable while the walk is under way: the walk goes on with
// what is still there and reports no deletion that did not happen.
#include <gtest/gtest.h>

#include <functional>

#include "tests/faults/FaultFiles.h"
#include "win32/Unicode.h"

namespace quenrel {
namespace {

using test::CountLines;
using test::CountPrefix;
using test::Lines;

// Listings of anything below Refused fail, as an access-denied folder's do; its attributes
// stay readable.
class RefusingDisk : public Win32Disk {
public:
    std::unique_ptr<IDirListing> List(const std::string& Folder) override
    {
        if (!Refused.empty() && Folder.rfind(Refused, 0) == 0) return nullptr;
        return Win32Disk::List(Folder);
    }
    std::string Refused;
};

// Runs the fault once, in the message processing after the first file shown below Trigger:
// the moment the real window lets other things happen during a scan.
class FaultWindow : public test::RecordingWindow {
public:
    void ProcessMessages() override
    {
        RecordingWindow::ProcessMessages();
        if (!Fired && !Shown.empty() && Shown.back().rfind(Trigger + "\\", 0) == 0) {
            Fired = true;
            Fault();
        }
    }
    std::string Trigger;
    std::function<void()> Fault;
    bool Fired = false;
};

class NoArchiveRunner : public ICommandRunner {
public:
    int32_t Run(const Command&) override { return -1; }
    int32_t RunToFile(const Command&, const std::string&, uint32_t& OutputError) override
    {
        OutputError = 0;
        return -1;
    }
};

enum class Fault {
    Removed,
    Renamed,
    ReplacedByFile,
    Unreadable
};

struct Case {
    const char* Name;
    Fault Kind;
    bool CurrentFolder;  // the folder being walked, else a sibling not yet reached
};

class WalkFaults : public ::testing::TestWithParam<Case> {};

TEST_P(WalkFaults, TheWalkGoesOnAndReportsOnlyRealDeletions)
{
    const Case& c = GetParam();
    test::ScanFixture scan;
    const std::string root = scan.Root();
    for (const char* name : {"a", "b", "c"}) {
        const std::string folder = root + "\\" + name;
        test::MakeFile(folder + "\\lpk.dll", 40000);
        test::MakeFile(folder + "\\x.dll", 1);
        test::MakeFile(folder + "\\sub\\y.dll", 1);
    }
    const Lines folders = test::SubfoldersInListingOrder(root);
    ASSERT_EQ(folders.size(), 3u);
    const std::string trigger = folders[0];
    const std::string victim = c.CurrentFolder ? folders[0] : folders[2];
    const std::string renamed = root + "\\renamed";
    const Lines before = test::MatchingFilesInWalkOrder(root);

    RefusingDisk disk;
    FaultWindow window;
    NoArchiveRunner runner;
    window.Trigger = trigger;
    window.Fault = [&] {
        switch (c.Kind) {
        case Fault::Removed: test::RemoveTree(victim); break;
        case Fault::Renamed: ASSERT_TRUE(MoveFileW(Widen(victim).c_str(), Widen(renamed).c_str())); break;
        case Fault::ReplacedByFile:
            test::RemoveTree(victim);
            test::MakeFile(victim, 1);
            break;
        case Fault::Unreadable: disk.Refused = victim + "\\"; break;
        }
    };
    const ScanServices services{disk, window, runner};
    ScanState state{scan.CleanedCount};
    ScanFolder(services, state, root, ScanMaskText);
    ASSERT_TRUE(window.Fired);

    // Every file outside the victim was walked once, in order, and each lpk.dll there deleted.
    auto inside = [](const std::string& Path, const std::string& Folder) { return Path.rfind(Folder + "\\", 0) == 0; };
    Lines expected, shown;
    for (const std::string& path : before)
        if (!inside(path, victim)) expected.push_back(path);
    for (const std::string& path : window.Shown)
        if (!inside(path, victim) && !inside(path, renamed)) shown.push_back(path);
    EXPECT_EQ(shown, expected);
    for (const std::string& folder : folders) {
        if (folder == victim) continue;
        EXPECT_EQ(CountLines(window.Lines, "删除：" + folder + "\\lpk.dll"), 1u) << folder;
        EXPECT_FALSE(test::FileExists(folder + "\\lpk.dll")) << folder;
    }

    // Of the victim, at most what its own listing had already handed out, each once; a
    // vanished folder's files are never reported deleted.
    for (const std::string& path : window.Shown) {
        EXPECT_EQ(CountLines(window.Shown, path), 1u) << path;
        if (inside(path, victim) || inside(path, renamed)) {
            EXPECT_TRUE(c.CurrentFolder) << path;
            EXPECT_EQ(path.find("\\sub\\"), std::string::npos) << path;
        }
    }
    EXPECT_EQ(CountPrefix(window.Lines, "删除："), 2u);
    EXPECT_EQ(scan.CleanedCount, 2);
    if (c.Kind == Fault::Unreadable) {
        EXPECT_TRUE(test::FileExists(victim + "\\lpk.dll"));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, WalkFaults,
                         ::testing::Values(Case{"SiblingRemoved", Fault::Removed, false},
                                           Case{"SiblingRenamed", Fault::Renamed, false},
                                           Case{"SiblingReplacedByAFile", Fault::ReplacedByFile, false},
                                           Case{"SiblingUnreadable", Fault::Unreadable, false},
                                           // The folder being listed cannot be renamed: the platform refuses while
                                           // its listing is open.
                                           Case{"CurrentFolderRemoved", Fault::Removed, true}),
                         [](const ::testing::TestParamInfo<Case>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace quenrel
