// Rewriting an archive that someone else owns, in a folder others can write, as root does from
// cron: the result is the same file to everyone but for its entries, or nothing changes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "tests/rar/Support.h"

namespace fs = std::filesystem;
using namespace rartest;

namespace {

// Plants small archives, runs the archiver on them and compares what is on disk before and after.
// A test takes a Look at the archive once its owner, attributes and mode are set, runs a delete or
// an add, then takes a second Look, which must equal the first whether the run succeeded or was
// refused. The RarOwnership tests need root and two accounts that the suite sets up once and
// shares through static members; without them they are skipped. The tests after them use plain
// temporary folders and run as whoever started the program.
const char* const kWindow[] = {"d", "-sm30000", "-sl48000", "-@", "--"};

// Builds the command as kWindow, then the archive, then the entry name. The "--" that ends kWindow
// stops switch parsing, so neither name can be taken for a switch. A timeout equal to the default
// counts as not set and becomes 60 seconds; any other value is kept.
RunResult Delete(const std::string& Archive, const std::string& Name, RunOptions Options = {})
{
    std::vector<std::string> Args(std::begin(kWindow), std::end(kWindow));
    Args.push_back(Archive);
    Args.push_back(Name);
    // Nothing the archiver does may wait: a hang is a failure, not a stuck test run.
    if (Options.TimeoutSeconds == RunOptions{}.TimeoutSeconds) Options.TimeoutSeconds = 60;
    return Rar(Args, Options);
}

std::vector<std::string> Listed(const std::string& Archive)
{
    // A failed listing is recorded here but does not stop the test; the caller's comparison then
    // reports what came out.
    const RunResult R = Rar({"vb", Archive});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    return Lines(R.Out);
}

Bytes Planted(bool WithOther = true)
{
    // 40000 lies between the 30000 and 48000 of kWindow's size switches, so lpk.dll qualifies for
    // deletion. The 100 of readme.txt lies below them. Without the second item a delete would
    // leave the archive empty.
    std::vector<Item> Items{{"lpk.dll", 40000}};
    if (WithOther) Items.push_back({"readme.txt", 100});
    return StandInArchive(rar::Format::Rar5, Items);
}

using Attributes = std::map<std::string, std::string>;

// Uses the l-variants of the calls, so a symlink is asked about itself and not its target. A file
// that cannot be listed gives an empty map, the same as a file with no attributes. Linux shows
// trusted.* names only to a privileged process, so the test process itself must be root to compare
// them.
Attributes AttributesOf(const std::string& Path)
{
    Attributes Out;
    // 65536 bytes is the Linux limit for a name list and also for one value, so neither buffer can
    // be too small.
    std::string Names(65536, '\0');
    const ssize_t Size = ::llistxattr(Path.c_str(), &Names[0], Names.size());
    if (Size < 0) return Out;
    Names.resize(static_cast<size_t>(Size));
    // The kernel returns names back to back, each closed by a NUL. For "a", "bc" the list is 5
    // bytes long and At goes 0, 2, 5, where the loop ends.
    for (size_t At = 0; At < Names.size();) {
        const std::string Name = Names.c_str() + At;
        At += Name.size() + 1;
        std::string Value(65536, '\0');
        const ssize_t N = ::lgetxattr(Path.c_str(), Name.c_str(), &Value[0], Value.size());
        if (N >= 0) Out[Name] = Value.substr(0, static_cast<size_t>(N));
    }
    return Out;
}

// All that anyone but a reader of its entries sees of a file.
struct Look {
    // Type holds the S_IFMT bits and Mode the low twelve, kept apart so that setuid and setgid are
    // compared along with the permissions.
    mode_t Type = 0, Mode = 0;
    uid_t Uid = 0;
    gid_t Gid = 0;
    nlink_t Links = 0;
    Attributes Attrs;
    // Size, times, inode number and contents are left out, because a rewrite may change them;
    // tests that expect no change compare the bytes separately.
    bool operator==(const Look& O) const
    {
        return Type == O.Type && Mode == O.Mode && Uid == O.Uid && Gid == O.Gid && Links == O.Links && Attrs == O.Attrs;
    }
};

// Lets a failed EXPECT_EQ print both sides readably. Attribute values can be binary, so just their
// sizes are shown; two Looks that print alike may still differ in a value.
std::ostream& operator<<(std::ostream& Os, const Look& L)
{
    Os << "type " << std::oct << L.Type << " mode " << L.Mode << std::dec << " owner " << L.Uid << ":" << L.Gid
       << " links " << L.Links << " attributes";
    for (const auto& A : L.Attrs) Os << " " << A.first << "(" << A.second.size() << ")";
    return Os;
}

// A path that does not exist gives a default Look, so two Looks at a missing file are equal.
Look LookAt(const std::string& Path)
{
    struct stat St;
    Look L;
    if (::lstat(Path.c_str(), &St) != 0) return L;
    L.Type = St.st_mode & S_IFMT;
    L.Mode = St.st_mode & 07777;
    L.Uid = St.st_uid;
    L.Gid = St.st_gid;
    L.Links = St.st_nlink;
    L.Attrs = AttributesOf(Path);
    return L;
}

// Appends the low N bytes of X, lowest first, whatever the machine's byte order: 0x0102 with N = 2
// appends 02 then 01.
void Le(std::string& S, uint32_t X, int N)
{
    for (int I = 0; I < N; ++I) S += static_cast<char>((X >> (8 * I)) & 0xFF);
}

// An ACL in the kernel's xattr form: version 2, then (tag, permissions, id) sorted by tag.
std::string Acl(const std::vector<std::pair<uint16_t, std::pair<uint16_t, uint32_t>>>& Entries)
{
    std::string S;
    Le(S, 2, 4);
    for (const auto& E : Entries) {
        Le(S, E.first, 2);
        Le(S, E.second.first, 2);
        Le(S, E.second.second, 4);
    }
    return S;
}
// The values rise in the order in which the entries must appear; the kernel rejects an ACL whose
// tags are out of order.
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
// Fills the id field of entries that name no particular user or group.
constexpr uint32_t kNoId = 0xFFFFFFFFu;

// The mask caps what a named user gets, so it must carry Perm too, and an ACL with a named user is
// invalid without one. The result is 4 + 5 * 8 = 44 bytes.
std::string AclGranting(uid_t Uid, uint16_t Perm)
{
    return Acl({{kUserObj, {7, kNoId}},
                {kUser, {Perm, Uid}},
                {kGroupObj, {0, kNoId}},
                {kMask, {Perm, kNoId}},
                {kOther, {0, kNoId}}});
}

// Takes the length from the string, so values with NUL bytes are stored whole. Flags of 0 create
// the attribute or replace it. On failure errno is left for the caller to print.
bool SetAttribute(const std::string& Path, const std::string& Name, const std::string& Value)
{
    return ::lsetxattr(Path.c_str(), Name.c_str(), Value.data(), Value.size(), 0) == 0;
}

// Uid 0 means the account could not be found or made, which SetUp checks. Made is set just when
// this run created the account, so teardown leaves accounts that existed before.
struct Account {
    std::string Name;
    uid_t Uid = 0;
    gid_t Gid = 0;
    bool Made = false;
};

// Real users: whose archive it is, and someone else who can write the folder.
class RarOwnership : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without root the static members stay zero, and SetUp skips the tests.
        if (::geteuid() != 0) return;
        Group_ = MakeGroup("qrargroup", GroupMade_);
        Owner_ = MakeUser("qrarowner");
        Other_ = MakeUser("qrarother");
    }
    static void TearDownTestSuite()
    {
        for (Account* A : {&Owner_, &Other_})
            if (A->Made) rartest::Run({"userdel", A->Name});
        if (GroupMade_) rartest::Run({"groupdel", "qrargroup"});
    }
    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to other users";
        if (!Owner_.Uid || !Other_.Uid || !Group_) GTEST_SKIP() << "cannot create the test users";
        // Others must reach the test's folders.
        ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
    }

    static gid_t MakeGroup(const std::string& Name, bool& Made)
    {
        // Made is touched only if the group was absent, so a group that was there before is not
        // removed at the end.
        if (!::getgrnam(Name.c_str())) Made = rartest::Run({"groupadd", Name}).Exit == 0;
        const group* G = ::getgrnam(Name.c_str());
        return G ? G->gr_gid : 0;
    }
    static Account MakeUser(const std::string& Name)
    {
        Account A;
        A.Name = Name;
        if (!::getpwnam(Name.c_str()))
            A.Made =
                rartest::Run({"useradd", "-M", "-N", "-d", "/nonexistent", "-s", "/usr/sbin/nologin", Name}).Exit == 0;
        // Looks the name up again, since useradd may just have created it. The ids are copied out
        // because the returned record is static storage that a later lookup may overwrite.
        if (const passwd* P = ::getpwnam(Name.c_str())) {
            A.Uid = P->pw_uid;
            A.Gid = P->pw_gid;
        }
        return A;
    }
    static RunOptions As(const Account& A)
    {
        RunOptions O;
        O.AsUser = true;
        O.Uid = A.Uid;
        O.Gid = A.Gid;
        return O;
    }
    // A folder inside the test's own, owned as given.
    std::string Folder(const std::string& Name, uid_t Uid, mode_t Mode)
    {
        const std::string P = Dir / Name;
        fs::create_directory(P);
        EXPECT_EQ(::chown(P.c_str(), Uid, static_cast<gid_t>(-1)), 0);
        // The umask limits the mode create_directory gives, so the mode is set explicitly;
        // otherwise 0777 would usually end up as 0755 and other users could not write there.
        EXPECT_EQ(::chmod(P.c_str(), Mode), 0);
        return P;
    }

    TempDir Dir;
    static Account Owner_, Other_;
    static gid_t Group_;
    static bool GroupMade_;
};

