// One host's results file read into its last run: runs as the programs write them, runs cut
// short, and lines no program writes, fed whole and in pieces of every size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/ReportLines.h"
#include "report/ResultFile.h"

namespace quenrel::report {
namespace {

using namespace test;

// Feeds the bytes in pieces of the given size and returns what the file object has gathered. Piece
// must not be 0, or the loop would never advance. Empty Bytes skip the loop, so the empty-file
// case calls Finish without any Feed. The fixed name is what makes the host PC-01 in the results.
HostResult ReadIn(const std::string& Bytes, size_t Piece)
{
    ResultFile file("results/PC-01.jsonl", false);
    // The last piece is cut to what remains: 10 bytes in pieces of 3 go in as 3, 3, 3 and 1.
    for (size_t at = 0; at < Bytes.size(); at += Piece)
        file.Feed(Bytes.data() + at, std::min(Piece, Bytes.size() - at));
    // Finish comes after the last piece because only then is it known that a line without a line
    // feed has ended; the cases expect such a line to be read too.
    return file.Finish();
}

// What a case expects of the HostResult. Cases() fills it by position, so a field added, removed
// or moved here shifts the values in the rows below.
struct Expected {
    // These differ step by step. A run that excluded a folder it could not list has an end but is
    // not complete, and a complete run with found 2 and cleaned 1 is not clean. A problem on some
    // line of the file takes away both Complete and Clean, even when the last run itself reads
    // well.
    bool HasRun, HasEnd, Complete, Clean;
    // Taken from the end line when it can be read, else added up from the events of the last run.
    uint64_t Found, Cleaned, Failures;
    // Compared only when the run has an end; the 0 in rows without one is a filler.
    int64_t ExitCode;
    // Lines count from 1, and 0 stands for a problem of the whole file, as with UTF-16. The order
    // matters, since the test compares the vectors as they are.
    std::vector<std::pair<ProblemKind, uint64_t>> Problems;  // kind and line
    // Defaults to 1, so rows of files without a run must say 0. A row that sets Stopped must spell
    // this out as well, because the values go by position.
    uint64_t Runs = 1;
    bool Stopped = false;
};

// Bytes is a std::string so that a case can hold a NUL; such rows pass the length themselves, as a
// literal alone would end at its first NUL.
struct FileCase {
    const char* What;
    std::string Bytes;
    Expected Want;
};

// The rows without an end show how events are tallied. In "no end", copy_found and entry_found
// make 2 found, copy_deleted makes 1 cleaned, and seven events are failures: the folder not
// listed, the archive not read, and the copies or entries left for remove_failed, archive_busy,
// unconfirmed, attributes_kept and archive_changed. Outside_size_window, not_removed, link_left
// and folder_excluded add nothing. In "no end, quarantined", the entry cleaned but not_quarantined
// counts twice, as cleaned and as a failure: 3, 2, 2.
std::vector<FileCase> Cases()
{
    using P = ProblemKind;
    const std::string clean = Start() + End(0, 0, 0, 0, true);
    // Put before the clean run it shows that the counts start anew with each start line: the 1
    // found here must not show in the result.
    const std::string left =
        Start() + Event("copy_found") + Event("copy_left", "outside_size_window") + End(1, 0, 0, 2, true);
    // When the text of a row with a NUL changes, its length must change too: the copy_found line
    // with a NUL is 23 bytes, its line feed included. In "a run appended to a cut line" the second
    // start sits on the same line as the cut event. That line is reported as not JSON, yet the
    // start in it still opens a run, hence 2 runs and the counts of the second.
    return {
        {"a clean run", clean, {true, true, true, true, 0, 0, 0, 0, {}}},
        {"every copy deleted",
         Start() + Event("copy_found") + Event("copy_deleted") + Event("entry_found") + Event("entry_cleaned") +
             End(2, 2, 0, 1, true),
         {true, true, true, true, 2, 2, 0, 1, {}}},
        {"a copy left on purpose", left, {true, true, true, false, 1, 0, 0, 2, {}}},
        {"places not looked at",
         Start() + Event("folder_not_listed") + End(0, 0, 1, 4, false),
         {true, true, false, false, 0, 0, 1, 4, {}}},
        // Killed: what its events told until then, each failure as docs/json.md lists them.
        {"no end",
         Start() + Event("copy_found") + Event("entry_found") + Event("copy_deleted") + Event("folder_not_listed") +
             Event("archive_not_read") + Event("copy_left", "remove_failed") + Event("entry_left", "archive_busy") +
             Event("entry_left", "unconfirmed") + Event("copy_left", "attributes_kept") +
             Event("entry_left", "archive_changed") + Event("copy_left", "outside_size_window") +
             Event("entry_left", "not_removed") + Event("archive_found") + Event("link_left") +
             Event("folder_excluded"),
         {true, false, false, false, 2, 1, 7, 0, {}}},
        // A quarantine that failed: a copy not moved, an entry gone but not kept.
        {"no end, quarantined",
         Start() + Event("copy_found") + Event("copy_left", "quarantine_failed") + Event("entry_found") +
             Event("entry_cleaned", "not_quarantined") + Event("entry_found") + Event("entry_cleaned"),
         {true, false, false, false, 3, 2, 2, 0, {}}},
        {"stopped",
         Start() + Event("copy_found") + Stopped() + End(1, 0, 0, 130, false),
         {true, true, false, false, 1, 0, 0, 130, {}, 1, true}},
        {"stopped and then killed", Start() + Stopped(), {true, false, false, false, 0, 0, 0, 0, {}, 1, true}},
        {"ended by an error", Start() + End(0, 0, 0, 3, false), {true, true, false, false, 0, 0, 0, 3, {}}},
        {"an end that claims complete with copies left",
         Start() + End(2, 1, 0, 1, true),
         {true, true, true, false, 2, 1, 0, 1, {}}},
        {"a garbage line inside the run",
         Start() + "garbage {\n" + End(0, 0, 0, 0, true),
         {true, true, false, false, 0, 0, 0, 0, {{P::NotJson, 2}}}},
        // The last run is the host's, even when an earlier one found more.
        {"two runs, the last clean", left + clean, {true, true, true, true, 0, 0, 0, 0, {}, 2}},
        {"two runs, the last killed",
         clean + Start() + Event("copy_found"),
         {true, false, false, false, 1, 0, 0, 0, {}, 2}},
        {"three runs",
         clean + left + Start("PC-01", "2026-12-27T01:00:00Z") + End(0, 0, 0, 0, true),
         {true, true, true, true, 0, 0, 0, 0, {}, 3}},
        // A problem anywhere in the file: whatever that line was is unknown.
        {"garbage in an earlier run",
         Start() + "{\"type\":\n" + End(0, 0, 0, 0, true) + clean,
         {true, true, false, false, 0, 0, 0, 0, {{P::NotJson, 2}}, 2}},
        {"lines that are not objects",
         Start() + "[1,2]\n\"text\"\n42\nnull\ntrue\n" + End(0, 0, 0, 0, true),
         {true,
          true,
          false,
          false,
          0,
          0,
          0,
          0,
          {{P::NotObject, 2}, {P::NotObject, 3}, {P::NotObject, 4}, {P::NotObject, 5}, {P::NotObject, 6}}}},
        {"objects without a string type",
         Start() + "{}\n{\"type\":5}\n{\"type\":null}\n{\"TYPE\":\"end\"}\n" + End(0, 0, 0, 0, true),
         {true, true, false, false, 0, 0, 0, 0, {{P::NoType, 2}, {P::NoType, 3}, {P::NoType, 4}, {P::NoType, 5}}}},
        {"invalid UTF-8 in a line",
         Start() + "{\"type\":\"copy_found\",\"path\":\"/srv/\xFF\"}\n" + End(1, 0, 0, 2, true),
         {true, true, false, false, 1, 0, 0, 2, {{P::NotJson, 2}}}},
        {"a NUL in a line",
         Start() + std::string("{\"type\":\"copy_found\"\0}\n", 23) + End(0, 0, 0, 0, true),
         {true, true, false, false, 0, 0, 0, 0, {{P::NotJson, 2}}}},
        {"a start without its host",
         "{\"type\":\"start\",\"started\":\"2026-12-25T15:04:05Z\"}\n" + End(0, 0, 0, 0, true),
         {true, true, false, false, 0, 0, 0, 0, {{P::BadStart, 1}}}},
        // An end that cannot be read is no end.
        {"an end with a negative count",
         Start() + "{\"type\":\"end\",\"tally\":{\"found\":-1,\"cleaned\":0,\"failures\":0},"
                   "\"exit_code\":0,\"complete\":true}\n",
         {true, false, false, false, 0, 0, 0, 0, {{P::BadEnd, 2}}}},
        {"an end with a count as text",
         Start() + "{\"type\":\"end\",\"tally\":{\"found\":\"0\",\"cleaned\":0,"
                   "\"failures\":0},\"exit_code\":0,\"complete\":true}\n",
         {true, false, false, false, 0, 0, 0, 0, {{P::BadEnd, 2}}}},
        {"an end with a fractional exit code",
         Start() + "{\"type\":\"end\",\"tally\":{\"found\":0,\"cleaned\":0,"
                   "\"failures\":0},\"exit_code\":0.5,\"complete\":true}\n",
         {true, false, false, false, 0, 0, 0, 0, {{P::BadEnd, 2}}}},
        {"an end with an exit code past 64 bits",
         Start() + "{\"type\":\"end\",\"tally\":{\"found\":0,\"cleaned\":0,"
                   "\"failures\":0},\"exit_code\":9223372036854775808,"
                   "\"complete\":true}\n",
         {true, false, false, false, 0, 0, 0, 0, {{P::BadEnd, 2}}}},
        {"an end without complete",
         Start() + "{\"type\":\"end\",\"tally\":{\"found\":0,\"cleaned\":0,\"failures\":0},"
                   "\"exit_code\":0}\n",
         {true, false, false, false, 0, 0, 0, 0, {{P::BadEnd, 2}}}},
        {"an end with complete as text",
         Start() + "{\"type\":\"end\",\"tally\":{\"found\":0,\"cleaned\":0,\"failures\":0},"
                   "\"exit_code\":0,\"complete\":\"true\"}\n",
         {true, false, false, false, 0, 0, 0, 0, {{P::BadEnd, 2}}}},
        {"events before the first start",
         Event("copy_found") + End(1, 0, 0, 2, true) + clean,
         {true, true, false, false, 0, 0, 0, 0, {{P::OutsideRun, 1}, {P::OutsideRun, 2}}}},
        {"a line after the end",
         clean + Event("copy_found"),
         {true, true, false, false, 0, 0, 0, 0, {{P::OutsideRun, 3}}}},
        {"a second end", clean + End(1, 1, 0, 1, true), {true, true, false, false, 0, 0, 0, 0, {{P::OutsideRun, 3}}}},
        {"only lines outside a run",
         Event("copy_found"),
         {false, false, false, false, 0, 0, 0, 0, {{P::OutsideRun, 1}}, 0}},
        // quenrel-cli's lines, and its --log file's byte-order mark.
        {"CR LF and a byte-order mark",
         "\xEF\xBB\xBF" + Crlf(Start() + Event("copy_found") + Event("copy_deleted") + End(1, 1, 0, 1, true)),
         {true, true, true, true, 1, 1, 0, 1, {}}},
        {"blank lines",
         "\n" + Start() + "\n  \r\n" + End(0, 0, 0, 0, true) + "\n\n",
         {true, true, true, true, 0, 0, 0, 0, {}}},
        {"a last line without its line feed",
         Start() + Chomp(End(0, 0, 0, 0, true)),
         {true, true, true, true, 0, 0, 0, 0, {}}},
        {"the file ends inside the end",
         Start() + "{\"type\":\"end\",\"tally\":{\"fo",
         {true, false, false, false, 0, 0, 0, 0, {{P::NotJson, 2}}}},
        // Killed inside a line, and the next run appended to what it left.
        {"a run appended to a cut line",
         Start() + Event("copy_found") + "{\"type\":\"copy_fo" + Start() + Event("copy_found") + Event("copy_deleted") +
             End(1, 1, 0, 1, true),
         {true, true, false, false, 1, 1, 0, 1, {{P::NotJson, 3}}, 2}},
        {"UTF-16, as PowerShell's > writes it",
         std::string("\xFF\xFE{\0\"\0t\0y\0p\0e\0\"\0\n\0", 18),
         {false, false, false, false, 0, 0, 0, 0, {{P::Utf16, 0}}, 0}},
        {"UTF-16 big-endian",
         std::string("\xFE\xFF\0{\0\n", 6),
         {false, false, false, false, 0, 0, 0, 0, {{P::Utf16, 0}}, 0}},
        {"a later version's event",
         Start() + Event("archive_skipped") + End(0, 0, 0, 0, true),
         {true, true, true, true, 0, 0, 0, 0, {}}},
        {"an empty file", "", {false, false, false, false, 0, 0, 0, 0, {}, 0}},
    };
}

// The parameter is the piece size, not a case number; the cases are looped over inside the test.
class ResultFileCase : public ::testing::TestWithParam<size_t> {};

// Each piece size must give the same results, so what Feed holds between two calls, such as half a
// line or half a byte-order mark, may not change the outcome.
TEST_P(ResultFileCase, LastRunAndProblems)
{
    for (const FileCase& c : Cases()) {
        // The checks below are shared by all cases, so without this a failure would not tell which
        // case or piece size it came from.
        SCOPED_TRACE(std::string(c.What) + ", in pieces of " + std::to_string(GetParam()));
        const HostResult r = ReadIn(c.Bytes, GetParam());
        EXPECT_EQ(r.HasRun, c.Want.HasRun);
        EXPECT_EQ(r.HasEnd, c.Want.HasEnd);
        EXPECT_EQ(r.Complete(), c.Want.Complete);
        EXPECT_EQ(r.Clean(), c.Want.Clean);
        EXPECT_EQ(r.Found, c.Want.Found);
        EXPECT_EQ(r.Cleaned, c.Want.Cleaned);
        EXPECT_EQ(r.Failures, c.Want.Failures);
        // Without an end there is no exit code to speak of, and the test leaves the field's value
        // open.
        if (r.HasEnd) {
            EXPECT_EQ(r.ExitCode, c.Want.ExitCode);
        }
        EXPECT_EQ(r.Runs, c.Want.Runs);
        EXPECT_EQ(r.Stopped, c.Want.Stopped);
        // A Problem also carries CutOff and Code; only kind and line are compared here, and the
        // tests below look at the other two.
        std::vector<std::pair<ProblemKind, uint64_t>> problems;
        for (const Problem& p : r.Problems) problems.emplace_back(p.Kind, p.Line);
        EXPECT_EQ(problems, c.Want.Problems);
        // Holds only while a case has no more than KeptProblems problems, since past that the
        // count goes on growing and the list does not.
        EXPECT_EQ(r.ProblemCount, c.Want.Problems.size());
        // Comes from the file name, so it is there even for an empty file. The host of the start
        // line is RunHost.
        EXPECT_EQ(r.Host, "PC-01");
    }
}

// Whole, one byte at a time, and pieces that split lines, CR LF and UTF-8 sequences anywhere.
INSTANTIATE_TEST_SUITE_P(Pieces, ResultFileCase, ::testing::Values(1 << 20, 1, 2, 3, 7, 64));

// Both values come from the second start, so host and time of an earlier run must be replaced, not
// kept.
TEST(ResultFile, TheLastRunsStartAndHost)
{
    const HostResult r = ReadIn(Start("old-name", "2026-01-01T00:00:00Z") + End(0, 0, 0, 0, true) +
                                    Start("PC-01.corp.example", "2026-12-25T15:04:05Z") + End(0, 0, 0, 0, true),
                                1 << 20);
    // Kept as the line gives it, domain included, beside the Host taken from the file name.
    EXPECT_EQ(r.RunHost, "PC-01.corp.example");
    EXPECT_EQ(r.Started, "2026-12-25T15:04:05Z");
    EXPECT_EQ(r.Runs, 2u);
}

TEST(ResultFile, CutOffIsTheLastLineWithoutItsLineFeed)
{
    const HostResult r = ReadIn(Start() + "garbage\n" + "{\"type\":\"copy_fo", 5);
    ASSERT_EQ(r.Problems.size(), 2u);
    EXPECT_FALSE(r.Problems[0].CutOff);
    EXPECT_TRUE(r.Problems[1].CutOff);
    EXPECT_EQ(r.Problems[1].Line, 3u);
}

// A line up to the limit (a CR before its line feed aside) is read; a longer one is skipped to its line feed, and the lines
// after it are read as usual, their numbers right.
TEST(ResultFile, LinesPastTheLimitAreSkipped)
{
    const std::string head = "{\"type\":\"copy_found\",\"path\":\"/srv/";
    const std::string tail = "\"}";
    // Padded so that head, filler and tail together are exactly MaxLineBytes, the longest line
    // that is still read.
    const std::string atLimit = head + std::string(MaxLineBytes - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(atLimit.size(), MaxLineBytes);
    // Here the filler alone is as long as the limit, so the line is over it by the length of head
    // and tail.
    const std::string pastLimit = head + std::string(MaxLineBytes, 'b') + tail;
    // Two sizes that spread a line over pieces, one of them odd so that the cuts fall at shifting
    // places, and one that holds a whole line at the limit with bytes to spare.
    for (size_t piece : {size_t{1} << 16, size_t{4093}, MaxLineBytes + 5}) {
        SCOPED_TRACE(piece);
        const HostResult r = ReadIn(Start() + atLimit + "\n" + pastLimit + "\n" + atLimit + "\r\n" + atLimit + "x\n" +
                                        End(2, 0, 0, 2, true),
                                    piece);
        ASSERT_EQ(r.Problems.size(), 2u);
        EXPECT_EQ(r.Problems[0].Kind, ProblemKind::TooLong);
        EXPECT_EQ(r.Problems[0].Line, 3u);
        EXPECT_EQ(r.Problems[1].Kind, ProblemKind::TooLong);
        EXPECT_EQ(r.Problems[1].Line, 5u);
        // The end follows a skipped line directly, so finding it shows that reading resumed at the
        // right line feed.
        EXPECT_TRUE(r.HasEnd);
        EXPECT_EQ(r.Found, 2u);
    }
    // A file that is one endless line: one problem, and nothing kept of it.
    ResultFile file("endless.jsonl", false);
    const std::string block(1 << 16, 'x');
    // 200 pieces of 64 KiB, 12.5 MiB without a line feed. The line passes the limit early on and
    // must not be reported again for the pieces that follow.
    for (int i = 0; i < 200; ++i) file.Feed(block.data(), block.size());
    const HostResult r = file.Finish();
    EXPECT_EQ(r.ProblemCount, 1u);
    EXPECT_FALSE(r.HasRun);
}

// However many lines are wrong, a few are kept for the messages and all are counted.
TEST(ResultFile, ProblemsKeptAndCounted)
{
    std::string bytes = Start();
    for (int i = 0; i < 5000; ++i) bytes += "x\n";
    const HostResult r = ReadIn(bytes + End(0, 0, 0, 0, true), 1 << 20);
    EXPECT_EQ(r.Problems.size(), KeptProblems);
    EXPECT_EQ(r.ProblemCount, 5000u);
    // The first problems are kept, not the latest: the nth one kept is on line n + 1.
    EXPECT_EQ(r.Problems.back().Line, KeptProblems + 1);
    EXPECT_TRUE(r.HasEnd);
}

// A file that could not be read to its end keeps what was read, and is not complete.
TEST(ResultFile, AReadThatFails)
{
    ResultFile file("PC-01.jsonl", false);
    const std::string bytes = Start() + End(0, 0, 0, 0, true);
    file.Feed(bytes.data(), bytes.size());
    // Called after what could be read was fed and before Finish, the order a reader follows when
    // an error interrupts it.
    file.Fail(ProblemKind::NotReadable, 5);
    const HostResult r = file.Finish();
    ASSERT_EQ(r.Problems.size(), 1u);
    EXPECT_EQ(r.Problems[0].Kind, ProblemKind::NotReadable);
    // The failure belongs to no line, so its line is 0 and the system's error number goes into
    // Code.
    EXPECT_EQ(r.Problems[0].Line, 0u);
    EXPECT_EQ(r.Problems[0].Code, 5u);
    EXPECT_TRUE(r.HasEnd);
    // Even with a readable end that says complete, bytes may have been missed after it, so the
    // failure alone is enough to deny it.
    EXPECT_FALSE(r.Complete());
}

// The extension goes in whatever case it is written, and only from the very end of the name. A
// name that is nothing but the extension stays whole, as cutting it would leave an empty host.
TEST(ResultFile, HostFromTheFileName)
{
    const struct {
        const char* Name;
        // Decides whether a backslash parts folders. With it set, slash and backslash both do,
        // even mixed in one path.
        bool Windows;
        const char* Host;
    } cases[] = {
        {"/var/log/quenrel/files1.jsonl", false, "files1"},
        {"PC-01.JSONL", false, "PC-01"},
        {"\\\\server\\quenrel$\\PC-01.jsonl", true, "PC-01"},
        {"C:\\results/PC-02.Jsonl", true, "PC-02"},
        {"a\\b.jsonl", false, "a\\b"},  // a Linux name may hold '\'
        {"notes.txt", false, "notes.txt"},
        {".jsonl", false, ".jsonl"},
        {"x.jsonl.bak", false, "x.jsonl.bak"},
    };
    for (const auto& c : cases) EXPECT_EQ(HostOfFileName(c.Name, c.Windows), c.Host) << c.Name;
    EXPECT_TRUE(IsResultFileName("a.JsonL"));
    // Agrees with the host rule above: without something before the extension there is no host to
    // name.
    EXPECT_FALSE(IsResultFileName(".jsonl"));
    EXPECT_FALSE(IsResultFileName("a.json"));
}

}  // namespace
}  // namespace quenrel::report
