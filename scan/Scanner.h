#pragma once
#include <cstdint>
#include <string>

#include "Ports.h"

namespace quenrel {

// Successful deletions, loose files and archive entries together; the Start command zeroes it.
extern int32_t CleanedCount;

struct ScanServices {
    IDisk& Disk;
    IScanWindow& Window;
    ICommandRunner& Runner;
};

// Appends Line with its control characters shown visibly: a name may hold any of them.
void AppendLogLine(const ScanServices& Services, const std::string& Line);

constexpr const char* ScanMaskText = "*.rar;*.dll";
constexpr const char* ListingFileName = "TEMP.TXT";

// Walks Folder and everything below it, pre-order, and runs both checks on every file whose
// full path matches one of the masks. Catches nothing: an error of a check ends the whole walk.
void ScanFolder(const ScanServices& Services, const std::string& Folder, const std::string& MaskText);

// A planted lpk.dll: reported, attributes cleared, deleted inside the size window.
void CheckLooseFile(const ScanServices& Services, const std::string& Path, uint64_t Size);

// A RAR archive: listed into the listing file, its lpk.dll entries reported and deleted.
void CheckArchive(const ScanServices& Services, const std::string& ArchivePath);

} // namespace quenrel
