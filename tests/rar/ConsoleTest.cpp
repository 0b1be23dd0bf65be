// The commands over an in-memory platform: exact exit codes, and that a failure at any step of
// writing leaves the archive as it was and no temporary file behind.
#include <gtest/gtest.h>

#include <map>

#include "tools/rar/Archive.h"
#include "tools/rar/Console.h"
#include "tools/rar/Update.h"

namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;

// Stands in for the real platform, with a map from path to bytes as its disk. Folders are not
// stored: one exists as long as some path begins with its name and a slash. A test sets the
// failure flags, passes arguments to Run and then compares Disk, Stdout and Stderr. The flags stay
// set until a test clears them.
class FakePlatform : public rar::IPlatform {
public:
    Files Disk;
    std::string Stdout, Stderr;
    // FailTempCreate makes both kinds of temporary file come back null. The three commit flags act
    // in Temp::Commit, and RefuseRemove acts in Archive::Remove.
    bool FailTempCreate = false, FailWriteAfter = false, FailCommit = false, RefuseCommit = false, RefuseRemove = false,
         ChangedCommit = false;
    // Bytes that may still be written while FailWriteAfter is set; without that flag it is not
    // looked at.
    size_t WriteBudget = 0;
    // What OpenArchive reports. Any value but Opened also makes it return null, even if the path
    // is on Disk.
    rar::OpenStatus OpenStatus = rar::OpenStatus::Opened;

    std::vector<std::string> Committed;  // each file put in place, in order

    // A temporary file that is visible on Disk from its construction until it is committed or
    // destroyed. One that a command leaks or forgets to give up therefore shows as an extra key
    // when a test compares Disk.
    class Temp : public rar::ITempFile {
    public:
        Temp(FakePlatform& P, std::string Name, std::string Target, bool NoReplace = false)
            : P_(P), Name_(std::move(Name)), Target_(std::move(Target)), NoReplace_(NoReplace)
        {
            // Indexing the map creates an empty entry, so the file exists even if nothing is ever
            // written to it.
            P_.Disk[Name_];
        }
        ~Temp() override
        {
            // Without a successful Commit the file goes away with its object, which is how an
            // abandoned write cleans up.
            if (!Done_) P_.Disk.erase(Name_);
        }
        bool Write(const void* Data, size_t Count) override
        {
            if (P_.FailWriteAfter) {
                // A write over the budget is refused whole and stores nothing. With a budget of
                // 30, a write of 20 leaves 10, and a following write of 11 fails while the file
                // keeps its 20 bytes.
                if (Count > P_.WriteBudget) return false;
                P_.WriteBudget -= Count;
            }
            auto& F = P_.Disk[Name_];
            F.insert(F.end(), static_cast<const uint8_t*>(Data), static_cast<const uint8_t*>(Data) + Count);
            return true;
        }
        rar::PlaceResult Commit() override
        {
            // The checks run in turn and a later one overwrites an earlier result, so with several
            // flags set the last that applies decides. Any result but Ok returns before Disk is
            // touched, and the destructor then erases the temporary file.
            rar::PlaceResult R;
            if (P_.FailCommit) R.Status = rar::PlaceStatus::Failed;
            if (P_.RefuseCommit) R = {rar::PlaceStatus::NotSameFile, "the owner cannot be given"};
            if (P_.ChangedCommit) R = {rar::PlaceStatus::Changed, "another program changed it while it was read"};
            // The name is looked up at commit and not at creation, so a target that appears while
            // the file is being written is noticed too.
            if (NoReplace_ && P_.Disk.count(Target_))
                R = {rar::PlaceStatus::Changed, "another archive took its name meanwhile"};
            if (R.Status != rar::PlaceStatus::Ok) return R;
            P_.Committed.push_back(Target_);
            // Replaces the target or creates it. Inserting a key into a std::map leaves references
            // to other elements valid, so the copy works when the target is new.
            P_.Disk[Target_] = P_.Disk[Name_];
            P_.Disk.erase(Name_);
            // Stops the destructor from erasing the name again.
            Done_ = true;
            return R;
        }

    private:
        FakePlatform& P_;
        std::string Name_, Target_;
        const bool NoReplace_;
        bool Done_ = false;
    };

