// Archivers and other programs at work on the same archive at once, and what size windows
// select: every change lands once, none undoes another, and nothing is left beside the archive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tools/rar/Archive.h"
#include "tools/rar/ByteIo.h"
#include "tools/rar/Crc32.h"
#include "posix/Fd.h"
#include "tools/rar/Format.h"
#include "tests/rar/Support.h"

namespace fs = std::filesystem;
using namespace rartest;

namespace {

const std::vector<std::string> kWindow = {"d", "-sm30000", "-sl48000", "-@", "--"};
constexpr int kTimeout = 60;  // a hang is a failure, not a stuck test run

std::vector<std::string> DeleteArgs(const std::string& Archive, const std::string& Name)
{
    std::vector<std::string> Args = kWindow;
    Args.push_back(Archive);
    Args.push_back(Name);
    return Args;
}

RunOptions In(const std::string& Cwd)
{
    RunOptions O;
    O.Cwd = Cwd;
    O.TimeoutSeconds = kTimeout;
    return O;
}

std::vector<std::string> Listed(const std::string& Archive)
{
    const RunResult R = Rar({"vb", Archive});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    return Lines(R.Out);
}

size_t CountLine(const std::string& Out, const std::string& Line)
{
    const auto L = Lines(Out);
    return static_cast<size_t>(std::count(L.begin(), L.end(), Line));
}

// What the test itself holds on a file, as another writer would.
class Held {
public:
    enum Kind {
        Fcntl,
        Flock
    };
    Held(const std::string& Path, Kind K) : Fd_(::open(Path.c_str(), O_RDWR | O_CLOEXEC))
    {
        EXPECT_GE(Fd_.Get(), 0) << Path << ": " << std::strerror(errno);
        if (K == Flock) {
            EXPECT_EQ(::flock(Fd_.Get(), LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
            return;
        }
        struct flock L;
        std::memset(&L, 0, sizeof L);
        L.l_type = F_WRLCK;
        L.l_whence = SEEK_SET;
        EXPECT_EQ(::fcntl(Fd_.Get(), F_SETLK, &L), 0) << std::strerror(errno);
    }
    void Release() { Fd_.Reset(); }

private:
    quenrel::Fd Fd_;
};

const std::vector<Item> kItems = {{"lpk.dll", 40000}, {"sys/lpk.dll", 40000}, {"readme.txt", 100}};

// Two scans deleting the same copy, a third another one, and a user adding a file, all started
// while the archive is held: each waits, then works from what the one before left.
TEST(RarWriters, TakeTurnsAndEachWorksFromWhatTheOneBeforeLeft)
{
    for (const rar::Format Kind : {rar::Format::Rar4, rar::Format::Rar5}) {
        TempDir Dir;
        Dir.Put("a.rar", StandInArchive(Kind, kItems));
        Dir.Put("new.txt", Pattern(77, 9));
        const Bytes Original = ReadBytes(Dir / "a.rar");
        Held Lock(Dir / "a.rar", Held::Fcntl);

        RunOptions O;
        O.Cwd = Dir.Path();
        std::vector<std::unique_ptr<Child>> Runs;
        Runs.push_back(StartRar(DeleteArgs("a.rar", "lpk.dll"), O));
        Runs.push_back(StartRar(DeleteArgs("a.rar", "lpk.dll"), O));
        Runs.push_back(StartRar(DeleteArgs("a.rar", "sys\\lpk.dll"), O));
        Runs.push_back(StartRar({"a", "a.rar", "new.txt"}, O));
        for (auto& R : Runs) ASSERT_TRUE(R->WaitForErr("Waiting for another program to finish with a.rar", kTimeout));
        EXPECT_EQ(ReadBytes(Dir / "a.rar"), Original);
        Lock.Release();

        std::vector<RunResult> Done;
        for (auto& R : Runs) Done.push_back(R->Wait(kTimeout));
        std::vector<int> SameCopy = {Done[0].Exit, Done[1].Exit};
        std::sort(SameCopy.begin(), SameCopy.end());
        EXPECT_EQ(SameCopy, (std::vector<int>{0, 10})) << Done[0].Err << Done[1].Err;
        EXPECT_EQ(CountLine(Done[0].Out, "Deleting lpk.dll") + CountLine(Done[1].Out, "Deleting lpk.dll"), 1u);
        EXPECT_EQ(Done[2].Exit, 0) << Done[2].Err;
        EXPECT_EQ(CountLine(Done[2].Out, "Deleting sys\\lpk.dll"), 1u) << Done[2].Out;
        EXPECT_EQ(Done[3].Exit, 0) << Done[3].Err;

        EXPECT_EQ(Listed(Dir / "a.rar"), (std::vector<std::string>{"readme.txt", "new.txt"}));
        // bsdtar checks every CRC as it extracts.
        const std::map<std::string, std::string> Expected = {
            {"readme.txt", std::string(reinterpret_cast<const char*>(Pattern(100, 3).data()), 100)},
            {"new.txt", std::string(reinterpret_cast<const char*>(Pattern(77, 9).data()), 77)}};
        EXPECT_EQ(BsdtarExtract(Dir / "a.rar"), Expected);
        const Bytes After = ReadBytes(Dir / "a.rar");
        rar::MemorySource Source(After);
        EXPECT_EQ(rar::ReadArchive(Source).Status, rar::ReadStatus::Ok);
        EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"a.rar", "new.txt"}));
    }
}

