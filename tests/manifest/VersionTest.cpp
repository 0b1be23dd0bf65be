// Every product program carries a version record with project()'s version, read back from the
// built file with the version functions XP's version.dll has too.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Cuts the running test's own path after its last slash or backslash and appends the name, so the
// programs must be built into the test's folder. With no separator, npos + 1 wraps to 0 and the
// name stands alone.
std::wstring Beside(const wchar_t* Name)
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + Name;
}

// A UTF-8 string never needs more UTF-16 units than it has bytes, so its size is room enough; the
// result then shrinks to the count returned. "查杀" takes 6 bytes and ends as 2 units.
std::wstring Wide(const std::string& Utf8)
{
    std::wstring wide(Utf8.size(), L'\0');
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()),
                                                        &wide[0], static_cast<int>(wide.size()))));
    return wide;
}

struct Program {
    const wchar_t* File;
    const char* Description;  // UTF-8, as CMakeLists.txt gives it
};

const Program Programs[] = {
    {L"quenrel.exe", "Quenrel：查杀 lpk.dll"},
    {L"quenrel-cli.exe", "Quenrel：查杀 lpk.dll（控制台，无人值守）"},
    {L"quenrel-report.exe", "Quenrel：汇总各台电脑的查杀结果（控制台）"},
    {L"rar.exe", "Quenrel 的 RAR 控制台压缩程序（替代品：vb、d、a）"},
};

class VersionRecord : public ::testing::TestWithParam<Program> {};

TEST_P(VersionRecord, NamesTheProductItsVersionAndTheFile)
{
    const Program& program = GetParam();
    const std::wstring path = Beside(program.File);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version record, error " << GetLastError();
    std::vector<char> record(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, record.data()));

    // VerQueryValueW hands back pointers into record, here and below, so record must stay alive
    // and unresized until the last check.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    const DWORD major = QUENREL_VERSION_MAJOR, minor = QUENREL_VERSION_MINOR, patch = QUENREL_VERSION_PATCH;
    // Each 32-bit half packs two 16-bit numbers: 1.2.3 gives 0x00010002 here and 0x00030000 below,
    // so the fourth number must be 0.
    EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    // The strings are found through the record's own translation, as Explorer finds them.
    struct Translation {
        WORD Language, CodePage;
    }* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    ASSERT_GE(length, sizeof *translation);
    EXPECT_EQ(translation->Language, 0x0804);
    wchar_t block[64];
    // The block's key is eight hex digits, zero-padded: language 0x0804 with code page 0x04b0
    // gives \StringFileInfo\080404b0\, 25 characters, well within the buffer.
    wsprintfW(block, L"\\StringFileInfo\\%04x%04x\\", translation->Language, translation->CodePage);
    // A missing string comes back as "(none)", so the comparison fails with a readable value
    // instead of reading through a null pointer.
    const auto text = [&](const wchar_t* Name) {
        wchar_t* value = nullptr;
        UINT chars = 0;
        if (!VerQueryValueW(record.data(), (std::wstring(block) + Name).c_str(), reinterpret_cast<void**>(&value),
                            &chars) ||
            !value)
            return std::wstring(L"(none)");
        return std::wstring(value);
    };
    const std::wstring version = Wide(QUENREL_VERSION), file = program.File;
    EXPECT_EQ(text(L"FileVersion"), version);
    EXPECT_EQ(text(L"ProductVersion"), version);
    EXPECT_EQ(text(L"ProductName"), L"Quenrel");
    EXPECT_EQ(text(L"FileDescription"), Wide(program.Description));
    EXPECT_EQ(text(L"OriginalFilename"), file);
    // The internal name is the file name without its four-character ".exe": rar.exe gives rar.
    EXPECT_EQ(text(L"InternalName"), file.substr(0, file.size() - 4));
}

INSTANTIATE_TEST_SUITE_P(Products, VersionRecord, ::testing::ValuesIn(Programs),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             std::string name;
                             // GoogleTest does not take a hyphen or a dot in a test name, so
                             // quenrel-cli.exe becomes quenrel_cli. The cast loses nothing while
                             // the file names are ASCII.
                             for (const wchar_t* c = info.param.File; *c && *c != L'.'; ++c)
                                 name += *c == L'-' ? '_' : static_cast<char>(*c);
                             return name;
                         });

}  // namespace
