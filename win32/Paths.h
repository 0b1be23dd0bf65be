#pragma once
// The full path forms the tool scans. Anything else would resolve against the current folder
// (a relative path, "C:x") or name a device or a raw namespace ("\\.\", "\\?\").
#include <string>

namespace quenrel {

// "C:\..." with a drive letter.
inline bool IsDriveRooted(const std::wstring& Path)
{
    return Path.size() >= 3 && ((Path[0] | 0x20) >= L'a' && (Path[0] | 0x20) <= L'z') && Path[1] == L':' &&
           Path[2] == L'\\';
}

// "\\server\share...", but not "\\?\" or "\\.\".
inline bool IsUnc(const std::wstring& Path)
{
    return Path.size() > 2 && Path[0] == L'\\' && Path[1] == L'\\' && Path[2] != L'?' && Path[2] != L'.' &&
           Path[2] != L'\\';
}

inline bool IsFullPath(const std::wstring& Path) { return IsDriveRooted(Path) || IsUnc(Path); }

// A full path in its literal form ("\\?\C:\...", "\\?\UNC\server\share..."), which skips the
// system's renaming of names ("a.", "x ", "CON") and is not held to MAX_PATH; empty for a path
// that is not full, as that form would not resolve it against the current folder.
inline std::wstring LiteralForm(const std::wstring& Path)
{
    if (IsDriveRooted(Path)) return L"\\\\?\\" + Path;
    if (IsUnc(Path)) return L"\\\\?\\UNC\\" + Path.substr(2);
    return std::wstring();
}

// A drive's or a share's root in the usual form ("C:\", "\\server\share\") where the system
// gave it in the literal one; any other path as it is ("\\?\Volume{...}\" included).
inline std::wstring UsualForm(const std::wstring& Path)
{
    if (Path.compare(0, 4, L"\\\\?\\") != 0) return Path;
    const std::wstring rest = Path.substr(4);
    if (IsDriveRooted(rest)) return rest;
    if (rest.compare(0, 4, L"UNC\\") == 0) return L"\\\\" + rest.substr(4);
    return Path;
}

}  // namespace quenrel
