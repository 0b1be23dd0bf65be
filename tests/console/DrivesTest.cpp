#include <gtest/gtest.h>

#include <windows.h>

#include "Drives.h"
#include "Unicode.h"

namespace quenrel {
namespace {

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

} // namespace
} // namespace quenrel