// A user whose own archive is read-only to them can still have it rewritten (its folder is
// theirs); a write lock cannot be had through a read-only descriptor, so flock stands in.
uid_t Nobody()
{
    const passwd* P = ::getpwnam("nobody");
    return P ? P->pw_uid : 0;
}

TEST(RarWriters, WaitForWhoeverHoldsTheArchive)
{
    struct Case {
        const char* Label;
        Held::Kind Lock;
        bool ReadOnly;  // the runner cannot open the archive for writing
        bool Waits;
    };
    const Case Cases[] = {
        {"fcntl lock, writable", Held::Fcntl, false, true},
        {"fcntl lock, read-only", Held::Fcntl, true, true},
        {"flock, read-only", Held::Flock, true, true},
        // Open for writing, the archiver takes the fcntl lock only, which flock does not hold.
        {"flock, writable", Held::Flock, false, false},
    };
    for (const Case& C : Cases) {
        TempDir Dir;
        RunOptions O = In(Dir.Path() + "/share");
        fs::create_directory(Dir / "share");
        Dir.Put("share/a.rar", StandInArchive(rar::Format::Rar5, kItems));
        if (C.ReadOnly) {
            ASSERT_EQ(::chmod((Dir / "share/a.rar").c_str(), 0444), 0);
            // Root opens anything for writing: the archive is then another user's, read-only to them.
            if (::geteuid() == 0) {
                const uid_t U = Nobody();
                if (!U) GTEST_SKIP() << "no user nobody to run as";
                ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
                const gid_t G = ::getpwuid(U)->pw_gid;
                ASSERT_EQ(::chown((Dir / "share").c_str(), U, G), 0);
                ASSERT_EQ(::chown((Dir / "share/a.rar").c_str(), U, G), 0);
                O.AsUser = true;
                O.Uid = U;
                O.Gid = G;
            }
        }
        const Bytes Original = ReadBytes(Dir / "share/a.rar");
        struct stat Was;
        ASSERT_EQ(::stat((Dir / "share/a.rar").c_str(), &Was), 0);
        Held Lock(Dir / "share/a.rar", C.Lock);
        auto Run = StartRar(DeleteArgs("a.rar", "lpk.dll"), O);
        if (C.Waits) {
            ASSERT_TRUE(Run->WaitForErr("Waiting for another program", kTimeout)) << C.Label;
            EXPECT_EQ(ReadBytes(Dir / "share/a.rar"), Original) << C.Label;
            Lock.Release();
        }
        const RunResult R = Run->Wait(kTimeout);
        EXPECT_EQ(R.Exit, 0) << C.Label << ": " << R.Err;
        EXPECT_EQ(R.Err.find("Waiting") != std::string::npos, C.Waits) << C.Label << ": " << R.Err;
        EXPECT_EQ(Listed(Dir / "share/a.rar"), (std::vector<std::string>{"sys\\lpk.dll", "readme.txt"})) << C.Label;
        struct stat St;
        ASSERT_EQ(::stat((Dir / "share/a.rar").c_str(), &St), 0);
        EXPECT_EQ(St.st_mode, Was.st_mode) << C.Label;
        EXPECT_EQ(St.st_uid, Was.st_uid) << C.Label;
    }
}

