// quenrel-report.exe end to end under Wine: over a folder of results as a share collects them,
// each PC's quenrel-cli.exe --json redirected into its own file (appended, night after
// night), with the runs no real run gives written by hand.
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <string>
#include <vector>

#include "win32/Handles.h"
#include "tests/common/ReportText.h"
#include "tests/win/TestFiles.h"
#include "win32/Unicode.h"

namespace quenrel {
namespace {

using Lines = std::vector<std::string>;
using test::Cells;
using test::StartedOf;

Lines SplitCrLf(const std::string& Text)
{
    Lines lines;
    for (size_t at = 0, end; (end = Text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(Text.substr(at, end - at));
    return lines;
}

using Ran = test::RunResult;

// A program of the build folder with its standard output into Output (appended to when asked:
// as `>>` does), its standard error into a file of its own, and no input.
Ran Start(const std::string& Program, const Lines& Args, const std::string& Cwd, const std::string& Output,
          bool Append = false)
{
    test::ProcessOptions options;
    options.Cwd = Cwd;
    options.OutputFile = Output;
    options.AppendOutput = Append;
    options.ErrorFile = Cwd + "\\stderr.txt";
    options.InputNul = true;
    const std::string program = test::ExeFolder() + "\\" + Program;
    test::Process process(program, test::CommandLineOf(program, Args), options);
    if (!process.Started()) {
        ADD_FAILURE() << Program << " did not start: " << GetLastError();
        return {};
    }
    const Ran run = process.Wait(120000);
    EXPECT_TRUE(run.Ended) << Program << " did not end";
    return run;
}

std::string ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &size) ? Narrow(std::wstring(name, size)) : std::string();
}

class QuenrelReportExe : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs of their own, waiting for no other test's.
        SetEnvironmentVariableW(L"QUENREL_SCAN_LOCK", L"Quenrel-Report-Test");
        for (const char* folder : {"clean", "left", "results", "cwd"}) test::MakeFolder(Work / folder);
        test::MakeFile(Work / "left\\lpk.dll", 10);  // outside the size window: found and left
        Scan("clean", "PC-CLEAN", 0);
        Scan("left", "PC-LEFT", 2);
        Scan("clean", "财务-01", 0);
        // Appended: copies left one night, none the next.
        Scan("left", "PC-TWO", 2);
        Scan("clean", "PC-TWO", 0, true);
        Clean = test::ReadAll(Results + "\\PC-CLEAN.jsonl");
        Left = test::ReadAll(Results + "\\PC-LEFT.jsonl");
        const Lines clean = SplitCrLf(Clean);
        ASSERT_EQ(clean.size(), 2u) << Clean;
        test::WriteAll(Results + "\\PC-KILLED.jsonl", clean[0] + "\r\n");
        test::WriteAll(Results + "\\PC-GARBAGE.jsonl", clean[0] + "\r\n\x01garbage\r\n" + clean[1] + "\r\n");
        test::WriteAll(Results + "\\readme.txt", "not results\r\n");
    }
    void TearDown() override { SetEnvironmentVariableW(L"QUENREL_SCAN_LOCK", nullptr); }
    void Scan(const std::string& Folder, const std::string& Host, DWORD Exit, bool Append = false)
    {
        const Ran run =
            Start("quenrel-cli.exe", {"--json", Work / Folder}, Work / "cwd", Results + "\\" + Host + ".jsonl", Append);
        EXPECT_EQ(run.Exit, Exit) << run.Err;
    }
    Ran Report(const Lines& Args) { return Start("quenrel-report.exe", Args, Work / "cwd", Work / "report.out"); }
    std::string Note(const std::string& Said) const
    {
        return (Said.empty() ? "" : Said + "; ") + "host " + ComputerName();
    }

    test::TempFolder Work;
    std::string Results = Work / "results";
    std::string Clean, Left;
};

