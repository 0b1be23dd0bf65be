#pragma once
// What an unattended scan's exit code says.
#include <cstdint>

#include "scan/Scanner.h"

namespace quenrel::cli {

enum ExitCode : int {
    NothingFound = 0,
    AllDeleted = 1,  // copies found and every one deleted
    SomeLeft = 2,    // copies found and some left in place on purpose: outside the size window, refused, report only
    Failed =
        3,  // the scan ended on an error, a folder given is not there, the archiver is missing, or the command line is wrong
    // Not everything could be looked at or done: a folder not listed, an archive not read, a
    // deletion that failed. Needs attention, whatever else was found.
    NeedsAttention = 4,
    // A scan stopped by Ctrl+C or a signal ends with 128 + the signal's number, as shells
    // report it (130 SIGINT, 143 SIGTERM, 129 SIGHUP, 141 SIGPIPE); on Windows 130 for Ctrl+C
    // and Ctrl+Break, 129 for a console closed or a session ending.
    StoppedByInterrupt = 130,
};

inline ExitCode ExitCodeFor(const ScanTally& Tally, int32_t CleanedCount)
{
    if (Tally.Failures != 0) return NeedsAttention;
    if (Tally.Found == 0) return NothingFound;
    // The count wraps as a 32-bit counter; so is the comparison.
    return static_cast<uint32_t>(CleanedCount) == static_cast<uint32_t>(Tally.Found) ? AllDeleted : SomeLeft;
}

}  // namespace quenrel::cli
