// The folder chooser's two views follow each other, a full path typed into the list's field and
// entered included; a right-click opens the shell's menu and leaves the selection alone.
#include <gtest/gtest.h>

#include "win32/Unicode.h"
#include "tests/window/WindowFixture.h"

namespace quenrel::test {
namespace {

class ChooserTest : public WindowTest {};

// The folder names from the drive down, e.g. C:\a\b -> {a, b}.
std::vector<std::wstring> NamesBelowDrive(const std::string& Path)
{
    std::wstring W = Widen(Path);
    wchar_t Long[MAX_PATH] = {};
    if (GetLongPathNameW(W.c_str(), Long, MAX_PATH)) W = Long;
    std::vector<std::wstring> Names;
    for (size_t Pos = 3; Pos < W.size();) {
        size_t End = W.find(L'\\', Pos);
        if (End == std::wstring::npos) End = W.size();
        if (End > Pos) Names.push_back(W.substr(Pos, End - Pos));
        Pos = End + 1;
    }
    return Names;
}

TEST_F(ChooserTest, TreeChoiceShowsInTheList)
{
    std::string Deep = Scan + "\\inner";
    MakeFolder(Deep);
    ASSERT_NE(App->TreeSelectPath(Deep), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return App->ComboEditText() == L"inner"; }, 10000));

    // Root, the root's folders, and the chain from the drive down to the chosen folder, indented.
    std::vector<ComboEntry> Items = App->ComboItems();
    int Selected = App->ComboSelection();
    ASSERT_GE(Selected, 0);
    std::vector<std::wstring> Chain = NamesBelowDrive(Deep);
    ASSERT_GE(static_cast<size_t>(Selected), Chain.size());
    size_t DriveIndex = static_cast<size_t>(Selected) - Chain.size();
    EXPECT_TRUE(IsDriveEntry(Items[DriveIndex].Text, L'C')) << Narrow(Items[DriveIndex].Text);
    EXPECT_EQ(Items[DriveIndex].Indent, 1);
    for (size_t I = 0; I < Chain.size(); ++I) {
        const ComboEntry& E = Items[DriveIndex + 1 + I];
        EXPECT_EQ(E.Text, Chain[I]);
        EXPECT_EQ(E.Indent, static_cast<int>(I) + 2) << Narrow(E.Text);
    }
    EXPECT_EQ(Items[0].Indent, 0);
    for (size_t I = DriveIndex + 1 + Chain.size(); I < Items.size(); ++I)
        EXPECT_EQ(Items[I].Indent, 1) << "after the chain only the root's folders: " << Narrow(Items[I].Text);
}

TEST_F(ChooserTest, ListChoiceMovesTheTree)
{
    std::string Deep = Scan + "\\inner";
    MakeFolder(Deep);
    Choose(Deep);
    HTREEITEM DeepItem = App->TreeSelection();

    // Up the chain to the scan folder: the tree selects it.
    int Selected = App->ComboSelection();
    App->ComboChoose(Selected - 1);
    ASSERT_TRUE(WaitUntil([&] { return App->ComboEditText() == L"scan"; }, 10000));
    HTREEITEM Item = App->TreeSelection();
    EXPECT_EQ(App->TreeText(Item), L"scan");
    EXPECT_EQ(SendMessageW(App->Tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(DeepItem)),
              reinterpret_cast<LRESULT>(Item));
    // The chain now ends at the chosen folder.
    EXPECT_EQ(App->ComboSelection() + 1 < App->ComboCount() ? App->ComboItem(App->ComboSelection() + 1).Indent : 1, 1);

    // The root in the list: the tree's root is selected again.
    App->ComboChoose(0);
    ASSERT_TRUE(WaitUntil([&] { return App->TreeSelection() == App->TreeRoot(); }, 10000));
    EXPECT_EQ(App->ComboSelection(), 0);

    // Back down to a drive from the list.
    int Drive = -1;
    std::vector<ComboEntry> Items = App->ComboItems();
    for (size_t I = 0; I < Items.size(); ++I)
        if (IsDriveEntry(Items[I].Text, L'C')) Drive = static_cast<int>(I);
    ASSERT_GE(Drive, 0);
    App->ComboChoose(Drive);
    ASSERT_TRUE(WaitUntil([&] { return IsDriveEntry(App->TreeText(App->TreeSelection()), L'C'); }, 10000));
    EXPECT_EQ(SendMessageW(App->Tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(App->TreeSelection())),
              reinterpret_cast<LRESULT>(App->TreeRoot()));
}

