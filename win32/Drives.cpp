#include "Drives.h"

#include <windows.h>

#include "Handles.h"

namespace quenrel {

namespace {

bool IsScannableType(UINT Type, bool Network)
{
    return Type == DRIVE_FIXED || Type == DRIVE_REMOVABLE || (Network && Type == DRIVE_REMOTE);
}

// A removable drive without its medium, or a network drive whose server is away, cannot say
// how much room it has. (Asking for the volume's name would tell the same, but Wine then
// complains on standard error about drives it cannot read the label of.)
bool IsReady(const wchar_t* Root)
{
    ULARGE_INTEGER available;
    return GetDiskFreeSpaceExW(Root, &available, nullptr, nullptr) != 0;
}

} // namespace

std::vector<std::string> ScannableDriveRoots(bool Network)
{
    NoCriticalErrorBoxes quiet;
    std::vector<std::string> roots;
    const DWORD drives = GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        if (!(drives & (DWORD{1} << letter))) continue;
        const wchar_t root[] = {static_cast<wchar_t>(L'A' + letter), L':', L'\\', 0};
        if (IsScannableType(GetDriveTypeW(root), Network) && IsReady(root))
            roots.push_back(std::string{static_cast<char>('A' + letter), ':', '\\'});
    }
    return roots;
}

} // namespace quenrel
