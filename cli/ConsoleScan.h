#pragma once
// What both console front ends share: the scan's output on a console, and the run from the
// folders given to the exit code.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/ExitCode.h"
#include "scan/Ports.h"
#include "scan/Scanner.h"

namespace quenrel::cli {

class JsonLines;
struct JsonRun;
class IQuarantineFiles;
class QuarantineManifest;

// Standard output and standard error as a platform has them. Text is UTF-8; each platform
// encodes it for where it goes.
class IConsole {
public:
    virtual ~IConsole() = default;
    // One log line on standard output, with the platform's line end.
    virtual void WriteLine(const std::string& Line) = 0;
    // One message line on standard error; the platform starts it with the program's name.
    virtual void WriteError(const std::string& Line) = 0;
    // Standard error is a console a person may be watching: progress goes there.
    virtual bool ShowsProgress() = 0;
    // Standard output writes to that same console, so a log line must not land inside the
    // progress line.
    virtual bool ProgressSharesOutput() = 0;
    // The console's width in columns.
    virtual size_t ProgressColumns() = 0;
    // Text as it is, no line end: carriage returns rewrite the line.
    virtual void WriteProgress(const std::string& Text) = 0;
    // A monotonic clock.
    virtual uint64_t NowMs() = 0;
    // 0 until the run is asked to stop (Ctrl+C, a signal, the console closing); then the
    // exit code it ends with once the scan has stopped.
    virtual int StopCode() { return 0; }
};

// The line before the summary: what a run looked at, found, did and could not do.
std::string TallyLine(const ScanTally& Tally, int32_t CleanedCount);

// The scan's output: log lines to standard output, progress rewritten in place on standard
// error at most every ProgressIntervalMs, and cleared before anything else is written there.
// Quiet leaves out the lines that only say what is looked at: an archive's listing line
// always, its found line unless another line tells of that archive (an entry, a failure to
// read it), which it then comes just before.
class ConsoleOutput : public IScanOutput {
public:
    ConsoleOutput(IConsole& Console, char Separator, bool Quiet = false);
    // The running scan's tally and count, which the progress line and the tally line show.
    void Track(const ScanTally& Tally, const int32_t* CleanedCount = nullptr)
    {
        Tally_ = &Tally;
        Cleaned_ = CleanedCount;
    }
    void AppendLog(const std::string& Line) override;
    // The summary comes after one line with the run's tally.
    void Report(const ScanEvent& Event) override;
    // Events go to Json instead, as its objects.
    void ReportAsJson(JsonLines& Json) { Json_ = &Json; }
    // Each copy and entry quarantined gets its record in Manifest first.
    void RecordQuarantine(QuarantineManifest& Manifest) { Manifest_ = &Manifest; }
    // A record could not be appended to the manifest.
    bool ManifestFailed() const { return ManifestFailed_; }
    void SetCurrentFile(const std::string& Path) override;
    void ProcessMessages() override;
    // Redraws with that folder when a redraw is due: progress moves through folders without
    // a matching file.
    void FolderListed(const std::string& Folder) override;
    bool StopRequested() override { return Console_.StopCode() != 0; }
    // Clears the progress line, for a message on standard error or the end of the run.
    void ClearProgress();

private:
    bool Due(uint64_t Now) const;
    void Draw(uint64_t Now);

    IConsole& Console_;
    const char Separator_;
    const ScanTally* Tally_ = nullptr;
    const int32_t* Cleaned_ = nullptr;
    const bool Progress_;
    const bool Quiet_;
    std::string HeldArchive_;  // quiet: the found line of the archive being checked, not yet written
    const uint64_t Start_;
    std::string Where_;  // the current file, or a folder just listed: its folder is shown
    uint64_t LastDrawn_ = 0;
    bool EverDrawn_ = false;
    size_t Shown_ = 0;  // columns of the progress line now on the console
    JsonLines* Json_ = nullptr;
    QuarantineManifest* Manifest_ = nullptr;
    bool ManifestFailed_ = false;
};

struct ConsoleScan {
    IDisk& Disk;
    ICommandRunner& Runner;
    IConsole& Console;
    std::string ListingFile;
    bool ReportOnly = false;
    // Archives read in process; null: listed by the archiver into ListingFile.
    IArchiveReader* Headers = nullptr;
    // --json: JSON Lines on standard output in place of the log; null for the log.
    const JsonRun* Json = nullptr;
    bool Quiet = false;  // ConsoleOutput's
    FolderPatterns ExcludedFolders{};
    // --quarantine: the folder (a full path ending in the disk's separator) deletions move
    // copies and entries into, and its manifest; empty for none.
    std::string QuarantineFolder{};
    IQuarantineFiles* QuarantineFiles = nullptr;
};

// Checks that every folder is one, then scans them in turn as one scan; an error ends it with
// its message on standard error. Folders are full paths as the disk port takes them. A scan
// asked to stop ends with the console's StopCode.
int RunConsoleScan(const ConsoleScan& Scan, const std::vector<std::string>& Folders);

}  // namespace quenrel::cli
