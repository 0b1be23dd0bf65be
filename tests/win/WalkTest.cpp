#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "scan/Errors.h"
#include "scan/Scanner.h"
#include "scan/Target.h"
#include "tests/win/RealScanTest.h"
#include "tests/win/TestFiles.h"
#include "win32/Unicode.h"
#include "win32/Win32Disk.h"

namespace quenrel {
namespace {

using Lines = std::vector<std::string>;
using test::MakeFile;

Lines Sorted(Lines L)
{
    std::sort(L.begin(), L.end());
    return L;
}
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
    MakeFile(root + "\\old.rar\\inner.dll");  // a folder named like an archive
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

// Nothing is walked for an empty path, a file, a missing folder, a display name or a folder of
// dots only; a file or a missing folder given is told, with the reason.
TEST_F(WalkTest, NothingForEmptyFileMissingOrDotsOnly)
{
    MakeFile(Work / "f.dll");
    MakeFolder(Work / "dots");
    for (const std::string& path :
         {std::string(), Work / "f.dll", Work / "missing", Work / "dots", std::string("我的电脑")})
        Scan(path);
    EXPECT_TRUE(Window.Shown.empty());
    EXPECT_EQ(Window.Lines, (Lines{"无法查看文件夹（不是文件夹）：" + Work / "f.dll",
                                   "无法查看文件夹（找不到文件）：" + Work / "missing"}));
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

// Folders below Base, none of their names longer than the system takes (255), so that
// Folder + "\" + Name is exactly Length UTF-16 units long.
std::string FolderForPathOfLength(const std::string& Base, const std::string& Name, size_t Length)
{
    std::string folder = Base;
    const size_t want = Length - Name.size() - 1;
    while (folder.size() + 1 < want) folder += "\\" + std::string(std::min<size_t>(200, want - folder.size() - 1), 'd');
    EXPECT_EQ(Widen(folder + "\\" + Name).size(), Length);
    return folder;
}

// Every length the system takes: at 259 characters (the longest usual path, the others beside
// it shorter), and at 300 and 1,000, where only the literal forms reach. A copy is deleted; a
// copy outside the size window and a file that is no copy are kept, byte for byte.
TEST_F(WalkTest, DeepPathsAreWalkedCheckedAndDeleted)
{
    for (size_t length : {259u, 300u, 1000u}) {
        SCOPED_TRACE(length);
        Window.Lines.clear();
        Window.Shown.clear();
        CleanedCount = 0;
        const std::string top = Work / ("t" + std::to_string(length));
        const std::string folder = FolderForPathOfLength(top, "xlpk.dll", length);
        const std::string copy = folder + "\\xlpk.dll", big = folder + "\\LPK.DLL", other = folder + "\\a.dll";
        MakeFile(copy, 40000, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
        std::string bigBytes(50000, '\0'), otherBytes(40000, '\0');
        for (size_t i = 0; i < bigBytes.size(); ++i) bigBytes[i] = static_cast<char>(i * 7 + 1);
        for (size_t i = 0; i < otherBytes.size(); ++i) otherBytes[i] = static_cast<char>(i * 13 + 5);
        test::WriteAll(big, bigBytes);
        test::WriteAll(other, otherBytes);

        const Lines files = test::MatchingFilesInWalkOrder(top);
        ASSERT_EQ(files.size(), 3u);

        Scan(top);
        EXPECT_EQ(Window.Shown, files);
        EXPECT_EQ(Sorted(Window.Lines), Sorted({"发现lpk.dll:" + copy, "删除：" + copy, "发现lpk.dll:" + big}));
        EXPECT_EQ(CleanedCount, 1);
        EXPECT_FALSE(test::FileExists(copy));
        EXPECT_EQ(test::ReadAll(big), bigBytes);
        EXPECT_EQ(test::ReadAll(other), otherBytes);
        test::RemoveTree(top);
        EXPECT_FALSE(test::FileExists(top));
    }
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
    ScanServices services{disk, Window, Runner};
    ScanState state{CleanedCount};
    ScanFolder(services, state, "C:\\", ScanMaskText);
    ASSERT_FALSE(disk.Patterns.empty());
    EXPECT_EQ(disk.Patterns[0], "C:\\");
    for (size_t i = 1; i < disk.Patterns.size(); ++i) {
        EXPECT_EQ(disk.Patterns[i].rfind("C:\\", 0), 0u);
        EXPECT_EQ(disk.Patterns[i].find("\\\\"), std::string::npos) << disk.Patterns[i];
    }
    EXPECT_GT(disk.Patterns.size(), 1u);  // C:\windows at least was entered
}

// Counts the folders it lists, answering as the file system of a row would.
class AnsweringDisk : public Win32Disk {
public:
    explicit AnsweringDisk(const Answers& Given) : Win32Disk(Given) {}
    std::unique_ptr<IDirListing> List(const std::string& Folder) override
    {
        ++Listed[Folder];
        return Win32Disk::List(Folder);
    }
    std::map<std::string, int> Listed;
};

bool SystemHasLongIds()
{
    return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFileInformationByHandleEx") != nullptr;
}

// File systems that give no usable id, or refuse the listing that carries ids: every folder is
// still walked and every copy found and deleted once. Where no identity can be had at all, a
// folder reached twice (here as a second folder of the scan) is walked twice; where one can,
// once.
TEST_F(WalkTest, FoldersWithoutUsableIdsAreAllWalked)
{
    constexpr uint64_t none = 0, allOnes = ~uint64_t{0};
    struct Row {
        const char* Name;
        Win32Disk::Answers Given;
        bool Guarded;
    };
    const Row rows[] = {
        {"as given", {}, true},
        {"ids 0", {true, none, true, false}, false},
        {"ids all ones", {true, allOnes, true, false}, false},
        {"ids all ones, 128-bit ids where the system has them", {true, allOnes, false, false}, SystemHasLongIds()},
        {"listing refused", {false, 0, false, true}, true},
        {"listing refused, ids 0", {true, none, true, true}, false},
    };
    const Lines copies = {"a\\lpk.dll", "a\\b\\lpk.dll", "c\\lpk.dll", "c\\d\\e\\lpk.dll"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string root = Work / "ids";
        for (const std::string& copy : copies) MakeFile(root + "\\" + copy, 40000);
        MakeFolder(root + "\\f\\g");
        AnsweringDisk disk(row.Given);
        test::RecordingWindow window;
        int32_t cleaned = 0;
        ScanServices services{disk, window, Runner};
        ScanState state{cleaned};
        RunScan(services, state, {root, root + "\\c"});

        for (const std::string& copy : copies) {
            const std::string path = root + "\\" + copy;
            EXPECT_EQ(std::count(window.Lines.begin(), window.Lines.end(), "发现lpk.dll:" + path), 1) << path;
            EXPECT_EQ(std::count(window.Lines.begin(), window.Lines.end(), "删除：" + path), 1) << path;
        }
        EXPECT_EQ(cleaned, 4);
        const int again = row.Guarded ? 1 : 2;
        const std::map<std::string, int> listed = {
            {root + "\\", 1},           {root + "\\a\\", 1},           {root + "\\a\\b\\", 1}, {root + "\\c\\", again},
            {root + "\\c\\d\\", again}, {root + "\\c\\d\\e\\", again}, {root + "\\f\\", 1},    {root + "\\f\\g\\", 1},
        };
        EXPECT_EQ(disk.Listed, listed);
        test::RemoveTree(root);
    }
}

// An archive whose data is not on the disk is not read (the archiver would download it) and
// is told as not looked at; a planted copy that is such a placeholder is deleted all the same.
TEST_F(WalkTest, ArchivesKeptOnlineAreNotRead)
{
    class CountingRunner : public test::NoArchiverRunner {
    public:
        int32_t RunToFile(const Command& Cmd, const std::string& OutputFile, uint32_t& OutputError) override
        {
            ++Runs;
            return NoArchiverRunner::RunToFile(Cmd, OutputFile, OutputError);
        }
        int Runs = 0;
    };
    struct Row {
        const char* Name;
        uint32_t Attribute;
        bool RefuseIdListing;
    };
    const Row rows[] = {
        {"offline", 0x1000, false},
        {"recall on open", 0x40000, false},
        {"recall on data access", 0x400000, false},
        {"recall on data access, listed without ids", 0x400000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string root = Work / "online", archive = root + "\\a.rar", copy = root + "\\sub\\lpk.dll";
        MakeFile(archive, 100);
        MakeFile(copy, 40000);
        Win32Disk::Answers given;
        given.MoreAttributes = row.Attribute;
        given.RefuseIdListing = row.RefuseIdListing;
        Win32Disk disk(given);
        test::RecordingWindow window;
        CountingRunner runner;
        int32_t cleaned = 0;
        ScanServices services{disk, window, runner};
        ScanState state{cleaned};
        RunScan(services, state, {root});

        EXPECT_EQ(runner.Runs, 0);
        EXPECT_EQ(
            std::count(window.Lines.begin(), window.Lines.end(), "未能读取压缩包（文件不在本机，未下载）：" + archive),
            1);
        EXPECT_EQ(state.Tally.Archives, 0);
        EXPECT_EQ(state.Tally.Failures, 1);
        EXPECT_EQ(std::count(window.Lines.begin(), window.Lines.end(), "删除：" + copy), 1);
        EXPECT_EQ(cleaned, 1);
        EXPECT_FALSE(test::FileExists(copy));
        EXPECT_TRUE(test::FileExists(archive));
        test::RemoveTree(root);
    }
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
    ScanServices services{Disk, Window, runner};
    ScanState state{CleanedCount};
    MakeFile(Work / "a\\b\\x.rar");
    MakeFile(Work / "a\\b\\lpk.dll", 40000);
    try {
        ScanFolder(services, state, Work.Path(), ScanMaskText);
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(std::string(e.what()), "I/O error 32");
    }
}

}  // namespace
}  // namespace quenrel
