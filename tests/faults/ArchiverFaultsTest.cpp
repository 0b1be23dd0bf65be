// The archiver interrupted while it rewrites an archive, killed or out of disk space: the
// archive is the old one or the new one, byte for byte, never a mixture of the two.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/faults/FaultFiles.h"
#include "win32/Handles.h"
#include "win32/Unicode.h"

namespace quenrel {
namespace {

using test::ExeFolder;
using test::WaitUntil;

// FNV-1a over the whole file: archives here are too big to hold twice in a 32-bit process.
uint64_t Fingerprint(const std::string& Path)
{
    FileHandle file(
        CreateFileW(Widen(Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return 0;
    uint64_t hash = 0xcbf29ce484222325ull;
    static unsigned char buffer[1 << 16];
    DWORD got = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got)
        for (DWORD i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 0x100000001b3ull;
    return hash;
}

uint64_t SizeOf(const std::string& Path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Widen(Path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// Names in Folder other than the archive: the archiver's temporary file while it writes.
std::vector<std::string> Others(const std::string& Folder, const std::string& Archive)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    FindHandle find(FindFirstFileW(Widen(Folder + "\\*").c_str(), &data));
    if (!find) return names;
    do {
        const std::string name = Narrow(data.cFileName);
        if (name != "." && name != ".." && Folder + "\\" + name != Archive) names.push_back(Folder + "\\" + name);
    } while (FindNextFileW(find.Get(), &data));
    return names;
}

class Archiver {
public:
    // The tool's own deletion command, started in the archive's folder.
    explicit Archiver(const std::string& Archive)
        : Process_({},
                   test::CommandLineOf(ExeFolder() + "\\rar.exe",
                                       {"d", "-sm30000", "-sl48000", "-@", "--", Archive, "stage\\lpk.dll"}),
                   {})
    {}
    bool Started() const { return Process_.Started(); }
    bool Running() const { return Process_.Running(); }
    DWORD Wait() { return Process_.Wait(INFINITE).Exit; }
    // True when the archiver was still at work: it ends with our code, not its own.
    bool Kill() { return TerminateProcess(Process_.Handle(), KilledCode) && Wait() == KilledCode; }
    static constexpr DWORD KilledCode = 0xDEAD;

private:
    test::Process Process_;
};

class ArchiverFaults : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentDirectoryW(Widen(Folder.Path()).c_str()); }
    void TearDown() override { SetCurrentDirectoryW(Widen(ExeFolder()).c_str()); }

    // An archive with a planted copy inside the size window and a filler of Filler bytes.
    std::string MakeArchive(const std::string& Name, uint64_t Filler)
    {
        test::MakeFile(Folder / "stage\\lpk.dll", 40000);
        test::MakeFile(Folder / "stage\\filler.bin", Filler);
        test::MakeFile(Folder / "stage\\readme.txt", 10);
        const std::string archive = Folder / Name;
        test::Process rar({},
                          test::CommandLineOf(ExeFolder() + "\\rar.exe", {"a", archive, "stage\\lpk.dll",
                                                                          "stage\\filler.bin", "stage\\readme.txt"}),
                          {});
        if (!rar.Started()) return {};
        const DWORD code = rar.Wait(INFINITE).Exit;
        return code == 0 ? archive : std::string();
    }

    // Copies Archive into a folder of its own and returns the copy's path.
    std::string CopyInto(const std::string& Archive, const std::string& FolderName)
    {
        test::MakeFolder(Folder / FolderName);
        const std::string copy = Folder / (FolderName + "\\big.rar");
        CopyFileW(Widen(Archive).c_str(), Widen(copy).c_str(), FALSE);
        return copy;
    }

    test::TempFolder Folder;
};

TEST_F(ArchiverFaults, KilledWhileDeletingLeavesTheOldArchiveOrTheNewOne)
{
    const std::string original = MakeArchive("big.rar", 64u << 20);
    ASSERT_FALSE(original.empty());
    const uint64_t oldPrint = Fingerprint(original), size = SizeOf(original);

    const std::string reference = CopyInto(original, "reference");
    ASSERT_EQ(Archiver(reference).Wait(), 0u);
    const uint64_t newPrint = Fingerprint(reference);
    ASSERT_NE(newPrint, oldPrint);

    // Killed once the temporary file is there, then once it is half written.
    struct Point {
        const char* Name;
        uint64_t TempSize;
    };
    int interrupted = 0;
    for (const Point& point : {Point{"temporary file made", 0}, Point{"half written", size / 2}}) {
        const std::string archive = CopyInto(original, std::string("kill-") + (point.TempSize ? "half" : "early"));
        const std::string folder = archive.substr(0, archive.rfind('\\'));
        Archiver archiver(archive);
        ASSERT_TRUE(archiver.Started());
        WaitUntil([&] {
            if (!archiver.Running()) return true;
            for (const std::string& other : Others(folder, archive))
                if (SizeOf(other) >= point.TempSize) return true;
            return false;
        });
        interrupted += archiver.Kill();
        const uint64_t print = Fingerprint(archive);
        EXPECT_TRUE(print == oldPrint || print == newPrint) << point.Name;

        // Whatever the kill left behind, the next deletion goes through to the new archive.
        EXPECT_EQ(Archiver(archive).Wait(), print == oldPrint ? 0u : 10u) << point.Name;
        EXPECT_EQ(Fingerprint(archive), newPrint) << point.Name;
    }
    // Otherwise the archiver was too quick for the test and nothing above was interrupted.
    EXPECT_GT(interrupted, 0);
}

// A small file system of the test's own, mounted from the host side: the archive fits, its
// rewritten copy does not.
class SmallDisk {
public:
    SmallDisk(const std::string& Folder, const char* Size) : Folder_(Folder), Host_(test::HostPath(Folder))
    {
        test::MakeFolder(Folder);
        if (Host_.empty() ||
            !test::RunOnHost("Z:\\bin\\mount -t tmpfs -o size=" + std::string(Size) + " tmpfs \"" + Host_ + "\""))
            return;
        Mounted_ = WaitUntil([&] { return Total() < (64u << 20); }, 10000);
    }
    ~SmallDisk()
    {
        if (!Mounted_) return;
        test::RunOnHost("Z:\\bin\\umount -l \"" + Host_ + "\"");
        WaitUntil([&] { return Total() >= (64u << 20); });
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return Mounted_; }

private:
    uint64_t Total() const
    {
        ULARGE_INTEGER free{}, total{}, totalFree{};
        if (!GetDiskFreeSpaceExW(Widen(Folder_ + "\\").c_str(), &free, &total, &totalFree)) return 0;
        return total.QuadPart;
    }
    std::string Folder_, Host_;
    bool Mounted_ = false;
};

TEST_F(ArchiverFaults, DiskFullWhileWritingLeavesTheArchiveAsItWasAndNoTemporaryFile)
{
    if (!test::OnWine()) GTEST_SKIP() << "mounts a small file system through the host";
    const std::string original = MakeArchive("big.rar", 2500000);
    ASSERT_FALSE(original.empty());
    const uint64_t oldPrint = Fingerprint(original);

    SmallDisk disk(Folder / "small", "4m");
    if (!disk.Mounted()) GTEST_SKIP() << "this machine does not let the test mount a file system";
    const std::string archive = CopyInto(original, "small");
    ASSERT_EQ(Fingerprint(archive), oldPrint);

    // 5: the archiver's write error.
    EXPECT_EQ(Archiver(archive).Wait(), 5u);
    EXPECT_EQ(Fingerprint(archive), oldPrint);
    EXPECT_TRUE(Others(Folder / "small", archive).empty());
}

}  // namespace
}  // namespace quenrel
