#include "Scanner.h"

#include "Masks.h"
#include "Target.h"
#include "Text.h"

namespace quenrel {

namespace {

// Walks a folder known to be one, its path ending in the separator, unless this scan has
// walked it already. Links are entered like folders, but never into a folder this scan has
// entered: two links back to their own folder would otherwise double the walk at every level.
// A sub-folder's folder test is the flag its parent's listing has just delivered, and its
// identity too where the listing tells it: asking the disk again would cost about as much as
// listing it, and a folder that has gone since fails its listing all the same.
void WalkFolder(const ScanContext& Scan, const std::string& Folder, const MaskList& Masks, FolderId Id, bool Known)
{
    if (!Known) Known = Scan.Disk.FolderIdentity(Folder, Id);
    if (Known && !Scan.Walked.Insert(Id)) return;
    std::unique_ptr<IDirListing> listing = Scan.Disk.List(Folder);
    if (!listing) return;
    const char separator = Scan.Disk.Separator();
    std::string Path = Folder; // one buffer for this level's paths: no allocation per entry
    for (DirEntry entry; listing->Next(entry);) {
        Path.resize(Folder.size());
        Path += entry.Name;
        if (entry.IsFolder) {
            if (entry.Name == "." || entry.Name == "..") continue;
            const bool childKnown = Known && entry.FolderIndex != 0 && !entry.IsLink;
            WalkFolder(Scan, Path + separator, Masks, {Id.Volume, entry.FolderIndex}, childKnown);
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

// One folder of a scan: folders the scan has walked already, under this folder or another,
// are not walked again.
void ScanFolderOfScan(const ScanContext& Scan, const std::string& Folder, const std::string& MaskText)
{
    if (!Scan.Disk.IsFolder(Folder)) return;
    const char separator = Scan.Disk.Separator();
    const MaskList masks = BuildMaskList(MaskText);
    WalkFolder(Scan, (Folder.empty() || Folder.back() != separator) ? Folder + separator : Folder, masks, {}, false);
}

} // namespace

void AppendLogLine(const ScanContext& Scan, const std::string& Line) { Scan.Output.AppendLog(ShowControls(Line)); }

std::string SummaryLine(int32_t CleanedCount)
{
    return "查杀结束，共查杀" + std::to_string(CleanedCount) + "个" + PlantedName + "。";
}

void ScanFolder(const ScanContext& Scan, const std::string& Folder, const std::string& MaskText)
{
    Scan.Walked.Clear();
    ScanFolderOfScan(Scan, Folder, MaskText);
}

void RunScan(const ScanContext& Scan, const std::vector<std::string>& Folders)
{
    Scan.CleanedCount = 0;
    Scan.Tally = ScanTally{};
    Scan.Walked.Clear();
    for (const std::string& folder : Folders) ScanFolderOfScan(Scan, folder, ScanMaskText);
    AppendLogLine(Scan, SummaryLine(Scan.CleanedCount));
}

} // namespace quenrel
