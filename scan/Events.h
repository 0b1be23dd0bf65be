#pragma once
// What a scan does and finds, as events: the front ends show them as log lines through one
// formatter, and a front end that wants another form (machine-readable output) takes the
// events themselves.
#include <cstdint>
#include <string>
#include <vector>

namespace quenrel {

struct ArchiveKind;

enum class EventKind {
    CopyFound,  // a loose planted copy; Subject is its path
    CopyDeleted,
    CopyLeft,         // and Why
    FolderNotListed,  // a folder that could not be listed; Code says why
    FolderExcluded,   // a folder the front end excluded, not entered
    LinkLeft,         // a link named like a copy or an archive, neither followed nor removed
    ArchiveFound,     // an archive about to be listed; Archive is its kind
    ArchiveNotRead,   // it could not be listed whole: Code is the archiver's exit code, or -1
                      // when it could not be started with this path; read in process, Why says
                      // why, and Code is the system's error code for ReadFailed
    EntryFound,       // a planted entry of the archive; Subject is the archived name
    EntryCleaned,     // removed by this scan's own deletion
    EntryLeft,        // and Why
    Stopped,          // the scan was asked to stop, and has
    Summary,          // Count: the scan's deletions
};

// Why a copy or an entry was left in place.
enum class LeftBecause {
    None,
    OutsideSizeWindow,
    NameCannotBePassed,  // a '"' or a control character no command line carries intact
    CoversOthers,        // the archiver would take other entries with it
    ReportOnly,
    BelowLink,       // reached through a link followed only to look
    NotRewritten,    // the archive could not be rewritten as the same file
    ArchiveChanged,  // another writer changed it meanwhile
    ArchiveBusy,     // another program kept it
    NotRemoved,      // the archiver found nothing to delete: outside the size window, or gone
    RemoveFailed,    // the platform's removal failed, or the archiver did: Code says why
    AttributesKept,  // the attributes could not be cleared: Code says why
    NotLocal,        // an archive whose data is not on the disk: reading it would download it
    // Why an archive's headers could not be read whole in process.
    NotAnArchive,
    UnknownFormat,     // a format version the reader does not know
    Damaged,           // cut short, a bad checksum, a header that does not hold together
    EncryptedHeaders,  // its names are encrypted: nothing can be known without the password
    ReadFailed,        // the system failed to open or read it: Code says why
    TooManyEntries,    // more headers than a scanner keeps in memory
    SizeUnknown,       // an entry whose headers record no size: never inside the size window
    // The archiver ran, but the archive could not be read again to see whether the entry went.
    Unconfirmed,
    QuarantineFailed,  // a copy that could not be moved into the quarantine folder: Code says why
    // An entry gone from its archive that the quarantine archive does not hold (EntryCleaned).
    NotQuarantined,
    QuarantineFolder,  // the quarantine folder itself, never scanned (FolderExcluded)
};

struct ScanEvent {
    EventKind Kind;
    std::string Subject;  // raw: the formatter shows control characters
    LeftBecause Why = LeftBecause::None;
    const ArchiveKind* Archive = nullptr;
    int32_t Count = 0;
    // An input/output error code (FolderNotListed, a copy's RemoveFailed or AttributesKept),
    // or the archiver's exit code (ArchiveNotRead, an entry's RemoveFailed).
    int64_t Code = 0;
    // An entry's archive, by its path (Subject is the archived name); empty for other events.
    std::string ArchivePath = {};
    // The size the check went by, where it knows one: a loose copy's.
    bool SizeKnown = false;
    uint64_t Size = 0;
    // Where a copy deleted, or an entry cleaned, was put instead: its path in the quarantine
    // folder (for an entry, the quarantine archive that holds it); empty when it is gone.
    std::string QuarantinedAs = {};
};

// The system's reason for an input/output error code, in its own words ("拒绝访问").
std::string ErrorText(int64_t Code);

// True for what was not looked at or could not be done: a run with any of these needs
// attention, whatever else it found.
bool IsFailure(const ScanEvent& Event);

// The log lines an event writes, in order, their names shown as the log shows them; none for
// a copy or an entry left for a reason the log does not tell (its size, a refused name).
std::vector<std::string> FormatEvent(const ScanEvent& Event);

}  // namespace quenrel