TEST_F(ChooserTest, TheListDropsDownEightRows)
{
    // A deep folder makes the list longer than eight entries.
    std::string Deep = Scan + "\\a\\b\\c";
    MakeFolder(Deep);
    Choose(Deep);
    ASSERT_GT(App->ComboCount(), 8);
    HWND Inner = reinterpret_cast<HWND>(SendMessageW(App->Combo, CBEM_GETCOMBOCONTROL, 0, 0));
    SendMessageW(Inner, CB_SHOWDROPDOWN, TRUE, 0);
    HWND List = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (List = FindVisibleWindow(App->Id(), L"ComboLBox")) != nullptr; }, 10000));
    RECT Client = {};
    GetClientRect(List, &Client);
    LRESULT Row = SendMessageW(List, LB_GETITEMHEIGHT, 0, 0);
    ASSERT_GT(Row, 0);
    EXPECT_EQ(Client.bottom / Row, 8) << "list height " << Client.bottom << ", row " << Row;
    SendMessageW(Inner, CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_EQ(App->ComboEditText(), L"c") << "closing the list changes nothing";
}

// What the two views show: the list's entries and the one selected, the tree's selected item.
struct ChooserState {
    std::vector<std::wstring> Entries;
    int Selected = -1;
    HTREEITEM TreeItem = nullptr;
    bool operator==(const ChooserState& O) const
    {
        return Entries == O.Entries && Selected == O.Selected && TreeItem == O.TreeItem;
    }
};

ChooserState StateOf(const QuenrelProcess& App)
{
    ChooserState S;
    for (const ComboEntry& E : App.ComboItems()) S.Entries.push_back(std::wstring(E.Indent, L' ') + E.Text);
    S.Selected = App.ComboSelection();
    S.TreeItem = App.TreeSelection();
    return S;
}

std::ostream& operator<<(std::ostream& Out, const ChooserState& S)
{
    Out << "selected " << S.Selected << ", tree item " << S.TreeItem << ", entries:";
    for (const std::wstring& E : S.Entries) Out << " [" << Narrow(E) << "]";
    return Out;
}

// Enter as the keyboard gives it (the window's message loop sees it first) and as the control
// reports it when it gets the key itself.
struct EnterWay {
    const char* Name;
    void (QuenrelProcess::*Press)();
};
const EnterWay EnterWays[] = {{"keyboard", &QuenrelProcess::ComboEnter},
                              {"control", &QuenrelProcess::ComboEnterToTheControl}};

TEST_F(ChooserTest, EnterOnATypedPathChoosesItAsTheTreeDoes)
{
    const std::string Deep = Scan + "\\a\\inner";
    const std::string Other = Temp / "other";
    MakeFolder(Deep);
    MakeFolder(Other);
    Choose(Deep);
    const ChooserState ByTree = StateOf(*App);
    for (const EnterWay& Way : EnterWays) {
        SCOPED_TRACE(Way.Name);
        Choose(Other);
        ASSERT_TRUE(App->ComboType(Widen(Deep)));
        (App.get()->*Way.Press)();
        ASSERT_TRUE(WaitUntil([&] { return StateOf(*App) == ByTree; }, 10000))
            << "after Enter: " << StateOf(*App) << "\nby the tree: " << ByTree;
        EXPECT_EQ(App->ComboEditText(), L"inner");
    }
}

HWND VisibleMenuOf(DWORD Pid) { return FindVisibleWindow(Pid, L"#32768"); }

TEST_F(ChooserTest, RightClickOpensTheShellMenuAndKeepsTheSelection)
{
    HTREEITEM Root = App->TreeRoot();
    std::vector<HTREEITEM> Drives = App->TreeChildren(Root);
    HTREEITEM Drive = nullptr;
    for (HTREEITEM D : Drives)
        if (IsDriveEntry(App->TreeText(D), L'C')) Drive = D;
    ASSERT_NE(Drive, nullptr);
    ASSERT_EQ(App->TreeSelection(), Root);

    RECT R = App->TreeItemRect(Drive);
    POINT At = {(R.left + R.right) / 2, (R.top + R.bottom) / 2};
    POINT Screen = At;
    ClientToScreen(App->Tree, &Screen);
    // The tree reads the click's place from the message position: put the cursor there too.
    SetCursorPos(Screen.x, Screen.y);
    PostMessageW(App->Tree, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(At.x, At.y));
    PostMessageW(App->Tree, WM_RBUTTONUP, 0, MAKELPARAM(At.x, At.y));

    ASSERT_TRUE(WaitUntil([&] { return VisibleMenuOf(App->Id()) != nullptr; }, 20000)) << "no context menu";
    EXPECT_EQ(App->TreeSelection(), Root) << "the right-click moved the selection";
    // Escape closes it; the menu loop takes keys from the thread's queue.
    PostMessageW(App->Form, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(WaitUntil([&] { return VisibleMenuOf(App->Id()) == nullptr; }, 20000));
    EXPECT_EQ(App->TreeSelection(), Root);
    EXPECT_EQ(App->ComboSelection(), 0);
}

}  // namespace
}  // namespace quenrel::test
