#include "ScanTargets.h"

#include "win32/Drives.h"
#include "win32/Unicode.h"

namespace quenrel {

namespace {

bool IsFullPath(const std::wstring& Path)
{
    const bool driveRooted = Path.size() >= 3 && Path[1] == L':' && Path[2] == L'\\' &&
                             ((Path[0] >= L'A' && Path[0] <= L'Z') || (Path[0] >= L'a' && Path[0] <= L'z'));
    const bool unc = Path.size() > 2 && Path[0] == L'\\' && Path[1] == L'\\' && Path[2] != L'?' && Path[2] != L'.';
    return driveRooted || unc;
}

} // namespace

ScanTargets TargetsFor(const std::wstring& ParsingName, const std::wstring& MyComputerParsingName)
{
    ScanTargets targets;
    if (!ParsingName.empty() && ParsingName == MyComputerParsingName)
        targets.Folders = ScannableDriveRoots();
    else if (IsFullPath(ParsingName))
        targets.Folders.push_back(Narrow(ParsingName));
    else
        targets.NothingToScan = true;
    return targets;
}

} // namespace quenrel
