/*
 * Reads folders, names and icons out of the shell through IShellFolder, keeping no state between
 * calls. Lists of child folders start at BindFolder, which turns an absolute item list into the
 * folder object that is then enumerated, sorted and questioned. Names go the other way, up to the
 * parent, since a folder names its children. Item lists are returned as Pidl owners, and most
 * failures show up as an empty or null result rather than an error code.
 */
#include "app/ShellNamespace.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>

#include "win32/Handles.h"
#include "win32/Paths.h"

namespace quenrel::shell {

namespace {

ComPtr<IShellFolder> BindFolder(PCIDLIST_ABSOLUTE Item)
{
    // The desktop is the root of the name space and its item list is empty. BindToObject needs at
    // least one id to descend by, so the empty list is answered with the desktop folder itself.
    ComPtr<IShellFolder> Desktop;
    if (FAILED(SHGetDesktopFolder(Desktop.Put()))) return {};
    if (ILIsEmpty(Item)) return Desktop;
    ComPtr<IShellFolder> Folder;
    Desktop->BindToObject(Item, nullptr, IID_IShellFolder, Folder.PutVoid());
    return Folder;
}

std::wstring FromStrRet(STRRET& Ret, PCUITEMID_CHILD Child)
{
    // A STRRET may hold only an offset into the item id, which is why Child is needed. The
    // converted text comes from the shell's allocator and is freed once copied.
    wchar_t* Text = nullptr;
    if (FAILED(StrRetToStrW(&Ret, Child, &Text)) || !Text) return {};
    std::wstring Out(Text);
    CoTaskMemFree(Text);
    return Out;
}

// The shell's own order: the folder compares its items (HRESULT code = sign).
void SortInShellOrder(IShellFolder& Shell, std::vector<Pidl>& Children)
{
    std::stable_sort(Children.begin(), Children.end(), [&](const Pidl& A, const Pidl& B) {
        HRESULT R = Shell.CompareIDs(0, reinterpret_cast<PCUIDLIST_RELATIVE>(A.Get()),
                                     reinterpret_cast<PCUIDLIST_RELATIVE>(B.Get()));
        // The sign sits in the low 16 bits, so the cast to short matters: a code of 0xFFFF becomes
        // -1 and A sorts first, while without the cast it would be 65535.
        return static_cast<short>(HRESULT_CODE(R)) < 0;
    });
}

}  // namespace

Pidl MyComputer()
{
    Pidl Out;
    SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, Out.Put());
    return Out;
}

std::wstring DisplayName(PCIDLIST_ABSOLUTE Item, SHGDNF Flags)
{
    ComPtr<IShellFolder> Parent;
    // Child will point into Item's own memory, so it is not freed and is good only as long as Item
    // is.
    PCUITEMID_CHILD Child = nullptr;
    if (FAILED(SHBindToParent(Item, IID_IShellFolder, Parent.PutVoid(), &Child))) return {};
    STRRET Ret = {};
    if (FAILED(Parent->GetDisplayNameOf(Child, Flags, &Ret))) return {};
    return FromStrRet(Ret, Child);
}

Pidl FolderAt(HWND Owner, const std::wstring& Path)
{
    if (!IsFullPath(Path)) return {};
    NoCriticalErrorBoxes Quiet;
    // The shell takes a file for an item too, and a .zip for a folder: the disk says what is a folder.
    DWORD Attributes = GetFileAttributesW(Path.c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES || !(Attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    ComPtr<IShellFolder> Desktop;
    if (FAILED(SHGetDesktopFolder(Desktop.Put()))) return {};
    std::wstring Name = Path;  // ParseDisplayName takes a writable string
    PIDLIST_RELATIVE Parsed = nullptr;
    // Got carries the question in and the answer out. An item that is in the file system but is no
    // folder comes back without SFGAO_FOLDER, fails the comparison with Wanted and gives null.
    SFGAOF Wanted = SFGAO_FOLDER | SFGAO_FILESYSTEM, Got = Wanted;
    if (FAILED(Desktop->ParseDisplayName(Owner, nullptr, &Name[0], nullptr, &Parsed, &Got)) || !Parsed) return {};
    // Owned before the attribute check, so a rejected item is freed too. Parsing began at the
    // desktop, which makes the relative list an absolute one.
    Pidl Out(reinterpret_cast<PIDLIST_ABSOLUTE>(Parsed));
    if ((Got & Wanted) != Wanted) return {};
    return Out;
}

std::vector<Folder> SubFolders(HWND Owner, PCIDLIST_ABSOLUTE Parent, bool IncludeHidden)
{
    std::vector<Folder> Out;
    ComPtr<IShellFolder> Shell = BindFolder(Parent);
    if (!Shell) return Out;
    ComPtr<IEnumIDList> Enum;
    SHCONTF Flags = SHCONTF_FOLDERS | (IncludeHidden ? SHCONTF_INCLUDEHIDDEN : 0);
    // S_FALSE means nothing to list (a drive without a medium, for one).
    if (Shell->EnumObjects(Owner, Flags, Enum.Put()) != S_OK || !Enum) return Out;

    // These hold single child ids relative to Parent; the cast to an absolute type only lets Pidl
    // free them.
    std::vector<Pidl> Children;
    PITEMID_CHILD Child = nullptr;
    while (Enum->Next(1, &Child, nullptr) == S_OK) {
        Children.emplace_back(reinterpret_cast<PIDLIST_ABSOLUTE>(Child));
    }
    SortInShellOrder(*Shell.Get(), Children);

    for (const Pidl& C : Children) {
        PCUITEMID_CHILD Relative = reinterpret_cast<PCUITEMID_CHILD>(C.Get());
        SFGAOF Attr = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
        Shell->GetAttributesOf(1, &Relative, &Attr);
        if (!(Attr & SFGAO_FOLDER)) continue;
        Folder F;
        // ILCombine allocates a new list, Parent's ids followed by the child's, so the entry
        // outlives Children.
        F.Absolute = Pidl(ILCombine(Parent, Relative));
        if (!F.Absolute) continue;
        STRRET Ret = {};
        if (SUCCEEDED(Shell->GetDisplayNameOf(Relative, SHGDN_INFOLDER, &Ret))) F.Name = FromStrRet(Ret, Relative);
        F.HasSubFolders = (Attr & SFGAO_HASSUBFOLDER) != 0;
        Out.push_back(std::move(F));
    }
    return Out;
}

int IconIndex(PCIDLIST_ABSOLUTE Item, bool Open)
{
    SHFILEINFOW Info = {};
    UINT Flags = SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (Open ? SHGFI_OPENICON : 0);
    // With SHGFI_PIDL the first argument is read as an item list, not as a path, hence the cast.
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(Item), 0, &Info, sizeof Info, Flags);
    return Info.iIcon;
}

HIMAGELIST SmallImages()
{
    SHFILEINFOW Info = {};
    // The system image list is shared and must not be destroyed.
    return reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"C:\\", 0, &Info, sizeof Info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
}

}  // namespace quenrel::shell