TEST(RarWriters, GivesUpOnAnArchiveHeldTooLong)
{
    for (const std::vector<std::string>& Args :
         {DeleteArgs("a.rar", "lpk.dll"), std::vector<std::string>{"a", "a.rar", "new.txt"}}) {
        TempDir Dir;
        Dir.Put("a.rar", StandInArchive(rar::Format::Rar5, kItems));
        Dir.Put("new.txt", Pattern(10, 1));
        const Bytes Original = ReadBytes(Dir / "a.rar");
        Held Lock(Dir / "a.rar", Held::Fcntl);
        RunOptions O = In(Dir.Path());
        O.Environment = {"QUENREL_RAR_LOCK_WAIT_MS=0"};
        const RunResult R = Rar(Args, O);
        EXPECT_EQ(R.Exit, 16) << Args[0] << ": " << R.Err;
        EXPECT_EQ(Lines(R.Err).back(), "Another program is still changing a.rar") << Args[0];
        EXPECT_EQ(R.Out.find("Deleting"), std::string::npos) << Args[0];
        EXPECT_EQ(ReadBytes(Dir / "a.rar"), Original) << Args[0];
        EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"a.rar", "new.txt"})) << Args[0];
    }
}

// A pipe with no room left: a child writing its standard output there stops at its first line.
struct FullPipe {
    int Read = -1, Write = -1;
    FullPipe()
    {
        int P[2];
        EXPECT_EQ(::pipe2(P, O_CLOEXEC), 0);
        Read = P[0];
        Write = P[1];
        ::fcntl(Write, F_SETPIPE_SZ, 4096);
        const int Flags = ::fcntl(Write, F_GETFL);
        ::fcntl(Write, F_SETFL, Flags | O_NONBLOCK);
        const char Fill[512] = {};
        while (::write(Write, Fill, sizeof Fill) > 0) {}
        ::fcntl(Write, F_SETFL, Flags);
    }
    ~FullPipe()
    {
        ::close(Read);
        if (Write >= 0) ::close(Write);
    }
    // Makes room, so the child goes on; what it then writes is read at its end.
    void Drain()
    {
        char Buf[65536];
        ssize_t N = ::read(Read, Buf, sizeof Buf);
        (void)N;
    }
};

