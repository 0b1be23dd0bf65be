// --quarantine's manifest and --restore over the core's fakes, and the SHA-256 they rely on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/ConsoleScan.h"
#include "tests/core/Fakes.h"
#include "cli/Quarantine.h"
#include "tests/core/RarBytes.h"
#include "cli/Sha256.h"

namespace quenrel::cli {
namespace {

using Lines = std::vector<std::string>;

// Digest of Text given in a single Update, the reference the piecewise runs are held against.
std::string Hash(const std::string& Text)
{
    Sha256 hash;
    hash.Update(Text.data(), Text.size());
    return hash.HexDigest();
}

// FIPS 180-4's examples and NIST's long message, whole and in pieces that straddle blocks.
TEST(Sha256, NistVectors)
{
    const std::pair<std::string, const char*> vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(Hash(v.first), v.second) << v.first.size();
        // Blocks are 64 bytes, so 63, 64 and 65 end just before, on and just after a boundary, and
        // 55 is the longest tail that still leaves room for the padding byte and the 8-byte
        // length. For the empty message the inner loop never runs, so HexDigest is also checked
        // without any Update.
        for (size_t piece : {size_t{1}, size_t{55}, size_t{63}, size_t{64}, size_t{65}, size_t{1000}}) {
            Sha256 hash;
            for (size_t at = 0; at < v.first.size(); at += piece)
                hash.Update(v.first.data() + at, std::min(piece, v.first.size() - at));
            EXPECT_EQ(hash.HexDigest(), v.second) << v.first.size() << " in pieces of " << piece;
        }
    }
}

TEST(Base64, BackAndForth)
{
    // Paths may hold any byte, so 0xFF must survive. The explicit length 4 keeps the leading NUL,
    // which would otherwise end the string at once.
    for (const std::string bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                                    std::string("/srv/\xFF/lpk.dll"), std::string("\0\x01\x02\x03", 4)}) {
        std::string back;
        EXPECT_TRUE(FromBase64(Base64(bytes), back));
        EXPECT_EQ(back, bytes);
    }
    std::string ignored;
    // Refused are a lone character, padding inside a group, groups with too much padding, a
    // character outside the alphabet, and more data after a padded group.
    for (const char* wrong : {"a", "ab=c", "====", "a===", "ab?d", "YQ==YQ=="})
        EXPECT_FALSE(FromBase64(wrong, ignored)) << wrong;
}

// The manifest as one string in memory. Appending adds the line feed, so callers pass a record
// without one, and the tests can compare the whole text before and after a call.
class MemoryFiles : public IQuarantineFiles {
public:
    bool AppendManifest(const std::string& Line) override
    {
        if (Refuse) return false;
        Manifest += Line + "\n";
        return true;
    }
    bool ReadManifest(std::string& Text, bool& Missing) override
    {
        // An absent manifest is reported twice, by Missing and by the false result, which lets a
        // caller tell it from one that is there but fails to read.
        Missing = !Present;
        Text = Manifest;
        return Present;
    }
    // A fixed time, so that records can be compared in full with 2026-12-25T15:04:05Z.
    UtcTime Now() override { return {2026, 12, 25, 15, 4, 5}; }
    std::string Manifest;
    bool Present = true;
    bool Refuse = false;
};

// Keeps standard output and errors apart, so a test can check which of the two a message went to.
// Progress is off and the clock stands still, which leaves only the lines under test.
class Console : public IConsole {
public:
    void WriteLine(const std::string& Line) override { Out.push_back(Line); }
    void WriteError(const std::string& Line) override { Err.push_back(Line); }
    bool ShowsProgress() override { return false; }
    bool ProgressSharesOutput() override { return false; }
    size_t ProgressColumns() override { return 80; }
    void WriteProgress(const std::string&) override {}
    uint64_t NowMs() override { return 0; }
    Lines Out, Err;
};

