// quenrel-scan end to end: the program itself on real trees, with the stand-in archiver built
// beside it, its children and its private listing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

#include "tests/common/ExitCodeCases.h"
#include "tests/common/JsonCheck.h"
#include "tests/common/LogLines.h"
#include "tests/posix/Programs.h"
#include "tests/common/SizeWindowCases.h"

namespace quenrel::test {
namespace {

using Entries = std::vector<std::pair<std::string, uint64_t>>;

// A scan with the tree as the current folder, its listing in the tree's tmp folder, as a user
// whom permissions stop.
RunResult ScanIn(const test::Tree& Tree, const Lines& Args, RunOptions Options = {})
{
    Tree.Folder("tmp", 0700);
    Tree.GiveAway();
    Lines argv{QUENREL_SCAN};
    argv.insert(argv.end(), Args.begin(), Args.end());
    Options.Cwd = Tree.Path();
    const bool ownTemporaryFolder = std::none_of(Options.Environment.begin(), Options.Environment.end(),
                                                 [](const std::string& v) { return v.rfind("TMPDIR=", 0) == 0; });
    if (ownTemporaryFolder) Options.Environment.push_back("TMPDIR=" + (Tree / "tmp"));
    Options.AsUnprivileged = true;
    RunResult result = RunProgram(argv, Options);
    EXPECT_FALSE(result.TimedOut) << "the scan did not end";
    // The listing was the run's own, and is gone now that it has ended.
    EXPECT_EQ(RunProgram({"/bin/ls", "-A", Tree / "tmp"}).Out, "");
    return result;
}

class QuenrelScan : public ::testing::Test {
protected:
    RunResult Scan(const Lines& Args, const RunOptions& Options = {})
    {
        RunResult result = ScanIn(Tree, Args, Options);
        Log = LogLines(result.Out);
        return result;
    }