Account RarOwnership::Owner_, RarOwnership::Other_;
gid_t RarOwnership::Group_ = 0;
bool RarOwnership::GroupMade_ = false;

// Single bits, so that they combine, and one attribute per bit, so that the number of bits set is
// the number of attributes a file should have.
enum Attribute {
    kDos = 1,
    kNtAcl = 2,
    kTrusted = 4,
    kAccessAcl = 8
};
enum class Runner {
    Root,
    Owner,
    Other
};

// Puts what Samba and setfacl would on a file: Windows attributes, Windows permissions, an ACL
// that lets qrarother read it.
void Decorate(const std::string& Path, int Which, uid_t Reader)
{
    // The explicit lengths here and below keep the embedded NUL bytes. A failed ASSERT returns
    // from Decorate alone, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    if (Which & kDos)
        ASSERT_TRUE(SetAttribute(Path, "user.DOSATTRIB", std::string("0x20\0\3\0\3\0\0\0\x11\0\0\0", 16)));
    if (Which & kNtAcl)
        ASSERT_TRUE(SetAttribute(Path, "security.NTACL", std::string("\4\0\4\0\0\0\2\0\4\0", 10) + "posix"));
    if (Which & kTrusted) ASSERT_TRUE(SetAttribute(Path, "trusted.x", "root only"));
    // Setting an access ACL also rewrites the mode: owner 7, mask 4 and other 0 make it 0740.
    // Callers therefore apply their chmod afterwards.
    if (Which & kAccessAcl)
        ASSERT_TRUE(SetAttribute(Path, "system.posix_acl_access", AclGranting(Reader, 4))) << std::strerror(errno);
}

