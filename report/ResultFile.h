#pragma once
// One host's results: a file of `--json` lines (docs/json.md), maybe several runs appended one
// after another, read in pieces of any size into what its last run says.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenrel::report {

// A longer line is skipped, and is a problem: no line the programs write comes near it, and
// a file of one endless line must not take all memory.
constexpr size_t MaxLineBytes = size_t{1} << 20;
// Problems kept for each file, for its messages and its note; the rest are only counted.
constexpr size_t KeptProblems = 10;

enum class ProblemKind {
    NotJson,      // the line does not parse: cut off, or not JSON at all (invalid UTF-8 among others)
    NotObject,    // JSON, but an array, a string, a number
    NoType,       // an object without a string "type"
    BadStart,     // a start without its host or start time as strings
    BadEnd,       // an end without its tally, exit code or complete as the programs write them
    TooLong,      // longer than MaxLineBytes, skipped
    OutsideRun,   // before the first start, or after an end and before the next start
    Utf16,        // the file is UTF-16 (PowerShell's > writes it so): nothing in it is read
    NotReadable,  // the file could not be opened or read: Code says why
    NotAFile,     // a device, a FIFO, a socket: not opened or not read
};

struct Problem {
    ProblemKind Kind = ProblemKind::NotJson;
    uint64_t Line = 0;    // from 1; 0 for the file as a whole
    bool CutOff = false;  // the file ends inside this line, without its line feed
    uint32_t Code = 0;    // NotReadable: the system's error code, Windows' numbering (2, 3, 5, 32)
};

// The last run of a file, or why there is none. Strings are as the file has them (valid UTF-8,
// since the JSON parser accepts nothing else), but for Name, which is the system's.
struct HostResult {
    std::string Name;     // the file, as given or as found in a folder
    std::string Host;     // the file's name without its folder and ".jsonl": the row's key
    std::string RunHost;  // the host its start names
    std::string Started;  // its start's "started", ISO 8601 UTC
    uint64_t Runs = 0;    // starts in the file
    bool HasRun = false;
    bool HasEnd = false;       // its end was read
    bool EndComplete = false;  // its end says complete
    bool Stopped = false;      // a stopped line
    // The end's tally; without an end, counted from the run's events so far.
    uint64_t Found = 0, Cleaned = 0, Failures = 0;
    int64_t ExitCode = 0;           // with HasEnd
    std::vector<Problem> Problems;  // the first KeptProblems
    uint64_t ProblemCount = 0;

    uint64_t Left() const { return Found > Cleaned ? Found - Cleaned : 0; }
    // Every place of the last run looked at, as its end says, and not a line of the file that
    // could not be read: what such a line was (the end of the last run, perhaps) is unknown.
    bool Complete() const { return HasRun && HasEnd && EndComplete && !Stopped && ProblemCount == 0; }
    // Complete, and nothing left: nothing found, or every copy found deleted.
    bool Clean() const { return Complete() && (ExitCode == 0 || ExitCode == 1) && Left() == 0; }
};

// A path's last name: what follows its last separator ('/', and '\' for Windows names).
std::string FileNameOf(const std::string& Path, bool WindowsNames);
// The row's key for a file: its name without ".jsonl" in any ASCII case.
std::string HostOfFileName(const std::string& Path, bool WindowsNames);
// A file's name (not its path) that is more than ".jsonl", in any ASCII case.
bool IsResultFileName(const std::string& Name);

class ResultFile {
public:
    ResultFile(const std::string& Name, bool WindowsNames);
    // The next bytes of the file, in pieces of any size.
    void Feed(const char* Data, size_t Size);
    // The file could not be read on (or at all): kept as a problem of the whole file.
    void Fail(ProblemKind Kind, uint32_t Code = 0);
    // The file's end: a last line without its line feed is read too.
    HostResult Finish();

private:
    void TakeLine(bool CutOff);
    // A parsed object with a string "type"; defined and used only where the parser is.
    template <class Json>
    void TakeObject(const Json& Object);
    void AddProblem(ProblemKind Kind, bool CutOff = false, uint32_t Code = 0);

    HostResult Result_;
    bool InRun_ = false, Ended_ = false;               // a start read; and its end, or a line that ends it
    uint64_t Found_ = 0, Cleaned_ = 0, Failures_ = 0;  // the last run's events
    std::string Pending_;                              // the line so far
    bool Overlong_ = false;                            // skipping the rest of a line past MaxLineBytes
    bool Ignored_ = false;                             // UTF-16, or the read failed: nothing more is read
    uint64_t Line_ = 0;                                // lines begun
};

}  // namespace quenrel::report
