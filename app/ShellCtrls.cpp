/*
 * Shows shell folders in a tree view and in a drop-down list, both identifying a folder by its
 * absolute ID list and taking names, icons and child folders from the shell helpers. The tree
 * loads a level when it is first needed, and each item owns its ID list; the drop-down list is
 * rebuilt around every new choice and keeps its lists in Items_. Neither sees its own
 * notifications: the parent window has to pass them to Notify and Command, and menu messages to
 * ForwardMenuMessage while a context menu is open.
 */
#include "ShellCtrls.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>

namespace quenrel {

namespace shell {

namespace {

// The desktop is the root of the namespace and has an empty ID list, which cannot be bound to from
// itself, so it is returned directly. A failed bind gives a null folder, which SubFolders tests
// for.
ComPtr<IShellFolder> BindFolder(PCIDLIST_ABSOLUTE Item)
{
    ComPtr<IShellFolder> Desktop;
    if (FAILED(SHGetDesktopFolder(Desktop.Put()))) return {};
    if (ILIsEmpty(Item)) return Desktop;
    ComPtr<IShellFolder> Folder;
    Desktop->BindToObject(Item, nullptr, IID_IShellFolder, Folder.PutVoid());
    return Folder;
}

// Child is needed because a STRRET may hold only an offset into the ID list. The shell allocates
// the text, so it is copied and freed here.
std::wstring FromStrRet(STRRET& Ret, PCUITEMID_CHILD Child)
{
    wchar_t* Text = nullptr;
    if (FAILED(StrRetToStrW(&Ret, Child, &Text)) || !Text) return {};
    std::wstring Out(Text);
    CoTaskMemFree(Text);
    return Out;
}

} // namespace

Pidl MyComputer()
{
    Pidl Out;
    SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, Out.Put());
    return Out;
}

// An item's name comes from its parent folder, so the list is split into parent and last ID. Child
// points into Item and is not freed. Any failure gives an empty name.
std::wstring DisplayName(PCIDLIST_ABSOLUTE Item, SHGDNF Flags)
{
    ComPtr<IShellFolder> Parent;
    PCUITEMID_CHILD Child = nullptr;
    if (FAILED(SHBindToParent(Item, IID_IShellFolder, Parent.PutVoid(), &Child))) return {};
    STRRET Ret = {};
    if (FAILED(Parent->GetDisplayNameOf(Child, Flags, &Ret))) return {};
    return FromStrRet(Ret, Child);
}

// Lists, sorts, then builds absolute lists. Failure and an empty folder look the same to the
// caller: no entries.
std::vector<Folder> SubFolders(HWND Owner, PCIDLIST_ABSOLUTE Parent, bool IncludeHidden)
{
    std::vector<Folder> Out;
    ComPtr<IShellFolder> Shell = BindFolder(Parent);
    if (!Shell) return Out;
    ComPtr<IEnumIDList> Enum;
    SHCONTF Flags = SHCONTF_FOLDERS | (IncludeHidden ? SHCONTF_INCLUDEHIDDEN : 0);
    // S_FALSE means nothing to list (a drive without a medium, for one).
    if (Shell->EnumObjects(Owner, Flags, Enum.Put()) != S_OK || !Enum) return Out;

    std::vector<Pidl> Children;
    PITEMID_CHILD Child = nullptr;
    // The fetched count may be null only because one item is asked for at a time.
    while (Enum->Next(1, &Child, nullptr) == S_OK) {
        // Each child is a single ID relative to Parent, not an absolute list; the wrapper serves
        // as its owner, and the casts below turn it back.
        Children.emplace_back(reinterpret_cast<PIDLIST_ABSOLUTE>(Child));
    }
    // The shell's own order: the folder compares its items (HRESULT code = sign).
    std::stable_sort(Children.begin(), Children.end(), [&](const Pidl& A, const Pidl& B) {
        HRESULT R = Shell->CompareIDs(0, reinterpret_cast<PCUIDLIST_RELATIVE>(A.Get()),
                                      reinterpret_cast<PCUIDLIST_RELATIVE>(B.Get()));
        // The sign sits in the low 16 bits: a code of 0xFFFF reads as 65535 until the cast to
        // short makes it -1. A failed comparison such as 0x80004005 gives 0x4005, positive, so it
        // counts as not less.
        return static_cast<short>(HRESULT_CODE(R)) < 0;
    });

    for (const Pidl& C : Children) {
        PCUITEMID_CHILD Relative = reinterpret_cast<PCUITEMID_CHILD>(C.Get());
        // In and out: the bits set here are the question, and the call leaves those that hold.
        SFGAOF Attr = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
        Shell->GetAttributesOf(1, &Relative, &Attr);
        if (!(Attr & SFGAO_FOLDER)) continue;
        Folder F;
        // A newly allocated list, so the result outlives both Parent and Children; null when
        // memory runs out.
        F.Absolute = Pidl(ILCombine(Parent, Relative));
        if (!F.Absolute) continue;
        STRRET Ret = {};
        if (SUCCEEDED(Shell->GetDisplayNameOf(Relative, SHGDN_INFOLDER, &Ret)))
            F.Name = FromStrRet(Ret, Relative);
        F.HasSubFolders = (Attr & SFGAO_HASSUBFOLDER) != 0;
        Out.push_back(std::move(F));
    }
    return Out;
}

// The index refers to the system image list, so it is valid only in a control that was given
// SmallImages. SHGFI_PIDL makes the call read its first argument as an ID list instead of a path.
int IconIndex(PCIDLIST_ABSOLUTE Item, bool Open)
{
    SHFILEINFOW Info = {};
    UINT Flags = SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (Open ? SHGFI_OPENICON : 0);
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(Item), 0, &Info, sizeof Info, Flags);
    return Info.iIcon;
}

