#include "cli/win/Win32QuarantineFiles.h"

#include <windows.h>

#include "win32/Handles.h"
#include "win32/Paths.h"
#include "scan/Target.h"
#include "win32/Unicode.h"

namespace quenrel::cli {

namespace {

// A full path in its literal form, which takes any name and any length.
std::wstring LiteralPath(const std::string& Path)
{
    const std::wstring wide = Widen(Path);
    const std::wstring literal = LiteralForm(wide);
    return literal.empty() ? wide : literal;
}

}  // namespace

UtcTime UtcNow()
{
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    return {utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond};
}

std::string PrepareQuarantine(const std::string& Folder, bool Create)
{
    const std::wstring path = LiteralPath(Folder.substr(0, Folder.size() - 1));
    if (Create && !CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return ErrorText(GetLastError());
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ErrorText(GetLastError());
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "是链接或交接点";
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "不是文件夹";
    return {};
}

Win32QuarantineFiles::Win32QuarantineFiles(const std::string& Folder) : Path_(LiteralPath(Folder + ManifestName)) {}

bool Win32QuarantineFiles::AppendManifest(const std::string& Line)
{
    FileHandle file(CreateFileW(Path_.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    const std::string text = Line + "\n";
    DWORD wrote = 0;
    return WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) &&
           wrote == text.size() && FlushFileBuffers(file.Get());
}

bool Win32QuarantineFiles::ReadManifest(std::string& Text, bool& Missing)
{
    FileHandle file(CreateFileW(Path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    Missing = !file && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
    if (!file) return false;
    Text.clear();
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) return false;
        if (got == 0) return true;
        Text.append(buffer, got);
    }
}

}  // namespace quenrel::cli