    // A copy of the bytes, so that a commit cannot change what is being read.
    class Archive : public rar::IArchiveFile {
    public:
        // Source_ is built from the member Bytes_, since the parameter Bytes has been moved from
        // by then. Members are initialised in the order of their declaration, so Bytes_ must stay
        // declared before Source_.
        Archive(FakePlatform& P, std::string Path, std::vector<uint8_t> Bytes)
            : P_(P), Path_(std::move(Path)), Bytes_(std::move(Bytes)), Source_(Bytes_)
        {}
        uint64_t Size() const override { return Source_.Size(); }
        bool Read(uint64_t Offset, void* Buffer, size_t Count) override { return Source_.Read(Offset, Buffer, Count); }
        // Goes through CreateTempBeside, so FailTempCreate covers this path as well. Result is set
        // only on failure; on success it keeps what the caller put there.
        std::unique_ptr<rar::ITempFile> CreateReplacement(rar::PlaceResult& Result) override
        {
            auto Made = P_.CreateTempBeside(Path_);
            if (!Made) Result.Status = rar::PlaceStatus::Failed;
            return Made;
        }
        rar::PlaceResult Remove() override
        {
            if (P_.RefuseRemove) return {rar::PlaceStatus::NotSameFile, "it has 2 hard links"};
            // Erasing by key returns the number of elements removed, so a path that is already
            // gone gives Failed.
            return {P_.Disk.erase(Path_) == 1 ? rar::PlaceStatus::Ok : rar::PlaceStatus::Failed, ""};
        }

    private:
        FakePlatform& P_;
        std::string Path_;
        std::vector<uint8_t> Bytes_;
        rar::MemorySource Source_;
    };

    std::unique_ptr<rar::IByteSource> OpenRead(const std::string& Path) override
    {
        const auto It = Disk.find(Path);
        if (It == Disk.end()) return nullptr;
        return std::unique_ptr<rar::IByteSource>(new rar::MemorySource(It->second));
    }
    // A missing path returns null while Status keeps the configured value, which is Opened by
    // default, so the pointer has to be checked as well as the status.
    std::unique_ptr<rar::IArchiveFile> OpenArchive(const std::string& Path, bool, rar::OpenStatus& Status) override
    {
        Status = OpenStatus;
        const auto It = Disk.find(Path);
        if (It == Disk.end() || Status != rar::OpenStatus::Opened) return nullptr;
        return std::unique_ptr<rar::IArchiveFile>(new Archive(*this, Path, It->second));
    }
    // An exact key is a file and is tried first. Otherwise the slash is compared along with the
    // path, so "in" is a folder because of "in/lpk.dll" but would not be one because of "inner/x".
    // Time is 0 whatever the path.
    rar::PathKind Stat(const std::string& Path, uint32_t& Time) override
    {
        Time = 0;
        if (Disk.count(Path)) return rar::PathKind::File;
        for (const auto& F : Disk)
            if (F.first.compare(0, Path.size() + 1, Path + "/") == 0) return rar::PathKind::Directory;
        return rar::PathKind::Missing;
    }
    // Takes the first path part below the folder from each matching key. A subfolder holding two
    // files is met twice, as "in/sub/a" and "in/sub/b", but "sub" is added once. Names come in the
    // map's sorted order, which the listing tests rely on.
    bool ListFolder(const std::string& Path, std::vector<std::string>& Names) override
    {
        for (const auto& F : Disk)
            if (F.first.compare(0, Path.size() + 1, Path + "/") == 0) {
                const std::string Rest = F.first.substr(Path.size() + 1);
                const std::string Child = Rest.substr(0, Rest.find('/'));
                if (std::find(Names.begin(), Names.end(), Child) == Names.end()) Names.push_back(Child);
            }
        return true;
    }
    // The temporary name is fixed, the target plus ".tmp", so two open temporary files for one
    // target would share an entry on Disk.
    std::unique_ptr<rar::ITempFile> CreateTempBeside(const std::string& Target) override
    {
        if (FailTempCreate) return nullptr;
        return std::unique_ptr<rar::ITempFile>(new Temp(*this, Target + ".tmp", Target));
    }
    std::unique_ptr<rar::ITempFile> CreateQuarantine(const std::string& Target) override
    {
        if (FailTempCreate) return nullptr;
        // The last argument makes Commit refuse a name that is already taken, where a replacement
        // would overwrite it.
        return std::unique_ptr<rar::ITempFile>(new Temp(*this, Target + ".tmp", Target, true));
    }
    // Does nothing, so a temporary file left behind stays on Disk for the comparisons to find.
    void RemoveLeftovers(const std::string&) override {}
    void Out(const std::string& Text) override { Stdout += Text; }
    void Err(const std::string& Text) override { Stderr += Text; }
    std::string DecodeLegacy(const std::string& Bytes) override { return Bytes; }
    std::string EncodeLegacy(const std::string& Utf8) override { return rar::DefaultLegacyEncode(Utf8); }
    // An argument that begins with '/' is thus a name and not a switch.
    bool SlashSwitches() const override { return false; }

