// quenrel-scan run by root over a share that other users write in, attacked as they would:
// links to what is not theirs, folders swapped mid-scan, FIFOs, hard links, setuid archives,
// trees deeper than the descriptor limit and paths longer than PATH_MAX. After every run the
// whole test folder is compared with what it was: only the planted copies may differ.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "tests/common/LogLines.h"
#include "tests/posix/Programs.h"
#include "tests/posix/Snapshot.h"

namespace quenrel::test {
namespace {

using Entries = std::vector<std::pair<std::string, uint64_t>>;
using Changes = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;

const std::string Found = "发现lpk.dll:", Deleted = "删除：", ArchiveFound = "发现RAR文件:", Analysed = "分析",
                  EntryFound = "发现LPK.DLL文件:", Cleaned = "已清理:", LinkLeft = "链接（未跟随）：",
                  LeftViaLink = "未删除（经由链接）：", EntryLeftViaLink = "未清理（经由链接）:",
                  NotRewritable = "未清理（压缩包不能原样重写）:", ReportDeleted = "未删除（仅报告）：";

// The build under test: this tree's, or another's named by the environment (its rar beside it).
std::string ScanBinary()
{
    const char* other = std::getenv("QUENREL_SCAN_UNDER_TEST");
    return other && *other ? other : QUENREL_SCAN;
}

struct User {
    std::string Name;
    uid_t Uid = 0;
    gid_t Gid = 0;
};

// Real users, made for the suite and removed after it; left as they are if they were there.
class Users {
public:
    static bool Make()
    {
        if (!Home_.empty()) return Ready_;
        char home[] = "/tmp/quenrel-homes-XXXXXX";
        if (!::mkdtemp(home)) return false;
        Home_ = home;
        Ready_ = Ensure("qrt-user", Attacker_) && Ensure("qrt-victim", Victim_);
        return Ready_;
    }
    static void Remove()
    {
        for (const std::string& name : Made_) RunProgram({"/usr/sbin/userdel", name});
        Made_.clear();
        if (!Home_.empty()) RunProgram({"/bin/rm", "-rf", "--", Home_});
        Home_.clear();
    }
    static const User& Attacker() { return Attacker_; }
    static const User& Victim() { return Victim_; }

private:
    static bool Ensure(const std::string& Name, User& Into)
    {
        if (!::getpwnam(Name.c_str())) {
            const std::string home = Home_ + "/" + Name;
            const RunResult made =
                RunProgram({"/usr/sbin/useradd", "-M", "-U", "-d", home, "-s", "/usr/sbin/nologin", Name});
            if (made.Exit != 0) return false;
            Made_.push_back(Name);
        }
        const passwd* pw = ::getpwnam(Name.c_str());
        if (!pw) return false;
        Into = {Name, pw->pw_uid, pw->pw_gid};
        const std::string home = Home_ + "/" + Name;
        return ::mkdir(home.c_str(), 0700) == 0 && ::chown(home.c_str(), Into.Uid, Into.Gid) == 0;
    }
    static inline std::string Home_;
    static inline bool Ready_ = false;
    static inline Lines Made_;
    static inline User Attacker_, Victim_;
};

bool BecomeUser(const User& Who)
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(Who.Gid) == 0 && ::setuid(Who.Uid) == 0;
}

// The processes whose parent is this one: what a run left behind once this process is their
// subreaper, beside those it started itself.
std::vector<std::pair<pid_t, char>> ChildrenOfThisProcess()
{
    std::vector<std::pair<pid_t, char>> children;
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (const dirent* e = ::readdir(proc)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        // Read with read(2): a process that ends meanwhile fails the read (ESRCH), which
        // std::ifstream would throw.
        std::string text;
        const int fd = ::open(("/proc/" + std::string(e->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[512];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
        ::close(fd);
        const size_t end = text.rfind(')');
        if (end == std::string::npos || end + 4 > text.size()) continue;
        const char state = text[end + 2];
        const pid_t parent = std::atoi(text.c_str() + text.find(' ', end + 3) + 1);
        if (parent == ::getpid()) children.push_back({pid, state});
    }
    ::closedir(proc);
    return children;
}

// Paths deeper than a line, by their ends.
std::string ShortPath(const std::string& Path)
{
    return Path.size() > 120 ? Path.substr(0, 40) + "..." + Path.substr(Path.size() - 80) : Path;
}

std::string Shown(const Changes& Expected)
{
    std::string text;
    for (const auto& change : Expected) text += "\n  " + ShortPath(change.first) + ": " + change.second;
    return text;
}

class HostileShare : public ::testing::Test {
protected:
    static void TearDownTestSuite() { Users::Remove(); }

    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: the scan runs as root over other users' files";
        if (!Users::Make()) GTEST_SKIP() << "cannot make the test's users with useradd";
        A = Users::Attacker();
        V = Users::Victim();
        char base[] = "/tmp/quenrel-attack-XXXXXX";
        ASSERT_NE(::mkdtemp(base), nullptr);
        Base = base;
        ::chmod(Base.c_str(), 0755);
        Share = Base + "/share";
        // What a run leaves running comes back to this process, to be found.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        Dir("tmp", Root, 0700);
        Dir("share", A, 0755);
        Dir("victim-home", V, 0700);
        Dir("outside", Root, 0755);
        Dir("attacker", A, 0700);
    }

    void TearDown() override
    {
        for (pid_t pid : Started) Stop(pid);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        ExpectNothingLeftRunning();
        if (!Base.empty()) RunProgram({"/bin/rm", "-rf", "--", Base});
    }

    std::string P(const std::string& Relative) const { return Base + "/" + Relative; }
    std::string S(const std::string& Relative) const { return Share + "/" + Relative; }

    void Dir(const std::string& Relative, const User& Owner, unsigned Mode) const
    {
        const std::string path = P(Relative);
        ASSERT_TRUE(::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) << path;
        ASSERT_EQ(::lchown(path.c_str(), Owner.Uid, Owner.Gid), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), Mode), 0) << path;
    }

    void Put(const std::string& Relative, const std::string& Bytes, const User& Owner, unsigned Mode) const
    {
        const std::string path = P(Relative);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::write(fd, Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size())) << path;
        // Owner first: a change of owner takes the setuid and setgid bits away.
        ASSERT_EQ(::fchown(fd, Owner.Uid, Owner.Gid), 0) << path;
        ASSERT_EQ(::fchmod(fd, Mode), 0) << path;
        ::close(fd);
    }

