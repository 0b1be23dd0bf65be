/*
 * Starts Windows programs for a test, with output sent to files or a pipe, and supplies the
 * folders, file reading and command-line quoting this needs. The Process constructor opens the
 * inheritable handles and creates the process; ReadErrorUntil can then follow the error pipe while
 * the program runs. Wait ends the program if it is late and only then gathers the output. Both
 * reading paths add to ErrorSoFar_, so text already seen by ReadErrorUntil is still part of Wait's
 * result.
 */
#include "tests/support/win/TestSupport.h"

#include <stdexcept>

#include "win32/Paths.h"
#include "win32/Unicode.h"

namespace quenrel::test {

// A drive-rooted C:\x becomes \\?\C:\x, which lifts the MAX_PATH limit and keeps names with
// trailing dots or spaces as they are. Other paths stay unchanged, as the prefix works only with
// full ones.
std::wstring Literal(const std::string& Path)
{
    const std::wstring wide = Widen(Path);
    return IsDriveRooted(wide) ? L"\\\\?\\" + wide : wide;
}

TempFolder::TempFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static unsigned counter = 0;
    // The process id and tick count separate processes and runs; the counter separates folders
    // made within one tick. An existing folder of that name makes CreateDirectoryW fail, so one is
    // never shared.
    std::wstring path = std::wstring(temp) + L"qt" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                        std::to_wstring(GetTickCount()) + L"_" + std::to_wstring(++counter);
    if (!CreateDirectoryW(path.c_str(), nullptr)) throw std::runtime_error("cannot make a temporary folder");
    Path_ = Narrow(path);
}

TempFolder::~TempFolder() { RemoveTree(Path_); }

std::wstring TempFolder::WidePath() const { return Widen(Path_); }

// Works depth first, since RemoveDirectoryW takes only empty folders. Failures are ignored, and
// whatever could not be deleted stays.
void RemoveTree(const std::string& Path)
{
    std::wstring wide = Literal(Path);
    WIN32_FIND_DATAW data;
    FindHandle find(FindFirstFileW((wide + L"\\*").c_str(), &data));
    if (find) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = wide + L"\\" + name;
            // DeleteFileW and RemoveDirectoryW refuse read-only entries, so the attribute is
            // cleared first.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            // Passes on the plain path, not the wide one, so that Literal adds its prefix afresh
            // at each level.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(Path + "\\" + Narrow(name));
            else DeleteFileW(child.c_str());
        } while (FindNextFileW(find.Get(), &data));
    }
    // An open search handle keeps the folder in use, so it is closed before the removal.
    find.Reset();
    RemoveDirectoryW(wide.c_str());
}

// A file that cannot be opened gives the same empty string as an empty file. Sharing for writing
// lets it open a file that a writer still holds.
std::string ReadAll(const std::string& Path)
{
    FileHandle file(CreateFileW(Literal(Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    if (!file) return {};
    std::string content;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got) content.append(buffer, got);
    return content;
}

std::string ToCodePage(const std::wstring& Text, UINT CodePage)
{
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
    if (Text.empty()) return {};
    const int n =
        WideCharToMultiByte(CodePage, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CodePage, 0, Text.data(), static_cast<int>(Text.size()), &bytes[0], n, nullptr, nullptr);
    return bytes;
}

std::string ExeFolder()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring wide = path;
    return Narrow(wide.substr(0, wide.rfind(L'\\')));
}

bool WaitUntil(const std::function<bool()>& Condition, unsigned long TimeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (Condition()) return true;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it is 32.
        if (GetTickCount() - start > TimeoutMs) return Condition();
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(20);
    }
}

// Backslashes are special only in front of a quote, so they are counted and held back until the
// next character is known. Before a quote n of them become 2n + 1, elsewhere they stay n.
std::string Quoted(const std::string& Arg)
{
    if (!Arg.empty() && Arg.find_first_of(" \t\"") == std::string::npos) return Arg;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : Arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, '\\');
    return out + "\"";
}

std::string CommandLineOf(const std::string& Program, const std::vector<std::string>& Args)
{
    std::string line = Quoted(Program);
    for (const std::string& arg : Args) line += " " + Quoted(arg);
    return line;
}

