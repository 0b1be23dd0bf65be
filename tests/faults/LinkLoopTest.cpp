// Folder links that loop back or lead sideways: the walk enters each folder once, ends, and
// deletes and reports each planted copy once.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "win32/CommandRunner.h"
#include "tests/faults/FaultFiles.h"
#include "win32/Handles.h"
#include "win32/Unicode.h"

namespace quenrel {
namespace {

using test::CountPrefix;
using test::HostPath;
using test::OnWine;
using test::RunOnHost;
using test::WaitUntil;

bool IsFolder(const std::string& Path)
{
    const DWORD attr = GetFileAttributesW(Widen(Path).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

// A link at Link to Target (relative to the link's folder, '/'-separated). Wine's
// CreateSymbolicLinkW reports success and makes nothing: there the host makes the link.
bool MakeLink(const std::string& Link, const std::string& Target)
{
    if (OnWine()) {
        const std::string parent = HostPath(Link.substr(0, Link.rfind('\\')));
        if (parent.empty() ||
            !RunOnHost("Z:\\bin\\ln -s " + Target + " \"" + parent + "/" + Link.substr(Link.rfind('\\') + 1) + "\""))
            return false;
        return WaitUntil([&] { return IsFolder(Link); });
    }
    std::string target = Target;
    for (char& c : target) c = c == '/' ? '\\' : c;
    return CreateSymbolicLinkW(Widen(Link).c_str(), Widen(target).c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* allow unprivileged */) &&
           IsFolder(Link);
}

// Removed before the test folder goes, whose removal would otherwise walk into it.
void RemoveLink(const std::string& Link)
{
    const std::wstring wide = Widen(Link);
    if (RemoveDirectoryW(wide.c_str()) || DeleteFileW(wide.c_str())) return;
    if (OnWine() && RunOnHost("Z:\\bin\\rm -f \"" + HostPath(Link) + "\""))
        WaitUntil([&] { return GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

// Counts the folders the walk lists.
class CountingDisk : public Win32Disk {
public:
    std::unique_ptr<IDirListing> List(const std::string& Folder) override
    {
        ++Listed;
        return Win32Disk::List(Folder);
    }
    int Listed = 0;
};

class LinkLoop : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const std::string& link : Links) RemoveLink(link);
    }
    test::ScanFixture Scan;
    std::string Root = Scan.Root();
    std::vector<std::string> Links;
};

// Two links back to their own folder, one from below to the top and one to a sibling: the
// scan ends, each folder is walked once, and each copy is deleted and reported once.
TEST_F(LinkLoop, EveryFolderIsWalkedOnceAndEveryCopyReportedOnce)
{
    test::MakeFile(Root + "\\lpk.dll", 40000);
    test::MakeFile(Root + "\\x.dll", 1);
    test::MakeFile(Root + "\\a\\b.dll", 1);
    test::MakeFile(Root + "\\s\\lpk.dll", 40000);
    // An archive holding a planted copy, made by the archiver itself.
    test::MakeFile(Scan.Folder / "stage\\lpk.dll", 40000);
    test::MakeFile(Scan.Folder / "stage\\readme.txt", 10);
    ASSERT_EQ(RunCommandWait("\"" + test::ExeFolder() + "\\rar.exe\" a \"" + Root +
                                 "\\arc.rar\" stage\\lpk.dll stage\\readme.txt",
                             0),
              0);
    for (const auto& [link, target] : {std::pair<std::string, std::string>{Root + "\\x1", "."},
                                       {Root + "\\y1", "."},
                                       {Root + "\\a\\loop", ".."},
                                       {Root + "\\a\\sib", "../s"}}) {
        ASSERT_TRUE(MakeLink(link, target)) << link;
        Links.push_back(link);
    }
    ASSERT_TRUE(test::FileExists(Root + "\\a\\loop\\a\\loop\\lpk.dll"));

    CountingDisk disk;
    test::RecordingWindow window;
    CommandRunner runner;
    const ScanServices services{disk, window, runner};
    ScanState state{Scan.CleanedCount};
    ScanFolder(services, state, Root, ScanMaskText);

    EXPECT_EQ(disk.Listed, 3);  // the root, a and s: every distinct folder, once
    EXPECT_EQ(std::set<std::string>(window.Shown.begin(), window.Shown.end()).size(), window.Shown.size());
    EXPECT_EQ(window.Shown.size(), 5u);
    EXPECT_EQ(CountPrefix(window.Lines, "发现lpk.dll:"), 2u);
    EXPECT_EQ(CountPrefix(window.Lines, "删除："), 2u);
    EXPECT_EQ(CountPrefix(window.Lines, "发现LPK.DLL文件:"), 1u);
    EXPECT_EQ(CountPrefix(window.Lines, "已清理:"), 1u);
    EXPECT_EQ(Scan.CleanedCount, 3);
    EXPECT_FALSE(test::FileExists(Root + "\\lpk.dll"));
    EXPECT_FALSE(test::FileExists(Root + "\\s\\lpk.dll"));
    EXPECT_TRUE(test::FileExists(Root + "\\arc.rar"));
}

}  // namespace
}  // namespace quenrel
