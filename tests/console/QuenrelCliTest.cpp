// quenrel-cli.exe end to end under Wine: the program itself on real folders, the stand-in
// archiver beside it, its output as a script reading it sees it.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "win32/CommandRunner.h"
#include "tests/common/ExitCodeCases.h"
#include "win32/Handles.h"
#include "tests/common/JsonCheck.h"
#include "tests/common/LogLines.h"
#include "tests/win/RenamedEntry.h"
#include "tests/win/TestFiles.h"
#include "win32/Unicode.h"

namespace quenrel {
namespace {

using test::Lines;
using test::LinesStartingWith;
using test::LogLines;
using test::Replace;
using test::Sorted;
using test::SplitLines;
using test::Summary;
using test::UnicodeLines;
using Entries = std::vector<std::pair<std::string, uint64_t>>;
using test::MakeFile;

// Text in the OEM code page, the one a console has: '?' for what it lacks.
std::string InOemCodePage(const std::string& Text) { return test::ToCodePage(Widen(Text), GetOEMCP()); }

// A variable of this process's environment, which the programs it starts inherit, for as long
// as it lives; then restored, unset again where it had no value.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* Name, const std::string& Value) : Name_(Name)
    {
        const DWORD needed = GetEnvironmentVariableW(Name, nullptr, 0);
        if (needed > 0) {
            std::vector<wchar_t> before(needed);
            const DWORD length = GetEnvironmentVariableW(Name, before.data(), needed);
            Before_.assign(before.data(), length < needed ? length : 0);
            WasSet_ = true;
        }
        Set(Value);
    }
    ~ScopedVariable() { SetEnvironmentVariableW(Name_, WasSet_ ? Before_.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    void Set(const std::string& Value) { SetEnvironmentVariableW(Name_, Widen(Value).c_str()); }
    const std::wstring& Before() const { return Before_; }

private:
    const wchar_t* Name_;
    std::wstring Before_;
    bool WasSet_ = false;
};

using test::RunResult;

// quenrel-cli.exe with its standard output and error in OutputStem's files (error in a pipe
// when asked for, to be read as it comes) and, as standard input, a pipe that stays open and
// empty: a program that read it would never end.
class CliProcess : public test::Process {
public:
    CliProcess(const Lines& Args, const std::string& Cwd, const std::string& OutputStem, bool Suspended = false,
               const std::string& Program = test::ExeFolder() + "\\quenrel-cli.exe", bool ErrorPipe = false)
        : Process(Program, test::CommandLineOf(Program, Args), Options(Cwd, OutputStem, Suspended, ErrorPipe))
    {}

private:
    static test::ProcessOptions Options(const std::string& Cwd, const std::string& OutputStem, bool Suspended,
                                        bool ErrorPipe)
    {
        test::ProcessOptions options;
        options.Cwd = Cwd;
        options.OutputFile = OutputStem + ".out";
        options.ErrorFile = OutputStem + ".err";
        options.ErrorPipe = ErrorPipe;
        options.Suspended = Suspended;
        return options;
    }
};

// A work folder with the scanned folder, the runs' current folder, their output, and a place
// to make archives in.
class CliWork {
public:
    CliWork()
    {
        test::MakeFolder(Root);
        test::MakeFolder(Cwd);
        test::MakeFolder(Work / "io");
    }
    RunResult Scan(const Lines& Args)
    {
        CliProcess process(Args, Cwd, Work / ("io\\run" + std::to_string(++Runs_)));
        EXPECT_TRUE(process.Started());
        RunResult result = process.Wait();
        EXPECT_TRUE(result.Ended) << "the run did not end";
        Log = LogLines(result.Out);
        return result;
    }
    // Made by the stand-in archiver, from files of the given names and sizes.
    void MakeArchive(const std::string& Archive, const Entries& Contents)
    {
        const std::string stage = Work / "stage";
        test::RemoveTree(stage);
        std::string command = "\"" + test::ExeFolder() + "\\rar.exe\" a \"" + Archive + "\" --";
        for (const auto& [name, size] : Contents) {
            MakeFile(stage + "\\" + name, size);
            command += " \"" + name + "\"";
        }
        test::MakeFolder(Archive.substr(0, Archive.rfind('\\')));
        test::CurrentFolder in(stage);
        ASSERT_EQ(RunCommandWait(command, 0), 0) << command;
    }
    // The stand-in's bare listing of an archive.
    Lines ArchiveNames(const std::string& Archive)
    {
        const std::string listing = Work / "io\\names.txt";
        uint32_t error = 0;
        RunCommandWaitToFile("\"" + test::ExeFolder() + "\\rar.exe\" vb \"" + Archive + "\"", 0, listing, error);
        Lines names;
        for (const std::string& line : SplitLines(test::ReadAll(listing)))
            if (!line.empty()) names.push_back(line.back() == '\r' ? line.substr(0, line.size() - 1) : line);
        return names;
    }
    // What the runs left in their current folder: nothing, their listings included.
    Lines LeftInCwd() const
    {
        Lines names;
        WIN32_FIND_DATAW data;
        FindHandle find(FindFirstFileW(Widen(Cwd + "\\*").c_str(), &data));
        if (find) {
            do {
                const std::string name = Narrow(data.cFileName);
                if (name != "." && name != "..") names.push_back(name);
            } while (FindNextFileW(find.Get(), &data));
        }
        return names;
    }

    test::TempFolder Work;
    std::string Root = Work / "scan";
    std::string Cwd = Work / "cwd";
    Lines Log;

private:
    int Runs_ = 0;
};

class QuenrelCli : public ::testing::Test, public CliWork {};

// '/' between folders as '\'; in an argument, all but a leading one, a switch.
std::string WindowsPath(std::string Text, bool Argument = false)
{
    for (size_t i = Argument ? 1 : 0; i < Text.size(); ++i)
        if (Text[i] == '/') Text[i] = '\\';
    return Text;
}

TEST(QuenrelCliTable, ExitCodesAndLines)
{
    for (const test::ExitCase& c : test::ExitCodeCases())
        for (const bool inProcess : {true, false}) {
            if (!test::RunsOn(c, true)) continue;
            SCOPED_TRACE(std::string(c.What) + (inProcess ? " (read in process)" : " (the archiver's listing)"));
            ASSERT_TRUE(c.Unreadable.empty() && c.Truncated.empty()) << "a case of Linux's";
            CliWork run;
            for (const test::ExitCaseFile& file : c.Files)
                MakeFile(run.Root + "\\" + WindowsPath(file.Path), file.Size,
                         file.Protected ? FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN : 0);
            for (const test::ExitCaseArchive& archive : c.Archives) {
                Entries entries;
                for (const auto& [name, size] : archive.Entries) entries.emplace_back(WindowsPath(name), size);
                run.MakeArchive(run.Root + "\\" + WindowsPath(archive.Path), entries);
            }
            Lines args;
            if (!inProcess) args.push_back("--archiver-listing");
            for (const std::string& arg : c.ArgsOnWindows.empty() ? c.Args : c.ArgsOnWindows)
                args.push_back(Replace(WindowsPath(arg, true), "{R}", run.Root));
            const RunResult result = run.Scan(args);
            EXPECT_EQ(result.Exit, static_cast<DWORD>(c.Exit));
            test::ExpectLogLines(run.Log, test::ExpectedLines(c, inProcess, run.Root, [](const std::string& line) {
                                     return WindowsPath(line);
                                 }));
            // Messages start with the program's name.
            EXPECT_EQ(result.Err, c.Err.empty() ? "" : "quenrel-cli: " + Replace(WindowsPath(c.Err), "{R}", run.Root));
            EXPECT_EQ(run.LeftInCwd(), Lines{});
        }
}

TEST_F(QuenrelCli, HelpNamesTheExitCodes)
{
    const RunResult result = Scan({"/?"});
    EXPECT_EQ(result.Exit, 0u);
    EXPECT_EQ(LinesStartingWith(Log, "退出码"), 1u);
    EXPECT_EQ(LinesStartingWith(Log, "  3  "), 1u);
}

TEST_F(QuenrelCli, VersionNamesTheProgramTheVersionAndTheBuild)
{
    const RunResult result = Scan({"/version"});
    EXPECT_EQ(result.Exit, 0u);
    EXPECT_TRUE(test::IsVersionLine(result.Out, "quenrel-cli", QUENREL_TEST_VERSION, "\r\n")) << result.Out;
    EXPECT_EQ(result.Err, "");
}

// The log file gets standard output's lines in UTF-8, CR LF, whatever standard output is in. A
// file the run makes, or finds empty, starts with a byte-order mark; one with lines is
// appended to.
TEST_F(QuenrelCli, TheLogFileIsUtf8WithAByteOrderMarkAndIsAppendedTo)
{
    const std::string folder = Root + "\\病毒 한글", bom = "\xEF\xBB\xBF";
    const std::string log = Work / "io\\查杀.log", empty = Work / "io\\empty.log";
    MakeFile(folder + "\\lpk.dll", 40000);
    const RunResult first = Scan({"--log", log, folder});
    EXPECT_EQ(first.Exit, 1u);
    EXPECT_EQ(LinesStartingWith(SplitLines(first.Out), "删除："), 1u);
    EXPECT_EQ(test::ReadAll(log), bom + first.Out);

    MakeFile(folder + "\\lpk.dll", 40000);
    const RunResult oem = Scan({"--oem", "--log=" + log, folder});
    EXPECT_EQ(oem.Exit, 1u);
    EXPECT_NE(oem.Out, first.Out);
    EXPECT_EQ(test::ReadAll(log), bom + first.Out + first.Out);

    test::WriteAll(empty, "");
    MakeFile(folder + "\\lpk.dll", 40000);
    EXPECT_EQ(Scan({"--log", empty, folder}).Exit, 1u);
    EXPECT_EQ(test::ReadAll(empty), bom + first.Out);
}

// One run at a time on a computer: a copy of the program, beside an archiver that lists one
// entry and holds its deletion until the test lets it go (so archives are listed by it), owns
// the named mutex while it runs. A second run gives up
// with exit code 3 and says why; with --wait it waits until the first has ended, then scans.
TEST_F(QuenrelCli, ASecondRunGivesUpOrWaitsUntilTheFirstHasEnded)
{
    const std::string held = Work / "held", program = held + "\\quenrel-cli.exe";
    test::MakeFolder(held);
    ASSERT_TRUE(CopyFileW(Widen(test::ExeFolder() + "\\quenrel-cli.exe").c_str(), Widen(program).c_str(), FALSE));
    ASSERT_TRUE(
        CopyFileW(Widen(test::ExeFolder() + "\\holding_rar.exe").c_str(), Widen(held + "\\rar.exe").c_str(), FALSE));
    MakeFile(Root + "\\one\\x.rar", 10);
    MakeFile(Root + "\\two\\x.rar", 10);
    const std::string gate = "Quenrel-Test-" + std::to_string(GetCurrentProcessId()),
                      deletions = Work / "io\\deletions";
    const KernelHandle started(CreateEventW(nullptr, TRUE, FALSE, Widen(gate + "-started").c_str()));
    const KernelHandle release(CreateEventW(nullptr, TRUE, FALSE, Widen(gate + "-release").c_str()));
    ASSERT_TRUE(started && release);
    ScopedVariable hold(L"QUENREL_TEST_HOLD", gate), run(L"QUENREL_TEST_RUN", "first"),
        listed(L"QUENREL_TEST_DELETIONS", deletions);

    CliProcess first({"--archiver-listing", Root + "\\one"}, Cwd, Work / "io\\first", false, program);
    ASSERT_TRUE(first.Started());
    const HANDLE startedOrEnded[] = {started.Get(), first.Handle()};
    ASSERT_EQ(WaitForMultipleObjects(2, startedOrEnded, FALSE, 120000), WAIT_OBJECT_0);
    // It owns the mutex of the name the programs share.
    {
        const KernelHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\Quenrel-Scan"));
        ASSERT_TRUE(mutex);
        const DWORD owned = WaitForSingleObject(mutex.Get(), 0);
        if (owned == WAIT_OBJECT_0 || owned == WAIT_ABANDONED) ReleaseMutex(mutex.Get());
        EXPECT_EQ(owned, static_cast<DWORD>(WAIT_TIMEOUT));
    }

    hold.Set("");
    run.Set("second");
    CliProcess second({"--archiver-listing", Root + "\\two"}, Cwd, Work / "io\\second", false, program);
    const RunResult refused = second.Wait();
    ASSERT_TRUE(refused.Ended);
    EXPECT_EQ(refused.Exit, 3u);
    EXPECT_EQ(refused.Out, "");
    EXPECT_EQ(refused.Err, "quenrel-cli: 另一次查杀正在进行，本次未查杀；加 --wait 可等它结束再查杀\r\n");

    run.Set("third");
    const std::string waiting = "quenrel-cli: 另一次查杀正在进行，等它结束后开始\r\n";
    CliProcess third({"--wait", "--archiver-listing", Root + "\\two"}, Cwd, Work / "io\\third", false, program, true);
    ASSERT_TRUE(third.ReadErrorUntil(waiting));
    SetEvent(release.Get());
    const RunResult ra = first.Wait(), rc = third.Wait();
    ASSERT_TRUE(ra.Ended && rc.Ended);
    EXPECT_EQ(ra.Exit, 1u);
    EXPECT_EQ(rc.Exit, 1u);
    EXPECT_EQ(rc.Err, waiting);
    const std::string one = Root + "\\one\\x.rar", two = Root + "\\two\\x.rar";
    EXPECT_EQ(LogLines(ra.Out),
              (Lines{"发现RAR文件:" + one, "分析" + one, "发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll", Summary(1)}));
    EXPECT_EQ(LogLines(rc.Out),
              (Lines{"发现RAR文件:" + two, "分析" + two, "发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll", Summary(1)}));
    // The second run touched nothing; the third deleted only once the first had.
    EXPECT_EQ(test::ReadAll(deletions), "first\r\nthird\r\n");
}

// Makes the programs' mutex, owned by the thread, which ends without letting it go.
DWORD WINAPI OwnAndEnd(void* Mutex)
{
    *static_cast<HANDLE*>(Mutex) = CreateMutexW(nullptr, TRUE, L"Global\\Quenrel-Scan");
    return 0;
}

// A run that ended without letting its mutex go left it abandoned: the next run owns it all
// the same, and scans.
TEST_F(QuenrelCli, AnAbandonedMutexIsOwnedAllTheSame)
{
    HANDLE abandoned = nullptr;
    const HANDLE owner = CreateThread(nullptr, 0, OwnAndEnd, &abandoned, 0, nullptr);
    ASSERT_TRUE(owner);
    WaitForSingleObject(owner, INFINITE);
    CloseHandle(owner);
    const KernelHandle mutex(abandoned);
    ASSERT_TRUE(mutex);
    MakeFile(Root + "\\lpk.dll", 40000);
    const RunResult result = Scan({Root});
    EXPECT_EQ(result.Exit, 1u);
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(Log, (Lines{"发现lpk.dll:" + Root + "\\lpk.dll", "删除：" + Root + "\\lpk.dll", Summary(1)}));
}

// Nothing on disk changes in a report: not a byte, not an attribute, not an archive.
TEST_F(QuenrelCli, AReportChangesNothing)
{
    const DWORD hidden = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    MakeFile(Root + "\\lpk.dll", 40000, hidden);
    MakeFile(Root + "\\big\\LPK.dll", 50000, FILE_ATTRIBUTE_READONLY);
    MakeArchive(Root + "\\x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
    const Lines files = {Root + "\\lpk.dll", Root + "\\big\\LPK.dll", Root + "\\x.rar"};
    std::vector<std::pair<std::string, DWORD>> before;
    for (const std::string& f : files) before.push_back({test::ReadAll(f), test::AttributesOf(f)});
    EXPECT_EQ(Scan({"--report", Root}).Exit, 2u);
    EXPECT_EQ(LinesStartingWith(Log, "未删除（仅报告）："), 1u);
    EXPECT_EQ(LinesStartingWith(Log, "未清理（仅报告）:"), 1u);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(test::ReadAll(files[i]), before[i].first) << files[i];
        EXPECT_EQ(test::AttributesOf(files[i]), before[i].second) << files[i];
    }
    // Without --report the same copies go, and the one left is no longer protected.
    EXPECT_EQ(Scan({Root}).Exit, 2u);
    EXPECT_FALSE(test::FileExists(Root + "\\lpk.dll"));
    EXPECT_EQ(test::AttributesOf(Root + "\\big\\LPK.dll") & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
}

// The listing file of this run cannot be made: its name is a folder's, made before the run
// starts. The scan ends at the first archive with the system's message; no summary.
TEST_F(QuenrelCli, AListingFileThatCannotBeWrittenEndsTheScan)
{
    MakeArchive(Root + "\\x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
    CliProcess process({Root}, Cwd, Work / "io\\blocked", true);
    ASSERT_TRUE(process.Started());
    const std::string listing = Cwd + "\\TEMP." + std::to_string(process.Pid()) + ".TXT";
    test::MakeFolder(listing);
    process.Resume();
    const RunResult result = process.Wait();
    ASSERT_TRUE(result.Ended);
    EXPECT_EQ(result.Exit, 3u);
    EXPECT_EQ(SplitLines(result.Out), (Lines{"发现RAR文件:" + Root + "\\x.rar", "分析" + Root + "\\x.rar"}));
    EXPECT_EQ(result.Err, "quenrel-cli: 无法读写清单文件 TEMP." + std::to_string(process.Pid()) +
                              ".TXT：拒绝访问，其余部分未查杀\r\n");
    EXPECT_EQ(LeftInCwd(), Lines{"TEMP." + std::to_string(process.Pid()) + ".TXT"});
    RemoveDirectoryW(Widen(listing).c_str());
}

// Two runs at once in the same current folder: each reads its own archives' listings.
TEST_F(QuenrelCli, TwoRunsAtOnceInOneFolderEachReadTheirOwnListings)
{
    const int archives = 12;
    for (const char* side : {"a", "b"})
        for (int i = 0; i < archives; ++i)
            MakeArchive(Root + "\\" + side + "\\" + std::to_string(i) + ".rar",
                        {{std::string(side) + "lpk.dll", 40000}, {std::string(side) + ".txt", 10}});
    // A lock of its own each, as two computers have.
    ScopedVariable lock(L"QUENREL_SCAN_LOCK", "Quenrel-Test-a");
    CliProcess a({Root + "\\a"}, Cwd, Work / "io\\a");
    lock.Set("Quenrel-Test-b");
    CliProcess b({Root + "\\b"}, Cwd, Work / "io\\b");
    ASSERT_TRUE(a.Started() && b.Started());
    const RunResult ra = a.Wait(), rb = b.Wait();
    for (const auto& [side, result] : {std::pair<std::string, const RunResult&>{"a", ra}, {"b", rb}}) {
        SCOPED_TRACE(side);
        ASSERT_TRUE(result.Ended);
        EXPECT_EQ(result.Exit, 1u);
        const Lines log = LogLines(result.Out);
        const std::string other = side == "a" ? "b" : "a";
        EXPECT_EQ(LinesStartingWith(log, "已清理:" + side + "lpk.dll"), static_cast<size_t>(archives));
        EXPECT_EQ(LinesStartingWith(log, "发现LPK.DLL文件:" + other), 0u);
        EXPECT_EQ(LinesStartingWith(log, "发现LPK.DLL文件:" + side + ".txt"), 0u);
        EXPECT_EQ(log.back(), Summary(archives));
        EXPECT_EQ(result.Err, "");
    }
    EXPECT_EQ(LeftInCwd(), Lines{});
}

// Two runs at once over the same archives, as two PCs at logon on one share: each copy is
// removed and logged once, by whichever run removed it, and every archive stays whole.
TEST_F(QuenrelCli, TwoRunsAtOnceOverTheSameArchivesRemoveAndLogEachCopyOnce)
{
    const int archives = 300;
    MakeArchive(Work / "one.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
    Lines paths;
    for (int i = 0; i < archives; ++i) {
        const std::string folder = Root + "\\d" + std::to_string(i % 10);
        test::MakeFolder(folder);
        paths.push_back(folder + "\\a" + std::to_string(i) + ".rar");
        ASSERT_TRUE(CopyFileW(Widen(Work / "one.rar").c_str(), Widen(paths.back()).c_str(), TRUE));
    }
    ScopedVariable lock(L"QUENREL_SCAN_LOCK", "Quenrel-Test-a");
    CliProcess a({Root}, Cwd, Work / "io\\a");
    lock.Set("Quenrel-Test-b");
    CliProcess b({Root}, Cwd, Work / "io\\b");
    ASSERT_TRUE(a.Started() && b.Started());
    const RunResult ra = a.Wait(), rb = b.Wait();
    ASSERT_TRUE(ra.Ended && rb.Ended);
    const Lines la = LogLines(ra.Out), lb = LogLines(rb.Out);
    EXPECT_EQ(LinesStartingWith(la, "已清理:") + LinesStartingWith(lb, "已清理:"), static_cast<size_t>(archives));
    EXPECT_EQ(la.back(), Summary(static_cast<int>(LinesStartingWith(la, "已清理:"))));
    EXPECT_EQ(lb.back(), Summary(static_cast<int>(LinesStartingWith(lb, "已清理:"))));
    for (const std::string& path : paths) EXPECT_EQ(ArchiveNames(path), Lines{"readme.txt"}) << path;
    EXPECT_EQ(LeftInCwd(), Lines{});
}

// Archived names the archiver lists as their maker wrote them: one holding "<0A>" is not shown
// as one holding a line feed, which the archiver's listing gives as '?' (a bidirectional
// override too) and a reading in process as its code. Each line is one line whichever way a
// reader splits it.
TEST_F(QuenrelCli, ArchivedNamesAreShownOneWay)
{
    for (const bool inProcess : {true, false}) {
        SCOPED_TRACE(inProcess ? "read in process" : "the archiver's listing");
        const std::string archive = Root + "\\x.rar";
        MakeArchive(archive, {{"aQQQQlpk.dll", 40000}, {"bQlpk.dll", 40000}, {"QQQlpk.dll", 40000}, {"keep.txt", 10}});
        std::string bytes = test::ReadAll(archive);
        for (const auto& [placeholder, name] : {std::pair<std::string, std::string>{"aQQQQlpk.dll", "a<0A>lpk.dll"},
                                                {"bQlpk.dll", "b\nlpk.dll"},
                                                {"QQQlpk.dll", "\xE2\x80\xAElpk.dll"}})
            bytes = test::Renamed(bytes, placeholder, name);
        test::WriteAll(archive, bytes);

        const RunResult result = inProcess ? Scan({Root}) : Scan({"--archiver-listing", Root});
        EXPECT_EQ(result.Exit, 1u);
        EXPECT_EQ(UnicodeLines(result.Out), SplitLines(result.Out));
        const std::string lineFeed = inProcess ? "b<0A>lpk.dll" : "b?lpk.dll";
        const std::string bidi = inProcess ? "<U+202E>lpk.dll" : "?lpk.dll";
        EXPECT_EQ(Sorted(Log), Sorted({"发现RAR文件:" + archive, "分析" + archive, "发现LPK.DLL文件:a<3C>0A>lpk.dll",
                                       "已清理:a<3C>0A>lpk.dll", "发现LPK.DLL文件:" + lineFeed, "已清理:" + lineFeed,
                                       "发现LPK.DLL文件:" + bidi, "已清理:" + bidi, Summary(3)}));
        EXPECT_EQ(Log.back(), Summary(3));
        EXPECT_EQ(ArchiveNames(archive), Lines{"keep.txt"});
    }
}

// Without the archiver no archive could be read: the run ends before it walks anything, and
// says which program it looked for where.
TEST_F(QuenrelCli, NoArchiverEndsBeforeAnyScan)
{
    MakeFile(Root + "\\lpk.dll", 40000);
    const std::string alone = Work / "alone\\quenrel-cli.exe";
    test::MakeFolder(Work / "alone");
    ASSERT_TRUE(CopyFileW(Widen(test::ExeFolder() + "\\quenrel-cli.exe").c_str(), Widen(alone).c_str(), FALSE));
    CliProcess process({Root}, Work / "alone", Work / "io\\alone", false, alone);
    ASSERT_TRUE(process.Started());
    const RunResult result = process.Wait();
    ASSERT_TRUE(result.Ended);
    EXPECT_EQ(result.Exit, 3u);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err.rfind("quenrel-cli: 找不到压缩程序 rar.exe（", 0), 0u) << result.Err;
    EXPECT_TRUE(test::FileExists(Root + "\\lpk.dll"));
}

// The archiver beside the program is the one it starts, before any on PATH: another rar.exe
// there (one that only notes that it ran) is never run while one is beside. With none beside,
// the one PATH leads to is run, as the system finds programs.
TEST_F(QuenrelCli, TheArchiverBesideTheProgramComesBeforePath)
{
    const std::string beside = Work / "beside", alone = Work / "alone", onPath = Work / "on path";
    for (const std::string& folder : {beside, alone, onPath}) test::MakeFolder(folder);
    const std::wstring cli = Widen(test::ExeFolder() + "\\quenrel-cli.exe");
    ASSERT_TRUE(CopyFileW(cli.c_str(), Widen(beside + "\\quenrel-cli.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(cli.c_str(), Widen(alone + "\\quenrel-cli.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(Widen(test::ExeFolder() + "\\rar.exe").c_str(), Widen(beside + "\\rar.exe").c_str(), FALSE));
    ASSERT_TRUE(
        CopyFileW(Widen(test::ExeFolder() + "\\holding_rar.exe").c_str(), Widen(onPath + "\\rar.exe").c_str(), FALSE));
    const std::string deletions = Work / "io\\deletions";
    ScopedVariable noted(L"QUENREL_TEST_DELETIONS", deletions), run(L"QUENREL_TEST_RUN", "on PATH");
    ScopedVariable path(L"PATH", onPath);
    path.Set(onPath + ";" + Narrow(path.Before()));
    const std::string archive = Root + "\\x.rar";

    struct Case {
        const char* What;
        std::string Program;
        std::string Noted;  // what the archiver on PATH noted
        Lines Held;         // the archive's entries after the run
        bool Cleaned;
    };
    const Case cases[] = {
        {"beside", beside + "\\quenrel-cli.exe", "", {"keep.txt"}, true},
        {"none beside", alone + "\\quenrel-cli.exe", "on PATH\r\n", {"keep.txt", "lpk.dll"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        DeleteFileW(Widen(deletions).c_str());
        DeleteFileW(Widen(archive).c_str());
        MakeArchive(archive, {{"keep.txt", 10}, {"lpk.dll", 40000}});
        CliProcess process({Root}, Cwd, Work / ("io\\" + std::string(c.What)), false, c.Program);
        ASSERT_TRUE(process.Started());
        const RunResult result = process.Wait();
        ASSERT_TRUE(result.Ended);
        const Lines log = LogLines(result.Out);
        EXPECT_EQ(test::ReadAll(deletions), c.Noted);
        EXPECT_EQ(Sorted(ArchiveNames(archive)), c.Held);
        EXPECT_EQ(std::count(log.begin(), log.end(), "已清理:lpk.dll"), c.Cleaned ? 1 : 0) << result.Out;
        EXPECT_EQ(log.empty() ? "" : log.back(), Summary(c.Cleaned ? 1 : 0)) << result.Out;
    }
}

// Redirected output is UTF-8 unless the console's code page is asked for; a character the
// code page lacks comes out as '?'.
TEST_F(QuenrelCli, RedirectedOutputIsUtf8OrTheConsoleCodePage)
{
    const std::string folder = Root + "\\病毒 한글";
    MakeFile(folder + "\\lpk.dll", 50000);
    const std::string text =
        "发现lpk.dll:" + folder + "\\lpk.dll\r\n" +
        "统计：检查文件1个、压缩包0个，发现lpk.dll 1个，删除0个，留下1个，未能查看或处理0处。\r\n" + Summary(0) +
        "\r\n";
    const std::string inOem = InOemCodePage(text);
    ASSERT_NE(inOem, text) << "the OEM code page here is UTF-8: nothing to tell apart";
    EXPECT_EQ(Scan({folder}).Out, text);
    EXPECT_EQ(Scan({"--utf8", folder}).Out, text);
    EXPECT_EQ(Scan({"--oem", folder}).Out, inOem);
    EXPECT_EQ(Scan({"/OEM", folder}).Out, inOem);
}

// On a console of its own (a real one, read back cell by cell) the lines are text written to
// it: Chinese, and a name the console's code page lacks (Hangul, Ü, Δ), arrive intact, one
// screen line each. Redirected to a file from that same console, standard output is UTF-8
// bytes, or with --oem the console's code page, '?' for what it lacks; the screen then holds
// none of the lines.
TEST_F(QuenrelCli, OnARealConsoleLinesArriveIntactAndRedirectedOnesStayBytes)
{
    const std::string folder = Root + "\\病毒 한글 Ünï Δ";
    MakeFile(folder + "\\lpk.dll", 50000);
    const Lines lines = {"发现lpk.dll:" + folder + "\\lpk.dll",
                         "统计：检查文件1个、压缩包0个，发现lpk.dll 1个，删除0个，留下1个，未能查看或处理0处。",
                         Summary(0)};
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    const std::string inOem = InOemCodePage(text);
    ASSERT_NE(inOem.find('?'), std::string::npos)
        << "the console's code page has every character: nothing to tell apart";

    struct Case {
        const char* What;
        bool Redirected;
        Lines Switches;
        std::string Bytes;  // in the file, when redirected
    };
    const Case cases[] = {
        {"on the console", false, {}, ""},
        {"redirected", true, {}, text},
        {"redirected, --oem", true, {"--oem"}, inOem},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string stem = Work / ("io\\console" + std::to_string(++run));
        const std::string output = stem + ".redirected", screen = stem + ".screen";
        std::vector<std::string> args = c.Switches;
        args.push_back(folder);
        const std::string command = test::CommandLineOf(test::ExeFolder() + "\\quenrel-cli.exe", args);
        CliProcess host({c.Redirected ? output : "-", screen, command}, Cwd, stem, false,
                        test::ExeFolder() + "\\console_host.exe");
        ASSERT_TRUE(host.Started());
        const RunResult result = host.Wait();
        ASSERT_TRUE(result.Ended);
        EXPECT_EQ(result.Exit, 2u) << "copies left on purpose; 90 and up: the console host failed";
        Lines shown;
        for (const std::string& line : SplitLines(test::ReadAll(screen)))
            if (!line.empty()) shown.push_back(line);
        if (c.Redirected) {
            EXPECT_EQ(test::ReadAll(output), c.Bytes);
            for (const std::string& line : lines) EXPECT_EQ(std::count(shown.begin(), shown.end(), line), 0) << line;
        } else {
            EXPECT_EQ(shown, lines);
        }
    }
}

// --json: one object a line, each as docs/json-schema.json has it, the start first and the end
// last with the run's exit code; names in UTF-8, whatever the code page.
TEST_F(QuenrelCli, JsonLinesFromStartToEnd)
{
    const std::string folder = Root + "\\病毒";
    MakeFile(Root + "\\lpk.dll", 40000);
    MakeArchive(Root + "\\d\\x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
    MakeFile(folder + "\\lpk.dll", 40000);
    const RunResult result = Scan({"--json", Root});
    EXPECT_EQ(result.Exit, 1u);
    EXPECT_EQ(result.Err, "");
    const test::json schema = test::LoadJsonSchema();
    std::vector<test::json> objects;
    for (const std::string& line : SplitLines(result.Out)) {
        try {
            objects.push_back(test::json::parse(line));
        } catch (const test::json::exception&) {
            ADD_FAILURE() << "not JSON: " << line;
            continue;
        }
        EXPECT_EQ(test::SchemaError(schema, objects.back()), "") << line;
    }
    ASSERT_GE(objects.size(), 2u);

    const test::json& start = objects.front();
    EXPECT_EQ(start["type"], "start");
    EXPECT_EQ(start["program"], "quenrel-cli");
    ASSERT_EQ(start["folders"].size(), 1u);
    EXPECT_EQ(start["folders"][0]["path"], Root);
    EXPECT_EQ(start["options"], test::json::parse(R"({"report": false, "local": false})"));
    wchar_t host[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(host, &size));
    EXPECT_EQ(start["host"], Narrow(std::wstring(host, size)));
    EXPECT_NE(start["user"], "");

    const test::json& end = objects.back();
    EXPECT_EQ(end["type"], "end");
    EXPECT_EQ(end["exit_code"], 1);
    EXPECT_EQ(end["complete"], true);
    EXPECT_EQ(end["tally"],
              test::json::parse(R"({"files": 3, "archives": 1, "found": 3, "cleaned": 3, "failures": 0})"));

    const auto find = [&](const std::string& Type, const std::string& Path) -> const test::json* {
        for (const test::json& object : objects)
            if (object["type"] == Type && object.value("path", "") == Path) return &object;
        return nullptr;
    };
    const test::json* loose = find("copy_deleted", folder + "\\lpk.dll");
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ((*loose)["size"], 40000);
    EXPECT_FALSE(loose->contains("path_b64"));
    EXPECT_EQ((*loose)["text"], test::json::array({"删除：" + folder + "\\lpk.dll"}));
    const test::json* cleaned = find("entry_cleaned", Root + "\\d\\x.rar");
    ASSERT_NE(cleaned, nullptr);
    EXPECT_EQ((*cleaned)["entry"], "lpk.dll");
    EXPECT_FALSE(test::FileExists(Root + "\\lpk.dll"));
    EXPECT_EQ(LeftInCwd(), Lines{});

    // Its JSON is UTF-8: never in the console's code page.
    const RunResult oem = Scan({"--json", "/oem", Root});
    EXPECT_EQ(oem.Exit, 3u);
    EXPECT_EQ(oem.Out, "");
    EXPECT_EQ(oem.Err, "quenrel-cli: --json 与 --oem 不能同时使用（--help 显示用法）\r\n");
}

// A file's SHA-256 as the system's own provider computes it.
std::string SystemSha256(const std::string& Bytes)
{
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    std::string hex;
    if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
        CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
        CryptHashData(hash, reinterpret_cast<const BYTE*>(Bytes.data()), static_cast<DWORD>(Bytes.size()), 0)) {
        BYTE digest[32];
        DWORD size = sizeof digest;
        if (CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
            static const char Hex[] = "0123456789abcdef";
            for (DWORD i = 0; i < size; ++i) hex += std::string{Hex[digest[i] >> 4], Hex[digest[i] & 15]};
        }
    }
    if (hash) CryptDestroyHash(hash);
    if (provider) CryptReleaseContext(provider, 0);
    return hex;
}

// --quarantine moves the copy into the folder (whose name has a blank, so the archiver's -qa
// goes quoted), never scans that folder, keeps the entry as stored in an archive there, and
// writes the manifest; --restore puts the copy back, and later refuses to overwrite.
TEST_F(QuenrelCli, QuarantineAndRestore)
{
    const std::string loose = std::string(20000, 'L') + std::string(20000, 'q');
    MakeFile(Root + "\\lpk.dll", 40000);
    test::WriteAll(Root + "\\lpk.dll", loose);
    SetFileAttributesW(Widen(Root + "\\lpk.dll").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    MakeArchive(Root + "\\d\\x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}});
    const std::string archive = test::ReadAll(Root + "\\d\\x.rar");
    const std::string q = Root + "\\隔离 区";

    const RunResult scan = Scan({"--quarantine", q, Root});
    EXPECT_EQ(scan.Exit, 1u) << scan.Err;
    EXPECT_EQ(Sorted(Log),
              Sorted({"已排除文件夹（隔离文件夹）：" + q + "\\", "发现lpk.dll:" + Root + "\\lpk.dll",
                      "隔离：" + Root + "\\lpk.dll", "发现RAR文件:" + Root + "\\d\\x.rar", "分析" + Root + "\\d\\x.rar",
                      "发现LPK.DLL文件:lpk.dll", "已隔离:lpk.dll", Summary(2)}));
    EXPECT_FALSE(test::FileExists(Root + "\\lpk.dll"));
    EXPECT_EQ(ArchiveNames(Root + "\\d\\x.rar"), Lines{"readme.txt"});
    std::vector<test::json> records;
    for (const std::string& line : SplitLines(test::ReadAll(q + "\\manifest.jsonl")))
        records.push_back(test::json::parse(line));
    ASSERT_EQ(records.size(), 2u);
    std::string entryArchive;
    for (const test::json& r : records) {
        const std::string held = q + "\\" + r["name"].get<std::string>();
        EXPECT_EQ(r["quarantined_as"], held);
        const std::string bytes = test::ReadAll(held);
        if (r["type"] == "file") {
            EXPECT_EQ(r["path"], Root + "\\lpk.dll");
            EXPECT_EQ(bytes, loose);
            EXPECT_EQ(r["sha256"], SystemSha256(loose));
        } else {
            entryArchive = held;
            EXPECT_EQ(r["archive"], Root + "\\d\\x.rar");
            EXPECT_EQ(r["entry"], "lpk.dll");
            EXPECT_EQ(ArchiveNames(held), Lines{"lpk.dll"});
            // The entry's blocks between the new archive's own start and end, as the original
            // held them; stored, its data is the 'x' bytes the archive was made from.
            ASSERT_GT(bytes.size(), 40024u);
            EXPECT_NE(archive.find(bytes.substr(16, bytes.size() - 24)), std::string::npos);
            EXPECT_EQ(r["sha256"], SystemSha256(std::string(40000, 'x')));
        }
    }

    const RunResult restore = Scan({"--restore", q});
    EXPECT_EQ(restore.Exit, 2u) << restore.Err;
    // In the manifest's order, which is the walk's; an entry's two commands follow its line.
    const Lines restored = SplitLines(restore.Out);
    const auto entryLine =
        std::find(restored.begin(), restored.end(), "未放回（压缩包内的条目，请用压缩程序放回）:lpk.dll");
    ASSERT_LT(entryLine + 2, restored.end());
    EXPECT_EQ(entryLine[1], "  rar x -- \"" + entryArchive + "\" \"lpk.dll\"");
    EXPECT_EQ(Sorted(restored),
              Sorted({"已放回：" + Root + "\\lpk.dll", "未放回（压缩包内的条目，请用压缩程序放回）:lpk.dll",
                      "  rar x -- \"" + entryArchive + "\" \"lpk.dll\"",
                      "  rar a -- \"" + Root + "\\d\\x.rar\" \"lpk.dll\"", "放回结束：放回1个，未放回1个。"}));
    EXPECT_EQ(test::ReadAll(Root + "\\lpk.dll"), loose);

    // Quarantined again, and something else put at its name: that stays.
    EXPECT_EQ(Scan({"--quarantine", q, Root}).Exit, 1u);
    test::WriteAll(Root + "\\lpk.dll", "new");
    const RunResult refused = Scan({"--restore", q});
    EXPECT_EQ(refused.Exit, 2u);
    EXPECT_EQ(LinesStartingWith(SplitLines(refused.Out), "未放回（原处已有文件）：" + Root + "\\lpk.dll"), 1u)
        << refused.Out;
    EXPECT_EQ(test::ReadAll(Root + "\\lpk.dll"), "new");
    EXPECT_EQ(LeftInCwd(), Lines{});
}

// Onto another volume (a drive of its own, on another host file system) the copy is copied,
// compared and only then deleted; it goes back the same way.
TEST_F(QuenrelCli, QuarantineOnAnotherVolume)
{
    if (!test::OnWine()) GTEST_SKIP() << "needs a drive mapped by Wine";
    const std::string host = "/dev/shm/quenrel-volume-" + std::to_string(GetCurrentProcessId());
    const std::string drive = "$WINEPREFIX/dosdevices/q:";
    test::RunOnHostAndWait(Work, "mkdir -p " + host + " && ln -sfn " + host + " " + drive);
    struct Unmapped {
        CliWork& Work;
        std::string Script;
        ~Unmapped() { test::RunOnHostAndWait(Work.Work, Script); }
    } unmapped{*this, "rm -rf " + host + " " + drive};
    if (GetFileAttributesW(L"Q:\\") == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no drive Q: on " << host;

    const std::string bytes = std::string(30001, 'v') + std::string(9000, 'w');
    MakeFile(Root + "\\lpk.dll", bytes.size());
    test::WriteAll(Root + "\\lpk.dll", bytes);
    const RunResult scan = Scan({"--quarantine", "Q:\\q", Root});
    EXPECT_EQ(scan.Exit, 1u) << scan.Out << scan.Err;
    EXPECT_FALSE(test::FileExists(Root + "\\lpk.dll"));
    EXPECT_EQ(test::ReadAll("Q:\\q\\000001-lpk.dll"), bytes);
    const RunResult restore = Scan({"--restore", "Q:\\q"});
    EXPECT_EQ(restore.Exit, 0u) << restore.Out << restore.Err;
    EXPECT_EQ(test::ReadAll(Root + "\\lpk.dll"), bytes);
    EXPECT_FALSE(test::FileExists("Q:\\q\\000001-lpk.dll"));
}

TEST_F(QuenrelCli, HelpListsQuarantineAndRestore)
{
    const RunResult help = Scan({"--help"});
    EXPECT_NE(help.Out.find("--quarantine 文件夹"), std::string::npos);
    EXPECT_NE(help.Out.find("--restore 文件夹"), std::string::npos);
    EXPECT_EQ(Scan({"--restore", Root, Root}).Exit, 3u);
}

}  // namespace
}  // namespace quenrel