    test::Tree Tree;
    std::string Root = Tree / "scan";
    Lines Log;
};

TEST_F(QuenrelScan, ExitCodesAndLines)
{
    for (const ExitCase& c : ExitCodeCases())
        for (const bool inProcess : {true, false}) {
            if (!RunsOn(c, false)) continue;
            SCOPED_TRACE(std::string(c.What) + (inProcess ? " (read in process)" : " (the archiver's listing)"));
            test::Tree tree;
            tree.Folder("scan");
            for (const ExitCaseFile& file : c.Files) tree.File("scan/" + file.Path, file.Size);
            for (const ExitCaseArchive& archive : c.Archives) tree.Archive("scan/" + archive.Path, archive.Entries);
            for (const std::string& path : c.Truncated)
                ASSERT_EQ(::truncate((tree / "scan/" + path).c_str(), 30000), 0);
            for (const std::string& path : c.Unreadable) ASSERT_EQ(::chmod((tree / "scan/" + path).c_str(), 0), 0);
            const std::string root = tree / "scan";
            Lines args;
            if (!inProcess) args.push_back("--archiver-listing");
            for (const std::string& arg : c.Args) args.push_back(Replace(arg, "{R}", root));
            const RunResult result = ScanIn(tree, args);
            EXPECT_EQ(result.Exit, c.Exit);
            ExpectLogLines(LogLines(result.Out), ExpectedLines(c, inProcess, root));
            EXPECT_EQ(!result.Err.empty(), !c.Err.empty()) << result.Err;
        }
}

TEST_F(QuenrelScan, HelpNamesTheExitCodes)
{
    const RunResult result = Scan({"--help"});
    EXPECT_EQ(result.Exit, 0);
    EXPECT_NE(result.Out.find("退出码"), std::string::npos);
    EXPECT_NE(result.Out.find("--report"), std::string::npos);
}

TEST_F(QuenrelScan, VersionNamesTheProgramTheVersionAndTheBuild)
{
    const RunResult result = RunProgram({QUENREL_SCAN, "--version"});
    EXPECT_EQ(result.Exit, 0);
    EXPECT_TRUE(test::IsVersionLine(result.Out, "quenrel-scan", QUENREL_TEST_VERSION, "\n")) << result.Out;
    EXPECT_EQ(result.Err, "");
}

// The log file gets standard output's lines, byte for byte, quiet or not: made 0600 by the
// first run, appended to by the next.
TEST_F(QuenrelScan, TheLogFileHoldsStandardOutputsLinesAndIsAppendedTo)
{
    Tree.File("scan/lpk.dll", 40000);
    Tree.Archive("scan/clean.rar", {{"readme.txt", 10}});
    Tree.Archive("scan/d/x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
    Tree.Folder("logs");
    const std::string log = Tree / "logs/q.log";
    const RunResult quiet = Scan({"--quiet", "--log", log, Root});
    EXPECT_EQ(quiet.Exit, 1);
    EXPECT_EQ(Sorted(Log),
              Sorted({"发现lpk.dll:" + Root + "/lpk.dll", "删除：" + Root + "/lpk.dll",
                      "发现RAR文件:" + Root + "/d/x.rar", "发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll", Summary(2)}));
    EXPECT_EQ(ReadFile(log), quiet.Out);
    EXPECT_EQ(ModeOf(log), 0600u);

    Tree.File("scan/lpk.dll", 40000);
    const RunResult full = Scan({"--log=" + log, Root});
    EXPECT_EQ(full.Exit, 1);
    EXPECT_EQ(LinesStartingWith(Log, "分析"), 2u);
    EXPECT_EQ(ReadFile(log), quiet.Out + full.Out);
    EXPECT_EQ(ModeOf(log), 0600u);
}

// A name a user of the share could have put where root's log goes is not written through: a
// link, a FIFO, a file with another name, another user's file, a folder. The run, as the test's
// own user (root, as from cron), ends before the scan, and what the name leads to keeps its
// bytes and its mode.
TEST_F(QuenrelScan, ALogFileThatCouldLeadElsewhereIsRefused)
{
    struct Case {
        const char* What;
        std::function<void(const std::string& Log)> Make;
        std::string Why;
    };
    const std::string target = Tree / "target.txt";
    const std::vector<Case> cases = {
        {"a link to a file", [&](const std::string& Log) { ASSERT_EQ(::symlink(target.c_str(), Log.c_str()), 0); },
         "是符号链接"},
        {"a dangling link",
         [&](const std::string& Log) { ASSERT_EQ(::symlink((Tree / "nowhere").c_str(), Log.c_str()), 0); },
         "是符号链接"},
        {"a FIFO", [](const std::string& Log) { ASSERT_EQ(::mkfifo(Log.c_str(), 0666), 0); }, "不是普通文件"},
        {"a folder", [](const std::string& Log) { ASSERT_EQ(::mkdir(Log.c_str(), 0777), 0); }, "不是普通文件"},
        {"a hard link", [&](const std::string& Log) { ASSERT_EQ(::link(target.c_str(), Log.c_str()), 0); },
         "另有别的名字（硬链接）"},
        {"another user's file",
         [](const std::string& Log) {
             std::ofstream(Log) << "theirs\n";
             ASSERT_EQ(::chown(Log.c_str(), 12345, 12345), 0);
         },
         "属于别的用户"},
    };
    Tree.File("scan/lpk.dll", 40000);
    Tree.Folder("logs");
    Tree.Folder("tmp", 0700);
    std::ofstream(target) << "keep\n";
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (std::string(c.What) == "another user's file" && ::geteuid() != 0) continue;  // no other user to give it
        const std::string log = Tree / ("logs/" + std::to_string(&c - cases.data()) + ".log");
        c.Make(log);
        RunOptions options;
        options.Cwd = Tree.Path();
        options.Environment = {"TMPDIR=" + (Tree / "tmp")};
        options.TimeoutSeconds = 60;
        const RunResult result = RunProgram({QUENREL_SCAN, "--log", log, Root}, options);
        EXPECT_FALSE(result.TimedOut);
        EXPECT_EQ(result.Exit, 3);
        EXPECT_EQ(result.Out, "");
        EXPECT_EQ(result.Err, "quenrel-scan: 无法打开日志文件 " + log + "：" + c.Why + "\n");
        EXPECT_TRUE(PathExists(Root + "/lpk.dll"));
        EXPECT_EQ(ReadFile(target), "keep\n");
        EXPECT_EQ(ModeOf(target), 0644u);
    }
    EXPECT_FALSE(PathExists(Tree / "nowhere"));
}

TEST_F(QuenrelScan, NoPlaceForTheListingEndsBeforeAnyScan)
{
    Tree.File("scan/lpk.dll", 40000);
    RunOptions options;
    options.Environment.push_back("TMPDIR=" + (Tree / "no-such-folder"));
    const RunResult result = Scan({Root}, options);
    EXPECT_EQ(result.Exit, 3);
    EXPECT_NE(result.Err, "");
    EXPECT_TRUE(PathExists(Root + "/lpk.dll"));
}

// Without the archiver no archive could be read: the run ends before it walks anything, and
// says which program it looked for where.
TEST_F(QuenrelScan, NoArchiverEndsBeforeAnyScan)
{
    Tree.File("scan/lpk.dll", 40000);
    Tree.Folder("alone");
    ASSERT_EQ(RunProgram({"/bin/cp", QUENREL_SCAN, Tree / "alone/quenrel-scan"}).Exit, 0);
    RunOptions options;
    options.Environment.push_back("PATH=/nonexistent:.:");
    options.Cwd = Tree / "alone";
    const RunResult result = RunProgram({Tree / "alone/quenrel-scan", Root}, options);
    EXPECT_EQ(result.Exit, 3);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err.rfind("quenrel-scan: 找不到压缩程序 rar（找过 " + (Tree / "alone/"), 0), 0u) << result.Err;
    EXPECT_TRUE(PathExists(Root + "/lpk.dll"));
}

// A copy in another user's folder cannot be removed by the user scanning: found, left, and
// why; an archive another program keeps is left and says so. Both need attention: exit 4.
TEST_F(QuenrelScan, WhatCannotBeDoneSaysWhyAndNeedsAttention)
{
    if (!CanRunUnprivileged()) GTEST_SKIP() << "running as root, and no other user to run the scan as";
    Tree.File("scan/lpk.dll", 40000);
    Tree.Archive("scan/x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
    Tree.Folder("tmp", 0700);
    Tree.GiveAway();
    // The folder and its copy stay root's: the scan, as another user, may read but not remove.
    Tree.File("scan/roots/lpk.dll", 40000);
    const int held = ::open((Root + "/x.rar").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
    RunOptions options;
    options.Cwd = Tree.Path();
    options.AsUnprivileged = true;
    options.Environment = {"TMPDIR=" + (Tree / "tmp"), "QUENREL_RAR_LOCK_WAIT_MS=0"};
    const RunResult result = RunProgram({QUENREL_SCAN, Root}, options);
    ::close(held);
    EXPECT_EQ(result.Exit, 4);
    std::string tally;
    const Lines log = LogLines(result.Out, &tally);
    EXPECT_EQ(Sorted(log),
              Sorted({"发现lpk.dll:" + Root + "/lpk.dll", "删除：" + Root + "/lpk.dll",
                      "发现lpk.dll:" + Root + "/roots/lpk.dll", "未能删除（拒绝访问）：" + Root + "/roots/lpk.dll",
                      "发现RAR文件:" + Root + "/x.rar", "分析" + Root + "/x.rar", "发现LPK.DLL文件:lpk.dll",
                      "未清理（压缩包正被别的程序占用）:lpk.dll", Summary(1)}));
    EXPECT_EQ(tally, "统计：检查文件3个、压缩包1个，发现lpk.dll 3个，删除1个，留下2个，未能查看或处理2处。");
    EXPECT_TRUE(PathExists(Root + "/roots/lpk.dll"));
    EXPECT_EQ(Sorted(ArchiveNames(Root + "/x.rar")), Sorted({"lpk.dll", "readme.txt"}));
}

TEST_F(QuenrelScan, EverySizeOfTheWindowLooseAndArchived)
{
    size_t deleted = 0, cleaned = 0;
    for (const SizeCase& c : SizeWindowCases()) {
        const std::string size = std::to_string(c.Size);
        Tree.File("scan/s" + size + "/lpk.dll", c.Size);
        deleted += c.Deleted;
        if (!Archivable(c)) continue;
        Tree.Archive("scan/a" + size + ".rar", {{"lpk.dll", c.Size}, {"readme.txt", 10}});
        cleaned += c.Deleted;
    }
    EXPECT_EQ(Scan({Root}).Exit, 2);
    EXPECT_EQ(LinesStartingWith(Log, "删除："), deleted);
    EXPECT_EQ(LinesStartingWith(Log, "已清理:"), cleaned);
    EXPECT_EQ(Log.back(), Summary(static_cast<int>(deleted + cleaned)));
    for (const SizeCase& c : SizeWindowCases()) {
        const std::string size = std::to_string(c.Size);
        EXPECT_EQ(PathExists(Root + "/s" + size + "/lpk.dll"), !c.Deleted) << size;
        if (!Archivable(c)) continue;
        const Lines left = ArchiveNames(Root + "/a" + size + ".rar");
        EXPECT_EQ(std::count(left.begin(), left.end(), "lpk.dll"), c.Deleted ? 0 : 1) << size;
        EXPECT_EQ(std::count(left.begin(), left.end(), "readme.txt"), 1) << size;
    }
}

// The user the scan runs as owns the copies and their folders, which are read-only to them:
// the copy inside the size window is removed and its folder given its mode back; the one
// outside is left as it was, its folder untouched.
TEST_F(QuenrelScan, ReadOnlyCopiesInReadOnlyFolders)
{
    if (!CanRunUnprivileged()) GTEST_SKIP() << "running as root, and no other user to run the scan as";
    Tree.File("scan/ro/lpk.dll", 40000, 0444);
    Tree.File("scan/ro/big/lpk.dll", 50000, 0444);
    Tree.Folder("scan/ro/big", 0555);
    Tree.Folder("scan/ro", 0555);
    EXPECT_EQ(Scan({Root}).Exit, 2);
    EXPECT_EQ(Sorted(Log), Sorted({"发现lpk.dll:" + Root + "/ro/lpk.dll", "删除：" + Root + "/ro/lpk.dll",
                                   "发现lpk.dll:" + Root + "/ro/big/lpk.dll", Summary(1)}));
    EXPECT_FALSE(PathExists(Root + "/ro/lpk.dll"));
    EXPECT_EQ(ModeOf(Root + "/ro"), 0555u);
    EXPECT_EQ(ModeOf(Root + "/ro/big/lpk.dll"), 0444u);
    EXPECT_EQ(ModeOf(Root + "/ro/big"), 0555u);
}

// Nothing on disk changes in a report: not a byte, not a mode, not an archive.
TEST_F(QuenrelScan, AReportChangesNothing)
{
    if (!CanRunUnprivileged()) GTEST_SKIP() << "running as root, and no other user to run the scan as";
    Tree.File("scan/ro/lpk.dll", 40000, 0444);
    Tree.File("scan/ro/big/lpk.dll", 50000, 0400);
    Tree.Archive("scan/x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
    Tree.Folder("scan/ro", 0555);
    const Lines files = {Root + "/ro/lpk.dll", Root + "/ro/big/lpk.dll", Root + "/x.rar", Root + "/ro"};
    std::vector<std::pair<std::string, unsigned>> before;
    for (const std::string& f : files) before.push_back({ReadFile(f), ModeOf(f)});
    EXPECT_EQ(Scan({"--report", Root}).Exit, 2);
    EXPECT_EQ(LinesStartingWith(Log, "未删除（仅报告）："), 1u);
    EXPECT_EQ(LinesStartingWith(Log, "未清理（仅报告）:"), 1u);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(ReadFile(files[i]), before[i].first) << files[i];
        EXPECT_EQ(ModeOf(files[i]), before[i].second) << files[i];
    }
}

TEST_F(QuenrelScan, ALinkLoopEndsAndEachCopyIsDeletedAndReportedOnce)
{
    Tree.File("scan/lpk.dll", 40000);
    Tree.File("scan/a/b.dll", 1);
    Tree.Archive("scan/arc.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
    ASSERT_EQ(::symlink("..", (Root + "/a/loop").c_str()), 0);
    EXPECT_EQ(Scan({Root}).Exit, 1);
    EXPECT_EQ(LinesStartingWith(Log, "发现lpk.dll:"), 1u);
    EXPECT_EQ(LinesStartingWith(Log, "删除："), 1u);
    EXPECT_EQ(LinesStartingWith(Log, "发现LPK.DLL文件:"), 1u);
    EXPECT_EQ(LinesStartingWith(Log, "已清理:"), 1u);
    EXPECT_EQ(LinesStartingWith(Log, "分析"), 1u);  // the loop leads back to a folder already walked
    EXPECT_EQ(Log.back(), Summary(2));
    EXPECT_FALSE(PathExists(Root + "/lpk.dll"));
    EXPECT_EQ(ArchiveNames(Root + "/arc.rar"), Lines{"readme.txt"});
}

void MakeSocket(const std::string& Path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    Path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << Path;
    ::close(fd);
}

// A FIFO opened for reading blocks until a writer comes: none is opened, by the scan or the archiver.
TEST_F(QuenrelScan, FifosSocketsAndLinksToThemAreNeverOpened)
{
    Tree.Folder("scan/odd");
    ASSERT_EQ(::mkfifo((Root + "/odd/lpk.dll").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((Root + "/odd/x.rar").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("x.rar", (Root + "/odd/link.rar").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (Root + "/odd/dangling.rar").c_str()), 0);
    MakeSocket(Root + "/odd/s.rar");
    Tree.File("scan/real/lpk.dll", 40000);
    RunOptions options;
    options.TimeoutSeconds = 60;
    EXPECT_EQ(Scan({Root}, options).Exit, 1);
    EXPECT_EQ(Sorted(Log), Sorted({"发现lpk.dll:" + Root + "/real/lpk.dll", "删除：" + Root + "/real/lpk.dll",
                                   "链接（未跟随）：" + Root + "/odd/link.rar",
                                   "链接（未跟随）：" + Root + "/odd/dangling.rar", Summary(1)}));
    EXPECT_TRUE(PathExists(Root + "/odd/lpk.dll"));
}

// Links below the folders given are not entered; with --follow-links they are, once a scan,
// and what is found through them is reported and left: a link may lead into a folder of
// someone else's. A folder given as a link is what its giver meant, and is cleaned.
TEST_F(QuenrelScan, LinkedFoldersAreEnteredOnlyToLook)
{
    Tree.File("other/lpk.dll", 40000);
    Tree.Archive("other/x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
    Tree.Folder("scan");
    ASSERT_EQ(::symlink((Tree / "other").c_str(), (Root + "/to-other").c_str()), 0);
    const std::string other = Root + "/to-other";
    EXPECT_EQ(Scan({Root}).Exit, 0);
    EXPECT_EQ(Log, Lines{Summary(0)});

    EXPECT_EQ(Scan({"--follow-links", Root}).Exit, 2);
    EXPECT_EQ(Sorted(Log), Sorted({"发现lpk.dll:" + other + "/lpk.dll", "未删除（经由链接）：" + other + "/lpk.dll",
                                   "发现RAR文件:" + other + "/x.rar", "分析" + other + "/x.rar",
                                   "发现LPK.DLL文件:lpk.dll", "未清理（经由链接）:lpk.dll", Summary(0)}));
    EXPECT_TRUE(PathExists(Tree / "other/lpk.dll"));
    EXPECT_EQ(Sorted(ArchiveNames(Tree / "other/x.rar")), Sorted({"lpk.dll", "readme.txt"}));

    EXPECT_EQ(Scan({other}).Exit, 1);
    EXPECT_FALSE(PathExists(Tree / "other/lpk.dll"));
    EXPECT_EQ(ArchiveNames(Tree / "other/x.rar"), Lines{"readme.txt"});
}

// Deeper than the folders a scan keeps open: every level's copy is found and removed, the
// folders the walk had to give up are reopened as the same folders.
TEST_F(QuenrelScan, EveryLevelOfATreeDeeperThanTheFoldersKeptOpen)
{
    constexpr int depth = 120;
    std::string relative = "scan";
    for (int i = 0; i < depth; ++i) {
        relative += "/d";
        Tree.File(relative + "/lpk.dll", 40000);
        Tree.File(relative + "/sibling/lpk.dll", 40000);
    }
    const RunResult result = Scan({Root});
    EXPECT_EQ(result.Exit, 1);
    EXPECT_EQ(LinesStartingWith(Log, "删除："), 2u * depth);
    EXPECT_EQ(Log.back(), Summary(2 * depth));
}

// A link named like a copy is named in the log and left, whatever it leads to, with
// --follow-links too; what it leads to keeps its mode and its bytes.
TEST_F(QuenrelScan, ALinkToAFileIsReportedAndLeft)
{
    Tree.File("elsewhere/real.bin", 40000, 0444);
    Tree.Folder("scan/l");
    ASSERT_EQ(::symlink((Tree / "elsewhere/real.bin").c_str(), (Root + "/l/lpk.dll").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (Root + "/LPK.DLL").c_str()), 0);
    for (const Lines& extra : {Lines{}, Lines{"--follow-links"}}) {
        Lines arguments = extra;
        arguments.push_back(Root);
        EXPECT_EQ(Scan(arguments).Exit, 2);
        EXPECT_EQ(Sorted(Log), Sorted({"链接（未跟随）：" + Root + "/l/lpk.dll", "链接（未跟随）：" + Root + "/LPK.DLL",
                                       Summary(0)}));
        EXPECT_TRUE(PathExists(Root + "/l/lpk.dll"));
        EXPECT_TRUE(PathExists(Root + "/LPK.DLL"));
        EXPECT_EQ(ModeOf(Tree / "elsewhere/real.bin"), 0444u);
        EXPECT_EQ(ReadFile(Tree / "elsewhere/real.bin").size(), 40000u);
    }
}

// Names are bytes on a server: GBK bytes are passed as they are, beside UTF-8, and shown as
// the codes of bytes that are not UTF-8.
TEST_F(QuenrelScan, NamesInGbkBytesAndInUtf8)
{
    const std::string gbk = "\xb2\xa1\xb6\xbe", gbkArchive = "\xd1\xf9\xb1\xbe.rar";  // 病毒, 样本.rar
    Tree.File("scan/" + gbk + "/lpk.dll", 40000);
    Tree.Archive("scan/" + gbk + "/" + gbkArchive, {{"lpk.dll", 40000}, {"r.txt", 1}});
    Tree.File("scan/病毒/lpk.dll", 40000);
    Tree.Archive("scan/病毒/样本.rar", {{"目录/lpk.dll", 40000}, {"r.txt", 1}});
    EXPECT_EQ(Scan({Root}).Exit, 1);
    const std::string a = Root + "/<B2><A1><B6><BE>", b = Root + "/病毒", shownArchive = "<D1><F9><B1><BE>.rar";
    const Lines half1 = {
        "发现lpk.dll:" + a + "/lpk.dll", "删除：" + a + "/lpk.dll", "发现RAR文件:" + a + "/" + shownArchive,
        "分析" + a + "/" + shownArchive, "发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll"};
    const Lines half2 = {"发现lpk.dll:" + b + "/lpk.dll",  "删除：" + b + "/lpk.dll",
                         "发现RAR文件:" + b + "/样本.rar", "分析" + b + "/样本.rar",
                         "发现LPK.DLL文件:目录\\lpk.dll",  "已清理:目录\\lpk.dll"};
    Lines expected = half1;
    expected.insert(expected.end(), half2.begin(), half2.end());
    expected.push_back(Summary(4));
    EXPECT_EQ(Sorted(Log), Sorted(expected));
    EXPECT_EQ(ArchiveNames(Root + "/" + gbk + "/" + gbkArchive), Lines{"r.txt"});
    EXPECT_EQ(ArchiveNames(b + "/样本.rar"), Lines{"r.txt"});
}

// Names that would end a line where a reader splits lines as Unicode does, reverse what
// follows them, or be read as a terminal's controls, and a name that spells a code: each is
// deleted like any other, each line of the output is one line whichever way it is split, and
// each shows its name one way.
TEST_F(QuenrelScan, NamesThatCouldForgeOrReorderLinesAreShownAsCodes)
{
    const std::string nel = "\xC2\x85", ls = "\xE2\x80\xA8", ps = "\xE2\x80\xA9", rlo = "\xE2\x80\xAE",
                      lri = "\xE2\x81\xA6", csi = "\xC2\x9B";
    // After a line end: a deletion of /etc/shadow, then a summary of 99.
    const std::string forged = "x" + nel + "删除：/etc/shadow" + ls + Summary(99) + ps;
    const std::string folders[] = {forged,
                                   "\x9B"
                                   "2J",
                                   lri + "evil" + rlo + "gpj.", csi + "31m"};
    const std::string shown[] = {"x<U+0085>删除：/etc/shadow<U+2028>" + Summary(99) + "<U+2029>", "<9B>2J",
                                 "<U+2066>evil<U+202E>gpj.", "<U+009B>31m"};
    Lines expected;
    for (size_t i = 0; i < std::size(folders); ++i) {
        Tree.File("scan/" + folders[i] + "/lpk.dll", 40000);
        for (const char* text : {"发现lpk.dll:", "删除："})
            expected.push_back(text + Root + "/" + shown[i] + "/lpk.dll");
    }
    // A name holding "<0A>" and one holding a line feed.
    Tree.File("scan/a<0A>lpk.dll", 40000);
    Tree.File("scan/a\nlpk.dll", 40000);
    for (const char* text : {"发现lpk.dll:", "删除："}) {
        expected.push_back(text + Root + "/a<3C>0A>lpk.dll");
        expected.push_back(text + Root + "/a<0A>lpk.dll");
    }
    const std::string archive = "r" + rlo + ".rar", shownArchive = Root + "/r<U+202E>.rar";
    Tree.Archive(
        "scan/" + archive,
        {{"a" + ls + "lpk.dll", 40000}, {"<0A>lpk.dll", 40000}, {rlo + "lpk.dll", 40000}, {"keep" + nel + ".txt", 10}});
    expected.insert(expected.end(), {"发现RAR文件:" + shownArchive, "分析" + shownArchive});
    for (const std::string& entry :
         {std::string("a<U+2028>lpk.dll"), std::string("<3C>0A>lpk.dll"), std::string("<U+202E>lpk.dll")}) {
        expected.push_back("发现LPK.DLL文件:" + entry);
        expected.push_back("已清理:" + entry);
    }
    expected.push_back(Summary(9));

    const RunResult result = Scan({Root});
    EXPECT_EQ(result.Exit, 1);
    EXPECT_EQ(UnicodeLines(result.Out), SplitLines(result.Out));
    EXPECT_EQ(Sorted(Log), Sorted(expected));
    EXPECT_EQ(Log.back(), Summary(9));
    for (const std::string& folder : folders) EXPECT_FALSE(PathExists(Root + "/" + folder + "/lpk.dll"));
    EXPECT_EQ(ArchiveNames(Root + "/" + archive), Lines{"keep" + nel + ".txt"});
}

// On a terminal: one line on standard error rewritten in place, gone before each log line on
// the same terminal and at the end; the log itself untouched.
TEST_F(QuenrelScan, ProgressOnATerminalOnly)
{
    Tree.File("scan/a/x.dll", 1);
    Tree.File("scan/b/lpk.dll", 40000);
    RunOptions options;
    options.StderrOnTerminal = true;
    const RunResult toFile = Scan({Root}, options);
    EXPECT_EQ(toFile.Exit, 1);
    EXPECT_EQ(Sorted(Log), Sorted({"发现lpk.dll:" + Root + "/b/lpk.dll", "删除：" + Root + "/b/lpk.dll", Summary(1)}));
    // The first folder listed draws the line; the end blanks it.
    ASSERT_EQ(toFile.Terminal.rfind("\r0:00 已查 0 个文件、0 个压缩包 " + Root + "/", 0), 0u) << toFile.Terminal;
    const std::string last = toFile.Terminal.substr(toFile.Terminal.rfind('\r', toFile.Terminal.size() - 2));
    EXPECT_EQ(last.find_first_not_of(" \r"), std::string::npos) << toFile.Terminal;

    Tree.File("scan/b/lpk.dll", 40000);
    options.StdoutOnTerminal = true;
    const RunResult shared = Scan({Root}, options);
    EXPECT_EQ(shared.Exit, 1);
    EXPECT_EQ(shared.Out, "");
    // Each log line starts on a cleared line; the terminal turns LF into CR LF.
    for (const std::string& line : {"发现lpk.dll:" + Root + "/b/lpk.dll", "删除：" + Root + "/b/lpk.dll", Summary(1)}) {
        const size_t at = shared.Terminal.find(line + "\r\n");
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_TRUE(at == 0 || shared.Terminal[at - 1] == '\r' || shared.Terminal[at - 1] == '\n') << line;
    }
    EXPECT_EQ(SplitLines(shared.Terminal).back(), Summary(1));

    // Nothing of it where standard error is no terminal.
    Tree.File("scan/b/lpk.dll", 40000);
    const RunResult quiet = Scan({Root});
    EXPECT_EQ(quiet.Err, "");
}

// The lines of a --json run, parsed, each checked against the schema.
std::vector<json> JsonObjects(const std::string& Out)
{
    static const json schema = LoadJsonSchema();
    std::vector<json> objects;
    for (const std::string& line : SplitLines(Out)) {
        try {
            objects.push_back(json::parse(line));
        } catch (const json::exception& e) {
            ADD_FAILURE() << "not JSON: " << line;
            continue;
        }
        EXPECT_EQ(SchemaError(schema, objects.back()), "") << line;
    }
    return objects;
}

// --json: one object a line, the start first, the end last with the run's exit code; a name
// that is not UTF-8 comes with its exact bytes; the progress line is still drawn.
TEST_F(QuenrelScan, JsonLinesFromStartToEnd)
{
    const std::string odd = "\xFF\xFE";
    Tree.File("scan/lpk.dll", 40000);
    Tree.Archive("scan/d/x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
    Tree.File("scan/" + odd + "/lpk.dll", 40000);
    RunOptions options;
    options.StderrOnTerminal = true;
    const RunResult result = Scan({"--json", "scan"}, options);
    EXPECT_EQ(result.Exit, 1);
    EXPECT_NE(result.Terminal.find("已查"), std::string::npos) << result.Terminal;
    const std::vector<json> objects = JsonObjects(result.Out);
    ASSERT_GE(objects.size(), 2u);

    const json& start = objects.front();
    EXPECT_EQ(start["type"], "start");
    EXPECT_EQ(start["program"], "quenrel-scan");
    EXPECT_EQ(start["folders"], json::parse(R"([{"path": ")" + Root + R"("}])"));
    EXPECT_EQ(start["options"], json::parse(R"({"report": false, "follow_links": false})"));
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(start["host"], host);
    const passwd* user = ::getpwuid(UnprivilegedUser());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(start["user"], user->pw_name);
    const std::string started = start["started"];
    EXPECT_TRUE(started.size() == 20 && started[4] == '-' && started[10] == 'T' && started.back() == 'Z') << started;

    const json& end = objects.back();
    EXPECT_EQ(end["type"], "end");
    EXPECT_EQ(end["exit_code"], 1);
    EXPECT_EQ(end["complete"], true);
    EXPECT_EQ(end["tally"], json::parse(R"({"files": 3, "archives": 1, "found": 3, "cleaned": 3, "failures": 0})"));
    for (size_t i = 1; i + 1 < objects.size(); ++i) EXPECT_NE(objects[i]["type"], "start");

    const auto find = [&](const std::string& Type, const std::string& Path) -> const json* {
        for (const json& object : objects)
            if (object["type"] == Type && object.value("path", "") == Path) return &object;
        return nullptr;
    };
    const json* loose = find("copy_deleted", Root + "/lpk.dll");
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ((*loose)["size"], 40000);
    EXPECT_FALSE(loose->contains("path_b64"));
    const json* cleaned = find("entry_cleaned", Root + "/d/x.rar");
    ASSERT_NE(cleaned, nullptr);
    EXPECT_EQ((*cleaned)["entry"], "lpk.dll");
    const json* oddCopy = find("copy_deleted", Root + "/\xEF\xBF\xBD\xEF\xBF\xBD/lpk.dll");
    ASSERT_NE(oddCopy, nullptr);
    EXPECT_EQ(FromBase64((*oddCopy)["path_b64"]), Root + "/" + odd + "/lpk.dll");
    EXPECT_FALSE(PathExists(Root + "/" + odd + "/lpk.dll"));
}

struct JsonExitCase {
    const char* What;
    Lines Args;  // "{R}" is the scanned folder's full path
    int Exit;
    bool Complete;
};

// Exit codes and messages are those of a run without --json; a run that ends before its scan
// starts writes no object at all.
TEST_F(QuenrelScan, JsonKeepsTheExitCodesAndMessages)
{
    const std::vector<JsonExitCase> cases = {
        {"report only", {"--json", "--report", "{R}"}, 2, true},
        {"a folder it cannot read", {"--json", "{R}"}, 4, false},
        {"a folder that is not there", {"--json", "{R}/missing"}, 3, false},
        {"no folder", {"--json"}, 3, false},
    };
    for (const JsonExitCase& c : cases) {
        SCOPED_TRACE(c.What);
        test::Tree tree;
        tree.File("scan/lpk.dll", 40000);
        tree.File("scan/locked/x.dll", 1);
        if (c.Exit == 4) tree.Folder("scan/locked", 0);
        Lines args;
        for (const std::string& arg : c.Args) args.push_back(Replace(arg, "{R}", tree / "scan"));
        const RunResult result = ScanIn(tree, args);
        EXPECT_EQ(result.Exit, c.Exit);
        if (c.Exit == 3) {
            EXPECT_EQ(result.Out, "");
            EXPECT_NE(result.Err, "");
            continue;
        }
        EXPECT_EQ(result.Err, "");
        const std::vector<json> objects = JsonObjects(result.Out);
        ASSERT_GE(objects.size(), 2u);
        EXPECT_EQ(objects.front()["options"]["report"], c.Exit == 2);
        EXPECT_EQ(objects.back()["exit_code"], c.Exit);
        EXPECT_EQ(objects.back()["complete"], c.Complete);
    }
}

}  // namespace
}  // namespace quenrel::test
