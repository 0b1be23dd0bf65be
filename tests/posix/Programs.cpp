/*
 * Starts child programs for the tests and builds the file trees those programs work on. Before any
 * test starts a program, a static object points the run lock at a folder belonging to this
 * process. StartProgram hands back pipe ends that ReadLine and ReadToEnd then drain, in that order
 * if both are used. The tree methods create files and archives, and GiveAway comes after them
 * because it changes only what already exists.
 */
#include "tests/posix/Programs.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace quenrel::test {

namespace {

constexpr uid_t Nobody = 65534;

// The order matters: once setuid has given up root, the process may no longer change its groups.
// The change cannot be undone, so it is made in a forked child.
bool BecomeUnprivileged() { return ::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0; }

// Every program a test starts takes its one-run-at-a-time lock here, in a folder of this test
// process's own, the lock made beforehand so that children of any user can open it: the tests
// of another build on the same machine never make these wait or give up. A test that needs
// the lock elsewhere names it itself.
const struct TestRunLock {
    TestRunLock()
    {
        ::chmod(Folder.Path().c_str(), 0755);
        const std::string lock = Folder / "quenrel-scan.lock";
        ::close(::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
        ::setenv("QUENREL_SCAN_LOCK", lock.c_str(), 1);
    }
    // Being a member, it is constructed before the constructor's body runs, so its path is usable
    // there.
    Tree Folder;
} RunLock;

}  // namespace

Started StartProgram(const Lines& Argv, const Lines& Environment, bool ErrorPipe)
{
    // Close-on-exec keeps the pipe ends out of other children; the copies made by dup2 lack the
    // flag, so this child keeps its output.
    int pipeFds[2], errorFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    if (ErrorPipe && ::pipe2(errorFds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (ErrorPipe) posix_spawn_file_actions_adddup2(&actions, errorFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered as the child's own pid, so a signal to -Pid reaches the
    // whole group.
    posix_spawnattr_setpgroup(&attributes, 0);
    // These pointers borrow from Argv and environment, which must both outlive the spawn call.
    std::vector<char*> argv, envp;
    for (const std::string& a : Argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> environment = MergedEnvironment(Environment);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    Started started;
    // argv[0] must be a path, as PATH is not searched. On failure Pid is -1, yet Out can still be
    // read and ends at once.
    if (::posix_spawn(&started.Pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) started.Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    started.Out = pipeFds[0];
    if (ErrorPipe) {
        ::close(errorFds[1]);
        started.Err = errorFds[0];
    }
    return started;
}

std::string ReadLine(int Fd)
{
    std::string line;
    // Reads byte by byte so that nothing after the line feed is taken from a later reader.
    for (char c; line.empty() || line.back() != '\n';) {
        const ssize_t got = ::read(Fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        line += c;
    }
    return line;
}

std::string ReadToEnd(int& Fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(Fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(Fd);
    Fd = -1;
    return text;
}

bool CanRunUnprivileged()
{
    static const bool can = [] {
        if (::geteuid() != 0) return true;
        // The trial runs in a child, leaving this process root; _exit skips the static
        // destructors, RunLock's included.
        const pid_t child = ::fork();
        if (child == 0) ::_exit(BecomeUnprivileged() ? 0 : 1);
        int status = 0;
        return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return can;
}

void Tree::Folder(const std::string& Relative, unsigned Mode) const
{
    // Also accepts an existing folder, so a read-only mode can be set after it is filled.
    fs::create_directories(*this / Relative);
    ::chmod((*this / Relative).c_str(), Mode);
}

void Tree::File(const std::string& Relative, uint64_t Size, unsigned Mode) const
{
    const std::string path = *this / Relative;
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + path);
    // 16777216 bytes are still written as 'x'; one more makes a hole that reads as zeros.
    if (Size > (uint64_t{1} << 24)) {
        ::ftruncate(fd, static_cast<off_t>(Size));
    } else {
        const std::string content(static_cast<size_t>(Size), 'x');
        if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            throw std::runtime_error("cannot write " + path);
    }
    ::close(fd);
    ::chmod(path.c_str(), Mode);
}

void Tree::Archive(const std::string& Relative, const std::vector<std::pair<std::string, uint64_t>>& Entries) const
{
    // Made outside whatever is scanned, then moved into place.
    const std::string stage = *this / "stage";
    // Clears what a call that threw may have left.
    fs::remove_all(stage);
    Lines argv{RAR_BINARY, "a", "out.rar", "--"};
    for (const auto& entry : Entries) {
        File("stage/" + entry.first, entry.second);
        argv.push_back(entry.first);
    }
    RunOptions options;
    // Running inside the stage lets entries be named relative to it, such as "lpk.dll".
    options.Cwd = stage;
    const RunResult made = RunProgram(argv, options);
    if (made.Exit != 0) throw std::runtime_error("rar a failed: " + made.Err);
    fs::create_directories(fs::path(*this / Relative).parent_path());
    fs::rename(stage + "/out.rar", *this / Relative);
    fs::remove_all(stage);
}

void Tree::GiveAway() const
{
    const uid_t user = UnprivilegedUser();
    if (user == ::geteuid()) return;
    ::lchown(Path().c_str(), user, user);
    // The iterator omits the top folder, hence the separate call; lchown changes a link, not its
    // target.
    for (const auto& entry : fs::recursive_directory_iterator(Path())) ::lchown(entry.path().c_str(), user, user);
}

std::string ReadFile(const std::string& Path)
{
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    // An unopenable file reads like an empty one.
    if (fd < 0) return {};
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

unsigned ModeOf(const std::string& Path)
{
    struct stat st;
    // A missing path gives 0, the same as mode 0000.
    return ::lstat(Path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool PathExists(const std::string& Path)
{
    struct stat st;
    return ::lstat(Path.c_str(), &st) == 0;
}

Lines ArchiveNames(const std::string& Archive) { return SplitLines(RunProgram({RAR_BINARY, "vb", Archive}).Out); }

}  // namespace quenrel::test
