// The Start command end to end: what the log and the display show after real scans of
// folders the test made, two scans in a row, Start pressed or the window closed mid-scan,
// an error in a scan, and a long log.
#include <gtest/gtest.h>

#include <algorithm>

#include "win32/CommandRunner.h"
#include "scan/Errors.h"
#include "win32/Handles.h"
#include "win32/Unicode.h"
#include "tests/window/WindowFixture.h"

namespace quenrel::test {
namespace {

class StartTest : public WindowTest {
protected:
    // The listing file held open by someone else, shared with nobody: the archive check cannot
    // write it.
    FileHandle HoldListingFile() const
    {
        return FileHandle(CreateFileW(Widen(Work + "\\TEMP.TXT").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, 0, nullptr));
    }
};

const std::wstring FoundLoose = L"发现lpk.dll:";
const std::wstring Deleted = L"删除：";
const std::wstring FoundArchive = L"发现RAR文件:";
const std::wstring Analysing = L"分析";

bool EndsWithLowerAscii(std::string S, const std::string& Suffix)
{
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return S.size() >= Suffix.size() && S.compare(S.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

// The lines a scan of Folder logs before its summary when no archive holds an lpk.dll entry
// and every loose lpk.dll in the deletion window is deleted: walk order, both checks per file.
const std::wstring NotAnArchive = L"未能读取压缩包（压缩程序退出码 13）：";

std::vector<std::wstring> ExpectedLines(const std::string& Folder, const std::vector<std::string>& Deletable)
{
    std::vector<std::wstring> Lines;
    for (const std::string& Path : MatchingFilesInWalkOrder(Folder)) {
        std::wstring W = Widen(Path);
        if (EndsWithLowerAscii(Path, "lpk.dll")) {
            Lines.push_back(FoundLoose + W);
            for (const std::string& D : Deletable)
                if (D == Path) Lines.push_back(Deleted + W);
        }
        if (EndsWithLowerAscii(Path, "rar")) {
            Lines.push_back(FoundArchive + W);
            Lines.push_back(Analysing + W);
            // A file named like one that is no archive: the archiver says so, and so does the log.
            if (ReadAll(Path).compare(0, 4, "Rar!") != 0) Lines.push_back(NotAnArchive + W);
        }
    }
    return Lines;
}

size_t CountOf(const std::vector<std::wstring>& Lines, const std::wstring& Line)
{
    size_t N = 0;
    for (const std::wstring& L : Lines) N += L == Line;
    return N;
}

// My Computer scans the whole computer: in this prefix that would take in the host's every
// file through Z:, so that is tested in a prefix of its own (ComputerTest). Here every scan
// starts from a folder of the test's own, so a typed text that went astray would scan only that.
const std::wstring NotAFolder = L"不是文件夹，未查杀任何文件：";

// The lines a press of Start adds, pressed after whatever was posted to the window before.
std::vector<std::wstring> LinesOfAPress(QuenrelProcess& App)
{
    const size_t Before = App.LogLines().size();
    App.PressStart();
    std::vector<std::wstring> Lines;
    EXPECT_TRUE(WaitUntil(
        [&] {
            Lines = App.LogLines();
            return Lines.size() > Before && Lines.back().rfind(L"查杀结束", 0) == 0;
        },
        300000))
        << "no summary";
    return std::vector<std::wstring>(Lines.begin() + static_cast<std::ptrdiff_t>(std::min(Before, Lines.size())),
                                     Lines.end());
}

// Start scans the folder the field shows: a full path typed there, entered or not, is chosen
// first (both views show it) and scanned alone.
TEST_F(StartTest, StartScansTheFolderTypedIntoTheField)
{
    MakeFile(Scan + "\\x\\lpk.dll", 40000);
    const std::string Other = Temp / "other";
    MakeFile(Other + "\\lpk.dll", 40000);
    for (bool Enter : {true, false}) {
        SCOPED_TRACE(Enter ? "entered" : "not entered");
        MakeFile(Scan + "\\x\\lpk.dll", 40000);
        Choose(Other);
        ASSERT_TRUE(App->ComboType(Widen(Scan)));
        if (Enter) App->ComboEnter();
        std::vector<std::wstring> Expected = ExpectedLines(Scan, {Scan + "\\x\\lpk.dll"});
        Expected.push_back(SummaryLine(1));
        EXPECT_EQ(LinesOfAPress(*App), Expected);
        EXPECT_FALSE(FileExists(Scan + "\\x\\lpk.dll"));
        EXPECT_TRUE(FileExists(Other + "\\lpk.dll")) << "the folder chosen before was scanned";
        EXPECT_EQ(App->ComboEditText(), L"scan");
        EXPECT_EQ(App->TreeText(App->TreeSelection()), L"scan");
    }
}

// A text that names no folder, entered or not, chooses nothing and is never looked up: Start
// says so with one line naming it and scans nothing, the text stays shown, the selection stays.
TEST_F(StartTest, ATextThatNamesNoFolderScansNothingAndSaysSo)
{
    MakeFile(Scan + "\\x\\lpk.dll", 40000);
    MakeFile(Work + "\\rel\\lpk.dll", 40000);  // where a relative text would lead: the current folder
    const std::string Chosen = Temp / "chosen";
    MakeFile(Chosen + "\\lpk.dll", 40000);
    const std::wstring Texts[] = {
        L"",
        L"rel",
        L"..\\scan",
        Widen(Work.substr(0, 2)) + L"rel",  // drive-relative: the current folder of that drive
        L"scan",                            // a display name, as the list shows folders
        L"控制面板",
        Widen(Scan + "\\x\\lpk.dll"),  // a file
        Widen(Scan + "\\missing"),
        L"\\\\?\\" + Widen(Scan),  // the literal form: not a path the field takes
    };
    Choose(Chosen);
    const HTREEITEM ChosenItem = App->TreeSelection();
    const int ChosenEntry = App->ComboSelection();
    for (const std::wstring& Text : Texts) {
        for (bool Enter : {true, false}) {
            SCOPED_TRACE(Narrow(Text) + (Enter ? ", entered" : ", not entered"));
            ASSERT_TRUE(App->ComboType(Text));
            if (Enter) App->ComboEnter();
            EXPECT_EQ(LinesOfAPress(*App), (std::vector<std::wstring>{NotAFolder + Text, SummaryLine(0)}));
            EXPECT_EQ(App->ComboEditText(), Text);
            EXPECT_EQ(App->TreeSelection(), ChosenItem);
            EXPECT_EQ(App->ComboSelection(), ChosenEntry);
        }
    }
    EXPECT_TRUE(FileExists(Scan + "\\x\\lpk.dll"));
    EXPECT_TRUE(FileExists(Work + "\\rel\\lpk.dll"));
    EXPECT_TRUE(FileExists(Chosen + "\\lpk.dll"));

    // Back to what the selected entry shows: Start scans it again.
    ASSERT_TRUE(App->ComboType(L"chosen"));
    std::vector<std::wstring> Expected = ExpectedLines(Chosen, {Chosen + "\\lpk.dll"});
    Expected.push_back(SummaryLine(1));
    EXPECT_EQ(LinesOfAPress(*App), Expected);
}

TEST_F(StartTest, SummaryGoesBelowWhatTheUserTyped)
{
    Choose(Scan);
    for (wchar_t C : std::wstring(L"abc")) PostMessageW(App->Log, WM_CHAR, C, 0);
    ASSERT_TRUE(WaitUntil([&] { return App->LogText() == L"abc"; }, 10000));
    SendMessageW(App->Log, EM_SETSEL, 0, 0);  // the caret back at the start
    ASSERT_TRUE(App->ClickStart());
    ASSERT_TRUE(App->ClickStart());
    EXPECT_EQ(App->LogText(), L"abc\r\n" + SummaryLine(0) + L"\r\n" + SummaryLine(0) + L"\r\n");
}

// The folder chosen, gone before Start: the scan says so before its summary of nothing.
TEST_F(StartTest, AChosenFolderGoneBeforeStartIsTold)
{
    MakeFile(Scan + "\\gone\\lpk.dll", 40000);
    Choose(Scan + "\\gone");
    RemoveTree(Scan + "\\gone");
    ASSERT_TRUE(App->ClickStart());
    EXPECT_EQ(App->LogLines(),
              (std::vector<std::wstring>{L"无法查看文件夹（找不到文件）：" + Widen(Scan + "\\gone"), SummaryLine(0)}));
}

TEST_F(StartTest, DisplayEndsOnTheLastMatchingPath)
{
    const char* Files[] = {"a.dll",     "b.txt",        "sub\\c.RAR",     "sub\\deep\\d.Dll",
                           "e.rar.bak", "f.rarx",       "old.rar\\g.txt", "sub\\h.rar",
                           "Data.Rar",  "z\\SETUP.DLL", "z\\readme.txt",  "z\\y\\.rar"};
    for (const char* F : Files) MakeFile(Scan + "\\" + F, 10);
    Choose(Scan);
    ASSERT_TRUE(App->ClickStart());

    std::vector<std::string> Matching = MatchingFilesInWalkOrder(Scan);
    ASSERT_EQ(Matching.size(), 7u);
    EXPECT_EQ(App->DisplayText(), Widen(Matching.back()));
    std::vector<std::wstring> Expected = ExpectedLines(Scan, {});
    Expected.push_back(SummaryLine(0));
    EXPECT_EQ(App->LogLines(), Expected);
}

TEST_F(StartTest, TwoScansInARowEachCountOnlyTheirOwn)
{
    MakeFile(Scan + "\\x\\lpk.dll", 40000);
    MakeFile(Scan + "\\y\\z\\LPK.DLL", 40000);
    MakeFile(Scan + "\\keep\\lpk.dll", 48000);  // outside the deletion window: found, kept
    MakeFile(Scan + "\\other.dll", 40000);
    Choose(Scan);
    std::vector<std::wstring> First = ExpectedLines(Scan, {Scan + "\\x\\lpk.dll", Scan + "\\y\\z\\LPK.DLL"});
    First.push_back(SummaryLine(2));

    ASSERT_TRUE(App->ClickStart());
    EXPECT_EQ(App->LogLines(), First);
    EXPECT_FALSE(FileExists(Scan + "\\x\\lpk.dll"));
    EXPECT_FALSE(FileExists(Scan + "\\y\\z\\LPK.DLL"));
    EXPECT_TRUE(FileExists(Scan + "\\keep\\lpk.dll"));

    std::vector<std::wstring> Both = First;
    for (const std::wstring& L : ExpectedLines(Scan, {})) Both.push_back(L);
    Both.push_back(SummaryLine(0));
    ASSERT_TRUE(App->ClickStart());
    EXPECT_EQ(App->LogLines(), Both);
}

// A scan long enough to act in the middle of: many matching files, each one a round of
// message processing, and two planted copies somewhere among them.
void MakeLongScan(const std::string& Folder, int Files)
{
    for (int I = 0; I < Files; ++I) MakeFile(Folder + "\\many\\f" + std::to_string(I) + ".dll");
    MakeFile(Folder + "\\a\\lpk.dll", 40000);
    MakeFile(Folder + "\\b\\lpk.dll", 40000);
}

TEST_F(StartTest, StartPressedDuringAScanIsIgnored)
{
    MakeLongScan(Scan, 3000);
    Choose(Scan);
    App->PressStart();
    ASSERT_TRUE(WaitUntil([&] { return !App->DisplayText().empty(); })) << "the scan did not start";
    // Handled at the scan's next message processing; a nested scan would have logged its
    // summary before the press returned.
    ASSERT_TRUE(App->ClickStart());
    std::vector<std::wstring> Lines = App->LogLines();
    ASSERT_TRUE(Lines.empty() || Lines.back().find(L"查杀结束") == std::wstring::npos)
        << "the scan had ended before the second press";

    ASSERT_TRUE(WaitUntil([&] { return CountOf(App->LogLines(), SummaryLine(2)) == 1; }, 300000));
    ASSERT_TRUE(App->ClickStart());  // idle again: this press scans, and finds nothing left
    Lines = App->LogLines();
    EXPECT_EQ(CountOf(Lines, SummaryLine(2)), 1u);
    EXPECT_EQ(Lines.back(), SummaryLine(0));
    EXPECT_EQ(CountOf(Lines, FoundLoose + Widen(Scan + "\\a\\lpk.dll")), 1u);
}

TEST_F(StartTest, ClosingDuringAScanLetsItFinishAndThenEnds)
{
    MakeLongScan(Scan, 3000);
    Choose(Scan);
    CopyDataSink Sink;
    LogCaptureHook Hook(App->ThreadId());
    ASSERT_TRUE(Hook.Installed());

    App->PressStart();
    ASSERT_TRUE(WaitUntil([&] { return !App->DisplayText().empty(); })) << "the scan did not start";
    // The close button, as a user presses it; handled at the scan's next message processing.
    DWORD_PTR Ignored = 0;
    ASSERT_TRUE(SendMessageTimeoutW(App->Form, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_NORMAL, 60000, &Ignored));
    EXPECT_TRUE(App->Running());
    EXPECT_TRUE(IsWindowVisible(App->Form)) << "the window stays up while the scan runs on";
    std::vector<std::wstring> Lines = App->LogLines();
    ASSERT_TRUE(Lines.empty() || Lines.back().find(L"查杀结束") == std::wstring::npos)
        << "the scan had ended before the close";

    ASSERT_TRUE(App->WaitForExit(300000)) << "the program did not end after the scan";
    EXPECT_EQ(App->ExitCode(), 0u);
    ASSERT_TRUE(Sink.Has(LogCaptureTag)) << "the log was not captured as the window went";
    std::vector<uint8_t> Bytes = Sink.Get(LogCaptureTag);
    std::wstring Text(reinterpret_cast<const wchar_t*>(Bytes.data()), Bytes.size() / sizeof(wchar_t));
    std::vector<std::wstring> Final = SplitLines(Text);
    ASSERT_FALSE(Final.empty());
    EXPECT_EQ(Final.back(), SummaryLine(2));
    EXPECT_EQ(CountOf(Final, SummaryLine(2)), 1u);
    EXPECT_FALSE(FileExists(Scan + "\\a\\lpk.dll")) << "the scan ran to its end";
    EXPECT_FALSE(FileExists(Scan + "\\b\\lpk.dll")) << "the scan ran to its end";
}

// The error box the application shows for an error that escapes a scan.
struct ErrorBox {
    HWND Wnd = nullptr;
    std::wstring Caption, Text;
    std::vector<std::wstring> Buttons;
    bool HasIcon = false;
};

struct BoxSearch {
    HWND Owner;
    HWND Found;
};

BOOL CALLBACK FindBox(HWND W, LPARAM L)
{
    auto* S = reinterpret_cast<BoxSearch*>(L);
    if (ClassOf(W) == L"#32770" && GetWindow(W, GW_OWNER) == S->Owner && IsWindowVisible(W)) {
        S->Found = W;
        return FALSE;
    }
    return TRUE;
}

ErrorBox FindErrorBox(HWND Owner)
{
    ErrorBox Box;
    BoxSearch S = {Owner, nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&S));
    if (!S.Found) return Box;
    Box.Wnd = S.Found;
    Box.Caption = TextOf(S.Found);
    for (HWND C = GetWindow(S.Found, GW_CHILD); C; C = GetWindow(C, GW_HWNDNEXT)) {
        if (!IsWindowVisible(C)) continue;
        std::wstring Class = ClassOf(C);
        LONG Style = GetWindowLongW(C, GWL_STYLE);
        if (Class == L"Button") Box.Buttons.push_back(TextOf(C));
        else if (Class == L"Static" && (Style & SS_TYPEMASK) == SS_ICON) Box.HasIcon = true;
        else if (Class == L"Static" && !TextOf(C).empty()) Box.Text = TextOf(C);
    }
    return Box;
}

TEST_F(StartTest, AnErrorInAScanShowsTheBoxAndStartWorksAgain)
{
    // A planted copy the walk meets before the archive, so the failed scan has counted one.
    // The listing order is the file system's: try names (and creation orders) until it fits.
    std::string Planted = Scan + "\\lpk.dll";
    std::string Archive;
    for (int I = 0; I < 100 && Archive.empty(); ++I) {
        std::string Candidate = Scan + "\\z" + std::to_string(I) + ".rar";
        MakeFile(Planted, 40000);
        MakeFile(Candidate, 10);
        if (MatchingFilesInWalkOrder(Scan) == std::vector<std::string>{Planted, Candidate}) Archive = Candidate;
        else RemoveTree(Scan), MakeFolder(Scan);
    }
    ASSERT_FALSE(Archive.empty());
    Choose(Scan);
    FileHandle Held = HoldListingFile();
    ASSERT_TRUE(Held);

    App->PressStart();
    ErrorBox Box;
    ASSERT_TRUE(WaitUntil([&] { return (Box = FindErrorBox(App->Owner)).Wnd != nullptr; })) << "no error box";
    EXPECT_EQ(Box.Caption, L"Quenrel工具");
    EXPECT_EQ(Box.Text, Widen(ErrorBoxText(InOutErrorMessage(ERROR_SHARING_VIOLATION))));
    EXPECT_EQ(Box.Buttons.size(), 1u) << "one OK button";
    EXPECT_TRUE(Box.HasIcon);
    EXPECT_FALSE(IsWindowEnabled(App->Form)) << "the box is modal";

    // The lines up to the error stay; no summary.
    std::vector<std::wstring> Lines = App->LogLines();
    std::vector<std::wstring> Expected = {FoundLoose + Widen(Scan + "\\lpk.dll"), Deleted + Widen(Scan + "\\lpk.dll"),
                                          FoundArchive + Widen(Archive), Analysing + Widen(Archive)};
    EXPECT_EQ(Lines, Expected);

    PostMessageW(Box.Wnd, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitUntil([&] { return FindErrorBox(App->Owner).Wnd == nullptr && IsWindowEnabled(App->Form); }));
    Held.Reset();

    // The program goes on; the next Start counts from 0 again, not from the failed scan's 1.
    ASSERT_TRUE(App->ClickStart());
    Expected.push_back(FoundArchive + Widen(Archive));
    Expected.push_back(Analysing + Widen(Archive));
    Expected.push_back(NotAnArchive + Widen(Archive));
    Expected.push_back(SummaryLine(0));
    EXPECT_EQ(App->LogLines(), Expected);
}

// A loose copy and an archive holding one: an archive made with the stand-in archiver, which
// the tool finds beside itself.
class ArchiveStartTest : public StartTest {
protected:
    void SetUp() override
    {
        StartTest::SetUp();
        MakeFile(Scan + "\\x\\lpk.dll", 40000);
        const std::string Stage = Temp / "stage";
        MakeFile(Stage + "\\lpk.dll", 40000);
        MakeFile(Stage + "\\readme.txt", 10);
        Archive = Scan + "\\y.rar";
        CurrentFolder In(Stage);
        ASSERT_EQ(RunCommandWait("\"" + ExeFolder() + "\\rar.exe\" a \"" + Archive + "\" lpk.dll readme.txt", 0), 0);
        ArchiveBytes = ReadAll(Archive);
        WalkOrder = MatchingFilesInWalkOrder(Scan);  // before the scan deletes anything
        Choose(Scan);
    }

    // Lines in walk order: the loose copy deleted, the archive's two lines, and what follows.
    std::vector<std::wstring> Expected(const std::vector<std::wstring>& AfterArchive) const
    {
        std::vector<std::wstring> Lines;
        for (const std::string& Path : WalkOrder) {
            if (Path == Archive) {
                Lines.push_back(FoundArchive + Widen(Archive));
                Lines.push_back(Analysing + Widen(Archive));
                Lines.insert(Lines.end(), AfterArchive.begin(), AfterArchive.end());
            } else {
                Lines.push_back(FoundLoose + Widen(Path));
                Lines.push_back(Deleted + Widen(Path));
            }
        }
        return Lines;
    }

    std::string Archive;
    std::string ArchiveBytes;
    std::vector<std::string> WalkOrder;
};

TEST_F(ArchiveStartTest, ALooseCopyAndAnArchivedOneCountTwo)
{
    ASSERT_TRUE(App->ClickStart());
    std::vector<std::wstring> Lines = Expected({L"发现LPK.DLL文件:lpk.dll", L"已清理:lpk.dll"});
    Lines.push_back(SummaryLine(2));
    EXPECT_EQ(App->LogLines(), Lines);
    EXPECT_FALSE(FileExists(Scan + "\\x\\lpk.dll"));
    EXPECT_TRUE(FileExists(Archive)) << "readme.txt keeps the archive";
    EXPECT_LT(ReadAll(Archive).size(), ArchiveBytes.size());
}

TEST_F(ArchiveStartTest, WithoutAnArchiverTheScanGoesOnSaysSoAndDeletesNothingInside)
{
    // The same tool alone in a folder: rar.exe is not beside it, nor in the current folder.
    const std::string Alone = Temp / "alone\\quenrel.exe";
    MakeFolder(Temp / "alone");
    ASSERT_TRUE(CopyFileW(Widen(ExeFolder() + "\\quenrel.exe").c_str(), Widen(Alone).c_str(), FALSE));
    App.reset();
    App = std::make_unique<QuenrelProcess>(Work, Alone);
    Choose(Scan);

    ASSERT_TRUE(App->ClickStart());
    // The archive it could not read is told, not passed over as analysed.
    std::vector<std::wstring> Lines =
        Expected({L"未能读取压缩包（压缩程序无法启动，或命令行装不下这个路径）：" + Widen(Archive)});
    Lines.push_back(SummaryLine(1));
    EXPECT_EQ(App->LogLines(), Lines);
    EXPECT_TRUE(ReadAll(Archive) == ArchiveBytes) << "the archive changed";
}

// Text of a control of the window, if its thread answers within TimeoutMs.
bool TextWithin(HWND Wnd, DWORD TimeoutMs, std::wstring& Text)
{
    wchar_t Buffer[1024];
    DWORD_PTR Got = 0;
    if (!SendMessageTimeoutW(Wnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(Buffer), SMTO_NORMAL, TimeoutMs, &Got))
        return false;
    Text.assign(Buffer, Got);
    return true;
}

// The sub-folders of Folder in the order a listing gives them, as the scan walks them.
std::vector<std::string> SubFoldersInListingOrder(const std::string& Folder)
{
    std::vector<std::string> Names;
    WIN32_FIND_DATAW Data;
    HANDLE Find = FindFirstFileW(Widen(Folder + "\\*").c_str(), &Data);
    if (Find == INVALID_HANDLE_VALUE) return Names;
    do {
        const std::wstring Name = Data.cFileName;
        if ((Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && Name != L"." && Name != L"..")
            Names.push_back(Narrow(Name));
    } while (FindNextFileW(Find, &Data));
    FindClose(Find);
    return Names;
}

// Thousands of folders without a matching file between the first file and the last: the
// window answers throughout, each time within a second, and logs only the summary.
TEST_F(StartTest, TheWindowAnswersThroughFoldersWithoutAMatch)
{
    for (int I = 0; I < 20000; ++I) MakeFolder(Scan + "\\d" + std::to_string(I));
    const std::vector<std::string> Folders = SubFoldersInListingOrder(Scan);
    ASSERT_EQ(Folders.size(), 20000u);
    const std::string First = Scan + "\\" + Folders.front() + "\\first.dll";
    const std::string Last = Scan + "\\" + Folders.back() + "\\last.dll";
    WriteAll(First, "x");
    WriteAll(Last, "x");
    Choose(Scan);
    App->PressStart();
    ASSERT_TRUE(WaitUntil([&] { return !App->DisplayText().empty(); })) << "the scan did not start";

    // Each answer before the display shows the last file came while the walk was between them.
    size_t Answers = 0;
    for (std::wstring Shown; Shown != Widen(Last); ++Answers)
        ASSERT_TRUE(TextWithin(App->Display, 1000, Shown)) << "no answer within a second after " << Answers;
    EXPECT_GT(Answers, 1u);
    ASSERT_TRUE(WaitUntil([&] { return !App->LogLines().empty(); }, 300000)) << "no summary";
    EXPECT_EQ(App->LogLines(), std::vector<std::wstring>{SummaryLine(0)});
}

TEST_F(StartTest, DisplayChangesAtMostEveryFiftyMillisecondsAndEndsOnTheLastPath)
{
    MakeLongScan(Scan, 3000);
    const std::vector<std::string> Matching = MatchingFilesInWalkOrder(Scan);  // before the scan deletes any
    Choose(Scan);
    LogCaptureHook Hook(App->ThreadId());
    ASSERT_TRUE(Hook.Installed());
    ASSERT_TRUE(App->ClickStart());

    std::vector<double> Changes = App->TextChanges(App->Display);
    ASSERT_FALSE(Changes.empty());
    // The last change may come sooner: the path the scan ended on is shown when it ends.
    for (size_t I = 1; I + 1 < Changes.size(); ++I)
        EXPECT_GE(Changes[I] - Changes[I - 1], 49.0) << "change " << I << " of " << Changes.size();
    EXPECT_EQ(App->DisplayText(), Widen(Matching.back()));
}

TEST_F(StartTest, DisplayShowsTheArchiveAnErrorStoppedAt)
{
    for (int I = 0; I < 300; ++I) MakeFile(Scan + "\\many\\f" + std::to_string(I) + ".dll");
    const std::string Archive = Scan + "\\many\\z.rar";
    MakeFile(Archive, 10);
    Choose(Scan);
    const FileHandle Held = HoldListingFile();
    ASSERT_TRUE(Held);

    App->PressStart();
    ErrorBox Box;
    ASSERT_TRUE(WaitUntil([&] { return (Box = FindErrorBox(App->Owner)).Wnd != nullptr; })) << "no error box";
    EXPECT_EQ(App->DisplayText(), Widen(Archive));
    PostMessageW(Box.Wnd, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitUntil([&] { return FindErrorBox(App->Owner).Wnd == nullptr; }));
}

TEST_F(StartTest, ALongLogKeepsEveryLine)
{
    // Each empty *lpk.dll is one found line and is never deleted. A few hundred files per
    // folder: creating a file costs Wine a look through the whole folder.
    const int Folders = 50, PerFolder = 400;
    for (int F = 0; F < Folders; ++F) {
        std::wstring Folder = Widen(Scan) + L"\\d" + std::to_wstring(F) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(Folder.c_str(), nullptr));
        for (int I = 0; I < PerFolder; ++I) {
            HANDLE File = CreateFileW((Folder + std::to_wstring(I) + L"-lpk.dll").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, 0, nullptr);
            ASSERT_NE(File, INVALID_HANDLE_VALUE);
            CloseHandle(File);
        }
    }
    Choose(Scan);
    ASSERT_TRUE(App->ClickStart(1200000));
    std::vector<std::wstring> Lines = App->LogLines();
    ASSERT_EQ(Lines.size(), static_cast<size_t>(Folders * PerFolder) + 1);
    std::vector<std::wstring> Expected = ExpectedLines(Scan, {});
    Expected.push_back(SummaryLine(0));
    EXPECT_TRUE(Lines == Expected) << "first difference at line "
                                   << (std::mismatch(Lines.begin(), Lines.end(), Expected.begin()).first -
                                       Lines.begin());
}

}  // namespace
}  // namespace quenrel::test