namespace {

// Wine may close a finished child's inherited handles a moment after the process object is
// signalled, so the files are shared for writing too.
FileHandle Inherited(const std::string& Path, DWORD Access, DWORD Disposition)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return FileHandle(CreateFileW(Widen(Path).c_str(), Access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  &inherit, Disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The reading end of a pipe kept by this process, the writing end inherited, or the other way
// round.
void Pipe(KernelHandle& Kept, KernelHandle& Given, bool KeepReader)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr;
    CreatePipe(&reader, &writer, &inherit, 0);
    Kept = KernelHandle(KeepReader ? reader : writer);
    Given = KernelHandle(KeepReader ? writer : reader);
    // Both ends are created inheritable. If the child also got the kept writer of its own input,
    // it would never see that input end.
    SetHandleInformation(Kept.Get(), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

Process::Process(const std::string& Program, const std::string& CommandLine, const ProcessOptions& Options)
    : Options_(Options)
{
    // Without an OutputFile nothing is redirected: no files or pipes are opened and the child
    // inherits no handles.
    const bool redirected = !Options.OutputFile.empty();
    FileHandle out, err, nul;
    // The child's pipe ends are locals, not members: the error pipe reports its end only after
    // every writing handle is closed, including this process's own.
    KernelHandle errorWriter, input;
    if (redirected) {
        // FILE_APPEND_DATA without the other write rights puts each write at the file's end, and
        // OPEN_ALWAYS keeps what is already there.
        out = Inherited(Options.OutputFile, Options.AppendOutput ? FILE_APPEND_DATA : GENERIC_WRITE,
                        Options.AppendOutput ? OPEN_ALWAYS : CREATE_ALWAYS);
        if (Options.ErrorPipe) Pipe(ErrorReader_, errorWriter, true);
        else err = Inherited(Options.ErrorFile, GENERIC_WRITE, CREATE_ALWAYS);
        if (Options.InputNul) nul = Inherited("NUL", GENERIC_READ, OPEN_EXISTING);
        else Pipe(Input_, input, false);
        if (!out || (!Options.ErrorPipe && !err)) return;
    }
    const DWORD flags = CREATE_NO_WINDOW | (Options.Suspended ? CREATE_SUSPENDED : 0);
    const DWORD handles = redirected ? STARTF_USESTDHANDLES : 0;
    HANDLE in = Options.InputNul ? nul.Get() : input.Get(), error = Options.ErrorPipe ? errorWriter.Get() : err.Get();
    PROCESS_INFORMATION process{};
    // Program and Cwd are converted to the ANSI code page here, but CommandLine is passed byte for
    // byte, so the caller chooses its encoding.
    if (Options.Ansi) {
        STARTUPINFOA startup = Startup<STARTUPINFOA>(handles, in, out.Get(), error);
        std::string line = CommandLine;
        const std::string program = ToCodePage(Widen(Program), CP_ACP), cwd = ToCodePage(Widen(Options.Cwd), CP_ACP);
        Started_ = CreateProcessA(program.empty() ? nullptr : program.c_str(), &line[0], nullptr, nullptr, redirected,
                                  flags, nullptr, cwd.empty() ? nullptr : cwd.c_str(), &startup, &process) != 0;
    } else {
        STARTUPINFOW startup = Startup<STARTUPINFOW>(handles, in, out.Get(), error);
        // CreateProcessW may write into the command line, so it gets a copy of its own.
        std::wstring line = Widen(CommandLine);
        const std::wstring program = Widen(Program), cwd = Widen(Options.Cwd);
        // With an empty Program the system takes the program from the first part of the command
        // line.
        Started_ = CreateProcessW(program.empty() ? nullptr : program.c_str(), &line[0], nullptr, nullptr, redirected,
                                  flags, nullptr, cwd.empty() ? nullptr : cwd.c_str(), &startup, &process) != 0;
    }
    if (!Started_) return;
    Process_ = KernelHandle(process.hProcess);
    Thread_ = KernelHandle(process.hThread);
    Pid_ = process.dwProcessId;
}

// Has no deadline: it blocks until Text has come or the pipe ends.
bool Process::ReadErrorUntil(const std::string& Text)
{
    while (ErrorSoFar_.find(Text) == std::string::npos)
        if (!ReadMoreError()) return false;
    return true;
}

bool Process::ReadMoreError()
{
    char buffer[256];
    DWORD got = 0;
    // False without an error pipe, and once the writers have closed it, when ReadFile fails.
    if (!ErrorReader_ || !ReadFile(ErrorReader_.Get(), buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
    ErrorSoFar_.append(buffer, got);
    return true;
}

RunResult Process::Wait(DWORD TimeoutMs)
{
    RunResult result;
    if (!Started_) return result;
    result.Ended = WaitForSingleObject(Process_.Get(), TimeoutMs) == WAIT_OBJECT_0;
    // TerminateProcess only starts the ending, so the unlimited wait below is needed before the
    // exit code, then normally 99, can be read.
    if (!result.Ended) TerminateProcess(Process_.Get(), 99);
    WaitForSingleObject(Process_.Get(), INFINITE);
    GetExitCodeProcess(Process_.Get(), &result.Exit);
    // Held until now so that a program reading its standard input finds it open for as long as it
    // runs.
    Input_.Reset();
    if (Options_.OutputFile.empty()) return result;
    result.Out = ReadAll(Options_.OutputFile);
    if (ErrorReader_) {
        while (ReadMoreError()) {}
        result.Err = ErrorSoFar_;
    } else {
        result.Err = ReadAll(Options_.ErrorFile);
    }
    return result;
}

}  // namespace quenrel::test
