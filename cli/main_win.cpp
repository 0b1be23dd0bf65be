// quenrel-cli: the window's scan from a console, a script or a scheduled task.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "win32/CommandRunner.h"
#include "scan/headers/ArchiveHeaders.h"
#include "cli/win/ConsoleEvents.h"
#include "cli/ConsoleScan.h"
#include "win32/Drives.h"
#include "cli/JsonLines.h"
#include "cli/win/OwnListing.h"
#include "win32/Paths.h"
#include "cli/Quarantine.h"
#include "cli/win/RunLock.h"
#include "scan/Target.h"
#include "win32/Unicode.h"
#include "cli/win/Win32Console.h"
#include "win32/Win32Disk.h"
#include "cli/win/Win32QuarantineFiles.h"

// "*" stands for the whole computer: the run-time library must not expand it into the names
// in the current folder.
extern "C" {
int _dowildcard = 0;
}

namespace {

using namespace quenrel;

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
    run.Started = cli::UtcNow();
    return run;
}

// Everything after the command line: one run, from its lock to its exit code.
int Run(const cli::Arguments& Arguments, cli::Win32Console& Console)
{
    cli::RunLock lock;
    if (const int refused = lock.Take(Arguments.Wait, Console)) return refused;
    const std::string& quarantineGiven =
        Arguments.RestoreFolder.empty() ? Arguments.QuarantineFolder : Arguments.RestoreFolder;
    std::string quarantineFolder;
    std::unique_ptr<cli::Win32QuarantineFiles> quarantine;
    if (!quarantineGiven.empty()) {
        quarantineFolder = FullPath(quarantineGiven);
        while (quarantineFolder.size() > 3 && quarantineFolder.back() == '\\') quarantineFolder.pop_back();
        if (quarantineFolder.back() != '\\') quarantineFolder += '\\';
        const std::string why = IsFullPath(Widen(quarantineFolder))
                                    ? cli::PrepareQuarantine(quarantineFolder, Arguments.RestoreFolder.empty())
                                    : std::string("不是完整路径");
        if (!why.empty()) {
            Console.WriteError("不能用作隔离文件夹 " + quarantineFolder + "：" + why);
            return cli::Failed;
        }
        quarantine = std::make_unique<cli::Win32QuarantineFiles>(quarantineFolder);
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
        Console.WriteError("找不到压缩程序 " + Narrow(program) +
                           "（找过本程序所在的文件夹、当前文件夹、系统文件夹和 PATH）");
        return cli::Failed;
    }

    cli::OwnListing listing;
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

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Unattended: no "insert a disk" box for this program or the archivers it starts.
    SetErrorMode(SetErrorMode(SEM_FAILCRITICALERRORS) | SEM_FAILCRITICALERRORS);

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
    const cli::Arguments arguments = cli::ParseArguments(args, cli::Style::Windows);
    cli::Win32Console console(arguments.Output);
    if (!arguments.Error.empty()) {
        console.WriteError(arguments.Error + "（--help 显示用法）");
        return cli::Failed;
    }
    if (arguments.Help || arguments.Version) {
        const std::string text =
            arguments.Help ? cli::HelpText(cli::Style::Windows) : cli::VersionText(cli::Style::Windows);
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            console.WriteLine(text.substr(start, end - start));
        return cli::NothingFound;
    }
    if (!arguments.LogFile.empty()) {
        DWORD error = 0;
        const HANDLE log = cli::OpenLogFile(arguments.LogFile, error);
        if (!log) {
            console.WriteError("无法打开日志文件 " + arguments.LogFile + "：" + ErrorText(error));
            return cli::Failed;
        }
        console.AppendTo(log, arguments.LogFile);
    }

    cli::CatchConsoleEvents();
    int code = Run(arguments, console);
    // A log that lacks lines needs a look, as anything else not done does.
    if (console.LogFailed() && code < cli::Failed) code = cli::NeedsAttention;
    cli::RunHasEnded();
    return code;
}
