// The path forms the Windows side gives the system, tested on any host: win32/Paths.h holds no
// Windows header.
#include <gtest/gtest.h>

#include <string>

#include "win32/Paths.h"

namespace quenrel {
namespace {

struct PathCase {
    const wchar_t* Path;
    bool DriveRooted, Unc;
    const wchar_t* Literal;  // "" when it has none
};

// ASCII in the messages: a wide string does not print on its own.
std::string Shown(const std::wstring& Path)
{
    std::string out;
    for (wchar_t c : Path) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

TEST(Paths, EachFormIsKnownAndFullOnesGetTheirLiteralForm)
{
    const std::wstring deep = L"C:\\" + std::wstring(300, L'd') + L"\\" + std::wstring(300, L'e') + L"\\lpk.dll";
    const PathCase cases[] = {
        {L"C:\\", true, false, L"\\\\?\\C:\\"},
        {L"c:\\Windows\\lpk.dll", true, false, L"\\\\?\\c:\\Windows\\lpk.dll"},
        {L"Z:\\a.\\b \\CON.lpk.dll", true, false, L"\\\\?\\Z:\\a.\\b \\CON.lpk.dll"},  // names kept as they are
        {L"D:\\病毒\\lpk.dll", true, false, L"\\\\?\\D:\\病毒\\lpk.dll"},
        {L"\\\\server\\share", false, true, L"\\\\?\\UNC\\server\\share"},
        {L"\\\\server\\share\\sub\\lpk.dll", false, true, L"\\\\?\\UNC\\server\\share\\sub\\lpk.dll"},
        {L"\\\\10.0.0.1\\c$\\", false, true, L"\\\\?\\UNC\\10.0.0.1\\c$\\"},
        // Already literal, a device, the raw namespace: none is a path to scan.
        {L"\\\\?\\C:\\x", false, false, L""},
        {L"\\\\?\\UNC\\server\\share", false, false, L""},
        {L"\\\\.\\PhysicalDrive0", false, false, L""},
        {L"\\\\.\\C:", false, false, L""},
        {L"\\\\\\x", false, false, L""},
        // Relative to the current folder or drive.
        {L"C:x", false, false, L""},
        {L"C:", false, false, L""},
        {L"\\x\\lpk.dll", false, false, L""},
        {L"x\\lpk.dll", false, false, L""},
        {L"\\\\", false, false, L""},
        {L"", false, false, L""},
        {L"1:\\x", false, false, L""},
        {L"@:\\x", false, false, L""},
        {L"[:\\x", false, false, L""},
        {L"C:/x", false, false, L""},
        {L"CON", false, false, L""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(Shown(c.Path));
        EXPECT_EQ(IsDriveRooted(c.Path), c.DriveRooted);
        EXPECT_EQ(IsUnc(c.Path), c.Unc);
        EXPECT_EQ(IsFullPath(c.Path), c.DriveRooted || c.Unc);
        EXPECT_EQ(Shown(LiteralForm(c.Path)), Shown(c.Literal));
        EXPECT_TRUE(LiteralForm(c.Path) == c.Literal);
    }
    // No length limit of its own: past MAX_PATH is what the literal form is for.
    EXPECT_TRUE(LiteralForm(deep) == L"\\\\?\\" + deep);
}

TEST(Paths, RootsComeBackToTheirUsualForm)
{
    struct Case {
        const wchar_t* Given;
        const wchar_t* Usual;
    };
    const Case cases[] = {
        {L"\\\\?\\C:\\", L"C:\\"},
        {L"\\\\?\\d:\\mnt\\", L"d:\\mnt\\"},
        {L"\\\\?\\UNC\\server\\share\\", L"\\\\server\\share\\"},
        {L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\",
         L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\"},
        {L"\\\\?\\GLOBALROOT\\Device\\X\\", L"\\\\?\\GLOBALROOT\\Device\\X\\"},
        {L"C:\\", L"C:\\"},
        {L"\\\\server\\share\\", L"\\\\server\\share\\"},
        {L"\\\\.\\C:\\", L"\\\\.\\C:\\"},
        {L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Shown(c.Given));
        EXPECT_EQ(Shown(UsualForm(c.Given)), Shown(c.Usual));
        EXPECT_TRUE(UsualForm(c.Given) == c.Usual);
    }
    // Each full path there and back.
    for (const wchar_t* path : {L"C:\\", L"C:\\x\\", L"\\\\server\\share\\", L"\\\\s\\h\\病毒\\"})
        EXPECT_TRUE(UsualForm(LiteralForm(path)) == path) << Shown(path);
}

}  // namespace
}  // namespace quenrel
