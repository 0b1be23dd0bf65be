// The window as it opens: frame, controls, fonts, tab order, the chooser's starting state.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include "tests/window/Design.h"
#include "win32/Unicode.h"
#include "tests/window/WindowFixture.h"

namespace quenrel::test {
namespace {

// These tests hold the opened window against its design, reading most of it from outside the
// process through window handles that App supplies. Plain tests cover the frame, minimizing,
// control settings, Tab order and the starting state, while ControlLayout repeats one set of
// checks over the rows of the Controls table. FocusOf and FocusIn serve the tests that wait on the
// keyboard focus, which changes in the program's own time. The last test needs no window and reads
// the version and icon resources of the executable on disk.
class LayoutTest : public WindowTest {};

TEST_F(LayoutTest, FrameIsTheDesignedOne)
{
    HWND Form = App->Form;
    EXPECT_EQ(TextOf(Form), L"Quenrel");
    RECT Client = {};
    GetClientRect(Form, &Client);
    EXPECT_EQ(Client.right, 518);
    EXPECT_EQ(Client.bottom, 430);

    LONG Style = GetWindowLongW(Form, GWL_STYLE);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared; a plain
    // truth test would pass with the border alone.
    EXPECT_EQ(Style & WS_CAPTION, WS_CAPTION);
    EXPECT_TRUE(Style & WS_SYSMENU);
    EXPECT_TRUE(Style & WS_MINIMIZEBOX);
    EXPECT_FALSE(Style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(Style & WS_THICKFRAME) << "the border must not be sizeable";
    // Class data does not cross processes; the colour on screen does: clBtnFace beside the button.
    POINT Spot = {300, 412};
    // The pixel is read from the screen's device context, so the client point has to become a
    // screen point first.
    ClientToScreen(Form, &Spot);
    HDC Screen = GetDC(nullptr);
    COLORREF Seen = GetPixel(Screen, Spot.x, Spot.y);
    ReleaseDC(nullptr, Screen);
    EXPECT_EQ(Seen, GetSysColor(COLOR_BTNFACE));

    // Centred on the whole desktop.
    RECT Frame = {};
    GetWindowRect(Form, &Frame);
    // The frame's outer width counts here, not the client's 518: a frame 524 wide on a screen 1024
    // wide must start at (1024 - 524) / 2 = 250.
    EXPECT_EQ(Frame.left, (GetSystemMetrics(SM_CXSCREEN) - (Frame.right - Frame.left)) / 2);
    EXPECT_EQ(Frame.top, (GetSystemMetrics(SM_CYSCREEN) - (Frame.bottom - Frame.top)) / 2);

    // The task-bar entry belongs to the application window that owns the form.
    ASSERT_NE(App->Owner, nullptr);
    EXPECT_EQ(TextOf(App->Owner), L"Quenrel工具");
    EXPECT_TRUE(IsWindowVisible(App->Owner));
    // This style would give the form a task-bar button of its own beside its owner's.
    EXPECT_FALSE(GetWindowLongW(Form, GWL_EXSTYLE) & WS_EX_APPWINDOW);
}

TEST_F(LayoutTest, MinimizingGoesThroughTheApplicationWindow)
{
    // As the minimize button does: the task-bar entry's window is minimized and the form hides
    // with it; restoring the entry brings the form back.
    DWORD_PTR Ignored = 0;
    // The timeout makes a hung program fail the test after ten seconds instead of blocking it.
    // Success only means the message was handled, so the resulting state is waited for separately.
    ASSERT_TRUE(SendMessageTimeoutW(App->Form, WM_SYSCOMMAND, SC_MINIMIZE, 0, SMTO_NORMAL, 10000, &Ignored));
    EXPECT_TRUE(WaitUntil([&] { return IsIconic(App->Owner) && !IsWindowVisible(App->Form); }, 10000));
    ASSERT_TRUE(SendMessageTimeoutW(App->Owner, WM_SYSCOMMAND, SC_RESTORE, 0, SMTO_NORMAL, 10000, &Ignored));
    EXPECT_TRUE(WaitUntil([&] { return !IsIconic(App->Owner) && IsWindowVisible(App->Form); }, 10000))
        << "entry minimized: " << IsIconic(App->Owner) << ", form shown: " << IsWindowVisible(App->Form)
        << ", form minimized: " << IsIconic(App->Form);
    RECT Client = {};
    GetClientRect(App->Form, &Client);
    EXPECT_EQ(Client.right, 518);
    EXPECT_EQ(Client.bottom, 430);
}

class ControlLayout : public WindowTest, public ::testing::WithParamInterface<ControlRow> {};

TEST_P(ControlLayout, MatchesTheDesign)
{
    const ControlRow& Row = GetParam();
    // The position is checked by the lookup itself: a control that has moved is not found and
    // gives null, which leaves only the size to compare below.
    HWND Control = App->ChildAt(Row.Class, Row.X, Row.Y);
    ASSERT_NE(Control, nullptr) << Row.Name << ": no " << Narrow(Row.Class) << " at " << Row.X << "," << Row.Y;
    RECT R = BoundsInParent(Control);
    EXPECT_EQ(R.right - R.left, Row.Width) << Row.Name;
    EXPECT_EQ(R.bottom - R.top, Row.Height) << Row.Name;
    // A null Caption in the row means the control's text is not checked.
    if (Row.Caption) {
        EXPECT_EQ(TextOf(Control), Row.Caption) << Row.Name;
    }
    EXPECT_TRUE(IsWindowVisible(Control)) << Row.Name;
    EXPECT_EQ((GetWindowLongW(Control, GWL_STYLE) & WS_TABSTOP) != 0, Row.TabStop) << Row.Name;

    LOGFONTW Font = App->FontOf(Control);
    EXPECT_EQ(std::wstring(Font.lfFaceName), Row.Face) << Row.Name;
    // The sign matters: a negative lfHeight measures the characters and a positive one the whole
    // cell, so -12 and 12 are different fonts.
    EXPECT_EQ(Font.lfHeight, Row.FontHeight) << Row.Name;
    EXPECT_EQ(Font.lfCharSet, Row.CharSet) << Row.Name;
    EXPECT_EQ(Font.lfWeight, FW_NORMAL) << Row.Name;
    EXPECT_FALSE(Font.lfItalic || Font.lfUnderline || Font.lfStrikeOut) << Row.Name;
}

// The row's Name becomes part of the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ControlLayout, ::testing::ValuesIn(Controls),
                         [](const ::testing::TestParamInfo<ControlRow>& I) { return std::string(I.param.Name); });

TEST_F(LayoutTest, ControlsHaveTheirSettings)
{
    // The log: word-wrapping (no horizontal auto-scroll), no scroll bars, editable, no text limit to speak of.
    LONG Log = GetWindowLongW(App->Log, GWL_STYLE);
    EXPECT_TRUE(Log & ES_MULTILINE);
    EXPECT_FALSE(Log & ES_AUTOHSCROLL);
    EXPECT_FALSE(Log & (WS_HSCROLL | WS_VSCROLL));
    EXPECT_FALSE(Log & ES_READONLY);
    // Unsigned, because a limit of 0xFFFFFFFF in a 32-bit LRESULT would be -1 and fail the
    // comparison.
    EXPECT_GE(static_cast<unsigned long>(SendMessageW(App->Log, EM_GETLIMITTEXT, 0, 0)), 0x7FFFFFFEul);

    // No default button.
    EXPECT_EQ(GetWindowLongW(App->Start, GWL_STYLE) & 0x0F, BS_PUSHBUTTON);

    // The tree: buttons and lines, but none at the root; indent 19.
    LONG Tree = GetWindowLongW(App->Tree, GWL_STYLE);
    EXPECT_TRUE(Tree & TVS_HASBUTTONS);
    EXPECT_TRUE(Tree & TVS_HASLINES);
    EXPECT_FALSE(Tree & TVS_LINESATROOT);
    EXPECT_EQ(SendMessageW(App->Tree, TVM_GETINDENT, 0, 0), 19);
    EXPECT_NE(SendMessageW(App->Tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0), 0) << "the shell's icons";

    // The list: editable, eight rows dropped down, the shell's icons.
    EXPECT_EQ(GetWindowLongW(App->Combo, GWL_STYLE) & 3, CBS_DROPDOWN);
    EXPECT_NE(SendMessageW(App->Combo, CBEM_GETEDITCONTROL, 0, 0), 0);
    // The extended combo box wraps an ordinary one, and that inner control is the one asked for
    // its visible rows.
    HWND Inner = reinterpret_cast<HWND>(SendMessageW(App->Combo, CBEM_GETCOMBOCONTROL, 0, 0));
    EXPECT_EQ(SendMessageW(Inner, CB_GETMINVISIBLE, 0, 0), 8);
    EXPECT_NE(SendMessageW(App->Combo, CBEM_GETIMAGELIST, 0, 0), 0);
}

// GetFocus would see only the calling thread's focus. If the query fails, the zeroed structure
// yields null.
HWND FocusOf(DWORD Thread)
{
    GUITHREADINFO Info = {};
    Info.cbSize = sizeof Info;
    GetGUIThreadInfo(Thread, &Info);
    return Info.hwndFocus;
}

// A focused descendant counts too, since the combo box's focus sits in its inner edit control.
// With no focus anywhere the result is false.
bool FocusIn(DWORD Thread, HWND Control)
{
    HWND F = FocusOf(Thread);
    return F == Control || IsChild(Control, F);
}

TEST_F(LayoutTest, TabMovesLogStartListTree)
{
    // The dialog manager's order over the form's controls...
    HWND Expected[] = {App->Start, App->Combo, App->Tree, App->Log};
    HWND At = App->Log;
    // Each step starts from the control the last one returned; the log is both start and final
    // entry, so the loop proves the order closes into a ring.
    for (HWND Next : Expected) {
        At = GetNextDlgTabItem(App->Form, At, FALSE);
        EXPECT_EQ(At, Next);
    }
    // ...and the Tab key itself, starting from the log, where the focus begins.
    DWORD Thread = App->ThreadId();
    ASSERT_TRUE(WaitUntil([&] { return FocusIn(Thread, App->Log); }, 10000)) << "the focus starts in the log";
    for (HWND Next : Expected) {
        // Posted, not sent: a sent key would bypass the message loop, where dialog keys are
        // normally turned into navigation.
        PostMessageW(FocusOf(Thread), WM_KEYDOWN, VK_TAB, 0);
        PostMessageW(FocusOf(Thread), WM_KEYUP, VK_TAB, 0);
        // The focus must have arrived before the next round, which posts its Tab to whichever
        // control has it then.
        EXPECT_TRUE(WaitUntil([&] { return FocusIn(Thread, Next); }, 10000))
            << "Tab did not reach " << Narrow(ClassOf(Next));
    }
}

TEST_F(LayoutTest, OpensOnMyComputerWithEmptyLogAndDisplay)
{
    HTREEITEM Root = App->TreeRoot();
    ASSERT_NE(Root, nullptr);
    EXPECT_EQ(App->TreeSelection(), Root);
    EXPECT_TRUE(App->TreeState(Root) & TVIS_EXPANDED);
    std::wstring RootName = App->TreeText(Root);
    EXPECT_FALSE(RootName.empty());
    // TVGN_NEXT asks for the next sibling, so zero means no second item at the top level.
    EXPECT_EQ(SendMessageW(App->Tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(Root)), 0) << "one root";
    std::vector<HTREEITEM> Drives = App->TreeChildren(Root);
    ASSERT_FALSE(Drives.empty());
    bool HasC = false;
    for (HTREEITEM D : Drives) HasC = HasC || IsDriveEntry(App->TreeText(D), L'C');
    EXPECT_TRUE(HasC) << "drive C: under My Computer";

    // The list: the root selected, then the root's folders one level in, nothing deeper.
    ASSERT_EQ(App->ComboSelection(), 0);
    std::vector<ComboEntry> Items = App->ComboItems();
    // At least the root and one folder; stopping here also keeps Items[0] below within range.
    ASSERT_GE(Items.size(), 2u);
    EXPECT_EQ(Items[0].Text, RootName);
    EXPECT_EQ(Items[0].Indent, 0);
    for (size_t I = 1; I < Items.size(); ++I) EXPECT_EQ(Items[I].Indent, 1) << Narrow(Items[I].Text);
    EXPECT_EQ(App->ComboEditText(), RootName);

    EXPECT_EQ(App->LogText(), L"");
    EXPECT_EQ(App->DisplayText(), L"");
    DWORD Thread = App->ThreadId();
    EXPECT_TRUE(WaitUntil([&] { return FocusIn(Thread, App->Log); }, 10000)) << "the focus starts in the log";
}

TEST(Executable, CarriesVersionAndIcon)
{
    std::wstring Exe = Widen(ExeFolder()) + L"\\quenrel.exe";
    DWORD Ignored = 0;
    DWORD Size = GetFileVersionInfoSizeW(Exe.c_str(), &Ignored);
    ASSERT_GT(Size, 0u);
    std::vector<uint8_t> Data(Size);
    ASSERT_TRUE(GetFileVersionInfoW(Exe.c_str(), 0, Size, Data.data()));
    VS_FIXEDFILEINFO* Fixed = nullptr;
    UINT Len = 0;
    // Fixed points into Data, not to a copy, so the buffer must outlive its use.
    ASSERT_TRUE(VerQueryValueW(Data.data(), L"\\", reinterpret_cast<void**>(&Fixed), &Len));
    // The high word is the major number and the low word the minor: 0x00010000 is 1.0, and the
    // zero LS half makes it 1.0.0.0.
    EXPECT_EQ(Fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(Fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(Fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(Fixed->dwProductVersionLS, 0u);
    WORD* Translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(Data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&Translation), &Len));
    // Len is in bytes here: one language and code page pair is two WORDs, 4 bytes.
    ASSERT_GE(Len, 4u);
    EXPECT_EQ(Translation[0], 0x0804);
    EXPECT_EQ(Translation[1], 1200);  // its strings in UTF-16: Chinese descriptions whatever the code page
    wchar_t* Version = nullptr;
    // The key joins the pair checked above in hexadecimal: language 0804, then 1200 as 04B0.
    ASSERT_TRUE(VerQueryValueW(Data.data(), L"\\StringFileInfo\\080404B0\\FileVersion",
                               reinterpret_cast<void**>(&Version), &Len));
    EXPECT_EQ(std::wstring(Version), L"1.0.0");

    // Index -1 with null arrays only counts the icons, so there are no handles to destroy.
    EXPECT_GE(ExtractIconExW(Exe.c_str(), -1, nullptr, nullptr, 0), 1u) << "an application icon";
}

}  // namespace
}  // namespace quenrel::test
