#pragma once
// Standard output and error of quenrel-cli, and the --log file.
#include <windows.h>

#include <cstdint>
#include <string>

#include "cli/Arguments.h"
#include "cli/ConsoleScan.h"

namespace quenrel::cli {

// The --log file: made when it is not there and then, like one found empty, given a byte-order
// mark first, so that XP's Notepad reads it as UTF-8. Opened for appending only: each line is
// one write at the file's end, wherever another run sharing the file has left it. Null, with
// the system's error, when it cannot be opened.
HANDLE OpenLogFile(const std::string& Path, DWORD& Error);

// Standard output and error. To a console, text goes as UTF-16 through WriteConsoleW, which
// shows every character the console's font has, whatever its code page; elsewhere as UTF-8.
// The switches choose for standard output, the log a script reads; messages for a person
// stay as they are.
class Win32Console : public IConsole {
public:
    explicit Win32Console(cli::Encoding Encoding);
    ~Win32Console();
    Win32Console(const Win32Console&) = delete;
    Win32Console& operator=(const Win32Console&) = delete;
    void WriteLine(const std::string& Line) override;
    // Every log line from now on goes to File too; the console closes it.
    void AppendTo(HANDLE File, const std::string& Path);
    // A line could not be appended to the log file.
    bool LogFailed() const { return LogFailed_; }
    void WriteError(const std::string& Line) override;
    bool ShowsProgress() override { return ErrConsole_; }
    // A process has one console at most: both handles on consoles are on the same one.
    bool ProgressSharesOutput() override { return OutConsole_ && ErrConsole_; }
    size_t ProgressColumns() override;
    void WriteProgress(const std::string& Text) override;
    int StopCode() override;
    uint64_t NowMs() override;

private:
    void Write(HANDLE Handle, bool Console, cli::Encoding Encoding, const std::string& Text);
    static void WriteWide(HANDLE Handle, const std::wstring& Text);
    static void WriteBytes(HANDLE Handle, const std::string& Bytes);

    HANDLE Out_, Err_;
    cli::Encoding Encoding_;
    bool OutConsole_, ErrConsole_;
    UINT CodePage_;  // for --oem
    DWORD LastTick_;
    uint64_t Elapsed_ = 0;
    HANDLE Log_ = nullptr;
    std::string LogPath_;
    bool LogFailed_ = false;
};

}  // namespace quenrel::cli
