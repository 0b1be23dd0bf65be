// rar.exe: a stand-in for the RAR console archiver, for the commands the tool issues and for
// building test archives. Switches may go anywhere before "--"; an unknown one is exit code 7,
// so a name can never be taken for a switch. Accepted: -sm<n> -sl<n> (bytes; k m g t = 1024^n,
// K M G T = 1000^n), -@ (names starting with '@' are names), -@+ (they are list files),
// -ma4 -ma5, -y, -idq / -inul (no progress lines).
//
//   rar vb ARCHIVE
//       One line per file or folder entry, archive order, '\' separators, CR LF; redirected
//       output in the OEM code page (936 here), one '?' for each UTF-16 unit it lacks (so a
//       character outside the BMP is "??"), UTF-8 in the native build. Errors on stderr.
//       A control character (0x00-0x1F, 0x7F) in a name is shown as '?', so that no name can
//       split a line or end the listing (0x1A). Names from Unix hosts (RAR 4 hosts 3 and 5,
//       RAR 5 host 1; RAR for macOS writes these) are composed first, as the Windows archiver
//       composes them (FoldString with MAP_PRECOMPOSED): "フ" + U+309A is listed as "プ".
//       ':' is shown as '_'; '/' in RAR 1.4 and RAR 4 names as '\', in RAR 5 a '\' as '_'.
//       A cut-short archive lists every entry whose header is whole, then fails with 3.
//       RAR 1.4 archives ("RE~^") are listed too; one that does not read to its end, with 2.
//   rar d [-sm<n>] [-sl<n>] [-@] [--] ARCHIVE NAME...
//       Deletes matching entries whose unpacked size is strictly inside the window (folders
//       are not size-filtered). Exit 0 when something was deleted, 10 when nothing matched.
//       Removes the archive when no entry at all is left (a remaining folder entry keeps it).
//       Refuses solid, multi-volume, locked (4), header-encrypted (11), damaged (3) and
//       unknown-format archives, leaving them untouched; RAR 1.4 archives too, with 2 (the real
//       archiver cannot change them either; what it returns is not known, and 2 is what the
//       stand-in gives every format it cannot change).
//       Matching as the archiver's: in UTF-16 units ('?' is one unit), case-insensitive by the
//       Unicode upper case of each unit. A name without wildcards that equals a folder's path
//       also covers what is below the folder: a comparison of text with the start of each
//       path, so a mask covers nothing below what it matches ("ex?" deletes the folder "exe",
//       not "exe\test.exe").
//   rar a [-ma4|-ma5] ARCHIVE FILE|FOLDER...
//       Stored entries under the paths as given (drive, leading separators, "." and ".."
//       dropped); a folder is added with everything below it. RAR 5 unless -ma4. Adding to an
//       existing archive keeps its format and replaces entries of the same name.
//       Example, from the folder holding the files:
//           rar a -ma4 t.rar lpk.dll sys\lpk.dll 新建文件夹
//
// Exit codes: 0 ok, 2 fatal (solid, volume, RAR 1.4, unsupported format), 3 damaged archive or
// header CRC, 4 locked, 5 write error, 6 open error, 7 bad command line, 9 cannot create, 10
// nothing matched, 11 encrypted headers, 12 read error, 13 not a RAR archive, 14 (native build)
// not changed because the result could not be the same file to everyone (owner, group, mode,
// extended attributes) or the archive is not a file of its own (hard link, swapped meanwhile).
// Standard input is never read, so nothing can wait for a password. Changes go to a temporary
// file beside the archive that replaces it only once complete and flushed.
#include <windows.h>

#include <string>
#include <vector>

#include "Console.h"
#include "Handles.h"
#include "Unicode.h"

