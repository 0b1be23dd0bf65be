#include "win32/Drives.h"

#include <windows.h>

#include "win32/Handles.h"

namespace quenrel {

namespace {

bool IsScannableType(UINT Type, bool Network)
{
    return Type == DRIVE_FIXED || Type == DRIVE_REMOVABLE || (Network && Type == DRIVE_REMOTE);
}

class SystemDrives : public IDriveQueries {
public:
    uint32_t Letters() override { return GetLogicalDrives(); }
    unsigned Type(const std::wstring& Root) override { return GetDriveTypeW(Root.c_str()); }
    // A removable drive without its medium, or a network drive whose server is away, cannot
    // say how much room it has. (Asking for the volume's name would tell the same, but Wine
    // then complains on standard error about drives it cannot read the label of.)
    bool Ready(const std::wstring& Root) override
    {
        ULARGE_INTEGER available;
        return GetDiskFreeSpaceExW(Root.c_str(), &available, nullptr, nullptr) != 0;
    }
};

}  // namespace

std::vector<std::string> ScannableDriveRoots(IDriveQueries& Drives, bool Network)
{
    std::vector<std::string> roots;
    const uint32_t letters = Drives.Letters();
    for (int letter = 0; letter < 26; ++letter) {
        if (!(letters & (uint32_t{1} << letter))) continue;
        const std::wstring root = {static_cast<wchar_t>(L'A' + letter), L':', L'\\'};
        if (IsScannableType(Drives.Type(root), Network) && Drives.Ready(root))
            roots.push_back(std::string{static_cast<char>('A' + letter), ':', '\\'});
    }
    return roots;
}

std::vector<std::string> ScannableDriveRoots(bool Network)
{
    NoCriticalErrorBoxes quiet;
    SystemDrives system;
    return ScannableDriveRoots(system, Network);
}

}  // namespace quenrel
