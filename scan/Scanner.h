#pragma once
// The whole scan, as any front end starts it, and the steps it is made of.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scan/Masks.h"
#include "scan/Ports.h"

namespace quenrel {

// What a scan has looked at and found so far: for progress and for an unattended run's result.
struct ScanTally {
    uint64_t Files = 0;     // files handed to the checks
    uint64_t Archives = 0;  // archives listed
    uint64_t Found = 0;     // planted copies reported, loose and archived
    uint64_t Failures = 0;  // places not looked at and things not done (IsFailure)
};

// What one scan works with: the front end's ports and its choices, fixed for the scan's
// length. The front end owns the ports and keeps them for as long as the scan runs.
struct ScanServices {
    IDisk& Disk;
    IScanOutput& Output;
    ICommandRunner& Runner;
    std::string ListingFile = "TEMP.TXT";  // where the archiver's listing goes, then is read
    // Finds and reports only: nothing deleted, no attribute cleared, and each deletion that
    // would have been made says so.
    bool ReportOnly = false;
    // Reads archives in process where set: their entries' sizes and folder flags are known,
    // and the archiver is started only to delete, once an archive. Null: the archiver lists
    // each archive into the listing file, and deletes one entry a run.
    IArchiveReader* Headers = nullptr;
    // Folders not entered, the folders given included: each is named in the log.
    FolderPatterns ExcludedFolders{};
    // Set (a full path ending in the separator): each copy and entry a deletion takes is moved
    // into this folder instead, under a new name; the folder itself is never scanned.
    std::string QuarantineFolder{};
};

// What one scan builds as it goes. The front end owns it, and the count it adds to, and reads
// both while the scan runs and after it.
struct ScanState {
    explicit ScanState(int32_t& Cleaned) : CleanedCount(Cleaned) {}
    ScanState(const ScanState&) = delete;
    ScanState& operator=(const ScanState&) = delete;

    int32_t& CleanedCount;                 // successful deletions, loose files and archive entries together
    ScanTally Tally;                       // RunScan starts it from nothing
    FolderSet Walked;                      // each folder is walked once a scan, whatever links lead to it
    uint32_t QuarantineNext = 1;           // the number the next new name in the quarantine folder is tried with
    std::optional<FolderId> QuarantineId;  // the quarantine folder's identity, where the disk tells it (RunScan)
    // Set by the walk for the checks: the file's folder was reached through a link that is
    // followed only to look (IDirListing::ReachedThroughLink), so nothing is changed there.
    bool BelowLink = false;
    // Set once the front end has asked the scan to stop and it has: the walk goes no further.
    bool Stopped = false;
};

// A whole scan: the count from 0, each folder walked in turn, then the summary line. Catches
// nothing: an error of a check ends the scan where it is, without a summary.
void RunScan(const ScanServices& Scan, ScanState& State, const std::vector<std::string>& Folders);

// The line a scan ends with.
std::string SummaryLine(int32_t CleanedCount);

// Walks Folder and everything below it, pre-order, and runs both checks on every file whose
// full path matches one of the masks: a scan of that one folder, each folder below it walked
// once however many links lead there.
void ScanFolder(const ScanServices& Scan, ScanState& State, const std::string& Folder, const std::string& MaskText);

// A planted copy: reported, attributes cleared, deleted inside the size window.
void CheckLooseFile(const ScanServices& Scan, ScanState& State, const std::string& Path, uint64_t Size);

// An archive: listed (into the listing file, or read in process), its planted copies reported
// and deleted.
// One whose data is not on the disk (Offline) is not read, and told so.
void CheckArchive(const ScanServices& Scan, ScanState& State, const std::string& ArchivePath, bool Offline = false);

// A new name in the quarantine folder, its full path: six digits, then Ending ("-lpk.dll",
// ".rar"), a number no file there has yet with either ending.
std::string QuarantineTarget(const ScanServices& Scan, ScanState& State, const char* Ending);

// True when the scan is to go no further; the first time, notes that it stopped.
bool ShouldStop(const ScanServices& Scan, ScanState& State);

// Appends Line as ShowLogLine shows it: a name may hold anything, and is shown one way.
void AppendLogLine(const ScanServices& Scan, const std::string& Line);

// Tells the front end of one event of the scan.
void Report(const ScanServices& Scan, ScanState& State, EventKind Kind, const std::string& Subject,
            LeftBecause Why = LeftBecause::None, const ArchiveKind* Archive = nullptr, int64_t Code = 0);
// The same for an event the check has filled in itself: an entry's archive, a copy's size.
void Report(const ScanServices& Scan, ScanState& State, const ScanEvent& Event);

}  // namespace quenrel
