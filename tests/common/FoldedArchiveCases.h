#pragma once
// Archives whose names fold into one another beyond ASCII, for the console programs' end-to-end
// tests on either platform: the archiver, given one name to delete, would take every entry of
// another case below it, so the scan must leave such a name in place. The innocent entries are
// inside the size window, where the archiver would take them.
#include <cstdint>
#include <string>
#include <vector>

namespace quenrel::test {

struct FoldedEntry {
    std::string Path;  // '/' between folders, as it is made on disk
    uint64_t Size;     // of a file; a folder when Folder is set
    bool Folder = false;
};

struct FoldedArchiveCase {
    const char* What;
    std::vector<FoldedEntry> Entries;
    std::vector<std::string> Cleaned;  // entries the scan deletes, as listed ('\' between folders)
    // Two names that fold alike: the stand-in's own `rar a` keeps one of them (as an archiver
    // on Windows must), so only an archive written entry by entry holds both.
    bool Twins = false;
    // A name the GBK listing of a Chinese Windows shows with '?' for a character GBK lacks: the
    // scan cannot tell what it hides, so there it deletes nothing.
    bool LostInGbk = false;
};

inline std::vector<FoldedArchiveCase> FoldedArchiveCases()
{
    const uint64_t planted = 40000, innocent = 35000;
    return {
        {"Greek folder", {{"Δlpk.dll", planted}, {"δlpk.dll/thesis.docx", innocent}}, {}},
        {"Cyrillic folder", {{"Дир/lpk.dll", planted}, {"дир/lpk.dll/report.xls", innocent}}, {}},
        {"full-width folder", {{"Ａlpk.dll", planted}, {"ａlpk.dll/a.txt", innocent}}, {}},
        {"final sigma", {{"Σlpk.dll", planted}, {"ςlpk.dll/b.txt", innocent}}, {}},
        {"u with diaeresis", {{"ülpk.dll", planted}, {"Ülpk.dll/c.txt", innocent}}, {}},
        {"folder entry", {{"Δlpk.dll", planted}, {"δlpk.dll", 0, true}, {"readme.txt", innocent}}, {}, true},
        {"Greek mask",
         {{"Δ*lpk.dll", planted}, {"δx\"lpk.dll", planted}, {"δxlpk.dll/d.txt", innocent}, {"δxlpk.dll", 0, true}},
         {}},
        {"Cyrillic mask", {{"Ж?lpk.dll", planted}, {"жxlpk.dll", planted}, {"readme.txt", innocent}}, {"жxlpk.dll"}},
        // Alike only to the eye: deleted, and the other entry stays.
        {"dotted capital I", {{"İlpk.dll", planted}, {"ilpk.dll/e.txt", innocent}}, {"İlpk.dll"}, false, true},
        {"outside the BMP",
         {{"\xF0\x90\x90\xA8lpk.dll", planted}, {"\xF0\x90\x90\x80lpk.dll/f.txt", innocent}},
         {"\xF0\x90\x90\xA8lpk.dll"},
         false,
         true},
    };
}

}  // namespace quenrel::test
