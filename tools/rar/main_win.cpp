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
//       Deletes matching entries whose unpacked size is strictly inside the window; with -sm or
//       -sl, a folder and an entry whose size is flagged unknown are outside every window.
//       Exit 0 when something was deleted, 10 when nothing matched. Once the change is in
//       place, standard output has "Deleting from ARCHIVE", then one "Deleting NAME" line for
//       each entry removed (names shown as vb shows them); nothing of that kind otherwise.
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
// extended attributes; here owner and DACL) or the archive is not a file of its own (hard link),
// 15 not changed because the archive changed while it was read (written, renamed over), 16 not
// changed because another writer held the archive for longer than the wait.
// Standard input is never read, so nothing can wait for a password. `d` and `a` on an existing
// archive keep every other writer out from the first read to the replacement, waiting up to 30 s
// (QUENREL_RAR_LOCK_WAIT_MS) for one that holds it, with a line on stderr. Changes go to a
// temporary file beside the archive (".rar-" and 8 letters or digits) that replaces it with
// ReplaceFileW only once complete and flushed; such files left by a stopped archiver are removed
// by the next `d` or `a` in that folder.
#include <windows.h>

#include <aclapi.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/rar/Console.h"
#include "win32/Handles.h"
#include "win32/Unicode.h"

namespace {

constexpr UINT kGb18030 = 54936;  // the one OEM code page that has characters outside the BMP

// How long an archive held by another writer is waited for: 30 s; QUENREL_RAR_LOCK_WAIT_MS sets it.
DWORD LockWaitMs()
{
    wchar_t Text[16];
    const DWORD N = GetEnvironmentVariableW(L"QUENREL_RAR_LOCK_WAIT_MS", Text, 16);
    if (N == 0 || N >= 16) return 30000;
    wchar_t* End = nullptr;
    const unsigned long Ms = wcstoul(Text, &End, 10);
    return (End == Text || *End) ? 30000 : (Ms > 600000 ? 600000 : static_cast<DWORD>(Ms));
}

using quenrel::Narrow;
using quenrel::Widen;

std::string ToCodePage(const std::wstring& Wide, UINT CodePage, const char* Default)
{
    if (Wide.empty()) return {};
    // No best-fit look-alikes: a '?' passed back to `d` is a wildcard and still matches.
    const DWORD Flags = (CodePage == CP_UTF8) ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* Def = (CodePage == CP_UTF8) ? nullptr : Default;
    const int N =
        WideCharToMultiByte(CodePage, Flags, Wide.data(), static_cast<int>(Wide.size()), nullptr, 0, Def, nullptr);
    std::string S(static_cast<size_t>(N), '\0');
    WideCharToMultiByte(CodePage, Flags, Wide.data(), static_cast<int>(Wide.size()), &S[0], N, Def, nullptr);
    return S;
}

bool ReadAt(HANDLE File, uint64_t Offset, void* Buffer, size_t Count);

class FileSource : public rar::IByteSource {
public:
    FileSource(quenrel::FileHandle File, uint64_t Size) : File_(std::move(File)), Size_(Size) {}
    uint64_t Size() const override { return Size_; }
    bool Read(uint64_t Offset, void* Buffer, size_t Count) override
    {
        return ReadAt(File_.Get(), Offset, Buffer, Count);
    }

private:
    quenrel::FileHandle File_;
    uint64_t Size_;
};

// Moves the file pointer, then reads from it: under Wine a read at an offset given in an
// OVERLAPPED is a round trip to the Wine server, about 16 µs against 2 µs this way.
bool ReadAt(HANDLE File, uint64_t Offset, void* Buffer, size_t Count)
{
    LARGE_INTEGER At;
    At.QuadPart = static_cast<LONGLONG>(Offset);
    if (!SetFilePointerEx(File, At, nullptr, FILE_BEGIN)) return false;
    auto* P = static_cast<char*>(Buffer);
    while (Count > 0) {
        const DWORD Step = static_cast<DWORD>(Count < (1u << 30) ? Count : (1u << 30));
        DWORD Got = 0;
        if (!ReadFile(File, P, Step, &Got, nullptr) || Got == 0) return false;
        P += Got;
        Count -= Got;
    }
    return true;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& A, const BY_HANDLE_FILE_INFORMATION& B)
{
    return A.dwVolumeSerialNumber == B.dwVolumeSerialNumber && A.nFileIndexHigh == B.nFileIndexHigh &&
           A.nFileIndexLow == B.nFileIndexLow;
}

bool SameState(const BY_HANDLE_FILE_INFORMATION& A, const BY_HANDLE_FILE_INFORMATION& B)
{
    return SameFile(A, B) && A.nFileSizeHigh == B.nFileSizeHigh && A.nFileSizeLow == B.nFileSizeLow &&
           CompareFileTime(&A.ftLastWriteTime, &B.ftLastWriteTime) == 0;
}

// What is at Path now, without opening it for anything that sharing could refuse.
bool InfoAt(const std::wstring& Path, BY_HANDLE_FILE_INFORMATION& Info)
{
    quenrel::FileHandle H(CreateFileW(Path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return H && GetFileInformationByHandle(H.Get(), &Info);
}

// Every stand-in that changes an archive holds this byte far past any end, exclusively: a lock
// there keeps other stand-ins waiting (on this machine or another one on the share) and blocks
// no reader of the contents.
constexpr DWORD kLockOffsetHigh = 0x40000000;

// An archive opened to be changed. File reads it, shares reading and deletion only (ReplaceFileW
// and the next stand-in's open need delete sharing) and holds the lock. Guard shares reading
// only: while it is open nobody else can write, rename or delete the archive; it is closed at
// the last moment, for ReplaceFileW, which cannot work past it.
struct Held {
    std::wstring Path;
    quenrel::FileHandle File, Guard;
    BY_HANDLE_FILE_INFORMATION Was;
    DWORD Attributes = 0;
};

// Why the held archive may no longer be replaced or removed: Changed when its contents or its
// name moved on since it was read.
rar::PlaceStatus CheckHeld(const Held& H, std::string& Why)
{
    BY_HANDLE_FILE_INFORMATION Now, AtName;
    if (!GetFileInformationByHandle(H.Guard.Get(), &Now) || !SameState(Now, H.Was)) {
        Why = "another program changed it while it was read";
        return rar::PlaceStatus::Changed;
    }
    if (!InfoAt(H.Path, AtName) || !SameFile(AtName, H.Was)) {
        Why = "another file took its name while it was read";
        return rar::PlaceStatus::Changed;
    }
    return rar::PlaceStatus::Ok;
}

// The token's user and its default owner (Administrators, for an administrator on XP): a file
// this process made is owned by one of them.
bool OwnedByMe(PSID Owner)
{
    quenrel::KernelHandle Token;
    HANDLE T = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &T)) return false;
    Token = quenrel::KernelHandle(T);
    for (TOKEN_INFORMATION_CLASS Class : {TokenUser, TokenOwner}) {
        DWORD Size = 0;
        GetTokenInformation(T, Class, nullptr, 0, &Size);
        std::vector<char> Buf(Size ? Size : 1);
        if (!GetTokenInformation(T, Class, Buf.data(), Size, &Size)) continue;
        const PSID Sid = Class == TokenUser ? reinterpret_cast<TOKEN_USER*>(Buf.data())->User.Sid
                                            : reinterpret_cast<TOKEN_OWNER*>(Buf.data())->Owner;
        if (EqualSid(Sid, Owner)) return true;
    }
    return false;
}

struct LocalMemory {
    PSECURITY_DESCRIPTOR P = nullptr;
    ~LocalMemory()
    {
        if (P) LocalFree(P);
    }
};

// The original's owner and DACL on the new file. ReplaceFileW merges the DACL too, but not the
// owner; giving both here also makes the file whole where ReplaceFileW merges nothing (Wine).
bool CopySecurity(HANDLE From, HANDLE To, std::string& Why)
{
    PSID Owner = nullptr, NewOwner = nullptr;
    PACL Dacl = nullptr;
    LocalMemory Sd, NewSd;
    if (GetSecurityInfo(From, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &Owner, nullptr,
                        &Dacl, nullptr, &Sd.P) != ERROR_SUCCESS)
        return true;  // a file system without security (FAT): nothing to keep
    SECURITY_DESCRIPTOR_CONTROL Control = 0;
    DWORD Revision = 0;
    GetSecurityDescriptorControl(Sd.P, &Control, &Revision);
    if (GetSecurityInfo(To, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &NewOwner, nullptr, nullptr, nullptr,
                        &NewSd.P) == ERROR_SUCCESS &&
        Owner && NewOwner && !EqualSid(Owner, NewOwner) &&
        SetSecurityInfo(To, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, Owner, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
        Why = "cannot give the new archive its owner";
        return false;
    }
    const SECURITY_INFORMATION Which =
        DACL_SECURITY_INFORMATION |
        ((Control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    if (Dacl && SetSecurityInfo(To, SE_FILE_OBJECT, Which, nullptr, nullptr, Dacl, nullptr) != ERROR_SUCCESS) {
        Why = "cannot give the new archive its permissions";
        return false;
    }
    return true;
}

class TempFile : public rar::ITempFile {
public:
    // Original, when given, is the archive this file replaces; without it the file is a new archive.
    TempFile(quenrel::FileHandle File, std::wstring Path, std::wstring Target, std::shared_ptr<Held> Original)
        : File_(std::move(File)), Path_(std::move(Path)), Target_(std::move(Target)), Original_(std::move(Original))
    {}
    ~TempFile() override
    {
        if (!Committed_) {
            File_.Reset();
            DeleteFileW(Path_.c_str());
        }
    }
    bool Write(const void* Data, size_t Count) override
    {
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
    rar::PlaceResult Commit() override
    {
        rar::PlaceResult R;
        if (Original_ && !CopySecurity(Original_->File.Get(), File_.Get(), R.Why)) {
            R.Status = rar::PlaceStatus::NotSameFile;
            return R;
        }
        R.Status = rar::PlaceStatus::Failed;
        // ReplaceFileW opens the new file without sharing: it must be closed first.
        if (!FlushFileBuffers(File_.Get()) || !CloseHandle(File_.Release())) return R;
        if (!Original_) {
            // A new archive takes the name only if it is still free.
            if (MoveFileExW(Path_.c_str(), Target_.c_str(), MOVEFILE_WRITE_THROUGH)) return Placed(R);
            const DWORD Error = GetLastError();
            if (Error == ERROR_ALREADY_EXISTS || Error == ERROR_FILE_EXISTS) {
                R.Why = "another archive took its name meanwhile";
                R.Status = rar::PlaceStatus::Changed;
            }
            return R;
        }
        // Last thing before the replacement.
        R.Status = CheckHeld(*Original_, R.Why);
        if (R.Status != rar::PlaceStatus::Ok) return R;
        R.Status = rar::PlaceStatus::Failed;
        Original_->Guard.Reset();
        // ReplaceFileW refuses a read-only file; the attribute is put back on whichever file
        // has the name afterwards.
        const DWORD Was = Original_->Attributes;
        const bool ReadOnly = (Was & FILE_ATTRIBUTE_READONLY) != 0;
        if (ReadOnly && !SetFileAttributesW(Target_.c_str(), Was & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
            return R;
        // The new file takes the old one's place and identity: owner and DACL as given above,
        // attributes, named streams (the mark of the web), short name, object ID. File still
        // holds the lock, sharing deletion, so the next stand-in waits until it is in place.
        bool Done = ReplaceFileW(Target_.c_str(), Path_.c_str(), nullptr, 0, nullptr, nullptr) != 0;
        // Or the old file is gone and the new one still has its temporary name.
        if (!Done && GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT)
            Done = MoveFileExW(Path_.c_str(), Target_.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
        if (ReadOnly) SetFileAttributesW(Target_.c_str(), Was);
        return Done ? Placed(R) : R;
    }

private:
    rar::PlaceResult Placed(rar::PlaceResult& R)
    {
        Committed_ = true;
        R.Status = rar::PlaceStatus::Ok;
        return R;
    }

    quenrel::FileHandle File_;
    std::wstring Path_, Target_;
    std::shared_ptr<Held> Original_;
    bool Committed_ = false;
};

// Wine's ReplaceFileW finds no folder in a bare name. A literal path is full already, and
// must stay literal: made usual, "d.\x.rar" would lose its folder's dot.
std::wstring FullPath(const std::wstring& Path)
{
    if (Path.compare(0, 4, L"\\\\?\\") == 0) return Path;
    const DWORD N = GetFullPathNameW(Path.c_str(), 0, nullptr, nullptr);
    std::wstring Full(N, L'\0');
    const DWORD Got = N ? GetFullPathNameW(Path.c_str(), N, &Full[0], nullptr) : 0;
    if (Got == 0 || Got >= N) return Path;
    Full.resize(Got);
    return Full;
}

std::wstring FolderOf(const std::wstring& Path)
{
    const size_t Cut = Path.find_last_of(L"\\/:");
    return Cut == std::wstring::npos ? L"" : Path.substr(0, Cut + 1);
}

uint64_t RandomBits()
{
    static uint64_t Counter = 0;
    LARGE_INTEGER Now;
    QueryPerformanceCounter(&Now);
    uint64_t X = static_cast<uint64_t>(Now.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
                 (++Counter * 0x9E3779B97F4A7C15ull);
    X ^= X >> 33;
    X *= 0xFF51AFD7ED558CCDull;
    X ^= X >> 33;
    return X;
}

// A new file beside Target, under a temporary name another archiver recognises, with the
// attributes the file it replaces has (ReplaceFileW keeps them too, where it merges them).
std::unique_ptr<rar::ITempFile> CreateTempBeside(const std::string& Target, std::shared_ptr<Held> Original)
{
    const std::wstring Wide = FullPath(Widen(Target));
    const DWORD Kept =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD Attributes =
        Original && (Original->Attributes & Kept) ? Original->Attributes & Kept : FILE_ATTRIBUTE_NORMAL;
    for (int Try = 0; Try < 100; ++Try) {
        const std::wstring Name = FolderOf(Wide) + Widen(rar::TempName(RandomBits()));
        // Without sharing, from creation on: how another archiver knows it is still being written.
        DWORD Access = GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER;
        quenrel::FileHandle H(CreateFileW(Name.c_str(), Access, 0, nullptr, CREATE_NEW, Attributes, nullptr));
        if (!H && GetLastError() == ERROR_ACCESS_DENIED) {
            Access &= ~static_cast<DWORD>(WRITE_OWNER);
            H = quenrel::FileHandle(CreateFileW(Name.c_str(), Access, 0, nullptr, CREATE_NEW, Attributes, nullptr));
        }
        if (!H && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)) continue;
        if (!H) return nullptr;
        return std::unique_ptr<rar::ITempFile>(new TempFile(std::move(H), Name, Wide, std::move(Original)));
    }
    return nullptr;
}

class ArchiveFile : public rar::IArchiveFile {
public:
    ArchiveFile(std::string Path, std::shared_ptr<Held> H, uint64_t Size)
        : Path_(std::move(Path)), H_(std::move(H)), Size_(Size)
    {}
    uint64_t Size() const override { return Size_; }
    bool Read(uint64_t Offset, void* Buffer, size_t Count) override
    {
        return ReadAt(H_->File.Get(), Offset, Buffer, Count);
    }
    std::unique_ptr<rar::ITempFile> CreateReplacement(rar::PlaceResult& Result) override
    {
        auto Temp = CreateTempBeside(Path_, H_);
        if (!Temp) Result.Status = rar::PlaceStatus::Failed;
        return Temp;
    }
    rar::PlaceResult Remove() override
    {
        rar::PlaceResult R;
        R.Status = CheckHeld(*H_, R.Why);
        if (R.Status != rar::PlaceStatus::Ok) return R;
        // Gone once the last handle closes; the lock goes with this process.
        H_->Guard.Reset();
        if (!DeleteFileW(H_->Path.c_str())) R.Status = rar::PlaceStatus::Failed;
        return R;
    }

private:
    std::string Path_;
    std::shared_ptr<Held> H_;
    uint64_t Size_;
};

// Removes Path if it is one of this user's temporary files that no archiver is writing: a
// regular file with one name, no link, not written for a minute, and openable for deletion
// without sharing (its writer holds it without sharing from creation until ReplaceFileW takes it).
// The minute covers the moment between the writer closing it and ReplaceFileW opening it.
void RemoveLeftover(const std::wstring& Path)
{
    quenrel::FileHandle Look(CreateFileW(Path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION Info;
    if (!Look || !GetFileInformationByHandle(Look.Get(), &Info) || Info.nNumberOfLinks != 1 ||
        (Info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)))
        return;
    FILETIME Now;
    GetSystemTimeAsFileTime(&Now);
    const auto Ticks = [](const FILETIME& T) {
        return (static_cast<uint64_t>(T.dwHighDateTime) << 32) | T.dwLowDateTime;
    };
    if (Ticks(Now) < Ticks(Info.ftLastWriteTime) + 60ull * 10000000ull) return;
    PSID Owner = nullptr;
    LocalMemory Sd;
    if (GetSecurityInfo(Look.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &Owner, nullptr, nullptr, nullptr,
                        &Sd.P) != ERROR_SUCCESS ||
        !Owner || !OwnedByMe(Owner))
        return;
    // XP cannot take a deletion back, so it is asked for only now. Should the name have been
    // given to another file in between, that file was put there by someone who may delete it in
    // this folder, and a link is never followed: what goes is a name, not what it points to.
    quenrel::FileHandle Gone(CreateFileW(Path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

uint32_t UnixTime(const FILETIME& T)
{
    const uint64_t Ticks = (static_cast<uint64_t>(T.dwHighDateTime) << 32) | T.dwLowDateTime;
    const uint64_t Epoch = 116444736000000000ull;  // 1970-01-01 in 100 ns ticks since 1601
    return Ticks < Epoch ? 0 : static_cast<uint32_t>((Ticks - Epoch) / 10000000ull);
}

class WinPlatform : public rar::IPlatform {
public:
    std::unique_ptr<rar::IByteSource> OpenRead(const std::string& Path) override
    {
        quenrel::FileHandle H;
        uint64_t Size = 0;
        if (!Open(Path, H, Size)) return nullptr;
        return std::unique_ptr<rar::IByteSource>(new FileSource(std::move(H), Size));
    }
    std::unique_ptr<rar::IArchiveFile> OpenArchive(const std::string& Path, bool ToChange,
                                                   rar::OpenStatus& Status) override
    {
        Status = rar::OpenStatus::Failed;
        quenrel::FileHandle H;
        uint64_t Size = 0;
        if (!ToChange) {
            if (!Open(Path, H, Size)) return nullptr;
            auto Only = std::make_shared<Held>();
            Only->File = std::move(H);
            Status = rar::OpenStatus::Opened;
            return std::unique_ptr<rar::IArchiveFile>(new ArchiveFile(Path, std::move(Only), Size));
        }
        const std::wstring Wide = Widen(Path);
        const DWORD Start = GetTickCount(), Wait = LockWaitMs();
        bool Told = false;
        auto Later = [&]() {
            if (GetTickCount() - Start >= Wait) return false;
            if (!Told) Err("Waiting for another program to finish with " + Path + "\r\n");
            Told = true;
            Sleep(20);
            return true;
        };
        for (int Opened = 0; Opened < 100;) {
            auto Hold = std::make_shared<Held>();
            Hold->Path = FullPath(Wide);
            Hold->File =
                quenrel::FileHandle(CreateFileW(Wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            // A sharing violation: some program has it open to write.
            if (!Hold->File && GetLastError() != ERROR_SHARING_VIOLATION) return nullptr;
            OVERLAPPED At{};
            At.OffsetHigh = kLockOffsetHigh;
            bool Locked = Hold->File && LockFileEx(Hold->File.Get(),
                                                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &At);
            // A file system without byte-range locks: the check before replacing is all there is.
            if (Hold->File && !Locked && GetLastError() != ERROR_LOCK_VIOLATION) Locked = true;
            if (Locked)
                Hold->Guard = quenrel::FileHandle(CreateFileW(Wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!Hold->Guard) {
                if (Locked && GetLastError() != ERROR_SHARING_VIOLATION) return nullptr;
                if (!Later()) {
                    Status = rar::OpenStatus::Busy;
                    return nullptr;
                }
                continue;
            }
            // The writer that held it may have put a new archive at the name: that one is read.
            BY_HANDLE_FILE_INFORMATION Guarded;
            LARGE_INTEGER Large;
            if (GetFileInformationByHandle(Hold->File.Get(), &Hold->Was) &&
                GetFileInformationByHandle(Hold->Guard.Get(), &Guarded) && SameFile(Hold->Was, Guarded) &&
                GetFileSizeEx(Hold->File.Get(), &Large)) {
                Hold->Attributes = Hold->Was.dwFileAttributes;
                Status = rar::OpenStatus::Opened;
                return std::unique_ptr<rar::IArchiveFile>(
                    new ArchiveFile(Path, std::move(Hold), static_cast<uint64_t>(Large.QuadPart)));
            }
            if (GetTickCount() - Start >= Wait) break;
            ++Opened;
        }
        Status = rar::OpenStatus::Changed;
        return nullptr;
    }
    rar::PathKind Stat(const std::string& Path, uint32_t& Time) override
    {
        WIN32_FILE_ATTRIBUTE_DATA Data;
        if (!GetFileAttributesExW(Widen(Path).c_str(), GetFileExInfoStandard, &Data)) return rar::PathKind::Missing;
        Time = UnixTime(Data.ftLastWriteTime);
        return (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? rar::PathKind::Directory : rar::PathKind::File;
    }
    bool ListFolder(const std::string& Path, std::vector<std::string>& Names) override
    {
        WIN32_FIND_DATAW Data;
        quenrel::FindHandle Find(FindFirstFileW((Widen(Path) + L"\\*").c_str(), &Data));
        if (!Find) return GetLastError() == ERROR_FILE_NOT_FOUND;
        do {
            const std::wstring N = Data.cFileName;
            if (N != L"." && N != L"..") Names.push_back(Narrow(N));
        } while (FindNextFileW(Find.Get(), &Data));
        return GetLastError() == ERROR_NO_MORE_FILES;
    }
    std::unique_ptr<rar::ITempFile> CreateTempBeside(const std::string& Target) override
    {
        return ::CreateTempBeside(Target, nullptr);
    }
    void RemoveLeftovers(const std::string& ArchivePath) override
    {
        const std::wstring Folder = FolderOf(Widen(ArchivePath));
        WIN32_FIND_DATAW Data;
        quenrel::FindHandle Find(FindFirstFileW((Folder + L".rar-*").c_str(), &Data));
        if (!Find) return;
        std::vector<std::wstring> Found;
        do {
            if (rar::IsTempName(Narrow(Data.cFileName))) Found.push_back(Folder + Data.cFileName);
        } while (FindNextFileW(Find.Get(), &Data));
        for (const std::wstring& F : Found) RemoveLeftover(F);
    }
    void Out(const std::string& Text) override { Write(STD_OUTPUT_HANDLE, Text); }
    void Err(const std::string& Text) override { Write(STD_ERROR_HANDLE, Text); }
    std::string DecodeLegacy(const std::string& Bytes) override { return quenrel::CodePageToUtf8(Bytes, CP_OEMCP); }
    std::string EncodeLegacy(const std::string& Utf8) override { return ToCodePage(Widen(Utf8), CP_OEMCP, "_"); }
    bool SlashSwitches() const override { return true; }

private:
    static bool Open(const std::string& Path, quenrel::FileHandle& H, uint64_t& Size)
    {
        H = quenrel::FileHandle(CreateFileW(Widen(Path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER Large;
        if (!H || !GetFileSizeEx(H.Get(), &Large)) return false;
        Size = static_cast<uint64_t>(Large.QuadPart);
        return true;
    }
    static void Write(DWORD Which, const std::string& Utf8)
    {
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

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> Args;
    for (int I = 1; I < argc; ++I) Args.push_back(Narrow(argv[I]));
    WinPlatform Platform;
    return rar::RunConsole(Args, Platform);
}