// With SHGFI_SYSICONINDEX the return value is the image list itself; the path only serves to make
// the call, and its icon is ignored.
HIMAGELIST SmallImages()
{
    SHFILEINFOW Info = {};
    // The system image list is shared and must not be destroyed.
    return reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(L"C:\\", 0, &Info, sizeof Info,
                                                       SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
}

} // namespace shell

// ---------------------------------------------------------------------------------------

HWND TShellTreeView::Create(HWND Parent, int Id, const RECT& Bounds, HFONT Font)
{
    // No TVS_LINESATROOT: the root gets no expand button. No label editing: it would rename folders.
    DWORD Style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                  TVS_DISABLEDRAGDROP;
    Wnd_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"", Style, Bounds.left, Bounds.top,
                           Bounds.right - Bounds.left, Bounds.bottom - Bounds.top, Parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(Parent, GWLP_HINSTANCE)), nullptr);
    if (!Wnd_) return nullptr;
    SendMessageW(Wnd_, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    SendMessageW(Wnd_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(shell::SmallImages()));
    SendMessageW(Wnd_, TVM_SETINDENT, 19, 0);
    return Wnd_;
}

// The returned list is borrowed: it lives as long as the tree item does. Null for a null item or a
// failed query.
PCIDLIST_ABSOLUTE TShellTreeView::PidlOf(HTREEITEM Item) const
{
    if (!Item) return nullptr;
    TVITEMW Tv = {};
    Tv.mask = TVIF_PARAM | TVIF_HANDLE;
    Tv.hItem = Item;
    if (!SendMessageW(Wnd_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&Tv))) return nullptr;
    return reinterpret_cast<PCIDLIST_ABSOLUTE>(Tv.lParam);
}

