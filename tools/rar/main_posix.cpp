// Native build of the stand-in console archiver (UTF-8 console), for sanitizers, fuzzing and
// comparison with bsdtar. Usage as in main_win.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/rar/Console.h"
#include "posix/Fd.h"
#include "posix/GbkNames.h"
#include "tools/rar/RarText.h"

namespace {

using quenrel::Fd;

std::string Errno() { return std::strerror(errno); }

bool PreadAll(int Handle, uint64_t Offset, void* Buffer, size_t Count)
{
    auto* P = static_cast<char*>(Buffer);
    while (Count > 0) {
        const ssize_t N = ::pread(Handle, P, Count, static_cast<off_t>(Offset));
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) return false;
        P += N;
        Offset += static_cast<uint64_t>(N);
        Count -= static_cast<size_t>(N);
    }
    return true;
}

// A source read straight from a descriptor, which a temporary file can copy from in the kernel.
class Descriptor {
public:
    virtual ~Descriptor() = default;
    virtual int Handle() const = 0;
};

class FileSource : public rar::IByteSource, public Descriptor {
public:
    FileSource(int Handle, uint64_t Size) : Fd_(Handle), Size_(Size) {}
    uint64_t Size() const override { return Size_; }
    int Handle() const override { return Fd_.Get(); }
    bool Read(uint64_t Offset, void* Buffer, size_t Count) override
    {
        return PreadAll(Fd_.Get(), Offset, Buffer, Count);
    }

private:
    Fd Fd_;
    uint64_t Size_;
};

// Opens a regular file for reading (Access O_RDONLY) or also writing, and nothing else: a FIFO
// or a device must neither block the open nor be read from, whoever put it there. Follows a link
// at the name only when asked.
int OpenRegular(int Folder, const char* Name, bool FollowLink, struct stat& St, int Access = O_RDONLY)
{
    const int Flags = Access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (FollowLink ? 0 : O_NOFOLLOW);
    Fd F(::openat(Folder, Name, Flags));
    if (F.Get() < 0 || ::fstat(F.Get(), &St) != 0 || !S_ISREG(St.st_mode)) return -1;
    const int Status = ::fcntl(F.Get(), F_GETFL);
    if (Status < 0 || ::fcntl(F.Get(), F_SETFL, Status & ~O_NONBLOCK) != 0) return -1;
    return F.Release();
}

