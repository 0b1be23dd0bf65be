// quenrel-scan: the scan of a server's folders from a terminal, a script or a scheduler.
#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "scan/headers/ArchiveHeaders.h"
#include "cli/Arguments.h"
#include "cli/ConsoleScan.h"
#include "scan/Events.h"
#include "posix/Fd.h"
#include "cli/JsonLines.h"
#include "cli/posix/PosixConsole.h"
#include "posix/PosixDisk.h"
#include "cli/posix/PosixQuarantineFiles.h"
#include "posix/PosixRunner.h"
#include "cli/posix/PrivateListing.h"
#include "cli/Quarantine.h"
#include "cli/posix/RunLock.h"
#include "cli/posix/StopSignals.h"
#include "scan/Target.h"
#include "scan/CoreText.h"

namespace {

using namespace quenrel;

// Paths as given when they start at the root; others from the current folder, "./" dropped
// so the log shows the usual form.
std::string FullPath(std::string Path)
{
    if (!Path.empty() && Path[0] == '/') return Path;
    while (Path.compare(0, 2, "./") == 0) Path.erase(0, 2);
    if (Path == ".") Path.clear();
    std::string current(4096, '\0');
    if (!::getcwd(&current[0], current.size())) return Path;
    current.resize(current.find('\0'));
    return current + (current.back() == '/' ? "" : "/") + Path;
}

// A folder's full path as the walk writes it: one '/' at its end.
std::string FolderPath(std::string Path)
{
    while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
    return Path == "/" ? Path : Path + "/";
}

// The first object's account and computer: the user the run has the rights of (root from
// cron, whatever $USER says), its number when it has no name.
cli::JsonRun JsonRunOf(const cli::Arguments& Arguments)
{
    cli::JsonRun run;
    run.Program = "quenrel-scan";
    run.Args = Arguments;
    run.Platform = cli::Style::Posix;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) run.Host = host;
    const uid_t uid = ::geteuid();
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    run.User = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found ? found->pw_name
                                                                                             : std::to_string(uid);
    run.Started = cli::UtcNow();
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    cli::CatchStopSignals();
    cli::PosixConsole console;
    const cli::Arguments arguments =
        cli::ParseArguments(std::vector<std::string>(argv + 1, argv + argc), cli::Style::Posix);
    if (!arguments.Error.empty()) {
        console.WriteError(arguments.Error + "（--help 显示用法）");
        return cli::Failed;
    }
    if (arguments.Help) {
        cli::WriteAll(STDOUT_FILENO, cli::HelpText(cli::Style::Posix));
        return cli::NothingFound;
    }
    if (arguments.Version) {
        cli::WriteAll(STDOUT_FILENO, cli::VersionText(cli::Style::Posix));
        return cli::NothingFound;
    }
    if (!arguments.LogFile.empty()) {
        std::string why;
        Fd log = cli::OpenLogFile(arguments.LogFile, why);
        if (!log) {
            console.WriteError("无法打开日志文件 " + ShowLogLine(arguments.LogFile) + "：" + why);
            return cli::Failed;
        }
        console.AppendTo(std::move(log), arguments.LogFile);
    }
    Fd runLock;
    if (const int refused = cli::TakeRunLock(arguments.Wait, console, runLock)) return refused;
    // The quarantine folder: checked before anything is looked at, as the scan will trust it.
    const std::string& quarantineGiven =
        arguments.RestoreFolder.empty() ? arguments.QuarantineFolder : arguments.RestoreFolder;
    std::unique_ptr<cli::PosixQuarantineFiles> quarantine;
    std::string quarantineFolder;
    if (!quarantineGiven.empty()) {
        quarantineFolder = FolderPath(FullPath(quarantineGiven));
        std::string why;
        Fd folder = cli::OpenQuarantine(quarantineFolder, arguments.RestoreFolder.empty(), why);
        if (!folder) {
            console.WriteError("不能用作隔离文件夹 " + ShowLogLine(quarantineFolder) + "：" + why);
            return cli::Failed;
        }
        quarantine = std::make_unique<cli::PosixQuarantineFiles>(std::move(folder));
    }
    if (!arguments.RestoreFolder.empty()) {
        PosixDisk disk;
        return cli::RunRestore(disk, *quarantine, console, quarantineFolder);
    }
    cli::PrivateListing listing;
    if (listing.Path().empty()) {
        console.WriteError("无法在 " + listing.Folder() + " 中建立临时清单文件：" +
                           ErrorText(InOutCode(listing.Error())));
        return cli::Failed;
    }
    std::vector<std::string> folders;
    for (const std::string& folder : arguments.Folders) folders.push_back(FullPath(folder));

    PosixDisk disk(arguments.FollowLinks);
    PosixRunner runner(&disk);
    // Found before the walk: without it no archive could be listed or cleaned, and a run that
    // said nothing of them would read as a clean one. Only a report read in process does
    // without it.
    const bool needsArchiver = arguments.ArchiverListing || !arguments.ReportOnly;
    for (const ArchiveKind& kind : ArchiveKinds()) {
        if (!needsArchiver || !runner.ProgramPath(kind.Program).empty()) continue;
        console.WriteError(std::string("找不到压缩程序 ") + kind.Program + "（找过 " + runner.OwnFolder() +
                           " 和 PATH 中以 / 开头的目录）");
        return cli::Failed;
    }
    HeaderReader headers(disk);
    const cli::JsonRun json = arguments.Json ? JsonRunOf(arguments) : cli::JsonRun{};
    cli::ConsoleScan scan{disk, runner, console, listing.Path(), arguments.ReportOnly};
    scan.Headers = arguments.ArchiverListing ? nullptr : &headers;
    scan.Json = arguments.Json ? &json : nullptr;
    scan.Quiet = arguments.Quiet;
    scan.ExcludedFolders = {arguments.ExcludedFolders, false};  // names differ by case here
    scan.QuarantineFolder = quarantineFolder;
    scan.QuarantineFiles = quarantine.get();
    const int code = cli::RunConsoleScan(scan, folders);
    // A log that lacks lines needs a look, as anything else not done does.
    return console.LogFailed() && code < cli::Failed ? cli::NeedsAttention : code;
}