class ManifestTest : public ::testing::Test {
protected:
    // The newest record, parsed. For "A\nB\n" end is 3 and start is 1, giving one character from
    // position 2. With a single line start is npos, and the unsigned arithmetic wraps so that the
    // length comes out as end. The manifest must already hold a line.
    nlohmann::json Last() const
    {
        const std::string& text = Files.Manifest;
        const size_t end = text.rfind('\n');
        const size_t start = text.rfind('\n', end - 1);
        return nlohmann::json::parse(text.substr(start == std::string::npos ? 0 : start + 1, end - start - 1));
    }
    // The order matters: members are built as declared, and Disk takes Events while Manifest takes
    // Files and Disk.
    test::EventLog Events;
    test::FakeDisk Disk{Events};
    MemoryFiles Files;
    QuarantineManifest Manifest{Files, Disk, "C:\\q\\"};
};

// Each quarantined copy and entry is one record, its hash read back from the quarantine
// folder: a copy's bytes, an entry's stored data as its archive holds it.
TEST_F(ManifestTest, RecordsWhereEachWentAndTheHashOfWhatIsThere)
{
    Disk.AddFile("C:\\q\\000001-lpk.dll", 7);
    Disk.Nodes["C:\\q\\000001-lpk.dll"].Content = "planted";
    ScanEvent copy{EventKind::CopyDeleted, "C:\\t\\lpk.dll"};
    copy.SizeKnown = true;
    copy.Size = 7;
    copy.QuarantinedAs = "C:\\q\\000001-lpk.dll";
    // ASSERT rather than EXPECT, since Last() cannot work on a manifest nothing was written to.
    ASSERT_TRUE(Manifest.Record(copy));
    // Compared as parsed JSON, so the order of fields and the spaces do not count.
    EXPECT_EQ(Last(), nlohmann::json::parse(R"({"type":"file","time":"2026-12-25T15:04:05Z","path":"C:\\t\\lpk.dll",
        "size":7,"sha256":"372eb3774802a8d97badd0f3afdabbf7a17ef8a1f900b394db99a460b893406c","sha256_of":"file",
        "name":"000001-lpk.dll","quarantined_as":"C:\\q\\000001-lpk.dll"})"));

    const std::string kept = test::MakeRar({{"a\\lpk.dll", 3, false, 'a'}, {"b.txt", 2}});
    Disk.AddFile("C:\\q\\000002.rar", kept.size());
    Disk.Nodes["C:\\q\\000002.rar"].Content = kept;
    ScanEvent entry{EventKind::EntryCleaned, "a\\lpk.dll"};
    entry.ArchivePath = "C:\\t\\x.rar";
    entry.SizeKnown = true;
    entry.Size = 3;
    entry.QuarantinedAs = "C:\\q\\000002.rar";
    ASSERT_TRUE(Manifest.Record(entry));
    // The hash covers the 3 stored bytes of the one entry, not the whole archive that was kept;
    // sha256_of tells a reader which of the two kinds it is.
    EXPECT_EQ(Last(), nlohmann::json::parse(R"({"type":"entry","time":"2026-12-25T15:04:05Z","archive":"C:\\t\\x.rar",
        "entry":"a\\lpk.dll","size":3,"stored_size":3,
        "sha256":"9834876dcfb05cb167a5c24953eba58c4ac89b1adf57f28f2f9d09af107ee8f0","sha256_of":"stored_data",
        "name":"000002.rar","quarantined_as":"C:\\q\\000002.rar"})"));

    // A hash that cannot be made is none; an event that quarantined nothing has no record.
    copy.QuarantinedAs = "C:\\q\\000003-lpk.dll";
    // No file of this name was put on the disk, so there are no bytes to hash. The record is still
    // written, with null for the hash.
    ASSERT_TRUE(Manifest.Record(copy));
    EXPECT_TRUE(Last()["sha256"].is_null());
    const std::string before = Files.Manifest;
    // QuarantinedAs is empty here. Having nothing to record counts as success, unlike the refused
    // append below, which must come back as false.
    EXPECT_TRUE(Manifest.Record(ScanEvent{EventKind::CopyDeleted, "C:\\t\\other\\lpk.dll"}));
    EXPECT_EQ(Files.Manifest, before);
    Files.Refuse = true;
    EXPECT_FALSE(Manifest.Record(copy));
}