// Folder keeps its ID list until the insertion has succeeded, so a failed one leaves the list with
// its C++ owner, and a successful one leaves it with the item alone.
HTREEITEM TShellTreeView::Insert(HTREEITEM Parent, shell::Folder&& Folder)
{
    TVINSERTSTRUCTW Ins = {};
    Ins.hParent = Parent;
    Ins.hInsertAfter = TVI_LAST;
    Ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
    Ins.item.pszText = const_cast<wchar_t*>(Folder.Name.c_str());
    Ins.item.iImage = shell::IconIndex(Folder.Absolute.Get(), false);
    Ins.item.iSelectedImage = shell::IconIndex(Folder.Absolute.Get(), true);
    // Gives the item an expand button before any child has been loaded; EnsureChildren takes it
    // away if there turn out to be none.
    Ins.item.cChildren = Folder.HasSubFolders ? 1 : 0;
    Ins.item.lParam = reinterpret_cast<LPARAM>(Folder.Absolute.Get());
    HTREEITEM Item = reinterpret_cast<HTREEITEM>(
        SendMessageW(Wnd_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&Ins)));
    // From here the item owns its folder; TVN_DELETEITEM frees it.
    if (Item) Folder.Absolute.Release();
    return Item;
}

// Loads one level on demand. An existing first child means the level is already there, so repeated
// calls add no duplicates, but they do not pick up new folders either.
void TShellTreeView::EnsureChildren(HTREEITEM Item)
{
    if (SendMessageW(Wnd_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(Item))) return;
    PCIDLIST_ABSOLUTE Parent = PidlOf(Item);
    if (!Parent) return;
    // Hidden folders are included here, while the drop-down list leaves them out.
    std::vector<shell::Folder> Children = shell::SubFolders(GetParent(Wnd_), Parent, true);
    if (Children.empty()) {
        TVITEMW Tv = {};
        Tv.mask = TVIF_CHILDREN | TVIF_HANDLE;
        Tv.hItem = Item;
        Tv.cChildren = 0;
        SendMessageW(Wnd_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&Tv));
        return;
    }
    for (shell::Folder& F : Children) Insert(Item, std::move(F));
}

void TShellTreeView::SetRoot(Pidl Root)
{
    // Each deleted item sends TVN_DELETEITEM, through which Notify frees its ID list.
    SendMessageW(Wnd_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    shell::Folder F;
    // The name has to be read before Root is moved from below.
    F.Name = shell::DisplayName(Root.Get(), SHGDN_NORMAL);
    F.HasSubFolders = true;
    F.Absolute = std::move(Root);
    HTREEITEM Item = Insert(TVI_ROOT, std::move(F));
    if (!Item) return;
    // The children go in first, since an item without any has nothing to expand.
    EnsureChildren(Item);
    SendMessageW(Wnd_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Item));
    SendMessageW(Wnd_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Item));
}

PCIDLIST_ABSOLUTE TShellTreeView::SelectedPidl() const
{
    return PidlOf(reinterpret_cast<HTREEITEM>(SendMessageW(Wnd_, TVM_GETNEXTITEM, TVGN_CARET, 0)));
}

// Walks from the root towards Target, loading and opening each level: for C:\A\B under My Computer
// it passes C:, then A, then B. On a false return the selection is unchanged, though levels opened
// on the way stay open.
bool TShellTreeView::SelectPath(PCIDLIST_ABSOLUTE Target)
{
    HTREEITEM Item = reinterpret_cast<HTREEITEM>(SendMessageW(Wnd_, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    PCIDLIST_ABSOLUTE Pidl = PidlOf(Item);
    if (!Pidl || !ILIsParent(Pidl, Target, FALSE)) return false;
    while (!ILIsEqual(PidlOf(Item), Target)) {
        EnsureChildren(Item);
        HTREEITEM Next = nullptr;
        for (HTREEITEM C = reinterpret_cast<HTREEITEM>(SendMessageW(Wnd_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(Item)));
             C; C = reinterpret_cast<HTREEITEM>(SendMessageW(Wnd_, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(C)))) {
            // With FALSE the test accepts an ancestor at any depth and the folder itself, so it
            // also finds the last step.
            if (ILIsParent(PidlOf(C), Target, FALSE)) {
                Next = C;
                break;
            }
        }
        if (!Next) return false;  // hidden from this view, or gone since it was listed
        SendMessageW(Wnd_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Item));
        Item = Next;
    }
    // A changed selection comes back through Notify to OnChange just as a click does, so a caller
    // keeping two views in step must expect that call.
    SendMessageW(Wnd_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Item));
    SendMessageW(Wnd_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(Item));
    return true;
}