struct Form {
    const char* Label;
    mode_t Mode;
    bool InGroup;  // in qrargroup, which its owner is not a member of, rather than the owner's own
    int Attributes;
    bool FolderAcl;  // the folder hands a default ACL down to new files
    Runner By;
};

TEST_F(RarOwnership, RewrittenArchiveIsTheSameFileButForItsEntries)
{
    const Form Forms[] = {
        {"setuid program", 04755, false, 0, false, Runner::Root},
        {"private, with Samba's attributes and an ACL", 0600, false, kDos | kNtAcl | kTrusted | kAccessAcl, false,
         Runner::Root},
        {"setgid, in a group", 02750, true, 0, false, Runner::Root},
        {"in a folder with a default ACL", 0640, false, 0, true, Runner::Root},
        {"rewritten by its owner", 0640, false, kDos | kAccessAcl, false, Runner::Owner},
    };
    for (const Form& F : Forms) {
        // The index of the case in the table names its folder, so cases do not see each other's
        // files.
        const std::string Share = Folder("share-" + std::to_string(&F - Forms), Owner_.Uid, 0777);
        const std::string Arc = Share + "/x.rar";
        WriteBytes(Arc, Planted());
        // The order matters: chown clears setuid and setgid on an executable file, and the ACL set
        // by Decorate changes the permission bits, so chmod must come last. On a file with an ACL,
        // chmod's group digit becomes the mask.
        ASSERT_EQ(::chown(Arc.c_str(), Owner_.Uid, F.InGroup ? Group_ : Owner_.Gid), 0);
        ASSERT_NO_FATAL_FAILURE(Decorate(Arc, F.Attributes, Other_.Uid)) << F.Label;
        ASSERT_EQ(::chmod(Arc.c_str(), F.Mode), 0);
        // Set after the archive exists, so the archive inherits nothing while any file created
        // later in the folder does. A rewrite that kept the inherited ACL would show up as an
        // extra attribute.
        if (F.FolderAcl)
            ASSERT_TRUE(SetAttribute(Share, "system.posix_acl_default", AclGranting(Other_.Uid, 7)))
                << std::strerror(errno);
        const Look Before = LookAt(Arc);
        ASSERT_EQ(Before.Mode, F.Mode) << F.Label;
        // Proves the starting state: kDos | kAccessAcl is 9, two bits, so two attributes. In the
        // default ACL case it must be zero.
        ASSERT_EQ(Before.Attrs.size(), std::bitset<4>(static_cast<unsigned>(F.Attributes)).count()) << F.Label;

        const RunResult R = Delete(Arc, "lpk.dll", F.By == Runner::Owner ? As(Owner_) : RunOptions());
        EXPECT_EQ(R.Exit, 0) << F.Label << ": " << R.Err;
        EXPECT_EQ(Listed(Arc), std::vector<std::string>{"readme.txt"}) << F.Label;
        EXPECT_EQ(LookAt(Arc), Before) << F.Label;
        std::vector<std::string> Names;
        for (const auto& E : fs::directory_iterator(Share)) Names.push_back(E.path().filename().string());
        EXPECT_EQ(Names, std::vector<std::string>{"x.rar"}) << F.Label;  // no temporary file left
    }
}

