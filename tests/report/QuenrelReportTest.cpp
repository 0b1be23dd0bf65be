// quenrel-report end to end: the program itself over the results of real quenrel-scan --json
// runs, and over what no real run leaves (a run killed, a line of garbage, two runs in a file)
// made from them by hand.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "tests/posix/Programs.h"
#include "tests/common/ReportText.h"

namespace quenrel::test {
namespace {

std::string HostName()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

void Write(const std::string& Path, const std::string& Bytes) { std::ofstream(Path, std::ios::binary) << Bytes; }

class QuenrelReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tree.Folder("tmp", 0700);
        Tree.Folder("clean");
        Tree.File("deleted/lpk.dll", 40000);
        Tree.File("left/lpk.dll", 10);  // outside the size window: found and left
        Tree.Folder("results");
        Clean = Scan("clean", 0);
        Deleted = Scan("deleted", 1);
        Left = Scan("left", 2);
        Put("PC-CLEAN", Clean);
        Put("PC-DELETED", Deleted);
        Put("PC-LEFT", Left);
        // Killed once it had deleted: its lines but the end.
        const Lines lines = SplitLines(Deleted);
        ASSERT_EQ(lines.size(), 4u);
        Put("PC-KILLED", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");
        Put("PC-GARBAGE", SplitLines(Clean)[0] + "\ngarbage {\n" + SplitLines(Clean)[1] + "\n");
        // Appended night after night: copies left, then deleted.
        Put("PC-TWO", Left + Deleted);
        Write(Results + "/notes.txt", "not results\n");
    }
    std::string Scan(const std::string& Folder, int Exit)
    {
        RunOptions options;
        options.Environment = {"TMPDIR=" + (Tree / "tmp")};
        const RunResult run = RunProgram({QUENREL_SCAN, "--json", Tree / Folder}, options);
        EXPECT_EQ(run.Exit, Exit) << run.Err;
        return run.Out;
    }
    void Put(const std::string& Host, const std::string& Bytes) { Write(Results + "/" + Host + ".jsonl", Bytes); }
    RunResult Report(const Lines& Args)
    {
        Lines argv{QUENREL_REPORT};
        argv.insert(argv.end(), Args.begin(), Args.end());
        RunOptions options;
        options.TimeoutSeconds = 60;
        const RunResult run = RunProgram(argv, options);
        EXPECT_FALSE(run.TimedOut);
        return run;
    }
    // The note of a row for a run on this machine, which is none of the hosts the files name.
    std::string Note(const std::string& Said) const { return (Said.empty() ? "" : Said + "; ") + "host " + HostName(); }

    test::Tree Tree;
    std::string Results = Tree / "results";
    std::string Clean, Deleted, Left;
};

// A folder: every host's row by name, what each last run says, the totals; a garbage line
// is said on standard error with its file and line, and makes the exit code 2.
TEST_F(QuenrelReport, TextTableOfAFolder)
{
    const RunResult run = Report({Results});
    EXPECT_EQ(run.Exit, 2);
    EXPECT_EQ(run.Err, "quenrel-report: " + Results + "/PC-GARBAGE.jsonl：第 2 行不是 JSON\n");
    const Lines lines = SplitLines(run.Out);
    ASSERT_EQ(lines.size(), 10u) << run.Out;
    EXPECT_EQ(Cells(lines[0]),
              (Lines{"host", "complete", "found", "deleted", "left", "failures", "exit", "started (UTC)", "note"}));
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("-+(  -+){8}"))) << lines[1];
    EXPECT_EQ(lines[8], lines[1]);
    const std::string clean = StartedOf(Clean), deleted = StartedOf(Deleted), left = StartedOf(Left);
    const std::vector<Lines> rows = {
        {"PC-CLEAN", "yes", "0", "0", "0", "0", "0", clean, Note("")},
        {"PC-DELETED", "yes", "1", "1", "0", "0", "1", deleted, Note("")},
        {"PC-GARBAGE", "no", "0", "0", "0", "0", "0", clean, Note("line 2: not JSON")},
        {"PC-KILLED", "no", "1", "1", "0", "0", "-", deleted, Note("no end: killed or still running")},
        {"PC-LEFT", "yes", "1", "0", "1", "0", "2", left, Note("copies left")},
        {"PC-TWO", "yes", "1", "1", "0", "0", "1", deleted, Note("")},
    };
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Cells(lines[2 + i]), rows[i]);
    EXPECT_EQ(Cells(lines[9]), (Lines{"total", "4 of 6", "4", "3", "1", "0", "6 hosts, 3 need a look"}));
    // Aligned: every note where the header's is.
    const size_t noteAt = lines[0].find("note");
    for (size_t i = 2; i < 8; ++i) EXPECT_EQ(lines[i].find_first_not_of(' ', noteAt - 2), noteAt) << lines[i];
}

