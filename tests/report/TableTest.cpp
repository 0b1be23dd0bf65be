// The report from rows to text, CSV, messages and exit code; its command line; and the whole
// run over stand-in files and console.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "report/Report.h"
#include "tests/report/ReportLines.h"
#include "report/Table.h"

namespace quenrel::report {
namespace {

using namespace test;

// A host's row from a file fed in one piece. The last part of Name without its extension becomes
// the host, which NoteOf compares with the host in the start line.
HostResult Row(const std::string& Name, const std::string& Bytes)
{
    ResultFile file(Name, false);
    file.Feed(Bytes.data(), Bytes.size());
    return file.Finish();
}

// A file from which not a byte came: no run and no counts, only the problem. Code stays 0 for
// kinds that have no system error, such as NotAFile.
HostResult Unreadable(const std::string& Name, ProblemKind Kind, uint32_t Code = 0)
{
    ResultFile file(Name, false);
    file.Fail(Kind, Code);
    return file.Finish();
}

// One of each kind of host; a wide-character name among them.
std::vector<HostResult> Hosts()
{
    // The sums the tables below expect: found 0 + 3 + 1 + 0 = 4, deleted 1, left 2 + 1 = 3. PC-05
    // has no counts and adds nothing. Two runs are complete, but one of those left copies, so 4 of
    // the 5 hosts need a look.
    return {
        Row("r/PC-01.jsonl", Start("PC-01") + End(0, 0, 0, 0, true)),
        Row("r/财务-01.jsonl", Start("财务-01", "2026-12-25T15:10:00Z") + End(3, 1, 0, 2, true)),
        Row("r/PC-03.jsonl", Start("PC-03") + Event("copy_found")),
        Row("r/PC-04.jsonl", Start("PC-04") + "garbage\n" + End(0, 0, 0, 0, true)),
        Unreadable("r/PC-05.jsonl", ProblemKind::NotReadable, 5),
    };
}

// Columns are as wide as their widest cell, measured on screen and not in bytes: 财务-01 takes 2 + 2
// + 3 = 7 columns though it is 9 bytes long. An empty note leaves no spaces at the end of its
// line. A dash marks a value that is not known, as the exit code of PC-03, whose run has no end,
// and the counts of PC-05.
TEST(Table, Text)
{
    EXPECT_EQ(
        TextTable(Hosts(), "\n"),
        "host     complete  found  deleted  left  failures  exit  started (UTC)        note\n"
        "-------  --------  -----  -------  ----  --------  ----  -------------------  "
        "--------------------------------------------\n"
        "PC-01    yes           0        0     0         0     0  2026-12-25 15:04:05\n"
        "财务-01  yes           3        1     2         0     2  2026-12-25 15:10:00  copies left\n"
        "PC-03    no            1        0     1         0     -  2026-12-25 15:04:05  no end: killed or still "
        "running; copies left\n"
        "PC-04    no            0        0     0         0     0  2026-12-25 15:04:05  line 2: not JSON\n"
        "PC-05    no            -        -     -         -     -  -                    cannot read (access denied)\n"
        "-------  --------  -----  -------  ----  --------  ----  -------------------  "
        "--------------------------------------------\n"
        "total    2 of 5        4        1     3         0                             5 hosts, 4 need a look\n");
}

// With no rows the widths come from the header and the totals alone: the first column is 5 wide
// for "total", the last 18 for "0 hosts, all clean".
TEST(Table, TextWithoutHostsAndWithWindowsLineEnds)
{
    EXPECT_EQ(TextTable({}, "\r\n"),
              "host   complete  found  deleted  left  failures  exit  started (UTC)  note\r\n"
              "-----  --------  -----  -------  ----  --------  ----  -------------  ------------------\r\n"
              "total  0 of 0        0        0     0         0                       0 hosts, all clean\r\n");
}

// The same rows without padding. Unknown values are empty cells here, not dashes, and the totals'
// note is quoted because it holds a comma. CsvTable takes no line end, as CSV rows end in CR LF on
// either system.
TEST(Table, Csv)
{
    EXPECT_EQ(CsvTable(Hosts(), false),
              "host,complete,found,deleted,left,failures,exit,started (UTC),note\r\n"
              "PC-01,yes,0,0,0,0,0,2026-12-25 15:04:05,\r\n"
              "财务-01,yes,3,1,2,0,2,2026-12-25 15:10:00,copies left\r\n"
              "PC-03,no,1,0,1,0,,2026-12-25 15:04:05,no end: killed or still running; copies left\r\n"
              "PC-04,no,0,0,0,0,0,2026-12-25 15:04:05,line 2: not JSON\r\n"
              "PC-05,no,,,,,,,cannot read (access denied)\r\n"
              "total,2 of 5,4,1,3,0,,,\"5 hosts, 4 need a look\"\r\n");
    // The flag puts a UTF-8 byte-order mark first: 3 bytes, and with the 5 of "host," the 8
    // compared here.
    EXPECT_EQ(CsvTable({}, true).substr(0, 8), "\xEF\xBB\xBFhost,");
}

// What a host's file holds reaches a cell quoted as RFC 4180 quotes, never as a formula,
// never as a control character.
TEST(Table, HostileCellsInCsv)
{
    // The start texts are placed inside JSON strings, so their backslashes are JSON escapes: the
    // first host reads a,"b once parsed, and the last start time holds a real CR, line feed and
    // escape character. Hosts and file names match except in the third row, which so gets a note.
    const std::vector<HostResult> rows = {
        Row("a,\"b.jsonl", Start("a,\\\"b") + End(0, 0, 0, 0, true)),
        Row("=cmd.jsonl", Start("=cmd", "=1+2") + End(0, 0, 0, 0, true)),
        Row("@x.jsonl", Start("-x", "+1") + End(0, 0, 0, 0, true)),
        Row("ctl.jsonl", Start("ctl", "a\\r\\nb\\u001b[31m") + End(0, 0, 0, 0, true)),
    };
    const std::string csv = CsvTable(rows, false);
    // The comma forces quotes around the cell and the quote inside is doubled.
    EXPECT_NE(csv.find("\r\n\"a,\"\"b\",yes,"), std::string::npos) << csv;
    // An apostrophe goes before a leading = so that a spreadsheet takes the cell as text. The
    // start time gets one as well, since it too comes from the file and is shown as it stands when
    // it is no time.
    EXPECT_NE(csv.find("\r\n'=cmd,yes,0,0,0,0,0,'=1+2,\r\n"), std::string::npos) << csv;
    // The same for a leading @ and +. The host -x needs none, as its cell begins with "host ".
    EXPECT_NE(csv.find("\r\n'@x,yes,0,0,0,0,0,'+1,host -x\r\n"), std::string::npos) << csv;
    // Control characters become their hex value in angle brackets. This leaves no line break in
    // the cell, so it needs no quotes and the row stays one line.
    EXPECT_NE(csv.find("\r\nctl,yes,0,0,0,0,0,a<0D><0A>b<1B>[31m,\r\n"), std::string::npos) << csv;
    EXPECT_EQ(csv.find('\x1B'), std::string::npos);
}

TEST(Table, LongNamesAreCut)
{
    const std::string wide = "财";  // three bytes: no cut may split one
    // Grows by 3 bytes a turn and ends at 1002, well past the limit.
    std::string name;
    while (name.size() < 1000) name += wide;
    const std::string shown = Shown(name);
    // At most 255 bytes of the name are kept, and the mark for the cut adds 3 more.
    EXPECT_LE(shown.size(), 255u + 3);
    // The ellipsis character in UTF-8.
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
    // 252 bytes are 84 whole characters, so this compares the start of the name without itself
    // splitting one.
    EXPECT_EQ(shown.substr(0, 252), name.substr(0, 252));
    // A byte that is not valid UTF-8 is shown the same way as a control character, so the result
    // is always printable text.
    EXPECT_EQ(Shown("a\nb\xFF"), "a<0A>b<FF>");
    // Exactly at the limit nothing is cut and no ellipsis is added.
    EXPECT_EQ(Shown(std::string(255, 'x')), std::string(255, 'x'));
}

TEST(Table, Notes)
{
    const struct {
        const char* What;
        // Named like the helper that fills it. That works because the member hides the function
        // only inside the struct, not in the initialisers below.
        HostResult Row;
        // Empty when there is nothing to say. A host that differs only in case or by its domain
        // counts as the same one, while PC2 is not taken for pc just because it begins alike.
        const char* Note;
    } cases[] = {
        {"clean", Row("PC.jsonl", Start("PC") + End(1, 1, 0, 1, true)), ""},
        {"copies left", Row("PC.jsonl", Start("PC") + End(2, 0, 0, 2, true)), "copies left"},
        {"places not looked at", Row("PC.jsonl", Start("PC") + End(0, 0, 2, 4, false)), "places not looked at"},
        {"ended by an error", Row("PC.jsonl", Start("PC") + End(0, 0, 0, 3, false)), "ended by an error"},
        {"stopped", Row("PC.jsonl", Start("PC") + Stopped() + End(0, 0, 0, 130, false)), "stopped"},
        {"not complete, no reason given", Row("PC.jsonl", Start("PC") + End(0, 0, 0, 0, false)), "not complete"},
        {"complete, but an exit code that is no clean one", Row("PC.jsonl", Start("PC") + End(0, 0, 0, 4, true)),
         "exit code 4"},
        {"no run", Row("PC.jsonl", ""), "no run"},
        {"no end", Row("PC.jsonl", Start("PC")), "no end: killed or still running"},
        {"another host's run", Row("PC.jsonl", Start("OTHER") + End(0, 0, 0, 0, true)), "host OTHER"},
        {"the host in another case", Row("pc.jsonl", Start("PC") + End(0, 0, 0, 0, true)), ""},
        {"the host with its domain", Row("pc.jsonl", Start("PC.corp.example") + End(0, 0, 0, 0, true)), ""},
        {"a longer host", Row("pc.jsonl", Start("PC2") + End(0, 0, 0, 0, true)), "host PC2"},
        {"problems", Row("PC.jsonl", Start("PC") + "x\n[]\n" + End(0, 0, 0, 0, true)), "line 2: not JSON (+1 more)"},
        {"cut off", Row("PC.jsonl", Start("PC") + "{\"type\":\"en"),
         "line 2: not JSON, cut off; no end: killed or still running"},
        {"UTF-16", Row("PC.jsonl", std::string("\xFF\xFE{\0\n", 5)), "UTF-16, not UTF-8"},
        {"not a file", Unreadable("PC.jsonl", ProblemKind::NotAFile), "not a regular file"},
        {"not found", Unreadable("PC.jsonl", ProblemKind::NotReadable, 2), "cannot read (not found)"},
        {"another error", Unreadable("PC.jsonl", ProblemKind::NotReadable, 1117), "cannot read (error 1117)"},
        {"all at once", Row("PC.jsonl", Start("X\\u001b") + Event("copy_found") + "7\n" + Stopped()),
         "line 3: not a JSON object; no end: killed or still running; stopped; copies left; host X<1B>"},
    };
    // The label tells the cases apart, as many of them share a file name.
    for (const auto& c : cases) EXPECT_EQ(NoteOf(c.Row), c.Note) << c.What;
}

TEST(Table, ProblemMessages)
{
    // The second line is JSON with a type, but its host is a number, so it is a bad start and the
    // first of the problems.
    std::string bytes = Start("PC") + "{\"type\":\"start\",\"host\":1}\n";
    for (int i = 0; i < 20; ++i) bytes += "[]\n";
    const std::vector<std::string> messages =
        ProblemMessages(Row("r/PC\n1.jsonl", bytes + "{\"type\":\"end\",\"tally"));
    // One message for each problem kept and a last one for the rest.
    ASSERT_EQ(messages.size(), KeptProblems + 1);
    // The line feed in the file name is shown as <0A>, so a file cannot spread its message over
    // two lines.
    EXPECT_EQ(messages[0], "r/PC<0A>1.jsonl：第 2 行的 start 缺少字符串 host 或 started");
    EXPECT_EQ(messages[1], "r/PC<0A>1.jsonl：第 3 行不是 JSON 对象");
    // 1 + 20 + 1 = 22 problems, of which 10 are listed and 12 only counted. The 12 is fixed text
    // and has to change along with KeptProblems.
    EXPECT_EQ(messages.back(), "r/PC<0A>1.jsonl：另有 12 处问题未列出");
    // Here the cut line is itself among those listed, so the message adds that the file ended
    // within it.
    EXPECT_EQ(ProblemMessages(Row("PC.jsonl", "{\"type\":\"end\",\"tally")),
              std::vector<std::string>{"PC.jsonl：第 1 行不是 JSON（文件在这一行中间结束）"});
    EXPECT_EQ(ProblemMessages(Unreadable("PC.jsonl", ProblemKind::NotReadable, 5)),
              std::vector<std::string>{"PC.jsonl：无法读取：拒绝访问"});
    EXPECT_TRUE(ProblemMessages(Row("PC.jsonl", Start("PC") + End(0, 0, 0, 0, true))).empty());
}

// The worst host decides. Input that could not be read outranks a host that needs a look, as the
// pair of left and missing shows, and the order of the rows makes no difference.
TEST(Table, ExitCodes)
{
    const HostResult clean = Row("a.jsonl", Start("a") + End(0, 0, 0, 0, true));
    // Found and deleted in equal number leaves nothing behind, so it counts as clean although the
    // scan's own exit code is 1.
    const HostResult deleted = Row("b.jsonl", Start("b") + End(1, 1, 0, 1, true));
    const HostResult left = Row("c.jsonl", Start("c") + End(1, 0, 0, 2, true));
    const HostResult failures = Row("d.jsonl", Start("d") + End(0, 0, 1, 4, false));
    const HostResult killed = Row("e.jsonl", Start("e"));
    // An empty file was read without trouble and merely holds no run, so it needs a look and is
    // not unreadable input.
    const HostResult noRun = Row("f.jsonl", "");
    // A single bad line puts the file among the unreadable ones, even though its run has a good
    // end.
    const HostResult garbage = Row("g.jsonl", Start("g") + "x\n" + End(0, 0, 0, 0, true));
    const HostResult missing = Unreadable("h.jsonl", ProblemKind::NotReadable, 2);
    const struct {
        const char* What;
        std::vector<HostResult> Rows;
        // Carries what has no row to show it, such as a folder that could not be listed; set, it
        // decides the code even when the rows are clean.
        bool Unreadable;
        int Exit;
    } cases[] = {
        {"nothing found", {clean}, false, AllClean},
        {"every copy deleted", {clean, deleted}, false, AllClean},
        {"copies left", {clean, left}, false, NeedsLook},
        {"not looked at", {failures, clean}, false, NeedsLook},
        {"killed", {deleted, killed}, false, NeedsLook},
        {"no run", {noRun}, false, NeedsLook},
        {"a garbage line", {clean, garbage}, false, InputUnreadable},
        {"a file not there", {left, missing}, false, InputUnreadable},
        {"a folder not listed", {clean}, true, InputUnreadable},
        {"no hosts", {}, false, AllClean},
    };
    for (const auto& c : cases) EXPECT_EQ(ExitCodeOf(c.Rows, c.Unreadable), c.Exit) << c.What;
}

// Totals that cannot wrap: a hostile file's counts end at the largest value.
TEST(Table, TotalsSaturate)
{
    // The largest count the end line can carry. Two of them added with wrap-around would give a
    // total one less than either, which would look like a real number.
    const std::string huge = std::to_string(UINT64_MAX);
    const std::string end = "{\"type\":\"end\",\"tally\":{\"found\":" + huge + ",\"cleaned\":0,\"failures\":" + huge +
                            "},\"exit_code\":2,\"complete\":true}\n";
    // With 0 cleaned, the copies left are as many as those found, so found, left and failures all
    // have to stop at the limit.
    const std::string csv = CsvTable({Row("a.jsonl", Start("a") + end), Row("b.jsonl", Start("b") + end)}, false);
    // The exit and start cells of the totals row are empty, hence the commas after the failures.
    EXPECT_NE(csv.find("\r\ntotal,2 of 2," + huge + ",0," + huge + "," + huge + ",,,"), std::string::npos) << csv;
}

// With Posix only the exact lower-case switches count, and /csv is a path. With Windows a slash
// introduces a switch too, and case does not matter. After "--" the rest are inputs, even --csv,
// and a lone "-" is an input as well. An unknown switch is shown in the message with its control
// characters made visible.
TEST(ReportArguments, CommandLines)
{
    const struct {
        std::vector<std::string> Args;
        cli::Style Style;
        bool Csv, Help, Version;
        std::vector<std::string> Inputs;
        // When this is not empty the other expectations of the row are not looked at.
        std::string Error;
    } cases[] = {
        {{"a.jsonl", "folder"}, cli::Style::Posix, false, false, false, {"a.jsonl", "folder"}, ""},
        {{"--csv", "r"}, cli::Style::Posix, true, false, false, {"r"}, ""},
        {{"r", "--csv"}, cli::Style::Posix, true, false, false, {"r"}, ""},
        {{"--", "--csv"}, cli::Style::Posix, false, false, false, {"--csv"}, ""},
        {{"-"}, cli::Style::Posix, false, false, false, {"-"}, ""},
        {{"--help"}, cli::Style::Posix, false, true, false, {}, ""},
        {{"-h"}, cli::Style::Posix, false, true, false, {}, ""},
        {{"--version"}, cli::Style::Posix, false, false, true, {}, ""},
        {{}, cli::Style::Posix, false, false, false, {}, "没有给出结果文件或文件夹"},
        {{"--csv"}, cli::Style::Posix, true, false, false, {}, "没有给出结果文件或文件夹"},
        {{"--CSV", "r"}, cli::Style::Posix, false, false, false, {}, "未知的开关：--CSV"},
        {{"--bogus\x1B", "r"}, cli::Style::Posix, false, false, false, {}, "未知的开关：--bogus<1B>"},
        {{"/csv", "r"}, cli::Style::Posix, false, false, false, {"/csv", "r"}, ""},
        {{"/CSV", "\\\\server\\quenrel$"}, cli::Style::Windows, true, false, false, {"\\\\server\\quenrel$"}, ""},
        {{"--Csv", "r"}, cli::Style::Windows, true, false, false, {"r"}, ""},
        {{"/?"}, cli::Style::Windows, false, true, false, {}, ""},
        {{"/version"}, cli::Style::Windows, false, false, true, {}, ""},
        {{"/x", "r"}, cli::Style::Windows, false, false, false, {}, "未知的开关：/x"},
    };
    for (const auto& c : cases) {
        const ReportArguments parsed = ParseReportArguments(c.Args, c.Style);
        // Indexing an empty argument list would be undefined, so the row without arguments gets a
        // label of its own.
        const std::string what = c.Args.empty() ? "(none)" : c.Args[0];
        EXPECT_EQ(parsed.Error, c.Error) << what;
        // After an error the test leaves the other fields open: the --CSV row names no inputs
        // although r was given.
        if (!c.Error.empty()) continue;
        EXPECT_EQ(parsed.Csv, c.Csv) << what;
        EXPECT_EQ(parsed.Help, c.Help) << what;
        EXPECT_EQ(parsed.Version, c.Version) << what;
        EXPECT_EQ(parsed.Inputs, c.Inputs) << what;
    }
}

// The help tells every exit code and switch.
TEST(ReportArguments, Help)
{
    for (cli::Style style : {cli::Style::Posix, cli::Style::Windows}) {
        const std::string help = ReportHelpText(style);
        for (const char* text : {"--csv", "--version", "--help", "1 MiB", "  0  ", "  1  ", "  2  ", "  3  "})
            EXPECT_NE(help.find(text), std::string::npos) << text;
        // The byte-order mark is mentioned in the Windows help and must be absent from the other.
        EXPECT_EQ(help.find("BOM") != std::string::npos, style == cli::Style::Windows);
    }
}

// Files and folders in memory, and a console that keeps what it is given.
class MemoryFiles : public IResultFiles {
public:
    // Contents by path. A file in a folder has to be entered here as well as in the folder's list.
    std::map<std::string, std::string> Files;
    std::map<std::string, std::vector<std::string>> Folders;  // their files' full paths
    // Looked up by ListFolder and Read but not by KindOf, so a name here must also be in Folders
    // or Files; otherwise it is simply missing and its code is never used.
    std::map<std::string, uint32_t> Errors;                   // a name that cannot be read, or listed
    std::vector<std::string> Devices;
    // In the order of the calls, so a test can check both the reading order and that a file was
    // left alone.
    std::vector<std::string> Opened;

