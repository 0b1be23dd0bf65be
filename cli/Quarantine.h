#pragma once
// --quarantine and --restore: the quarantine folder's manifest, one JSON object a line, and
// putting back what it lists.
#include <cstdint>
#include <string>

#include "scan/Events.h"
#include "cli/JsonLines.h"
#include "scan/Ports.h"

namespace quenrel::cli {

class IConsole;

// The manifest's name in the quarantine folder.
constexpr const char* ManifestName = "manifest.jsonl";

// The quarantine folder's manifest as a platform reaches it.
class IQuarantineFiles {
public:
    virtual ~IQuarantineFiles() = default;
    // One line, its line end added, at the manifest's end, flushed to the disk; the manifest is
    // made when it is not there. False when not all of it could be written.
    virtual bool AppendManifest(const std::string& Line) = 0;
    // The whole manifest; false when it cannot be read, Missing when it is not there at all.
    virtual bool ReadManifest(std::string& Text, bool& Missing) = 0;
    virtual UtcTime Now() = 0;
};

// A scan's records: one line for each copy and entry it quarantined, with its SHA-256 read back
// from the quarantine folder (a copy's bytes; an entry's stored data, packed as the archive
// holds it).
class QuarantineManifest {
public:
    // Folder: the quarantine folder's full path, ending in Disk's separator.
    QuarantineManifest(IQuarantineFiles& Files, IDisk& Disk, const std::string& Folder)
        : Files_(Files), Disk_(Disk), Folder_(Folder)
    {}
    // True when the event quarantined nothing, or its record is in the manifest.
    bool Record(const ScanEvent& Event);
    // The record of an event, without its time: what Record appends.
    std::string RecordLine(const ScanEvent& Event, const UtcTime& Time);

private:
    IQuarantineFiles& Files_;
    IDisk& Disk_;
    const std::string Folder_;
};

// Puts back every copy the manifest of Folder (a full path ending in the disk's separator)
// lists and no earlier restore put back, each with a line on the console, and tells how to put
// archived entries back with an archiver; the exit code (see README, "Quarantine").
int RunRestore(IDisk& Disk, IQuarantineFiles& Files, IConsole& Console, const std::string& Folder);

// The number a scan's first new name in the quarantine folder is tried with: past every
// number the manifest has named, so a name whose file a restore put back is never used again.
uint32_t NextQuarantineNumber(const std::string& ManifestText);

// RFC 4648's base64 back into bytes; false for text that is not.
bool FromBase64(const std::string& Text, std::string& Bytes);

}  // namespace quenrel::cli
