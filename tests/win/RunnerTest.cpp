#include <gtest/gtest.h>

#include "win32/CommandRunner.h"
#include "win32/Handles.h"
#include "tests/win/TestFiles.h"
#include "win32/Unicode.h"

namespace quenrel {
namespace {

using test::ExeFolder;

std::string Child() { return "\"" + ExeFolder() + "\\child.exe\""; }

TEST(Runner, HandsBackTheExitCodeAsASignedValue)
{
    struct Case {
        const char* Code;
        int32_t Expected;
    };
    for (const Case& c :
         {Case{"0", 0}, Case{"1", 1}, Case{"0x80000000", INT32_MIN}, Case{"0xFFFFFFFF", -1}, Case{"255", 255}})
        EXPECT_EQ(RunCommandWait(Child() + " exit " + c.Code, 0), c.Expected) << c.Code;
}

TEST(Runner, MissingProgramGivesMinusOne)
{
    EXPECT_EQ(RunCommandWait("quenrel-no-such-program.exe 1", 0), -1);
    EXPECT_EQ(RunCommandWait("", 0), -1);
}

TEST(Runner, RefusesACommandOver512CharactersInsteadOfCuttingIt)
{
    const std::string base = Child() + " exit 7 ";
    ASSERT_LT(base.size(), 400u);
    const std::string fits = base + std::string(512 - base.size(), 'a');
    EXPECT_EQ(RunCommandWait(fits, 0), 7);
    EXPECT_EQ(RunCommandWait(fits + "a", 0), -1);
    // Counted in characters, not bytes: 3 bytes each in UTF-8, one each on the command line.
    std::string cjk = base;
    while (Widen(cjk).size() < 512) cjk += "中";
    EXPECT_EQ(RunCommandWait(cjk, 0), 7);
}

TEST(Runner, SendsStandardOutputIntoAFileCreatedOrTruncatedFirst)
{
    test::TempFolder folder;
    const std::string out = folder / "out.txt";
    test::MakeFile(out, 5000);
    uint32_t error = 99;
    EXPECT_EQ(RunCommandWaitToFile(Child() + " print \"hello 世界\"", 0, out, error), 0);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(test::ReadAll(out), "hello 世界");

    // A child that cannot start still leaves the file empty: never an earlier output.
    EXPECT_EQ(RunCommandWaitToFile("quenrel-no-such-program.exe", 0, out, error), -1);
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(test::FileExists(out));
    EXPECT_EQ(test::ReadAll(out), "");
}

TEST(Runner, OutputLargerThanThePipeLandsWhole)
{
    test::TempFolder folder;
    const std::string out = folder / "big.txt";
    uint32_t error = 99;
    EXPECT_EQ(RunCommandWaitToFile(Child() + " flood 3000000", 0, out, error), 0);
    EXPECT_EQ(error, 0u);
    const std::string content = test::ReadAll(out);
    ASSERT_EQ(content.size(), 3000000u);
    std::string expected;
    while (expected.size() < content.size()) {
        for (int i = 0; i < 4096; ++i) expected += static_cast<char>('0' + i % 10);  // the child's blocks
    }
    expected.resize(content.size());
    EXPECT_TRUE(content == expected) << "the output came out of order or with gaps";
}

TEST(Runner, AnOutputFileThatCannotBeWrittenIsReportedWithItsCode)
{
    test::TempFolder folder;
    const std::string out = folder / "held.txt";
    test::MakeFile(out, 3);
    FileHandle writer(
        CreateFileW(Widen(out).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    uint32_t error = 0;
    EXPECT_EQ(RunCommandWaitToFile(Child() + " print x", 0, out, error), -1);
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
    writer.Reset();

    EXPECT_EQ(RunCommandWaitToFile(Child() + " print x", 0, folder / "no\\such\\folder.txt", error), -1);
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
}

TEST(Runner, ChildReadingStandardInputGetsEndOfFile) { EXPECT_EQ(RunCommandWait(Child() + " stdin", 0), 0); }

// The child gets a console of its own, and with show state 0 its window is not shown. The child
// looks at its own console, so windows of other programs running meanwhile do not count.
TEST(Runner, ChildGetsAConsoleThatIsNotShown)
{
    EXPECT_EQ(RunCommandWait(Child() + " console", 0), 0) << "1: no console, 2: its window is visible";
}

// The window's command lines are an interface (its users' scripts and logs know them), so
// these exact bytes; a name that cannot be carried intact gives no command line at all, so
// nothing is started.
TEST(Runner, BuildsTheWindowsArchiverCommandLinesExactly)
{
    struct Case {
        Command Cmd;
        std::string Line;
    };
    const Case cases[] = {
        {{"rar", {"vb"}, {"C:\\x\\a b.rar"}}, "rar.exe vb \"C:\\x\\a b.rar\""},
        {{"rar", {"d", "-sm30000", "-sl48000", "-@", "--"}, {"C:\\x\\a.rar", "-x\\lpk.dll"}},
         "rar.exe d -sm30000 -sl48000 -@ -- \"C:\\x\\a.rar\" \"-x\\lpk.dll\""},
        {{"rar", {"d"}, {"a.rar", "q\"lpk.dll"}}, ""},
        {{"rar", {"d"}, {"a.rar", std::string("a\0lpk.dll", 9)}}, ""},
        {{"rar", {"d"}, {"a.rar", "a\nlpk.dll"}}, ""},
        {{"rar", {"two words"}, {"a.rar"}}, ""},
        // A switch carrying a path with a blank goes whole in quotes; one ending in a backslash,
        // which would escape the closing quote, cannot.
        {{"rar", {"d", "-qaC:\\q dir\\000001.rar", "--"}, {"a.rar", "lpk.dll"}},
         "rar.exe d \"-qaC:\\q dir\\000001.rar\" -- \"a.rar\" \"lpk.dll\""},
        {{"rar", {"d", "-qaC:\\q\\000001.rar", "--"}, {"a.rar", "lpk.dll"}},
         "rar.exe d -qaC:\\q\\000001.rar -- \"a.rar\" \"lpk.dll\""},
        {{"rar", {"d", "-qaC:\\q dir\\", "--"}, {"a.rar", "lpk.dll"}}, ""},
        {{"rar", {"d", "-qaC:\\q\"x.rar", "--"}, {"a.rar", "lpk.dll"}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandLineFor(c.Cmd), c.Line) << c.Line;

    CommandRunner runner;
    EXPECT_EQ(runner.Run({ExeFolder() + "\\child", {"exit", "3"}, {}}), 3);
    EXPECT_EQ(runner.Run({ExeFolder() + "\\child", {"exit"}, {std::string("3\0", 2)}}), -1);
}

TEST(Platform, AnsiAndOemCodePagesAre936)
{
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_EQ(GetOEMCP(), 936u);
}

}  // namespace
}  // namespace quenrel
