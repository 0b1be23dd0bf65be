// quenrel-scan one run at a time: a second run while one is going gives up with exit code 3
// and says why, or with --wait waits until the first has ended; its lock is never reached
// through a link. The first run is held inside its archiver, one of the test's own beside a
// copy of the program, until the test lets it go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "posix/Fd.h"
#include "tests/common/LogLines.h"
#include "tests/posix/Programs.h"

namespace quenrel::test {
namespace {

// Lists one planted entry. A deletion writes $RUN to "deletions"; with $HOLD set it then says
// it started (it opens the FIFO "started" for writing, which blocks until the test reads it)
// and waits until the test writes to "release"; then the real archiver removes what it was given.
constexpr const char* HoldingArchiver = R"(#!/bin/sh
case "$1" in
vb) printf 'lpk.dll\r\n' ;;
d)
    echo "$RUN" >> "$GATE/deletions"
    if [ -n "$HOLD" ]; then
        echo started > "$GATE/started"
        read line < "$GATE/release"
    fi
    shift 5
    exec "$REAL_RAR" d -sm30000 -sl48000 -@ -- "$@"
    ;;
esac
)";

int ExitOf(pid_t Pid)
{
    int status = 0;
    if (::waitpid(Pid, &status, 0) != Pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class RunLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        Work.Folder("bin");
        Work.Folder("gate");
        Work.Folder("tmp", 0700);
        Work.Archive("one/x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
        Work.Archive("two/x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
        ASSERT_EQ(RunProgram({"/bin/cp", QUENREL_SCAN, Program}).Exit, 0);
        std::ofstream(Work / "bin/rar") << HoldingArchiver;
        ASSERT_EQ(::chmod((Work / "bin/rar").c_str(), 0755), 0);
        ASSERT_EQ(::mkfifo((Gate + "/started").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((Gate + "/release").c_str(), 0600), 0);
    }
    // The variables of a run called Run; Holding, its archiver waits for the test.
    Lines Environment(const std::string& Run, bool Holding = false) const
    {
        Lines environment = {"GATE=" + Gate, "RUN=" + Run, "TMPDIR=" + (Work / "tmp"), "QUENREL_SCAN_LOCK=" + Lock,
                             std::string("REAL_RAR=") + RAR_BINARY};
        if (Holding) environment.push_back("HOLD=1");
        return environment;
    }
    // Returns once the holding run's archiver has started.
    void WaitUntilStarted() const
    {
        std::ifstream started(Gate + "/started");
        std::string word;
        ASSERT_TRUE(started >> word);
    }
    void Release() const { std::ofstream(Gate + "/release") << "go\n"; }

    Tree Work;
    const std::string Program = Work / "bin/quenrel-scan";
    const std::string Gate = Work / "gate";
    const std::string Lock = Work / "quenrel-scan.lock";
};

TEST_F(RunLock, ASecondRunGivesUpOrWaitsUntilTheFirstHasEnded)
{
    Started first = StartProgram({Program, Work / "one"}, Environment("first", true));
    ASSERT_GT(first.Pid, 0);
    WaitUntilStarted();

    RunOptions options;
    options.Environment = Environment("second");
    const RunResult second = RunProgram({Program, Work / "two"}, options);
    EXPECT_EQ(second.Exit, 3);
    EXPECT_EQ(second.Out, "");
    EXPECT_EQ(second.Err,
              "quenrel-scan: 另一次查杀正在进行（锁文件 " + Lock + "），本次未查杀；加 --wait 可等它结束再查杀\n");

    Started third = StartProgram({Program, "--wait", Work / "two"}, Environment("third"), true);
    ASSERT_GT(third.Pid, 0);
    EXPECT_EQ(ReadLine(third.Err), "quenrel-scan: 另一次查杀正在进行（锁文件 " + Lock + "），等它结束后开始\n");
    Release();
    const Lines firstLog = LogLines(ReadToEnd(first.Out));
    EXPECT_EQ(ExitOf(first.Pid), 1);
    const Lines thirdLog = LogLines(ReadToEnd(third.Out));
    EXPECT_EQ(ExitOf(third.Pid), 1);
    EXPECT_EQ(ReadToEnd(third.Err), "");

    const std::string one = Work / "one/x.rar", two = Work / "two/x.rar";
    EXPECT_EQ(firstLog,
              (Lines{"发现RAR文件:" + one, "分析" + one, "发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll", Summary(1)}));
    EXPECT_EQ(thirdLog,
              (Lines{"发现RAR文件:" + two, "分析" + two, "发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll", Summary(1)}));
    // The second run touched nothing; the third deleted only once the first had.
    EXPECT_EQ(ReadFile(Work / "gate/deletions"), "first\nthird\n");
    EXPECT_EQ(ModeOf(Lock), 0644u);
}

// Stopped while it waits, a run ends at once with the signal's code: nothing was started.
TEST_F(RunLock, ARunStoppedWhileItWaitsEndsWithTheSignalsCode)
{
    const Fd held(::open(Lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(held);
    ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
    Started waiting = StartProgram({Program, "--wait", Work / "two"}, Environment("waiting"), true);
    ASSERT_GT(waiting.Pid, 0);
    EXPECT_EQ(ReadLine(waiting.Err), "quenrel-scan: 另一次查杀正在进行（锁文件 " + Lock + "），等它结束后开始\n");
    ASSERT_EQ(::kill(waiting.Pid, SIGTERM), 0);
    EXPECT_EQ(ReadToEnd(waiting.Out), "");
    EXPECT_EQ(ExitOf(waiting.Pid), 128 + SIGTERM);
    EXPECT_EQ(ReadToEnd(waiting.Err), "quenrel-scan: 等待另一次查杀时被中止，未查杀\n");
    EXPECT_FALSE(PathExists(Work / "gate/deletions"));
    EXPECT_EQ(RunProgram({"/bin/ls", "-A", Work / "tmp"}).Out, "");
}

// A lock that is not a regular file of the user's or of root's is not used: a link put at its
// name is not followed, nor is a FIFO opened to block the run; a file of another user's, whose
// holder could keep every run off, is refused. Nothing is scanned; what a link leads to keeps
// its bytes and its mode.
TEST_F(RunLock, ALockThatIsNotThisUsersRegularFileIsRefused)
{
    struct Case {
        const char* What;
        std::function<void()> Make;
        std::string Why;
    };
    const std::string target = Work / "target.txt";
    std::ofstream(target) << "keep\n";
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const std::vector<Case> cases = {
        {"a link to a file", [&] { ASSERT_EQ(::symlink(target.c_str(), Lock.c_str()), 0); }, "是符号链接"},
        {"a dangling link", [&] { ASSERT_EQ(::symlink((Work / "nowhere").c_str(), Lock.c_str()), 0); }, "是符号链接"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(Lock.c_str(), 0666), 0); }, "不是普通文件"},
        {"another user's file",
         [&] {
             std::ofstream(Lock) << "";
             ASSERT_EQ(::chown(Lock.c_str(), 12345, 12345), 0);
         },
         "属于别的用户"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (std::string(c.What) == "another user's file" && ::geteuid() != 0) continue;  // no other user to give it
        ::unlink(Lock.c_str());
        c.Make();
        RunOptions options;
        options.Environment = Environment("refused");
        options.TimeoutSeconds = 60;
        const RunResult result = RunProgram({Program, Work / "two"}, options);
        EXPECT_FALSE(result.TimedOut);
        EXPECT_EQ(result.Exit, 3);
        EXPECT_EQ(result.Out, "");
        EXPECT_EQ(result.Err, "quenrel-scan: 无法使用锁文件 " + Lock + "：" + c.Why + "，未查杀\n");
        EXPECT_EQ(ReadFile(target), "keep\n");
        EXPECT_EQ(ModeOf(target), 0600u);
    }
    EXPECT_FALSE(PathExists(Work / "nowhere"));
    EXPECT_FALSE(PathExists(Work / "gate/deletions"));
}

// Without a lock named for it, a user's run locks a file in the user's runtime folder.
TEST_F(RunLock, AUsersRunLocksAFileInItsRuntimeFolder)
{
    if (!CanRunUnprivileged()) GTEST_SKIP() << "running as root, and no other user to run the scan as";
    Work.Folder("runtime", 0700);
    Work.GiveAway();
    const std::string lock = Work / "runtime/quenrel-scan.lock";
    RunOptions options;
    options.AsUnprivileged = true;
    // An empty name stands for none: it replaces the test's own.
    options.Environment = {"GATE=" + Gate,
                           "RUN=user",
                           "TMPDIR=" + (Work / "tmp"),
                           "QUENREL_SCAN_LOCK=",
                           std::string("REAL_RAR=") + RAR_BINARY,
                           "XDG_RUNTIME_DIR=" + (Work / "runtime")};
    options.Cwd = Work.Path();
    EXPECT_EQ(RunProgram({Program, Work / "one"}, options).Exit, 1);
    EXPECT_EQ(ModeOf(lock), 0644u);

    const Fd held(::open(lock.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(held);
    ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
    const RunResult refused = RunProgram({Program, Work / "two"}, options);
    EXPECT_EQ(refused.Exit, 3);
    EXPECT_EQ(refused.Err,
              "quenrel-scan: 另一次查杀正在进行（锁文件 " + lock + "），本次未查杀；加 --wait 可等它结束再查杀\n");
    EXPECT_EQ(ArchiveNames(Work / "two/x.rar").size(), 2u);
}

}  // namespace
}  // namespace quenrel::test
