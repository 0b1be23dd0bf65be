#include <gtest/gtest.h>

#include "Errors.h"
#include "Masks.h"
#include "Text.h"

namespace quenrel {
namespace {

TEST(EndingTest, ComparesTheLastCharactersWithAsciiLettersLowered)
{
    struct Case { const char* Text; const char* Suffix; bool Expected; };
    const Case cases[] = {
        {"C:\\x\\lpk.dll", "lpk.dll", true},
        {"C:\\x\\LPK.DLL", "lpk.dll", true},
        {"C:\\x\\Lpk.Dll", "lpk.dll", true},
        {"C:\\x\\mylpk.dll", "lpk.dll", true},
        {"lpk.dll", "lpk.dll", true},
        {"pk.dll", "lpk.dll", false},      // shorter: compared whole
        {"", "rar", false},
        {"C:\\x\\lpk.dl", "lpk.dll", false},
        {"C:\\x\\lpk.dll.bak", "lpk.dll", false},
        {"C:\\x\\Backup.RAR", "rar", true},
        {"C:\\x\\scar", "rar", false},
        {"C:\\x\\oscar", "rar", false},
        {"C:\\x\\xrar", "rar", true},       // the ending alone; the mask list keeps it away
        {"C:\\x\\.rarx", "rar", false},
        {"C:\\中文\\lpk.dll", "lpk.dll", true},
        {"C:\\x\\lpk\xEF\xBC\x8E" "dll", "lpk.dll", false}, // a full-width dot is not '.'
        {"C:\\x\\ＬＰＫ.dll", "lpk.dll", false},              // only A-Z are lowered
    };
    for (const Case& c : cases) EXPECT_EQ(EndsWithLower(c.Text, c.Suffix), c.Expected) << c.Text;
}

TEST(MaskList, SplitsAtSemicolonsAndLineBreaksKeepingBlanksAndQuotes)
{
    struct Case { std::string Text; MaskList Expected; };
    const Case cases[] = {
        {"*.rar;*.dll", {"*.rar", "*.dll"}},
        {"", {}},
        {";;;", {}},
        {"a;;b;", {"a", "b"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a;\r\n\r\nb", {"a", "b"}},
        {"\r\n a ; b ", {" a ", " b "}},
        {"'a;b';c", {"'a;b'", "c"}},
        {"\"x\ny\";z", {"\"x\ny\"", "z"}},
        {"'a\"b';c", {"'a\"b'", "c"}},   // the other quote character does not close the stretch
        {"'open;to end", {"'open;to end"}},
    };
    for (const Case& c : cases) EXPECT_EQ(BuildMaskList(c.Text), c.Expected) << c.Text;
}

TEST(MaskMatch, MatchesTheWholePathWithStarAsAnyRun)
{
    struct Case { const char* Path; const char* Mask; bool Expected; };
    const Case cases[] = {
        {"C:\\x\\SETUP.DLL", "*.dll", true},
        {"C:\\x\\Data.Rar", "*.rar", true},
        {"C:\\x\\.rar", "*.rar", true},
        {"C:\\x\\a.rar.bak", "*.rar", false},
        {"C:\\x\\a.rarx", "*.rar", false},
        {"C:\\x\\readme.txt", "*.rar", false},
        {"C:\\[x]\\a.rar", "*.rar", true},   // no character of the path is special
        {"C:\\x\\a.dll", "C:\\*\\*.dll", true},
        {"C:\\x\\a.dll", "*x\\a.dll", true},  // '*' runs across backslashes
        {"C:\\x\\a.dll", "a.dll", false},     // the whole path, not the name
        {"C:\\x\\a?dll", "*?dll", true},      // '?' stands for itself
        {"C:\\x\\a.dll", "*?dll", false},
        {"C:\\x\\a[1].dll", "*[1].dll", true},
        {"C:\\x\\ä.DLL", "*Ä.dll", false},    // only ASCII letters fold
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*c", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesMask(c.Path, c.Mask), c.Expected) << c.Path << " ~ " << c.Mask;
}

TEST(MaskMatch, AnyMaskStopsAtTheFirstMatchAndEmptyMatchesNothing)
{
    EXPECT_TRUE(MatchesAnyMask("C:\\a.dll", BuildMaskList("*.rar;*.dll")));
    EXPECT_TRUE(MatchesAnyMask("C:\\a.RAR", BuildMaskList("*.rar;*.dll")));
    EXPECT_FALSE(MatchesAnyMask("C:\\a.exe", BuildMaskList("*.rar;*.dll")));
    EXPECT_FALSE(MatchesAnyMask("C:\\a.dll", MaskList{}));
}

TEST(Errors, InOutMessagesAndTheErrorBoxPeriod)
{
    EXPECT_EQ(EInOutError(2).what(), std::string("File not found"));
    EXPECT_EQ(EInOutError(2).ErrorCode, 2u);
    EXPECT_EQ(EInOutError(32).what(), std::string("I/O error 32"));
    EXPECT_EQ(ErrorBoxText("File not found"), "File not found.");
    EXPECT_EQ(ErrorBoxText("done."), "done.");
    EXPECT_EQ(ErrorBoxText("a-"), "a-");  // '-' sorts before '.'
    EXPECT_EQ(ErrorBoxText(""), "");
    EXPECT_EQ(ErrorBoxText("错误"), "错误.");
}

} // namespace
} // namespace quenrel
