// quenrel-scan: the scan of a server's folders from a terminal, a script or a scheduler.
#include <pwd.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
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
#include "Quarantine.h"
#include "Target.h"
#include "Text.h"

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

// While the run waits for another to end it has started nothing and holds nothing but its
// lock: a stop ends it at once, from the handler itself, so that no signal can come between a
// look at StopSignal and the wait.
constexpr char StoppedWaiting[] = "quenrel-scan: 等待另一次查杀时被中止，未查杀\n";

extern "C" void StopWaiting(int Signal)
{
    (void)!::write(STDERR_FILENO, StoppedWaiting, sizeof StoppedWaiting - 1);
    ::_exit(128 + Signal);
}

void CatchStopSignals(void (*Handler)(int) = AskToStop)
{
    struct sigaction action {};
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A terminal closed gives SIGHUP; a reader of standard output gone, SIGPIPE.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
}

// False when not all of it could be written; errno says why.
bool WriteAll(int Fd, const std::string& Text)
{
    for (size_t done = 0; done < Text.size();) {
        const ssize_t wrote = ::write(Fd, Text.data() + done, Text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote == 0) errno = ENOSPC;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// The --log file, opened to append: never through a link at its name (one a user of the share
// planted would turn root's writes elsewhere), only a regular file with no other name that
// belongs to the user running or to root; made 0600 when it is not there. Not valid with the
// reason when it cannot be used.
Fd OpenLogFile(const std::string& Path, std::string& Why)
{
    // Non-blocking: a FIFO put at the name would hold the run until someone read it.
    Fd file(::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    struct stat st {};
    if (!file) {
        Why = errno == ELOOP                     ? "是符号链接"
              : errno == ENXIO || errno == EISDIR ? "不是普通文件"
                                                  : ErrorText(InOutCode(errno));
    } else if (::fstat(file.Get(), &st) != 0) {
        Why = ErrorText(InOutCode(errno));
    } else if (!S_ISREG(st.st_mode)) {
        Why = "不是普通文件";
    } else if (st.st_nlink != 1) {
        Why = "另有别的名字（硬链接）";
    } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        Why = "属于别的用户";
    } else if (::fcntl(file.Get(), F_SETFL, O_APPEND) != 0) {
        Why = ErrorText(InOutCode(errno));
    }
    if (!Why.empty()) file.Reset();
    return file;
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
    void WriteLine(const std::string& Line) override
    {
        const std::string text = Line + "\n";
        WriteAll(STDOUT_FILENO, text);
        if (Log_ && !WriteAll(Log_.Get(), text) && !LogFailed_) {
            const int error = errno;
            LogFailed_ = true;
            WriteError("无法写入日志文件 " + ShowLogLine(LogPath_) + "：" + ErrorText(InOutCode(error)));
        }
    }
    // Every log line from now on goes to File too.
    void AppendTo(Fd File, const std::string& Path)
    {
        Log_ = std::move(File);
        LogPath_ = Path;
    }
    // A line could not be appended to the log file.
    bool LogFailed() const { return LogFailed_; }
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
    Fd Log_;
    std::string LogPath_;
    bool LogFailed_ = false;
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

// One run at a time: root's runs on this machine, anyone else's for that user. A lock file held
// with flock for the whole run (the system lets it go however the run ends), never followed
// through a link, truncated or removed. QUENREL_SCAN_LOCK names another, for runs that must
// not wait for those of the usual one (tests beside other tests).
std::string LockPath()
{
    const char* given = std::getenv("QUENREL_SCAN_LOCK");
    if (given && *given) return given;
    struct stat st {};
    // Only root writes /run: /run/lock is everyone's on many systems, and a user who made the
    // lock there first could hold every scan of root's off.
    if (::geteuid() == 0 && ::stat("/run", &st) == 0 && S_ISDIR(st.st_mode)) return "/run/quenrel-scan.lock";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/quenrel-scan.lock";
    return "/tmp/quenrel-scan-" + std::to_string(::geteuid()) + ".lock";
}

// 0 once this run holds the lock, kept in Lock; otherwise the exit code, its message written.
int TakeRunLock(bool Wait, PosixConsole& Console, Fd& Lock)
{
    const std::string path = LockPath();
    const std::string shown = ShowLogLine(path);
    Lock = Fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
    struct stat st {};
    std::string why;
    if (!Lock)
        why = errno == ELOOP ? "是符号链接" : ErrorText(InOutCode(errno));
    else if (::fstat(Lock.Get(), &st) != 0)
        why = ErrorText(InOutCode(errno));
    else if (!S_ISREG(st.st_mode))
        why = "不是普通文件";
    else if (st.st_uid != ::geteuid() && st.st_uid != 0)
        why = "属于别的用户";  // whose holder could keep every run off
    if (!why.empty()) {
        Console.WriteError("无法使用锁文件 " + shown + "：" + why + "，未查杀");
        return cli::Failed;
    }
    if (::flock(Lock.Get(), LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK) {
        Console.WriteError("无法锁定锁文件 " + shown + "：" + ErrorText(InOutCode(errno)) + "，未查杀");
        return cli::Failed;
    }
    if (!Wait) {
        Console.WriteError("另一次查杀正在进行（锁文件 " + shown + "），本次未查杀；加 --wait 可等它结束再查杀");
        return cli::Failed;
    }
    CatchStopSignals(StopWaiting);
    if (StopSignal != 0) StopWaiting(StopSignal);
    Console.WriteError("另一次查杀正在进行（锁文件 " + shown + "），等它结束后开始");
    const int locked = ::flock(Lock.Get(), LOCK_EX);
    const int error = errno;
    CatchStopSignals();
    if (locked != 0) {
        Console.WriteError("无法锁定锁文件 " + shown + "：" + ErrorText(InOutCode(error)) + "，未查杀");
        return cli::Failed;
    }
    return 0;
}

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

// The UTC time now, for records.
cli::UtcTime UtcNow()
{
    const time_t now = ::time(nullptr);
    tm utc{};
    if (!::gmtime_r(&now, &utc)) return {};
    return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
}

// The quarantine folder, opened without following a link at its name: made 0700 when it is not
// there (Create), otherwise used only when it belongs to the user running or to root and no one
// else can write to it; run as root, also only when no one else can enter it, since the copies
// in it keep their modes. Not valid, with the reason, when it cannot be used.
Fd OpenQuarantine(const std::string& Path, bool Create, std::string& Why)
{
    std::string trimmed = Path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (Create && ::mkdir(trimmed.c_str(), 0700) != 0 && errno != EEXIST) {
        Why = ErrorText(InOutCode(errno));
        return Fd();
    }
    Fd folder(::open(trimmed.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!folder) {
        const int error = errno;
        const bool link = ::lstat(trimmed.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        Why = link ? "是符号链接" : error == ENOTDIR ? "不是文件夹" : ErrorText(InOutCode(error));
    } else if (::fstat(folder.Get(), &st) != 0) {
        Why = ErrorText(InOutCode(errno));
    } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        Why = "属于别的用户";
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        Why = "别的用户也能写入";
    } else if (::geteuid() == 0 && (st.st_mode & (S_IRWXG | S_IRWXO))) {
        Why = "别的用户也能进入";
    }
    if (!Why.empty()) folder.Reset();
    return folder;
}

// The manifest in the quarantine folder, reached through the folder's descriptor and never
// through a link at its name; each record synced to the disk before the run goes on.
class PosixQuarantineFiles : public cli::IQuarantineFiles {
public:
    explicit PosixQuarantineFiles(Fd Folder) : Folder_(std::move(Folder)) {}
    bool AppendManifest(const std::string& Line) override
    {
        Fd file(::openat(Folder_.Get(), cli::ManifestName,
                         O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
        struct stat st {};
        if (!file || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
        return WriteAll(file.Get(), Line + "\n") && ::fsync(file.Get()) == 0;
    }
    bool ReadManifest(std::string& Text, bool& Missing) override
    {
        Fd file(::openat(Folder_.Get(), cli::ManifestName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        Missing = !file && errno == ENOENT;
        struct stat st {};
        if (!file || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        Text.clear();
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) return true;
            Text.append(buffer, static_cast<size_t>(got));
        }
    }
    cli::UtcTime Now() override { return UtcNow(); }

private:
    Fd Folder_;
};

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
    if (arguments.Version) {
        WriteAll(STDOUT_FILENO, cli::VersionText(cli::Style::Posix));
        return cli::NothingFound;
    }
    if (!arguments.LogFile.empty()) {
        std::string why;
        Fd log = OpenLogFile(arguments.LogFile, why);
        if (!log) {
            console.WriteError("无法打开日志文件 " + ShowLogLine(arguments.LogFile) + "：" + why);
            return cli::Failed;
        }
        console.AppendTo(std::move(log), arguments.LogFile);
    }
    Fd runLock;
    if (const int refused = TakeRunLock(arguments.Wait, console, runLock)) return refused;
    // The quarantine folder: checked before anything is looked at, as the scan will trust it.
    const std::string& quarantineGiven =
        arguments.RestoreFolder.empty() ? arguments.QuarantineFolder : arguments.RestoreFolder;
    std::unique_ptr<PosixQuarantineFiles> quarantine;
    std::string quarantineFolder;
    if (!quarantineGiven.empty()) {
        quarantineFolder = FolderPath(FullPath(quarantineGiven));
        std::string why;
        Fd folder = OpenQuarantine(quarantineFolder, arguments.RestoreFolder.empty(), why);
        if (!folder) {
            console.WriteError("不能用作隔离文件夹 " + ShowLogLine(quarantineFolder) + "：" + why);
            return cli::Failed;
        }
        quarantine = std::make_unique<PosixQuarantineFiles>(std::move(folder));
    }
    if (!arguments.RestoreFolder.empty()) {
        PosixDisk disk;
        return cli::RunRestore(disk, *quarantine, console, quarantineFolder);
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
