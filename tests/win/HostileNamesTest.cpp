// Names an attacker can give files and archived entries: whatever they hold, a scan deletes
// planted copies only, reports each one it leaves, and claims no deletion that did not happen.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "win32/CommandRunner.h"
#include "tests/win/RealScanTest.h"
#include "tests/win/RenamedEntry.h"
#include "scan/Scanner.h"
#include "tests/win/TestFiles.h"
#include "win32/Unicode.h"
#include "win32/Win32Disk.h"

namespace quenrel {
namespace {

using Lines = std::vector<std::string>;
using test::MakeFile;
using test::MakeFolder;

size_t Count(const Lines& Log, const std::string& Line) { return std::count(Log.begin(), Log.end(), Line); }

using HostileDiskNamesTest = test::RealScanTest;

// Trailing dots and blanks and device names are renamed by the system's usual path forms: a
// twin folder walked twice, a file passed over. Each must be seen as what it is.
TEST_F(HostileDiskNamesTest, EveryNameIsWalkedAndCheckedAsItIs)
{
    const std::string root = Work / "t";
    const Lines copies = {root + "\\a\\lpk.dll",           root + "\\a.\\lpk.dll",    root + "\\b \\lpk.dll",
                          root + "\\e.\\lpk.dll",          root + "\\x\\CON.lpk.dll", root + "\\x\\nul.lpk.dll",
                          root + "\\x\\lpk.dll.\\lpk.dll", root + "\\com1\\lpk.dll"};
    for (const std::string& copy : copies) MakeFile(copy, 40000);
    const Lines archives = {root + "\\x\\aux.rar", root + "\\x\\com1.rar", root + "\\x\\trail.rar."};
    for (const std::string& archive : archives) MakeFile(archive, 10);
    MakeFile(root + "\\x\\keep.txt.", 40000);

    Scan(root);
    for (const std::string& copy : copies) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(Count(Window.Shown, copy), 1u);
        EXPECT_EQ(Count(Window.Lines, "发现lpk.dll:" + copy), 1u);
        EXPECT_EQ(Count(Window.Lines, "删除：" + copy), 1u);
        EXPECT_FALSE(test::FileExists(copy));
    }
    for (const std::string& archive : {archives[0], archives[1]}) {
        EXPECT_EQ(Count(Window.Lines, "发现RAR文件:" + archive), 1u) << archive;
        EXPECT_TRUE(test::FileExists(archive));
    }
    EXPECT_EQ(CleanedCount, static_cast<int32_t>(copies.size()));
    EXPECT_TRUE(test::FileExists(root + "\\x\\keep.txt."));
    EXPECT_TRUE(test::FileExists(root + "\\x\\trail.rar."));
}

// Only drive-rooted and UNC paths are scanned: a display name, or any relative path, never
// resolves against the current folder, whatever is there.
TEST_F(HostileDiskNamesTest, ARelativePathScansNothing)
{
    for (const char* name : {"我的电脑", "sub", "sub\\", ".", "C:sub", "\\\\?\\"}) {
        SCOPED_TRACE(name);
        Window.Lines.clear();
        MakeFile(Work / "我的电脑\\lpk.dll", 40000);
        MakeFile(Work / "sub\\lpk.dll", 40000);
        Scan(name);
        EXPECT_EQ(Window.Lines, Lines{});
        EXPECT_TRUE(test::FileExists(Work / "我的电脑\\lpk.dll"));
        EXPECT_TRUE(test::FileExists(Work / "sub\\lpk.dll"));
    }
}

// ---- archived names, end to end with the archiver beside the test ----

struct Entry {
    std::string Name;  // made on disk under this name, '\' separated
    size_t Size;       // 0 with a trailing '\' in Name: a folder
};

struct Case {
    const char* Title;
    std::vector<Entry> Entries;
    std::map<std::string, std::string> Rename;  // placeholder -> hostile bytes
    Lines Log;                                  // after the archive's two lines
    Lines Kept;                                 // what bsdtar lists afterwards, '/' separated
};

class HostileArchiveTest : public ::testing::TestWithParam<const char*>, protected test::ArchiverScan {
protected:
    // bsdtar's names, '/' separated, sorted.
    Lines Listed(const std::string& Archive)
    {
        const std::string out = Work / "bsdtar.txt";
        test::RunOnHostAndWait(Work, "bsdtar -tf '" + test::HostPath(Archive) + "' | LC_ALL=C sort > '" +
                                         test::HostPath(out) + "'");
        Lines names;
        const std::string text = test::ReadAll(out);
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            names.push_back(text.substr(start, end - start));
        return names;
    }
};

TEST_P(HostileArchiveTest, DeletesPlantedCopiesOnlyAndTellsTheTruth)
{
    const std::string nul("\0", 1);
    const std::string emoji = "\xF0\x9F\x98\x80";
    const Case cases[] = {
        {"a NUL makes a mask of a name",
         {{"ZQlpk.dll", 10}, {"thesis.docx", 40000}, {"photo.jpg", 35000}, {"big.iso", 90000}},
         {{"ZQlpk.dll", "*" + nul + "lpk.dll"}},
         {"发现LPK.DLL文件:*?lpk.dll"},
         {"*", "big.iso", "photo.jpg", "thesis.docx"}},
        {"a NUL after a real name",
         {{"thesis.docxQlpk.dll", 10}, {"thesis.docx", 40000}},
         {{"thesis.docxQlpk.dll", "thesis.docx" + nul + "lpk.dll"}},
         {"发现LPK.DLL文件:thesis.docx?lpk.dll"},
         {"thesis.docx", "thesis.docx"}},
        {"a folder named lpk.dll",
         {{"lpk.dll\\", 0}, {"lpk.dll\\report.doc", 40000}},
         {},
         {"发现LPK.DLL文件:lpk.dll"},
         {"lpk.dll", "lpk.dll/report.doc"}},
        {"a folder ending in lpk.dll",
         {{"docs\\old_lpk.dll\\", 0}, {"docs\\old_lpk.dll\\thesis.docx", 40000}},
         {},
         {"发现LPK.DLL文件:docs\\old_lpk.dll"},
         {"docs/old_lpk.dll", "docs/old_lpk.dll/thesis.docx"}},
        {"0x1A first hides nothing",
         {{"Q", 40000}, {"lpk.dll", 40000}, {"sys\\lpk.dll", 40000}},
         {{"Q", "\x1A"}},
         {"发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll", "发现LPK.DLL文件:sys\\lpk.dll", "已清理:sys\\lpk.dll"},
         {"\\032"}},  // bsdtar's escape
        {"a line feed does not split a name",
         {{"notesQlpk.dll", 40000}, {"notes", 100}},
         {{"notesQlpk.dll", "notes\nlpk.dll"}},
         {"发现LPK.DLL文件:notes?lpk.dll", "已清理:notes?lpk.dll"},
         {"notes"}},
        {"a character outside the code page",
         {{emoji + "lpk.dll", 50000}, {"xylpk.dll", 40000}},
         {},
         {"发现LPK.DLL文件:??lpk.dll", "发现LPK.DLL文件:xylpk.dll", "已清理:xylpk.dll"},
         {emoji + "lpk.dll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        Window.Lines.clear();
        CleanedCount = 0;
        const std::string source = Work / "src", archive = Work / "a.rar";
        test::RemoveTree(source);
        DeleteFileW(test::Literal(archive).c_str());
        std::string command = std::string("rar.exe a ") + GetParam() + " \"" + archive + "\" --";
        for (const Entry& e : c.Entries) {
            if (e.Name.back() == '\\') {
                MakeFolder(source + "\\" + e.Name);
                command += " \"" + e.Name.substr(0, e.Name.size() - 1) + "\"";
            } else {
                MakeFile(source + "\\" + e.Name, e.Size);
                command += " \"" + e.Name + "\"";
            }
        }
        {
            test::CurrentFolder inSource(source);
            ASSERT_EQ(RunCommandWait(command, 0), 0) << command;
        }
        std::string bytes = test::ReadAll(archive);
        for (const auto& [placeholder, name] : c.Rename) bytes = test::Renamed(bytes, placeholder, name);
        test::WriteAll(archive, bytes);

        CheckArchive(Services, State, archive);
        Lines expected{"发现RAR文件:" + archive, "分析" + archive};
        expected.insert(expected.end(), c.Log.begin(), c.Log.end());
        EXPECT_EQ(Window.Lines, expected);
        EXPECT_EQ(CleanedCount, std::count_if(c.Log.begin(), c.Log.end(),
                                              [](const std::string& l) { return l.rfind("已清理:", 0) == 0; }));
        Lines kept = c.Kept;
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(Listed(archive), kept);
    }
}

INSTANTIATE_TEST_SUITE_P(Rar, HostileArchiveTest, ::testing::Values("-ma5", "-ma4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(1);
                         });

// An archive in a folder whose name the system would rename reaches the archiver by its
// literal path: the copy inside is deleted, and the log shows the path as it is.
TEST_F(HostileArchiveTest, AnArchiveInAFolderEndingInADot)
{
    const std::string folder = Work / "d.", archive = folder + "\\x.rar";
    MakeFile(Work / "src\\lpk.dll", 40000);
    MakeFile(Work / "src\\keep.txt", 10);
    MakeFolder(folder);
    {
        test::CurrentFolder inSource(Work / "src");
        ASSERT_EQ(RunCommandWait("rar.exe a \"" + Narrow(test::Literal(archive)) + "\" lpk.dll keep.txt", 0), 0);
    }
    CheckArchive(Services, State, archive);
    EXPECT_EQ(Window.Lines,
              (Lines{"发现RAR文件:" + archive, "分析" + archive, "发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll"}));
    EXPECT_EQ(Listed(archive), Lines{"keep.txt"});
}

}  // namespace
}  // namespace quenrel
