#pragma once
// The folder chooser's two views of the shell name space: a folder tree and an editable
// drop-down list, both rooted at My Computer and kept on the same folder by the form.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <functional>
#include <string>
#include <vector>

#include "ShellHandles.h"

namespace quenrel {

namespace shell {

struct Folder {
    Pidl Absolute;
    std::wstring Name;       // display name inside its parent
    bool HasSubFolders = false;
};

Pidl MyComputer();
std::wstring DisplayName(PCIDLIST_ABSOLUTE Item, SHGDNF Flags);
// The sub-folders of Parent in the shell's own order.
std::vector<Folder> SubFolders(HWND Owner, PCIDLIST_ABSOLUTE Parent, bool IncludeHidden);
int IconIndex(PCIDLIST_ABSOLUTE Item, bool Open);
HIMAGELIST SmallImages();

} // namespace shell

class TShellTreeView {
public:
    HWND Create(HWND Parent, int Id, const RECT& Bounds, HFONT Font);
    HWND Handle() const { return Wnd_; }

    // Adds the root, lists its folders, expands and selects it.
    void SetRoot(Pidl Root);
    // Expands the way down to Item and selects it; false when Item is not below the root.
    bool SelectPath(PCIDLIST_ABSOLUTE Item);
    PCIDLIST_ABSOLUTE SelectedPidl() const;

    // Called whenever the selection moves to another folder.
    std::function<void(PCIDLIST_ABSOLUTE)> OnChange;

    // WM_NOTIFY from the tree; returns true when handled, with the result in Result.
    bool Notify(const NMHDR& Header, LRESULT& Result);
    // Menu messages the shell's owner-drawn context menu items need while it is open.
    bool ForwardMenuMessage(UINT Msg, WPARAM W, LPARAM L, LRESULT& Result);

private:
    HTREEITEM Insert(HTREEITEM Parent, shell::Folder&& Folder);
    void EnsureChildren(HTREEITEM Item);
    PCIDLIST_ABSOLUTE PidlOf(HTREEITEM Item) const;
    void ShowContextMenu(HTREEITEM Item, POINT Screen);

    HWND Wnd_ = nullptr;
    ComPtr<IContextMenu2> OpenMenu_;
};

class TShellComboBox {
public:
    HWND Create(HWND Parent, int Id, const RECT& Bounds, HFONT Font, int DropDownCount);
    HWND Handle() const { return Wnd_; }

    void SetRoot(Pidl Root);
    // Rebuilds the list around Item (root, root's folders, the chain down to Item) and selects it.
    void SetPath(PCIDLIST_ABSOLUTE Item);
    // The selected entry's folder; null when none is selected.
    PCIDLIST_ABSOLUTE SelectedPidl() const;
    // The shell's parsing name of the selected entry; empty when none is selected.
    std::wstring SelectedParsingName() const;

    std::function<void(PCIDLIST_ABSOLUTE)> OnChange;

    // Brings the control back to its designed height (see the definition).
    void FitHeight();

    // WM_COMMAND notification codes from the control.
    void Command(UINT Code);

private:
    void Add(PCIDLIST_ABSOLUTE Item, const std::wstring& Name, int Indent);
    void ApplySelection();

    HWND Wnd_ = nullptr;
    int Height_ = 0;
    int DropDownCount_ = 8;
    Pidl Root_;
    std::vector<Pidl> Items_;  // owns every entry's folder; lParam points into it
    PCIDLIST_ABSOLUTE Current_ = nullptr;
    bool PendingChange_ = false;
};

} // namespace quenrel
