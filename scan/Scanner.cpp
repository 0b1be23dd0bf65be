#include "scan/Scanner.h"

#include "scan/Masks.h"
#include "scan/Target.h"
#include "scan/CoreText.h"

namespace quenrel {

namespace {

// One folder of the walk: where its path ends in the walk's one path buffer, and its listing.
struct Level {
    size_t FolderEnd;
    std::unique_ptr<IDirListing> Listing;
    FolderId Id;
    bool Known;
    bool BelowLink;
};

// The folders being listed, deepest last; closed deepest first, also when an error passes:
// a platform may reach a folder relative to the one above it.
class Levels {
public:
    Levels() = default;
    Levels(const Levels&) = delete;
    Levels& operator=(const Levels&) = delete;
    ~Levels()
    {
        while (!Stack_.empty()) Stack_.pop_back();
    }
    bool Empty() const { return Stack_.empty(); }
    Level& Top() { return Stack_.back(); }
    void Push(Level&& L) { Stack_.push_back(std::move(L)); }
    void Pop() { Stack_.pop_back(); }

private:
    std::vector<Level> Stack_;
};

// Folder's listing, unless this scan has walked it already (null then, as when it cannot be
// listed). A folder's identity, where the parent's listing does not tell it, is asked of the
// disk: asking it of every folder would cost about as much as listing it.
std::unique_ptr<IDirListing> Enter(const ScanServices& Scan, ScanState& State, const std::string& Folder, FolderId& Id,
                                   bool& Known, bool IsLink = false)
{
    if (!Known) Known = Scan.Disk.FolderIdentity(Folder, Id);
    // The quarantine folder by whatever path the walk reaches it.
    if (Known && State.QuarantineId && Id == *State.QuarantineId) {
        Report(Scan, State, EventKind::FolderExcluded, Folder, LeftBecause::QuarantineFolder);
        return nullptr;
    }
    if (Known && !State.Walked.Insert(Id)) return nullptr;
    std::unique_ptr<IDirListing> listing = Scan.Disk.List(Folder);
    if (!listing)
        Report(Scan, State, EventKind::FolderNotListed, Folder, LeftBecause::None, nullptr, Scan.Disk.LastError());
    Scan.Output.FolderListed(Folder);
    // Without an identity nothing tells a link back up the tree from a new folder: folders
    // alone cannot form a loop, links can, and two of them would double the walk at every
    // level. Such a link is left; the folders below it are walked where they are.
    if (listing && !Known && IsLink) return nullptr;
    return listing;
}

// The quarantine folder by its path, compared as the excluded folders are: what it holds was
// taken out of the tree on purpose, and must not be taken again.
bool IsQuarantineFolder(const ScanServices& Scan, const std::string& Folder)
{
    if (Scan.QuarantineFolder.empty() || Folder.size() != Scan.QuarantineFolder.size()) return false;
    for (size_t i = 0; i < Folder.size(); ++i) {
        const char a = Scan.ExcludedFolders.IgnoreCase ? LowerAscii(Folder[i]) : Folder[i];
        const char b =
            Scan.ExcludedFolders.IgnoreCase ? LowerAscii(Scan.QuarantineFolder[i]) : Scan.QuarantineFolder[i];
        if (a != b) return false;
    }
    return true;
}

// A folder the front end excludes is named and not entered: what it holds is not looked at,
// and the log says so rather than pass over it.
bool Excluded(const ScanServices& Scan, ScanState& State, const std::string& Folder)
{
    if (IsQuarantineFolder(Scan, Folder)) {
        Report(Scan, State, EventKind::FolderExcluded, Folder, LeftBecause::QuarantineFolder);
        return true;
    }
    if (!MatchesFolderPattern(Folder, Scan.ExcludedFolders, Scan.Disk.Separator())) return false;
    Report(Scan, State, EventKind::FolderExcluded, Folder);
    return true;
}

// A link named like what the checks look at is named in the log and left: what it leads to
// is not this tree's.
void ReportLink(const ScanServices& Scan, ScanState& State, const std::string& Path)
{
    const bool planted = EndsWithLower(Path, PlantedName);
    if (!planted && !ArchiveKindOf(Path)) return;
    Report(Scan, State, EventKind::LinkLeft, Path);
    if (planted) ++State.Tally.Found;
}

// Walks Top, a folder known to be one, its path ending in the separator, pre-order: a
// sub-folder is walked completely where its entry is met. Links to folders are entered like
// folders, but never into a folder this scan has entered: two links back to their own folder
// would otherwise double the walk at every level. No depth limit of its own: the levels are
// data, not calls, and the paths of all of them share one buffer.
void WalkFolder(const ScanServices& Scan, ScanState& State, const std::string& Top, const MaskList& Masks)
{
    const char separator = Scan.Disk.Separator();
    std::string Path = Top;
    Levels levels;
    FolderId topId;
    bool topKnown = false;
    if (Excluded(Scan, State, Path)) return;
    if (std::unique_ptr<IDirListing> listing = Enter(Scan, State, Path, topId, topKnown)) {
        const bool below = listing->ReachedThroughLink();
        levels.Push({Path.size(), std::move(listing), topId, topKnown, below});
    }
    for (DirEntry entry; !levels.Empty() && !ShouldStop(Scan, State);) {
        Level& level = levels.Top();
        if (!level.Listing->Next(entry)) {
            levels.Pop();
            continue;
        }
        Path.resize(level.FolderEnd);
        Path += entry.Name;
        if (entry.IsFolder) {
            if (entry.Name == "." || entry.Name == "..") continue;
            Path += separator;
            if (Excluded(Scan, State, Path)) continue;
            // The flag the parent's listing has just delivered is the folder test, and its
            // identity too where the listing tells it; a folder gone since fails its listing.
            FolderId id{level.Id.Volume, entry.FolderIndex};
            bool known = level.Known && entry.FolderIndex != 0 && !entry.IsLink;
            const bool belowLink = level.BelowLink;
            if (std::unique_ptr<IDirListing> child = Enter(Scan, State, Path, id, known, entry.IsLink)) {
                const bool below = belowLink || child->ReachedThroughLink();
                levels.Push({Path.size(), std::move(child), id, known, below});
            }
            continue;
        }
        if (!MatchesAnyMask(Path, Masks)) continue;
        if (entry.IsLink) {
            ReportLink(Scan, State, Path);
            continue;
        }
        ++State.Tally.Files;
        Scan.Output.SetCurrentFile(Path);
        Scan.Output.ProcessMessages();
        State.BelowLink = level.BelowLink;
        CheckLooseFile(Scan, State, Path, level.Listing->SizeOf(entry));
        CheckArchive(Scan, State, Path, entry.Offline);
    }
    State.BelowLink = false;
}

// One folder of a scan: folders the scan has walked already, under this folder or another,
// are not walked again.
void ScanFolderOfScan(const ScanServices& Scan, ScanState& State, const std::string& Folder,
                      const std::string& MaskText)
{
    if (!Scan.Disk.IsFolder(Folder)) {
        // What the disk does not take as a path at all (none, a relative one) fails without a
        // reason, and is no folder to tell of; a folder gone since it was chosen is.
        const uint32_t error = Scan.Disk.LastError();
        if (error != 0) Report(Scan, State, EventKind::FolderNotListed, Folder, LeftBecause::None, nullptr, error);
        return;
    }
    const char separator = Scan.Disk.Separator();
    const MaskList masks = BuildMaskList(MaskText);
    WalkFolder(Scan, State, (Folder.empty() || Folder.back() != separator) ? Folder + separator : Folder, masks);
}

}  // namespace

void AppendLogLine(const ScanServices& Scan, const std::string& Line) { Scan.Output.AppendLog(ShowLogLine(Line)); }

void Report(const ScanServices& Scan, ScanState& State, EventKind Kind, const std::string& Subject, LeftBecause Why,
            const ArchiveKind* Archive, int64_t Code)
{
    ScanEvent event{Kind, Subject, Why, Archive};
    event.Code = Code;
    Report(Scan, State, event);
}

void Report(const ScanServices& Scan, ScanState& State, const ScanEvent& Event)
{
    if (IsFailure(Event)) ++State.Tally.Failures;
    Scan.Output.Report(Event);
}

std::string QuarantineTarget(const ScanServices& Scan, ScanState& State, const char* Ending)
{
    for (;; ++State.QuarantineNext) {
        std::string number = std::to_string(State.QuarantineNext);
        if (number.size() < 6) number.insert(0, 6 - number.size(), '0');
        const std::string base = Scan.QuarantineFolder + number;
        if (Scan.Disk.Exists(base + "-" + PlantedName) || Scan.Disk.Exists(base + ".rar")) continue;
        ++State.QuarantineNext;
        return base + Ending;
    }
}

bool ShouldStop(const ScanServices& Scan, ScanState& State)
{
    if (!State.Stopped && Scan.Output.StopRequested()) State.Stopped = true;
    return State.Stopped;
}

std::string SummaryLine(int32_t CleanedCount)
{
    return "查杀结束，共查杀" + std::to_string(CleanedCount) + "个" + PlantedName + "。";
}

void ScanFolder(const ScanServices& Scan, ScanState& State, const std::string& Folder, const std::string& MaskText)
{
    State.Walked.Clear();
    ScanFolderOfScan(Scan, State, Folder, MaskText);
}

void RunScan(const ScanServices& Scan, ScanState& State, const std::vector<std::string>& Folders)
{
    State.CleanedCount = 0;
    State.Tally = ScanTally{};
    State.Walked.Clear();
    State.Stopped = false;
    State.QuarantineId.reset();
    FolderId quarantine{};
    if (!Scan.QuarantineFolder.empty() && Scan.Disk.FolderIdentity(Scan.QuarantineFolder, quarantine))
        State.QuarantineId = quarantine;
    for (const std::string& folder : Folders) {
        if (ShouldStop(Scan, State)) break;
        ScanFolderOfScan(Scan, State, folder, ScanMaskText);
    }
    if (State.Stopped) Report(Scan, State, EventKind::Stopped, {});
    ScanEvent summary{EventKind::Summary, {}};
    summary.Count = State.CleanedCount;
    Scan.Output.Report(summary);
}

}  // namespace quenrel
