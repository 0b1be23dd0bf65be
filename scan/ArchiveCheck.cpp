#include <cstring>

#include "Counter.h"
#include "Errors.h"
#include "ListedNames.h"
#include "ListingReader.h"
#include "Scanner.h"
#include "Target.h"
#include "Text.h"

namespace quenrel {

namespace {

// Seven characters or more: a name of exactly the planted name's length, in any case, is one.
bool IsPlantedEntry(const std::string& Entry)
{
    return Entry.size() >= std::strlen(PlantedName) && EndsWithLower(Entry, PlantedName);
}

// The archiver's whole output, read and closed before anything else is run: the listing
// before the first deletion, since whether a name is a folder shows only in the names after it.
std::vector<std::string> ReadOutput(const ScanContext& Scan)
{
    std::unique_ptr<IListingFile> file = Scan.Disk.OpenListingFile(Scan.ListingFile);
    ListingReader reader(*file);
    std::vector<std::string> names;
    do names.push_back(file->DecodeLine(reader.ReadLine()));
    while (!reader.AtEnd());
    file->Close();
    return names;
}

// The entries the archiver says its deletion removed: what this process's own rewrite took,
// whatever another scanner of the same archive did meanwhile. Its first line of the kind names
// the archive; after that, an entry called "from ..." is an entry like any other.
std::vector<std::string> RemovedEntries(const ScanContext& Scan, const ArchiveKind& Kind)
{
    std::vector<std::string> removed;
    bool named = false;
    for (const std::string& line : ReadOutput(Scan)) {
        if (!named && line.rfind(Kind.RemovedHeaderText, 0) == 0) {
            named = true;
        } else if (line.rfind(Kind.RemovedText, 0) == 0) {
            named = true;
            removed.push_back(line.substr(std::strlen(Kind.RemovedText)));
        }
    }
    return removed;
}

} // namespace

void CheckArchive(const ScanContext& Scan, const std::string& ArchivePath, bool Offline)
{
    const ArchiveKind* kind = ArchiveKindOf(ArchivePath);
    if (!kind || ShouldStop(Scan)) return;
    Report(Scan, EventKind::ArchiveFound, ArchivePath, LeftBecause::None, kind);
    // An entry's events name its archive too.
    const auto reportEntry = [&](EventKind Kind, const std::string& Entry, LeftBecause Why = LeftBecause::None,
                                 int64_t Code = 0) {
        ScanEvent event{Kind, Entry, Why, kind};
        event.Code = Code;
        event.ArchivePath = ArchivePath;
        Report(Scan, event);
    };
    if (Offline) return Report(Scan, EventKind::ArchiveNotRead, ArchivePath, LeftBecause::NotLocal, kind);
    // Given by its name in its folder where the platform can: nothing on the way to it can
    // change between the listing and the deletions, and its name is an argument of its own,
    // whatever it holds. "./" keeps a name like "-x.rar" a name. A command line carries no
    // '"' or control character intact.
    std::string archive, folder;
    if (Scan.Disk.ChildRunsInFolder()) {
        const size_t cut = ArchivePath.rfind(Scan.Disk.Separator()) + 1;
        folder = ArchivePath.substr(0, cut);
        archive = std::string(".") + Scan.Disk.Separator() + ArchivePath.substr(cut);
    } else if (HasDoubleQuote(ArchivePath) || HasControlChar(ArchivePath)) {
        return Report(Scan, EventKind::ArchiveNotRead, ArchivePath, LeftBecause::None, kind, -1);
    } else {
        archive = Scan.Disk.PathForChild(ArchivePath);
    }
    ++Scan.Tally.Archives;

    // The runner sends the archiver's output into the listing file, creating it first: a
    // failed start leaves an empty listing, never an earlier archive's.
    uint32_t outputError = 0;
    const int32_t listed = Scan.Runner.RunToFile(kind->ListCommand(archive, folder), Scan.ListingFile, outputError);
    if (outputError != 0) throw EInOutError(outputError);

    const ListedNames listing(ReadOutput(Scan));
    // What a damaged archive still lists is looked at all the same.
    if (listed != 0) Report(Scan, EventKind::ArchiveNotRead, ArchivePath, LeftBecause::None, kind, listed);
    for (size_t i = 0; i < listing.Names().size(); ++i) {
        const std::string& entry = listing.Names()[i];
        if (!IsPlantedEntry(entry)) continue;
        reportEntry(EventKind::EntryFound, entry);
        ++Scan.Tally.Found;
        // A stop comes between children: each archiver run that started is finished and
        // logged, and what the listing holds is still told.
        const auto left = [&](LeftBecause Why) { reportEntry(EventKind::EntryLeft, entry, Why); };
        if (HasDoubleQuote(entry) || HasControlChar(entry)) {
            left(LeftBecause::NameCannotBePassed);
            continue;
        }
        if (listing.CoversOthers(i)) {
            left(LeftBecause::CoversOthers);
            continue;
        }
        if (ShouldStop(Scan)) continue;
        // The archiver alone knows an entry's size: every deletion it could make is told.
        if (Scan.ReportOnly || Scan.BelowLink) {
            left(Scan.ReportOnly ? LeftBecause::ReportOnly : LeftBecause::BelowLink);
            continue;
        }
        // A command over the runner's limit comes back -1: found, and left in place. Its
        // output says which entries went: one name can take several that differ only in case.
        uint32_t deleteError = 0;
        const int32_t result =
            Scan.Runner.RunToFile(kind->DeleteCommand(archive, entry, folder), Scan.ListingFile, deleteError);
        if (deleteError != 0) throw EInOutError(deleteError);
        if (result == 0) {
            std::vector<std::string> removed = RemovedEntries(Scan, *kind);
            // An archiver that words its output otherwise still took the entry it was given.
            if (removed.empty()) removed.push_back(entry);
            for (const std::string& name : removed) {
                reportEntry(EventKind::EntryCleaned, name);
                Increment(Scan.CleanedCount);
            }
        } else {
            const LeftBecause why = result == kind->NotRewrittenCode ? LeftBecause::NotRewritten
                                    : result == kind->ChangedCode    ? LeftBecause::ArchiveChanged
                                    : result == kind->BusyCode       ? LeftBecause::ArchiveBusy
                                    : result == kind->NoMatchCode    ? LeftBecause::NotRemoved
                                                                     : LeftBecause::RemoveFailed;
            reportEntry(EventKind::EntryLeft, entry, why, result);
        }
    }
}

} // namespace quenrel