    // Clears the output first, so a test sees only what its latest command printed. Disk,
    // Committed and the flags carry over from one run to the next.
    int Run(const std::vector<std::string>& Args)
    {
        Stdout.clear();
        Stderr.clear();
        return rar::RunConsole(Args, *this);
    }
};

std::vector<uint8_t> Blob(size_t Size, char Fill) { return std::vector<uint8_t>(Size, static_cast<uint8_t>(Fill)); }

// Runs each test once per archive format; the parameter is the switch that selects the format when
// SetUp creates t.rar.
class RarConsole : public ::testing::TestWithParam<const char*> {
protected:
    // Builds the archive with the a command itself, so a fault in adding fails here and the test
    // body is not run. Adding "in" stores an entry for the folder besides its two files. The sizes
    // matter: the size window test is written around 40000.
    void SetUp() override
    {
        P.Disk["in/lpk.dll"] = Blob(40000, 'l');
        P.Disk["in/keep.txt"] = Blob(12, 'k');
        ASSERT_EQ(P.Run({"a", GetParam(), "t.rar", "in"}), rar::kSuccess) << P.Stderr;
        Original = P.Disk["t.rar"];
    }
    FakePlatform P;
    std::vector<uint8_t> Original;
};

TEST_P(RarConsole, ListsEntriesWithBackslashesAndCrLf)
{
    ASSERT_EQ(P.Run({"vb", "t.rar"}), rar::kSuccess);
    // The folder comes before its contents, and keep.txt before lpk.dll because ListFolder returns
    // sorted names.
    EXPECT_EQ(P.Stdout, "in\r\nin\\keep.txt\r\nin\\lpk.dll\r\n");
    EXPECT_EQ(P.Stderr, "");
}

TEST_P(RarConsole, DeletesInsideTheWindowOnly)
{
    // Both limits are exclusive. The entry has 40000 bytes, so neither "more than 40000" nor "less
    // than 40000" takes it, while 39999 and 40001 together do.
    EXPECT_EQ(P.Run({"d", "-sm40000", "--", "t.rar", "in\\lpk.dll"}), rar::kNoFiles);
    EXPECT_EQ(P.Run({"d", "-sl40000", "--", "t.rar", "in\\lpk.dll"}), rar::kNoFiles);
    EXPECT_EQ(P.Disk["t.rar"], Original);
    EXPECT_EQ(P.Run({"d", "-sm39999", "-sl40001", "--", "t.rar", "in\\lpk.dll"}), rar::kSuccess);
    ASSERT_EQ(P.Run({"vb", "t.rar"}), rar::kSuccess);
    EXPECT_EQ(P.Stdout, "in\r\nin\\keep.txt\r\n");
}

