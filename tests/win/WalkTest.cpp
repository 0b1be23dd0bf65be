#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Errors.h"
#include "Scanner.h"
#include "Target.h"
#include "RealScanTest.h"
#include "TestFiles.h"
#include "Unicode.h"
#include "Win32Disk.h"

namespace quenrel {
namespace {

using Lines = std::vector<std::string>;
using test::MakeFile;
using test::MakeFolder;

using WalkTest = test::RealScanTest;

TEST_F(WalkTest, FindsEveryMatchingFileInPreOrderWhateverItsAttributes)
{
    const std::string root = Work / "t";
    MakeFile(root + "\\a\\hidden.dll", 1, FILE_ATTRIBUTE_HIDDEN);
    MakeFile(root + "\\a\\SYSTEM.RAR", 1, FILE_ATTRIBUTE_SYSTEM);
    MakeFile(root + "\\a\\ReadOnly.Dll", 1, FILE_ATTRIBUTE_READONLY);
    MakeFile(root + "\\a\\b\\deep.dll");
    MakeFile(root + "\\a\\b\\c\\deeper.rar");
    MakeFile(root + "\\a\\zz.dll");
    MakeFile(root + "\\a\\.rar");
    MakeFile(root + "\\a\\readme.txt");
    MakeFile(root + "\\a\\x.rar.bak");
    MakeFile(root + "\\a\\x.rarx");
    MakeFile(root + "\\[brackets] & 100%\\Data.Rar");
    MakeFile(root + "\\old.rar\\inner.dll"); // a folder named like an archive
    MakeFolder(root + "\\empty");

    const Lines expected = test::MatchingFilesInWalkOrder(root);
    ASSERT_EQ(expected.size(), 9u);

    Scan(root);
    EXPECT_EQ(Window.Shown, expected);
    EXPECT_EQ(Window.MessageRounds, 9);
    // The folder old.rar was entered, never taken for an archive.
    EXPECT_EQ(std::count(Window.Lines.begin(), Window.Lines.end(), "发现RAR文件:" + root + "\\old.rar"), 0);
    EXPECT_EQ(std::count(Window.Lines.begin(), Window.Lines.end(), "发现RAR文件:" + root + "\\a\\SYSTEM.RAR"), 1);
}

TEST_F(WalkTest, ATrailingBackslashIsAddedOnce)
{
    MakeFile(Work / "one\\a.dll");
    Scan(Work / "one");
    Scan(Work / "one\\");
    EXPECT_EQ(Window.Shown, (Lines{Work / "one\\a.dll", Work / "one\\a.dll"}));
}

TEST_F(WalkTest, NothingForEmptyFileMissingOrDotsOnly)
{
    MakeFile(Work / "f.dll");
    MakeFolder(Work / "dots");
    for (const std::string& path : {std::string(), Work / "f.dll", Work / "missing", Work / "dots",
                                    std::string("我的电脑")})
        Scan(path);
    EXPECT_TRUE(Window.Shown.empty());
    EXPECT_TRUE(Window.Lines.empty());
}

TEST_F(WalkTest, NamesOutsideTheAnsiCodePageAreWalked)
{
    // Korean and Cyrillic are outside code page 936 (Cyrillic partly inside; Korean syllables not).
    const std::string folder = Work / "한국어 폴더";
    MakeFile(folder + "\\내부\\lpk.dll", 100);
    MakeFile(folder + "\\файл.dll");
    Scan(Work.Path());
    EXPECT_EQ(std::count(Window.Shown.begin(), Window.Shown.end(), folder + "\\내부\\lpk.dll"), 1);
    EXPECT_EQ(std::count(Window.Shown.begin(), Window.Shown.end(), folder + "\\файл.dll"), 1);
    EXPECT_EQ(Window.Lines, Lines{"发现lpk.dll:" + folder + "\\내부\\lpk.dll"});
}

TEST_F(WalkTest, ThePathLimitEndsTheDescent)
{
    // Folders are made through the long-path prefix; the walk itself never uses it.
    std::string path = Work.Path();
    while (Widen(path).size() < 240) path += "\\" + std::string(20, 'd');
    const std::string last = path + "\\" + std::string(300 - Widen(path).size(), 'e');
    CreateDirectoryW((L"\\\\?\\" + Widen(path)).c_str(), nullptr);
    for (size_t i = Widen(Work.Path()).size() + 1; i < path.size(); ++i)
        if (path[i] == '\\') CreateDirectoryW((L"\\\\?\\" + Widen(path.substr(0, i))).c_str(), nullptr);
    CreateDirectoryW((L"\\\\?\\" + Widen(path)).c_str(), nullptr);
    CreateDirectoryW((L"\\\\?\\" + Widen(last)).c_str(), nullptr);
    auto make = [](const std::string& p) {
        HANDLE h = CreateFileW((L"\\\\?\\" + Widen(p)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << p;
        CloseHandle(h);
    };
    make(path + "\\near.dll");
    make(last + "\\beyond.dll");

    Scan(Work.Path());
    EXPECT_EQ(Window.Shown, Lines{path + "\\near.dll"});

    // Cleaned up through the prefix, since the test folder's own removal keeps to the limit.
    DeleteFileW((L"\\\\?\\" + Widen(last + "\\beyond.dll")).c_str());
    RemoveDirectoryW((L"\\\\?\\" + Widen(last)).c_str());
    DeleteFileW((L"\\\\?\\" + Widen(path + "\\near.dll")).c_str());
    for (std::string p = path; p.size() > Work.Path().size(); p = p.substr(0, p.rfind('\\')))
        RemoveDirectoryW((L"\\\\?\\" + Widen(p)).c_str());
}

// Lists the real drive root but goes no further and changes nothing: C:\ is not ours.
class RootOnlyDisk : public Win32Disk {
public:
    std::unique_ptr<IDirListing> List(const std::string& Folder) override
    {
        Patterns.push_back(Folder);
        return Patterns.size() == 1 ? Win32Disk::List(Folder) : nullptr;
    }
    bool ClearAttributes(const std::string&) override { return false; }
    bool RemoveFile(const std::string&) override { return false; }
    Lines Patterns;
};

TEST_F(WalkTest, ADriveRootKeepsItsOneBackslash)
{
    RootOnlyDisk disk;
    ScanContext services{disk, Window, Runner, CleanedCount};
    ScanFolder(services, "C:\\", ScanMaskText);
    ASSERT_FALSE(disk.Patterns.empty());
    EXPECT_EQ(disk.Patterns[0], "C:\\");
    for (size_t i = 1; i < disk.Patterns.size(); ++i) {
        EXPECT_EQ(disk.Patterns[i].rfind("C:\\", 0), 0u);
        EXPECT_EQ(disk.Patterns[i].find("\\\\"), std::string::npos) << disk.Patterns[i];
    }
    EXPECT_GT(disk.Patterns.size(), 1u); // C:\windows at least was entered
}

TEST_F(WalkTest, ListingFileErrorEndsTheWalkWithItsCode)
{
    class HeldListingRunner : public test::NoArchiverRunner {
    public:
        int32_t RunToFile(const Command&, const std::string&, uint32_t& OutputError) override
        {
            OutputError = ERROR_SHARING_VIOLATION;
            return -1;
        }
    } runner;
    ScanContext services{Disk, Window, runner, CleanedCount};
    MakeFile(Work / "a\\b\\x.rar");
    MakeFile(Work / "a\\b\\lpk.dll", 40000);
    try {
        ScanFolder(services, Work.Path(), ScanMaskText);
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(std::string(e.what()), "I/O error 32");
    }
}

} // namespace
} // namespace quenrel
