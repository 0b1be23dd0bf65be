#pragma once
// The progress line a console front end keeps on standard error while a scan runs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scan/Scanner.h"

namespace quenrel::cli {

// A person watching needs no more; a redraw per matching file would cost the scan.
constexpr uint64_t ProgressIntervalMs = 200;

// Columns a terminal gives UTF-8 Text: two for East Asian wide characters, one for others and
// for each byte that is not UTF-8 (shown as one replacement character).
size_t DisplayWidth(const std::string& Text);

// "m:ss", or "h:mm:ss" from an hour on.
std::string ElapsedText(uint64_t Milliseconds);

// One line, narrower than Columns: elapsed time, files and archives looked at, and the folder
// of the current file, its start cut off when it does not fit. Control characters are shown.
std::string ProgressText(const std::string& Folder, const ScanTally& Tally, uint64_t ElapsedMs, size_t Columns);

// The folder part of a file's path: up to and with its last separator.
std::string FolderOf(const std::string& Path, char Separator);

}  // namespace quenrel::cli
