/*
 * Makes, inspects and lists real files for the scan tests, and under Wine runs programs of the
 * host. Paths arrive as UTF-8 and mostly pass through Literal before the wide Win32 calls. The
 * expected listing comes from a walk of its own, so a scan can be compared with it. The host side
 * rests on a kernel32 export that only Wine has: OnWine tests for it, HostPath calls it, and
 * RunOnHostAndWait needs that path for its mark.
 */
#include "tests/win/TestFiles.h"

#include <cwchar>
#include <stdexcept>

#include "win32/Handles.h"
#include "win32/Paths.h"
#include "win32/Unicode.h"

namespace quenrel::test {

void MakeFolder(const std::string& Path)
{
    std::wstring wide = Literal(Path);
    const size_t first = wide.compare(0, 4, L"\\\\?\\") == 0 ? 7 : 3;  // past the root
    // CreateDirectoryW makes one level only, so parents come first: C:\a\b makes C:\a, then
    // C:\a\b. Results are ignored because a folder that already exists also counts as a failure.
    for (size_t i = first; i < wide.size(); ++i)
        if (wide[i] == L'\\') CreateDirectoryW(wide.substr(0, i).c_str(), nullptr);
    CreateDirectoryW(wide.c_str(), nullptr);
}

void MakeFile(const std::string& Path, uint64_t Size, DWORD Attributes)
{
    // A bare name has no folder to make and lands in the current folder.
    if (Path.find('\\') != std::string::npos) MakeFolder(Path.substr(0, Path.rfind('\\')));
    FileHandle file(
        CreateFileW(Literal(Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw std::runtime_error("cannot make " + Path);
    if (Size > (uint64_t{1} << 24)) {
        // Large files are made sparse by setting their end: nothing is written.
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(Size);
        SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN);
        SetEndOfFile(file.Get());
    } else if (Size) {
        std::string content(static_cast<size_t>(Size), 'x');
        DWORD written = 0;
        WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    }
    file.Reset();
    if (Attributes) SetFileAttributesW(Literal(Path).c_str(), Attributes);
}

// True for folders as well; any failure to read the attributes counts as absent.
bool FileExists(const std::string& Path)
{
    return GetFileAttributesW(Literal(Path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Gives INVALID_FILE_ATTRIBUTES, with every bit set, when the path cannot be read, so check that
// it exists before testing single bits.
DWORD AttributesOf(const std::string& Path) { return GetFileAttributesW(Literal(Path).c_str()); }

void WriteAll(const std::string& Path, const std::string& Bytes)
{
    FileHandle file(CreateFileW(Literal(Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    // The order matters: WriteFile is reached only with an open handle, and written is compared
    // only after the call. A short write is an error too.
    if (!file || !WriteFile(file.Get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr) ||
        written != Bytes.size())
        throw std::runtime_error("cannot write " + Path);
}

// The current folder belongs to the whole process, so these objects have to nest. One must also
// end before its folder is removed, since Windows does not remove a folder that is current;
// ScanInOwnFolder gets this by declaring it after Work.
CurrentFolder::CurrentFolder(const std::string& Folder)
{
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    Previous_ = previous;
    SetCurrentDirectoryW(Widen(Folder).c_str());
}

CurrentFolder::~CurrentFolder() { SetCurrentDirectoryW(Previous_.c_str()); }

namespace {

// Only Path is folded to lower case, so Suffix must be given in lower case.
bool EndsWithLowerAscii(const std::wstring& Path, const wchar_t* Suffix)
{
    const size_t n = wcslen(Suffix);
    if (Path.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        wchar_t c = Path[Path.size() - n + i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != Suffix[i]) return false;
    }
    return true;
}

void WalkInListingOrder(const std::wstring& Folder, std::vector<std::string>& Files)
{
    WIN32_FIND_DATAW data;
    FindHandle find(FindFirstFileW((Folder + L"\\*.*").c_str(), &data));
    if (!find) return;
    do {
        const std::wstring name = data.cFileName;
        const std::wstring path = Folder + L"\\" + name;
        // Folders are told apart before names are looked at, so a folder called old.rar is entered
        // and not listed. Skipping . and .. keeps the recursion from running in circles.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (name != L"." && name != L"..") WalkInListingOrder(path, Files);
        } else if (EndsWithLowerAscii(path, L".rar") || EndsWithLowerAscii(path, L".dll")) {
            Files.push_back(Narrow(path));
        }
    } while (FindNextFileW(find.Get(), &data));
}

using UnixFileName = char*(CDECL*)(LPCWSTR);

UnixFileName WineUnixFileName()
{
    return reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

}  // namespace

std::vector<std::string> MatchingFilesInWalkOrder(const std::string& Folder)
{
    std::wstring root = Literal(Folder);
    // The walk puts its own backslash before each name; one left here would be doubled in every
    // path.
    if (!root.empty() && root.back() == L'\\') root.pop_back();
    std::vector<std::string> files;
    WalkInListingOrder(root, files);
    // Shown as the scan shows them, without the literal prefix.
    for (std::string& file : files)
        if (file.compare(0, 4, "\\\\?\\") == 0) file.erase(0, 4);
    return files;
}

bool OnWine() { return WineUnixFileName() != nullptr; }

// True means only that the process was started, not that the command worked.
bool RunOnHost(const std::string& Command) { return Process({}, Command, {}).Started(); }

void RunOnHostAndWait(const TempFolder& Work, const std::string& Script)
{
    const std::string done = Work / "host-done";
    // A mark left by an earlier call would end the wait at once.
    DeleteFileW(Literal(done).c_str());
    // The semicolon lets touch run even when the script fails, so a return says that it finished,
    // not that it succeeded. The script stands inside double quotes and must not hold unescaped
    // ones.
    RunOnHost("Z:\\bin\\sh -c \"" + Script + "; touch '" + HostPath(done) + "'\"");
    if (!WaitUntil([&] { return FileExists(done); }, 120000))
        throw std::runtime_error("the host command did not finish: " + Script);
    DeleteFileW(Literal(done).c_str());
}

std::string HostPath(const std::string& Path)
{
    UnixFileName unixName = WineUnixFileName();
    char* name = unixName ? unixName(Literal(Path).c_str()) : nullptr;
    if (!name) return {};
    std::string result = name;
    // Wine allocates the name on the process heap and leaves freeing it to the caller, hence the
    // copy first.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

}  // namespace quenrel::test
