// The POSIX disk and runner on their own: what a listing holds, what a child is given.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "scan/Errors.h"
#include "posix/PosixDisk.h"
#include "posix/PosixRunner.h"
#include "tests/posix/Programs.h"

namespace quenrel::test {
namespace {

struct Listed {
    bool Folder, Link;
    uint64_t Size;
    bool operator==(const Listed& Other) const
    {
        return Folder == Other.Folder && Link == Other.Link && Size == Other.Size;
    }
};

std::map<std::string, Listed> ListAll(PosixDisk& Disk, const std::string& Folder)
{
    std::map<std::string, Listed> entries;
    std::unique_ptr<IDirListing> listing = Disk.List(Folder);
    if (!listing) return entries;
    for (DirEntry entry; listing->Next(entry);)
        entries[entry.Name] = {entry.IsFolder, entry.IsLink, entry.IsFolder ? 0 : listing->SizeOf(entry)};
    return entries;
}

// Links are listed as links, never as what they lead to; with FollowLinks one to a folder is a
// folder. FIFOs and sockets are not listed at all.
TEST(PosixDisk, ListsFoldersRegularFilesAndLinks)
{
    Tree tree;
    tree.File("f/file.dll", 12345);
    tree.Folder("f/dir");
    ASSERT_EQ(::mkfifo((tree / "f/fifo.rar").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("dir", (tree / "f/to-dir").c_str()), 0);
    ASSERT_EQ(::symlink("file.dll", (tree / "f/to-file.dll").c_str()), 0);
    ASSERT_EQ(::symlink("fifo.rar", (tree / "f/to-fifo.rar").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (tree / "f/dangling.dll").c_str()), 0);
    for (const bool follow : {false, true}) {
        PosixDisk disk(follow);
        const std::map<std::string, Listed> expected = {
            {".", {true, false, 0}},           {"..", {true, false, 0}},           {"file.dll", {false, false, 12345}},
            {"dir", {true, false, 0}},         {"to-dir", {follow, true, 0}},      {"to-file.dll", {false, true, 0}},
            {"to-fifo.rar", {false, true, 0}}, {"dangling.dll", {false, true, 0}},
        };
        EXPECT_EQ(ListAll(disk, tree / "f/"), expected) << follow;
        EXPECT_TRUE(disk.IsFolder(tree / "f/to-dir"));
        EXPECT_FALSE(disk.IsFolder(tree / "f/file.dll"));
        EXPECT_FALSE(disk.IsFolder(tree / "f/missing"));
        EXPECT_EQ(disk.List(tree / "f/missing/"), nullptr);
        EXPECT_EQ(disk.List(tree / "f/file.dll/"), nullptr);
    }
}

// A file's mode is shared by all its hard links, and removing a name needs nothing of it.
TEST(PosixDisk, ClearingChangesNoMode)
{
    Tree tree;
    tree.File("f/a.dll", 1, 0444);
    tree.File("elsewhere.dll", 1, 0444);
    ASSERT_EQ(::symlink((tree / "elsewhere.dll").c_str(), (tree / "f/link.dll").c_str()), 0);
    ASSERT_EQ(::link((tree / "elsewhere.dll").c_str(), (tree / "f/hard.dll").c_str()), 0);
    tree.Folder("f", 0555);
    PosixDisk disk;
    for (const char* name : {"f/a.dll", "f/link.dll", "f/hard.dll"}) disk.ClearAttributes(tree / name);
    EXPECT_EQ(ModeOf(tree / "f/a.dll"), 0444u);
    EXPECT_EQ(ModeOf(tree / "elsewhere.dll"), 0444u);
    EXPECT_EQ(ModeOf(tree / "f"), 0555u);
}

TEST(PosixDisk, ExistsAndRemove)
{
    Tree tree;
    tree.File("a.dll", 1);
    ASSERT_EQ(::symlink("nowhere", (tree / "dangling.dll").c_str()), 0);
    PosixDisk disk;
    EXPECT_TRUE(disk.Exists(tree / "a.dll"));
    EXPECT_TRUE(disk.Exists(tree / "dangling.dll"));
    EXPECT_TRUE(disk.RemoveFile(tree / "a.dll"));
    EXPECT_FALSE(disk.Exists(tree / "a.dll"));
    EXPECT_FALSE(disk.RemoveFile(tree / "a.dll"));
    EXPECT_FALSE(disk.Exists(tree / "a.dll/x"));
}

TEST(PosixDisk, TheListingFileIsReadAsItIsAndNeverThroughALink)
{
    Tree tree;
    tree.File("list.txt", 0);
    {
        FILE* f = std::fopen((tree / "list.txt").c_str(), "wb");
        std::fputs("a\r\n\xb2\xa1\r\n", f);
        std::fclose(f);
    }
    ASSERT_EQ(::symlink("list.txt", (tree / "link.txt").c_str()), 0);
    PosixDisk disk;
    std::unique_ptr<IListingFile> file = disk.OpenListingFile(tree / "list.txt");
    uint8_t buffer[64];
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 7u);
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(file->DecodeLine("\xb2\xa1"), "\xb2\xa1");
    file->Close();
    for (const char* name : {"link.txt", "missing.txt"}) {
        try {
            disk.OpenListingFile(tree / name);
            ADD_FAILURE() << name << " was opened";
        } catch (const EInOutError& e) {
            EXPECT_NE(e.ErrorCode, 0u) << name;
        }
    }
    try {
        disk.OpenListingFile(tree / "missing.txt");
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
}

// A name an archive stores in a code page (RAR 4 without Unicode) reads as the archiver here
// reads it: UTF-8 as it is, else GBK, and where GBK cannot read it each byte above 0x7F a '?'.
TEST(PosixDisk, LegacyNamesAreReadAsGbk)
{
    struct Case {
        const char* Bytes;
        const char* Want;
    };
    const Case cases[] = {
        {"sub\\lpk.dll", "sub\\lpk.dll"},
        {"\xe7\x97\x85\xe6\xaf\x92\\lpk.dll", "\xe7\x97\x85\xe6\xaf\x92\\lpk.dll"},  // 病毒, UTF-8 already
        {"\xb2\xa1\xb6\xbe\\lpk.dll", "\xe7\x97\x85\xe6\xaf\x92\\lpk.dll"},          // 病毒 in GBK
        {"lpk.dll\xb2", "lpk.dll?"},  // a lead byte without the byte it needs
        {"\xff\xb2\xa1", "???"},      // no GBK, though part of it would be
    };
    PosixDisk disk;
    for (const Case& c : cases) EXPECT_EQ(disk.DecodeLegacyName(c.Bytes), c.Want) << c.Bytes;
}

// Each name is one argument exactly as it is: nothing a shell would read in it is read.
TEST(PosixRunner, PassesEveryArgumentAsItIsWithoutAShell)
{
    Tree tree;
    const Lines names = {"a b", "$(touch " + (tree / "pwned") + ")", "-x", "'\"", "*", "\xb2\xa1", "; ls", ""};
    PosixRunner runner;
    uint32_t error = 1;
    EXPECT_EQ(runner.RunToFile({"printf", {"%s|"}, names}, tree / "out.txt", error), 0);
    EXPECT_EQ(error, 0u);
    std::string expected;
    for (const std::string& name : names) expected += name + "|";
    EXPECT_EQ(ReadFile(tree / "out.txt"), expected);
    EXPECT_FALSE(PathExists(tree / "pwned"));
}

TEST(PosixRunner, ExitCodesAndWhatCannotStart)
{
    Tree tree;
    PosixRunner runner;
    EXPECT_EQ(runner.Run({"true", {}, {}}), 0);
    EXPECT_EQ(runner.Run({"false", {}, {}}), 1);
    EXPECT_EQ(runner.Run({"no-such-program-quenrel", {}, {}}), -1);
    EXPECT_EQ(runner.Run({"true", {}, {std::string("a\0b", 3)}}), -1);
    EXPECT_EQ(runner.Run({"/bin/true", {}, {}}), -1);  // programs by bare name only
    // Standard input is /dev/null: a child that reads it ends at once.
    uint32_t error = 1;
    EXPECT_EQ(runner.RunToFile({"cat", {}, {}}, tree / "cat.txt", error), 0);
    EXPECT_EQ(ReadFile(tree / "cat.txt"), "");
}

TEST(PosixRunner, TheOutputFileIsMadeEvenForACommandThatCannotStartAndNeverThroughALink)
{
    Tree tree;
    tree.File("old.txt", 10);
    PosixRunner runner;
    uint32_t error = 1;
    EXPECT_EQ(runner.RunToFile({"no-such-program-quenrel", {}, {}}, tree / "old.txt", error), -1);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(ReadFile(tree / "old.txt"), "");
    EXPECT_EQ(runner.RunToFile({"true", {}, {}}, tree / "missing/out.txt", error), -1);
    EXPECT_EQ(error, 2u);
    ASSERT_EQ(::symlink((tree / "target.txt").c_str(), (tree / "link.txt").c_str()), 0);
    EXPECT_EQ(runner.RunToFile({"true", {}, {}}, tree / "link.txt", error), -1);
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(PathExists(tree / "target.txt"));
}

TEST(PosixRunner, FindsTheArchiverBesideItselfFirst)
{
    // The test program lives beside the stand-in archiver, which says so when asked for nothing.
    PosixRunner runner;
    const std::string rar = RAR_BINARY;
    ASSERT_EQ(rar.substr(0, rar.rfind('/')), std::string(QUENREL_SCAN).substr(0, std::string(QUENREL_SCAN).rfind('/')));
    Tree tree;
    uint32_t error = 0;
    EXPECT_EQ(runner.RunToFile({"rar", {"vb"}, {tree / "missing.rar"}}, tree / "out.txt", error), 6);
}

}  // namespace
}  // namespace quenrel::test