// Takes the same demands through the add command, with setuid, setgid, a foreign group and the
// four attributes together on one archive.
TEST_F(RarOwnership, AddingToAnArchiveKeepsItTheSameFile)
{
    const std::string Share = Folder("share", Owner_.Uid, 0777);
    const std::string Arc = Share + "/x.rar";
    WriteBytes(Arc, Planted());
    ASSERT_EQ(::chown(Arc.c_str(), Owner_.Uid, Group_), 0);
    ASSERT_NO_FATAL_FAILURE(Decorate(Arc, kDos | kNtAcl | kTrusted | kAccessAcl, Other_.Uid));
    ASSERT_EQ(::chmod(Arc.c_str(), 06750), 0);
    const Look Before = LookAt(Arc);
    Dir.Put("added.txt", Pattern(10, 3));
    const RunResult R = Rar({"a", Arc, "added.txt"}, Dir.Path());
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // The new entry comes after the old ones, which keep their order.
    EXPECT_EQ(Listed(Arc), (std::vector<std::string>{"lpk.dll", "readme.txt", "added.txt"}));
    EXPECT_EQ(LookAt(Arc), Before);
}

// What rar d may not rewrite or remove: each time the archive is left byte for byte, and so is
// whatever else shares it.
struct Refusal {
    const char* Label;
    Runner By;
    bool HardLink;  // a second name in another folder
    bool OnlyLpk;   // the archive holds lpk.dll only, so d would remove it
    int Attributes;
    const char* Says;  // in the one line on standard error
};

