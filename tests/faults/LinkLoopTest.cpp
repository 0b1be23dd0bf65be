// A folder link that loops back to an ancestor: the walk follows it only as far as the path
// limit lets it, ends, and deletes and reports each planted copy once.
#include <gtest/gtest.h>

#include <set>

#include "CommandRunner.h"
#include "FaultFiles.h"
#include "Handles.h"
#include "Unicode.h"

namespace quenrel {
namespace {

using test::CountPrefix;
using test::HostPath;
using test::OnWine;
using test::RunOnHost;
using test::WaitFor;

bool IsFolder(const std::string& Path)
{
    const DWORD attr = GetFileAttributesW(Widen(Path).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Wine's CreateSymbolicLinkW reports success and makes nothing: there the host makes the link.
bool MakeLoop(const std::string& Link)
{
    if (OnWine()) {
        const std::string parent = HostPath(Link.substr(0, Link.rfind('\\')));
        if (parent.empty() || !RunOnHost("Z:\\bin\\ln -s .. \"" + parent + "/" + Link.substr(Link.rfind('\\') + 1) + "\""))
            return false;
        return WaitFor([&] { return IsFolder(Link); });
    }
    const std::string target = Link.substr(0, Link.rfind('\\'));
    return CreateSymbolicLinkW(Widen(Link).c_str(), Widen(target.substr(0, target.rfind('\\'))).c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* allow unprivileged */) &&
           IsFolder(Link);
}

// Removed before the test folder goes, whose removal would otherwise walk into it.
void RemoveLoop(const std::string& Link)
{
    const std::wstring wide = Widen(Link);
    if (RemoveDirectoryW(wide.c_str()) || DeleteFileW(wide.c_str())) return;
    if (OnWine() && RunOnHost("Z:\\bin\\rm -f \"" + HostPath(Link) + "\""))
        WaitFor([&] { return GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

class LinkLoop : public ::testing::Test {
protected:
    void TearDown() override { RemoveLoop(Loop); }
    test::ScanFixture Scan;
    std::string Root = Scan.Root();
    std::string Loop = Root + "\\a\\loop";
};

TEST_F(LinkLoop, TheWalkEndsAndEachCopyIsDeletedAndReportedOnce)
{
    test::MakeFile(Root + "\\lpk.dll", 40000);
    test::MakeFile(Root + "\\x.dll", 1);
    test::MakeFile(Root + "\\a\\b.dll", 1);
    // An archive holding a planted copy, made by the archiver itself.
    test::MakeFile(Scan.Folder / "stage\\lpk.dll", 40000);
    test::MakeFile(Scan.Folder / "stage\\readme.txt", 10);
    ASSERT_EQ(RunCommandWait("\"" + test::ExeFolder() + "\\rar.exe\" a \"" + Root + "\\arc.rar\" stage\\lpk.dll stage\\readme.txt", 0), 0);
    ASSERT_TRUE(MakeLoop(Loop));
    ASSERT_TRUE(test::FileExists(Root + "\\a\\loop\\a\\loop\\lpk.dll"));

    Win32Disk disk;
    test::RecordingWindow window;
    CommandRunner runner;
    ScanFolder(ScanContext{disk, window, runner, Scan.CleanedCount}, Root, ScanMaskText);

    // Through the loop, each level is seven characters longer, so the path limit ends it.
    EXPECT_GT(window.Shown.size(), 4u);
    EXPECT_LT(window.Shown.size(), 4u * (MAX_PATH / 7));
    EXPECT_EQ(std::set<std::string>(window.Shown.begin(), window.Shown.end()).size(), window.Shown.size());
    EXPECT_EQ(CountPrefix(window.Lines, "删除："), 1u);
    EXPECT_EQ(CountPrefix(window.Lines, "已清理:"), 1u);
    EXPECT_EQ(CountPrefix(window.Lines, "发现LPK.DLL文件:"), 1u);
    EXPECT_EQ(Scan.CleanedCount, 2);
    EXPECT_FALSE(test::FileExists(Root + "\\lpk.dll"));
    EXPECT_TRUE(test::FileExists(Root + "\\arc.rar"));
}

} // namespace
} // namespace quenrel
