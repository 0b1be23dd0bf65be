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

} // namespace quenrel
