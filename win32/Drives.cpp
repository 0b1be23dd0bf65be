#include "Drives.h"

#include <windows.h>

namespace quenrel {

namespace {

// Critical-error boxes ("insert a disk in drive A:") off for as long as it lives.
class QuietErrors {
public:
    QuietErrors() : Previous_(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) {}
    ~QuietErrors() { SetErrorMode(Previous_); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    UINT Previous_;
};

} // namespace

std::vector<std::string> ScannableDriveRoots()
{
    QuietErrors quiet;
    std::vector<std::string> roots;
    const DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(drives & (1u << i))) continue;
        const wchar_t root[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', 0};
        const UINT type = GetDriveTypeW(root);
        if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE && type != DRIVE_REMOTE) continue;
        // Ready: a drive without a medium, or a share that is not there, cannot say its name.
        if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0)) continue;
        roots.push_back(std::string{static_cast<char>('A' + i), ':', '\\'});
    }
    return roots;
}

} // namespace quenrel