TEST_P(RarConsole, EveryWriteFailureLeavesTheArchiveAlone)
{
    // Arrange is a plain function pointer, so the lambdas in the table must capture nothing; the
    // budget reaches them as an argument.
    struct Failure {
        const char* What;
        void (*Arrange)(FakePlatform&, size_t);
        int Expected;
    };
    const Failure Failures[] = {
        {"create", [](FakePlatform& F, size_t) { F.FailTempCreate = true; }, rar::kCreateError},
        {"commit", [](FakePlatform& F, size_t) { F.FailCommit = true; }, rar::kWriteError},
        {"refused", [](FakePlatform& F, size_t) { F.RefuseCommit = true; }, rar::kNotSameFile},
        {"changed meanwhile", [](FakePlatform& F, size_t) { F.ChangedCommit = true; }, rar::kChanged},
        {"held by another writer", [](FakePlatform& F, size_t) { F.OpenStatus = rar::OpenStatus::Busy; }, rar::kBusy},
        {"kept changing while opened", [](FakePlatform& F, size_t) { F.OpenStatus = rar::OpenStatus::Changed; },
         rar::kChanged},
        {"write",
         [](FakePlatform& F, size_t Budget) {
             F.FailWriteAfter = true;
             F.WriteBudget = Budget;
         },
         rar::kWriteError},
    };
    for (const auto& F : Failures) {
        // Only the "write" case uses the budget; the others just run four times. Each value has to
        // be smaller than the archive left after the deletion, or the write would fit and the
        // command would succeed.
        for (size_t Budget : {size_t(0), size_t(7), size_t(30), Original.size() / 2}) {
            // A new platform for each round keeps the flags of one case out of the next, and
            // P.Disk stays as the state to compare with.
            FakePlatform Q;
            Q.Disk = P.Disk;
            F.Arrange(Q, Budget);
            EXPECT_EQ(Q.Run({"d", "--", "t.rar", "in\\keep.txt"}), F.Expected) << F.What << " " << Budget;
            EXPECT_EQ(Q.Disk, P.Disk) << F.What << " " << Budget;  // same files, same bytes, no temp
            // Nothing was removed, so nothing says so.
            EXPECT_EQ(Q.Stdout.find("Deleting"), std::string::npos) << F.What << " " << Budget;
        }
    }
}

TEST_P(RarConsole, SaysDeletingOncePerEntryRemoved)
{
    // The second name differs from the first only in case and finds the same entry, which is
    // reported once. A name that matches nothing does not spoil the exit code as long as another
    // one matched.
    EXPECT_EQ(P.Run({"d", "--", "t.rar", "in\\lpk.dll", "IN\\LPK.DLL", "missing"}), rar::kSuccess);
    EXPECT_EQ(P.Stdout, "Deleting from t.rar\r\nDeleting in\\lpk.dll\r\n");
}

// An entry's blocks (header, data, service blocks) as an archive holds them, and its format.
std::vector<uint8_t> EntryBlocks(const std::vector<uint8_t>& Bytes, const std::string& Name,
                                 rar::Format* Kind = nullptr)
{
    rar::MemorySource Source(Bytes);
    const rar::ReadResult Read = rar::ReadArchive(Source);
    // Set before the search, so the caller learns the format even if no entry has the name.
    if (Kind) *Kind = Read.Arc.Kind;
    for (const rar::Entry& E : Read.Arc.Entries) {
        if (E.Name != Name) continue;
        // Children holds indices into the same block list, so the entry's own block followed by
        // its children gives the bytes in archive order.
        std::vector<size_t> Blocks{E.BlockIndex};
        Blocks.insert(Blocks.end(), E.Children.begin(), E.Children.end());
        std::vector<uint8_t> Out;
        for (size_t I : Blocks) {
            const rar::Block& B = Read.Arc.Blocks[I];
            Out.insert(Out.end(), Bytes.begin() + static_cast<long>(B.Offset),
                       Bytes.begin() + static_cast<long>(B.End()));
        }
        return Out;
    }
    // No such entry gives an empty result, and two empty results compare equal; a caller that
    // compares should first check that one of them has bytes.
    return {};
}

