/*
 * Runs programs as children of a test and collects their output and exit code, and also makes the
 * test's folder and its polling wait. RunProgram and Child both build a Launch, fork and leave the
 * child's side to Exec. RunProgram captures output in unlinked files, or from a terminal it
 * drains, and returns after the program has ended. Child lets the test go on: standard error comes
 * through a pipe into Err_, which WaitForErr and Wait share, and a second pipe tells Wait of the
 * end.
 */
#include "tests/support/posix/TestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace quenrel::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uid_t Nobody = 65534;

// The name is removed at once, so the file lives only as long as descriptors to it do. Callers
// check for -1 themselves.
int TempFd()
{
    char name[] = "/tmp/quenrel-test-out-XXXXXX";
    const int fd = ::mkstemp(name);
    ::unlink(name);
    return fd;
}

// The child writes through a copy of this descriptor and so moves the shared offset; without the
// seek back to 0 nothing would be read.
std::string Slurp(int Fd)
{
    std::string text;
    char buffer[65536];
    ::lseek(Fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(Fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Ends at the first read that gives nothing. The terminal's master is non-blocking, so an empty
// one ends the loop instead of stopping the caller.
void Drain(int Fd, std::string& Into)
{
    char buffer[4096];
    for (ssize_t n; (n = ::read(Fd, buffer, sizeof buffer)) > 0;) Into.append(buffer, static_cast<size_t>(n));
}

// An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
int ExitOf(int Status) { return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status); }

bool BecomeUser(uid_t Uid, gid_t Gid)
{
    // The user comes last: once root is given up, the groups can no longer be changed.
    return ::setgroups(0, nullptr) == 0 && ::setgid(Gid) == 0 && ::setuid(Uid) == 0;
}

// Everything the child is given, made before the fork: after it only the calls of Exec run.
struct Launch {
    Launch(const std::vector<std::string>& Argv, const RunOptions& Options)
        : Environment(MergedEnvironment(Options.Environment))
    {
        // Args points into the caller's strings and Env into Environment, so Argv must outlive the
        // Launch and neither list may change after this.
        for (const std::string& a : Argv) Args.push_back(const_cast<char*>(a.c_str()));
        Args.push_back(nullptr);
        for (const std::string& e : Environment) Env.push_back(const_cast<char*>(e.c_str()));
        Env.push_back(nullptr);
    }
    std::vector<std::string> Environment;
    std::vector<char*> Args, Env;
};

// In the child, after fork: the descriptors in place (Keep stays open across exec), its limits,
// user and folder set, then the program.
[[noreturn]] void Exec(Launch& What, const RunOptions& Options, int In, int Out, int Err, int Keep)
{
    ::dup2(In, 0);
    ::dup2(Out, 1);
    ::dup2(Err, 2);
    // The pipes are made close-on-exec; only this descriptor has the flag cleared, so the program
    // itself holds it open until it ends.
    if (Keep >= 0) ::fcntl(Keep, F_SETFD, 0);
    // Set while the process still has its first user, since raising a hard limit takes privileges.
    // Failures to set limit or user exit with 126, a failing chdir or exec with 127.
    if (Options.OpenFileLimit != 0) {
        const rlimit limit{Options.OpenFileLimit, Options.OpenFileLimit};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    }
    if (Options.AsUnprivileged && ::geteuid() == 0 && !BecomeUser(Nobody, Nobody)) ::_exit(126);
    if (Options.AsUser && !BecomeUser(Options.Uid, Options.Gid)) ::_exit(126);
    if (::chdir(Options.Cwd.c_str()) != 0) ::_exit(127);
    // Replaced before execvp, which looks Argv[0] up in the PATH of this new environment.
    environ = What.Env.data();
    ::execvp(What.Args[0], What.Args.data());
    ::_exit(127);
}

}  // namespace

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& Environment)
{
    std::vector<std::string> environment = Environment;
    for (char** e = environ; *e; ++e) {
        // The name keeps its '=', so a given "PATH=/x" replaces PATH but not a variable called
        // PATHS.
        const std::string name = std::string(*e).substr(0, std::string(*e).find('=') + 1);
        if (std::none_of(Environment.begin(), Environment.end(),
                         [&](const std::string& v) { return v.compare(0, name.size(), name) == 0; }))
            environment.push_back(*e);
    }
    return environment;
}