// True means Result is the answer to WM_NOTIFY; false leaves the notification to the parent. NMHDR
// is the first member of the larger structures, and the code tells which one was sent.
bool TShellTreeView::Notify(const NMHDR& Header, LRESULT& Result)
{
    switch (Header.code) {
    case TVN_ITEMEXPANDINGW: {
        const auto& Nm = reinterpret_cast<const NMTREEVIEWW&>(Header);
        if (Nm.action & TVE_EXPAND) EnsureChildren(Nm.itemNew.hItem);
        // FALSE lets the expansion or collapse go ahead; TRUE would block it.
        Result = FALSE;
        return true;
    }
    case TVN_DELETEITEMW: {
        const auto& Nm = reinterpret_cast<const NMTREEVIEWW&>(Header);
        // Counterpart of the Release in Insert. Items removed while the parent does not forward
        // this notification would leak their lists.
        CoTaskMemFree(reinterpret_cast<void*>(Nm.itemOld.lParam));
        Result = 0;
        return true;
    }
    case TVN_SELCHANGEDW: {
        const auto& Nm = reinterpret_cast<const NMTREEVIEWW&>(Header);
        // There is no new item when the selection merely goes away. The list passed on still
        // belongs to the item, so a receiver that keeps it needs its own copy.
        if (OnChange && Nm.itemNew.hItem) OnChange(reinterpret_cast<PCIDLIST_ABSOLUTE>(Nm.itemNew.lParam));
        Result = 0;
        return true;
    }
    case NM_RCLICK: {
        DWORD Pos = GetMessagePos();
        // The coordinates are signed 16-bit values: on a monitor left of the primary one, 0xFFF6
        // must become -10, not 65526.
        POINT Screen = {static_cast<short>(LOWORD(Pos)), static_cast<short>(HIWORD(Pos))};
        TVHITTESTINFO Hit = {};
        Hit.pt = Screen;
        ScreenToClient(Wnd_, &Hit.pt);
        HTREEITEM Item = reinterpret_cast<HTREEITEM>(SendMessageW(Wnd_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&Hit)));
        // Only the icon and label count; a click on the expand button or beside the text opens no
        // menu.
        if (Item && (Hit.flags & TVHT_ONITEM)) ShowContextMenu(Item, Screen);
        Result = TRUE;  // no WM_CONTEXTMENU on top
        return true;
    }
    }
    return false;
}

// The parent folder supplies the menu for its child, fills the popup, and later carries out the
// chosen command. The clicked item need not be the selected one.
void TShellTreeView::ShowContextMenu(HTREEITEM Item, POINT Screen)
{
    PCIDLIST_ABSOLUTE Folder = PidlOf(Item);
    if (!Folder) return;
    ComPtr<IShellFolder> Parent;
    PCUITEMID_CHILD Child = nullptr;
    if (FAILED(SHBindToParent(Folder, IID_IShellFolder, Parent.PutVoid(), &Child))) return;
    ComPtr<IContextMenu> Menu;
    HWND Owner = GetParent(Wnd_);
    if (FAILED(Parent->GetUIObjectOf(Owner, 1, &Child, IID_IContextMenu, nullptr, Menu.PutVoid()))) return;

    PopupMenu Popup;
    // IDs start at 1 because TrackPopupMenuEx returns 0 when the menu is dismissed without a
    // choice.
    const UINT FirstId = 1, LastId = 0x7FFF;
    if (FAILED(Menu->QueryContextMenu(Popup.Get(), 0, FirstId, LastId, CMF_NORMAL | CMF_EXPLORE))) return;

    // Tracking runs its own message loop and sends the menu's messages to Owner. OpenMenu_ is set
    // just for that time, so that ForwardMenuMessage can hand them to the shell's menu.
    OpenMenu_ = Menu.As<IContextMenu2>(IID_IContextMenu2);
    UINT Cmd = static_cast<UINT>(TrackPopupMenuEx(Popup.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON,
                                                  Screen.x, Screen.y, Owner, nullptr));
    OpenMenu_.Reset();
    if (Cmd < FirstId) return;

    CMINVOKECOMMANDINFO Invoke = {};
    Invoke.cbSize = sizeof Invoke;
    Invoke.hwnd = Owner;
    // The handler counts its commands from 0: a returned ID of 5 is its command 4.
    Invoke.lpVerb = MAKEINTRESOURCEA(Cmd - FirstId);
    Invoke.nShow = SW_SHOWNORMAL;
    Menu->InvokeCommand(&Invoke);
}

