#include <gtest/gtest.h>

#include <windows.h>

#include "win32/Drives.h"
#include "win32/Unicode.h"

namespace quenrel {
namespace {

// A computer of every kind of drive, as the system would describe it.
class FakeDrives : public IDriveQueries {
public:
    struct Drive {
        char Letter;
        unsigned Type;
        bool Ready;
    };
    explicit FakeDrives(std::vector<Drive> Drives) : Drives_(std::move(Drives)) {}
    uint32_t Letters() override
    {
        uint32_t bits = 0;
        for (const Drive& d : Drives_) bits |= uint32_t{1} << (d.Letter - 'A');
        return bits;
    }
    unsigned Type(const std::wstring& Root) override { return Find(Root).Type; }
    bool Ready(const std::wstring& Root) override
    {
        AskedReady.push_back(static_cast<char>(Root[0]));
        return Find(Root).Ready;
    }
    std::string AskedReady;  // the drives whose medium was asked for, in order

private:
    const Drive& Find(const std::wstring& Root)
    {
        EXPECT_EQ(Root.substr(1), L":\\");
        for (const Drive& d : Drives_)
            if (d.Letter == Root[0]) return d;
        ADD_FAILURE() << "asked of a drive the system did not list";
        return Drives_.front();
    }
    std::vector<Drive> Drives_;
};

// Each kind of drive by its type and readiness, whatever drives this machine has: a disc
// drive is never asked for its medium, so a drive without one does not spin up or ask for a
// disk.
TEST(Drives, EachKindOfDriveIsTakenOrLeftByItsType)
{
    const std::vector<FakeDrives::Drive> drives = {
        {'A', DRIVE_REMOVABLE, false},  {'B', DRIVE_REMOVABLE, true}, {'C', DRIVE_FIXED, true},
        {'D', DRIVE_CDROM, true},       {'E', DRIVE_REMOTE, true},    {'F', DRIVE_RAMDISK, true},
        {'G', DRIVE_NO_ROOT_DIR, true}, {'H', DRIVE_UNKNOWN, true},   {'K', DRIVE_REMOTE, false},
        {'R', DRIVE_CDROM, false},      {'Z', DRIVE_FIXED, true},
    };
    struct Case {
        bool Network;
        std::vector<std::string> Roots;
        std::string Asked;
    };
    for (const Case& c :
         {Case{true, {"B:\\", "C:\\", "E:\\", "Z:\\"}, "ABCEKZ"}, Case{false, {"B:\\", "C:\\", "Z:\\"}, "ABCZ"}}) {
        FakeDrives fake(drives);
        EXPECT_EQ(ScannableDriveRoots(fake, c.Network), c.Roots) << "network " << c.Network;
        EXPECT_EQ(fake.AskedReady, c.Asked) << "network " << c.Network;
    }
}

TEST(Drives, EveryReadyDiskInLetterOrderAndNoDiscDrive)
{
    const std::vector<std::string> roots = ScannableDriveRoots();
    ASSERT_FALSE(roots.empty());
    EXPECT_NE(std::find(roots.begin(), roots.end(), "C:\\"), roots.end());
    EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end()));
    for (const std::string& root : roots) {
        ASSERT_EQ(root.size(), 3u);
        EXPECT_EQ(root.substr(1), ":\\");
        const UINT type = GetDriveTypeW(Widen(root).c_str());
        EXPECT_TRUE(type == DRIVE_FIXED || type == DRIVE_REMOVABLE || type == DRIVE_REMOTE) << root;
    }
    const DWORD drives = GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        const std::string root{static_cast<char>('A' + letter), ':', '\\'};
        if ((drives & (1u << letter)) && GetDriveTypeW(Widen(root).c_str()) == DRIVE_CDROM) {
            EXPECT_EQ(std::find(roots.begin(), roots.end(), root), roots.end()) << root;
        }
    }
}

// Without network drives: the same list less those, whether the prefix has any or not.
TEST(Drives, LocalOnlyLeavesOutNetworkDrivesAlone)
{
    std::vector<std::string> expected;
    for (const std::string& root : ScannableDriveRoots())
        if (GetDriveTypeW(Widen(root).c_str()) != DRIVE_REMOTE) expected.push_back(root);
    EXPECT_EQ(ScannableDriveRoots(false), expected);
}

TEST(Drives, TheErrorModeIsLeftAsItWas)
{
    const UINT before = SetErrorMode(SEM_NOGPFAULTERRORBOX);
    ScannableDriveRoots();
    EXPECT_EQ(SetErrorMode(before), static_cast<UINT>(SEM_NOGPFAULTERRORBOX));
}

}  // namespace
}  // namespace quenrel
