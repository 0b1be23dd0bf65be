// quenrel-scan --quarantine and --restore end to end: the program and the stand-in archiver on
// real trees, run as a user whom permissions stop, checked against the manifest and sha256sum.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/common/LogLines.h"
#include "tests/posix/Programs.h"

namespace quenrel::test {
namespace {

namespace fs = std::filesystem;

void Write(const std::string& Path, const std::string& Bytes) { std::ofstream(Path, std::ios::binary) << Bytes; }

// A file's SHA-256 as coreutils computes it.
std::string Sha256Sum(const std::string& Path) { return RunProgram({"/usr/bin/sha256sum", Path}).Out.substr(0, 64); }

std::vector<nlohmann::json> Manifest(const std::string& Folder)
{
    std::vector<nlohmann::json> records;
    for (const std::string& line : SplitLines(ReadFile(Folder + "/manifest.jsonl")))
        records.push_back(nlohmann::json::parse(line));
    return records;
}

class QuarantineScan : public ::testing::Test {
protected:
    RunResult Run(const Lines& Args)
    {
        Tree.Folder("tmp", 0700);
        Tree.GiveAway();
        Lines argv{QUENREL_SCAN};
        argv.insert(argv.end(), Args.begin(), Args.end());
        RunOptions options;
        options.Cwd = Tree.Path();
        options.Environment.push_back("TMPDIR=" + (Tree / "tmp"));
        options.AsUnprivileged = true;
        RunResult result = RunProgram(argv, options);
        EXPECT_FALSE(result.TimedOut);
        return result;
    }
    // A loose copy and an archive holding one, each with bytes of its own.
    void Plant()
    {
        Tree.File("scan/lpk.dll", 40000);
        Write(Tree / "scan/lpk.dll", std::string(20000, 'L') + std::string(20000, 'm'));
        Tree.Archive("scan/d/x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
        Loose = ReadFile(Tree / "scan/lpk.dll");
        Archive = ReadFile(Tree / "scan/d/x.rar");
    }

    test::Tree Tree;
    std::string Root = Tree / "scan";
    std::string Loose, Archive;
};

// The copy moves into the folder, which the scan makes 0700 and never scans; the entry goes
// into an archive of its own there, byte for byte as its archive stored it; the manifest names
// both with hashes sha256sum agrees with. Restore puts the copy back, tells how to put the
// entry back, and a second restore has nothing more to put back.
TEST_F(QuarantineScan, QuarantinedAndPutBack)
{
    Plant();
    const std::string q = Root + "/q";
    const RunResult scan = Run({"--quarantine", q, Root});
    EXPECT_EQ(scan.Exit, 1) << scan.Err;
    EXPECT_EQ(Sorted(LogLines(scan.Out)),
              Sorted({"已排除文件夹（隔离文件夹）：" + q + "/", "发现lpk.dll:" + Root + "/lpk.dll",
                      "隔离：" + Root + "/lpk.dll", "发现RAR文件:" + Root + "/d/x.rar", "分析" + Root + "/d/x.rar",
                      "发现LPK.DLL文件:lpk.dll", "已隔离:lpk.dll", Summary(2)}));
    EXPECT_EQ(ModeOf(q), 0700u);
    EXPECT_FALSE(PathExists(Root + "/lpk.dll"));
    EXPECT_EQ(ArchiveNames(Root + "/d/x.rar"), Lines{"readme.txt"});

    const std::vector<nlohmann::json> records = Manifest(q);
    ASSERT_EQ(records.size(), 2u);
    for (const nlohmann::json& r : records) {
        const std::string held = q + "/" + r["name"].get<std::string>();
        EXPECT_EQ(r["quarantined_as"], held);
        EXPECT_TRUE(PathExists(held)) << held;
        if (r["type"] == "file") {
            EXPECT_EQ(r["path"], Root + "/lpk.dll");
            EXPECT_EQ(r["size"], 40000);
            EXPECT_EQ(r["sha256_of"], "file");
            EXPECT_EQ(ReadFile(held), Loose);
            EXPECT_EQ(r["sha256"], Sha256Sum(held));
        } else {
            EXPECT_EQ(r["type"], "entry");
            EXPECT_EQ(r["archive"], Root + "/d/x.rar");
            EXPECT_EQ(r["entry"], "lpk.dll");
            EXPECT_EQ(r["sha256_of"], "stored_data");
            EXPECT_EQ(ArchiveNames(held), Lines{"lpk.dll"});
            // Between the new archive's own start and end block, the entry's blocks as the
            // original held them; stored, its data is the file that was archived.
            const std::string kept = ReadFile(held);
            ASSERT_GT(kept.size(), 40024u);
            const std::string blocks = kept.substr(16, kept.size() - 24);
            EXPECT_NE(Archive.find(blocks), std::string::npos);
            Tree.File("same", 40000);
            EXPECT_EQ(r["sha256"], Sha256Sum(Tree / "same"));
        }
    }

    const RunResult restore = Run({"--restore", q});
    EXPECT_EQ(restore.Exit, 2) << restore.Err;
    const std::string entryName = records[0]["type"] == "entry" ? records[0]["name"] : records[1]["name"];
    // In the manifest's order, which is the walk's; an entry's two commands follow its line.
    const Lines restored = SplitLines(restore.Out);
    const auto entryLine =
        std::find(restored.begin(), restored.end(), "未放回（压缩包内的条目，请用压缩程序放回）:lpk.dll");
    ASSERT_LT(entryLine + 2, restored.end());
    EXPECT_EQ(entryLine[1], "  rar x -- \"" + q + "/" + entryName + "\" \"lpk.dll\"");
    EXPECT_EQ(Sorted(restored),
              Sorted({"已放回：" + Root + "/lpk.dll", "未放回（压缩包内的条目，请用压缩程序放回）:lpk.dll",
                      "  rar x -- \"" + q + "/" + entryName + "\" \"lpk.dll\"",
                      "  rar a -- \"" + Root + "/d/x.rar\" \"lpk.dll\"", "放回结束：放回1个，未放回1个。"}));
    EXPECT_EQ(ReadFile(Root + "/lpk.dll"), Loose);
    const RunResult again = Run({"--restore", q});
    EXPECT_EQ(again.Exit, 2);
    EXPECT_EQ(SplitLines(again.Out).back(), "放回结束：放回0个，未放回1个。");
}

// A restore never writes over a file at the original's name: both stay as they are.
TEST_F(QuarantineScan, RestoreRefusesToOverwrite)
{
    Plant();
    const std::string q = Tree / "q";
    ASSERT_EQ(Run({"--quarantine", q, Root}).Exit, 1);
    Write(Root + "/lpk.dll", "new");
    const RunResult restore = Run({"--restore", q});
    EXPECT_EQ(restore.Exit, 2);
    EXPECT_EQ(LinesStartingWith(SplitLines(restore.Out), "未放回（原处已有文件）：" + Root + "/lpk.dll"), 1u);
    EXPECT_EQ(ReadFile(Root + "/lpk.dll"), "new");
    bool kept = false;
    for (const nlohmann::json& r : Manifest(q))
        if (r["type"] == "file") kept = ReadFile(q + "/" + r["name"].get<std::string>()) == Loose;
    EXPECT_TRUE(kept);
}

// A folder on the way back swapped for a link is not the copy's folder: nothing is put there.
TEST_F(QuarantineScan, RestoreFollowsNoLink)
{
    Tree.File("scan/sub/lpk.dll", 40000);
    const std::string q = Tree / "q";
    ASSERT_EQ(Run({"--quarantine", q, Root}).Exit, 1);
    fs::rename(Root + "/sub", Tree / "elsewhere");
    ASSERT_EQ(::symlink((Tree / "elsewhere").c_str(), (Root + "/sub").c_str()), 0);
    const RunResult restore = Run({"--restore", q});
    EXPECT_EQ(restore.Exit, 2);
    EXPECT_EQ(SplitLines(restore.Out),
              (Lines{"未放回（文件夹已不在）：" + Root + "/sub/lpk.dll", "放回结束：放回0个，未放回1个。"}));
    EXPECT_FALSE(PathExists(Tree / "elsewhere/lpk.dll"));
    EXPECT_TRUE(PathExists(q + "/000001-lpk.dll"));
}

// Onto another file system the copy is copied, checked and only then removed; it keeps its
// bytes and its mode, and goes back the same way.
TEST_F(QuarantineScan, AcrossFileSystems)
{
    struct stat shm {
    }, tree{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(Tree.Path().c_str(), &tree) != 0 || shm.st_dev == tree.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    Tree.File("scan/lpk.dll", 40000, 0640);
    Write(Tree / "scan/lpk.dll", std::string(40000, 'Z'));
    std::string folder = "/dev/shm/quenrel-q-XXXXXX";
    ASSERT_TRUE(::mkdtemp(&folder[0]));
    const std::string q = folder + "/q";
    if (CanRunUnprivileged()) ASSERT_EQ(::chown(folder.c_str(), UnprivilegedUser(), static_cast<gid_t>(-1)), 0);
    const RunResult scan = Run({"--quarantine", q, Root});
    EXPECT_EQ(scan.Exit, 1) << scan.Err;
    EXPECT_FALSE(PathExists(Root + "/lpk.dll"));
    EXPECT_EQ(ReadFile(q + "/000001-lpk.dll"), std::string(40000, 'Z'));
    EXPECT_EQ(ModeOf(q + "/000001-lpk.dll"), 0640u);
    const RunResult restore = Run({"--restore", q});
    EXPECT_EQ(restore.Exit, 0) << restore.Out << restore.Err;
    EXPECT_EQ(ReadFile(Root + "/lpk.dll"), std::string(40000, 'Z'));
    EXPECT_EQ(ModeOf(Root + "/lpk.dll"), 0640u);
    fs::remove_all(folder);
}

// A folder that is a link, or that others may write to, is not used: nothing is scanned.
TEST_F(QuarantineScan, AFolderOthersCouldSteerIsRefused)
{
    Plant();
    Tree.Folder("elsewhere");
    ASSERT_EQ(::symlink((Tree / "elsewhere").c_str(), (Tree / "link").c_str()), 0);
    Tree.Folder("open", 0777);
    struct Case {
        std::string Folder;
        std::string Why;
    };
    for (const Case& c : {Case{Tree / "link", "是符号链接"}, Case{Tree / "open", "别的用户也能写入"}}) {
        Tree.GiveAway();
        ASSERT_EQ(::chmod((Tree / "open").c_str(), 0777), 0);
        const RunResult scan = Run({"--quarantine", c.Folder, Root});
        EXPECT_EQ(scan.Exit, 3);
        EXPECT_EQ(scan.Err, "quenrel-scan: 不能用作隔离文件夹 " + c.Folder + "/：" + c.Why + "\n");
        EXPECT_EQ(scan.Out, "");
        EXPECT_EQ(ReadFile(Root + "/lpk.dll"), Loose);
        const RunResult restore = Run({"--restore", c.Folder});
        EXPECT_EQ(restore.Exit, 3);
    }
}

TEST(QuarantineHelp, ListsBothOptions)
{
    const RunResult help = RunProgram({QUENREL_SCAN, "--help"});
    EXPECT_NE(help.Out.find("--quarantine 目录"), std::string::npos);
    EXPECT_NE(help.Out.find("--restore 目录"), std::string::npos);
    const RunResult both = RunProgram({QUENREL_SCAN, "--quarantine", "/tmp/q", "--report", "/tmp"});
    EXPECT_EQ(both.Exit, 3);
}

}  // namespace
}  // namespace quenrel::test
