// My Computer end to end: Start scans every ready drive of the computer, with one count and one
// summary. Only in a prefix whose drives are the test's own (computer.sh makes it): C:, a D:
// mapped to a folder of the test's, an E: mapped to nothing, and no Z: onto the host.
#include <gtest/gtest.h>

#include <algorithm>

#include "win32/CommandRunner.h"
#include "win32/Unicode.h"
#include "tests/window/WindowFixture.h"

namespace quenrel::test {
namespace {

size_t CountOf(const std::vector<std::wstring>& Lines, const std::wstring& Line)
{
    return static_cast<size_t>(std::count(Lines.begin(), Lines.end(), Line));
}

size_t IndexOf(const std::vector<std::wstring>& Lines, const std::wstring& Line)
{
    return static_cast<size_t>(std::find(Lines.begin(), Lines.end(), Line) - Lines.begin());
}

TEST(ComputerTest, MyComputerScansEveryReadyDriveWithOneSummary)
{
    ASSERT_EQ(GetDriveTypeW(L"Z:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR)) << "the host's root is a drive here";
    ASSERT_EQ(GetDriveTypeW(L"D:\\"), static_cast<UINT>(DRIVE_FIXED));

    MakeFile("C:\\qplant\\lpk.dll", 40000);
    MakeFile("D:\\lpk.dll", 40000);
    MakeFile("D:\\keep\\lpk.dll", 50000);  // outside the window: found, kept
    MakeFile("D:\\readme.txt", 40000);
    MakeFile("C:\\qstage\\lpk.dll", 40000);
    MakeFile("C:\\qstage\\readme.txt", 10);
    MakeFolder("D:\\sub");
    {
        CurrentFolder In("C:\\qstage");
        ASSERT_EQ(RunCommandWait("\"" + ExeFolder() + "\\rar.exe\" a D:\\sub\\a.rar lpk.dll readme.txt", 0), 0);
    }
    RemoveTree("C:\\qstage");
    MakeFolder("C:\\qwork");

    QuenrelProcess App("C:\\qwork");
    ASSERT_TRUE(App.ClickStart(900000));
    const std::vector<std::wstring> Lines = App.LogLines();

    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.back(), SummaryLine(3));
    EXPECT_EQ(
        std::count_if(Lines.begin(), Lines.end(), [](const std::wstring& L) { return L.rfind(L"查杀结束", 0) == 0; }),
        1);
    for (const wchar_t* Copy : {L"C:\\qplant\\lpk.dll", L"D:\\lpk.dll"}) {
        EXPECT_EQ(CountOf(Lines, std::wstring(L"发现lpk.dll:") + Copy), 1u) << Narrow(Copy);
        EXPECT_EQ(CountOf(Lines, std::wstring(L"删除：") + Copy), 1u) << Narrow(Copy);
    }
    EXPECT_EQ(CountOf(Lines, L"发现lpk.dll:D:\\keep\\lpk.dll"), 1u);
    EXPECT_EQ(CountOf(Lines, L"删除：D:\\keep\\lpk.dll"), 0u);
    EXPECT_EQ(CountOf(Lines, L"发现RAR文件:D:\\sub\\a.rar"), 1u);
    EXPECT_EQ(CountOf(Lines, L"已清理:lpk.dll"), 1u);
    // In drive-letter order, and nothing of the drive that leads nowhere.
    EXPECT_LT(IndexOf(Lines, L"删除：C:\\qplant\\lpk.dll"), IndexOf(Lines, L"删除：D:\\lpk.dll"));
    EXPECT_FALSE(std::any_of(Lines.begin(), Lines.end(), [](const std::wstring& L) {
        return L.find(L"E:\\") != std::wstring::npos || L.find(L"Z:\\") != std::wstring::npos;
    }));

    EXPECT_FALSE(FileExists("C:\\qplant\\lpk.dll"));
    EXPECT_FALSE(FileExists("D:\\lpk.dll"));
    EXPECT_TRUE(FileExists("D:\\keep\\lpk.dll"));
    EXPECT_TRUE(FileExists("D:\\readme.txt"));
    EXPECT_TRUE(FileExists("D:\\sub\\a.rar")) << "readme.txt keeps the archive";
}

// Another virtual folder holds nothing to scan: one line says so, and the summary follows.
TEST(ComputerTest, AVirtualFolderScansNothingAndSaysSo)
{
    MakeFile("C:\\qplant2\\lpk.dll", 40000);
    MakeFolder("C:\\qwork");
    QuenrelProcess App("C:\\qwork");
    HTREEITEM Panel = App.TreeFind(App.TreeRoot(), L"控制面板");
    ASSERT_NE(Panel, nullptr) << "no Control Panel under My Computer";
    App.TreeSelect(Panel);
    ASSERT_TRUE(WaitUntil([&] { return App.ComboEditText() == L"控制面板"; }, 10000));
    ASSERT_TRUE(App.ClickStart());
    EXPECT_EQ(App.LogLines(), (std::vector<std::wstring>{L"所选项目不是文件夹，未查杀任何文件。", SummaryLine(0)}));
    EXPECT_TRUE(FileExists("C:\\qplant2\\lpk.dll"));
}

// With My Computer selected, a path typed into the field is what Start scans, entered or not;
// a text that names no folder scans nothing. The drives are never walked.
TEST(ComputerTest, ATypedTextIsScannedInsteadOfTheDrives)
{
    MakeFolder("C:\\qwork");
    struct Row {
        const wchar_t* Text;
        bool Enter;
        std::vector<std::wstring> Lines;
    };
    const Row Rows[] = {
        {L"C:\\qtyped", true, {L"发现lpk.dll:C:\\qtyped\\lpk.dll", L"删除：C:\\qtyped\\lpk.dll", SummaryLine(1)}},
        {L"C:\\qtyped", false, {L"发现lpk.dll:C:\\qtyped\\lpk.dll", L"删除：C:\\qtyped\\lpk.dll", SummaryLine(1)}},
        // Relative: from the current folder it would be C:\qwork\qtyped.
        {L"qtyped", true, {L"不是文件夹，未查杀任何文件：qtyped", SummaryLine(0)}},
        {L"qtyped", false, {L"不是文件夹，未查杀任何文件：qtyped", SummaryLine(0)}},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(Narrow(R.Text) + (R.Enter ? ", entered" : ", not entered"));
        MakeFile("C:\\qtyped\\lpk.dll", 40000);
        MakeFile("C:\\qwork\\qtyped\\lpk.dll", 40000);
        MakeFile("C:\\qplant3\\lpk.dll", 40000);
        MakeFile("D:\\lpk.dll", 40000);
        QuenrelProcess App("C:\\qwork");
        ASSERT_EQ(App.TreeSelection(), App.TreeRoot()) << "My Computer is not selected";
        ASSERT_TRUE(App.ComboType(R.Text));
        if (R.Enter) App.ComboEnter();
        App.PressStart();  // after the keys
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::vector<std::wstring> Lines = App.LogLines();
                return !Lines.empty() && Lines.back().rfind(L"查杀结束", 0) == 0;
            },
            900000));
        EXPECT_EQ(App.LogLines(), R.Lines);
        EXPECT_TRUE(FileExists("C:\\qplant3\\lpk.dll"));
        EXPECT_TRUE(FileExists("D:\\lpk.dll"));
        EXPECT_TRUE(FileExists("C:\\qwork\\qtyped\\lpk.dll"));
    }
}

}  // namespace
}  // namespace quenrel::test
