/*
 * Turns the chosen entry's parsing name into the folders to scan; the emptiness test keeps two
 * empty names from matching as My Computer.
 */
#include "app/ScanTargets.h"

#include "win32/Drives.h"
#include "win32/Paths.h"
#include "win32/Unicode.h"

namespace quenrel {

ScanTargets TargetsFor(const std::wstring& ParsingName, const std::wstring& MyComputerParsingName)
{
    ScanTargets targets;
    if (!ParsingName.empty() && ParsingName == MyComputerParsingName) targets.Folders = ScannableDriveRoots();
    else if (IsFullPath(ParsingName)) targets.Folders.push_back(Narrow(ParsingName));
    else targets.NothingToScan = true;
    return targets;
}

}  // namespace quenrel
