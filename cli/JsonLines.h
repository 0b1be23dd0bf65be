#pragma once
// --json: a console run as JSON Lines on standard output, one object a line: the run's start,
// one object for each event of the scan, the run's end. docs/json.md describes them,
// docs/json-schema.json is their schema.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "scan/Events.h"
#include "scan/Scanner.h"

namespace quenrel::cli {

class ConsoleOutput;
class IConsole;

// The stable names that the objects' "type" and "reason" take, one for each value; null for a
// value that has none: LeftBecause::None, and EventKind::Summary, whose lines go into "end".
const char* EventTypeName(EventKind Kind);
const char* ReasonName(LeftBecause Why);

// Text as a JSON string can hold it: each byte outside a valid UTF-8 sequence (Utf8At) becomes
// U+FFFD, everything else stays as it is.
std::string LossyUtf8(const std::string& Text);
// RFC 4648's base64, with its padding.
std::string Base64(const std::string& Bytes);

struct UtcTime {
    int Year = 1970, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
};
// "2026-12-25T15:04:05Z".
std::string Iso8601(const UtcTime& Time);

// What the first object tells of a run besides its folders: the platform finds it out.
struct JsonRun {
    std::string Program;     // "quenrel-cli", "quenrel-scan"
    std::string Host, User;  // the computer's name, and the account the run is under
    UtcTime Started;
    Arguments Args;                 // for the switches given
    Style Platform = Style::Posix;  // which switches there are
};

// One event's object: its type, its names (a name that is not UTF-8 also as its bytes in
// base64), its size, reason and code where it has them, and the log lines it writes.
std::string EventLine(const ScanEvent& Event);

// The objects of one run, written as log lines through the console output, so a progress line
// on the same console is cleared first.
class JsonLines {
public:
    JsonLines(const JsonRun& Run, ConsoleOutput& Output, IConsole& Console);
    // Folders are the full paths scanned, in their order.
    void Start(const std::vector<std::string>& Folders);
    // The summary is kept for the end; every other event is a line of its own.
    void Report(const ScanEvent& Event);
    // The last line, however the run ended; complete when every place was looked at.
    void End(const ScanTally& Tally, int32_t CleanedCount, int ExitCode, bool Stopped);

private:
    const JsonRun& Run_;
    ConsoleOutput& Output_;
    IConsole& Console_;
    const uint64_t StartMs_;
    bool Summarized_ = false;
    std::vector<std::string> Summary_;  // the summary's lines
};

}  // namespace quenrel::cli
