#include "posix/PosixRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "posix/Fd.h"
#include "posix/PosixDisk.h"

extern char** environ;

namespace quenrel {

namespace {

std::string FolderOfThisProgram()
{
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", &path[0], path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
    path.resize(static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

bool IsExecutableFile(const std::string& Path)
{
    struct stat st;
    return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(Path.c_str(), X_OK) == 0;
}

// A process group of the child's own: Ctrl+C on a terminal goes to the foreground group and
// must not cut an archiver off in the middle of a rewrite; the scan stops after it instead.
class SpawnAttributes {
public:
    SpawnAttributes()
    {
        ::posix_spawnattr_init(&Attributes_);
        ::posix_spawnattr_setflags(&Attributes_,
                                   POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        ::posix_spawnattr_setpgroup(&Attributes_, 0);
        // Nothing held or ignored here (a folder's removal holds signals; nohup ignores
        // SIGHUP) reaches the child.
        sigset_t none, stops;
        sigemptyset(&none);
        sigemptyset(&stops);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&stops, signal);
        ::posix_spawnattr_setsigmask(&Attributes_, &none);
        ::posix_spawnattr_setsigdefault(&Attributes_, &stops);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&Attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* Get() const { return &Attributes_; }

private:
    posix_spawnattr_t Attributes_;
};

// Owns the spawn's file actions for every way out.
class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&Actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&Actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &Actions_; }

private:
    posix_spawn_file_actions_t Actions_;
};

}  // namespace

PosixRunner::PosixRunner(PosixDisk* Disk) : Disk_(Disk), OwnFolder_(FolderOfThisProgram()) {}

std::string PosixRunner::ProgramPath(const std::string& Program) const
{
    if (!OwnFolder_.empty() && IsExecutableFile(OwnFolder_ + Program)) return OwnFolder_ + Program;
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + Program;
            if (IsExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool PosixRunner::CanPass(const Command& Cmd) const
{
    constexpr size_t longestArgument = 128u << 10;  // Linux's MAX_ARG_STRLEN, its terminator included
    const long limit = ::sysconf(_SC_ARG_MAX);
    size_t room = limit > 0 ? static_cast<size_t>(limit) / 2 : 64u << 10;
    const auto take = [&room](const std::string& Text) {
        const size_t cost = Text.size() + 1 + sizeof(char*);
        if (Text.size() + 1 > longestArgument || cost > room) return false;
        room -= cost;
        return true;
    };
    for (char** variable = environ; variable && *variable; ++variable)
        if (!take(*variable)) return false;
    if (!take(Cmd.Program)) return false;
    for (const std::string& word : Cmd.Words)
        if (!take(word)) return false;
    for (const std::string& name : Cmd.Names)
        if (name.find('\0') != std::string::npos || !take(name)) return false;
    return true;
}

int32_t PosixRunner::Spawn(const Command& Cmd, int Output)
{
    if (!CanPass(Cmd)) return -1;
    std::vector<const std::string*> arguments{&Cmd.Program};
    for (const std::string& word : Cmd.Words) arguments.push_back(&word);
    for (const std::string& name : Cmd.Names) arguments.push_back(&name);
    std::vector<char*> argv;
    for (const std::string* argument : arguments) {
        // A NUL would end the argument early: the child would be given another name.
        if (argument->find('\0') != std::string::npos) return -1;
        argv.push_back(const_cast<char*>(argument->c_str()));
    }
    argv.push_back(nullptr);
    if (Cmd.Program.empty() || Cmd.Program.find('/') != std::string::npos) return -1;

    const std::string program = ProgramPath(Cmd.Program);
    if (program.empty()) return -1;

    FileActions actions;
    if (!Cmd.Folder.empty()) {
        // The archive as the walk has it: a regular file in the folder the walk holds open,
        // never what a link or a FIFO put there would give.
        const int folder = Disk_ ? Disk_->FolderDescriptor(Cmd.Folder) : -1;
        struct stat st;
        if (folder < 0 || Cmd.Names.empty() || ::fstatat(folder, Cmd.Names[0].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            return -1;
        if (::posix_spawn_file_actions_addfchdir_np(actions.Get(), folder) != 0) return -1;
    }
    ::posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (Output >= 0) ::posix_spawn_file_actions_adddup2(actions.Get(), Output, STDOUT_FILENO);
    else ::posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t child = 0;
    SpawnAttributes attributes;
    const int failed = ::posix_spawn(&child, program.c_str(), actions.Get(), attributes.Get(), argv.data(), environ);
    if (failed) return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Ended by a signal: never a success, and told apart from any exit code.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int32_t PosixRunner::Run(const Command& Cmd) { return Spawn(Cmd, -1); }

int32_t PosixRunner::RunToFile(const Command& Cmd, const std::string& OutputFile, uint32_t& OutputError)
{
    // Made whatever the command, so a refused one leaves an empty listing too.
    Fd output(::open(OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!output) {
        OutputError = InOutCode(errno);
        return -1;
    }
    OutputError = 0;
    const int32_t result = Spawn(Cmd, output.Get());
    if (::close(output.Release()) != 0 && errno != EINTR) OutputError = InOutCode(errno);
    return result;
}

}  // namespace quenrel
