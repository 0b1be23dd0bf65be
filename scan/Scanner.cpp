#include "Scanner.h"

#include "Masks.h"
#include "Text.h"

namespace quenrel {

int32_t CleanedCount = 0;

void AppendLogLine(const ScanServices& Services, const std::string& Line)
{
    Services.Window.AppendLog(ShowControls(Line));
}

namespace {

// Walks a folder known to be one, its path ending in a backslash. A sub-folder's folder test
// is the folder bit its parent's listing has just delivered: asking the disk again would
// give the same answer at the cost of one more query per folder, and a folder that has gone
// since fails its listing all the same.
void WalkFolder(const ScanServices& Services, const std::string& Folder, const std::string& MaskText)
{
    DirEntry entry;
    std::unique_ptr<IDirListing> listing = Services.Disk.FindFirst(Folder + "*.*", entry);
    if (!listing) return;

    // Each level owns its list; the walk itself keeps no other state.
    const MaskList masks = BuildMaskList(MaskText);
    std::string Path = Folder; // one buffer for this level's paths: no allocation per entry
    do {
        Path.resize(Folder.size());
        Path += entry.Name;
        if (entry.Attr & AttrFolder) {
            if (entry.Name != "." && entry.Name != "..") WalkFolder(Services, Path + '\\', MaskText);
            continue;
        }
        if (!MatchesAnyMask(Path, masks)) continue;
        Services.Window.SetCurrentFile(Path);
        Services.Window.ProcessMessages();
        CheckLooseFile(Services, Path, entry.Size);
        CheckArchive(Services, Path);
    } while (listing->FindNext(entry));
}

} // namespace

void ScanFolder(const ScanServices& Services, const std::string& FolderIn, const std::string& MaskText)
{
    uint32_t attr = 0;
    if (!Services.Disk.GetAttributes(FolderIn, attr) || !(attr & AttrFolder)) return;
    WalkFolder(Services, (FolderIn.empty() || FolderIn.back() != '\\') ? FolderIn + '\\' : FolderIn, MaskText);
}

} // namespace quenrel
