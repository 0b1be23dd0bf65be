/*
 * Runs the real folder scan over files made in a temporary folder and judges it by the logged
 * lines, CleanedCount and what is left on disk. A test makes its files, calls Scan on their folder
 * and then reads the recording window. The archiver is replaced by one that never starts, so only
 * the walk and the loose-file checks act. Window and CleanedCount belong to the fixture and add up
 * over scans, so a test that scans repeatedly has to reset them itself.
 */
#include <gtest/gtest.h>

#include "win32/Handles.h"
#include "scan/Scanner.h"
#include "tests/win/RealScanTest.h"
#include "tests/common/SizeWindowCases.h"
#include "tests/win/TestFiles.h"
#include "win32/Unicode.h"
#include "win32/Win32Disk.h"

namespace quenrel {
namespace {

using Lines = std::vector<std::string>;
using test::MakeFile;

using LooseFileTest = test::RealScanTest;

constexpr DWORD Protected = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

TEST_F(LooseFileTest, DeletesOnlyStrictlyInsideTheSizeWindowAndClearsAttributesAlways)
{
    for (const test::SizeCase& c : test::SizeWindowCases()) {
        SCOPED_TRACE(c.Size);
        // All sizes share one fixture: without these two resets a case would be compared with the
        // lines and count of the cases before it.
        Window.Lines.clear();
        CleanedCount = 0;
        const std::string path = Work / ("s" + std::to_string(c.Size) + "\\lpk.dll");
        // Wine keeps no archive bit of its own, so only these three are looked at.
        MakeFile(path, c.Size, Protected);
        Scan(Work / ("s" + std::to_string(c.Size)));
        Lines expected{"发现lpk.dll:" + path};
        if (c.Deleted) expected.push_back("删除：" + path);
        EXPECT_EQ(Window.Lines, expected);
        EXPECT_EQ(CleanedCount, c.Deleted ? 1 : 0);
        EXPECT_EQ(test::FileExists(path), !c.Deleted);
        // Asked only of a kept file: for a missing one the attributes read back with all bits set,
        // and the mask would never give 0.
        if (!c.Deleted) {
            EXPECT_EQ(test::AttributesOf(path) & Protected, 0u);
        }
    }
}

TEST_F(LooseFileTest, NameTestOnTheWholePath)
{
    MakeFile(Work / "n\\mylpk.dll", 40000);
    MakeFile(Work / "n\\Lpk.Dll", 40000);
    MakeFile(Work / "n\\lpk.dl", 40000);
    MakeFile(Work / "n\\lpk.dll.bak", 40000);
    Scan(Work / "n");
    EXPECT_FALSE(test::FileExists(Work / "n\\mylpk.dll"));
    EXPECT_FALSE(test::FileExists(Work / "n\\Lpk.Dll"));
    EXPECT_TRUE(test::FileExists(Work / "n\\lpk.dl"));
    EXPECT_TRUE(test::FileExists(Work / "n\\lpk.dll.bak"));
    EXPECT_EQ(CleanedCount, 2);
    // Two lines, found and deleted, for each of the two matches; the two near misses leave no
    // line.
    EXPECT_EQ(Window.Lines.size(), 4u);
}

TEST_F(LooseFileTest, AFileThatCannotBeDeletedIsReportedWithTheReason)
{
    const std::string path = Work / "held\\lpk.dll";
    MakeFile(path, 40000);
    // Shares reading but not deletion, so the delete call is refused for as long as this handle is
    // open.
    FileHandle holder(
        CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    Scan(Work / "held");
    EXPECT_EQ(Window.Lines, (Lines{"发现lpk.dll:" + path, "未能删除（文件正被另一程序使用）：" + path}));
    EXPECT_EQ(CleanedCount, 0);
    // Let go before looking: a deletion that was merely pending would take effect here and the
    // file would be gone.
    holder.Reset();
    EXPECT_TRUE(test::FileExists(path));
}

// Deleted while another program holds it open with delete sharing, a file stays until that
// program lets go: the deletion call succeeds, and still nothing is gone yet, which is told.
TEST_F(LooseFileTest, ADeletionThatLeavesTheFileInPlaceIsNotReportedAsOne)
{
    const std::string path = Work / "pending\\lpk.dll";
    MakeFile(path, 40000);
    FileHandle holder(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    Scan(Work / "pending");
    EXPECT_EQ(Window.Lines, (Lines{"发现lpk.dll:" + path, "未能删除（原因不明）：" + path}));
    EXPECT_EQ(CleanedCount, 0);
}

TEST_F(LooseFileTest, NamesACommandInterpreterWouldMisreadArePlainNames)
{
    // Passed through a command line, %USERNAME% would be expanded and & would split the command,
    // so the wrong path would be deleted or none.
    const std::string names[] = {"%USERNAME%", "a&b^c", "100% (x) !y!", "中文 目录"};
    for (const std::string& name : names) MakeFile(Work / ("w\\" + name + "\\lpk.dll"), 40000);
    Scan(Work / "w");
    EXPECT_EQ(CleanedCount, 4);
    for (const std::string& name : names) {
        const std::string path = Work / ("w\\" + name + "\\lpk.dll");
        EXPECT_FALSE(test::FileExists(path)) << name;
        EXPECT_EQ(std::count(Window.Lines.begin(), Window.Lines.end(), "删除：" + path), 1) << name;
    }
}

TEST_F(LooseFileTest, AFourGigabyteFileIsNotTakenForAFortyKilobyteOne)
{
    const std::string path = Work / "big\\lpk.dll";
    // 4294967296 + 40000 bytes: the low 32 bits alone read 40000, a size that is deleted in the
    // other tests, so a size cut to 32 bits would lose this file.
    MakeFile(path, (uint64_t{1} << 32) + 40000);
    Scan(Work / "big");
    EXPECT_EQ(Window.Lines, Lines{"发现lpk.dll:" + path});
    EXPECT_EQ(CleanedCount, 0);
    EXPECT_TRUE(test::FileExists(path));
}

}  // namespace
}  // namespace quenrel