// One restore run: the manifest's lines without their line feeds, what Make puts on the disk, and
// the exact output, exit code and errors. Out must not be empty, as its first line decides which
// checks follow.
struct RestoreCase {
    const char* What;
    Lines Manifest;
    std::function<void(test::FakeDisk&)> Make;
    Lines Out;
    int Exit;
    Lines Err = {};
};

// dump() escapes the backslashes, so callers pass the path as it really is. Only the fields these
// restores need are present.
std::string FileRecord(const std::string& Path, const std::string& Name)
{
    nlohmann::json record{{"type", "file"}, {"path", Path}, {"name", Name}};
    return record.dump();
}

// Copies go back where they were, never over a file there nor into a folder that is gone;
// entries are told how to put back; a copy an earlier restore put back is not tried again.
TEST(Restore, PutsBackRefusesAndTells)
{
    // The usual start: one copy in quarantine and C:\t to receive it. C:\gone is never made, which
    // is what the case of the missing folder relies on.
    const auto quarantined = [](test::FakeDisk& d) {
        d.AddFile("C:\\q\\000001-lpk.dll", 40000);
        d.Nodes["C:\\q\\000001-lpk.dll"].Content = "planted";
        d.AddFolder("C:\\t");
    };
    // Exit code 0 means no copy was left out, 2 that something was not put back, and 4 that lines
    // of the manifest could not be read. A copy restored earlier counts in neither total of the
    // summary, so that run ends with 0 and 0.
    const std::vector<RestoreCase> cases = {
        {"put back",
         {FileRecord("C:\\t\\lpk.dll", "000001-lpk.dll")},
         quarantined,
         {"已放回：C:\\t\\lpk.dll", "放回结束：放回1个，未放回0个。"},
         0},
        {"a file is there",
         {FileRecord("C:\\t\\lpk.dll", "000001-lpk.dll")},
         [&](test::FakeDisk& d) {
             // Size 5 differs from the quarantined copy's 40000, so an overwrite would show in the
             // check on Size below.
             quarantined(d);
             d.AddFile("C:\\t\\lpk.dll", 5);
         },
         {"未放回（原处已有文件）：C:\\t\\lpk.dll", "放回结束：放回0个，未放回1个。"},
         2},
        {"its folder is gone",
         {FileRecord("C:\\gone\\lpk.dll", "000001-lpk.dll")},
         quarantined,
         {"未放回（文件夹已不在）：C:\\gone\\lpk.dll", "放回结束：放回0个，未放回1个。"},
         2},
        {"no longer in the folder",
         {FileRecord("C:\\t\\lpk.dll", "000009-lpk.dll")},
         quarantined,
         {"未放回（隔离文件夹中已没有它）：C:\\t\\lpk.dll", "放回结束：放回0个，未放回1个。"},
         2},
        {"put back before",
         {FileRecord("C:\\t\\lpk.dll", "000001-lpk.dll"), R"({"type":"restored","name":"000001-lpk.dll"})"},
         quarantined,
         {"放回结束：放回0个，未放回0个。"},
         0},
        {"an entry",
         {R"({"type":"entry","archive":"C:\\t\\x.rar","entry":"a\\lpk.dll","name":"000002.rar"})"},
         quarantined,
         {"未放回（压缩包内的条目，请用压缩程序放回）:a\\lpk.dll", "  rar x -- \"C:\\q\\000002.rar\" \"a\\lpk.dll\"",
          "  rar a -- \"C:\\t\\x.rar\" \"a\\lpk.dll\"", "放回结束：放回0个，未放回1个。"},
         2},
        // A name that leads out of the quarantine folder is never followed.
        {"lines that do not read",
         {"{", R"({"type":"file","path":"C:\\t\\lpk.dll","name":"..\\000001-lpk.dll"})",
          R"({"type":"other","name":"x"})"},
         quarantined,
         {"放回结束：放回0个，未放回0个。"},
         4,
         {"清单 C:\\q\\manifest.jsonl 第1行无法读取，跳过", "清单 C:\\q\\manifest.jsonl 第2行无法读取，跳过",
          "清单 C:\\q\\manifest.jsonl 第3行无法读取，跳过"}},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.What);
        test::EventLog events;
        test::FakeDisk disk{events};
        c.Make(disk);
        MemoryFiles files;
        for (const std::string& line : c.Manifest) files.Manifest += line + "\n";
        const std::string before = files.Manifest;
        Console console;
        EXPECT_EQ(RunRestore(disk, files, console, "C:\\q\\"), c.Exit);
        EXPECT_EQ(console.Out, c.Out);
        EXPECT_EQ(console.Err, c.Err);
        // Taken from the first expected line, so a case that restores must list that line first.
        const bool putBack = c.Out.front().rfind("已放回", 0) == 0;
        // Restoring moves the copy out of quarantine; after any refusal it must still be there.
        // That holds for the case naming 000009 too, as the file on the disk is 000001.
        EXPECT_EQ(disk.Has("C:\\q\\000001-lpk.dll"), !putBack);
        if (putBack) {
            EXPECT_EQ(disk.Nodes["C:\\t\\lpk.dll"].Content, "planted");
            // Put back once: the manifest says so, and a second restore leaves it.
            EXPECT_EQ(files.Manifest, before +
                                          R"({"type":"restored","time":"2026-12-25T15:04:05Z","name":"000001-lpk.dll"})"
                                          "\n");
            Console again;
            // Same disk and same manifest: the restored line just appended is what makes this run
            // skip the copy and end with 0.
            EXPECT_EQ(RunRestore(disk, files, again, "C:\\q\\"), 0);
            EXPECT_EQ(again.Out, Lines{"放回结束：放回0个，未放回0个。"});
        } else if (disk.Has("C:\\t\\lpk.dll")) {
            EXPECT_EQ(disk.Nodes["C:\\t\\lpk.dll"].Size, 5u);  // what was there stays
        }
    }
}