// CSV of files given one by one: RFC 4180's CR LF, no byte-order mark on Linux; copies left
// make the exit code 1.
TEST_F(QuenrelReport, CsvOfFiles)
{
    const RunResult run =
        Report({"--csv", Results + "/PC-LEFT.jsonl", Results + "/PC-TWO.jsonl", Results + "/PC-CLEAN.jsonl"});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out, "host,complete,found,deleted,left,failures,exit,started (UTC),note\r\n"
                       "PC-LEFT,yes,1,0,1,0,2," +
                           StartedOf(Left) + "," + Note("copies left") +
                           "\r\n"
                           "PC-TWO,yes,1,1,0,0,1," +
                           StartedOf(Deleted) + "," + Note("") +
                           "\r\n"
                           "PC-CLEAN,yes,0,0,0,0,0," +
                           StartedOf(Clean) + "," + Note("") +
                           "\r\n"
                           "total,3 of 3,2,1,1,0,,,\"3 hosts, 1 needs a look\"\r\n");
}

TEST_F(QuenrelReport, ExitCodes)
{
    const std::string dir = Results + "/";
    const struct {
        Lines Args;
        int Exit;
    } cases[] = {
        {{dir + "PC-CLEAN.jsonl", dir + "PC-DELETED.jsonl", dir + "PC-TWO.jsonl"}, 0},
        {{dir + "PC-CLEAN.jsonl", dir + "PC-LEFT.jsonl"}, 1},
        {{dir + "PC-CLEAN.jsonl", dir + "PC-KILLED.jsonl"}, 1},
        {{dir + "PC-CLEAN.jsonl", dir + "PC-GARBAGE.jsonl"}, 2},
        {{dir + "PC-CLEAN.jsonl", dir + "PC-MISSING.jsonl"}, 2},
        {{dir + "PC-CLEAN.jsonl", Tree / "clean"}, 2},  // a folder without results
        {{"--csv", Results}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(Report(c.Args).Exit, c.Exit) << c.Args.back();
}

TEST_F(QuenrelReport, CommandLine)
{
    const struct {
        Lines Args;
        const char* Err;
    } wrong[] = {
        {{}, "quenrel-report: 没有给出结果文件或文件夹（--help 显示用法）\n"},
        {{"--csv"}, "quenrel-report: 没有给出结果文件或文件夹（--help 显示用法）\n"},
        {{"--html", "r"}, "quenrel-report: 未知的开关：--html（--help 显示用法）\n"},
    };
    for (const auto& c : wrong) {
        const RunResult run = Report(c.Args);
        EXPECT_EQ(run.Exit, 3);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, c.Err);
    }
    const RunResult help = Report({"--help"});
    EXPECT_EQ(help.Exit, 0);
    EXPECT_EQ(help.Out.rfind("用法：quenrel-report [--csv] ", 0), 0u) << help.Out;
    EXPECT_NE(help.Out.find("退出码："), std::string::npos);
    const RunResult version = Report({"--version"});
    EXPECT_EQ(version.Exit, 0);
    EXPECT_TRUE(test::IsVersionLine(version.Out, "quenrel-report", QUENREL_TEST_VERSION, "\n")) << version.Out;
}

// What the hosts themselves could put in the folder: a FIFO, a folder, a link, a line without
// end, a name with a terminal's escape, a device given by name. The report ends, reads what is
// a file, opens nothing else, and shows no control character.
TEST_F(QuenrelReport, HostileResults)
{
    ASSERT_EQ(::mkfifo((Results + "/fifo.jsonl").c_str(), 0644), 0);
    Tree.Folder("results/folder.jsonl");
    ASSERT_EQ(::symlink((Results + "/PC-CLEAN.jsonl").c_str(), (Results + "/link.jsonl").c_str()), 0);
    Put("long", SplitLines(Clean)[0] + "\n" + std::string(3 << 20, '[') + "\n" + SplitLines(Clean)[1] + "\n");
    Put("esc\x1B[31m", Clean);
    ASSERT_EQ(::mkfifo((Tree / "given.jsonl").c_str(), 0644), 0);
    const RunResult run = Report({"/dev/zero", Tree / "given.jsonl", Results});
    EXPECT_EQ(run.Exit, 2);
    EXPECT_EQ(run.Out.find('\x1B'), std::string::npos);
    EXPECT_EQ(run.Err.find('\x1B'), std::string::npos);
    Lines hosts;
    for (const std::string& line : SplitLines(run.Out))
        if (line[0] != '-') hosts.push_back(Cells(line)[0]);
    EXPECT_EQ(hosts, (Lines{"host", "zero", "given", "PC-CLEAN", "PC-DELETED", "PC-GARBAGE", "PC-KILLED", "PC-LEFT",
                            "PC-TWO", "esc<1B>[31m", "link", "long", "total"}));
    EXPECT_NE(run.Out.find("\nzero   "), std::string::npos);
    for (const char* text : {"not a regular file", "line 2: longer than 1 MiB"})
        EXPECT_NE(run.Out.find(text), std::string::npos) << text;
    EXPECT_NE(run.Err.find(Results + "/long.jsonl：第 2 行超过 1 MiB，已跳过\n"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("/dev/zero：不是普通文件，未读取\n"), std::string::npos) << run.Err;
    const std::string link = SplitLines(run.Out)[11];
    EXPECT_EQ(Cells(link)[1], "yes") << link;
}

}  // namespace
}  // namespace quenrel::test
