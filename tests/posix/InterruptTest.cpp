// quenrel-scan stopped by a signal while its archiver rewrites an archive: the archiver is not
// cut off, its result is logged, nothing more is started, and the run ends with the signal's
// code after the summary, its listing removed. An archiver of the test's own stands beside a
// copy of the program and holds its deletion until the test lets it go.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "tests/common/LogLines.h"
#include "tests/posix/Programs.h"

namespace quenrel::test {
namespace {

// Lists two planted entries; a deletion says it started (it opens the FIFO "started" for
// writing, which blocks until the test reads it), waits until the test writes to "release",
// then has the real archiver remove what it was given.
constexpr const char* FakeArchiver = R"(#!/bin/sh
case "$1" in
vb) printf 'lpk.dll\r\nsub\\lpk.dll\r\n' ;;
d)
    shift 5
    echo "$*" >> "$GATE/deletions"
    echo started > "$GATE/started"
    read line < "$GATE/release"
    exec "$REAL_RAR" d -sm30000 -sl48000 -@ -- "$@"
    ;;
esac
)";

// The signal, and whether archives are listed by the archiver (one deletion an entry) or read
// in process (one deletion an archive).
class Interrupt : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(Interrupt, TheRunningArchiverFinishesIsLoggedAndTheScanStops)
{
    const int signal = std::get<0>(GetParam());
    const bool archiverListing = std::get<1>(GetParam());
    Tree tree;
    tree.Folder("bin");
    tree.Folder("gate");
    tree.Folder("tmp", 0700);
    tree.Archive("scan/x.rar", {{"lpk.dll", 40000}, {"sub/lpk.dll", 40000}, {"readme.txt", 10}});
    tree.File("next/lpk.dll", 40000);
    ASSERT_EQ(RunProgram({"/bin/cp", QUENREL_SCAN, tree / "bin/quenrel-scan"}).Exit, 0);
    std::ofstream(tree / "bin/rar") << FakeArchiver;
    ASSERT_EQ(::chmod((tree / "bin/rar").c_str(), 0755), 0);
    const std::string gate = tree / "gate";
    ASSERT_EQ(::mkfifo((gate + "/started").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((gate + "/release").c_str(), 0600), 0);

    const std::string root = tree / "scan";
    Lines command{tree / "bin/quenrel-scan", root, tree / "next"};
    if (archiverListing) command.insert(command.begin() + 1, "--archiver-listing");
    Started scan =
        StartProgram(command, {"GATE=" + gate, "TMPDIR=" + (tree / "tmp"), std::string("REAL_RAR=") + RAR_BINARY});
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
    const Lines log = LogLines(ReadToEnd(scan.Out));
    int status = 0;
    ASSERT_EQ(::waitpid(scan.Pid, &status, 0), scan.Pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    const Lines head{"发现RAR文件:" + root + "/x.rar", "分析" + root + "/x.rar", "发现LPK.DLL文件:lpk.dll",
                     "已清理:lpk.dll", "发现LPK.DLL文件:sub\\lpk.dll"};
    Lines expected = head;
    if (archiverListing) {
        expected.insert(expected.end(), {"查杀已中止。", Summary(1)});
        EXPECT_EQ(ReadFile(gate + "/deletions"), "./x.rar lpk.dll\n");
        EXPECT_EQ(ArchiveNames(root + "/x.rar"), (Lines{"sub\\lpk.dll", "readme.txt"}));
    } else {
        expected.insert(expected.end(), {"已清理:sub\\lpk.dll", "查杀已中止。", Summary(2)});
        EXPECT_EQ(ReadFile(gate + "/deletions"), "./x.rar lpk.dll sub\\lpk.dll\n");
        EXPECT_EQ(ArchiveNames(root + "/x.rar"), Lines{"readme.txt"});
    }
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(PathExists(tree / "next/lpk.dll"));
    EXPECT_EQ(RunProgram({"/bin/ls", "-A", tree / "tmp"}).Out, "");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::Combine(::testing::Values(SIGINT, SIGTERM), ::testing::Bool()));

// Two scans at once over the same archives, as two cron jobs or two PCs at logon on one share:
// each copy is removed once and logged once, by whichever scan removed it, and every archive
// is left whole with its other entry.
TEST(TwoScans, EachCopyIsRemovedAndLoggedOnceAndEveryArchiveStaysWhole)
{
    constexpr int archives = 300;
    Tree tree;
    tree.Archive("one.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
    tree.Folder("tmp", 0700);
    const std::string one = ReadFile(tree / "one.rar");
    Lines paths;
    for (int i = 0; i < archives; ++i) {
        const std::string folder = "share/d" + std::to_string(i % 10);
        tree.Folder(folder);
        paths.push_back(tree / (folder + "/a" + std::to_string(i) + ".rar"));
        std::ofstream(paths.back(), std::ios::binary) << one;
    }
    const Lines scan = {QUENREL_SCAN, tree / "share"};
    // A lock of its own each, as two servers have.
    const Lines environment = {"TMPDIR=" + (tree / "tmp"), "QUENREL_SCAN_LOCK=" + (tree / "first.lock")},
                otherEnvironment = {"TMPDIR=" + (tree / "tmp"), "QUENREL_SCAN_LOCK=" + (tree / "second.lock")};
    Started first = StartProgram(scan, environment), second = StartProgram(scan, otherEnvironment);
    ASSERT_GT(first.Pid, 0);
    ASSERT_GT(second.Pid, 0);
    // Read both as they go: a full pipe would hold either one up.
    std::string secondOut;
    std::thread reader([&] { secondOut = ReadToEnd(second.Out); });
    const std::string firstOut = ReadToEnd(first.Out);
    reader.join();
    int status = 0;
    ASSERT_EQ(::waitpid(first.Pid, &status, 0), first.Pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 2) << status;
    ASSERT_EQ(::waitpid(second.Pid, &status, 0), second.Pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 2) << status;

    const Lines firstLog = LogLines(firstOut), secondLog = LogLines(secondOut);
    EXPECT_EQ(LinesStartingWith(firstLog, "已清理:") + LinesStartingWith(secondLog, "已清理:"), size_t{archives});
    EXPECT_EQ(firstLog.back(), Summary(static_cast<int>(LinesStartingWith(firstLog, "已清理:"))));
    EXPECT_EQ(secondLog.back(), Summary(static_cast<int>(LinesStartingWith(secondLog, "已清理:"))));
    for (const std::string& path : paths) EXPECT_EQ(ArchiveNames(path), Lines{"readme.txt"}) << path;
    EXPECT_EQ(RunProgram({"/bin/ls", "-A", tree / "tmp"}).Out, "");
}

}  // namespace
}  // namespace quenrel::test