// Whether the process is, or within the time comes to be, stopped in write(2) on its standard
// output, as /proc/PID/syscall shows a blocked system call: number, then arguments.
bool BlockedWritingOutput(pid_t Pid, int TimeoutSeconds)
{
    const std::string Expect = std::to_string(SYS_write) + " 0x1 ";
    bool Blocked = false;
    quenrel::test::WaitUntil(
        [&] {
            const int Fd = ::open(("/proc/" + std::to_string(Pid) + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
            if (Fd < 0) return true;  // it is gone
            char Buf[256] = {};
            const ssize_t N = ::read(Fd, Buf, sizeof Buf - 1);
            ::close(Fd);
            Blocked = N > 0 && std::string(Buf, static_cast<size_t>(N)).compare(0, Expect.size(), Expect) == 0;
            return Blocked;
        },
        TimeoutSeconds * 1000UL);
    return Blocked;
}

// Someone else's writer that does not wait for the lock changes the archive after the archiver
// read it and before it replaced it. `a` lists what it adds before writing anything, so a full
// pipe on its standard output stops it right there; the archive being read (inotify) says it
// has got that far, past taking its lock and noting what the archive was.
TEST(RarWriters, AnArchiveChangedUnderItIsLeftAsTheOtherWriterLeftIt)
{
    struct Case {
        const char* Label;
        std::function<void(const std::string&)> Change;
        const char* Says;
    };
    const Case Cases[] = {
        {"appended to",
         [](const std::string& P) {
             const int Fd = ::open(P.c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(::write(Fd, "more", 4), 4);
             ::close(Fd);
         },
         "changed it"},
        {"rewritten in place, its time put back",
         [](const std::string& P) {
             struct stat St;
             ASSERT_EQ(::stat(P.c_str(), &St), 0);
             Bytes B = ReadBytes(P);
             B[B.size() - 20] ^= 0xFF;
             const int Fd = ::open(P.c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(Fd, B.data(), B.size(), 0), static_cast<ssize_t>(B.size()));
             const struct timespec Times[2] = {St.st_atim, St.st_mtim};
             ASSERT_EQ(::futimens(Fd, Times), 0);
             ::close(Fd);
         },
         "changed it"},
        {"made private", [](const std::string& P) { ASSERT_EQ(::chmod(P.c_str(), 0600), 0); }, "changed it"},
        {"replaced by a new file",
         [](const std::string& P) {
             WriteBytes(P + ".new", StandInArchive(rar::Format::Rar5, {{"other.txt", 5}}));
             ASSERT_EQ(::rename((P + ".new").c_str(), P.c_str()), 0);
         },
         "took its name"},
    };
    for (const Case& C : Cases) {
        TempDir Dir;
        const std::string Arc = Dir / "a.rar";
        Dir.Put("a.rar", StandInArchive(rar::Format::Rar5, kItems));
        ASSERT_EQ(::chmod(Arc.c_str(), 0644), 0);
        Dir.Put("new.txt", Pattern(10, 1));
        const int Watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(::inotify_add_watch(Watch, Arc.c_str(), IN_ACCESS), 0);
        FullPipe Out;
        RunOptions O;
        O.Cwd = Dir.Path();
        auto Run = StartRar({"a", "a.rar", "new.txt"}, O, Out.Write);
        pollfd P{Watch, POLLIN, 0};
        ASSERT_EQ(::poll(&P, 1, kTimeout * 1000), 1) << C.Label;
        ::close(Watch);
        C.Change(Arc);
        const Bytes Theirs = ReadBytes(Arc);
        struct stat Before;
        ASSERT_EQ(::stat(Arc.c_str(), &Before), 0);
        Out.Drain();
        const RunResult R = Run->Wait(kTimeout);
        EXPECT_EQ(R.Exit, 15) << C.Label << ": " << R.Err;
        EXPECT_NE(R.Err.find(C.Says), std::string::npos) << C.Label << ": " << R.Err;
        EXPECT_EQ(ReadBytes(Arc), Theirs) << C.Label;
        struct stat After;
        ASSERT_EQ(::stat(Arc.c_str(), &After), 0);
        EXPECT_EQ(After.st_ino, Before.st_ino) << C.Label;
        EXPECT_EQ(After.st_mode, Before.st_mode) << C.Label;
        EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"a.rar", "new.txt"})) << C.Label;
    }
}

// A new archive that someone else made meanwhile is not replaced by the one `a` made.
TEST(RarWriters, ANewArchiveDoesNotReplaceOneMadeMeanwhile)
{
    TempDir Dir;
    Dir.Put("new.txt", Pattern(10, 1));
    FullPipe Out;
    RunOptions O;
    O.Cwd = Dir.Path();
    auto Run = StartRar({"a", "a.rar", "new.txt"}, O, Out.Write);
    // It lists what it adds once it knows there is no archive: then one appears.
    ASSERT_TRUE(BlockedWritingOutput(Run->Pid(), kTimeout));
    const Bytes Theirs = StandInArchive(rar::Format::Rar5, {{"theirs.txt", 5}});
    // Not yet written by the archiver: its output is stuck behind the full pipe.
    Dir.Put("a.rar", Theirs);
    Out.Drain();
    const RunResult R = Run->Wait(kTimeout);
    EXPECT_EQ(R.Exit, 15) << R.Err;
    EXPECT_EQ(ReadBytes(Dir / "a.rar"), Theirs);
    EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"a.rar", "new.txt"}));
}

// ---- temporary files left by archivers that were stopped ----

