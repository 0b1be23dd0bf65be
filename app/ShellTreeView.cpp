/*
 * Shows shell folders in a tree view that is filled on demand: a folder's children are listed when
 * it is expanded or when SelectPath has to pass through it. Each item's lParam holds the absolute
 * item list handed over by Insert, and the item is its only owner. The parent window has to route
 * the tree's WM_NOTIFY to Notify, because listing on expansion, freeing the item lists and
 * reporting a new selection all happen there. While a context menu is open, that window must also
 * offer its menu messages to ForwardMenuMessage.
 */
#include "app/ShellTreeView.h"

#include <vector>

namespace quenrel {

HWND TShellTreeView::Create(HWND Parent, int Id, const Place& At, HFONT Font, int Indent)
{
    // No TVS_LINESATROOT: the root gets no expand button. No label editing: it would rename folders.
    Wnd_ = CreateControl(Parent, Id, WC_TREEVIEWW, L"",
                         WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_DISABLEDRAGDROP, WS_EX_CLIENTEDGE, At, Font);
    if (!Wnd_) return nullptr;
    // The tree view does not destroy an image list it is given, as the shared system list
    // requires. The indexes Insert gets from IconIndex refer to this list.
    SendMessageW(Wnd_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(shell::SmallImages()));
    SendMessageW(Wnd_, TVM_SETINDENT, static_cast<WPARAM>(Indent), 0);
    return Wnd_;
}

// Returns a borrowed pointer, valid until the item is deleted; null for a null item or when the
// tree cannot find it.
PCIDLIST_ABSOLUTE TShellTreeView::PidlOf(HTREEITEM Item) const
{
    if (!Item) return nullptr;
    TVITEMW Tv = {};
    Tv.mask = TVIF_PARAM | TVIF_HANDLE;
    Tv.hItem = Item;
    if (!SendMessageW(Wnd_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&Tv))) return nullptr;
    return reinterpret_cast<PCIDLIST_ABSOLUTE>(Tv.lParam);
}

HTREEITEM TShellTreeView::Insert(HTREEITEM Parent, shell::Folder&& Folder)
{
    TVINSERTSTRUCTW Ins = {};
    Ins.hParent = Parent;
    Ins.hInsertAfter = TVI_LAST;
    Ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
    Ins.item.pszText = const_cast<wchar_t*>(Folder.Name.c_str());
    Ins.item.iImage = shell::IconIndex(Folder.Absolute.Get(), false);
    Ins.item.iSelectedImage = shell::IconIndex(Folder.Absolute.Get(), true);
    // A count of 1 makes the tree draw an expand button although no child has been inserted yet;
    // EnsureChildren does that later.
    Ins.item.cChildren = Folder.HasSubFolders ? 1 : 0;
    Ins.item.lParam = reinterpret_cast<LPARAM>(Folder.Absolute.Get());
    HTREEITEM Item =
        reinterpret_cast<HTREEITEM>(SendMessageW(Wnd_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&Ins)));
    // From here the item owns its folder; TVN_DELETEITEM frees it.
    if (Item) Folder.Absolute.Release();
    // On failure the result is null and Folder still owns its list, so the caller's object frees
    // it.
    return Item;
}

// One existing child means the folder was already listed, so repeated calls cost little, but
// folders created on disk afterwards are not picked up here.
void TShellTreeView::EnsureChildren(HTREEITEM Item)
{
    if (SendMessageW(Wnd_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(Item))) return;
    PCIDLIST_ABSOLUTE Parent = PidlOf(Item);
    if (!Parent) return;
    std::vector<shell::Folder> Children = shell::SubFolders(GetParent(Wnd_), Parent, true);
    // The shell's hint about sub-folders can turn out wrong, for instance on a drive without a
    // medium. Setting the count to 0 takes away the expand button that would lead nowhere.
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
    // Deleting TVI_ROOT empties the whole tree, and the TVN_DELETEITEMW sent for each item frees
    // the old lists.
    SendMessageW(Wnd_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    shell::Folder F;
    // The name has to be read before Root is moved into F below.
    F.Name = shell::DisplayName(Root.Get(), SHGDN_NORMAL);
    F.HasSubFolders = true;
    F.Absolute = std::move(Root);
    HTREEITEM Item = Insert(TVI_ROOT, std::move(F));
    if (!Item) return;
    // The children must be in place first, as TVM_EXPAND has no effect on an item without any.
    EnsureChildren(Item);
    SendMessageW(Wnd_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Item));
    SendMessageW(Wnd_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Item));
}

