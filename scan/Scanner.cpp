#include "Scanner.h"

#include "Masks.h"

namespace quenrel {

int32_t CleanedCount = 0;

void ScanFolder(const ScanServices& Services, const std::string& FolderIn, const std::string& MaskText)
{
    uint32_t attr = 0;
    if (!Services.Disk.GetAttributes(FolderIn, attr) || !(attr & AttrFolder)) return;

    std::string Folder = FolderIn;
    if (Folder.empty() || Folder.back() != '\\') Folder += '\\';

    DirEntry entry;
    std::unique_ptr<IDirListing> listing = Services.Disk.FindFirst(Folder + "*.*", entry);
    if (!listing) return;

    // Each level owns its list; the walk itself keeps no other state.
    const MaskList masks = BuildMaskList(MaskText);
    do {
        if (entry.Attr & AttrFolder) {
            if (entry.Name != "." && entry.Name != "..")
                ScanFolder(Services, Folder + entry.Name + "\\", MaskText);
            continue;
        }
        const std::string Path = Folder + entry.Name;
        if (!MatchesAnyMask(Path, masks)) continue;
        Services.Window.SetCurrentFile(Path);
        Services.Window.ProcessMessages();
        CheckLooseFile(Services, Path, entry.Size);
        CheckArchive(Services, Path);
    } while (listing->FindNext(entry));
}

} // namespace quenrel
