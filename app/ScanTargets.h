#pragma once
// What a press of Start scans, for the entry chosen in the folder chooser.
#include <string>
#include <vector>

namespace quenrel {

// Written before the summary when the chosen entry holds no folder to scan, so a count of
// 0 is never read as "nothing found".
constexpr const char* NothingToScanText = "所选项目不是文件夹，未查杀任何文件。";

// Written, followed by the field's text, when Start finds typed into the folder field a text
// that names no folder: nothing is scanned.
constexpr const char* NotAFolderText = "不是文件夹，未查杀任何文件：";

struct ScanTargets {
    std::vector<std::string> Folders;
    bool NothingToScan = false;
};

// My Computer: the root of every ready drive it can delete on. A file-system folder, by a full
// path (drive-rooted or UNC): itself. Anything else (another virtual folder, no entry at all):
// nothing, a display name never being looked up as a path.
ScanTargets TargetsFor(const std::wstring& ParsingName, const std::wstring& MyComputerParsingName);

}  // namespace quenrel