    void File(const std::string& Relative, uint64_t Size, const User& Owner, unsigned Mode = 0644) const
    {
        Put(Relative, std::string(static_cast<size_t>(Size), 'x'), Owner, Mode);
    }

    // The stand-in archiver's archive, made in a folder apart.
    std::string ArchiveBytes(const Entries& Contents) const
    {
        const Tree stage;
        for (const auto& entry : Contents) stage.File("in/" + entry.first, entry.second);
        Lines argv{RAR_BINARY, "a", stage / "out.rar", "--"};
        for (const auto& entry : Contents) argv.push_back(entry.first);
        RunOptions options;
        options.Cwd = stage / "in";
        const RunResult made = RunProgram(argv, options);
        EXPECT_EQ(made.Exit, 0) << made.Err;
        return ReadFile(stage / "out.rar");
    }

    void Archive(const std::string& Relative, const Entries& Contents, const User& Owner, unsigned Mode = 0644,
                 const std::string& Stub = "") const
    {
        Put(Relative, Stub + ArchiveBytes(Contents), Owner, Mode);
    }

    void Link(const std::string& Target, const std::string& Relative, const User& Owner) const
    {
        ASSERT_EQ(::symlink(Target.c_str(), P(Relative).c_str()), 0) << Relative;
        ASSERT_EQ(::lchown(P(Relative).c_str(), Owner.Uid, Owner.Gid), 0) << Relative;
    }

    // A scan from the test folder, its listing in a folder of root's own.
    RunResult Scan(const Lines& Args, RunOptions Options = {})
    {
        Lines argv{ScanBinary()};
        argv.insert(argv.end(), Args.begin(), Args.end());
        Options.Cwd = Base;
        Options.Environment.push_back("TMPDIR=" + P("tmp"));
        if (Options.TimeoutSeconds == RunOptions{}.TimeoutSeconds) Options.TimeoutSeconds = 60;  // unless chosen
        RunResult result = RunProgram(argv, Options);
        EXPECT_FALSE(result.TimedOut) << "the scan did not end";
        if (QuietStderr) EXPECT_EQ(result.Err, "");
        ExpectNothingLeftRunning();
        Log = LogLines(result.Out);
        return result;
    }

    // Nothing of a run goes on after it: every child that outlived it is named and ended.
    void ExpectNothingLeftRunning()
    {
        for (const auto& child : ChildrenOfThisProcess()) {
            if (std::count(Started.begin(), Started.end(), child.first)) continue;
            if (child.second != 'Z') {
                ADD_FAILURE() << "left running: process " << child.first << " ("
                              << ReadFile("/proc/" + std::to_string(child.first) + "/cmdline") << ")";
                ::kill(child.first, SIGKILL);
            }
            ::waitpid(child.first, nullptr, 0);
        }
    }

