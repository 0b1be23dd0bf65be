// rar.exe itself under Windows (Wine): what the tool sees of it. The listing goes through a
// redirected handle into TEMP.TXT, as cmd's ">TEMP.TXT" gives it, and deletion commands are
// built from that file's raw bytes and started with CreateProcessA, as the tool does.
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <string>
#include <vector>

#include "win32/Handles.h"
#include "tests/support/win/TestSupport.h"
#include "win32/Unicode.h"
#include "tests/rar/Writer.h"

namespace {

using quenrel::FileHandle;
using quenrel::FindHandle;
using quenrel::KernelHandle;
using quenrel::Widen;
using quenrel::test::TempFolder;
using quenrel::test::ToCodePage;

std::wstring Folder(const std::wstring& Path) { return Path.substr(0, Path.find_last_of(L"\\/") + 1); }

std::wstring ExeFolder()
{
    wchar_t Buf[MAX_PATH];
    GetModuleFileNameW(nullptr, Buf, MAX_PATH);
    return Folder(Buf);
}

std::wstring RarExePath() { return ExeFolder() + L"rar.exe"; }

// The fixtures' Unix path, seen through Wine's Z: drive.
std::wstring Fixture(const std::wstring& Name)
{
    std::wstring P = Widen(RAR_FIXTURES);
    for (auto& C : P)
        if (C == L'/') C = L'\\';
    if (!P.empty() && P[0] == L'\\') P = L"Z:" + P;
    return P + L"\\" + Name;
}

std::string ReadAll(const std::wstring& Path)
{
    FileHandle F(CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr));
    std::string S;
    if (!F) return S;
    char Buf[65536];
    DWORD Got = 0;
    while (ReadFile(F.Get(), Buf, sizeof Buf, &Got, nullptr) && Got) S.append(Buf, Got);
    return S;
}