TEST(RarLeftovers, OnlyThisUsersOwnUnlockedTemporaryFilesGo)
{
    TempDir Dir;
    Dir.Put("a.rar", StandInArchive(rar::Format::Rar5, kItems));
    Dir.Put("target.txt", Pattern(5, 1));
    Dir.Put("linked.txt", Pattern(5, 2));
    struct Case {
        std::string Name;
        std::function<void(const std::string&)> Make;
        bool Goes;
        bool NeedsRoot;
    };
    const auto File = [](const std::string& P) { WriteBytes(P, Pattern(1000, 7)); };
    const std::string Target = Dir / "target.txt", Linked = Dir / "linked.txt";
    const Case Cases[] = {
        {".rar-Left0ver", File, true, false},
        {".rar-abcdefgh", File, true, false},
        {".rar-Held1234", File, false, false},  // locked below, as a running writer has it
        {".rar-Link1234", [&](const std::string& P) { fs::create_symlink(Target, P); }, false, false},
        {".rar-Hard1234", [&](const std::string& P) { fs::create_hard_link(Linked, P); }, false, false},
        {".rar-Fold1234", [](const std::string& P) { fs::create_directory(P); }, false, false},
        {".rar-Fifo1234", [](const std::string& P) { ASSERT_EQ(::mkfifo(P.c_str(), 0600), 0); }, false, false},
        {".rar-short", File, false, false},
        {".rar-Toolong12", File, false, false},
        {".rar-Left-ver", File, false, false},
        {"rar-Left0ver", File, false, false},
        {".rar-Theirs12",
         [&](const std::string& P) {
             WriteBytes(P, Pattern(10, 1));
             ASSERT_EQ(::chown(P.c_str(), Nobody(), static_cast<gid_t>(-1)), 0);
         },
         false, true},
    };
    std::vector<std::string> Kept = {"a.rar", "linked.txt", "target.txt"};
    for (const Case& C : Cases) {
        if (C.NeedsRoot && (::geteuid() != 0 || !Nobody())) continue;
        C.Make(Dir / C.Name);
        if (!C.Goes) Kept.push_back(C.Name);
    }
    std::sort(Kept.begin(), Kept.end());
    Held Writer(Dir / ".rar-Held1234", Held::Fcntl);
    const RunResult R = Rar(DeleteArgs("a.rar", "lpk.dll"), In(Dir.Path()));
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(Dir.Names(), Kept);
    EXPECT_EQ(ReadBytes(Target), Pattern(5, 1));
    EXPECT_EQ(ReadBytes(Linked), Pattern(5, 2));
    Writer.Release();
    // Once its writer is gone, it is a leftover like any other.
    EXPECT_EQ(Rar(DeleteArgs("a.rar", "sys\\lpk.dll"), In(Dir.Path())).Exit, 0);
    EXPECT_FALSE(Exists(Dir / ".rar-Held1234"));
}

// ---- size windows ----

// A RAR 4 file block whose unpacked size says "unknown" (0xFFFFFFFF), whatever the data is.
Bytes Rar4UnknownSize(const std::string& Name, const Bytes& Data)
{
    Bytes B = Rar4File(rar::rar4::kFileBlock, Name, Data);
    for (int I = 0; I < 4; ++I) B[11 + I] = 0xFF;
    const size_t HeadSize = B[5] | (B[6] << 8);
    const uint32_t Crc = rar::Crc32(B.data() + 2, HeadSize - 2) & 0xFFFF;
    B[0] = static_cast<uint8_t>(Crc);
    B[1] = static_cast<uint8_t>(Crc >> 8);
    return B;
}

Bytes Wrap(rar::Format Kind, const std::vector<Bytes>& Entries)
{
    Bytes Out = Kind == rar::Format::Rar4 ? Rar4Archive({}, Host::Windows) : Rar5Archive({}, Host::Windows);
    const size_t EndSize = Kind == rar::Format::Rar4 ? sizeof rar::rar4::kUsualEnd : sizeof rar::rar5::kUsualEnd;
    const Bytes End(Out.end() - static_cast<long>(EndSize), Out.end());
    Out.resize(Out.size() - EndSize);
    for (const Bytes& E : Entries) Out.insert(Out.end(), E.begin(), E.end());
    Out.insert(Out.end(), End.begin(), End.end());
    return Out;
}

Bytes UnknownSize(rar::Format Kind, size_t Size)
{
    const Bytes Data = Pattern(Size, 5);
    if (Kind == rar::Format::Rar4) return Rar4UnknownSize("lpk.dll", Data);
    return Rar5Entry(rar::rar5::kFileHeader, "lpk.dll", Data, 0, rar::rar5::kFileSizeUnknown);
}