// Walks down one level at a time, listing children as needed. With My Computer as root and
// C:\Windows\Fonts as Target, it expands My Computer, C: and Windows in turn, then selects Fonts
// without expanding it. If the way down breaks off, the levels already expanded stay open and the
// selection is unchanged.
bool TShellTreeView::SelectPath(PCIDLIST_ABSOLUTE Target)
{
    HTREEITEM Item = reinterpret_cast<HTREEITEM>(SendMessageW(Wnd_, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    PCIDLIST_ABSOLUTE Pidl = PidlOf(Item);
    if (!Pidl || !ILIsParent(Pidl, Target, FALSE)) return false;
    while (!ILIsEqual(PidlOf(Item), Target)) {
        EnsureChildren(Item);
        HTREEITEM Next = nullptr;
        for (HTREEITEM C = reinterpret_cast<HTREEITEM>(
                 SendMessageW(Wnd_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(Item)));
             C; C = reinterpret_cast<HTREEITEM>(
                    SendMessageW(Wnd_, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(C)))) {
            if (ILIsParent(PidlOf(C), Target, FALSE)) {
                Next = C;
                break;
            }
        }
        if (!Next) return false;  // hidden from this view, or gone since it was listed
        SendMessageW(Wnd_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Item));
        Item = Next;
    }
    // The selection moves only once the target is reached, so OnChange does not fire for the
    // folders passed on the way.
    SendMessageW(Wnd_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Item));
    SendMessageW(Wnd_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(Item));
    return true;
}

// The tree reports this as a change to a null item, which Notify does not pass on to OnChange.
void TShellTreeView::ClearSelection() { SendMessageW(Wnd_, TVM_SELECTITEM, TVGN_CARET, 0); }

bool TShellTreeView::Notify(const NMHDR& Header, LRESULT& Result)
{
    switch (Header.code) {
    case TVN_ITEMEXPANDINGW: {
        const auto& Nm = reinterpret_cast<const NMTREEVIEWW&>(Header);
        // Collapsing sends the same notification without the TVE_EXPAND bit and needs no listing.
        if (Nm.action & TVE_EXPAND) EnsureChildren(Nm.itemNew.hItem);
        // FALSE lets the expansion go ahead; TRUE would block it.
        Result = FALSE;
        return true;
    }
    case TVN_DELETEITEMW: {
        const auto& Nm = reinterpret_cast<const NMTREEVIEWW&>(Header);
        // For a deletion the tree fills in itemOld, not itemNew. This is the counterpart of the
        // Release in Insert.
        CoTaskMemFree(reinterpret_cast<void*>(Nm.itemOld.lParam));
        Result = 0;
        return true;
    }
    case TVN_SELCHANGEDW: {
        const auto& Nm = reinterpret_cast<const NMTREEVIEWW&>(Header);
        // The list passed on still belongs to the item, so a handler that needs it for longer has
        // to copy it.
        if (OnChange && Nm.itemNew.hItem) OnChange(reinterpret_cast<PCIDLIST_ABSOLUTE>(Nm.itemNew.lParam));
        Result = 0;
        return true;
    }
    case NM_RCLICK:
        OnRightClick();
        Result = TRUE;  // no WM_CONTEXTMENU on top
        return true;
    }
    return false;
}

void TShellTreeView::OnRightClick()
{
    // The menu is for the item under the click; the selection stays where it is.
    DWORD Pos = GetMessagePos();
    // Screen coordinates are negative on a monitor left of or above the primary one: a low word of
    // 0xFF9C must be read as -100, not 65436.
    POINT Screen = {static_cast<short>(LOWORD(Pos)), static_cast<short>(HIWORD(Pos))};
    TVHITTESTINFO Hit = {};
    Hit.pt = Screen;
    ScreenToClient(Wnd_, &Hit.pt);
    HTREEITEM Item = reinterpret_cast<HTREEITEM>(SendMessageW(Wnd_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&Hit)));
    // TVHT_ONITEM covers the icon and label, so a click on the expand button or beside the text
    // opens no menu.
    if (Item && (Hit.flags & TVHT_ONITEM)) ShowContextMenu(Item, Screen);
}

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

    PopupMenu Popup(CreatePopupMenu());
    // Ids start at 1 because TrackPopupMenuEx returns 0 when nothing is chosen.
    const UINT FirstId = 1, LastId = 0x7FFF;
    if (FAILED(Menu->QueryContextMenu(Popup.Get(), 0, FirstId, LastId, CMF_NORMAL | CMF_EXPLORE))) return;

    // Stays empty if the menu lacks IContextMenu2; ForwardMenuMessage then declines and the menu
    // works without it.
    OpenMenu_ = Menu.As<IContextMenu2>(IID_IContextMenu2);
    UINT Cmd = static_cast<UINT>(
        TrackPopupMenuEx(Popup.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, Screen.x, Screen.y, Owner, nullptr));
    // Dropped as soon as the menu closes, so messages of other menus are not sent to this one.
    OpenMenu_.Reset();
    if (Cmd < FirstId) return;

    CMINVOKECOMMANDINFO Invoke = {};
    Invoke.cbSize = sizeof Invoke;
    Invoke.hwnd = Owner;
    // The handler counts its commands from 0, so the offset is taken off again: a returned 5
    // invokes command 4.
    Invoke.lpVerb = MAKEINTRESOURCEA(Cmd - FirstId);
    Invoke.nShow = SW_SHOWNORMAL;
    Menu->InvokeCommand(&Invoke);
}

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

}  // namespace quenrel
