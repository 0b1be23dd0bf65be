#include "Win32Disk.h"

#include <winternl.h>

#include <vector>

#include "Errors.h"
#include "Handles.h"
#include "Paths.h"
#include "Unicode.h"

namespace quenrel {

namespace {

// The path in UTF-16, in the literal form that skips the system's renaming of names: without it
// "a.\" is read as "a\", "x " as "x" and "CON.lpk.dll" as the console, so a folder could be
// walked twice and a file be passed over. Only drive-rooted and UNC paths qualify: a relative
// one would resolve against the current folder. The literal form is also the one that is not
// held to MAX_PATH: the system takes it up to its own limit of 32,767 characters.
bool ToSystemPath(const std::string& Path, std::wstring& Wide)
{
    const std::wstring shown = Widen(Path);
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

// One record of a folder's listing as the file system gives it with each entry's file id: the
// identity of a sub-folder comes with its parent's listing, at no cost of its own (opening
// every folder to ask would cost as much as listing it).
struct IdBothDirInfo {
    ULONG NextEntryOffset;
    ULONG FileIndex;
    LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime;
    LARGE_INTEGER EndOfFile, AllocationSize;
    ULONG FileAttributes;
    ULONG FileNameLength;
    ULONG EaSize; // the reparse tag, for a reparse point
    CCHAR ShortNameLength;
    WCHAR ShortName[12];
    LARGE_INTEGER FileId;
    WCHAR FileName[1];
};
constexpr int FileIdBothDirectoryInformation = 37;
constexpr NTSTATUS StatusBufferOverflow = static_cast<NTSTATUS>(0x80000005L);

using QueryDirectoryFile = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                            FILE_INFORMATION_CLASS, BOOLEAN, PVOID, BOOLEAN);

QueryDirectoryFile NtQueryDirectory()
{
    static const QueryDirectoryFile query = reinterpret_cast<QueryDirectoryFile>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryDirectoryFile")));
    return query;
}

bool IsLinkToFolder(ULONG Attributes, ULONG Tag)
{
    // Symbolic links and junctions: entered like folders, told apart for loops.
    return (Attributes & FILE_ATTRIBUTE_DIRECTORY) && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (Tag == IO_REPARSE_TAG_SYMLINK || Tag == IO_REPARSE_TAG_MOUNT_POINT);
}

class Win32Listing : public IDirListing {
public:
    explicit Win32Listing(FileHandle Folder) : Folder_(std::move(Folder)) {}

    // False when the folder cannot be listed at all.
    bool Start() { return Fill(true) && Pos_ < Got_; }

    bool Next(DirEntry& Entry) override
    {
        if (Pos_ >= Got_ && !Fill(false)) return false;
        const auto& info = *reinterpret_cast<const IdBothDirInfo*>(Buffer_.data() + Pos_);
        Pos_ = info.NextEntryOffset ? Pos_ + info.NextEntryOffset : Got_;
        Entry.Name = Narrow(std::wstring(info.FileName, info.FileNameLength / sizeof(WCHAR)));
        Entry.IsFolder = (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        Entry.IsLink = IsLinkToFolder(info.FileAttributes, info.EaSize);
        Entry.Size = static_cast<uint64_t>(info.EndOfFile.QuadPart);
        Entry.FolderIndex = Entry.IsFolder && !Entry.IsLink ? static_cast<uint64_t>(info.FileId.QuadPart) : 0;
        return true;
    }

private:
    bool Fill(bool Restart)
    {
        IO_STATUS_BLOCK status{};
        const NTSTATUS result = NtQueryDirectory()(Folder_.Get(), nullptr, nullptr, nullptr, &status, Buffer_.data(),
                                                   static_cast<ULONG>(Buffer_.size()),
                                                   static_cast<FILE_INFORMATION_CLASS>(FileIdBothDirectoryInformation),
                                                   FALSE, nullptr, Restart);
        Pos_ = 0;
        Got_ = 0;
        if (result < 0 || result == StatusBufferOverflow) return false; // ended, or failed whatever the cause
        Got_ = status.Information;
        return Got_ > 0;
    }

    FileHandle Folder_;
    std::vector<uint8_t> Buffer_ = std::vector<uint8_t>(64 * 1024);
    size_t Pos_ = 0, Got_ = 0;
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

// Each call that can fail starts with no error, so LastError tells of it and not of an earlier
// one: a path the disk does not take (a relative one) fails with none.
bool Win32Disk::IsFolder(const std::string& Path)
{
    SetLastError(0);
    std::wstring wide;
    if (!ToSystemPath(Path, wide)) return false;
    const DWORD attr = GetFileAttributesW(wide.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) return false;
    if (attr & FILE_ATTRIBUTE_DIRECTORY) return true;
    SetLastError(ERROR_DIRECTORY);  // there, but no folder
    return false;
}

std::unique_ptr<IDirListing> Win32Disk::List(const std::string& Folder)
{
    SetLastError(0);
    std::wstring wide;
    if (!ToSystemPath(Folder, wide) || !NtQueryDirectory()) return nullptr;
    FileHandle folder(CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder) return nullptr;
    auto listing = std::make_unique<Win32Listing>(std::move(folder));
    if (!listing->Start()) return nullptr;
    return listing;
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

uint32_t Win32Disk::LastError() { return GetLastError(); }

bool Win32Disk::ClearAttributes(const std::string& Path)
{
    SetLastError(0);
    std::wstring wide;
    if (!ToSystemPath(Path, wide)) return false;
    return SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

bool Win32Disk::RemoveFile(const std::string& Path)
{
    SetLastError(0);
    std::wstring wide;
    if (!ToSystemPath(Path, wide)) return false;
    return DeleteFileW(wide.c_str()) != 0;
}

std::string Win32Disk::PathForChild(const std::string& Path)
{
    // Usual paths stay as they are, so the child's command line is the familiar one. A path
    // the usual forms cannot reach, renamed or of MAX_PATH characters or more, goes literal; one
    // whose command line the runner cannot pass is refused there, and the archive is not read.
    const std::wstring shown = Widen(Path);
    size_t start = 0;
    bool literalOnly = shown.size() >= MAX_PATH;
    for (size_t end; !literalOnly && start <= shown.size(); start = end + 1) {
        end = shown.find(L'\\', start);
        if (end == std::wstring::npos) end = shown.size();
        literalOnly = IsRenamedByTheSystem(shown.substr(start, end - start));
    }
    std::wstring literal;
    if (!literalOnly || !ToSystemPath(Path, literal)) return Path;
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