bool SameInode(const struct stat& A, const struct stat& B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

// Whether Name in Folder is, at this moment, the file behind Handle, and not a link to it.
bool NameIs(int Folder, const std::string& Name, int Handle)
{
    struct stat AtName, Open;
    return ::fstatat(Folder, Name.c_str(), &AtName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(Handle, &Open) == 0 &&
           SameInode(AtName, Open);
}

bool SameTime(const struct timespec& A, const struct timespec& B)
{
    return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
}

// Whether the archive behind Handle may be replaced or removed by its name now. NotSameFile: it is
// not one regular file known by that name only. Changed: since it was read as Was, its contents or
// metadata changed (the change time covers a chmod or a new extended attribute, which the new
// file would otherwise not have), or another file took its name.
rar::PlaceStatus CheckArchive(int Folder, const std::string& Name, int Handle, const struct stat& Was, std::string& Why)
{
    struct stat St;
    if (::fstat(Handle, &St) != 0) {
        Why = "cannot examine it (" + Errno() + ")";
        return rar::PlaceStatus::NotSameFile;
    }
    if (!S_ISREG(St.st_mode)) {
        Why = "it is not a regular file";
        return rar::PlaceStatus::NotSameFile;
    }
    if (St.st_nlink == 0) {
        Why = "another file took its name while it was read";
        return rar::PlaceStatus::Changed;
    }
    if (St.st_nlink != 1) {
        Why = "it has " + std::to_string(St.st_nlink) + " hard links, and a new file could take the place of one only";
        return rar::PlaceStatus::NotSameFile;
    }
    if (!SameInode(St, Was) || St.st_size != Was.st_size || !SameTime(St.st_mtim, Was.st_mtim) ||
        !SameTime(St.st_ctim, Was.st_ctim)) {
        Why = "another program changed it while it was read";
        return rar::PlaceStatus::Changed;
    }
    if (!NameIs(Folder, Name, Handle)) {
        Why = "another file took its name while it was read";
        return rar::PlaceStatus::Changed;
    }
    return rar::PlaceStatus::Ok;
}

#ifdef F_OFD_SETLK
// Held by the open file, not the process: closing another descriptor of the same file in this
// process cannot drop it.
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

// A whole-file fcntl lock, without waiting; Error is errno when it is not taken.
bool RecordLock(int Handle, short Type, int& Error)
{
    struct flock L;
    std::memset(&L, 0, sizeof L);
    L.l_type = Type;
    L.l_whence = SEEK_SET;
    if (::fcntl(Handle, kSetLock, &L) == 0) return true;
    Error = errno;
    return false;
}

bool Contended(int Error) { return Error == EAGAIN || Error == EACCES; }

enum class Lock {
    Held,
    Busy,
    Unavailable
};

// The lock every stand-in takes on an archive it changes, without waiting. Open for writing, an
// fcntl write lock. Open for reading only (the archive is not this user's to write, though its
// folder is), a write lock cannot be had: an fcntl read lock still keeps out the writers that
// lock for writing, and flock keeps out the other read-only ones. Where the file system has no
// locks, the check before the replacement is all there is.
Lock TryWriterLock(int Handle, bool Writable)
{
    int Error = 0;
    if (Writable) {
        if (RecordLock(Handle, F_WRLCK, Error)) return Lock::Held;
        return Contended(Error) ? Lock::Busy : Lock::Unavailable;
    }
    bool Flocked = ::flock(Handle, LOCK_EX | LOCK_NB) == 0;
    // NFS makes flock a write lock, which a descriptor open for reading cannot take (EBADF).
    if (!Flocked && errno == EWOULDBLOCK) return Lock::Busy;
    if (RecordLock(Handle, F_RDLCK, Error)) return Lock::Held;
    if (Flocked && Contended(Error)) ::flock(Handle, LOCK_UN);
    if (Contended(Error)) return Lock::Busy;
    return Flocked ? Lock::Held : Lock::Unavailable;
}

// How long an archive held by another writer is waited for: 30 s, which a rewrite over a slow
// share fits in; QUENREL_RAR_LOCK_WAIT_MS sets it (0: only try).
std::chrono::milliseconds LockWait()
{
    const char* Text = std::getenv("QUENREL_RAR_LOCK_WAIT_MS");
    char* End = nullptr;
    const long Ms = Text ? std::strtol(Text, &End, 10) : -1;
    if (!Text || End == Text || *End || Ms < 0) return std::chrono::milliseconds(30000);
    return std::chrono::milliseconds(std::min(Ms, 600000L));
}

std::vector<std::string> AttributeNames(int Handle, std::string& Why)
{
    std::vector<std::string> Names;
    std::string List;
    for (;;) {
        const ssize_t Size = ::flistxattr(Handle, nullptr, 0);
        if (Size < 0) {
            if (errno != ENOTSUP) Why = "cannot list its extended attributes (" + Errno() + ")";
            return Names;
        }
        List.assign(static_cast<size_t>(Size), '\0');
        const ssize_t Got = Size == 0 ? 0 : ::flistxattr(Handle, &List[0], List.size());
        if (Got < 0 && errno == ERANGE) continue;  // one was added in between
        if (Got < 0) {
            Why = "cannot list its extended attributes (" + Errno() + ")";
            return Names;
        }
        List.resize(static_cast<size_t>(Got));
        break;
    }
    for (size_t At = 0; At < List.size();) {
        const size_t End = List.find('\0', At);
        Names.push_back(List.substr(At, End - At));
        At = End == std::string::npos ? List.size() : End + 1;
    }
    return Names;
}

// The value of one extended attribute; false when there is none or it may not be read.
bool ReadAttribute(int Handle, const std::string& Name, std::string& Value, int& Error)
{
    for (;;) {
        const ssize_t Size = ::fgetxattr(Handle, Name.c_str(), nullptr, 0);
        if (Size < 0) break;
        Value.assign(static_cast<size_t>(Size), '\0');
        const ssize_t Got = Size == 0 ? 0 : ::fgetxattr(Handle, Name.c_str(), &Value[0], Value.size());
        if (Got < 0 && errno == ERANGE) continue;  // it grew in between
        if (Got < 0) break;
        Value.resize(static_cast<size_t>(Got));
        return true;
    }
    Error = errno;
    return false;
}

// Every extended attribute of From that this process can read, on To, and no other: Samba keeps
// a file's Windows attributes and permissions there, and POSIX ACLs are there too. Whatever the
// new file got from its folder (a default ACL) goes.
bool CopyAttributes(int From, int To, std::string& Why)
{
    const std::vector<std::string> Names = AttributeNames(From, Why);
    if (!Why.empty()) return false;
    std::vector<std::string> Copied;
    for (const std::string& Name : Names) {
        std::string Value, Present;
        int Error = 0;
        if (!ReadAttribute(From, Name, Value, Error)) {
            // Gone meanwhile, or not this process's to read (trusted.* unless root).
            if (Error == ENODATA || Error == EPERM || Error == EACCES || Error == ENOTSUP) continue;
            Why = "cannot read its extended attribute " + Name + " (" + std::strerror(Error) + ")";
            return false;
        }
        Copied.push_back(Name);
        // Setting a label the new file already has may still be refused by the security module.
        if (ReadAttribute(To, Name, Present, Error) && Present == Value) continue;
        if (::fsetxattr(To, Name.c_str(), Value.data(), Value.size(), 0) != 0) {
            Why = "cannot give the new archive its extended attribute " + Name + " (" + Errno() + ")";
            return false;
        }
    }
    const std::vector<std::string> Own = AttributeNames(To, Why);
    if (!Why.empty()) return false;
    for (const std::string& Name : Own) {
        if (std::find(Copied.begin(), Copied.end(), Name) != Copied.end()) continue;
        if (::fremovexattr(To, Name.c_str()) != 0 && errno != ENODATA) {
            Why = "cannot take the extended attribute " + Name + " off the new archive (" + Errno() + ")";
            return false;
        }
    }
    return true;
}

// Makes Temp the same file to everyone as the one described by Was, read from Original, but for
// its contents. The owner goes first, as changing it clears setuid and setgid, and a setuid bit
// must never stand on the file while it has another owner than the one it had; the mode goes
// last, as setting an ACL sets the mode's bits too.
bool MakeSame(int Temp, int Original, const struct stat& Was, std::string& Why)
{
    if (::fchown(Temp, Was.st_uid, Was.st_gid) != 0) {
        Why = "cannot give the new archive its owner " + std::to_string(Was.st_uid) + " and group " +
              std::to_string(Was.st_gid) + " (" + Errno() + ")";
        return false;
    }
    if (!CopyAttributes(Original, Temp, Why)) return false;
    const mode_t Mode = Was.st_mode & 07777;
    if (::fchmod(Temp, Mode) != 0) {
        Why = "cannot give the new archive its mode (" + Errno() + ")";
        return false;
    }
    // The kernel drops setgid silently for a group the caller is not in.
    struct stat Now;
    if (::fstat(Temp, &Now) != 0 || Now.st_uid != Was.st_uid || Now.st_gid != Was.st_gid ||
        (Now.st_mode & 07777) != Mode) {
        Why = "the new archive did not keep its owner, group and mode";
        return false;
    }
    // The ACL's owner, mask and other entries follow the mode: they must still be the original's.
    std::string Before, After;
    int Error = 0;
    const char* const Acl = "system.posix_acl_access";
    if (ReadAttribute(Original, Acl, Before, Error) && (!ReadAttribute(Temp, Acl, After, Error) || After != Before)) {
        Why = "the new archive did not keep its access ACL";
        return false;
    }
    return true;
}

std::string RandomTempName()
{
    static std::random_device Random;
    return rar::TempName((static_cast<uint64_t>(Random()) << 32) | Random());
}

// Readable by nobody else while it is written, whatever default ACL the folder hands down.
bool MakePrivate(int Handle)
{
    return (::fremovexattr(Handle, "system.posix_acl_access") == 0 || errno == ENODATA || errno == ENOTSUP ||
            errno == EOPNOTSUPP) &&
           ::fchmod(Handle, 0600) == 0;
}

// A new file in Folder, write-locked from before it has a name until it is closed, which is how
// another archiver tells it from a leftover. Unnamed (O_TMPFILE; Name empty) where the file system
// and /proc allow it, so that nothing is left of it if the archiver is killed; otherwise under a
// short temporary name, so that it fits beside an archive whose name is as long as a name can be.
int CreateTempIn(int Folder, std::string& Name)
{
    int Error = 0;
    {
        Fd F(::openat(Folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        struct stat Proc;
        if (F.Get() >= 0 && ::lstat(("/proc/self/fd/" + std::to_string(F.Get())).c_str(), &Proc) == 0) {
            if (!MakePrivate(F.Get()) || !RecordLock(F.Get(), F_WRLCK, Error)) return -1;
            Name.clear();
            return F.Release();
        }
        // Not supported here (EOPNOTSUPP, or EISDIR from a kernel without it), or no /proc to link
        // it by: a named file. Any other error the named file meets as well.
    }
    for (int Try = 0; Try < 100; ++Try) {
        Name = RandomTempName();
        Fd F(::openat(Folder, Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (F.Get() < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // Until it is locked, another archiver may take it for a leftover and remove it: then the
        // lock is that archiver's, or the name is no longer this file.
        if (!RecordLock(F.Get(), F_WRLCK, Error) || !NameIs(Folder, Name, F.Get())) {
            if (Contended(Error) || !NameIs(Folder, Name, F.Get())) continue;
            ::unlinkat(Folder, Name.c_str(), 0);
            return -1;
        }
        if (!MakePrivate(F.Get())) {
            ::unlinkat(Folder, Name.c_str(), 0);
            return -1;
        }
        return F.Release();
    }
    errno = EEXIST;
    return -1;
}

// Names the unnamed file behind Handle as Name in Folder; fails with EEXIST when the name is taken.
bool LinkUnnamed(int Handle, int Folder, const std::string& Name)
{
    const std::string Self = "/proc/self/fd/" + std::to_string(Handle);
    if (::linkat(AT_FDCWD, Self.c_str(), Folder, Name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    return ::linkat(Handle, "", Folder, Name.c_str(), AT_EMPTY_PATH) == 0;  // needs CAP_DAC_READ_SEARCH
}

// Moves Name over Target only if there is no Target, which a new archive must not replace.
bool RenameNoReplace(int Folder, const std::string& Name, const std::string& Target)
{
    if (::renameat2(Folder, Name.c_str(), Folder, Target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without it: a second name, then the first one goes.
    if (::linkat(Folder, Name.c_str(), Folder, Target.c_str(), 0) != 0) return false;
    ::unlinkat(Folder, Name.c_str(), 0);
    return true;
}

// Removes Name in Folder if it is one of this user's temporary files that no archiver is
// writing: a regular file with no other name, never what a link points to, and its lock free.
void RemoveLeftover(int Folder, const std::string& Name)
{
    struct stat Before, Now;
    if (::fstatat(Folder, Name.c_str(), &Before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(Before.st_mode) ||
        Before.st_uid != ::geteuid() || Before.st_nlink != 1)
        return;
    Fd F(::openat(Folder, Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (F.Get() < 0 || ::fstat(F.Get(), &Now) != 0 || !SameInode(Before, Now) || Now.st_nlink != 1) return;
    // A read lock is enough to know that nobody holds the write lock a writer keeps on it.
    int Error = 0;
    if (!RecordLock(F.Get(), F_RDLCK, Error)) return;
    // Its writer may have made it the archive meanwhile, and the name be another file now.
    if (NameIs(Folder, Name, F.Get())) ::unlinkat(Folder, Name.c_str(), 0);
}

// The archive as it was read: its descriptor and what it was then.
struct Opened {
    Fd File;
    struct stat St;
};

class TempFile : public rar::ITempFile {
public:
    // Original, when given, is the archive this file replaces, to take everything but its
    // contents from; without it the file is a new archive.
    // Private: a new archive readable by its owner alone (a quarantine archive).
    TempFile(int Folder, int Handle, std::string Name, std::string Target, std::unique_ptr<Opened> Original,
             bool Private = false)
        : Folder_(Folder), Fd_(Handle), Name_(std::move(Name)), Target_(std::move(Target)),
          Original_(std::move(Original)), Private_(Private)
    {
        Made_ = Fd_.Get() >= 0;
    }
    ~TempFile() override
    {
        // An unnamed file goes with its descriptor. A named one only while the name is still this
        // file, as the folder may be writable by others, and while it is still locked.
        if (!Committed_ && !Name_.empty() && Made_ && NameIs(Folder_.Get(), Name_, Fd_.Get()))
            ::unlinkat(Folder_.Get(), Name_.c_str(), 0);
    }
    bool Write(const void* Data, size_t Count) override
    {
        const auto* P = static_cast<const char*>(Data);
        while (Count > 0) {
            const ssize_t N = ::write(Fd_.Get(), P, Count);
            if (N < 0 && errno == EINTR) continue;
            if (N <= 0) return false;
            P += N;
            Count -= static_cast<size_t>(N);
            Wrote(static_cast<uint64_t>(N));
        }
        return true;
    }
    bool CopyFrom(rar::IByteSource& Source, uint64_t Offset, uint64_t Count) override
    {
#ifdef __linux__
        // File to file, the kernel copies without the bytes passing through this process.
        if (auto* File = dynamic_cast<Descriptor*>(&Source)) {
            while (Count > 0) {
                loff_t From = static_cast<loff_t>(Offset);
                const size_t Step = static_cast<size_t>(Count < kKickEvery ? Count : kKickEvery);
                const ssize_t N = ::copy_file_range(File->Handle(), &From, Fd_.Get(), nullptr, Step, 0);
                if (N < 0 && errno == EINTR) continue;
                if (N < 0) break;  // not between these two files: copied by hand below
                if (N == 0) return false;
                Offset += static_cast<uint64_t>(N);
                Count -= static_cast<uint64_t>(N);
                Wrote(static_cast<uint64_t>(N));
            }
        }
#endif
        return Count == 0 || IByteSink::CopyFrom(Source, Offset, Count);
    }
    rar::PlaceResult Commit() override
    {
        rar::PlaceResult R;
        if (Original_) {
            if (!MakeSame(Fd_.Get(), Original_->File.Get(), Original_->St, R.Why)) return Refused(R);
        } else {
            const mode_t Mask = ::umask(0);
            ::umask(Mask);
            if (::fchmod(Fd_.Get(), Private_ ? 0600 : 0666 & ~Mask) != 0) return Failed(R);
        }
        if (::fsync(Fd_.Get()) != 0) return Failed(R);
        if (Name_.empty()) {
            // A new archive is linked straight to its name, which must still be free.
            if (!Original_) {
                if (LinkUnnamed(Fd_.Get(), Folder_.Get(), Target_)) return Placed(R);
                if (errno != EEXIST) return Failed(R);
                R.Why = "another archive took its name meanwhile";
                return Changed(R);
            }
            // Named only now that it is whole; the lock keeps other archivers from taking it for
            // a leftover until it is the archive.
            for (int Try = 0; Name_.empty() && Try < 100; ++Try) {
                const std::string Name = RandomTempName();
                if (LinkUnnamed(Fd_.Get(), Folder_.Get(), Name)) Name_ = Name;
                else if (errno != EEXIST) return Failed(R);
            }
            if (Name_.empty()) return Failed(R);
        }
        if (!NameIs(Folder_.Get(), Name_, Fd_.Get())) {
            R.Why = "its new file " + Name_ + " was replaced while it was written";
            return Refused(R);
        }
        if (!Original_) {
            if (RenameNoReplace(Folder_.Get(), Name_, Target_)) return Placed(R);
            if (errno != EEXIST) return Failed(R);
            R.Why = "another archive took its name meanwhile";
            return Changed(R);
        }
        // Last thing before the rename: the name must still be the archive that was read, as it
        // was read, and that archive's only name.
        R.Status = CheckArchive(Folder_.Get(), Target_, Original_->File.Get(), Original_->St, R.Why);
        if (R.Status != rar::PlaceStatus::Ok) return R;
        if (::renameat(Folder_.Get(), Name_.c_str(), Folder_.Get(), Target_.c_str()) != 0) return Failed(R);
        return Placed(R);
    }

private:
    static constexpr uint64_t kKickEvery = 32u << 20;

    // In place. The file stays open until then, and with it its lock; its data was synced above.
    rar::PlaceResult Placed(rar::PlaceResult& R)
    {
        Committed_ = true;
        Fd_.Reset();
        // The rename itself is only durable once the folder is synced.
        Fd Sync(::openat(Folder_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (Sync.Get() >= 0) ::fsync(Sync.Get());
        return R;
    }

    static rar::PlaceResult Changed(rar::PlaceResult& R)
    {
        R.Status = rar::PlaceStatus::Changed;
        return R;
    }
    static rar::PlaceResult Refused(rar::PlaceResult& R)
    {
        R.Status = rar::PlaceStatus::NotSameFile;
        return R;
    }
    static rar::PlaceResult Failed(rar::PlaceResult& R)
    {
        R.Status = rar::PlaceStatus::Failed;
        return R;
    }

    // The archive is flushed before it replaces the old one; starting to write it out while
    // it is being made leaves that flush less to wait for.
    void Wrote(uint64_t Count)
    {
        Written_ += Count;
#ifdef __linux__
        if (Written_ - Kicked_ < kKickEvery) return;
        ::sync_file_range(Fd_.Get(), static_cast<off64_t>(Kicked_), static_cast<off64_t>(Written_ - Kicked_),
                          SYNC_FILE_RANGE_WRITE);
        Kicked_ = Written_;
#endif
    }

    Fd Folder_;
    Fd Fd_;
    std::string Name_, Target_;
    std::unique_ptr<Opened> Original_;
    const bool Private_;
    bool Made_ = false, Committed_ = false;
    uint64_t Written_ = 0, Kicked_ = 0;
};

// The folder of a path, opened only to work in (which needs no permission to read it), and the
// path's last name.
int OpenFolderOf(const std::string& Path, std::string& Name)
{
    const size_t Cut = Path.rfind('/');
    Name = Cut == std::string::npos ? Path : Path.substr(Cut + 1);
    if (Name.empty()) return -1;
    const std::string Dir = Cut == std::string::npos ? "." : Path.substr(0, Cut + 1);
    return ::open(Dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// An archive is read, replaced and removed through its folder and the descriptor it was read
// from, never by its path again: the path's folder could be swapped for another meanwhile.
class ArchiveFile : public rar::IArchiveFile, public Descriptor {
public:
    ArchiveFile(int Folder, std::string Name, int Handle, const struct stat& St)
        : Folder_(Folder), Name_(std::move(Name)), File_(Handle), St_(St)
    {}
    uint64_t Size() const override { return static_cast<uint64_t>(St_.st_size); }
    int Handle() const override { return File_.Get(); }
    bool Read(uint64_t Offset, void* Buffer, size_t Count) override
    {
        return PreadAll(File_.Get(), Offset, Buffer, Count);
    }

    std::unique_ptr<rar::ITempFile> CreateReplacement(rar::PlaceResult& Result) override
    {
        // Known before a byte is written: nothing could make a new file stand in for a shared one.
        Result.Status = CheckArchive(Folder_.Get(), Name_, File_.Get(), St_, Result.Why);
        if (Result.Status != rar::PlaceStatus::Ok) return nullptr;
        auto Original = std::unique_ptr<Opened>(new Opened{Fd(::fcntl(File_.Get(), F_DUPFD_CLOEXEC, 0)), St_});
        Fd Folder(::fcntl(Folder_.Get(), F_DUPFD_CLOEXEC, 0));
        std::string Temp;
        const int Handle = Original->File.Get() < 0 || Folder.Get() < 0 ? -1 : CreateTempIn(Folder.Get(), Temp);
        if (Handle < 0) {
            Result.Status = rar::PlaceStatus::Failed;
            return nullptr;
        }
        return std::unique_ptr<rar::ITempFile>(
            new TempFile(Folder.Release(), Handle, Temp, Name_, std::move(Original)));
    }

    rar::PlaceResult Remove() override
    {
        rar::PlaceResult R;
        R.Status = CheckArchive(Folder_.Get(), Name_, File_.Get(), St_, R.Why);
        if (R.Status == rar::PlaceStatus::Ok && ::unlinkat(Folder_.Get(), Name_.c_str(), 0) != 0)
            R.Status = rar::PlaceStatus::Failed;
        return R;
    }

private:
    Fd Folder_;
    std::string Name_;
    Fd File_;
    struct stat St_;
};

class PosixPlatform : public rar::IPlatform {
public:
    std::unique_ptr<rar::IByteSource> OpenRead(const std::string& Path) override
    {
        struct stat St;
        const int Handle = OpenRegular(AT_FDCWD, Path.c_str(), true, St);
        if (Handle < 0) return nullptr;
        return std::unique_ptr<rar::IByteSource>(new FileSource(Handle, static_cast<uint64_t>(St.st_size)));
    }
    // Whoever can write the archive's folder may have put a link or a FIFO at its name.
    std::unique_ptr<rar::IArchiveFile> OpenArchive(const std::string& Path, bool ToChange,
                                                   rar::OpenStatus& Status) override
    {
        Status = rar::OpenStatus::Failed;
        std::string Name;
        Fd Folder(OpenFolderOf(Path, Name));
        if (Folder.Get() < 0) return nullptr;
        struct stat St;
        if (!ToChange) {
            const int Handle = OpenRegular(Folder.Get(), Name.c_str(), false, St);
            if (Handle < 0) return nullptr;
            Status = rar::OpenStatus::Opened;
            return std::unique_ptr<rar::IArchiveFile>(new ArchiveFile(Folder.Release(), Name, Handle, St));
        }
        const auto Deadline = std::chrono::steady_clock::now() + LockWait();
        bool Told = false;
        for (int Opened = 0; Opened < 100; ++Opened) {
            // Open for writing where this process may, as only that takes a write lock.
            bool Writable = true;
            Fd File(OpenRegular(Folder.Get(), Name.c_str(), false, St, O_RDWR));
            if (File.Get() < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
                Writable = false;
                File = Fd(OpenRegular(Folder.Get(), Name.c_str(), false, St));
            }
            if (File.Get() < 0) return nullptr;
            Lock Got;
            while ((Got = TryWriterLock(File.Get(), Writable)) == Lock::Busy) {
                if (std::chrono::steady_clock::now() >= Deadline) {
                    Status = rar::OpenStatus::Busy;
                    return nullptr;
                }
                if (!Told) Err("Waiting for another program to finish with " + Path + "\r\n");
                Told = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // The writer that held it may have put a new archive at the name: that one is read.
            if (::fstat(File.Get(), &St) == 0 && NameIs(Folder.Get(), Name, File.Get())) {
                Status = rar::OpenStatus::Opened;
                return std::unique_ptr<rar::IArchiveFile>(new ArchiveFile(Folder.Release(), Name, File.Release(), St));
            }
            if (std::chrono::steady_clock::now() >= Deadline) break;
        }
        Status = rar::OpenStatus::Changed;
        return nullptr;
    }
    rar::PathKind Stat(const std::string& Path, uint32_t& UnixTime) override
    {
        struct stat St;
        if (::stat(Path.c_str(), &St) != 0) return rar::PathKind::Missing;
        UnixTime = static_cast<uint32_t>(St.st_mtime);
        if (S_ISDIR(St.st_mode)) return rar::PathKind::Directory;
        return S_ISREG(St.st_mode) ? rar::PathKind::File : rar::PathKind::Missing;
    }
    bool ListFolder(const std::string& Path, std::vector<std::string>& Names) override
    {
        DIR* D = ::opendir(Path.c_str());
        if (!D) return false;
        while (const dirent* E = ::readdir(D)) {
            const std::string N = E->d_name;
            if (N != "." && N != "..") Names.push_back(N);
        }
        ::closedir(D);
        return true;
    }
    std::unique_ptr<rar::ITempFile> CreateTempBeside(const std::string& Target) override
    {
        return NewArchive(Target, false);
    }
    std::unique_ptr<rar::ITempFile> CreateQuarantine(const std::string& Target) override
    {
        return NewArchive(Target, true);
    }
    std::unique_ptr<rar::ITempFile> NewArchive(const std::string& Target, bool Private)
    {
        std::string Name, Temp;
        Fd Folder(OpenFolderOf(Target, Name));
        if (Folder.Get() < 0) return nullptr;
        const int Handle = CreateTempIn(Folder.Get(), Temp);
        if (Handle < 0) return nullptr;
        return std::unique_ptr<rar::ITempFile>(new TempFile(Folder.Release(), Handle, Temp, Name, nullptr, Private));
    }
    void RemoveLeftovers(const std::string& ArchivePath) override
    {
        std::string Name;
        Fd Folder(OpenFolderOf(ArchivePath, Name));
        if (Folder.Get() < 0) return;
        // A folder one may work in but not list keeps its leftovers.
        const int Listing = ::openat(Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* D = Listing < 0 ? nullptr : ::fdopendir(Listing);
        if (!D) {
            if (Listing >= 0) ::close(Listing);
            return;
        }
        std::vector<std::string> Found;
        while (const dirent* E = ::readdir(D))
            if (rar::IsTempName(E->d_name)) Found.push_back(E->d_name);
        for (const std::string& N : Found) RemoveLeftover(::dirfd(D), N);
        ::closedir(D);
    }
    void Out(const std::string& Text) override
    {
        std::fwrite(Text.data(), 1, Text.size(), stdout);
        std::fflush(stdout);
    }
    void Err(const std::string& Text) override { std::fwrite(Text.data(), 1, Text.size(), stderr); }
    std::string DecodeLegacy(const std::string& Bytes) override
    {
        // No OEM code page here; GBK is what the tool's users have.
        return quenrel::DecodeGbkName(Bytes);
    }
    std::string EncodeLegacy(const std::string& Utf8) override { return rar::DefaultLegacyEncode(Utf8); }
    bool SlashSwitches() const override { return false; }
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> Args(argv + 1, argv + argc);
    PosixPlatform Platform;
    return rar::RunConsole(Args, Platform);
}
