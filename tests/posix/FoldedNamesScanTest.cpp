// quenrel-scan end to end on archives made by the stand-in archiver whose names fold into one
// another beyond ASCII: only the entries that can be deleted alone go, the innocent ones stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/common/FoldedArchiveCases.h"
#include "tests/common/LogLines.h"
#include "tests/posix/Programs.h"

namespace quenrel::test {
namespace {

namespace fs = std::filesystem;

// The archive made from the entries, each named on the command line as it is on disk.
void MakeArchive(const Tree& Tree, const std::string& Relative, const std::vector<FoldedEntry>& Entries)
{
    const std::string stage = Tree / "stage";
    fs::remove_all(stage);
    Lines argv{RAR_BINARY, "a", "out.rar", "--"};
    for (const FoldedEntry& entry : Entries) {
        if (entry.Folder) fs::create_directories(stage + "/" + entry.Path);
        else Tree.File("stage/" + entry.Path, entry.Size);
        argv.push_back(entry.Path);
    }
    RunOptions options;
    options.Cwd = stage;
    ASSERT_EQ(RunProgram(argv, options).Exit, 0);
    fs::create_directories(fs::path(Tree / Relative).parent_path());
    fs::rename(stage + "/out.rar", Tree / Relative);
    fs::remove_all(stage);
}

TEST(FoldedNamesScan, OnlyEntriesTheArchiverTakesAloneAreDeleted)
{
    std::vector<FoldedArchiveCase> cases = FoldedArchiveCases();
    cases.erase(std::remove_if(cases.begin(), cases.end(), [](const FoldedArchiveCase& c) { return c.Twins; }),
                cases.end());
    Tree tree;
    std::vector<Lines> before;
    for (size_t k = 0; k < cases.size(); ++k) {
        MakeArchive(tree, "scan/a" + std::to_string(k) + ".rar", cases[k].Entries);
        before.push_back(ArchiveNames(tree / ("scan/a" + std::to_string(k) + ".rar")));
    }
    tree.Folder("tmp", 0700);
    RunOptions options;
    options.Cwd = tree.Path();
    options.Environment.push_back("TMPDIR=" + (tree / "tmp"));
    const RunResult run = RunProgram({QUENREL_SCAN, tree / "scan"}, options);
    ASSERT_FALSE(run.TimedOut);
    const Lines log = SplitLines(run.Out);
    size_t cleaned = 0;
    for (size_t k = 0; k < cases.size(); ++k) {
        const FoldedArchiveCase& c = cases[k];
        SCOPED_TRACE(c.What);
        Lines expected;
        for (const std::string& name : before[k])
            if (std::find(c.Cleaned.begin(), c.Cleaned.end(), name) == c.Cleaned.end()) expected.push_back(name);
        EXPECT_EQ(ArchiveNames(tree / ("scan/a" + std::to_string(k) + ".rar")), expected);
        for (const std::string& name : c.Cleaned)
            EXPECT_EQ(std::count(log.begin(), log.end(), "已清理:" + name), 1) << name;
        cleaned += c.Cleaned.size();
    }
    EXPECT_EQ(LinesStartingWith(log, "已清理:"), cleaned);
    EXPECT_EQ(log.back(), Summary(static_cast<int>(cleaned)));
}

}  // namespace
}  // namespace quenrel::test
