// quenrel-scan: the scan of a server's folders from a terminal, a script or a scheduler.
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ArchiveHeaders.h"
#include "Arguments.h"
#include "ConsoleScan.h"
#include "Events.h"
#include "Fd.h"
#include "JsonLines.h"
#include "PosixDisk.h"
#include "PosixRunner.h"
#include "Target.h"

namespace {

using namespace quenrel;

// The signal that asked the run to stop, 0 before: the scan stops at its next safe point, the
// running archiver (in a process group of its own, so a terminal's Ctrl+C misses it) is not
// interrupted, and the listing is still removed.
volatile sig_atomic_t StopSignal = 0;

extern "C" void AskToStop(int Signal)
{
    if (StopSignal == 0) StopSignal = Signal;
}

void CatchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = AskToStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A terminal closed gives SIGHUP; a reader of standard output gone, SIGPIPE.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
}

void WriteAll(int Fd, const std::string& Text)
{
    for (size_t done = 0; done < Text.size();) {
        const ssize_t wrote = ::write(Fd, Text.data() + done, Text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<size_t>(wrote);
    }
}

// Names are bytes here, written as the disk has them; lines end in LF.
class PosixConsole : public cli::IConsole {
public:
    PosixConsole()
    {
        struct stat out, err;
        ErrTerminal_ = ::isatty(STDERR_FILENO) == 1;
        Shared_ = ErrTerminal_ && ::isatty(STDOUT_FILENO) == 1 && ::fstat(STDOUT_FILENO, &out) == 0 &&
                  ::fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
    }
    void WriteLine(const std::string& Line) override { WriteAll(STDOUT_FILENO, Line + "\n"); }
    void WriteError(const std::string& Line) override { WriteAll(STDERR_FILENO, "quenrel-scan: " + Line + "\n"); }
    bool ShowsProgress() override { return ErrTerminal_; }
    bool ProgressSharesOutput() override { return Shared_; }
    size_t ProgressColumns() override
    {
        winsize size{};
        return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    }
    void WriteProgress(const std::string& Text) override { WriteAll(STDERR_FILENO, Text); }
    int StopCode() override { return StopSignal == 0 ? 0 : 128 + StopSignal; }
    uint64_t NowMs() override
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
    }

private:
    bool ErrTerminal_ = false;
    bool Shared_ = false;
};

// The archiver's listing, private to this run: two scans at once never share one. Removed
// when the run ends, however it ends short of being killed.
class PrivateListing {
public:
    PrivateListing()
    {
        const char* folder = std::getenv("TMPDIR");
        Folder_ = folder && *folder ? folder : "/tmp";
        Path_ = Folder_ + "/quenrel-scan.XXXXXX";
        const int fd = ::mkstemp(&Path_[0]);
        if (fd < 0) {
            Error_ = errno;
            Path_.clear();
            return;
        }
        ::close(fd);
    }
    ~PrivateListing()
    {
        if (!Path_.empty()) ::unlink(Path_.c_str());
    }
    PrivateListing(const PrivateListing&) = delete;
    PrivateListing& operator=(const PrivateListing&) = delete;
    const std::string& Path() const { return Path_; }
    const std::string& Folder() const { return Folder_; }
    int Error() const { return Error_; }

private:
    std::string Folder_;
    std::string Path_;
    int Error_ = 0;
};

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
    const time_t now = ::time(nullptr);
    tm utc{};
    if (::gmtime_r(&now, &utc))
        run.Started = {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    CatchStopSignals();
    PosixConsole console;
    const cli::Arguments arguments =
        cli::ParseArguments(std::vector<std::string>(argv + 1, argv + argc), cli::Style::Posix);
    if (!arguments.Error.empty()) {
        console.WriteError(arguments.Error + "（--help 显示用法）");
        return cli::Failed;
    }
    if (arguments.Help) {
        WriteAll(STDOUT_FILENO, cli::HelpText(cli::Style::Posix));
        return cli::NothingFound;
    }
    PrivateListing listing;
    if (listing.Path().empty()) {
        console.WriteError("无法在 " + listing.Folder() + " 中建立临时清单文件：" + ErrorText(InOutCode(listing.Error())));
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
    return cli::RunConsoleScan({disk, runner, console, listing.Path(), arguments.ReportOnly,
                                arguments.ArchiverListing ? nullptr : &headers, arguments.Json ? &json : nullptr},
                               folders);
}