// -qa keeps what d removes in a new archive of the archive's format, in place before the
// archive is replaced; one it cannot make, or whose name is taken, leaves the archive alone.
TEST_P(RarConsole, QuarantineKeepsWhatItRemovesFirst)
{
    // SetUp has already put t.rar in place, and that would otherwise stand first in the list.
    P.Committed.clear();
    ASSERT_EQ(P.Run({"d", "-qaq/1.rar", "--", "t.rar", "in\\lpk.dll"}), rar::kSuccess) << P.Stderr;
    EXPECT_EQ(P.Committed, (std::vector<std::string>{"q/1.rar", "t.rar"}));
    rar::Format Was = rar::Format::Rar14, Kept = rar::Format::Rar14;
    EXPECT_FALSE(EntryBlocks(Original, "in\\lpk.dll", &Was).empty());
    // The blocks are carried over byte for byte, not packed again or given new headers.
    EXPECT_EQ(EntryBlocks(P.Disk["q/1.rar"], "in\\lpk.dll", &Kept), EntryBlocks(Original, "in\\lpk.dll"));
    EXPECT_EQ(Kept, Was);
    ASSERT_EQ(P.Run({"vb", "q/1.rar"}), rar::kSuccess);
    EXPECT_EQ(P.Stdout, "in\\lpk.dll\r\n");
    ASSERT_EQ(P.Run({"vb", "t.rar"}), rar::kSuccess);
    EXPECT_EQ(P.Stdout, "in\r\nin\\keep.txt\r\n");

    const Files Before = P.Disk;
    EXPECT_EQ(P.Run({"d", "-qaq/2.rar", "--", "t.rar", "missing"}), rar::kNoFiles);
    EXPECT_EQ(P.Disk, Before);  // nothing removed, nothing kept
    // The name is taken before the run, so committing the quarantine reports Changed. The command
    // turns that into kCreateError and not kChanged, because the archive itself did not change.
    P.Disk["q/3.rar"] = Blob(3, 'z');
    const Files Taken = P.Disk;
    EXPECT_EQ(P.Run({"d", "-qaq/3.rar", "--", "t.rar", "in\\keep.txt"}), rar::kCreateError);
    EXPECT_EQ(P.Disk, Taken);
    EXPECT_EQ(P.Stdout.find("Deleting"), std::string::npos);
    P.FailTempCreate = true;
    EXPECT_EQ(P.Run({"d", "-qaq/4.rar", "--", "t.rar", "in\\keep.txt"}), rar::kCreateError);
    EXPECT_EQ(P.Disk, Taken);
    // The switch is refused with vb, which removes nothing.
    EXPECT_EQ(P.Run({"vb", "-qaq/5.rar", "t.rar"}), rar::kBadCommandLine);
}

TEST_P(RarConsole, RemovesTheArchiveWhenNothingIsLeft)
{
    // Naming the folder covers the two files below it as well, so no entry remains and the archive
    // file itself goes.
    EXPECT_EQ(P.Run({"d", "t.rar", "in"}), rar::kSuccess);
    EXPECT_EQ(P.Disk.count("t.rar"), 0u);
}

TEST_P(RarConsole, ARefusalSaysWhyOnOneLine)
{
    // One entry is removed and others stay, so the archive has to be replaced and the refusal
    // comes from Commit.
    P.RefuseCommit = true;
    EXPECT_EQ(P.Run({"d", "--", "t.rar", "in\\lpk.dll"}), rar::kNotSameFile);
    EXPECT_EQ(P.Stderr, "Not changing t.rar: the owner cannot be given\r\n");
    // Removing everything goes through Remove instead, so RefuseCommit, still set, plays no part
    // and the message says deleting in place of changing.
    P.RefuseRemove = true;
    EXPECT_EQ(P.Run({"d", "t.rar", "in"}), rar::kNotSameFile);
    EXPECT_EQ(P.Stderr, "Not deleting t.rar: it has 2 hard links\r\n");
    EXPECT_EQ(P.Disk["t.rar"], Original);
}

TEST_P(RarConsole, KeepsAnArchiveThatStillHoldsAFolder)
{
    // The mask takes what is below the folder but not the entry "in" itself, so there is still
    // something to keep.
    EXPECT_EQ(P.Run({"d", "t.rar", "in\\*"}), rar::kSuccess);
    ASSERT_EQ(P.Run({"vb", "t.rar"}), rar::kSuccess);
    EXPECT_EQ(P.Stdout, "in\r\n");
}

