#include "win32/Win32Disk.h"

#include <winternl.h>

#include <cstring>
#include <vector>

#include "scan/Errors.h"
#include "win32/Handles.h"
#include "win32/Paths.h"
#include "win32/Unicode.h"

namespace quenrel {

namespace {

// The path in UTF-16, in the literal form that skips the system's renaming of names: without it
// "a.\" is read as "a\", "x " as "x" and "CON.lpk.dll" as the console, so a folder could be
// walked twice and a file be passed over. Only drive-rooted and UNC paths qualify: a relative
// one would resolve against the current folder. The literal form is also the one that is not
// held to MAX_PATH: the system takes it up to its own limit of 32,767 characters.
bool ToSystemPath(const std::string& Path, std::wstring& Wide)
{
    Wide = LiteralForm(Widen(Path));
    return !Wide.empty();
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
    ULONG EaSize;  // the reparse tag, for a reparse point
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

// Attributes of a file whose data is elsewhere (cloud placeholders, hierarchical storage):
// opening it for reading fetches it.
constexpr ULONG NotOnDisk = 0x1000 /* OFFLINE */ | 0x40000 /* RECALL_ON_OPEN */ | 0x400000 /* RECALL_ON_DATA_ACCESS */;

bool IsLinkToFolder(ULONG Attributes, ULONG Tag)
{
    // Symbolic links and junctions: entered like folders, told apart for loops.
    return (Attributes & FILE_ATTRIBUTE_DIRECTORY) && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (Tag == IO_REPARSE_TAG_SYMLINK || Tag == IO_REPARSE_TAG_MOUNT_POINT);
}

// An id the file system gives for "none": 0 (shares that keep no ids), all ones (ReFS and Dev
// Drive ids that do not fit in 64 bits). Taken as an identity, every such folder would be
// one and the same, and all but the first left unwalked.
bool IsUsableId(uint64_t Id) { return Id != 0 && Id != ~uint64_t{0}; }

// What a file system that has no FileIdBothDirectoryInformation answers when asked for it.
bool IsClassRefused(NTSTATUS Status)
{
    switch (static_cast<uint32_t>(Status)) {
    case 0xC0000002:  // STATUS_NOT_IMPLEMENTED
    case 0xC0000003:  // STATUS_INVALID_INFO_CLASS
    case 0xC000000D:  // STATUS_INVALID_PARAMETER
    case 0xC00000BB:  // STATUS_NOT_SUPPORTED
        return true;
    default: return false;
    }
}

class Win32Listing : public IDirListing {
public:
    Win32Listing(FileHandle Folder, const Win32Disk::Answers& Given) : Folder_(std::move(Folder)), Given_(Given) {}

    // False when the folder cannot be listed this way; Refused() tells whether the class was.
    bool Start() { return Fill(true) && Pos_ < Got_; }
    bool Refused() const { return IsClassRefused(Status_); }

    bool Next(DirEntry& Entry) override
    {
        if (Pos_ >= Got_ && !Fill(false)) return false;
        const auto& info = *reinterpret_cast<const IdBothDirInfo*>(Buffer_.data() + Pos_);
        Pos_ = info.NextEntryOffset ? Pos_ + info.NextEntryOffset : Got_;
        Entry.Name = Narrow(std::wstring(info.FileName, info.FileNameLength / sizeof(WCHAR)));
        const ULONG attributes = info.FileAttributes | Given_.MoreAttributes;
        Entry.IsFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        Entry.Offline = (attributes & NotOnDisk) != 0;
        Entry.IsLink = IsLinkToFolder(attributes, info.EaSize);
        Entry.Size = static_cast<uint64_t>(info.EndOfFile.QuadPart);
        const uint64_t id = Given_.ReplaceIds ? Given_.FileId : static_cast<uint64_t>(info.FileId.QuadPart);
        // An id of no use is none: the walk asks the folder itself.
        Entry.FolderIndex = Entry.IsFolder && !Entry.IsLink && IsUsableId(id) ? id : 0;
        return true;
    }

private:
    bool Fill(bool Restart)
    {
        IO_STATUS_BLOCK status{};
        Status_ = Given_.RefuseIdListing
                      ? static_cast<NTSTATUS>(0xC0000003)
                      : NtQueryDirectory()(Folder_.Get(), nullptr, nullptr, nullptr, &status, Buffer_.data(),
                                           static_cast<ULONG>(Buffer_.size()),
                                           static_cast<FILE_INFORMATION_CLASS>(FileIdBothDirectoryInformation), FALSE,
                                           nullptr, Restart);
        Pos_ = 0;
        Got_ = 0;
        if (Status_ < 0 || Status_ == StatusBufferOverflow) return false;  // ended, or failed whatever the cause
        Got_ = status.Information;
        return Got_ > 0;
    }

    FileHandle Folder_;
    const Win32Disk::Answers Given_;
    std::vector<uint8_t> Buffer_ = std::vector<uint8_t>(64 * 1024);
    size_t Pos_ = 0, Got_ = 0;
    NTSTATUS Status_ = 0;
};

// A folder listed the way every file system takes, where the one with ids is refused: no
// ids then, so the walk asks each sub-folder for its own.
class FindListing : public IDirListing {
public:
    explicit FindListing(ULONG MoreAttributes) : More_(MoreAttributes) {}

    bool Start(const std::wstring& Folder)
    {
        Find_ = FindHandle(FindFirstFileW((Folder + L"*").c_str(), &Data_));
        return Have_ = static_cast<bool>(Find_);
    }

    bool Next(DirEntry& Entry) override
    {
        if (!Have_) return false;
        Entry.Name = Narrow(Data_.cFileName);
        const ULONG attributes = Data_.dwFileAttributes | More_;
        Entry.IsFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        Entry.Offline = (attributes & NotOnDisk) != 0;
        Entry.IsLink = IsLinkToFolder(attributes, Data_.dwReserved0);
        Entry.Size = (uint64_t{Data_.nFileSizeHigh} << 32) | Data_.nFileSizeLow;
        Entry.FolderIndex = 0;
        Have_ = FindNextFileW(Find_.Get(), &Data_) != 0;
        return true;
    }

private:
    const ULONG More_;
    FindHandle Find_;
    WIN32_FIND_DATAW Data_{};
    bool Have_ = false;
};

// The 128-bit id of Windows 8 and later (FileIdInfo), where the system has it: 64-bit ids
// do not tell ReFS files apart. Looked up at run time, XP has none.
struct FileIdInfo128 {
    ULONGLONG VolumeSerialNumber;
    uint8_t Identifier[16];
};
using GetInfoByHandleEx = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
constexpr int FileIdInfoClass = 18;

bool LongFileId(HANDLE File, uint64_t& Id)
{
    static const GetInfoByHandleEx get = reinterpret_cast<GetInfoByHandleEx>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFileInformationByHandleEx")));
    FileIdInfo128 info{};
    if (!get || !get(File, FileIdInfoClass, &info, sizeof info)) return false;
    uint64_t low = 0, high = 0;
    for (int i = 7; i >= 0; --i) low = (low << 8) | info.Identifier[i];
    for (int i = 15; i >= 8; --i) high = (high << 8) | info.Identifier[i];
    // An id that fits is the one the listing gives, so both name a folder alike; one that
    // does not fit is folded into 64 bits.
    Id = high == 0 ? low : low ^ (high * 0x9E3779B97F4A7C15ull) ^ (high >> 29);
    return true;
}

uint32_t Fnv1a(const std::wstring& Text)
{
    uint32_t hash = 2166136261u;
    for (wchar_t c : Text) hash = (hash ^ static_cast<uint32_t>(c)) * 16777619u;
    return hash;
}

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

#ifndef FILE_FLAG_OPEN_NO_RECALL
#define FILE_FLAG_OPEN_NO_RECALL 0x00100000
#endif

class Win32FileBytes : public IFileBytes {
public:
    Win32FileBytes(FileHandle Handle, uint64_t Size) : Handle_(std::move(Handle)), Size_(Size) {}
    uint64_t Size() const override { return Size_; }
    bool Read(uint64_t Offset, void* Buffer, size_t Count) override
    {
        auto* at = static_cast<uint8_t*>(Buffer);
        while (Count > 0) {
            // A position of its own for each read: the handle is synchronous, and XP takes an
            // offset in OVERLAPPED for such handles too.
            OVERLAPPED where{};
            where.Offset = static_cast<DWORD>(Offset);
            where.OffsetHigh = static_cast<DWORD>(Offset >> 32);
            const DWORD want = Count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(Count);
            DWORD got = 0;
            if (!ReadFile(Handle_.Get(), at, want, &got, &where) || got == 0) {
                Error_ = got == 0 && GetLastError() == ERROR_HANDLE_EOF ? 0 : GetLastError();
                return false;
            }
            at += got;
            Offset += got;
            Count -= got;
        }
        return true;
    }
    uint32_t LastError() const override { return Error_; }

private:
    FileHandle Handle_;
    uint64_t Size_;
    uint32_t Error_ = 0;
};

}  // namespace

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
    auto listing = std::make_unique<Win32Listing>(std::move(folder), Given_);
    if (listing->Start()) return listing;
    if (!listing->Refused()) return nullptr;
    listing.reset();
    auto found = std::make_unique<FindListing>(Given_.MoreAttributes);
    if (!found->Start(wide)) return nullptr;
    return found;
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
    uint64_t index = Given_.ReplaceIds ? Given_.FileId : (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    uint64_t longId = 0;
    if (!Given_.NoLongIds && LongFileId(folder.Get(), longId) && IsUsableId(longId)) index = longId;
    // No identity rather than one that all such folders share: the walk enters the folder
    // without asking whether it has been there.
    if (!IsUsableId(index)) return false;
    Id.Volume = VolumePart(wide, info.dwVolumeSerialNumber);
    Id.Index = index;
    return true;
}

// Volumes cloned from one image share their serial: the volume's GUID name tells them apart.
// Shares and drives that have none (mapped network drives) are told by the serial alone, as
// is a folder whose path root is not its volume (a junction to another one).
uint64_t Win32Disk::VolumePart(const std::wstring& Folder, uint32_t Serial)
{
    std::vector<wchar_t> buffer(Folder.size() + MAX_PATH);
    if (!GetVolumePathNameW(Folder.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()))) return Serial;
    // The volume's name is given for a root in its usual form only.
    const std::wstring root = UsualForm(buffer.data());
    auto known = Volumes_.find(root);
    if (known == Volumes_.end()) {
        uint64_t part = 0;  // none: the serial alone
        wchar_t name[64];
        DWORD rootSerial = 0;
        if (GetVolumeNameForVolumeMountPointW(root.c_str(), name, 64) &&
            GetVolumeInformationW(root.c_str(), nullptr, 0, &rootSerial, nullptr, nullptr, nullptr, 0))
            part = (uint64_t{Fnv1a(name) | 1u} << 32) | rootSerial;
        known = Volumes_.emplace(root, part).first;
    }
    const uint64_t part = known->second;
    return part != 0 && static_cast<uint32_t>(part) == Serial ? part : Serial;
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

namespace {

// Both files' bytes, read through their own handles, the same.
bool SameBytes(const std::wstring& A, const std::wstring& B)
{
    const DWORD share = FILE_SHARE_READ;
    FileHandle a(
        CreateFileW(A.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FileHandle b(CreateFileW(B.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!a || !b || !FlushFileBuffers(b.Get())) return false;
    std::vector<char> x(1u << 16), y(1u << 16);
    for (;;) {
        DWORD gotA = 0, gotB = 0;
        if (!ReadFile(a.Get(), x.data(), static_cast<DWORD>(x.size()), &gotA, nullptr) ||
            !ReadFile(b.Get(), y.data(), static_cast<DWORD>(y.size()), &gotB, nullptr))
            return false;
        if (gotA != gotB || std::memcmp(x.data(), y.data(), gotA) != 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        if (gotA == 0) return true;
    }
}

// From to To, never over a file at To: renamed, or copied and checked across volumes.
bool MoveNoReplace(const std::wstring& From, const std::wstring& To)
{
    const DWORD attributes = GetFileAttributesW(From.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (MoveFileExW(From.c_str(), To.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    if (GetLastError() != ERROR_NOT_SAME_DEVICE) return false;
    if (!CopyFileW(From.c_str(), To.c_str(), TRUE)) return false;
    if (SameBytes(From, To) && DeleteFileW(From.c_str())) return true;
    const DWORD error = GetLastError();
    SetFileAttributesW(To.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(To.c_str());
    SetLastError(error);
    return false;
}

}  // namespace

bool Win32Disk::MoveToQuarantine(const std::string& Path, const std::string& Target)
{
    SetLastError(0);
    std::wstring from, to;
    if (!ToSystemPath(Path, from) || !ToSystemPath(Target, to)) return false;
    return MoveNoReplace(from, to);
}

bool Win32Disk::RestoreFromQuarantine(const std::string& Quarantined, const std::string& Original)
{
    SetLastError(0);
    std::wstring from, to;
    if (!ToSystemPath(Quarantined, from) || !ToSystemPath(Original, to)) return false;
    return MoveNoReplace(from, to);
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

std::unique_ptr<IFileBytes> Win32Disk::OpenBytes(const std::string& Path)
{
    SetLastError(0);
    std::wstring wide;
    if (!ToSystemPath(Path, wide)) return nullptr;
    FileHandle handle(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_OPEN_NO_RECALL, nullptr));
    if (!handle) return nullptr;
    // Its size alone: a query of the whole information asks for the volume too, a cost of
    // its own for every archive. A reparse point opened as itself holds no archive's bytes;
    // the walk has left out files kept online, and the open would not recall one.
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(handle.Get(), &length)) return nullptr;
    const uint64_t size = static_cast<uint64_t>(length.QuadPart);
    return std::make_unique<Win32FileBytes>(std::move(handle), size);
}

std::string Win32Disk::DecodeLegacyName(const std::string& Bytes) { return CodePageToUtf8(Bytes, CP_OEMCP); }

std::unique_ptr<IListingFile> Win32Disk::OpenListingFile(const std::string& Name)
{
    FileHandle handle(CreateFileW(Widen(Name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) throw EInOutError(GetLastError());
    return std::make_unique<Win32ListingFile>(std::move(handle));
}

}  // namespace quenrel