namespace {

constexpr UINT kGb18030 = 54936;  // the one OEM code page that has characters outside the BMP

using quenrel::Narrow;
using quenrel::Widen;

std::string ToCodePage(const std::wstring& Wide, UINT CodePage, const char* Default) {
    if (Wide.empty()) return {};
    // No best-fit look-alikes: a '?' passed back to `d` is a wildcard and still matches.
    const DWORD Flags = (CodePage == CP_UTF8) ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* Def = (CodePage == CP_UTF8) ? nullptr : Default;
    const int N = WideCharToMultiByte(CodePage, Flags, Wide.data(), static_cast<int>(Wide.size()), nullptr, 0, Def, nullptr);
    std::string S(static_cast<size_t>(N), '\0');
    WideCharToMultiByte(CodePage, Flags, Wide.data(), static_cast<int>(Wide.size()), &S[0], N, Def, nullptr);
    return S;
}

class FileSource : public rar::IByteSource {
public:
    FileSource(quenrel::FileHandle File, uint64_t Size) : File_(std::move(File)), Size_(Size) {}
    uint64_t Size() const override { return Size_; }
    // Moves the file pointer, then reads from it: under Wine a read at an offset given in an
    // OVERLAPPED is a round trip to the Wine server, about 16 µs against 2 µs this way.
    bool Read(uint64_t Offset, void* Buffer, size_t Count) override {
        LARGE_INTEGER At;
        At.QuadPart = static_cast<LONGLONG>(Offset);
        if (!SetFilePointerEx(File_.Get(), At, nullptr, FILE_BEGIN)) return false;
        auto* P = static_cast<char*>(Buffer);
        while (Count > 0) {
            const DWORD Step = static_cast<DWORD>(Count < (1u << 30) ? Count : (1u << 30));
            DWORD Got = 0;
            if (!ReadFile(File_.Get(), P, Step, &Got, nullptr) || Got == 0) return false;
            P += Got;
            Count -= Got;
        }
        return true;
    }

private:
    quenrel::FileHandle File_;
    uint64_t Size_;
};

class TempFile : public rar::ITempFile {
public:
    TempFile(quenrel::FileHandle File, std::wstring Path, std::wstring Target)
        : File_(std::move(File)), Path_(std::move(Path)), Target_(std::move(Target)) {}
    ~TempFile() override {
        if (!Committed_) {
            File_.Reset();
            DeleteFileW(Path_.c_str());
        }
    }
    bool Write(const void* Data, size_t Count) override {
        const auto* P = static_cast<const char*>(Data);
        while (Count > 0) {
            const DWORD Step = static_cast<DWORD>(Count < (1u << 30) ? Count : (1u << 30));
            DWORD Done = 0;
            if (!WriteFile(File_.Get(), P, Step, &Done, nullptr) || Done == 0) return false;
            P += Done;
            Count -= Done;
        }
        return true;
    }
    rar::PlaceResult Commit() override {
        rar::PlaceResult R;
        R.Status = rar::PlaceStatus::Failed;
        if (!FlushFileBuffers(File_.Get()) || !CloseHandle(File_.Release())) return R;
        if (!MoveFileExW(Path_.c_str(), Target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return R;
        Committed_ = true;
        R.Status = rar::PlaceStatus::Ok;
        return R;
    }

private:
    quenrel::FileHandle File_;
    std::wstring Path_, Target_;
    bool Committed_ = false;
};

std::unique_ptr<rar::ITempFile> CreateTempBeside(const std::string& Target) {
    const std::wstring Wide = Widen(Target);
    const size_t Cut = Wide.find_last_of(L"\\/:");
    std::wstring Folder = Cut == std::wstring::npos ? L"." : Wide.substr(0, Cut + 1);
    wchar_t Name[MAX_PATH];
    if (!GetTempFileNameW(Folder.c_str(), L"rar", 0, Name)) return nullptr;
    quenrel::FileHandle H(CreateFileW(Name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!H) {
        DeleteFileW(Name);
        return nullptr;
    }
    return std::unique_ptr<rar::ITempFile>(new TempFile(std::move(H), Name, Wide));
}

// The archive is replaced and removed by its name.
class ArchiveFile : public rar::IArchiveFile {
public:
    ArchiveFile(std::string Path, quenrel::FileHandle File, uint64_t Size)
        : Path_(std::move(Path)), Source_(new FileSource(std::move(File), Size)) {}
    uint64_t Size() const override { return Source_->Size(); }
    bool Read(uint64_t Offset, void* Buffer, size_t Count) override { return Source_->Read(Offset, Buffer, Count); }
    std::unique_ptr<rar::ITempFile> CreateReplacement(rar::PlaceResult& Result) override {
        auto Temp = CreateTempBeside(Path_);
        if (!Temp) Result.Status = rar::PlaceStatus::Failed;
        return Temp;
    }
    rar::PlaceResult Remove() override {
        Source_.reset();  // an open file cannot be deleted
        rar::PlaceResult R;
        if (!DeleteFileW(Widen(Path_).c_str())) R.Status = rar::PlaceStatus::Failed;
        return R;
    }

private:
    std::string Path_;
    std::unique_ptr<FileSource> Source_;
};

uint32_t UnixTime(const FILETIME& T) {
    const uint64_t Ticks = (static_cast<uint64_t>(T.dwHighDateTime) << 32) | T.dwLowDateTime;
    const uint64_t Epoch = 116444736000000000ull;  // 1970-01-01 in 100 ns ticks since 1601
    return Ticks < Epoch ? 0 : static_cast<uint32_t>((Ticks - Epoch) / 10000000ull);
}

class WinPlatform : public rar::IPlatform {
public:
    std::unique_ptr<rar::IByteSource> OpenRead(const std::string& Path) override {
        quenrel::FileHandle H;
        uint64_t Size = 0;
        if (!Open(Path, H, Size)) return nullptr;
        return std::unique_ptr<rar::IByteSource>(new FileSource(std::move(H), Size));
    }
    std::unique_ptr<rar::IArchiveFile> OpenArchive(const std::string& Path) override {
        quenrel::FileHandle H;
        uint64_t Size = 0;
        if (!Open(Path, H, Size)) return nullptr;
        return std::unique_ptr<rar::IArchiveFile>(new ArchiveFile(Path, std::move(H), Size));
    }
    rar::PathKind Stat(const std::string& Path, uint32_t& Time) override {
        WIN32_FILE_ATTRIBUTE_DATA Data;
        if (!GetFileAttributesExW(Widen(Path).c_str(), GetFileExInfoStandard, &Data)) return rar::PathKind::Missing;
        Time = UnixTime(Data.ftLastWriteTime);
        return (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? rar::PathKind::Directory : rar::PathKind::File;
    }
    bool ListFolder(const std::string& Path, std::vector<std::string>& Names) override {
        WIN32_FIND_DATAW Data;
        quenrel::FindHandle Find(FindFirstFileW((Widen(Path) + L"\\*").c_str(), &Data));
        if (!Find) return GetLastError() == ERROR_FILE_NOT_FOUND;
        do {
            const std::wstring N = Data.cFileName;
            if (N != L"." && N != L"..") Names.push_back(Narrow(N));
        } while (FindNextFileW(Find.Get(), &Data));
        return GetLastError() == ERROR_NO_MORE_FILES;
    }
    std::unique_ptr<rar::ITempFile> CreateTempBeside(const std::string& Target) override {
        return ::CreateTempBeside(Target);
    }
    void Out(const std::string& Text) override { Write(STD_OUTPUT_HANDLE, Text); }
    void Err(const std::string& Text) override { Write(STD_ERROR_HANDLE, Text); }
    std::string DecodeLegacy(const std::string& Bytes) override { return quenrel::CodePageToUtf8(Bytes, CP_OEMCP); }
    std::string EncodeLegacy(const std::string& Utf8) override { return ToCodePage(Widen(Utf8), CP_OEMCP, "_"); }
    bool SlashSwitches() const override { return true; }

private:
    static bool Open(const std::string& Path, quenrel::FileHandle& H, uint64_t& Size) {
        H = quenrel::FileHandle(CreateFileW(Widen(Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER Large;
        if (!H || !GetFileSizeEx(H.Get(), &Large)) return false;
        Size = static_cast<uint64_t>(Large.QuadPart);
        return true;
    }
    static void Write(DWORD Which, const std::string& Utf8) {
        HANDLE H = GetStdHandle(Which);
        if (H == INVALID_HANDLE_VALUE || H == nullptr) return;
        const std::wstring Wide = Widen(Utf8);
        DWORD Mode = 0, Done = 0;
        if (GetConsoleMode(H, &Mode)) {
            WriteConsoleW(H, Wide.data(), static_cast<DWORD>(Wide.size()), &Done, nullptr);
            return;
        }
        // Redirected: the OEM code page, as the real archiver writes it, with one '?' for each
        // UTF-16 unit it lacks, so that `d` takes a character outside the BMP back as "??".
        const UINT CodePage = GetOEMCP();
        std::wstring Units = Wide;
        if (CodePage != CP_UTF8 && CodePage != kGb18030)
            for (wchar_t& U : Units)
                if (U >= 0xD800 && U <= 0xDFFF) U = L'?';
        const std::string Bytes = ToCodePage(Units, CodePage, "?");
        WriteFile(H, Bytes.data(), static_cast<DWORD>(Bytes.size()), &Done, nullptr);
    }
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> Args;
    for (int I = 1; I < argc; ++I) Args.push_back(Narrow(argv[I]));
    WinPlatform Platform;
    return rar::RunConsole(Args, Platform);
}
