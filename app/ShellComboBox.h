#pragma once
// The folder chooser's drop-down list (cbb1): an editable list of the root, the root's folders
// and the chain down to the chosen folder, indented, with the shell's icons. A full path typed
// into its field chooses that folder.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <functional>
#include <string>
#include <vector>

#include "app/Controls.h"
#include "app/ShellHandles.h"

namespace quenrel {

class TShellComboBox {
public:
    HWND Create(HWND Parent, int Id, const Place& At, HFONT Font, int DropDownCount);
    HWND Handle() const { return Wnd_; }

    void SetRoot(Pidl Root);
    // Rebuilds the list around Item (root, root's folders, the chain down to Item) and selects it.
    // An Item outside the root (a share by its UNC path) comes after the root's folders by itself.
    void SetPath(PCIDLIST_ABSOLUTE Item);
    // The selected entry's folder; null when none is selected.
    PCIDLIST_ABSOLUTE SelectedPidl() const;
    // The shell's parsing name of the selected entry; empty when none is selected.
    std::wstring SelectedParsingName() const;

    // The field's text taken as the user's choice when it is not the selected entry's own: the
    // folder a full path names becomes the selected entry, as a choice in the list does (OnChange).
    // False when the text names no folder: the selection stays, the text stays shown, and Text
    // holds it.
    bool TakeTyped(std::wstring& Text);

    std::function<void(PCIDLIST_ABSOLUTE)> OnChange;

    // Posted to the parent when the control reports Enter in its field; the parent then calls TakeTyped.
    static const UINT EnterMessage = WM_APP + 1;

    // Brings the control back to its designed height (see the definition).
    void FitHeight();

    // WM_COMMAND notification codes from the control.
    void Command(UINT Code);
    // WM_NOTIFY from the control; returns true when handled, with the result in Result.
    bool Notify(const NMHDR& Header, LRESULT& Result);

private:
    void Add(PCIDLIST_ABSOLUTE Item, const std::wstring& Name, int Indent);
    // Adds Chain's folders from First on, each one deeper than the one before; the last one's index.
    int AddChain(const std::vector<Pidl>& Chain, size_t First);
    void ApplySelection();
    std::wstring EntryText(int Index) const;
    std::wstring EditText() const;

    HWND Wnd_ = nullptr;
    int Height_ = 0;
    int DropDownCount_ = 8;
    Pidl Root_;
    std::vector<Pidl> Items_;  // owns every entry's folder; lParam points into it
    PCIDLIST_ABSOLUTE Current_ = nullptr;
    int CurrentIndex_ = -1;  // Current_'s entry
    bool PendingChange_ = false;
};

}  // namespace quenrel
