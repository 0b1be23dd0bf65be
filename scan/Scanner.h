#pragma once
// The whole scan, as any front end starts it, and the steps it is made of.
#include <cstdint>
#include <string>
#include <vector>

#include "Ports.h"

namespace quenrel {

// What one scan works with. The front end owns all of it, the count included, and keeps it
// for as long as the scan runs.
struct ScanContext {
    IDisk& Disk;
    IScanOutput& Output;
    ICommandRunner& Runner;
    int32_t& CleanedCount;  // successful deletions, loose files and archive entries together
    std::string ListingFile = "TEMP.TXT";  // where the archiver's listing goes, then is read
};

// A whole scan: the count from 0, each folder walked in turn, then the summary line. Catches
// nothing: an error of a check ends the scan where it is, without a summary.
void RunScan(const ScanContext& Scan, const std::vector<std::string>& Folders);

// The line a scan ends with.
std::string SummaryLine(int32_t CleanedCount);

// Walks Folder and everything below it, pre-order, and runs both checks on every file whose
// full path matches one of the masks.
void ScanFolder(const ScanContext& Scan, const std::string& Folder, const std::string& MaskText);

// A planted copy: reported, attributes cleared, deleted inside the size window.
void CheckLooseFile(const ScanContext& Scan, const std::string& Path, uint64_t Size);

// An archive: listed into the listing file, its planted copies reported and deleted.
void CheckArchive(const ScanContext& Scan, const std::string& ArchivePath);

// Appends Line with its control characters shown visibly: a name may hold any of them.
void AppendLogLine(const ScanContext& Scan, const std::string& Line);

} // namespace quenrel
