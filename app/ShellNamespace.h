#pragma once
// The shell's name space as the folder chooser's two views read it: folders, their names,
// their icons in the system image list.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "app/ShellHandles.h"

namespace quenrel::shell {

struct Folder {
    Pidl Absolute;
    std::wstring Name;  // display name inside its parent
    bool HasSubFolders = false;
};

Pidl MyComputer();
std::wstring DisplayName(PCIDLIST_ABSOLUTE Item, SHGDNF Flags);
// The file-system folder a full path (drive-rooted or UNC) names; null for anything else: a
// relative path or a display name is never looked up, and a file is no folder.
Pidl FolderAt(HWND Owner, const std::wstring& Path);
// The sub-folders of Parent in the shell's own order.
std::vector<Folder> SubFolders(HWND Owner, PCIDLIST_ABSOLUTE Parent, bool IncludeHidden);
int IconIndex(PCIDLIST_ABSOLUTE Item, bool Open);
HIMAGELIST SmallImages();

}  // namespace quenrel::shell
