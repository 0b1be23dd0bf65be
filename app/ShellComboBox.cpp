#include "app/ShellComboBox.h"

#include <algorithm>

#include "app/ShellNamespace.h"

namespace quenrel {

namespace {

// The folders from below Root down to Item, outermost first.
std::vector<Pidl> ChainBelow(PCIDLIST_ABSOLUTE Root, PCIDLIST_ABSOLUTE Item)
{
    std::vector<Pidl> Chain;
    for (Pidl P(ILCloneFull(Item)); P && !ILIsEqual(P.Get(), Root);) {
        Pidl Up(ILCloneFull(P.Get()));
        ILRemoveLastID(reinterpret_cast<PUIDLIST_RELATIVE>(Up.Get()));
        Chain.push_back(std::move(P));
        P = std::move(Up);
    }
    std::reverse(Chain.begin(), Chain.end());
    return Chain;
}

}  // namespace

HWND TShellComboBox::Create(HWND Parent, int Id, const Place& At, HFONT Font, int DropDownCount)
{
    Wnd_ = CreateControl(Parent, Id, WC_COMBOBOXEXW, L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0,
                         At, Font);
    if (!Wnd_) return nullptr;
    SendMessageW(Wnd_, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(shell::SmallImages()));
    HWND Inner = reinterpret_cast<HWND>(SendMessageW(Wnd_, CBEM_GETCOMBOCONTROL, 0, 0));
    SendMessageW(Inner, CB_SETMINVISIBLE, DropDownCount, 0);

    Height_ = At.Height;
    DropDownCount_ = DropDownCount;
    FitHeight();
    return Wnd_;
}

void TShellComboBox::FitHeight()
{
    // The control sizes its selection field from the font and the icons, again whenever
    // entries come in; bring it back to the designed height so it lines up with its label.
    // The field comes out a fixed amount off the height asked for, hence the correction.
    HWND Inner = reinterpret_cast<HWND>(SendMessageW(Wnd_, CBEM_GETCOMBOCONTROL, 0, 0));
    RECT Now = {};
    GetWindowRect(Inner, &Now);
    LRESULT Field = SendMessageW(Inner, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    if (Field == CB_ERR) return;
    LRESULT Target = Field - ((Now.bottom - Now.top) - Height_);
    if (Target != Field && Target > 0) {
        SendMessageW(Inner, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), Target);
        LRESULT Got = SendMessageW(Inner, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
        if (Got != Target) SendMessageW(Inner, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 2 * Target - Got);
    }
    RECT R = {};
    GetWindowRect(Wnd_, &R);
    SetWindowPos(Wnd_, nullptr, 0, 0, R.right - R.left, Height_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    // A combo box keeps what it is given beyond its field as the height of its list: the rows
    // and a little for the list's border.
    LRESULT Row = SendMessageW(Inner, CB_GETITEMHEIGHT, 0, 0);
    GetWindowRect(Inner, &Now);
    if (Row != CB_ERR)
        SetWindowPos(Inner, nullptr, 0, 0, Now.right - Now.left,
                     (Now.bottom - Now.top) + DropDownCount_ * static_cast<int>(Row) + 4,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TShellComboBox::Add(PCIDLIST_ABSOLUTE Item, const std::wstring& Name, int Indent)
{
    Items_.emplace_back(ILCloneFull(Item));
    COMBOBOXEXITEMW Cb = {};
    Cb.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_INDENT | CBEIF_LPARAM;
    Cb.iItem = -1;
    Cb.pszText = const_cast<wchar_t*>(Name.c_str());
    Cb.iImage = shell::IconIndex(Item, false);
    Cb.iSelectedImage = shell::IconIndex(Item, true);
    Cb.iIndent = Indent;
    Cb.lParam = reinterpret_cast<LPARAM>(Items_.back().Get());
    SendMessageW(Wnd_, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&Cb));
}

void TShellComboBox::SetRoot(Pidl Root)
{
    Root_ = std::move(Root);
    SetPath(Root_.Get());
}

int TShellComboBox::AddChain(const std::vector<Pidl>& Chain, size_t First)
{
    for (size_t I = First; I < Chain.size(); ++I)
        Add(Chain[I].Get(), shell::DisplayName(Chain[I].Get(), SHGDN_INFOLDER), static_cast<int>(I) + 1);
    return static_cast<int>(Items_.size()) - 1;
}

void TShellComboBox::SetPath(PCIDLIST_ABSOLUTE Target)
{
    if (!Root_ || !Target) return;
    std::vector<Pidl> Chain;  // made before Target's entry may go
    if (ILIsParent(Root_.Get(), Target, FALSE)) Chain = ChainBelow(Root_.Get(), Target);
    else Chain.emplace_back(ILCloneFull(Target));
    PendingChange_ = false;
    SendMessageW(Wnd_, CB_RESETCONTENT, 0, 0);
    Items_.clear();
    Items_.reserve(16);

    int Selected = 0;
    Add(Root_.Get(), shell::DisplayName(Root_.Get(), SHGDN_NORMAL), 0);
    for (shell::Folder& F : shell::SubFolders(GetParent(Wnd_), Root_.Get(), false)) {
        Add(F.Absolute.Get(), F.Name, 1);
        if (!Chain.empty() && ILIsEqual(F.Absolute.Get(), Chain.front().Get())) Selected = AddChain(Chain, 1);
    }
    // A folder of the root that the list does not show (a hidden one), or one outside the root:
    // shown all the same.
    if (!Chain.empty() && Selected == 0) Selected = AddChain(Chain, 0);
    SendMessageW(Wnd_, CB_SETCURSEL, Selected, 0);
    Current_ = Items_[static_cast<size_t>(Selected)].Get();
    CurrentIndex_ = Selected;
    FitHeight();
}

PCIDLIST_ABSOLUTE TShellComboBox::SelectedPidl() const
{
    LRESULT Index = SendMessageW(Wnd_, CB_GETCURSEL, 0, 0);
    if (Index == CB_ERR) return nullptr;
    LRESULT Data = SendMessageW(Wnd_, CB_GETITEMDATA, static_cast<WPARAM>(Index), 0);
    if (Data == CB_ERR) return nullptr;
    return reinterpret_cast<PCIDLIST_ABSOLUTE>(Data);
}

std::wstring TShellComboBox::SelectedParsingName() const
{
    PCIDLIST_ABSOLUTE Item = SelectedPidl();
    return Item ? shell::DisplayName(Item, SHGDN_FORPARSING) : std::wstring();
}

void TShellComboBox::ApplySelection()
{
    PendingChange_ = false;
    PCIDLIST_ABSOLUTE Item = SelectedPidl();
    if (!Item || Item == Current_) return;
    Pidl Chosen(ILCloneFull(Item));
    SetPath(Chosen.Get());
    if (OnChange) OnChange(Chosen.Get());
}

std::wstring TShellComboBox::EntryText(int Index) const
{
    wchar_t Text[CBEMAXSTRLEN] = {};
    COMBOBOXEXITEMW Cb = {};
    Cb.mask = CBEIF_TEXT;
    Cb.iItem = Index;
    Cb.pszText = Text;
    Cb.cchTextMax = CBEMAXSTRLEN;
    if (!SendMessageW(Wnd_, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&Cb))) return {};
    return Cb.pszText ? Cb.pszText : L"";
}

std::wstring TShellComboBox::EditText() const
{
    HWND Edit = reinterpret_cast<HWND>(SendMessageW(Wnd_, CBEM_GETEDITCONTROL, 0, 0));
    std::wstring Text(static_cast<size_t>(GetWindowTextLengthW(Edit)) + 1, L'\0');
    Text.resize(static_cast<size_t>(GetWindowTextW(Edit, &Text[0], static_cast<int>(Text.size()))));
    return Text;
}

bool TShellComboBox::TakeTyped(std::wstring& Text)
{
    // An open list is closed first: its entry under the keys is chosen as closing the list chooses it.
    if (SendMessageW(Wnd_, CB_GETDROPPEDSTATE, 0, 0)) SendMessageW(Wnd_, CB_SHOWDROPDOWN, FALSE, 0);
    Text = EditText();
    if (CurrentIndex_ >= 0 && Text == EntryText(CurrentIndex_)) {
        // Nothing typed. The control may have let go of its selection on Enter: the entry shown is still it.
        if (SendMessageW(Wnd_, CB_GETCURSEL, 0, 0) != CurrentIndex_) SendMessageW(Wnd_, CB_SETCURSEL, CurrentIndex_, 0);
        return true;
    }
    Pidl Folder = shell::FolderAt(GetParent(Wnd_), Text);
    if (!Folder) return false;
    SetPath(Folder.Get());
    if (OnChange) OnChange(Folder.Get());
    return true;
}

bool TShellComboBox::Notify(const NMHDR& Header, LRESULT& Result)
{
    // The two forms differ in the text's size, so iWhy is read from the one sent.
    int Why = 0;
    if (Header.code == CBEN_ENDEDITW) Why = reinterpret_cast<const NMCBEENDEDITW&>(Header).iWhy;
    else if (Header.code == CBEN_ENDEDITA) Why = reinterpret_cast<const NMCBEENDEDITA&>(Header).iWhy;
    if (Why != CBENF_RETURN) return false;
    // The control is not done with the key yet (it may drop its selection after this); the text
    // is taken once it is.
    PostMessageW(GetParent(Wnd_), EnterMessage, 0, 0);
    Result = FALSE;  // the text stays as typed
    return true;
}

void TShellComboBox::Command(UINT Code)
{
    switch (Code) {
    case CBN_SELCHANGE:
        // While the list is down the arrow keys only move through it; the choice counts
        // when it closes, so the list is not rebuilt under the user's hand.
        if (SendMessageW(Wnd_, CB_GETDROPPEDSTATE, 0, 0)) PendingChange_ = true;
        else ApplySelection();
        break;
    case CBN_CLOSEUP:
        if (PendingChange_) ApplySelection();
        break;
    }
}

}  // namespace quenrel
