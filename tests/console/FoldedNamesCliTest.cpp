// quenrel-cli.exe end to end under Wine on archives whose names fold into one another beyond
// ASCII: only the entries that can be deleted alone go, the innocent ones stay. Windows cannot
// hold such names side by side in a folder (nor '*' or '"' in one), so the archives are
// written entry by entry with the stand-in's own writer, as an archive made elsewhere comes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "tools/rar/Archive.h"
#include "win32/CommandRunner.h"
#include "tests/common/FoldedArchiveCases.h"
#include "tests/common/LogLines.h"
#include "tests/win/TestFiles.h"
#include "win32/Unicode.h"
#include "tests/rar/Writer.h"

namespace quenrel {
namespace {

using test::Lines;

// The entries' names as the stand-in's reader lists them.
Lines EntryNames(const std::string& Archive)
{
    const std::string text = test::ReadAll(Archive);
    const std::vector<uint8_t> bytes(text.begin(), text.end());  // the source reads it in place
    rar::MemorySource source(bytes);
    const rar::ReadResult read = rar::ReadArchive(source);
    EXPECT_EQ(read.Status, rar::ReadStatus::Ok) << Archive;
    Lines names;
    for (const rar::Entry& entry : read.Arc.Entries) names.push_back(entry.Name);
    return names;
}

TEST(FoldedNamesCli, OnlyEntriesTheArchiverTakesAloneAreDeleted)
{
    // Read in process the names are exact; the archiver's listing is in the console's code page.
    for (const bool inProcess : {true, false}) {
        SCOPED_TRACE(inProcess ? "read in process" : "the archiver's listing");
        const std::vector<test::FoldedArchiveCase> cases = test::FoldedArchiveCases();
        test::TempFolder work;
        const std::string root = work / "scan", cwd = work / "cwd";
        test::MakeFolder(root);
        test::MakeFolder(cwd);
        std::vector<Lines> before;
        for (size_t k = 0; k < cases.size(); ++k) {
            std::vector<rartest::Item> items;
            for (const test::FoldedEntry& entry : cases[k].Entries)
                items.push_back({entry.Path, static_cast<size_t>(entry.Size), entry.Folder});
            const rartest::Bytes bytes = rartest::StandInArchive(rar::Format::Rar5, items);
            ASSERT_FALSE(bytes.empty()) << cases[k].What;
            const std::string archive = root + "\\a" + std::to_string(k) + ".rar";
            test::WriteAll(archive, std::string(bytes.begin(), bytes.end()));
            before.push_back(EntryNames(archive));
        }
        test::CurrentFolder in(cwd);
        uint32_t outputError = 0;
        RunCommandWaitToFile("\"" + test::ExeFolder() + "\\quenrel-cli.exe\" " +
                                 (inProcess ? "" : "--archiver-listing ") + "\"" + root + "\"",
                             0, work / "out.txt", outputError);
        ASSERT_EQ(outputError, 0u);
        const Lines log = test::SplitLines(test::ReadAll(work / "out.txt"));
        size_t cleaned = 0;
        for (size_t k = 0; k < cases.size(); ++k) {
            const test::FoldedArchiveCase& c = cases[k];
            SCOPED_TRACE(c.What);
            // The archiver's listing is in the console's code page, GBK here.
            const Lines deleted = c.LostInGbk && !inProcess ? Lines{} : c.Cleaned;
            Lines expected;
            for (const std::string& name : before[k])
                if (std::find(deleted.begin(), deleted.end(), name) == deleted.end()) expected.push_back(name);
            EXPECT_EQ(EntryNames(root + "\\a" + std::to_string(k) + ".rar"), expected);
            for (const std::string& name : deleted)
                EXPECT_EQ(std::count(log.begin(), log.end(), "已清理:" + name), 1) << name;
            cleaned += deleted.size();
        }
        EXPECT_EQ(test::LinesStartingWith(log, "已清理:"), cleaned);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), test::Summary(static_cast<int>(cleaned)));
    }
}

}  // namespace
}  // namespace quenrel