TEST_F(RarOwnership, RefusesWhatItCannotReplaceAsTheSameFile)
{
    const Refusal Cases[] = {
        {"hard link elsewhere", Runner::Root, true, false, 0, "Not changing "},
        {"hard link elsewhere, every entry deleted", Runner::Root, true, true, 0, "Not deleting "},
        {"another user's archive, run unprivileged", Runner::Other, false, false, 0, "owner"},
        // Only root may set security.* attributes other than the security modules' own.
        {"its owner cannot give it security.NTACL back", Runner::Owner, false, false, kDos | kNtAcl, "security.NTACL"},
    };
    for (const Refusal& C : Cases) {
        const std::string Tag = std::to_string(&C - Cases);
        // The folder belongs to Other_, who can therefore create and rename files in it, so a
        // refusal has to come from the archive's ownership and not from a lack of folder rights.
        const std::string Share = Folder("share-" + Tag, Other_.Uid, 0777), Away = Folder("away-" + Tag, 0, 0755);
        const std::string Arc = Share + "/x.rar", Link = Away + "/kept.rar";
        const Bytes Original = Planted(!C.OnlyLpk);
        WriteBytes(Arc, Original);
        ASSERT_EQ(::chown(Arc.c_str(), Owner_.Uid, Owner_.Gid), 0);
        ASSERT_NO_FATAL_FAILURE(Decorate(Arc, C.Attributes, Other_.Uid)) << C.Label;
        ASSERT_EQ(::chmod(Arc.c_str(), 0644), 0);
        if (C.HardLink) ASSERT_EQ(::link(Arc.c_str(), Link.c_str()), 0);
        // Taken after the link is made, so Links is 2 in those cases; the later comparison fails
        // if the archive's name is detached from the other one.
        const Look Before = LookAt(Arc);

        // The unprivileged cases differ: Other_ cannot give a new file to Owner_, while Owner_ can
        // restore user.DOSATTRIB but not security.NTACL.
        const RunOptions Options = C.By == Runner::Other   ? As(Other_)
                                   : C.By == Runner::Owner ? As(Owner_)
                                                           : RunOptions();
        const RunResult R = Delete(Arc, "lpk.dll", Options);
        EXPECT_EQ(R.Exit, 14) << C.Label << ": " << R.Err;
        EXPECT_EQ(Lines(R.Err).size(), 1u) << C.Label << ": " << R.Err;
        EXPECT_NE(R.Err.find(C.Says), std::string::npos) << C.Label << ": " << R.Err;
        if (C.HardLink) {
            EXPECT_NE(R.Err.find("hard links"), std::string::npos) << C.Label << ": " << R.Err;
        }
        EXPECT_EQ(ReadBytes(Arc), Original) << C.Label;
        EXPECT_EQ(LookAt(Arc), Before) << C.Label;
        if (C.HardLink) {
            EXPECT_EQ(ReadBytes(Link), Original) << C.Label;
        }
        std::vector<std::string> Names;
        for (const auto& E : fs::directory_iterator(Share)) Names.push_back(E.path().filename().string());
        // Neither a temporary file nor a renamed copy may remain after a refusal.
        EXPECT_EQ(Names, std::vector<std::string>{"x.rar"}) << C.Label;
    }
}

