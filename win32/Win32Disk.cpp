#include "Win32Disk.h"

#include "Errors.h"
#include "Handles.h"
#include "Unicode.h"

namespace quenrel {

namespace {

bool IsDriveRooted(const std::wstring& Path)
{
    return Path.size() >= 3 && ((Path[0] | 0x20) >= L'a' && (Path[0] | 0x20) <= L'z') && Path[1] == L':' &&
           Path[2] == L'\\';
}

// \\server\share, but not the \\?\ and \\.\ forms, which name devices and raw namespaces.
bool IsUnc(const std::wstring& Path)
{
    return Path.size() > 2 && Path[0] == L'\\' && Path[1] == L'\\' && Path[2] != L'?' && Path[2] != L'.' &&
           Path[2] != L'\\';
}

// The path in UTF-16, in the literal form that skips the system's renaming of names: without it
// "a.\" is read as "a\", "x " as "x" and "CON.lpk.dll" as the console, so a folder could be
// walked twice and a file be passed over. Only drive-rooted and UNC paths qualify: a relative
// one would resolve against the current folder. The limit is the system's, on the path as shown.
bool ToSystemPath(const std::string& Path, std::wstring& Wide)
{
    const std::wstring shown = Widen(Path);
    if (shown.size() >= MAX_PATH) return false;
    if (IsDriveRooted(shown)) {
        Wide = L"\\\\?\\" + shown;
    } else if (IsUnc(shown)) {
        Wide = L"\\\\?\\UNC\\" + shown.substr(2);
    } else {
        return false;
    }
    return true;
}

// A name the system would rename in its usual path form: trailing dots or blanks, or a device
// name with or without an extension.
bool IsRenamedByTheSystem(const std::wstring& Name)
{
    if (Name.empty() || Name == L"." || Name == L"..") return false;
    if (Name.back() == L'.' || Name.back() == L' ') return true;
    std::wstring base = Name.substr(0, Name.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (wchar_t& c : base) c = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 0x20) : c;
    static const wchar_t* const devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* device : devices)
        if (base == device) return true;
    return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
           base[3] >= L'1' && base[3] <= L'9';
}

DirEntry ToEntry(const WIN32_FIND_DATAW& Data)
{
    DirEntry entry;
    entry.Name = Narrow(Data.cFileName);
    entry.IsFolder = (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Symbolic links and junctions to folders: entered like folders, told apart for loops.
    entry.IsLink = entry.IsFolder && (Data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                   (Data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || Data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
    entry.Size = (uint64_t{Data.nFileSizeHigh} << 32) | Data.nFileSizeLow;
    return entry;
}

// The first entry comes with the handle; it is handed out by the first Next.
class Win32Listing : public IDirListing {
public:
    Win32Listing(FindHandle Handle, const WIN32_FIND_DATAW& First) : Handle_(std::move(Handle)), First_(First) {}
    bool Next(DirEntry& Entry) override
    {
        if (HaveFirst_) {
            HaveFirst_ = false;
            Entry = ToEntry(First_);
            return true;
        }
        WIN32_FIND_DATAW data;
        if (!FindNextFileW(Handle_.Get(), &data)) return false;
        Entry = ToEntry(data);
        return true;
    }

private:
    FindHandle Handle_;
    WIN32_FIND_DATAW First_;
    bool HaveFirst_ = true;
};

class Win32ListingFile : public IListingFile {
public:
    explicit Win32ListingFile(FileHandle Handle) : Handle_(std::move(Handle)) {}
    size_t Read(uint8_t* Buffer, size_t Capacity) override
    {
        DWORD got = 0;
        DWORD want = Capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(Capacity);
        if (!ReadFile(Handle_.Get(), Buffer, want, &got, nullptr)) throw EInOutError(GetLastError());
        return got;
    }
    std::string DecodeLine(const std::string& Raw) override { return CodePageToUtf8(Raw, CP_ACP); }
    void Close() override
    {
        if (!CloseHandle(Handle_.Release())) throw EInOutError(GetLastError());
    }

private:
    FileHandle Handle_;
};

} // namespace

bool Win32Disk::IsFolder(const std::string& Path)
{
    std::wstring wide;
    if (!ToSystemPath(Path, wide)) return false;
    const DWORD attr = GetFileAttributesW(wide.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::unique_ptr<IDirListing> Win32Disk::List(const std::string& Folder)
{
    std::wstring wide;
    if (!ToSystemPath(Folder + "*.*", wide)) return nullptr;
    WIN32_FIND_DATAW data;
    FindHandle handle(FindFirstFileW(wide.c_str(), &data));
    if (!handle) return nullptr;
    return std::make_unique<Win32Listing>(std::move(handle), data);
}

bool Win32Disk::FolderIdentity(const std::string& Folder, FolderId& Id)
{
    std::wstring wide;
    if (!ToSystemPath(Folder, wide)) return false;
    // Opened through any link or junction, so the identity is the folder's it leads to.
    FileHandle folder(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!folder || !GetFileInformationByHandle(folder.Get(), &info)) return false;
    Id.Volume = info.dwVolumeSerialNumber;
    Id.Index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

bool Win32Disk::ClearAttributes(const std::string& Path)
{
    std::wstring wide;
    if (!ToSystemPath(Path, wide)) return false;
    return SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

bool Win32Disk::RemoveFile(const std::string& Path)
{
    std::wstring wide;
    if (!ToSystemPath(Path, wide)) return false;
    return DeleteFileW(wide.c_str()) != 0;
}

std::string Win32Disk::PathForChild(const std::string& Path)
{
    // Usual paths stay as they are, so the child's command line is the familiar one.
    const std::wstring shown = Widen(Path);
    size_t start = 0;
    bool renamed = false;
    for (size_t end; !renamed && start <= shown.size(); start = end + 1) {
        end = shown.find(L'\\', start);
        if (end == std::wstring::npos) end = shown.size();
        renamed = IsRenamedByTheSystem(shown.substr(start, end - start));
    }
    std::wstring literal;
    if (!renamed || !ToSystemPath(Path, literal)) return Path;
    return Narrow(literal);
}

bool Win32Disk::Exists(const std::string& Path)
{
    std::wstring wide;
    if (!ToSystemPath(Path, wide)) return false;
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    // A file pending deletion, or one we may not look at, is still there.
    DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

std::unique_ptr<IListingFile> Win32Disk::OpenListingFile(const std::string& Name)
{
    FileHandle handle(CreateFileW(Widen(Name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) throw EInOutError(GetLastError());
    return std::make_unique<Win32ListingFile>(std::move(handle));
}

} // namespace quenrel
