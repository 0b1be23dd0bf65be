/*
 * Pins down how command-line words become settings, what the help and version texts must contain,
 * and which exit code follows from the counts of a scan. Most tests are tables: a row's words go
 * through ParseArguments under one platform's style, and the fields of the result are compared
 * with the row. Rows share no state, so they can be added or reordered freely. A row that expects
 * an error stops after the error check. Failure messages carry the row's words or counts, since a
 * loop would otherwise not show which row failed.
 */
#include <gtest/gtest.h>

#include <regex>

#include "cli/Arguments.h"
#include "cli/ExitCode.h"

namespace quenrel::cli {
namespace {

using Words = std::vector<std::string>;

// Wrong says whether Error must be non-empty; the wording is not compared here. In a row with
// Wrong set, the other expectations have no effect. LocalOnly stands last with a default so that
// rows without that switch can leave it out.
struct ArgumentCase {
    Style Style;
    Words Args;
    bool Help, ReportOnly;
    Encoding Output;
    Words Folders;
    bool Wrong;
    bool LocalOnly = false;
};

// On Windows a switch may start with "--" or "/" and its case is ignored; on Posix "/report" is a
// folder and "--REPORT" an error. Without a folder Windows falls back to "*", while Posix refuses
// to run, even with --report. Asking for help lifts that demand and also leaves the Windows list
// empty instead of "*".
TEST(Arguments, AreParsedAsEachPlatformWritesThem)
{
    const Style W = Style::Windows, P = Style::Posix;
    const Encoding Auto = Encoding::Auto, Utf8 = Encoding::Utf8, Oem = Encoding::ConsoleCodePage;
    // "--" ends the switches, so {"--", "--report", "/x"} yields two folders and ReportOnly stays
    // false. A lone "-" is a folder too, but "-report" is refused rather than read as a switch or
    // a path. Repeating a switch, as in "/oem --oem", is fine; --utf8 with --oem is a conflict.
    const std::vector<ArgumentCase> cases = {
        {W, {}, false, false, Auto, {"*"}, false},
        {W, {"*"}, false, false, Auto, {"*"}, false},
        {W, {"C:\\a", "D:\\"}, false, false, Auto, {"C:\\a", "D:\\"}, false},
        {W, {"--report", "C:\\a"}, false, true, Auto, {"C:\\a"}, false},
        {W, {"/report"}, false, true, Auto, {"*"}, false},
        {W, {"/REPORT", "--Report"}, false, true, Auto, {"*"}, false},
        {W, {"--utf8", "x"}, false, false, Utf8, {"x"}, false},
        {W, {"/oem", "--oem"}, false, false, Oem, {"*"}, false},
        {W, {"--utf8", "--oem"}, false, false, Utf8, {}, true},
        {W, {"/?"}, true, false, Auto, {}, false},
        {W, {"-h", "C:\\a"}, true, false, Auto, {"C:\\a"}, false},
        {W, {"--help"}, true, false, Auto, {}, false},
        {W, {"--", "--report", "/x"}, false, false, Auto, {"--report", "/x"}, false},
        {W, {"/x"}, false, false, Auto, {}, true},
        {W, {"-report"}, false, false, Auto, {}, true},
        {W, {"-"}, false, false, Auto, {"-"}, false},
        {W, {"--local"}, false, false, Auto, {"*"}, false, true},
        {W, {"/LOCAL", "/report", "*"}, false, true, Auto, {"*"}, false, true},
        {W, {"--local", "C:\\a"}, false, false, Auto, {"C:\\a"}, false, true},
        {W, {"--", "--local"}, false, false, Auto, {"--local"}, false},
        {P, {"/srv"}, false, false, Auto, {"/srv"}, false},
        {P, {"/report"}, false, false, Auto, {"/report"}, false},
        {P, {"--report", "/srv", "rel"}, false, true, Auto, {"/srv", "rel"}, false},
        {P, {"--REPORT", "/srv"}, false, false, Auto, {}, true},
        {P, {"--utf8", "/srv"}, false, false, Auto, {}, true},
        {P, {"*"}, false, false, Auto, {"*"}, false},
        {P, {}, false, false, Auto, {}, true},
        {P, {"--report"}, false, true, Auto, {}, true},
        {P, {"--help"}, true, false, Auto, {}, false},
        {P, {"--", "-x"}, false, false, Auto, {"-x"}, false},
        {P, {"--local", "/srv"}, false, false, Auto, {}, true},
        {P, {"/local"}, false, false, Auto, {"/local"}, false},
    };
    for (const ArgumentCase& c : cases) {
        std::string shown;
        // Brackets keep word boundaries visible, so an argument holding a space does not look like
        // two.
        for (const std::string& arg : c.Args) shown += " [" + arg + "]";
        const Arguments parsed = ParseArguments(c.Args, c.Style);
        EXPECT_EQ(!parsed.Error.empty(), c.Wrong) << shown << ": " << parsed.Error;
        // The --utf8 --oem row lists Utf8 and no folders, yet neither is compared: after an error
        // the rest of the result is left open.
        if (c.Wrong) continue;
        EXPECT_EQ(parsed.Help, c.Help) << shown;
        EXPECT_EQ(parsed.ReportOnly, c.ReportOnly) << shown;
        EXPECT_EQ(parsed.Output, c.Output) << shown;
        EXPECT_EQ(parsed.Folders, c.Folders) << shown;
        EXPECT_EQ(parsed.LocalOnly, c.LocalOnly) << shown;
    }
}

// Unlike ArgumentCase, this one holds the exact error text, so rewording a message in the parser
// means changing the rows as well.
struct UnattendedCase {
    Style Style;
    Words Args;
    bool Quiet, Wait, Version;
    std::string LogFile;
    Words Excluded, Folders;
    std::string Error;  // empty: none
};

// A value is either the next word or what follows "=" in the same word. --exclude-dir may be
// repeated and keeps its order, whereas a second --log is an error. Switch names must match whole:
// "--logfile" is unknown, not --log with something attached.
TEST(Arguments, TheSwitchesOfUnattendedRuns)
{
    const Style W = Style::Windows, P = Style::Posix;
    const std::string noLog = "--log 后面缺少日志文件名", noPattern = "--exclude-dir 后面缺少文件夹模式";
    // An empty value counts as a missing one: "--log=" gives the same error as a final "--log",
    // and "C:\a" after it is not taken instead. With the value in its own word, "=" has no special
    // meaning, so "*\a=b" arrives intact. --version, like help, needs no folder on Posix.
    const std::vector<UnattendedCase> cases = {
        {W, {"--quiet", "--wait", "C:\\a"}, true, true, false, "", {}, {"C:\\a"}, ""},
        {W, {"/QUIET", "/Wait"}, true, true, false, "", {}, {"*"}, ""},
        {W, {"--log", "C:\\q.log", "C:\\a"}, false, false, false, "C:\\q.log", {}, {"C:\\a"}, ""},
        {W, {"--log=C:\\q.log"}, false, false, false, "C:\\q.log", {}, {"*"}, ""},
        {W, {"/LOG", "q.log"}, false, false, false, "q.log", {}, {"*"}, ""},
        // The word after the switch is its value, whatever it looks like.
        {W, {"--log", "--report"}, false, false, false, "--report", {}, {"*"}, ""},
        {W, {"--log"}, false, false, false, "", {}, {}, noLog},
        {W, {"--log=", "C:\\a"}, false, false, false, "", {}, {}, noLog},
        {W, {"--log", "a", "--log", "b"}, false, false, false, "", {}, {}, "--log 只能给一次"},
        {W, {"--logfile", "a"}, false, false, false, "", {}, {}, "未知的开关：--logfile"},
        {W,
         {"--exclude-dir", "*\\temp", "--Exclude-Dir=C:\\x", "D:\\"},
         false,
         false,
         false,
         "",
         {"*\\temp", "C:\\x"},
         {"D:\\"},
         ""},
        {W, {"/exclude-dir", "*\\a=b"}, false, false, false, "", {"*\\a=b"}, {"*"}, ""},
        {W, {"C:\\a", "--exclude-dir"}, false, false, false, "", {}, {}, noPattern},
        {W, {"--version"}, false, false, true, "", {}, {}, ""},
        {W, {"/VERSION", "C:\\a"}, false, false, true, "", {}, {"C:\\a"}, ""},
        {W, {"--", "--log", "x", "--quiet"}, false, false, false, "", {}, {"--log", "x", "--quiet"}, ""},
        {P,
         {"--quiet", "--wait", "--log", "/var/log/q.log", "--exclude-dir", "*/.snapshot", "/srv"},
         true,
         true,
         false,
         "/var/log/q.log",
         {"*/.snapshot"},
         {"/srv"},
         ""},
        {P,
         {"--exclude-dir=/srv/a", "--exclude-dir", "/srv/b", "/srv"},
         false,
         false,
         false,
         "",
         {"/srv/a", "/srv/b"},
         {"/srv"},
         ""},
        {P, {"--Quiet", "/srv"}, false, false, false, "", {}, {}, "未知的开关：--Quiet"},
        {P, {"--version"}, false, false, true, "", {}, {}, ""},
        {P, {"--log", "/var/log/q.log"}, false, false, false, "", {}, {}, "没有给出要查杀的目录"},
        {P, {"/log", "x"}, false, false, false, "", {}, {"/log", "x"}, ""},
        {P, {"--exclude-dir=", "/srv"}, false, false, false, "", {}, {}, noPattern},
    };
    for (const UnattendedCase& c : cases) {
        std::string shown;
        for (const std::string& arg : c.Args) shown += " [" + arg + "]";
        const Arguments parsed = ParseArguments(c.Args, c.Style);
        EXPECT_EQ(parsed.Error, c.Error) << shown;
        if (!c.Error.empty()) continue;
        EXPECT_EQ(parsed.Quiet, c.Quiet) << shown;
        EXPECT_EQ(parsed.Wait, c.Wait) << shown;
        EXPECT_EQ(parsed.Version, c.Version) << shown;
        EXPECT_EQ(parsed.LogFile, c.LogFile) << shown;
        EXPECT_EQ(parsed.ExcludedFolders, c.Excluded) << shown;
        EXPECT_EQ(parsed.Folders, c.Folders) << shown;
        // Matters most for {"--log", "--report"}: the second word became the log's name and must
        // not also act as a switch.
        EXPECT_FALSE(parsed.ReportOnly) << shown;
    }
}

TEST(Arguments, VersionNamesTheProgramTheVersionAndTheDayOfItsBuild)
{
    // Checks the form, not the calendar: 2026-02-31 would match. The closing newline is part of
    // the pattern because regex_match must consume the whole remainder.
    const std::regex day("（构建于 20[0-9][0-9]-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])）\n");
    for (const auto& [style, program] :
         {std::pair<Style, std::string>{Style::Windows, "quenrel-cli"}, {Style::Posix, "quenrel-scan"}}) {
        const std::string text = VersionText(style), head = program + " " + QUENREL_TEST_VERSION;
        // Has to be an ASSERT: substr below throws when the text is shorter than head.
        ASSERT_EQ(text.rfind(head, 0), 0u) << text;
        EXPECT_TRUE(std::regex_match(text.substr(head.size()), day)) << text;
    }
}

TEST(Arguments, HelpGivesEveryExitCode)
{
    for (Style style : {Style::Windows, Style::Posix}) {
        const std::string help = HelpText(style);
        // The spaces around the digits keep a digit inside a date, path or larger number from
        // passing as an exit code's entry.
        for (const char* code : {"  0  ", "  1  ", "  2  ", "  3  ", "  4  ", "--report", "--quiet", "--log 文件",
                                 "--exclude-dir 模式", "--wait", "--version"})
            EXPECT_NE(help.find(code), std::string::npos) << code;
    }
    // Help has to agree with the parser, which accepts --local on Windows and refuses it on Posix.
    EXPECT_NE(HelpText(Style::Windows).find("--local, /local"), std::string::npos);
    EXPECT_EQ(HelpText(Style::Posix).find("--local"), std::string::npos);
}

// Json is compared only when Wrong is false, so its value in a refused row has no effect.
struct JsonCase {
    Style Style;
    Words Args;
    bool Json;
    bool Wrong;
};

// --json on both platforms, /json too on Windows; its JSON is UTF-8, so never with --oem.
TEST(Arguments, JsonOnEitherPlatform)
{
    const Style W = Style::Windows, P = Style::Posix;
    // The clash with --oem is tried in both orders, so detecting it must not depend on which
    // switch comes first.
    const std::vector<JsonCase> cases = {
        {W, {"--json"}, true, false},
        {W, {"/JSON", "C:\\a"}, true, false},
        {W, {"--json", "--utf8"}, true, false},
        {W, {"--json", "--oem"}, true, true},
        {W, {"/oem", "/json"}, true, true},
        {W, {"--", "--json"}, false, false},
        {W, {"C:\\a"}, false, false},
        {P, {"--json", "/srv"}, true, false},
        {P, {"--JSON", "/srv"}, false, true},
        {P, {"/json"}, false, false},  // a path
        {P, {"--json"}, true, true},   // no folder
    };
    for (const JsonCase& c : cases) {
        std::string shown;
        for (const std::string& arg : c.Args) shown += " [" + arg + "]";
        const Arguments parsed = ParseArguments(c.Args, c.Style);
        EXPECT_EQ(!parsed.Error.empty(), c.Wrong) << shown << ": " << parsed.Error;
        if (c.Wrong) continue;
        EXPECT_EQ(parsed.Json, c.Json) << shown;
    }
    EXPECT_NE(HelpText(W).find("--json, /json"), std::string::npos);
    // Two spaces directly after the switch rule out a ", /json" spelling here, since on Posix that
    // word is a path.
    EXPECT_NE(HelpText(P).find("  --json  "), std::string::npos);
    EXPECT_NE(HelpText(P).find("[--json]"), std::string::npos);
}

// The two counts differ in width and sign: Found is 64-bit unsigned, Cleaned 32-bit signed.
struct ExitCase {
    uint64_t Found;
    int32_t Cleaned;
    ExitCode Expected;
};

TEST(ExitCodes, SayWhetherEveryCopyFoundWasDeleted)
{
    // In the last row 2147483649 copies were found and the deleted count has wrapped to
    // -2147483647. Both share the low 32 bits 0x80000001, so the answer must still be AllDeleted;
    // widening Cleaned with its sign before comparing would give SomeLeft.
    const std::vector<ExitCase> cases = {
        {0, 0, NothingFound}, {1, 1, AllDeleted},
        {3, 3, AllDeleted},   {1, 0, SomeLeft},
        {5, 4, SomeLeft},     {(uint64_t{1} << 31) + 1, static_cast<int32_t>(0x80000001u), AllDeleted},
    };
    for (const ExitCase& c : cases) {
        // Only Found is set, so the rows test the found and deleted counts alone, with the rest of
        // the tally at its defaults.
        ScanTally tally;
        tally.Found = c.Found;
        EXPECT_EQ(ExitCodeFor(tally, c.Cleaned), c.Expected) << c.Found << " found, " << c.Cleaned << " deleted";
    }
}

}  // namespace
}  // namespace quenrel::cli
