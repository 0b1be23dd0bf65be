#pragma once
// Standard output and error of quenrel-scan, and the --log file.
#include <cstdint>
#include <string>

#include "cli/ConsoleScan.h"
#include "posix/Fd.h"

namespace quenrel::cli {

// False when not all of it could be written; errno says why.
bool WriteAll(int Fd, const std::string& Text);

// The --log file, opened to append: never through a link at its name (one a user of the share
// planted would turn root's writes elsewhere), only a regular file with no other name that
// belongs to the user running or to root; made 0600 when it is not there. Not valid with the
// reason when it cannot be used.
Fd OpenLogFile(const std::string& Path, std::string& Why);

// Names are bytes here, written as the disk has them; lines end in LF.
class PosixConsole : public IConsole {
public:
    PosixConsole();
    void WriteLine(const std::string& Line) override;
    // Every log line from now on goes to File too.
    void AppendTo(Fd File, const std::string& Path);
    // A line could not be appended to the log file.
    bool LogFailed() const { return LogFailed_; }
    void WriteError(const std::string& Line) override;
    bool ShowsProgress() override { return ErrTerminal_; }
    bool ProgressSharesOutput() override { return Shared_; }
    size_t ProgressColumns() override;
    void WriteProgress(const std::string& Text) override;
    int StopCode() override;
    uint64_t NowMs() override;

private:
    bool ErrTerminal_ = false;
    bool Shared_ = false;
    Fd Log_;
    std::string LogPath_;
    bool LogFailed_ = false;
};

}  // namespace quenrel::cli