TempFolder::TempFolder()
{
    std::string name = (fs::temp_directory_path() / "quenrel-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, hence the writable string.
    if (!::mkdtemp(&name[0])) throw std::runtime_error("mkdtemp failed");
    Path_ = name;
}

TempFolder::~TempFolder()
{
    // Folders made read-only by a test must be writable again to be removed by a user who is not root.
    std::error_code ec;
    // Each folder is made accessible before the iterator steps into it. Links are left out because
    // chmod would follow them and change something outside this folder.
    for (auto it = fs::recursive_directory_iterator(Path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    fs::remove_all(Path_, ec);
}

RunResult RunProgram(const std::vector<std::string>& Argv, const RunOptions& Options)
{
    const int out = TempFd(), err = TempFd();
    int input[2];
    if (out < 0 || err < 0 || ::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("cannot set up a child");
    int master = -1, slave = -1;
    if (Options.StderrOnTerminal || Options.StdoutOnTerminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 100;
        if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("no terminal");
        ::fcntl(master, F_SETFL, O_NONBLOCK);
    }
    Launch what(Argv, Options);
    const pid_t child = ::fork();
    if (child == 0)
        Exec(what, Options, input[0], Options.StdoutOnTerminal ? slave : out, Options.StderrOnTerminal ? slave : err,
             -1);
    if (slave >= 0) ::close(slave);
    ::close(input[0]);

    RunResult result;
    const auto deadline = Clock::now() + std::chrono::seconds(Options.TimeoutSeconds);
    int status = 0;
    for (int pause = 1;; pause = std::min(pause * 2, 20)) {
        // With no terminal to drain and no deadline there is nothing to do meanwhile, so a
        // blocking wait is enough. Otherwise the loop polls, with pauses of 1, 2, 4, 8, 16 and
        // then 20 ms.
        if (master < 0 && Options.TimeoutSeconds == 0) {
            ::waitpid(child, &status, 0);
            break;
        }
        if (::waitpid(child, &status, WNOHANG) == child) break;
        if (Options.TimeoutSeconds != 0 && Clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            result.TimedOut = true;
            break;
        }
        // The terminal is read while the child runs, so it never blocks on a full one.
        pollfd wait{master, POLLIN, 0};
        ::poll(&wait, master >= 0 ? 1 : 0, pause);
        if (master >= 0) Drain(master, result.Terminal);
    }
    ::close(input[1]);
    // Picks up what was written between the last drain and the end of the child.
    if (master >= 0) {
        Drain(master, result.Terminal);
        ::close(master);
    }
    result.Exit = ExitOf(status);
    result.Out = Slurp(out);
    result.Err = Slurp(err);
    ::close(out);
    ::close(err);
    return result;
}

Child::Child(const std::vector<std::string>& Argv, const RunOptions& Options, int OutFd)
{
    // With a caller's OutFd this stays -1, so the destructor leaves that descriptor alone and Wait
    // leaves Out empty.
    OutFd_ = OutFd >= 0 ? -1 : TempFd();
    // The child holds Life's write end until it ends, which is what Wait waits for.
    int in[2], err[2], life[2];
    if ((OutFd < 0 && OutFd_ < 0) || ::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
        ::pipe2(life, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot set up a child");
    Launch what(Argv, Options);
    Pid_ = ::fork();
    // The child's ends are closed in this process right after: a write end of err or life left
    // open here would keep ReadErr and Wait from ever seeing the end.
    if (Pid_ == 0) Exec(what, Options, in[0], OutFd >= 0 ? OutFd : OutFd_, err[1], life[1]);
    ::close(in[0]);
    ::close(err[1]);
    ::close(life[1]);
    InWrite_ = in[1];
    ErrRead_ = err[0];
    Life_ = life[0];
}

Child::~Child()
{
    // A negative timeout kills at once and also reaps the child, so no zombie is left.
    if (!Ended_) Wait(-1);
    for (int fd : {OutFd_, ErrRead_, InWrite_, Life_})
        if (fd >= 0) ::close(fd);
}

// Reads what standard error has, waiting up to TimeoutMs for some; false at its end.
bool Child::ReadErr(int TimeoutMs)
{
    pollfd p{ErrRead_, POLLIN, 0};
    // A timeout or an interrupted poll counts as still open; only a read without data reports the
    // end.
    if (::poll(&p, 1, TimeoutMs) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(ErrRead_, buffer, sizeof buffer);
    if (n <= 0) return false;
    Err_.append(buffer, static_cast<size_t>(n));
    return true;
}

bool Child::WaitForErr(const std::string& Text, int TimeoutSeconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(TimeoutSeconds);
    // The whole of Err_ is searched each time, so Text is found even when split over two reads or
    // read by an earlier call.
    while (Err_.find(Text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !ReadErr(static_cast<int>(left.count()))) return Err_.find(Text) != std::string::npos;
    }
    return true;
}

RunResult Child::Wait(int TimeoutSeconds)
{
    RunResult result;
    const auto deadline = Clock::now() + std::chrono::seconds(TimeoutSeconds < 0 ? 0 : TimeoutSeconds);
    // Standard error is drained meanwhile, so that the child never waits on it.
    for (bool open = true;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (TimeoutSeconds < 0 || left.count() <= 0) {
            // Wait(0) kills and reports TimedOut; Wait(-1) kills too but leaves it false.
            result.TimedOut = TimeoutSeconds >= 0;
            ::kill(Pid_, SIGKILL);
            break;
        }
        // poll skips a descriptor of -1. Without this, standard error at its end would wake every
        // poll and the loop would spin.
        pollfd p[2] = {{Life_, POLLIN, 0}, {open ? ErrRead_ : -1, POLLIN, 0}};
        if (::poll(p, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        // Nothing is ever written to Life_, so an event means its write ends are closed. A
        // descendant that inherited one keeps this waiting too.
        if (p[0].revents) break;
        if (p[1].revents) open = ReadErr(0);
    }
    int status = 0;
    ::waitpid(Pid_, &status, 0);
    // Keeps the destructor from signalling a pid that has been reaped and may belong to another
    // process.
    Ended_ = true;
    // Takes what is still in the pipe. ReadErr(0) also returns true when nothing is there, so the
    // second poll ends the loop if a descendant still holds the pipe open.
    while (ReadErr(0)) {
        pollfd p{ErrRead_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
    }
    result.Exit = ExitOf(status);
    if (OutFd_ >= 0) result.Out = Slurp(OutFd_);
    result.Err = Err_;
    return result;
}

uid_t UnprivilegedUser() { return ::geteuid() == 0 ? Nobody : ::geteuid(); }

bool WaitUntil(const std::function<bool()>& Condition, unsigned long TimeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (int pause = 1; !Condition(); pause = std::min(pause * 2, 20)) {
        // One last check, for a condition that came true during the final pause.
        if (Clock::now() > deadline) return Condition();
        ::poll(nullptr, 0, pause);
    }
    return true;
}

}  // namespace quenrel::test