void WriteAll(const std::wstring& Path, const std::string& Data)
{
    FileHandle F(CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(F);
    DWORD Done = 0;
    ASSERT_TRUE(WriteFile(F.Get(), Data.data(), static_cast<DWORD>(Data.size()), &Done, nullptr));
}

bool FileExists(const std::wstring& Path) { return GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct Result {
    DWORD Exit = 0xFFFFFFFF;
    std::string Out;  // raw bytes, as they land in TEMP.TXT
};

// Runs rar.exe in Cwd with standard output in Cwd\TEMP.TXT and waits for it to end. Standard
// input is a pipe kept open and empty: a program that read it would never end.
Result RunRar(const std::string& AnsiArgs, const std::wstring& Cwd, bool Ansi)
{
    quenrel::test::ProcessOptions Options;
    Options.Cwd = quenrel::Narrow(Cwd);
    Options.OutputFile = quenrel::Narrow(Cwd + L"\\TEMP.TXT");
    Options.ErrorFile = quenrel::Narrow(Cwd + L"\\stderr.txt");
    Options.Ansi = Ansi;
    quenrel::test::Process P(quenrel::Narrow(RarExePath()), "rar.exe " + AnsiArgs, Options);
    EXPECT_TRUE(P.Started()) << GetLastError();
    if (!P.Started()) return {};
    const quenrel::test::RunResult R = P.Wait(INFINITE);
    return {R.Exit, R.Out};
}

// Arguments given as UTF-8, started through CreateProcessW.
Result Rar(const std::string& Utf8Args, const std::wstring& Cwd) { return RunRar(Utf8Args, Cwd, false); }

std::vector<std::string> Lines(const std::string& Crlf)
{
    std::vector<std::string> Out;
    size_t Start = 0;
    for (size_t At; (At = Crlf.find("\r\n", Start)) != std::string::npos; Start = At + 2)
        Out.push_back(Crlf.substr(Start, At - Start));
    EXPECT_EQ(Start, Crlf.size()) << "every line ends in CR LF";
    return Out;
}

class RarExe : public ::testing::TestWithParam<const char*> {};

TEST(RarExeEnvironment, RunsInCodePage936)
{
    EXPECT_EQ(GetOEMCP(), 936u);
    EXPECT_EQ(GetACP(), 936u);
}

TEST_P(RarExe, CjkNamesRoundTripThroughTheListingFile)
{
    TempFolder T;
    CreateDirectoryW((T / L"新建文件夹").c_str(), nullptr);
    WriteAll(T / L"新建文件夹\\lpk.dll", std::string(40000, 'L'));
    WriteAll(T / L"说明.txt", "hello");
    ASSERT_EQ(Rar(std::string(GetParam()) + " t.rar 新建文件夹 说明.txt", T.WidePath()).Exit, 0u);

    const Result Listing = Rar("vb t.rar", T.WidePath());
    ASSERT_EQ(Listing.Exit, 0u);
    EXPECT_EQ(Listing.Out, ToCodePage(L"新建文件夹\r\n新建文件夹\\lpk.dll\r\n说明.txt\r\n", 936));
    EXPECT_EQ(Listing.Out.substr(0, 4), "\xD0\xC2\xBD\xA8");  // 新建 in GBK

    // Back from TEMP.TXT's bytes into an ANSI command line, exactly as the tool builds it.
    int Deleted = 0;
    for (const std::string& Entry : Lines(Listing.Out)) {
        if (Entry.size() < 7 || Entry.compare(Entry.size() - 7, 7, "lpk.dll") != 0) continue;
        const Result D = RunRar("d -sm30000 -sl48000 -@ -- \"t.rar\" \"" + Entry + "\"", T.WidePath(), true);
        EXPECT_EQ(D.Exit, 0u);
        ++Deleted;
    }
    EXPECT_EQ(Deleted, 1);
    EXPECT_EQ(Rar("vb t.rar", T.WidePath()).Out, ToCodePage(L"新建文件夹\r\n说明.txt\r\n", 936));
}

TEST_P(RarExe, ExitCodes)
{
    TempFolder T;
    WriteAll(T / L"lpk.dll", std::string(30000, 'x'));
    WriteAll(T / L"notrar.rar", "plain text, no signature");
    ASSERT_EQ(Rar(std::string(GetParam()) + " t.rar lpk.dll", T.WidePath()).Exit, 0u);
    const std::string Original = ReadAll(T / L"t.rar");
    const struct {
        const char* Args;
        DWORD Exit;
    } Cases[] = {
        {"d -x t.rar lpk.dll", 7},
        {"d /x t.rar lpk.dll", 7},  // '/' starts a switch on Windows
        {"d t.rar", 7},
        {"d -sm30000 -sl48000 -@ -- t.rar lpk.dll", 10},  // 30000 is outside the window
        {"d -sm30000 -sl48000 -@ -- t.rar nothing.dll", 10},
        {"vb missing.rar", 6},
        {"vb notrar.rar", 13},
    };
    for (const auto& C : Cases) EXPECT_EQ(Rar(C.Args, T.WidePath()).Exit, C.Exit) << C.Args;
    EXPECT_EQ(ReadAll(T / L"t.rar"), Original);
    EXPECT_EQ(Rar("d -sm29999 -- t.rar LPK.DLL", T.WidePath()).Exit, 0u);
    EXPECT_FALSE(FileExists(T / L"t.rar"));  // nothing left, no archive
}

INSTANTIATE_TEST_SUITE_P(Formats, RarExe, ::testing::Values("a -ma4", "a -ma5"));

std::string Text(const rartest::Bytes& B) { return std::string(B.begin(), B.end()); }

bool EndsInLpkDll(const std::string& Line)
{
    if (Line.size() < 7) return false;
    std::string End = Line.substr(Line.size() - 7);
    for (char& C : End) C = static_cast<char>(C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C);
    return End == "lpk.dll";
}

struct ListedCase {
    rartest::Bytes Archive;
    const wchar_t* Listing;    // TEMP.TXT, before any deletion
    std::vector<DWORD> Exits;  // of each deletion of a listed lpk.dll line, in listing order
    const wchar_t* After;
};

// Each listed line ending in lpk.dll goes back to `d` from TEMP.TXT's raw bytes, as the tool
// passes it: control characters and units GBK lacks were listed as '?', and match through it.
void CheckListedCases(const std::vector<ListedCase>& Cases)
{
    for (const auto& C : Cases) {
        TempFolder T;
        WriteAll(T / L"a.rar", Text(C.Archive));
        const Result Listing = Rar("vb a.rar", T.WidePath());
        EXPECT_EQ(Listing.Exit, 0u);
        EXPECT_EQ(Listing.Out, ToCodePage(C.Listing, 936));
        std::vector<DWORD> Exits;
        for (const std::string& Line : Lines(Listing.Out))
            if (EndsInLpkDll(Line))
                Exits.push_back(
                    RunRar("d -sm30000 -sl48000 -@ -- \"a.rar\" \"" + Line + "\"", T.WidePath(), true).Exit);
        EXPECT_EQ(Exits, C.Exits) << Listing.Out;
        EXPECT_EQ(Rar("vb a.rar", T.WidePath()).Out, ToCodePage(C.After, 936)) << Listing.Out;
    }
}

TEST(RarExeNames, HostileNamesComeBackThroughTheListingFile)
{
    using namespace std::string_literals;
    for (rar::Format Kind : {rar::Format::Rar4, rar::Format::Rar5}) {
        const auto Made = [Kind](const std::vector<rartest::Item>& Items) {
            return rartest::StandInArchive(Kind, Items);
        };
        CheckListedCases({
            // 😀 is two UTF-16 units, so two '?': they match xylpk.dll too, which is in the window.
            {Made({{"😀lpk.dll", 50000}, {"xylpk.dll", 40000}}),
             L"??lpk.dll\r\nxylpk.dll\r\n",
             {0, 10},
             L"??lpk.dll\r\n"},
            {Made({{"😀lpk.dll", 40000}, {"keep.txt", 5}}), L"??lpk.dll\r\nkeep.txt\r\n", {0}, L"keep.txt\r\n"},
            {Made({{"a\0lpk.dll"s, 40000},
                   {"\x1Alpk.dll", 40000},
                   {"b\r\nlpk.dll", 40000},
                   {"c\x7Flpk.dll", 100},
                   {"keep.txt", 5}}),
             L"a?lpk.dll\r\n?lpk.dll\r\nb??lpk.dll\r\nc?lpk.dll\r\nkeep.txt\r\n",
             {0, 0, 0, 10},
             L"c?lpk.dll\r\nkeep.txt\r\n"},
        });
    }
}

TEST(RarExeNames, ArchivesFromElsewhere)
{
    // A folder named ブlpk.dll, decomposed as macOS writes it: listed composed, so GBK has every
    // character; a folder is outside the size window, and so is the file inside.
    const std::vector<rartest::Item> Decomposed = {{"\u30D5\u3099lpk.dll", 0, true},
                                                   {"\u30D5\u3099lpk.dll/サン\u30D5\u309Aル.txt", 5},
                                                   {"re\u0301sume\u0301.txt", 5}};
    const wchar_t* Composed = L"ブlpk.dll\r\nブlpk.dll\\サンプル.txt\r\nrésumé.txt\r\n";
    const rartest::Bytes Rar14 = rartest::Rar14Archive({{"SYS", 0, true}, {"SYS\\LPK.DLL", 40000}});
    CheckListedCases({
        {rartest::Rar5Archive(Decomposed, rartest::Host::Unix), Composed, {10}, Composed},
        {rartest::Rar4Archive(Decomposed, rartest::Host::Unix), Composed, {10}, Composed},
        {rartest::Rar4Archive({{"sys", 0, true}, {"sys/lpk.dll", 40000}, {"a.txt", 5}}, rartest::Host::Windows),
         L"sys\r\nsys\\lpk.dll\r\na.txt\r\n",
         {0},
         L"sys\r\na.txt\r\n"},
        {Rar14, L"SYS\r\nSYS\\LPK.DLL\r\n", {2}, L"SYS\r\nSYS\\LPK.DLL\r\n"},  // listed, never changed
    });
}

TEST(RarExeFixtures, RealArchivesListInCodePage936)
{
    const struct {
        const wchar_t* Fixture;
        const wchar_t* Listing;
    } Cases[] = {
        {L"test_read_format_rar_unicode.rar",
         L"表だよ\\新しいフォルダ\\新規テキスト "
         L"ドキュメント.txt\r\n表だよ\\漢字長いファイル名long-filename-in-漢字.txt\r\n"
         L"表だよ\\新しいフォルダ\r\n表だよ\r\n表だよ\\ファイル\r\nabcdefghijklmnopqrsテスト.txt\r\n"},
        {L"rarfile-unicode2.rar", nullptr},               // Cyrillic and a mathematical bold alphabet
        {L"test_read_format_rar5_unicode.rar", nullptr},  // emoji: no GBK for them
    };
    for (const auto& C : Cases) {
        TempFolder T;
        ASSERT_TRUE(CopyFileW(Fixture(C.Fixture).c_str(), (T / L"a.rar").c_str(), FALSE)) << Fixture(C.Fixture).size();
        const Result R = Rar("vb a.rar", T.WidePath());
        EXPECT_EQ(R.Exit, 0u);
        if (C.Listing) {
            EXPECT_EQ(R.Out, ToCodePage(C.Listing, 936));
        }
        // Every listed line, passed back, names its entry; characters GBK lacks come back as
        // '?', which the archiver takes as a wildcard.
        const auto Listed = Lines(R.Out);
        ASSERT_FALSE(Listed.empty());
        const std::string Last = Listed.back();
        EXPECT_EQ(RunRar("d -@ -- \"a.rar\" \"" + Last + "\"", T.WidePath(), true).Exit, 0u) << Last;
        const auto After = Lines(Rar("vb a.rar", T.WidePath()).Out);
        EXPECT_EQ(After.size() + 1, Listed.size()) << Last;
    }
}

TEST(RarExeFixtures, RefusalsAndEncryptedHeaders)
{
    const struct {
        const wchar_t* Fixture;
        DWORD Exit;
    } Cases[] = {
        {L"rarfile-rar5-hpsw.rar", 11},
        {L"test_read_format_rar4_encrypted_filenames.rar", 11},
        {L"rarfile-rar5-solid.rar", 2},
        {L"test_rar_multivolume_single_file.part1.rar", 2},
    };
    for (const auto& C : Cases) {
        TempFolder T;
        ASSERT_TRUE(CopyFileW(Fixture(C.Fixture).c_str(), (T / L"a.rar").c_str(), FALSE));
        const std::string Original = ReadAll(T / L"a.rar");
        const Result D = Rar("d -sm30000 -sl48000 -@ -- a.rar *", T.WidePath());
        EXPECT_EQ(D.Exit, C.Exit);
        EXPECT_EQ(ReadAll(T / L"a.rar"), Original);
        if (C.Exit == 11) {
            const Result L = Rar("vb a.rar", T.WidePath());
            EXPECT_EQ(L.Exit, 11u);
            EXPECT_EQ(L.Out, "");
        }
    }
}

// ---- the rewritten archive, and other writers ----

const char kWindow[] = "d -sm30000 -sl48000 -@ -- a.rar lpk.dll";

std::string Planted()
{
    return Text(rartest::StandInArchive(rar::Format::Rar5, {{"lpk.dll", 40000}, {"readme.txt", 100}}));
}

// The environment of the archivers this test starts, for one scope.
class EnvFor {
public:
    EnvFor(const wchar_t* Name, const wchar_t* Value) : Name_(Name) { SetEnvironmentVariableW(Name, Value); }
    ~EnvFor() { SetEnvironmentVariableW(Name_, nullptr); }

private:
    const wchar_t* Name_;
};

struct Security {
    std::string Owner, Dacl;  // self-relative bytes
    bool Protected = false;
    bool operator==(const Security& O) const { return Owner == O.Owner && Dacl == O.Dacl && Protected == O.Protected; }
};

Security SecurityOf(const std::wstring& Path)
{
    Security S;
    FileHandle F(CreateFileW(Path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr));
    PSID Owner = nullptr;
    PACL Dacl = nullptr;
    PSECURITY_DESCRIPTOR Sd = nullptr;
    if (!F || GetSecurityInfo(F.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &Owner,
                              nullptr, &Dacl, nullptr, &Sd) != ERROR_SUCCESS)
        return S;
    if (Owner) S.Owner.assign(static_cast<const char*>(Owner), GetLengthSid(Owner));
    if (Dacl) S.Dacl.assign(reinterpret_cast<const char*>(Dacl), Dacl->AclSize);
    SECURITY_DESCRIPTOR_CONTROL Control = 0;
    DWORD Revision = 0;
    GetSecurityDescriptorControl(Sd, &Control, &Revision);
    S.Protected = (Control & SE_DACL_PROTECTED) != 0;
    LocalFree(Sd);
    return S;
}

// Everyone may read it, nobody may do more: unlike anything the folder hands down.
bool SetReadOnlyForEveryone(const std::wstring& Path)
{
    SID_IDENTIFIER_AUTHORITY World = SECURITY_WORLD_SID_AUTHORITY;
    PSID Everyone = nullptr;
    if (!AllocateAndInitializeSid(&World, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &Everyone)) return false;
    char Buf[256];
    PACL Acl = reinterpret_cast<PACL>(Buf);
    bool Ok = InitializeAcl(Acl, sizeof Buf, ACL_REVISION) &&
              AddAccessAllowedAce(Acl, ACL_REVISION, FILE_GENERIC_READ, Everyone);
    Ok = Ok && SetNamedSecurityInfoW(const_cast<wchar_t*>(Path.c_str()), SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                     Acl, nullptr) == ERROR_SUCCESS;
    FreeSid(Everyone);
    return Ok;
}

std::vector<std::wstring> Names(const TempFolder& T)
{
    std::vector<std::wstring> Out;
    WIN32_FIND_DATAW D;
    FindHandle Find(FindFirstFileW((T.WidePath() + L"\\*").c_str(), &D));
    if (Find) {
        do {
            const std::wstring N = D.cFileName;
            if (N != L"." && N != L".." && N != L"TEMP.TXT" && N != L"stderr.txt") Out.push_back(N);
        } while (FindNextFileW(Find.Get(), &D));
    }
    std::sort(Out.begin(), Out.end());
    return Out;
}

// What Wine keeps across the replacement: the attributes and, where it stores them, the owner
// and DACL. A named stream only where Wine's file system has them (probed: it has not, in the
// Wine this runs under, so that part checks nothing there).
TEST(RarExeRewrite, TheNewArchiveKeepsWhatTheFileWas)
{
    TempFolder T;
    const std::wstring Arc = T / L"a.rar";
    WriteAll(Arc, Planted());
    const DWORD Attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(SetFileAttributesW(Arc.c_str(), Attributes));
    const bool Acl = SetReadOnlyForEveryone(Arc);
    const Security Before = SecurityOf(Arc);
    const std::string Mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
    DWORD Flags = 0;
    const std::wstring Root = Arc.substr(0, 3);
    bool Streams = GetVolumeInformationW(Root.c_str(), nullptr, 0, nullptr, nullptr, &Flags, nullptr, 0) &&
                   (Flags & FILE_NAMED_STREAMS);
    if (Streams) {
        FileHandle S(
            CreateFileW((Arc + L":Zone.Identifier").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD Done = 0;
        Streams = S && WriteFile(S.Get(), Mark.data(), static_cast<DWORD>(Mark.size()), &Done, nullptr);
    }
    const Result D = Rar(kWindow, T.WidePath());
    EXPECT_EQ(D.Exit, 0u);
    EXPECT_EQ(Lines(D.Out), (std::vector<std::string>{"Deleting from a.rar", "Deleting lpk.dll"}));
    EXPECT_EQ(Rar("vb a.rar", T.WidePath()).Out, "readme.txt\r\n");
    EXPECT_EQ(GetFileAttributesW(Arc.c_str()) & ~FILE_ATTRIBUTE_NORMAL, Attributes);
    if (Acl) {
        const Security After = SecurityOf(Arc);
        EXPECT_EQ(After.Owner, Before.Owner);
        EXPECT_EQ(After.Dacl, Before.Dacl);
        EXPECT_EQ(After.Protected, Before.Protected);
    }
    if (Streams) {
        EXPECT_EQ(ReadAll(Arc + L":Zone.Identifier"), Mark);
    }
    EXPECT_EQ(Names(T), std::vector<std::wstring>{L"a.rar"});
    std::printf("Wine kept here: attributes; explicit DACL %s; named streams %s\n",
                Acl ? "set and compared" : "cannot be set", Streams ? "compared" : "not supported");
}

// Another stand-in's lock, or a program that has the archive open to write: the archiver gives up
// at once when told not to wait, and changes nothing.
TEST(RarExeRewrite, GivesUpOnAnArchiveOthersHold)
{
    const struct {
        const char* Label;
        bool Lock;  // else opened for writing
    } Cases[] = {{"stand-in's lock", true}, {"open for writing", false}};
    for (const auto& C : Cases) {
        TempFolder T;
        const std::wstring Arc = T / L"a.rar";
        WriteAll(Arc, Planted());
        const std::string Original = ReadAll(Arc);
        FileHandle H(CreateFileW(Arc.c_str(), C.Lock ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
        ASSERT_TRUE(H) << C.Label;
        OVERLAPPED At{};
        At.OffsetHigh = 0x40000000;
        if (C.Lock) {
            ASSERT_TRUE(LockFileEx(H.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &At));
        }
        EnvFor NoWait(L"QUENREL_RAR_LOCK_WAIT_MS", L"0");
        const Result D = Rar(kWindow, T.WidePath());
        EXPECT_EQ(D.Exit, 16u) << C.Label;
        EXPECT_EQ(D.Out, "") << C.Label;
        H.Reset();
        EXPECT_EQ(ReadAll(Arc), Original) << C.Label;
        EXPECT_EQ(Names(T), std::vector<std::wstring>{L"a.rar"}) << C.Label;
    }
}

// Temporary files of archivers that were stopped: those nobody has open and nobody wrote for a
// minute go; one a writer still holds, a fresh one, and a folder of that name stay.
TEST(RarExeRewrite, LeftoversOfStoppedArchiversGo)
{
    TempFolder T;
    WriteAll(T / L"a.rar", Planted());
    FILETIME Old;
    GetSystemTimeAsFileTime(&Old);
    ULARGE_INTEGER U;
    U.LowPart = Old.dwLowDateTime;
    U.HighPart = Old.dwHighDateTime;
    U.QuadPart -= 3600ull * 10000000ull;
    Old.dwLowDateTime = U.LowPart;
    Old.dwHighDateTime = U.HighPart;
    const auto Aged = [&](const std::wstring& Path) {
        WriteAll(Path, "partial");
        FileHandle F(CreateFileW(Path.c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
        ASSERT_TRUE(F && SetFileTime(F.Get(), nullptr, nullptr, &Old));
    };
    Aged(T / L".rar-Left0ver");
    Aged(T / L".rar-Held1234");
    Aged(T / L".rar-Toolong12");
    WriteAll(T / L".rar-Fresh123", "partial");
    ASSERT_TRUE(CreateDirectoryW((T / L".rar-Fold1234").c_str(), nullptr));
    {
        FileHandle Writer(
            CreateFileW((T / L".rar-Held1234").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(Writer);
        EXPECT_EQ(Rar(kWindow, T.WidePath()).Exit, 0u);
        EXPECT_EQ(Names(T), (std::vector<std::wstring>{L".rar-Fold1234", L".rar-Fresh123", L".rar-Held1234",
                                                       L".rar-Toolong12", L"a.rar"}));
    }
    // Its writer gone, it is a leftover like the first.
    EXPECT_EQ(Rar("d -- a.rar nothing.dll", T.WidePath()).Exit, 10u);
    EXPECT_EQ(Names(T), (std::vector<std::wstring>{L".rar-Fold1234", L".rar-Fresh123", L".rar-Toolong12", L"a.rar"}));
}

}  // namespace
