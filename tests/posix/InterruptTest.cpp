// quenrel-scan stopped by a signal while its archiver rewrites an archive: the archiver is not
// cut off, its result is logged, nothing more is started, and the run ends with the signal's
// code after the summary, its listing removed. An archiver of the test's own stands beside a
// copy of the program and holds its deletion until the test lets it go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "LogLines.h"
#include "Programs.h"

extern char** environ;

namespace quenrel::test {
namespace {

// Lists two planted entries; a deletion says it started (it opens the FIFO "started" for
// writing, which blocks until the test reads it), waits until the test writes to "release",
// then removes what it was given.
constexpr const char* FakeArchiver = R"(#!/bin/sh
case "$1" in
vb) printf 'lpk.dll\r\nsub\\lpk.dll\r\n' ;;
d)
    echo "$7" >> "$GATE/deletions"
    echo started > "$GATE/started"
    read line < "$GATE/release"
    printf 'Deleting from %s\r\n\r\nDeleting %s\r\n' "$6" "$7"
    ;;
esac
)";

struct Child {
    pid_t Pid = -1;
    int Out = -1;
};

// The scan in a process group of its own, as a terminal's foreground job is.
Child StartScan(const Lines& Argv, const Lines& Environment)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv, envp;
    for (const std::string& a : Argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (const std::string& e : Environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    Child child;
    if (::posix_spawn(&child.Pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) child.Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    child.Out = pipeFds[0];
    return child;
}

std::string ReadAll(int Fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(Fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

class Interrupt : public ::testing::TestWithParam<int> {};

TEST_P(Interrupt, TheRunningArchiverFinishesIsLoggedAndTheScanStops)
{
    const int signal = GetParam();
    Tree tree;
    tree.Folder("bin");
    tree.Folder("gate");
    tree.Folder("tmp", 0700);
    tree.File("scan/x.rar", 100);
    tree.File("next/lpk.dll", 40000);
    ASSERT_EQ(RunProgram({"/bin/cp", QUENREL_SCAN, tree / "bin/quenrel-scan"}).Exit, 0);
    std::ofstream(tree / "bin/rar") << FakeArchiver;
    ASSERT_EQ(::chmod((tree / "bin/rar").c_str(), 0755), 0);
    const std::string gate = tree / "gate";
    ASSERT_EQ(::mkfifo((gate + "/started").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((gate + "/release").c_str(), 0600), 0);

    const std::string root = tree / "scan";
    Child scan = StartScan({tree / "bin/quenrel-scan", root, tree / "next"},
                           {"GATE=" + gate, "TMPDIR=" + (tree / "tmp")});
    ASSERT_GT(scan.Pid, 0);
    // The deletion has started once its archiver has opened "started".
    {
        std::ifstream started(gate + "/started");
        std::string word;
        ASSERT_TRUE(started >> word);
    }
    // Ctrl+C reaches the terminal's whole foreground group; kill, the program alone.
    ASSERT_EQ(::kill(signal == SIGINT ? -scan.Pid : scan.Pid, signal), 0);
    std::ofstream(gate + "/release") << "go\n";
    const Lines log = SplitLines(ReadAll(scan.Out));
    ::close(scan.Out);
    int status = 0;
    ASSERT_EQ(::waitpid(scan.Pid, &status, 0), scan.Pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(log, (Lines{"发现RAR文件:" + root + "/x.rar", "分析" + root + "/x.rar", "发现LPK.DLL文件:lpk.dll",
                          "已清理:lpk.dll", "发现LPK.DLL文件:sub\\lpk.dll", "查杀已中止。", Summary(1)}));
    EXPECT_EQ(ReadFile(gate + "/deletions"), "lpk.dll\n");
    EXPECT_TRUE(PathExists(tree / "next/lpk.dll"));
    EXPECT_EQ(RunProgram({"/bin/ls", "-A", tree / "tmp"}).Out, "");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::Values(SIGINT, SIGTERM));

} // namespace
} // namespace quenrel::test
