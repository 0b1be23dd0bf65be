// quenrel-cli: the window's scan from a console, a script or a scheduled task.
#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Arguments.h"
#include "CommandRunner.h"
#include "ArchiveHeaders.h"
#include "ConsoleScan.h"
#include "Drives.h"
#include "JsonLines.h"
#include "Handles.h"
#include "Paths.h"
#include "Quarantine.h"
#include "Target.h"
#include "Unicode.h"
#include "Win32Disk.h"

// "*" stands for the whole computer: the run-time library must not expand it into the names
// in the current folder.
extern "C" {
int _dowildcard = 0;
}

namespace {

using namespace quenrel;

bool IsConsole(HANDLE Handle)
{
    DWORD mode = 0;
    return Handle && Handle != INVALID_HANDLE_VALUE && GetConsoleMode(Handle, &mode);
}

// The exit code a console event asked the run to stop with, 0 before; set on the handler's
// own thread. The scan stops at its next safe point; a running archiver, in a console of its
// own, is not interrupted.
volatile LONG StopAsked = 0;
HANDLE StopEvent = nullptr;  // set with StopAsked, for a wait for another run
HANDLE RunEnded = nullptr;  // set once the scan has stopped and the listing is removed

BOOL WINAPI OnConsoleEvent(DWORD Event)
{
    switch (Event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        InterlockedCompareExchange(&StopAsked, cli::StoppedByInterrupt, 0);
        if (StopEvent) SetEvent(StopEvent);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends as soon as this returns: the scan gets the few seconds the system
        // allows to finish its archiver run and remove its listing.
        InterlockedCompareExchange(&StopAsked, cli::StoppedByInterrupt - 1, 0);
        if (StopEvent) SetEvent(StopEvent);
        if (RunEnded) WaitForSingleObject(RunEnded, 4500);
        return TRUE;
    default:
        // A logoff is any user's, not necessarily the one this run belongs to (a scheduled
        // task's): it stops nothing.
        return FALSE;
    }
}

// The --log file: made when it is not there and then, like one found empty, given a byte-order
// mark first, so that XP's Notepad reads it as UTF-8. Opened for appending only: each line is
// one write at the file's end, wherever another run sharing the file has left it.
HANDLE OpenLogFile(const std::string& Path, DWORD& Error)
{
    const HANDLE file = CreateFileW(Widen(Path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    Error = GetLastError();
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size{};
    const bool created = Error != ERROR_ALREADY_EXISTS;
    if (GetFileType(file) == FILE_TYPE_DISK && (created || (GetFileSizeEx(file, &size) && size.QuadPart == 0))) {
        DWORD wrote = 0;
        if (!WriteFile(file, "\xEF\xBB\xBF", 3, &wrote, nullptr)) {
            Error = GetLastError();
            CloseHandle(file);
            return nullptr;
        }
    }
    Error = 0;
    return file;
}

// Standard output and error. To a console, text goes as UTF-16 through WriteConsoleW, which
// shows every character the console's font has, whatever its code page; elsewhere as UTF-8.
// The switches choose for standard output, the log a script reads; messages for a person
// stay as they are.
class Win32Console : public cli::IConsole {
public:
    explicit Win32Console(cli::Encoding Encoding)
        : Out_(GetStdHandle(STD_OUTPUT_HANDLE)), Err_(GetStdHandle(STD_ERROR_HANDLE)), Encoding_(Encoding),
          OutConsole_(IsConsole(Out_)), ErrConsole_(IsConsole(Err_)), LastTick_(GetTickCount())
    {
        // Without a console of its own the OEM code page is the one a console would have.
        const UINT console = GetConsoleOutputCP();
        CodePage_ = console ? console : GetOEMCP();
    }
    ~Win32Console()
    {
        if (Log_) CloseHandle(Log_);
    }
    Win32Console(const Win32Console&) = delete;
    Win32Console& operator=(const Win32Console&) = delete;
    void WriteLine(const std::string& Line) override
    {
        Write(Out_, OutConsole_, Encoding_, Line + "\r\n");
        if (!Log_) return;
        // UTF-8 whatever standard output is in: one file for every console's code page.
        const std::string text = Line + "\r\n";
        DWORD wrote = 0;
        if ((WriteFile(Log_, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) && wrote == text.size()) ||
            LogFailed_)
            return;
        LogFailed_ = true;
        const DWORD error = GetLastError();
        WriteError("无法写入日志文件 " + LogPath_ + "：" + ErrorText(error ? error : ERROR_DISK_FULL));
    }
    // Every log line from now on goes to File too; the console closes it.
    void AppendTo(HANDLE File, const std::string& Path)
    {
        Log_ = File;
        LogPath_ = Path;
    }
    // A line could not be appended to the log file.
    bool LogFailed() const { return LogFailed_; }
    void WriteError(const std::string& Line) override
    {
        Write(Err_, ErrConsole_, cli::Encoding::Auto, "quenrel-cli: " + Line + "\r\n");
    }
    bool ShowsProgress() override { return ErrConsole_; }
    // A process has one console at most: both handles on consoles are on the same one.
    bool ProgressSharesOutput() override { return OutConsole_ && ErrConsole_; }
    size_t ProgressColumns() override
    {
        CONSOLE_SCREEN_BUFFER_INFO info;
        return GetConsoleScreenBufferInfo(Err_, &info) && info.dwSize.X > 0 ? static_cast<size_t>(info.dwSize.X) : 80;
    }
    void WriteProgress(const std::string& Text) override { WriteWide(Err_, Widen(Text)); }
    int StopCode() override { return static_cast<int>(StopAsked); }
    uint64_t NowMs() override
    {
        // GetTickCount wraps after 49 days; the differences do not.
        const DWORD now = GetTickCount();
        Elapsed_ += static_cast<DWORD>(now - LastTick_);
        LastTick_ = now;
        return Elapsed_;
    }

private:
    void Write(HANDLE Handle, bool Console, cli::Encoding Encoding, const std::string& Text)
    {
        if (Console && Encoding == cli::Encoding::Auto) return WriteWide(Handle, Widen(Text));
        if (Encoding != cli::Encoding::ConsoleCodePage) return WriteBytes(Handle, Text);
        const std::wstring wide = Widen(Text);
        const int size = WideCharToMultiByte(CodePage_, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                             nullptr, nullptr);
        std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
        if (size > 0)
            WideCharToMultiByte(CodePage_, 0, wide.data(), static_cast<int>(wide.size()), &bytes[0], size, nullptr,
                                nullptr);
        WriteBytes(Handle, bytes);
    }
    static void WriteWide(HANDLE Handle, const std::wstring& Text)
    {
        // In pieces: older consoles refuse one write of more than about 64 KiB.
        for (size_t done = 0; done < Text.size();) {
            DWORD wrote = 0;
            const DWORD piece = static_cast<DWORD>(std::min<size_t>(Text.size() - done, 8192));
            if (!WriteConsoleW(Handle, Text.data() + done, piece, &wrote, nullptr) || wrote == 0) return;
            done += wrote;
        }
    }
    static void WriteBytes(HANDLE Handle, const std::string& Bytes)
    {
        for (size_t done = 0; done < Bytes.size();) {
            DWORD wrote = 0;
            const DWORD piece = static_cast<DWORD>(std::min<size_t>(Bytes.size() - done, 1u << 20));
            if (!WriteFile(Handle, Bytes.data() + done, piece, &wrote, nullptr) || wrote == 0) return;
            done += wrote;
        }
    }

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

// One run at a time on this computer, whoever starts it: a named mutex, owned for the whole
// run. The system lets it go however the run ends; a mutex left by a run that ended without
// letting go (WAIT_ABANDONED) is owned all the same. Global\ reaches across sessions (a
// scheduled task's and a logged-on user's), Local\ where Global\ cannot be made.
// QUENREL_SCAN_LOCK names another, for runs that must not wait for those of the usual one.
class RunLock {
public:
    RunLock() = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock()
    {
        if (Owned_) ReleaseMutex(Mutex_);
        if (Mutex_) CloseHandle(Mutex_);
    }
    // 0 once this run owns the lock; otherwise the exit code, its message written.
    int Take(bool Wait, Win32Console& Console)
    {
        wchar_t given[128];
        const DWORD length = GetEnvironmentVariableW(L"QUENREL_SCAN_LOCK", given, 128);
        const std::wstring name = length > 0 && length < 128 ? given : L"Quenrel-Scan";
        for (const wchar_t* space : {L"Global\\", L"Local\\"})
            if ((Mutex_ = Open(space + name)) != nullptr) break;
        if (!Mutex_) {
            Console.WriteError("无法建立互斥体 " + Narrow(name) + "：" + ErrorText(GetLastError()) + "，未查杀");
            return cli::Failed;
        }
        const DWORD now = WaitForSingleObject(Mutex_, 0);
        if (now == WAIT_OBJECT_0 || now == WAIT_ABANDONED) return Own();
        if (!Wait) {
            Console.WriteError("另一次查杀正在进行，本次未查杀；加 --wait 可等它结束再查杀");
            return cli::Failed;
        }
        Console.WriteError("另一次查杀正在进行，等它结束后开始");
        const HANDLE waits[] = {Mutex_, StopEvent};
        const DWORD ended = WaitForMultipleObjects(StopEvent ? 2 : 1, waits, FALSE, INFINITE);
        if (ended == WAIT_OBJECT_0 || ended == WAIT_ABANDONED_0) {
            Own();
            if (StopAsked == 0) return 0;
        }
        Console.WriteError(StopAsked != 0 ? std::string("等待另一次查杀时被中止，未查杀")
                                          : "无法等待另一次查杀：" + ErrorText(GetLastError()) + "，未查杀");
        return StopAsked != 0 ? static_cast<int>(StopAsked) : cli::Failed;
    }

private:
    // Every user may wait on it: a run of a standard user's must see a scheduled task's, and the
    // other way round. Only the system and administrators get more.
    static HANDLE Open(const std::wstring& Name)
    {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;WD)",
                                                                 SDDL_REVISION_1, &descriptor, nullptr))
            attributes.lpSecurityDescriptor = descriptor;
        HANDLE mutex = CreateMutexW(&attributes, FALSE, Name.c_str());
        // Made by someone whose rights this user lacks: waiting on it is all it needs.
        if (!mutex && GetLastError() == ERROR_ACCESS_DENIED) mutex = OpenMutexW(SYNCHRONIZE, FALSE, Name.c_str());
        const DWORD error = GetLastError();
        if (descriptor) LocalFree(descriptor);
        SetLastError(error);
        return mutex;
    }
    int Own()
    {
        Owned_ = true;
        return 0;
    }

    HANDLE Mutex_ = nullptr;
    bool Owned_ = false;
};

// The archiver's listing for this run alone, in the current folder as the window's TEMP.TXT
// is: two runs at once never share one. Removed at the end, however the run ends short of
// being killed.
class OwnListing {
public:
    OwnListing() : Name_("TEMP." + std::to_string(GetCurrentProcessId()) + ".TXT") {}
    ~OwnListing() { DeleteFileW(Widen(Name_).c_str()); }
    OwnListing(const OwnListing&) = delete;
    OwnListing& operator=(const OwnListing&) = delete;
    const std::string& Name() const { return Name_; }

private:
    std::string Name_;
};

// Full paths are taken as given, so a name the system would rename keeps its literal form;
// the others are made full from the current folder, as the shell would.
std::string FullPath(const std::string& Path)
{
    const std::wstring wide = Widen(Path);
    if (wide.empty() || IsFullPath(wide)) return Path;
    // Asked for its length first: a current folder deep below may make it MAX_PATH or longer.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return Path;
    std::wstring buffer(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, &buffer[0], nullptr);
    return length > 0 && length < needed ? Narrow(buffer.substr(0, length)) : Path;
}

// A full path in its literal form, which takes any name and any length.
std::wstring LiteralPath(const std::string& Path)
{
    const std::wstring wide = Widen(Path);
    if (IsDriveRooted(wide)) return L"\\\\?\\" + wide;
    if (IsUnc(wide)) return L"\\\\?\\UNC\\" + wide.substr(2);
    return wide;
}

cli::UtcTime UtcNow()
{
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    return {utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond};
}

// The quarantine folder (a full path ending in '\'): made when it is not there (Create), and
// never a junction or a link to a folder elsewhere. Empty when it can be used, else why not.
std::string PrepareQuarantine(const std::string& Folder, bool Create)
{
    const std::wstring path = LiteralPath(Folder.substr(0, Folder.size() - 1));
    if (Create && !CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return ErrorText(GetLastError());
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ErrorText(GetLastError());
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "是链接或交接点";
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "不是文件夹";
    return {};
}

// The manifest in the quarantine folder, each record flushed to the disk before the run goes on.
class Win32QuarantineFiles : public cli::IQuarantineFiles {
public:
    explicit Win32QuarantineFiles(const std::string& Folder) : Path_(LiteralPath(Folder + cli::ManifestName)) {}
    bool AppendManifest(const std::string& Line) override
    {
        FileHandle file(CreateFileW(Path_.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file) return false;
        const std::string text = Line + "\n";
        DWORD wrote = 0;
        return WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) &&
               wrote == text.size() && FlushFileBuffers(file.Get());
    }
    bool ReadManifest(std::string& Text, bool& Missing) override
    {
        FileHandle file(CreateFileW(Path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        Missing = !file && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
        if (!file) return false;
        Text.clear();
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) return false;
            if (got == 0) return true;
            Text.append(buffer, got);
        }
    }
    cli::UtcTime Now() override { return UtcNow(); }

private:
    std::wstring Path_;
};

// The first object's computer and account, as the system names them.
cli::JsonRun JsonRunOf(const cli::Arguments& Arguments)
{
    cli::JsonRun run;
    run.Program = "quenrel-cli";
    run.Args = Arguments;
    run.Platform = cli::Style::Windows;
    wchar_t host[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(host, &size)) run.Host = Narrow(std::wstring(host, size));
    wchar_t user[257];  // UNLEN + 1
    size = 257;
    if (GetUserNameW(user, &size) && size > 0) run.User = Narrow(std::wstring(user, size - 1));
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    run.Started = {utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond};
    return run;
}

// Everything after the command line: one run, from its lock to its exit code.
int Run(const cli::Arguments& Arguments, Win32Console& Console)
{
    RunLock lock;
    if (const int refused = lock.Take(Arguments.Wait, Console)) return refused;
    const std::string& quarantineGiven =
        Arguments.RestoreFolder.empty() ? Arguments.QuarantineFolder : Arguments.RestoreFolder;
    std::string quarantineFolder;
    std::unique_ptr<Win32QuarantineFiles> quarantine;
    if (!quarantineGiven.empty()) {
        quarantineFolder = FullPath(quarantineGiven);
        while (quarantineFolder.size() > 3 && quarantineFolder.back() == '\\') quarantineFolder.pop_back();
        if (quarantineFolder.back() != '\\') quarantineFolder += '\\';
        const std::string why = IsFullPath(Widen(quarantineFolder)) ? PrepareQuarantine(quarantineFolder, Arguments.RestoreFolder.empty())
                                                                   : std::string("不是完整路径");
        if (!why.empty()) {
            Console.WriteError("不能用作隔离文件夹 " + quarantineFolder + "：" + why);
            return cli::Failed;
        }
        quarantine = std::make_unique<Win32QuarantineFiles>(quarantineFolder);
    }
    if (!Arguments.RestoreFolder.empty()) {
        Win32Disk disk;
        return cli::RunRestore(disk, *quarantine, Console, quarantineFolder);
    }

    std::vector<std::string> folders;
    for (const std::string& folder : Arguments.Folders) {
        if (folder != cli::WholeComputer) {
            folders.push_back(FullPath(folder));
            continue;
        }
        for (const std::string& root : ScannableDriveRoots(!Arguments.LocalOnly)) folders.push_back(root);
    }
    // Found before the walk, where starting it will look (this program's folder, the current
    // folder, the system's, PATH): without it no archive could be listed or cleaned, and a run
    // that said nothing of them would read as a clean one. Only a report read in process does
    // without it.
    const bool needsArchiver = Arguments.ArchiverListing || !Arguments.ReportOnly;
    for (const ArchiveKind& kind : ArchiveKinds()) {
        if (!needsArchiver) break;
        const std::wstring program = Widen(std::string(kind.Program) + ".exe");
        wchar_t found[MAX_PATH];
        if (SearchPathW(nullptr, program.c_str(), nullptr, MAX_PATH, found, nullptr) != 0) continue;
        Console.WriteError("找不到压缩程序 " + Narrow(program) + "（找过本程序所在的文件夹、当前文件夹、系统文件夹和 PATH）");
        return cli::Failed;
    }

    OwnListing listing;
    Win32Disk disk;
    // Not the window's limit: its command lines are an interface, these only the system's.
    CommandRunner runner(MaxSystemCommandLine);
    HeaderReader headers(disk);
    const cli::JsonRun json = Arguments.Json ? JsonRunOf(Arguments) : cli::JsonRun{};
    cli::ConsoleScan scan{disk, runner, Console, listing.Name(), Arguments.ReportOnly};
    scan.Headers = Arguments.ArchiverListing ? nullptr : &headers;
    scan.Json = Arguments.Json ? &json : nullptr;
    scan.Quiet = Arguments.Quiet;
    scan.ExcludedFolders = {Arguments.ExcludedFolders, true};
    scan.QuarantineFolder = quarantineFolder;
    scan.QuarantineFiles = quarantine.get();
    return cli::RunConsoleScan(scan, folders);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Unattended: no "insert a disk" box for this program or the archivers it starts.
    SetErrorMode(SetErrorMode(SEM_FAILCRITICALERRORS) | SEM_FAILCRITICALERRORS);

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
    const cli::Arguments arguments = cli::ParseArguments(args, cli::Style::Windows);
    Win32Console console(arguments.Output);
    if (!arguments.Error.empty()) {
        console.WriteError(arguments.Error + "（--help 显示用法）");
        return cli::Failed;
    }
    if (arguments.Help || arguments.Version) {
        const std::string text = arguments.Help ? cli::HelpText(cli::Style::Windows) : cli::VersionText(cli::Style::Windows);
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            console.WriteLine(text.substr(start, end - start));
        return cli::NothingFound;
    }
    if (!arguments.LogFile.empty()) {
        DWORD error = 0;
        const HANDLE log = OpenLogFile(arguments.LogFile, error);
        if (!log) {
            console.WriteError("无法打开日志文件 " + arguments.LogFile + "：" + ErrorText(error));
            return cli::Failed;
        }
        console.AppendTo(log, arguments.LogFile);
    }

    StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    RunEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    int code = Run(arguments, console);
    // A log that lacks lines needs a look, as anything else not done does.
    if (console.LogFailed() && code < cli::Failed) code = cli::NeedsAttention;
    if (RunEnded) SetEvent(RunEnded);
    return code;
}