// Shell submenus such as "Send to" are filled and drawn through these messages. False means no
// menu is open or the message is not one of the three, and the parent treats it as usual.
bool TShellTreeView::ForwardMenuMessage(UINT Msg, WPARAM W, LPARAM L, LRESULT& Result)
{
    if (!OpenMenu_) return false;
    switch (Msg) {
    case WM_INITMENUPOPUP:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
        // A handled WM_INITMENUPOPUP is answered with 0, the two owner-draw messages with TRUE.
        Result = SUCCEEDED(OpenMenu_->HandleMenuMsg(Msg, W, L)) ? (Msg == WM_INITMENUPOPUP ? 0 : TRUE) : 0;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------

HWND TShellComboBox::Create(HWND Parent, int Id, const RECT& Bounds, HFONT Font, int DropDownCount)
{
    DWORD Style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL;
    Wnd_ = CreateWindowExW(0, WC_COMBOBOXEXW, L"", Style, Bounds.left, Bounds.top,
                           Bounds.right - Bounds.left, Bounds.bottom - Bounds.top, Parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(Parent, GWLP_HINSTANCE)), nullptr);
    if (!Wnd_) return nullptr;
    SendMessageW(Wnd_, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    SendMessageW(Wnd_, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(shell::SmallImages()));
    // The ComboBoxEx control wraps an ordinary combo box, which is the one that understands the
    // height and row messages.
    HWND Inner = reinterpret_cast<HWND>(SendMessageW(Wnd_, CBEM_GETCOMBOCONTROL, 0, 0));
    SendMessageW(Inner, CB_SETMINVISIBLE, DropDownCount, 0);

    // Both values must be stored before FitHeight, which reads them.
    Height_ = Bounds.bottom - Bounds.top;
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
    // With a designed height of 20, an inner box 26 high and a field of 20, the target is 20 - (26
    // - 20) = 14.
    LRESULT Target = Field - ((Now.bottom - Now.top) - Height_);
    if (Target != Field && Target > 0) {
        SendMessageW(Inner, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), Target);
        LRESULT Got = SendMessageW(Inner, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
        // If asking for 14 gave 16, asking for 2 * 14 - 16 = 12 gives 14, provided the offset
        // stays the same.
        if (Got != Target) SendMessageW(Inner, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 2 * Target - Got);
    }
    RECT R = {};
    GetWindowRect(Wnd_, &R);
    SetWindowPos(Wnd_, nullptr, 0, 0, R.right - R.left, Height_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    // A combo box keeps what it is given beyond its field as the height of its list: the rows
    // and a little for the list's border.
    LRESULT Row = SendMessageW(Inner, CB_GETITEMHEIGHT, 0, 0);
    // Measured again, as the steps above may have resized it. A box 20 high with 8 rows of 16
    // becomes 20 + 128 + 4 = 152.
    GetWindowRect(Inner, &Now);
    if (Row != CB_ERR)
        SetWindowPos(Inner, nullptr, 0, 0, Now.right - Now.left,
                     (Now.bottom - Now.top) + DropDownCount_ * static_cast<int>(Row) + 4,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The entry's lParam is the address of the copy held in Items_, so the caller's list may go
// afterwards.
void TShellComboBox::Add(PCIDLIST_ABSOLUTE Item, const std::wstring& Name, int Indent)
{
    Items_.emplace_back(ILCloneFull(Item));
    COMBOBOXEXITEMW Cb = {};
    Cb.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_INDENT | CBEIF_LPARAM;
    // Appends at the end, which keeps entry numbers equal to positions in Items_; SetPath depends
    // on that.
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

// Rebuilds the list around Target without calling OnChange. A target outside the root changes
// nothing; the root itself gives an empty chain and selects entry 0.
void TShellComboBox::SetPath(PCIDLIST_ABSOLUTE Target)
{
    if (!Root_ || !Target || !ILIsParent(Root_.Get(), Target, FALSE)) return;
    Pidl Chosen(ILCloneFull(Target));  // Target may be one of the entries about to go
    PendingChange_ = false;
    // The entries go before the ID lists their lParams point to. Current_ is stale from here until
    // it is set again below.
    SendMessageW(Wnd_, CB_RESETCONTENT, 0, 0);
    Items_.clear();
    Items_.reserve(16);

    // The chain from below the root's folder down to the chosen one, outermost first.
    std::vector<Pidl> Chain;
    // For C:\A\B under My Computer this collects C:\A\B, C:\A and C:, then stops at the root. Up
    // is copied first because the last ID is cut off in place.
    for (Pidl P = Chosen.Clone(); P && !ILIsEqual(P.Get(), Root_.Get()); ) {
        Pidl Up = P.Clone();
        ILRemoveLastID(reinterpret_cast<PUIDLIST_RELATIVE>(Up.Get()));
        Chain.push_back(std::move(P));
        P = std::move(Up);
    }
    std::reverse(Chain.begin(), Chain.end());

    // Entry 0 is the root, so 0 also serves as the mark that no listed folder matched the chain.
    int Selected = 0;
    Add(Root_.Get(), shell::DisplayName(Root_.Get(), SHGDN_NORMAL), 0);
    for (shell::Folder& F : shell::SubFolders(GetParent(Wnd_), Root_.Get(), false)) {
        Add(F.Absolute.Get(), F.Name, 1);
        if (!Chain.empty() && ILIsEqual(F.Absolute.Get(), Chain.front().Get())) {
            Selected = static_cast<int>(Items_.size()) - 1;
            // If C: is entry 3, A becomes entry 4 at indent 2 and B entry 5 at indent 3, selected;
            // the next drive follows as entry 6.
            for (size_t I = 1; I < Chain.size(); ++I) {
                Add(Chain[I].Get(), shell::DisplayName(Chain[I].Get(), SHGDN_INFOLDER), static_cast<int>(I) + 1);
                Selected = static_cast<int>(Items_.size()) - 1;
            }
        }
    }
    if (!Chain.empty() && Selected == 0) {
        // A folder of the root that the list does not show (a hidden one): show it anyway.
        for (size_t I = 0; I < Chain.size(); ++I)
            Add(Chain[I].Get(), shell::DisplayName(Chain[I].Get(), SHGDN_INFOLDER), static_cast<int>(I) + 1);
        Selected = static_cast<int>(Items_.size()) - 1;
    }
    SendMessageW(Wnd_, CB_SETCURSEL, Selected, 0);
    Current_ = Items_[static_cast<size_t>(Selected)].Get();
    FitHeight();
}

// The list belongs to Items_ and is valid only until the next SetPath.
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
    // Comparing addresses is enough, since each entry has its own copy: equal means the entry
    // already in effect was chosen again.
    if (!Item || Item == Current_) return;
    // SetPath frees the list Item points to, and OnChange still needs the folder afterwards.
    Pidl Chosen(ILCloneFull(Item));
    SetPath(Chosen.Get());
    if (OnChange) OnChange(Chosen.Get());
}

// Windows may send CBN_SELCHANGE before or after CBN_CLOSEUP. Before, the choice waits in
// PendingChange_ for the close; after, the list is already up and it is applied at once.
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

} // namespace quenrel