// Numbers go on past every name the manifest has, put back or not; other names do not count.
TEST(Restore, NumbersAreNeverUsedTwice)
{
    EXPECT_EQ(NextQuarantineNumber(""), 1u);
    // The highest of 7, 12 and 3 counts, not the last one, and a restored record counts like the
    // others: 12 + 1 = 13.
    EXPECT_EQ(NextQuarantineNumber(FileRecord("C:\\t\\lpk.dll", "000007-lpk.dll") + "\n" +
                                   R"({"type":"restored","time":"2026-12-25T15:04:05Z","name":"000012-lpk.dll"})"
                                   "\n" +
                                   R"({"type":"entry","name":"000003.rar"})"
                                   "\n"),
              13u);
    // The name has no leading number, and the digits in path are not looked at, so numbering
    // starts at 1.
    EXPECT_EQ(NextQuarantineNumber(R"({"type":"file","name":"x-lpk.dll","path":"C:\\000099"})"), 1u);
}

TEST(Restore, AMissingManifestIsAFatalError)
{
    test::EventLog events;
    test::FakeDisk disk{events};
    MemoryFiles files;
    files.Present = false;
    Console console;
    // Without a manifest the run stops before the summary: one error line and no output at all.
    EXPECT_EQ(RunRestore(disk, files, console, "C:\\q\\"), Failed);
    EXPECT_EQ(console.Err, Lines{"隔离文件夹中没有清单 C:\\q\\manifest.jsonl"});
    EXPECT_EQ(console.Out, Lines{});
}

}  // namespace
}  // namespace quenrel::cli