TEST_F(QuenrelReportExe, TextTableOfAFolder)
{
    const Ran run = Report({Results});
    EXPECT_EQ(run.Exit, 2u);
    EXPECT_EQ(run.Err, "quenrel-report: " + Results + "\\PC-GARBAGE.jsonl：第 2 行不是 JSON\r\n");
    // Redirected: UTF-8, CR LF, no byte-order mark.
    const Lines lines = SplitCrLf(run.Out);
    ASSERT_EQ(lines.size(), 10u) << run.Out;
    EXPECT_EQ(run.Out.find('\n'), run.Out.find("\r\n") + 1);
    EXPECT_EQ(Cells(lines[0]),
              (Lines{"host", "complete", "found", "deleted", "left", "failures", "exit", "started (UTC)", "note"}));
    const std::string clean = StartedOf(Clean), left = StartedOf(Left);
    const std::vector<Lines> rows = {
        {"PC-CLEAN", "yes", "0", "0", "0", "0", "0", clean, Note("")},
        {"PC-GARBAGE", "no", "0", "0", "0", "0", "0", clean, Note("line 2: not JSON")},
        {"PC-KILLED", "no", "0", "0", "0", "0", "-", clean, Note("no end: killed or still running")},
        {"PC-LEFT", "yes", "1", "0", "1", "0", "2", left, Note("copies left")},
        {"PC-TWO", "yes", "0", "0", "0", "0", "0", StartedOf(test::ReadAll(Results + "\\PC-TWO.jsonl")), Note("")},
        {"财务-01", "yes", "0", "0", "0", "0", "0", StartedOf(test::ReadAll(Results + "\\财务-01.jsonl")), Note("")},
    };
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Cells(lines[2 + i]), rows[i]);
    EXPECT_EQ(Cells(lines[9]), (Lines{"total", "4 of 6", "1", "0", "1", "0", "6 hosts, 3 need a look"}));
    // A wide name takes two columns a character: its row lines up with the others.
    const size_t completeAt = lines[0].find("complete");
    EXPECT_EQ(lines[7].find("yes"), completeAt + 2);  // 财务: six bytes, four columns
}

// CSV for Excel: a byte-order mark first, CR LF, the wide name as UTF-8.
TEST_F(QuenrelReportExe, CsvOfFiles)
{
    const Ran run = Report({"/csv", Results + "\\PC-LEFT.jsonl", Results + "\\财务-01.jsonl"});
    EXPECT_EQ(run.Exit, 1u);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out, "\xEF\xBB\xBFhost,complete,found,deleted,left,failures,exit,started (UTC),note\r\n"
                       "PC-LEFT,yes,1,0,1,0,2," +
                           StartedOf(Left) + "," + Note("copies left") +
                           "\r\n"
                           "财务-01,yes,0,0,0,0,0," +
                           StartedOf(test::ReadAll(Results + "\\财务-01.jsonl")) + "," + Note("") +
                           "\r\n"
                           "total,2 of 2,1,0,1,0,,,\"2 hosts, 1 needs a look\"\r\n");
}

TEST_F(QuenrelReportExe, ExitCodes)
{
    const std::string dir = Results + "\\";
    const struct {
        Lines Args;
        DWORD Exit;
    } cases[] = {
        {{dir + "PC-CLEAN.jsonl", dir + "PC-TWO.jsonl", dir + "财务-01.jsonl"}, 0},
        {{dir + "PC-CLEAN.jsonl", dir + "PC-LEFT.jsonl"}, 1},
        {{dir + "PC-KILLED.jsonl"}, 1},
        {{dir + "PC-GARBAGE.jsonl"}, 2},
        {{dir + "PC-MISSING.jsonl"}, 2},
        {{"CON"}, 2},  // a device, not read
        {{Work / "clean"}, 2},
        {{"/bogus", Results}, 3},
        {{}, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(Report(c.Args).Exit, c.Exit) << (c.Args.empty() ? "" : c.Args.back());
}

TEST_F(QuenrelReportExe, HelpAndVersion)
{
    const Ran help = Report({"/?"});
    EXPECT_EQ(help.Exit, 0u);
    EXPECT_EQ(help.Out.rfind("用法：quenrel-report [--csv] ", 0), 0u) << help.Out;
    EXPECT_NE(help.Out.find("BOM"), std::string::npos);
    EXPECT_NE(help.Out.find("\r\n退出码：\r\n"), std::string::npos);
    const Ran version = Report({"--version"});
    EXPECT_EQ(version.Exit, 0u);
    EXPECT_TRUE(test::IsVersionLine(version.Out, "quenrel-report", QUENREL_TEST_VERSION, "\r\n")) << version.Out;
}

}  // namespace
}  // namespace quenrel
