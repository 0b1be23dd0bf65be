#include "win32/CommandRunner.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "win32/Handles.h"
#include "win32/Unicode.h"

namespace quenrel {

namespace {

constexpr DWORD CreationFlags = CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS;  // 0x30

// Handles the child inherits; nothing else in this process is created inheritable.
SECURITY_ATTRIBUTES Inheritable()
{
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    return sa;
}

FileHandle OpenNul(DWORD Access)
{
    SECURITY_ATTRIBUTES sa = Inheritable();
    return FileHandle(CreateFileW(L"NUL", Access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Copies the child's output from the pipe into the file while the child runs, then what is
// left in the pipe once it has ended. A pipe, not the file itself, goes to the child: a console
// host may keep the handles it was given a while after the child has ended (Wine's does, about
// a tenth of a second), and the file must be free when the caller reads it. For the same reason
// the copy ends with the child, not when every writer has let go of the pipe. The pipe is
// drained even after a write fails, so the child never blocks on a full pipe.
DWORD CopyOutput(HANDLE Pipe, HANDLE File, HANDLE Child)
{
    DWORD error = 0;
    char buffer[16384];
    auto copyWhatIsThere = [&] {
        DWORD available = 0;
        while (PeekNamedPipe(Pipe, nullptr, 0, nullptr, &available, nullptr) && available) {
            DWORD got = 0;
            if (!ReadFile(Pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr) || !got)
                return;
            DWORD written = 0;
            if (!error && !WriteFile(File, buffer, got, &written, nullptr)) error = GetLastError();
            if (!error && written != got) error = ERROR_DISK_FULL;
        }
    };
    // A pipe cannot be waited on: short waits on the child instead, which return at its end.
    do copyWhatIsThere();
    while (WaitForSingleObject(Child, 5) == WAIT_TIMEOUT);
    copyWhatIsThere();
    return error;
}

int32_t Run(const std::string& CommandLine, uint16_t ShowState, HANDLE OutputFile, uint32_t* OutputError,
            size_t MaxLine = MaxCommandLine)
{
    const std::wstring wide = Widen(CommandLine);
    if (wide.empty() || wide.size() > MaxLine) return -1;
    // CreateProcessW may write into the command line it is given.
    std::vector<wchar_t> buffer(wide.begin(), wide.end());
    buffer.push_back(L'\0');

    FileHandle input = OpenNul(GENERIC_READ);
    FileHandle nul = OpenNul(GENERIC_WRITE);
    KernelHandle pipeRead, pipeWrite;
    if (OutputFile) {
        SECURITY_ATTRIBUTES sa = Inheritable();
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
            *OutputError = GetLastError();
            return -1;
        }
        pipeRead = KernelHandle(readEnd);
        pipeWrite = KernelHandle(writeEnd);
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = ShowState;
    startup.hStdInput = input.Get();
    startup.hStdOutput = OutputFile ? pipeWrite.Get() : nul.Get();
    startup.hStdError = nul.Get();

    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, CreationFlags, nullptr, nullptr,
                                        &startup, &process);
    pipeWrite.Reset();  // only the child's copies keep the pipe open now
    if (!started) return -1;
    KernelHandle child(process.hProcess);
    KernelHandle thread(process.hThread);

    if (OutputFile) *OutputError = CopyOutput(pipeRead.Get(), OutputFile, child.Get());
    WaitForSingleObject(child.Get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(child.Get(), &code)) return -1;
    return static_cast<int32_t>(code);
}

int32_t RunToFileWith(const std::string& CommandLine, uint16_t ShowState, const std::string& OutputFile,
                      uint32_t& OutputError, size_t MaxLine);

}  // namespace

std::string CommandLineFor(const Command& Cmd)
{
    auto breaks = [](const std::string& Text, const char* Also) {
        for (char c : Text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '"' || std::strchr(Also, c)) return true;
        return false;
    };
    if (Cmd.Program.empty() || breaks(Cmd.Program, " ")) return {};
    std::string line = Cmd.Program + ".exe";
    for (const std::string& word : Cmd.Words) {
        if (word.empty() || breaks(word, "")) return {};
        // A switch that carries a path (the stand-in's -qa) may hold blanks: the whole word in
        // quotes, which a backslash just before the closing one would escape. A command word
        // never does.
        if (word.find(' ') == std::string::npos) line += " " + word;
        else if (word[0] == '-' && word.back() != '\\') line += " \"" + word + "\"";
        else return {};
    }
    for (const std::string& name : Cmd.Names) {
        if (breaks(name, "")) return {};
        line += " \"" + name + "\"";
    }
    return line;
}

int32_t CommandRunner::Run(const Command& Cmd)
{
    const std::string line = CommandLineFor(Cmd);
    return line.empty() ? -1 : quenrel::Run(line, SW_HIDE, nullptr, nullptr, MaxLine_);
}

int32_t CommandRunner::RunToFile(const Command& Cmd, const std::string& OutputFile, uint32_t& OutputError)
{
    // The file is made whatever the command, so a refused one leaves an empty listing too.
    const std::string line = CommandLineFor(Cmd);
    return RunToFileWith(line, SW_HIDE, OutputFile, OutputError, MaxLine_);
}

bool CommandRunner::CanPass(const Command& Cmd) const
{
    const std::string line = CommandLineFor(Cmd);
    return !line.empty() && Widen(line).size() <= MaxLine_;
}

int32_t RunCommandWait(const std::string& CommandLine, uint16_t ShowState)
{
    return Run(CommandLine, ShowState, nullptr, nullptr);
}

int32_t RunCommandWaitToFile(const std::string& CommandLine, uint16_t ShowState, const std::string& OutputFile,
                             uint32_t& OutputError)
{
    return RunToFileWith(CommandLine, ShowState, OutputFile, OutputError, MaxCommandLine);
}

namespace {

int32_t RunToFileWith(const std::string& CommandLine, uint16_t ShowState, const std::string& OutputFile,
                      uint32_t& OutputError, size_t MaxLine)
{
    // Others may read it meanwhile but not write it, as while it is read back. Not inherited:
    // the child writes into a pipe that the runner copies from.
    FileHandle output(CreateFileW(Widen(OutputFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) {
        OutputError = GetLastError();
        return -1;
    }
    OutputError = 0;
    const int32_t result = Run(CommandLine, ShowState, output.Get(), &OutputError, MaxLine);
    if (!CloseHandle(output.Release()) && !OutputError) OutputError = GetLastError();
    return result;
}

}  // namespace

}  // namespace quenrel
