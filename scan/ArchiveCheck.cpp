#include <algorithm>
#include <cstring>
#include <map>

#include "scan/Counter.h"
#include "scan/Errors.h"
#include "scan/ListedNames.h"
#include "scan/ListingReader.h"
#include "tools/rar/match/Match.h"
#include "scan/Scanner.h"
#include "scan/Target.h"
#include "scan/CoreText.h"

namespace quenrel {

namespace {

// Seven characters or more: a name of exactly the planted name's length, in any case, is one.
bool IsPlantedEntry(const std::string& Entry)
{
    return Entry.size() >= std::strlen(PlantedName) && EndsWithLower(Entry, PlantedName);
}

// The archiver's whole output, read and closed before anything else is run: the listing
// before the first deletion, since whether a name is a folder shows only in the names after it.
std::vector<std::string> ReadOutput(const ScanServices& Scan)
{
    std::unique_ptr<IListingFile> file = Scan.Disk.OpenListingFile(Scan.ListingFile);
    return ReadListing(*file);
}

// The entries the archiver says its deletion removed: what this process's own rewrite took,
// whatever another scanner of the same archive did meanwhile. Its first line of the kind names
// the archive; after that, an entry called "from ..." is an entry like any other.
std::vector<std::string> RemovedEntries(const ScanServices& Scan, const ArchiveKind& Kind)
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

}  // namespace

namespace {

LeftBecause WhyLeft(const ArchiveKind& Kind, int32_t Result)
{
    return Result == Kind.NotRewrittenCode ? LeftBecause::NotRewritten
           : Result == Kind.ChangedCode    ? LeftBecause::ArchiveChanged
           : Result == Kind.BusyCode       ? LeftBecause::ArchiveBusy
           : Result == Kind.NoMatchCode    ? LeftBecause::NotRemoved
                                           : LeftBecause::RemoveFailed;
}

// A name as the archiver lists it, and so as it takes it back: controls as '?'.
std::string ListedForm(std::string Name)
{
    for (char& c : Name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return Name;
}

// True when the archiver's output names Passed among what it removed (Sorted; those of its
// lines that hold a '?' also in Lossy). Its output is in the
// console's code page, where a character it lacks is '?': such a line is matched as the
// archiver matches a mask.
bool Claimed(const std::vector<std::string>& Sorted, const std::vector<std::string>& Lossy, const std::string& Passed)
{
    if (std::binary_search(Sorted.begin(), Sorted.end(), Passed)) return true;
    for (const std::string& line : Lossy)
        if (rar::MatchesMask(line, Passed)) return true;
    return false;
}

// A planted entry of an archive read in process, and what became of it.
struct Finding {
    size_t Index;
    LeftBecause Why = LeftBecause::None;  // kept on purpose before any deletion
    bool Passed = false;                  // given to a deletion that ran
    int32_t Result = 0;                   // that deletion's exit code
    std::string Quarantine = {};          // the archive that deletion was to keep it in
};

// The names an archive holds, sorted; none when it cannot be read.
std::vector<std::string> HeldNames(const ScanServices& Scan, const std::string& Path)
{
    std::vector<ArchivedEntry> entries;
    LeftBecause why = LeftBecause::None;
    int64_t code = 0;
    std::vector<std::string> names;
    if (Scan.Headers && Scan.Headers->Read(Path, entries, why, code))
        for (const ArchivedEntry& entry : entries) names.push_back(entry.Name);
    std::sort(names.begin(), names.end());
    return names;
}

// Each entry the archive holds, named and sized by its headers. The deletable ones go to the
// archiver together, so the archive is rewritten once; an entry is told cleaned only when the
// archive, read again, no longer holds it (whatever the archiver's exit code said) and the
// archiver's output says it removed it.
void CheckReadArchive(const ScanServices& Scan, ScanState& State, const std::string& ArchivePath,
                      const ArchiveKind& Kind, const std::string& Archive, const std::string& Folder)
{
    std::vector<ArchivedEntry> entries;
    LeftBecause why = LeftBecause::None;
    int64_t code = 0;
    if (!Scan.Headers->Read(ArchivePath, entries, why, code))
        return Report(Scan, State, EventKind::ArchiveNotRead, ArchivePath, why, &Kind, code);

    // Given to the archiver as its listing shows them: a control character as '?', which it
    // matches as any one character, so the guard judges that mask against the others.
    std::vector<std::string> passed;
    passed.reserve(entries.size());
    for (const ArchivedEntry& entry : entries) passed.push_back(ListedForm(entry.Name));
    const ListedNames listing(passed);
    std::vector<Finding> found;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ArchivedEntry& entry = entries[i];
        if (!IsPlantedEntry(entry.Name)) continue;
        Finding f{i};
        // The checks of a deletion by name, then the size window the archiver would apply.
        if (Archive.empty() || HasDoubleQuote(entry.Name)) f.Why = LeftBecause::NameCannotBePassed;
        else if (entry.IsFolder || listing.CoversOthers(i)) f.Why = LeftBecause::CoversOthers;
        else if (!entry.SizeKnown) f.Why = LeftBecause::SizeUnknown;
        else if (!InsideSizeWindow(entry.Size)) f.Why = LeftBecause::OutsideSizeWindow;
        else if (Scan.ReportOnly || State.BelowLink)
            f.Why = Scan.ReportOnly ? LeftBecause::ReportOnly : LeftBecause::BelowLink;
        found.push_back(f);
    }

    // One command for them all, split only where the runner could not pass it whole: each try
    // after a command that fitted takes twice as many names, so the tries cost about as much as
    // the names themselves. A stop comes between children: a command not started leaves its
    // entries found and untouched.
    std::vector<size_t> deletable;  // indexes into found
    for (size_t k = 0; k < found.size(); ++k)
        if (found[k].Why == LeftBecause::None) deletable.push_back(k);
    // Quarantined: each command keeps what it removes in an archive of its own.
    std::string target;
    const auto command = [&](size_t From, size_t Count) {
        std::vector<std::string> names;
        for (size_t j = From; j < From + Count; ++j) names.push_back(passed[found[deletable[j]].Index]);
        const Command cmd = Kind.DeleteCommand(Archive, names, Folder);
        return target.empty() ? cmd : Kind.Quarantining(cmd, Scan.Disk.PathForChild(target));
    };
    bool ran = false;
    std::vector<std::string> claimed;  // what this scan's own deletions say they removed
    size_t tryCount = deletable.size();
    for (size_t next = 0; next < deletable.size() && !ShouldStop(Scan, State);) {
        size_t count = std::min(tryCount, deletable.size() - next);
        if (!Scan.QuarantineFolder.empty()) target = QuarantineTarget(Scan, State, ".rar");
        while (count > 0 && !Scan.Runner.CanPass(command(next, count))) count /= 2;
        int32_t result = -1;  // a name too long for any command: found, and left in place
        if (count == 0) {
            count = 1;
        } else {
            uint32_t outputError = 0;
            result = Scan.Runner.RunToFile(command(next, count), Scan.ListingFile, outputError);
            if (outputError != 0) throw EInOutError(outputError);
            ran = true;
            std::vector<std::string> removed = RemovedEntries(Scan, Kind);
            // An archiver that words its output otherwise still took what it was given.
            if (removed.empty() && result == 0)
                for (size_t j = next; j < next + count; ++j) removed.push_back(passed[found[deletable[j]].Index]);
            claimed.insert(claimed.end(), removed.begin(), removed.end());
        }
        for (size_t j = next; j < next + count; ++j) {
            found[deletable[j]].Passed = true;
            found[deletable[j]].Result = result;
            found[deletable[j]].Quarantine = target;
        }
        next += count;
        tryCount = std::max<size_t>(1, count * 2);
    }

    std::sort(claimed.begin(), claimed.end());
    std::vector<std::string> lossy;
    for (const std::string& line : claimed)
        if (line.find('?') != std::string::npos) lossy.push_back(line);

    // What the archive holds now. One that is no longer there holds nothing: the archiver
    // removes an archive it has emptied.
    std::vector<std::string> remaining;
    bool confirmed = true;
    if (ran) {
        std::vector<ArchivedEntry> after;
        if (Scan.Headers->Read(ArchivePath, after, why, code)) {
            for (const ArchivedEntry& entry : after) remaining.push_back(entry.Name);
            std::sort(remaining.begin(), remaining.end());
        } else {
            confirmed = why == LeftBecause::ReadFailed && code == 2;
        }
    }

    std::map<std::string, std::vector<std::string>> quarantined;  // each quarantine archive's names
    for (const Finding& f : found) {
        const ArchivedEntry& entry = entries[f.Index];
        const std::string& name = entry.Name;
        // Each event names its archive, and the entry's size as the headers record it.
        const auto report = [&](EventKind What, LeftBecause Why = LeftBecause::None, int64_t Code = 0,
                                const std::string& Quarantined = {}) {
            ScanEvent event{What, name, Why, &Kind};
            event.Code = Code;
            event.ArchivePath = ArchivePath;
            event.SizeKnown = entry.SizeKnown && !entry.IsFolder;
            event.Size = entry.Size;
            event.QuarantinedAs = Quarantined;
            Report(Scan, State, event);
        };
        report(EventKind::EntryFound);
        ++State.Tally.Found;
        if (f.Why != LeftBecause::None) {
            report(EventKind::EntryLeft, f.Why);
        } else if (!f.Passed) {
            continue;  // stopped before its deletion
        } else if (f.Result != -1 && confirmed && !std::binary_search(remaining.begin(), remaining.end(), name)) {
            // Gone, and by this scan's hand only when its archiver says so: another scanner of
            // the same archive may have taken it meanwhile, and tells it itself.
            if (Claimed(claimed, lossy, passed[f.Index])) {
                if (f.Quarantine.empty()) {
                    report(EventKind::EntryCleaned);
                } else {
                    // Quarantined only where the quarantine archive, read back, holds it.
                    auto held = quarantined.find(f.Quarantine);
                    if (held == quarantined.end())
                        held = quarantined.emplace(f.Quarantine, HeldNames(Scan, f.Quarantine)).first;
                    if (std::binary_search(held->second.begin(), held->second.end(), name))
                        report(EventKind::EntryCleaned, LeftBecause::None, 0, f.Quarantine);
                    else report(EventKind::EntryCleaned, LeftBecause::NotQuarantined);
                }
                Increment(State.CleanedCount);
            } else {
                report(EventKind::EntryLeft, LeftBecause::NotRemoved, f.Result);
            }
        } else if (f.Result != -1 && !confirmed) {
            report(EventKind::EntryLeft, LeftBecause::Unconfirmed, f.Result);
        } else {
            // Still there: an archiver that said it was done is not believed.
            const LeftBecause left = WhyLeft(Kind, f.Result);
            report(EventKind::EntryLeft, left == LeftBecause::NotRemoved ? LeftBecause::RemoveFailed : left, f.Result);
        }
    }
}

}  // namespace

void CheckArchive(const ScanServices& Scan, ScanState& State, const std::string& ArchivePath, bool Offline)
{
    const ArchiveKind* kind = ArchiveKindOf(ArchivePath);
    if (!kind || ShouldStop(Scan, State)) return;
    Report(Scan, State, EventKind::ArchiveFound, ArchivePath, LeftBecause::None, kind);
    // An entry's events name its archive too.
    const auto reportEntry = [&](EventKind Kind, const std::string& Entry, LeftBecause Why = LeftBecause::None,
                                 int64_t Code = 0, const std::string& Quarantined = {}) {
        ScanEvent event{Kind, Entry, Why, kind};
        event.Code = Code;
        event.ArchivePath = ArchivePath;
        event.QuarantinedAs = Quarantined;
        Report(Scan, State, event);
    };
    if (Offline) return Report(Scan, State, EventKind::ArchiveNotRead, ArchivePath, LeftBecause::NotLocal, kind);
    // Given by its name in its folder where the platform can: nothing on the way to it can
    // change between the listing and the deletions, and its name is an argument of its own,
    // whatever it holds. "./" keeps a name like "-x.rar" a name. A command line carries no
    // '"' or control character intact: such an archive is read in process all the same, but
    // cannot be given to the archiver.
    std::string archive, folder;
    if (Scan.Disk.ChildRunsInFolder()) {
        const size_t cut = ArchivePath.rfind(Scan.Disk.Separator()) + 1;
        folder = ArchivePath.substr(0, cut);
        archive = std::string(".") + Scan.Disk.Separator() + ArchivePath.substr(cut);
    } else if (!HasDoubleQuote(ArchivePath) && !HasControlChar(ArchivePath)) {
        archive = Scan.Disk.PathForChild(ArchivePath);
    }
    if (Scan.Headers) {
        ++State.Tally.Archives;
        return CheckReadArchive(Scan, State, ArchivePath, *kind, archive, folder);
    }
    if (archive.empty())
        return Report(Scan, State, EventKind::ArchiveNotRead, ArchivePath, LeftBecause::None, kind, -1);
    ++State.Tally.Archives;

    // The runner sends the archiver's output into the listing file, creating it first: a
    // failed start leaves an empty listing, never an earlier archive's.
    uint32_t outputError = 0;
    const int32_t listed = Scan.Runner.RunToFile(kind->ListCommand(archive, folder), Scan.ListingFile, outputError);
    if (outputError != 0) throw EInOutError(outputError);

    const ListedNames listing(ReadOutput(Scan));
    // What a damaged archive still lists is looked at all the same.
    if (listed != 0) Report(Scan, State, EventKind::ArchiveNotRead, ArchivePath, LeftBecause::None, kind, listed);
    for (size_t i = 0; i < listing.Names().size(); ++i) {
        const std::string& entry = listing.Names()[i];
        if (!IsPlantedEntry(entry)) continue;
        reportEntry(EventKind::EntryFound, entry);
        ++State.Tally.Found;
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
        if (ShouldStop(Scan, State)) continue;
        // The archiver alone knows an entry's size here: every deletion it could make is told.
        if (Scan.ReportOnly || State.BelowLink) {
            left(Scan.ReportOnly ? LeftBecause::ReportOnly : LeftBecause::BelowLink);
            continue;
        }
        // A command over the runner's limit comes back -1: found, and left in place. Its
        // output says which entries went: one name can take several that differ only in case.
        uint32_t deleteError = 0;
        const std::string target =
            Scan.QuarantineFolder.empty() ? std::string() : QuarantineTarget(Scan, State, ".rar");
        const Command deletion = kind->DeleteCommand(archive, entry, folder);
        const int32_t result = Scan.Runner.RunToFile(
            target.empty() ? deletion : kind->Quarantining(deletion, Scan.Disk.PathForChild(target)), Scan.ListingFile,
            deleteError);
        if (deleteError != 0) throw EInOutError(deleteError);
        if (result == 0) {
            std::vector<std::string> removed = RemovedEntries(Scan, *kind);
            // An archiver that words its output otherwise still took the entry it was given.
            if (removed.empty()) removed.push_back(entry);
            for (const std::string& name : removed) {
                reportEntry(EventKind::EntryCleaned, name, LeftBecause::None, 0, target);
                Increment(State.CleanedCount);
            }
        } else {
            reportEntry(EventKind::EntryLeft, entry, WhyLeft(*kind, result), result);
        }
    }
}

}  // namespace quenrel