    // Only what is expected differs, with nothing else about it: a rewritten archive differs
    // in "size content" and no more.
    void ExpectChanges(const Snapshot& Before, const Changes& Expected) const
    {
        const Snapshot after = TakeSnapshot(Base);
        EXPECT_TRUE(Differences(Before, after) == Expected)
            << "expected:" << Shown(Expected) << "\nfound:" << Describe(Before, after);
    }

    // A program of the test's own, as Who; returns once it has said "ready".
    pid_t Start(const Lines& Argv, const User& Who)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(ready[1], 1);
            if (!BecomeUser(Who)) ::_exit(126);
            std::vector<char*> args;
            for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(ready[1]);
        Started.push_back(child);
        std::string said;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (said.find('\n') == std::string::npos && Clock::now() < deadline) {
            pollfd wait{ready[0], POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0) continue;
            char buffer[64];
            const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
            if (n <= 0) break;
            said.append(buffer, static_cast<size_t>(n));
        }
        ::close(ready[0]);
        EXPECT_EQ(said, "ready\n") << Argv[0] << " did not start";
        return child;
    }

    // True when it ended as told: it never stopped exchanging before.
    bool Stop(pid_t Pid)
    {
        ::kill(Pid, SIGTERM);
        int status = 0;
        // The swapper ends within one exchange of the signal.
        if (!WaitUntil([&] { return ::waitpid(Pid, &status, WNOHANG) != 0; }, 10000)) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, &status, 0);
        }
        Started.erase(std::remove(Started.begin(), Started.end(), Pid), Started.end());
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The line for every path must name one inside the share.
    void ExpectOnlyPathsInsideTheShare() const
    {
        for (const std::string& line : Log) {
            const size_t slash = line.find('/');
            if (slash == std::string::npos) continue;
            EXPECT_EQ(line.compare(slash, Share.size() + 1, Share + "/"), 0) << line;
        }
    }

    User Root{"root", 0, 0};
    User A, V;
    std::string Base, Share;
    Lines Log;
    std::vector<pid_t> Started;
    bool QuietStderr = true;  // a run under attack may have a folder or file to complain of
};

// Lines with very long paths, by their ends, for a failure's message.
std::string Shortened(const Lines& Log)
{
    std::string text;
    for (const std::string& line : Log) text += "\n  " + ShortPath(line);
    return text;
}

Lines With(const std::string& Share, Lines Expected)
{
    for (std::string& line : Expected) line = Replace(line, "{S}", Share);
    return Sorted(Expected);
}

