#include "Win32Disk.h"

#include "Errors.h"
#include "Handles.h"
#include "Unicode.h"

namespace quenrel {

namespace {

// The path in UTF-16 when it fits the system's limit; false otherwise (and for the empty path).
bool ToSystemPath(const std::string& Path, std::wstring& Wide)
{
    Wide = Widen(Path);
    return !Wide.empty() && Wide.size() < MAX_PATH;
}

DirEntry ToEntry(const WIN32_FIND_DATAW& Data)
{
    DirEntry entry;
    entry.Name = Narrow(Data.cFileName);
    entry.Attr = Data.dwFileAttributes;
    entry.Size = (uint64_t{Data.nFileSizeHigh} << 32) | Data.nFileSizeLow;
    return entry;
}

class Win32Listing : public IDirListing {
public:
    explicit Win32Listing(FindHandle Handle) : Handle_(std::move(Handle)) {}
    bool FindNext(DirEntry& Entry) override
    {
        WIN32_FIND_DATAW data;
        if (!FindNextFileW(Handle_.Get(), &data)) return false;
        Entry = ToEntry(data);
        return true;
    }

private:
    FindHandle Handle_;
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

bool Win32Disk::GetAttributes(const std::string& Path, uint32_t& Attr)
{
    std::wstring wide;
    if (!ToSystemPath(Path, wide)) return false;
    DWORD attr = GetFileAttributesW(wide.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) return false;
    Attr = attr;
    return true;
}

std::unique_ptr<IDirListing> Win32Disk::FindFirst(const std::string& Pattern, DirEntry& First)
{
    std::wstring wide;
    if (!ToSystemPath(Pattern, wide)) return nullptr;
    WIN32_FIND_DATAW data;
    // Basic information: the long name only, which is all the walk uses.
    FindHandle handle(FindFirstFileExW(wide.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!handle) return nullptr;
    First = ToEntry(data);
    return std::make_unique<Win32Listing>(std::move(handle));
}

bool Win32Disk::SetAttributes(const std::string& Path, uint32_t Attr)
{
    std::wstring wide;
    if (!ToSystemPath(Path, wide)) return false;
    return SetFileAttributesW(wide.c_str(), Attr ? Attr : FILE_ATTRIBUTE_NORMAL) != 0;
}

bool Win32Disk::RemoveFile(const std::string& Path)
{
    std::wstring wide;
    if (!ToSystemPath(Path, wide)) return false;
    return DeleteFileW(wide.c_str()) != 0;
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
