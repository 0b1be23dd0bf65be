// The portable library on its own: checksums, names, matching, command line, reader limits.
#include <gtest/gtest.h>

#include "tools/rar/Archive.h"
#include "tools/rar/CommandLine.h"
#include "tools/rar/Crc32.h"
#include "tools/rar/match/Match.h"
#include "tools/rar/RarText.h"
#include "tools/rar/Update.h"
#include "tests/rar/Writer.h"

namespace {

using rar::Format;
using rar::ReadStatus;

// The expected value is the standard CRC-32 check value for these nine digits. The second line
// passes the checksum of "12345" as the start for "6789" and must arrive at the same number, so
// callers may feed data in pieces.
TEST(RarCrc, MatchesZlib)
{
    EXPECT_EQ(rar::Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(rar::Crc32("6789", 4, rar::Crc32("12345", 5)), 0xCBF43926u);
}

// Compares the tail of an empty archive with fixed bytes and then reads it back, so writer and
// reader cannot agree on a wrong end block.
TEST(RarWriter, EmptyArchivesUseTheUsualEndBlocks)
{
    const std::vector<uint8_t> Rar4End = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};
    const std::vector<uint8_t> Rar5End = {0x1D, 0x77, 0x56, 0x51, 0x03, 0x05, 0x04, 0x00};
    for (Format F : {Format::Rar4, Format::Rar5}) {
        const auto A = rar::EmptyArchive(F);
        const auto& End = F == Format::Rar4 ? Rar4End : Rar5End;
        // Must stop the test on failure, as the next line steps back from the end by the length of
        // the end block.
        ASSERT_GT(A.size(), End.size());
        EXPECT_TRUE(std::equal(End.begin(), End.end(), A.end() - static_cast<long>(End.size())));
        rar::MemorySource S(A);
        const auto R = rar::ReadArchive(S);
        EXPECT_EQ(R.Status, ReadStatus::Ok);
        EXPECT_TRUE(R.Arc.Entries.empty());
        // EndIndex is SIZE_MAX when the reader met no end block.
        EXPECT_NE(R.Arc.EndIndex, SIZE_MAX);
    }
}

TEST(RarNames, Rar4EncodedNamesRoundTrip)
{
    const char* const Names[] = {
        "plain.txt", "新建文件夹\\lpk.dll", "Ærøskøbing\\ça.dll", "mixed Ωμέγα и кириллица 表だよ", "emoji 👋🌎.txt",
    };
    for (const char* Name : Names) {
        // The names go through UTF-16, where each emoji takes two units, so the pair must survive
        // encoding and decoding.
        const std::u16string Wide = rar::ToUtf16(rar::DecodeUtf8(Name));
        // The field holds the legacy name as well as the encoded one. The legacy form may have
        // lost characters, so the rest of the field must carry enough to restore them.
        const auto Field = rar::EncodeRar4UnicodeName(rar::DefaultLegacyEncode(Name), Wide);
        EXPECT_EQ(rar::EncodeUtf8(rar::FromUtf16(rar::DecodeRar4UnicodeName(Field.data(), Field.size()))), Name);
    }
}

TEST(RarNames, Rar4DecoderCopiesFromTheLegacyName)
{
    // Code 3 with n < 0x80 copies n+2 legacy bytes; with the top bit it adds a correction.
    const uint8_t Copy[] = {'a', 'b', 'c', 0, 0x00, 0xC0, 0x01};
    // The legacy name is "abc", then come a zero, the high byte 0x00 and the flags 0xC0, whose top
    // two bits are code 3. The length byte is 1, so 1 + 2 = 3 legacy bytes are copied.
    EXPECT_EQ(rar::DecodeRar4UnicodeName(Copy, sizeof Copy), u"abc");
    // Here the length byte is 0x80: n is 0, so two characters follow, and the top bit brings in
    // the correction 0x05. Then 0x10 + 5 = 0x15 and 0x11 + 5 = 0x16, and under the high byte 0x4E
    // they become U+4E15 and U+4E16.
    const uint8_t Corrected[] = {0x10, 0x11, 0, 0x4E, 0xC0, 0x80, 0x05};
    EXPECT_EQ(rar::DecodeRar4UnicodeName(Corrected, sizeof Corrected), u"\u4E15\u4E16");
}

TEST(RarNames, CaseFoldingCoversCommonScripts)
{
    const std::pair<char32_t, char32_t> Pairs[] = {
        {U'a', U'A'}, {U'é', U'É'}, {U'ÿ', U'Ÿ'}, {U'ā', U'Ā'},   {U'ł', U'Ł'},
        {U'ω', U'Ω'}, {U'я', U'Я'}, {U'ё', U'Ё'}, {U'ｚ', U'Ｚ'},
    };
    // Only equality of the two results is checked, so folding may go to either case as long as a
    // pair meets.
    for (const auto& P : Pairs) EXPECT_EQ(rar::FoldCase(P.first), rar::FoldCase(P.second));
    EXPECT_EQ(rar::FoldCase(U'新'), U'新');
    EXPECT_NE(rar::FoldCase(U'a'), rar::FoldCase(U'b'));
}

TEST(RarNames, DecomposedNamesAreComposed)
{
    // The input is on the left and the composed form on the right. The first Hangul syllable shows
    // the arithmetic: lead 18, vowel 0 and tail 4 give 0xAC00 + 18 * 588 + 4 = 0xD55C.
    const std::pair<const char*, const char*> Cases[] = {
        {"re\u0301sume\u0301.txt", "résumé.txt"},
        {"\u30D5\u3099\u30D5\u309A", "ブプ"},              // kana with (han)dakuten
        {"\u1112\u1161\u11AB\u1100\u1173\u11AF", "한글"},  // Hangul by arithmetic
        {"a\u0323\u0302", "\u1EAD"},                       // both marks join, in class order
        {"e\u0301\u0301", "é\u0301"},                      // the second has nothing left to join
        {"\u0301e", "\u0301e"},                            // a mark before any letter stays
        {"a\u0302\u0323", "\u00E2\u0323"},                 // no reordering: â, then the dot below
        {"plain\\ascii", "plain\\ascii"},
        {"\u00E9", "\u00E9"},
    };
    for (const auto& C : Cases) EXPECT_EQ(rar::ComposeCanonical(C.first), C.second) << C.first;
}

struct MatchCase {
    const char* Mask;
    const char* Name;
    bool Expected;
};

// The place of the wildcard decides the rule. Without one, the mask must equal the whole path or a
// folder above it. In the name part only, the folder must match and anything below it counts. In
// the path part, the mask is matched against the whole string, and there a star also crosses
// backslashes, as "*\lpk.dll" against "a\b\lpk.dll" shows.
TEST(RarMatch, FollowsTheArchiverRules)
{
    const MatchCase Cases[] = {
        {"lpk.dll", "lpk.dll", true},
        {"lpk.dll", "sys\\lpk.dll", false},  // no wildcard: the whole path
        {"LPK.DLL", "lpk.dll", true},
        {"sys/LPK.dll", "SYS\\lpk.DLL", true},
        {"sys\\lpk.dll", "sys\\lpk.dll.bak", false},
        {"*.dll", "lpk.dll", true},
        {"*.dll", "a\\b\\lpk.dll", true},  // name-part wildcard: every folder below
        {"sys\\*.dll", "sys\\x\\lpk.dll", true},
        {"sys\\*.dll", "other\\lpk.dll", false},
        {"sys\\*.dll", "system\\lpk.dll", false},
        {"s?s\\lpk.dll", "sys\\lpk.dll", true},  // path-part wildcard: whole string
        {"s?s\\lpk.dll", "sys\\x\\lpk.dll", false},
        {"*\\lpk.dll", "a\\b\\lpk.dll", true},
        {"lpk.d?l", "lpk.dll", true},
        {"lpk.d?l", "lpk.dl", false},
        {"*.*", "readme", true},
        {"x\\lpk.dll", "x\\lpk.dll\\inner.bin", true},  // a folder's path covers what is below
        {"x", "x\\lpk.dll\\inner.bin", true},
        {"x", "xy\\lpk.dll", false},
        {"新建\\lpk.dll", "新建\\LPK.DLL", true},
        {"??\\lpk.dll", "新建\\lpk.dll", true},  // '?' from a listing that lost a character
        {"??.txt", "👋.txt", true},               // outside the BMP: two UTF-16 units
        {"?.txt", "👋.txt", false},
        {"?lpk.dll", "lpk.dll", false},
        {"", "lpk.dll", false},
        {"\\lpk.dll", "lpk.dll", true},
        {"??lpk.dll", "\xF0\x9F\x98\x80lpk.dll", true},  // U+1F600: two units, listed as "??"
        {"?lpk.dll", "\xF0\x9F\x98\x80lpk.dll", false},
        {"??lpk.dll", "xylpk.dll", true},
        {"a?lpk.dll", "a\nlpk.dll", true},  // control characters are listed as '?'
        {"?lpk.dll", "\x1Alpk.dll", true},
        {"x?y\\lpk.dll", "x\ry\\lpk.dll", true},
        {"ⓛⓟⓚ.dll", "ⓁⓅⓀ.DLL", true},  // Unicode upper case, not only Latin, Greek, Cyrillic
        {"ǆ\\lpk.dll", "Ǆ\\LPK.dll", true},
        {"ꭰ.dll", "Ꭰ.dll", true},
        {"\xF0\x90\x90\xA8.dll", "\xF0\x90\x90\x80.dll", false},  // outside the BMP each unit keeps its case
        // The folder rule compares text: a mask with wildcards covers nothing below what it matches.
        {"ex?", "exe", true},
        {"ex?", "exe\\test.exe", false},
        {"*.dll", "x\\lpk.dll\\inner.bin", false},
        {"X/LPK.DLL", "x\\lpk.dll\\inner.bin", true},
    };
    for (const auto& C : Cases) EXPECT_EQ(rar::MatchesMask(C.Mask, C.Name), C.Expected) << C.Mask << " vs " << C.Name;
}

// The second call cannot match, and that is the expensive case: a matcher that went back to every
// earlier star would try a vast number of splits. No time is asserted, so such a matcher would
// show as a hang and not as a failed check.
TEST(RarMatch, ManyStarsStayLinear)
{
    const std::string Mask(2000, '*');
    const std::string Name(5000, 'a');
    EXPECT_TRUE(rar::MatchesMask(Mask + "b", Name + "b"));
    EXPECT_FALSE(rar::MatchesMask(Mask + "b", Name));
}

// Value is compared only when Ok is true.
struct SizeCase {
    const char* Text;
    bool Ok;
    uint64_t Value;
};

// The case of the suffix picks the base: 64k is 64 * 1024 = 65536, while 64K is 64 * 1000 = 64000.
// A number beyond 64 bits has to be refused and must not wrap round to a small limit, which would
// select the wrong entries.
TEST(RarCommandLine, SizeSyntax)
{
    const SizeCase Cases[] = {
        {"30000", true, 30000},
        {"0", true, 0},
        {"64k", true, 65536},
        {"64K", true, 64000},
        {"1m", true, 1048576},
        {"2G", true, 2000000000ull},
        {"1t", true, 1099511627776ull},
        {"", false, 0},
        {"k", false, 0},
        {"12x", false, 0},
        {"1kk", false, 0},
        {"-5", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& C : Cases) {
        // Starts at a value that no case expects, so a success that forgets to store its result is
        // caught.
        uint64_t V = 12345;
        EXPECT_EQ(rar::ParseSize(C.Text, V), C.Ok) << C.Text;
        if (C.Ok) {
            EXPECT_EQ(V, C.Value) << C.Text;
        }
    }
}

// Slash says whether '/' may begin a switch, and Names is compared only when parsing should
// succeed.
struct LineCase {
    std::vector<std::string> Args;
    bool Slash;
    bool Ok;
    std::vector<std::string> Names;
};

// The same "/x" appears twice: it is an unknown switch when slashes count as switches and a name
// when they do not. After "--" everything is a name, even a second "--".
TEST(RarCommandLine, SwitchesNamesAndErrors)
{
    const LineCase Cases[] = {
        {{"d", "-sm30000", "-sl48000", "-@", "--", "a.rar", "lpk.dll"}, true, true, {"lpk.dll"}},
        {{"d", "a.rar", "-sm1", "x"}, false, true, {"x"}},                                // switches anywhere
        {{"d", "--", "a.rar", "-x\\lpk.dll", "--"}, false, true, {"-x\\lpk.dll", "--"}},  // "--" ends them
        {{"d", "a.rar", "-x\\lpk.dll"}, false, false, {}},                                // unknown switch
        {{"d", "a.rar", "---x"}, false, false, {}},                                       // only "--" itself
        {{"d", "a.rar", "/x"}, true, false, {}},                                          // '/' on Windows
        {{"d", "a.rar", "/x"}, false, true, {"/x"}},
        {{"d", "-sm", "a.rar", "x"}, false, false, {}},  // size needs digits
        {{"d", "a.rar"}, false, false, {}},              // never an implied "*"
        {{"d", "a.rar", "dest\\"}, false, false, {}},    // a destination, not a name
        {{"x", "a.rar", "n"}, false, false, {}},
        {{}, false, false, {}},
        {{"vb"}, false, false, {}},
        {{"VB", "a.rar"}, false, true, {}},
        {{"a", "-ma4", "a.rar", "f"}, false, true, {"f"}},
        {{"a", "-ma6", "a.rar", "f"}, false, false, {}},
    };
    for (const auto& C : Cases) {
        // A new object for each case, so that no switch or name remains from the one before.
        rar::CommandLine Cmd;
        std::string Error;
        const bool Ok = rar::ParseCommandLine(C.Args, C.Slash, Cmd, Error);
        std::string Joined;
        for (const auto& A : C.Args) Joined += A + " ";
        EXPECT_EQ(Ok, C.Ok) << Joined << Error;
        if (Ok) {
            EXPECT_EQ(Cmd.Names, C.Names) << Joined;
        }
    }
    rar::CommandLine Cmd;
    std::string Error;
    // The upper-case -SL shows that the case of a switch does not matter. Digits without a suffix
    // are plain bytes, and the first name after the command is the archive.
    ASSERT_TRUE(rar::ParseCommandLine({"d", "-sm30000", "-SL48000", "-@", "--", "a.rar", "n"}, true, Cmd, Error));
    EXPECT_TRUE(Cmd.HasMoreThan && Cmd.HasLessThan);
    EXPECT_EQ(Cmd.MoreThan, 30000u);
    EXPECT_EQ(Cmd.LessThan, 48000u);
    EXPECT_EQ(Cmd.ListFiles, rar::ListFileMode::Never);
    EXPECT_EQ(Cmd.ArchivePath, "a.rar");
}

// A small archive built by the library, for damage tests.
std::vector<uint8_t> SmallArchive(Format F)
{
    // Adding works on an archive that has been read, so the helper writes an empty one, reads it
    // and adds to that. Damage tests thus use what the library's own writer makes.
    const auto Empty = rar::EmptyArchive(F);
    rar::MemorySource S(Empty);
    const auto R = rar::ReadArchive(S);
    const std::vector<uint8_t> A(40000, 'a'), B(10, 'b');
    // The entries hold pointers to these sources, so both they and the vectors must live until
    // WriteUpdated returns.
    rar::MemorySource DataA(A), DataB(B);
    std::vector<rar::NewEntry> Added(3);
    Added[0].Name = "sys";
    Added[0].Directory = true;
    // Written with a slash here; the reader gives it back with a backslash.
    Added[1].Name = "sys/lpk.dll";
    Added[1].Data = &DataA;
    Added[2].Name = "说明.txt";
    Added[2].Data = &DataB;
    rar::VectorSink Out;
    // The blocks to drop are worked out even though nothing is deleted, because adding entries
    // also rewrites the archive. The check is EXPECT because ASSERT needs a function that returns
    // void.
    EXPECT_EQ(rar::WriteUpdated(S, R.Arc, rar::BlocksToDropOnUpdate(R.Arc), Added, Out), rar::WriteStatus::Ok);
    return Out.Bytes;
}

TEST(RarReader, SeesWhatTheWriterWrote)
{
    for (Format F : {Format::Rar4, Format::Rar5}) {
        const auto Bytes = SmallArchive(F);
        rar::MemorySource S(Bytes);
        const auto R = rar::ReadArchive(S);
        ASSERT_EQ(R.Status, ReadStatus::Ok);
        // Stops on a wrong count, since the lines below index the entries directly.
        ASSERT_EQ(R.Arc.Entries.size(), 3u);
        EXPECT_EQ(R.Arc.Entries[0].Name, "sys");
        EXPECT_TRUE(R.Arc.Entries[0].Directory);
        EXPECT_EQ(R.Arc.Entries[1].Name, "sys\\lpk.dll");
        EXPECT_EQ(R.Arc.Entries[1].UnpackedSize, 40000u);
        EXPECT_EQ(R.Arc.Entries[2].Name, "说明.txt");
        EXPECT_FALSE(R.Arc.Entries[1].Solid || R.Arc.Solid || R.Arc.Volume || R.Arc.Locked);
    }
}

TEST(RarReader, EveryTruncationInsideABlockIsReported)
{
    for (Format F : {Format::Rar4, Format::Rar5}) {
        const auto Bytes = SmallArchive(F);
        rar::MemorySource Whole(Bytes);
        const auto Full = rar::ReadArchive(Whole);
        // Collects the end of each block from the main header on. The end of the signature is left
        // out, as a file that holds nothing more must not read as Ok.
        std::vector<uint64_t> Boundaries;
        for (size_t I = Full.Arc.MainIndex; I < Full.Arc.Blocks.size(); ++I)
            Boundaries.push_back(Full.Arc.Blocks[I].End());
        // Tries each length short of the whole file. A cut between blocks is accepted, and the
        // absent end block is then the only sign that something may be gone.
        for (size_t Cut = 1; Cut < Bytes.size(); ++Cut) {
            rar::MemorySource S(Bytes.data(), Cut);
            const auto R = rar::ReadArchive(S);
            const bool AtBoundary = std::find(Boundaries.begin(), Boundaries.end(), Cut) != Boundaries.end();
            if (AtBoundary) {
                EXPECT_EQ(R.Status, ReadStatus::Ok) << Cut;
                EXPECT_EQ(R.Arc.EndIndex, SIZE_MAX) << Cut;
            } else {
                EXPECT_NE(R.Status, ReadStatus::Ok) << Cut;
            }
        }
    }
}

TEST(RarReader, AnyFlippedHeaderByteIsCaught)
{
    for (Format F : {Format::Rar4, Format::Rar5}) {
        const auto Bytes = SmallArchive(F);
        rar::MemorySource Whole(Bytes);
        const auto Full = rar::ReadArchive(Whole);
        for (const auto& B : Full.Arc.Blocks) {
            // The signature is left out, as this test is about the headers that follow it.
            if (B.Kind == rar::BlockKind::Marker) continue;
            // Stops at the end of the header and leaves the packed data alone, as the reader does
            // not read that while listing.
            for (uint64_t At = B.Offset; At < B.Offset + B.HeaderSize; ++At) {
                // Copied again for each position, so exactly one byte is wrong at a time.
                auto Damaged = Bytes;
                Damaged[At] ^= 0x01;
                rar::MemorySource S(Damaged);
                EXPECT_NE(rar::ReadArchive(S).Status, ReadStatus::Ok) << "byte " << At;
            }
        }
    }
}

TEST(RarReader, FindsTheSignatureAfterAnSfxStub)
{
    const auto Bytes = SmallArchive(Format::Rar5);
    std::vector<uint8_t> Sfx(5000, 'M');
    Sfx.insert(Sfx.end(), Bytes.begin(), Bytes.end());
    rar::MemorySource S(Sfx);
    const auto R = rar::ReadArchive(S);
    EXPECT_EQ(R.Status, ReadStatus::Ok);
    // The signature is found at 5000, directly behind the stub.
    EXPECT_EQ(R.Arc.SignatureOffset, 5000u);
    ASSERT_EQ(R.Arc.Entries.size(), 3u);
    // Deleting keeps the stub as it was.
    auto Drop = rar::BlocksToDropOnUpdate(R.Arc);
    // Adds the blocks of the second entry, sys\lpk.dll, to those that any update drops.
    rar::DropEntry(R.Arc, 1, Drop);
    rar::VectorSink Out;
    ASSERT_EQ(rar::WriteUpdated(S, R.Arc, Drop, {}, Out), rar::WriteStatus::Ok);
    EXPECT_TRUE(std::equal(Sfx.begin(), Sfx.begin() + 5000, Out.Bytes.begin()));
    rar::MemorySource Again(Out.Bytes);
    const auto After = rar::ReadArchive(Again);
    ASSERT_EQ(After.Status, ReadStatus::Ok);
    ASSERT_EQ(After.Arc.Entries.size(), 2u);
    // The third entry has moved up to index 1, so the right one was removed.
    EXPECT_EQ(After.Arc.Entries[1].Name, "说明.txt");
}

// Counts the reads that reach the file, as each costs a round trip under Wine.
class CountingSource : public rar::IByteSource {
public:
    explicit CountingSource(const std::vector<uint8_t>& Bytes) : Inner_(Bytes) {}
    // Asking for the size is not counted; only Read adds to the total.
    uint64_t Size() const override { return Inner_.Size(); }
    bool Read(uint64_t Offset, void* Buffer, size_t Count) override
    {
        // Counted before the read is tried, so a failing one counts too.
        ++Reads;
        return Inner_.Read(Offset, Buffer, Count);
    }
    size_t Reads = 0;

private:
    rar::MemorySource Inner_;
};

TEST(RarReader, ReadsHeadersAWindowAtATime)
{
    std::vector<rartest::Item> Tiny, Large;
    // Two bytes of data per entry put the next header almost directly after the last one, so a
    // window holds many of them.
    for (int I = 0; I < 3000; ++I) Tiny.push_back({"f" + std::to_string(I) + "/lpk.dll", 2});
    // Each entry's data is longer than a large window, so one read cannot reach the next header.
    for (int I = 0; I < 20; ++I) Large.push_back({"big" + std::to_string(I) + ".bin", 100000});
    for (Format F : {Format::Rar4, Format::Rar5}) {
        // Headers close together: one read per 64 KiB of archive.
        const auto Dense = rartest::StandInArchive(F, Tiny);
        CountingSource S(Dense);
        const auto R = rar::ReadArchive(S);
        ASSERT_EQ(R.Status, ReadStatus::Ok);
        EXPECT_EQ(R.Arc.Entries.size(), 3000u);
        // The 2 allows for a part window and one extra read. An archive of 200000 bytes, for
        // example, divides to 3 windows of 65536 and may take 5 reads.
        EXPECT_LE(S.Reads, Dense.size() / rar::ReadAhead::kLargeWindow + 2);
        // Headers far apart: one small read each, the data between them never read.
        const auto Sparse = rartest::StandInArchive(F, Large);
        CountingSource T(Sparse);
        ASSERT_EQ(rar::ReadArchive(T).Status, ReadStatus::Ok);
        // One read per entry and one more, so at most 21 for the 20 entries.
        EXPECT_LE(T.Reads, Large.size() + 1);
    }
}

// Compares the buffered reader with the plain bytes over 2000 reads. The sequence starts from a
// fixed number, so a failure repeats on each run.
TEST(RarReader, ReadAheadReturnsTheBytesOfTheSource)
{
    const auto Bytes = rartest::Pattern(300000, 5);
    rar::MemorySource Plain(Bytes);
    rar::ReadAhead Buffered(Plain);
    uint32_t X = 12345;
    for (int I = 0; I < 2000; ++I) {
        X = X * 1103515245u + 12345u;
        // Every third offset is a multiple of 64 within the first 64000 bytes, where windows are
        // often hit again; the others fall anywhere in the source.
        const uint64_t Offset = (I % 3 == 0) ? (X % 1000) * 64 : X % Bytes.size();  // runs and jumps
        // Most reads are shorter than 600 bytes and may be empty. Every fiftieth can reach 99999,
        // more than a large window holds, so reads that cannot be served from the buffer are
        // covered too.
        const size_t Count = (X >> 8) % (I % 50 == 0 ? 100000 : 600);
        std::vector<uint8_t> Got(Count);
        // A read that crosses the end must fail and not return fewer bytes: offset 299900 with a
        // count of 200 would end at 300100, past the 300000 there are.
        const bool Fits = Offset + Count <= Bytes.size();
        ASSERT_EQ(Buffered.Read(Offset, Got.data(), Count), Fits) << Offset << " " << Count;
        if (Fits) {
            ASSERT_TRUE(std::equal(Got.begin(), Got.end(), Bytes.begin() + static_cast<long>(Offset)));
        }
    }
}

TEST(RarReader, SortsOutWhatItCannotRead)
{
    // Archives of an older or newer format have their own statuses, apart from files that are no
    // archive at all. Empty input belongs with the latter.
    const struct {
        std::vector<uint8_t> Bytes;
        ReadStatus Expected;
    } Cases[] = {
        {{'R', 'E', '~', '^', 0, 0, 0, 0}, ReadStatus::OldFormat},
        {{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x02, 0x00}, ReadStatus::FutureFormat},
        {{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0}, ReadStatus::NotRar},
        {{}, ReadStatus::NotRar},
        // RAR 5 block claiming a 4-byte size vint: more than a header may be
        {{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0},
         ReadStatus::Corrupt},
    };
    for (const auto& C : Cases) {
        rar::MemorySource S(C.Bytes);
        EXPECT_EQ(rar::ReadArchive(S).Status, C.Expected);
    }
}

}  // namespace

namespace {

// Hand-built blocks for what the writer never makes: recovery records, quick open, AV, unknown
// block types, and a data CRC in the end block.
using Bytes = std::vector<uint8_t>;

using rartest::Rar4Block;
using rartest::Rar4File;
using rartest::Rar5Block;
using rartest::Rar5Entry;
using rartest::Vint;

// Removes entry 0, leaves the new archive in Out and returns what a second read of it finds.
// Offsets and indices in the result therefore belong to Out and not to In.
rar::ReadResult DeleteFirstEntry(const Bytes& In, Bytes& Out)
{
    rar::MemorySource S(In);
    const auto R = rar::ReadArchive(S);
    EXPECT_EQ(R.Status, ReadStatus::Ok) << R.Message;
    auto Drop = rar::BlocksToDropOnUpdate(R.Arc);
    rar::DropEntry(R.Arc, 0, Drop);
    rar::VectorSink Sink;
    EXPECT_EQ(rar::WriteUpdated(S, R.Arc, Drop, {}, Sink), rar::WriteStatus::Ok);
    Out = Sink.Bytes;
    rar::MemorySource Again(Out);
    return rar::ReadArchive(Again);
}

// Gives each block as its service name, or as its type in decimal if it has none. A QO or RR block
// that survived a deletion would show up by name in the comparison.
std::vector<std::string> BlockNames(const rar::Archive& A)
{
    std::vector<std::string> Out;
    for (const auto& B : A.Blocks) Out.push_back(B.ServiceName.empty() ? std::to_string(B.Type) : B.ServiceName);
    return Out;
}

TEST(RarDeleter, Rar5DropsQuickOpenRecoveryAndDroppableUnknowns)
{
    const Bytes Sig = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
    const Bytes A = Bytes(100, 'a'), B = Bytes(7, 'b');
    // The stream follows lpk.dll as its child, so deleting that entry must take it along.
    const Bytes FileA = Rar5Entry(2, "lpk.dll", A), Stream = Rar5Entry(3, "STM", Bytes(3, 's'), 0x20);
    const Bytes FileB = Rar5Entry(2, "keep.txt", B);
    // Two blocks of a type the library does not know. The first has flag 0x04 and is dropped when
    // the archive changes; the second lacks it and must stay.
    const Bytes Unknown = Rar5Block({9, 0x04}), Kept = Rar5Block({9, 0x00});
    const Bytes Qo = Rar5Entry(3, "QO", Bytes(20, 'q')), Rr = Rar5Entry(3, "RR", Bytes(30, 'r'));
    const Bytes End = {0x1D, 0x77, 0x56, 0x51, 0x03, 0x05, 0x04, 0x00};
    // Main header with the recovery flag and a locator whose offsets are 4-byte padded vints.
    auto Main = [&](uint64_t QoOffset, uint64_t RrOffset) {
        Bytes Extra, Record, Body;
        Vint(Record, 1);
        Vint(Record, 0x03);
        // The fixed width keeps the header the same length whatever the offsets are. That lets its
        // size be measured with zeros before the true offsets are known.
        Vint(Record, QoOffset, 4);
        Vint(Record, RrOffset, 4);
        Vint(Extra, Record.size());
        Extra.insert(Extra.end(), Record.begin(), Record.end());
        Vint(Body, 1);
        Vint(Body, 0x01);
        Vint(Body, Extra.size());
        Vint(Body, 0x08);
        Body.insert(Body.end(), Extra.begin(), Extra.end());
        return Rar5Block(Body);
    };
    const size_t MainSize = Main(0, 0).size();
    // Counted from the start of the main header, so the signature is not in the sum. The parts
    // must be the same, and in the same order, as those joined below.
    const size_t QoAt = MainSize + FileA.size() + Stream.size() + Unknown.size() + FileB.size() + Kept.size();
    // The recovery record comes directly after the quick open block, so its offset is larger by
    // that block's size.
    const Bytes MainBlock = Main(QoAt, QoAt + Qo.size());
    Bytes Arc = Sig;
    for (const Bytes* Part : {&MainBlock, &FileA, &Stream, &Unknown, &FileB, &Kept, &Qo, &Rr, &End})
        Arc.insert(Arc.end(), Part->begin(), Part->end());

    Bytes Out;
    const auto R = DeleteFirstEntry(Arc, Out);
    ASSERT_EQ(R.Status, ReadStatus::Ok) << R.Message;
    // In order: the signature, the main header, keep.txt, the unknown block that stays, and the
    // end block.
    EXPECT_EQ(BlockNames(R.Arc), (std::vector<std::string>{"0", "1", "2", "9", "5"}));
    ASSERT_EQ(R.Arc.Entries.size(), 1u);
    EXPECT_EQ(R.Arc.Entries[0].Name, "keep.txt");
    EXPECT_FALSE(R.Arc.Recovery);
    // The field must keep its four bytes, or the header would change length.
    ASSERT_EQ(R.Arc.LocatorQoLen, 4u);
    const size_t MainAt = static_cast<size_t>(R.Arc.Blocks[R.Arc.MainIndex].Offset);
    // Both offsets point to blocks that are gone, so they must read as zero. A zero stretched over
    // four bytes is three continuation bytes of 0x80 and a final 0x00. The positions are relative
    // to the main block, so its offset is added.
    EXPECT_EQ(Bytes(Out.begin() + MainAt + R.Arc.LocatorQoAt, Out.begin() + MainAt + R.Arc.LocatorQoAt + 4),
              (Bytes{0x80, 0x80, 0x80, 0x00}));
    EXPECT_EQ(Bytes(Out.begin() + MainAt + R.Arc.LocatorRrAt, Out.begin() + MainAt + R.Arc.LocatorRrAt + 4),
              (Bytes{0x80, 0x80, 0x80, 0x00}));
    // Kept blocks are the same bytes as before.
    EXPECT_NE(std::search(Out.begin(), Out.end(), FileB.begin(), FileB.end()), Out.end());
    // The type list shows that one unknown block survived, and this shows that it is the right
    // one.
    EXPECT_NE(std::search(Out.begin(), Out.end(), Kept.begin(), Kept.end()), Out.end());
}

TEST(RarDeleter, Rar4DropsRecoveryAuthenticityAndDroppableUnknowns)
{
    const Bytes Marker = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    const Bytes Main = Rar4Block(0x73, 0x0040 | 0x0020, {1, 2, 3, 4, 5, 6});  // recovery + AV, AV position
    const Bytes FileA = Rar4File(0x74, "lpk.dll", Bytes(100, 'a'));
    // Flag 0x0010 ties the service block to the file before it, so it goes when lpk.dll goes.
    const Bytes Stream = Rar4File(0x7A, "STM", Bytes(4, 's'), 0x0010);  // child of lpk.dll
    const Bytes FileB = Rar4File(0x74, "keep.txt", Bytes(9, 'b'));
    const Bytes Av = Rar4File(0x7A, "AV", Bytes(5, 'v'));
    const Bytes Rr = Rar4File(0x7A, "RR", Bytes(50, 'r'));
    // Recovery and signature data can also be blocks with a type of their own, not named service
    // blocks, and those have to go as well.
    const Bytes OldRr = Rar4Block(0x78, 0, {0, 0, 0, 0}, Bytes(8, 'o'));
    const Bytes Sign = Rar4Block(0x79, 0, {1, 2});
    // Flag 0x4000 marks an unknown block that may be dropped when the archive changes; the same
    // type without it has to be kept.
    const Bytes Unknown = Rar4Block(0x7C, 0x4000, {7}), Kept = Rar4Block(0x7C, 0, {8});
    const Bytes End = Rar4Block(0x7B, 0x0002, {0xDE, 0xAD, 0xBE, 0xEF});  // data CRC of the old bytes
    Bytes Arc = Marker;
    for (const Bytes* Part : {&Main, &FileA, &Stream, &FileB, &Av, &Rr, &OldRr, &Sign, &Unknown, &Kept, &End})
        Arc.insert(Arc.end(), Part->begin(), Part->end());

    Bytes Out;
    const auto R = DeleteFirstEntry(Arc, Out);
    ASSERT_EQ(R.Status, ReadStatus::Ok) << R.Message;
    // Decimal types: 114 is the marker 0x72, 115 the main header 0x73, 116 the file 0x74, 124 the
    // kept 0x7C and 123 the end block 0x7B.
    EXPECT_EQ(BlockNames(R.Arc), (std::vector<std::string>{"114", "115", "116", "124", "123"}));
    ASSERT_EQ(R.Arc.Entries.size(), 1u);
    EXPECT_EQ(R.Arc.Entries[0].Name, "keep.txt");
    EXPECT_FALSE(R.Arc.Recovery || R.Arc.AuthenticityVerification);
    const size_t MainAt = static_cast<size_t>(R.Arc.Blocks[R.Arc.MainIndex].Offset);
    // The six bytes after the seven common header bytes were 1 to 6 and must now all be zero, with
    // the header's length unchanged.
    EXPECT_EQ(Bytes(Out.begin() + MainAt + 7, Out.begin() + MainAt + 13), Bytes(6, 0));  // AV position cleared
    // The block had 7 + 4 = 11 bytes with the checksum. That covered the old contents, so the
    // field is taken out.
    EXPECT_EQ(R.Arc.Blocks.back().HeaderSize, 7u);  // end block without the stale data CRC
    EXPECT_NE(std::search(Out.begin(), Out.end(), FileB.begin(), FileB.end()), Out.end());
}

}  // namespace
