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

// A name the archiver would take for exactly this entry, carried intact on its command line.
bool CanBeDeletedAlone(const ListedNames& Listing, size_t Index)
{
    const std::string& entry = Listing.Names()[Index];
    return !HasDoubleQuote(entry) && !HasControlChar(entry) && !Listing.CoversOthers(Index);
}

} // namespace

void CheckArchive(const ScanContext& Scan, const std::string& ArchivePath)
{
    const ArchiveKind* kind = ArchiveKindOf(ArchivePath);
    if (!kind || ShouldStop(Scan)) return;
    AppendLogLine(Scan, kind->FoundText + ArchivePath);
    AppendLogLine(Scan, kind->ListingText + ArchivePath);
    if (HasDoubleQuote(ArchivePath) || HasControlChar(ArchivePath)) return;
    // Given by its name in its folder where the platform can: nothing on the way to it can
    // change between the listing and the deletions. "./" keeps a name like "-x.rar" a name.
    std::string archive, folder;
    if (Scan.Disk.ChildRunsInFolder()) {
        const size_t cut = ArchivePath.rfind(Scan.Disk.Separator()) + 1;
        folder = ArchivePath.substr(0, cut);
        archive = std::string(".") + Scan.Disk.Separator() + ArchivePath.substr(cut);
    } else {
        archive = Scan.Disk.PathForChild(ArchivePath);
    }
    ++Scan.Tally.Archives;

    // The runner sends the archiver's output into the listing file, creating it first: a
    // failed start leaves an empty listing, never an earlier archive's.
    uint32_t outputError = 0;
    Scan.Runner.RunToFile(kind->ListCommand(archive, folder), Scan.ListingFile, outputError);
    if (outputError != 0) throw EInOutError(outputError);

    const ListedNames listing(ReadOutput(Scan));
    for (size_t i = 0; i < listing.Names().size(); ++i) {
        const std::string& entry = listing.Names()[i];
        if (!IsPlantedEntry(entry)) continue;
        AppendLogLine(Scan, kind->EntryFoundText + entry);
        ++Scan.Tally.Found;
        // A stop comes between children: each archiver run that started is finished and
        // logged, and what the listing holds is still told.
        if (!CanBeDeletedAlone(listing, i) || ShouldStop(Scan)) continue;
        // The archiver alone knows an entry's size: every deletion it could make is told.
        if (Scan.ReportOnly || Scan.BelowLink) {
            AppendLogLine(Scan, (Scan.ReportOnly ? NotCleanedText : NotCleanedBelowLinkText) + entry);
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
                AppendLogLine(Scan, kind->CleanedText + name);
                Increment(Scan.CleanedCount);
            }
        } else if (result == kind->NotRewrittenCode) {
            AppendLogLine(Scan, kind->NotRewrittenText + entry);
        } else if (result == kind->ChangedCode) {
            AppendLogLine(Scan, kind->ChangedText + entry);
        } else if (result == kind->BusyCode) {
            AppendLogLine(Scan, kind->BusyText + entry);
        }
    }
}

} // namespace quenrel