Bytes Folder(rar::Format Kind, const std::string& Name)
{
    if (Kind == rar::Format::Rar4) return Rar4File(rar::rar4::kFileBlock, Name, {}, rar::rar4::kFileDirectory, 2, 0x10);
    return Rar5Entry(rar::rar5::kFileHeader, Name, {}, 0, rar::rar5::kFileDirectory);
}

Bytes Plain(rar::Format Kind, const std::string& Name, size_t Size)
{
    if (Kind == rar::Format::Rar4) return Rar4File(rar::rar4::kFileBlock, Name, Pattern(Size, 6));
    return Rar5Entry(rar::rar5::kFileHeader, Name, Pattern(Size, 6));
}

TEST(RarWindows, UnknownSizesAndFoldersAreOutsideEveryWindow)
{
    using Switches = std::vector<std::string>;
    const std::vector<Switches> Windows = {{"-sm30000", "-sl48000"}, {"-sm30000"}, {"-sl48000"}, {"-sm0"}};
    struct Case {
        const char* Label;
        std::function<std::vector<Bytes>(rar::Format)> Entries;
        std::vector<std::string> Listing;
        std::vector<std::string> InWindow;  // left with a size window: exit 0 when it differs from Listing
        std::vector<std::string> NoWindow;  // left without one, which deletes by name alone
    };
    const Case Cases[] = {
        {"size unknown, the size field inside the window",
         [](rar::Format K) {
             return std::vector<Bytes>{UnknownSize(K, 40000), Plain(K, "keep.txt", 5)};
         },
         {"lpk.dll", "keep.txt"},
         {"lpk.dll", "keep.txt"},
         {"keep.txt"}},
        {"size unknown, 100000 bytes",
         [](rar::Format K) {
             return std::vector<Bytes>{UnknownSize(K, 100000), Plain(K, "keep.txt", 5)};
         },
         {"lpk.dll", "keep.txt"},
         {"lpk.dll", "keep.txt"},
         {"keep.txt"}},
        {"empty folder",
         [](rar::Format K) {
             return std::vector<Bytes>{Folder(K, "lpk.dll"), Plain(K, "keep.txt", 5)};
         },
         {"lpk.dll", "keep.txt"},
         {"lpk.dll", "keep.txt"},
         {"keep.txt"}},
        // The name covers what is below the folder, each by its own size.
        {"folder holding a copy",
         [](rar::Format K) {
             return std::vector<Bytes>{Folder(K, "lpk.dll"),
                                       Plain(K, K == rar::Format::Rar4 ? "lpk.dll\\lpk.dll" : "lpk.dll/lpk.dll", 40000),
                                       Plain(K, "keep.txt", 5)};
         },
         {"lpk.dll", "lpk.dll\\lpk.dll", "keep.txt"},
         {"lpk.dll", "keep.txt"},
         {"keep.txt"}},
    };
    for (const rar::Format Kind : {rar::Format::Rar4, rar::Format::Rar5}) {
        for (const Case& C : Cases) {
            const std::string Label = std::string(Kind == rar::Format::Rar4 ? "RAR 4, " : "RAR 5, ") + C.Label;
            const Bytes Archive = Wrap(Kind, C.Entries(Kind));
            std::vector<Switches> Runs = Windows;
            Runs.push_back({});
            for (const Switches& S : Runs) {
                TempDir Dir;
                Dir.Put("a.rar", Archive);
                ASSERT_EQ(Listed(Dir / "a.rar"), C.Listing) << Label;
                std::vector<std::string> Args = {"d"};
                Args.insert(Args.end(), S.begin(), S.end());
                Args.insert(Args.end(), {"-@", "--", "a.rar", "lpk.dll"});
                const RunResult R = Rar(Args, In(Dir.Path()));
                const std::vector<std::string>& Left = S.empty() ? C.NoWindow : C.InWindow;
                const std::string With = Label + (S.empty() ? ", no window" : ", " + S[0]);
                EXPECT_EQ(R.Exit, Left == C.Listing ? 10 : 0) << With << ": " << R.Err;
                EXPECT_EQ(Listed(Dir / "a.rar"), Left) << With;
                if (Left == C.Listing) {
                    EXPECT_EQ(ReadBytes(Dir / "a.rar"), Archive) << With;
                    EXPECT_EQ(Lines(R.Out), std::vector<std::string>{"No files to delete"}) << With;
                }
            }
        }
    }
}

}  // namespace