    // Sets Error only for a missing path, with the code that the messages word as not found.
    Kind KindOf(const std::string& Path, uint32_t& Error) override
    {
        if (Folders.count(Path)) return Kind::Folder;
        if (Files.count(Path)) return Kind::File;
        if (std::find(Devices.begin(), Devices.end(), Path) != Devices.end()) return Kind::NotAFile;
        Error = 2;
        return Kind::Missing;
    }
    bool ListFolder(const std::string& Folder, std::vector<std::string>& Found, uint32_t& Error) override
    {
        if (Errors.count(Folder)) {
            Error = Errors[Folder];
            return false;
        }
        // Indexing would add an empty folder for an unknown name, so this relies on KindOf having
        // found the folder first.
        Found = Folders[Folder];
        return true;
    }
    // Hands the file over in two halves. One with an error gives its first half and then fails, as
    // a read that breaks off midway would.
    ReadResult Read(const std::string& Path, const std::function<void(const char*, size_t)>& Take,
                    uint32_t& Error) override
    {
        // Noted before anything can fail, so a file whose read fails counts as opened too.
        Opened.push_back(Path);
        const std::string& bytes = Files[Path];
        // Rounded down: a file of one byte gives an empty first piece, so the receiver has to cope
        // with a length of 0.
        const size_t half = bytes.size() / 2;
        Take(bytes.data(), half);
        if (Errors.count(Path)) {
            Error = Errors[Path];
            return ReadResult::Failed;
        }
        Take(bytes.data() + half, bytes.size() - half);
        return ReadResult::Read;
    }
};

class MemoryConsole : public IReportConsole {
public:
    // Keeps the text even when it reports a failure, so only the returned value tells the caller
    // that writing went wrong.
    bool WriteOut(const std::string& Text) override
    {
        Out += Text;
        return !OutFails;
    }
    void WriteError(const std::string& Line) override { Err.push_back(Line); }
    std::string Out;
    std::vector<std::string> Err;
    bool OutFails = false;
};

// The cells of one column, header and totals included. It splits at each comma without regard to
// quotes, which is enough for columns that come before any quoted cell; the totals' quoted note is
// the last one.
std::vector<std::string> Column(const std::string& Csv, size_t Index)
{
    std::vector<std::string> cells;
    // Steps over the CR LF by 2. Text after the last CR LF would be left out.
    for (size_t at = 0, end; (end = Csv.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string line = Csv.substr(at, end - at);
        // Drops one cell and its comma each time. In a line with no comma left, npos + 1 wraps to
        // 0 and nothing is erased.
        for (size_t i = 0; i < Index; ++i) line.erase(0, line.find(',') + 1);
        cells.push_back(line.substr(0, line.find(',')));
    }
    return cells;
}

// Files and Console are new for each test, so a test fills the files, calls Run and then looks at
// what was opened and written.
class RunReportTest : public ::testing::Test {
protected:
    // Goes through the real argument parser, so the tests give a command line as a user would type
    // it. It returns the exit code.
    int Run(const std::vector<std::string>& Args)
    {
        return RunReport(ParseReportArguments(Args, cli::Style::Posix), {cli::Style::Posix, "\n", false}, Files,
                         Console);
    }
    MemoryFiles Files;
    MemoryConsole Console;
};

// A folder's *.jsonl files by name, nothing else in it; files given as they are, in their order.
TEST_F(RunReportTest, FoldersAndFiles)
{
    // The host x matches none of the file names. That gives the rows a note but does not make them
    // need a look, so the exit code is still AllClean.
    const std::string clean = Start("x") + End(0, 0, 0, 0, true);
    // Listed out of order, with two names that are no results, so both sorting and filtering have
    // something to do.
    Files.Folders["/r"] = {"/r/PC-2.jsonl", "/r/notes.txt", "/r/PC-1.JSONL", "/r/PC-10.jsonl", "/r/.jsonl"};
    for (const char* name :
         {"/r/PC-2.jsonl", "/r/notes.txt", "/r/PC-1.JSONL", "/r/PC-10.jsonl", "/r/.jsonl", "/z.jsonl"})
        Files.Files[name] = clean;
    EXPECT_EQ(Run({"--csv", "/z.jsonl", "/r"}), AllClean);
    // The file given first stays first and only the folder's own files are sorted. They go by
    // text, which puts PC-10 before PC-2.
    EXPECT_EQ(Column(Console.Out, 0), (std::vector<std::string>{"host", "z", "PC-1", "PC-10", "PC-2", "total"}));
    // The files left out are not even read, which the table alone could not show.
    EXPECT_EQ(Files.Opened, (std::vector<std::string>{"/z.jsonl", "/r/PC-1.JSONL", "/r/PC-10.jsonl", "/r/PC-2.jsonl"}));
    EXPECT_TRUE(Console.Err.empty());
}

// Whatever cannot be read is said on standard error and in the table, and the rest is read.
TEST_F(RunReportTest, WhatCannotBeRead)
{
    const std::string clean = Start("x") + End(0, 0, 0, 0, true);
    Files.Folders["/empty"] = {"/empty/notes.txt"};
    // The empty entry is needed for KindOf to call it a folder at all; the error below then makes
    // the listing fail.
    Files.Folders["/locked"] = {};
    Files.Errors["/locked"] = 5;
    Files.Files["/half.jsonl"] = clean;
    Files.Errors["/half.jsonl"] = 23;
    Files.Files["/bad.jsonl"] = Start("x") + "garbage\n" + End(0, 0, 0, 0, true);
    Files.Files["/ok.jsonl"] = clean;
    Files.Devices = {"/fifo.jsonl"};
    EXPECT_EQ(
        Run({"--csv", "/empty", "/locked", "/half.jsonl", "/gone.jsonl", "/fifo.jsonl", "/bad.jsonl", "/ok.jsonl"}),
        InputUnreadable);
    // One message for each input, in the order given. The first half of /half.jsonl stops inside
    // its start line, yet only the failed read is reported and not the line it cut.
    EXPECT_EQ(Console.Err, (std::vector<std::string>{
                               "/empty：文件夹中没有 .jsonl 文件",
                               "/locked：无法列出文件夹：拒绝访问",
                               "/half.jsonl：无法读取：错误代码 23",
                               "/gone.jsonl：无法读取：找不到文件",
                               "/fifo.jsonl：不是普通文件，未读取",
                               "/bad.jsonl：第 2 行不是 JSON",
                           }));
    // A folder that gives no files has no row, since there is no host to name. A file that could
    // not be read still has one.
    EXPECT_EQ(Column(Console.Out, 0), (std::vector<std::string>{"host", "half", "gone", "fifo", "bad", "ok", "total"}));
    EXPECT_EQ(Column(Console.Out, 1), (std::vector<std::string>{"complete", "no", "no", "no", "no", "yes", "1 of 5"}));
    // A device is never opened.
    EXPECT_EQ(std::count(Files.Opened.begin(), Files.Opened.end(), "/fifo.jsonl"), 0);
}

TEST_F(RunReportTest, ATableNotWritten)
{
    Files.Files["/ok.jsonl"] = Start("x") + End(0, 0, 0, 0, true);
    Console.OutFails = true;
    // The host is clean, so the code comes from the failed write alone: a caller must not take a
    // lost table for a good report.
    EXPECT_EQ(Run({"/ok.jsonl"}), InputUnreadable);
    EXPECT_EQ(Console.Err, std::vector<std::string>{"无法写出表格"});
}

}  // namespace
}  // namespace quenrel::report