// Whatever is at the archive's name that is not a regular file is an open error, at once.
TEST(RarOpen, NothingButARegularFileIsOpenedAtTheArchivesName)
{
    struct Case {
        const char* Label;
        std::function<void(const TempDir&)> Make;
    };
    // Opening a FIFO to read normally waits for a writer, and none comes here. The symlink's
    // target is a valid archive holding lpk.dll, so following the link would give the delete
    // something to do.
    const Case Cases[] = {
        {"FIFO", [](const TempDir& D) { ASSERT_EQ(::mkfifo((D / "x.rar").c_str(), 0666), 0); }},
        {"symlink to an archive elsewhere",
         [](const TempDir& D) {
             fs::create_directory(D / "victim");
             D.Put("victim/private.rar", Planted());
             ASSERT_EQ(::chmod((D / "victim/private.rar").c_str(), 0600), 0);
             fs::create_symlink(D / "victim/private.rar", D / "x.rar");
         }},
        {"folder", [](const TempDir& D) { fs::create_directory(D / "x.rar"); }},
    };
    for (const Case& C : Cases) {
        TempDir Dir;
        C.Make(Dir);
        // Exists in the symlink case alone. In the others its Look is the default one, and the
        // Exists check below skips the comparisons.
        const std::string Private = Dir / "victim/private.rar";
        const Look Before = LookAt(Dir / "x.rar"), TargetBefore = LookAt(Private);
        // Both commands run on the same object in turn, since neither may alter it; the Look taken
        // before the first also serves after the second.
        for (const char* Command : {"vb", "d"}) {
            RunOptions Options;
            Options.TimeoutSeconds = 60;
            const RunResult R = std::string(Command) == "d" ? Delete(Dir / "x.rar", "lpk.dll", Options)
                                                            : Rar({Command, Dir / "x.rar"}, Options);
            EXPECT_FALSE(R.TimedOut) << C.Label << " " << Command;
            EXPECT_EQ(R.Exit, 6) << C.Label << " " << Command << ": " << R.Err;
            EXPECT_EQ(R.Out, "") << C.Label << " " << Command;
            EXPECT_NE(R.Err, "") << C.Label << " " << Command;
        }
        EXPECT_EQ(LookAt(Dir / "x.rar"), Before) << C.Label;
        if (Exists(Private)) {
            // Shows that the link is still a link to the same place, not replaced by a rewritten
            // archive.
            EXPECT_EQ(fs::read_symlink(Dir / "x.rar"), fs::path(Private)) << C.Label;
            EXPECT_EQ(ReadBytes(Private), Planted()) << C.Label;
            EXPECT_EQ(LookAt(Private), TargetBefore) << C.Label;
        }
        const auto Names = Dir.Names();
        // Counts names other than those Make created, so a leftover temporary file makes it
        // nonzero.
        EXPECT_EQ(std::count_if(Names.begin(), Names.end(),
                                [](const std::string& N) { return N != "x.rar" && N != "victim"; }),
                  0)
            << C.Label;
    }
}

// Without root: a hard link is refused whoever runs it, and the new file's name is short
// whatever the archive's.
TEST(RarRewrite, HardLinkedArchiveIsRefused)
{
    TempDir Dir;
    const Bytes Original = Planted();
    Dir.Put("x.rar", Original);
    // Both names are in one folder here, so the refusal does not depend on where the second name
    // is.
    ASSERT_EQ(::link((Dir / "x.rar").c_str(), (Dir / "y.rar").c_str()), 0);
    const RunResult R = Delete(Dir / "x.rar", "lpk.dll");
    EXPECT_EQ(R.Exit, 14) << R.Err;
    EXPECT_NE(R.Err.find("hard links"), std::string::npos) << R.Err;
    EXPECT_EQ(ReadBytes(Dir / "x.rar"), Original);
    EXPECT_EQ(ReadBytes(Dir / "y.rar"), Original);
    EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"x.rar", "y.rar"}));
}

TEST(RarRewrite, ArchiveWithTheLongestNameIsRewritten)
{
    TempDir Dir;
    // 246 + 4 = 250 bytes, while Linux file systems commonly allow 255. A temporary name made by
    // adding more than 5 bytes to this one could not be created.
    const std::string Name = std::string(246, 'n') + ".rar";
    ASSERT_EQ(Name.size(), 250u);
    Dir.Put(Name, Planted());
    ASSERT_EQ(::chmod((Dir / Name).c_str(), 0640), 0);
    // Runs in the archive's folder and passes the bare name, so the rewrite must also work for a
    // path with no folder part.
    const RunResult R = Delete(Name, "lpk.dll", [&] {
        RunOptions O;
        O.Cwd = Dir.Path();
        return O;
    }());
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(Listed(Dir / Name), std::vector<std::string>{"readme.txt"});
    EXPECT_EQ(LookAt(Dir / Name).Mode, 0640u);
    EXPECT_EQ(Dir.Names(), std::vector<std::string>{Name});
}

}  // namespace