TEST_P(RarConsole, ListFilesUnlessTurnedOff)
{
    // Two lines: one that begins with two slashes and removes nothing, and one that names an
    // entry.
    P.Disk["names.lst"] = {'/', '/', ' ', 'c', '\r', '\n', 'i', 'n',  '\\', 'k',
                           'e', 'e', 'p', '.', 't',  'x',  't', '\r', '\n'};
    EXPECT_EQ(P.Run({"d", "-@", "t.rar", "@names.lst"}), rar::kNoFiles);  // a plain name now
    EXPECT_EQ(P.Run({"d", "t.rar", "@names.lst"}), rar::kSuccess);
    ASSERT_EQ(P.Run({"vb", "t.rar"}), rar::kSuccess);
    EXPECT_EQ(P.Stdout, "in\r\nin\\lpk.dll\r\n");
    // An explicit plus turns list files on, and a list that cannot be opened fails the command
    // before the archive is changed.
    EXPECT_EQ(P.Run({"d", "-@+", "t.rar", "@missing.lst"}), rar::kOpenError);
}

TEST_P(RarConsole, AddingAgainReplacesTheEntry)
{
    P.Disk["in/keep.txt"] = Blob(3, 'n');
    ASSERT_EQ(P.Run({"a", "t.rar", "in/keep.txt", "in/keep.txt"}), rar::kSuccess);  // once, though named twice
    ASSERT_EQ(P.Run({"vb", "t.rar"}), rar::kSuccess);
    // The new entry goes to the end: the old keep.txt is dropped and the replacement is appended,
    // not written into its place.
    EXPECT_EQ(P.Stdout, "in\r\nin\\lpk.dll\r\nin\\keep.txt\r\n");
}

TEST_P(RarConsole, CommandLineAndOpenErrors)
{
    EXPECT_EQ(P.Run({"d", "t.rar", "-xin\\lpk.dll"}), rar::kBadCommandLine);
    EXPECT_EQ(P.Run({"d", "t.rar"}), rar::kBadCommandLine);
    EXPECT_EQ(P.Run({"t", "t.rar"}), rar::kBadCommandLine);
    EXPECT_EQ(P.Run({"vb", "missing.rar"}), rar::kOpenError);
    EXPECT_EQ(P.Run({"d", "missing.rar", "x"}), rar::kOpenError);
    // A source that does not exist must not leave an empty archive behind, as the next line
    // checks.
    EXPECT_EQ(P.Run({"a", "u.rar", "missing"}), rar::kOpenError);
    EXPECT_EQ(P.Disk.count("u.rar"), 0u);
    P.Disk["text.rar"] = Blob(100, 't');
    EXPECT_EQ(P.Run({"vb", "text.rar"}), rar::kBadArchive);
    EXPECT_EQ(P.Stdout, "");
    EXPECT_EQ(P.Disk["t.rar"], Original);
}

TEST_P(RarConsole, FormatsItCannotChangeAreRefusedUntouched)
{
    // Each case must give the same exit code for d and for vb. The last one has to end inside a
    // block in both formats, because a cut exactly between blocks reads as an archive with no end
    // block.
    const struct {
        std::vector<uint8_t> Bytes;
        int Exit;
    } Cases[] = {
        {{'R', 'E', '~', '^', 7, 0, 0, 0, 0, 0}, rar::kFatal},                     // RAR 1.4
        {{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x03, 0x00, 1, 2, 3}, rar::kFatal},  // a later format
        {{'M', 'Z', 0x90, 0, 3, 0, 0, 0}, rar::kBadArchive},
        {std::vector<uint8_t>(Original.begin(), Original.begin() + 25), rar::kCrcError},  // cut short
    };
    for (const auto& C : Cases) {
        P.Disk["x.rar"] = C.Bytes;
        EXPECT_EQ(P.Run({"d", "x.rar", "*"}), C.Exit);
        EXPECT_EQ(P.Run({"vb", "x.rar"}), C.Exit);
        EXPECT_EQ(P.Disk["x.rar"], C.Bytes);
        EXPECT_EQ(P.Disk.size(), 4u);  // the two inputs, t.rar, x.rar: no temporary file
    }
}

// Each value is passed to the a command in SetUp, so a format added here runs through all the
// tests above.
INSTANTIATE_TEST_SUITE_P(Formats, RarConsole, ::testing::Values("-ma4", "-ma5"));

}  // namespace
