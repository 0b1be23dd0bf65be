// The native binary against bsdtar (libarchive), over the real fixtures and archives it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tools/rar/Archive.h"
#include "tests/rar/Support.h"

namespace fs = std::filesystem;
using namespace rartest;

namespace {

// The deletion command with its size window, whose two edges lie outside it: 30001 and 47999 bytes
// match, 30000 and 48000 do not. -@ keeps a name that starts with '@' from being read as a list
// file, and "--" does the same for one that starts with '-' and would be a switch. "d" must stay
// first and "--" last.
const char* const kWindow[] = {"d", "-sm30000", "-sl48000", "-@", "--"};

RunResult Delete(const std::string& Archive, const std::vector<std::string>& Names, const std::string& Cwd = ".")
{
    std::vector<std::string> Args(std::begin(kWindow), std::end(kWindow));
    Args.push_back(Archive);
    Args.insert(Args.end(), Names.begin(), Names.end());
    return Rar(Args, Cwd);
}

// vb prints '\' between folders and bsdtar '/', so the lines go through Slashes before the two
// listings are compared. The exit code is not checked here; a caller that cares passes Exit.
std::vector<std::string> RarList(const std::string& Archive, int* Exit = nullptr)
{
    const RunResult R = Rar({"vb", Archive});
    if (Exit) *Exit = R.Exit;
    std::vector<std::string> Out;
    for (const auto& L : Lines(R.Out)) Out.push_back(Slashes(L));
    return Out;
}

bool Contains(const std::string& Haystack, const std::string& Needle)
{
    return Haystack.find(Needle) != std::string::npos;
}

// Fixtures bsdtar lists completely and that are whole archives of their own.
bool ListedByBsdtar(const ManifestRow& Row)
{
    // The last two columns are searched for a phrase rather than compared whole, so a longer note
    // that contains it excludes the fixture as well.
    return Row["bsdtar_tvf"] == "ok" && Row["origin"] != "fuzzed" && !Contains(Row["multivolume"], "continuation") &&
           !Contains(Row["extras"], "walk:bad header size");
}

TEST(RarFixtures, BareListingEqualsBsdtar)
{
    size_t Compared = 0;
    for (const auto& Row : Manifest()) {
        if (!ListedByBsdtar(Row)) continue;
        const std::string Path = FixturePath(Row["file"]);
        const RunResult R = Rar({"vb", Path});
        EXPECT_EQ(R.Exit, 0) << Row["file"] << ": " << R.Err;
        EXPECT_EQ(R.Out.find('\n') == std::string::npos || Contains(R.Out, "\r\n"), true);
        std::vector<std::string> Listed;
        for (const auto& L : Lines(R.Out)) Listed.push_back(Slashes(L));
        EXPECT_EQ(Listed, BsdtarList(Path)) << Row["file"];
        ++Compared;
    }
    // A guard on the filter: if the manifest changed and rows were skipped, the loop would pass
    // with nothing compared. At least 71 fixtures must get here.
    EXPECT_GT(Compared, 70u);
}

TEST(RarFixtures, ListingEqualsTheHeaderWalkWhereverItSucceeds)
{
    const auto Names = EntryNames();
    for (const auto& Row : Manifest()) {
        const RunResult R = Rar({"vb", FixturePath(Row["file"])});
        // With the headers encrypted even the names are unreadable, so the expected result is exit
        // 11 and no output, not a partial list.
        if (Row["encrypted"] == "headers+data") {
            EXPECT_EQ(R.Exit, 11) << Row["file"];
            EXPECT_EQ(R.Out, "") << Row["file"];
            continue;
        }
        if (R.Exit != 0) {
            // Only damaged samples may fail, and never silently.
            EXPECT_NE(Row["origin"], "archiver") << Row["file"] << ": " << R.Err;
            EXPECT_NE(R.Err, "") << Row["file"];
            continue;
        }
        std::vector<std::string> Expected;
        const auto It = Names.find(Row["file"]);
        if (It != Names.end())
            for (std::string N : It->second) {
                if (Row["rar_format"] == "5.0") N = Slashes(N);
                // The binary lists ':' as '_', so a walked name "a:b.txt" is expected as
                // "a_b.txt".
                std::replace(N.begin(), N.end(), ':', '_');
                Expected.push_back(Slashes(N));
            }
        std::vector<std::string> Listed;
        for (const auto& L : Lines(R.Out)) Listed.push_back(Slashes(L));
        if (Row["file"] == "test_read_format_rar5_extra_field_version.rar" ||
            Row["file"] == "rarfile-rar5-versions.rar")
            continue;  // the walk leaves out the ";n" of file versions; the bsdtar comparison covers them
        EXPECT_EQ(Listed, Expected) << Row["file"];
    }
}

TEST(RarFixtures, EncryptedHeadersNeverWaitForAPassword)
{
    // Run() keeps standard input open and empty: a prompt would hang here.
    for (const char* Name : {"rarfile-rar5-hpsw.rar", "test_read_format_rar4_encrypted_filenames.rar"}) {
        for (const char* Cmd : {"vb", "d"}) {
            TempDir Dir;
            Dir.Put("a.rar", ReadBytes(FixturePath(Name)));
            std::vector<std::string> Args{Cmd, Dir / "a.rar"};
            if (std::string(Cmd) == "d") Args.push_back("*");
            const RunResult R = Rar(Args);
            EXPECT_EQ(R.Exit, 11) << Name << " " << Cmd;
            EXPECT_EQ(R.Out, "");
            EXPECT_EQ(ReadBytes(Dir / "a.rar"), ReadBytes(FixturePath(Name)));
        }
    }
}

// Real archives, compressed ones included: deleting one entry keeps every other one intact.
TEST(RarFixtures, DeletingOneEntryKeepsTheOthers)
{
    size_t Done = 0;
    for (const auto& Row : Manifest()) {
        // These kinds have outcomes of their own: d refuses solid and multi-volume archives with
        // exit 2, locked ones with 4 and encrypted headers with 11, as
        // RefusalsLeaveTheArchiveByteForByte checks.
        if (!ListedByBsdtar(Row) || Row["solid"] != "no" || Row["multivolume"] != "no" || Row["origin"] != "archiver" ||
            Row["encrypted"] == "headers+data" || Contains(Row["extras"], "locked"))
            continue;
        TempDir Dir;
        const std::string Arc = Dir / "a.rar";
        Dir.Put("a.rar", ReadBytes(FixturePath(Row["file"])));
        const auto Before = BsdtarList(Arc);
        // One entry must be left over, because deleting the last one removes the archive file
        // itself.
        if (Before.size() < 2) continue;
        const auto ContentsBefore = BsdtarExtract(Arc);
        // The last listed entry that extracts as a regular file.
        std::string Victim;
        // The loop does not stop at a match, so the last one wins. BsdtarExtract marks a link by
        // contents that start with "-> "; names missing from its map, such as folders, are passed
        // over.
        for (const auto& N : Before) {
            const auto It = ContentsBefore.find(N);
            if (It != ContentsBefore.end() && It->second.rfind("-> ", 0) != 0) Victim = N;
        }
        if (Victim.empty()) continue;
        const RunResult R = Rar({"d", "--", Arc, Victim});
        ASSERT_EQ(R.Exit, 0) << Row["file"] << ": " << R.Err;
        auto Expected = Before;
        Expected.erase(std::find(Expected.begin(), Expected.end(), Victim));
        EXPECT_EQ(BsdtarList(Arc), Expected) << Row["file"];
        EXPECT_EQ(RarList(Arc), Expected) << Row["file"];
        // bsdtar resolves links while extracting and stops at the first encrypted entry, so
        // those trees are compared by listing only.
        if (Row["links_refs"] == "0" && Row["encrypted"] == "no") {
            auto ContentsExpected = ContentsBefore;
            ContentsExpected.erase(Victim);
            EXPECT_EQ(BsdtarExtract(Arc), ContentsExpected) << Row["file"];
        }
        // Nothing else may be left in the folder, such as a temporary file from the rewrite.
        EXPECT_EQ(Dir.Names(), std::vector<std::string>{"a.rar"}) << Row["file"];
        ++Done;
    }
    EXPECT_GT(Done, 20u);
}

TEST(RarFixtures, QuickOpenAndRecoveryRecordsGoOnDeletion)
{
    struct Case {
        const char* Fixture;
        std::vector<std::string> Add;  // entries to add first, when the fixture has too few
    };
    // The last listed entry is the victim, and at least one other must remain, or the archive
    // would vanish and there would be nothing to read back. The added entries see to that.
    const Case Cases[] = {
        {"rarfile-rar5-quick-open.rar", {}},
        {"test_read_format_rar5_arm.rar", {"extra.txt"}},
        {"test_read_format_rar_newsub_rr_over_1m.rar", {"extra.txt", "lpk.dll"}},
    };
    for (const auto& C : Cases) {
        TempDir Dir;
        const std::string Arc = Dir / "a.rar";
        Dir.Put("a.rar", ReadBytes(FixturePath(C.Fixture)));
        Dir.Put("extra.txt", Pattern(100, 1));
        Dir.Put("lpk.dll", Pattern(40000, 2));
        if (!C.Add.empty()) {
            std::vector<std::string> Args{"a", "a.rar"};
            Args.insert(Args.end(), C.Add.begin(), C.Add.end());
            ASSERT_EQ(Rar(Args, Dir.Path()).Exit, 0) << C.Fixture;
        }
        auto Before = BsdtarList(Arc);
        const std::string Victim = Before.back();
        ASSERT_EQ(Rar({"d", "--", Arc, Victim}).Exit, 0) << C.Fixture;
        Before.pop_back();
        EXPECT_EQ(BsdtarList(Arc), Before) << C.Fixture;
        // Read back with the parser from Archive.h, because bsdtar's list of names would not show
        // a leftover quick-open or recovery block.
        const Bytes After = ReadBytes(Arc);
        rar::MemorySource S(After);
        const auto R = rar::ReadArchive(S);
        ASSERT_EQ(R.Status, rar::ReadStatus::Ok) << C.Fixture;
        EXPECT_FALSE(R.Arc.Recovery) << C.Fixture;
        for (const auto& B : R.Arc.Blocks) EXPECT_FALSE(B.QuickOpen || B.Recovery) << C.Fixture;
        // LocatorQoLen is the number of bytes the offset takes; with 0 there is no field to check.
        // LocatorQoAt counts from the start of the main block, so the bytes are copied from there.
        if (R.Arc.LocatorQoLen) {
            // The locator's quick-open offset now reads 0.
            Bytes Main(After.begin() + static_cast<long>(R.Arc.Blocks[R.Arc.MainIndex].Offset), After.end());
            // RAR 5 numbers carry seven value bits per byte and a continuation flag on top.
            // Masking with 0x7F accepts a zero that still fills a wider field: 80 80 00 is 0 in
            // three bytes.
            for (size_t I = 0; I < R.Arc.LocatorQoLen; ++I) EXPECT_EQ(Main[R.Arc.LocatorQoAt + I] & 0x7F, 0);
        }
    }
}

TEST(RarFixtures, RefusalsLeaveTheArchiveByteForByte)
{
    // The codes tell the refusals apart: 2 for solid archives and volumes, 4 for a locked one, 11
    // for encrypted headers, 3 for a damaged structure.
    const struct {
        const char* Fixture;
        int Exit;
    } Cases[] = {
        {"rarfile-rar3-solid.rar", 2},
        {"rarfile-rar5-solid.rar", 2},
        {"test_read_format_rar5_multiple_files_solid.rar", 2},
        {"test_rar_multivolume_single_file.part1.rar", 2},
        {"test_read_format_rar5_multiarchive.part02.rar", 2},
        {"rarfile-rar15-comment-lock.rar", 4},
        {"rarfile-rar5-hpsw.rar", 11},
        {"test_read_format_rar_endarc_huge.rar", 3},
        {"test_read_format_rar5_block_size_is_too_small.rar", 3},
    };
    for (const auto& C : Cases) {
        TempDir Dir;
        const Bytes Original = ReadBytes(FixturePath(C.Fixture));
        Dir.Put("a.rar", Original);
        // "*" is the widest mask, so a refusal that came too late or not at all would show as a
        // changed or missing file below.
        const RunResult R = Rar({"d", Dir / "a.rar", "*"});
        EXPECT_EQ(R.Exit, C.Exit) << C.Fixture << ": " << R.Err;
        EXPECT_NE(R.Err, "") << C.Fixture;
        EXPECT_EQ(ReadBytes(Dir / "a.rar"), Original) << C.Fixture;
        EXPECT_EQ(Dir.Names(), std::vector<std::string>{"a.rar"}) << C.Fixture;
    }
}

// ---- archives from elsewhere: real ones and crafted ones ----

struct ArchiveCase {
    const char* Label;
    Bytes Archive;
    std::string Listing;  // vb's output
    int ListExit;
    std::vector<std::string> Masks;  // each given to d with the tool's size window
    // Runs in step with Masks. The masks are applied one after another to the same archive, so a
    // later code depends on what the earlier ones deleted.
    std::vector<int> Exits;
    // An empty string means the last entry went and the archive with it. The same text as Listing
    // means that not one byte may have changed.
    std::string After;  // vb's output afterwards
    bool BsdtarReads;   // then bsdtar's listing afterwards is Left
    std::vector<std::string> Left;
};

Bytes Cut(const Bytes& Whole, size_t Size) { return Bytes(Whole.begin(), Whole.begin() + static_cast<long>(Size)); }

TEST(RarArchives, ListedAndDeletedAsTheRealArchiverDoes)
{
    // Decomposed names, as macOS writes them: フ + U+3099 is ブ, e + U+0301 é, Hangul jamo 한글.
    const std::string Folder = "アーカイ\u30D5\u3099", File = Folder + "/サン\u30D5\u309Aル.txt";
    const std::string Resume = "re\u0301sume\u0301.txt", Hangul = "\u1112\u1161\u11AB\u1100\u1173\u11AF/lpk.dll";
    // The 5-byte files are below the window and stay; the 40000-byte one is inside it and can go.
    const std::vector<Item> Decomposed = {{Folder, 0, true}, {File, 5}, {Resume, 5}, {Hangul, 40000}};
    const std::string Composed = "アーカイブ\r\nアーカイブ\\サンプル.txt\r\nrésumé.txt\r\n한글\\lpk.dll\r\n";
    // Typed in composed form though stored decomposed. The first mask names a folder whose one
    // file is too small, so d deletes nothing (10); the second names the 40000-byte file (0).
    const std::vector<std::string> Masks = {"アーカイブ", "한글\\lpk.dll"};
    // The folder is outside the size window, as is the file inside it: both stay.
    const std::string ComposedAfter = "アーカイブ\r\nアーカイブ\\サンプル.txt\r\nrésumé.txt\r\n";
    // bsdtar composes RAR 5 names (UTF-8 by the format) and shows RAR 4 bytes as they are.
    const std::vector<std::string> ComposedLeft = {"アーカイブ", "アーカイブ/サンプル.txt", "résumé.txt"};
    const std::vector<std::string> DecomposedLeft = {Folder, File, Resume};

    const std::vector<Item> Slashed = {{"sys", 0, true}, {"sys/lpk.dll", 40000}, {"sys/keep.txt", 5}};
    const std::vector<Item> Three = {{"a.txt", 100}, {"lpk.dll", 40000}, {"b.txt", 100}};
    // lpk.dll holds 40000 of the 40200 data bytes and sits in the middle, so half of the archive's
    // size falls inside its data.
    const Bytes Whole4 = StandInArchive(rar::Format::Rar4, Three), Whole5 = StandInArchive(rar::Format::Rar5, Three);
    const std::vector<Item> Dos = {{"SYS", 0, true}, {"SYS\\LPK.DLL", 40000}, {"README.TXT", 10}};
    const Bytes Rar14 = Rar14Archive(Dos);

    // An exit of 10 means that nothing was deleted. In the Windows case the composed mask gives
    // 10, because the stored name is left decomposed; the stored spelling then gives 0 and takes
    // the one entry, so the archive goes too.
    const ArchiveCase Cases[] = {
        {"decomposed names, RAR 5 from Unix",
         Rar5Archive(Decomposed, Host::Unix),
         Composed,
         0,
         Masks,
         {10, 0},
         ComposedAfter,
         true,
         ComposedLeft},
        {"decomposed names, RAR 4 from Unix",
         Rar4Archive(Decomposed, Host::Unix),
         Composed,
         0,
         Masks,
         {10, 0},
         ComposedAfter,
         true,
         DecomposedLeft},
        // A Windows host wrote the name as it is: nothing to compose.
        {"decomposed name, RAR 5 from Windows",
         Rar5Archive({{Resume, 40000}}, Host::Windows),
         Resume + "\r\n",
         0,
         {"résumé.txt", Resume},
         {10, 0},
         "",
         true,
         {}},
        {"'/' in RAR 4 names",
         Rar4Archive(Slashed, Host::Windows),
         "sys\r\nsys\\lpk.dll\r\nsys\\keep.txt\r\n",
         0,
         {"sys\\lpk.dll"},
         {0},
         "sys\r\nsys\\keep.txt\r\n",
         true,
         {"sys", "sys/keep.txt"}},
        // Cut inside lpk.dll's data: its header was read, so it is listed; d refuses.
        {"cut short, RAR 4",
         Cut(Whole4, Whole4.size() / 2),
         "a.txt\r\nlpk.dll\r\n",
         3,
         {"lpk.dll"},
         {3},
         "a.txt\r\nlpk.dll\r\n",
         true,
         {"a.txt", "lpk.dll"}},
        {"cut short, RAR 5",
         Cut(Whole5, Whole5.size() / 2),
         "a.txt\r\nlpk.dll\r\n",
         3,
         {"lpk.dll"},
         {3},
         "a.txt\r\nlpk.dll\r\n",
         true,
         {"a.txt", "lpk.dll"}},
        // RAR 1.4 is listed, never changed; bsdtar does not read it.
        {"RAR 1.4",
         Rar14,
         "SYS\r\nSYS\\LPK.DLL\r\nREADME.TXT\r\n",
         0,
         {"SYS\\LPK.DLL", "*"},
         {2, 2},
         "SYS\r\nSYS\\LPK.DLL\r\nREADME.TXT\r\n",
         false,
         {}},
        {"RAR 1.4, cut short",
         Cut(Rar14, Rar14.size() - 5),
         "SYS\r\nSYS\\LPK.DLL\r\nREADME.TXT\r\n",
         2,
         {"*"},
         {2},
         "SYS\r\nSYS\\LPK.DLL\r\nREADME.TXT\r\n",
         false,
         {}},
        // RAR 1.5, with comments inside the file headers (which bsdtar rejects).
        {"RAR 1.5 with comments",
         ReadBytes(FixturePath("rarfile-rar15-comment.rar")),
         "FILE1.TXT\r\nFILE2.TXT\r\n",
         0,
         {"FILE?.TXT"},
         {10},
         "FILE1.TXT\r\nFILE2.TXT\r\n",
         false,
         {}},
    };
    for (const auto& C : Cases) {
        TempDir Dir;
        Dir.Put("a.rar", C.Archive);
        const RunResult Listing = Rar({"vb", "a.rar"}, Dir.Path());
        EXPECT_EQ(Listing.Out, C.Listing) << C.Label;
        EXPECT_EQ(Listing.Exit, C.ListExit) << C.Label;
        std::vector<int> Exits;
        for (const auto& M : C.Masks) Exits.push_back(Delete("a.rar", {M}, Dir.Path()).Exit);
        EXPECT_EQ(Exits, C.Exits) << C.Label;
        if (C.After.empty()) {
            EXPECT_FALSE(Exists(Dir / "a.rar")) << C.Label;
            continue;
        }
        EXPECT_EQ(Rar({"vb", "a.rar"}, Dir.Path()).Out, C.After) << C.Label;
        // A new listing equal to the old one could still hide a rewritten file, so the bytes are
        // compared as well.
        if (C.After == C.Listing) {
            EXPECT_EQ(ReadBytes(Dir / "a.rar"), C.Archive) << C.Label;
        }
        if (C.BsdtarReads) {
            EXPECT_EQ(BsdtarList(Dir / "a.rar"), C.Left) << C.Label;
        }
        EXPECT_EQ(Dir.Names(), std::vector<std::string>{"a.rar"}) << C.Label;
    }
}

// ---- archives the stand-in makes ----

struct Tree {
    std::vector<std::pair<std::string, Bytes>> Files;
};

const Tree& Sample()
{
    static const Tree T = [] {
        Tree S;
        // The sizes sit on both sides of the window's edges: 30000 and 48000 are just outside,
        // 30001 and 47999 just inside. The names add a different case (Lpk.Dll), a non-ASCII
        // folder, and a folder that is itself called lpk.dll, with one file inside the window and
        // one below it.
        const std::pair<const char*, size_t> Sizes[] = {
            {"lpk.dll", 40000},
            {"a30000/lpk.dll", 30000},
            {"a30001/lpk.dll", 30001},
            {"a47999/lpk.dll", 47999},
            {"a48000/lpk.dll", 48000},
            {"sub/deep/Lpk.Dll", 40000},
            {"新建文件夹/lpk.dll", 40000},
            {"x/lpk.dll/inner.bin", 40000},
            {"x/lpk.dll/small.bin", 10},
            {"keep.txt", 5},
            {"empty.dat", 0},
        };
        // Each file gets its own seed, 1 to 11; the four 40000-byte files would otherwise be built
        // from the same arguments, and an extraction that swapped them would go unnoticed.
        uint32_t Seed = 1;
        for (const auto& F : Sizes) S.Files.push_back({F.first, Pattern(F.second, Seed++)});
        return S;
    }();
    return T;
}

// Gives the shape BsdtarExtract returns, path to bytes, so the two compare directly. Folders have
// no key in either.
std::map<std::string, std::string> Contents(const Tree& T)
{
    std::map<std::string, std::string> M;
    for (const auto& F : T.Files) M[F.first] = std::string(F.second.begin(), F.second.end());
    return M;
}

// Builds the sample in Dir (files at the top, so paths are relative) and archives everything.
std::string MakeSample(const TempDir& Dir, const char* Format)
{
    std::set<std::string> Tops;
    for (const auto& F : Sample().Files) {
        Dir.Put(F.first, F.second);
        // Just the first path part is passed on: both files under x/lpk.dll give "x", which the
        // set holds once, and "keep.txt" has no '/', so find returns npos and substr keeps the
        // whole name.
        Tops.insert(F.first.substr(0, F.first.find('/')));
    }
    std::vector<std::string> Args{"a", Format, "t.rar"};
    Args.insert(Args.end(), Tops.begin(), Tops.end());
    const RunResult R = Rar(Args, Dir.Path());
    EXPECT_EQ(R.Exit, 0) << R.Err;
    return Dir / "t.rar";
}

// The parameter is the switch that picks the archive format, -ma4 or -ma5, so what a test expects
// has to hold for both formats unless it checks GetParam().
class RarMade : public ::testing::TestWithParam<const char*> {};

TEST_P(RarMade, BsdtarListsAndExtractsItExactly)
{
    TempDir Dir;
    const std::string Arc = MakeSample(Dir, GetParam());
    const auto Listed = BsdtarList(Arc);
    EXPECT_EQ(RarList(Arc), Listed);
    for (const auto& F : Sample().Files)
        EXPECT_NE(std::find(Listed.begin(), Listed.end(), F.first), Listed.end()) << F.first;
    // MakeSample passes just the top names, so sub/deep and x/lpk.dll get here by the walk into
    // their parents.
    for (const char* Folder : {"a30000", "sub", "sub/deep", "新建文件夹", "x", "x/lpk.dll"})
        EXPECT_NE(std::find(Listed.begin(), Listed.end(), Folder), Listed.end()) << Folder;
    EXPECT_EQ(BsdtarExtract(Arc), Contents(Sample()));
    // Asks for one entry by its non-ASCII name, which bsdtar must find as typed; -O sends the data
    // to standard output, where its length can be counted.
    const RunResult Test = rartest::Run({"bsdtar", "-xOf", Arc, "新建文件夹/lpk.dll"});
    EXPECT_EQ(Test.Exit, 0) << Test.Err;
    EXPECT_EQ(Test.Out.size(), 40000u);
}

TEST_P(RarMade, AddsWhatIsInsideTheCurrentFolderButNotItself)
{
    TempDir Dir;
    Dir.Put("lpk.dll", Pattern(40000, 7));
    Dir.Put("sub/a.txt", Pattern(3, 8));
    ASSERT_EQ(Rar({"a", GetParam(), "t.rar", "."}, Dir.Path()).Exit, 0);
    ASSERT_EQ(Rar({"a", GetParam(), "t.rar", "."}, Dir.Path()).Exit, 0);  // again: replaces, never nests
    // t.rar lies in the folder being added and already exists on the second run, yet it must not
    // appear among the entries.
    EXPECT_EQ(BsdtarList(Dir / "t.rar"), (std::vector<std::string>{"lpk.dll", "sub", "sub/a.txt"}));
}

TEST_P(RarMade, PathsAreStoredRelative)
{
    TempDir Dir;
    Dir.Put("in/f.txt", Pattern(10, 9));
    ASSERT_EQ(Rar({"a", GetParam(), "t.rar", "./in/../in/f.txt", Dir / "in/f.txt"}, Dir.Path()).Exit, 0);
    const auto Listed = BsdtarList(Dir / "t.rar");
    ASSERT_EQ(Listed.size(), 2u);
    // The "." and ".." parts are dropped, not resolved: "./in/../in/f.txt" keeps both "in" parts
    // and becomes "in/in/f.txt".
    EXPECT_EQ(Listed[0], "in/in/f.txt");
    EXPECT_EQ(Listed[1].front(), Dir.Path()[1]);  // leading '/' dropped
}

struct DeleteCase {
    std::vector<std::string> Names;
    int Exit;
    std::vector<std::string> Deleted;  // entries gone afterwards, folders included
};

TEST_P(RarMade, DeletionFollowsWindowAndMatchingRules)
{
    // An exit of 10 goes with an empty Deleted: nothing matched, or what matched lay outside the
    // window. "keep.txt" with its 5 bytes is such a match, and "missing.dll" is such a miss.
    const DeleteCase Cases[] = {
        {{"lpk.dll"}, 0, {"lpk.dll"}},  // root only
        {{"a30000\\lpk.dll"}, 10, {}},  // window edges are outside
        {{"a30001\\lpk.dll"}, 0, {"a30001/lpk.dll"}},
        {{"a47999\\lpk.dll"}, 0, {"a47999/lpk.dll"}},
        {{"a48000\\lpk.dll"}, 10, {}},
        {{"SUB/DEEP/lpk.DLL"}, 0, {"sub/deep/Lpk.Dll"}},
        {{"新建文件夹\\LPK.dll"}, 0, {"新建文件夹/lpk.dll"}},
        {{"a4799?\\lpk.dll"}, 0, {"a47999/lpk.dll"}},
        {{"x\\lpk.dll"}, 0, {"x/lpk.dll/inner.bin"}},  // folder: what fits below; a folder has no size
        // A mask covers no more than the names it matches: the folder x\lpk.dll, which the window
        // leaves, not what is inside.
        {{"*.dll"}, 0, {"lpk.dll", "a30001/lpk.dll", "a47999/lpk.dll", "sub/deep/Lpk.Dll", "新建文件夹/lpk.dll"}},
        {{"x\\lpk.dl?"}, 10, {}},
        {{"keep.txt", "missing.dll"}, 10, {}},
        {{"nothing.dll"}, 10, {}},
    };
    for (const auto& C : Cases) {
        TempDir Dir;
        const std::string Arc = MakeSample(Dir, GetParam());
        const Bytes Original = ReadBytes(Arc);
        const auto Before = BsdtarList(Arc);
        const RunResult R = Delete("t.rar", C.Names, Dir.Path());
        const std::string Label = C.Names[0];
        EXPECT_EQ(R.Exit, C.Exit) << Label << ": " << R.Err;
        std::vector<std::string> Expected;
        for (const auto& N : Before)
            if (std::find(C.Deleted.begin(), C.Deleted.end(), N) == C.Deleted.end()) Expected.push_back(N);
        EXPECT_EQ(BsdtarList(Arc), Expected) << Label;
        auto ContentsExpected = Contents(Sample());
        for (const auto& D : C.Deleted) ContentsExpected.erase(D);
        EXPECT_EQ(BsdtarExtract(Arc), ContentsExpected) << Label;
        // A run that deletes nothing must not rewrite the archive, even into one with the same
        // entries.
        if (C.Exit != 0) {
            EXPECT_EQ(ReadBytes(Arc), Original) << Label;
        }
    }
}

TEST_P(RarMade, DeletingEveryEntryRemovesTheArchive)
{
    TempDir Dir;
    Dir.Put("lpk.dll", Pattern(40000, 3));
    ASSERT_EQ(Rar({"a", GetParam(), "t.rar", "lpk.dll"}, Dir.Path()).Exit, 0);
    EXPECT_EQ(Delete("t.rar", {"lpk.dll"}, Dir.Path()).Exit, 0);
    EXPECT_FALSE(Exists(Dir / "t.rar"));
}

TEST_P(RarMade, NamesThatLookLikeSwitchesOrListFiles)
{
    TempDir Dir;
    Dir.Put("-xfoo/lpk.dll", Pattern(40000, 4));
    Dir.Put("@lpk.dll", Pattern(40000, 5));
    Dir.Put("keep.txt", Pattern(40000, 6));
    ASSERT_EQ(Rar({"a", GetParam(), "--", "t.rar", "-xfoo", "@lpk.dll", "keep.txt"}, Dir.Path()).Exit, 0);
    const std::string Arc = Dir / "t.rar";
    const Bytes Original = ReadBytes(Arc);

    // Without "--" the name is a switch, and unknown switches are refused.
    EXPECT_EQ(Rar({"d", "-sm30000", "-sl48000", "t.rar", "-xfoo\\lpk.dll"}, Dir.Path()).Exit, 7);
    EXPECT_EQ(ReadBytes(Arc), Original);

    // A list file "lpk.dll" exists here; with -@ the argument is still a plain name.
    Dir.Put("lpk.dll", {'k', 'e', 'e', 'p', '.', 't', 'x', 't', '\r', '\n'});
    EXPECT_EQ(Delete("t.rar", {"-xfoo\\lpk.dll", "@lpk.dll"}, Dir.Path()).Exit, 0);
    // The list file names keep.txt, so its presence shows that "@lpk.dll" was taken as a name. The
    // folder entry -xfoo stays because just the file in it was named.
    EXPECT_EQ(BsdtarList(Arc), (std::vector<std::string>{"-xfoo", "keep.txt"}));

    // Without -@ it is a list file, as with the real archiver.
    EXPECT_EQ(Rar({"d", "t.rar", "@lpk.dll"}, Dir.Path()).Exit, 0);
    EXPECT_EQ(BsdtarList(Arc), (std::vector<std::string>{"-xfoo"}));
}

TEST_P(RarMade, DamageIsRefusedAndLeavesTheFileAlone)
{
    TempDir Dir;
    const std::string Arc = MakeSample(Dir, GetParam());
    const Bytes Original = ReadBytes(Arc);
    rar::MemorySource S(Original);
    const auto Parsed = rar::ReadArchive(S);
    ASSERT_EQ(Parsed.Status, rar::ReadStatus::Ok);
    const auto& Blocks = Parsed.Arc.Blocks;
    std::vector<std::pair<std::string, Bytes>> Damaged;
    for (size_t I : {size_t(1), size_t(2), Blocks.size() / 2, Blocks.size() - 1}) {
        const auto& B = Blocks[I];
        // For a block at 100 with a 40-byte header that ends at 240, the cuts are 103, 139, 239
        // and 240: inside the header, one byte short of its end, one byte short of the block's
        // end, and exactly between two blocks.
        for (uint64_t Cut : {B.Offset + 3, B.Offset + B.HeaderSize - 1, B.End() - 1, B.End()}) {
            if (Cut == B.End() && std::string(GetParam()) == "-ma4") continue;  // RAR 4 may end there
            // A cut at or past the end would leave the archive whole, as when the last block ends
            // the file, so d could not be expected to refuse it.
            if (Cut <= B.Offset || Cut >= Original.size()) continue;
            Damaged.push_back(
                {"cut at " + std::to_string(Cut), Bytes(Original.begin(), Original.begin() + static_cast<long>(Cut))});
        }
        Bytes Flipped = Original;
        // One bit in the last byte of the header, with the length unchanged: the reader has to
        // notice by the header's checksum, not by running out of bytes.
        Flipped[B.Offset + B.HeaderSize - 1] ^= 0x20;
        Damaged.push_back({"flip in block " + std::to_string(I), Flipped});
    }
    for (const auto& D : Damaged) {
        TempDir Work;
        Work.Put("a.rar", D.second);
        const RunResult R = Rar({"d", Work / "a.rar", "*.dll"});
        EXPECT_EQ(R.Exit, 3) << D.first << ": " << R.Err;
        EXPECT_EQ(ReadBytes(Work / "a.rar"), D.second) << D.first;
        EXPECT_EQ(Work.Names(), std::vector<std::string>{"a.rar"}) << D.first;
    }
}

struct HostileCase {
    std::vector<Item> Items;
    std::string Listing;  // vb's bytes (UTF-8 here; the Windows build's are in its own tests)
    // A '?' in it matches one unit of a name, so a listed line finds its entry even where the
    // listing replaced a character.
    std::string Mask;     // what the tool passes back: a listed line
    int Exit;
    std::vector<std::string> Left;  // bsdtar's listing afterwards
};

// Control characters in names are listed as '?' and matched back through it; '?' is one
// UTF-16 unit, so a character outside the BMP is matched by "??".
TEST_P(RarMade, HostileNamesAreListedWithQuestionMarksAndDeletedBackThroughThem)
{
    using namespace std::string_literals;
    // Five bytes, below the window: it survives the deletions and keeps the archive from being
    // removed with its last entry.
    const Item Keep{"keep.txt", 5};
    const HostileCase Cases[] = {
        {{{"a\0lpk.dll"s, 40000}, Keep}, "a?lpk.dll\r\nkeep.txt\r\n", "a?lpk.dll", 0, {"keep.txt"}},
        {{{"b\nlpk.dll", 40000}, Keep}, "b?lpk.dll\r\nkeep.txt\r\n", "b?lpk.dll", 0, {"keep.txt"}},
        {{{"c\rlpk.dll", 40000}, Keep}, "c?lpk.dll\r\nkeep.txt\r\n", "c?lpk.dll", 0, {"keep.txt"}},
        {{{"\x1Alpk.dll", 40000}, Keep}, "?lpk.dll\r\nkeep.txt\r\n", "?lpk.dll", 0, {"keep.txt"}},
        {{{"d\x7Flpk.dll", 40000}, Keep}, "d?lpk.dll\r\nkeep.txt\r\n", "d?lpk.dll", 0, {"keep.txt"}},
        {{{"x\ny", 0, true}, {"x\ny/lpk.dll", 40000}, Keep},
         "x?y\r\nx?y\\lpk.dll\r\nkeep.txt\r\n",
         "x?y\\lpk.dll",
         0,
         {"x\\ny", "keep.txt"}},
        // The listing of the Windows build: 😀 is two units it has no character for.
        {{{"😀lpk.dll", 50000}, {"xylpk.dll", 40000}}, "😀lpk.dll\r\nxylpk.dll\r\n", "??lpk.dll", 0, {"😀lpk.dll"}},
        {{{"😀lpk.dll", 40000}, Keep}, "😀lpk.dll\r\nkeep.txt\r\n", "??lpk.dll", 0, {"keep.txt"}},
        {{{"😀lpk.dll", 40000}, Keep}, "😀lpk.dll\r\nkeep.txt\r\n", "?lpk.dll", 10, {"😀lpk.dll", "keep.txt"}},
    };
    const rar::Format Kind = std::string(GetParam()) == "-ma4" ? rar::Format::Rar4 : rar::Format::Rar5;
    for (const auto& C : Cases) {
        TempDir Dir;
        const Bytes Original = StandInArchive(Kind, C.Items);
        Dir.Put("t.rar", Original);
        const RunResult Listing = Rar({"vb", "t.rar"}, Dir.Path());
        EXPECT_EQ(Listing.Exit, 0) << C.Mask;
        // Compared as raw bytes: a line break let through from a name would split one entry into
        // two lines.
        EXPECT_EQ(Listing.Out, C.Listing) << C.Mask;
        EXPECT_EQ(Delete("t.rar", {C.Mask}, Dir.Path()).Exit, C.Exit) << C.Mask;
        EXPECT_EQ(BsdtarList(Dir / "t.rar"), C.Left) << C.Mask;
        if (C.Exit != 0) {
            EXPECT_EQ(ReadBytes(Dir / "t.rar"), Original) << C.Mask;
        }
    }
}

// Every RarMade test runs twice, once per format.
INSTANTIATE_TEST_SUITE_P(Formats, RarMade, ::testing::Values("-ma4", "-ma5"));

}  // namespace
