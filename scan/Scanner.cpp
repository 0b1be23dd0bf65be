#include "Scanner.h"

#include "Masks.h"
#include "Target.h"
#include "Text.h"

namespace quenrel {

namespace {

// Walks a folder known to be one, its path ending in the separator. A sub-folder's folder test
// is the flag its parent's listing has just delivered: asking the disk again would give the
// same answer at the cost of one more query per folder, and a folder that has gone since fails
// its listing all the same.
void WalkFolder(const ScanContext& Scan, const std::string& Folder, const MaskList& Masks)
{
    std::unique_ptr<IDirListing> listing = Scan.Disk.List(Folder);
    if (!listing) return;
    const char separator = Scan.Disk.Separator();
    std::string Path = Folder; // one buffer for this level's paths: no allocation per entry
    for (DirEntry entry; listing->Next(entry);) {
        Path.resize(Folder.size());
        Path += entry.Name;
        if (entry.IsFolder) {
            if (entry.Name != "." && entry.Name != "..") WalkFolder(Scan, Path + separator, Masks);
            continue;
        }
        if (!MatchesAnyMask(Path, Masks)) continue;
        ++Scan.Tally.Files;
        Scan.Output.SetCurrentFile(Path);
        Scan.Output.ProcessMessages();
        CheckLooseFile(Scan, Path, listing->SizeOf(entry));
        CheckArchive(Scan, Path);
    }
}

} // namespace

void AppendLogLine(const ScanContext& Scan, const std::string& Line) { Scan.Output.AppendLog(ShowControls(Line)); }

std::string SummaryLine(int32_t CleanedCount)
{
    return "查杀结束，共查杀" + std::to_string(CleanedCount) + "个" + PlantedName + "。";
}

void ScanFolder(const ScanContext& Scan, const std::string& Folder, const std::string& MaskText)
{
    if (!Scan.Disk.IsFolder(Folder)) return;
    const char separator = Scan.Disk.Separator();
    const MaskList masks = BuildMaskList(MaskText);
    WalkFolder(Scan, (Folder.empty() || Folder.back() != separator) ? Folder + separator : Folder, masks);
}

void RunScan(const ScanContext& Scan, const std::vector<std::string>& Folders)
{
    Scan.CleanedCount = 0;
    Scan.Tally = ScanTally{};
    for (const std::string& folder : Folders) ScanFolder(Scan, folder, ScanMaskText);
    AppendLogLine(Scan, SummaryLine(Scan.CleanedCount));
}

} // namespace quenrel