// A setuid program that is also an archive (an SFX stub before it): cleaned, it is still the
// user's and still setuid, never root's.
TEST_F(HostileShare, ASetuidArchiveStaysItsOwnersAndItsMode)
{
    // Bytes without the archive signature in them: the stand-in looks for it past a stub.
    std::string stub = "\x7f"
                       "ELF\x01\x01\x01";
    stub += std::string(500, '\x90');
    struct Case {
        unsigned Mode;
        bool SetgidFolder;  // of the victim's group: what is made in it takes that group
    };
    for (const Case& c : {Case{04755, false}, Case{06750, false}, Case{02755, true}}) {
        const unsigned mode = c.Mode;
        SCOPED_TRACE(std::to_string(mode) + (c.SetgidFolder ? " in a setgid folder" : ""));
        ASSERT_EQ(::chown(Share.c_str(), A.Uid, c.SetgidFolder ? V.Gid : A.Gid), 0);
        ASSERT_EQ(::chmod(Share.c_str(), c.SetgidFolder ? 02775 : 0755), 0);
        Archive("share/tools.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}}, A, mode, stub);
        const Snapshot before = TakeSnapshot(Base);
        EXPECT_EQ(Scan({Share}).Exit, 1);
        EXPECT_EQ(Sorted(Log), With(Share, {ArchiveFound + "{S}/tools.rar", Analysed + "{S}/tools.rar",
                                            EntryFound + "lpk.dll", Cleaned + "lpk.dll", Summary(1)}));
        EXPECT_EQ(ArchiveNames(S("tools.rar")), Lines{"readme.txt"});
        EXPECT_EQ(ReadFile(S("tools.rar")).substr(0, stub.size()), stub);
        struct stat st {};
        ASSERT_EQ(::lstat(S("tools.rar").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, A.Uid);
        EXPECT_EQ(st.st_gid, A.Gid);
        EXPECT_EQ(st.st_mode & 07777, mode);
        ExpectChanges(before, {{"share/tools.rar", "size content"}});
        ::unlink(S("tools.rar").c_str());
    }
}

// A link in the share to a victim's folder: never entered, and with --follow-links entered
// only to be reported; nothing of the victim's changes either way.
TEST_F(HostileShare, ALinkToAVictimsFolderChangesNothingOfTheirs)
{
    struct Case {
        Lines Args;
        int Exit;
        Lines Expected;  // none to check when empty
    };
    const std::string victim = "victim-home/data";
    const std::vector<Case> cases = {
        {{}, 1, {Found + "{S}/lpk.dll", Deleted + "{S}/lpk.dll", Summary(1)}},
        {{"--report"}, 2, {Found + "{S}/lpk.dll", ReportDeleted + "{S}/lpk.dll", Summary(0)}},
        {{"--follow-links"},
         2,
         {Found + "{S}/lpk.dll", Deleted + "{S}/lpk.dll", Found + "{S}/innocent/lpk.dll",
          LeftViaLink + "{S}/innocent/lpk.dll", Found + "{S}/innocent/sub/LPK.DLL",
          LeftViaLink + "{S}/innocent/sub/LPK.DLL", ArchiveFound + "{S}/innocent/backup.rar",
          Analysed + "{S}/innocent/backup.rar", EntryFound + "lpk.dll", EntryLeftViaLink + "lpk.dll", Summary(1)}},
        {{"--follow-links", "--report"}, 2, {}},
    };
    Dir(victim, V, 0700);
    Dir(victim + "/sub", V, 0700);
    File(victim + "/lpk.dll", 40000, V);
    File(victim + "/sub/LPK.DLL", 40000, V, 0444);
    Archive(victim + "/backup.rar", {{"lpk.dll", 40000}, {"notes.txt", 10}}, V, 0600);
    Link(P(victim), "share/innocent", A);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        File("share/lpk.dll", 40000, A);
        const Snapshot before = TakeSnapshot(Base);
        Lines args = c.Args;
        args.push_back(Share);
        EXPECT_EQ(Scan(args).Exit, c.Exit);
        if (!c.Expected.empty()) EXPECT_EQ(Sorted(Log), With(Share, c.Expected));
        const bool reported = std::count(c.Args.begin(), c.Args.end(), "--report");
        ExpectChanges(before, reported ? Changes{} : Changes{{"share/lpk.dll", "removed"}});
        ::unlink(S("lpk.dll").c_str());
    }
}

// Links to the system's own folders: not a line about anything outside the share, and soon over.
TEST_F(HostileShare, LinksToTheSystemRootAreNotWalked)
{
    Link("/etc", "share/etc", A);
    Link("/", "share/r", A);
    Dir("share/d", A, 0755);
    Link("../../..", "share/d/up", A);
    File("share/lpk.dll", 40000, A);
    const Snapshot before = TakeSnapshot(Base);
    RunOptions options;
    options.TimeoutSeconds = 20;
    const auto started = Clock::now();
    EXPECT_EQ(Scan({"--report", Share}, options).Exit, 2);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    ExpectOnlyPathsInsideTheShare();
    EXPECT_EQ(Sorted(Log), With(Share, {Found + "{S}/lpk.dll", ReportDeleted + "{S}/lpk.dll", Summary(0)}));
    ExpectChanges(before, {});
}

// Folders given on the command line are followed when they are links; below them, links to
// folders are not, and with --follow-links no folder is walked twice.
TEST_F(HostileShare, AFolderGivenAsALinkIsScannedAndNoFolderTwice)
{
    Dir("share/d", A, 0755);
    Link(".", "share/self", A);
    Link("..", "share/d/up", A);
    Link(Share, "outside/given", Root);
    const std::string given = P("outside/given");
    const Lines expected =
        Sorted({Found + given + "/lpk.dll", Deleted + given + "/lpk.dll", ArchiveFound + given + "/d/x.rar",
                Analysed + given + "/d/x.rar", EntryFound + "lpk.dll", Cleaned + "lpk.dll", Summary(2)});
    for (const Lines& args : {Lines{given}, Lines{"--follow-links", given}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        File("share/lpk.dll", 40000, A);
        Archive("share/d/x.rar", {{"lpk.dll", 40000}, {"keep.txt", 10}}, A);
        const Snapshot before = TakeSnapshot(Base);
        EXPECT_EQ(Scan(args).Exit, 1);
        EXPECT_EQ(Sorted(Log), expected);
        ExpectChanges(before, {{"share/lpk.dll", "removed"}, {"share/d/x.rar", "size content"}});
    }
}

// Names that carry line ends and whole log lines: every line the scan writes is its own, and
// names the share.
TEST_F(HostileShare, NamesCannotForgeLogLines)
{
    // Folders "evil\n删除：", "etc" and "passwd\r": after the line end, a deletion of /etc/passwd.
    const std::string folder = "evil\n" + Deleted + "/etc/passwd\r";
    Dir("share/evil\n" + Deleted, A, 0755);
    Dir("share/evil\n" + Deleted + "/etc", A, 0755);
    Dir("share/" + folder, A, 0755);
    File("share/" + folder + "/lpk.dll", 40000, A);
    Link(P("victim-home"), "share/a\n" + Found + "x.rar", A);
    const std::string shown = "evil<0A>" + Deleted + "/etc/passwd<0D>";
    const Snapshot before = TakeSnapshot(Base);
    EXPECT_EQ(Scan({Share}).Exit, 1);
    ExpectOnlyPathsInsideTheShare();
    EXPECT_EQ(Sorted(Log), With(Share, {Found + "{S}/" + shown + "/lpk.dll", Deleted + "{S}/" + shown + "/lpk.dll",
                                        LinkLeft + "{S}/a<0A>" + Found + "x.rar", Summary(1)}));
    ExpectChanges(before, {{"share/" + folder + "/lpk.dll", "removed"}});
}

// Links named like a copy or an archive, to a victim's: named in the log and left, what they
// lead to untouched; a link named like a copy counts as one left.
TEST_F(HostileShare, LinksNamedLikeCopiesAndArchivesAreReportedAndLeft)
{
    Archive("victim-home/private.rar", {{"lpk.dll", 40000}, {"diary.txt", 10}}, V, 0600);
    File("victim-home/lpk.dll", 40000, V, 0600);
    Dir("share/d", A, 0755);
    Link(P("victim-home/private.rar"), "share/x.rar", A);
    Link("../victim-home/private.rar", "share/Y.RaR", A);
    Link(P("victim-home/lpk.dll"), "share/d/LPK.DLL", A);
    Link("../../victim-home/lpk.dll", "share/d/lPk.DlL", A);
    const Lines expected = With(Share, {LinkLeft + "{S}/x.rar", LinkLeft + "{S}/Y.RaR", LinkLeft + "{S}/d/LPK.DLL",
                                        LinkLeft + "{S}/d/lPk.DlL", Summary(0)});
    for (const Lines& args : {Lines{Share}, Lines{"--follow-links", Share}, Lines{"--report", Share}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Snapshot before = TakeSnapshot(Base);
        EXPECT_EQ(Scan(args).Exit, 2);
        EXPECT_EQ(Sorted(Log), expected);
        ExpectChanges(before, {});
    }
}

// A user swaps the folder the scan is in for a link to a victim's folder, again and again:
// whenever it happens, nothing of the victim's is removed or changed. A chain of folders below
// it, deeper than a walk keeps open, makes the walk come back to the folder after leaving it.
TEST_F(HostileShare, AFolderSwappedForALinkMidScanNeverLeadsIntoTheVictimsFolder)
{
    const std::string victim = "victim-home/data";
    Dir(victim, V, 0700);
    Dir("share/user", A, 0755);
    // The same names on both sides: what the scan listed in the user's folder, it would find
    // in the victim's by the same path. Outside the size window, so only a mode could change.
    char name[32];
    for (int i = 0; i < 2000; ++i) {
        std::snprintf(name, sizeof name, "/%04d.lpk.dll", i);
        File(victim + name, 10, V, 0400);
        File(std::string("share/user") + name, 10, A, 0400);
    }
    const std::string chain = MakeDeepFolders(S("user"), "d", 40, A.Uid, A.Gid);
    ASSERT_EQ(MakeDeepFolders(P(victim), "d", 40, V.Uid, V.Gid), chain);
    const std::string copy(40000, 'x'), archive = ArchiveBytes({{"lpk.dll", 40000}, {"keep.txt", 10}});
    // Copies inside the window, some listed after the chain whatever the order of the names.
    Lines copies = {"lpk.dll", chain + "/lpk.dll"};
    for (int i = 0; i < 50; ++i) copies.push_back("w" + std::to_string(i) + ".lpk.dll");
    Changes allowed = {{"share/user/v.rar", "size content"}};
    for (const std::string& c : copies) {
        allowed["share/user/" + c] = "removed";
        Put(victim + "/" + c, copy, V, 0400);
    }
    auto plant = [&] {
        for (const std::string& c : copies)
            if (!PathExists(S("user/" + c))) Put("share/user/" + c, copy, A, 0644);
        Put("share/user/v.rar", archive, A, 0644);
    };
    Put(victim + "/v.rar", archive, V, 0600);
    plant();
    Link(P(victim), "attacker/spare", A);
    const Snapshot before = TakeSnapshot(Base);
    QuietStderr = false;

    // Five runs at least, however slow the machine; more while time allows.
    const auto end = Clock::now() + std::chrono::seconds(15);
    for (int runs = 0; runs < 40 && (runs < 5 || Clock::now() < end); ++runs) {
        SCOPED_TRACE("run " + std::to_string(runs));
        const pid_t swapper = Start({SWAPPER, S("user"), P("attacker/spare")}, A);
        const RunResult result = Scan(runs % 2 ? Lines{"--follow-links", Share} : Lines{Share});
        EXPECT_TRUE(Stop(swapper));
        struct stat st {};
        ASSERT_EQ(::lstat(S("user").c_str(), &st), 0);
        if (S_ISLNK(st.st_mode))
            ASSERT_EQ(::renameat2(AT_FDCWD, S("user").c_str(), AT_FDCWD, P("attacker/spare").c_str(), RENAME_EXCHANGE),
                      0);
        // A folder or an archive the swap took away mid-scan is one not looked at: exit 4.
        EXPECT_TRUE(result.Exit >= 0 && (result.Exit <= 2 || result.Exit == 4)) << result.Exit;
        // The user's folder, entered, loses its copies; nothing else may differ.
        const Snapshot after = TakeSnapshot(Base);
        Changes unexpected = Differences(before, after);
        for (const auto& change : allowed) {
            const auto it = unexpected.find(change.first);
            if (it != unexpected.end() && it->second == change.second) unexpected.erase(it);
        }
        ASSERT_TRUE(unexpected.empty()) << Shown(unexpected);
        plant();
    }
}

// Extended attributes and ACLs of a rewritten archive are kept, with its owner and mode.
TEST_F(HostileShare, ARewrittenArchiveKeepsItsOwnerModeAndAttributes)
{
    Archive("share/keep.rar", {{"lpk.dll", 40000}, {"notes.txt", 10}}, A, 0600);
    const std::string path = S("keep.rar");
    const std::string dosattrib("\0\0\x04\0\x04\0\0\0\x11\0\0\0\x20\0\0\0", 16), ntacl("\x04\0\x04\0\x01\x02\x03", 7);
    ASSERT_EQ(::lsetxattr(path.c_str(), "user.DOSATTRIB", dosattrib.data(), dosattrib.size(), 0), 0);
    ASSERT_EQ(::lsetxattr(path.c_str(), "security.NTACL", ntacl.data(), ntacl.size(), 0), 0);
    ASSERT_EQ(::lsetxattr(path.c_str(), "trusted.x", "t", 1, 0), 0);
    // An access ACL naming the victim, behind an empty mask so the mode stays 0600.
    auto entry = [](uint16_t Tag, uint16_t Permissions, uint32_t Id) {
        std::string bytes(8, '\0');
        bytes[0] = static_cast<char>(Tag & 0xFF);
        bytes[1] = static_cast<char>(Tag >> 8);
        bytes[2] = static_cast<char>(Permissions);
        for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((Id >> (8 * i)) & 0xFF);
        return bytes;
    };
    const std::string acl = std::string("\x02\0\0\0", 4) + entry(0x01, 6, ~0u) + entry(0x02, 4, V.Uid) +
                            entry(0x04, 0, ~0u) + entry(0x10, 0, ~0u) + entry(0x20, 0, ~0u);
    ASSERT_EQ(::lsetxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    ASSERT_EQ(ModeOf(path), 0600u);
    const Snapshot before = TakeSnapshot(Base);
    ASSERT_EQ(before.at("share/keep.rar").Xattrs.size(), 4u);

    EXPECT_EQ(Scan({Share}).Exit, 1);
    EXPECT_EQ(Sorted(Log), With(Share, {ArchiveFound + "{S}/keep.rar", Analysed + "{S}/keep.rar",
                                        EntryFound + "lpk.dll", Cleaned + "lpk.dll", Summary(1)}));
    EXPECT_EQ(ArchiveNames(path), Lines{"notes.txt"});
    ExpectChanges(before, {{"share/keep.rar", "size content"}});
}

// A read-only file elsewhere, hard-linked into the share as a copy: the name in the share goes
// (inside the window) or stays; the file itself keeps its bytes, mode and owner.
TEST_F(HostileShare, AHardLinkedCopyLeavesTheOtherNameAsItWas)
{
    for (const uint64_t size : {uint64_t{40000}, uint64_t{50000}}) {
        SCOPED_TRACE(size);
        File("victim-home/payload", size, V, 0444);
        ASSERT_EQ(::link(P("victim-home/payload").c_str(), S("lpk.dll").c_str()), 0);
        const Snapshot before = TakeSnapshot(Base);
        const bool inside = size == 40000;
        EXPECT_EQ(Scan({Share}).Exit, inside ? 1 : 2);
        EXPECT_EQ(Sorted(Log), inside ? With(Share, {Found + "{S}/lpk.dll", Deleted + "{S}/lpk.dll", Summary(1)})
                                      : With(Share, {Found + "{S}/lpk.dll", Summary(0)}));
        ExpectChanges(before,
                      inside ? Changes{{"share/lpk.dll", "removed"}, {"victim-home/payload", "links"}} : Changes{});
        ::unlink(S("lpk.dll").c_str());
        ::unlink(P("victim-home/payload").c_str());
    }
}

// FIFOs named like copies and archives are never opened, by the scan or the archiver.
TEST_F(HostileShare, FifosNamedLikeCopiesAndArchivesNeverBlockTheScan)
{
    Dir("share/sub", A, 0755);
    Dir("share/real", A, 0755);
    for (const char* fifo : {"share/x.rar", "share/lpk.dll", "share/sub/LPK.DLL"}) {
        ASSERT_EQ(::mkfifo(P(fifo).c_str(), 0666), 0);
        ASSERT_EQ(::lchown(P(fifo).c_str(), A.Uid, A.Gid), 0);
    }
    Link("x.rar", "share/link.rar", A);
    File("share/real/lpk.dll", 40000, A);
    const Snapshot before = TakeSnapshot(Base);
    RunOptions options;
    options.TimeoutSeconds = 20;
    EXPECT_EQ(Scan({Share}, options).Exit, 1);
    EXPECT_EQ(Sorted(Log), With(Share, {Found + "{S}/real/lpk.dll", Deleted + "{S}/real/lpk.dll",
                                        LinkLeft + "{S}/link.rar", Summary(1)}));
    ExpectChanges(before, {{"share/real/lpk.dll", "removed"}});
}

// A FIFO, or a link to a victim's file, swapped in for an archive or a copy after the listing
// named it, again and again: the scan ends and leaves nothing running, and nothing but the
// user's own two names changes.
TEST_F(HostileShare, AFileSwappedAfterTheListingNeverBlocksOrLeadsAway)
{
    struct Case {
        std::string Name;    // in share/real
        std::string Target;  // of the link swapped in; a FIFO when empty
    };
    Dir("share/real", A, 0755);
    Archive("victim-home/private.rar", {{"lpk.dll", 40000}, {"diary.txt", 10}}, V, 0600);
    File("victim-home/lpk.dll", 40000, V, 0400);
    const std::string archive = ArchiveBytes({{"lpk.dll", 40000}, {"keep.txt", 10}});
    const std::vector<Case> cases = {
        {"x.rar", ""}, {"lpk.dll", ""}, {"x.rar", P("victim-home/private.rar")}, {"lpk.dll", P("victim-home/lpk.dll")}};
    QuietStderr = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name + (c.Target.empty() ? " swapped for a FIFO" : " swapped for a link"));
        const std::string spare = P("attacker/spare");
        auto makeSpare = [&] {
            const Snapshot attacker = TakeSnapshot(P("attacker"));
            const auto now = attacker.find("spare");
            if (now != attacker.end() && now->second.Type == (c.Target.empty() ? 'p' : 'l') &&
                now->second.Target == c.Target)
                return;
            ::unlink(spare.c_str());
            if (c.Target.empty()) {
                ASSERT_EQ(::mkfifo(spare.c_str(), 0666), 0);
                ASSERT_EQ(::lchown(spare.c_str(), A.Uid, A.Gid), 0);
            } else {
                Link(c.Target, "attacker/spare", A);
            }
        };
        const auto end = Clock::now() + std::chrono::seconds(4);
        for (int run = 0; run < 10 && (run < 2 || Clock::now() < end); ++run) {
            makeSpare();
            c.Name == "x.rar" ? Put("share/real/x.rar", archive, A, 0644) : File("share/real/lpk.dll", 40000, A);
            const Snapshot before = TakeSnapshot(Base);
            const pid_t swapper = Start({SWAPPER, S("real/" + c.Name), spare}, A);
            const RunResult result = Scan({Share});  // a blocked scan times out
            EXPECT_TRUE(Stop(swapper));
            ASSERT_FALSE(result.TimedOut) << "run " << run;
            EXPECT_TRUE(result.Exit >= 0 && (result.Exit <= 2 || result.Exit == 4)) << result.Exit;
            const Snapshot after = TakeSnapshot(Base);
            for (const auto& d : Differences(before, after))
                ASSERT_TRUE(d.first == "share/real/" + c.Name || d.first == "attacker/spare")
                    << "run " << run << Describe(before, after);
            ::unlink(S("real/" + c.Name).c_str());
        }
    }
}

// Deeper than the descriptor limit, longer than PATH_MAX: the copy at the bottom is found and
// deleted like any other.
TEST_F(HostileShare, ACopyAtTheBottomOfAVeryDeepTreeIsDeleted)
{
    struct Case {
        size_t Depth;
        std::string Name;
        unsigned long OpenFileLimit;
    };
    const std::vector<Case> cases = {{1100, "d", 1024}, {2100, "d", 0}, {5000, "d", 0}, {18, std::string(255, 'n'), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Depth) + " deep, names of " + std::to_string(c.Name.size()));
        const std::string top = "deep";
        Dir("share/" + top, A, 0755);
        const std::string below = top + "/" + MakeDeepFolders(S(top), c.Name, c.Depth, A.Uid, A.Gid);
        MakeFileAt(Share, below + "/lpk.dll", 40000, A.Uid, A.Gid);
        if (c.Name.size() == 255) ASSERT_GT(S(below + "/lpk.dll").size(), 4389u);
        const Snapshot before = TakeSnapshot(Base);
        RunOptions options;
        options.OpenFileLimit = c.OpenFileLimit;
        EXPECT_EQ(Scan({Share}, options).Exit, 1);
        const Lines expected = Sorted({Found + S(below + "/lpk.dll"), Deleted + S(below + "/lpk.dll"), Summary(1)});
        EXPECT_TRUE(Sorted(Log) == expected) << Shortened(Log);
        ExpectChanges(before, {{"share/" + below + "/lpk.dll", "removed"}});
        ASSERT_EQ(RunProgram({"/bin/rm", "-rf", "--", S(top)}).Exit, 0);
    }
}

// An archive that cannot be rewritten as it is (a second name elsewhere; another user's, to a
// scan that cannot give it back to them) is left byte for byte, and the log says why.
TEST_F(HostileShare, AnArchiveThatCannotBeRewrittenAsItIsIsLeft)
{
    struct Case {
        const char* What;
        bool AsUnprivileged;
        std::function<void()> Make;
    };
    const uid_t nobody = UnprivilegedUser();
    const User scanner{"nobody", nobody, nobody};
    const std::vector<Case> cases = {
        {"hard-linked, scanned as another user", true,
         [&] {
             Archive("share/x.rar", {{"lpk.dll", 40000}, {"keep.txt", 10}}, scanner, 0644);
             ASSERT_EQ(::link(S("x.rar").c_str(), P("outside/x-too.rar").c_str()), 0);
         }},
        {"hard-linked, scanned as root", false,
         [&] {
             Archive("share/x.rar", {{"lpk.dll", 40000}, {"keep.txt", 10}}, A, 0644);
             ASSERT_EQ(::link(S("x.rar").c_str(), P("outside/x-too.rar").c_str()), 0);
         }},
        {"another user's", true,
         [&] {
             Archive("share/x.rar", {{"lpk.dll", 40000}, {"keep.txt", 10}}, A, 0644);
         }},
    };
    // A share the scanning user may write in, with a listing folder of theirs.
    ASSERT_EQ(::chmod(Share.c_str(), 0777), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.AsUnprivileged && !CanRunUnprivileged()) GTEST_SKIP() << "no other user to run the scan as";
        Dir("tmp", c.AsUnprivileged ? scanner : Root, 0700);
        c.Make();
        const Snapshot before = TakeSnapshot(Base);
        RunOptions options;
        options.AsUnprivileged = c.AsUnprivileged;
        EXPECT_EQ(Scan({Share}, options).Exit, 2);
        EXPECT_EQ(Sorted(Log), With(Share, {ArchiveFound + "{S}/x.rar", Analysed + "{S}/x.rar", EntryFound + "lpk.dll",
                                            NotRewritable + "lpk.dll", Summary(0)}));
        const auto found = std::find(Log.begin(), Log.end(), EntryFound + "lpk.dll");
        EXPECT_LT(found, std::find(Log.begin(), Log.end(), NotRewritable + "lpk.dll"));
        ExpectChanges(before, {});
        ::unlink(S("x.rar").c_str());
        ::unlink(P("outside/x-too.rar").c_str());
    }
}

}  // namespace
}  // namespace quenrel::test
