#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "win32/CommandRunner.h"
#include "scan/Scanner.h"
#include "tests/common/SizeWindowCases.h"
#include "tests/win/RealScanTest.h"
#include "tests/win/RenamedEntry.h"
#include "tests/win/TestFiles.h"
#include "win32/Unicode.h"
#include "win32/Win32Disk.h"

#ifndef QUENREL_FIXTURES
#error "QUENREL_FIXTURES must name the fixtures folder"
#endif

namespace quenrel {
namespace {

using Lines = std::vector<std::string>;
using test::MakeFile;

// Runs Command with Folder as the current folder, as the child's own.
int32_t RunIn(const std::string& Folder, const std::string& Command)
{
    test::CurrentFolder in(Folder);
    return RunCommandWait(Command, 0);
}

// bsdtar, the independent reader: the entries it extracts (with '/'), each with its content.
// Empty when it cannot read the archive.
std::map<std::string, std::string> BsdtarContents(const test::TempFolder& Work, const std::string& Archive)
{
    const std::string out = Work / "bsdtar-out";
    const std::string list = Work / "bsdtar-files.txt";
    test::RemoveTree(out);
    test::MakeFolder(out);
    test::RunOnHostAndWait(Work, "cd '" + test::HostPath(out) + "' && bsdtar -xf '" + test::HostPath(Archive) +
                                     "' && find . -type f > '" + test::HostPath(list) + "'");
    std::map<std::string, std::string> contents;
    const std::string files = test::ReadAll(list);
    DeleteFileW(Widen(list).c_str());
    size_t start = 0;
    for (size_t end; (end = files.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string name = files.substr(start + 2, end - start - 2);  // after "./"
        std::string windowsName = name;
        std::replace(windowsName.begin(), windowsName.end(), '/', '\\');
        contents[name] = test::ReadAll(out + "\\" + windowsName);
    }
    test::RemoveTree(out);
    return contents;
}

struct Entry {
    std::string Name;  // as archived, with backslashes
    size_t Size;
};

// Builds Archive from files of the given sizes (each filled with a byte of its own).
void MakeArchive(const test::TempFolder& Work, const std::string& Archive, const std::vector<Entry>& Entries,
                 const std::string& Format = "-ma5")
{
    const std::string source = Work / "src";
    test::RemoveTree(source);
    std::string command = "rar.exe a " + Format + " \"" + Archive + "\" --";
    char fill = 'a';
    for (const Entry& e : Entries) {
        test::MakeFolder(source);
        const std::string path = source + "\\" + e.Name;
        MakeFile(path, 0);
        std::string content(e.Size, fill++);
        HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(file);
        command += " \"" + e.Name + "\"";
    }
    ASSERT_EQ(RunIn(source, command), 0) << command;
    test::RemoveTree(source);
}

// Names and sizes only, so a failure prints something readable; contents compared apart.
Lines Summary(const std::map<std::string, std::string>& Contents)
{
    Lines out;
    for (const auto& [name, content] : Contents) out.push_back(name + " (" + std::to_string(content.size()) + ")");
    return out;
}

std::string Slashed(std::string Name)
{
    std::replace(Name.begin(), Name.end(), '\\', '/');
    return Name;
}

class ArchiveCheckTest : public ::testing::TestWithParam<const char*>, protected test::ArchiverScan {
protected:
    // Checks an archive of the given entries and returns what bsdtar then finds in it.
    std::map<std::string, std::string> Check(const std::string& Archive, const std::vector<Entry>& Entries)
    {
        MakeArchive(Work, Archive, Entries, GetParam());
        before_ = BsdtarContents(Work, Archive);
        EXPECT_EQ(before_.size(), Entries.size());
        CheckArchive(Services, State, Archive);
        return BsdtarContents(Work, Archive);
    }
    // The contents bsdtar found before the check, for the names given.
    std::map<std::string, std::string> Before(const Lines& Names)
    {
        std::map<std::string, std::string> kept;
        for (const std::string& name : Names) kept[Slashed(name)] = before_.at(Slashed(name));
        return kept;
    }

private:
    std::map<std::string, std::string> before_;
};

// Each archive's copies reported and deleted in listing order, every other entry kept as it was.
TEST_P(ArchiveCheckTest, ReportsAndDeletesTheLpkEntriesInListingOrder)
{
    struct Case {
        const char* Title;
        std::string Folder;  // of the archive, under the work folder; "" for the work folder
        std::string Archive;
        std::vector<Entry> Entries;
        Lines Log;  // after the archive's two lines
        Lines Kept;
    };
    const Case cases[] = {
        {"plain names",
         "",
         "a.rar",
         {{"readme.txt", 100}, {"sys\\lpk.dll", 40000}, {"LPK.DLL", 40000}},
         {"发现LPK.DLL文件:sys\\lpk.dll", "已清理:sys\\lpk.dll", "发现LPK.DLL文件:LPK.DLL", "已清理:LPK.DLL"},
         {"readme.txt"}},
        {"Chinese names inside the archive and in its path",
         "中文 档案",
         "病毒样本.rar",
         {{"系统\\lpk.dll", 40000}, {"说明.txt", 10}},
         {"发现LPK.DLL文件:系统\\lpk.dll", "已清理:系统\\lpk.dll"},
         {"说明.txt"}},
        // Were "-x\lpk.dll" taken as a switch, no name would be left and other.dll would go too.
        {"names that look like switches or list files",
         "100% & more^",
         "a.rar",
         {{"-x\\lpk.dll", 40000}, {"@lpk.dll", 40000}, {"other.dll", 40000}},
         {"发现LPK.DLL文件:-x\\lpk.dll", "已清理:-x\\lpk.dll", "发现LPK.DLL文件:@lpk.dll", "已清理:@lpk.dll"},
         {"other.dll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        Window.Lines.clear();
        CleanedCount = 0;
        const std::string folder = c.Folder.empty() ? Work.Path() : Work / c.Folder;
        test::MakeFolder(folder);
        const std::string archive = folder + "\\" + c.Archive;
        auto after = Check(archive, c.Entries);
        Lines expected{"发现RAR文件:" + archive, "分析" + archive};
        expected.insert(expected.end(), c.Log.begin(), c.Log.end());
        EXPECT_EQ(Window.Lines, expected);
        EXPECT_EQ(CleanedCount, static_cast<int32_t>(c.Log.size() / 2));
        EXPECT_EQ(Summary(after), Summary(Before(c.Kept)));
        EXPECT_TRUE(after == Before(c.Kept)) << "contents changed";
    }
}

TEST_P(ArchiveCheckTest, DeletesOnlyStrictlyInsideTheSizeWindow)
{
    const std::string archive = Work / "Backup.RAR";
    std::vector<Entry> entries;
    Lines expected{"发现RAR文件:" + archive, "分析" + archive}, kept;
    int32_t deleted = 0;
    for (const test::SizeCase& c : test::SizeWindowCases()) {
        if (!test::Archivable(c)) continue;
        const std::string name = "s" + std::to_string(c.Size) + "\\lpk.dll";
        entries.push_back({name, static_cast<size_t>(c.Size)});
        expected.push_back("发现LPK.DLL文件:" + name);
        if (c.Deleted) {
            expected.push_back("已清理:" + name);
            ++deleted;
        } else {
            kept.push_back(name);
        }
    }
    auto after = Check(archive, entries);
    EXPECT_EQ(Window.Lines, expected);
    EXPECT_EQ(CleanedCount, deleted);
    EXPECT_EQ(Summary(after), Summary(Before(kept)));
    EXPECT_TRUE(after == Before(kept)) << "contents changed";
}

TEST_P(ArchiveCheckTest, ADamagedArchiveIsLeftByteForByte)
{
    const std::string archive = Work / "damaged.rar";
    MakeArchive(Work, archive, {{"lpk.dll", 40000}, {"z.txt", 5}}, GetParam());
    std::string bytes = test::ReadAll(archive);
    const size_t name = bytes.rfind("z.txt");
    ASSERT_NE(name, std::string::npos);
    bytes[name] ^= 0x01;  // the second file's name: its header CRC no longer matches
    HANDLE file = CreateFileW(Widen(archive).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);

    CheckArchive(Services, State, archive);
    EXPECT_EQ(CleanedCount, 0);
    EXPECT_EQ(std::count_if(Window.Lines.begin(), Window.Lines.end(),
                            [](const std::string& l) { return l.rfind("已清理:", 0) == 0; }),
              0);
    EXPECT_TRUE(test::ReadAll(archive) == bytes) << "the archive changed";
}

// A locked archive (its lock flag set after the stand-in made it) with a planted copy inside
// the size window: the deletion is tried, refused with the archiver's 4, and said so; not an
// entry is counted and the archive keeps every byte.
TEST_P(ArchiveCheckTest, ALockedArchiveIsLeftByteForByte)
{
    const std::string archive = Work / "locked.rar";
    MakeArchive(Work, archive, {{"sys\\lpk.dll", 40000}, {"z.txt", 5}}, GetParam());
    const std::string unlocked = test::ReadAll(archive), bytes = test::Locked(unlocked);
    ASSERT_NE(bytes, unlocked);
    test::WriteAll(archive, bytes);

    CheckArchive(Services, State, archive);
    EXPECT_EQ(Window.Lines, (Lines{"发现RAR文件:" + archive, "分析" + archive, "发现LPK.DLL文件:sys\\lpk.dll",
                                   "未清理（压缩程序退出码 4）:sys\\lpk.dll"}));
    EXPECT_EQ(CleanedCount, 0);
    EXPECT_TRUE(test::ReadAll(archive) == bytes) << "the archive changed";

    // Unlocked, the same archive loses its copy: the lock alone kept it.
    test::WriteAll(archive, unlocked);
    Window.Lines.clear();
    CheckArchive(Services, State, archive);
    EXPECT_EQ(Window.Lines.back(), "已清理:sys\\lpk.dll");
    EXPECT_EQ(CleanedCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Rar, ArchiveCheckTest, ::testing::Values("-ma5", "-ma4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(1);
                         });

// Folders below Base, so that Folder + "\" + Name is Characters characters long, each folder's
// name of Unit repeated (a character of one or two UTF-16 units), 60 at most: four bytes each
// on the host's file system, whose names end at 255 bytes.
std::string FolderForPathOf(const std::string& Base, const std::string& Name, size_t Characters,
                            const std::string& Unit)
{
    const size_t baseCharacters = Widen(Base).size();  // ASCII and Chinese: one unit each
    std::string folder = Base;
    size_t have = baseCharacters, want = Characters - Name.size() - 1;
    while (have + 1 < want) {
        const size_t n = std::min<size_t>(60, want - have - 1);
        folder += "\\";
        for (size_t i = 0; i < n; ++i) folder += Unit;
        have += n + 1;
    }
    return folder;
}

// Archives deep below: found by the walk at any length. One whose command line the runner
// cannot pass (over 512 UTF-16 units, at 300 characters of two units each or at 1,000) is not
// read: its two lines, no entry, not a byte changed, and the loose copy beside it deleted.
TEST(DeepArchive, OneTheRunnerCannotPassIsLeftUntouched)
{
    const std::string twoUnits = "\xF0\xA0\x80\x80";  // U+20000
    struct Case {
        size_t Characters;
        std::string Unit;
    };
    for (const Case& c : {Case{300, twoUnits}, Case{1000, "d"}}) {
        SCOPED_TRACE(c.Characters);
        test::ArchiverScan scan;
        const std::string folder = FolderForPathOf(scan.Work / "t", "x.rar", c.Characters, c.Unit);
        const std::string archive = folder + "\\x.rar", copy = folder + "\\lpk.dll";
        EXPECT_EQ(std::count_if(archive.begin(), archive.end(), [](char b) { return (b & 0xC0) != 0x80; }),
                  static_cast<std::ptrdiff_t>(c.Characters));
        ASSERT_GT(Widen(archive).size(), MaxCommandLine);
        MakeArchive(scan.Work, scan.Work / "x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
        test::MakeFolder(folder);
        ASSERT_TRUE(MoveFileW(test::Literal(scan.Work / "x.rar").c_str(), test::Literal(archive).c_str()));
        const std::string before = test::ReadAll(archive);
        ASSERT_FALSE(before.empty());
        MakeFile(copy, 40000);

        ScanFolder(scan.Services, scan.State, scan.Work / "t", ScanMaskText);
        std::vector<std::string> lines = scan.Window.Lines;
        std::sort(lines.begin(), lines.end());
        Lines expected = {"发现lpk.dll:" + copy, "删除：" + copy, "发现RAR文件:" + archive, "分析" + archive,
                          "未能读取压缩包（压缩程序无法启动，或命令行装不下这个路径）：" + archive};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(scan.CleanedCount, 1);
        EXPECT_TRUE(test::ReadAll(archive) == before) << "the archive changed";
        EXPECT_FALSE(test::FileExists(copy));
    }
}

// One at 300 characters whose command lines the runner passes: given to the archiver in its
// literal form and listed, its copy reported as the deletion it would be (a report: the
// archive stays as it was).
TEST(DeepArchive, OneTheRunnerPassesIsListedAndCleaned)
{
    test::ArchiverScan scan;
    const std::string folder = FolderForPathOf(scan.Work / "t", "x.rar", 300, "d");
    const std::string archive = folder + "\\x.rar";
    ASSERT_EQ(archive.size(), 300u);
    MakeArchive(scan.Work, scan.Work / "x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
    test::MakeFolder(folder);
    ASSERT_TRUE(MoveFileW(test::Literal(scan.Work / "x.rar").c_str(), test::Literal(archive).c_str()));
    const std::string before = test::ReadAll(archive);

    ScanFolder(scan.Services, scan.State, scan.Work / "t", ScanMaskText);
    EXPECT_EQ(scan.Window.Lines,
              (Lines{"发现RAR文件:" + archive, "分析" + archive, "发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll"}));
    const std::string after = test::ReadAll(archive);
    EXPECT_FALSE(after.empty()) << "readme.txt keeps the archive";
    EXPECT_LT(after.size(), before.size());
}

struct Refused {
    const char* Fixture;
    int ListExit;  // what listing it says: 0 when it lists it whole
    // An entry renamed to a planted one (same length, checksums made again), and the exit code
    // the archiver refuses its deletion with; none for an archive whose names cannot be read.
    const char* Entry = nullptr;
    const char* Planted = nullptr;
    int DeleteExit = 0;
};
class RefusedArchiveTest : public ::testing::TestWithParam<Refused> {};

// Archives the archiver will not change stay byte for byte, though they hold a planted copy
// whose deletion is tried and refused, and say why; one it cannot list whole says so.
TEST_P(RefusedArchiveTest, GivesOnlyTheirLinesAndStayUnchanged)
{
    test::TempFolder work;
    test::CurrentFolder inWork(work.Path());
    const std::string archive = work / "x.rar";
    const std::string fixture = std::string(QUENREL_FIXTURES) + "/" + GetParam().Fixture;
    std::string original = test::ReadAll("Z:" + fixture);
    ASSERT_FALSE(original.empty()) << fixture;
    if (GetParam().Entry) original = test::Renamed(original, GetParam().Entry, GetParam().Planted);
    test::WriteAll(archive, original);

    Win32Disk disk;
    test::RecordingWindow window;
    CommandRunner runner;
    int32_t CleanedCount = 0;
    const ScanServices services{disk, window, runner};
    ScanState state{CleanedCount};
    CheckArchive(services, state, archive);
    Lines expected = {"发现RAR文件:" + archive, "分析" + archive};
    if (GetParam().ListExit != 0)
        expected.push_back("未能读取压缩包（压缩程序退出码 " + std::to_string(GetParam().ListExit) + "）：" + archive);
    if (GetParam().Entry) {
        expected.push_back(std::string("发现LPK.DLL文件:") + GetParam().Planted);
        expected.push_back("未清理（压缩程序退出码 " + std::to_string(GetParam().DeleteExit) +
                           "）:" + GetParam().Planted);
    }
    EXPECT_EQ(window.Lines, expected);
    EXPECT_EQ(CleanedCount, 0);
    EXPECT_TRUE(test::ReadAll(archive) == original) << "the archive changed";
}

// Solid and volume archives give 2, as the real archiver does; a locked one 4.
INSTANTIATE_TEST_SUITE_P(Fixtures, RefusedArchiveTest,
                         ::testing::Values(Refused{"rarfile-rar5-solid.rar", 0, "stest1.txt", "abclpk.dll", 2},
                                           Refused{"rarfile-rar3-solid.rar", 0, "stest1.txt", "abclpk.dll", 2},
                                           // Locked by the real archiver, a comment in each file header.
                                           Refused{"rarfile-rar15-comment-lock.rar", 0, "FILE1.TXT", "ablpk.dll", 4},
                                           Refused{"test_rar_multivolume_single_file.part1.rar", 0,
                                                   "LibarchiveAddingTest.html", "LibarchiveAddingTelpk.dll", 2},
                                           Refused{"rarfile-rar5-hpsw.rar", 11},
                                           Refused{"test_read_format_rar5_truncated_huff.rar", 3},
                                           Refused{"test_read_format_rar_invalid1.rar", 3}));

}  // namespace
}  // namespace quenrel
