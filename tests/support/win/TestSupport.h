#pragma once
// What the tests under Wine share: a folder of a test's own and waiting (SharedSupport.h),
// programs run as its children with their output and exit code, and files read and removed.
#include <windows.h>

#include <string>
#include <vector>

#include "win32/Handles.h"
#include "tests/support/SharedSupport.h"

namespace quenrel::test {

// The literal form (\\?\) of a drive-rooted path, so names the system would rename (trailing
// dots and blanks, device names) can be made and looked at; other paths as they are.
std::wstring Literal(const std::string& Path);
// Deletes a tree, clearing attributes first.
void RemoveTree(const std::string& Path);
// A file's bytes; empty when it cannot be read.
std::string ReadAll(const std::string& Path);
// Text in a code page (CP_ACP, 936, ...).
std::string ToCodePage(const std::wstring& Text, UINT CodePage);
// The folder of this test program.
std::string ExeFolder();

// One argument as the run-time library reads it back: quoted when it must be, backslashes
// doubled only before a quote.
std::string Quoted(const std::string& Arg);
// Program and Args, each quoted as it must be.
std::string CommandLineOf(const std::string& Program, const std::vector<std::string>& Args);

// A child's start-up record (STARTUPINFOA or STARTUPINFOW) with the standard handles given.
template <class StartupInfo>
StartupInfo Startup(DWORD Flags, HANDLE Input, HANDLE Output, HANDLE Error)
{
    StartupInfo startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = Flags;
    startup.hStdInput = Input;
    startup.hStdOutput = Output;
    startup.hStdError = Error;
    return startup;
}

struct ProcessOptions {
    std::string Cwd;         // this process's own when empty
    std::string OutputFile;  // standard output, made anew or appended to (as `>>` does); when
                             // empty the child is given no handles of this process at all
    bool AppendOutput = false;
    std::string ErrorFile;   // standard error, unless ErrorPipe
    bool ErrorPipe = false;  // standard error a pipe, to be read as it comes
    bool InputNul = false;   // standard input NUL; else a pipe that stays open and empty, so
                             // that a program that read it would never end
    bool Suspended = false;  // until Resume
    bool Ansi = false;       // CreateProcessA, the command line's bytes as given (the ANSI code page's)
};

struct RunResult {
    DWORD Exit = 0;
    bool Ended = false;    // within the time; else it was terminated
    std::string Out, Err;  // bytes as written
};

// Program (UTF-8; when empty, the command line's first word names it) started with CommandLine
// (UTF-8, or the ANSI code page's bytes with Ansi), its standard handles as Options says.
class Process {
public:
    Process(const std::string& Program, const std::string& CommandLine, const ProcessOptions& Options);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    bool Started() const { return Started_; }
    DWORD Pid() const { return Pid_; }
    HANDLE Handle() const { return Process_.Get(); }
    void Resume() { ResumeThread(Thread_.Get()); }
    // Standard error as it comes (ErrorPipe), until it holds Text; false when it ends first.
    bool ReadErrorUntil(const std::string& Text);
    bool Running() const { return WaitForSingleObject(Process_.Get(), 0) == WAIT_TIMEOUT; }
    // Until it ends, terminated after TimeoutMs; its exit code and what it wrote.
    RunResult Wait(DWORD TimeoutMs = 180000);

private:
    bool ReadMoreError();

    ProcessOptions Options_;
    KernelHandle Input_, Process_, Thread_, ErrorReader_;
    std::string ErrorSoFar_;
    DWORD Pid_ = 0;
    bool Started_ = false;
};

}  // namespace quenrel::test
