#pragma once
// The folder chooser's tree (ShellTreeView1): the shell's folders below one root, each item
// owning its folder, children listed on first expand, the shell's own context menu.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <functional>

#include "app/Controls.h"
#include "app/ShellHandles.h"
#include "app/ShellNamespace.h"

namespace quenrel {

class TShellTreeView {
public:
    // Indent: the step between levels, in pixels.
    HWND Create(HWND Parent, int Id, const Place& At, HFONT Font, int Indent);
    HWND Handle() const { return Wnd_; }

    // Adds the root, lists its folders, expands and selects it.
    void SetRoot(Pidl Root);
    // Expands the way down to Item and selects it; false when Item is not below the root.
    bool SelectPath(PCIDLIST_ABSOLUTE Item);
    // No item selected: for a folder this view cannot show, so that it shows no other one.
    void ClearSelection();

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
    void OnRightClick();
    void ShowContextMenu(HTREEITEM Item, POINT Screen);

    HWND Wnd_ = nullptr;
    ComPtr<IContextMenu2> OpenMenu_;
};

}  // namespace quenrel
