// The guard against deleting more than one entry with one name, on names whose cases fold
// beyond ASCII, held to the archiver's own matcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/ListedNames.h"
#include "tools/rar/match/Match.h"

namespace quenrel {
namespace {

using Reach = ListedNames::Reach;

// Whether the archiver, given Names[Index] to delete, would take another listed entry.
bool ArchiverTakesOthers(const std::vector<std::string>& Names, size_t Index)
{
    for (size_t j = 0; j < Names.size(); ++j)
        if (j != Index && rar::MatchesMask(Names[Index], Names[j])) return true;
    return false;
}

struct FoldCase {
    const char* What;
    std::vector<std::string> Names;
    size_t Entry;
    bool Refused;
};

TEST(ListedNames, NamesFoldAsTheArchiverFoldsThem)
{
    const FoldCase cases[] = {
        {"Greek folder in the other case", {"Δlpk.dll", "δlpk.dll\\thesis.docx"}, 0, true},
        {"Cyrillic folder below a folder", {"Дир\\lpk.dll", "дир\\lpk.dll\\report.xls"}, 0, true},
        {"full-width letters", {"Ａlpk.dll", "ａlpk.dll/a.txt"}, 0, true},
        {"final sigma folds as sigma", {"Σlpk.dll", "ςlpk.dll\\b.txt"}, 0, true},
        {"sigma and final sigma, both entries", {"σlpk.dll", "ςlpk.dll"}, 1, true},
        {"u with diaeresis", {"ülpk.dll", "Ülpk.dll\\c.txt"}, 0, true},
        {"folder entry in the other case", {"Δlpk.dll", "δlpk.dll"}, 0, true},
        {"dotless i folds to I", {"ılpk.dll", "Ilpk.dll\\x"}, 0, true},
        {"titlecase digraph", {"ǅlpk.dll", "ǆlpk.dll\\x"}, 0, true},
        {"micro sign and mu", {"µlpk.dll", "μlpk.dll\\x"}, 0, true},
        {"mask reaching a refused name", {"Δ*lpk.dll", "δx\"lpk.dll"}, 0, true},
        {"mask reaching a folder entry", {"Δ*lpk.dll", "δxlpk.dll", "δxlpk.dll\\a"}, 0, true},
        {"mask reaching a folder only its contents imply", {"Δ*lpk.dll", "δxlpk.dll\\a"}, 0, true},
        {"one unit for '?'", {"Ж?lpk.dll", "жxlpk.dll"}, 0, true},
        {"two units for a surrogate pair", {"??lpk.dll", "\xF0\x9F\x98\x80lpk.dll"}, 0, true},
        {"mask in a folder of another case", {"ДИР\\*.dll", "дир\\sub\\lpk.dll"}, 0, true},
        // A listing in a code page shows a character it lacks as '?': that may be the twin.
        {"a lost letter may be the twin", {"Σlpk.dll", "?lpk.dll\\b.txt"}, 0, true},
        {"a lost dotless i may be I", {"Ilpk.dll", "?lpk.dll\\b.txt"}, 0, true},
        {"a mask reaching a folder with a lost letter", {"*\\lpk.dll", "?\\lpk.dll\\c.txt"}, 0, true},
        // Names that only look alike, or fold apart, are deleted: they take nothing else.
        {"dotted capital I keeps its dot", {"İlpk.dll", "ilpk.dll\\x"}, 0, false},
        {"sharp s has no one-letter capital", {"ßlpk.dll", "SSlpk.dll\\x", "ẞlpk.dll"}, 0, false},
        {"outside the BMP each unit keeps its case",
         {"\xF0\x90\x90\xA8lpk.dll", "\xF0\x90\x90\x80lpk.dll\\x"},
         0,
         false},
        {"Kelvin sign is not K", {"\xE2\x84\xAAlpk.dll", "klpk.dll\\x"}, 0, false},
        {"one '?' against a surrogate pair", {"?lpk.dll", "\xF0\x9F\x98\x80lpk.dll"}, 0, false},
        {"mask whose name part is elsewhere only a folder", {"δ*lpk.dll", "Δ\\xlpk.dll"}, 0, false},
        {"other letters", {"Δlpk.dll", "Λlpk.dll\\x", "Дlpk.dll"}, 0, false},
        {"a lost letter is never other printable ASCII", {"xlpk.dll", "?lpk.dll\\b.txt"}, 0, false},
        {"the entry that the mask would take is itself clean", {"Ж?lpk.dll", "жxlpk.dll"}, 1, false},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.What);
        const ListedNames listing(c.Names);
        EXPECT_EQ(listing.ReachOf(c.Entry), c.Refused ? Reach::Others : Reach::None);
        // An allowed name is one the archiver's own matcher takes alone.
        if (!c.Refused) {
            EXPECT_FALSE(ArchiverTakesOthers(c.Names, c.Entry));
        }
    }
}

// The same name at two places is two entries, and a deletion by that name takes both: twins in
// ASCII case alone are one name to every reader and go together; one written otherwise (a
// leading '\\' the archiver drops) or a twin in another script's case is refused.
TEST(ListedNames, TheSameNameTwiceTakesBoth)
{
    const ListedNames listing({"lpk.dll", "readme.txt", "LPK.DLL", "\\lpk.dll", "sys\\lpk.dll"});
    EXPECT_TRUE(listing.CoversOthers(3));
    for (size_t i : {0, 1, 2, 4}) EXPECT_FALSE(listing.CoversOthers(i)) << i;
    const ListedNames greek({"Δlpk.dll", "δlpk.dll"});
    EXPECT_TRUE(greek.CoversOthers(0));
    EXPECT_TRUE(greek.CoversOthers(1));
}

// A listing made to cost the guard: masks whose every candidate takes the archiver's matcher
// about a step per pair of units ("*aaa...ab" against a long run of 'a'). Those it cannot judge
// within their share of the work are refused, reported and kept; whatever it does judge is the
// archiver's answer, and a cheap name in the same listing is still judged exactly.
TEST(ListedNames, MasksTooCostlyToJudgeAreRefusedAndOthersStillJudged)
{
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) names.push_back("x\\" + std::string(300, 'a') + std::to_string(i) + "lpk.dll");
    for (int i = 0; i < 100; ++i)
        names.push_back("x\\*" + std::string(100, 'a') + "b" + std::to_string(i) + "*lpk.dll");
    names.push_back("x\\?lpk.dll");
    names.push_back("readme.txt");
    const ListedNames listing(names);
    size_t costly = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const Reach reach = listing.ReachOf(i);
        costly += reach == Reach::TooCostly;
        if (reach != Reach::TooCostly) {
            EXPECT_EQ(reach == Reach::Others, ArchiverTakesOthers(names, i)) << names[i];
        }
    }
    EXPECT_GT(costly, 0u);
    EXPECT_EQ(listing.ReachOf(200), Reach::None);
}

}  // namespace
}  // namespace quenrel
