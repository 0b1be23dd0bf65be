#include <gtest/gtest.h>

#include <string>

#include "scan/Errors.h"
#include "scan/Masks.h"
#include "scan/CoreText.h"

namespace quenrel {
namespace {

TEST(EndingTest, ComparesTheLastCharactersWithAsciiLettersLowered)
{
    struct Case {
        const char* Text;
        const char* Suffix;
        bool Expected;
    };
    const Case cases[] = {
        {"C:\\x\\lpk.dll", "lpk.dll", true},
        {"C:\\x\\LPK.DLL", "lpk.dll", true},
        {"C:\\x\\Lpk.Dll", "lpk.dll", true},
        {"C:\\x\\mylpk.dll", "lpk.dll", true},
        {"lpk.dll", "lpk.dll", true},
        {"pk.dll", "lpk.dll", false},  // shorter: compared whole
        {"", "rar", false},
        {"C:\\x\\lpk.dl", "lpk.dll", false},
        {"C:\\x\\lpk.dll.bak", "lpk.dll", false},
        {"C:\\x\\Backup.RAR", "rar", true},
        {"C:\\x\\scar", "rar", false},
        {"C:\\x\\oscar", "rar", false},
        {"C:\\x\\xrar", "rar", true},  // the ending alone; the mask list keeps it away
        {"C:\\x\\.rarx", "rar", false},
        {"C:\\中文\\lpk.dll", "lpk.dll", true},
        {"C:\\x\\lpk\xEF\xBC\x8E"
         "dll",
         "lpk.dll", false},                       // a full-width dot is not '.'
        {"C:\\x\\ＬＰＫ.dll", "lpk.dll", false},  // only A-Z are lowered
    };
    for (const Case& c : cases) EXPECT_EQ(EndsWithLower(c.Text, c.Suffix), c.Expected) << c.Text;
}

// The name a shown line was made from: each code read back into its byte or its character.
std::string ReadBack(const std::string& Shown)
{
    std::string name;
    for (size_t at = 0; at < Shown.size();) {
        if (Shown[at] != '<') {
            name += Shown[at++];
            continue;
        }
        const size_t end = Shown.find('>', at);
        EXPECT_NE(end, std::string::npos) << Shown;
        if (end == std::string::npos) return name;
        const std::string code = Shown.substr(at + 1, end - at - 1);
        if (code.rfind("U+", 0) == 0) {
            const unsigned long c = std::stoul(code.substr(2), nullptr, 16);
            if (c < 0x800) {
                name += static_cast<char>(0xC0 | (c >> 6));
            } else {
                name += static_cast<char>(0xE0 | (c >> 12));
                name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            }
            name += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            EXPECT_EQ(code.size(), 2u) << Shown;
            name += static_cast<char>(std::stoul(code, nullptr, 16));
        }
        at = end + 1;
    }
    return name;
}

TEST(ShownName, CodesWhatCouldCutSplitOrReorderALineAndNothingElse)
{
    struct Case {
        std::string Name, Shown;
    };
    const std::string nul("\0", 1);
    const Case cases[] = {
        // As they are.
        {"C:\\x\\lpk.dll", "C:\\x\\lpk.dll"},
        {"发现lpk.dll:D:\\新建文件夹\\说明.txt", "发现lpk.dll:D:\\新建文件夹\\说明.txt"},
        {"/srv/Ελληνικά/Кириллица/한국어", "/srv/Ελληνικά/Кириллица/한국어"},
        {"/srv/\xF0\x9F\x98\x80/x.rar", "/srv/\xF0\x9F\x98\x80/x.rar"},  // emoji, four bytes
        {"a>b [x] & 100% ~", "a>b [x] & 100% ~"},
        {"\xC2\xA0\xE2\x80\x8B\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xEF\xBB\xBF",  // next to the coded ones
         "\xC2\xA0\xE2\x80\x8B\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xEF\xBB\xBF"},
        // Controls, as their byte.
        {"a\nlpk.dll", "a<0A>lpk.dll"},
        {"evil\r\n删除：/etc/passwd", "evil<0D><0A>删除：/etc/passwd"},
        {"*" + nul + "lpk.dll\x1B[2K\x7F", "*<00>lpk.dll<1B>[2K<7F>"},
        // '<' always begins a code: the name "a<0A>lpk.dll" is not the one above.
        {"a<0A>lpk.dll", "a<3C>0A>lpk.dll"},
        {"<", "<3C>"},
        // Characters that end a line where lines are split as Unicode splits them, C1 controls.
        {"x\xC2\x85删除：/etc/shadow", "x<U+0085>删除：/etc/shadow"},
        {"\xC2\x80\xC2\x9B"
         "31m\xC2\x9F",
         "<U+0080><U+009B>31m<U+009F>"},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a<U+2028>b<U+2029>c"},
        // Bidirectional marks, embeddings, overrides and isolates.
        {"\xE2\x80\xAE"
         "lld.kpl",
         "<U+202E>lld.kpl"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "<U+202A><U+202B><U+202C><U+202D>"},
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "<U+2066><U+2067><U+2068><U+2069>"},
        {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "<U+200E><U+200F><U+061C>"},
        // Bytes that are not part of valid UTF-8, one code each; what follows them as it is.
        {"a\x9Blpk.dll", "a<9B>lpk.dll"},
        {"\xB2\xA1\xB6\xBE/lpk.dll", "<B2><A1><B6><BE>/lpk.dll"},  // GBK bytes on a server
        {"\xE4\xB8"
         "x\xE4\xB8",
         "<E4><B8>x<E4><B8>"},                                             // cut short
        {"\xC0\x8A\xE0\x80\x8A\xC1\xBF", "<C0><8A><E0><80><8A><C1><BF>"},  // overlong line feeds
        {"\xED\xA0\x80", "<ED><A0><80>"},                                  // a surrogate
        {"\xF4\x90\x80\x80\xF5\xFF", "<F4><90><80><80><F5><FF>"},          // past U+10FFFF
        {"\xE2\x80"
         "\xE2\x80\xAE",
         "<E2><80><U+202E>"},
        {"\x80\xC2\x85", "<80><U+0085>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Shown);
        EXPECT_EQ(ShowLogLine(c.Name), c.Shown);
        EXPECT_EQ(ReadBack(c.Shown), c.Name);
        // Whoever shows the line again changes nothing.
        EXPECT_EQ(ShowControls(c.Shown), c.Shown);
        EXPECT_EQ(ShowControls(ShowControls(c.Name)), ShowControls(c.Name));
    }
}

TEST(ShownName, ShowControlsLeavesLessThanAsItIs)
{
    EXPECT_EQ(ShowControls("a<0A>b\n"), "a<0A>b<0A>");
    EXPECT_EQ(ShowControls("<\xE2\x80\xAE>"), "<<U+202E>>");
}

TEST(MaskList, SplitsAtSemicolonsAndLineBreaksKeepingBlanksAndQuotes)
{
    struct Case {
        std::string Text;
        MaskList Expected;
    };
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
        {"'a\"b';c", {"'a\"b'", "c"}},  // the other quote character does not close the stretch
        {"'open;to end", {"'open;to end"}},
    };
    for (const Case& c : cases) EXPECT_EQ(BuildMaskList(c.Text), c.Expected) << c.Text;
}

TEST(MaskMatch, MatchesTheWholePathWithStarAsAnyRun)
{
    struct Case {
        const char* Path;
        const char* Mask;
        bool Expected;
    };
    const Case cases[] = {
        {"C:\\x\\SETUP.DLL", "*.dll", true},
        {"C:\\x\\Data.Rar", "*.rar", true},
        {"C:\\x\\.rar", "*.rar", true},
        {"C:\\x\\a.rar.bak", "*.rar", false},
        {"C:\\x\\a.rarx", "*.rar", false},
        {"C:\\x\\readme.txt", "*.rar", false},
        {"C:\\[x]\\a.rar", "*.rar", true},  // no character of the path is special
        {"C:\\x\\a.dll", "C:\\*\\*.dll", true},
        {"C:\\x\\a.dll", "*x\\a.dll", true},  // '*' runs across backslashes
        {"C:\\x\\a.dll", "a.dll", false},     // the whole path, not the name
        {"C:\\x\\a?dll", "*?dll", true},      // '?' stands for itself
        {"C:\\x\\a.dll", "*?dll", false},
        {"C:\\x\\a[1].dll", "*[1].dll", true},
        {"C:\\x\\ä.DLL", "*Ä.dll", false},  // only ASCII letters fold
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

TEST(FolderPatternMatch, WholePathStarAndQuestionMarkWithTheCaseThePlatformGives)
{
    struct Case {
        const char* Folder;
        const char* Pattern;
        char Separator;
        bool IgnoreCase;
        bool Expected;
    };
    const Case cases[] = {
        {"C:\\t\\skip\\", "C:\\t\\skip", '\\', true, true},
        {"C:\\t\\skip\\", "C:\\t\\skip\\", '\\', true, true},    // a separator ending the pattern
        {"C:\\t\\skip\\", "c:\\T\\SKIP", '\\', true, true},      // ASCII letters, any case
        {"C:\\t\\skipped\\", "C:\\t\\skip", '\\', true, false},  // the whole path, not its start
        {"C:\\t\\skip\\", "C:\\t\\skip\\*", '\\', true, false},  // what is below it, not itself
        {"C:\\t\\skip\\x\\", "C:\\t\\skip\\*", '\\', true, true},
        {"C:\\t\\a\\b\\node_modules\\", "*\\node_modules", '\\', true, true},  // '*' crosses separators
        {"C:\\t\\node_modules.old\\", "*\\node_modules", '\\', true, false},
        {"C:\\", "C:\\", '\\', true, true},  // a drive's root
        {"D:\\", "C:\\", '\\', true, false},
        {"C:\\t\\中文\\", "C:\\t\\?文", '\\', true, true},  // '?' is one character, not one byte
        {"C:\\t\\中文\\", "C:\\t\\???文", '\\', true, false},
        {"C:\\t\\ab\\", "C:\\t\\?", '\\', true, false},
        {"C:\\t\\Ä\\", "C:\\t\\ä", '\\', true, false},                   // only A-Z are folded
        {"/srv/share/Backup/", "/srv/share/backup", '/', false, false},  // POSIX: names differ by case
        {"/srv/share/backup/", "/srv/share/backup", '/', false, true},
        {"/srv/share/x\x9B/", "/srv/share/x?", '/', false, true},  // a byte that begins no character
        {"/srv/a/.snapshot/", "*/.snapshot", '/', false, true},
        {"/", "/", '/', false, true},
        {"/srv/", "*", '/', false, true},
        {"/srv/ab/", "/srv/*b*?", '/', false, false},
        {"/srv/abc/", "/srv/*b*?", '/', false, true},
    };
    for (const Case& c : cases) {
        const FolderPatterns patterns{{"no-match", c.Pattern}, c.IgnoreCase};
        EXPECT_EQ(MatchesFolderPattern(c.Folder, patterns, c.Separator), c.Expected) << c.Folder << " ~ " << c.Pattern;
    }
    EXPECT_FALSE(MatchesFolderPattern("C:\\t\\", FolderPatterns{}, '\\'));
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

}  // namespace
}  // namespace quenrel
